/*
 * Sends each renderer_ call to the back end of the current driver, and holds the bookkeeping those
 * back ends inherit. renderer_Init picks the driver; after that To compares the driver's route bit
 * with the mask of the operation and yields either a back end or null. An operation not routed to
 * the driver is dropped or answered with a default, so callers need not test which driver is
 * running. A back end put in with renderer_SetBackend takes precedence over the built-in one. The
 * 2D helpers are built from the same public calls, so they change the shared drawing state as they
 * go.
 */
#include "graphics/renderer/renderer.h"

#include <cstring>

#include "core/args.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/rasterizer/swrast.h"
#include "graphics/renderer/direct3d.h"
#include "graphics/renderer/glide.h"
#include "graphics/renderer/opengl.h"
#include "graphics/video/video.h"

// The bookkeeping every back end shares -------------------------------------------------------------------

int RenderBackend::Init(AppShell *, const RendererSettings *settings) {
    // Null settings, as renderer_Init passes for software, keep whatever Settings already holds,
    // and the screen size below is taken from that.
    if (settings) Settings = *settings;
    State.initialized = 1;
    State.screen_width = Settings.width;
    State.screen_height = Settings.height;
    Started = true;
    return 1;
}

// Settings and the screen size survive a close; only the running marks are cleared.
void RenderBackend::Close() {
    State.initialized = 0;
    Started = false;
}

int RenderBackend::ApplySettings(const RendererSettings *settings) {
    // Only width, height and bit depth force a restart. Going from 640 x 480 to 800 x 600 closes
    // and starts again, while a change in another field is just stored.
    bool sameMode = settings->width == Settings.width && settings->height == Settings.height &&
                    settings->bitDepth == Settings.bitDepth;
    if (!Started || sameMode) {
        Settings = *settings;
        return 1;
    }
    // Both calls are virtual, so a derived back end's own Close and Init run here. That Init
    // receives a null AppShell and must cope with it on a restart.
    Close();
    return Init(nullptr, settings);
}

void RenderBackend::GetState(RendererState *state) {
    *state = State;
}

// The window is kept as edges, and GetViewportSize derives its size from them. The clear flags are
// left to derived back ends.
void RenderBackend::BeginFrame(int left, int top, int right, int bottom, int) {
    State.clip_left = left;
    State.clip_top = top;
    State.clip_right = right;
    State.clip_bottom = bottom;
}

void RenderBackend::Flip() {
    // The copy has to come before the reset, or the finished frame's figures would be lost.
    LastFrame = Counters;
    Counters = RendererFrameStats{};
}

void RenderBackend::FrameStats(RendererFrameStats *stats) {
    *stats = Started ? LastFrame : RendererFrameStats{};
}

// LastFrame is left alone, so FrameStats still reports the last flipped frame.
void RenderBackend::ResetFrameCounters() {
    Counters = RendererFrameStats{};
}

// The buffer is borrowed, not copied: it must stay valid for as long as LockFrameBuffer may hand
// it out.
void RenderBackend::SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels) {
    BufferAspect = aspect;
    BufferWidth = width;
    BufferHeight = height;
    BufferPitch = pitch;
    BufferPixels = pixels;
}

void RenderBackend::GetViewportSize(int *width, int *height) {
    *width = State.clip_right - State.clip_left;
    *height = State.clip_bottom - State.clip_top;
}

// Width over height relative to a 4:3 screen: 640 x 480 gives 1920 / 1920 = 1.0 and 1280 x 720
// gives 3840 / 2880 = 1.33. A height of zero, as before a start, gives 1.0 instead of a division
// by zero.
float RenderBackend::AspectRatio() {
    if (State.screen_height <= 0) return 1.0f;
    return 3.0f * State.screen_width / (4.0f * State.screen_height);
}

void RenderBackend::SetDepthRange(float nearZ, float farZ) {
    State.depth_near = nearZ;
    State.depth_far = farZ;
}

void RenderBackend::SetFogRange(float start, float end) {
    State.fog_start = start;
    State.fog_end = end;
}

void RenderBackend::DrawPolygon(int, ViewPoint **, int count, int) {
    Counters.polygons++;
    Counters.vertices += count;
}

