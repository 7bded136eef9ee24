// A taunt as it is heard: a WAV imported as a taunt file and played as a one-shot stream, through the
// software mixer on SDL's disk driver with its own threads running, read back from the file the driver wrote;
// and through OpenAL Soft's loopback device (kind 3), its stream thread's pass driven between renders.
#include <gtest/gtest.h>

#include <algorithm>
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
        // A halt waits for the stream thread's pass: the gate a test closed opens first.
        ds3d_PassGate = 0;
        oneshot_stream.CloseFile();
        stream_CloseAll();
        ll.Close();
        audiodev_UseLoopback(false);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        std::memcpy(TempDirectory, savedTemp, sizeof savedTemp);
        sound_ClearTables();
        fs::remove_all(dir);
    }
    // Imports so many samples of a tone as a taunt and decodes the file's data as the player will: first and
    // last are where the decode is not silent.
    void Import(size_t samples, size_t padded) {
        wave.resize(samples);
        for (size_t i = 0; i < wave.size(); i++)
            wave[i] = static_cast<int16_t>(9000 * std::sin(2 * 3.14159265 * 523 * i / 22050.0) + 500);
        const std::string wav = (dir / "hello.wav").string();
        taunt = (dir / "hello.h3o").string();
        ASSERT_TRUE(h3writers::wav_Write(wav, h3writers::wav_Build16(wave)));
        ASSERT_TRUE(taunts_ConvertWave(wav.c_str(), taunt.c_str())) << taunts_LastErrorCode();
        std::ifstream in(taunt, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        data.resize(data.size() - 128);
        decoded = DecodeAll(data).samples;
        ASSERT_EQ(decoded.size(), padded) << "padded to the form 4k + 1";
        first = last = -1;
        for (size_t i = 0; i < decoded.size(); i++)
            if (decoded[i] != 0) {
                if (first < 0) first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
        ASSERT_GE(first, 0);
    }

    Ds3dSound ll;
    fs::path dir;
    char savedTemp[260];
    std::vector<int16_t> wave, decoded;
    std::string taunt;
    int first = -1, last = -1;
};

// Signal to error, in decibels, of got against want times the gain.
double Snr(const std::vector<double> &want, const std::vector<double> &got, double gain) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < want.size(); i++) {
        sig += want[i] * gain * want[i] * gain;
        err += (got[i] - want[i] * gain) * (got[i] - want[i] * gain);
    }
    return 10 * std::log10(sig / std::max(err, 1e-9));
}

TEST_F(HeardStream, AnImportedTauntPlaysAtItsLengthAsItWasDecoded) {
    ASSERT_NO_FATAL_FAILURE(Import(22050, 22053));
    std::vector<double> input, output;
    for (size_t i = 256; i < wave.size(); i++) {
        input.push_back(wave[i] * 0.97);
        output.push_back(decoded[i]);
    }
    EXPECT_GT(Snr(input, output, 1.0), 20.0);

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

// Kind 3 renders only when asked, so the stream thread is held at its gate and its pass run by hand
// between renders far shorter than the ring: each half played is refilled and queued before OpenAL reaches
// the end of its queue, as the thread keeps ahead of a real device.
TEST_F(HeardStream, AnImportedTauntStreamsThroughOpenAlAtItsLength) {
    // Three seconds take more than one of the player's buffers, so the ring is refilled from the decode.
    ASSERT_NO_FATAL_FAILURE(Import(66150, 66153));
    audiodev_UseLoopback(true);
    ASSERT_TRUE(ll.Open(MIXER_DS3D, nullptr, 8));
    ASSERT_EQ(ll.MixerKind(), MIXER_DS3D);
    for (uint16_t open = 0; !ds3d_PassGate.compare_exchange_weak(open, 1); open = 0)
        std::this_thread::yield();
    stream_AttachSoundLib(&ll);
    ASSERT_EQ(stream_PlayOneShot(taunt.c_str(), 1.0f), 0);
    std::vector<int16_t> frames;
    uint8_t pass = 0;
    for (int step = 0; step < 2000 && oneshot_stream.state != STREAM_CLOSED; step++) {
        ll.OpenFrame();
        stream_ServiceAll();
        std::vector<int16_t> out(2 * 512);
        ASSERT_TRUE(audiodev_RenderLoopback(out.data(), 512));
        frames.insert(frames.end(), out.begin(), out.end());
        for (int i = 0; i < 4; i++)
            ds3d_StreamPass(pass++);
    }
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
    // Nothing more is heard once the stream has closed.
    std::vector<int16_t> tail(2 * 4096);
    ASSERT_TRUE(audiodev_RenderLoopback(tail.data(), 4096));
    frames.insert(frames.end(), tail.begin(), tail.end());
    int heardFirst = -1, heardLast = -1;
    for (size_t i = 0; i < frames.size() / 2; i++)
        if (frames[2 * i] != 0 || frames[2 * i + 1] != 0) {
            if (heardFirst < 0) heardFirst = static_cast<int>(i);
            heardLast = static_cast<int>(i);
        }
    ASSERT_GE(heardFirst, 0);
    EXPECT_EQ(heardLast - heardFirst, last - first);
    // Both sides hear the decode at one gain (the pan law's), and the wave within the codec's floor.
    std::vector<double> want, input, left, right;
    for (int i = first; i <= last; i++) {
        const size_t at = 2 * static_cast<size_t>(heardFirst + i - first);
        ASSERT_LT(at + 1, frames.size());
        want.push_back(decoded[static_cast<size_t>(i)]);
        left.push_back(frames[at]);
        right.push_back(frames[at + 1]);
        if (i >= 256 && static_cast<size_t>(i) < wave.size())
            input.push_back(wave[static_cast<size_t>(i)] * 0.97);
    }
    double cross = 0, power = 0;
    for (size_t i = 0; i < want.size(); i++) {
        cross += want[i] * left[i];
        power += want[i] * want[i];
    }
    const double gain = cross / power;
    EXPECT_GT(gain, 0.5);
    EXPECT_GT(Snr(want, left, gain), 40.0);
    EXPECT_GT(Snr(want, right, gain), 40.0);
    const size_t skip = static_cast<size_t>(std::max(256, first) - first);
    std::vector<double> heard(left.begin() + static_cast<std::ptrdiff_t>(skip),
                              left.begin() + static_cast<std::ptrdiff_t>(skip + input.size()));
    EXPECT_GT(Snr(input, heard, gain), 20.0);
}

} // namespace
