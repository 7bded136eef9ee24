#include <gtest/gtest.h>

#include "audio/movie/movie.h"
#include "content/movies.h"
#include "core/testrenderer.h"
#include "recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/soundtable.h"
#include "core/childprocess.h"
#include "content/missions.h"
#include "frontend/menu.h"
#include "content/screens.h"
#include "mission/demofile.h"
#include "mission/levelgoal.h"
#include "world/trigger.h"
#include "core/app/appshell.h"
#include "core/app/settingsstore.h"
#include "game/appstart.h"
#include "core/args.h"
#include "game/config.h"
#include "view/render.h"
#include "core/ddio/timer.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "game/modeloop.h"
#include "core/cfile/cfile.h"
#include "core/math/fixangle.h"
#include "writers/missionwriter.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "testdir.h"
#include "writers/kofwriter.h"
#include <cmath>
#include "core/trace.h"
#include "dialogstage.h"
#include "frontend/newui/newuiwindow.h"
#include "testdir.h"
#include "frontend/pilot.h"
#include "mission/mission.h"
#include "net/multi.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "platform/settings.h"
#include "platform/signals.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "core/localization.h"
#include "core/ddio/input.h"
#include "content/levels.h"
#include "content/scripts.h"
#include "mission/talvor.h"
#include "world/trigger.h"
#include "writers/hog2writer.h"
#include "graphics/bitmap/lightmap.h"
#include "world/lightmapinfo.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/specialface.h"
#include "writers/levelwriter.h"
#include "restore.h"

