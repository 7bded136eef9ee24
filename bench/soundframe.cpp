// The sound front end's frame start with all 3,000 instances in use over the 400-room maze: looping
// sounds on the moving robots and at places in random rooms, heard by a listener that moves on to the
// next room every frame. The steps taken along the routes are counted per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "audio/sndlib/lowlevel.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "mazeworld.h"
#include "platform/audiodevice.h"

namespace {

Object Listener;

// A looping tone of a tenth of a second.
int LoopingSound() {
    int file = sound_TakeFileSlot();
    SampleFile &f = SoundFiles[file];
    std::snprintf(f.name, sizeof f.name, "loop.wav");
    const int count = 2205;
    f.sample_16bit = static_cast<int16_t *>(mem_malloc(2 * count));
    for (int i = 0; i < count; i++)
        f.sample_16bit[i] = static_cast<int16_t>((i % 50) * 200 - 5000);
    f.np_sample_length = f.sample_length = count;
    int sound = sound_TakeSoundSlot();
    Sounds[sound].sample_index = file;
    Sounds[sound].flags |= SPF_LOOPED | SPF_FOLLOW;
    return sound;
}

bool Start() {
    static bool started = false;
    if (started) return true;
    if (!mazeworld::Load()) return false;
    audiodev_UseFake(true);
    if (!GameSound.StartUp(nullptr, MIXER_SOFTWARE, 1, 0)) return false;
    const int sound = LoopingSound();
    Listener.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Listener.room = 0;
    Listener.pos = Rooms[0].centre;
    ViewerObject = &Listener;
    std::mt19937 rng(5);
    const std::vector<int> &movers = mazeworld::Movers();
    for (int i = 0; i < MAX_SOUND_INSTANCES; i++) {
        int h;
        if (i % 2 == 0 && !movers.empty()) {
            h = GameSound.Start3dOnObject(sound, Objects[movers[(i / 2) % movers.size()]].handle, 1.0f, 0, 0);
        } else {
            int room = static_cast<int>(rng() % static_cast<uint32_t>(highest_room + 1));
            SoundPosition at{&Rooms[room].centre, nullptr, nullptr, room};
            h = GameSound.Start3dAtPosition(sound, 2, &at, 1.0f, 0, 0);
        }
        if (h == -1) return false;
    }
    started = true;
    return true;
}

} // namespace

static void BM_SoundFrameStart3000Instances400Rooms(benchmark::State &state) {
    if (!Start()) {
        state.SkipWithError("the maze or the sound library did not start");
        return;
    }
    int room = 0;
    int64_t steps = 0, frames = 0;
    for (auto _ : state) {
        do
            room = (room + 1) % (highest_room + 1);
        while (!Rooms[room].used);
        Listener.room = room;
        Listener.pos = Rooms[room].centre;
        GameSound.FrameStart(1);
        GameSound.FrameFinish();
        steps += GameSound.RouteSteps();
        frames++;
    }
    state.counters["route_steps_per_frame"] =
        frames ? static_cast<double>(steps) / static_cast<double>(frames) : 0;
    int used = 0;
    for (int i = 0; i < MAX_SOUND_INSTANCES; i++)
        used += GameSound.Instance(i).flags != 0;
    state.counters["instances"] = used;
}
BENCHMARK(BM_SoundFrameStart3000Instances400Rooms)->Unit(benchmark::kMicrosecond);
