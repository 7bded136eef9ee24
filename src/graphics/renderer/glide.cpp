/*
 * Starts and stops the Glide library, opens its full-screen window, and handles frames, clears,
 * simple 2D drawing and direct frame-buffer access. glide_Init must succeed first; after that a
 * frame runs from glide_BeginFrame, which sets the clip rectangle, to glide_Flip, which tends the
 * texture cache, swaps and closes the frame's counts. GlideState holds the current drawing state
 * and the rectangle that 2D positions are measured from, while GlideSettings holds what was asked
 * for, corrected to what was obtained. Work that needs the library tests Started and otherwise
 * does nothing. The GlideBackend methods at the end only forward to these functions.
 */
#include "graphics/renderer/glide.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"

GlideDevice *GlideLib = nullptr;
RendererSettings GlideSettings{};
RendererState GlideState{};
int GlideTexUnits = 0;
RendererFrameStats GlideCounters{};
int GlideFrameNumber = 0;
uint16_t *GlideUploadBuffer = nullptr;

namespace {

// Kept so that glide_ApplySettings can start the back end again by itself.
AppShell *GlideApp = nullptr;
// Figures of the last finished frame, kept apart from the counters that are still running.
RendererFrameStats LastFrame{};
// 0 none, else the kind of the lock held (1 write, anything else read).
int LockHeld = 0;

constexpr float DefaultFarDepth = 3000.0f;
constexpr uint32_t StartColour = 0xFF80FF;
constexpr uint8_t Unset = 0xFF;

// Nulling the pointer makes Started false, which stops later calls from reaching a closed library.
void CloseLibrary() {
    if (GlideLib) plat_GlideClose(GlideLib);
    GlideLib = nullptr;
}

// A start-up step failed after the library was started.
int FailStarted(const char *text) {
    // Shutdown goes through GlideLib, so it must come before the library is closed. No window is
    // closed here, so this fits only failures that happen before one is open.
    GlideLib->GlideShutdown();
    CloseLibrary();
    GlideState.initialized = 0;
    renderer_SetLastError(text);
    return 0;
}

// Both halves are needed: during glide_Init the library is loaded for a while before it counts as
// initialized.
bool Started() {
    return GlideLib && GlideState.initialized;
}

} // namespace

// Only an exact match counts. 1280 by 1024 gives -1, which glide_Init answers with 640 by 480.
int glide_ResolutionCode(int width, int height) {
    static const struct {
        int width, height, code;
    } codes[] = {
        {512, 384, GLIDE_RES_512x384},     {640, 400, GLIDE_RES_640x400}, {640, 480, GLIDE_RES_640x480},
        {800, 600, GLIDE_RES_800x600},     {960, 720, GLIDE_RES_960x720}, {1024, 768, GLIDE_RES_1024x768},
        {1600, 1200, GLIDE_RES_1600x1200},
    };
    for (const auto &c : codes)
        if (c.width == width && c.height == height) return c.code;
    return -1;
}

// GlideLib is set only once every entry point has been found, so a library that lacks one is
// closed and never used.
bool glide_LoadLibrary() {
    GlideDevice *device = plat_GlideOpen("glide2x.dll");
    if (!device) return false;
    for (const char *name : GlideEntryPointNames) {
        if (!device->HasEntryPoint(name)) {
            plat_GlideClose(device);
            return false;
        }
    }
    GlideLib = device;
    return true;
}

// Start-up, shut-down, settings
// -------------------------------------------------------------------------------

