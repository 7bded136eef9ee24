// The screens around a level: the credits' scroll and the results page, on the headless harness whose
// clock only sleeps move.
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <string>

#include "content/screens.h"
#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/app/appshell.h"
#include "core/localization.h"
#include "platform/signals.h"
#include "content/strings.h"
#include "core/trace.h"
#include "frontend/pilotprofile.h"
#include "frontend/credits.h"
#include "frontend/newui/newuicore.h"
#include "frontend/results.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "mission/levelgoal.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/player.h"
#include "uiharness.h"

namespace {

// Gives each test the same starting state: a single-player menu at 640 by 480, no goals, cleared
// player records and difficulty 2. These are globals shared with other tests, so TearDown resets
// them or puts back the saved value.
class Screens : public UiHarness {
  public:
    FontHandle SavedBig = -1, SavedBriefing = -1;
    int SavedDifficulty = 1;
    // Runs each time the results page reports that it is waiting, which lets a test act from
    // inside the blocking results_Show call. It is static because the trace sink captures nothing
    // and could not reach a member of the fixture.
    static inline std::function<void()> AtWait;

    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        // An earlier test may have left its screen's frame callback (entering the menu screen sets one).
        newui_ResetFrameState();
        SavedBig = BBRIEFING_FONT;
        SavedBriefing = BRIEFING_FONT;
        // Both fonts become the harness's font, so the scroll time can be worked out from the line
        // height of Font.
        BBRIEFING_FONT = BRIEFING_FONT = Font;
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(Dir.c_str(), nullptr));
        ASSERT_TRUE(
            h3writers::SaveBytes(Dir + "/CreditsBackground.tga", h3content::content_CreditsBackground()));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/h3.str", h3content::content_MainStringTable()));
        // The old table is dropped first, so the strings come from the h3.str just written. That
        // file and the search directory must both be in place before the load.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        ScreenMode = SM_MENU;
        ScreenWidth = 640;
        ScreenHeight = 480;
        GameModeFlags = 0;
        NetIsClient = false;
        DedicatedServer = false;
        SavedDifficulty = CurrentPilot.DifficultyLevel();
        CurrentPilot.ChangeDifficulty(2);
        GameClock = 0;
        LevelGoals.ClearAll();
        object_InitTable();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        LocalPlayer = 0;
        AtWait = nullptr;
        trace_Sink = [](const char *stage) {
            if (std::strcmp(stage, "results_WaitForPlayer") == 0 && AtWait) AtWait();
        };
    }
    void TearDown() override {
        trace_Sink = nullptr;
        AtWait = nullptr;
        CurrentPilot.ChangeDifficulty(SavedDifficulty);
        // Tests that call credits_ReadFile without credits_Run may still hold a list here.
        credits_FreeList();
        loc_FreeMainTable();
        LevelGoals.ClearAll();
        object_InitTable();
        GameModeFlags = 0;
        NetIsClient = false;
        DedicatedServer = false;
        ScreenMode = SM_NULL;
        newui_ResetFrameState();
        cfile_ClearSearchDirs();
        BBRIEFING_FONT = SavedBig;
        BRIEFING_FONT = SavedBriefing;
        UiHarness::TearDown();
    }

    void WriteFile(const char *name, const std::string &text) {
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + name, std::vector<uint8_t>(text.begin(), text.end())));
    }
    // Entries before the end entry.
    static int Entries() {
        int n = 0;
        // The first entry is CreditsList itself and not something it points to, so an empty list
        // is one whose head is already the end entry, and the count is 0.
        for (const CreditEntry *e = &CreditsList; e && e->kind != CREDIT_END; e = e->next)
            n++;
        return n;
    }
    // Index 0 is the first line taken from the file, after the blank lead-in. Negative indices
    // reach into the lead-in, down to -CREDITS_LEAD_IN for the head, and an index past the end
    // gives null.
    static const CreditEntry *Line(int i) {
        const CreditEntry *e = &CreditsList;
        for (int k = 0; k < CREDITS_LEAD_IN + i && e; k++)
            e = e->next;
        return e;
    }
};

