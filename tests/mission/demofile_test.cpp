#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/gameframe.h"
#include "core/gamesequence.h"
#include "core/gameshell.h"
#include "core/init.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/modeloop.h"
#include "core/testrenderer.h"
#include "core/trace.h"
#include "frontend/newui.h"
#include "frontend/pilot.h"
#include "gamedata/tablefixture.h"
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

namespace fs = std::filesystem;
using h3writers::DemoStream;

namespace {

// A clock that moves only when something sleeps on it, and stages the tests watch for.
uint32_t Ticks = 1000;
const TimerSource StillClock = {
    [](int64_t *) { return false; }, [] { return int64_t(0); },        [] { return Ticks; },
    [] { return uint32_t(1); },      [](uint32_t ms) { Ticks += ms; },
};
std::vector<std::string> Stages;
void Note(const char *stage) {
    Stages.push_back(stage);
}
int Count(const char *stage) {
    int n = 0;
    for (const std::string &s : Stages)
        n += s == stage;
    return n;
}

std::vector<uint8_t> ReadBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Pose {
    Vector3 pos;
    Matrix3 orient;
    int room;
};
bool SamePose(const Pose &a, const Object &b) {
    return a.room == b.room && a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z &&
           std::memcmp(&a.orient, &b.orient, sizeof a.orient) == 0;
}

// A one-level mission of three rooms with the player's ship and a robot, loaded as a game loads it, and a
// weapon to fire.
class Demos : public ::testing::Test {
  protected:
    fs::path dir;
    int sentry = -1, weapon = 3;

    static Vector3 Centre(int room) {
        Vector3 c{0, 0, 0};
        for (int i = 0; i < Rooms[room].vertex_count; i++)
            vec_Add(&c, &c, &Rooms[room].verts[i]);
        vec_Scale(&c, &c, 1.0f / static_cast<float>(Rooms[room].vertex_count));
        return c;
    }

    void PutMission() {
        h3writers::LevelDesc d = h3writers::level_Maze(7, 3);
        d.lightmap_pages.clear();
        d.lightmap_records.clear();
        for (auto &r : d.rooms)
            for (auto &f : r.faces)
                f.flags = 0;
        d.generic_names = {"Sentry"};
        auto centre = [&](int room) {
            Vector3 c{0, 0, 0};
            for (const Vector3 &v : d.rooms[room].verts)
                c.x += v.x, c.y += v.y, c.z += v.z;
            float n = static_cast<float>(d.rooms[room].verts.size());
            return Vector3{c.x / n, c.y / n, c.z / n};
        };
        h3writers::LevelObject player;
        player.type = OBJ_PLAYER;
        player.room = 0;
        player.pos = centre(0);
        player.handle = OBJECT_HANDLE_STEP;
        h3writers::LevelObject robot;
        robot.type = OBJ_ROBOT;
        robot.room = 1;
        robot.pos = centre(1);
        robot.handle = OBJECT_HANDLE_STEP + 1;
        d.objects = {player, robot};
        std::vector<h3writers::MsnLine> lines = {
            {"NAME", "Demos"}, {"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "level.h3l"}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(h3writers::mn3_Build("demos.msn", h3writers::msn_Build(lines),
                                         {{"level.h3l", h3writers::level_Write(d)}}, out));
        WriteBytes(dir / "missions" / "demos.mn3", out);
    }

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
        newui_ResetWindows();
        newui_SetMessageAnswer(nullptr);
        newui_SetTextAnswer([](const char *, char *buffer, int size) {
            std::snprintf(buffer, static_cast<size_t>(size), "run");
            return true;
        });
        Stages.clear();
        trace_Sink = Note;
        dir = TestDirectory("h3demos");
        fs::create_directories(dir / "missions");
        fs::create_directories(dir / "demo");
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
        mission_Setup();
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        trigger_Init();
        ClearGameDataTables();
        sentry = objinfo_Alloc(OBJ_ROBOT, false, false, true);
        std::snprintf(Object_info[sentry].name, sizeof Object_info[sentry].name, "Sentry");
        Object_info[sentry].hit_points = 80;
        ship_InitTable();
        int ship = ship_Alloc();
        std::snprintf(Ships[ship].name, sizeof Ships[ship].name, "Zivo-VU");
        Ships[ship].model_handle = Ships[ship].dying_model_handle = -1;
        WeaponDef &w = Weapons[weapon];
        w = WeaponDef{};
        std::snprintf(w.name, sizeof w.name, "Pulse");
        w.used = 1;
        w.life_time = 2.0f;
        w.size = 0.5f;
        w.phys.velocity = {0, 0, 40};
        w.phys.mass = 0.1f;
        w.spawn_handle = w.alternate_spawn_handle = -1;
        object_InitSystem();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        LocalPlayer = 0;
        Players[0].ship = ship;
        CurrentPilot.SetShipName("Zivo-VU");
        talvor_StartUp();
        LevelGoals.ClearAll();
        spewer_ResetAll();
        airoute_ResetPool();
        PutMission();
        ASSERT_TRUE(mission_ParseMsn("demos.mn3"));
        gameseq_SetLevel(1);
        ASSERT_TRUE(gameseq_LoadLevel());
        ASSERT_NE(PlayerObject, nullptr);
        hud_ResetMessages();
        GameClock = 10.0f;
        FrameDuration = 1 / 30.0f;
    }
    void TearDown() override {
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
        newui_SetMessageAnswer(nullptr);
        newui_SetTextAnswer(nullptr);
        newui_ResetWindows();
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

    Object *Robot() {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT) return &Objects[i];
        return nullptr;
    }
    fs::path DemoPath(const char *name = "run.dem") { return dir / "demo" / name; }