int glide_Init(AppShell *app, const RendererSettings *settings) {
    // A second start-up leaves the running back end as it was, its settings copy too.
    if (GlideState.initialized) {
        renderer_SetLastError("ERROR: Trying to init Glide twice!!!\n");
        return 0;
    }
    // glide_ApplySettings passes GlideSettings itself, which needs no copy. A null pointer keeps
    // the settings already stored.
    if (settings && settings != &GlideSettings) GlideSettings = *settings;
    GlideApp = app;
    // These variables are set before the library is loaded, so they are in place when it starts.
    // The last argument replaces values already there.
    setenv("FX_GLIDE_NO_SPLASH", "1", 1);
    char gamma[64];
    std::snprintf(gamma, sizeof gamma, "%f", GlideSettings.gamma);
    setenv("SST_GAMMA", gamma, 1);
    // Everything from an earlier run is cleared, so a load that fails below leaves initialized at
    // 0.
    GlideState = RendererState{};
    GlideCounters = RendererFrameStats{};
    LastFrame = RendererFrameStats{};
    LockHeld = 0;

    if (!glide_LoadLibrary()) {
        renderer_SetLastError("Failed to load glide dll!\n");
        return 0;
    }
    GlideLib->GlideInit();
    // Set before the set-up calls below so that Started holds for them. From here until the window
    // opens, a failure must go through FailStarted to undo it.
    GlideState.initialized = 1;

    GlideHardware hw{};
    if (!GlideLib->QueryHardware(&hw) || hw.boards < 1) return FailStarted("Glide initialization failed!\n");
    if (!GlideLib->QueryHardware(&hw) || hw.boards <= 0)
        return FailStarted("Glide initialization(2) failed!\n");
    // The records hold two units; a board without any still draws untextured.
    GlideTexUnits = hw.texelUnits > GLIDE_UNITS ? GLIDE_UNITS : hw.texelUnits < 1 ? 1 : hw.texelUnits;
    GlideLib->SelectBoard(0);

    // 1 means the size asked for was opened and -1 that 640 by 480 was used instead; 0 is returned
    // only on failure.
    int result = 1;
    int code = glide_ResolutionCode(GlideSettings.width, GlideSettings.height);
    if (code < 0) {
        GlideSettings.width = 640;
        GlideSettings.height = 480;
        code = GLIDE_RES_640x480;
        result = -1;
    }
    // A listed size can still be refused by the board, so 640 by 480 gets one more try before
    // giving up. Two colour buffers and one auxiliary buffer are asked for.
    if (!GlideLib->WinOpen(0, code, 0, 0, 0, 2, 1)) {
        GlideSettings.width = 640;
        GlideSettings.height = 480;
        result = -1;
        if (!GlideLib->WinOpen(0, GLIDE_RES_640x480, 0, 0, 0, 2, 1))
            return FailStarted("Couldn't open the default SST!\n");
    }
    // Taken after the fallbacks, so these are the sizes really opened. glide_ApplySettings
    // compares against them.
    GlideState.screen_width = GlideSettings.width;
    GlideState.screen_height = GlideSettings.height;

    glide_ResetTextureMemory();
    glide_LayoutAllTextureMemory();

    GlideLib->DisableAllEffects();
    for (int unit = 0; unit < GlideTexUnits; unit++) {
        GlideLib->TexMipMapMode(unit, GLIDE_MIPMAP_DISABLE, false);
        GlideLib->TexLodBiasValue(unit, 0.0f);
        GlideLib->TexClampMode(unit, GLIDE_CLAMP_WRAP, GLIDE_CLAMP_WRAP);
    }
    // The setting governs unit 0 only; a second unit is set to bilinear below whatever the setting
    // says.
    int filter = GlideSettings.bilinear ? GLIDE_FILTER_BILINEAR : GLIDE_FILTER_POINT;
    GlideLib->TexFilterMode(0, filter, filter);
    // All units are silenced first, then unit 0 alone passes its texture on, so a second unit adds
    // nothing until it is asked to.
    for (int unit = 0; unit < GlideTexUnits; unit++)
        GlideLib->TexCombineFunction(unit, GLIDE_TEXCOMBINE_ZERO);
    GlideLib->TexCombineFunction(0, GLIDE_TEXCOMBINE_DECAL);
    if (GlideTexUnits > 1) {
        RendererMultitexture = true;
        GlideLib->TexFilterMode(1, GLIDE_FILTER_BILINEAR, GLIDE_FILTER_BILINEAR);
        // Tells Glide that unit 1 has texture coordinates of its own instead of sharing those of
        // unit 0.
        GlideLib->Hints(GLIDE_HINT_STW, GLIDE_STW_ST_DIFF_TMU1);
    }
    // Pixels whose alpha comes out 0 are never written.
    GlideLib->AlphaTestFunction(GLIDE_CMP_GREATER);
    GlideLib->AlphaTestReferenceValue(0);
    GlideLib->DitherMode(GLIDE_DITHER_4x4);

    // The fields are written directly because glide_SendColorCombine takes no arguments: they have
    // to be right before it runs.
    GlideState.flat_color = 0xFFFFFF;
    // Unset is neither 0 nor 1, so these two fields match no on or off value until a setter stores
    // one.
    GlideState.filtering = Unset;
    GlideState.depth_test = Unset;
    GlideState.light_color_mode = LIGHT_INTENSITY;
    GlideState.texture_mode = TEXMODE_NONE;
    GlideState.shade_mode = SHADE_NONE;
    GlideState.texturing = 0;
    glide_SendColorCombine();
    glide_ResetDrawState();

    glide_SetConstantAlpha(255);
    glide_SetBlendMode(BLEND_CONST_TEX);
    glide_EnableDepthTest(true);
    glide_SetDepthRange(0, DefaultFarDepth);
    glide_SetMipmapping(true);
    GlideLib->BufferClear(0, 0, 0xFFFF);
    glide_SetSolidColor(StartColour);
    GlideLib->GammaCorrectionValue(GlideSettings.gamma);

    // Allocated last, so none of the failures above has a buffer to free. glide_Close releases it.
    GlideUploadBuffer = static_cast<uint16_t *>(mem_malloc(GLIDE_UPLOAD_TEXELS * sizeof(uint16_t)));
    return result;
}

