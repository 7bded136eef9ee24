// Stands in for the Glide 2 library of a 3D accelerator board: one full-screen surface with two colour
// buffers and a w-buffer, raw texture memory on one or two texture units, colour and alpha combiners, a
// fog table and a linear frame buffer. A board is a device of ours found by the library's name; it offers
// only the calls the Glide back end makes, in our words. The device a name finds is the Linux device
// (which draws through the software rasterizer into the display library's buffer) unless a test has
// installed another, such as the recording device.
#pragma once

#include <cstdint>

// The entry points a device must answer to be bound, in the order the back end binds them.
constexpr int GLIDE_ENTRY_POINTS = 121;
extern const char *const GlideEntryPointNames[GLIDE_ENTRY_POINTS];

// Values of the calls' arguments -------------------------------------------------------------------------

// Screen sizes by code.
enum : int {
    GLIDE_RES_512x384 = 3,
    GLIDE_RES_640x400 = 6,
    GLIDE_RES_640x480 = 7,
    GLIDE_RES_800x600 = 8,
    GLIDE_RES_960x720 = 9,
    GLIDE_RES_1024x768 = 12,
    GLIDE_RES_1600x1200 = 14,
};
// Width and height of a screen code; false for a code the boards do not know.
bool glide_ResolutionSize(int code, int *width, int *height);

// Combine functions, factors and sources (colour and alpha combine, texture combine).
enum : int {
    GLIDE_FN_ZERO = 0,
    GLIDE_FN_LOCAL = 1,
    GLIDE_FN_SCALE_OTHER = 3,
    GLIDE_FN_SCALE_OTHER_ADD_LOCAL = 4,
};
enum : int {
    GLIDE_FACTOR_ZERO = 0,
    GLIDE_FACTOR_LOCAL = 1,
    GLIDE_FACTOR_TEXTURE_ALPHA = 4,
    GLIDE_FACTOR_ONE = 8
};
enum : int { GLIDE_LOCAL_ITERATED = 0, GLIDE_LOCAL_CONSTANT = 1 };
enum : int { GLIDE_OTHER_ITERATED = 0, GLIDE_OTHER_TEXTURE = 1, GLIDE_OTHER_CONSTANT = 2 };
// Texture combine shorthands of a unit.
enum : int { GLIDE_TEXCOMBINE_ZERO = 0, GLIDE_TEXCOMBINE_DECAL = 1 };
// Blend factors.
enum : int {
    GLIDE_BLEND_ZERO = 0,
    GLIDE_BLEND_SRC_ALPHA = 1,
    GLIDE_BLEND_DST_COLOR = 2,
    GLIDE_BLEND_ONE = 4,
    GLIDE_BLEND_ONE_MINUS_SRC_ALPHA = 5,
};
// Compare functions of the alpha test and the depth buffer.
enum : int { GLIDE_CMP_LEQUAL = 3, GLIDE_CMP_GREATER = 4 };
enum : int { GLIDE_DEPTH_DISABLE = 0, GLIDE_DEPTH_WBUFFER = 2 };
enum : int { GLIDE_FOG_DISABLE = 0, GLIDE_FOG_WITH_TABLE = 2 };
enum : int { GLIDE_MIPMAP_DISABLE = 0, GLIDE_MIPMAP_NEAREST = 1 };
enum : int { GLIDE_FILTER_POINT = 0, GLIDE_FILTER_BILINEAR = 1 };
enum : int { GLIDE_CLAMP_WRAP = 0, GLIDE_CLAMP_CLAMP = 1 };
enum : int { GLIDE_DITHER_4x4 = 2 };
enum : int { GLIDE_HINT_STW = 0 };
enum : uint32_t { GLIDE_STW_ST_DIFF_TMU1 = 0x10 };
// Texture levels: 0 is 256 texels square, each further one half of the one before.
enum : int { GLIDE_LOD_256 = 0, GLIDE_LOD_128 = 1, GLIDE_LOD_64 = 2, GLIDE_LOD_32 = 3 };
enum : int { GLIDE_ASPECT_1x1 = 3 };
enum : int { GLIDE_TEXFMT_1555 = 0xB, GLIDE_TEXFMT_4444 = 0xC };
enum : int { GLIDE_MIPLEVELS_BOTH = 3 };
// Frame-buffer locks.
enum : int { GLIDE_LFB_READ = 0, GLIDE_LFB_WRITE = 1 };
enum : int { GLIDE_BUFFER_FRONT = 0, GLIDE_BUFFER_BACK = 1 };
enum : int { GLIDE_LFBMODE_1555 = 2, GLIDE_LFBMODE_ANY = 0xFF };

// Added to the screen positions of polygons and 3D lines so that the board snaps them to its sub-pixel
// grid; a board reads positions modulo it.
constexpr float GLIDE_SNAP_BIAS = 786432.0f;

