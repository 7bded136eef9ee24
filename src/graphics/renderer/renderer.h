// The renderer front end: the one drawing interface of the program. Every operation looks at the current
// RenderDriver and forwards its arguments unchanged to that driver's back end; an operation a back end
// does not offer does nothing for that driver. The 2D bitmap helpers and chunked drawing are built here
// from the other operations.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct ViewPoint;
class AppShell;

enum RenderDriver : int {
    DRIVER_SOFTWARE0 = 0,
    DRIVER_SOFTWARE16 = 1, // held before any renderer_Init
    DRIVER_OPENGL = 2,
    DRIVER_DIRECT3D = 3,
    DRIVER_GLIDE = 4,
};

enum TextureMode : int {
    TEXMODE_NONE = 0,
    TEXMODE_AFFINE = 1,
    TEXMODE_PERSPECTIVE = 2,
    TEXMODE_AFFINE_ALT = 3,
    TEXMODE_PERSPECTIVE_ALT = 4,
};

enum ShadeMode : int { SHADE_NONE = 0, SHADE_VERTEX = 1, SHADE_VERTEX_ALT = 2, SHADE_SOLID_COLOR = 3 };

enum LightColorMode : int { LIGHT_INTENSITY = 0, LIGHT_RGB = 1 };

enum TextureWrap : int { WRAP_REPEAT = 0, WRAP_CLAMP = 1, WRAP_CLAMP_U = 2 };

enum OverlayMode : uint8_t {
    OVERLAY_NONE = 0,
    OVERLAY_MULTIPLY = 1,
    OVERLAY_SECOND_PASS = 2,
    OVERLAY_ADD = 6
};

enum TextureKind : int { TEXKIND_BITMAP = 0, TEXKIND_LIGHTMAP = 1, TEXKIND_BUMPMAP = 2 };

enum BlendMode : uint8_t {
    BLEND_OPAQUE = 0,
    BLEND_CONST = 1,
    BLEND_TEX = 2,
    BLEND_CONST_TEX = 3,
    BLEND_VERTEX = 4,
    BLEND_CONST_VERTEX = 5,
    BLEND_TEX_VERTEX = 6,
    BLEND_CONST_TEX_VERTEX = 7,
    BLEND_MULTIPLY = 8,
    BLEND_ADD_CONST_TEX = 9,
    BLEND_MULTIPLY_CONST = 10,
    BLEND_VERTEX_ZERO_ALPHA = 11,
    BLEND_ADD_VERTEX = 12,
    BLEND_ADD_CONST_VERTEX = 13,
    BLEND_ADD_TEX_VERTEX = 14,
    BLEND_MULTIPLY_TEX = 15,
    BLEND_MULTIPLY_TEX_CONST = 16,
    BLEND_ADD_TEXMASK = 32,
    BLEND_ADD_TEX = 33,
};

// Clear flags of renderer_BeginFrame.
enum : int { RENDER_CLEAR_DEPTH = 0x01, RENDER_CLEAR_COLOR = 0x02 };

// What the renderer is started with; the back ends keep a copy.
struct RendererSettings {
    uint8_t mipping;
    uint8_t bilinear;
    float gamma;
    uint8_t bitDepth; // 16 or 32
    int width;
    int height;
    uint8_t vsync;
};

// The settings the game starts the renderer with.
extern RendererSettings GameRendererSettings;
// The back end the player chose: 0 and 1 software, 2 OpenGL, 3 Direct3D, 4 Glide (5: none chosen yet).
extern int PreferredRenderer;

// The back end's state block. Callers outside the back ends use only the screen size.
struct RendererState {
    uint8_t initialized;
    uint8_t filtering;
    uint8_t depth_test;
    uint8_t fog_on;
    uint8_t mipping;
    int texture_mode;
    int light_color_mode;
    int shade_mode;
    uint8_t blend_mode;
    int wrap;
    float fog_start, fog_end;
    float depth_near, depth_far;
    uint8_t constant_alpha;
    uint32_t flat_color;
    uint32_t fog_color;
    int texturing;
    int clip_left, clip_right, clip_top, clip_bottom;
    int screen_width, screen_height;
};

struct FrameBufferLock {
    int request;      // callers set 1
    uint16_t *pixels; // null when the lock failed
    int pitch;        // bytes
};

// Polygons, vertices and texture uploads of the last finished frame.
struct RendererFrameStats {
    int polygons;
    int vertices;
    int uploads;
};

