// What the game view's per-frame aids cost: a debug-graph sample, and the drawing of all 16 graphs with
// full rings into a back end that draws nothing.
#include <benchmark/benchmark.h>

#include "core/errors/exithandlers.h"
#include "core/gameshell.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "view/debuggraph.h"

namespace {
RenderBackend NullBackend;

void StartGraphs(int count) {
    mem_StartHeap();
    exit_Reset();
    bitmap_InitLibrary();
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    GameModeFlags = GM_NORMAL;
    debuggraph_Init();
    for (int n = 0; n < count; n++) {
        int g = n % 2 ? debuggraph_AddIntGraph(0, 1000, "FVI Calls", DGF_FRAME_GRAPH)
                      : debuggraph_AddFloatGraph(0, 260, "Framerate", DGF_FRAME_GRAPH);
        debuggraph_Enable(g);
        for (int i = 0; i < DEBUGGRAPH_SAMPLES; i++) {
            if (n % 2)
                debuggraph_UpdateInt(g, (i * 37 + n) % 1000);
            else
                debuggraph_UpdateFloat(g, static_cast<float>((i * 13 + n) % 260));
        }
    }
}

void StopGraphs() {
    exit_RunHandlers();
    exit_Reset();
    renderer_Reset();
}
} // namespace

static void BM_DebugGraphUpdateFloat(benchmark::State &state) {
    StartGraphs(1);
    float v = 0;
    for (auto _ : state) {
        debuggraph_UpdateFloat(0, v);
        v += 0.5f;
        if (v > 300) v = 0;
    }
    state.SetItemsProcessed(state.iterations());
    StopGraphs();
}
BENCHMARK(BM_DebugGraphUpdateFloat);

static void BM_DebugGraphRender16(benchmark::State &state) {
    StartGraphs(DEBUGGRAPH_MAX);
    for (auto _ : state)
        debuggraph_Render();
    state.SetItemsProcessed(state.iterations());
    StopGraphs();
}
BENCHMARK(BM_DebugGraphRender16);