namespace {

std::vector<std::string> Trace;
// The first stage of every game frame.
const char *const FrameStage = "renderer_ResetFrameCounters";
uint32_t FakeTicks = 1000;
// A machine without a high-resolution counter whose tick count moves on 20 ms at every reading.
const TimerSource FakeClock = {
    [](int64_t *) { return false; },
    [] { return int64_t(0); },
    [] { return FakeTicks += 20; },
    [] { return uint32_t(1); },
};
void (*const RealSleep)(int) = game_SleepMs;
// Called for every recorded stage, after it is recorded; tests drive the game from here.
std::function<void(const std::string &)> OnStage;

int Count(const std::string &stage) {
    return static_cast<int>(std::count(Trace.begin(), Trace.end(), stage));
}

// True when the stages appear in the trace in this order (others may come between them).
bool InOrder(const std::vector<std::string> &stages) {
    auto at = Trace.begin();
    for (const std::string &s : stages) {
        at = std::find(at, Trace.end(), s);
        if (at == Trace.end()) return false;
        ++at;
    }
    return true;
}

class GameSequence : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        UseRecordingRenderer();
        // No frame an earlier test began is still open.
        game_ResetShell();
        // Frames run without waiting.
        timer_Reset();
        timer_SetSource(&FakeClock);
        game_SleepMs = [](int) {};
        Trace.clear();
        OnStage = nullptr;
        trace_Sink = [](const char *s) {
            Trace.emplace_back(s);
            // The player reads the results and goes on.
            if (std::strcmp(s, "results_WaitForPlayer") == 0)
                ddio_KeyEvent(KEY_ENTER, true), ddio_KeyEvent(KEY_ENTER, false);
            if (OnStage) OnStage(s);
        };
        args_Reset();
        DedicatedServer = false;
        TimeTestActive = false;
        // A paused game's clock stands still, and a demo's playback flies no ship: the level's timed
        // endings would never come.
        GamePaused = false;
        DemoState = DEMO_NONE;
        DemoPaused = DemoSingleStep = DemoReplay = DemoRestart = false;
        GameModeFlags = 0;
        NetIsClient = false;
        MultiNextLevel = -1;
        SeqState = SeqStatePrevious = SEQ_NONE;
        GameRequest = GAMEREQ_NONE;
        LevelRunning = false;
        robot_keys = 0;
        RenderDetail.objectComplexity = 1;
        mission_Setup();
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        WriteLevel("level.h3l", h3writers::level_Write(SmallLevel()));
        objinfo_InitTable();
        ship_InitTable();
        object_InitSystem();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        for (NetPlayer &p : multi_AllPlayers())
            p = NetPlayer{};
        LocalPlayer = 0;
        CurrentPilot.ChooseShip("Zivo-VU");
        app_SetMode(APPMODE_NEW_GAME);
        Trace.clear();
    }
    void TearDown() override {
        MenuLevelAnswer = nullptr;
        // A network level's players go with it: a later test's server frame would find them timed out.
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            NetPlayers[i] = NetPlayer{};
        NetIsClient = false;
        room_FreeAllRooms();
        object_InitTable();
        trace_Sink = nullptr;
        OnStage = nullptr;
        timer_SetSource(nullptr);
        timer_Reset();
        game_SleepMs = RealSleep;
        args_Reset();
        DedicatedServer = false;
        GameModeFlags = 0;
        robot_keys = 0;
        objinfo_FreeAllAtExit();
        exit_Reset();
        app_SetMode(APPMODE_MAIN_MENU);
    }

    // The levels are written to a short directory of the process (named once, so a child process of a
    // test finds them too): the level record holds 64 characters.
    static std::string LevelPath(const char *name) {
        static const std::string dir = "/tmp/h3seq" + std::to_string(getpid()) + "/";
        return dir + name;
    }
    static void WriteLevel(const char *name, const std::vector<uint8_t> &bytes) {
        std::filesystem::create_directories(std::filesystem::path(LevelPath(name)).parent_path());
        std::ofstream(LevelPath(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Two rooms and a player start.
    static h3writers::LevelDesc SmallLevel() {
        h3writers::LevelDesc d = h3writers::level_Maze(3, 2);
        d.lightmap_pages.clear();
        d.lightmap_records.clear();
        for (auto &r : d.rooms)
            for (auto &f : r.faces)
                f.flags = 0;
        return d;
    }

    // Every level of the mission is the small level, unless a file is named.
    static void MakeMission(const char *file, int levels, const char *level = "level.h3l") {
        mission_Clear();
        Current_mission.filename = mission_DupString(file);
        Current_mission.num_levels = levels;
        Current_mission.cur_level = 1;
        Current_mission.levels = new MissionLevel[levels]();
        for (int i = 0; i < levels; i++)
            Current_mission.levels[i].filename = mission_DupString(LevelPath(level).c_str());
    }

    static int AddShip(const char *name) {
        int i = ship_Alloc();
        std::snprintf(Ships[i].name, sizeof Ships[i].name, "%s", name);
        return i;
    }

    // Every level ends as completed at its first frame; the levels the sequencer loaded, in order.
    static std::vector<int> PlayThrough() {
        std::vector<int> loaded;
        OnStage = [&loaded](const std::string &s) {
            if (s == "mission_StartLevelN") loaded.push_back(Current_mission.cur_level);
            if (s == FrameStage) SeqState = SEQ_LEVEL_DONE;
        };
        SeqState = SEQ_NEW_GAME;
        gameseq_Run();
        OnStage = nullptr;
        return loaded;
    }
};

TEST_F(GameSequence, NewGameRunsItsLevelsInOrderThenTheMainMenu) {
    MakeMission("custom.mn3", 3);
    EXPECT_EQ(PlayThrough(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_EQ(Count("results_Show"), 3);
    // A single player's mission ends at the menu; only a multiplayer game wraps to its first level.
    EXPECT_EQ(Count("mission_WrapToFirstLevel"), 0);
    EXPECT_FALSE(LevelRunning);
    EXPECT_TRUE(InOrder({"gameseq_NewGame", "gameseq_PrepareLevel", "gameseq_LoadLevel", "gameseq_StartLevel",
                         "SoundManager::ResumeAll", FrameStage, "gameseq_EndLevel", "gameseq_NextLevel"}));
    // The game ends with the pilot written and the level cleaned up.
    EXPECT_TRUE(InOrder({"gameseq_NextLevel", "pilot_WriteProfile"}));
    EXPECT_EQ(GameModeFlags, 0u);
}

// A level whose route data no longer fits its geometry says so on the info screen and holds it two seconds
// on the clock; the sample mine, saved with its tables, starts without a word.
TEST_F(GameSequence, ALevelWithoutMatchingRouteDataShowsTheNoticeForTwoSeconds) {
    static uint32_t slept;
    TimerSource clock = FakeClock;
    clock.sleepMs = [](uint32_t ms) { slept += ms; };
    timer_SetSource(&clock);
    const struct {
        const char *file;
        std::vector<uint8_t> bytes;
        int notices;
        uint32_t ms;
    } cases[] = {{"level.h3l", h3writers::level_Write(SmallLevel()), 1, 2000},
                 {"level1.h3l", h3content::content_Level1(), 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        WriteLevel(c.file, c.bytes);
        MakeMission("custom.mn3", 1, c.file);
        Trace.clear();
        slept = 0;
        ASSERT_TRUE(mission_StartLevelN(1));
        EXPECT_EQ(Count("mission_InfoScreen"), c.notices);
        EXPECT_EQ(slept, c.ms);
    }
    timer_SetSource(&FakeClock);
}

TEST_F(GameSequence, OneLevelMissionReadsItsLevelFile) {
    std::vector<uint8_t> level = h3content::content_Level1();
    WriteLevel("level1.h3l", level);
    MakeMission("mine.mn3", 1, "level1.h3l");
    EXPECT_EQ(PlayThrough(), (std::vector<int>{1}));
    EXPECT_EQ(highest_room, static_cast<int>(h3content::content_Level1Desc().rooms.size()) - 1);
    EXPECT_TRUE(Rooms[2].flags & ROOMF_DOOR);
    EXPECT_EQ(Count(FrameStage), 1);

    // The same level cut short fails the start: no frame runs.
    level.resize(level.size() / 2);
    WriteLevel("level1.h3l", level);
    Trace.clear();
    app_SetMode(APPMODE_NEW_GAME);
    MakeMission("mine.mn3", 1, "level1.h3l");
    PlayThrough();
    EXPECT_EQ(Count(FrameStage), 0);
    EXPECT_EQ(highest_room, -1);
}

TEST_F(GameSequence, LevelOneWhitesOutForThreeSecondsAfterThePlayerReachesTheVault) {
    std::string scratch = MakeScratchDir("h3seqhog");
    ASSERT_FALSE(scratch.empty());
    std::filesystem::create_directory(scratch + "/tmp");
    std::snprintf(TempDirectory, sizeof TempDirectory, "%s/tmp", scratch.c_str());
    std::vector<uint8_t> module = h3content::content_Level1Script();
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(h3writers::hog2_Write(scratch + "/h3.hog", {{"level1.dll", module}}));
    int archive = cfile_MountArchive((scratch + "/h3.hog").c_str());
    ASSERT_NE(archive, 0);
    talvor_StartUp();
    EXPECT_EQ(talvor_UnpackHogDlls(archive, 0), 1);
    WriteLevel("level1.h3l", h3content::content_Level1());
    MakeMission("mine.mn3", 1, "level1.h3l");

    int frames = 0;
    bool scripted = false, forced = false;
    float reached = -1, lastFrame = -1;
    OnStage = [&](const std::string &s) {
        if (s != FrameStage) return;
        lastFrame = GameClock;
        // A level the goal did not end is ended here, so that the test fails instead of hanging.
        if (frames++ > 0) {
            if (frames > 2000) {
                forced = true;
                SeqState = SEQ_LEVEL_DONE;
            }
            return;
        }
        int level = talvor_LookupModule("level1"), vault = -1;
        for (int t = 0; t < trigger_count; t++)
            if (std::string(Triggers[t].name) == "Vault wall") vault = t;
        scripted = level >= 0 &&
                   (ScriptModules[level].flags & (SMF_LEVEL | SMF_COPY)) == (SMF_LEVEL | SMF_COPY) &&
                   Current_mission.level_script_loaded && vault >= 0 && Triggers[vault].script_instance;
        // The player's ship, at the vault.
        int slot = object_AllocSlot();
        ASSERT_GE(slot, 0);
        Object *ship = &Objects[slot];
        Vector3 at{};
        object_InitRecord(ship, OBJ_PLAYER, 0, ship->handle + OBJECT_HANDLE_STEP, &at, 0, OBJECT_HANDLE_NONE);
        // It is the local player's, in the vault's room: the level's closing white-out stands there.
        if (!player_Ship(LocalPlayer)) Players[LocalPlayer].object_index = slot;
        if (vault >= 0) object_LinkToRoom(slot, Triggers[vault].room);
        for (int t = 0; t < trigger_count; t++)
            if (t != vault) trigger_ObjectTouchedFace(Triggers[t].room, Triggers[t].face, ship, false);
        EXPECT_NE(SeqState, SEQ_LEVEL_DONE) << "the store's door is no exit";
        if (vault >= 0) trigger_ObjectTouchedFace(Triggers[vault].room, Triggers[vault].face, ship, true);
        reached = GameClock;
        EXPECT_TRUE(LevelGoals.Goal(0) && (LevelGoals.Goal(0)->flags & LGF_COMPLETED)) << "the exit goal";
    };
    SeqState = SEQ_NEW_GAME;
    gameseq_Run();
    OnStage = nullptr;
    EXPECT_TRUE(scripted) << "level1.dll came from h3.hog and took the trigger";
    EXPECT_FALSE(forced) << "the level script ended the level";
    EXPECT_EQ(Count("gamecine_Launch"), 1) << "the white-out ends the level";
    EXPECT_GE(lastFrame - reached, 2.9f) << "three seconds after the goal";
    EXPECT_LE(lastFrame - reached, 3.2f);
    EXPECT_EQ(Count("results_Show"), 1);
    EXPECT_EQ(talvor_LookupModule("level1"), -1) << "closed with the level";

    talvor_FreeAllModules();
    talvor_DeleteUnpackedDlls(false);
    cfile_UnmountArchive(archive);
    TempDirectory[0] = 0;
    std::filesystem::remove_all(scratch);
}

TEST_F(GameSequence, SampleMissionPlaysFromItsArchiveToTheMenu) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("h3sample" + std::to_string(::getpid()));
    fs::create_directories(dir / "missions");
    std::vector<uint8_t> archive = h3content::content_SampleMission();
    std::ofstream(dir / "missions" / "sample.mn3", std::ios::binary)
        .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
    mission_Setup();
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    // The mine's exit goal listens to its trigger and completes when the trigger fires.
    int goals = -1;
    bool hooked = false, completed = false;
    std::vector<int> loaded;
    OnStage = [&](const std::string &s) {
        if (s == "mission_StartLevelN") loaded.push_back(Current_mission.cur_level);
        if (s != FrameStage) return;
        if (Current_mission.cur_level == 1) {
            goals = LevelGoals.EntryCount();
            hooked = Triggers[1].flags & TF_TELL_GOALS;
            LevelGoals.ReportEvent(3, 0x100, 1);
            completed = LevelGoals.Goal(0) && (LevelGoals.Goal(0)->StateFlags(1, 0) & LGF_COMPLETED);
        }
        SeqState = SEQ_LEVEL_DONE;
    };
    SeqState = SEQ_NEW_GAME;
    gameseq_Run();
    OnStage = nullptr;
    EXPECT_EQ(loaded, (std::vector<int>{1, 2}));
    EXPECT_EQ(goals, 1);
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(completed);
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_EQ(Count(FrameStage), 2);
    EXPECT_EQ(Count("mission_CloseLevelDll"), 2);
    mission_Clear();
    BaseDirectory[0] = 0;
    fs::remove_all(dir);
}

// After each level the sample mission shows the level's end movie, full screen on the recording back end,
// level 1's with its subtitles drawn over its frames, and then the results. The files stand as the data set
// has them: the campaign's archive holds level 2's movie, which has no loose copy.
TEST_F(GameSequence, SampleMissionShowsItsLevelEndMoviesLevelOnesWithItsSubtitles) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("h3endmovie" + std::to_string(::getpid()));
    fs::create_directories(dir / "missions");
    fs::create_directories(dir / "movies");
    auto write = [](const fs::path &path, const std::vector<uint8_t> &bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    };
    write(dir / "missions" / "h3.mn3", h3content::content_CampaignMission());
    write(dir / "movies" / "sampleend.mv8", h3content::content_EndMovie());
    write(dir / "movies" / "sampleend.msb", h3content::content_EndSubtitles());
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
    args_Gather("-subtitles");
    bitmap_InitLibrary();
    ASSERT_TRUE(movies_Setup());
    mission_Setup();
    ASSERT_TRUE(mission_ParseMsn("h3.mn3"));
    OnStage = [&](const std::string &s) {
        if (s == FrameStage) SeqState = SEQ_LEVEL_DONE;
    };
    SeqState = SEQ_NEW_GAME;
    gameseq_Run();
    OnStage = nullptr;
    EXPECT_EQ(Count("movies_PlayFullScreen"), 2);
    EXPECT_TRUE(InOrder({"mission_RunMovie", "movies_PlayFullScreen", "grtext_DrawText", "results_Show",
                         "mission_RunMovie", "movies_PlayFullScreen", "results_Show"}));
    // Level 2's, the last, played to its end.
    EXPECT_EQ(movie_LastResult(), 0);
    EXPECT_EQ(movie_FrameCounter(), 30);
    // One subtitle line over every frame of level 1's: both entries together cover its 20 frames; level 2's
    // has none.
    int drawn = 0;
    bool inMovie = false;
    for (const std::string &s : Trace) {
        if (s == "movies_PlayFullScreen") inMovie = true;
        if (s == "results_Show") inMovie = false;
        drawn += inMovie && s == "grtext_DrawText";
    }
    EXPECT_EQ(drawn, 20);
    EXPECT_EQ(Count("movie_ShowFrame"), 20 + 30);
    movie_Reset();
    bitmap_CloseLibrary();
    mission_Clear();
    args_Reset();
    BaseDirectory[0] = 0;
    fs::remove_all(dir);
}

TEST_F(GameSequence, NextLevelChoosesTheFollowingLevel) {
    struct Case {
        const char *name;
        int level;
        uint32_t levelFlags;
        uint32_t missionFlags;
        bool multi;
        int serverChoice;
        int expectLevel;
        bool expectMenu;
    };
    const Case cases[] = {
        {"plain", 2, 0, 0, false, -1, 3, false},
        {"branch", 2, LVLFLAG_BRANCH, 0, false, -1, 5, false},
        {"branch before the end", 2, LVLFLAG_BRANCH | LVLFLAG_FINAL, 0, false, -1, 5, false},
        {"branch from the last level", 8, LVLFLAG_BRANCH, 0, false, -1, 5, false},
        {"secret open", 2, LVLFLAG_SECRET, MSNFLAG_SECRET_OPEN, false, -1, 6, false},
        {"secret closed", 2, LVLFLAG_SECRET, 0, false, -1, 3, false},
        {"secret open on the last level", 8, LVLFLAG_SECRET, MSNFLAG_SECRET_OPEN, false, -1, 8, true},
        {"multiplayer wraps", 8, 0, 0, true, -1, 1, false},
        {"multiplayer final wraps", 3, LVLFLAG_FINAL, 0, true, -1, 1, false},
        {"server's choice", 2, 0, 0, true, 4, 4, false},
        {"final flag", 2, LVLFLAG_FINAL, 0, false, -1, 2, true},
        {"last level", 8, 0, 0, false, -1, 8, true},
    };
    for (const Case &c : cases) {
        mission_Setup();
        MakeMission("custom.mn3", 8);
        Current_mission.levels[c.level - 1].flags = c.levelFlags;
        Current_mission.levels[c.level - 1].branch_level = 5;
        Current_mission.levels[c.level - 1].secret_level = 6;
        Current_mission.flags = c.missionFlags;
        GameModeFlags = c.multi ? uint32_t(GM_NETWORK) : 0u;
        MultiNextLevel = c.serverChoice;
        gameseq_SetLevel(c.level);
        const MissionLevel *before = Current_mission.level;
        app_SetMode(APPMODE_NEW_GAME);

        gameseq_NextLevel();

        EXPECT_EQ(app_Mode() == APPMODE_MAIN_MENU, c.expectMenu) << c.name;
        if (c.expectMenu) {
            // The last level goes back to the menu without setting another level.
            EXPECT_EQ(Current_mission.level, before) << c.name;
        } else {
            EXPECT_EQ(Current_mission.cur_level, c.expectLevel) << c.name;
            EXPECT_EQ(Current_mission.level, &Current_mission.levels[c.expectLevel - 1]) << c.name;
        }
        EXPECT_EQ(MultiNextLevel, -1) << c.name;
        if (!c.expectMenu) {
            EXPECT_EQ(Current_mission.flags & MSNFLAG_SECRET_OPEN, 0u) << c.name;
        }
    }
}

TEST_F(GameSequence, LevelNumberOutsideTheMissionHasNoRecord) {
    MakeMission("custom.mn3", 3);
    for (int level : {0, 4, -1, 200}) {
        gameseq_SetLevel(level);
        EXPECT_EQ(Current_mission.cur_level, level);
        EXPECT_EQ(Current_mission.level, nullptr) << level;
    }
    // A start with such a level fails and goes back to the menu instead of reading past the table.
    Current_mission.cur_level = 9;
    SeqState = SEQ_NEW_GAME;
    gameseq_Run();
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_EQ(Count("gameseq_StartLevel"), 0);
}

TEST_F(GameSequence, OneLevelOptionsEndTheProgram) {
    struct Case {
        const char *options;
        bool dedicated;
        int expectLevels;
        int expectMode;
    };
    const Case cases[] = {
        {"-launched -doonelevel", false, 1, APPMODE_QUIT},
        {"-dedicated -quitongoal", true, 1, APPMODE_QUIT},
        {"-launched -quitongoal", false, 3, APPMODE_MAIN_MENU},
    };
    for (const Case &c : cases) {
        mission_Setup();
        MakeMission("custom.mn3", 3);
        args_Reset();
        args_Gather(c.options);
        DedicatedServer = c.dedicated;
        GameModeFlags = c.dedicated ? uint32_t(GM_NETWORK) : 0u;
        app_SetMode(APPMODE_NEW_GAME);
        EXPECT_EQ(static_cast<int>(PlayThrough().size()), c.expectLevels) << c.options;
        EXPECT_EQ(app_Mode(), c.expectMode) << c.options;
    }
}

TEST_F(GameSequence, FailedStartGoesToTheMainMenu) {
    struct Case {
        const char *name;
        uint32_t modeFlags;
        bool dedicated;
        bool leavesGame;
        int expectMode;
    };
    const Case cases[] = {
        {"single player", 0, false, false, APPMODE_MAIN_MENU},
        {"multiplayer", GM_NETWORK, false, true, APPMODE_MAIN_MENU},
        // A dedicated server has no menu: the mode loop would start the same level again for ever.
        {"dedicated server", GM_NETWORK, true, true, APPMODE_QUIT},
    };
    for (const Case &c : cases) {
        Trace.clear();
        // The mission's levels cannot be read.
        MakeMission("custom.mn3", 3, "missing.h3l");
        GameModeFlags = c.modeFlags;
        DedicatedServer = c.dedicated;
        UiCloseRequest = MultiMenuReturnRequest = true;
        app_SetMode(APPMODE_NEW_GAME);
        SeqState = SEQ_NEW_GAME;
        gameseq_Run();
        EXPECT_EQ(app_Mode(), c.expectMode) << c.name;
        EXPECT_EQ(Count("multi_LeaveGame"), c.leavesGame ? 1 : 0) << c.name;
        EXPECT_FALSE(UiCloseRequest) << c.name;
        EXPECT_FALSE(MultiMenuReturnRequest) << c.name;
        EXPECT_EQ(Count(FrameStage), 0) << c.name;
    }
}

TEST_F(GameSequence, WarpCancelledInTheDialogKeepsPlaying) {
    MakeMission("custom.mn3", 3);
    gameseq_SetLevel(2);
    SeqState = SeqStatePrevious = SEQ_PLAYING;
    GameRequest = GAMEREQ_WARP;
    OnStage = [](const std::string &s) {
        if (s == FrameStage) app_SetMode(APPMODE_QUIT);
    };
    MenuLevelAnswer = [](int) { return -1; };
    gameseq_Run();
    EXPECT_EQ(SeqState, SEQ_PLAYING);
    EXPECT_EQ(Current_mission.cur_level, 2);
    EXPECT_EQ(Count("gameseq_EndLevel"), 0);
    EXPECT_EQ(GameRequest, GAMEREQ_NONE);
    EXPECT_EQ(RedrawFrames, 4);
    EXPECT_EQ(newui_PictureAlpha, 0xC0);
    EXPECT_EQ(newui_GetFrameCallback(), nullptr);
    // The common steps around a request, then the next frame.
    EXPECT_TRUE(
        InOrder({"gameseq_HandleRequest", "controls_Suspend", "serialout_SendGameState", "music_Hold",
                 "music_Continue", "menu_AskLevelNumber", "music_Continue", "controls_Resume", FrameStage}));
}

// The quit question answered Yes, as a player at the window would; the other windows stay closed, as
// nobody can answer them without a UI.
struct QuitAnsweredYes {
    DialogStage stage;
    std::string dir = MakeScratchDir("h3quit");
    bool ready = false;
    QuitAnsweredYes() {
        ready = !dir.empty() && cfile_AddSearchDir(dir.c_str(), nullptr) && stage.Start(dir, false, true);
        DialogStage::Respond = [](newuiNoticeWindow *) { return int(KEY_ENTER); };
    }
    ~QuitAnsweredYes() {
        stage.Stop();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(GameSequence, RequestsReachTheirDialogs) {
    struct Case {
        int request;
        const char *stage;
        int expectMode;
    };
    const Case cases[] = {
        {GAMEREQ_OPTIONS, "config_RunOptions", APPMODE_NEW_GAME},
        {GAMEREQ_GAUGES, "help_ShowKeysWindow", APPMODE_NEW_GAME},
        {GAMEREQ_GUIDEBOT, "guidebot_ShowCommandMenu", APPMODE_NEW_GAME},
        {GAMEREQ_TELCOM, "telcom_Enter", APPMODE_NEW_GAME},
        {GAMEREQ_AUTOMAP, "telcom_Enter", APPMODE_NEW_GAME},
        {GAMEREQ_CARGO, "telcom_Enter", APPMODE_NEW_GAME},
        {GAMEREQ_MODULE_MENU, "gamedll_CallEvent", APPMODE_NEW_GAME},
        {GAMEREQ_SAVE, "savegame_SaveScreen", APPMODE_NEW_GAME},
        {GAMEREQ_LOAD, "savegame_LoadScreen", APPMODE_NEW_GAME},
        {GAMEREQ_RECORD_DEMO, "demo_BeginRecord", APPMODE_NEW_GAME},
        {GAMEREQ_DEBUG_GRAPHS, "debuggraph_SelectDialog", APPMODE_NEW_GAME},
        {GAMEREQ_DEMO_END, "demo_EndDialog", APPMODE_MAIN_MENU},
        {GAMEREQ_LEAVE, "gameseq_HandleRequest", APPMODE_MAIN_MENU},
        {GAMEREQ_QUIT, "newui_ShowMessage", APPMODE_MAIN_MENU},
    };
    for (const Case &c : cases) {
        Trace.clear();
        app_SetMode(APPMODE_NEW_GAME);
        GameRequest = c.request;
        if (c.request == GAMEREQ_QUIT) {
            DemoReplay = true;
            QuitAnsweredYes yes;
            ASSERT_TRUE(yes.ready);
            gameseq_HandleRequest();
            EXPECT_FALSE(DemoReplay) << "a demo played on a loop stops looping when its viewer quits";
        } else {
            gameseq_HandleRequest();
        }
        EXPECT_EQ(Count(c.stage), 1) << c.request;
        EXPECT_EQ(app_Mode(), c.expectMode) << c.request;
        EXPECT_EQ(GameRequest, GAMEREQ_NONE) << c.request;
    }
}

TEST_F(GameSequence, QuitRevivesADeadPlayer) {
    Players[0].flags = PF_DEAD;
    GameRequest = GAMEREQ_QUIT;
    {
        QuitAnsweredYes yes;
        ASSERT_TRUE(yes.ready);
        gameseq_HandleRequest();
    }
    EXPECT_EQ(Players[0].flags & PF_DEAD, 0u);
    EXPECT_TRUE(InOrder({"newui_ShowMessage", "player_Revive", "SoundManager::SilenceAll"}));

    // In a multiplayer game the server is asked to end the death, and the game is left.
    Trace.clear();
    GameModeFlags = GM_NETWORK;
    Players[0].flags = PF_DEAD;
    GameRequest = GAMEREQ_QUIT;
    {
        QuitAnsweredYes yes;
        ASSERT_TRUE(yes.ready);
        // The network game's frames behind the box run on without the UI's pacing sleep: the answer
        // comes with one of them.
        OnStage = [](const std::string &s) {
            if (s == "gspy_DoFrame") DialogStage::RunStep();
        };
        gameseq_HandleRequest();
        OnStage = nullptr;
    }
    EXPECT_TRUE(InOrder({"multi_SendEndPlayerDeath", "multi_LeaveGame"}));
    EXPECT_EQ(Count("music_Continue"), 0);
}

TEST_F(GameSequence, DetailObjectsAreThinned) {
    int flagged = objinfo_Alloc(OBJ_ROBOT, false, false, false);
    Object_info[flagged].flags |= OIF_DETAIL_OBJECT;
    int plain = objinfo_Alloc(OBJ_CLUTTER, false, false, false);
    // Slots 0..5: four flagged objects of the detail kinds, one unflagged, one of another type.
    const struct {
        uint8_t type;
        int id;
    } layout[] = {{OBJ_ROBOT, flagged},    {OBJ_CLUTTER, plain}, {OBJ_POWERUP, flagged},
                  {OBJ_BUILDING, flagged}, {OBJ_DOOR, flagged},  {OBJ_CLUTTER, flagged}};
    struct Case {
        int comp;
        bool multi;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {1, false, {2, 5}},
        {0, false, {0, 2, 3, 5}},
        {2, false, {}},
        {2, true, {0, 2, 3, 5}},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 6; i++) {
            Objects[i] = Object{};
            Objects[i].type = layout[i].type;
            Objects[i].id = static_cast<uint16_t>(layout[i].id);
        }
        ObjectHighest = 5;
        RenderDetail.objectComplexity = c.comp;
        GameModeFlags = c.multi ? uint32_t(GM_NETWORK) : 0u;
        gameseq_ThinDetailObjects();
        std::vector<int> removed;
        for (int i = 0; i < 6; i++)
            if (Objects[i].type == OBJ_NONE) removed.push_back(i);
        EXPECT_EQ(removed, c.removed) << c.comp << (c.multi ? " multi" : " single");
    }
}

// Tables may make weapons and objects name each other in a ring; paging one in must still end, and must
// still reach everything in the ring: each weapon's explosion texture is prepared for the back end.
TEST_F(GameSequence, PageInEndsOnWeaponsAndObjectsNamingEachOther) {
    bitmap_InitLibrary();
    gametexture_Init();
    Restore keepWeapon0(Weapons[0]);
    Restore keepWeapon1(Weapons[1]);
    int a = objinfo_Alloc(OBJ_ROBOT, false, false, false);
    int b = objinfo_Alloc(OBJ_CLUTTER, false, false, false);
    int blast[2];
    for (int w = 0; w < 2; w++) {
        blast[w] = gametexture_AllocSlot();
        GameTextures[blast[w]].image = bitmap_Create(8, 8, 0);
        WeaponDef &d = Weapons[w];
        d = WeaponDef{};
        d.used = 1;
        d.flags = WF_IMAGE_BITMAP;
        d.smoke_handle = d.scorch_handle = d.icon_texture = d.particle_handle = -1;
        d.explode_image_handle = static_cast<int16_t>(blast[w]);
        d.spawn_count = 1;
        d.spawn_handle = d.alternate_spawn_handle = static_cast<int16_t>(1 - w);
        d.robot_spawn_handle = static_cast<int16_t>(w == 0 ? a : -1);
    }
    // a and b spew each other, and both page in weapon 0, which spawns a robot of kind a.
    Object_info[a].dspew[0] = static_cast<int16_t>(b);
    Object_info[b].dspew[0] = static_cast<int16_t>(a);
    Object_info[a].dspew_number[0] = Object_info[b].dspew_number[0] = 1;
    auto prepared = [&](int w) {
        return (Bitmaps[GameTextures[blast[w]].image].flags & BITMAP_COMPRESSIBLE) != 0;
    };
    auto unprepare = [&] {
        for (int w = 0; w < 2; w++)
            Bitmaps[GameTextures[blast[w]].image].flags &= ~BITMAP_COMPRESSIBLE;
    };
    unprepare();
    gameseq_PageInWeapon(1);
    EXPECT_TRUE(prepared(1));
    EXPECT_TRUE(prepared(0)) << "weapon 1 spawns weapon 0";
    // The walk's marks are gone once it ends: a second walk from the other end reaches the ring again.
    unprepare();
    gameseq_PageInGeneric(b);
    EXPECT_TRUE(prepared(0)) << "every object pages in weapon 0";
    EXPECT_TRUE(prepared(1)) << "weapon 0 spawns weapon 1";
    gametexture_FreeAllAtExit();
    bitmap_CloseLibrary();
}

// A texture's page-in prepares its bitmaps for the back end and follows its destroyed form, even when two
// textures are each other's destroyed form; the level's end gives their pixels back.
TEST_F(GameSequence, TexturePageInPreparesBitmapsAndFollowsDestroyedForms) {
    bitmap_InitLibrary();
    gametexture_Init();
    auto texture = [](uint32_t flags) {
        int t = gametexture_AllocSlot();
        GameTextures[t].flags = flags;
        GameTextures[t].image = bitmap_Create(8, 8, 0);
        return t;
    };
    int wall = texture(TF_DESTROYABLE), cracked = texture(TF_DESTROYABLE), lava = texture(0x08);
    GameTextures[wall].destroyed = cracked;
    GameTextures[cracked].destroyed = wall;
    gameseq_PageInTexture(wall);
    gameseq_PageInTexture(lava);
    EXPECT_NE(Bitmaps[GameTextures[wall].image].flags & BITMAP_COMPRESSIBLE, 0);
    EXPECT_NE(Bitmaps[GameTextures[cracked].image].flags & BITMAP_COMPRESSIBLE, 0);
    EXPECT_EQ(Bitmaps[GameTextures[lava].image].flags & BITMAP_COMPRESSIBLE, 0);

    gameseq_FreeLevelData();
    for (int t : {wall, cracked, lava})
        EXPECT_NE(Bitmaps[GameTextures[t].image].flags & BITMAP_PAGED_OUT, 0) << t;
    gametexture_FreeAllAtExit();
    bitmap_CloseLibrary();
}

// The level's end gives back the sample data of every sound in use; the records stay for the next level.
TEST_F(GameSequence, TheLevelsEndFreesTheSampleData) {
    mem_StartHeap();
    sound_ClearTables();
    int sound = sound_TakeSoundSlot();
    int file = sound_TakeFileSlot();
    Sounds[sound].sample_index = file;
    SoundFiles[file].sample_16bit = static_cast<int16_t *>(mem_malloc(10));
    SoundFiles[file].np_sample_length = 5;
    gameseq_FreeLevelData();
    EXPECT_EQ(SoundFiles[file].sample_16bit, nullptr);
    EXPECT_TRUE(SoundFiles[file].used);
    EXPECT_TRUE(Sounds[sound].used);
    sound_ClearTables();
}

// The fireball table names its images as files; the level's page-in takes the textures of those names.
TEST_F(GameSequence, LevelPageInTakesTheFireballImages) {
    bitmap_InitLibrary();
    gametexture_Init();
    int t = gametexture_AllocSlot();
    std::snprintf(GameTextures[t].name, sizeof GameTextures[t].name, "%s", "Blastwave");
    GameTextures[t].image = bitmap_Create(8, 8, 0);
    Restore keepName(Fireballs[3].name);
    std::snprintf(Fireballs[3].name, sizeof Fireballs[3].name, "%s", "Blastwave.kaf");
    gameseq_PageInLevel();
    EXPECT_NE(Bitmaps[GameTextures[t].image].flags & BITMAP_COMPRESSIBLE, 0);
    gametexture_FreeAllAtExit();
    bitmap_CloseLibrary();
}

// A kof file of one textured quad in a directory the file layer searches, loaded deferred as a page does.
class GameSequenceModels : public GameSequence {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        GameSequence::SetUp();
        angle_InitTables();
        dir = TestDirectory("h3seqmodels");
        std::filesystem::create_directories(dir);
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        polymodel_ClearAll();
    }
    void TearDown() override {
        polymodel_ClearAll();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        GameSequence::TearDown();
    }
    int DeferredModel(const char *name) {
        h3writers::KofModel m;
        m.textures = {"Hull"};
        m.subobjects.resize(1);
        h3writers::KofAddQuad(m.subobjects[0], {0, 0, 0}, 2, 1, 0);
        std::vector<uint8_t> bytes = h3writers::WriteKof(m);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return polymodel_LoadByName(name, 1);
    }
};

TEST_F(GameSequenceModels, ShipPageInTakesThePowerupsItsSlotsDrop) {
    int ship = AddShip("Pyro");
    ShipInfo &s = Ships[ship];
    s.model_handle = s.dying_model_handle = s.med_render_handle = s.lo_render_handle = -1;
    int powerup = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    ObjectTypeInfo &def = Object_info[powerup];
    def.render_handle = DeferredModel("powerup.kof");
    def.med_render_handle = def.lo_render_handle = -1;
    for (int w = 0; w < MAX_WBS_PER_OBJ; w++)
        s.spew_powerup[w] = w == 3 ? powerup : -1;
    gameseq_PageInShip(ship);
    EXPECT_FALSE(PolyModels[def.render_handle].flags & PMF_NOT_RESIDENT);
    // A powerup takes twice its model's radius.
    EXPECT_NEAR(def.size, 2 * (std::sqrt(5.0f) + 0.01f), 1e-4);
}

TEST_F(GameSequenceModels, LevelPageInMakesModelsResidentAndItsEndFreesThem) {
    int robot = objinfo_Alloc(OBJ_ROBOT, false, false, false);
    Object_info[robot].render_handle = DeferredModel("robot.kof");
    Object_info[robot].med_render_handle = Object_info[robot].lo_render_handle = -1;
    int unused = DeferredModel("unused.kof");
    Objects[0].type = OBJ_ROBOT;
    Objects[0].id = static_cast<uint16_t>(robot);
    ObjectHighest = std::max(ObjectHighest, 0);
    Trace.clear();
    gameseq_PageInLevel();
    const PolyModel &pm = PolyModels[Object_info[robot].render_handle];
    EXPECT_FALSE(pm.flags & PMF_NOT_RESIDENT);
    EXPECT_EQ(pm.subobject_count, 1);
    EXPECT_TRUE(pm.flags & PMF_SIZED);
    EXPECT_TRUE(PolyModels[unused].flags & PMF_NOT_RESIDENT);
    EXPECT_GE(PagedInFiles, 1);

    gameseq_FreeLevelData();
    EXPECT_TRUE(pm.flags & PMF_NOT_RESIDENT);
    EXPECT_EQ(pm.subobject_count, 0);
    EXPECT_EQ(polymodel_UseCount(Object_info[robot].render_handle), 1);
}

// With Direct3D the level's lightmaps get their surfaces, all but those of the kind that is never
// preloaded; a robot's textures get the bump maps they lack when the renderer can bump-map.
TEST_F(GameSequenceModels, Direct3DPageInPreloadsLightmapsAndBuildsBumpMaps) {
    bitmap_InitLibrary();
    gametexture_Init();
    lightmap_Init();
    lightmapinfo_Init();
    RecordingBackend rec;
    rec.CanBumpMapResult = true;
    ASSERT_TRUE(UseRecorder(rec, DRIVER_DIRECT3D));
    Restore keepRenderer(PreferredRenderer);
    PreferredRenderer = DRIVER_DIRECT3D;
    int hull = gametexture_AllocSlot();
    std::snprintf(GameTextures[hull].name, sizeof GameTextures[hull].name, "%s", "Hull");
    GameTextures[hull].image = bitmap_Create(8, 8, 0);
    int robot = objinfo_Alloc(OBJ_ROBOT, false, false, false);
    Object_info[robot].render_handle = DeferredModel("robot.kof");
    Object_info[robot].med_render_handle = Object_info[robot].lo_render_handle = -1;
    Objects[0].type = OBJ_ROBOT;
    Objects[0].id = static_cast<uint16_t>(robot);
    ObjectHighest = std::max(ObjectHighest, 0);
    uint16_t wall = lightmapinfo_Alloc(8, 8, 0, true), never = lightmapinfo_Alloc(8, 8, 4, true);
    ASSERT_NE(wall, LIGHTMAP_INFO_NONE);
    ASSERT_NE(never, LIGHTMAP_INFO_NONE);
    rec.Clear();
    gameseq_PageInLevel();
    std::vector<double> preloaded;
    for (const RecordedCall &c : rec.Calls)
        if (c.op == "PreloadTexture" && c.args.size() == 2 && c.args[1] == 1) preloaded.push_back(c.args[0]);
    EXPECT_EQ(preloaded, (std::vector<double>{double(LightmapInfos[wall].lightmap)}));
    EXPECT_GE(GameTextures[hull].bumpmap, 0) << "the robot's texture";
    gametexture_FreeBumpmap(hull);
    lightmapinfo_Release(wall);
    lightmapinfo_Release(never);
    // The recorder goes with this test: no later one may reach it.
    renderer_Reset();
    UseRecordingRenderer();
    gametexture_FreeAllAtExit();
    bitmap_CloseLibrary();
}

TEST_F(GameSequence, ServerShipFallsBack) {
    int other = AddShip("Pyro");
    int zivo = AddShip("Zivo-VU");
    int darerev = AddShip("Darerev");
    int rizuve = AddShip("Rizuve-ZAV");
    int custom = AddShip("Custom");
    struct Case {
        const char *name;
        uint32_t allowed;
        int expect;
    };
    const Case cases[] = {
        {"pilot's ship allowed", 1u << custom, custom},
        {"first fall-back", (1u << zivo) | (1u << darerev), zivo},
        {"third fall-back", 1u << rizuve, rizuve},
        {"none allowed", 1u << other, 0},
    };
    MakeMission("custom.mn3", 1);
    gameseq_SetLevel(1);
    for (const Case &c : cases) {
        Trace.clear();
        GameModeFlags = GM_NETWORK;
        NetIsClient = false;
        CurrentPilot.ChooseShip("Custom");
        Players[0].allowed_ships = c.allowed;
        Players[0].ship = -1;
        gameseq_StartLevel();
        EXPECT_EQ(Players[0].ship, c.expect) << c.name;
        EXPECT_EQ(Count("player_SetShipModel"), 1) << c.name;
        EXPECT_EQ(Count("multi_StartLevel"), 1) << c.name;
        gameseq_CleanUpLevel();
    }
}

// Keys a script gave the robots open doors for them in that level only, and the glass broken in a level
// is that level's: each level starts without them, whether it follows another or a new game begins.
TEST_F(GameSequence, EveryLevelStartsWithTheRobotsHoldingNoKeysAndNoGlassBroken) {
    MakeMission("custom.mn3", 2);
    robot_keys = 0x5;
    BrokenGlassCount = 3;
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    EXPECT_EQ(robot_keys, 0u);
    EXPECT_EQ(BrokenGlassCount, 0);
    robot_keys = 0x2;
    BrokenGlassCount = 1;
    gameseq_SetLevel(2);
    ASSERT_TRUE(gameseq_LoadLevel());
    EXPECT_EQ(robot_keys, 0u);
    EXPECT_EQ(BrokenGlassCount, 0);
}

TEST_F(GameSequence, SinglePlayerWithoutItsShipFliesShipZero) {
    // No "Zivo-VU" in the table: the new game's ship is -1, the level starts with ship 0.
    AddShip("Pyro");
    MakeMission("custom.mn3", 1);
    OnStage = [](const std::string &s) {
        if (s == FrameStage) app_SetMode(APPMODE_QUIT);
    };
    SeqState = SEQ_NEW_GAME;
    gameseq_Run();
    EXPECT_EQ(Players[0].ship, 0);
    EXPECT_EQ(Count("player_SetShipModel"), 0);
}

// The way the program plays a single-player level: a new game and its level start give the ship its
// weapons, the weapon keys choose among those it has, and a new life after a death gives the starting
// weapons back.
TEST_F(GameSequence, ANewGameArmsTheShipAndTheWeaponKeysChooseAmongItsWeapons) {
    MakeMission("custom.mn3", 1);
    Ships[AddShip("Zivo-VU")].max_ammo[10] = 20;
    gameseq_NewGame();
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    PlayerRecord &player = Players[LocalPlayer];
    Object *ship = player_Ship(LocalPlayer);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(PlayerObject, ship);
    EXPECT_EQ(ship->control_type, CT_FLYING);
    EXPECT_EQ(player.weapon_flags, 0x100401u) << "the laser, the first missiles and the flare";
    EXPECT_EQ(player.primary, 0);
    EXPECT_GT(player.ammo[10], 0);

    // A second primary, as a pickup gives it: the keys go between the two.
    weapon_GivePlayerWeapon(LocalPlayer, 1, 0);
    game_HandleKey(KEY_1);
    EXPECT_EQ(player.primary, 0);
    game_HandleKey(KEY_1 + 1);
    EXPECT_EQ(player.primary, 1);
    game_HandleKey(KEY_1);
    EXPECT_EQ(player.primary, 0);

    // A death and a new life: the ship is armed as at the start again.
    ship->shields = -10;
    player_Die(ship, false, 3);
    for (int i = 0; i < 100 && !(player.flags & PF_DEAD); i++) {
        GameClock += 0.05f;
        player_DeathFrame(LocalPlayer);
    }
    ASSERT_TRUE(player.flags & PF_DEAD);
    player_Revive(LocalPlayer);
    EXPECT_EQ(player.weapon_flags, 0x100401u);
    EXPECT_EQ(PlayerObject, ship);
    HudLastMessage[0] = 0;
    game_HandleKey(KEY_1 + 1);
    EXPECT_EQ(player.primary, 0) << "the second primary went with the old ship";
    EXPECT_STREQ(HudLastMessage, loc_StringById(240));
    gameseq_CleanUpLevel();
}

TEST_F(GameSequence, LevelStartAndEndRunInOrder) {
    MakeMission("custom.mn3", 2);
    Current_mission.levels[0].flags = LVLFLAG_END_MOVIE;
    Current_mission.levels[0].end_movie = mission_DupString("end.mve");
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    EXPECT_TRUE(LevelRunning);
    EXPECT_TRUE(
        InOrder({"mission_StartLevelN",      "automap_ClearVisited",      "gameseq_StartLevel",
                 "SoundManager::SilenceAll", "gameseq_PageInLevel",       "boa_RecomputeIfChanged",
                 "boa_RebuildRoomBoxes",     "room_ClearTimedChanges",    "doorway_ResetAll",
                 "ai_SetUpLevelRobots",      "player_ResetShip",          "soar_StartLevel",
                 "matcen_RestartAll",        "life_DrawCounts",           "ambient_PrepareLevel",
                 "SoundManager::PauseAll",   "music_BeginTheme",          "player_CollectPlacementPoints",
                 "game_SetScreenMode",       "hud_LoadBitmaps",           "cockpit_Load",
                 "hud_ResetMessages",        "smallview_ResetAll",        "controls_Resume",
                 "GoalBoard::PrepareLevel",  "player_RemoveOtherPlayers", "player_ResetWeapons",
                 "talvor_ResetTimers",       "gamecine_ResetForLevel",    "mission_ApplyLevelText",
                 "mission_OpenLevelDll",     "mission_ApplyLevelText",    "mission_LoadingScreen"}));
    EXPECT_FALSE(Current_mission.level_script_loaded) << "the level has no script module";

    Trace.clear();
    Players[0].flags = PF_DYING;
    gameseq_EndLevel(LEVEL_END_DONE);
    EXPECT_TRUE(InOrder({"ivibe_NoteLevelEnd",
                         "pilot_RecordMissionProgress",
                         "game_BeginViewFrame",
                         "renderer_ClearToColor",
                         "game_EndFrame",
                         "renderer_Flip",
                         "SoundManager::SilenceAll",
                         "mission_RunMovie",
                         "results_Show",
                         "player_Revive",
                         "gameseq_CleanUpLevel",
                         "gamecine_End",
                         "cockpit_Free",
                         "hud_FreeBitmaps",
                         "music_FinishTheme",
                         "objscript_UnbindAll",
                         "life_Reset",
                         "matcen_DeleteTable",
                         "GoalBoard::ClearAll",
                         "SoundManager::SilenceAll",
                         "gameseq_FreeLevelData",
                         "namedpath_ResetAll",
                         "soar_EndLevel",
                         "hud_ResetMessages",
                         "bsp_FreeAtLevelEnd"}));
    EXPECT_FALSE(LevelRunning);
    EXPECT_FALSE(Current_mission.level_script_loaded);

    // A second clean-up does nothing.
    Trace.clear();
    gameseq_CleanUpLevel();
    EXPECT_TRUE(Trace.empty());
}

TEST_F(GameSequence, ServerEndsTheLevelForEveryPlayer) {
    MakeMission("custom.mn3", 2);
    gameseq_SetLevel(1);
    GameModeFlags = GM_NETWORK;
    NetIsClient = false;
    // A network level needs a ship at its start: its player object is every slot's start.
    AddShip("Zivo-VU");
    ASSERT_TRUE(gameseq_LoadLevel());
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, 5);
    NetPlayers[5] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[7] = multi_PlayerRecord(0, JOIN_STATE_PLAYING);
    for (int i : {0, 3, 5, 7})
        Players[i].flags = PF_DEAD | PF_AFTERBURNING | PF_THRUSTING;
    // The network results page needs its picture.
    bitmap_InitLibrary();
    WriteLevel("mplvlr.kgf", h3content::content_NetResultsBackground());
    ASSERT_TRUE(
        cfile_AddSearchDir(std::filesystem::path(LevelPath("mplvlr.kgf")).parent_path().c_str(), nullptr));
    Trace.clear();
    gameseq_EndLevel(LEVEL_END_DONE);
    cfile_ClearSearchDirs();
    bitmap_CloseLibrary();
    EXPECT_TRUE(InOrder({"ivibe_NoteLevelEnd", "multi_SendEndLevel", "gamedll_CallEvent", "multidll_Call",
                         "player_StopSounds", "results_Show", "player_Revive", "gameseq_CleanUpLevel"}));
    // The level's end drops the client still joining (slot 3) and sends the playing one (slot 5) back to
    // the start of the join: two slots are left at the end of the level, and only the server's own player,
    // still in the game, gets a new life.
    EXPECT_FALSE(NetPlayers[3].flags & NPF_CONNECTED);
    EXPECT_EQ(NetPlayers[5].joinState, JOIN_STATE_CONNECTING);
    EXPECT_EQ(Count("player_StopSounds"), 3);
    EXPECT_EQ(Count("pilot_RecordMissionProgress"), 0);
    EXPECT_EQ(Players[0].flags, 0u);
    EXPECT_EQ(Players[3].flags, uint32_t(PF_DEAD | PF_AFTERBURNING | PF_THRUSTING));
    EXPECT_EQ(Players[5].flags, uint32_t(PF_DEAD));
    EXPECT_EQ(Players[7].flags, uint32_t(PF_DEAD | PF_AFTERBURNING | PF_THRUSTING));
}

TEST_F(GameSequence, CampaignSwitchesArchiveAtItsLevels) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("h3seq" + std::to_string(::getpid()));
    fs::create_directories(dir / "missions");
    std::vector<uint8_t> archive;
    ASSERT_TRUE(h3writers::mn3_Build("h3.msn", h3writers::msn_Build({{"NUMLEVELS", "8"}}), {}, archive));
    std::ofstream(dir / "missions" / "h3_2.mn3", std::ios::binary)
        .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());

    struct Case {
        const char *file;
        int level;
        bool expectOk;
        const char *expectFile;
        int expectMounts;
    };
    const Case cases[] = {
        {"H3.MN3", 5, true, "h3_2.mn3", 1},
        {"h3.mn3", 4, true, "h3.mn3", 0},
        {"h3_2.mn3", 5, true, "h3_2.mn3", 0},
        // "h3.mn3" is not there: the program goes to the main menu.
        {"h3_2.mn3", 4, false, "h3_2.mn3", 0},
        {"", 9, true, "", 0},
    };
    for (const Case &c : cases) {
        Trace.clear();
        app_SetMode(APPMODE_NEW_GAME);
        delete[] Current_mission.filename;
        Current_mission.filename = mission_DupString(c.file);
        Current_mission.cur_level = c.level;
        EXPECT_EQ(gameseq_SwitchCampaign(), c.expectOk) << c.file << " " << c.level;
        EXPECT_STREQ(Current_mission.filename, c.expectFile) << c.file << " " << c.level;
        EXPECT_EQ(Count("mission_MountArchive"), c.expectMounts) << c.file << " " << c.level;
        EXPECT_EQ(app_Mode(), c.expectOk ? APPMODE_NEW_GAME : APPMODE_MAIN_MENU) << c.file << " " << c.level;
    }
    BaseDirectory[0] = 0;
    fs::remove_all(dir);
}