// A second call finds Started false and does nothing. The cache lists, the window and the shutdown
// are dealt with while GlideLib is still valid, and the library is closed after them.
void glide_Close() {
    if (!Started()) return;
    glide_FreeCacheLists();
    GlideLib->BufferClear(0, 0, 0xFFFF);
    GlideLib->WinClose();
    GlideLib->GlideShutdown();
    CloseLibrary();
    if (GlideUploadBuffer) mem_free(GlideUploadBuffer);
    GlideUploadBuffer = nullptr;
    GlideState.initialized = 0;
    LockHeld = 0;
}

// Returns 1, or the result of glide_Init when a restart was needed. Before start-up the settings
// are only stored.
int glide_ApplySettings(const RendererSettings *settings) {
    RendererSettings old = GlideSettings;
    if (settings != &GlideSettings) GlideSettings = *settings;
    if (!Started()) return 1;
    // The layout of texture memory depends on mipmapping, so the cached textures are dropped and
    // the memory is laid out afresh.
    if (old.mipping != GlideSettings.mipping) {
        glide_FreeCacheLists();
        glide_LayoutAllTextureMemory();
    }
    // The size is compared with the open window, not with the old settings. After a fallback to
    // 640 by 480, asking for 800 by 600 therefore restarts the back end.
    if (old.gamma != GlideSettings.gamma || GlideSettings.width != GlideState.screen_width ||
        GlideSettings.height != GlideState.screen_height) {
        glide_Close();
        // glide_Init refuses to run while initialized is set, so the close has to come first.
        return glide_Init(GlideApp, &GlideSettings);
    }
    return 1;
}

void glide_GetState(RendererState *state) {
    *state = GlideState;
}

// Frames
// ---------------------------------------------------------------------------------------------------------

void glide_BeginFrame(int left, int top, int right, int bottom, int clearFlags) {
    // Stored even when the library isn't running, so glide_GetViewportSize can answer without it.
    GlideState.clip_left = left;
    GlideState.clip_top = top;
    GlideState.clip_right = right;
    GlideState.clip_bottom = bottom;
    if (!Started()) return;
    GlideLib->ClipWindow(left, top, right, bottom);
    uint32_t c = GlideState.flat_color;
    bool depth = clearFlags & RENDER_CLEAR_DEPTH, colour = clearFlags & RENDER_CLEAR_COLOR;
    // BufferClear writes colour and depth together, so clearing just one means masking the other
    // and unmasking it afterwards. With neither flag nothing is cleared.
    if (depth && colour) {
        GlideLib->BufferClear(c, 0, 0xFFFF);
    } else if (depth) {
        GlideLib->ColorMask(false, false);
        GlideLib->BufferClear(c, 0, 0xFFFF);
        GlideLib->ColorMask(true, true);
    } else if (colour) {
        GlideLib->DepthMask(false);
        GlideLib->BufferClear(c, 0, 0xFFFF);
        GlideLib->DepthMask(true);
    }
    GlideFrameNumber++;
}

