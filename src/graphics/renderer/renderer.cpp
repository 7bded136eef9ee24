#include "graphics/renderer/renderer.h"

#include "core/trace.h"

RendererSettings GameRendererSettings = {1, 1, 1.5f, 16, 640, 480, 1};
int PreferredRenderer = 5;

// TODO: the back ends and the routing to them come with the renderer.
void renderer_FrameStats(RendererFrameStats *stats) { *stats = RendererFrameStats{0, 0, 0}; }
void renderer_ResetFrameCounters() { trace_Record("renderer_ResetFrameCounters"); }
void renderer_EnableDepthTest(bool) {}
void renderer_SetDepthWrite(bool) {}
void renderer_Flip() { trace_Record("renderer_Flip"); }
void renderer_ClearToColor(int) { trace_Record("renderer_ClearToColor"); }
bool renderer_CanBumpMap() { return false; }
void renderer_PreloadTexture(int, int) {}
void renderer_FlushTextures() { trace_Record("renderer_FlushTextures"); }