    // The bytes a recording wrote after its header, given the header's length.
    std::vector<uint8_t> Stream(size_t header) {
        std::vector<uint8_t> all = ReadBytes(DemoPath());
        return all.size() > header ? std::vector<uint8_t>(all.begin() + static_cast<long>(header), all.end())
                                   : std::vector<uint8_t>{};
    }
    // The header of the level as it stands now, through the writer.
    DemoStream Header(const char *magic = "H3DM1") {
        DemoStream s;
        EXPECT_TRUE(
            h3writers::demo_Header(s, magic, "demos.mn3", 1, 10.0f, 7, 0, (dir / "scratch").string()));
        return s;
    }
    bool Play(const DemoStream &s, const char *name = "made.dem") {
        WriteBytes(DemoPath(name), s.bytes);
        return demo_BeginPlay(DemoPath(name).string().c_str());
    }
    int Slot(const Object *obj) { return object_Slot(obj); }
};

TEST_F(Demos, TheTypedNameGetsItsEndingAndMustBeBare) {
    const struct {
        const char *typed, *name;
    } cases[] = {{"run", "run.dem"}, {"ab", "ab.dem"},   {"a", "a.dem"},     {"Run.DEM", "Run.DEM"},
                 {"x.Dem", "x.Dem"}, {"dem", "dem.dem"}, {"../up", nullptr}, {"a/b", nullptr},
                 {"a\\b", nullptr},  {"..", nullptr}};
    for (const auto &c : cases) {
        char name[64];
        bool ok = demo_MakeName(c.typed, name, sizeof name);
        EXPECT_EQ(ok, c.name != nullptr) << c.typed;
        if (ok && c.name) {
            EXPECT_STREQ(name, c.name) << c.typed;
        }
    }
    newui_SetTextAnswer([](const char *, char *buffer, int size) {
        std::snprintf(buffer, static_cast<size_t>(size), "../escape");
        return true;
    });
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], loc_StringById(406));
    EXPECT_FALSE(fs::exists(dir / "escape.dem"));
}

