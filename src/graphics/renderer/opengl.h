// The OpenGL back end: draws every polygon in screen space through client vertex arrays on an OpenGL 1.1
// context of the application window, with the multitexture extension for a one-pass lightmap when the
// driver offers it. Its textures live in the cache of opengltex.h. Main thread only.
#pragma once

#include "graphics/renderer/renderer.h"

// The back end's records; the texture cache reads them.
extern RendererState OpenGLState;
extern RendererSettings OpenGLSettings;
extern bool UseMultitexture;
extern bool UsePackedPixels;
// Counters of the frame in progress.
extern RendererFrameStats OpenGLFrameCounters;
// 0 off, 1 build the chunks on the next copy, 2 built.
extern int ScreenCopyMode;
extern ChunkedBitmap ScreenCopyChunks;
// A polygon has at most this many points.
constexpr int OPENGL_MAX_POINTS = 100;

// True when name is one whole blank-separated word of the list.
bool opengl_HasExtension(const char *list, const char *name);

bool opengl_LoadLibrary();
int opengl_CreateContext(void *window);
int opengl_Init(AppShell *app, const RendererSettings *settings);
void opengl_Close();
int opengl_ApplySettings(const RendererSettings *settings);
void opengl_SetGamma(float gamma);
void opengl_GetState(RendererState *state);

void opengl_BeginFrame(int left, int top, int right, int bottom, int clearFlags);
void opengl_Flip();
void opengl_FrameStats(RendererFrameStats *stats);
void opengl_GetViewportSize(int *width, int *height);
float opengl_AspectRatio();

void opengl_SetTextureMode(int mode);
void opengl_SetShadeMode(int mode);
void opengl_SetLightColorMode(int mode);
void opengl_SetBlendMode(uint8_t mode);
void opengl_SetConstantAlpha(uint8_t alpha);
void opengl_SetAlphaScale(float scale);
float opengl_GetAlphaScale();
void opengl_SetSolidColor(uint32_t color);
void opengl_SetTextureWrap(int wrap);
void opengl_SetTextureFilter(bool on);
void opengl_EnableDepthTest(bool on);
void opengl_SetDepthWrite(bool on);
void opengl_SetDepthRange(float nearZ, float farZ);
void opengl_EnableFog(bool on);
void opengl_SetFogRange(float nearZ, float farZ);
void opengl_SetFogColor(uint32_t color);

void opengl_DrawPolygon(int handle, ViewPoint **points, int count, int kind);
void opengl_DrawLine2D(int x1, int y1, int x2, int y2);
void opengl_DrawLine3D(ViewPoint *p0, ViewPoint *p1);
void opengl_FillRectangle(uint32_t color, int x1, int y1, int x2, int y2);
void opengl_PutPixel(uint32_t color, int x, int y);
int opengl_ReadPixel(int x, int y);
void opengl_ClearToColor(uint32_t color);
void opengl_ClearDepth();

void opengl_CaptureScreen(BitmapHandle bitmap);
void opengl_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y);
void opengl_PrepareScreenCopy(bool on);
void opengl_BitmapToChunks(BitmapHandle bitmap, ChunkedBitmap *chunks);

// The back end as the front end reaches it. Operations that need the device do nothing while the back
// end is not started.
class OpenGlBackend : public RenderBackend {
  public:
    int Init(AppShell *app, const RendererSettings *settings) override;
    void Close() override;
    int ApplySettings(const RendererSettings *settings) override;
    void GetState(RendererState *state) override;

    void BeginFrame(int left, int top, int right, int bottom, int clearFlags) override;
    void Flip() override;
    void FrameStats(RendererFrameStats *stats) override;
    void ResetFrameCounters() override;
    void GetViewportSize(int *width, int *height) override;
    float AspectRatio() override;

    void SetTextureMode(int mode) override;
    void SetShadeMode(int mode) override;
    void SetLightColorMode(int mode) override;
    void SetBlendMode(uint8_t mode) override;
    void SetConstantAlpha(uint8_t alpha) override;
    void SetAlphaScale(float scale) override;
    float GetAlphaScale() override;
    void SetSolidColor(uint32_t color) override;
    void SetTextureWrap(int wrap) override;
    void SetTextureFilter(bool on) override;
    void EnableDepthTest(bool on) override;
    void SetDepthWrite(bool on) override;
    void SetDepthRange(float nearZ, float farZ) override;
    void EnableFog(bool on) override;
    void SetFogRange(float start, float end) override;
    void SetFogColor(uint32_t color) override;

    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override;
    void DrawLine2D(int x1, int y1, int x2, int y2) override;
    void DrawLine3D(ViewPoint *p0, ViewPoint *p1) override;
    void FillRectangle(uint32_t color, int x1, int y1, int x2, int y2) override;
    void PutPixel(uint32_t color, int x, int y) override;
    int ReadPixel(int x, int y) override;
    void ClearToColor(uint32_t color) override;
    void ClearDepth() override;

    void FlushTextures() override;
    void CaptureScreen(BitmapHandle bitmap) override;
    void CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) override;
    void PrepareScreenCopy(bool on) override;
};