void glide_Flip() {
    if (!Started()) return;
    // Summed first, because the loop after the swap sets the counts to 0. Only the downloads of
    // unit 0 are included.
    int uploads = 0;
    for (int cls = 0; cls < GLIDE_CLASSES; cls++)
        uploads += GlideClasses[0][cls].downloads;
    // Runs while this frame's download and eviction counts still stand. Units whose memory isn't
    // laid out are passed over.
    for (int unit = 0; unit < GlideTexUnits; unit++) {
        if (!glide_LaidOut(unit)) continue;
        glide_RollCacheCounters(unit);
        glide_RebalanceClasses(unit);
    }
    // An interval of 1 waits for the vertical retrace; 0 swaps without waiting.
    GlideLib->BufferSwap(GlideSettings.vsync ? 1 : 0);
    for (auto &unit : GlideClasses) {
        for (GlideSizeClass &c : unit) {
            c.downloads = 0;
            c.evictions = 0;
        }
    }
    // The running counters start again from 0 once their values are saved, so each snapshot covers
    // one frame.
    LastFrame = RendererFrameStats{GlideCounters.polygons, GlideCounters.vertices, uploads};
    GlideCounters.polygons = GlideCounters.vertices = 0;
    GlideLib->ResetPerfStats();
}

// Gives the last flipped frame, not the one being drawn.
void glide_FrameStats(RendererFrameStats *stats) {
    *stats = LastFrame;
}

// Clears the running counters only; the snapshot in LastFrame stays readable.
void glide_ResetFrameCounters() {
    GlideCounters = RendererFrameStats{};
}

// This is the size of the clip rectangle, not of the screen: left 100 and right 740 give a width
// of 640.
void glide_GetViewportSize(int *width, int *height) {
    *width = GlideState.clip_right - GlideState.clip_left;
    *height = GlideState.clip_bottom - GlideState.clip_top;
}

// Relative to a 4:3 screen: 640 by 480 gives 1920 / 1920 = 1, and 640 by 400 gives 1920 / 1600 =
// 1.2. A height of 0, as before start-up, gives 1 instead of a division by zero.
float glide_AspectRatio() {
    if (GlideState.screen_height <= 0) return 1.0f;
    return 3.0f * GlideState.screen_width / (4.0f * GlideState.screen_height);
}

// Adds up what is free on all units in use: two units with 1500000 each make 3000000, which is not
// low. A back end that isn't running reports false.
bool glide_LowTextureMemory() {
    if (!Started()) return false;
    uint64_t free = 0;
    for (int unit = 0; unit < GlideTexUnits; unit++)
        free += GlideLib->TexMemQueryAvail(unit);
    return free <= 2098152;
}

// Clears and 2D drawing
// -------------------------------------------------------------------------------------------

void glide_ClearToColor(uint32_t colour) {
    // No mask is set, so depth is cleared along with the colour.
    if (Started()) GlideLib->BufferClear(colour, 0, 0xFFFF);
}

void glide_ClearDepth() {
    if (!Started()) return;
    // Colour writes are off during the clear, so the picture survives it.
    GlideLib->ColorMask(false, false);
    GlideLib->BufferClear(0, 0, 0xFFFF);
    GlideLib->ColorMask(true, true);
}

