// A back end that draws nothing and records every call it receives: the operation, its arguments, and
// for polygons and 3D lines a copy of the points. Tests install it with renderer_SetBackend; the
// program never selects it.
#pragma once

#include <string>
#include <vector>

#include "graphics/3d/viewpoint.h"
#include "graphics/renderer/renderer.h"

struct RecordedCall {
    std::string op;           // the operation's name without the renderer_ prefix, e.g. "SetBlendMode"
    std::vector<double> args; // its numeric arguments in order
    std::vector<ViewPoint> points;
};

class RecordingBackend : public RenderBackend {
  public:
    // Answers the recorder gives.
    int InitResult = 1;
    bool InitSetsMultitexture = false;
    int ReadPixelResult = 0;
    bool LowTextureMemoryResult = false;
    bool CanBumpMapResult = false;
    float AspectResult = 0; // 0: the back end's own 3 w / (4 h)
    void *DirectDrawResult = nullptr;

    std::vector<RecordedCall> Calls;

    int Count(const std::string &op) const;
    // The last call of that operation, or null.
    const RecordedCall *Last(const std::string &op) const;
    // Every polygon drawn, in order.
    std::vector<const RecordedCall *> Polygons() const;
    void Clear() { Calls.clear(); }

    int Init(AppShell *app, const RendererSettings *settings) override;
    void Close() override;
    int ApplySettings(const RendererSettings *settings) override;
    void GetState(RendererState *state) override;
    void BeginFrame(int left, int top, int right, int bottom, int clearFlags) override;
    void EndFrame() override;
    void Flip() override;
    void FrameStats(RendererFrameStats *stats) override;
    void ResetFrameCounters() override;
    void SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels) override;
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
    void SetMipmapping(bool on) override;
    void EnableDepthTest(bool on) override;
    void SetDepthWrite(bool on) override;
    void SetDepthRange(float nearZ, float farZ) override;
    void EnableFog(bool on) override;
    void SetFogRange(float start, float end) override;
    void SetFogColor(uint32_t color) override;

    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override;
    void DrawLine2D(int x1, int y1, int x2, int y2) override;
    void DrawLine3D(ViewPoint *p0, ViewPoint *p1) override;
    void FillRectangle(uint32_t color, int left, int top, int right, int bottom) override;
    void PutPixel(uint32_t color, int x, int y) override;
    int ReadPixel(int x, int y) override;
    void FillCircle(uint32_t color, int x, int y, int radius) override;
    void DrawCircle(int x, int y, int radius) override;
    void ClearToColor(uint32_t color) override;
    void ClearDepth() override;

    void FlushTextures() override;
    void PreloadTexture(int handle, int kind) override;
    void ReleaseTexture(int handle, int kind) override;
    bool LowTextureMemory() override;
    bool CanBumpMap() override;
    void CaptureScreen(BitmapHandle bitmap) override;
    void CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) override;
    void PrepareScreenCopy(bool on) override;
    void LockFrameBuffer(FrameBufferLock *lock) override;
    void UnlockFrameBuffer(FrameBufferLock *lock) override;
    void *GetDirectDraw(void **primary, void **back) override;

  private:
    RecordedCall &Record(const char *op, std::initializer_list<double> args = {});
};
