/*
 * Checks how doors move, which keys open them, when face triggers fire and how named paths are
 * looked up. Door tests build a box room for a door, start a move and step doorway_AdvanceAll by
 * hand, a quarter of a second a call, so states and positions fall on known frames. Stages passed
 * by the tested code arrive through trace_Sink in Trace, where Count turns them into numbers of
 * sounds, events and goal reports. Doors, rooms, objects and the moving list are globals, so the
 * fixture and the scenario loop reset them.
 */
#include <functional>
#include <string>

#include "audio/sndlib/soundmanager.h"
#include "core/trace.h"
#include "mission/levelgoal.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/ship.h"
#include "objects/player.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/namedpath.h"
#include "world/trigger.h"
#include "soundfake.h"
#include "worldfixture.h"

namespace {

std::vector<std::string> Trace;

int Count(const char *stage) {
    int n = 0;
    for (const std::string &s : Trace)
        n += s == stage;
    return n;
}

// The helpers are public because the scenarios reach them through a DoorTest reference, and a
// derived test class may not use protected non-static members that way.
class DoorTest : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        Trace.clear();
        trace_Sink = [](const char *s) { Trace.emplace_back(s); };
        door_ClearAll();
        // DoorRoom and the scenarios speak of this kind as door 0, so the first slot after
        // door_ClearAll has to be 0.
        int d = door_AllocSlot();
        // With frames of 0.25 s, opening takes 4 frames, closing 8 and waiting 12. A quarter is
        // exact in binary, so positions built from these steps can be compared with EXPECT_EQ.
        Doors[d].open_time = 1.0f;
        Doors[d].close_time = 2.0f;
        Doors[d].wait_time = 3.0f;
        Doors[d].open_sound = 5;
        Doors[d].close_sound = 6;
        moving_door_count = 0;
        FrameDuration = 0.25f;
        for (PlayerRecord &p : Players)
            p.keys = 0;
        robot_keys = 0;
        // Ships, robots and buildings are made from their definitions.
        ship_InitTable();
        ship_Alloc();
        objinfo_InitTable();
        robot_def = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        building_def = objinfo_Alloc(OBJ_BUILDING, false, false, false);
    }
    int robot_def = -1, building_def = -1;

  public:
    GameSoundOnFake sound;
    // The door's sound as the sound library was given it: on the door at priority 3, part-way in.
    static void ExpectDoorSound(int sound, int door, float seconds) {
        const HeardSound *h = GameSoundOnFake::Last();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->sound, sound);
        EXPECT_EQ(h->object, door);
        EXPECT_EQ(h->priority, 3);
        EXPECT_TRUE(h->playing);
        // The offset is the seconds times 22050 with the fraction cut off: 0.6 gives 13230.
        EXPECT_EQ(h->offset, static_cast<int>(seconds * 22050));
    }

  protected:
    void TearDown() override {
        // Unhooked first, so that stages passed during the teardown no longer reach Trace.
        trace_Sink = nullptr;
        sound.Stop();
        sound_ClearTables();
        WorldTest::TearDown();
    }

  public:
    // A new object's slot; a refused one fails the test.
    static int New(int type, int id, int room, int parent = OBJECT_HANDLE_NONE) {
        Vector3 p = room >= 0 && room <= highest_room ? Rooms[room].verts[0] : Vector3{0, 0, 0};
        int slot = object_New(type, id, room, &p, nullptr, parent);
        EXPECT_GE(slot, 0) << "type " << type;
        // The failure is already recorded; returning 0 keeps the result usable as an index into
        // Objects.
        return slot < 0 ? 0 : slot;
    }
    // A door room with its door object; the object's handle.
    int DoorRoom(int room, uint8_t flags = DF_AUTO_CLOSE) {
        // The room comes first because New places the object at its verts[0]. The boxes stand side
        // by side: room 2 covers x from 20 to 30.
        MakeBox(room, {room * 10.0f, 0, 0}, {room * 10.0f + 10, 10, 10});
        doorway_Create(room, 0)->flags = flags;
        return Objects[New(OBJ_DOOR, 0, room)].handle;
    }
    static Doorway &Door(int room) { return *Rooms[room].doorway; }
    static void Frames(int n) {
        for (int i = 0; i < n; i++)
            doorway_AdvanceAll();
    }
};

