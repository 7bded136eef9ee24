/*
 * Gives bitmaps and lightmaps an OpenGL texture when they are first bound and sends their texels
 * again once a flag marks them dirty. A bind turns the 16-bit texels into the driver's format
 * through 65536-entry lookup tables and one shared upload buffer, so the pixel tables must be
 * built before the first bind. Wrap and filter are then set on whatever texture the unit holds, so
 * those calls must follow the bind of the same handle on the same unit. Names, parameters and unit
 * bindings are remembered on the CPU side to skip redundant GL calls.
 */
#include "graphics/renderer/opengltex.h"

#include <cstring>
#include <initializer_list>

#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/opengl.h"
#include "graphics/renderer/renderer.h"
#include "core/gamestate.h"
#include "platform/gl.h"

// Indexed by handle; TEXNAME_NONE marks a handle that has no texture yet.
uint16_t *BitmapTextureNames = nullptr;
uint16_t *LightmapTextureNames = nullptr;
// One byte per texture: the wrap mode in the high four bits, the filter in the low four. Wrap 2
// with filter 1 is 0x21.
uint8_t *BitmapTextureParams = nullptr;
uint8_t *LightmapTextureParams = nullptr;
// The next name to hand out. Names run from 1 without gaps, which opengl_DeleteTextureNames relies
// on.
uint32_t NextTextureName = 1;
// What each unit holds. Every glBindTexture must be recorded here, or BindOnUnit would skip a bind
// that is needed.
uint32_t BoundTextureNames[2] = {TEXBOUND_NONE, TEXBOUND_NONE};
// Starts at -1, which matches no unit, so the first switch reaches the driver.
int ActiveTextureUnit = -1;

// Indexed by the whole source texel. Only the pair for the current upload format is allocated; the
// other stays null.
uint16_t *Pixel1555To5551 = nullptr;
uint16_t *Pixel4444To4444 = nullptr;
uint32_t *Pixel1555ToRGBA8 = nullptr;
uint32_t *Pixel4444ToRGBA8 = nullptr;
void *TextureUploadBuffer = nullptr;

namespace {

// True while the four per-handle arrays exist; binding and the parameter calls give up when it is
// false.
bool TablesAllocated = false;

bool IsLightmap(int kind) {
    return kind == TEXKIND_LIGHTMAP;
}

// While textures are switched off every bitmap is drawn as the error bitmap.
int Resolve(int handle, int kind) {
    // Lightmaps keep their own handle, since the switch concerns bitmaps only.
    if (!IsLightmap(kind) && TexturesOffFlag) return 0;
    return handle;
}

bool ValidHandle(int handle, int kind) {
    return handle >= 0 && handle < (IsLightmap(kind) ? MAX_LIGHTMAPS : MAX_BITMAPS);
}

uint16_t &NameOf(int handle, int kind) {
    return IsLightmap(kind) ? LightmapTextureNames[handle] : BitmapTextureNames[handle];
}

uint8_t &ParamsOf(int handle, int kind) {
    return IsLightmap(kind) ? LightmapTextureParams[handle] : BitmapTextureParams[handle];
}

// Bytes in memory order R, G, B, A, whatever the machine's byte order.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t bytes[4] = {r, g, b, a};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

void BindOnUnit(uint32_t name, int unit) {
    // Returns without switching units, so a caller about to change the bound texture must select
    // the unit itself.
    if (BoundTextureNames[unit] == name) return;
    opengl_SetActiveUnit(unit);
    Gl.glBindTexture(GL_TEXTURE_2D, name);
    BoundTextureNames[unit] = name;
}

// Converts count texels through the table of the format into the upload buffer at an offset.
void Convert(const uint16_t *src, int count, int format, bool opaque, int offset) {
    // UsePackedPixels must agree with the argument last given to opengl_BuildPixelTables, or the
    // table chosen here is null. The offset counts texels, not bytes.
    if (UsePackedPixels) {
        const uint16_t *table = format == PIXFMT_4444 ? Pixel4444To4444 : Pixel1555To5551;
        uint16_t *dst = static_cast<uint16_t *>(TextureUploadBuffer) + offset;
        for (int i = 0; i < count; i++)
            dst[i] = table[src[i]];
        // Sets the four alpha bits of a 4-4-4-4 texel and keeps its colour: 0xF428 becomes 0xF42F.
        if (opaque)
            for (int i = 0; i < count; i++)
                dst[i] |= 0x000F;
    } else {
        const uint32_t *table = format == PIXFMT_4444 ? Pixel4444ToRGBA8 : Pixel1555ToRGBA8;
        uint32_t *dst = static_cast<uint32_t *>(TextureUploadBuffer) + offset;
        for (int i = 0; i < count; i++)
            dst[i] = table[src[i]];
        // Alpha is the fourth byte in memory, so it is written by byte and not by a mask that
        // would depend on byte order.
        if (opaque)
            for (int i = 0; i < count; i++)
                reinterpret_cast<uint8_t *>(&dst[i])[3] = 0xFF;
    }
}

void Send(int level, int w, int h, GLint internal, GLenum type, bool update) {
    // An update keeps the level's storage and replaces its texels; otherwise the level is defined
    // anew with this size and format.
    if (update)
        Gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGBA, type, TextureUploadBuffer);
    else
        Gl.glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, GL_RGBA, type, TextureUploadBuffer);
}