// Pixels are null until SetSoftwareFrameBuffer has supplied a buffer, so a caller has to test them
// before writing.
void RenderBackend::LockFrameBuffer(FrameBufferLock *lock) {
    lock->request = 1;
    lock->pixels = BufferPixels;
    lock->pitch = BufferPitch;
}

void *RenderBackend::GetDirectDraw(void **primary, void **back) {
    *primary = nullptr;
    *back = nullptr;
    return nullptr;
}

namespace {

SoftwareBackend SoftwareBuiltIn;
OpenGlBackend OpenGlBuiltIn;
Direct3DBackend Direct3DBuiltIn;
GlideBackend GlideBuiltIn;

// Index 0 software (drivers 0 and 1), 1 OpenGL, 2 Direct3D, 3 Glide.
RenderBackend *const BuiltIn[4] = {&SoftwareBuiltIn, &OpenGlBuiltIn, &Direct3DBuiltIn, &GlideBuiltIn};
// Overrides per slot, null meaning the built-in one. The pointers are not owned.
RenderBackend *Installed[4] = {nullptr, nullptr, nullptr, nullptr};

constexpr const char *GenericError = "Generic renderer error";
char LastError[256] = "Generic renderer error";
// Set even when renderer_Init fails, and cleared by renderer_Close, which uses it to make a second
// close do nothing.
bool FrontEndStarted = false;
bool CloseRegistered = false;

// Both software drivers share slot 0. The -1 for an unknown driver must be tested before it is
// used as an index.
int SlotOf(int driver) {
    switch (driver) {
    case DRIVER_SOFTWARE0:
    case DRIVER_SOFTWARE16:
        return 0;
    case DRIVER_OPENGL:
        return 1;
    case DRIVER_DIRECT3D:
        return 2;
    case DRIVER_GLIDE:
        return 3;
    default:
        return -1;
    }
}

// Which drivers an operation reaches, as in the routing of each operation below.
enum Route : unsigned {
    // One bit per back end, so masks can be combined: R_HW is 2 + 4 + 8 = 14.
    R_SOFT = 1,
    R_GL = 2,
    R_D3D = 4,
    R_GLIDE = 8,
    R_ALL = 15,
    R_HW = R_GL | R_D3D | R_GLIDE,
};

unsigned RouteBit(int driver) {
    switch (driver) {
    case DRIVER_SOFTWARE0:
    case DRIVER_SOFTWARE16:
        return R_SOFT;
    case DRIVER_OPENGL:
        return R_GL;
    case DRIVER_DIRECT3D:
        return R_D3D;
    case DRIVER_GLIDE:
        return R_GLIDE;
    default:
        return 0;
    }
}

// The current driver's back end when the operation is routed to it, else null.
RenderBackend *To(unsigned routes) {
    // An unknown driver has route bit 0 and so matches no mask. With OpenGL the bit is 2, and a
    // mask of R_SOFT | R_D3D | R_GLIDE, which is 13, gives 0 and a null result.
    if (!(RouteBit(RendererDriver) & routes)) return nullptr;
    return renderer_Backend(RendererDriver);
}

bool IsSoftware() {
    return RendererDriver == DRIVER_SOFTWARE0 || RendererDriver == DRIVER_SOFTWARE16;
}

// "-nolightmaps" is read after "-forcelightmaps", so it wins when both are given.
void ReadLightmapOptions() {
    if (args_Find("-forcelightmaps")) RendererNoLightmaps = false;
    if (args_Find("-nolightmaps")) {
        RendererNoLightmaps = true;
        // Turning lightmaps off also turns multitexturing off, whatever the back end reported.
        RendererMultitexture = false;
    }
    if (args_Find("-NoMultitexture")) RendererMultitexture = false;
}

void SetPoint(ViewPoint *p, int x, int y, float u, float v, float z) {
    *p = ViewPoint{};
    // Screen coordinates are written straight into the point, and the flag set below goes with
    // them. The reset above leaves the fields not named here at their defaults.
    p->sx = static_cast<float>(x);
    p->sy = static_cast<float>(y);
    p->flags = VP_SCREEN_DONE;
    p->z = z;
    p->u = u;
    p->v = v;
}

} // namespace

RendererSettings GameRendererSettings = {1, 1, 1.5f, 16, 640, 480, 1};
int PreferredRenderer = 5;