TEST_F(Demos, TogglingTwiceWritesTheHeaderEveryFrameAndCloses) {
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    demo_BeginRecord();
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    size_t header = Header().bytes.size();
    for (int frame = 0; frame < 3; frame++) {
        demo_PutMovedObjects();
        demo_PutFrameMark();
        if (frame == 0) {
            Vector3 to = robot->pos;
            to.x += 1;
            object_MoveTo(robot, &to, robot->room, &robot->orient);
        }
        GameClock += FrameDuration;
    }
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], loc_StringById(404));

    std::vector<uint8_t> all = ReadBytes(DemoPath());
    ASSERT_GT(all.size(), header);
    EXPECT_EQ(std::memcmp(all.data(), "H3DM1\0\2\0demos.mn3", 18), 0);
    std::vector<uint8_t> s = Stream(header);
    // The first frame mark, then the snapshot at once (no turrets are marked: only the player values).
    ASSERT_GE(s.size(), 9u + 1);
    EXPECT_EQ(s[0], DEMO_FRAME);
    EXPECT_EQ(s[9], DEMO_PLAYER_VALUES);
    size_t at = 9 + 1 + 2 + 2 + 42 + 12 + 8;
    // Frame 1: nothing moved yet, only its mark. Frame 2: the robot moved (55 bytes), then its mark.
    ASSERT_EQ(s.size(), at + 9 + 55 + 9 + 55 + 9);
    EXPECT_EQ(s[at], DEMO_FRAME);
    EXPECT_EQ(s[at + 9], DEMO_OBJ_MOVE);
    EXPECT_EQ(s[at + 10] | s[at + 11] << 8, Slot(robot));
    EXPECT_EQ(s[at + 64], DEMO_FRAME);
}

TEST_F(Demos, EventsCarryTheirPayloadsByteForByte) {
    Object *robot = Robot();
    demo_BeginRecord();
    size_t header = Header().bytes.size();
    // The first frame mark and the snapshot's player values.
    size_t start = 9 + 67;
    demo_PutAttach(PlayerObject->handle, 2, robot->handle, 1, false, 1);
    demo_PutAttach(PlayerObject->handle, 3, robot->handle, -1, true, 0.5f);
    demo_PutGunFire(Slot(PlayerObject), weapon, -1, 0);
    std::vector<uint8_t> message = {94, 7, 0, 1, 2, 0, 255, 3};
    demo_PutSafePerform(message.data(), static_cast<int>(message.size()));
    message[0] = 95;
    demo_PutSafePowerup(message.data(), static_cast<int>(message.size()));
    std::string longText(250, 'w');
    longText += "%s%d";
    demo_PutHudText(longText.c_str(), 0, 1);
    demo_BeginRecord();

    std::vector<uint8_t> s = Stream(header);
    s.erase(s.begin(), s.begin() + static_cast<long>(start));
    std::vector<uint8_t> expect = {
        13, static_cast<uint8_t>(Slot(PlayerObject)), 0, 2, static_cast<uint8_t>(Slot(robot)), 0, 1, 1};
    expect.insert(expect.end(), {14, static_cast<uint8_t>(Slot(PlayerObject)), 0, 3,
                                 static_cast<uint8_t>(Slot(robot)), 0, 0, 0, 0, 0x3F});
    expect.insert(expect.end(), {18, 8, 0, 94, 7, 0, 1, 2, 0, 255, 3});
    expect.insert(expect.end(), {19, 8, 0, 95, 7, 0, 1, 2, 0, 255, 3});
    expect.insert(expect.end(), {4, 0, 0, 0, 0, 1});
    expect.insert(expect.end(), longText.begin(), longText.end());
    expect.push_back(0);
    EXPECT_EQ(s, expect);
}

