// A level for the demo and cheat tests: one mission of three rooms with the player's ship and a robot,
// loaded as a game loads it, a weapon to fire, and a clock that moves only when something sleeps on it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "game/modeloop.h"
#include "core/testrenderer.h"
#include "core/trace.h"
#include "dialogstage.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "gamedata/tablefixture.h"
#include "mission/sentrylevel.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/demofile.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "robots/airoute.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "testdir.h"
#include "view/hudmessage.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/demowriter.h"
#include "writers/levelwriter.h"
#include "writers/missionwriter.h"

namespace demoworld {

namespace fs = std::filesystem;
using h3writers::DemoStream;

// A clock that moves only when something sleeps on it, and stages the tests watch for.
inline uint32_t Ticks = 1000;
// The functions capture nothing, so the state they share has to be the global Ticks. The third one
// reads it and the last one, the sleep, adds to it: a sleep of 250 takes it from 1000 to 1250
// without any real waiting. The first returns false and leaves its output alone.
inline const TimerSource StillClock = {
    [](int64_t *) { return false; }, [] { return int64_t(0); },        [] { return Ticks; },
    [] { return uint32_t(1); },      [](uint32_t ms) { Ticks += ms; },
};
// Stage names in the order they were traced. Tests clear the list before the part they want to
// count.
inline std::vector<std::string> Stages;
// SetUp installs this as trace_Sink. The text is copied into a string, so the caller's pointer
// need not stay valid.
inline void Note(const char *stage) {
    Stages.push_back(stage);
}
// Counts exact matches of the whole name; each comparison adds 0 or 1.
inline int Count(const char *stage) {
    int n = 0;
    for (const std::string &s : Stages)
        n += s == stage;
    return n;
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index.
inline std::vector<uint8_t> ReadBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary that closes at the end of the statement, so the file is complete on
// disk before a caller opens it again.
inline void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A copy of an object's place, kept because the object itself goes on moving.
struct Pose {
    Vector3 pos;
    Matrix3 orient;
    int room;
};
// Equality is exact, with no tolerance: playback has to restore the very floats that were
// recorded. The matrix is compared by its bytes, so even 0 and -0 would differ there.
inline bool SamePose(const Pose &a, const Object &b) {
    return a.room == b.room && a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z &&
           std::memcmp(&a.orient, &b.orient, sizeof a.orient) == 0;
}

// A one-level mission of three rooms with the player's ship and a robot, loaded as a game loads it, and a
// weapon to fire.
class DemoWorld : public ::testing::Test {
  protected:
    fs::path dir;
    DialogStage Stage;
    // The robot's id is known only once SetUp has loaded the tables. The weapon's slot is fixed,
    // and SetUp fills it.
    int sentry = -1, weapon = 3;

    // The average of the room's corners, which lies inside a convex room. The room must have at
    // least one vertex, as the sum is divided by their count.
    static Vector3 Centre(int room) {
        Vector3 c{0, 0, 0};
        for (int i = 0; i < Rooms[room].vertex_count; i++)
            vec_Add(&c, &c, &Rooms[room].verts[i]);
        vec_Scale(&c, &c, 1.0f / static_cast<float>(Rooms[room].vertex_count));
        return c;
    }

    void PutMission() {
        h3writers::LevelDesc d = SentryLevel(3);
        d.objects[0].handle = OBJECT_HANDLE_STEP;
        d.objects[1].handle = OBJECT_HANDLE_STEP + 1;
        std::vector<h3writers::MsnLine> lines = {
            {"NAME", "Demos"}, {"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "level.h3l"}};
        std::vector<uint8_t> out;
        // A failed ASSERT leaves only this function, not SetUp. SetUp then stops at its own check,
        // when the mission cannot be parsed.
        ASSERT_TRUE(h3writers::mn3_Build("demos.msn", h3writers::msn_Build(lines),
                                         {{"level.h3l", h3writers::level_Write(d)}}, out));
        WriteBytes(dir / "missions" / "demos.mn3", out);
    }

    // Order matters: the heap comes first, and the directory, search path and tables must be there
    // before the mission is written, parsed and its level loaded. Globals are set by hand, as an
    // earlier test in the same process may have changed them.
    void SetUp() override {
        mem_StartHeap();
        UseRecordingRenderer();
        game_ResetShell();
        timer_Reset();
        timer_SetSource(&StillClock);
        args_Reset();
        DedicatedServer = false;
        GameModeFlags = 0;
        NetIsClient = false;
        LevelRunning = false;
        TimeTestActive = false;
        GameRequest = GAMEREQ_NONE;
        Stages.clear();
        trace_Sink = Note;
        dir = TestDirectory("h3demos");
        fs::create_directories(dir / "missions");
        fs::create_directories(dir / "demo");
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
        ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
        ASSERT_TRUE(Stage.Start(dir.string(), false, true));
        sentry = StartSentryTables().sentry;
        WeaponDef &w = Weapons[weapon];
        w = WeaponDef{};
        std::snprintf(w.name, sizeof w.name, "Pulse");
        w.used = 1;
        // Two seconds of life at a speed of 40 let a shot fly about 80 units at most.
        w.life_time = 2.0f;
        w.size = 0.5f;
        w.phys.velocity = {0, 0, 40};
        w.phys.mass = 0.1f;
        w.spawn_handle = w.alternate_spawn_handle = -1;
        PutMission();
        ASSERT_TRUE(mission_ParseMsn("demos.mn3"));
        gameseq_SetLevel(1);
        ASSERT_TRUE(gameseq_LoadLevel());
        ASSERT_NE(PlayerObject, nullptr);
        hud_ResetMessages();
        // Set after loading, so that nothing in the load changes it. It equals the time Header
        // writes, 10, and at 30 frames a second a recording of 300 frames covers ten seconds.
        GameClock = 10.0f;
        FrameDuration = 1 / 30.0f;
    }
    // GoogleTest calls this even when SetUp or the test body failed, so it must cope with a level
    // that was only partly set up.
    void TearDown() override {
        // A test that stops early can leave a demo open. It is ended first, while the level still
        // exists and before the directory with its file is removed.
        if (DemoState != DEMO_NONE) demo_Stop(false);
        trace_Sink = nullptr;
        gameseq_CleanUpLevel();
        talvor_FreeAllMemory();
        talvor_FreeSharedPools();
        talvor_FreeAllModules();
        mission_Clear();
        room_FreeAllRooms();
        object_InitTable();
        trigger_FreeAtExit();
        objinfo_FreeAllAtExit();
        ship_InitTable();
        Weapons[weapon] = WeaponDef{};
        spewer_ResetAll();
        airoute_ResetPool();
        Stage.Stop();
        timer_SetSource(nullptr);
        timer_Reset();
        args_Reset();
        GameRequest = GAMEREQ_NONE;
        DemoReplay = false;
        TimeTestActive = false;
        exit_Reset();
        app_SetMode(APPMODE_MAIN_MENU);
        BaseDirectory[0] = 0;
        fs::remove_all(dir);
    }

    // Gives the robot in the lowest slot, or null if the level has none. The pointer goes into the
    // object table, so after the robot is gone it may show another object.
    Object *Robot() {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT) return &Objects[i];
        return nullptr;
    }
    fs::path DemoPath(const char *name = "run.dem") { return dir / "demo" / name; }

    // The bytes a recording wrote after its header, given the header's length.
    std::vector<uint8_t> Stream(size_t header) {
        // A file no longer than its header gives an empty stream, so the iterators never pass the
        // end and the caller's size check fails instead.
        std::vector<uint8_t> all = ReadBytes(DemoPath());
        return all.size() > header ? std::vector<uint8_t>(all.begin() + static_cast<long>(header), all.end())
                                   : std::vector<uint8_t>{};
    }
    // The header of the level as it stands now, through the writer.
    DemoStream Header(const char *magic = "H3DM1") {
        // The time written is the 10 that SetUp puts on the clock, which the tests of playback
        // pace count from. A failure in the writer is reported, but the stream is still returned.
        DemoStream s;
        EXPECT_TRUE(
            h3writers::demo_Header(s, magic, "demos.mn3", 1, 10.0f, 7, 0, (dir / "scratch").string()));
        return s;
    }
    bool Play(const DemoStream &s, const char *name = "made.dem") {
        // The default name differs from run.dem, so a made demo does not overwrite a recording of
        // the same test.
        WriteBytes(DemoPath(name), s.bytes);
        return demo_BeginPlay(DemoPath(name).string().c_str());
    }
    int Slot(const Object *obj) { return object_Slot(obj); }
};

} // namespace demoworld
