// The Direct3D back end's texture surfaces: one managed surface per bitmap, lightmap and bump map,
// filled through upload surfaces a level at a time, refreshed while its changed flag is set (a lightmap
// only over its changed rows), and bound to a stage only when another texture is there.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/args.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/bumpmap.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/direct3d.h"
#include "core/gamestate.h"
#include "platform/direct3d.h"

// Everything here rests on direct3d_AllocTextureTables, which sizes the tables, picks the pixel
// formats and makes the upload surfaces; until it has run, lookups find no surface and creation is
// refused. After that direct3d_BindTexture drives the work: it creates a missing surface or
// refreshes a changed one, then sets it on the stage. A texture's handle is also its index in the
// table of its kind. StageKeys remembers what each stage was last given, so code that releases a
// surface must also clear the keys that name it.
BitmapHandle D3DEnvironmentMap = -1;

namespace {

// One upload surface per power of two from 256 (256 >> 0) down to 2 (256 >> 7).
constexpr int UploadSizes = 8;
constexpr int MaxTextureFormats = 128;

// Both lists are indexed by size class, not by handle. The texture tables below are indexed by
// handle.
std::vector<D3dSurface *> UploadSurfaces, Upload4444Surfaces;
std::vector<D3dSurface *> BitmapTextureSurfaces, LightmapTextureSurfaces, BumpmapTextureSurfaces;
D3dPixelFormat Format1555, Format4444, FormatDxt1, FormatBump;
// Holds keys from direct3d_TextureKey, not bare handles; -1 means nothing is known to be bound.
int StageKeys[3] = {-1, -1, -1};

// Lets formats be compared by how many bits a channel has, wherever they sit: mask 0x7C00 counts
// as 5.
int Bits(uint32_t mask) {
    return std::popcount(mask);
}

// The size class of a width: 0 for 256 down to 7 for 2; -1 for anything else.
int ClassOfWidth(int width) {
    // A width of 64 matches at c = 2, since 256 >> 2 is 64; a width of 100 matches nothing.
    for (int c = 0; c < UploadSizes; c++)
        if (width == (256 >> c)) return c;
    return -1;
}

// The record's slot, its surface table, or null when the handle names nothing drawable.
int16_t *SlotOf(int handle, int kind) {
    // The range test comes first in each branch, because the record may only be read once the
    // handle is known to be inside its array.
    if (kind == TEXKIND_LIGHTMAP) {
        if (handle < 0 || handle >= MAX_LIGHTMAPS || !Lightmaps[handle].pixels) return nullptr;
        return &Lightmaps[handle].hw_slot;
    }
    if (kind == TEXKIND_BUMPMAP) {
        if (handle < 0 || handle >= MAX_BUMPMAPS || !Bumpmaps[handle].texels) return nullptr;
        return &Bumpmaps[handle].hw_slot;
    }
    // Any kind that is neither lightmap nor bump map is taken as a bitmap, here and in the other
    // helpers.
    if (handle < 0 || handle >= MAX_BITMAPS || !bitmap_Pixels(handle)) return nullptr;
    return &Bitmaps[handle].hw_slot;
}

std::vector<D3dSurface *> *TableOf(int kind) {
    if (kind == TEXKIND_LIGHTMAP) return &LightmapTextureSurfaces;
    if (kind == TEXKIND_BUMPMAP) return &BumpmapTextureSurfaces;
    return &BitmapTextureSurfaces;
}

// The slot of a texture is its own handle.
D3dSurface *SurfaceOf(int handle, int kind) {
    std::vector<D3dSurface *> *table = TableOf(kind);
    // The bump map table stays empty when bump mapping was off at set-up, so the test against the
    // table's size is what makes such lookups return null.
    if (handle < 0 || static_cast<size_t>(handle) >= table->size()) return nullptr;
    return (*table)[handle];
}

// Indexes the records without a range check, so the handle must have passed SlotOf first.
bool Dirty(int handle, int kind) {
    if (kind == TEXKIND_LIGHTMAP) return Lightmaps[handle].flags & LIGHTMAP_DIRTY;
    if (kind == TEXKIND_BUMPMAP) return Bumpmaps[handle].flags & BUMPMAP_DIRTY;
    return Bitmaps[handle].flags & BITMAP_DIRTY;
}

bool Mipped(int handle) {
    return D3DMipCapable && bitmap_IsMipped(handle) == 1;
}

// Called once per finished refresh, so a texture with five mip levels still counts as one upload.
void Counted() {
    D3DFrameCounters.uploads++;
}

// Copies rows of texels into a locked surface.
void CopyRows(uint16_t *dst, int pitchBytes, const uint16_t *src, int width, int rows, int srcPitch) {
    // The destination pitch is in bytes and the source pitch in texels, which is why only the
    // destination goes through a byte pointer. A row 64 texels wide copies 128 bytes.
    for (int y = 0; y < rows; y++)
        std::memcpy(reinterpret_cast<uint8_t *>(dst) + static_cast<ptrdiff_t>(y) * pitchBytes,
                    src + static_cast<ptrdiff_t>(y) * srcPitch, static_cast<size_t>(width) * 2);
}

// Leaves the table with size 0, so lookups by handle fail until direct3d_AllocTextureTables sizes
// it again.
void ReleaseTable(std::vector<D3dSurface *> &table) {
    for (D3dSurface *&s : table)
        if (s) {
            s->Release();
            s = nullptr;
        }
    table.clear();
}

} // namespace