// 300 frames with moving objects, a shot, a robot made and one dying, an attachment, HUD texts, a script
// action, a powerup and a cinematic; playback gives the same places and message lines frame for frame.
TEST_F(Demos, PlaybackRepeatsTheRecordingFrameForFrame) {
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    int robotSlot = Slot(robot);
    demo_BeginRecord();
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    struct Frame {
        Pose ship, robot;
        HudMessageLines hud;
        int made = -1;
    };
    std::vector<Frame> frames;
    int made = -1, shot = -1;
    Vector3 start = PlayerObject->pos;
    for (int k = 0; k < 300; k++) {
        demo_PutMovedObjects();
        demo_PutFrameMark();
        // The frame's own work.
        Vector3 to = start;
        to.x += std::sin(k * 0.05f);
        to.y += std::cos(k * 0.07f) * 0.5f;
        float a = static_cast<float>(k) * 0.01f;
        Matrix3 turn = {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
        object_MoveTo(PlayerObject, &to, 0, &turn);
        if (k < 150 && Objects[robotSlot].type == OBJ_ROBOT) {
            Vector3 r = Centre(k < 100 ? 1 : 2);
            r.z += static_cast<float>(k % 10) * 0.1f;
            object_MoveTo(&Objects[robotSlot], &r, k < 100 ? 1 : 2, nullptr);
        }
        if (k == 10) {
            shot = weapon_ShootFromGunPoint(PlayerObject, weapon, -1, false, false);
            ASSERT_GE(shot, 0);
        }
        if (k == 20) {
            Vector3 at = Centre(2);
            made = object_New(OBJ_ROBOT, sentry, 2, &at, nullptr, OBJECT_HANDLE_NONE);
            ASSERT_GE(made, 0);
        }
        if (made >= 0 && k > 20) {
            Vector3 at = Centre(2);
            at.y += static_cast<float>(k - 20) * 0.01f;
            object_MoveTo(&Objects[made], &at, 2, nullptr);
        }
        if (k == 30) demo_PutAttach(PlayerObject->handle, 0, Objects[made].handle, -1, true, 0.25f);
        if (k == 31) demo_PutDetach(Objects[made].handle);
        if (k == 40) hud_AddMessage("Shields at %d%%", 40);
        if (k == 41) hud_ShowTextItem(0x00FF00, -1, -1, 2.0f, 0, -1, "Reactor %s", "online");
        if (k == 42) hud_AddGameMessage("Level goal complete");
        if (k == 50) {
            uint8_t action[] = {94, 10, 0, 152, 1, 2, 3, 4, 5, 6};
            demo_PutSafePerform(action, sizeof action);
            uint8_t powerup[] = {95, 6, 0, 9, 8, 7};
            demo_PutSafePowerup(powerup, sizeof powerup);
            uint8_t cine[] = {1, 2, 3};
            demo_PutCinematic(cine, sizeof cine);
        }
        if (k == 160) damage_StartObjectDeath(&Objects[robotSlot], PlayerObject, 100, 0, 0.5f);
        Frame f;
        f.ship = {PlayerObject->pos, PlayerObject->orient, PlayerObject->room};
        f.robot = {Objects[robotSlot].pos, Objects[robotSlot].orient, Objects[robotSlot].room};
        f.hud = HudMessages;
        f.made = made;
        frames.push_back(f);
        GameClock += FrameDuration;
    }
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    demo_BeginRecord();
    ASSERT_EQ(DemoState, DEMO_NONE);

    args_Gather("halvorn3 -fastdemo");
    hud_ResetMessages();
    Stages.clear();
    ASSERT_TRUE(demo_BeginPlay(DemoPath().string().c_str()));
    hud_ResetMessages();
    ASSERT_EQ(DemoState, DEMO_PLAYBACK);
    int remade = -1;
    for (int j = 0; j < 301; j++) {
        demo_PlayOneFrame();
        if (j < 2) continue;
        const Frame &f = frames[static_cast<size_t>(j - 2)];
        ASSERT_TRUE(SamePose(f.ship, *PlayerObject)) << "frame " << j;
        if (j - 2 < 150) {
            ASSERT_TRUE(SamePose(f.robot, Objects[DemoObjectMap[robotSlot]])) << "frame " << j;
        }
        ASSERT_EQ(f.hud.count, HudMessages.count) << "frame " << j;
        for (int line = 0; line < f.hud.count; line++)
            ASSERT_STREQ(f.hud.text[line], HudMessages.text[line]) << "frame " << j;
        if (f.made >= 0 && j - 2 > 20) {
            remade = DemoObjectMap[f.made];
            ASSERT_NE(remade, 0xFFFF);
            EXPECT_EQ(Objects[remade].pos.y, Objects[f.made].pos.y);
        }
    }
    EXPECT_NE(remade, -1);
    EXPECT_EQ(Count("scriptsafe_ReceivePerform"), 1);
    EXPECT_EQ(Count("scriptsafe_ReceivePowerup"), 1);
    EXPECT_EQ(Count("gamecine_ReplayFromDemo"), 1);
    EXPECT_TRUE(Objects[robotSlot].flags & (OF_DYING | OF_DEAD));
    ASSERT_GE(shot, 0);
    ASSERT_NE(DemoObjectMap[shot], 0xFFFF);
    EXPECT_EQ(Objects[DemoObjectMap[shot]].type, OBJ_WEAPON);
    EXPECT_EQ(Objects[DemoObjectMap[shot]].id, weapon);
    // The next frame finds the end of the file.
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_EQ(GameRequest, GAMEREQ_DEMO_END);
}

TEST_F(Demos, OnlyTheTwoMagicsPlay) {
    static std::string shown;
    newui_SetMessageAnswer([](const char *, const char *text, int) {
        shown = text;
        return true;
    });
    const struct {
        const char *magic;
        bool plays;
    } cases[] = {{"H3DEM", true}, {"H3DM1", true}, {"H3DM2", false}, {"", false}, {"H3DEMX", false}};
    for (const auto &c : cases) {
        shown.clear();
        DemoStream s = Header(c.magic);
        h3writers::demo_FrameMark(s, 10.0f, 0.0f);
        EXPECT_EQ(Play(s), c.plays) << c.magic;
        EXPECT_EQ(DemoState, c.plays ? DEMO_PLAYBACK : DEMO_NONE) << c.magic;
        EXPECT_EQ(shown, c.plays ? "" : loc_StringById(408)) << c.magic;
        if (DemoState != DEMO_NONE) demo_Stop(false);
    }
    shown.clear();
    EXPECT_FALSE(demo_BeginPlay(DemoPath("missing.dem").string().c_str()));
    EXPECT_EQ(shown, loc_StringById(407));
}

// The second frame waits for its recorded time on the clock, sleeping, unless "-fastdemo" or the time
// test is on; a damaged time never holds a frame more than a second.
TEST_F(Demos, FramesKeepTheRecordedPace) {
    const struct {
        const char *options;
        bool timeTest;
        float second;
        uint32_t waitedMs;
    } cases[] = {{"halvorn3", false, 10.25f, 250},
                 {"halvorn3 -fastdemo", false, 10.25f, 0},
                 {"halvorn3", true, 10.25f, 0},
                 {"halvorn3", false, 1e30f, 1000},
                 {"halvorn3", false, -5.0f, 0}};
    for (const auto &c : cases) {
        args_Reset();
        args_Gather(c.options);
        TimeTestActive = c.timeTest;
        // The header's time is 10: the first mark's time is what the second frame waits for.
        DemoStream s = Header();
        h3writers::demo_FrameMark(s, c.second, -1.0f);
        h3writers::demo_FrameMark(s, c.second + 0.1f, 0.03f);
        h3writers::demo_FrameMark(s, c.second + 0.2f, 0.03f);
        ASSERT_TRUE(Play(s)) << c.options;
        GameClock = 99;
        FrameDuration = 0.5f;
        demo_PlayOneFrame();
        EXPECT_FLOAT_EQ(GameClock, 10.0f);
        EXPECT_FLOAT_EQ(FrameDuration, 0.0f);
        uint32_t before = Ticks;
        demo_PlayOneFrame();
        EXPECT_NEAR(static_cast<double>(Ticks - before), c.waitedMs, 2.0) << c.options << " " << c.second;
        EXPECT_NEAR(DemoFrameTimeCorrection * 1000.0, c.waitedMs, 2.0) << c.options;
        // A negative frame time counts as none.
        EXPECT_FLOAT_EQ(FrameDuration, 0.0f);
        demo_PlayOneFrame();
        EXPECT_FLOAT_EQ(FrameDuration, 0.03f);
        demo_Stop(false);
    }
}

TEST_F(Demos, TheEndOfTheFileEndsPlaybackAndAReplayLoops) {
    args_Gather("halvorn3 -fastdemo -makemovie");
    DemoStream s = Header();
    h3writers::demo_FrameMark(s, 10.0f, 0.0f);
    h3writers::demo_FrameMark(s, 10.1f, 0.1f);
    ASSERT_TRUE(Play(s, "end.dem"));
    std::string path = DemoFileName;
    Stages.clear();
    demo_PlayOneFrame();
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_PLAYBACK);
    EXPECT_EQ(GameRequest, GAMEREQ_NONE);
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_EQ(GameRequest, GAMEREQ_DEMO_END);
    // Every frame after the first saved a picture.
    EXPECT_EQ(Count("game_SaveScreenshot"), 2);

    // The end dialog's replay starts the same demo again, and so does every end after it.
    GameRequest = GAMEREQ_NONE;
    newui_QueueAnswer(200);
    demo_EndDialog();
    EXPECT_TRUE(DemoReplay);
    EXPECT_EQ(GameRequest, GAMEREQ_LEAVE);
    EXPECT_EQ(std::string(DemoFileName), path);
    for (int round = 0; round < 2; round++) {
        GameRequest = GAMEREQ_NONE;
        ASSERT_TRUE(demo_BeginPlay(DemoFileName));
        for (int i = 0; i < 3; i++)
            demo_PlayOneFrame();
        EXPECT_EQ(GameRequest, GAMEREQ_LEAVE);
        EXPECT_EQ(std::string(DemoFileName), path);
    }
    // Done leaves for the main menu.
    DemoReplay = false;
    GameRequest = GAMEREQ_NONE;
    app_SetMode(APPMODE_NEW_GAME);
    newui_QueueAnswer(UIID_OK);
    demo_EndDialog();
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_FALSE(DemoReplay);
}