TEST_F(Screens, CreditLinesAndTheirColours) {
    // Fourteen lines make seven entries. The lines starting with $, ^, ; and * add none, the empty
    // line adds a blank, and "eNd here" stops the reading in spite of its mixed case and trailing
    // word. "$10 20" lacks a third number and leaves the colour alone, while "$300 -5 16" is
    // clamped to 255, 0, 16, which is 0xFF0010. The ^ line changes only the highlight colour, so
    // the last line still has the colour set by $.
    WriteFile("GameCredits.txt", "plain\n"
                                 "!bright\n"
                                 "$10 20\n"
                                 "after two numbers\n"
                                 "$300 -5 16\n"
                                 "after clamped\n"
                                 "^1 2 3\n"
                                 "!tinted\n"
                                 ";a comment\n"
                                 "*1 2 3 4 5.5\n"
                                 "\n"
                                 "the last line\n"
                                 "eNd here\n"
                                 "never\n");
    ASSERT_TRUE(credits_ReadFile("GameCredits.txt"));
    ASSERT_EQ(Entries(), CREDITS_LEAD_IN + 7);
    for (int i = 0; i < CREDITS_LEAD_IN; i++)
        EXPECT_EQ(Line(i - CREDITS_LEAD_IN)->kind, CREDIT_BLANK);
    struct Want {
        uint8_t kind;
        uint32_t color;
        const char *text;
    } want[] = {
        {CREDIT_NORMAL, 0x0080FF, "plain"},
        {CREDIT_HIGHLIGHT, 0xFFFFFF, "bright"},
        {CREDIT_NORMAL, 0x0080FF, "after two numbers"},
        {CREDIT_NORMAL, 0xFF0010, "after clamped"},
        {CREDIT_HIGHLIGHT, 0x010203, "tinted"},
        {CREDIT_BLANK, 0, nullptr},
        {CREDIT_NORMAL, 0xFF0010, "the last line"},
    };
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        const CreditEntry *e = Line(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, want[i].kind);
        // A blank entry's colour is not compared; the 0 in the table only fills the place.
        if (want[i].kind != CREDIT_BLANK) {
            EXPECT_EQ(e->color, want[i].color);
        }
        if (want[i].text) {
            EXPECT_STREQ(e->text, want[i].text);
        }
    }
    EXPECT_EQ(Line(7)->kind, CREDIT_END);
    // A missing file opens nothing and leaves an empty list.
    EXPECT_FALSE(credits_ReadFile("absent.txt"));
    EXPECT_EQ(Entries(), 0);
}

TEST_F(Screens, CreditsScrollAt22PixelsASecondUntilTheLeadInHasPassed) {
    // "END" first: only the background, until the 27 blank lines have scrolled away.
    WriteFile("GameCredits.txt", "END\nnot shown\n");
    uint32_t begin = NowMs;
    credits_Run();
    float seconds = (NowMs - begin) / 1000.0f;
    // The lead-in's height in pixels divided by the speed. With 27 lines and 22 pixels a second, a
    // font 22 pixels high would take 27 seconds.
    float expected = CREDITS_LEAD_IN * grfont_LineHeight(Font) / CREDITS_PIXELS_PER_SECOND;
    EXPECT_NEAR(seconds, expected, 0.05f);
    EXPECT_EQ(Entries(), 0) << "the list is freed";
}

TEST_F(Screens, AKeyLeavesTheCreditsAtOnceWithNoKeyLeft) {
    WriteFile("GameCredits.txt", "a line\n");
    // Two whole key presses are queued although one is enough to leave. The second must be gone as
    // well, or the next screen would take it as its own input.
    ddio_KeyEvent(KEY_SPACEBAR, true);
    ddio_KeyEvent(KEY_SPACEBAR, false);
    ddio_KeyEvent(KEY_ENTER, true);
    ddio_KeyEvent(KEY_ENTER, false);
    uint32_t begin = NowMs;
    credits_Run();
    EXPECT_LE(NowMs - begin, 20u);
    EXPECT_EQ(ddio_NextQueuedKey(), 0);
}