void UploadLightmap(int handle, bool update) {
    LightmapRecord &lm = Lightmaps[handle];
    // glTexSubImage2D needs a level that is already defined, so a first upload overrides the
    // caller's request for an update.
    if (lm.flags & LIGHTMAP_NEVER_UPLOADED) update = false;
    lm.flags &= static_cast<uint8_t>(~(LIGHTMAP_DIRTY | LIGHTMAP_NEVER_UPLOADED));
    int w = lm.width, h = lm.height, s = lm.square_size;
    // Source rows are packed at the lightmap's width, while the texture is a square of side s.
    // With w = 10 and s = 16, row 1 is read from texel 10 and written at texel 16.
    for (int y = 0; y < h; y++)
        Convert(lm.pixels + y * w, w, PIXFMT_1555, false, y * s);
    if (UsePackedPixels)
        Send(0, s, s, GL_RGB5_A1, GL_UNSIGNED_SHORT_5_5_5_1, update);
    else
        Send(0, s, s, GL_RGBA, GL_UNSIGNED_BYTE, update);
    // The whole square is sent, so the changed rectangle is of no further use.
    lm.flags &= static_cast<uint8_t>(~LIGHTMAP_DIRTY_RECT);
}

void UploadBitmap(int handle, bool update) {
    BitmapRecord &bm = Bitmaps[handle];
    // As for lightmaps, storage must exist before it can be updated in place.
    if (bm.flags & BITMAP_NEVER_UPLOADED) update = false;
    bm.flags &= static_cast<uint8_t>(~(BITMAP_DIRTY | BITMAP_NEVER_UPLOADED));
    bool mipped = bm.flags & BITMAP_HAS_MIPS;
    int format = bitmap_Format(handle);
    // A mip-mapped 4-4-4-4 bitmap is drawn opaque.
    bool opaque = mipped && format == PIXFMT_4444;
    GLint internal;
    GLenum type;
    if (UsePackedPixels) {
        internal = format == PIXFMT_4444 ? GL_RGBA4 : GL_RGB5_A1;
        type = format == PIXFMT_4444 ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_SHORT_5_5_5_1;
    } else {
        internal = GL_RGBA;
        type = GL_UNSIGNED_BYTE;
    }
    int levels = mipped ? 8 : 1, last = 0;
    for (int level = 0; level < levels; level++) {
        // Levels past 4 derive their size from level 4. If level 4 is 16 wide, level 7 is 16 >> 3
        // = 2; if it is 4 wide, level 7 comes to 0 and is skipped.
        int own = level < 4 ? level : 4;
        int w = bitmap_Width(handle, own) >> (level - own);
        int h = bitmap_Height(handle, own) >> (level - own);
        const uint16_t *pixels = bitmap_Pixels(handle, own);
        if (w < 1 || h < 1 || !pixels) continue;
        Convert(pixels, w * h, format, opaque, 0);
        Send(level, w, h, internal, type, update);
        last = level;
    }
    // The levels sent may stop short of 1 x 1 (a 256 x 256 bitmap ends at 2 x 2): sampling through an
    // incomplete chain gives no texture at all, so the chain is declared to end at the last level sent.
    if (!update) Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, last);
}

} // namespace