TEST_F(GameSequence, RestoreDuringMultiplayerShowsItsBoxOnce) {
    GameModeFlags = GM_NETWORK;
    SeqState = SEQ_RESTORE_GAME;
    int frames = 0;
    OnStage = [&frames](const std::string &s) {
        if (s == FrameStage && ++frames == 3) app_SetMode(APPMODE_MAIN_MENU);
    };
    gameseq_Run();
    EXPECT_EQ(Count("newui_ShowMessage"), 1);
    EXPECT_EQ(Count("savegame_LoadPicked"), 0);
    EXPECT_EQ(frames, 3);
}

TEST_F(GameSequence, FailedRestoreOrDemoGoesToTheMainMenu) {
    for (int mode : {APPMODE_RESTORE_GAME, APPMODE_PLAY_DEMO, APPMODE_TIME_TEST}) {
        Trace.clear();
        app_SetMode(mode);
        SeqState = mode == APPMODE_RESTORE_GAME ? SEQ_RESTORE_GAME
                   : mode == APPMODE_PLAY_DEMO  ? SEQ_PLAY_DEMO
                                                : SEQ_TIME_TEST;
        gameseq_Run();
        EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU) << mode;
        // The game mode was taken over as a new game before the failure.
        EXPECT_EQ(app_PreviousMode(), APPMODE_NEW_GAME) << mode;
    }
}

