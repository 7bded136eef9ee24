// Level loading allocates and frees many small and middling blocks: the heap's block header must cost
// little against the runtime's own allocation.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/mem/mem.h"

static void BM_MemAllocFree(benchmark::State &state) {
    mem_StartHeap();
    int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        void *p = mem_malloc(size);
        benchmark::DoNotOptimize(p);
        mem_free(p);
    }
}
BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(256)->Arg(65536);

static void BM_MallocFree(benchmark::State &state) {
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(65536);

// Many live blocks at once, freed in allocation order, as a level's tables are.
static void BM_MemManyLiveBlocks(benchmark::State &state) {
    mem_StartHeap();
    static void *blocks[4096];
    for (auto _ : state) {
        for (int i = 0; i < 4096; i++)
            blocks[i] = mem_malloc(32 + (i & 255));
        for (int i = 0; i < 4096; i++)
            mem_free(blocks[i]);
    }
}
BENCHMARK(BM_MemManyLiveBlocks);

static void BM_MallocManyLiveBlocks(benchmark::State &state) {
    static void *blocks[4096];
    for (auto _ : state) {
        for (int i = 0; i < 4096; i++)
            blocks[i] = std::malloc(32 + (i & 255));
        for (int i = 0; i < 4096; i++)
            std::free(blocks[i]);
    }
}
BENCHMARK(BM_MallocManyLiveBlocks);