void opengl_BuildPixelTables(bool packedPixels) {
    // Frees the earlier set first, so a change of pixel format neither leaks it nor leaves both
    // pairs allocated.
    opengl_FreePixelTables();
    if (packedPixels) {
        TextureUploadBuffer = mem_malloc(TEXTURE_UPLOAD_TEXELS * sizeof(uint16_t));
        Pixel1555To5551 = static_cast<uint16_t *>(mem_malloc(65536 * sizeof(uint16_t)));
        Pixel4444To4444 = static_cast<uint16_t *>(mem_malloc(65536 * sizeof(uint16_t)));
        for (uint32_t i = 0; i < 65536; i++) {
            // Shifting left moves the colour up one bit and drops the alpha bit, which returns as
            // bit 0: 0xFC00, opaque red, becomes 0xF801. A texel without alpha becomes 0, losing
            // its colour too.
            Pixel1555To5551[i] = (i & 0x8000) ? static_cast<uint16_t>(((i << 1) | 1) & 0xFFFF) : 0;
            uint32_t a = (i >> 12) & 0xF, r = (i >> 8) & 0xF, g = (i >> 4) & 0xF, b = i & 0xF;
            // Alpha moves from the top four bits to the bottom four: 0x8F42 becomes 0xF428.
            Pixel4444To4444[i] = static_cast<uint16_t>(r << 12 | g << 8 | b << 4 | a);
        }
    } else {
        TextureUploadBuffer = mem_malloc(TEXTURE_UPLOAD_TEXELS * sizeof(uint32_t));
        Pixel1555ToRGBA8 = static_cast<uint32_t *>(mem_malloc(65536 * sizeof(uint32_t)));
        Pixel4444ToRGBA8 = static_cast<uint32_t *>(mem_malloc(65536 * sizeof(uint32_t)));
        // Scales 0..31 to 0..255 and cuts off the fraction: 16 gives 131.6, stored as 131.
        auto five = [](uint32_t c) { return static_cast<uint8_t>(c * (1.0f / 31) * 255); };
        auto four = [](uint32_t c) { return static_cast<uint8_t>(c * (1.0f / 15) * 255); };
        for (uint32_t i = 0; i < 65536; i++) {
            Pixel1555ToRGBA8[i] =
                (i & 0x8000) ? Rgba(five((i >> 10) & 31), five((i >> 5) & 31), five(i & 31), 255) : 0;
            Pixel4444ToRGBA8[i] =
                Rgba(four((i >> 8) & 0xF), four((i >> 4) & 0xF), four(i & 0xF), four((i >> 12) & 0xF));
        }
    }
}

void opengl_FreePixelTables() {
    for (void *p :
         {static_cast<void *>(Pixel1555To5551), static_cast<void *>(Pixel4444To4444),
          static_cast<void *>(Pixel1555ToRGBA8), static_cast<void *>(Pixel4444ToRGBA8), TextureUploadBuffer})
        if (p) mem_free(p);
    // Nulling the pointers lets this run twice, or before any table was built.
    Pixel1555To5551 = Pixel4444To4444 = nullptr;
    Pixel1555ToRGBA8 = Pixel4444ToRGBA8 = nullptr;
    TextureUploadBuffer = nullptr;
}

void opengl_SetActiveUnit(int unit) {
    // Without multitexture there is one unit, and the extension's function is not called.
    if (!UseMultitexture || ActiveTextureUnit == unit) return;
    Gl.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    ActiveTextureUnit = unit;
}

