// A taunt as it is heard: a WAV imported as a taunt file, played as a one-shot stream through the software
// mixer on SDL's disk driver, its own threads running, and read back from the file the driver wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "audio/audiotaunts.h"
#include "audio/streamaudio/streamplayer.h"
#include "codecsource.h"
#include "core/cfile/cfile.h"
#include "samples.h"
#include "testdir.h"
#include "writers/wavwriter.h"

namespace {

namespace fs = std::filesystem;

void WaitFor(const std::function<bool()> &done) {
    for (int i = 0; i < 3000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class HeardStream : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        sound_ClearTables();
        audiodev_UseFake(false);
        dir = TestDirectory("h3stream");
        fs::create_directories(dir / "tmp");
        std::memcpy(savedTemp, TempDirectory, sizeof savedTemp);
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (dir / "tmp").c_str());
    }
    void TearDown() override {
        oneshot_stream.CloseFile();
        stream_CloseAll();
        ll.Close();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        std::memcpy(TempDirectory, savedTemp, sizeof savedTemp);
        sound_ClearTables();
        fs::remove_all(dir);
    }
    Ds3dSound ll;
    fs::path dir;
    char savedTemp[260];
};

TEST_F(HeardStream, AnImportedTauntPlaysAtItsLengthAsItWasDecoded) {
    const size_t n = 22050;
    std::vector<int16_t> wave(n);
    for (size_t i = 0; i < n; i++)
        wave[i] = static_cast<int16_t>(9000 * std::sin(2 * 3.14159265 * 523 * i / 22050.0) + 500);
    const std::string wav = (dir / "hello.wav").string(), taunt = (dir / "hello.h3o").string();
    ASSERT_TRUE(h3writers::wav_Write(wav, h3writers::wav_Build16(wave)));
    ASSERT_TRUE(taunts_ConvertWave(wav.c_str(), taunt.c_str())) << taunts_LastErrorCode();

    // What the decoder makes of the file's data, and where it is not silent.
    std::ifstream in(taunt, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(data.size() - 128);
    const std::vector<int16_t> decoded = DecodeAll(data).samples;
    ASSERT_EQ(decoded.size(), 22053u) << "padded to the form 4k + 1";
    int first = -1, last = -1;
    for (size_t i = 0; i < decoded.size(); i++)
        if (decoded[i] != 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
    ASSERT_GE(first, 0);
    double sig = 0, err = 0;
    for (size_t i = 256; i < n; i++) {
        const double want = wave[i] * 0.97;
        sig += want * want;
        err += (decoded[i] - want) * (decoded[i] - want);
    }
    EXPECT_GT(10 * std::log10(sig / err), 20.0);

    const std::string file = (dir / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "50", 1);
    ASSERT_TRUE(ll.Open(0, nullptr, 8));
    ll.ChangeQuality(1);
    stream_AttachSoundLib(&ll);
    ASSERT_EQ(stream_PlayOneShot(taunt.c_str(), 1.0f), 0);
    // Each wait is a game frame: the library's check, then the streams' service.
    WaitFor([&] {
        ll.OpenFrame();
        stream_ServiceAll();
        return oneshot_stream.state == STREAM_CLOSED;
    });
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
    const uintmax_t ended = fs::exists(file) ? fs::file_size(file) : 0;
    WaitFor([&] { return fs::exists(file) && fs::file_size(file) > ended + 16384 + 8192; });
    stream_CloseAll();
    ll.Close();
    std::ifstream raw(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    int heardFirst = -1, heardLast = -1;
    for (size_t i = 0; i < frames.size() / 2; i++)
        if (frames[2 * i] != 0 || frames[2 * i + 1] != 0) {
            if (heardFirst < 0) heardFirst = static_cast<int>(i);
            heardLast = static_cast<int>(i);
        }
    ASSERT_GE(heardFirst, 0);
    EXPECT_EQ(heardLast - heardFirst, last - first);
    for (int i = first; i <= last; i++) {
        const size_t at = 2 * static_cast<size_t>(heardFirst + i - first);
        ASSERT_LT(at + 1, frames.size());
        ASSERT_EQ(frames[at], decoded[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(frames[at + 1], decoded[static_cast<size_t>(i)]) << i;
    }
}

} // namespace
