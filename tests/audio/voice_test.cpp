// The voice player and its queue of three.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "audio/streamaudio/streamplayer.h"
#include "audio/voice.h"
#include "soundfake.h"
#include "testdir.h"
#include "writers/ksfwriter.h"

namespace {

class VoicePlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        sound_ClearTables();
        VoiceAll = true;
        voice_Setup();
        chime = sound_TakeSoundSlot();
        std::strcpy(Sounds[chime].name, "Chime");
        sound.Start();
    }
    void TearDown() override {
        voice_Setup();
        VoiceAll = true;
        oneshot_stream.CloseFile();
        sound.Stop();
        sound_ClearTables();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Puts an entry at the place of the ring, as written last.
    void Queue(int at, const char *name, uint32_t flags) {
        std::strcpy(Voices.names[at], name);
        Voices.flags[at] = flags;
        Voices.used[at] = true;
        Voices.write = Voices.last = at;
    }
    // A spoken message of so many samples, as a ksf file.
    std::string Message(size_t samples) {
        dir = TestDirectory("voices");
        std::filesystem::create_directories(dir);
        std::vector<int16_t> tone(samples);
        for (size_t i = 0; i < samples; i++)
            tone[i] = static_cast<int16_t>(3000 + 2000 * std::sin(i * 0.05));
        const std::string path = (dir / "message.ksf").string();
        EXPECT_TRUE(h3writers::ksf_Write(path, h3writers::ksf_Encode(tone), h3writers::KsfTrailer{}));
        return path;
    }
    int chime = -1;
    GameSoundOnFake sound;
    std::filesystem::path dir;
};

TEST_F(VoicePlayer, WithVoicesOffOnlyAVoiceThatAlwaysPlaysIsHeard) {
    VoiceAll = false;
    voice_PlayNow("Chime", VF_SOUND);
    EXPECT_FALSE(voice_Playing());
    EXPECT_TRUE(GameSoundOnFake::Heard().empty());
    voice_PlayNow("Chime", VF_SOUND | VF_ALWAYS);
    EXPECT_TRUE(voice_Playing());
    std::vector<HeardSound> heard = GameSoundOnFake::Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].sound, chime);
    EXPECT_TRUE(heard[0].playing);
    EXPECT_FLOAT_EQ(heard[0].slot_volume, 0.5f);
}

TEST_F(VoicePlayer, AStreamThatCannotOpenIsClearedAtTheNextFrame) {
    voice_PlayNow("nosuchfile.osf", 0);
    EXPECT_TRUE(voice_Playing());
    EXPECT_EQ(voice_StreamHandle(), -1);
    EXPECT_EQ(voice_SoundHandle(), -1);
    voice_Frame();
    EXPECT_FALSE(voice_Playing());
}

TEST_F(VoicePlayer, TheQueueGivesItsEntriesInOrderAndAPartialClearKeepsIt) {
    Queue(0, "first", VF_SOUND);
    Queue(1, "removable", VF_SOUND | VF_REMOVABLE);
    Queue(2, "last", 0);
    Voices.read = 2; // the next entry is 0
    Voices.full = true;
    Voices.Clear(true);
    EXPECT_FALSE(Voices.full);
    char name[260];
    uint32_t flags;
    ASSERT_TRUE(Voices.Pop(name, &flags));
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(flags, uint32_t{VF_SOUND});
    EXPECT_NE(Voices.last, 255);
    ASSERT_TRUE(Voices.Pop(name, &flags));
    EXPECT_STREQ(name, "last");
    EXPECT_EQ(Voices.last, 255); // the last one added has gone
    EXPECT_FALSE(Voices.Pop(name, &flags));

    // The frame takes the next entry once nothing plays.
    Queue(0, "Chime", VF_SOUND);
    Voices.read = 2;
    voice_Frame();
    EXPECT_EQ(GameSoundOnFake::Heard().size(), 1u);
    // While its sound plays the voice stays; once the sound is gone the frame lets it go.
    voice_Frame();
    EXPECT_TRUE(voice_Playing());
    GameSound.CutSound(voice_SoundHandle());
    voice_Frame();
    EXPECT_FALSE(voice_Playing());
    Voices.Clear(false);
    EXPECT_EQ(Voices.last, 255);
    EXPECT_FALSE(Voices.Pop(name, &flags));
}

// A streamed voice starts only at the frame's stream service, and its handle is the sound library's: the
// voice stays while the library plays its stream and goes when the stream has played out.
TEST_F(VoicePlayer, AQueuedStreamVoicePlaysToItsEnd) {
    const std::string path = Message(3000);
    Queue(0, path.c_str(), 0);
    Voices.read = 2;
    voice_Frame();
    ASSERT_TRUE(voice_Playing());
    ASSERT_GE(voice_StreamHandle(), 0);
    GameSound.FrameStart(0);
    GameSound.FrameFinish();
    const int handle = stream_SoundHandleOf(voice_StreamHandle());
    ASSERT_GE(handle, 0) << "the stream started at the frame";
    auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
    LowLevelSlot *slot = ll->SlotOf(handle);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->buffer, nullptr);
    AudioBuffer *buffer = slot->buffer;
    int turns = 0;
    for (; turns < 40 && ll->IsBufferPlaying(handle); turns++) {
        voice_Frame();
        ASSERT_TRUE(voice_Playing()) << "cut at turn " << turns;
        // Half a ring plays between two frames.
        buffer->play_cursor = (turns % 2) ? 0 : buffer->Size() / 2 + 4;
        for (uint8_t pass = 0; pass < 4; pass++)
            ds3d_StreamPass(pass);
        GameSound.FrameStart(0);
        GameSound.FrameFinish();
    }
    EXPECT_GE(turns, 2);
    EXPECT_FALSE(ll->IsBufferPlaying(handle)) << "the stream played out";
    voice_Frame();
    EXPECT_FALSE(voice_Playing());
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
}

} // namespace