uint32_t opengl_NewTextureName(int unit) {
    uint32_t name = NextTextureName++;
    opengl_SetActiveUnit(unit);
    // The first bind of an unused name creates its texture, so no glGenTextures call is needed.
    // The parameters below then apply to it.
    Gl.glBindTexture(GL_TEXTURE_2D, name);
    // The unit now holds the new name.
    BoundTextureNames[unit] = name;
    // Rows in the upload buffer have no padding. A row of 16-bit texels may be only a multiple of
    // 2 bytes long, and GL's default alignment of 4 would skip bytes after an odd width.
    Gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    return name;
}

int opengl_ResetTextureCache() {
    // A repeated reset keeps the arrays and only refills them.
    if (!TablesAllocated) {
        BitmapTextureNames = static_cast<uint16_t *>(mem_malloc(MAX_BITMAPS * sizeof(uint16_t)));
        LightmapTextureNames = static_cast<uint16_t *>(mem_malloc(MAX_LIGHTMAPS * sizeof(uint16_t)));
        BitmapTextureParams = static_cast<uint8_t *>(mem_malloc(MAX_BITMAPS));
        LightmapTextureParams = static_cast<uint8_t *>(mem_malloc(MAX_LIGHTMAPS));
    }
    // Names start over without deleting the GL textures, so old names are handed out again. The
    // never-uploaded flags set below make the next upload redefine their storage.
    NextTextureName = 1;
    // Filling with 0xFF bytes makes each 16-bit name 0xFFFF, the value that has to stand for
    // TEXNAME_NONE.
    std::memset(BitmapTextureNames, 0xFF, MAX_BITMAPS * sizeof(uint16_t));
    std::memset(LightmapTextureNames, 0xFF, MAX_LIGHTMAPS * sizeof(uint16_t));
    std::memset(BitmapTextureParams, TEXPARAM_UNSET, MAX_BITMAPS);
    std::memset(LightmapTextureParams, TEXPARAM_UNSET, MAX_LIGHTMAPS);
    for (auto &bm : Bitmaps)
        bm.flags |= BITMAP_DIRTY | BITMAP_NEVER_UPLOADED;
    for (auto &lm : Lightmaps)
        lm.flags |= LIGHTMAP_DIRTY | LIGHTMAP_NEVER_UPLOADED;
    opengl_SetActiveUnit(0);
    // The environment mode belongs to the unit, not to a texture, so it is set once for each unit
    // in use. Unit 0 is left active.
    Gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (UseMultitexture) {
        opengl_SetActiveUnit(1);
        Gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        opengl_SetActiveUnit(0);
    }
    TablesAllocated = true;
    return 1;
}

void opengl_FreeTextureCache() {
    if (!TablesAllocated) return;
    mem_free(BitmapTextureNames);
    mem_free(LightmapTextureNames);
    mem_free(BitmapTextureParams);
    mem_free(LightmapTextureParams);
    BitmapTextureNames = LightmapTextureNames = nullptr;
    BitmapTextureParams = LightmapTextureParams = nullptr;
    TablesAllocated = false;
}

void opengl_FlushTextures() {
    // Every bitmap and lightmap is uploaded again at its next bind.
    opengl_FreeTextureCache();
    opengl_ResetTextureCache();
}

void opengl_DeleteTextureNames() {
    // Must run before opengl_ResetTextureCache, which sets the counter back to 1 and so loses the
    // number of names in use. A counter of 5 means names 1 to 4.
    int count = static_cast<int>(NextTextureName) - 1;
    if (count <= 0) return;
    auto *names = static_cast<GLuint *>(mem_malloc(count * sizeof(GLuint)));
    for (int i = 0; i < count; i++)
        names[i] = static_cast<GLuint>(i + 1);
    Gl.glDeleteTextures(count, names);
    mem_free(names);
}

