#include <gtest/gtest.h>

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

// The real program starts the sample mission with the software mixer on SDL's disk driver. Level 1's script
// streams the radio transmission as the level starts: the first thing heard is the transmission, whole, as
// the decoder makes it. The program runs until ten seconds of sound are written, then it is stopped.
TEST(LevelAudio, LevelOneOpensWithTheRadioTransmission) {
    fs::path root = TestDirectory("h3levelaudio");
    fs::path data = root / "data";
    fs::create_directories(root);
    ProgramRun built = RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'");
    ASSERT_EQ(built.status, 0) << built.output;
    const std::string env = ProgramEnvironment(root);
    ProgramRun seeded = RunCommand(root, env + H3_SEED);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    std::ofstream(root / "config" / "halvorn3" / "settings.txt", std::ios::app)
        << "\"SoundMixer\"=dword:00000000\n";
    const fs::path raw = root / "sound.raw";
    const std::string run =
        env + "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw.string() + "' " + H3_BINARY + " -setdir '" +
        data.string() + "' -launched -nointro -mission sample.mn3 & pid=$!; " +
        "for i in $(seq 1 240); do s=$(stat -c %s '" + raw.string() +
        "' 2>/dev/null || echo 0); [ \"$s\" -ge 882000 ] && break; " +
        "kill -0 $pid 2>/dev/null || break; sleep 0.5; done; kill $pid 2>/dev/null; wait $pid";
    RunCommand(root, run);

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    ASSERT_GE(frames.size(), 2u * 22050 * 5) << "the program wrote too little sound";

    std::vector<uint8_t> stream = h3writers::ksf_Encode(h3content::content_RadioSamples());
    const std::vector<int16_t> decoded = DecodeAll(stream).samples;
    size_t first = 0;
    while (first < decoded.size() && decoded[first] == 0)
        first++;
    size_t heard = 0;
    while (heard < frames.size() / 2 && frames[2 * heard] == 0 && frames[2 * heard + 1] == 0)
        heard++;
    ASSERT_LT(heard, frames.size() / 2) << "nothing was heard";
    ASSERT_GE(frames.size() / 2 - heard, decoded.size() - first) << "the transmission was cut";
    for (size_t i = first; i < decoded.size(); i++) {
        const size_t at = 2 * (heard + i - first);
        ASSERT_EQ(frames[at], decoded[i]) << i;
        ASSERT_EQ(frames[at + 1], decoded[i]) << i;
    }
    fs::remove_all(root);
}

} // namespace