// The offsets keep the three kinds apart in StageKeys: handle 5 gives 5 as a bitmap, 100005 as a
// lightmap and 200005 as a bump map. This holds while handles stay below 100000.
int direct3d_TextureKey(int handle, int kind) {
    if (kind == TEXKIND_LIGHTMAP) return handle + 100000;
    if (kind == TEXKIND_BUMPMAP) return handle + 200000;
    return handle;
}

// A stage outside 0 to 2 gives -1, the same answer as a stage with nothing known on it.
int direct3d_StageKey(int stage) {
    return stage >= 0 && stage < 3 ? StageKeys[stage] : -1;
}

// Makes the next bind on each stage call SetTexture again, even for the texture that was there
// before.
void direct3d_ForgetStageBindings() {
    std::fill(std::begin(StageKeys), std::end(StageKeys), -1);
}

// Reads the record directly, so the handle must be valid. The result is -1 when no upload surface
// has that width.
int direct3d_SizeClass(int handle, int kind) {
    if (kind == TEXKIND_LIGHTMAP) return ClassOfWidth(Lightmaps[handle].square_size);
    if (kind == TEXKIND_BUMPMAP) return ClassOfWidth(Bumpmaps[handle].width);
    return ClassOfWidth(bitmap_Width(handle));
}

// The handle is kept for later calls, so rebuilding the tables doesn't load the bitmap again; a
// load that failed is tried again.
int direct3d_LoadEnvironmentMap() {
    if (D3DEnvironmentMap < 0) D3DEnvironmentMap = bitmap_LoadFile("Environment.kgf", false, PIXFMT_1555);
    return D3DEnvironmentMap >= 0;
}

// Returns 0 when the environment map, a required pixel format or an upload surface can't be had.
// The formats must be known before the upload surfaces are created, so that step comes last.
int direct3d_AllocTextureTables() {
    for (BitmapRecord &b : Bitmaps)
        b.hw_slot = -1;
    for (LightmapRecord &l : Lightmaps)
        l.hw_slot = -1;
    for (BumpmapRecord &b : Bumpmaps)
        b.hw_slot = -1;
    // assign overwrites the old pointers without releasing them, so live surfaces have to go
    // through direct3d_ReleaseAllTextures first, as direct3d_FlushTextures does.
    UploadSurfaces.assign(UploadSizes, nullptr);
    Upload4444Surfaces.assign(UploadSizes, nullptr);
    BitmapTextureSurfaces.assign(MAX_BITMAPS, nullptr);
    LightmapTextureSurfaces.assign(MAX_LIGHTMAPS, nullptr);
    if (D3DBumpMapping) {
        BumpmapTextureSurfaces.assign(MAX_BUMPMAPS, nullptr);
        if (!direct3d_LoadEnvironmentMap()) return 0;
    }
    std::vector<D3dPixelFormat> formats;
    // A failed enumeration becomes an empty list, so both cases end in the same error below.
    if (!D3DDevice->EnumerateTextureFormats(&formats)) formats.clear();
    if (formats.size() > MaxTextureFormats) formats.resize(MaxTextureFormats);
    if (formats.empty()) {
        renderer_SetLastError("No valid texture formats available!");
        return 0;
    }
    // Takes the first match in the order the device lists its formats, and leaves the output
    // untouched when none fits.
    auto find = [&](auto match, D3dPixelFormat *out) {
        for (const D3dPixelFormat &f : formats)
            if (match(f)) {
                *out = f;
                return true;
            }
        return false;
    };
    // Builds a test on channel widths alone. Masks 0x7C00, 0x3E0, 0x1F and 0x8000 count as 5, 5, 5
    // and 1 and so pass for 1555.
    auto rgba = [](int r, int g, int b, int a) {
        return [=](const D3dPixelFormat &f) {
            return (f.flags & D3DPF_RGB) && Bits(f.red) == r && Bits(f.green) == g && Bits(f.blue) == b &&
                   Bits(f.alpha) == a;
        };
    };
    if (!find(rgba(5, 5, 5, 1), &Format1555)) {
        renderer_SetLastError("Couldn't find a valid 1555 pixel format!  Card doesn't support 1555 format!");
        return 0;
    }
    if (!find(rgba(4, 4, 4, 4), &Format4444)) {
        renderer_SetLastError("Couldn't find a valid 4444 pixel format!");
        return 0;
    }
    // The bump format is optional, unlike the two above: without it bump mapping is switched off
    // and direct3d_CreateTexture turns bump maps away.
    if (D3DBumpMapping && !find(
                              [](const D3dPixelFormat &f) {
                                  return (f.flags & D3DPF_BUMPDUDV) && f.bits == 16 && f.red == 0xFF &&
                                         f.green == 0xFF00 && f.blue == 0;
                              },
                              &FormatBump))
        D3DBumpMapping = false;
    // Also optional. With compression off, compressible bitmaps get a 1555 surface instead.
    D3DCompression =
        find([](const D3dPixelFormat &f) { return (f.flags & D3DPF_FOURCC) && f.fourCC == D3D_FOURCC_DXT1; },
             &FormatDxt1) &&
        !args_Find("-nocompress");
    return direct3d_CreateUploadSurfaces();
}

