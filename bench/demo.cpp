// Demos on the sample data set: recording a frame of 200 moved objects, and applying the sample demo's
// events without drawing (how many times faster than the recorded time), with its bytes per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "content/content.h"
#include "content/demos.h"
#include "core/args.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/init.h"
#include "frontend/newui/newuiwindow.h"
#include "mission/demofile.h"
#include "objects/objectflags.h"
#include "objects/objinit.h"
#include "objects/object.h"

namespace {
namespace fs = std::filesystem;

// The sample data set built in a directory of the process and its demo recorded; level 1 stays loaded.
struct SampleDemo {
    fs::path dir, demo;
    bool ok = false;
    SampleDemo() {
        // The process id in the name keeps two runs at the same time from building in, or
        // deleting, each other's directory.
        dir = fs::temp_directory_path() / ("h3benchdemo" + std::to_string(getpid()));
        std::string error;
        if (!h3content::content_Build(dir.string(), &error) ||
            !h3content::content_RecordSampleDemo(dir.string(), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        demo = dir / "demo" / "gg.dem";
        // A built data set isn't enough: the recording benchmark places its objects by
        // PlayerObject's position and room, so ok also needs a player.
        ok = PlayerObject != nullptr;
    }
    ~SampleDemo() { fs::remove_all(dir); }
};

// Built on the first call and shared by both benchmarks, so the costly build and recording happen
// once per process; the directory goes when statics are destroyed at exit.
SampleDemo &Sample() {
    static SampleDemo sample;
    return sample;
}

void StartRecording() {
    demo_RecordAs("bench");
}

} // namespace

static void BM_RecordFrame200MovedObjects(benchmark::State &state) {
    SampleDemo &s = Sample();
    if (!s.ok) {
        state.SkipWithError("the sample demo was not made");
        return;
    }
    // The library may call this function several times while it settles the iteration count, and
    // the level stays loaded between calls. Without the flag each call would add another 200
    // cameras.
    static bool made = false;
    if (!made) {
        Vector3 at = PlayerObject->pos;
        for (int i = 0; i < 200; i++, at.x += 0.01f)
            if (object_New(OBJ_CAMERA, 0, PlayerObject->room, &at, nullptr, OBJECT_HANDLE_NONE) < 0) break;
        made = true;
    }
    // Counted from the table and not taken as 200, because creation may have stopped early and
    // later calls skip it; the "moved" counter then reports what was really flagged.
    int moved = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_CAMERA) {
            Objects[i].flags |= OF_MOVED;
            moved++;
        }
    StartRecording();
    int64_t frames = 0;
    for (auto _ : state) {
        demo_PutMovedObjects();
        demo_PutFrameMark();
        // A fresh file now and then, so that the disk does not fill.
        if (++frames % 2000 == 0) {
            // Changing files happens outside the timing, at frames 2000, 4000 and so on, so its
            // cost doesn't show up in the time per frame.
            state.PauseTiming();
            demo_BeginRecord();
            StartRecording();
            state.ResumeTiming();
        }
    }
    demo_BeginRecord();
    state.counters["moved"] = moved;
}

static void BM_ApplySampleDemo(benchmark::State &state) {
    SampleDemo &s = Sample();
    if (!s.ok) {
        state.SkipWithError("the sample demo was not made");
        return;
    }
    args_Reset();
    args_Gather("bench -fastdemo");
    double recorded = 0, spent = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool began = demo_BeginPlay(s.demo.string().c_str());
        state.ResumeTiming();
        if (!began) {
            state.SkipWithError("the demo does not play");
            break;
        }
        auto t0 = std::chrono::steady_clock::now();
        // The clock is sampled after the first frame, with -1 meaning none has played yet. If it
        // reads 2 then and 32 at the end, 30 seconds were recorded; played in half a second, that
        // gives times_real_time 60.
        float first = -1;
        // Restarted for each play, unlike recorded and spent, which add up: bytes_per_frame
        // divides the size of one file by the frames of one play.
        frames = 0;
        while (DemoState == DEMO_PLAYBACK) {
            demo_PlayOneFrame();
            if (first < 0) first = GameClock;
            frames++;
        }
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        recorded += GameClock - first;
    }
    state.counters["times_real_time"] = spent > 0 ? recorded / spent : 0;
    state.counters["frames"] = frames;
    state.counters["bytes"] = static_cast<double>(fs::file_size(s.demo));
    state.counters["bytes_per_frame"] = frames > 0 ? static_cast<double>(fs::file_size(s.demo)) / frames : 0;
}

BENCHMARK(BM_RecordFrame200MovedObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplySampleDemo)->Unit(benchmark::kMillisecond);