// Glide's clear fills the clip window, so the window is narrowed to the rectangle for one clear.
// Positions count from the viewport: with clip_left 100, left 10 and right 30 cover columns 110 to
// 129.
void glide_FillRectangle(uint32_t colour, int left, int top, int right, int bottom) {
    if (!Started()) return;
    const RendererState &s = GlideState;
    GlideLib->ClipWindow(s.clip_left + left, s.clip_top + top, s.clip_left + right, s.clip_top + bottom);
    // Keeps the depth values under the rectangle as they were.
    GlideLib->DepthMask(false);
    GlideLib->BufferClear(colour, 0, 0xFFFF);
    GlideLib->DepthMask(true);
    // Without this, later drawing would stay confined to the rectangle.
    GlideLib->ClipWindow(s.clip_left, s.clip_top, s.clip_right, s.clip_bottom);
}

void glide_PutPixel(uint32_t colour, int x, int y) {
    if (!Started()) return;
    GlideVertex v{};
    v.x = static_cast<float>(GlideState.clip_left + x);
    v.y = static_cast<float>(GlideState.clip_top + y);
    // The colour argument counts only in this shade mode; in others the point takes its colour
    // from the current state.
    if (GlideState.shade_mode == SHADE_VERTEX) {
        // Red is the highest of the three bytes: 0xFF8000 gives 255, 128 and 0.
        v.r = static_cast<float>((colour >> 16) & 0xFF);
        v.g = static_cast<float>((colour >> 8) & 0xFF);
        v.b = static_cast<float>(colour & 0xFF);
    }
    GlideLib->DrawPoint(&v);
}

void glide_DrawLine2D(int x1, int y1, int x2, int y2) {
    if (!Started()) return;
    // Copied before the calls below change the state, so that the caller's modes can be put back
    // after the line.
    uint8_t blend = GlideState.blend_mode;
    int shade = GlideState.shade_mode, texture = GlideState.texture_mode;
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);

    const RendererState &s = GlideState;
    auto clampX = [&](int x) { return x < 0 ? 0 : x >= s.clip_right ? s.clip_right - 1 : x; };
    auto clampY = [&](int y) { return y < 0 ? 0 : y >= s.clip_bottom ? s.clip_bottom - 1 : y; };
    float X1 = static_cast<float>(s.clip_left + clampX(x1)),
          X2 = static_cast<float>(s.clip_left + clampX(x2));
    float Y1 = static_cast<float>(s.clip_top + clampY(y1)), Y2 = static_cast<float>(s.clip_top + clampY(y2));
    // The smaller coordinate lands half a pixel in, the larger a whole pixel, so the line covers both ends.
    auto snap = [](float &first, float &second) {
        // Ends at 10 and 20 become 10.5 and 21.
        if (first < second) {
            first += 0.5f;
            second += 1.0f;
        } else if (second < first) {
            second += 0.5f;
            first += 1.0f;
        } else {
            // Equal ends are still set apart, 10 and 10 becoming 11 and 10.5, so a line of one
            // point has some length.
            second += 0.5f;
            first += 1.0f;
        }
    };
    snap(X1, X2);
    snap(Y1, Y2);

    GlideVertex a{}, b{};
    a.x = X1;
    a.y = Y1;
    b.x = X2;
    b.y = Y2;
    for (GlideVertex *v : {&a, &b})
        v->r = v->g = v->b = v->a = 255.0f;
    a.ooz = a.oow = 99999.99f;
    b.ooz = b.oow = 1000000.0f;
    GlideLib->DrawLine(&a, &b);

    renderer_SetBlendMode(blend);
    renderer_SetShadeMode(shade);
    renderer_SetTextureMode(texture);
}

// Frame-buffer access
// -------------------------------------------------------------------------------------------