int opengl_BindTexture(int handle, int kind, int unit) {
    // The wrap and filter calls resolve the handle the same way, so all three work on the same
    // texture.
    handle = Resolve(handle, kind);
    // Returns 0 when nothing can be bound. All checks come before a name is taken, so a rejected
    // handle uses none up.
    if (!TablesAllocated || !ValidHandle(handle, kind)) return 0;
    bool dirty;
    if (IsLightmap(kind)) {
        const LightmapRecord &lm = Lightmaps[handle];
        if (!lm.pixels || lm.square_size == 0) return 0;
        dirty = lm.flags & LIGHTMAP_DIRTY;
    } else {
        int w = bitmap_Width(handle), h = bitmap_Height(handle);
        // Bitmaps must be square and have pixels; a lightmap may be any shape, as it is padded to
        // its square.
        if (w != h || w <= 0 || !bitmap_Pixels(handle)) return 0;
        // The upload buffer holds one 256 x 256 level.
        if (w * h > TEXTURE_UPLOAD_TEXELS) return 0;
        dirty = Bitmaps[handle].flags & BITMAP_DIRTY;
    }
    uint16_t &name = NameOf(handle, kind);
    if (name == TEXNAME_NONE) {
        name = static_cast<uint16_t>(opengl_NewTextureName(unit));
        // The low bits at 0 match the nearest filtering that opengl_NewTextureName has just set.
        ParamsOf(handle, kind) = 0x00;
        opengl_UploadTexture(name, handle, kind, false, unit);
    } else if (dirty) {
        opengl_UploadTexture(name, handle, kind, true, unit);
    }
    // Usually does nothing after an upload, which has already bound the name; it serves textures
    // that were up to date.
    BindOnUnit(name, unit);
    return 1;
}

void opengl_UploadTexture(uint32_t name, int handle, int kind, bool update, int unit) {
    // Needed even if the texture is already bound here, because BindOnUnit then leaves the active
    // unit alone and the texels would go to the other unit's texture.
    opengl_SetActiveUnit(unit);
    if (IsLightmap(kind)) {
        BindOnUnit(name, unit);
        UploadLightmap(handle, update);
    } else {
        BindOnUnit(name, unit);
        UploadBitmap(handle, update);
    }
    // Counts textures, not mip levels.
    OpenGLFrameCounters.uploads++;
}

void opengl_ApplyWrap(int handle, int kind, int unit) {
    handle = Resolve(handle, kind);
    if (!TablesAllocated || !ValidHandle(handle, kind)) return;
    // Unit 1 is clamped whatever the current wrap state says.
    int wanted = unit == 1 ? WRAP_CLAMP : OpenGLState.wrap;
    uint8_t &params = ParamsOf(handle, kind);
    // GL keeps wrap with the texture, so the calls are needed only when this texture's own mode
    // differs.
    if ((params >> 4) == wanted) return;
    opengl_SetActiveUnit(unit);
    // Clamped to the edge texels: a filtered lightmap clamped to its border would blend its edges with
    // black, a dark seam wherever two lightmaps meet (the terrain's quadrants) or a face ends.
    GLint s = wanted == WRAP_REPEAT ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    // A mode that is neither WRAP_REPEAT nor WRAP_CLAMP clamps across and repeats down.
    GLint t = wanted == WRAP_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s);
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t);
    params = static_cast<uint8_t>((wanted & 0xF) << 4 | (params & 0x0F));
}

void opengl_ApplyFilter(int handle, int kind, int unit) {
    handle = Resolve(handle, kind);
    if (!TablesAllocated || !ValidHandle(handle, kind)) return;
    // Lightmaps are always filtered; a bitmap needs both the current state and the user's setting.
    int wanted = IsLightmap(kind) ? 1 : (OpenGLState.filtering && OpenGLSettings.bilinear) ? 1 : 0;
    uint8_t &params = ParamsOf(handle, kind);
    if ((params & 0x0F) == wanted) return;
    opengl_SetActiveUnit(unit);
    bool mips = !IsLightmap(kind) && (Bitmaps[handle].flags & BITMAP_HAS_MIPS);
    GLint mag = wanted ? GL_LINEAR : GL_NEAREST;
    // Only minification can use the mip chain; magnification takes plain nearest or linear. Either
    // way a single level is sampled, with no blending between levels.
    GLint min = mips ? (wanted ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST) : mag;
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    params = static_cast<uint8_t>((params & 0xF0) | wanted);
}
