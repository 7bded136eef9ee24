// The software rasterizer: the back end of drivers 0 and 1. It draws into a 16-bit 1-5-5-5 frame buffer
// in ordinary memory that the game shell hands over every frame; the display library shows it. No depth
// buffer, no lighting, no blending: polygons overwrite what they cover, in the order they come, and the
// only transparency is the opaque bit of a 1-5-5-5 texel. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/renderer/renderer.h"

struct ViewPoint;

// Tables built once by swrast_Init and only read afterwards ------------------------------------------
constexpr int SW_RECIP_ENTRIES = 640;
// 65536 / i, truncated; entry 0 is 65536.
extern int SwRecip16[SW_RECIP_ENTRIES];
// 1 / i; entry 0 is 1.
extern float SwRecipFloat[SW_RECIP_ENTRIES];
// A 4-4-4-4 texel as an opaque 1-5-5-5 pixel, each component doubled.
extern uint16_t Sw4444To1555[65536];
// A pixel p at light level L (0 black .. 31 unchanged) is (SwLightLow[L][p & 0xFF] + SwLightHigh[L][p >> 8])
// & 0xFFFF. The terrain drawing reads these at every level.
constexpr int SW_LIGHT_LEVELS = 32;
extern uint8_t SwLightLow[SW_LIGHT_LEVELS][256];
extern int SwLightHigh[SW_LIGHT_LEVELS][256];

// The back end's state; it keeps its values across frames and restarts.
struct SwRasterState {
    int textureMode = 1;
    int shadeMode = 0;
    int lightColorMode = 0;
    uint8_t blendMode = 0;
    uint8_t fogOn = 0;
    float fogStart = 0, fogEnd = 0;
    int mipmapping = 1;
    uint16_t flatColor = 0;
    // The frame buffer: pitch in bytes.
    float aspect = 0;
    int width = 0, height = 0, pitch = 0;
    uint16_t *pixels = nullptr;
    // The clip window: the origin of every screen coordinate; right and bottom excluded.
    int left = 0, top = 0, right = 0, bottom = 0;
    int texture = 0;
    int mipLevel = 0;
    // The lightmap pass of OVERLAY_SECOND_PASS is being drawn.
    bool secondPass = false;
};
extern SwRasterState SwState;

// A colour 0x00RRGGBB as a 1-5-5-5 pixel with bit 15 clear.
inline uint16_t swrast_PixelOf(uint32_t color) {
    return static_cast<uint16_t>(((color >> 19) & 31) << 10 | ((color >> 11) & 31) << 5 |
                                 ((color >> 3) & 31));
}

int swrast_Init();
// Builds the tables unless they are built: for the devices that draw through the edge walk without this
// back end having started.
inline void swrast_EnsureTables() {
    if (SwRecip16[0] != 65536) swrast_Init();
}
// Puts the state back as a fresh process has it (tests); the tables stay.
void swrast_Reset();
void swrast_SetTextureMode(int mode);
void swrast_SetShadeMode(int mode);
void swrast_SetLightColorMode(int mode);
void swrast_SetBlendMode(uint8_t mode);
void swrast_SetFogOn(uint8_t on);
void swrast_SetFogRange(float start, float end);
void swrast_SetMipmapping(int on);
void swrast_SetSolidColor(uint32_t color);
void swrast_BeginFrame(int left, int top, int right, int bottom);
void swrast_SetFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels);
void swrast_GetViewportSize(int *width, int *height);
void swrast_LockFrameBuffer(FrameBufferLock *lock);
void swrast_UnlockFrameBuffer(FrameBufferLock *lock);
void swrast_GetState(RendererState *state);
void swrast_DrawPolygon(BitmapHandle texture, ViewPoint **points, int count);
// The mip level of the current texture for these points, recorded as the current level.
int swrast_ChooseMipLevel(const ViewPoint *points, int count);

// The back end as the front end reaches it.
class SoftwareBackend : public RenderBackend {
  public:
    int Init(AppShell *app, const RendererSettings *settings) override;
    void GetState(RendererState *state) override { swrast_GetState(state); }
    void BeginFrame(int left, int top, int right, int bottom, int clearFlags) override;
    void SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels) override;
    void GetViewportSize(int *width, int *height) override { swrast_GetViewportSize(width, height); }
    float AspectRatio() override { return SwState.aspect; }

    void SetTextureMode(int mode) override { swrast_SetTextureMode(mode); }
    void SetShadeMode(int mode) override { swrast_SetShadeMode(mode); }
    void SetLightColorMode(int mode) override { swrast_SetLightColorMode(mode); }
    void SetBlendMode(uint8_t mode) override { swrast_SetBlendMode(mode); }
    void SetSolidColor(uint32_t color) override { swrast_SetSolidColor(color); }
    void SetMipmapping(bool on) override { swrast_SetMipmapping(on); }
    void EnableFog(bool on) override { swrast_SetFogOn(on); }
    void SetFogRange(float start, float end) override { swrast_SetFogRange(start, end); }

    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override;
    void DrawLine2D(int x1, int y1, int x2, int y2) override;
    void FillRectangle(uint32_t color, int left, int top, int right, int bottom) override;
    void PutPixel(uint32_t color, int x, int y) override;
    int ReadPixel(int x, int y) override;
    void FillCircle(uint32_t color, int x, int y, int radius) override;
    void DrawCircle(int x, int y, int radius) override;

    void LockFrameBuffer(FrameBufferLock *lock) override { swrast_LockFrameBuffer(lock); }
    void UnlockFrameBuffer(FrameBufferLock *lock) override { swrast_UnlockFrameBuffer(lock); }
};