// What every back end offers. The defaults keep the bookkeeping the front end relies on (the settings,
// the state block, the clip window, the frame counters) and draw nothing, so a back end overrides only
// the drawing it does.
class RenderBackend {
  public:
    virtual ~RenderBackend() = default;

    virtual int Init(AppShell *app, const RendererSettings *settings);
    virtual void Close();
    virtual int ApplySettings(const RendererSettings *settings);
    virtual void GetState(RendererState *state);

    virtual void BeginFrame(int left, int top, int right, int bottom, int clearFlags);
    virtual void EndFrame() {}
    virtual void Flip();
    virtual void FrameStats(RendererFrameStats *stats);
    virtual void ResetFrameCounters();
    virtual void SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels);
    virtual void GetViewportSize(int *width, int *height);
    virtual float AspectRatio();

    virtual void SetTextureMode(int mode) { State.texture_mode = mode; }
    virtual void SetShadeMode(int mode) { State.shade_mode = mode; }
    virtual void SetLightColorMode(int mode) { State.light_color_mode = mode; }
    virtual void SetBlendMode(uint8_t mode) { State.blend_mode = mode; }
    virtual void SetConstantAlpha(uint8_t alpha) { State.constant_alpha = alpha; }
    virtual void SetAlphaScale(float scale) { AlphaScale = scale; }
    virtual float GetAlphaScale() { return AlphaScale; }
    virtual void SetSolidColor(uint32_t color) { State.flat_color = color; }
    virtual void SetTextureWrap(int wrap) { State.wrap = wrap; }
    virtual void SetTextureFilter(bool on) { State.filtering = on; }
    virtual void SetMipmapping(bool on) { State.mipping = on; }
    virtual void EnableDepthTest(bool on) { State.depth_test = on; }
    virtual void SetDepthWrite(bool on) { DepthWrite = on; }
    virtual void SetDepthRange(float nearZ, float farZ);
    virtual void EnableFog(bool on) { State.fog_on = on; }
    virtual void SetFogRange(float start, float end);
    virtual void SetFogColor(uint32_t color) { State.fog_color = color; }

    virtual void DrawPolygon(int handle, ViewPoint **points, int count, int kind);
    virtual void DrawLine2D(int, int, int, int) {}
    virtual void DrawLine3D(ViewPoint *, ViewPoint *) {}
    virtual void FillRectangle(uint32_t, int, int, int, int) {}
    virtual void PutPixel(uint32_t, int, int) {}
    virtual int ReadPixel(int, int) { return 0; }
    virtual void FillCircle(uint32_t, int, int, int) {}
    virtual void DrawCircle(int, int, int) {}
    virtual void ClearToColor(uint32_t) {}
    virtual void ClearDepth() {}

    virtual void FlushTextures() {}
    virtual void PreloadTexture(int, int) {}
    virtual void ReleaseTexture(int, int) {}
    virtual bool LowTextureMemory() { return false; }
    virtual bool CanBumpMap() { return false; }
    virtual void CaptureScreen(BitmapHandle) {}
    virtual void CopyBitmapToScreen(BitmapHandle, int, int) {}
    virtual void PrepareScreenCopy(bool) {}
    virtual void LockFrameBuffer(FrameBufferLock *lock);
    virtual void UnlockFrameBuffer(FrameBufferLock *lock) { lock->pixels = nullptr; }
    virtual void *GetDirectDraw(void **primary, void **back);

  protected:
    RendererSettings Settings{};
    RendererState State{};
    RendererFrameStats Counters{}, LastFrame{};
    float AlphaScale = 1.0f;
    bool DepthWrite = true;
    bool Started = false;
    // The software frame buffer handed over every frame.
    float BufferAspect = 0;
    int BufferWidth = 0, BufferHeight = 0, BufferPitch = 0;
    uint16_t *BufferPixels = nullptr;
};

// The back end a driver's operations go to: drivers 0 and 1 share the software one. Tests install a
// recording back end here; null puts the built-in one back.
RenderBackend *renderer_Backend(int driver);
void renderer_SetBackend(int driver, RenderBackend *backend);

// The flags the drawing modules and the screen-mode code read directly.
extern bool RendererHardware;
extern bool RendererNoLightmaps;
extern bool RendererStateLimited;
extern bool RendererMultitexture;

// The current driver; written only by renderer_Init.
extern int RendererDriver;
// Read by the back ends while they draw.
extern int RendererSecondTexture;
extern uint8_t RendererOverlayMode;
extern float RendererDepthBias;
extern bool RendererBumpMapOn;
extern int RendererBumpMap;