// Records ------------------------------------------------------------------------------------------------

struct GlideHardware {
    int boards;
    // Of the first board.
    int texelUnits;
};

// A vertex: screen position, colour and alpha 0..255, 1/z and 1/w, and per texture unit s/w, t/w and 1/w
// (s and t run 0..256 across the texture).
struct GlideVertex {
    float x, y, z;
    float r, g, b;
    float ooz;
    float a;
    float oow;
    struct {
        float sow, tow, oow;
    } tmu[2];
};

// A texture in texture memory: its largest and smallest level, aspect and texel format, and (for a
// download) its texels, the largest level first.
struct GlideTexInfo {
    int smallLod, largeLod;
    int aspect;
    int format;
    const void *data;
};

struct GlideLfbInfo {
    int size; // callers set 20
    void *base;
    int stride; // bytes
    int writeMode;
    int origin;
};

// The device ----------------------------------------------------------------------------------------------

class GlideDevice {
  public:
    virtual ~GlideDevice() = default;

    // Whether the library answers this entry point.
    virtual bool HasEntryPoint(const char *name) = 0;

    virtual void GlideInit() = 0;
    virtual void GlideShutdown() = 0;
    virtual bool QueryHardware(GlideHardware *hw) = 0;
    virtual void SelectBoard(int board) = 0;
    virtual bool WinOpen(uint32_t window, int resolution, int refresh, int colourFormat, int origin,
                         int colourBuffers, int auxBuffers) = 0;
    virtual void WinClose() = 0;
    virtual void ResetPerfStats() = 0;

    virtual void BufferClear(uint32_t colour, uint8_t alpha, uint16_t depth) = 0;
    virtual void BufferSwap(int interval) = 0;
    virtual void ClipWindow(int left, int top, int right, int bottom) = 0;
    virtual void ColorMask(bool rgb, bool alpha) = 0;
    virtual void DepthMask(bool on) = 0;
    virtual void DepthBufferMode(int mode) = 0;
    virtual void DepthBufferFunction(int function) = 0;
    virtual void DisableAllEffects() = 0;
    virtual void DitherMode(int mode) = 0;
    virtual void Hints(int kind, uint32_t mask) = 0;
    virtual void GammaCorrectionValue(float gamma) = 0;

    virtual void AlphaTestFunction(int function) = 0;
    virtual void AlphaTestReferenceValue(uint8_t value) = 0;
    virtual void ColorCombine(int function, int factor, int local, int other, bool invert) = 0;
    virtual void AlphaCombine(int function, int factor, int local, int other, bool invert) = 0;
    virtual void AlphaBlendFunction(int rgbSource, int rgbDest, int alphaSource, int alphaDest) = 0;
    virtual void ConstantColorValue(uint32_t argb) = 0;
    virtual void FogMode(int mode) = 0;
    virtual void FogColorValue(uint32_t colour) = 0;
    virtual void FogTable(const uint8_t table[64]) = 0;

    virtual void DrawPoint(const GlideVertex *v) = 0;
    virtual void DrawLine(const GlideVertex *a, const GlideVertex *b) = 0;
    virtual void DrawPolygonVertexList(int count, const GlideVertex *vertices) = 0;
    virtual void AADrawPolygonVertexList(int count, const GlideVertex *vertices) = 0;

    virtual bool LfbLock(int kind, int buffer, int writeMode, int origin, bool pixelPipeline,
                         GlideLfbInfo *info) = 0;
    virtual bool LfbUnlock(int kind, int buffer) = 0;

    virtual uint32_t TexMinAddress(int tmu) = 0;
    virtual uint32_t TexMemQueryAvail(int tmu) = 0;
    virtual void TexMipMapMode(int tmu, int mode, bool lodBlend) = 0;
    virtual void TexLodBiasValue(int tmu, float bias) = 0;
    virtual void TexClampMode(int tmu, int s, int t) = 0;
    virtual void TexFilterMode(int tmu, int minify, int magnify) = 0;
    virtual void TexCombineFunction(int tmu, int function) = 0;
    virtual void TexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor,
                            bool rgbInvert, bool alphaInvert) = 0;
    virtual void TexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) = 0;
    // Rows first..last (inclusive) of one level; data points at row first.
    virtual void TexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int largeLod,
                                               int aspect, int format, int evenOdd, const void *data,
                                               int first, int last) = 0;
    virtual void TexSource(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) = 0;
};

// The device a library name finds, null when none answers it. Only "glide2x.dll" is answered.
GlideDevice *plat_GlideOpen(const char *library);
void plat_GlideClose(GlideDevice *device);
// The device the library name finds from now on; null puts the Linux device back (tests).
void plat_GlideSetDevice(GlideDevice *device);
// The built-in Linux device.
GlideDevice *plat_GlideLinuxDevice();
