// The whole object pass for a full table of 1,500 objects in a maze of 400 rooms: one iteration is one
// frame. Resting objects cost their frame and the rest test of the physics step; moving objects drift inside
// their rooms, turned back every frame, and are set against the physics step alone for the same objects.
#include <benchmark/benchmark.h>

#include "mazeworld.h"

namespace {

using namespace mazeworld;

bool Ready(benchmark::State &state, float speed) {
    if (!Load()) {
        state.SkipWithError("the maze was refused");
        return false;
    }
    SetVelocities(speed);
    return true;
}

void Count(benchmark::State &state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Movers().size()));
    state.counters["objects"] = static_cast<double>(Movers().size());
}

} // namespace

// Target: under 50 µs a pass for 1,500 objects at rest.
static void BM_ObjectPassAtRest(benchmark::State &state) {
    if (!Ready(state, 0)) return;
    for (auto _ : state) {
        GameClock += FRAME;
        object_RunFrameAll();
    }
    Count(state);
}
BENCHMARK(BM_ObjectPassAtRest)->Unit(benchmark::kMicrosecond);

// The same objects barely moving: the physics step cannot take its rest early-out and runs in full.
static void BM_ObjectPassRestEarlyOutOff(benchmark::State &state) {
    if (!Ready(state, 1e-4f)) return;
    for (auto _ : state) {
        GameClock += FRAME;
        object_RunFrameAll();
        TurnBack();
    }
    Count(state);
}
BENCHMARK(BM_ObjectPassRestEarlyOutOff)->Unit(benchmark::kMicrosecond);

// Target: within 1.5 times BM_PhysicsOnlyMoving.
static void BM_ObjectPassMoving(benchmark::State &state) {
    if (!Ready(state, 60.0f)) return;
    for (auto _ : state) {
        GameClock += FRAME;
        object_RunFrameAll();
        TurnBack();
    }
    Count(state);
}
BENCHMARK(BM_ObjectPassMoving)->Unit(benchmark::kMicrosecond);

// The physics step alone for the same moving objects, as the physics benchmark times it.
static void BM_PhysicsOnlyMoving(benchmark::State &state) {
    if (!Ready(state, 60.0f)) return;
    for (auto _ : state) {
        for (int slot : Movers())
            physics_Simulate(&Objects[slot]);
        TurnBack();
    }
    Count(state);
}
BENCHMARK(BM_PhysicsOnlyMoving)->Unit(benchmark::kMicrosecond);
