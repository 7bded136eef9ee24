/*
 * Each operation first appends an entry to Calls through Record. State setters, frame calls and
 * polygons then go on to the RenderBackend base, so its state and frame counters keep working as
 * they would under a real back end. Lines, fills, pixels, clears and texture or screen copy
 * requests end at the log. Queries answer from the public result fields or from the base. Count,
 * Last and Polygons read the log back afterwards, and since queries are logged too, asking this
 * object for its state also lengthens Calls.
 */
#include "graphics/renderer/recorder.h"

// Compares whole names with case, so "Flip" does not count "flip", and an operation that never ran
// gives 0.
int RecordingBackend::Count(const std::string &op) const {
    int n = 0;
    for (const RecordedCall &c : Calls)
        n += c.op == op;
    return n;
}

// Scans from the back so the newest match is found first. The pointer refers into Calls: the next
// recorded call may reallocate the vector and Clear empties it, so copy what is needed before
// going on.
const RecordedCall *RecordingBackend::Last(const std::string &op) const {
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

// The pointers stay usable only while Calls is unchanged; collect them after the drawing is
// finished, not between draws.
std::vector<const RecordedCall *> RecordingBackend::Polygons() const {
    std::vector<const RecordedCall *> out;
    for (const RecordedCall &c : Calls)
        if (c.op == "DrawPolygon") out.push_back(&c);
    return out;
}

// Arguments are held as doubles, which represent 32-bit integers, 32-bit colours and floats
// exactly, so tests can compare them with ==. The returned reference lets the caller attach
// points, and must not be used after another Record, which may move the entries.
RecordedCall &RecordingBackend::Record(const char *op, std::initializer_list<double> args) {
    Calls.push_back(RecordedCall{op, args, {}});
    return Calls.back();
}

int RecordingBackend::Init(AppShell *app, const RendererSettings *settings) {
    // The front end passes null settings to the software driver, which is logged as -1, -1 instead
    // of being dereferenced.
    Record("Init", {settings ? double(settings->width) : -1, settings ? double(settings->height) : -1});
    // A simulated failure is still logged, but the base is not started, so State.initialized and
    // Started keep their earlier values.
    if (InitResult == 0) return 0;
    RenderBackend::Init(app, settings);
    // renderer_Init clears this flag before calling here and reads the command line afterwards, so
    // "-nolightmaps" or "-NoMultitexture" still overrides it.
    if (InitSetsMultitexture) RendererMultitexture = true;
    return InitResult;
}
void RecordingBackend::Close() {
    Record("Close");
    RenderBackend::Close();
}
// The base version calls Close and Init on a mode change. Both are virtual and would land in the
// overrides above, adding two entries to the log for one request. Copying the settings and screen
// size here gives the same visible state with a single entry. Settings must not be null.
int RecordingBackend::ApplySettings(const RendererSettings *settings) {
    Record("ApplySettings", {double(settings->width), double(settings->height)});
    // Restarted in place, without recording a close and a start of its own.
    Settings = *settings;
    State.screen_width = settings->width;
    State.screen_height = settings->height;
    if (InitSetsMultitexture) RendererMultitexture = true;
    return InitResult;
}
void RecordingBackend::GetState(RendererState *state) {
    Record("GetState");
    RenderBackend::GetState(state);
}
void RecordingBackend::BeginFrame(int left, int top, int right, int bottom, int clearFlags) {
    Record("BeginFrame", {double(left), double(top), double(right), double(bottom), double(clearFlags)});
    RenderBackend::BeginFrame(left, top, right, bottom, clearFlags);
}
void RecordingBackend::EndFrame() {
    Record("EndFrame");
}
void RecordingBackend::Flip() {
    Record("Flip");
    // The base moves the running counters into the last frame's figures, which is what FrameStats
    // then reports.
    RenderBackend::Flip();
}
void RecordingBackend::FrameStats(RendererFrameStats *stats) {
    Record("FrameStats");
    RenderBackend::FrameStats(stats);
}
void RecordingBackend::ResetFrameCounters() {
    Record("ResetFrameCounters");
    RenderBackend::ResetFrameCounters();
}
void RecordingBackend::SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch,
                                              uint16_t *pixels) {
    // Only the numeric arguments are logged. The pixel pointer is kept by the base and can be seen
    // again through LockFrameBuffer.
    Record("SetSoftwareFrameBuffer", {aspect, double(width), double(height), double(pitch)});
    RenderBackend::SetSoftwareFrameBuffer(aspect, width, height, pitch, pixels);
}
void RecordingBackend::GetViewportSize(int *width, int *height) {
    Record("GetViewportSize");
    RenderBackend::GetViewportSize(width, height);
}
float RecordingBackend::AspectRatio() {
    Record("AspectRatio");
    // Zero or a negative AspectResult selects the base calculation, so a test can let the ratio
    // follow the recorded screen size.
    return AspectResult > 0 ? AspectResult : RenderBackend::AspectRatio();
}

