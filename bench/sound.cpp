// The software mixer runs every 10 ms and mixes one 40 ms block of every slot: 40 slots of 882 frames
// (8-bit and 16-bit samples, every muffling, one-shots, loops and a stream), beside a copy of the block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/sndlib/lowlevel.h"
#include "audio/soundtable.h"
#include "core/mem/mem.h"
#include "platform/audiodevice.h"

namespace {

// Ten seconds make 22,050 frames a second, so a block of 882 frames lasts 40 ms. At 4 bytes a
// frame, two 16-bit channels, BLOCK is 3,528 bytes.
constexpr int FRAMES = 220500; // ten seconds
constexpr uint32_t BLOCK = 882 * 4;

int MakeSample(bool eightBit, int loopStart, int loopEnd) {
    int file = 0;
    // Takes the first unused entry; the search has no bound, so the table must have one free.
    while (SoundFiles[file].used)
        file++;
    SampleFile &f = SoundFiles[file];
    std::snprintf(f.name, sizeof f.name, "bench%d.wav", file);
    f.used = 1;
    // The buffer holds one sample more than sample_length, and the fill loops run to FRAMES
    // inclusive to set that one too.
    f.np_sample_length = FRAMES + 1;
    f.sample_length = FRAMES;
    if (eightBit) {
        f.sample_8bit = static_cast<uint8_t *>(mem_malloc(FRAMES + 1));
        // 8-bit samples are unsigned around 128, so this ramp runs from 96 to 159; the 16-bit one
        // runs from -10000 to 9900.
        for (int i = 0; i <= FRAMES; i++)
            f.sample_8bit[i] = static_cast<uint8_t>(128 + (i % 64) - 32);
    } else {
        f.sample_16bit = static_cast<int16_t *>(mem_malloc(2 * (FRAMES + 1)));
        for (int i = 0; i <= FRAMES; i++)
            f.sample_16bit[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
    }
    int sound = sound_TakeSoundSlot();
    Sounds[sound].sample_index = file;
    Sounds[sound].loop_start = loopStart;
    Sounds[sound].loop_end = loopEnd;
    return sound;
}

// Hands back the same buffer each time, so the stream never runs out. The size is that of the
// 2,048 16-bit samples in stream.
const void *Again(void *user, uint32_t, int32_t *size) {
    *size = 4096;
    return user;
}

void BM_MixSamples(benchmark::State &state) {
    mem_StartHeap();
    sound_ClearTables();
    audiodev_UseFake(true);
    Ds3dSound ll;
    ll.Open(0, nullptr, 40);
    const int sounds[4] = {MakeSample(false, 0, 0), MakeSample(true, 0, 0), MakeSample(false, 1000, 5000),
                           MakeSample(true, 1000, 5000)};
    static SoundPlayInfo infos[40];
    static int16_t stream[2048];
    for (int i = 0; i < 40; i++) {
        // The array is static and keeps its values when the function is entered again, so each
        // entry is reset first.
        infos[i] = SoundPlayInfo{};
        infos[i].muffle = static_cast<uint8_t>(i % 3);
        if (i == 39) {
            infos[i].stream_format = SIF_16BIT_MONO;
            infos[i].data = stream;
            infos[i].size = sizeof stream;
            infos[i].refill = Again;
            infos[i].user_data = stream;
            infos[i].left_volume = infos[i].right_volume = 0.5f;
            ll.StartStream(&infos[i]);
            continue;
        }
        // Matches the order of sounds: remainders 2 and 3 are the samples with a loop from 1000 to
        // 5000. The pan below takes the values -1, -0.5, 0, 0.5 and 1 in turn.
        bool loop = i % 4 >= 2;
        ll.Start2dBuffer(&infos[i], sounds[i % 4], 0.5f, (i % 5 - 2) / 2.0f, loop);
    }
    std::vector<int16_t> out(BLOCK / 2);
    for (auto _ : state) {
        ds3d_MixSamples(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
        // The one-shots go round before they end, so that all 40 slots mix in every block.
        for (int i = 0; i < 39; i++)
            if (infos[i].position > FRAMES - 1000) infos[i].position = 0;
    }
    // The mixer is closed before the tables that hold its samples are cleared.
    ll.Close();
    audiodev_UseFake(false);
    sound_ClearTables();
}
BENCHMARK(BM_MixSamples)->Unit(benchmark::kMicrosecond);

void BM_CopyBlock(benchmark::State &state) {
    std::vector<uint8_t> from(BLOCK, 1), to(BLOCK);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), BLOCK);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyBlock)->Unit(benchmark::kMicrosecond);

} // namespace
