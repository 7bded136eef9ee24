// The voice player and its queue of three.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "audio/voice.h"
#include "soundfake.h"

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
        sound.Stop();
        sound_ClearTables();
    }
    // Puts an entry at the place of the ring, as written last.
    void Queue(int at, const char *name, uint32_t flags) {
        std::strcpy(Voices.names[at], name);
        Voices.flags[at] = flags;
        Voices.used[at] = true;
        Voices.write = Voices.last = at;
    }
    int chime = -1;
    GameSoundOnFake sound;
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

} // namespace