bool RendererHardware = false;
bool RendererNoLightmaps = false;
bool RendererStateLimited = false;
bool RendererMultitexture = false;

int RendererDriver = DRIVER_SOFTWARE16;
int RendererSecondTexture = -1;
uint8_t RendererOverlayMode = OVERLAY_NONE;
float RendererDepthBias = 0;
bool RendererBumpMapOn = false;
int RendererBumpMap = 0;

RenderBackend *renderer_Backend(int driver) {
    int slot = SlotOf(driver);
    if (slot < 0) return nullptr;
    return Installed[slot] ? Installed[slot] : BuiltIn[slot];
}

// The slot is shared, so installing for one software driver serves the other too. The caller keeps
// ownership and must keep the object alive until it is replaced or renderer_Reset runs; passing
// null brings the built-in back. Nothing is started or closed here.
void renderer_SetBackend(int driver, RenderBackend *backend) {
    int slot = SlotOf(driver);
    if (slot >= 0) Installed[slot] = backend;
}

// Installed back ends are dropped without being closed, since they belong to their installer. The
// built-in ones are closed or rebuilt, and the shared globals return to their starting values,
// apart from GameRendererSettings and PreferredRenderer, which are kept.
void renderer_Reset() {
    for (auto *&slot : Installed)
        slot = nullptr;
    SoftwareBuiltIn = SoftwareBackend{};
    swrast_Reset();
    OpenGlBuiltIn.Close();
    direct3d_Reset();
    GlideBuiltIn.Close();
    std::strcpy(LastError, GenericError);
    FrontEndStarted = false;
    CloseRegistered = false;
    RendererDriver = DRIVER_SOFTWARE16;
    RendererHardware = RendererNoLightmaps = RendererStateLimited = RendererMultitexture = false;
    RendererSecondTexture = -1;
    RendererOverlayMode = OVERLAY_NONE;
    RendererDepthBias = 0;
    RendererBumpMapOn = false;
    RendererBumpMap = 0;
}

// Start-up, shut-down and settings ---------------------------------------------------------------------

int renderer_Init(int driver, AppShell *app, const RendererSettings *settings) {
    // Stored before anything else because IsSoftware and To both read it.
    RendererDriver = driver;
    if (!CloseRegistered) {
        // Registered once and before any step that can fail; CloseRegistered keeps a later
        // renderer_Init from adding it again.
        exit_Register(renderer_Close);
        CloseRegistered = true;
    }
    FrontEndStarted = true;
    if (SlotOf(driver) < 0) {
        renderer_SetLastError("No renderer set.  Make sure you have run the game from the launcher.");
        return 0;
    }
    // Relies on the software driver constants being smaller than DRIVER_OPENGL; unknown drivers
    // have already returned above.
    RendererHardware = driver >= DRIVER_OPENGL;
    RendererNoLightmaps = false;
    RendererStateLimited = driver == DRIVER_OPENGL || driver == DRIVER_DIRECT3D;
    // Must be cleared before the back end starts, since its Init may set the flag to report
    // support.
    RendererMultitexture = false;

    RenderBackend *backend = renderer_Backend(driver);
    int result = IsSoftware() ? backend->Init(nullptr, nullptr) : backend->Init(app, settings);
    // The options are read after the start so that they have the last word over what the back end
    // set.
    if (result != 0) ReadLightmapOptions();
    return result;
}

void renderer_Close() {
    if (!FrontEndStarted) return;
    // A software back end is not closed here, as it is outside R_HW; only the started mark is
    // cleared for it.
    if (RenderBackend *b = To(R_HW)) b->Close();
    FrontEndStarted = false;
}

// With a software or unknown driver nothing is applied and the result is still 1.
int renderer_ApplySettings(const RendererSettings *settings) {
    int result = 1;
    if (RenderBackend *b = To(R_HW)) result = b->ApplySettings(settings);
    // A back end may set the multitexture flag again while applying settings, so the command line
    // has to be put back on top.
    ReadLightmapOptions();
    return result;
}

void renderer_GetState(RendererState *state) {
    if (RenderBackend *b = To(R_ALL)) b->GetState(state);
}

// Points at a shared buffer, so the text changes with the next renderer_SetLastError.
const char *renderer_LastError() {
    return LastError;
}

