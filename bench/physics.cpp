// The physics step for a full table of 1,500 objects in a maze of 400 rooms: one iteration is one frame
// of every object. Moving objects drift inside their rooms (one cast each, no contact); resting objects
// cost their rest test alone; the casts of the moving frame are timed apart.
#include <benchmark/benchmark.h>

#include "mazeworld.h"

namespace {

using namespace mazeworld;

void Frames(benchmark::State &state, float speed) {
    if (!Load()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    SetVelocities(speed);
    int64_t casts = CastCount;
    for (auto _ : state) {
        for (int slot : Movers()) {
            Object &obj = Objects[slot];
            physics_Simulate(&obj);
            vec_Scale(&obj.phys.velocity, &obj.phys.velocity, -1.0f);
        }
    }
    int64_t frames = static_cast<int64_t>(state.iterations());
    state.SetItemsProcessed(frames * static_cast<int64_t>(Movers().size()));
    state.counters["objects"] = static_cast<double>(Movers().size());
    state.counters["casts/frame"] =
        static_cast<double>(CastCount - casts) / static_cast<double>(frames ? frames : 1);
}

} // namespace

// Target: under 1 ms a frame for 1,500 moving objects.
static void BM_PhysicsFrameMoving(benchmark::State &state) {
    Frames(state, 60.0f);
}
BENCHMARK(BM_PhysicsFrameMoving)->Unit(benchmark::kMicrosecond);

// Target: under 20 µs a frame for 1,500 objects at rest.
static void BM_PhysicsFrameAtRest(benchmark::State &state) {
    Frames(state, 0.0f);
}
BENCHMARK(BM_PhysicsFrameAtRest)->Unit(benchmark::kMicrosecond);

// The casts alone of a moving frame: the same 1,500 sphere casts the step makes.
static void BM_PhysicsFrameCastsOnly(benchmark::State &state) {
    if (!Load()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    SetVelocities(60.0f);
    int32_t noIgnore = -1;
    for (auto _ : state) {
        for (int slot : Movers()) {
            Object &obj = Objects[slot];
            Vector3 end;
            vec_ScaleAdd(&end, &obj.pos, &obj.phys.velocity, FRAME);
            CastQuery q = fvi_Query(&obj.pos, &end, obj.room, obj.size, slot, &noIgnore,
                                    CQ_OBJECTS | CQ_RECORD_TRIGGERS | CQ_NEW_TRIGGER_LIST);
            CastResult r;
            benchmark::DoNotOptimize(fvi_Cast(&q, &r));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Movers().size()));
}
BENCHMARK(BM_PhysicsFrameCastsOnly)->Unit(benchmark::kMicrosecond);
