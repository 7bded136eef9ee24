// The sample data set made by the content builders and read as the game reads it: the main tables from
// "h3.hog"'s members, the sample mission in "missions", the world tables empty and player 0 flying the
// sample ship, on a clock that steps 20 ms each time it is read. Each test gets a scratch base directory
// of its own, with "missions" and "savegame" in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/content.h"
#include "content/missions.h"
#include "content/samplegame.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/trace.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "game/modeloop.h"
#include "core/testrenderer.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "gamedata/manage/manage.h"
#include "gamedata/tablefixture.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/mission.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "testdir.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/tablewriter.h"

class SampleMissionTest : public ::testing::Test {
  public:
    // The player reads a level's results and goes on with Enter.
    static void ReadResults(const char *stage) {
        if (std::strcmp(stage, "results_WaitForPlayer") != 0) return;
        ddio_KeyEvent(KEY_ENTER, true);
        ddio_KeyEvent(KEY_ENTER, false);
    }

  protected:
    std::filesystem::path dir;

    void SetUp() override {
        namespace fs = std::filesystem;
        mem_StartHeap();
        exit_Reset();
        UseRecordingRenderer();
        game_ResetShell();
        timer_Reset();
        timer_SetSource(&Clock);
        args_Reset();
        DedicatedServer = false;
        GameModeFlags = 0;
        LevelRunning = false;
        SavegameSlot = -1;
        // A demo played to its end leaves its end request for the sequencer that would have run it.
        GameRequest = GAMEREQ_NONE;
        dir = MakeScratchDir("h3sample");
        ASSERT_FALSE(dir.empty());
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        fs::create_directories(dir / "missions");
        fs::create_directories(dir / "savegame");
        cfile_ClearSearchDirs();
        ClearGameDataTables();
        ReadingLocalTable = false;
        CurrentAddonTable = -1;
        for (const h3content::Item &item : h3content::content_Manifest()) {
            if (item.place != h3content::Place::H3Hog) continue;
            ASSERT_TRUE(h3writers::table_Write((dir / item.name).string(), item.build()));
        }
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        std::vector<uint8_t> archive = h3content::content_SampleMission();
        std::ofstream(dir / "missions" / "sample.mn3", std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
        std::string error;
        ASSERT_TRUE(h3content::content_StartSampleGame(&error)) << error;
        trace_Sink = ReadResults;
    }
    void TearDown() override {
        trace_Sink = nullptr;
        gameseq_CleanUpLevel();
        talvor_FreeAllModules();
        talvor_DeleteUnpackedDlls(false);
        mission_Clear();
        room_FreeAllRooms();
        object_InitTable();
        manage_UnloadAddonTables();
        cfile_ClearSearchDirs();
        exit_RunHandlers();
        exit_Reset();
        timer_SetSource(nullptr);
        timer_Reset();
        BaseDirectory[0] = 0;
        GameRequest = GAMEREQ_NONE;
        app_SetMode(APPMODE_MAIN_MENU);
        std::filesystem::remove_all(dir);
    }

  private:
    static inline uint32_t Ticks = 1000;
    static constexpr TimerSource Clock = {
        [](int64_t *) { return false; },
        [] { return int64_t(0); },
        [] { return Ticks += 20; },
        [] { return uint32_t(1); },
    };
};
