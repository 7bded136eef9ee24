// What the library makes heard: a tone made in code, played through the real back ends and read back from
// SDL's disk driver (kinds 0 and 1) and OpenAL Soft's loopback device (kinds 3 and 6).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "samples.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

struct Span {
    int first = -1, last = -1;
    int Length() const { return first < 0 ? 0 : last - first + 1; }
};

// Frames of interleaved stereo whose left or right channel is not silent.
Span Heard(const std::vector<int16_t> &frames) {
    Span s;
    for (size_t i = 0; i < frames.size() / 2; i++)
        if (frames[2 * i] != 0 || frames[2 * i + 1] != 0) {
            if (s.first < 0) s.first = static_cast<int>(i);
            s.last = static_cast<int>(i);
        }
    return s;
}

double Rms(const std::vector<int16_t> &frames, int channel, int from, int to) {
    double sum = 0;
    int n = 0;
    for (int i = from; i < to && 2 * i + channel < static_cast<int>(frames.size()); i++, n++)
        sum += double(frames[2 * i + channel]) * frames[2 * i + channel];
    return n ? std::sqrt(sum / n) : 0;
}

void WaitFor(const std::function<bool()> &done) {
    for (int i = 0; i < 2000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class Rendered : public ::testing::Test {
  protected:
    void SetUp() override {
        sound_ClearTables();
        audiodev_UseFake(false);
        dir_ = TestDirectory("h3sound");
        fs::create_directories(dir_);
    }
    void TearDown() override {
        ll.Close();
        audiodev_UseLoopback(false);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        sound_ClearTables();
        fs::remove_all(dir_);
    }

    // Opens the kind on SDL's disk driver (slowed down, so that the mixer always keeps ahead of it), runs
    // play, waits until its handle has ended and the device has written what was mixed, and reads back
    // the frames written.
    std::vector<int16_t> Disk(int kind, int quality, const std::function<int()> &play) {
        std::string file = (dir_ / ("out" + std::to_string(runs_++) + ".raw")).string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "50", 1);
        EXPECT_TRUE(ll.Open(static_cast<uint8_t>(kind), nullptr, 8));
        info = SoundPlayInfo{};
        EXPECT_EQ(ll.MixerKind(), kind);
        ll.ChangeQuality(static_cast<uint8_t>(quality));
        int h = play();
        EXPECT_GE(h, 0);
        // Each wait is a game frame: the frame's status check frees what has stopped.
        WaitFor([&] {
            ll.OpenFrame();
            return !ll.IsBufferPlaying(h);
        });
        uintmax_t ended = fs::exists(file) ? fs::file_size(file) : 0;
        // The ring the mixer wrote ahead into, and a little more, reach the file.
        WaitFor([&] { return fs::exists(file) && fs::file_size(file) > ended + 16384 + 8192; });
        ll.Close();
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> frames(bytes.size() / 2);
        std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
        return frames;
    }

    // Renders frames of the loopback device opened for the kind.
    std::vector<int16_t> Render(int frames) {
        std::vector<int16_t> out(2 * frames);
        EXPECT_TRUE(audiodev_RenderLoopback(out.data(), frames));
        return out;
    }
    bool OpenLoopback(int kind) {
        audiodev_UseLoopback(true);
        return ll.Open(static_cast<uint8_t>(kind), nullptr, 8);
    }

    Ds3dSound ll;
    SoundPlayInfo info;
    fs::path dir_;
    int runs_ = 0;
};

TEST_F(Rendered, TheSoftwareMixerPlaysATonAtItsLengthAndPansIt) {
    std::vector<int16_t> tone = Tone(2205, 8000);
    int sound = MakeSound(tone);
    std::vector<int16_t> out = Disk(0, 1, [&] { return ll.Start2dBuffer(&info, sound, 1.0f, 0, false); });
    Span s = Heard(out);
    EXPECT_EQ(s.Length(), 2205);
    for (int i = 0; i < 2205 && s.first >= 0; i++) {
        ASSERT_EQ(out[2 * (s.first + i)], tone[i]) << i;
        ASSERT_EQ(out[2 * (s.first + i) + 1], tone[i]) << i;
    }
    // Pan 0.5 halves the left.
    std::vector<int16_t> panned =
        Disk(0, 1, [&] { return ll.Start2dBuffer(&info, sound, 1.0f, 0.5f, false); });
    Span p = Heard(panned);
    ASSERT_EQ(p.Length(), 2205);
    for (int i = 0; i < 2205; i++) {
        ASSERT_EQ(panned[2 * (p.first + i)], tone[i] / 2) << i;
        ASSERT_EQ(panned[2 * (p.first + i) + 1], tone[i]) << i;
    }
    // 8-bit samples come out within one 8-bit step of the 16-bit ones.
    std::vector<int16_t> coarse = Disk(0, 0, [&] { return ll.Start2dBuffer(&info, sound, 1.0f, 0, false); });
    Span c = Heard(coarse);
    ASSERT_EQ(c.Length(), 2205);
    for (int i = 0; i < 2205; i++)
        ASSERT_LE(std::abs(coarse[2 * (c.first + i)] - tone[i]), 256) << i;
}

TEST_F(Rendered, SecondaryBuffersPlayATonAtItsLengthAndPanIt) {
    std::vector<int16_t> tone = Tone(2205, 8000);
    int sound = MakeSound(tone);
    std::vector<int16_t> out = Disk(1, 1, [&] { return ll.Start2dBuffer(&info, sound, 1.0f, 0, false); });
    Span s = Heard(out);
    EXPECT_EQ(s.Length(), 2205);
    // Pan 0.5 is 500 hundredths of a decibel off the left.
    std::vector<int16_t> panned =
        Disk(1, 1, [&] { return ll.Start2dBuffer(&info, sound, 1.0f, 0.5f, false); });
    Span p = Heard(panned);
    ASSERT_EQ(p.Length(), 2205);
    double ratio = Rms(panned, 0, p.first, p.last + 1) / Rms(panned, 1, p.first, p.last + 1);
    EXPECT_NEAR(ratio, std::pow(10.0, -500.0 / 2000.0), 0.01);
    std::vector<int16_t> coarse = Disk(1, 0, [&] { return ll.Start2dBuffer(&info, sound, 1.0f, 0, false); });
    Span c = Heard(coarse);
    ASSERT_EQ(c.Length(), 2205);
    for (int i = 0; i < 2205; i++)
        ASSERT_LE(std::abs(coarse[2 * (c.first + i)] - out[2 * (s.first + i)]), 257) << i;
}

TEST_F(Rendered, OpenAlPlaysATonAtItsLength) {
    for (int kind : {3, 6}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(OpenLoopback(kind));
        EXPECT_EQ(ll.MixerKind(), kind);
        int sound = MakeSound(Tone(2205, 8000));
        ASSERT_GE(ll.Start2dBuffer(&info, sound, 1.0f, 0, false), 0);
        std::vector<int16_t> out = Render(4410);
        Span s = Heard(out);
        if (kind == 3) {
            EXPECT_NEAR(s.Length(), 2205, 4); // kind 6 adds the hangar's tail
        }
        EXPECT_GT(Rms(out, 0, s.first, s.first + 2000), 1000);
        ll.Close();
        audiodev_UseLoopback(false);
        sound_ClearTables();
    }
}

// Kind 3: a source on the listener's right is heard on the right, at two thirds of its level at twice the
// reference distance (inverse distance, roll-off 0.5).
TEST_F(Rendered, ThreeDimensionalSourcesAreHeardWhereTheyAre) {
    ASSERT_TRUE(OpenLoopback(3));
    int sound = MakeSound(Tone(11025, 8000), 0, 0, 10, 500);
    Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 origin{0, 0, 0};
    SoundPosition listener{&origin, &orient, nullptr, 0};
    ll.PlaceListener(&listener);
    double right[2] = {}, left[2] = {};
    float distances[2] = {10, 20};
    for (int i = 0; i < 2; i++) {
        Vector3 at{distances[i], 0, 0};
        SoundPosition pos{&at, &orient, nullptr, 0};
        info = SoundPlayInfo{};
        int h = ll.Start3dBuffer(&info, sound, &pos, 1.0f, false, 1.0f);
        ASSERT_GE(h, 0);
        std::vector<int16_t> out = Render(8820);
        // A source that follows another fades in over a tenth of a second.
        right[i] = Rms(out, 1, 4000, 8000);
        left[i] = Rms(out, 0, 4000, 8000);
        ll.HaltBuffer(h, 1);
    }
    EXPECT_GT(right[0], 2 * left[0]);
    EXPECT_NEAR(right[1] / right[0], 2.0 / 3.0, 0.02);
    // Ahead of the listener both sides hear it alike: the game's forward is OpenAL's -z.
    Vector3 ahead{0, 0, 10};
    SoundPosition pos{&ahead, &orient, nullptr, 0};
    info = SoundPlayInfo{};
    ASSERT_GE(ll.Start3dBuffer(&info, sound, &pos, 1.0f, false, 1.0f), 0);
    std::vector<int16_t> out = Render(8820);
    EXPECT_NEAR(Rms(out, 0, 4000, 8000) / Rms(out, 1, 4000, 8000), 1.0, 0.02);
}

// Kind 6 starts in the hangar: a short tone leaves a long tail there and none under kind 3; obstruction
// takes the high frequencies off the direct sound.
TEST_F(Rendered, TheHangarLeavesATailAndObstructionDullsTheSound) {
    std::vector<int16_t> high(2205);
    for (int i = 0; i < 2205; i++)
        high[i] = i % 2 ? -8000 : 8000;
    double tail[2] = {};
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(OpenLoopback(k ? 6 : 3));
        int sound = MakeSound(Tone(2205, 8000));
        ASSERT_GE(ll.Start2dBuffer(&info, sound, 1.0f, 0, false), 0);
        std::vector<int16_t> out = Render(22050);
        tail[k] = Rms(out, 0, 6000, 22050);
        ll.Close();
        audiodev_UseLoopback(false);
        sound_ClearTables();
    }
    EXPECT_EQ(tail[0], 0);
    EXPECT_GT(tail[1], 20);

    ASSERT_TRUE(OpenLoopback(6));
    ASSERT_TRUE(ll.SupportsOcclusion());
    int sound = MakeSound(high);
    double level[2] = {};
    for (int k = 0; k < 2; k++) {
        int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, false);
        ASSERT_GE(h, 0);
        ll.SetSoundOcclusion(h, k ? 1.0f : 0.0f);
        std::vector<int16_t> out = Render(2205);
        level[k] = Rms(out, 0, 500, 2000);
        ll.HaltBuffer(h, 1);
        Render(22050);
    }
    EXPECT_LT(level[1], 0.5 * level[0]);
}