void glide_LockFrameBuffer(FrameBufferLock *lock) {
    // Only one lock can be held at a time. There is no return value, so callers must test
    // lock->pixels, which is null on failure.
    if (LockHeld || !Started()) {
        lock->pixels = nullptr;
        return;
    }
    GlideLfbInfo info{};
    info.size = 20;
    // Writing goes to the back buffer as 1555, while reading takes the front buffer in whatever
    // format the board keeps.
    bool ok = lock->request == 1
                  ? GlideLib->LfbLock(GLIDE_LFB_WRITE, GLIDE_BUFFER_BACK, GLIDE_LFBMODE_1555, 0, false, &info)
                  : GlideLib->LfbLock(GLIDE_LFB_READ, GLIDE_BUFFER_FRONT, GLIDE_LFBMODE_ANY, 0, false, &info);
    if (!ok || !info.base) {
        lock->pixels = nullptr;
        lock->pitch = 0;
        return;
    }
    lock->pixels = static_cast<uint16_t *>(info.base);
    // The stride is in bytes, so callers halve it to count pixels.
    lock->pitch = info.stride;
    // Remembered because the unlock must name the same kind of access and the same buffer as the
    // lock did.
    LockHeld = lock->request == 1 ? 1 : 2;
}

// The pointer is cleared first in every case, so it can't be used after the call. With no lock
// held nothing more happens.
void glide_UnlockFrameBuffer(FrameBufferLock *lock) {
    lock->pixels = nullptr;
    if (!LockHeld || !Started()) return;
    if (LockHeld == 1)
        GlideLib->LfbUnlock(GLIDE_LFB_WRITE, GLIDE_BUFFER_BACK);
    else
        GlideLib->LfbUnlock(GLIDE_LFB_READ, GLIDE_BUFFER_FRONT);
    LockHeld = 0;
}

// The position counts from the screen's corner, not from the viewport. Nothing is drawn when the
// bitmap has no texels or the lock is refused.
void glide_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) {
    const uint16_t *src = bitmap_Pixels(bitmap, 0);
    if (!src) return;
    FrameBufferLock lock{1, nullptr, 0};
    glide_LockFrameBuffer(&lock);
    if (!lock.pixels) return;
    // Cut to the screen: a bitmap placed partly off it must not write past the buffer.
    int w = bitmap_Width(bitmap), h = bitmap_Height(bitmap);
    int rowPixels = lock.pitch / 2;
    int screenW = GlideState.screen_width < rowPixels ? GlideState.screen_width : rowPixels;
    int screenH = GlideState.screen_height;
    // With x at -10 and a bitmap 64 wide, columns 10 to 63 land on screen columns 0 to 53. At x =
    // 600 on a screen 640 wide x1 is 40, and at x = 700 it is -60, so no column is copied.
    int x0 = x < 0 ? -x : 0, y0 = y < 0 ? -y : 0;
    int x1 = x + w > screenW ? screenW - x : w, y1 = y + h > screenH ? screenH - y : h;
    for (int row = y0; row < y1; row++) {
        uint16_t *dst = lock.pixels + static_cast<ptrdiff_t>(y + row) * rowPixels + x;
        const uint16_t *line = src + static_cast<ptrdiff_t>(row) * w;
        // The top bit is the alpha bit of 1555, so each texel arrives opaque and none is skipped
        // as transparent.
        for (int col = x0; col < x1; col++)
            dst[col] = line[col] | 0x8000;
    }
    glide_UnlockFrameBuffer(&lock);
}

