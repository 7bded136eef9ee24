#include "view/render.h"

#include <algorithm>

#include "core/trace.h"

// TODO: portal traversal, glows and the guided-view setting come with the game view.
DetailSettings RenderDetail = {1120.0f, 8.0f, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1};
bool MotionBlurOn = false;
bool SparklesOn = false;
bool GuidedViewOff = false;
int RenderRoomCount = 0;
bool RenderingMainView = false;

void render_BeginGlowFrame() {
    trace_Record("render_BeginGlowFrame");
}
void render_FadeGlows() {
    trace_Record("render_FadeGlows");
}
void render_DrawMineFromRoom(int, bool) {
    trace_Record("render_DrawMineFromRoom");
}
void render_ResetGlows() {
    trace_Record("render_ResetGlows");
}
// TODO: the mirror lists come with the room renderer.
void render_BuildMirrorFaceLists() {}

// TODO: the mine's own faces go through the pair buffer with the game view.
RenderPair RenderPairs[RENDER_PAIR_BUFFER_SIZE];

void render_SortPairsByKey(RenderPair *pairs, int count) {
    std::sort(pairs, pairs + count, [](const RenderPair &a, const RenderPair &b) { return a.key < b.key; });
}