// Stops at the first surface that can't be made. Those already made stay in their tables, where
// direct3d_ReleaseAllTextures finds them.
int direct3d_CreateUploadSurfaces() {
    for (int i = 0; i < UploadSizes; i++) {
        D3dSurfaceDesc d;
        d.caps = D3DCAPS_SYSTEMMEMORY;
        // Square, so a texture of this width fits as long as it is no taller than wide, which
        // direct3d_CreateTexture demands.
        d.width = d.height = 256 >> i;
        d.format = Format1555;
        if (!(UploadSurfaces[i] = D3DDevice->CreateSurface(d))) return 0;
    }
    for (int i = 0; i < UploadSizes; i++) {
        D3dSurfaceDesc d;
        d.caps = D3DCAPS_TEXTURE;
        d.caps2 = D3DCAPS2_TEXTUREMANAGE;
        d.width = d.height = 256 >> i;
        d.format = Format4444;
        if (!(Upload4444Surfaces[i] = D3DDevice->CreateSurface(d))) return 0;
    }
    return 1;
}

// Returns the handle, or -1 when no surface was made. The slot and the table entry change only
// once the device has delivered the new surface.
int direct3d_CreateTexture(int handle, int kind) {
    int16_t *slot = SlotOf(handle, kind);
    if (!slot || !D3DDevice || static_cast<size_t>(handle) >= TableOf(kind)->size()) return -1;
    D3dSurfaceDesc d;
    d.caps = D3DCAPS_TEXTURE;
    d.caps2 = D3DCAPS2_TEXTUREMANAGE;
    if (kind == TEXKIND_BUMPMAP) {
        if (!D3DBumpMapping || BumpmapTextureSurfaces.empty()) return -1;
        d.width = Bumpmaps[handle].width;
        d.height = Bumpmaps[handle].height;
        d.format = FormatBump;
    } else if (kind == TEXKIND_LIGHTMAP) {
        // The surface is a square that may be larger than the lightmap itself; one that is wider
        // or taller than its square is refused below, since its rows would not fit.
        d.width = d.height = Lightmaps[handle].square_size;
        d.format = Format1555;
        d.caps2 |= D3DCAPS2_HINTDYNAMIC;
        if (Lightmaps[handle].width > d.width || Lightmaps[handle].height > d.height) return -1;
    } else {
        d.width = bitmap_Width(handle);
        d.height = bitmap_Height(handle);
        if (bitmap_Format(handle) == PIXFMT_4444) {
            d.format = Format4444;
            d.caps2 |= D3DCAPS2_HINTSTATIC;
        } else if ((Bitmaps[handle].flags & BITMAP_COMPRESSIBLE) && D3DCompression) {
            d.format = FormatDxt1;
            d.caps2 |= D3DCAPS2_HINTSTATIC;
        } else {
            d.format = Format1555;
            if (bitmap_IsMipped(handle) == 1) d.caps2 |= D3DCAPS2_HINTSTATIC;
        }
        if (Mipped(handle)) {
            // The same limit of five levels as in direct3d_RefreshTexture, which fills them.
            d.mipLevels = 5;
            d.caps |= D3DCAPS_MIPMAP | D3DCAPS_COMPLEX;
        }
    }
    // Only the sizes the upload surfaces have, and never taller than wide, get a surface.
    if (ClassOfWidth(d.width) < 0 || d.height < 1 || d.height > d.width) return -1;
    // On cards whose stages have memories of their own, a texture must be created for the stage
    // that will draw it: lightmaps for stage 1, the rest for stage 0.
    if (D3DSeparateTextureMemories) d.textureStage = kind == TEXKIND_LIGHTMAP ? 1 : 0;
    D3dSurface *surface = D3DDevice->CreateSurface(d);
    if (!surface) return -1;
    std::vector<D3dSurface *> &table = *TableOf(kind);
    // The old surface goes only now, so a failed creation leaves it in place.
    if (table[handle]) table[handle]->Release();
    table[handle] = surface;
    *slot = static_cast<int16_t>(handle);
    // Asks for the whole texture, because a new surface holds nothing yet and a lightmap's changed
    // rows alone would leave the rest unfilled.
    direct3d_RefreshTexture(handle, kind, handle, true);
    return handle;
}

