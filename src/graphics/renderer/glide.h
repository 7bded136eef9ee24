// The Glide back end (driver 4): draws through a Glide 2 board found under "glide2x.dll" and bound entry
// point by entry point. It lays out and manages the board's raw texture memory itself (glidetex), and maps
// the renderer's states onto the board's combiners, blending, depth buffer and fog table (glidedraw).
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/renderer/renderer.h"
#include "platform/glide.h"

struct ViewPoint;

// The back end's records -----------------------------------------------------------------------------------
// The bound board; null while none is.
extern GlideDevice *GlideLib;
extern RendererSettings GlideSettings;
extern RendererState GlideState;
// Texture units in use (the records hold two).
extern int GlideTexUnits;
// Polygons and vertices of the frame being drawn.
extern RendererFrameStats GlideCounters;
// Set to 0 by every texture layout and counted up by every frame start; texture slots are stamped with it.
extern int GlideFrameNumber;
// 65,536 texels in which lightmaps are assembled for their downloads.
constexpr int GLIDE_UPLOAD_TEXELS = 65536;
extern uint16_t *GlideUploadBuffer;

// The screen code of a size, -1 for none.
int glide_ResolutionCode(int width, int height);
// Binds every entry point of the board's library in order; false (nothing bound) when one is missing.
bool glide_LoadLibrary();

int glide_Init(AppShell *app, const RendererSettings *settings);
void glide_Close();
int glide_ApplySettings(const RendererSettings *settings);
void glide_GetState(RendererState *state);
void glide_BeginFrame(int left, int top, int right, int bottom, int clearFlags);
void glide_Flip();
void glide_FrameStats(RendererFrameStats *stats);
void glide_ResetFrameCounters();
void glide_GetViewportSize(int *width, int *height);
float glide_AspectRatio();
bool glide_LowTextureMemory();

void glide_ClearToColor(uint32_t colour);
void glide_ClearDepth();
void glide_FillRectangle(uint32_t colour, int left, int top, int right, int bottom);
void glide_PutPixel(uint32_t colour, int x, int y);
void glide_DrawLine2D(int x1, int y1, int x2, int y2);
void glide_LockFrameBuffer(FrameBufferLock *lock);
void glide_UnlockFrameBuffer(FrameBufferLock *lock);
void glide_CaptureScreen(BitmapHandle bitmap);
void glide_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y);

// Texture memory --------------------------------------------------------------------------------------------

// Unit 0 has four classes of square slots (256, 128, 64 and 32 texels), unit 1 one (128).
constexpr int GLIDE_UNITS = 2;
constexpr int GLIDE_CLASSES = 4;
// At most this many slots go to a class when the memory is laid out.
constexpr int GLIDE_MAX_CLASS_SLOTS = 799;

struct GlideSizeClass {
    int16_t used;      // slots handed out by first fit
    int16_t count;     // slots now in the class
    int16_t initial;   // slots given at the layout; the class's array has room for three times as many
    int16_t downloads; // this frame
    int16_t pressure;  // evictions over the run of frames that had evictions
    int16_t evictions; // this frame
};

enum : int { GLIDE_OWNER_BITMAP = 0, GLIDE_OWNER_LIGHTMAP = 1, GLIDE_OWNER_FREE = 3 };
// Last-use stamps of slots never bound since the layout, and of slots made by a split or a merge.
enum : int { GLIDE_NEVER_USED = -1, GLIDE_NEW_SLOT = -2 };

struct GlideTextureSlot {
    int last_use;
    int owner; // texture handle, -1 free
    int owner_kind;
    int address;
};

extern GlideSizeClass GlideClasses[GLIDE_UNITS][GLIDE_CLASSES];
extern GlideTextureSlot *GlideSlots[GLIDE_UNITS][GLIDE_CLASSES];
// Whether the unit's memory is laid out (from a layout to the freeing of the slot arrays).
bool glide_LaidOut(int unit);
// Classes a unit has.
int glide_ClassCount(int unit);
// Side of a class's slots in texels.
int glide_SlotSize(int unit, int cls);
// Bytes a slot of the class takes (with room for three further levels on unit 0 when mip-mapping).
int glide_SlotBytes(int unit, int cls);

int glide_LayoutAllTextureMemory();
int glide_LayoutTextureMemory(int unit);
void glide_FreeCacheLists();
// 1 when the texture is resident in a slot of the unit and selected for drawing, 0 when it cannot be drawn.
int glide_BindTexture(int handle, int kind, int unit);
void glide_DownloadTexture(int handle, int cls, int slot, bool evict, int kind, int unit, bool whole);
void glide_RollCacheCounters(int unit);
void glide_RebalanceClasses(int unit);
// Forgets the layout and the recorded mip-map modes (every start-up).
void glide_ResetTextureMemory();

// Render states and drawing
// -----------------------------------------------------------------------------------

// A polygon has at most this many points; a longer one draws nothing.
constexpr int GLIDE_MAX_POINTS = 100;

// Puts the cached states outside the record back to unset (every start-up): depth writes, the texture
// combine of the second unit.
void glide_ResetDrawState();
// The colour combine of the current texturing and shade mode, as a texture-mode change sends it.
void glide_SendColorCombine();

void glide_SetTextureMode(int mode);
void glide_SetShadeMode(int mode);
void glide_SetLightColorMode(int mode);
void glide_SetBlendMode(uint8_t mode);
void glide_SetConstantAlpha(uint8_t alpha);
void glide_SetSolidColor(uint32_t colour);
void glide_SetAlphaScale(float scale);
float glide_GetAlphaScale();
void glide_SetTextureWrap(int wrap);
void glide_SetTextureFilter(bool on);
void glide_SetMipmapping(bool on);
void glide_EnableDepthTest(bool on);
void glide_SetDepthWrite(bool on);
void glide_SetDepthRange(float nearZ, float farZ);
void glide_EnableFog(bool on);
void glide_SetFogRange(float start, float end);
void glide_SetFogColor(uint32_t colour);
void glide_SetTextureCombine(int overlay);
void glide_DrawPolygon(int handle, ViewPoint **points, int count, int kind);
void glide_DrawLightmapPass(ViewPoint **points, int count, int unit);
void glide_DrawLine3D(ViewPoint *p0, ViewPoint *p1);

// The back end as the front end reaches it.
class GlideBackend : public RenderBackend {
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
    void SetSolidColor(uint32_t colour) override;
    void SetTextureWrap(int wrap) override;
    void SetTextureFilter(bool on) override;
    void SetMipmapping(bool on) override;
    void EnableDepthTest(bool on) override;
    void SetDepthWrite(bool on) override;
    void SetDepthRange(float nearZ, float farZ) override;
    void EnableFog(bool on) override;
    void SetFogRange(float start, float end) override;
    void SetFogColor(uint32_t colour) override;

    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override;
    void DrawLine2D(int x1, int y1, int x2, int y2) override;
    void DrawLine3D(ViewPoint *p0, ViewPoint *p1) override;
    void FillRectangle(uint32_t colour, int left, int top, int right, int bottom) override;
    void PutPixel(uint32_t colour, int x, int y) override;
    void ClearToColor(uint32_t colour) override;
    void ClearDepth() override;

    bool LowTextureMemory() override;
    void CaptureScreen(BitmapHandle bitmap) override;
    void CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) override;
    void LockFrameBuffer(FrameBufferLock *lock) override;
    void UnlockFrameBuffer(FrameBufferLock *lock) override;
};