TEST_F(DoorTest, ScenariosFrameByFrame) {
    struct Scenario {
        const char *name;
        std::function<void(DoorTest &)> run;
    };
    const Scenario scenarios[] = {
        {"a closing door told to open reverses, its sound part-way in",
         [](DoorTest &t) {
             int h = t.DoorRoom(0);
             t.sound.Start(object_FromHandle(h));
             Doorway &d = Door(0);
             d.position = 0.6f;
             d.target = 0;
             d.state = DOORWAY_CLOSING;
             // Puts the door on the moving list by hand, as if it had been closing for a while.
             // Opening must reuse that entry, which is why the count below is 1 and not 2.
             doorway_Activate(0);
             doorway_StartOpening(h);
             EXPECT_EQ(d.state, DOORWAY_OPENING_AUTO);
             // Opening takes 1.0 s, so a door at 0.6 enters the opening sound 0.6 s in.
             ExpectDoorSound(5, h, 0.6f);
             Frames(1);
             EXPECT_FLOAT_EQ(d.position, 0.85f);
             EXPECT_EQ(moving_door_count, 1);
         }},
        {"an auto-close door waits, and a ship in the doorway keeps it open",
         [](DoorTest &t) {
             int h = t.DoorRoom(0);
             t.sound.Start(object_FromHandle(h));
             Doorway &d = Door(0);
             doorway_StartOpening(h);
             Frames(4);
             EXPECT_EQ(d.position, 1.0f);
             EXPECT_EQ(d.state, DOORWAY_WAITING);
             int ship = New(OBJ_PLAYER, 0, 0);
             // The wait of 3.0 s is over after 12 frames; the 8 further ones show that the ship,
             // not the clock, holds the door.
             Frames(12 + 8);
             EXPECT_EQ(d.state, DOORWAY_WAITING) << "the ship is still there";
             object_Remove(ship);
             Frames(1);
             EXPECT_EQ(d.state, DOORWAY_CLOSING);
             ExpectDoorSound(6, h, 0.0f);
             Frames(8);
             EXPECT_EQ(d.position, 0.0f);
             EXPECT_EQ(d.state, DOORWAY_STOPPED);
             EXPECT_EQ(moving_door_count, 0);
             EXPECT_EQ(d.moving_slot, -1);
         }},
        {"doors finishing together all leave, the others still move once",
         [](DoorTest &t) {
             // Flags of 0 leave out DF_AUTO_CLOSE, so these doors stop once open instead of
             // waiting.
             int a = t.DoorRoom(0, 0), b = t.DoorRoom(1, 0), c = t.DoorRoom(2, 0);
             doorway_StartOpening(a);
             doorway_StartOpening(b);
             // 0.9 plus 0.25 overshoots the end, so doors 0 and 1 are held at 1.0 and leave the
             // list in the same frame.
             Door(0).position = Door(1).position = 0.9f;
             doorway_StartOpening(c);
             Frames(1);
             // Doors leaving the list must not disturb door 2. It moves down to slot 0, and 0.25
             // proves a single step: skipped, it would stand at 0, advanced twice at 0.5.
             EXPECT_EQ(moving_door_count, 1);
             EXPECT_EQ(MovingDoors[0], 2);
             EXPECT_EQ(Door(2).moving_slot, 0);
             EXPECT_FLOAT_EQ(Door(2).position, 0.25f);
             EXPECT_EQ(Door(0).state, DOORWAY_STOPPED);
             EXPECT_EQ(Door(1).position, 1.0f);
         }},
        {"moving to where the door is changes the target only",
         [](DoorTest &t) {
             int h = t.DoorRoom(0);
             Door(0).position = 0.5f;
             Door(0).target = 0.2f;
             doorway_MoveTo(h, 0.5f);
             EXPECT_EQ(Door(0).target, 0.5f);
             EXPECT_EQ(Door(0).state, DOORWAY_STOPPED);
             EXPECT_EQ(moving_door_count, 0);
             EXPECT_EQ(Count("SoundManager::Start3dOnObjectWithPriority"), 0);
         }},
        {"a blown-open door ignores opening but obeys moving",
         [](DoorTest &t) {
             int h = t.DoorRoom(0);
             doorway_BlowOpen(object_FromHandle(h));
             doorway_MoveTo(h, 0.5f);
             EXPECT_EQ(Door(0).state, DOORWAY_CLOSING);
             // Closing takes 2.0 s, so a frame takes off 0.125 and four frames lead from 1.0 to
             // 0.5.
             Frames(4);
             EXPECT_EQ(Door(0).position, 0.5f);
             doorway_StartOpening(h);
             EXPECT_EQ(Door(0).state, DOORWAY_STOPPED);
             EXPECT_EQ(Count("talvor_RaiseObjectEvent"), 1) << "only the close event";
         }},
        {"the 32nd moving door and an open time of 0 end their move at once",
         [](DoorTest &t) {
             // Rooms 0 to MAX_MOVING_DOORS - 1 fill the moving list, so the door made next finds
             // no slot and jumps to its end position.
             for (int r = 0; r < MAX_MOVING_DOORS; r++)
                 doorway_StartOpening(t.DoorRoom(r));
             EXPECT_EQ(moving_door_count, MAX_MOVING_DOORS);
             int h = t.DoorRoom(MAX_MOVING_DOORS, 0);
             doorway_StartOpening(h);
             EXPECT_EQ(moving_door_count, MAX_MOVING_DOORS);
             EXPECT_EQ(Door(MAX_MOVING_DOORS).position, 1.0f);
             EXPECT_EQ(Door(MAX_MOVING_DOORS).state, DOORWAY_STOPPED);
             EXPECT_EQ(Door(MAX_MOVING_DOORS).moving_slot, -1);
             // With no opening time, one frame covers the whole way. The loop sets the time back
             // before the next scenario.
             Doors[0].open_time = 0;
             Frames(1);
             for (int r = 0; r < MAX_MOVING_DOORS; r++)
                 EXPECT_EQ(Door(r).position, 1.0f) << r;
         }},
        {"opening and closing raise their events once each",
         [](DoorTest &t) {
             int h = t.DoorRoom(0);
             doorway_StartOpening(h);
             doorway_StartOpening(h);
             EXPECT_EQ(Count("talvor_RaiseObjectEvent"), 1);
             // 4 frames open, 12 wait and 8 close, which brings the second event.
             Frames(4 + 12 + 8);
             EXPECT_EQ(Door(0).state, DOORWAY_STOPPED);
             EXPECT_EQ(Count("talvor_RaiseObjectEvent"), 2);
             Frames(4);
             EXPECT_EQ(Count("talvor_RaiseObjectEvent"), 2);
         }},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        room_FreeAllRooms();
        object_InitTable();
        moving_door_count = 0;
        Doors[0].open_time = 1.0f;
        // Cleared after the resets, so stages they may pass through do not count for the scenario.
        Trace.clear();
        s.run(*this);
        sound.Stop();
    }
}

