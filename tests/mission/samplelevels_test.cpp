// The sample mission played from one level into the next, as the sequencer plays it.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/sndlib/lowlevel.h"
#include "audio/sndlib/soundmanager.h"
#include "core/discfile.h"
#include "core/trace.h"
#include "platform/audiodevice.h"
#include "writers/kgfwriter.h"

#include "samplemission.h"

namespace {

class SampleLevels : public SampleMissionTest {
  protected:
    // The files the page-in read, counted up to the route tables' check that follows it; -1 until a
    // page-in has run.
    static inline int Paged = -1;
    static void CountThePageIn() {
        static bool inPageIn;
        inPageIn = false;
        Paged = -1;
        trace_Sink = [](const char *stage) {
            ReadResults(stage);
            if (std::strcmp(stage, "gameseq_PageInLevel") == 0) inPageIn = true;
            if (inPageIn && std::strcmp(stage, "boa_RecomputeIfChanged") == 0) {
                Paged = PagedInFiles;
                inPageIn = false;
            }
        };
    }
};

TEST_F(SampleLevels, ShieldsAndEnergyAboveFullCarryIntoTheNextLevel) {
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_NewGame();
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_NE(PlayerObject, nullptr);
    PlayerObject->shields = 150;
    Players[LocalPlayer].energy = 180;
    gameseq_EndLevel(1);
    gameseq_NextLevel();
    ASSERT_EQ(Current_mission.cur_level, 2);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_NE(PlayerObject, nullptr);
    EXPECT_EQ(PlayerObject->shields, 150.0f);
    EXPECT_EQ(Players[LocalPlayer].energy, 180.0f);

    // Full or less is not carried: the next level starts at full.
    PlayerObject->shields = 60;
    Players[LocalPlayer].energy = 70;
    gameseq_EndLevel(0);
    ASSERT_TRUE(gameseq_LoadLevel());
    EXPECT_EQ(PlayerObject->shields, 100.0f);
    EXPECT_EQ(Players[LocalPlayer].energy, 100.0f);

    // What a game's last level left over does not go into a new game.
    PlayerObject->shields = 150;
    gameseq_EndLevel(1);
    gameseq_NewGame();
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    EXPECT_EQ(PlayerObject->shields, 100.0f);
}

TEST_F(SampleLevels, TheLoadingBarCountsWhatThePageInReads) {
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_NewGame();
    CountThePageIn();
    for (int level : {1, 2}) {
        Paged = -1;
        gameseq_SetLevel(level);
        ASSERT_TRUE(gameseq_LoadLevel()) << level;
        EXPECT_GT(LevelItemTotal, 0) << level;
        EXPECT_EQ(Paged, LevelItemTotal) << level;
        gameseq_EndLevel(0);
    }
    trace_Sink = nullptr;
}

// With the sound library running the page-in reads the level's samples too: the bar's total takes them
// in, and the count of files read reaches it.
TEST_F(SampleLevels, TheLoadingBarCountsTheSamplesThePageInReads) {
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_NewGame();
    CountThePageIn();
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    const int silentTotal = LevelItemTotal;
    gameseq_EndLevel(0);

    struct SoundOn {
        SoundOn() {
            audiodev_UseFake(true);
            GameSound.StartUp(nullptr, MIXER_DS3D, 1, 0);
        }
        ~SoundOn() {
            GameSound.ShutDown(false);
            audiodev_UseFake(false);
        }
    } soundOn;
    ASSERT_TRUE(GameSound.IsReady());
    // Twice: the level's end gives the samples back, so the next start reads them again.
    for (int pass = 0; pass < 2; pass++) {
        Paged = -1;
        ASSERT_TRUE(gameseq_LoadLevel()) << pass;
        EXPECT_GT(LevelItemTotal, silentTotal) << pass;
        EXPECT_EQ(Paged, LevelItemTotal) << pass;
        gameseq_EndLevel(0);
    }
    trace_Sink = nullptr;
}

} // namespace

// The data set's missions as New game plays them: pilot training opens on its briefing, and in the campaign
// every level's movie is found where the campaign's movies are looked for.
TEST_F(SampleLevels, TrainingHasABriefingAndTheCampaignsMoviesAreFound) {
    for (const char *file : {"training.mn3", "h3.mn3", "h3voice1.hog"})
        for (const h3content::Item &item : h3content::content_Manifest()) {
            if (item.name == std::string("missions/") + file) {
                ASSERT_TRUE(h3writers::SaveBytes((dir / "missions" / file).string(), item.build()));
            }
        }
    ASSERT_TRUE(mission_ParseMsn("training.mn3"));
    ASSERT_GE(Current_mission.num_levels, 1);
    const char *briefing = Current_mission.levels[0].briefing;
    ASSERT_TRUE(briefing && briefing[0]);
    CFILE *script = cfile_OpenFile(briefing, "rb");
    EXPECT_NE(script, nullptr) << briefing;
    if (script) cfile_CloseFile(script);

    ASSERT_TRUE(mission_ParseMsn("h3.mn3"));
    ASSERT_EQ(Current_mission.num_levels, 2);
    for (int i = 0; i < Current_mission.num_levels; i++) {
        const MissionLevel &level = Current_mission.levels[i];
        int movies = 0;
        for (const char *movie : {level.intro_movie, level.end_movie}) {
            if (!movie || !movie[0]) continue;
            movies++;
            const char *path = app_FindDiscFile(movie);
            ASSERT_NE(path, nullptr) << movie;
            CFILE *f = cfile_OpenFile(path, "rb");
            ASSERT_NE(f, nullptr) << movie << " as " << path;
            // What opens is a movie: the player's own header.
            char header[20] = {};
            EXPECT_EQ(cfile_ReadBlock(header, sizeof header, f), static_cast<int>(sizeof header)) << movie;
            EXPECT_EQ(std::string(header, sizeof header), std::string("Tovramund MVE File\x1a\0", 20))
                << movie;
            cfile_CloseFile(f);
        }
        EXPECT_GT(movies, 0) << "level " << i + 1 << " has a movie";
    }
}