// A buffer told another rate than the output's is heard for its length at that rate: the software mixer
// steps through it by the ratio, OpenAL plays it at the ratio's pitch.
TEST_F(Rendered, ABufferAtAnotherRateIsHeardForItsLengthAtThatRate) {
    std::vector<int16_t> tone = Tone(2205, 8000);
    struct Case {
        int kind;
        uint32_t rate;
        int heard;
    } cases[] = {{1, 44100, 1103}, {1, 11025, 4410}, {3, 44100, 1103}, {3, 11025, 4410}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind * 100000 + c.rate);
        std::string file = (dir_ / ("rate" + std::to_string(runs_++) + ".raw")).string();
        if (c.kind == 3) {
            audiodev_UseLoopback(true);
        } else {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
            setenv("SDL_DISKAUDIODELAY", "50", 1);
        }
        AudioDevice *device = audiodev_Open(c.kind, "");
        ASSERT_NE(device, nullptr);
        AudioBuffer *b = device->CreateBuffer(static_cast<uint32_t>(tone.size() * 2), 16, 1, 0);
        ASSERT_NE(b, nullptr);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_TRUE(b->Lock(0, b->Size(), &p1, &n1, &p2, &n2));
        std::memcpy(p1, tone.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        b->SetFrequency(c.rate);
        ASSERT_TRUE(b->Play(false));
        std::vector<int16_t> out;
        if (c.kind == 3) {
            out = Render(8820);
        } else {
            WaitFor([&] { return !b->IsPlaying(); });
            WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 16384 + 8192; });
        }
        delete b;
        audiodev_Close(device);
        if (c.kind == 3) {
            audiodev_UseLoopback(false);
        } else {
            std::ifstream in(file, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.resize(bytes.size() / 2);
            std::memcpy(out.data(), bytes.data(), out.size() * 2);
        }
        EXPECT_NEAR(Heard(out).Length(), c.heard, 4);
    }
}

} // namespace
