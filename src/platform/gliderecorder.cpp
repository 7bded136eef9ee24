/*
 * Appends a GlideCall to Calls for each logged device call, then answers from the fields a test
 * has set. Log hands the new entry back, so the draw and download calls can add their vertices or
 * texels to it. Besides the log, only WinOpen and QueryHardware change the recorder's own state;
 * the other settings alter no later answer. A WinOpen has to succeed before LfbLock can, because
 * the lock hands out the buffers sized there.
 */
#include "platform/gliderecorder.h"

#include <cstring>

int GlideRecorder::Count(const std::string &op) const {
    int n = 0;
    for (const GlideCall &c : Calls)
        n += c.op == op;
    return n;
}

// Searches from the newest entry back. The pointer leads into Calls, so rely on it only until the
// next logged call or Clear.
const GlideCall *GlideRecorder::Last(const std::string &op) const {
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

std::vector<const GlideCall *> GlideRecorder::All(const std::string &op) const {
    std::vector<const GlideCall *> out;
    for (const GlideCall &c : Calls)
        if (c.op == op) out.push_back(&c);
    return out;
}

// Taking Calls.size() before a step and passing it here gives the names logged since then; an
// index at or past the end gives an empty list.
std::vector<std::string> GlideRecorder::Ops(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < Calls.size(); i++)
        out.push_back(Calls[i].op);
    return out;
}

// The reference is good only until the next Log, whose push_back may move the entries, so callers
// fill in vertices and texels straight away.
GlideCall &GlideRecorder::Log(const char *op, std::initializer_list<double> args) {
    Calls.push_back(GlideCall{op, args, {}, {}});
    return Calls.back();
}

// Leaves no entry in Calls. A name counts as present unless MissingNames holds it.
bool GlideRecorder::HasEntryPoint(const char *name) {
    return MissingNames.count(name) == 0;
}

