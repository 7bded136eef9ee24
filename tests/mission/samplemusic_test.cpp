// The sample mission's music in-process: level 1 takes its theme from its SCORE line and plays the mine's
// idle section; a death turns it to the sting and living again back; the exit goal's region request moves it
// past the exit; the level's end drops it. The streams play on the sound library's fake device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/music/music.h"
#include "audio/music/sequencer.h"
#include "audio/sndlib/lowlevel.h"
#include "audio/streamaudio/streamplayer.h"
#include "core/clock.h"
#include "game/gameframe.h"
#include "mission/scriptsafe.h"
#include "objects/objectflags.h"
#include "platform/audiodevice.h"
#include "samplemission.h"

namespace {

class SampleMusic : public SampleMissionTest {
  protected:
    void SetUp() override {
        SampleMissionTest::SetUp();
        audiodev_UseFake(true);
        ASSERT_TRUE(ll.Open(0, nullptr, 8));
        stream_AttachSoundLib(&ll);
        music_Allow(true);
        music_ChangeVolume(1.0f);
    }
    void TearDown() override {
        music_FinishTheme();
        music_Allow(false);
        stream_CloseAll();
        stream_AttachSoundLib(nullptr);
        ll.Close();
        audiodev_UseFake(false);
        SampleMissionTest::TearDown();
    }
    // A game frame's sound: the stream service, the frame's music, a frame of mixing.
    void Frame() {
        stream_ServiceAll();
        FrameDuration = 0.05f;
        game_MusicFrame();
        std::vector<int16_t> out(2 * 1102);
        ds3d_MixSamples(out.data(), static_cast<uint32_t>(out.size() * 2));
    }
    std::string Playing() {
        const char *f = theme_sequencer.PlayingInfo(nullptr);
        return f ? f : "";
    }
    // Frames until the music plays the file, at most the count; how many it took, -1 when it never did.
    int Until(const std::string &file, int frames) {
        for (int i = 0; i < frames; i++) {
            Frame();
            if (Playing() == file) return i + 1;
        }
        return -1;
    }

    Ds3dSound ll;
};

TEST_F(SampleMusic, LevelOnePlaysItsThemeThroughDeathAndPastTheExit) {
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_NewGame();
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_TRUE(music_Active()) << "the theme named by SCORE";
    ASSERT_TRUE(theme_sequencer.loaded);
    ASSERT_GT(Until("mine1.ksf", 5), 0);
    EXPECT_EQ(music_CurrentRegion(), 0);
    EXPECT_GT(Until("mine2.ksf", 80), 0) << "the idle section's second stream";
    EXPECT_GT(Until("mine1.ksf", 80), 0) << "and round again";

    Players[LocalPlayer].flags |= PF_DEAD;
    EXPECT_GT(Until("sting.ksf", 3), 0);
    EXPECT_EQ(music_SongType(), SONG_DEATH);
    Players[LocalPlayer].flags &= ~PF_DEAD;
    EXPECT_GT(Until("mine1.ksf", 3), 0);
    EXPECT_EQ(music_SongType(), SONG_IDLE);

    // Once the exit goal is complete the level script asks for the region past the exit through the
    // script action (this in-process start does not load the level's module, so the test makes its call).
    ScriptSafeRecord record{};
    record.index = 1;
    scriptsafe_Perform(156, &record);
    EXPECT_EQ(music_RequestedRegion(), 1);
    EXPECT_EQ(music_CurrentRegion(), 0) << "taken at the next switch point";
    EXPECT_GT(Until("outpost.ksf", 200), 0);
    EXPECT_EQ(music_CurrentRegion(), 1);
    EXPECT_EQ(music_RequestedRegion(), -1);

    gameseq_EndLevel(1);
    gameseq_CleanUpLevel();
    EXPECT_FALSE(music_Active());
    EXPECT_FALSE(theme_sequencer.loaded);
    EXPECT_EQ(theme_sequencer.slots[0].player.State(), STREAM_CLOSED);
    EXPECT_EQ(theme_sequencer.slots[1].player.State(), STREAM_CLOSED);
}

} // namespace