TEST_F(Screens, DamagedCreditFilesReadWithoutHarm) {
    // The fixed seed gives the same 200 files in every run, so a failing round can be repeated by
    // its number.
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; round++) {
        std::string text;
        int length = static_cast<int>(rng() % 2000);
        // The length counts pieces and not bytes, since some pieces are whole strings. About half
        // of the pieces are a random byte, which can be zero, and WriteFile keeps such bytes
        // because it copies by the string's length.
        for (int i = 0; i < length; i++) {
            switch (rng() % 8) {
            case 0:
                text += '\n';
                break;
            case 1:
                // The first two numbers are too large for a 32-bit integer, so the colour parser
                // meets overflow in both directions.
                text += "$99999999999999999999 -99999999999 7";
                break;
            case 2:
                text += "^";
                break;
            case 3:
                text += "!";
                break;
            default:
                text += static_cast<char>(rng() % 256);
                break;
            }
        }
        if (round % 3 == 0) text += std::string(500, 'x'); // a long last line without a newline
        WriteFile("GameCredits.txt", text);
        // Any file that can be opened counts as read, even an empty one, which a length of 0 can
        // produce.
        ASSERT_TRUE(credits_ReadFile("GameCredits.txt")) << round;
        for (const CreditEntry *e = &CreditsList; e; e = e->next)
            if (e->text) {
                ASSERT_LE(std::strlen(e->text), size_t(CREDITS_LINE_LENGTH));
            }
        credits_FreeList();
    }
}