// Each kind clears its changed flag and counts the upload only at the end of its path. A failed
// lock or a missing mip surface returns before that, so a flag that was set stays set and the next
// bind tries again.
void direct3d_RefreshTexture(int handle, int kind, int slot, bool whole) {
    std::vector<D3dSurface *> &table = *TableOf(kind);
    if (slot < 0 || static_cast<size_t>(slot) >= table.size() || !table[slot]) return;
    D3dSurface *texture = table[slot];
    uint16_t *pixels = nullptr;
    int pitch = 0;

    // Bump maps are written straight into their texture, with no upload surface between.
    if (kind == TEXKIND_BUMPMAP) {
        BumpmapRecord &b = Bumpmaps[handle];
        if (texture->Lock(nullptr, &pixels, &pitch) != D3D_OK) return;
        CopyRows(pixels, pitch, b.texels, b.width, b.height, b.width);
        texture->Unlock();
        b.flags &= ~BUMPMAP_DIRTY;
        Counted();
        return;
    }
    if (kind == TEXKIND_LIGHTMAP) {
        LightmapRecord &l = Lightmaps[handle];
        int c = ClassOfWidth(l.square_size);
        if (c < 0) return;
        D3dSurface *upload = UploadSurfaces[c];
        // rect_bottom is exclusive and is cut to the height, so the copy can't read past the last
        // row.
        int top = l.rect_top, bottom = std::min<int>(l.rect_bottom, l.height);
        // An empty rectangle, or a lightmap flagged as changed without one, falls through to the
        // full copy.
        if (!whole && (l.flags & LIGHTMAP_DIRTY_RECT) && top < bottom) {
            // With top 4, bottom 10 and width 32, six rows are copied starting at texel 128. The
            // lock has to hand back the rectangle's first row, and the same rectangle in the blit
            // puts the rows at the same height in the texture.
            D3dRect rect{0, top, l.width, bottom};
            if (upload->Lock(&rect, &pixels, &pitch) != D3D_OK) return;
            CopyRows(pixels, pitch, l.pixels + static_cast<ptrdiff_t>(top) * l.width, l.width, bottom - top,
                     l.width);
            upload->Unlock();
            texture->Blt(upload, &rect);
        } else {
            if (upload->Lock(nullptr, &pixels, &pitch) != D3D_OK) return;
            CopyRows(pixels, pitch, l.pixels, l.width, l.height, l.width);
            upload->Unlock();
            texture->Blt(upload, nullptr);
        }
        l.flags &= ~(LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT);
        Counted();
        return;
    }

    bool is4444 = bitmap_Format(handle) == PIXFMT_4444;
    // Texels are copied as raw 16-bit values, so the upload surface must have the bitmap's own
    // format.
    std::vector<D3dSurface *> &uploads = is4444 ? Upload4444Surfaces : UploadSurfaces;
    int c = ClassOfWidth(bitmap_Width(handle));
    if (c < 0) return;
    if (Mipped(handle)) {
        int levels = std::min(5, bitmap_MipCount(handle));
        D3dSurface *level = texture;
        // Each level is half as wide as the one before, so it uses the next size class: a bitmap
        // 128 wide has c = 1 and its five levels go through classes 1 to 5, widths 128 down to 8.
        for (int l = 0; l < levels; l++) {
            int w = bitmap_Width(handle, l), h = bitmap_Height(handle, l);
            // The smallest upload surface is 2 texels wide.
            if (c + l >= UploadSizes || w < 2 || h < 1) break;
            D3dSurface *upload = uploads[c + l];
            if (upload->Lock(nullptr, &pixels, &pitch) != D3D_OK) return;
            CopyRows(pixels, pitch, bitmap_Pixels(handle, l), w, h, w);
            upload->Unlock();
            level->Blt(upload, nullptr);
            if (l + 1 < levels) {
                // The smaller levels hang off the one above, so they can only be reached in order.
                level = level->GetAttached(D3DCAPS_TEXTURE | D3DCAPS_MIPMAP);
                if (!level) return;
            }
        }
    } else {
        D3dSurface *upload = uploads[c];
        if (upload->Lock(nullptr, &pixels, &pitch) != D3D_OK) return;
        int w = bitmap_Width(handle), h = bitmap_Height(handle);
        // One block, rows back to back.
        std::memcpy(pixels, bitmap_Pixels(handle), static_cast<size_t>(w) * h * 2);
        upload->Unlock();
        texture->Blt(upload, nullptr);
    }
    Bitmaps[handle].flags &= ~BITMAP_DIRTY;
    Counted();
}