void renderer_SetLastError(const char *text) {
    // At most 255 characters are copied. strncpy adds no terminator when the text fills that
    // length, hence the explicit zero below.
    std::strncpy(LastError, text, sizeof LastError - 1);
    LastError[sizeof LastError - 1] = 0;
}

// Frames and screen geometry -----------------------------------------------------------------------------

void renderer_BeginFrame(int left, int top, int right, int bottom, int clearFlags) {
    RenderBackend *b = To(R_ALL);
    if (!b) return;
    // The software back end takes the window only.
    b->BeginFrame(left, top, right, bottom, IsSoftware() ? 0 : clearFlags);
}

void renderer_EndFrame() {
    if (RenderBackend *b = To(R_D3D)) b->EndFrame();
}

void renderer_Flip() {
    trace_Record("renderer_Flip");
    // Software frames are shown by the video layer, and the back end's own Flip is not called on
    // this path.
    if (IsSoftware())
        video_Flip();
    else if (RenderBackend *b = To(R_HW))
        b->Flip();
}

void renderer_FrameStats(RendererFrameStats *stats) {
    *stats = RendererFrameStats{};
    // The caller's structure is already zeroed, so a closed front end or a software driver reports
    // an empty frame.
    if (!FrontEndStarted) return;
    if (RenderBackend *b = To(R_HW)) b->FrameStats(stats);
}

void renderer_ResetFrameCounters() {
    trace_Record("renderer_ResetFrameCounters");
    if (RenderBackend *b = To(R_ALL)) b->ResetFrameCounters();
}

void renderer_SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels) {
    if (RenderBackend *b = To(R_SOFT)) b->SetSoftwareFrameBuffer(aspect, width, height, pitch, pixels);
}

// Leaves the outputs untouched when the driver is unknown, so callers should preset them.
void renderer_GetViewportSize(int *width, int *height) {
    if (RenderBackend *b = To(R_ALL)) b->GetViewportSize(width, height);
}

float renderer_AspectRatio() {
    RenderBackend *b = To(R_ALL);
    // -1 marks an unknown driver and cannot be mistaken for a real ratio.
    return b ? b->AspectRatio() : -1.0f;
}

// State -------------------------------------------------------------------------------------------------

void renderer_SetTextureMode(int mode) {
    if (RenderBackend *b = To(R_ALL)) b->SetTextureMode(mode);
}
void renderer_SetShadeMode(int mode) {
    if (RenderBackend *b = To(R_ALL)) b->SetShadeMode(mode);
}
void renderer_SetLightColorMode(int mode) {
    if (RenderBackend *b = To(R_ALL)) b->SetLightColorMode(mode);
}
void renderer_SetBlendMode(uint8_t mode) {
    if (RenderBackend *b = To(R_ALL)) b->SetBlendMode(mode);
}
void renderer_SetConstantAlpha(int alpha) {
    // The cast keeps the low 8 bits, so 256 would become 0; callers should stay within 0 to 255.
    if (RenderBackend *b = To(R_HW)) b->SetConstantAlpha(static_cast<uint8_t>(alpha));
}
void renderer_SetAlphaScale(float scale) {
    // Clamped here so that back ends receive 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
    if (scale < 0) scale = 0;
    if (scale > 1) scale = 1;
    if (RenderBackend *b = To(R_HW)) b->SetAlphaScale(scale);
}
float renderer_GetAlphaScale() {
    RenderBackend *b = To(R_HW);
    return b ? b->GetAlphaScale() : 1.0f;
}
void renderer_SetSolidColor(uint32_t color) {
    if (RenderBackend *b = To(R_ALL)) b->SetSolidColor(color);
}
void renderer_SetTextureWrap(int wrap) {
    if (RenderBackend *b = To(R_HW)) b->SetTextureWrap(wrap);
}
void renderer_SetTextureFilter(bool bilinear) {
    if (RenderBackend *b = To(R_HW)) b->SetTextureFilter(bilinear);
}
void renderer_SetMipmapping(bool on) {
    // OpenGL is not in the mask, so under that driver the request is dropped.
    if (RenderBackend *b = To(R_SOFT | R_D3D | R_GLIDE)) b->SetMipmapping(on);
}
void renderer_EnableDepthTest(bool on) {
    if (RenderBackend *b = To(R_HW)) b->EnableDepthTest(on);
}
void renderer_SetDepthWrite(bool on) {
    if (RenderBackend *b = To(R_HW)) b->SetDepthWrite(on);
}
void renderer_SetDepthRange(float nearZ, float farZ) {
    if (RenderBackend *b = To(R_HW)) b->SetDepthRange(nearZ, farZ);
}
void renderer_SetDepthBias(float bias) {
    // Stored in a global without routing, so it is kept under any driver and survives a change of
    // driver.
    RendererDepthBias = bias;
}
void renderer_EnableFog(bool on) {
    if (RenderBackend *b = To(R_ALL)) b->EnableFog(on);
}
void renderer_SetFogRange(float start, float end) {
    if (RenderBackend *b = To(R_ALL)) b->SetFogRange(start, end);
}
void renderer_SetFogColor(uint32_t color) {
    if (RenderBackend *b = To(R_HW)) b->SetFogColor(color);
}
void renderer_SetSecondTexture(int lightmap) {
    RendererSecondTexture = lightmap;
}
void renderer_SetOverlayMode(uint8_t mode) {
    RendererOverlayMode = mode;
}
void renderer_SetBumpMap(bool enable, int bumpmap) {
    // Only the Direct3D back end reads the request (and clears it after each polygon).
    if (RendererDriver != DRIVER_DIRECT3D) return;
    RendererBumpMapOn = enable;
    RendererBumpMap = bumpmap;
}