// The door asks for the bits 0110. With DF_ANY_KEY one shared bit is enough, without it the holder
// needs both: 0100 passes the first rule and fails the second. DF_LOCKED refuses even a holder
// whose key fits.
TEST_F(DoorTest, KeysFollowTheHolder) {
    int door = DoorRoom(0);
    Door(0).keys = 0b0110;
    // Id 2 ties the ship to Players[2]; the missile made next has this ship as its parent and is
    // judged by the same keys.
    int player = Objects[New(OBJ_PLAYER, 2, 0)].handle;
    int missile = Objects[New(OBJ_WEAPON, 0, 0, player)].handle;
    int robot = Objects[New(OBJ_ROBOT, robot_def, 0)].handle;
    int building = Objects[New(OBJ_BUILDING, building_def, 0)].handle;
    Players[2].keys = 0b0100;
    struct Case {
        uint8_t flags;
        int who;
        bool pass;
    } cases[] = {
        {DF_ANY_KEY, player, true},
        {0, player, false},
        {DF_ANY_KEY, missile, true},
        {0, missile, false},
        {DF_ANY_KEY, robot, false},
        {DF_ANY_KEY, building, false},
        {DF_ANY_KEY | DF_LOCKED, player, false},
        {DF_ANY_KEY, 12345, false},
    };
    for (const Case &c : cases) {
        Door(0).flags = c.flags;
        EXPECT_EQ(doorway_KeysAllow(door, c.who), c.pass) << int(c.flags) << " " << c.who;
    }
    Players[2].keys = 0b0110;
    Door(0).flags = 0;
    EXPECT_TRUE(doorway_KeysAllow(door, player));
    EXPECT_TRUE(doorway_KeysAllow(door, missile));
    robot_keys = 0b0110;
    EXPECT_TRUE(doorway_KeysAllow(door, robot));
    EXPECT_FALSE(doorway_KeysAllow(door, building)) << "a building without an AI holds no keys";
    // Stale handles answer the neutral values.
    EXPECT_FALSE(doorway_KeysAllow(12345, player));
    EXPECT_EQ(doorway_StateOf(12345), 0);
    EXPECT_EQ(doorway_PositionOf(12345), 0.0f);
    EXPECT_FALSE(doorway_IsLockedByHandle(12345));
    EXPECT_EQ(doorway_OfObject(12345), nullptr);
}

using Triggers_ = DoorTest;

