#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/codecsource.h"
#include "content/radio.h"
#include "runprogram.h"
#include "testdir.h"
#include "writers/ksfwriter.h"

namespace {

namespace fs = std::filesystem;

// Level 1's briefing comes first on the TelCom: the program runs in a window on Xvfb, where Space pages
// through the briefing (or cuts it short while it is read) and starts the level. The TelCom's own sounds
// come before the level's.
bool CanPageTheBriefing() {
    return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
}

// The real program starts the sample mission with the software mixer on SDL's disk driver, with the
// options given, and runs until fourteen seconds of sound are written; the capture's 16-bit stereo frames.
std::vector<int16_t> Capture(const fs::path &root, const std::string &options) {
    fs::path data = root / "data";
    fs::create_directories(root);
    ProgramRun built = RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'");
    EXPECT_EQ(built.status, 0) << built.output;
    const std::string env = ProgramEnvironment(root);
    ProgramRun seeded = RunCommand(root, env + H3_SEED);
    EXPECT_EQ(seeded.status, 0) << seeded.output;
    std::ofstream(root / "config" / "halvorn3" / "settings.txt", std::ios::app)
        << "\"SoundMixer\"=dword:00000000\n";
    const fs::path raw = root / "sound.raw";
    // Once the window is up, Space and Enter fourteen times, each pair taken by the program (its screenshot
    // shows it) before the next: the briefing's pages, the ship selection that follows it, then the level's
    // start. The capture then runs on to fourteen seconds of sound in all, and at least seven after the last
    // keys, so that the level's opening is heard whole however long the keys took.
    const std::string run =
        env + "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw.string() + "' " +
        H3_BINARY + " -setdir '" + data.string() + "' -launched -nointro -pilot tester -mission h3.mn3 " +
        options + " & pid=$!; " + ScreenshotSteps() + "size() { stat -c %s '" + raw.string() +
        "' 2>/dev/null || echo 0; }; " +
        "for i in $(seq 1 120); do xdotool search --name 'Halvorn 3' >/dev/null 2>&1 && break; "
        "sleep 0.5; done; " +
        "for i in $(seq 1 14); do kill -0 $pid 2>/dev/null || break; "
        "xdotool mousemove 320 240 key space Return; shot keys; done; " +
        "want=$(( $(size) + 617400 )); [ $want -lt 1234800 ] && want=1234800; " +
        "for i in $(seq 1 240); do [ \"$(size)\" -ge $want ] && break; kill -0 $pid 2>/dev/null || break; "
        "sleep 0.5; done; kill $pid 2>/dev/null; wait $pid";
    std::ofstream(root / "run.sh") << run << "\n";
    RunCommand(root, XvfbRun(root, "sh ./run.sh"));
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
}

// The first frame with sound.
size_t FirstHeard(const std::vector<int16_t> &frames) {
    size_t heard = 0;
    while (heard < frames.size() / 2 && frames[2 * heard] == 0 && frames[2 * heard + 1] == 0)
        heard++;
    return heard;
}

// The transmission as the decoder makes it, from its first sound.
std::vector<int16_t> Transmission() {
    std::vector<uint8_t> stream = h3writers::ksf_Encode(h3content::content_RadioSamples());
    const std::vector<int16_t> decoded = DecodeAll(stream).samples;
    size_t first = 0;
    while (first < decoded.size() && decoded[first] == 0)
        first++;
    return std::vector<int16_t>(decoded.begin() + static_cast<long>(first), decoded.end());
}

// The frame where the transmission's opening lines up best with what was heard.
size_t TransmissionAt(const std::vector<int16_t> &frames, const std::vector<int16_t> &radio) {
    const size_t heardFrames = frames.size() / 2;
    size_t at = 0;
    double best = -1;
    for (size_t i = 0; i + 2048 < heardFrames && radio.size() > 2048; i++) {
        double dot = 0;
        for (size_t k = 0; k < 2048; k += 4)
            dot += static_cast<double>(frames[2 * (i + k)]) * radio[k];
        if (dot > best) best = dot, at = i;
    }
    return at;
}

// Level 1's script streams the radio transmission as the level starts. Without music it is heard whole,
// as the decoder makes it, over the world's sounds (the ship's engine idles from the start).
TEST(LevelAudio, LevelOneOpensWithTheRadioTransmission) {
    if (!CanPageTheBriefing()) GTEST_SKIP() << "needs xvfb-run and xdotool to page through the briefing";
    fs::path root = TestDirectory("h3levelaudio");
    const std::vector<int16_t> frames = Capture(root, "-nomusic");
    ASSERT_GE(frames.size(), 2u * 22050 * 5) << "the program wrote too little sound";

    std::vector<uint8_t> stream = h3writers::ksf_Encode(h3content::content_RadioSamples());
    const std::vector<int16_t> decoded = DecodeAll(stream).samples;
    size_t first = 0;
    while (first < decoded.size() && decoded[first] == 0)
        first++;
    ASSERT_LT(first + 2048, decoded.size());
    ASSERT_LT(FirstHeard(frames), frames.size() / 2) << "nothing was heard";
    // The transmission is found where its opening lines up best with what was heard.
    const size_t heardFrames = frames.size() / 2;
    auto left = [&](size_t i) { return static_cast<double>(frames[2 * i]); };
    size_t heard = 0;
    double best = -1;
    for (size_t at = 0; at + 2048 < heardFrames; at++) {
        double dot = 0;
        for (size_t k = 0; k < 2048; k += 4)
            dot += left(at + k) * decoded[first + k];
        if (dot > best) best = dot, heard = at;
    }
    const size_t length = decoded.size() - first;
    ASSERT_GE(heardFrames - heard, length) << "the transmission was cut";
    // Whole and at its own volume: what is left once it is taken away does not follow it.
    double radio = 0, rest = 0, cross = 0;
    for (size_t i = 0; i < length; i++) {
        const double r = decoded[first + i], other = left(heard + i) - r;
        radio += r * r;
        rest += other * other;
        cross += r * other;
    }
    ASSERT_GT(radio, 0);
    EXPECT_LT(std::fabs(cross) / std::sqrt(radio * std::max(rest, 1.0)), 0.2)
        << "the transmission is changed";
    fs::remove_all(root);
}

// With music the level's theme plays from its start: the sound goes on after the transmission has ended,
// in stereo. A hand-over between two streams may leave a frame's gap, longer when the machine is busy, so
// nearly every tenth of a second holds sound, not every one.
TEST(LevelAudio, LevelOnePlaysItsThemeFromTheStart) {
    if (!CanPageTheBriefing()) GTEST_SKIP() << "needs xvfb-run and xdotool to page through the briefing";
    fs::path root = TestDirectory("h3levelmusic");
    const std::vector<int16_t> frames = Capture(root, "");
    ASSERT_GE(frames.size(), 2u * 22050 * 8) << "the program wrote too little sound";
    // The level starts after the TelCom: the transmission marks its start.
    const size_t heard = TransmissionAt(frames, Transmission());
    const size_t radio = h3content::content_RadioSamples().size();
    const size_t from = heard + radio + 2205, to = frames.size() / 2;
    ASSERT_LT(from + 22050 * 3, to) << "too little after the transmission";
    int silent = 0, wide = 0, blocks = 0;
    for (size_t b = from; b + 2205 <= to; b += 2205, blocks++) {
        bool sound = false, stereo = false;
        for (size_t i = b; i < b + 2205; i++) {
            sound = sound || frames[2 * i] != 0 || frames[2 * i + 1] != 0;
            stereo = stereo || frames[2 * i] != frames[2 * i + 1];
        }
        silent += !sound;
        wide += stereo;
    }
    EXPECT_LE(silent, blocks / 10) << "of " << blocks << " blocks";
    EXPECT_GE(wide, blocks - blocks / 10);
    fs::remove_all(root);
}

} // namespace
