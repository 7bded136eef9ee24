// The frame loop runs every frame of a level: its own cost with every stage empty, and how far a frame
// overshoots the frame cap when the cap sleeps on the real clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "game/appstart.h"
#include "core/args.h"
#include "core/ddio/timer.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "objects/object.h"

namespace {
int64_t FakeNow = 0;
void (*const RealSleep)(int) = game_SleepMs;

struct FrameSetup {
    FrameSetup() {
        mem_StartHeap();
        GameApp = new GameAppShell("bench", 0, nullptr);
        GameApp->Active = true;
        Objects[0].type = OBJ_PLAYER;
        Objects[0].handle = 2048;
        Objects[0].room = 0;
        ObjectHighest = 0;
        PlayerObject = ViewerObject = &Objects[0];
    }
    ~FrameSetup() {
        timer_SetSource(nullptr);
        game_SleepMs = RealSleep;
        delete GameApp;
        GameApp = nullptr;
    }
};
} // namespace

static void BM_RunFrameEmptyStages(benchmark::State &state) {
    FrameSetup setup;
    // Every frame takes longer than the cap, so nothing sleeps.
    static const TimerSource fake = {
        [](int64_t *) { return false; },
        [] { return int64_t(0); },
        [] { return static_cast<uint32_t>(FakeNow += 20); },
        [] { return uint32_t(1); },
    };
    timer_SetSource(&fake);
    game_SleepMs = [](int) {};
    game_ResetClock();
    for (auto _ : state)
        game_RunFrame();
    benchmark::DoNotOptimize(GameClock);
}
BENCHMARK(BM_RunFrameEmptyStages);

static void BM_FrameCapOvershoot(benchmark::State &state) {
    FrameSetup setup;
    args_Reset();
    args_Gather("-framecap 60");
    init_EarlyOptions();
    game_ResetClock();
    game_RunFrame();
    double overshootMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        game_RunFrame();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        overshootMs += took.count() - FrameCapMs;
    }
    state.counters["cap_ms"] = FrameCapMs;
    state.counters["overshoot_ms"] = benchmark::Counter(overshootMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameCapOvershoot)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);