TEST_F(Triggers_, FiringRules) {
    trigger_Init();
    MakeBox(0, {0, 0, 0}, {10, 10, 10});
    Room &r = Rooms[0];
    r.faces[1].portal = 0; // face 1 is a portal face
    for (int f : {1, 2, 3, 4})
        r.faces[f].flags |= FACEF_TRIGGER;
    Triggers[0] = FaceTrigger{"portal", 0, 1, 0, TA_PLAYER, -1, nullptr};
    Triggers[1] = FaceTrigger{"missiles", 0, 2, 0, TA_PLAYER_WEAPON, -1, nullptr};
    Triggers[2] = FaceTrigger{"ships", 0, 3, TF_ONESHOT | TF_TELL_GOALS, TA_PLAYER, -1, nullptr};
    Triggers[3] = FaceTrigger{"off", 0, 4, TF_DISABLED, TA_PLAYER, -1, nullptr};
    trigger_count = 4;
    Object *ship = &Objects[New(OBJ_PLAYER, 0, 0)];
    Object *missile = &Objects[New(OBJ_WEAPON, 0, 0, ship->handle)];
    // The trace is not cleared in this test, so the expected numbers are running totals.
    auto fired = [] { return Count("talvor_RaiseTriggerEvent"); };

    // The last argument tells a bump (true) from a crossing (false). The portal's trigger waits
    // for the crossing; the solid faces fire on a bump.
    trigger_ObjectTouchedFace(0, 1, ship, true);
    EXPECT_EQ(fired(), 0) << "bumping a portal's drawn face";
    trigger_ObjectTouchedFace(0, 1, ship, false);
    EXPECT_EQ(fired(), 1) << "crossing the portal";
    trigger_ObjectTouchedFace(0, 2, missile, true);
    EXPECT_EQ(fired(), 2);
    trigger_ObjectTouchedFace(0, 1, missile, false);
    EXPECT_EQ(fired(), 2) << "a missile does not set off a ships-only trigger";

    trigger_ObjectTouchedFace(0, 3, ship, true);
    EXPECT_EQ(fired(), 3);
    EXPECT_EQ(Count("GoalBoard::ReportEvent"), 1);
    EXPECT_EQ(LevelGoals.last_kind, 3);
    EXPECT_EQ(LevelGoals.last_value, 0x100);
    EXPECT_EQ(LevelGoals.last_handle, 2) << "the trigger's index";
    // The spent one-shot leaves its mark on the face, and enabling the trigger again does not undo
    // that.
    EXPECT_TRUE(r.faces[3].flags & FACEF_DESTROYED);
    trigger_SetEnabled(2, true);
    trigger_ObjectTouchedFace(0, 3, ship, true);
    EXPECT_EQ(fired(), 3) << "a fired one-shot stays dead";

    trigger_ObjectTouchedFace(0, 4, ship, true);
    EXPECT_EQ(fired(), 3);
    EXPECT_FALSE(trigger_IsEnabled(3));
    trigger_SetEnabled(3, true);
    EXPECT_TRUE(trigger_IsEnabled(3));
    trigger_ObjectTouchedFace(0, 4, ship, true);
    EXPECT_EQ(fired(), 4);
    // Indexes outside the level's triggers do nothing.
    trigger_SetEnabled(4, false);
    trigger_SetEnabled(-1, false);
    EXPECT_FALSE(trigger_IsEnabled(4));
    // Slot 4 lies just past trigger_count, so a disable that went through would show up here as
    // TF_DISABLED.
    EXPECT_EQ(Triggers[4].flags, 0);
    EXPECT_EQ(trigger_FindByFace(0, 5), nullptr);
    EXPECT_EQ(trigger_FindByFace(0, 2), &Triggers[1]);
}

TEST(NamedPaths, LookupIgnoresCaseAndSkipsFreedRecords) {
    mem_StartHeap();
    namedpath_ResetAll();
    for (int i : {0, 1}) {
        NamedPaths[i].used = 1;
        NamedPaths[i].nodes = static_cast<PathNode *>(mem_malloc(sizeof(PathNode) * MAX_PATH_NODES));
        named_path_count++;
    }
    std::snprintf(NamedPaths[0].name, sizeof NamedPaths[0].name, "Patrol");
    std::snprintf(NamedPaths[1].name, sizeof NamedPaths[1].name, "Escape");
    EXPECT_EQ(namedpath_LookupByName("PATROL"), 0);
    EXPECT_EQ(namedpath_LookupByName("escape"), 1);
    namedpath_Free(0);
    // Freeing a record twice or naming index 300 must not lower the count again: two records less
    // one leaves 1.
    namedpath_Free(0);
    namedpath_Free(300);
    EXPECT_EQ(named_path_count, 1);
    EXPECT_EQ(namedpath_LookupByName("Patrol"), -1);
    // The name outlives the free, so the failed lookup above shows that freed records are passed
    // over, not that their names were wiped.
    EXPECT_STREQ(NamedPaths[0].name, "Patrol");
    namedpath_ResetAll();
    EXPECT_EQ(named_path_count, 0);
    EXPECT_EQ(NamedPaths[1].nodes, nullptr);
}

} // namespace