// Ctrl+C during a level leaves the sequencer at the next turn's pump and the mode loop after it, as the
// menu's Quit does, so the settings are saved on the way out.
TEST_F(GameSequence, InterruptDuringFramesQuitsThroughTheLoopsWithSettingsSaved) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("h3quit" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string settings = (dir / "settings.txt").string();
    ChildResult r = RunInChild([&] {
        settings_UseFile(settings.c_str());
        GameSettingsStore store;
        plat_WatchQuitSignals();
        delete GameApp;
        GameApp = new GameAppShell("test", 0, nullptr);
        GameApp->Active = true;
        MakeMission("m.mn3", 1);
        int frames = 0;
        OnStage = [&frames](const std::string &s) {
            if (s == FrameStage && ++frames == 3) kill(getpid(), SIGINT);
        };
        SeqState = SEQ_NEW_GAME;
        gameseq_Run();
        bool left = !app_ModeStep();
        init_SaveSettings();
        std::fprintf(stderr, "frames %d left %d quit %d\n", frames, left, AppQuitRequested);
        // The turn whose pump takes the request still runs its frame.
        _exit(left && AppQuitRequested && frames == 4 ? 0 : 2);
    });
    EXPECT_TRUE(r.Exited(0)) << r.err;
    std::ifstream f(settings);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"RS_gamma\"="), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

} // namespace
