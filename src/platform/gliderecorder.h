// A Glide device that draws nothing and logs every call it receives: the call's name, its numeric
// arguments in order, and copies of the vertices and texels it was given. Its boards, texture units, free
// memory, failing steps and missing entry points are set by the test. Tests install it with
// plat_GlideSetDevice; the program never finds it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/glide.h"

struct GlideCall {
    std::string op;
    std::vector<double> args;
    std::vector<GlideVertex> vertices;
    std::vector<uint16_t> texels; // downloads: the largest level, or the rows of a partial one
};

class GlideRecorder : public GlideDevice {
  public:
    // What the device answers.
    int Boards = 1;
    int TexelUnits = 2;
    uint32_t FreeMemory[2] = {4194304, 2097152};
    uint32_t MinAddress[2] = {0, 0};
    std::set<std::string> MissingNames;
    // Hardware queries (counted from 1) that fail.
    std::set<int> FailingQueries;
    // Screen codes that do not open.
    std::set<int> FailingResolutions;
    bool LfbLockFails = false;

    // The screen opened last; both colour buffers hold 5-6-5 pixels, rows packed.
    int Width = 0, Height = 0;
    std::vector<uint16_t> Front, Back;

    std::vector<GlideCall> Calls;

    int Count(const std::string &op) const;
    // The last call of that name, or null.
    const GlideCall *Last(const std::string &op) const;
    std::vector<const GlideCall *> All(const std::string &op) const;
    // The calls' names in order, from index `from` on.
    std::vector<std::string> Ops(size_t from = 0) const;
    void Clear() { Calls.clear(); }

    bool HasEntryPoint(const char *name) override;
    void GlideInit() override;
    void GlideShutdown() override;
    bool QueryHardware(GlideHardware *hw) override;
    void SelectBoard(int board) override;
    bool WinOpen(uint32_t window, int resolution, int refresh, int colourFormat, int origin,
                 int colourBuffers, int auxBuffers) override;
    void WinClose() override;
    void ResetPerfStats() override;
    void BufferClear(uint32_t colour, uint8_t alpha, uint16_t depth) override;
    void BufferSwap(int interval) override;
    void ClipWindow(int left, int top, int right, int bottom) override;
    void ColorMask(bool rgb, bool alpha) override;
    void DepthMask(bool on) override;
    void DepthBufferMode(int mode) override;
    void DepthBufferFunction(int function) override;
    void DisableAllEffects() override;
    void DitherMode(int mode) override;
    void Hints(int kind, uint32_t mask) override;
    void GammaCorrectionValue(float gamma) override;
    void AlphaTestFunction(int function) override;
    void AlphaTestReferenceValue(uint8_t value) override;
    void ColorCombine(int function, int factor, int local, int other, bool invert) override;
    void AlphaCombine(int function, int factor, int local, int other, bool invert) override;
    void AlphaBlendFunction(int rgbSource, int rgbDest, int alphaSource, int alphaDest) override;
    void ConstantColorValue(uint32_t argb) override;
    void FogMode(int mode) override;
    void FogColorValue(uint32_t colour) override;
    void FogTable(const uint8_t table[64]) override;
    void DrawPoint(const GlideVertex *v) override;
    void DrawLine(const GlideVertex *a, const GlideVertex *b) override;
    void DrawPolygonVertexList(int count, const GlideVertex *vertices) override;
    void AADrawPolygonVertexList(int count, const GlideVertex *vertices) override;
    bool LfbLock(int kind, int buffer, int writeMode, int origin, bool pixelPipeline,
                 GlideLfbInfo *info) override;
    bool LfbUnlock(int kind, int buffer) override;
    uint32_t TexMinAddress(int tmu) override;
    uint32_t TexMemQueryAvail(int tmu) override;
    void TexMipMapMode(int tmu, int mode, bool lodBlend) override;
    void TexLodBiasValue(int tmu, float bias) override;
    void TexClampMode(int tmu, int s, int t) override;
    void TexFilterMode(int tmu, int minify, int magnify) override;
    void TexCombineFunction(int tmu, int function) override;
    void TexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor,
                    bool rgbInvert, bool alphaInvert) override;
    void TexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) override;
    void TexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int largeLod, int aspect,
                                       int format, int evenOdd, const void *data, int first,
                                       int last) override;
    void TexSource(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) override;

  private:
    GlideCall &Log(const char *op, std::initializer_list<double> args = {});
    int Queries = 0;
};