void RecordingBackend::SetTextureMode(int mode) {
    Record("SetTextureMode", {double(mode)});
    RenderBackend::SetTextureMode(mode);
}
void RecordingBackend::SetShadeMode(int mode) {
    Record("SetShadeMode", {double(mode)});
    RenderBackend::SetShadeMode(mode);
}
void RecordingBackend::SetLightColorMode(int mode) {
    Record("SetLightColorMode", {double(mode)});
    RenderBackend::SetLightColorMode(mode);
}
void RecordingBackend::SetBlendMode(uint8_t mode) {
    Record("SetBlendMode", {double(mode)});
    RenderBackend::SetBlendMode(mode);
}
void RecordingBackend::SetConstantAlpha(uint8_t alpha) {
    Record("SetConstantAlpha", {double(alpha)});
    RenderBackend::SetConstantAlpha(alpha);
}
void RecordingBackend::SetAlphaScale(float scale) {
    Record("SetAlphaScale", {scale});
    RenderBackend::SetAlphaScale(scale);
}
float RecordingBackend::GetAlphaScale() {
    Record("GetAlphaScale");
    return RenderBackend::GetAlphaScale();
}
void RecordingBackend::SetSolidColor(uint32_t color) {
    Record("SetSolidColor", {double(color)});
    RenderBackend::SetSolidColor(color);
}
void RecordingBackend::SetTextureWrap(int wrap) {
    Record("SetTextureWrap", {double(wrap)});
    RenderBackend::SetTextureWrap(wrap);
}
void RecordingBackend::SetTextureFilter(bool on) {
    Record("SetTextureFilter", {double(on)});
    RenderBackend::SetTextureFilter(on);
}
void RecordingBackend::SetMipmapping(bool on) {
    Record("SetMipmapping", {double(on)});
    RenderBackend::SetMipmapping(on);
}
void RecordingBackend::EnableDepthTest(bool on) {
    Record("EnableDepthTest", {double(on)});
    RenderBackend::EnableDepthTest(on);
}
void RecordingBackend::SetDepthWrite(bool on) {
    Record("SetDepthWrite", {double(on)});
    RenderBackend::SetDepthWrite(on);
}
void RecordingBackend::SetDepthRange(float nearZ, float farZ) {
    Record("SetDepthRange", {nearZ, farZ});
    RenderBackend::SetDepthRange(nearZ, farZ);
}
void RecordingBackend::EnableFog(bool on) {
    Record("EnableFog", {double(on)});
    RenderBackend::EnableFog(on);
}
void RecordingBackend::SetFogRange(float start, float end) {
    Record("SetFogRange", {start, end});
    RenderBackend::SetFogRange(start, end);
}
void RecordingBackend::SetFogColor(uint32_t color) {
    Record("SetFogColor", {double(color)});
    RenderBackend::SetFogColor(color);
}

// Points are copied by value because callers such as renderer_DrawBitmapRect build them on their
// own stack, where they are gone once the draw returns.
void RecordingBackend::DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    RecordedCall &c = Record("DrawPolygon", {double(handle), double(count), double(kind)});
    for (int i = 0; i < count; i++)
        c.points.push_back(*points[i]);
    // The base adds to the frame counters: two quads followed by a Flip are reported as 2 polygons
    // and 8 vertices. It records nothing, so the reference c is not disturbed.
    RenderBackend::DrawPolygon(handle, points, count, kind);
}
void RecordingBackend::DrawLine2D(int x1, int y1, int x2, int y2) {
    Record("DrawLine2D", {double(x1), double(y1), double(x2), double(y2)});
}
// Both endpoints are copied, p0 first, and neither may be null.
void RecordingBackend::DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    RecordedCall &c = Record("DrawLine3D");
    c.points = {*p0, *p1};
}
void RecordingBackend::FillRectangle(uint32_t color, int left, int top, int right, int bottom) {
    Record("FillRectangle", {double(color), double(left), double(top), double(right), double(bottom)});
}
void RecordingBackend::PutPixel(uint32_t color, int x, int y) {
    Record("PutPixel", {double(color), double(x), double(y)});
}
int RecordingBackend::ReadPixel(int x, int y) {
    Record("ReadPixel", {double(x), double(y)});
    // The answer is the same for every position; the coordinates are only logged.
    return ReadPixelResult;
}
void RecordingBackend::FillCircle(uint32_t color, int x, int y, int radius) {
    Record("FillCircle", {double(color), double(x), double(y), double(radius)});
}
void RecordingBackend::DrawCircle(int x, int y, int radius) {
    Record("DrawCircle", {double(x), double(y), double(radius)});
}
void RecordingBackend::ClearToColor(uint32_t color) {
    Record("ClearToColor", {double(color)});
}
void RecordingBackend::ClearDepth() {
    Record("ClearDepth");
}

void RecordingBackend::FlushTextures() {
    Record("FlushTextures");
}
void RecordingBackend::PreloadTexture(int handle, int kind) {
    Record("PreloadTexture", {double(handle), double(kind)});
}
void RecordingBackend::ReleaseTexture(int handle, int kind) {
    Record("ReleaseTexture", {double(handle), double(kind)});
}
bool RecordingBackend::LowTextureMemory() {
    Record("LowTextureMemory");
    return LowTextureMemoryResult;
}
bool RecordingBackend::CanBumpMap() {
    Record("CanBumpMap");
    return CanBumpMapResult;
}
void RecordingBackend::CaptureScreen(BitmapHandle bitmap) {
    Record("CaptureScreen", {double(bitmap)});
}
void RecordingBackend::CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) {
    Record("CopyBitmapToScreen", {double(bitmap), double(x), double(y)});
}
void RecordingBackend::PrepareScreenCopy(bool on) {
    Record("PrepareScreenCopy", {double(on)});
}
void RecordingBackend::LockFrameBuffer(FrameBufferLock *lock) {
    // The request has to be logged before the base runs, because the base overwrites it with 1.
    Record("LockFrameBuffer", {double(lock->request)});
    RenderBackend::LockFrameBuffer(lock);
}
void RecordingBackend::UnlockFrameBuffer(FrameBufferLock *lock) {
    Record("UnlockFrameBuffer");
    RenderBackend::UnlockFrameBuffer(lock);
}
void *RecordingBackend::GetDirectDraw(void **primary, void **back) {
    Record("GetDirectDraw");
    // Called for its effect on the two output pointers, which it sets to null; its own null result
    // is dropped in favour of DirectDrawResult.
    RenderBackend::GetDirectDraw(primary, back);
    return DirectDrawResult;
}