// Drawing -----------------------------------------------------------------------------------------------

void renderer_DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    if (RenderBackend *b = To(R_ALL)) b->DrawPolygon(handle, points, count, kind);
}
void renderer_DrawLine2D(int x1, int y1, int x2, int y2) {
    if (RenderBackend *b = To(R_ALL)) b->DrawLine2D(x1, y1, x2, y2);
}
void renderer_DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    if (RenderBackend *b = To(R_HW)) b->DrawLine3D(p0, p1);
}
void renderer_FillRectangle(uint32_t color, int left, int top, int right, int bottom) {
    if (RenderBackend *b = To(R_ALL)) b->FillRectangle(color, left, top, right, bottom);
}
// The states set here are not restored: the depth test stays off and constant blending stays on
// after the fill. The alpha reaches hardware drivers only, since renderer_SetConstantAlpha is not
// routed to software.
void renderer_FillRectangleAlpha(uint32_t color, int alpha, int left, int top, int right, int bottom) {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(alpha);
    renderer_EnableDepthTest(false);
    renderer_FillRectangle(color, left, top, right, bottom);
}
void renderer_PutPixel(uint32_t color, int x, int y) {
    if (RenderBackend *b = To(R_SOFT | R_GL | R_GLIDE)) b->PutPixel(color, x, y);
}
int renderer_ReadPixel(int x, int y) {
    RenderBackend *b = To(R_SOFT | R_GL);
    // 0 is also the answer for drivers that cannot read back, so it does not prove that the pixel
    // is black.
    return b ? b->ReadPixel(x, y) : 0;
}
void renderer_FillCircle(uint32_t color, int x, int y, int radius) {
    if (RenderBackend *b = To(R_SOFT)) b->FillCircle(color, x, y, radius);
}
void renderer_DrawCircle(int x, int y, int radius) {
    if (RenderBackend *b = To(R_SOFT)) b->DrawCircle(x, y, radius);
}
void renderer_ClearToColor(uint32_t color) {
    trace_Record("renderer_ClearToColor");
    if (RenderBackend *b = To(R_HW)) b->ClearToColor(color);
}
void renderer_ClearDepth() {
    if (RenderBackend *b = To(R_HW)) b->ClearDepth();
}

// 2D bitmap helpers ---------------------------------------------------------------------------------------

