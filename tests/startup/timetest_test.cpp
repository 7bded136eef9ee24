#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

// "halvorn3 -timetest" on the whole sample data set plays its demo to the end and reports the frame rates.
// The frame cap is lowered to 5 ms so that the demo's 900 frames take seconds, not a quarter minute.
TEST(TimeTest, PlaysTheSampleDemoAndWritesTheReport) {
    fs::path root = TestDirectory("h3timetest");
    fs::path data = root / "data";
    fs::create_directories(root);
    ProgramRun built = RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'");
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_TRUE(fs::is_regular_file(data / "demo" / "gg.dem"));

    ProgramRun r = RunProgram(root, data, "-timetest -framecap 200");
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream report(data / "fps.txt");
    ASSERT_TRUE(report) << r.output;
    double average = 0;
    std::string word;
    int lowest = -1, highest = -1;
    report >> average >> word;
    EXPECT_EQ(word, "Halvorn3");
    std::getline(report, word);
    report >> lowest >> word;
    EXPECT_EQ(word, "Min");
    report >> highest >> word;
    EXPECT_EQ(word, "Max");
    EXPECT_GT(average, 0);
    EXPECT_GT(highest, 0);
    EXPECT_LE(lowest, highest);
    // Every whole second the demo took after the first has its line: at most 200 frames a second, the
    // demo takes more than two.
    int seconds = 0, frames = 0, second = 0;
    while (report >> frames >> word >> second)
        seconds += word == "Second" && frames > 0;
    EXPECT_GE(seconds, 1);
    fs::remove_all(root);
}

// The demo plays with sound: the software mixer on SDL's disk driver, and the 3D buffers on OpenAL Soft's
// null output. The program ends on its own, its sound threads joined (under the sanitizers, with nothing
// leaked); what the disk driver took is the game's sound.
TEST(TimeTest, PlaysTheSampleDemoWithSound) {
    fs::path root = TestDirectory("h3timesound");
    fs::path data = root / "data";
    fs::create_directories(root);
    ProgramRun built = RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'");
    ASSERT_EQ(built.status, 0) << built.output;
    struct Case {
        int mixer;
        std::string environment;
    } cases[] = {
        {0, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + (root / "sound.raw").string() + "' "},
        {3, "ALSOFT_DRIVERS=null "},
    };
    for (const Case &c : cases) {
        std::string env = ProgramEnvironment(root);
        fs::remove_all(root / "config");
        ProgramRun seeded = RunCommand(root, env + H3_SEED);
        ASSERT_EQ(seeded.status, 0) << seeded.output;
        std::ofstream(root / "config" / "halvorn3" / "settings.txt", std::ios::app)
            << "\"SoundMixer\"=dword:0000000" << c.mixer << "\n";
        ProgramRun r = RunCommand(root, env + c.environment + H3_BINARY + " -setdir '" + data.string() +
                                            "' -timetest -framecap 200");
        EXPECT_EQ(r.status, 0) << c.mixer << "\n" << r.output;
        EXPECT_TRUE(fs::is_regular_file(data / "fps.txt")) << c.mixer;
        fs::remove(data / "fps.txt");
    }
    // The disk driver wrote what the mixer made, for as long as the demo ran.
    ASSERT_TRUE(fs::is_regular_file(root / "sound.raw"));
    EXPECT_GT(fs::file_size(root / "sound.raw"), 22050u * 4);
    // The ship's engine idles from the start, the demo's shots and hits rise above it, and the mix never
    // sits clipped for long.
    std::ifstream in(root / "sound.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    const size_t window = 2205; // a tenth of a second
    std::vector<double> loudness;
    for (size_t at = 0; (at + window) * 2 <= frames.size(); at += window) {
        double sum = 0;
        for (size_t i = 0; i < window; i++)
            sum += static_cast<double>(frames[2 * (at + i)]) * frames[2 * (at + i)];
        loudness.push_back(std::sqrt(sum / window));
    }
    ASSERT_GE(loudness.size(), 10u);
    // The capture starts with the device, before the level has loaded: the engine is what is heard first,
    // at its idle level, and it does not stop.
    size_t engine = 0;
    while (engine < loudness.size() && loudness[engine] < 1000)
        engine++;
    ASSERT_LT(engine + 2, loudness.size()) << "the engine is heard";
    EXPECT_GE(loudness[engine + 1], 1000) << "the engine keeps on";
    EXPECT_GE(loudness[engine + 2], 1000) << "the engine keeps on";
    const double idle = (loudness[engine] + loudness[engine + 1] + loudness[engine + 2]) / 3;
    EXPECT_GT(*std::max_element(loudness.begin(), loudness.end()), 1.3 * idle) << "louder while it fires";
    size_t run = 0, longest = 0;
    for (int16_t v : frames) {
        run = v >= 32767 || v <= -32767 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 64u) << "clipped";
    fs::remove_all(root);
}

} // namespace
