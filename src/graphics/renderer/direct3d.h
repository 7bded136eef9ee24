// The Direct3D back end: a full-screen device of platform/direct3d.h with a flip chain and a depth buffer,
// every texture in a managed surface of its own filled through upload surfaces, and polygons drawn as
// pre-transformed, pre-lit triangle fans (one-pass lightmaps and bump mapping where the device can, a
// second pass for the lightmap where it cannot). Main thread only.
#pragma once

#include "graphics/renderer/renderer.h"

class D3dDevice;
class D3dSurface;
struct D3dVertex;

// The back end's records ------------------------------------------------------------------------------------
extern RendererState D3DState;
extern RendererSettings D3DSettings;
extern RendererFrameStats D3DFrameCounters;
// Capabilities and options read at start-up.
extern bool D3DMultitexture;
extern bool D3DSeparateTextureMemories;
extern bool D3DWBuffer;
extern bool D3DFogCapable;
extern bool D3DMipCapable;
extern bool D3DGammaCapable;
extern bool D3DBumpMapping;
extern bool D3DCompression;
extern bool D3DHalfTexel;
// The front end's flag for a linear (w) depth buffer.
extern bool RendererLinearDepth;
// The live objects while started.
extern D3dDevice *D3DDevice;
extern D3dSurface *D3DPrimary;
extern D3dSurface *D3DBackBuffer;
extern D3dSurface *D3DZBuffer;

constexpr int D3D_MAX_DRIVERS = 6;
constexpr int D3D_MAX_POINTS = 100;
constexpr const char *D3D_DEVICE_NAME_VALUE = "RenderingDeviceName";

// Start-up, settings, frames (direct3d.cpp)
// ----------------------------------------------------------------------
bool direct3d_CheckDirectXVersion();
// The index in the device list of the device to use, or -1; fills the chosen device's driver and device
// numbers.
int direct3d_FindDevices(int *driver, int *device);
int direct3d_Init(AppShell *app, const RendererSettings *settings);
void direct3d_Close();
int direct3d_ApplySettings(const RendererSettings *settings);
void direct3d_SetGamma(float gamma);
void direct3d_BeginFrame(int x1, int y1, int x2, int y2, int flags);
void direct3d_EndFrame();
void direct3d_Flip();
void direct3d_LockFrameBuffer(FrameBufferLock *lock);
void direct3d_UnlockFrameBuffer(FrameBufferLock *lock);
void direct3d_PrepareScreenCopy(bool on);
void direct3d_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y);
void direct3d_CaptureScreen(BitmapHandle bitmap);
void *direct3d_GetDirectDraw(void **primary, void **back);
void direct3d_FrameStats(RendererFrameStats *stats);
void direct3d_GetState(RendererState *state);
void direct3d_GetViewportSize(int *width, int *height);
float direct3d_AspectRatio();
float direct3d_GetAlphaScale();
bool direct3d_CanBumpMap();

// Texture surfaces (direct3dtex.cpp)
// -------------------------------------------------------------------------------- The key of a texture on a
// stage: the handle, + 100,000 for a lightmap, + 200,000 for a bump map.
int direct3d_TextureKey(int handle, int kind);
int direct3d_AllocTextureTables();
int direct3d_CreateUploadSurfaces();
int direct3d_CreateTexture(int handle, int kind);
void direct3d_RefreshTexture(int handle, int kind, int slot, bool whole);
int direct3d_BindTexture(int handle, int kind, int stage);
void direct3d_PreloadTexture(int handle, int kind);
void direct3d_ReleaseTexture(int handle, int kind);
void direct3d_ReleaseAllTextures();
void direct3d_FlushTextures();
int direct3d_LoadEnvironmentMap();
int direct3d_SizeClass(int handle, int kind);
// The key last set on a stage (0..2), -1 for none.
int direct3d_StageKey(int stage);
void direct3d_ForgetStageBindings();
// The environment map, -1 until loaded.
extern BitmapHandle D3DEnvironmentMap;

// Render states and drawing (direct3ddraw.cpp)
// ------------------------------------------------------------------------
void direct3d_ResetRenderStates();
void direct3d_SetTextureMode(int mode);
void direct3d_SetShadeMode(int mode);
void direct3d_SetLightColorMode(int mode);
void direct3d_SetTextureFilter(bool on);
void direct3d_SetMipmapping(bool on);
void direct3d_EnableDepthTest(bool on);
void direct3d_SetDepthWrite(bool on);
void direct3d_SetDepthRange(float nearZ, float farZ);
void direct3d_SetTextureWrap(int wrap);
void direct3d_EnableFog(bool on);
void direct3d_SetFogRange(float nearZ, float farZ);
void direct3d_SetFogColor(uint32_t color);
void direct3d_SetConstantAlpha(uint8_t alpha);
void direct3d_SetAlphaScale(float scale);
void direct3d_SetSolidColor(uint32_t color);
void direct3d_SetBlendMode(uint8_t mode);
void direct3d_EnableBlending(bool opaque);
float direct3d_BlendConstant(int mode);
void direct3d_SetupLightmapStage(bool on);
void direct3d_SetupBumpStages(bool on);
void direct3d_DrawPolygon(int handle, ViewPoint **points, int count, int kind);
void direct3d_DrawLine2D(int x1, int y1, int x2, int y2);
void direct3d_DrawLine3D(ViewPoint *p0, ViewPoint *p1);
void direct3d_ClearToColor(uint32_t color);
void direct3d_ClearDepth();
void direct3d_FillRectangle(uint32_t color, int x1, int y1, int x2, int y2);
// The vertex of a point by the back end's rules (colour, alpha, fog, depth).
void direct3d_BuildVertex(const ViewPoint *p, bool textured, D3dVertex *out);
// Forgets the cached device states (start-up sets them again).
void direct3d_ForgetStates();

