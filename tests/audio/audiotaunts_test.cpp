/*
 * Waves are converted into ksf taunt files and the results decoded again, then playback is tried
 * under the conditions that permit or forbid it. The fixture gives each test its own directory
 * tree and points the global temporary and base directories at it, so conversion and lookup stay
 * inside. Conversion failures are told apart by taunts_LastErrorCode and must leave no destination
 * or temporary file. Playback depends on process-wide state, namely the permission switch, the
 * game mode and the player table, which the fixture resets around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

#include "audio/audiotaunts.h"
#include "audio/sndlib/lowlevel.h"
#include "audio/streamaudio/streamplayer.h"
#include "platform/audiodevice.h"
#include "writers/ksfwriter.h"
#include "audio/streamaudio/ksffile.h"
#include "codecsource.h"
#include "core/cfile/cfile.h"
#include "core/childprocess.h"
#include "core/mem/mem.h"
#include "game/gameshell.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "testdir.h"
#include "writers/wavwriter.h"

namespace fs = std::filesystem;
using namespace h3writers;

namespace {

// A 500 Hz sine of amplitude 8000 at 22,050 Hz, about 44 samples a period.
std::vector<int16_t> Tone(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 500 * i / 22050.0));
    return s;
}

// Binary mode keeps the bytes as stored; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds the test's directory and the global values to put back. Tests write below dir, which is
// removed at the end.
class Taunts : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        dir = TestDirectory("taunts");
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "base" / "custom" / "sounds");
        // The old paths are copied out before snprintf overwrites them, and TearDown copies them
        // back whole.
        std::memcpy(savedTemp, TempDirectory, sizeof savedTemp);
        std::memcpy(savedBase, BaseDirectory, sizeof savedBase);
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (dir / "tmp").c_str());
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", (dir / "base").c_str());
        taunts_SetAllowed(true);
        taunts_SetMinInterval(5.0f);
        savedMode = GameModeFlags;
        // The player table is global, so players left by an earlier test are wiped here.
        for (NetPlayer &p : multi_AllPlayers())
            p = multi_PlayerRecord(0, JOIN_STATE_NONE);
        GameModuleEvents = nullptr;
    }
    void TearDown() override {
        // Checked before the directory is removed, and for every test of the fixture, including
        // those whose conversion fails.
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the import leaves its temporary files behind";
        std::memcpy(TempDirectory, savedTemp, sizeof savedTemp);
        std::memcpy(BaseDirectory, savedBase, sizeof savedBase);
        GameModeFlags = savedMode;
        for (NetPlayer &p : multi_AllPlayers())
            p = multi_PlayerRecord(0, JOIN_STATE_NONE);
        GameModuleEvents = nullptr;
        taunts_SetAllowed(true);
        fs::remove_all(dir);
    }
    // Calls with the default name overwrite the same file, so a test that needs two waves at once
    // must name them.
    std::string Wav(const std::vector<uint8_t> &bytes, const char *name = "in.wav") {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(wav_Write(path, bytes));
        return path;
    }
    // Just builds the path. Conversion refuses an existing destination, so nothing may be created
    // here.
    std::string Out(const char *name = "taunt.h3o") const { return (dir / name).string(); }

    fs::path dir;
    char savedTemp[260], savedBase[260];
    uint32_t savedMode = 0;
};

TEST_F(Taunts, AnImportedWaveIsAKsfFileOfItsSamples) {
    const std::vector<int16_t> tone = Tone(5000);
    const std::string out = Out();
    ASSERT_TRUE(taunts_ConvertWave(Wav(wav_Build16(tone)).c_str(), out.c_str())) << taunts_LastErrorCode();
    EXPECT_EQ(taunts_LastErrorCode(), 0);
    KsfFile k;
    ASSERT_TRUE(k.OpenRead(out.c_str(), false));
    EXPECT_EQ(k.type, 0);
    EXPECT_EQ(k.compression, 1);
    EXPECT_EQ(k.format, 1);
    // Kept as peers read it: the bits per sample stood in the rate's place, so the rate code is 0.
    EXPECT_EQ(k.rate, 0);
    EXPECT_EQ(k.sample_count, 44100u);
    EXPECT_STREQ(k.name, "taunt.h3o");
    // The trailer is the last 128 bytes of the file and the stream is all that precedes it.
    EXPECT_EQ(k.data_length, fs::file_size(out) - 128);
    std::vector<uint8_t> data = ReadAll(out);
    // Cuts off the trailer, leaving what the decoder reads.
    data.resize(k.data_length);
    const Decoded d = DecodeAll(data);
    ASSERT_TRUE(d.opened);
    // Padded to the form 4k + 1.
    ASSERT_EQ(d.samples.size(), 5001u);
    double sig = 0, err = 0;
    // Skips the first 256 samples, where the codec's filters settle, and compares against the
    // input scaled by 0.97, the encoder's own input scale.
    for (size_t i = 256; i < tone.size(); i++) {
        sig += tone[i] * 0.97 * tone[i] * 0.97;
        err += (d.samples[i] - tone[i] * 0.97) * (d.samples[i] - tone[i] * 0.97);
    }
    EXPECT_GT(10 * std::log10(sig / err), 20.0);

    // 8-bit data become 16-bit samples and take rows of 8.
    std::vector<uint8_t> bytes(3000);
    // 8-bit waves are unsigned around 128, so this square wave alternates between 188 and 68 every
    // 32 samples.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(128 + (i % 64 < 32 ? 60 : -60));
    const std::string out8 = Out("eight.h3o");
    ASSERT_TRUE(taunts_ConvertWave(Wav(wav_Build8(bytes), "eight.wav").c_str(), out8.c_str()));
    std::vector<uint8_t> data8 = ReadAll(out8);
    // The low four bits hold L and the high four the low bits of R, whose remaining bits are in
    // the next byte: 8 | 8 << 4 = 0x88.
    EXPECT_EQ(data8[12], 0x88) << "L = 8 and R = 8";
    EXPECT_EQ(data8[13], 0);
    data8.resize(data8.size() - 128);
    EXPECT_EQ(DecodeAll(data8).samples.size(), 3001u);
}

TEST_F(Taunts, AnExistingDestinationFailsBeforeTheWaveIsRead) {
    const std::string out = Out();
    std::ofstream(out) << "mine";
    // The source is not a wave at all, so the destination code, not a wave error, proves which
    // check comes first.
    EXPECT_FALSE(taunts_ConvertWave(Wav({'n', 'o', 't'}).c_str(), out.c_str()));
    EXPECT_EQ(taunts_LastErrorCode(), TAUNT_ERR_DESTINATION_EXISTS);
    EXPECT_EQ(ReadAll(out).size(), 4u);
}

TEST_F(Taunts, UnusableWavesGiveTheirCodesAndLeaveNoFile) {
    const std::vector<int16_t> s = Tone(100);
    std::vector<uint8_t> data;
    // Wave data are little-endian, so the low byte goes first.
    for (int16_t v : s)
        data.push_back(static_cast<uint8_t>(v)), data.push_back(static_cast<uint8_t>(v >> 8));
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int code;
    };
    // The format values are tag, channels, rate and bits per sample; each of the first four cases
    // departs from 1, 1, 22050, 16 in one of them.
    const Case cases[] = {
        {"stereo", wav_Build16(s, {1, 2, 22050, 16}), TAUNT_ERR_NOT_MONO},
        {"44,100 Hz", wav_Build16(s, {1, 1, 44100, 16}), TAUNT_ERR_RATE},
        {"not PCM", wav_Build16(s, {3, 1, 22050, 16}), TAUNT_ERR_NOT_PCM},
        {"12 bits", wav_Build16(s, {1, 1, 22050, 12}), TAUNT_ERR_BITS},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TAUNT_ERR_NOT_RIFF},
        {"not WAVE", wav_Build({}, "WAVX"), TAUNT_ERR_NOT_WAVE},
        {"empty chunk", wav_Build({wav_FormatChunk({}), {"LIST", {}}, {"data", data}}), TAUNT_ERR_CHUNKS},
        {"data first", wav_Build({{"data", data}, wav_FormatChunk({})}), TAUNT_ERR_CHUNKS},
        {"two formats", wav_Build({wav_FormatChunk({}), wav_FormatChunk({}), {"data", data}}),
         TAUNT_ERR_CHUNKS},
        {"no data", wav_Build({wav_FormatChunk({})}), TAUNT_ERR_CHUNKS},
        {"chunk past the end",
         [&] {
             // Raises the data chunk's size field to 16,777,215 while just 200 bytes follow.
             std::vector<uint8_t> b = wav_Build16(s);
             b[40] = 0xFF, b[41] = 0xFF, b[42] = 0xFF;
             return b;
         }(),
         TAUNT_ERR_CHUNKS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same destination serves all the cases: a file left by one would make the next fail
        // with TAUNT_ERR_DESTINATION_EXISTS.
        const std::string out = Out();
        EXPECT_FALSE(taunts_ConvertWave(Wav(c.bytes).c_str(), out.c_str()));
        EXPECT_EQ(taunts_LastErrorCode(), c.code);
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_FALSE(taunts_ConvertWave((dir / "missing.wav").c_str(), Out().c_str()));
    EXPECT_EQ(taunts_LastErrorCode(), TAUNT_ERR_OPEN);
    EXPECT_FALSE(taunts_ConvertWave(nullptr, Out().c_str()));
    EXPECT_EQ(taunts_LastErrorCode(), TAUNT_ERR_OPEN);
    // The wave is good here; the missing parent directories make the creation fail.
    EXPECT_FALSE(taunts_ConvertWave(Wav(wav_Build16(s)).c_str(), (dir / "no" / "such" / "t.h3o").c_str()));
    EXPECT_EQ(taunts_LastErrorCode(), TAUNT_ERR_CREATE);
}

// The file-size limit lets the temporary files through and stops the destination's trailer.
TEST_F(Taunts, AFailedWriteLeavesNoDestinationAndARetryWorks) {
    // One silent sample keeps the stream well below 150 bytes, yet the stream and its 128-byte
    // trailer together exceed it.
    const std::string wav = Wav(wav_Build16({0}));
    const std::string out = Out();
    // The size limit and the signal setting apply to the whole process, so they are confined to a
    // child.
    ChildResult r = RunInChild([&] {
        // Exceeding the limit would otherwise kill the child by SIGXFSZ; ignored, the write fails
        // with an error the converter can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{150, 150};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = taunts_ConvertWave(wav.c_str(), out.c_str());
        // Exit code 7 is the expected file error, 1 an unexpected success and 2 a different error.
        _exit(ok ? 1 : taunts_LastErrorCode() == TAUNT_ERR_FILE ? 7 : 2);
    });
    EXPECT_TRUE(r.Exited(7)) << r.err;
    EXPECT_FALSE(fs::exists(out));
    // The parent has no limit, and the retry also needs the failed attempt to have removed its
    // destination.
    EXPECT_TRUE(taunts_ConvertWave(wav.c_str(), out.c_str()));
}

TEST_F(Taunts, ForbiddenTauntsPlayNothing) {
    const std::string taunt = (dir / "a.h3o").string();
    ASSERT_TRUE(ksf_Write(taunt, ksf_Encode(Tone(3000)), KsfTrailer{}));
    // Chosen before Open, so the sound library runs without real hardware.
    audiodev_UseFake(true);
    Ds3dSound ll;
    ASSERT_TRUE(ll.Open(0, nullptr, 8));
    stream_AttachSoundLib(&ll);
    taunts_SetAllowed(false);
    EXPECT_FALSE(taunts_IsAllowed());
    EXPECT_FALSE(taunts_PlayStream(taunt.c_str()));
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
    taunts_SetAllowed(true);
    EXPECT_TRUE(taunts_PlayStream(taunt.c_str()));
    EXPECT_EQ(oneshot_stream.state, STREAM_READY);
    EXPECT_EQ(oneshot_stream.volume, 0.5f);
    // The stream plays through ll, a local object, so it is closed and the streams shut down
    // before ll goes away.
    oneshot_stream.CloseFile();
    stream_CloseAll();
    ll.Close();
    audiodev_UseFake(false);
    // A negative interval reads back as 5 seconds, while 2.5 is kept as given.
    taunts_SetMinInterval(-1.0f);
    EXPECT_EQ(taunts_MinInterval(), 5.0f);
    taunts_SetMinInterval(2.5f);
    EXPECT_EQ(taunts_MinInterval(), 2.5f);
}

// The event handler captures nothing, so it reports through these globals: the number of events
// and the handle of the latest.
int Events = 0;
int EventHandle = 0;

TEST_F(Taunts, APlayersTauntPlaysOnlyWhenThePlayerIsPlaying) {
    // One byte is no playable stream, yet the call below returns true and raises its event, with a
    // handle of -1.
    std::ofstream((dir / "base" / "custom" / "sounds" / "t2.h3o").string()) << "x";
    GameModeFlags = GM_NETWORK;
    Events = 0;
    GameModuleEvents = [](int event, GameModuleEvent *record) {
        if (event == 1578) Events++, EventHandle = record->it_handle;
    };
    NetPlayer &p = NetPlayers[4];
    p.flags = NPF_CONNECTED;
    p.joinState = JOIN_STATE_PLAYING - 1;
    // Taunt number n uses customFiles[n + 1], so this is taunt 1, and taunt 0 looks at the empty
    // entry before it.
    std::strcpy(p.customFiles[2], "t2.h3o");
    EXPECT_FALSE(taunts_PlayForPlayer(4, 1)) << "join state 12";
    p.joinState = JOIN_STATE_PLAYING;
    EXPECT_FALSE(taunts_PlayForPlayer(4, 0)) << "no file for taunt 1";
    // Taunt 4 and player 32 lie outside their ranges and must be refused before any table is
    // indexed.
    EXPECT_FALSE(taunts_PlayForPlayer(4, 4));
    EXPECT_FALSE(taunts_PlayForPlayer(32, 1));
    EXPECT_EQ(Events, 0);
    EXPECT_TRUE(taunts_PlayForPlayer(4, 1));
    EXPECT_EQ(Events, 1);
    EXPECT_EQ(EventHandle, -1);
    // Names from the network stay inside the received files' directory.
    for (const char *bad : {"../t2.h3o", "sounds/t2.h3o", "..", "c:t2.h3o", "\\t2.h3o"}) {
        std::strcpy(p.customFiles[2], bad);
        EXPECT_FALSE(taunts_PlayForPlayer(4, 1)) << bad;
    }
    // The good name returns so that the game mode alone explains the next refusal.
    std::strcpy(p.customFiles[2], "t2.h3o");
    GameModeFlags = GM_NORMAL;
    EXPECT_FALSE(taunts_PlayForPlayer(4, 1));
    EXPECT_EQ(Events, 1);
}

} // namespace