void renderer_DrawBitmapRect(int x1, int y1, int x2, int y2, BitmapHandle bitmap, float ua, float va,
                             float ub, float vb, float depth, int color, const float *alphas) {
    if (SlotOf(RendererDriver) < 0) return;
    ViewPoint pts[4];
    // Corners run top left, top right, bottom right, bottom left; alphas is indexed in the same
    // order and must hold four values when given.
    SetPoint(&pts[0], x1, y1, ua, va, depth);
    SetPoint(&pts[1], x2, y1, ub, va, depth);
    SetPoint(&pts[2], x2, y2, ub, vb, depth);
    SetPoint(&pts[3], x1, y2, ua, vb, depth);
    for (int i = 0; i < 4; i++) {
        // -1 means no tint and sets r alone, which the helpers below pair with LIGHT_INTENSITY.
        // Otherwise the colour is split into fractions: 0xFF8000 gives r 1.0, g 128 / 255 = 0.502
        // and b 0.
        if (color == -1) {
            pts[i].r = 1.0f;
        } else {
            constexpr float OneOver255 = 0.00392156862745098f;
            pts[i].r = ((color >> 16) & 0xFF) * OneOver255;
            pts[i].g = ((color >> 8) & 0xFF) * OneOver255;
            pts[i].b = (color & 0xFF) * OneOver255;
        }
        if (alphas) pts[i].a = alphas[i];
    }
    ViewPoint *list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    // All four corners have the same depth, so affine mapping gives the same picture as
    // perspective mapping.
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_DrawPolygon(bitmap, list, 4, TEXKIND_BITMAP);
}

// Takes a texture corner plus an extent, not two corners: u 0.25 with du 0.5 spans 0.25 to 0.75.
// It sets no state, so texture, shade and blend modes are whatever the caller left.
void renderer_DrawBitmapUV(BitmapHandle bitmap, int x1, int y1, int x2, int y2, float u, float v, float du,
                           float dv) {
    ViewPoint pts[4];
    SetPoint(&pts[0], x1, y1, u, v, 1.0f);
    SetPoint(&pts[1], x2, y1, u + du, v, 1.0f);
    SetPoint(&pts[2], x2, y2, u + du, v + dv, 1.0f);
    SetPoint(&pts[3], x1, y2, u, v + dv, 1.0f);
    ViewPoint *list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    renderer_DrawPolygon(bitmap, list, 4, TEXKIND_BITMAP);
}

void renderer_DrawBitmapAt(BitmapHandle bitmap, int x, int y) {
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(255);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    // The bitmap is drawn one texel to a pixel, where filtering could only blur it. The filter is
    // switched on afterwards whatever it was before.
    renderer_SetTextureFilter(false);
    renderer_DrawBitmapRect(x, y, x + bitmap_Width(bitmap), y + bitmap_Height(bitmap), bitmap, 0, 0, 1, 1,
                            1.0f, -1, nullptr);
    renderer_SetTextureFilter(true);
}

void renderer_DrawChunked(const ChunkedBitmap *chunked, int x, int y, int) {
    renderer_EnableDepthTest(false);
    // The first chunk's size is the step for the whole grid, so at least one chunk must exist and
    // the others should match it. Chunks are stored row by row.
    int w = bitmap_Width(chunked->chunks[0]), h = bitmap_Height(chunked->chunks[0]);
    for (int r = 0; r < chunked->rows; r++)
        for (int c = 0; c < chunked->columns; c++)
            renderer_DrawBitmapAt(chunked->chunks[r * chunked->columns + c], x + c * w, y + r * h);
    renderer_EnableDepthTest(true);
}

void renderer_DrawChunkedScaled(const ChunkedBitmap *chunked, int x, int y, int width, int height,
                                int alpha) {
    float sx = static_cast<float>(width) / chunked->width;
    float sy = static_cast<float>(height) / chunked->height;
    // Truncated to whole pixels: a 640 wide picture drawn 333 wide turns a 128 wide chunk into 66.
    // The same value is both tile size and step, so tiles meet without gaps, though the total may
    // fall a few pixels short of the requested width.
    int cw = static_cast<int>(sx * bitmap_Width(chunked->chunks[0]));
    int ch = static_cast<int>(sy * bitmap_Height(chunked->chunks[0]));
    // Very small targets truncate to zero, which would otherwise divide by zero in the texture
    // coordinates below.
    if (cw <= 0 || ch <= 0) return;

    int vw = 0, vh = 0;
    renderer_GetViewportSize(&vw, &vh);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_EnableDepthTest(false);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(alpha);
    renderer_SetTextureWrap(WRAP_REPEAT);

    int ty = y;
    for (int r = 0; r < chunked->rows; r++, ty += ch) {
        int tx = x;
        int dh = ty + ch > vh ? vh - ty : ch;
        for (int c = 0; c < chunked->columns; c++, tx += cw) {
            // A tile crossing the right edge is cut, and its texture range is cut in proportion so
            // that the image is not squeezed: at x 600 with tiles of 100 in a 640 wide view, dw is
            // 40 and u ends at 0.4. Rows are treated the same way through dh.
            int dw = tx + cw > vw ? vw - tx : cw;
            renderer_DrawBitmapRect(tx, ty, tx + dw, ty + dh, chunked->chunks[r * chunked->columns + c], 0, 0,
                                    static_cast<float>(dw) / cw, static_cast<float>(dh) / ch, 1.0f, -1,
                                    nullptr);
        }
    }
    renderer_EnableDepthTest(true);
}

