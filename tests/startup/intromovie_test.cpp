// The real program plays the sample intro at start, its sound heard on SDL's disk driver, and goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/movie/mvelib.h"
#include "core/mem/mem.h"
#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Memory {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

// Everything the player writes into its sound buffer, in order.
std::vector<uint8_t> Written;
class Capture : public MveSoundBuffer {
  public:
    explicit Capture(uint32_t n) : data_(n) {}
    uint32_t Size() override { return static_cast<uint32_t>(data_.size()); }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t **p1, uint32_t *b1, uint8_t **p2,
              uint32_t *b2) override {
        *p1 = data_.data() + offset;
        *b1 = std::min<uint32_t>(bytes, Size() - offset);
        *p2 = data_.data();
        *b2 = bytes - *b1;
        at_ = offset;
        n_ = bytes;
        return true;
    }
    void Unlock() override {
        for (uint32_t i = 0; i < n_; i++)
            Written.push_back(data_[(at_ + i) % data_.size()]);
    }
    bool Status(bool *playing, uint32_t *cursor) override {
        *playing = false;
        *cursor = 0;
        return true;
    }
    bool SetPosition(uint32_t) override { return true; }
    bool PlayLooping() override { return true; }
    bool Stop() override { return true; }

  private:
    std::vector<uint8_t> data_;
    uint32_t at_ = 0, n_ = 0;
};
class CaptureDevice : public MveSoundDevice {
  public:
    MveSoundBuffer *CreateBuffer(uint32_t bytes, int, int, int) override { return new Capture(bytes); }
};

// The intro's sound as the player decodes it.
std::vector<int16_t> IntroSamples(const fs::path &movie) {
    mem_StartHeap();
    Memory m{ReadBytes(movie)};
    MveSurface *screen = mvesurf_Create(640, 480, 16);
    CaptureDevice device;
    Written.clear();
    mvelib_Reset();
    mvelib_SetReadHook([](void *f, void *d, uint32_t n) {
        auto *mem = static_cast<Memory *>(f);
        if (mem->bytes.size() - mem->pos < n) return false;
        std::memcpy(d, mem->bytes.data() + mem->pos, n);
        mem->pos += n;
        return true;
    });
    mvelib_SetDrawObject(&m);
    mvelib_SetScreenSurface(screen);
    mvelib_UseSoundDevice(&device);
    mvelib_SetScreenLayout(640, 480, 480, 0, 0, 0, 0, 0, true);
    std::vector<int16_t> out;
    if (mvelib_BeginMovie(&m, -1, -1, 0) == 0)
        while (mvelib_StepMovie() == 0) {
        }
    mvelib_Reset();
    mvesurf_Free(screen);
    out.resize(Written.size() / 2);
    std::memcpy(out.data(), Written.data(), 2 * out.size());
    return out;
}

TEST(IntroMovie, TheProgramPlaysTheIntroWithItsSoundAndGoesOn) {
    fs::path root = TestDirectory("h3intro");
    fs::path data = root / "data";
    fs::create_directories(root);
    ProgramRun built = RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'");
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_TRUE(fs::is_regular_file(data / "movies" / "intro.mve"));
    const fs::path capture = root / "intro.raw";
    // Without the game's own sound only the movie opens the device, so the capture holds the intro alone;
    // the time test's demo after it shows the program went on.
    const std::string env = ProgramEnvironment(root);
    ProgramRun r =
        RunCommand(root, env + H3_SEED + " >/dev/null && " + env +
                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + capture.string() + "' " +
                             H3_BINARY + " -setdir '" + data.string() + "' -nosound -timetest -framecap 200");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_regular_file(data / "fps.txt")) << r.output;
    const std::vector<uint8_t> heard = ReadBytes(capture);
    // Three seconds of 16-bit stereo at 22,050 Hz, less what the start of the device takes.
    EXPECT_GT(heard.size(), 2u * 22050 * 4) << r.output;
    std::vector<int16_t> samples(heard.size() / 2);
    std::memcpy(samples.data(), heard.data(), 2 * samples.size());
    const std::vector<int16_t> expected = IntroSamples(data / "movies" / "intro.mve");
    ASSERT_GT(expected.size(), 22050u * 2);
    // The first sound heard is the intro's, sample for sample, for its first fifth of a second.
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        first++;
    size_t firstExpected = 0;
    while (firstExpected < expected.size() && expected[firstExpected] == 0)
        firstExpected++;
    ASSERT_LT(first, samples.size());
    const size_t n = 2 * 4410;
    ASSERT_GE(samples.size() - first, n);
    int same = 0;
    for (size_t i = 0; i < n; i++)
        same += samples[first + i] == expected[firstExpected + i];
    EXPECT_EQ(same, static_cast<int>(n));
    fs::remove_all(root);
}

} // namespace