// The program asked to end (SIGTERM, as a closed window asks) while a screen waits: each ends within a
// second, in a process of its own, on the machine's clock.
TEST_F(Screens, TheResultsAndTheCreditsEndOnTheProgramsQuit) {
    // Two hundred lines keep the credits scrolling well past the second allowed, so they cannot
    // pass by simply reaching their end.
    std::string lines;
    for (int i = 0; i < 200; i++)
        lines += "a line of the credits\n";
    WriteFile("GameCredits.txt", lines);
    // The write end of the pipe in the child, or -1 when there is nothing to report. It is static,
    // as Running is, so that the captureless trace sink can use it.
    static int Report = -1;
    struct Case {
        const char *screen, *waiting; // the stage at which the screen waits for its player
        void (*run)();
    } cases[] = {
        {"results", "results_WaitForPlayer", [] { results_Show(true); }},
        {"credits", "SoundManager::FrameStart", [] { credits_Run(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        static const Case *Running;
        Running = &c;
        // The child sends one byte at each of two moments: "w" when its screen first waits for the
        // player, and "e" once the screen has returned.
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        pid_t child = fork();
        if (child == 0) {
            close(pipes[0]);
            Report = pipes[1];
            // The signal handling has to be set up before "w" goes out, because the parent answers
            // that byte with SIGTERM. Under the default action the child would die without sending
            // "e".
            plat_WatchQuitSignals();
            // The child inherits the harness's clock, which moves only on sleeps. It goes back to
            // the real one, since the parent measures the second in real time.
            timer_SetSource(nullptr);
            timer_Reset();
            GameApp = new GameAppShell("test", 0, nullptr);
            GameApp->Active = true;
            trace_Sink = [](const char *stage) {
                if (Report >= 0 && std::strcmp(stage, Running->waiting) == 0) {
                    (void)!write(Report, "w", 1);
                    // The stage can be traced again while the screen waits. Reporting it once
                    // keeps a second "w" from being read where the parent expects "e".
                    Report = -1;
                }
            };
            Running->run();
            (void)!write(pipes[1], "e", 1);
            // _exit skips the exit handlers and the flushing of buffers copied from the parent, so
            // the child does not print or clean up a second time for the test program.
            _exit(0);
        }
        // With the parent's copy of the write end closed, a child that dies closes the pipe for
        // good. The poll then returns at once, instead of running to its limit.
        close(pipes[1]);
        char got = 0;
        pollfd waiting{pipes[0], POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 30000), 1) << "the screen comes up";
        ASSERT_EQ(read(pipes[0], &got, 1), 1);
        EXPECT_EQ(got, 'w');
        kill(child, SIGTERM);
        pollfd ended{pipes[0], POLLIN, 0};
        // A closed pipe also makes poll return 1, but read then gives 0, so the byte itself must
        // arrive and be "e" for the screen to count as ended.
        bool within = poll(&ended, 1, 1000) == 1 && read(pipes[0], &got, 1) == 1 && got == 'e';
        EXPECT_TRUE(within) << "the screen ends within a second of SIGTERM";
        // SIGKILL cannot be caught, so the waitpid below is sure to finish even when the screen
        // ignored SIGTERM.
        if (!within) kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(pipes[0]);
    }
}

// The results page ------------------------------------------------------------------------------------------

void AddGoals(int count, bool listed = true) {
    // Goal 0 is the completed one and the rest stay open, which the page test uses to see both
    // status texts. Without the TelCom flag the goals are enabled but should not be listed.
    for (int i = 0; i < count; i++) {
        int g = LevelGoals.AddGoal(false);
        GoalEntry *goal = LevelGoals.Goal(g);
        goal->AssignTitle(("Goal " + std::to_string(i)).c_str());
        goal->StateFlags(0, listed ? LGF_ENABLED | LGF_TELCOM_SHOWN : LGF_ENABLED, true, false);
        if (i == 0) goal->StateFlags(0, LGF_COMPLETED, true, false);
    }
}

TEST_F(Screens, TheStatisticsPageLinesMoveForPenaltiesAndGoals) {
    struct Case {
        int penalties, goals;
        bool listed;
        // The line numbers expected on the page, with -1 for no heading. A penalty line goes in at
        // 8 and pushes what follows down by two, so shields move from 8 to 10, the heading from 14
        // to 16 and the first goal from 16 to 18.
        int shields, heading, firstGoal, goalLines;
    } cases[] = {
        {0, 0, true, 8, -1, -1, 0},  // no goals: no heading
        {0, 3, false, 8, -1, -1, 0}, // goals not shown on the TelCom are not results either
        {0, 2, true, 8, 14, 16, 2},
        {3, 7, true, 10, 16, 18, 2}, // only two of seven fit below line 20
    };
    for (const Case &c : cases) {
        // The trace number joins both inputs: 307 means three penalties and seven goals.
        SCOPED_TRACE(c.penalties * 100 + c.goals);
        LevelGoals.ClearAll();
        AddGoals(c.goals, c.listed);
        Players[0].penalty_kills = static_cast<int16_t>(c.penalties);
        Players[0].kills = 4;
        Players[0].score = 1234;
        // 125.7 seconds is shown as "2:05": two full minutes and five seconds, with the fraction
        // dropped.
        GameClock = 125.7f;
        results_BuildStats();
        const ResultsLine *l = Results.lines;
        EXPECT_STREQ(l[0].label, loc_StringById(21));
        EXPECT_STREQ(l[0].value, loc_StringById(24));
        EXPECT_STREQ(l[2].value, "1234");
        EXPECT_STREQ(l[4].value, "2:05");
        EXPECT_STREQ(l[6].value, "4");
        EXPECT_STREQ(l[c.shields].label, loc_StringById(249));
        if (c.penalties) {
            EXPECT_STREQ(l[8].value, "3");
        }
        if (c.heading >= 0) {
            EXPECT_STREQ(l[c.heading].label, loc_StringById(241));
            EXPECT_STREQ(l[c.firstGoal].label, "   Goal 0:");
            EXPECT_STREQ(l[c.firstGoal].value, loc_StringById(57));
            // The second goal can be checked whenever there is a heading, because both such rows
            // have at least two goals.
            EXPECT_STREQ(l[c.firstGoal + 1].value, loc_StringById(58));
        }
        int goalLines = 0;
        for (const ResultsLine &line : Results.lines)
            goalLines += std::strncmp(line.label, "   Goal", 7) == 0;
        EXPECT_EQ(goalLines, c.goalLines);
    }
}

TEST_F(Screens, TheTypewriterRevealsTwoCharactersLessEachLine) {
    results_BuildStats();
    // Every label gets the same 30 characters, so the number shown depends on the time and the
    // line and not on how long the text is.
    for (ResultsLine &l : Results.lines)
        std::snprintf(l.label, sizeof l.label, "%s", "a label of thirty characters..");
    Results.start = timer_Seconds() - 0.4f;
    results_Draw();
    EXPECT_EQ(Results.lines[0].shown, 12);
    EXPECT_EQ(Results.lines[5].shown, 2);
    EXPECT_EQ(Results.lines[6].shown, 0);
    // The cut is put back before the next frame's cut: the label is whole again.
    results_Draw();
    Results.start = timer_Seconds() - 10.0f;
    results_Draw();
    EXPECT_STREQ(Results.lines[5].label, "a label of thirty characters..");
}

TEST_F(Screens, ResultsEndByKeyOrClickAndWaitTheirTimes) {
    struct Case {
        const char *name;
        uint32_t modes;
        bool client, dedicated;
        std::function<void()> act;
        bool result;
        // Bounds on the harness clock. The player's input comes at the first wait, yet the page
        // stays for two seconds, so a key still held from the level cannot skip it. In a network
        // game without input the server leaves after ten seconds and the client after 25, and a
        // dedicated server does not wait.
        float minSeconds, maxSeconds;
    } cases[] = {
        {"Enter", 0, false, false, [] { Tap(KEY_ENTER); }, true, 2.0f, 2.2f},
        {"Space", 0, false, false, [] { Tap(KEY_SPACEBAR); }, true, 2.0f, 2.2f},
        {"Esc", 0, false, false, [] { Tap(KEY_ESC); }, false, 2.0f, 2.2f},
        {"click", 0, false, false, [] { ddio_Mouse.buttonMask = 1; }, true, 2.0f, 2.2f},
        {"dedicated", 0, false, true, nullptr, true, 0.0f, 0.0f},
        {"server", GM_NETWORK, false, false, nullptr, true, 10.0f, 10.2f},
        {"client", GM_NETWORK, true, false, nullptr, true, 25.0f, 25.3f},
    };
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/mplvlr.kgf", h3content::content_NetResultsBackground()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameModeFlags = c.modes;
        NetIsClient = c.client;
        DedicatedServer = c.dedicated;
        // A case without an action assigns an empty function, which the trace sink tests for
        // before calling.
        AtWait = c.act;
        uint32_t begin = NowMs;
        EXPECT_EQ(results_Show(true), c.result);
        float seconds = (NowMs - begin) / 1000.0f;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
        EXPECT_EQ(newui_GetFrameCallback(), nullptr) << "the frame callback is removed";
        // The click case sets the button and does not release it, and the tapping cases press
        // their key at every wait. Both are cleared here, so the next case does not start with
        // input left over.
        ddio_Mouse.buttonMask = 0;
        ddio_FlushKeys();
    }
}

TEST_F(Screens, NoSinglePlayerBackgroundGivesAClearedPage) {
    // No "multimain.kgf" in the search path: the page still shows and waits.
    AtWait = [] { Tap(KEY_ENTER); };
    Rec.Clear();
    EXPECT_TRUE(results_Show(false));
    EXPECT_STREQ(Results.title, loc_StringById(768));
}

} // namespace