// Returns 1 when the texture is on the stage, 0 when it can't be.
int direct3d_BindTexture(int handle, int kind, int stage) {
    // With textures switched off, entry 0 of the same kind is bound, so a lightmap becomes
    // lightmap 0.
    if (TexturesOffFlag && kind != TEXKIND_BUMPMAP) handle = 0;
    int16_t *slot = SlotOf(handle, kind);
    if (!slot || stage < 0 || stage > 2) return 0;
    // A surface made here is already filled, so only an older one needs the changed test. This
    // runs before the key test, so a texture that stays bound still gets its new texels.
    if (!SurfaceOf(handle, kind)) {
        if (direct3d_CreateTexture(handle, kind) < 0) return 0;
    } else if (Dirty(handle, kind)) {
        direct3d_RefreshTexture(handle, kind, handle, false);
    }
    int key = direct3d_TextureKey(handle, kind);
    // The key is stored only after SetTexture succeeds; otherwise a failed bind would be skipped
    // as done next time.
    if (StageKeys[stage] != key) {
        D3dSurface *surface = SurfaceOf(handle, kind);
        if (!surface || !surface->QueryTexture()) return 0;
        if (!D3DDevice->SetTexture(stage, surface)) return 0;
        StageKeys[stage] = key;
    }
    return 1;
}

// Creates the surface ahead of its first use. One that exists is left alone even if changed, since
// the next bind refreshes it.
void direct3d_PreloadTexture(int handle, int kind) {
    int16_t *slot = SlotOf(handle, kind);
    if (slot && !SurfaceOf(handle, kind) && D3DState.initialized) direct3d_CreateTexture(handle, kind);
}

// Must be called while the record still has its texels: SlotOf returns null without them and
// nothing would be released.
void direct3d_ReleaseTexture(int handle, int kind) {
    int16_t *slot = SlotOf(handle, kind);
    D3dSurface *surface = SurfaceOf(handle, kind);
    if (!slot || !surface) return;
    surface->Release();
    (*TableOf(kind))[handle] = nullptr;
    *slot = -1;
    // A later texture under the same handle has the same key, so a key left behind would make its
    // first bind skip SetTexture.
    int key = direct3d_TextureKey(handle, kind);
    for (int &k : StageKeys)
        if (k == key) k = -1;
}

// Leaves every table empty, so direct3d_AllocTextureTables has to run before a texture can be
// created again.
void direct3d_ReleaseAllTextures() {
    ReleaseTable(UploadSurfaces);
    ReleaseTable(Upload4444Surfaces);
    for (std::vector<D3dSurface *> *table :
         {&BitmapTextureSurfaces, &BumpmapTextureSurfaces, &LightmapTextureSurfaces})
        ReleaseTable(*table);
    for (BitmapRecord &b : Bitmaps)
        b.hw_slot = -1;
    for (LightmapRecord &l : Lightmaps)
        l.hw_slot = -1;
    for (BumpmapRecord &b : Bumpmaps)
        b.hw_slot = -1;
    direct3d_ForgetStageBindings();
}

// Only the tables and upload surfaces are rebuilt here; each texture returns at its next bind or
// preload.
void direct3d_FlushTextures() {
    if (!D3DState.initialized) return;
    direct3d_ReleaseAllTextures();
    direct3d_AllocTextureTables();
}
