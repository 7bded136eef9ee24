// What a texture bind costs on the Glide back end in the class of 496 slots of 32 x 32 texels, on the
// Linux board: every bind a hit (the texture is selected), and every bind a miss (the least-recently-used
// search over the class and a 2 KB download).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/glide.h"
#include "platform/glide.h"

namespace {

std::vector<BitmapHandle> Start(int textures) {
    mem_StartHeap();
    exit_Reset();
    bitmap_InitLibrary();
    renderer_Reset();
    plat_GlideSetDevice(nullptr);
    RendererSettings s{0, 1, 1.0f, 16, 640, 480, 0};
    renderer_Init(DRIVER_GLIDE, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    std::vector<BitmapHandle> handles;
    for (int i = 0; i < textures; i++) {
        BitmapHandle h = bitmap_Create(32, 32, 0);
        uint16_t *p = bitmap_Pixels(h);
        for (int t = 0; t < 32 * 32; t++)
            p[t] = static_cast<uint16_t>(0x8000 | (i + t));
        handles.push_back(h);
    }
    return handles;
}

void Stop() {
    renderer_Close();
    exit_RunHandlers();
    exit_Reset();
    renderer_Reset();
}

} // namespace

static void BM_GlideBindHit(benchmark::State &state) {
    std::vector<BitmapHandle> handles = Start(496);
    for (BitmapHandle h : handles)
        glide_BindTexture(h, TEXKIND_BITMAP, 0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(glide_BindTexture(handles[i], TEXKIND_BITMAP, 0));
        if (++i == handles.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    Stop();
}
BENCHMARK(BM_GlideBindHit);

static void BM_GlideBindMiss(benchmark::State &state) {
    // One texture more than the class holds, bound round and round one per frame: the least recently used
    // is always the one needed next.
    std::vector<BitmapHandle> handles = Start(497);
    size_t i = 0;
    int64_t misses = 0;
    for (auto _ : state) {
        GlideFrameNumber++;
        int before = GlideClasses[0][3].downloads;
        benchmark::DoNotOptimize(glide_BindTexture(handles[i], TEXKIND_BITMAP, 0));
        misses += GlideClasses[0][3].downloads != before;
        if (++i == handles.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["misses"] = static_cast<double>(misses) / static_cast<double>(state.iterations());
    Stop();
}
BENCHMARK(BM_GlideBindMiss);
