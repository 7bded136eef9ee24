/*
 * Checks the object table: how slots are handed out and freed, how handles name them, and how
 * room, cell and large-object lists, moves, dormancy, history, bounds and removal keep in step. A
 * test usually fills slots with Place, which allocates, fills, links, bounds and attaches history
 * in that order, then calls one table function and reads the global arrays back. Those arrays are
 * shared by the whole program, so the tests rely on the fixture emptying them first. Calls into
 * other modules are seen through the trace, whose stage names are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "mission/talvor.h"
#include "net/gamedll.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objworld.h"
#include "robots/ai.h"
#include "robots/weapon.h"

namespace {

// Adds nothing to ObjectWorld but a suite name. SetUp leaves the table empty before each test,
// which is why tests can count on the first Place taking slot 0, the second slot 1 and so on.
class ObjectTable : public ObjectWorld {};

// A handle is the slot number plus 2048 for each time the slot has been filled. Slot 7 gives 7 +
// 2048 = 2055 on first use and 7 + 4096 = 4103 on the second, so a handle kept from the first
// object cannot match the second one.
TEST_F(ObjectTable, HandlesCountReusesOfTheirSlot) {
    for (int i = 0; i < 7; i++)
        Place(OBJ_CLUTTER, 0);
    int slot = Place(OBJ_CLUTTER, 0);
    ASSERT_EQ(slot, 7);
    ObjectHandle first = Objects[slot].handle;
    EXPECT_EQ(first, 2055);
    EXPECT_EQ(object_FromHandle(first), &Objects[7]);

    object_Remove(slot);
    EXPECT_EQ(object_FromHandle(first), nullptr);
    EXPECT_EQ(Place(OBJ_CLUTTER, 0), 7) << "a freed slot is handed out next";
    EXPECT_EQ(Objects[7].handle, 4103);
    EXPECT_EQ(object_FromHandle(first), nullptr) << "the old handle stays dead";
    EXPECT_EQ(object_FromHandle(4103), &Objects[7]);
}

// With slot 0 filled once, its real handle is 2048, not 0. The value 1600 has slot bits beyond the
// last slot, 1499, while 2048 + 1499 and 2048 + 1 have valid slot bits but point at slots nobody
// has filled.
TEST_F(ObjectTable, HandlesThatNameNoObject) {
    Place(OBJ_CLUTTER, 0);
    // Slot 0 is live, yet 0 and -1 never name it; neither do slot bits past the table or a free slot.
    for (ObjectHandle h : {0, -1, 1600, 2048 + 1499, 2048 + 1})
        EXPECT_EQ(object_FromHandle(h), nullptr) << h;
    EXPECT_NE(object_FromHandle(Objects[0].handle), nullptr);
}

// ObjectHighest bounds the loops over the table, so it must drop past a whole run of free slots.
// Slots 3 and 4 are freed while 5 is live and change nothing; freeing 5 then takes it from 5
// straight to 2.
TEST_F(ObjectTable, HighestSlotFallsToTheNextUsedOne) {
    for (int i = 0; i < 6; i++)
        Place(OBJ_CLUTTER, 0);
    object_Remove(3);
    object_Remove(4);
    EXPECT_EQ(ObjectHighest, 5);
    object_Remove(5);
    EXPECT_EQ(ObjectHighest, 2);
    for (int s : {0, 1, 2})
        object_Remove(s);
    EXPECT_EQ(ObjectHighest, -1);
    object_Remove(2); // a second removal of a free slot changes nothing
    EXPECT_EQ(ObjectHighest, -1);
    EXPECT_EQ(Place(OBJ_CLUTTER, 0), 2) << "the last freed slot is on top";
}

// Allocation reclaims when the table is nearly full, and it counts the slots in use before adding
// the new one: at 1,497 the placement still marks nothing. Reclaiming sets OF_DEAD and leaves the
// objects in their slots, so the test looks for the flag rather than for freed slots.
TEST_F(ObjectTable, ReclaimingStartsAt1498AndMarksDebrisBeforeWeapons) {
    struct Case {
        int used;
        int deadDebris, deadWeapons;
    } cases[] = {
        {1497, 0, 0},
        // 1,498 in use, 2 free: 8 must go to reach 1,490; 5 debris, then the first 3 weapons.
        {1498, 5, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.used);
        // Both cases run inside one test, so the table is emptied and its free list rebuilt by
        // hand; otherwise the second case would start with the first one's 1,498 objects.
        object_RemoveAllAtExit();
        object_InitTable();
        std::vector<int> debris, weapons;
        for (int i = 0; i < c.used; i++) {
            // Slots come out in order from an empty table, so 0 to 4 hold debris, 5 to 14 weapons,
            // 15 to 19 fireballs and the rest clutter. There are more weapons than needed, which
            // makes the stop at three visible.
            int type = i < 5 ? OBJ_DEBRIS : i < 15 ? OBJ_WEAPON : i < 20 ? OBJ_FIREBALL : OBJ_CLUTTER;
            int slot = Place(type, i % ROOM_COUNT);
            if (type == OBJ_DEBRIS) debris.push_back(slot);
            if (type == OBJ_WEAPON) weapons.push_back(slot);
        }
        EXPECT_GE(Place(OBJ_CLUTTER, 0), 0) << "the new object still gets a slot";
        int deadDebris = 0, deadWeapons = 0, deadOthers = 0;
        for (int i = 0; i <= ObjectHighest; i++) {
            if (!(Objects[i].flags & OF_DEAD)) continue;
            if (Objects[i].type == OBJ_DEBRIS)
                deadDebris++;
            else if (Objects[i].type == OBJ_WEAPON)
                deadWeapons++;
            else
                deadOthers++;
        }
        EXPECT_EQ(deadDebris, c.deadDebris);
        EXPECT_EQ(deadWeapons, c.deadWeapons);
        EXPECT_EQ(deadOthers, 0) << "fireballs and fragments are never marked";
        if (c.deadWeapons) {
            // The three marked weapons must be the lowest slots, 5, 6 and 7; the other seven stay
            // unmarked.
            for (int w = 0; w < 10; w++)
                EXPECT_EQ((Objects[weapons[w]].flags & OF_DEAD) != 0, w < c.deadWeapons)
                    << "weapons go in slot order";
        }
    }
}

// Clutter is not a kind that reclaiming marks, so a table full of it has nothing to give up and
// allocation must answer -1. Room -1 is refused by the link step, so these objects fill slots
// without joining a list.
TEST_F(ObjectTable, AFullTableRefusesAllocation) {
    for (int i = 0; i < MAX_OBJECTS; i++)
        ASSERT_GE(Place(OBJ_CLUTTER, -1), 0);
    EXPECT_EQ(object_AllocSlot(), -1) << "nothing reclaimable";
    EXPECT_EQ(ObjectHighest, MAX_OBJECTS - 1);
}

// Writing type and handle straight into a slot goes round the free list, which would still offer
// that slot. The rebuild scans the table, sets the highest slot to 700 and hands out free slots
// lowest first: 0, 1, 2, 3, then 5, since 4 is taken.
TEST_F(ObjectTable, RebuildingTheFreeListAfterSlotsWereFilledDirectly) {
    for (int s : {4, 9, 700}) {
        Objects[s].type = OBJ_CLUTTER;
        Objects[s].handle = s + 2048;
    }
    object_RebuildFreeList();
    EXPECT_EQ(ObjectHighest, 700);
    EXPECT_EQ(object_AllocSlot(), 0);
    for (int want : {1, 2, 3, 5})
        EXPECT_EQ(object_AllocSlot(), want);
}

// These calls take slots, handles and rooms from outside, so a bad number must come back as false
// before it indexes an array. Slot 1499 is the last valid one; 1500 and 2047 lie past it, and
// handles 0 and -1 are refused because they never name an object.
TEST_F(ObjectTable, LevelReaderSeamsRefuseWhatNoTableHolds) {
    EXPECT_TRUE(object_SetSlotHandle(1499, 1499 + 4096));
    EXPECT_EQ(Objects[1499].handle, 1499 + 4096);
    for (auto [slot, handle] :
         std::initializer_list<std::pair<int, int>>{{1500, 5}, {2047, 5}, {-1, 5}, {3, 0}, {3, -1}})
        EXPECT_FALSE(object_SetSlotHandle(slot, handle)) << slot << " " << handle;
    // No refused call touched slot 3: it still has the bare slot number that an unused slot starts
    // with.
    EXPECT_EQ(Objects[3].handle, 3);

    int slot = Place(OBJ_CLUTTER, 0);
    // Room 4 is the first number above the four rooms in use. The last two values have the top bit
    // set, so they are read as terrain cells: index 65536, and -2, which becomes a huge index.
    for (int room :
         {-1, 4, 5, MAX_ROOMS, static_cast<int>(0x80000000u | 65536), static_cast<int>(0xFFFFFFFEu)})
        EXPECT_FALSE(object_LinkToRoom(slot, room)) << std::hex << room;
    Rooms[2].used = 0; // a free record below the highest
    EXPECT_FALSE(object_LinkToRoom(slot, 2));
    Rooms[2].used = 1;
    EXPECT_EQ(Objects[slot].room, 0) << "a refused link keeps the object where it was";
    EXPECT_EQ(ListOf(0), std::vector<int>{slot});
    EXPECT_FALSE(object_LinkToRoom(MAX_OBJECTS, 0));
}

// A new object goes in front, so placing a, b, c gives c, b, a. Unlinking b tests a middle entry
// and unlinking c tests the head, where the list start itself has to move on.
TEST_F(ObjectTable, RoomAndCellListsLinkAtTheHead) {
    int a = Place(OBJ_CLUTTER, 1), b = Place(OBJ_CLUTTER, 1), c = Place(OBJ_CLUTTER, 1);
    EXPECT_EQ(ListOf(1), (std::vector<int>{c, b, a}));
    object_UnlinkFromRoom(b);
    EXPECT_EQ(ListOf(1), (std::vector<int>{c, a}));
    EXPECT_EQ(Objects[b].room, -1);
    object_UnlinkFromRoom(c);
    EXPECT_EQ(ListOf(1), std::vector<int>{a});
    // ListOf follows just the forward links, so the back link needs its own check. A stale one
    // here would make the next unlink of a write into c, which is no longer in the list.
    EXPECT_EQ(Objects[a].prev_in_room, -1);

    int cell = Cell(3, 2);
    // The move has to take the object out of the room's list and put it at the head of the cell's.
    // Rooms and cells keep their heads in different tables, so both lists are read.
    object_ChangeRoom(a, cell);
    EXPECT_EQ(ListOf(cell), std::vector<int>{a});
    EXPECT_TRUE(ListOf(1).empty());
    object_Remove(a);
    EXPECT_TRUE(ListOf(cell).empty());
}

// Size 16.0 is the smallest that is listed; 15.9 is not. Place sets the size before it links, and
// linking is where the list is updated, so a size changed later would not be noticed until the
// next link.
TEST_F(ObjectTable, LargeObjectsAreListedOnlyIndoors) {
    int big = Place(OBJ_BUILDING, 0, 16.0f);
    int small = Place(OBJ_BUILDING, 0, 15.9f);
    EXPECT_TRUE(InBigList(big));
    EXPECT_TRUE(Objects[big].flags & OF_IN_BIG_LIST);
    EXPECT_FALSE(InBigList(small));

    Vector3 outdoors{40, 0, 40};
    object_MoveTo(&Objects[big], &outdoors, Cell(2, 2), nullptr);
    EXPECT_FALSE(InBigList(big));
    EXPECT_FALSE(Objects[big].flags & OF_IN_BIG_LIST);
    Vector3 back = RoomCentre(1);
    object_MoveTo(&Objects[big], &back, 1, nullptr);
    EXPECT_TRUE(InBigList(big));
    // Leaving and coming back gives one entry, not two. The loop below relies on this count of 1
    // and adds 349 more to reach the limit of 350.
    EXPECT_EQ(LargeObjectCount, 1);

    for (int i = 1; i < MAX_BIG_OBJECTS; i++)
        Place(OBJ_BUILDING, 2, 20.0f);
    EXPECT_EQ(LargeObjectCount, MAX_BIG_OBJECTS);
    int extra = Place(OBJ_BUILDING, 2, 20.0f);
    EXPECT_FALSE(InBigList(extra)) << "the 351st is not listed";
    EXPECT_FALSE(Objects[extra].flags & OF_IN_BIG_LIST);
    EXPECT_EQ(ListOf(2).front(), extra) << "but it is in its room";
}

// Two effects of a move are told apart here. Any move, even inside one room, clears OF_LEVEL_FLAG
// and writes the position; the event needs a change of room. The trace is cleared first so that
// nothing recorded while placing the robot is counted.
TEST_F(ObjectTable, MovingRaisesTheRoomEventOnlyAcrossRooms) {
    int slot = Place(OBJ_ROBOT, 0);
    Object &obj = Objects[slot];
    obj.flags |= OF_LEVEL_FLAG;
    Vector3 within{20, 20, 20};
    Traced().clear();
    object_MoveTo(&obj, &within, 0, nullptr);
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 0);
    EXPECT_EQ(ListOf(0), std::vector<int>{slot});
    EXPECT_FLOAT_EQ(obj.pos.x, 20);
    EXPECT_FALSE(obj.flags & OF_LEVEL_FLAG);

    Vector3 across = RoomCentre(1);
    object_MoveTo(&obj, &across, 1, nullptr);
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 1);
    EXPECT_EQ(TraceCount("GoalBoard::ReportEvent"), 0) << "only players tell the goals";
    EXPECT_TRUE(ListOf(0).empty());
    EXPECT_EQ(ListOf(1), std::vector<int>{slot});
    EXPECT_EQ(obj.room, 1);
}

// The counterpart of the robot's move above: the player goes from room 2 into room 3, which the
// fixture flags as a goal room, and the goal board hears of it once.
TEST_F(ObjectTable, APlayerEnteringAGoalRoomTellsTheGoals) {
    int slot = Place(OBJ_PLAYER, 2);
    Vector3 goal = RoomCentre(GOAL_ROOM);
    object_MoveTo(&Objects[slot], &goal, GOAL_ROOM, nullptr);
    EXPECT_EQ(TraceCount("GoalBoard::ReportEvent"), 1);
}

TEST_F(ObjectTable, AServerTellsTheGameModuleOfRoomChanges) {
    GameModeFlags = GM_NETWORK;
    // The handler is a lambda without captures, so its counters have to be static. Statics outlive
    // the test, hence the reset before use.
    static int events[2];
    static GameModuleEvent seen;
    events[0] = events[1] = 0;
    GameModuleEvents = [](int event, GameModuleEvent *record) {
        // Code 1283 is counted in the first counter and any other code in the second, so the two
        // moves must raise two different codes, once each.
        events[event == 1283 ? 0 : 1]++;
        seen = *record;
    };
    int ship = Place(OBJ_PLAYER, 0), robot = Place(OBJ_ROBOT, 0);
    Vector3 to = RoomCentre(1);
    object_MoveTo(&Objects[ship], &to, 1, nullptr);
    object_MoveTo(&Objects[robot], &to, 1, nullptr);
    EXPECT_EQ(events[0], 1);
    EXPECT_EQ(events[1], 1);
    // The record is overwritten on each event, so it holds the robot's, which moved last. Both
    // handles name the robot, and the room numbers show the move from 0 to 1.
    EXPECT_EQ(seen.me_handle, Objects[robot].handle);
    EXPECT_EQ(seen.it_handle, Objects[robot].handle);
    EXPECT_EQ(seen.old_room, 0);
    EXPECT_EQ(seen.new_room, 1);

    NetIsClient = true;
    object_MoveTo(&Objects[robot], &to, 2, nullptr);
    EXPECT_EQ(events[1], 1) << "a client sends nothing";
    // The fixture does not clear this pointer, so a handler left here would still be called by
    // later tests that move objects in network mode.
    GameModuleEvents = nullptr;
}

// A move is all or nothing: position, room and orientation are checked before any of them is
// written. Each bad position is paired with room 1, a valid target, so the refusal can come from
// the coordinates alone.
TEST_F(ObjectTable, MovesThatCannotBeMadeLeaveTheObjectWhereItWas) {
    int slot = Place(OBJ_ROBOT, 0);
    Object &obj = Objects[slot];
    Vector3 start = obj.pos;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Vector3 bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    for (const Vector3 &p : bad) {
        object_MoveTo(&obj, &p, 1, nullptr);
        EXPECT_FLOAT_EQ(obj.pos.x, start.x);
        EXPECT_EQ(obj.room, 0);
    }
    Matrix3 turned;
    mat_SetIdentity(&turned);
    // One bad element in the matrix is enough to refuse the move, although position and room are
    // good. The object keeps its identity orientation, whose u.y is 1.
    turned.u.y = nan;
    Vector3 to = RoomCentre(1);
    object_MoveTo(&obj, &to, 1, &turned);
    EXPECT_EQ(obj.room, 0);
    EXPECT_FLOAT_EQ(obj.orient.u.y, 1);
    object_MoveTo(&obj, &to, 5, nullptr);
    EXPECT_EQ(obj.room, 0) << "a room that is not in use";
    EXPECT_EQ(ListOf(0), std::vector<int>{slot});
}

// The blend lets lighting fade from the old room to the new, so a move has to save the old room
// and old position before overwriting them. It starts at 1.0, and EF_ROOM_BLEND_ON must be set on
// the object for it to start.
TEST_F(ObjectTable, RoomChangesStartTheLightingBlend) {
    int slot = Place(OBJ_ROBOT, 0);
    Object &obj = Objects[slot];
    // Removal frees the effect together with the object, so it must come from mem_malloc. That
    // memory is not initialised, so it is cleared before the flags are set.
    obj.effect = static_cast<EffectInfo *>(mem_malloc(sizeof(EffectInfo)));
    *obj.effect = EffectInfo{};
    obj.effect->flags = EF_ROOM_BLEND_ON;
    Vector3 from = obj.pos, to = RoomCentre(1);
    object_MoveTo(&obj, &to, 1, nullptr);
    EXPECT_TRUE(obj.effect->flags & EF_ROOM_BLEND);
    EXPECT_FLOAT_EQ(obj.effect->blend, 1.0f);
    EXPECT_EQ(obj.effect->blend_room, 0);
    EXPECT_FLOAT_EQ(obj.effect->blend_pos.x, from.x);

    // The value 0.5 stands for a blend half way through. A second room change must leave it there,
    // since a reset to 1.0 would make the light jump.
    obj.effect->blend = 0.5f;
    Vector3 next = RoomCentre(2);
    object_MoveTo(&obj, &next, 2, nullptr);
    EXPECT_FLOAT_EQ(obj.effect->blend, 0.5f) << "a running blend is not restarted";
    Vector3 outside{40, 0, 40};
    object_MoveTo(&obj, &outside, Cell(2, 2), nullptr);
    EXPECT_FALSE(obj.effect->flags & EF_ROOM_BLEND) << "terrain ends the blend";
}

// Sleeping changes the type to OBJ_DORMANT and keeps the old one in saved_type, while handle and
// room list stay as they are. Code that holds a handle therefore still finds the object and must
// look at its type to know that it sleeps.
TEST_F(ObjectTable, DormantObjectsKeepSlotHandleAndRoom) {
    int slot = Place(OBJ_ROBOT, 2);
    ObjectHandle handle = Objects[slot].handle;
    object_MakeDormant(slot);
    EXPECT_EQ(Objects[slot].type, OBJ_DORMANT);
    EXPECT_EQ(Objects[slot].saved_type, OBJ_ROBOT);
    EXPECT_EQ(object_FromHandle(handle), &Objects[slot]);
    EXPECT_EQ(ListOf(2), std::vector<int>{slot});
    object_WakeDormant(slot);
    EXPECT_EQ(Objects[slot].type, OBJ_ROBOT);
    EXPECT_EQ(Objects[slot].saved_type, OBJ_NONE);

    int ship = Place(OBJ_PLAYER, 2);
    object_MakeDormant(ship);
    EXPECT_EQ(Objects[ship].type, OBJ_PLAYER) << "players never sleep";
    object_MakeDormant(slot);
    // A sleeping object can be removed without waking it first; its slot is freed and it leaves
    // the room list, where just the player remains.
    object_Remove(slot);
    EXPECT_EQ(Objects[slot].type, OBJ_NONE);
    EXPECT_EQ(ListOf(2), std::vector<int>{ship});
}

// These globals would dangle or name a reused slot if removal left them alone. The viewer is a
// pointer and falls back to the player's object, while the two camera handles become -1.
TEST_F(ObjectTable, RemovalForgetsEveryCameraAndWeaponEntryNamingTheObject) {
    int ship = Place(OBJ_PLAYER, 0, 4.0f, 3);
    PlayerObject = &Objects[ship];
    int cam = Place(OBJ_CAMERA, 0), death = Place(OBJ_CAMERA, 0), chase = Place(OBJ_CAMERA, 0);
    ViewerObject = &Objects[cam];
    DeathCameraHandle = Objects[death].handle;
    ChaseCamera = Objects[chase].handle;
    for (int s : {cam, death, chase})
        object_Remove(s);
    EXPECT_EQ(ViewerObject, PlayerObject);
    EXPECT_EQ(DeathCameraHandle, -1);
    EXPECT_EQ(ChaseCamera, -1);

    int guided = Place(OBJ_WEAPON, 0), remote = Place(OBJ_WEAPON, 0);
    for (int w : {guided, remote}) {
        // Removal gets from the weapon to the player record through its parent, so both the handle
        // and the parent type are filled in. The ship was placed with id 3, which is why the
        // entries sit in Players[3].
        Objects[w].parent_handle = Objects[ship].handle;
        Objects[w].ctl.weapon.parent_type = OBJ_PLAYER;
    }
    Players[3].guided_weapon = &Objects[guided];
    Players[3].remote_weapon = &Objects[remote];
    object_Remove(guided);
    EXPECT_EQ(Players[3].guided_weapon, nullptr);
    EXPECT_EQ(Players[3].remote_weapon, &Objects[remote]);
    object_Remove(remote);
    EXPECT_EQ(Players[3].remote_weapon, nullptr);
}

// Each owned pointer gets its own heap block, and the sizes do not matter because nothing reads
// the contents as real data. The reference stays valid after removal, since it names a table entry
// and not separate memory.
TEST_F(ObjectTable, RemovalFreesWhatTheObjectOwns) {
    int slot = Place(OBJ_ROBOT, 0);
    Object &obj = Objects[slot];
    obj.name = mem_strdup("Sentry");
    obj.custom_script = mem_strdup("script");
    obj.custom_module = mem_strdup("module");
    obj.effect = static_cast<EffectInfo *>(mem_malloc(sizeof(EffectInfo)));
    obj.ai = static_cast<AiRecord *>(mem_malloc(sizeof(AiRecord)));
    std::memset(static_cast<void *>(obj.ai), 0, sizeof(AiRecord));
    obj.battery_state = static_cast<uint8_t *>(mem_malloc(108));
    obj.attach_children = static_cast<int32_t *>(mem_malloc(8));
    obj.flags |= OF_POLYGON_MODEL;
    obj.rend.pm.turret_prev = static_cast<float *>(mem_malloc(12));
    obj.rend.pm.turret_target = static_cast<float *>(mem_malloc(12));
    obj.has_lightmaps = 1;
    obj.lm_faces[0] = mem_malloc(40);
    object_Remove(slot);
    // Leak detection in the sanitizer run sees anything left behind.
    EXPECT_EQ(obj.name, nullptr);
    EXPECT_EQ(obj.effect, nullptr);
    EXPECT_EQ(obj.ai, nullptr);
    EXPECT_EQ(obj.lm_faces[0], nullptr);
    EXPECT_EQ(obj.type, OBJ_NONE);
}

// While playing, a client may not delete what the server owns: removing the first object is
// silently ignored. OF_CLIENT_MAY_REMOVE lifts that for one object, and an object without
// OF_SERVER_OBJECT was never covered.
TEST_F(ObjectTable, AClientKeepsServerObjectsWhilePlaying) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    LocalJoinState = JOIN_STATE_PLAYING;
    int kept = Place(OBJ_POWERUP, 0), allowed = Place(OBJ_POWERUP, 0), own = Place(OBJ_POWERUP, 0);
    Objects[kept].flags |= OF_SERVER_OBJECT;
    Objects[allowed].flags |= OF_SERVER_OBJECT | OF_CLIENT_MAY_REMOVE;
    for (int s : {kept, allowed, own})
        object_Remove(s);
    EXPECT_EQ(Objects[kept].type, OBJ_POWERUP);
    EXPECT_EQ(Objects[allowed].type, OBJ_NONE);
    EXPECT_EQ(Objects[own].type, OBJ_NONE);
    LocalJoinState = 14; // leaving the game
    object_Remove(kept);
    EXPECT_EQ(Objects[kept].type, OBJ_NONE);
    // The fixture does not set the join state, so the test leaves it at playing for those that
    // follow.
    LocalJoinState = JOIN_STATE_PLAYING;
}

// Short-lived kinds go, while robots, players and markers stay. Two kinds depend on more than the
// type: a weapon is kept if the entry its id selects in Weapons has WF_SURVIVES_RESPAWN, and a
// robot goes once it is marked OF_DYING.
TEST_F(ObjectTable, TransientRemovalKeepsTheLastingKinds) {
    Weapons[1].flags = WF_SURVIVES_RESPAWN;
    Weapons[2].flags = 0;
    struct Case {
        int type, id;
        uint32_t flags;
        bool removed;
    } cases[] = {
        {OBJ_FIREBALL, 0, 0, true}, {OBJ_SHARD, 0, 0, true},    {OBJ_DEBRIS, 0, 0, true},
        {OBJ_BLAST, 0, 0, true},    {OBJ_FRAGMENT, 0, 0, true}, {OBJ_WEAPON, 2, 0, true},
        {OBJ_WEAPON, 1, 0, false},  {OBJ_ROBOT, 0, 0, false},   {OBJ_ROBOT, 0, OF_DYING, true},
        {OBJ_PLAYER, 0, 0, false},  {OBJ_MARKER, 0, 0, false},
    };
    std::vector<int> slots;
    for (const Case &c : cases) {
        slots.push_back(Place(c.type, 0, 1.0f, c.id));
        Objects[slots.back()].flags |= c.flags;
    }
    object_RemoveTransient();
    for (size_t i = 0; i < slots.size(); i++)
        EXPECT_EQ(Objects[slots[i]].type == OBJ_NONE, cases[i].removed) << i;
    // The weapon table is not reset by the fixture, so the flag is taken off again here.
    Weapons[1].flags = 0;
}

TEST_F(ObjectTable, TheRootParentEndsEvenOnACycle) {
    int a = Place(OBJ_ROBOT, 0), b = Place(OBJ_WEAPON, 0), c = Place(OBJ_WEAPON, 0);
    Objects[b].parent_handle = Objects[a].handle;
    Objects[c].parent_handle = Objects[b].handle;
    EXPECT_EQ(object_GetRootParent(&Objects[c]), &Objects[a]);
    EXPECT_EQ(object_GetRootParent(&Objects[a]), &Objects[a]);
    // On a ring there is no true root, so the test asks just that the walk ends and returns some
    // object. Without a limit on its steps the call would never come back.
    Objects[a].parent_handle = Objects[c].handle; // a ring, as a file or a peer may give
    Object *root = object_GetRootParent(&Objects[c]);
    EXPECT_NE(root, nullptr);
    Objects[a].parent_handle = Objects[a].handle;
    EXPECT_EQ(object_GetRootParent(&Objects[a]), &Objects[a]);
    Objects[b].parent_handle = OBJECT_HANDLE_NONE;
    object_Remove(a);
    EXPECT_EQ(object_GetRootParent(&Objects[c]), &Objects[b]) << "a dead parent ends the chain";
}

// A new entry has all its positions set to where the object starts, so a lookup before the first
// real snapshot finds the object in place and not at some earlier owner's position.
TEST_F(ObjectTable, PositionHistoryGoesToFastKindsOnly) {
    struct Case {
        int type;
        bool history;
    } cases[] = {{OBJ_ROBOT, true},   {OBJ_WEAPON, true},   {OBJ_DEBRIS, true},
                 {OBJ_PLAYER, false}, {OBJ_POWERUP, false}, {OBJ_CLUTTER, false}};
    for (const Case &c : cases) {
        int slot = Place(c.type, 1);
        int entry = ObjectHistory.slot_of[slot];
        EXPECT_EQ(entry >= 0, c.history) << c.type;
        if (entry < 0) continue;
        for (const Vector3 &p : ObjectHistory.positions[entry])
            EXPECT_FLOAT_EQ(p.x, Objects[slot].pos.x);
    }
    // The cases above still hold history entries. Starting over makes all 750 free, so the loop
    // can take exactly that many.
    object_RemoveAllAtExit();
    object_InitTable();
    for (int i = 0; i < MAX_HISTORY_SLOTS; i++)
        ASSERT_GE(ObjectHistory.slot_of[Place(OBJ_WEAPON, 0)], 0);
    int late = Place(OBJ_WEAPON, 0);
    EXPECT_EQ(ObjectHistory.slot_of[late], -1) << "the 751st gets none";
    // Slot 0 holds a weapon with an entry, so removing it frees one. The late weapon does not get
    // it by itself; it has to be attached again.
    object_Remove(0);
    object_AttachHistory(&Objects[late]);
    EXPECT_GE(ObjectHistory.slot_of[late], 0) << "a freed history slot is taken again";
}

// After a reset the snapshot times are spaced 0.1 apart and run backwards from 0, so no two are
// equal. The values written first make sure that the reset changes something.
TEST_F(ObjectTable, HistoryResetAndRebuild) {
    ObjectHistory.snapshot = 2;
    ObjectHistory.times[0] = 5;
    object_ResetHistory();
    EXPECT_EQ(ObjectHistory.snapshot, 0);
    EXPECT_FLOAT_EQ(ObjectHistory.times[0], 0.0f);
    EXPECT_FLOAT_EQ(ObjectHistory.times[1], -0.1f);
    EXPECT_FLOAT_EQ(ObjectHistory.times[2], -0.2f);
    EXPECT_EQ(ObjectHistory.free_count, MAX_HISTORY_SLOTS);

    // As a saved game does: slots filled directly, then the history rebuilt.
    for (int s : {2, 40, 41}) {
        // Each object's x equals its slot number, so a history entry filled from the wrong object
        // would show up. Three of the four filled slots are of kinds that get history, leaving 750
        // - 3 free.
        Objects[s].type = s == 2 ? OBJ_ROBOT : OBJ_WEAPON;
        Objects[s].pos = Vector3{float(s), 0, 0};
    }
    Objects[3].type = OBJ_POWERUP;
    object_RebuildFreeList();
    object_RebuildHistory();
    for (int s : {2, 40, 41}) {
        ASSERT_GE(ObjectHistory.slot_of[s], 0) << s;
        EXPECT_FLOAT_EQ(ObjectHistory.positions[ObjectHistory.slot_of[s]][1].x, float(s));
    }
    EXPECT_EQ(ObjectHistory.slot_of[3], -1);
    EXPECT_EQ(ObjectHistory.free_count, MAX_HISTORY_SLOTS - 3);
}

// Two things vary by type: whether the sphere offset follows the model, and whether the box does.
// A robot uses the model for both, a player has the offset but a box from its own size, and the
// other kinds have neither.
TEST_F(ObjectTable, BoundsAndSphereOffsetsFollowTheModel) {
    float size;
    polymodel_PageIn(hullModel, OBJ_ROBOT, &size); // sized as for a robot: both centres and radii
    const PolyModel &hull = PolyModels[hullModel];
    ASSERT_GT(hull.anim_offset.z, 1.0f) << "the hull's box sits off its origin";
    Matrix3 turned;
    mat_FromAngles(&turned, 0, 16384, 0); // a quarter turn of heading
    struct Case {
        int type;
        bool offsets, modelBox;
    } cases[] = {{OBJ_ROBOT, true, true},
                 {OBJ_PLAYER, true, false},
                 {OBJ_WEAPON, false, false},
                 {OBJ_POWERUP, false, false},
                 {OBJ_DEBRIS, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        int slot = Place(c.type, 0, 3.0f);
        Object &obj = Objects[slot];
        obj.flags |= OF_POLYGON_MODEL;
        obj.rend.pm.model_num = static_cast<int16_t>(hullModel);
        // The matrix call works out the sphere offset, so the model flag and number have to be set
        // before it. The quarter turn makes an offset left in the model's own axes differ from the
        // expected one in x and z.
        object_SetMatrix(&obj, &turned);
        Vector3 expect;
        vec_RotateTransposed(&expect, &hull.anim_offset, &turned);
        EXPECT_NEAR(obj.anim_sphere_offset.x, c.offsets ? expect.x : 0, 1e-5);
        EXPECT_NEAR(obj.anim_sphere_offset.z, c.offsets ? expect.z : 0, 1e-5);
        EXPECT_NEAR(obj.anim_sphere_offset.y, c.offsets ? expect.y : 0, 1e-5);
        object_UpdateBounds(&obj);
        float half = c.modelBox ? hull.anim_radius : 3;
        float cy = obj.pos.y + (c.modelBox ? obj.anim_sphere_offset.y : 0);
        EXPECT_NEAR(obj.box_max.y, cy + half, 1e-4);
        EXPECT_NEAR(obj.box_min.y, cy - half, 1e-4);
    }
    // An object of type OBJ_ROOM takes its box from the room its id names. Room 2 spans x from 200
    // to 300, far from anything slot 0 was given before.
    Objects[0].type = OBJ_ROOM;
    Objects[0].id = 2;
    object_UpdateBounds(&Objects[0]);
    EXPECT_FLOAT_EQ(Objects[0].box_min.x, 200);
    EXPECT_FLOAT_EQ(Objects[0].box_max.x, 300);
}

// The exit path ignores the flags that protect an object during play. Object 2 carries two of
// them, and the test runs as a client, where an ordinary removal can be refused.
TEST_F(ObjectTable, ExitRemovalClearsEveryMarkAndSlot) {
    for (int i = 0; i < 5; i++)
        Place(OBJ_ROBOT, i % ROOM_COUNT);
    Objects[2].flags |= OF_INVENTORY_ITEM | OF_SERVER_OBJECT;
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    object_RemoveAllAtExit();
    EXPECT_EQ(ObjectHighest, -1) << "even a client's server objects go at exit";
    for (int r = 0; r < ROOM_COUNT; r++)
        EXPECT_TRUE(ListOf(r).empty());
    EXPECT_EQ(TraceCount("viseffect_RemoveAll"), 1);
}

} // namespace

namespace {
// Creation takes a slot first and can fail later, so a failure has to give that slot back. A null
// matrix means identity, which is why f.z is 1.
TEST_F(ObjectTable, CreationLinksTheObjectOrLeavesNoTrace) {
    Vector3 inside = RoomCentre(1);
    int slot = object_New(OBJ_DEBRIS, 0, 1, &inside, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(Objects[0].handle, 2048);
    EXPECT_EQ(ListOf(1), std::vector<int>{0});
    EXPECT_FLOAT_EQ(Objects[0].orient.f.z, 1);
    EXPECT_GE(ObjectHistory.slot_of[0], 0);

    Vector3 outdoors{100, 0, 200};
    slot = object_New(OBJ_CAMERA, 0, -1, &outdoors, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_EQ(slot, 1);
    // Room -1 asks creation to find the place from the position. Cells are 16 units wide, so x 100
    // falls in column 6 and z 200 in row 12.
    EXPECT_EQ(Objects[1].room, Cell(6, 12));

    Vector3 off{-1, 0, 5000};
    struct Case {
        // Three ways to fail: a position off the terrain with no room given, a type creation does
        // not accept, and a room not in use. After each, slot 2 must look untouched, with its bare
        // number as handle.
        int type, room;
        const Vector3 *pos;
    } refused[] = {{OBJ_CAMERA, -1, &off}, {13, 1, &inside}, {OBJ_CAMERA, 5, &inside}};
    for (const Case &c : refused) {
        EXPECT_EQ(object_New(c.type, 0, c.room, c.pos, nullptr, OBJECT_HANDLE_NONE), -1);
        EXPECT_EQ(ObjectHighest, 1);
        EXPECT_EQ(Objects[2].type, OBJ_NONE);
        EXPECT_EQ(Objects[2].handle, 2) << "the slot keeps its handle";
    }
    // The slot offered three times and given back is the one the next good creation receives, so
    // the failures lost nothing from the free list.
    EXPECT_EQ(object_New(OBJ_CAMERA, 0, 1, &inside, nullptr, OBJECT_HANDLE_NONE), 2);
}
} // namespace
