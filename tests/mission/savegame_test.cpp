/*
 * Takes a loaded level through saving and restoring and compares the game's global state before
 * and after. The fixture builds a small mission archive in a temporary directory, loads its level
 * and works out the paths of two save slots. A typical test then gives the running game
 * distinctive values, writes slot 0, disturbs those values and reads the file back. Other tests
 * patch or cut the bytes of a file, kill a child process in the middle of a write, or drive the
 * save and load dialogs with prepared clicks and texts. Objects, players, rooms and tables are
 * global, so the fixture resets many of them, and several tests undo their own additions before
 * they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "game/appstart.h"
#include "heapcount.h"
#include "core/args.h"
#include "core/localization.h"
#include "core/cfile/cfile.h"
#include "core/childprocess.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "game/modeloop.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "core/testrenderer.h"
#include "gamedata/tablefixture.h"
#include "mission/sentrylevel.h"
#include "frontend/telcom/automap.h"
#include "dialogstage.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "gamedata/gametexture.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/levelgoal.h"
#include "mission/loadstate.h"
#include "mission/mission.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "platform/modules.h"
#include "probe.h"
#include "net/multi.h"
#include "objects/attach.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "objects/weather.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "robots/weapon.h"
#include "view/hudmessage.h"
#include "robots/matcen.h"
#include "testdir.h"
#include "view/hud.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/levelwriter.h"
#include "writers/matcenwriter.h"
#include "writers/missionwriter.h"
#include "writers/savewriter.h"
#include "content/strings.h"

namespace fs = std::filesystem;

namespace {

// Grows by 20 at each reading, so code that waits for the tick count to advance gets on without
// real time passing. The first reading gives 1020, and the count runs on from one test to the
// next.
uint32_t FakeTicks = 1000;
const TimerSource FakeClock = {
    [](int64_t *) { return false; },
    [] { return int64_t(0); },
    [] { return FakeTicks += 20; },
    [] { return uint32_t(1); },
};

// A file that cannot be opened gives an empty vector, just as an empty file does, so a caller that
// needs content has to check the size or compare with known bytes.
std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file is closed before a caller reads the path again.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Boundaries of the parts of the last file written: part number and the file position after it.
std::vector<std::pair<int, int>> Boundaries;
// Slot 0's path, for the children that write it.
std::string ChildSlotPath;
// The functions handed to RunInChild capture nothing and so cannot reach the fixture's slot0.
// SetUp leaves a copy of that path at file scope for them.
const std::string &SlotPathForChild() {
    return ChildSlotPath;
}

// A one-level mission in an archive of the missions directory, its level a row of rooms with the player's
// ship, a robot and a trigger; the level is loaded as a game would load it.
class SavedGames : public ::testing::Test {
  protected:
    fs::path dir;
    DialogStage Stage;
    std::string slot0, slot1;
    // Table index of the robot definition, compared later with the id of the restored robot and
    // with the product of the restored matter centre.
    int sentry = -1;
    int ship = -1;

    // Builds the level description used by the tests. The name "guard" and the trigger on face 0
    // of room 1 are there to be found again after a restore. A different room count gives a level
    // that no longer matches a file saved from the default three rooms.
    static h3writers::LevelDesc Level(int rooms = 3) {
        h3writers::LevelDesc d = SentryLevel(rooms);
        d.objects[1].name = "guard";
        h3writers::LevelTrigger trigger;
        trigger.name = "gate";
        trigger.room = 1;
        trigger.face = 0;
        trigger.activators = 1;
        d.triggers = {trigger};
        return d;
    }

    // Writes an archive under the missions directory, replacing one of the same name. Tests use
    // this to swap the level under an unchanged mission name, and they must parse the mission and
    // load the level again before the running game sees the new one.
    void PutMission(const char *archive, int levels, const h3writers::LevelDesc &level) {
        std::vector<h3writers::MsnLine> lines = {{"NAME", "Saves"}, {"NUMLEVELS", std::to_string(levels)}};
        // The LEVEL entries all point at the same level.h3l, so a five-level mission has five
        // identical levels that differ by number alone.
        for (int i = 1; i <= levels; i++) {
            lines.push_back({"LEVEL", std::to_string(i)});
            lines.push_back({"MINE", "level.h3l"});
        }
        std::vector<uint8_t> out;
        // The second campaign's archive holds the first's description name.
        std::string msn(archive);
        // The last four characters are replaced, so "saves.mn3" holds "saves.msn". An archive name
        // must therefore have at least four characters.
        msn = msn == "h3_2.mn3" ? "h3.msn" : msn.replace(msn.size() - 4, 4, ".msn");
        ASSERT_TRUE(h3writers::mn3_Build(msn, h3writers::msn_Build(lines),
                                         {{"level.h3l", h3writers::level_Write(level)}}, out));
        WriteBytes((dir / "missions" / archive).string(), out);
    }

    // The order matters: the archive has to be on disk before the mission is parsed, the mission
    // parsed before a level is chosen, and the level loaded before PlayerObject can be expected to
    // point at a ship.
    void SetUp() override {
        mem_StartHeap();
        UseRecordingRenderer();
        game_ResetShell();
        timer_Reset();
        timer_SetSource(&FakeClock);
        args_Reset();
        DedicatedServer = false;
        GameModeFlags = 0;
        NetIsClient = false;
        SeqState = SeqStatePrevious = SEQ_NONE;
        LevelRunning = false;
        SavegameSlot = -1;
        SavegameSyncWrites = true;
        savegame_SectionWritten = nullptr;
        dir = TestDirectory("h3saves");
        fs::create_directories(dir / "missions");
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
        ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
        ASSERT_TRUE(Stage.Start(dir.string(), false, true));
        SentryTables tables = StartSentryTables();
        sentry = tables.sentry;
        ship = tables.ship;
        PutMission("saves.mn3", 1, Level());
        ASSERT_TRUE(mission_ParseMsn("saves.mn3"));
        gameseq_SetLevel(1);
        ASSERT_TRUE(gameseq_LoadLevel());
        ASSERT_NE(PlayerObject, nullptr);
        fs::create_directories(dir / "savegame");
        // Both slot paths are made in the same buffer, so the first is copied into slot0 before
        // the second call overwrites it.
        ASSERT_TRUE(savegame_SlotPath(0, buffer, sizeof buffer));
        slot0 = SystemPath(buffer);
        ChildSlotPath = slot0;
        ASSERT_TRUE(savegame_SlotPath(1, buffer, sizeof buffer));
        slot1 = SystemPath(buffer);
        Boundaries.clear();
    }
    // The level is taken down first, while the script modules and definition tables its objects
    // refer to are still there. The directory is deleted last, after the stage has stopped. Mode
    // flags, clock and sequencer state are put back because they are globals that the next test
    // would otherwise inherit.
    void TearDown() override {
        savegame_SectionWritten = nullptr;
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
        spewer_ResetAll();
        airoute_ResetPool();
        weather_flags = 0;
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        Stage.Stop();
        timer_SetSource(nullptr);
        timer_Reset();
        GameModeFlags = 0;
        SeqState = SEQ_NONE;
        exit_Reset();
        app_SetMode(APPMODE_MAIN_MENU);
        BaseDirectory[0] = 0;
        fs::remove_all(dir);
    }

    char buffer[DDIO_MAX_PATH];
    // Falls back to the path as given when it cannot be converted. The result is a string of its
    // own, so it outlives the local buffer.
    static std::string SystemPath(const char *path) {
        char out[DDIO_MAX_PATH];
        return ddio_SystemPath(out, sizeof out, path) ? out : path;
    }
    // Returns the robot in the lowest slot, or null if there is none. The pointer leads into the
    // global object table, so a restore changes what it points at; tests that compare before and
    // after keep the slot number or copies of the values.
    Object *Robot() {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT) return &Objects[i];
        return nullptr;
    }
};

// Values are chosen to differ from what a freshly loaded level would hold, then changed again
// after the save, so a passing check means the value came out of the file and was not simply left
// in memory.
TEST_F(SavedGames, SaveAndRestoreGiveBackTheGameFieldByField) {
    // The state of a level in play.
    Object *ship = PlayerObject;
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    object_ChangeControl(robot, CT_AI);
    ASSERT_NE(robot->ai, nullptr);
    // Moves the ship by (3, -2, 1) from its start, because a restore that merely reloaded the
    // level would put it back at the start position and fail the comparison.
    Vector3 shipAt{ship->pos.x + 3, ship->pos.y - 2, ship->pos.z + 1};
    object_MoveTo(ship, &shipAt, ship->room, &ship->orient);
    ship->shields = 61.5f;
    PlayerRecord &player = Players[0];
    player.energy = 44;
    // 0x405 has bits 0, 2 and 10 set, which covers the slots 2 and 10 selected below.
    player.weapon_flags = 0x405;
    player.ammo[10] = 7;
    player.weapon[0].slot = 2;
    player.weapon[1].slot = 10;
    player.score = 1234;
    // Restoring keeps only stacks of defined things.
    int chip = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    ASSERT_TRUE(player.inventory->AddEntry(OBJ_POWERUP, chip));
    // Adding the same thing again makes a stack of two, which is the amount expected after the
    // restore.
    player.inventory->AddEntry(OBJ_POWERUP, chip);
    robot->ai->max_velocity = 31.5f;
    robot->ai->circle_distance = 12;
    robot->ai->target = ship->handle;
    robot->ai->next_target_time = 8.25f;
    robot->shields = 12;
    robot->phys.velocity = Vector3{1, 2, 3};
    ASSERT_NE(ship->battery_state, nullptr);
    // Entry 3 is used rather than the first, so a restore that brought back only the first battery
    // would be noticed.
    reinterpret_cast<BatteryState *>(ship->battery_state)[3].last_fire_time = 9.5f;
    // Two points are in use, so points[1] is the last one that counts. The owner is the robot's
    // handle, which is valid after the restore only if the robot comes back under the same handle.
    AiRoutePool[3].count = 2;
    AiRoutePool[3].refs = 1;
    AiRoutePool[3].owner = robot->handle;
    AiRoutePool[3].points[1] = Vector3{5, 6, 7};
    AiRoomRoute[0] = 1;
    AiRoomRouteCount = 1;
    Rooms[1].wind = Vector3{0, 0, 4};
    Rooms[2].fog_depth = 55;
    int rust = gametexture_AllocSlot();
    ASSERT_GE(rust, 0);
    std::snprintf(GameTextures[rust].name, sizeof GameTextures[rust].name, "Rust");
    Rooms[1].faces[2].texture = static_cast<int16_t>(rust);
    // The flag marks the face as carrying a texture other than the level's own. Both the flag and
    // the texture are expected back, the texture under whatever index its name has by then.
    Rooms[1].faces[2].flags |= FACEF_TEXTURE_CHANGED;
    Triggers[0].flags |= 0x4;
    int goal = LevelGoals.AddGoal(true);
    ASSERT_GE(goal, 0);
    ScriptTimerRequest request{};
    request.id = 31;
    request.repeat_count = 1;
    request.owner = -1;
    request.watched = -1;
    request.interval = 30.0f;
    ASSERT_GE(talvor_AddTimer(&request), 0);
    const int timer = 31;
    ScriptMemRequest block{};
    block.size = 16;
    block.id = 77;
    block.owner_kind = MEM_OWNER_LEVEL;
    block.owner = 0;
    void *data = talvor_NewMemBlock(&block);
    ASSERT_NE(data, nullptr);
    // Eleven letters and the closing zero make 12 bytes, which fit the block of 16.
    std::memcpy(data, "remember me", 12);
    Vector3 at = robot->pos;
    int effect = viseffect_AllocIndex();
    ASSERT_GE(effect, 0);
    VisEffects[effect].in_use = 1;
    VisEffects[effect].id = 11;
    VisEffects[effect].pos = at;
    VisEffects[effect].life_left = 2.5f;
    viseffect_LinkToRoom(effect, robot->room);
    Spewers[4].in_use = 1;
    Spewers[4].position = at;
    Spewers[4].room = robot->room;
    Spewers[4].effect_id = 12;
    Spewers[4].interval = 0.25f;
    Spewers[4].size = 1;
    // The low 16 bits hold the spewer's index, 4, and the high bits hold 5, the same number as
    // spewer_counter: 5 * 65536 + 4 = 327684.
    Spewers[4].handle = (5 << 16) | 4;
    spewer_counter = 5;
    weather_flags = WEATHER_RAIN;
    Weather.rain_density = 0.75f;
    Players[0].marker_count = 2;
    std::snprintf(MarkerMessages[1], MARKER_MESSAGE_LENGTH, "go left");
    AutomapRooms[2] = 1;
    Current_mission.flags = 0x11;
    GameClock = 42.25f;
    FrameCount = 900;

    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "Before the gate"));
    // What the saved game has to bring back.
    Vector3 savedPos = ship->pos;
    int shipSlot = object_Slot(ship), robotSlot = object_Slot(robot);
    ObjectHandle robotHandle = robot->handle;
    // The AI state is kept as the bytes of its own record, taken before anything is disturbed, so
    // one vector comparison after the restore covers whatever ai_WriteRecord puts out.
    std::vector<uint8_t> ai(AI_RECORD_BYTES);
    ai_WriteRecord(*robot->ai, ai.data());

    // The table changed since: the texture is found by its name at another index.
    gametexture_FreeSlot(rust);
    // Moss is allocated first so that it can take the slot Rust has just given up, which pushes
    // Rust to another. If the two Rust indexes were equal, a restore that kept the raw index would
    // pass as well, hence the assertion below.
    int moss = gametexture_AllocSlot();
    std::snprintf(GameTextures[moss].name, sizeof GameTextures[moss].name, "Moss");
    int rustNow = gametexture_AllocSlot();
    std::snprintf(GameTextures[rustNow].name, sizeof GameTextures[rustNow].name, "Rust");
    ASSERT_NE(rustNow, rust);

    // The game moves on before the restore.
    ship->shields = 5;
    player.energy = 1;
    player.ammo[10] = 0;
    robot->shields = 0;
    Rooms[1].wind = Vector3{};
    Triggers[0].flags = 0;
    weather_flags = 0;
    GameClock = 50;
    // Set to zero here so that the two restores of this test can be counted as exactly 1 and 2.
    SavegameRestoreCount = 0;

    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    ASSERT_NE(PlayerObject, nullptr);
    // PlayerObject is read afresh from here on, because the restore sets up the table again; the
    // slot must be the one the ship had when it was saved.
    EXPECT_EQ(object_Slot(PlayerObject), shipSlot);
    EXPECT_FLOAT_EQ(PlayerObject->pos.x, savedPos.x);
    EXPECT_FLOAT_EQ(PlayerObject->pos.y, savedPos.y);
    EXPECT_FLOAT_EQ(PlayerObject->pos.z, savedPos.z);
    EXPECT_FLOAT_EQ(PlayerObject->shields, 61.5f);
    EXPECT_FLOAT_EQ(Players[0].energy, 44);
    EXPECT_EQ(Players[0].weapon_flags, 0x405u);
    EXPECT_EQ(Players[0].ammo[10], 7);
    EXPECT_EQ(Players[0].weapon[0].slot, 2);
    EXPECT_EQ(Players[0].score, 1234);
    EXPECT_EQ(Players[0].inventory->AmountOf(OBJ_POWERUP, chip), 2);
    Object &back = Objects[robotSlot];
    EXPECT_EQ(back.type, OBJ_ROBOT);
    EXPECT_EQ(back.handle, robotHandle);
    EXPECT_EQ(back.id, sentry);
    EXPECT_FLOAT_EQ(back.shields, 12);
    EXPECT_FLOAT_EQ(back.phys.velocity.y, 2);
    ASSERT_NE(back.ai, nullptr);
    std::vector<uint8_t> aiBack(AI_RECORD_BYTES);
    ai_WriteRecord(*back.ai, aiBack.data());
    EXPECT_EQ(aiBack, ai) << "the AI record, field by field";
    EXPECT_FLOAT_EQ(back.ai->max_velocity, 31.5f);
    ASSERT_NE(PlayerObject->battery_state, nullptr);
    EXPECT_FLOAT_EQ(reinterpret_cast<BatteryState *>(PlayerObject->battery_state)[3].last_fire_time, 9.5f);
    ASSERT_NE(back.name, nullptr);
    EXPECT_STREQ(back.name, "guard");
    // Linked into the rooms again.
    bool inRoom = false;
    // Follows the room's chain from its first object until a negative index ends it. A record
    // copied back into its slot without being linked would be missing from this chain.
    for (int i = Rooms[back.room].first_object; i >= 0; i = Objects[i].next_in_room)
        inRoom = inRoom || i == robotSlot;
    EXPECT_TRUE(inRoom);
    EXPECT_EQ(AiRoutePool[3].count, 2);
    EXPECT_EQ(AiRoutePool[3].owner, robotHandle);
    EXPECT_FLOAT_EQ(AiRoutePool[3].points[1].z, 7);
    EXPECT_EQ(AiRoomRouteCount, 1);
    EXPECT_FLOAT_EQ(Rooms[1].wind.z, 4);
    EXPECT_FLOAT_EQ(Rooms[2].fog_depth, 55);
    // The file was written when the face held the old index, so getting rustNow shows that the
    // texture was looked up by name.
    EXPECT_EQ(Rooms[1].faces[2].texture, rustNow);
    EXPECT_TRUE(Rooms[1].faces[2].flags & FACEF_TEXTURE_CHANGED);
    EXPECT_EQ(Triggers[0].flags & 0x4, 0x4);
    EXPECT_EQ(LevelGoals.EntryCount(), 1);
    EXPECT_GE(talvor_TimerHandleForId(timer), 0);
    EXPECT_EQ(talvor_MemBlockCount(), 1);
    EXPECT_EQ(viseffect_Count(), 1);
    EXPECT_FLOAT_EQ(VisEffects[0].life_left, 2.5f);
    EXPECT_EQ(VisEffects[0].id, 11);
    EXPECT_EQ(Spewers[4].in_use, 1);
    EXPECT_EQ(Spewers[4].effect_id, 12);
    EXPECT_EQ(spewer_counter, 5);
    EXPECT_EQ(weather_flags, WEATHER_RAIN);
    EXPECT_FLOAT_EQ(Weather.rain_density, 0.75f);
    EXPECT_EQ(Players[0].marker_count, 2);
    EXPECT_STREQ(MarkerMessages[1], "go left");
    EXPECT_EQ(AutomapRooms[2], 1);
    EXPECT_EQ(Current_mission.flags, 0x11u);
    EXPECT_FLOAT_EQ(GameClock, 42.25f);
    EXPECT_EQ(FrameCount, 900);
    EXPECT_EQ(SavegameRestoreCount, 1);
    EXPECT_TRUE(MissionRestoring);

    // A second restore counts on.
    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    // The same file read twice takes the count from 1 to 2, so the count belongs to the running
    // game and is not taken from the file.
    EXPECT_EQ(SavegameRestoreCount, 2);
    gametexture_FreeSlot(moss);
    gametexture_FreeSlot(rustNow);
}

// Each object record starts with the marker word; the offsets of the records in a file.
std::vector<size_t> Records(const std::vector<uint8_t> &bytes) {
    // Finds the records by searching for the marker's value. Empty slots write a marker too, so
    // entry i of the result is the record of object slot i, and the tests index it by slot.
    return h3writers::save_Find32(bytes, SAVEGAME_OBJECT_MARKER);
}

// A door is made by the level's reload and then overwritten by its record. The test checks that
// this leaves one door in its old slot with its script made once, and that its values are those of
// the file rather than those of the level.
TEST_F(SavedGames, ADoorKeepsItsSlotAndScriptsThroughARestore) {
    // The level again, now with a door room (the fifth room) and its door.
    gameseq_CleanUpLevel();
    // The door's module: the probe, which gives "Gate" a script.
    fs::create_directories(dir / "scripts");
    fs::copy_file(std::string(H3_SCRIPT_PROBE_DIR) + "/scripts/scriptprobe.so",
                  dir / "scripts" / "scriptprobe.so");
    plat_SetProgramDirectory(dir.string().c_str());
    // The test opens the same module file that the level's door names as its script, so that it
    // can tell the probe what to do and read its call log.
    DllHandle probe{};
    ASSERT_TRUE(dll_Open(&probe, (dir / "scripts" / "scriptprobe.so").string().c_str(), 0));
    auto scenario = reinterpret_cast<ProbeScenarioFn>(dll_LookupSymbol(&probe, "probe_Scenario", 255));
    ASSERT_NE(scenario, nullptr);
    const ProbeStep gateScript = {PROBE_ON_GOID, -1, 0, 0, 0, 6, 0, const_cast<char *>("Gate")};
    // The step has to be in place before the level is loaded, since loading is what creates the
    // door's script. The 6 in it is the id by which gateScriptsMade picks out the calls.
    scenario(&gateScript, 1);
    door_ClearAll();
    int gate = door_AllocSlot();
    ASSERT_GE(gate, 0);
    std::snprintf(Doors[gate].name, sizeof Doors[gate].name, "Gate");
    std::snprintf(Doors[gate].script_name, sizeof Doors[gate].script_name, "scriptprobe");
    Doors[gate].model = -1;
    h3writers::LevelDesc d = Level(5);
    d.door_names = {"Gate"};
    h3writers::LevelObject door;
    door.type = OBJ_DOOR;
    door.id = 0;
    door.room = 4;
    door.handle = 2;
    door.shields = 90;
    // The door is put at the mean of the room's vertices, each adding 1/n of its coordinates. With
    // x values of 0, 0, 10 and 10 the sum is 0 + 0 + 2.5 + 2.5 = 5, the middle of the room.
    const float n = static_cast<float>(d.rooms[4].verts.size());
    for (const Vector3 &v : d.rooms[4].verts)
        door.pos = Vector3{door.pos.x + v.x / n, door.pos.y + v.y / n, door.pos.z + v.z / n};
    d.objects.push_back(door);
    PutMission("saves.mn3", 1, d);
    ASSERT_TRUE(mission_ParseMsn("saves.mn3"));
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    int slot = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_DOOR) slot = i;
    ASSERT_GE(slot, 0);
    Object &obj = Objects[slot];
    ASSERT_EQ(obj.lighting_type, LT_LIGHTMAPS);
    ASSERT_NE(obj.scripts, nullptr);
    ASSERT_NE(obj.scripts->link[LINK_OWN].instance, nullptr) << "the door's own script";
    auto log = reinterpret_cast<ProbeLogFn>(dll_LookupSymbol(&probe, "probe_Log", 255));
    ASSERT_NE(log, nullptr);
    // Counts the creation calls logged for id 6. The log already holds the one from the first
    // load, so only the difference between two counts says what a restore did.
    auto gateScriptsMade = [&] {
        int count = 0, made = 0;
        const ProbeCall *calls = log(&count);
        for (int i = 0; i < count; i++)
            made += calls[i].entry == PROBE_CREATE && calls[i].id == 6;
        return made;
    };
    const ObjectHandle handle = obj.handle;
    // Three values tell the sources apart: the level file says 90, the saved game 40, and the live
    // door is set to 3 before the restore. Only the saved record can give 40.
    obj.shields = 40;
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "At the gate"));

    obj.shields = 3;
    const int madeBefore = gateScriptsMade();
    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    const Object &back = Objects[slot];
    EXPECT_EQ(back.type, OBJ_DOOR);
    EXPECT_EQ(back.handle, handle);
    ASSERT_NE(back.scripts, nullptr);
    EXPECT_NE(back.scripts->link[LINK_OWN].instance, nullptr);
    EXPECT_EQ(gateScriptsMade() - madeBefore, 1)
        << "made by the level's reload, not again by the object's record";
    EXPECT_FLOAT_EQ(back.shields, 40) << "the record itself comes from the file";
    EXPECT_EQ(back.room, 4);
    bool inRoom = false;
    for (int i = Rooms[4].first_object; i >= 0; i = Objects[i].next_in_room)
        inRoom = inRoom || i == slot;
    EXPECT_TRUE(inRoom);
    // A record that made a new object instead of filling the reloaded one would leave two doors.
    int doors = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        doors += Objects[i].type == OBJ_DOOR;
    EXPECT_EQ(doors, 1);
    // The door's script lives in the probe, so the level goes first, then the modules, and only
    // then the test's own handle on the library. TearDown makes the first two calls again on the
    // already emptied state.
    gameseq_CleanUpLevel();
    talvor_FreeAllModules();
    dll_Close(&probe);
    plat_SetProgramDirectory(nullptr);
    door_ClearAll();
}

// The level's matter centre, a script's HUD text and the game message log come back as they were saved.
TEST_F(SavedGames, MatterCentresHudTextAndTheLogComeBack) {
    // The forge's product starts with time 2.5, weight 50 and limit 4. The test changes these to
    // 1.75, 80 and 6 before saving, so a reload of the level alone cannot satisfy the checks.
    h3writers::LevelDesc d = Level();
    d.has_matcens = true;
    h3writers::MatcenDesc forge;
    forge.name = "Forge";
    forge.slots = 1;
    forge.placement = 1;
    forge.creation_room = 1;
    forge.products = {{"Sentry", 2.5f, 50, 4, 0}};
    d.matcens = {forge};
    gameseq_CleanUpLevel();
    PutMission("saves.mn3", 1, d);
    ASSERT_TRUE(mission_ParseMsn("saves.mn3"));
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_EQ(matcen_count, 1);
    Matcen &m = *Matcens[0];
    m.ChangeFlags(MCF_ACTIVE | MCF_LATCHED, true);
    ASSERT_TRUE(m.SetProductionLimit(7));
    ASSERT_TRUE(m.SetWarmUpTime(1.25f));
    ASSERT_TRUE(m.SetCoolDownTime(0.5f));
    ASSERT_TRUE(m.SetSoundVolume(0.75f));
    int weight = 80, limit = 6;
    float time = 1.75f;
    // Passing null for the id leaves the product itself as the level set it, which is why the
    // sentry is still expected after the restore.
    ASSERT_TRUE(m.SetProduct(0, nullptr, &weight, &time, &limit));

    HudItem text;
    hud_ClearItem(&text);
    text.type = HUD_ITEM_CUSTOM_TEXT;
    text.stat = STAT_CUSTOM;
    text.x = 300;
    text.y = 40;
    text.color = 0xABCDEF;
    text.flags = HUDF_SCRIPT;
    text.alpha = 77;
    text.buffer_size = 64;
    ASSERT_GE(hud_AddItem(&text), 0);
    // The call names no item, so the custom text item has to be added first. The text needs 15
    // bytes with its closing zero and fits the item's buffer of 64.
    hud_SetCustomText("Reactor 3 of 4");
    hud_ClearMessageLogs();
    hud_LogGameMessage("The red key opens the vault");
    hud_LogGameMessage("Reactor 3 of 4");
    ASSERT_EQ(GameMessageLog.Count(), 2);
    // The lines are copied as the log holds them, because the log is cleared before the restore.
    // Comparing with the stored form also keeps the test independent of how the log lays out a
    // line.
    std::string logged[2] = {GameMessageLog.GetLine(0), GameMessageLog.GetLine(1)};

    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "Forge"));
    m.ChangeFlags(MCF_ACTIVE | MCF_LATCHED, false);
    m.SetProductionLimit(1);
    hud_ClearMessageLogs();
    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);

    ASSERT_EQ(matcen_count, 1);
    const Matcen &back = *Matcens[0];
    EXPECT_STREQ(back.Name(), "Forge");
    EXPECT_EQ(back.Flags() & (MCF_ACTIVE | MCF_LATCHED), MCF_ACTIVE | MCF_LATCHED);
    EXPECT_EQ(back.ProductionLimit(), 7);
    EXPECT_FLOAT_EQ(back.WarmUpTime(), 1.25f);
    EXPECT_FLOAT_EQ(back.CoolDownTime(), 0.5f);
    EXPECT_FLOAT_EQ(back.SoundVolume(), 0.75f);
    EXPECT_EQ(back.PlacementKind(), MCP_ROOM);
    // The starting values differ from the saved ones, so a GetProduct that filled nothing in could
    // not pass.
    int id = -1, w = 0, l = 0;
    float t = 0;
    ASSERT_TRUE(back.GetProduct(0, &id, &w, &t, &l));
    EXPECT_EQ(id, sentry);
    EXPECT_EQ(w, 80);
    EXPECT_FLOAT_EQ(t, 1.75f);
    EXPECT_EQ(l, 6);

    int slot = hud_FindCustomTextItem();
    ASSERT_GE(slot, 0);
    const HudItem *item = hud_GetItem(slot);
    EXPECT_STREQ(item->text, "Reactor 3 of 4");
    EXPECT_EQ(item->x, 300);
    EXPECT_EQ(item->y, 40);
    EXPECT_EQ(item->color, 0xABCDEFu);
    EXPECT_EQ(item->alpha, 77);
    ASSERT_EQ(GameMessageLog.Count(), 2);
    EXPECT_EQ(GameMessageLog.GetLine(0), logged[0]);
    EXPECT_EQ(GameMessageLog.GetLine(1), logged[1]);
    hud_FreeItem(slot);
    hud_ClearMessageLogs();
}

// A shot drawn from an animated clip comes back with the clip's frames read.
TEST_F(SavedGames, AShotFromAClipReadsItsFramesOnRestore) {
    int clip = vclip_AllocSlot();
    ASSERT_GE(clip, 0);
    std::snprintf(GameVClips[clip].name, sizeof GameVClips[clip].name, "spark.kaf");
    // A clip file of no frames.
    WriteBytes((dir / "spark.kaf").string(), std::vector<uint8_t>(17, 0));
    ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
    WeaponDef &w = Weapons[4];
    w = WeaponDef{};
    std::snprintf(w.name, sizeof w.name, "Spark");
    w.used = 1;
    w.flags = WF_IMAGE_VCLIP;
    // With WF_IMAGE_VCLIP set, this handle is an index into the clip table, and that is the link
    // from the shot to its clip which the restore has to follow.
    w.fire_image_handle = static_cast<int16_t>(clip);
    w.life_time = 5;
    w.size = 1;
    int shot =
        object_New(OBJ_WEAPON, 4, PlayerObject->room, &PlayerObject->pos, nullptr, PlayerObject->handle);
    ASSERT_GE(shot, 0);
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "Clip"));
    // Set by hand after the save, as if the frames had never been read. The restore has to clear
    // it by reading the clip file, and the check below looks for just that.
    GameVClips[clip].flags |= VCF_NOT_LOADED;
    EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    EXPECT_EQ(Objects[shot].type, OBJ_WEAPON);
    EXPECT_FALSE(GameVClips[clip].flags & VCF_NOT_LOADED);
    cfile_ClearSearchDirs();
    // The entry must be unused again, since the name table test requires weapons 0 to 10 to be
    // free.
    w = WeaponDef{};
    vclip_Release(clip);
}

// An empty slot below the highest object still has its place in the file, because the position of
// a record gives its slot. The test makes such a hole by adding an object above the robot and then
// removing the robot.
TEST_F(SavedGames, EmptySlotsAndMissingBatteriesTakeOneByte) {
    // A hole in the table below the highest object.
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    Vector3 at = robot->pos;
    int viewer = object_New(OBJ_VIEWER, 0, robot->room, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GT(viewer, object_Slot(robot));
    int hole = object_Slot(robot);
    object_Remove(hole);
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "holes"));
    std::vector<uint8_t> bytes = ReadBytes(slot0);
    std::vector<size_t> records = Records(bytes);
    ASSERT_GE(records.size(), static_cast<size_t>(viewer + 1));
    // The marker fills the first four bytes, so the type is at offset 4. With nothing after the
    // type, the next slot's marker begins at offset 5.
    EXPECT_EQ(bytes[records[hole] + 4], OBJ_NONE);
    EXPECT_EQ(records[hole + 1], records[hole] + 5) << "the marker and 255 only";

    // An object without battery states writes a single zero.
    std::string path = (dir / "batteries").string();
    CFILE *f = cfile_OpenFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    savegame_PutObjBatteries(f, &Objects[viewer], 3);
    cfile_CloseFile(f);
    // The braces make a vector of one element with the value zero, not an empty vector, so exactly
    // one byte is expected.
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>{0});

    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    EXPECT_EQ(Objects[hole].type, OBJ_NONE);
    EXPECT_EQ(Objects[viewer].type, OBJ_VIEWER);
}

// Names are stored by index, so unused entries below the highest used one are written as empty
// names. With only weapon 10 in use the table takes a count of 11, ten empty names and "Spark": 2
// + 10 + 6 = 18 bytes.
TEST_F(SavedGames, NameTablesRunToTheHighestUsedEntry) {
    for (int i = 0; i <= 10; i++)
        ASSERT_FALSE(Weapons[i].used) << "the fixture uses no weapons";
    Weapons[10].used = 1;
    std::snprintf(Weapons[10].name, sizeof Weapons[10].name, "Spark");
    std::string path = (dir / "names").string();
    CFILE *f = cfile_OpenFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    savegame_PutNameTables(f);
    cfile_CloseFile(f);
    // Given back before the checks, so that a failing assertion does not leave the weapon in use
    // for later tests.
    Weapons[10].used = 0;
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Past the definitions, models, doors and ships: each a count and that many names.
    size_t at = 0;
    // Reads a two-byte count, low byte first, then that many zero-terminated names, and leaves the
    // position at the next table. Each name moves it by its length plus one, so an empty name
    // takes one byte and "Spark" six.
    auto skipTable = [&] {
        int n = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) {
            names.emplace_back(reinterpret_cast<const char *>(&bytes[at]));
            at += names.back().size() + 1;
        }
        return names;
    };
    for (int t = 0; t < 4; t++)
        skipTable();
    std::vector<std::string> weapons = skipTable();
    ASSERT_EQ(weapons.size(), 11u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(weapons[i], "");
    EXPECT_EQ(weapons[10], "Spark");
}

// The mission gets five levels so that the game can be saved on level 5. The file holds the first
// campaign's name, yet the restore must end up in h3_2.mn3 on that level.
TEST_F(SavedGames, SecondCampaignIsStoredAsTheFirstAndFoundAgainByLevel) {
    PutMission("h3_2.mn3", 5, Level());
    ASSERT_TRUE(mission_ParseMsn("h3_2.mn3"));
    gameseq_SetLevel(5);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "late"));
    std::vector<uint8_t> bytes = ReadBytes(slot0);
    const char name[] = "h3.mn3";
    // sizeof counts the closing zero, so the search covers seven bytes and matches only where the
    // stored name ends. The name "h3_2.mn3" does not contain this sequence.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), name, name + sizeof name), bytes.end());

    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    ASSERT_NE(Current_mission.filename, nullptr);
    EXPECT_STREQ(Current_mission.filename, "h3_2.mn3");
    EXPECT_EQ(Current_mission.cur_level, 5);
}

// Two kinds of mismatch get different codes: a record whose handle does not belong to its slot is
// a bad index, and a level that differs from the one saved is reported as changed.
TEST_F(SavedGames, AStrangeHandleOrAnEditedLevelIsRefused) {
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "edited"));
    std::vector<uint8_t> good = ReadBytes(slot0);
    std::vector<size_t> records = Records(good);
    ASSERT_GE(records.size(), 2u);
    // Slot 1's record: marker, type, lighting, light present (no light record), then the handle.
    ASSERT_EQ(good[records[1] + 6], 0);
    std::vector<uint8_t> bytes = good;
    // Marker, type, lighting and light flag take 4 + 1 + 1 + 1 = 7 bytes, so the handle is at
    // offset 7. That holds only without a light record, which is checked above. The value written
    // is 2050, which is not a handle of slot 1.
    h3writers::save_Patch32(bytes, records[1] + 7, 0x800 + 2);
    WriteBytes(slot0, bytes);
    EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_BAD_INDEX);

    WriteBytes(slot0, good);
    PutMission("saves.mn3", 1, Level(4));
    EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_LEVEL_CHANGED);
    // The archive is rebuilt from the original description and accepted again, so what counts is
    // the level's content and not that the archive was rewritten.
    PutMission("saves.mn3", 1, Level(3));
    EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    EXPECT_EQ(loadstate_ReadFile((dir / "savegame" / "none").string().c_str()), LOADSTATE_NO_FILE);
}

// Two layouts can stand in one section: current records of 104 bytes and older ones of 108. The
// reader has to tell them apart record by record, since a wrong size would shift whatever follows.
TEST_F(SavedGames, OlderEffectRecordsAreConvertedAndKeepTheirRoom) {
    VisEffect current{};
    current.in_use = 1;
    current.id = 18;
    current.room = 1;
    current.life_left = 1.5f;
    current.pos = Vector3{1, 2, 3};
    VisEffect older = current;
    older.id = 20;
    older.room = 2;
    older.size = 4;
    VisEffect nowhere = current;
    // A room that the three-room level does not have, so the record makes sense in neither layout.
    nowhere.room = 99;
    std::vector<uint8_t> section =
        h3writers::save_EffectsSection({{current, false}, {older, true}, {nowhere, false}});
    // The record in no place is read in the older layout too, and dropped.
    section.insert(section.end(), 4, 0);
    // A known byte right behind the section. Reading it next proves that the reader stopped
    // exactly at the end; one byte too many or too few would give another value.
    section.push_back(0x5A);
    std::string path = (dir / "effects").string();
    WriteBytes(path, section);
    // Clears the table so that the two effects kept are the only ones and take entries 0 and 1 in
    // the order of the file.
    viseffect_RemoveAll();
    CFILE *f = cfile_OpenFile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(loadstate_GetEffects(f), 0);
    EXPECT_EQ(cfile_ReadInt8(f), 0x5A) << "104 + 108 + 108 bytes consumed";
    cfile_CloseFile(f);
    ASSERT_EQ(viseffect_Count(), 2);
    EXPECT_EQ(VisEffects[0].id, 18);
    EXPECT_EQ(VisEffects[0].room, 1);
    EXPECT_EQ(VisEffects[1].id, 20);
    EXPECT_EQ(VisEffects[1].room, 2);
    EXPECT_FLOAT_EQ(VisEffects[1].size, 4);
    EXPECT_FLOAT_EQ(VisEffects[1].pos.z, 3);
}

// Cut at every boundary between the parts, at random, and with huge or bad values written over the
// counts: every read gives one of the reader's codes and leaves a table whose room lists are whole.
TEST_F(SavedGames, DamagedFilesGiveTheirCodeAndLeaveAWholeTable) {
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    // The robot's AI, an effect and a spewer are added so that those parts of the file hold a
    // record, which gives the cuts and patches below something to hit.
    object_ChangeControl(robot, CT_AI);
    int effect = viseffect_AllocIndex();
    VisEffects[effect].in_use = 1;
    VisEffects[effect].id = 11;
    viseffect_LinkToRoom(effect, 0);
    Spewers[2].in_use = 1;
    Spewers[2].effect_id = 3;
    Spewers[2].room = 0;
    Spewers[2].size = 1;
    Spewers[2].handle = 2;
    savegame_SectionWritten = [](int part, int position) { Boundaries.emplace_back(part, position); };
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "whole"));
    savegame_SectionWritten = nullptr;
    const std::vector<uint8_t> good = ReadBytes(slot0);
    ASSERT_GE(Boundaries.size(), 13u);

    // True if each object that has a room is found in that room's chain. The step limit ends the
    // walk when a damaged chain runs in a circle, so the test fails instead of hanging.
    auto whole = [] {
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &obj = Objects[i];
            if (obj.type == OBJ_NONE || obj.room < 0) continue;
            bool found = false;
            int steps = 0;
            for (int j = Rooms[obj.room].first_object; j >= 0 && steps <= MAX_OBJECTS;
                 j = Objects[j].next_in_room, steps++)
                found = found || j == i;
            if (!found) return false;
        }
        return true;
    };
    // Writes the bytes over slot 0, restores, and hands back the code for the caller to judge. The
    // game is not reset in between, so each attempt starts from whatever the one before it left. A
    // code of 1 fails the check.
    auto attempt = [&](const std::vector<uint8_t> &bytes, const std::string &what) {
        WriteBytes(slot0, bytes);
        int code = loadstate_ReadFile(slot0.c_str());
        EXPECT_TRUE(code == 0 || (code >= 2 && code <= 6)) << what << ": " << code;
        EXPECT_TRUE(whole()) << what;
        // What a refused file took is given back or kept in the world's tables, never lost.
        if (code != 0) {
            EXPECT_TRUE(heap_NothingLeaked()) << what;
        }
        return code;
    };
    for (auto [part, position] : Boundaries)
        for (int d : {-1, 0, 1}) {
            // Each boundary is tried one byte short, exact and one byte over. A cut at or past the
            // end is skipped, since the file would still be whole: at a size of 5000 the last
            // boundary is tried at 4999 only.
            size_t cut = static_cast<size_t>(position + d);
            if (cut >= good.size()) continue;
            EXPECT_NE(attempt(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)),
                              "cut after part " + std::to_string(part)),
                      0);
        }
    // The fixed seed makes the same cuts and patches come up in each run, so a failure can be
    // repeated.
    rnd_Seed(59);
    for (int i = 0; i < 40; i++) {
        // Scales a random number below 32768 to the file's length: 16384 in a file of 5000 bytes
        // gives 2500, and 32767 gives 4999, so the cut is always short of the end.
        size_t cut = static_cast<size_t>(rnd_Next()) * good.size() / 32768;
        EXPECT_NE(attempt(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)),
                          "cut at " + std::to_string(cut)),
                  0);
    }
    // Written as 16 bits these values change: 0x7FFFFFFF and 0xFFFF become -1, while 0x10000 and
    // 0x80000000 become 0.
    const int32_t huge[] = {0x7FFFFFFF, -1, 0x7FFF, 0xFFFF, 1500, 0x10000, static_cast<int32_t>(0x80000000u)};
    for (int i = 0; i < 120; i++) {
        std::vector<uint8_t> bytes = good;
        // The last four bytes are left out of the range so that a 32-bit patch stays within the
        // file. One case in three replaces this position with a boundary, going through the
        // boundaries in turn.
        size_t at = static_cast<size_t>(rnd_Next()) * (good.size() - 4) / 32768;
        // Counts sit right after the boundaries more often than anywhere else.
        if (i % 3 == 0)
            at = static_cast<size_t>(Boundaries[static_cast<size_t>(i / 3) % Boundaries.size()].second);
        // Seven values against two alternating widths means that 14 rounds pair each value with
        // each width.
        int32_t value = huge[i % 7];
        if (i % 2)
            h3writers::save_Patch16(bytes, at, static_cast<int16_t>(value));
        else
            h3writers::save_Patch32(bytes, at, value);
        // The code is not compared with zero here, because a patch may land on bytes whose change
        // still gives a readable file.
        attempt(bytes, "value at " + std::to_string(at));
    }
    // After the failed reads the undamaged file must still load, so none of them may have left the
    // game in a state that blocks a restore.
    EXPECT_EQ(attempt(good, "the file whole again"), 0);
}

TEST_F(SavedGames, TheShipIsTheOneThePlayersRecordNames) {
    ASSERT_GE(Players[0].object_index, 0);
    int ship = Players[0].object_index;
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "named"));
    ASSERT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);
    EXPECT_EQ(PlayerObject, &Objects[ship]);
    EXPECT_EQ(ViewerObject, PlayerObject);
    // A record that names no ship is refused, not given some player object of the level.
    Players[0].object_index = -1;
    // Writing succeeds even with -1 as the ship's index; the refusal comes from the reader.
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "unnamed"));
    EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_BAD_INDEX);
}

// An object kind the renderer cannot draw, in a file, would end the game at its first frame: the file is
// refused instead, and the table is left whole.
TEST_F(SavedGames, AnObjectOfAnUndrawnRenderTypeIsRefused) {
    // The good game is kept in a file of its own, because slot 0 is overwritten with each odd one.
    const std::string good = slot0 + ".good";
    ASSERT_TRUE(savegame_WriteFile(good.c_str(), "plain"));
    for (uint8_t renderType : {uint8_t(4), uint8_t(RT_ROOM), uint8_t(200)}) {
        SCOPED_TRACE(renderType);
        // A refused file drops the robot with the slots after it: each case starts from the whole game.
        ASSERT_EQ(loadstate_ReadFile(good.c_str()), LOADSTATE_OK);
        Object *robot = Robot();
        ASSERT_NE(robot, nullptr);
        // The odd type is in the live object only while the file is written. After that the bad
        // value exists in the file alone, and the refusal can come from nowhere else.
        const uint8_t kept = robot->render_type;
        robot->render_type = renderType;
        ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "odd"));
        robot->render_type = kept;
        EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_BAD_INDEX);
    }
    EXPECT_EQ(loadstate_ReadFile(good.c_str()), LOADSTATE_OK);
    std::filesystem::remove(good);
}

// Kills a child process part-way through writing over a saved game.
TEST_F(SavedGames, ASaveCutShortLeavesTheOldOneWhole) {
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "old"));
    const std::vector<uint8_t> old = ReadBytes(slot0);
    // Static so that the lambdas, which capture nothing, can read it. It is set before the child
    // is started.
    static int stopAt;
    // The parts are spread from the start of the file to near its end. In each case the old bytes
    // must be untouched, so the new game may not be written straight over the slot.
    for (int part : {0, 2, 5, 9, 13}) {
        stopAt = part;
        ChildResult r = RunInChild([] {
            savegame_SectionWritten = [](int n, int) {
                // SIGKILL cannot be caught, so the child gets no chance to tidy up, and whatever
                // it had written by then stays on disk.
                if (n == stopAt) raise(SIGKILL);
            };
            savegame_WriteFile(SlotPathForChild().c_str(), "new");
        });
        EXPECT_TRUE(r.Killed(SIGKILL)) << part;
        EXPECT_EQ(ReadBytes(slot0), old) << part;
    }
    char desc[SAVEGAME_DESC_LEN];
    ASSERT_TRUE(loadstate_PeekDescription(slot0.c_str(), desc, nullptr));
    EXPECT_STREQ(desc, "old");
    EXPECT_EQ(loadstate_ReadFile(slot0.c_str()), LOADSTATE_OK);

    // A write error: the file may not grow past a few bytes.
    ChildResult r = RunInChild([] {
        // Going over the file size limit raises SIGXFSZ, which would end the process. With the
        // signal ignored, the write fails with an error instead, and that is the path to be
        // tested.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Leaves without running exit handlers in the child. Status 7 means the write reported
        // failure as it should; a save that claimed success would give 1.
        _exit(savegame_WriteFile(SlotPathForChild().c_str(), "too big") ? 1 : 7);
    });
    EXPECT_TRUE(r.Exited(7));
    EXPECT_EQ(ReadBytes(slot0), old);

    // What the killed writes left does not stop the next save.
    ASSERT_TRUE(savegame_WriteFile(slot0.c_str(), "later"));
    ASSERT_TRUE(loadstate_PeekDescription(slot0.c_str(), desc, nullptr));
    EXPECT_STREQ(desc, "later");
    // Only the slot and its .cnt companion may remain, so the later save must also have dealt with
    // what the killed children left behind.
    for (const auto &entry : fs::directory_iterator(dir / "savegame"))
        EXPECT_TRUE(entry.path().filename() == "saveg000" || entry.path().filename() == "saveg000.cnt")
            << entry.path();
}

// These stand at file scope because the Respond function captures nothing. Shown collects the
// messages, Typed is used up from the front, and Answer decides how message boxes are closed.
std::vector<std::string> Shown;
std::vector<const char *> Typed;
bool Answer = true;

// Clicks are queued before a screen is opened, since the screen runs until it is closed and takes
// them from the queue. Gadget ids are 0x1000 plus the slot number.
TEST_F(SavedGames, DialogsAskForADescriptionAndConfirmAnOverwrite) {
    fs::path strings = dir / "h3.str";
    WriteBytes(strings.string(), h3content::content_MainStringTable());
    ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
    // The table is loaded again so that the ids used below find the strings of the file just
    // written, both in the dialogs and in the expectations.
    loc_FreeMainTable();
    loc_LoadMainTable();
    Shown.clear();
    Typed.clear();
    // Message boxes are read and answered with Answer; text boxes take the typed texts in order, and null
    // (or none left) cancels the box.
    DialogStage::Respond = [](newuiNoticeWindow *notice) {
        UIEdit *field = DialogStage::TextField(notice);
        if (!field) {
            Shown.push_back(DialogStage::NoticeText(notice));
            return int(Answer ? KEY_ENTER : KEY_ESC);
        }
        const char *text = Typed.empty() ? nullptr : Typed.front();
        // The text is fetched before its entry is erased. A null entry is erased as well, so it
        // cancels one box and the next box gets the text after it.
        if (!Typed.empty()) Typed.erase(Typed.begin());
        if (!text) return int(KEY_ESC);
        field->AssignText(text);
        return int(KEY_ENTER);
    };

    // An empty text is refused, then slot 1 takes "Alpha".
    Typed = {"", "Alpha"};
    DialogStage::ClickGadget(0x1001);
    savegame_SaveScreen();
    // The empty text brings up message 39 and the box again; "Alpha" then goes through without any
    // message.
    EXPECT_EQ(Shown, std::vector<std::string>{loc_StringById(39)});
    EXPECT_EQ(SavegameSlot, 1);
    EXPECT_STREQ(HudLastMessage, loc_StringById(802));
    char desc[SAVEGAME_DESC_LEN];
    ASSERT_TRUE(loadstate_PeekDescription(slot1.c_str(), desc, nullptr));
    EXPECT_STREQ(desc, "Alpha");

    // Another slot may not take the same description; a used slot asks first.
    Shown.clear();
    // Slot 2 is tried with "ALPHA", which clashes with "Alpha" despite the case and brings message
    // 742; the null then cancels the box. Slot 1 is in use and asks with message 743, which Answer
    // turns down, so "Beta" is never typed. The last click closes the screen.
    Typed = {"ALPHA", nullptr, "Beta"};
    Answer = false;
    DialogStage::ClickGadget(0x1002);
    DialogStage::ClickGadget(0x1001);
    DialogStage::ClickGadget(UIID_CANCEL);
    savegame_SaveScreen();
    Answer = true;
    EXPECT_EQ(Shown, (std::vector<std::string>{loc_StringById(742), loc_StringById(743)}));
    ASSERT_TRUE(loadstate_PeekDescription(slot1.c_str(), desc, nullptr));
    EXPECT_STREQ(desc, "Alpha") << "the overwrite was refused";
    // Replaces the last digit of slot 0's path to get slot 2's, which must not exist after the
    // cancelled box.
    EXPECT_FALSE(fs::exists(slot0.substr(0, slot0.size() - 1) + "2"));

    // The quick save writes the last slot again under its description.
    PlayerObject->shields = 33;
    // Takes the slot from SavegameSlot, which the save above left at 1, and asks nothing. The
    // shields of 33 stored here are what the restore at the end looks for.
    savegame_QuickSlotSave();
    EXPECT_STREQ(HudLastMessage, loc_StringById(802));
    // In a network game the quick save shows message 64 and the load screen returns false at once.
    GameModeFlags = GM_NETWORK;
    Shown.clear();
    savegame_QuickSlotSave();
    EXPECT_EQ(Shown, std::vector<std::string>{loc_StringById(64)});
    EXPECT_FALSE(savegame_LoadScreen());
    GameModeFlags = 0;

    // The load dialog offers slots in use only, and the sequencer restores the chosen one.
    DialogStage::ClickGadget(0x1000);
    DialogStage::ClickGadget(0x1001);
    EXPECT_TRUE(savegame_LoadScreen());
    // The load screen only records the choice, as a path and a sequencer state. The game itself is
    // restored by savegame_LoadPicked, which is why the shields can still be changed in between.
    EXPECT_EQ(SeqState, SEQ_RESTORE_GAME);
    EXPECT_EQ(SystemPath(SavegamePickedPath), slot1);
    PlayerObject->shields = 1;
    EXPECT_TRUE(savegame_LoadPicked());
    EXPECT_STREQ(HudLastMessage, loc_StringById(835));
    EXPECT_FLOAT_EQ(PlayerObject->shields, 33);

    loc_FreeMainTable();
    cfile_ClearSearchDirs();
}

} // namespace
