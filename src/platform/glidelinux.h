// The Linux Glide board: texture memory kept as bytes per unit (4 MB on unit 0, 2 MB on unit 1, from
// address 0), two 5-6-5 colour buffers and a w-buffer at the opened screen size, and a pixel pipeline for
// what the Glide back end sends (two-unit texture combine, colour and alpha combine, alpha test, the
// blend functions, the depth test on w); fog and filtering are recorded only. Polygons are scan-converted
// by the software rasterizer's edge walk. The buffer swap shows the picture through the display library.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/glide.h"

// The board's pipeline states as a screen opens with them: what a session changes ends with its screen.
struct GlideBoardStates {
    struct Combine {
        int function = GLIDE_FN_LOCAL, factor = GLIDE_FACTOR_ZERO, local = GLIDE_LOCAL_ITERATED,
            other = GLIDE_OTHER_ITERATED;
    };
    struct TexUnit {
        bool sourced = false;
        uint32_t address = 0;
        int lod = 0, format = GLIDE_TEXFMT_1555;
        int clampS = GLIDE_CLAMP_WRAP, clampT = GLIDE_CLAMP_WRAP;
        int rgbFunction = GLIDE_FN_ZERO, rgbFactor = GLIDE_FACTOR_ZERO;
        int alphaFunction = GLIDE_FN_ZERO, alphaFactor = GLIDE_FACTOR_ZERO;
    };

    bool RgbMask = true, DepthWrite = true;
    int DepthMode = GLIDE_DEPTH_DISABLE, DepthFunction = GLIDE_CMP_LEQUAL;
    int AlphaTest = -1;
    uint8_t AlphaReference = 0;
    Combine ColourRow, AlphaRow;
    int BlendSrc = GLIDE_BLEND_ONE, BlendDst = GLIDE_BLEND_ZERO;
    uint32_t Constant = 0;
    int FogModeValue = GLIDE_FOG_DISABLE;
    uint32_t FogColour = 0;
    uint8_t Fog[64] = {};
    float Gamma = 1.0f;
    TexUnit Units[2];
};

class GlideLinuxDevice : public GlideDevice, private GlideBoardStates {
  public:
    static constexpr uint32_t MemoryBytes[2] = {4194304, 2097152};

    // What tests look at.
    int Width() const { return ScreenW; }
    int Height() const { return ScreenH; }
    const uint16_t *Front() const { return Colour[FrontIndex].data(); }
    const uint16_t *Back() const { return Colour[1 - FrontIndex].data(); }
    const uint16_t *Depth() const { return DepthBuffer.data(); }
    const uint8_t *TextureMemory(int tmu) const { return Memory[tmu].data(); }
    bool Open() const { return ScreenW > 0; }
    int FogModeSet() const { return FogModeValue; }
    // Every polygon on the plain per-pixel path: the reference the span loops are compared with.
    bool PerPixelSpans = false;
    // The span loops as any processor runs them, not in the processor's wider registers.
    bool AnyLanes = false;

    bool HasEntryPoint(const char *name) override;
    void GlideInit() override;
    void GlideShutdown() override;
    bool QueryHardware(GlideHardware *hw) override;
    void SelectBoard(int) override {}
    bool WinOpen(uint32_t window, int resolution, int refresh, int colourFormat, int origin,
                 int colourBuffers, int auxBuffers) override;
    void WinClose() override;
    void ResetPerfStats() override {}
    void BufferClear(uint32_t colour, uint8_t alpha, uint16_t depth) override;
    void BufferSwap(int interval) override;
    void ClipWindow(int left, int top, int right, int bottom) override;
    void ColorMask(bool rgb, bool) override { RgbMask = rgb; }
    void DepthMask(bool on) override { DepthWrite = on; }
    void DepthBufferMode(int mode) override { DepthMode = mode; }
    void DepthBufferFunction(int function) override { DepthFunction = function; }
    void DisableAllEffects() override;
    void DitherMode(int) override {}
    void Hints(int, uint32_t) override {}
    void GammaCorrectionValue(float gamma) override { Gamma = gamma; }
    void AlphaTestFunction(int function) override { AlphaTest = function; }
    void AlphaTestReferenceValue(uint8_t value) override { AlphaReference = value; }
    void ColorCombine(int function, int factor, int local, int other, bool) override;
    void AlphaCombine(int function, int factor, int local, int other, bool) override;
    void AlphaBlendFunction(int rgbSource, int rgbDest, int alphaSource, int alphaDest) override;
    void ConstantColorValue(uint32_t argb) override { Constant = argb; }
    void FogMode(int mode) override { FogModeValue = mode; }
    void FogColorValue(uint32_t colour) override { FogColour = colour; }
    void FogTable(const uint8_t table[64]) override;
    void DrawPoint(const GlideVertex *v) override;
    void DrawLine(const GlideVertex *a, const GlideVertex *b) override;
    void DrawPolygonVertexList(int count, const GlideVertex *vertices) override;
    void AADrawPolygonVertexList(int count, const GlideVertex *vertices) override;
    bool LfbLock(int kind, int buffer, int writeMode, int origin, bool pixelPipeline,
                 GlideLfbInfo *info) override;
    bool LfbUnlock(int kind, int buffer) override;
    uint32_t TexMinAddress(int) override { return 0; }
    uint32_t TexMemQueryAvail(int tmu) override;
    void TexMipMapMode(int, int, bool) override {}
    void TexLodBiasValue(int, float) override {}
    void TexClampMode(int tmu, int s, int t) override;
    void TexFilterMode(int, int, int) override {}
    void TexCombineFunction(int tmu, int function) override;
    void TexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor, bool,
                    bool) override;
    void TexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) override;
    void TexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int largeLod, int aspect,
                                       int format, int evenOdd, const void *data, int first,
                                       int last) override;
    void TexSource(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) override;

    // A fragment on its way to the colour buffer: the iterated values at one pixel.
    struct Fragment {
        float r, g, b, a, oow;
        float s[2], t[2]; // texture coordinates 0..256, already divided by w
    };

  private:
    void DefaultStates();
    void Shade(int x, int y, const Fragment &f);
    void Texel(int tmu, const Fragment &f, float out[4]) const;
    void DrawPolygon(int count, const GlideVertex *vertices);

    std::vector<uint8_t> Memory[2];
    std::vector<uint16_t> Colour[2];
    std::vector<uint16_t> DepthBuffer;
    // The 1-5-5-5 picture a write lock hands out, and the back buffer as it was when the lock was taken.
    std::vector<uint16_t> LockPixels, LockedFrom;
    int FrontIndex = 0;
    int ScreenW = 0, ScreenH = 0;
    int ClipL = 0, ClipT = 0, ClipR = 0, ClipB = 0;
    bool Started = false;
};
