// Building the mip chain runs for every mipped bitmap a level pages in.
#include <benchmark/benchmark.h>

#include "core/mem/mem.h"
#include "core/misc/error.h"
#include "core/misc/exithandlers.h"
#include "graphics/bitmap/bitmain.h"

namespace {
struct Library {
    Library() {
        mem_StartHeap();
        exit_Reset();
        bitmap_InitLibrary();
    }
    ~Library() { exit_RunHandlers(); }
};
} // namespace

static void BM_BuildMips256(benchmark::State &state) {
    Library lib;
    BitmapHandle h = bitmap_Create(256, 256, bitmap_MipBytes(256, 256));
    bitmap_FillNoise(h);
    for (auto _ : state) {
        bitmap_BuildMips(h);
        benchmark::DoNotOptimize(bitmap_Pixels(h, 1));
    }
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 2);
}
BENCHMARK(BM_BuildMips256);
