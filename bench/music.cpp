// The running in-game theme: 600 frames of 16 ms, each the stream service and the music's tick, with the
// mixer's share played out between them. The mine's two streams hand over to each other, the music moves
// past the exit, where its stream loops and is refilled, and the player dies and lives again. The
// worst frame and the mean are reported; the worst should stay under 4 ms, a quarter of the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/music/music.h"
#include "audio/sndlib/lowlevel.h"
#include "audio/soundtable.h"
#include "audio/streamaudio/streamplayer.h"
#include "content/music.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "platform/audiodevice.h"

namespace {

namespace fs = std::filesystem;

constexpr int FRAMES = 600;
constexpr float FRAME_TIME = 0.016f;
constexpr uint32_t MIX_BYTES = 353 * 4; // 16 ms of 16-bit stereo

void Put(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_InGameTheme(benchmark::State &state) {
    mem_StartHeap();
    sound_ClearTables();
    audiodev_UseFake(true);
    const fs::path dir = fs::temp_directory_path() / ("h3musicbench" + std::to_string(getpid()));
    fs::create_directories(dir);
    Put(dir / "sample.kmf", h3content::content_SampleTheme());
    for (const std::string &s : h3content::content_SampleStreams())
        Put(dir / (s + ".ksf"), h3content::content_MusicStream(s));
    cfile_ClearSearchDirs();
    cfile_AddSearchDir(dir.c_str(), nullptr);
    Ds3dSound ll;
    ll.Open(0, nullptr, 8);
    stream_AttachSoundLib(&ll);
    music_Allow(true);
    std::vector<int16_t> mixed(MIX_BYTES / 2);
    double worst = 0, total = 0;
    int regionOne = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        music_BeginTheme((dir / "sample.kmf").string().c_str());
        MusicMoodRecord mood{};
        for (int f = 0; f < FRAMES; f++) {
            mood.frameTime = FRAME_TIME;
            mood.playerDead = f >= 450 && f < 500;
            if (f == 60) music_RequestRegion(1, false);
            const auto begin = std::chrono::steady_clock::now();
            stream_ServiceAll();
            music_Tick(&mood);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            worst = std::max(worst, ms);
            total += ms;
            frames++;
            ds3d_MixSamples(mixed.data(), MIX_BYTES);
            benchmark::DoNotOptimize(mixed.data());
            regionOne += music_CurrentRegion() == 1;
        }
        music_FinishTheme();
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames_past_the_exit"] = regionOne / static_cast<double>(state.iterations());
    state.counters["mean_frame_ms"] = frames ? total / static_cast<double>(frames) : 0.0;
    music_Allow(false);
    stream_CloseAll();
    stream_AttachSoundLib(nullptr);
    ll.Close();
    audiodev_UseFake(false);
    cfile_ClearSearchDirs();
    fs::remove_all(dir);
}
BENCHMARK(BM_InGameTheme)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