// The back end as the front end reaches it.
class Direct3DBackend : public RenderBackend {
  public:
    int Init(AppShell *app, const RendererSettings *settings) override {
        return direct3d_Init(app, settings);
    }
    void Close() override { direct3d_Close(); }
    int ApplySettings(const RendererSettings *settings) override { return direct3d_ApplySettings(settings); }
    void GetState(RendererState *state) override { direct3d_GetState(state); }

    void BeginFrame(int left, int top, int right, int bottom, int flags) override {
        direct3d_BeginFrame(left, top, right, bottom, flags);
    }
    void EndFrame() override { direct3d_EndFrame(); }
    void Flip() override { direct3d_Flip(); }
    void FrameStats(RendererFrameStats *stats) override { direct3d_FrameStats(stats); }
    void ResetFrameCounters() override { D3DFrameCounters = RendererFrameStats{}; }
    void GetViewportSize(int *width, int *height) override { direct3d_GetViewportSize(width, height); }
    float AspectRatio() override { return direct3d_AspectRatio(); }

    void SetTextureMode(int mode) override { direct3d_SetTextureMode(mode); }
    void SetShadeMode(int mode) override { direct3d_SetShadeMode(mode); }
    void SetLightColorMode(int mode) override { direct3d_SetLightColorMode(mode); }
    void SetBlendMode(uint8_t mode) override { direct3d_SetBlendMode(mode); }
    void SetConstantAlpha(uint8_t alpha) override { direct3d_SetConstantAlpha(alpha); }
    void SetAlphaScale(float scale) override { direct3d_SetAlphaScale(scale); }
    float GetAlphaScale() override { return direct3d_GetAlphaScale(); }
    void SetSolidColor(uint32_t color) override { direct3d_SetSolidColor(color); }
    void SetTextureWrap(int wrap) override { direct3d_SetTextureWrap(wrap); }
    void SetTextureFilter(bool on) override { direct3d_SetTextureFilter(on); }
    void SetMipmapping(bool on) override { direct3d_SetMipmapping(on); }
    void EnableDepthTest(bool on) override { direct3d_EnableDepthTest(on); }
    void SetDepthWrite(bool on) override { direct3d_SetDepthWrite(on); }
    void SetDepthRange(float nearZ, float farZ) override { direct3d_SetDepthRange(nearZ, farZ); }
    void EnableFog(bool on) override { direct3d_EnableFog(on); }
    void SetFogRange(float start, float end) override { direct3d_SetFogRange(start, end); }
    void SetFogColor(uint32_t color) override { direct3d_SetFogColor(color); }

    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override {
        direct3d_DrawPolygon(handle, points, count, kind);
    }
    void DrawLine2D(int x1, int y1, int x2, int y2) override { direct3d_DrawLine2D(x1, y1, x2, y2); }
    void DrawLine3D(ViewPoint *p0, ViewPoint *p1) override { direct3d_DrawLine3D(p0, p1); }
    void FillRectangle(uint32_t color, int x1, int y1, int x2, int y2) override {
        direct3d_FillRectangle(color, x1, y1, x2, y2);
    }
    void ClearToColor(uint32_t color) override { direct3d_ClearToColor(color); }
    void ClearDepth() override { direct3d_ClearDepth(); }

    void FlushTextures() override { direct3d_FlushTextures(); }
    void PreloadTexture(int handle, int kind) override { direct3d_PreloadTexture(handle, kind); }
    void ReleaseTexture(int handle, int kind) override { direct3d_ReleaseTexture(handle, kind); }
    bool CanBumpMap() override { return direct3d_CanBumpMap(); }
    void CaptureScreen(BitmapHandle bitmap) override { direct3d_CaptureScreen(bitmap); }
    void CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) override {
        direct3d_CopyBitmapToScreen(bitmap, x, y);
    }
    void PrepareScreenCopy(bool on) override { direct3d_PrepareScreenCopy(on); }
    void LockFrameBuffer(FrameBufferLock *lock) override { direct3d_LockFrameBuffer(lock); }
    void UnlockFrameBuffer(FrameBufferLock *lock) override { direct3d_UnlockFrameBuffer(lock); }
    void *GetDirectDraw(void **primary, void **back) override {
        return direct3d_GetDirectDraw(primary, back);
    }
};

// Puts the back end's records back as a fresh process has them (tests); closes it first.
void direct3d_Reset();
