// Every controller read and every frame takes the time, many times a frame.
#include <benchmark/benchmark.h>

#include "core/ddio/timer.h"

static void BM_TimerSeconds(benchmark::State &state) {
    timer_Start(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(timer_Seconds());
}
BENCHMARK(BM_TimerSeconds)->Arg(0)->Arg(1)->ArgName("lowres");

static void BM_TimerMilliseconds64(benchmark::State &state) {
    timer_Start(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(timer_Milliseconds64());
}
BENCHMARK(BM_TimerMilliseconds64);