// Events that name objects the playback does not have are read whole, so the stream stays in step.
TEST_F(Demos, EventsAboutMissingObjectsKeepTheStreamInStep) {
    args_Gather("halvorn3 -fastdemo");
    Object *robot = Robot();
    int robotSlot = Slot(robot);
    robot->flags |= OF_POLYGON_MODEL;
    Matrix3 id = PlayerObject->orient;
    Vector3 at = Centre(1);
    DemoStream s = Header();
    h3writers::demo_FrameMark(s, 10.0f, 0.0f);
    // A creation in a room that does not exist fails but still takes its recorded slot.
    h3writers::demo_NewObject(s, OBJ_ROBOT, 3, 999, at, -1, &id, 40);
    h3writers::demo_ObjMove(s, 40, 1, at, id);
    h3writers::demo_HudText(s, 0, false, "100% sure: %s%d%n");
    h3writers::demo_ObjAnimation(s, 10.0f, robotSlot, 10.0f, 512, 200, 250, 1.5f, 0, 0x4, -1);
    h3writers::demo_FrameMark(s, 10.1f, 0.1f);
    // A death with killer 0xFFFF starts with no killer; a removed slot maps to nothing until a creation
    // names it again.
    h3writers::demo_ObjDeath(s, robotSlot, 0xFFFF, 100, 0, 0.5f, 77);
    h3writers::demo_ObjRemoved(s, robotSlot);
    Vector3 away = at;
    away.x += 1;
    h3writers::demo_ObjMove(s, robotSlot, 1, away, id);
    h3writers::demo_FrameMark(s, 10.2f, 0.1f);
    h3writers::demo_NewObject(s, OBJ_ROBOT, 3, 1, at, -1, nullptr, robotSlot);
    h3writers::demo_Turrets(s, 10.2f, 70, 9.5f, {1, 2, 3});
    h3writers::demo_HudText(s, 0, true, "after");
    h3writers::demo_FrameMark(s, 10.3f, 0.1f);
    ASSERT_TRUE(Play(s));
    demo_PlayOneFrame();
    int before = ObjectHighest;
    demo_PlayOneFrame();
    EXPECT_EQ(DemoObjectMap[40], 0xFFFF);
    EXPECT_LE(ObjectHighest, before);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], "100% sure: %s%d%n");
    EXPECT_EQ(robot->rend.pm.net_anim[6], 200);
    EXPECT_EQ(robot->rend.pm.net_anim[8], 250);

    demo_PlayOneFrame();
    EXPECT_EQ(DemoObjectMap[robotSlot], 0xFFFF);
    EXPECT_EQ(ServerObjectMap[robotSlot], 0xFFFF);
    EXPECT_TRUE(robot->flags & OF_DYING);
    EXPECT_TRUE(robot->flags & OF_DEAD);
    EXPECT_NE(robot->pos.x, away.x);

    demo_PlayOneFrame();
    int remade = DemoObjectMap[robotSlot];
    ASSERT_NE(remade, 0xFFFF);
    EXPECT_EQ(Objects[remade].type, OBJ_ROBOT);
    EXPECT_TRUE(Objects[remade].flags & OF_SERVER_OBJECT);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], "after");
    EXPECT_EQ(DemoState, DEMO_PLAYBACK);
}

