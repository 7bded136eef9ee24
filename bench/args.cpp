// Option lookup is done by many modules at start-up and some per level: a full-table miss is the worst case.
#include <benchmark/benchmark.h>

#include <string>

#include "core/args.h"

static void BM_ArgsFindMiss(benchmark::State &state) {
    args_Reset();
    std::string line;
    for (int i = 0; i < 29; i++)
        line += "-option" + std::to_string(i) + " ";
    args_Gather(line.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(args_Find("-nosuchoption"));
}
BENCHMARK(BM_ArgsFindMiss);