void GlideRecorder::GlideInit() {
    Log("GlideInit");
}
void GlideRecorder::GlideShutdown() {
    Log("GlideShutdown");
}
bool GlideRecorder::QueryHardware(GlideHardware *hw) {
    Log("QueryHardware");
    // The count goes up before the lookup: with only 2 in FailingQueries, the first query
    // succeeds, the second fails and the third succeeds. A failed query leaves hw untouched, and
    // Clear does not restart the count.
    if (FailingQueries.count(++Queries)) return false;
    hw->boards = Boards;
    hw->texelUnits = TexelUnits;
    return true;
}
void GlideRecorder::SelectBoard(int board) {
    Log("SelectBoard", {double(board)});
}
bool GlideRecorder::WinOpen(uint32_t window, int resolution, int refresh, int colourFormat, int origin,
                            int colourBuffers, int auxBuffers) {
    Log("WinOpen", {double(window), double(resolution), double(refresh), double(colourFormat), double(origin),
                    double(colourBuffers), double(auxBuffers)});
    int w, h;
    // The attempt is already logged here, so a refused screen still shows in Calls. Refusal keeps
    // the size and buffers of the screen before it.
    if (FailingResolutions.count(resolution) || !glide_ResolutionSize(resolution, &w, &h)) return false;
    Width = w;
    Height = h;
    // Rows have no padding, so 640 by 480 takes 307200 entries; assign also zeroes the pixels of a
    // reopened screen.
    Front.assign(static_cast<size_t>(w) * h, 0);
    Back.assign(static_cast<size_t>(w) * h, 0);
    return true;
}
// The size and both buffers outlive the close, so their pixels can still be read and LfbLock still
// answers.
void GlideRecorder::WinClose() {
    Log("WinClose");
}
void GlideRecorder::ResetPerfStats() {
    Log("ResetPerfStats");
}
void GlideRecorder::BufferClear(uint32_t colour, uint8_t alpha, uint16_t depth) {
    Log("BufferClear", {double(colour), double(alpha), double(depth)});
}
// Front and Back are not exchanged: what was written through a back buffer lock stays in Back
// after a swap.
void GlideRecorder::BufferSwap(int interval) {
    Log("BufferSwap", {double(interval)});
}
void GlideRecorder::ClipWindow(int left, int top, int right, int bottom) {
    Log("ClipWindow", {double(left), double(top), double(right), double(bottom)});
}
void GlideRecorder::ColorMask(bool rgb, bool alpha) {
    Log("ColorMask", {double(rgb), double(alpha)});
}
void GlideRecorder::DepthMask(bool on) {
    Log("DepthMask", {double(on)});
}
void GlideRecorder::DepthBufferMode(int mode) {
    Log("DepthBufferMode", {double(mode)});
}
void GlideRecorder::DepthBufferFunction(int function) {
    Log("DepthBufferFunction", {double(function)});
}
void GlideRecorder::DisableAllEffects() {
    Log("DisableAllEffects");
}
void GlideRecorder::DitherMode(int mode) {
    Log("DitherMode", {double(mode)});
}
void GlideRecorder::Hints(int kind, uint32_t mask) {
    Log("Hints", {double(kind), double(mask)});
}
void GlideRecorder::GammaCorrectionValue(float gamma) {
    // A float widened to double keeps its rounded value, so a test has to compare with
    // double(1.7f) and not with 1.7.
    Log("GammaCorrectionValue", {gamma});
}
void GlideRecorder::AlphaTestFunction(int function) {
    Log("AlphaTestFunction", {double(function)});
}
void GlideRecorder::AlphaTestReferenceValue(uint8_t value) {
    Log("AlphaTestReferenceValue", {double(value)});
}
void GlideRecorder::ColorCombine(int function, int factor, int local, int other, bool invert) {
    Log("ColorCombine", {double(function), double(factor), double(local), double(other), double(invert)});
}
void GlideRecorder::AlphaCombine(int function, int factor, int local, int other, bool invert) {
    Log("AlphaCombine", {double(function), double(factor), double(local), double(other), double(invert)});
}
void GlideRecorder::AlphaBlendFunction(int rgbSource, int rgbDest, int alphaSource, int alphaDest) {
    Log("AlphaBlendFunction", {double(rgbSource), double(rgbDest), double(alphaSource), double(alphaDest)});
}
void GlideRecorder::ConstantColorValue(uint32_t argb) {
    Log("ConstantColorValue", {double(argb)});
}
void GlideRecorder::FogMode(int mode) {
    Log("FogMode", {double(mode)});
}
void GlideRecorder::FogColorValue(uint32_t colour) {
    Log("FogColorValue", {double(colour)});
}
void GlideRecorder::FogTable(const uint8_t table[64]) {
    GlideCall &c = Log("FogTable");
    for (int i = 0; i < 64; i++)
        c.args.push_back(table[i]);
}
void GlideRecorder::DrawPoint(const GlideVertex *v) {
    Log("DrawPoint").vertices = {*v};
}
void GlideRecorder::DrawLine(const GlideVertex *a, const GlideVertex *b) {
    Log("DrawLine").vertices = {*a, *b};
}
void GlideRecorder::DrawPolygonVertexList(int count, const GlideVertex *vertices) {
    Log("DrawPolygonVertexList", {double(count)}).vertices.assign(vertices, vertices + count);
}
void GlideRecorder::AADrawPolygonVertexList(int count, const GlideVertex *vertices) {
    Log("AADrawPolygonVertexList", {double(count)}).vertices.assign(vertices, vertices + count);
}
bool GlideRecorder::LfbLock(int kind, int buffer, int writeMode, int origin, bool pixelPipeline,
                            GlideLfbInfo *info) {
    // info is read before the failure test, so it must be valid even for a lock that is set to
    // fail.
    Log("LfbLock", {double(kind), double(buffer), double(writeMode), double(origin), double(pixelPipeline),
                    double(info->size)});
    if (LfbLockFails || Width == 0) return false;
    // Each buffer code other than the front one gets Back. A later successful WinOpen reassigns
    // the vectors, so the pointer must not be kept across it.
    info->base = buffer == GLIDE_BUFFER_FRONT ? Front.data() : Back.data();
    // Bytes, not pixels: a 640 wide screen has a stride of 1280.
    info->stride = Width * 2;
    info->writeMode = writeMode;
    info->origin = origin;
    return true;
}
bool GlideRecorder::LfbUnlock(int kind, int buffer) {
    Log("LfbUnlock", {double(kind), double(buffer)});
    return true;
}
uint32_t GlideRecorder::TexMinAddress(int tmu) {
    Log("TexMinAddress", {double(tmu)});
    return tmu >= 0 && tmu < 2 ? MinAddress[tmu] : 0;
}
uint32_t GlideRecorder::TexMemQueryAvail(int tmu) {
    Log("TexMemQueryAvail", {double(tmu)});
    return tmu >= 0 && tmu < 2 ? FreeMemory[tmu] : 0;
}
void GlideRecorder::TexMipMapMode(int tmu, int mode, bool lodBlend) {
    Log("TexMipMapMode", {double(tmu), double(mode), double(lodBlend)});
}
void GlideRecorder::TexLodBiasValue(int tmu, float bias) {
    Log("TexLodBiasValue", {double(tmu), bias});
}
void GlideRecorder::TexClampMode(int tmu, int s, int t) {
    Log("TexClampMode", {double(tmu), double(s), double(t)});
}
void GlideRecorder::TexFilterMode(int tmu, int minify, int magnify) {
    Log("TexFilterMode", {double(tmu), double(minify), double(magnify)});
}
void GlideRecorder::TexCombineFunction(int tmu, int function) {
    Log("TexCombineFunction", {double(tmu), double(function)});
}
void GlideRecorder::TexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor,
                               bool rgbInvert, bool alphaInvert) {
    Log("TexCombine", {double(tmu), double(rgbFunction), double(rgbFactor), double(alphaFunction),
                       double(alphaFactor), double(rgbInvert), double(alphaInvert)});
}
void GlideRecorder::TexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) {
    GlideCall &c =
        Log("TexDownloadMipMap", {double(tmu), double(address), double(evenOdd), double(info->smallLod),
                                  double(info->largeLod), double(info->aspect), double(info->format)});
    // Level 0 is 256 texels wide, level 3 is 32 and level 8 is 1. The data must hold size times
    // size 16-bit texels, since aspect and format are only logged.
    int size = 256 >> info->largeLod;
    if (info->data && size > 0) {
        auto *texels = static_cast<const uint16_t *>(info->data);
        c.texels.assign(texels, texels + size * size);
    }
}
void GlideRecorder::TexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int largeLod,
                                                  int aspect, int format, int evenOdd, const void *data,
                                                  int first, int last) {
    GlideCall &c = Log("TexDownloadMipMapLevelPartial",
                       {double(tmu), double(address), double(thisLod), double(largeLod), double(aspect),
                        double(format), double(evenOdd), double(first), double(last)});
    // Rows first to last are both included and data starts at row first: at level 2, rows 0 to 15
    // of 64 texels make 1024.
    int size = 256 >> thisLod;
    if (data && last >= first) {
        auto *texels = static_cast<const uint16_t *>(data);
        c.texels.assign(texels, texels + size * (last - first + 1));
    }
}
void GlideRecorder::TexSource(int tmu, uint32_t address, int evenOdd, const GlideTexInfo *info) {
    // The arguments have the same order as in TexDownloadMipMap, so a test can match a source with
    // its download index by index.
    Log("TexSource", {double(tmu), double(address), double(evenOdd), double(info->smallLod),
                      double(info->largeLod), double(info->aspect), double(info->format)});
}