// Start-up, shut-down and settings ---------------------------------------------------------------------
// 0 failed (renderer_LastError says why), 1 started, -1 started at 640 x 480 in place of the asked mode.
int renderer_Init(int driver, AppShell *app, const RendererSettings *settings);
void renderer_Close();
int renderer_ApplySettings(const RendererSettings *settings);
void renderer_GetState(RendererState *state);
const char *renderer_LastError();
void renderer_SetLastError(const char *text);
// Puts the front end back as a fresh process has it (tests).
void renderer_Reset();

// Frames and screen geometry -----------------------------------------------------------------------------
void renderer_BeginFrame(int left, int top, int right, int bottom, int clearFlags);
void renderer_EndFrame();
void renderer_Flip();
void renderer_FrameStats(RendererFrameStats *stats);
// Zeroes the counters of the frame in progress.
void renderer_ResetFrameCounters();
void renderer_SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels);
void renderer_GetViewportSize(int *width, int *height);
float renderer_AspectRatio();

// State -------------------------------------------------------------------------------------------------
void renderer_SetTextureMode(int mode);
void renderer_SetShadeMode(int mode);
void renderer_SetLightColorMode(int mode);
void renderer_SetBlendMode(uint8_t mode);
void renderer_SetConstantAlpha(int alpha);
void renderer_SetAlphaScale(float scale);
float renderer_GetAlphaScale();
void renderer_SetSolidColor(uint32_t color);
void renderer_SetTextureWrap(int wrap);
void renderer_SetTextureFilter(bool bilinear);
void renderer_SetMipmapping(bool on);
void renderer_EnableDepthTest(bool on);
void renderer_SetDepthWrite(bool on);
void renderer_SetDepthRange(float nearZ, float farZ);
void renderer_SetDepthBias(float bias);
void renderer_EnableFog(bool on);
void renderer_SetFogRange(float start, float end);
void renderer_SetFogColor(uint32_t color);
void renderer_SetSecondTexture(int lightmap);
void renderer_SetOverlayMode(uint8_t mode);
void renderer_SetBumpMap(bool enable, int bumpmap);

// Drawing -----------------------------------------------------------------------------------------------
// Every point must carry its screen position.
void renderer_DrawPolygon(int handle, ViewPoint **points, int count, int kind);
void renderer_DrawLine2D(int x1, int y1, int x2, int y2);
void renderer_DrawLine3D(ViewPoint *p0, ViewPoint *p1);
void renderer_FillRectangle(uint32_t color, int left, int top, int right, int bottom);
// A rectangle of one colour at a constant alpha: flat, untextured, without depth test.
void renderer_FillRectangleAlpha(uint32_t color, int alpha, int left, int top, int right, int bottom);
void renderer_PutPixel(uint32_t color, int x, int y);
int renderer_ReadPixel(int x, int y);
void renderer_FillCircle(uint32_t color, int x, int y, int radius);
void renderer_DrawCircle(int x, int y, int radius);
void renderer_ClearToColor(uint32_t color);
void renderer_ClearDepth();

// 2D bitmap helpers ---------------------------------------------------------------------------------------
void renderer_DrawBitmapRect(int x1, int y1, int x2, int y2, BitmapHandle bitmap, float ua, float va,
                             float ub, float vb, float depth, int color, const float *alphas);
void renderer_DrawBitmapUV(BitmapHandle bitmap, int x1, int y1, int x2, int y2, float u, float v, float du,
                           float dv);
void renderer_DrawBitmapAt(BitmapHandle bitmap, int x, int y);
void renderer_DrawChunked(const ChunkedBitmap *chunked, int x, int y, int alpha);
void renderer_DrawChunkedScaled(const ChunkedBitmap *chunked, int x, int y, int width, int height, int alpha);
void renderer_BlitToFrameBuffer(int sx, int sy, int width, int height, int dx, int dy, const uint16_t *source,
                                int sourcePitch);

// Textures and screen copies ------------------------------------------------------------------------------
void renderer_FlushTextures();
void renderer_PreloadTexture(int handle, int kind);
void renderer_ReleaseTexture(int handle, int kind);
bool renderer_LowTextureMemory();
bool renderer_CanBumpMap();
void renderer_CaptureScreen(BitmapHandle bitmap);
void renderer_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y);
void renderer_PrepareScreenCopy(bool on);
void renderer_LockFrameBuffer(FrameBufferLock *lock);
void renderer_UnlockFrameBuffer(FrameBufferLock *lock);
// The Direct3D back end's DirectDraw object and surfaces while it runs; otherwise null and two nulls.
void *renderer_GetDirectDraw(void **primary, void **back);