void renderer_BlitToFrameBuffer(int sx, int sy, int width, int height, int dx, int dy, const uint16_t *source,
                                int sourcePitch) {
    FrameBufferLock lock{1, nullptr, 0};
    renderer_LockFrameBuffer(&lock);
    // Under OpenGL the lock is not routed, so pixels keep the null set above and nothing is
    // copied.
    if (!lock.pixels) return;
    for (int row = 0; row < height; row++) {
        // Pitches are in bytes, so the row offset is added to a byte pointer before the column is
        // added in pixels: pitch 1280, row 2 and column 3 give 2560 + 6 = 2566 bytes. Nothing is
        // clipped, so both rectangles must lie inside their buffers.
        const uint16_t *src =
            reinterpret_cast<const uint16_t *>(reinterpret_cast<const uint8_t *>(source) +
                                               static_cast<ptrdiff_t>(sy + row) * sourcePitch) +
            sx;
        uint16_t *dst = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(lock.pixels) +
                                                     static_cast<ptrdiff_t>(dy + row) * lock.pitch) +
                        dx;
        // Bit 15 marks a pixel to be drawn; where it is clear the frame buffer keeps its content.
        for (int i = 0; i < width; i++)
            if (src[i] & 0x8000) dst[i] = src[i];
    }
    renderer_UnlockFrameBuffer(&lock);
}

// Textures and screen copies ------------------------------------------------------------------------------

void renderer_FlushTextures() {
    trace_Record("renderer_FlushTextures");
    if (RenderBackend *b = To(R_GL | R_D3D)) b->FlushTextures();
}
void renderer_PreloadTexture(int handle, int kind) {
    if (RenderBackend *b = To(R_D3D)) b->PreloadTexture(handle, kind);
}
void renderer_ReleaseTexture(int handle, int kind) {
    if (RenderBackend *b = To(R_D3D)) b->ReleaseTexture(handle, kind);
}
bool renderer_LowTextureMemory() {
    RenderBackend *b = To(R_GLIDE);
    return b && b->LowTextureMemory();
}
bool renderer_CanBumpMap() {
    RenderBackend *b = To(R_D3D);
    return b && b->CanBumpMap();
}
void renderer_CaptureScreen(BitmapHandle bitmap) {
    if (RenderBackend *b = To(R_HW)) b->CaptureScreen(bitmap);
}
void renderer_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) {
    if (RenderBackend *b = To(R_HW)) b->CopyBitmapToScreen(bitmap, x, y);
}
void renderer_PrepareScreenCopy(bool on) {
    if (RenderBackend *b = To(R_GL | R_D3D)) b->PrepareScreenCopy(on);
}
void renderer_LockFrameBuffer(FrameBufferLock *lock) {
    // For an unrouted driver the structure is left as the caller filled it, so pixels should be
    // null beforehand.
    if (RenderBackend *b = To(R_SOFT | R_D3D | R_GLIDE)) b->LockFrameBuffer(lock);
}
void renderer_UnlockFrameBuffer(FrameBufferLock *lock) {
    if (RenderBackend *b = To(R_SOFT | R_D3D | R_GLIDE)) b->UnlockFrameBuffer(lock);
}
void *renderer_GetDirectDraw(void **primary, void **back) {
    *primary = nullptr;
    *back = nullptr;
    RenderBackend *b = To(R_D3D);
    // The outputs are already null here, so a failed request never leaves the caller with stale
    // pointers.
    if (!b || !FrontEndStarted) return nullptr;
    return b->GetDirectDraw(primary, back);
}