// Copies the front buffer into the bitmap as 1555 with the gamma setting worked in. The bitmap is
// left unchanged when its size doesn't match or the lock fails.
void glide_CaptureScreen(BitmapHandle bitmap) {
    uint16_t *dst = bitmap_Pixels(bitmap, 0);
    int w = GlideState.screen_width, h = GlideState.screen_height;
    // Only a bitmap of the screen's size can take the picture.
    if (!dst || bitmap_Width(bitmap) != w || bitmap_Height(bitmap) != h || !Started()) return;
    GlideLfbInfo info{};
    info.size = 20;
    if (!GlideLib->LfbLock(GLIDE_LFB_READ, GLIDE_BUFFER_FRONT, GLIDE_LFBMODE_ANY, 0, false, &info) ||
        !info.base)
        return;

    // The gamma setting must not be 0. With gamma 1, level 16 of 31 becomes 131; with gamma 2 the
    // exponent is 0.5 and it becomes 183.
    double g = 1.0 / GlideSettings.gamma;
    auto level = [g](int i, int top) {
        double v = std::pow(static_cast<double>(i) / top, g) * 255;
        return v >= 255 ? 255 : v > 0 ? static_cast<int>(v) : 0;
    };
    // Red and blue have 32 levels and green 64, so pow runs 96 times in all instead of for each
    // pixel.
    int t5[32], t6[64];
    for (int i = 0; i < 32; i++)
        t5[i] = level(i, 31);
    for (int i = 0; i < 64; i++)
        t6[i] = level(i, 63);

    for (int row = 0; row < h; row++) {
        // The stride is in bytes, so the row is found through a byte pointer before it is read as
        // 16-bit pixels.
        auto *src = reinterpret_cast<const uint16_t *>(static_cast<const uint8_t *>(info.base) +
                                                       ptrdiff_t(row) * info.stride);
        uint16_t *out = dst + static_cast<ptrdiff_t>(row) * w;
        for (int col = 0; col < w; col++) {
            uint16_t p = src[col];
            int r = t5[p >> 11], gr = t6[(p >> 5) & 0x3F], b = t5[p & 0x1F];
            // Each channel keeps its top five bits. Pure red, 0xF800, gives r = 255, which adds
            // 0x7C00 to the alpha bit and makes 0xFC00.
            out[col] = static_cast<uint16_t>(0x8000 | ((r & 0xF8) << 7) | ((gr & 0xF8) << 2) | (b >> 3));
        }
    }
    GlideLib->LfbUnlock(GLIDE_LFB_READ, GLIDE_BUFFER_FRONT);
}

// The back end as the front end reaches it
// -------------------------------------------------------------------------

int GlideBackend::Init(AppShell *app, const RendererSettings *settings) {
    // A result of -1 still means a running back end, so only 0 should be treated as failure.
    return glide_Init(app, settings);
}
void GlideBackend::Close() {
    glide_Close();
}
int GlideBackend::ApplySettings(const RendererSettings *settings) {
    // May close and reopen the window, after which the screen size can differ from the one asked
    // for.
    return glide_ApplySettings(settings);
}
void GlideBackend::GetState(RendererState *state) {
    glide_GetState(state);
}
void GlideBackend::BeginFrame(int left, int top, int right, int bottom, int clearFlags) {
    glide_BeginFrame(left, top, right, bottom, clearFlags);
}
void GlideBackend::Flip() {
    glide_Flip();
}
void GlideBackend::FrameStats(RendererFrameStats *stats) {
    glide_FrameStats(stats);
}
void GlideBackend::ResetFrameCounters() {
    glide_ResetFrameCounters();
}
void GlideBackend::GetViewportSize(int *width, int *height) {
    glide_GetViewportSize(width, height);
}
float GlideBackend::AspectRatio() {
    return glide_AspectRatio();
}
void GlideBackend::DrawLine2D(int x1, int y1, int x2, int y2) {
    glide_DrawLine2D(x1, y1, x2, y2);
}
void GlideBackend::FillRectangle(uint32_t colour, int left, int top, int right, int bottom) {
    glide_FillRectangle(colour, left, top, right, bottom);
}
void GlideBackend::PutPixel(uint32_t colour, int x, int y) {
    glide_PutPixel(colour, x, y);
}
void GlideBackend::ClearToColor(uint32_t colour) {
    glide_ClearToColor(colour);
}
void GlideBackend::ClearDepth() {
    glide_ClearDepth();
}
bool GlideBackend::LowTextureMemory() {
    return glide_LowTextureMemory();
}
void GlideBackend::CaptureScreen(BitmapHandle bitmap) {
    glide_CaptureScreen(bitmap);
}
void GlideBackend::CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) {
    glide_CopyBitmapToScreen(bitmap, x, y);
}
void GlideBackend::LockFrameBuffer(FrameBufferLock *lock) {
    // Each successful lock needs its unlock before another lock can be granted.
    glide_LockFrameBuffer(lock);
}
void GlideBackend::UnlockFrameBuffer(FrameBufferLock *lock) {
    glide_UnlockFrameBuffer(lock);
}