// Cut at every event, cut at random, an unknown code and seeded damage over header and stream: every
// playback ends with request 13 or is refused, and nothing is read or written out of bounds.
TEST_F(Demos, DamagedDemosEndPlayback) {
    args_Gather("halvorn3 -fastdemo");
    Object *robot = Robot();
    Matrix3 id = PlayerObject->orient;
    Vector3 at = Centre(1);
    DemoStream s = Header();
    h3writers::demo_FrameMark(s, 10.0f, 0.0f);
    h3writers::DemoPlayerValues values;
    h3writers::demo_PlayerValues(s, values);
    for (int f = 0; f < 4; f++) {
        h3writers::demo_ObjMove(s, Slot(PlayerObject), 0, PlayerObject->pos, id, 0);
        h3writers::demo_ObjMove(s, Slot(robot), 1, at, id);
        h3writers::demo_FrameMark(s, 10.1f + f * 0.1f, 0.1f);
        h3writers::demo_HudText(s, 0xFF0000, false, "red");
        h3writers::demo_TimedHudText(s, 0xFFFFFF, -1, -1, 2, 0, -1, "timed");
        h3writers::demo_TimedHudText(s, 0xFFFFFF, -1, -1, 2, 0, -1, "long", 1600);
        h3writers::demo_TimedHudText(s, 0xFFFFFF, -1, -1, 2, 0, -1, "", 0);
        h3writers::demo_Payload(s, DEMO_SAFE_PERFORM, std::vector<uint8_t>(1600, 7));
        h3writers::demo_Payload(s, DEMO_CINEMATIC, {1, 2, 3});
        h3writers::demo_Sound3d(s, Slot(robot), 3, 0.5f);
        h3writers::demo_Sound2d(s, 4, 0.5f);
        h3writers::demo_Turrets(s, 10, Slot(robot), 10, std::vector<float>(300, 1.0f));
        h3writers::demo_OrbitPattern(s, 0, 1.0f, std::vector<Vector3>(9, Vector3{1, 2, 3}));
        h3writers::demo_OrbitPattern(s, 40, 1.0f, {Vector3{1, 2, 3}});
        h3writers::demo_Observer(s, 0, 12, 0, 0);
        h3writers::demo_ObjTimer(s, Slot(robot), true, 5);
        h3writers::demo_FireFlags(s, 1499, 3);
        h3writers::demo_AttachRadius(s, 1600, 0, 65535, 1);
        h3writers::demo_Detach(s, 2000);
        h3writers::demo_WeaponHit(s, DEMO_HIT_OBJECT, Slot(robot), 1400, at, at, false);
        h3writers::demo_PlayerKilled(s, 1700, true);
        h3writers::demo_GunFire(s, 10, Slot(PlayerObject), 12345, at, at, 1499, 0);
    }
    size_t header = s.ends.front();
    // Plays to the end in at most a few more frames than the stream has, else it is stuck.
    auto playsOut = [&](const std::vector<uint8_t> &bytes, const char *what, size_t cut) {
        WriteBytes(DemoPath("cut.dem"), bytes);
        GameRequest = GAMEREQ_NONE;
        if (!demo_BeginPlay(DemoPath("cut.dem").string().c_str())) return;
        for (int i = 0; i < 40 && DemoState == DEMO_PLAYBACK; i++)
            demo_PlayOneFrame();
        EXPECT_EQ(DemoState, DEMO_NONE) << what << " " << cut;
        EXPECT_EQ(GameRequest, GAMEREQ_DEMO_END) << what << " " << cut;
    };
    playsOut(s.bytes, "whole", 0);
    for (size_t end : s.ends) {
        if (end == header) continue;
        for (size_t cut : {end - 1, end, end + 1})
            if (cut <= s.bytes.size())
                playsOut(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + static_cast<long>(cut)),
                         "cut", cut);
    }
    rnd_Seed(1234);
    for (int i = 0; i < 30; i++) {
        size_t cut = header + static_cast<size_t>(rnd_Next()) % (s.bytes.size() - header);
        playsOut(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + static_cast<long>(cut)), "random",
                 cut);
    }
    for (int code : {0, 27, 255}) {
        std::vector<uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + static_cast<long>(s.ends[3]));
        bytes.push_back(static_cast<uint8_t>(code));
        bytes.insert(bytes.end(), s.bytes.begin() + static_cast<long>(s.ends[3]), s.bytes.end());
        playsOut(bytes, "code", static_cast<size_t>(code));
    }
    // Seeded damage: a few bytes anywhere take huge, negative or random values.
    for (int round = 0; round < 120; round++) {
        std::vector<uint8_t> bytes = s.bytes;
        rnd_Seed(round + 1);
        int hits = 1 + rnd_Next() % 4;
        for (int h = 0; h < hits; h++) {
            size_t at = static_cast<size_t>(rnd_Next() * 32768 + rnd_Next()) % bytes.size();
            static const uint8_t values[] = {0xFF, 0x7F, 0x80, 0x00, 0x01};
            bytes[at] = rnd_Next() % 2 ? values[rnd_Next() % 5] : static_cast<uint8_t>(rnd_Next());
        }
        WriteBytes(DemoPath("bad.dem"), bytes);
        GameRequest = GAMEREQ_NONE;
        if (!demo_BeginPlay(DemoPath("bad.dem").string().c_str())) continue;
        for (int i = 0; i < 60 && DemoState == DEMO_PLAYBACK; i++)
            demo_PlayOneFrame();
        EXPECT_EQ(DemoState, DEMO_NONE) << "round " << round;
    }
}

} // namespace
