/*
 * Checks the mode loop through its trace output: a sink collects each traced name, so a test sets
 * a mode, takes a step and compares the list with what should have run. The sequencer state is
 * caught as play starts, because it has moved on by the time the step returns. The time test
 * report is checked separately, by filling the counters by hand and reading back the text written
 * to a temporary folder. Both fixtures work on program-wide globals, which SetUp and TearDown
 * reset around each test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/appstart.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "mission/mission.h"

namespace {

std::vector<std::string> Trace;
// The sequencer state when the game began (the sequencer moves it on at once).
int SeqAtPlay = -1;
// Copied during static initialization, before a SetUp has swapped the pointer, so that TearDown
// has the real sleep to put back.
void (*const DefaultSleep)(int) = game_SleepMs;

class ModeLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        // No mission an earlier test left is played, and the frames of what is played never wait.
        mission_Setup();
        Trace.clear();
        trace_Sink = [](const char *s) {
            // The list is checked before the name is appended, so the state is caught only when
            // game_Play is the very first name traced. If another name came first, SeqAtPlay would
            // stay at -1.
            if (Trace.empty() && std::string(s) == "game_Play") SeqAtPlay = SeqState;
            Trace.emplace_back(s);
        };
        DedicatedServer = false;
        TimeTestActive = false;
        SeqState = SEQ_NONE;
        SeqAtPlay = -1;
        game_SleepMs = [](int) {};
    }
    void TearDown() override {
        trace_Sink = nullptr;
        DedicatedServer = false;
        app_SetMode(APPMODE_MAIN_MENU);
        game_SleepMs = DefaultSleep;
    }
};

TEST_F(ModeLoop, SetModeKeepsThePrevious) {
    app_SetMode(APPMODE_MAIN_MENU);
    EXPECT_EQ(app_SetMode(APPMODE_CREDITS), APPMODE_MAIN_MENU);
    EXPECT_EQ(app_Mode(), APPMODE_CREDITS);
    EXPECT_EQ(app_PreviousMode(), APPMODE_MAIN_MENU);
}

TEST_F(ModeLoop, DedicatedServerPlaysAtOnce) {
    DedicatedServer = true;
    app_SetMode(APPMODE_MAIN_MENU);
    EXPECT_TRUE(app_ModeStep());
    EXPECT_EQ(SeqAtPlay, SEQ_NEW_GAME);
    ASSERT_FALSE(Trace.empty());
    EXPECT_EQ(Trace[0], "game_Play");
    // The whole list is searched, since the main menu must not run later in the same step either.
    for (const std::string &s : Trace)
        EXPECT_NE(s, "menu_RunMain");
}

TEST_F(ModeLoop, EachModeStartsItsSequence) {
    const std::pair<int, int> cases[] = {{APPMODE_NEW_GAME, SEQ_NEW_GAME},
                                         {APPMODE_RESTORE_GAME, SEQ_RESTORE_GAME},
                                         {APPMODE_PLAY_DEMO, SEQ_PLAY_DEMO},
                                         {APPMODE_TIME_TEST, SEQ_TIME_TEST}};
    for (auto [mode, seq] : cases) {
        Trace.clear();
        // A leftover count that the time test must clear before it plays; nothing is asked about
        // it in the other modes.
        TimeTestHistogram[5] = 7;
        app_SetMode(mode);
        EXPECT_TRUE(app_ModeStep());
        EXPECT_EQ(SeqAtPlay, seq) << mode;
        ASSERT_FALSE(Trace.empty()) << mode;
        EXPECT_EQ(Trace[0], "game_Play") << mode;
        if (mode == APPMODE_TIME_TEST) {
            EXPECT_EQ(TimeTestHistogram[5], 0);
        }
    }
}

TEST_F(ModeLoop, CreditsReturnToTheMainMenu) {
    app_SetMode(APPMODE_CREDITS);
    EXPECT_TRUE(app_ModeStep());
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_EQ(Trace, std::vector<std::string>{"credits_Run"});
}

TEST_F(ModeLoop, UnknownModesDoNothing) {
    // None of these values starts anything: the step still returns true and the mode stays as it
    // was set.
    for (int mode : {3, 4, 0, 42, -1}) {
        app_SetMode(mode);
        EXPECT_TRUE(app_ModeStep()) << mode;
        EXPECT_EQ(app_Mode(), mode);
    }
    EXPECT_TRUE(Trace.empty());
}

TEST_F(ModeLoop, QuitLeavesInOrder) {
    app_SetMode(APPMODE_QUIT);
    // The full loop runs here instead of a single step, so the test also needs APPMODE_QUIT to
    // make it return.
    app_ModeLoop();
    EXPECT_EQ(Trace,
              (std::vector<std::string>{"SoundManager::ShutDown", "multidll_Unload", "game_SetScreenMode"}));
}

TEST_F(ModeLoop, IdleStepPollsWhenActive) {
    app_IdleStep(1);
    EXPECT_EQ(Trace, std::vector<std::string>{"ddio_PollInput"});
    Trace.clear();
    app_IdleStep(0);
    EXPECT_TRUE(Trace.empty());
}

class TimeTestReport : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        dir = std::filesystem::temp_directory_path() / ("h3fps" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        app_ResetTimeTest();
        mem_StartHeap();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        BaseDirectory[0] = 0;
        app_ResetTimeTest();
    }
    std::string Report() {
        app_WriteTimeTestReport();
        std::ifstream f(dir / "fps.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(TimeTestReport, NoWholeSecondMeasured) {
    // After a reset the smallest rate still holds the largest int, 2147483647, and the average
    // must print as 0.00 although there are no seconds to divide by.
    char expect[128];
    std::snprintf(expect, sizeof expect, "0.00 Halvorn3 v%d.%d\n2147483647 Min\n0 Max\n",
                  ProgramVersion.major, ProgramVersion.minor);
    EXPECT_EQ(Report(), expect);
}

TEST_F(TimeTestReport, SecondsStopAtTheFirstEmptySlot) {
    // 50 frames over 2.0 seconds give the average of 25.00 looked for below.
    TimeTestFrames = 50;
    TimeTestSeconds = 2.0f;
    TimeTestMinFps = 20;
    TimeTestMaxFps = 30;
    TimeTestHistogram[0] = 99; // the first second is never written
    TimeTestHistogram[1] = 20;
    TimeTestHistogram[2] = 30;
    TimeTestHistogram[4] = 40; // after the empty slot 3: not written
    std::string r = Report();
    EXPECT_NE(r.find("25.00 Halvorn3"), std::string::npos) << r;
    EXPECT_NE(r.find("20 Min\n30 Max\n20 Second 1\n30 Second 2\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("40 Second"), std::string::npos) << r;
    EXPECT_EQ(r.find("99"), std::string::npos) << r;

    app_ResetTimeTest();
    TimeTestHistogram[2] = 30; // slot 1 empty ends the list at once
    EXPECT_EQ(Report().find("Second"), std::string::npos);
}

} // namespace
