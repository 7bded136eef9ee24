// A player's death and new life, the starts and placement points, the teams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/errors/error.h"
#include "objects/gameevent.h"
#include "core/localization.h"
#include "mission/demofile.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "objworld.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "view/hud.h"
#include "world/fvi.h"
#include "world/roomflags.h"

namespace {

// A fixture that puts one living player, number 0, in room 1 with a ship definition made here.
// Nothing ticks by itself: a test moves GameClock and then calls player_DeathFrame, either
// directly or through RunFrames, so it decides the length of a frame. Most of the state touched is
// global and outlives a test, which is why SetUp and TearDown clear much the same tables.
class PlayerLife : public ObjectWorld {
  protected:
    // Points into the global Objects table; the fixture does not own it. It is set near the end of
    // SetUp, so a helper that runs earlier would still find null.
    Object *ship = nullptr;
    int shipDef = -1;
    // A dying hull of five parts: a body and four parts that can break off.
    int wreckModel = -1;

    // The order matters. The base world and empty tables come first, then the wreck model and the
    // ship definition, then the player object that uses them, and last the starts, which are
    // collected from the player objects present.
    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        ship_InitTable();
        gameevent_ClearAll();
        viseffect_RemoveAll();
        // A death record left by an earlier test would make player 0 look as if it were already
        // dying or dead, so both tables are wiped for all slots before a ship exists.
        for (int p = 0; p < MAX_PLAYERS; p++) {
            player_ClearRecord(p);
            PlayerDeaths[p] = DeathRecord{};
        }
        player_SetupTable();
        player_ResetPlacements();
        player_SetTeamCount(1);
        LocalPlayer = 0;
        DemoState = DEMO_NONE;
        Netgame->flags = 0;
        // FrameDuration and GameClock are separate globals. Changing one does not move the other,
        // and several tests depend on stepping just the clock.
        FrameDuration = 0.05f;
        GameClock = 10.0f;
        HudLastMessage[0] = 0;

        h3writers::KofModel wreck;
        wreck.subobjects.resize(5);
        KofAddBox(wreck.subobjects[0], {-3, -1, -4}, {3, 1, 4}, -1);
        // Parts 1 to 4 hang on the body, part 0. Odd numbers sit at x -4 and even ones at x 4; the
        // first two lie at z -2, the others at z 2, so part 3 is at (-4, 0, 2). In a mask of drawn
        // parts they are bits 1 to 4.
        for (int i = 1; i < 5; i++) {
            wreck.subobjects[i].parent = 0;
            wreck.subobjects[i].offset = Vector3{i % 2 ? -4.0f : 4.0f, 0, i < 3 ? -2.0f : 2.0f};
            KofAddBox(wreck.subobjects[i], {-1, -1, -1}, {1, 1, 1}, -1);
        }
        wreckModel = LoadModel(wreck, "wreck.kof");
        ASSERT_GE(wreckModel, 0);

        shipDef = ship_Alloc();
        std::snprintf(Ships[shipDef].name, sizeof Ships[shipDef].name, "Zivo-VU");
        Ships[shipDef].model_handle = hullModel;
        Ships[shipDef].dying_model_handle = wreckModel;
        // Later tests look for these values again: a revive must bring back mass 5, and handing
        // the ship back from the AI must bring back drag 1.5 and the thrust flag.
        Ships[shipDef].phys_info.mass = 5;
        Ships[shipDef].phys_info.drag = 1.5f;
        Ships[shipDef].phys_info.flags = PHYS_BANKS | PHYS_THRUST_DRIVEN;
        // Set before the player object is made, so that the record already names a valid ship
        // definition when the object is created for player 0.
        Players[0].ship = shipDef;
        ship = NewPlayer(0, 1);
        ASSERT_NE(ship, nullptr);
        // The ship just placed is itself the start: collecting now makes room 1 the start of
        // player 0, the place to which later tests expect a new life to return.
        ASSERT_TRUE(player_CollectStarts());
        PlayerObject = ViewerObject = ship;
    }
    // Puts back the globals the tests change while the object world still exists, then takes the
    // world down. The definitions are released after that, when no object refers to them any more.
    void TearDown() override {
        gameevent_ClearAll();
        viseffect_RemoveAll();
        for (int p = 0; p < MAX_PLAYERS; p++) {
            player_ClearRecord(p);
            PlayerDeaths[p] = DeathRecord{};
        }
        player_ResetPlacements();
        player_SetTeamCount(1);
        player_ClearTeamScores();
        FrameDuration = 0;
        GameClock = 0;
        Netgame->flags = 0;
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        ship_InitTable();
        exit_Reset();
    }

    // The id is the player number, and the object is placed in the middle of the room. A full
    // object table gives a negative slot, which becomes null here, so callers can assert on the
    // pointer.
    static Object *NewPlayer(int id, int room) {
        Vector3 pos = RoomCentre(room);
        int slot = object_New(OBJ_PLAYER, id, room, &pos, nullptr, OBJECT_HANDLE_NONE);
        return slot < 0 ? nullptr : &Objects[slot];
    }
    // A negative room stands for a terrain cell: the sign bit marks it and the lower 31 bits are
    // the cell number. RoomCentre must not be given such a value, so room 0 serves as a filler
    // until the cell's centre overwrites it.
    static int NewPlacement(int room) {
        Vector3 pos = RoomCentre(room >= 0 ? room : 0);
        if (room < 0) terrain_CellCenter(&pos, room & 0x7FFFFFFF);
        return object_New(OBJ_PLACEMENT, 0, room, &pos, nullptr, OBJECT_HANDLE_NONE);
    }
    // Runs the player's frames of the given length until the time has passed or the player is dead.
    void RunFrames(float seconds, float frame) {
        FrameDuration = frame;
        // The clock moves before the frame runs, so the first call already sees time passed. The
        // loop leaves as soon as the player is dead, which lets a test give more seconds than the
        // death needs. FrameDuration keeps the given value afterwards.
        for (float t = 0; t < seconds && !(Players[0].flags & PF_DEAD); t += frame) {
            GameClock += frame;
            player_DeathFrame(0);
        }
    }
    // v & (v - 1) clears the lowest set bit, so the loop runs once for each set bit: 0x15 goes to
    // 0x14, 0x10 and 0, which counts 3. Zero gives 0.
    static int BitsSet(uint32_t v) {
        int n = 0;
        for (; v; v &= v - 1)
            n++;
        return n;
    }
};

TEST_F(PlayerLife, ADeathBeginsOnceAndOnlyForAShip) {
    ship->shields = -30;
    // The last argument is the kind of death; -1 leaves the choice to the code. The second
    // argument forces a death, which rules out kind 0 as the table in the next test shows.
    player_Die(ship, false, -1);
    PlayerRecord &player = Players[0];
    EXPECT_TRUE(player.flags & PF_DYING);
    EXPECT_EQ(player.deaths, 1);
    EXPECT_EQ(ship->control_type, CT_NONE);
    EXPECT_EQ(ship->rend.pm.model_num, wreckModel) << "the dying model is shown";
    // A full turn is 65536 angle units, so 32768 is half a turn a second.
    EXPECT_FLOAT_EQ(ship->phys.angular_velocity.y, 32768);
    Object *camera = object_FromHandle(PlayerDeaths[0].camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->type, OBJ_CAMERA);
    EXPECT_EQ(DeathCameraHandle, camera->handle) << "level end finds the camera";

    // Copies, not references, because the second call must be compared with what stood before it.
    // That call asks for a forced death of kind 2, so if it were not ignored, the kind, the
    // physics or the death count could show it.
    DeathRecord before = PlayerDeaths[0];
    PhysicsInfo phys = ship->phys;
    int highest = ObjectHighest;
    player_Die(ship, true, 2);
    EXPECT_EQ(player.deaths, 1);
    EXPECT_EQ(PlayerDeaths[0].kind, before.kind);
    // Comparing the bytes covers the whole structure, so a change to a field nobody thought to
    // list is found as well.
    EXPECT_EQ(std::memcmp(&phys, &ship->phys, sizeof phys), 0);
    EXPECT_EQ(ObjectHighest, highest) << "no second camera";

    // Anything but a player's ship is not a death of a player.
    Object &robot = Objects[Place(OBJ_ROBOT, 2, 1.0f, 3)];
    // The robot is placed with 3 as its last argument, so code that took an object's number for a
    // player number without looking at its type would mark Players[3].
    player_Die(&robot, false, -1);
    player_Die(nullptr, false, -1);
    EXPECT_EQ(Players[3].deaths, 0);
    EXPECT_FALSE(Players[3].flags & PF_DYING);
}

// A kind is drawn partly at random, so the test gathers the kinds that 64 seeds give and compares
// the whole set. An unexpected kind fails, and so does an expected one that does not turn up.
TEST_F(PlayerLife, TheKindOfDeathFollowsTheHitThePlaceAndTheModel) {
    int cell = Cell(10, 10);
    Vector3 onTerrain;
    terrain_CellCenter(&onTerrain, cell & 0x7FFFFFFF);
    // Read the rows against each other: 150 gives kind 0 unless the death is forced, and then the
    // choice is 1 or 3. Kind 2 takes the place of 1 when the ship moves over terrain and has a
    // dying model; without one of these three it is 1 or 3 again.
    struct Case {
        const char *what;
        float overkill;
        bool forced, terrain, moving, dyingModel;
        std::set<int> kinds;
    } cases[] = {
        {"a big hit", 150, false, false, true, true, {0}},
        {"a big hit, forced", 150, true, false, true, true, {1, 3}},
        {"in a room", 10, false, false, true, true, {1, 3}},
        {"standing on the terrain", 10, false, true, false, true, {1, 3}},
        {"flying over the terrain", 10, false, true, true, true, {2, 3}},
        {"flying over the terrain without a dying model", 10, false, true, true, false, {1, 3}},
    };
    for (const Case &c : cases) {
        if (c.terrain)
            object_MoveTo(ship, &onTerrain, cell, &ship->orient);
        else {
            // The room is written on each pass as well, because a terrain row before this one has
            // left the ship in a cell.
            Vector3 pos = RoomCentre(1);
            object_MoveTo(ship, &pos, 1, &ship->orient);
        }
        ship->phys.velocity = c.moving ? Vector3{0, 0, 5} : Vector3{};
        // The ship's own field decides here, not the ship definition, so it can be switched off
        // for a single row; -1 means no dying model.
        ship->rend.pm.dying_model_num = static_cast<int16_t>(c.dyingModel ? wreckModel : -1);
        std::set<int> seen;
        for (int seed = 0; seed < 64; seed++) {
            // Seeding before each choice makes the set the same on each run of the test.
            rnd_Seed(seed);
            seen.insert(player_ChooseDeathKind(0, c.overkill, c.forced));
        }
        EXPECT_EQ(seen, c.kinds) << c.what;
    }
    // A kind from a peer outside the table is chosen here.
    player_BeginDeathSequence(0, 150, false, 9);
    // Kind 9 is outside the table, so it is replaced by a choice made from the other arguments. An
    // unforced 150 allows kind 0 alone, which makes the result independent of the last seed.
    EXPECT_EQ(PlayerDeaths[0].kind, 0);
}

TEST_F(PlayerLife, KindTwoBreaksOffAtMostTwoPartsAndExplodesAtFourSeconds) {
    ship->phys.velocity = Vector3{0, 0, 20};
    player_Die(ship, false, 2);
    // A reference to the live record, so parts_broken is read as it stands after each frame.
    const DeathRecord &d = PlayerDeaths[0];
    ASSERT_EQ(d.kind, 2);
    float start = GameClock;
    FrameDuration = 0.05f;
    int explodedAt = 0;
    for (int frame = 1; frame <= 100 && !(Players[0].flags & PF_DEAD); frame++) {
        // The clock is worked out from the start rather than added up, so rounding errors do not
        // pile up and shift the explosion by a frame: frame 80 is start + 4.0.
        GameClock = start + frame * 0.05f;
        player_DeathFrame(0);
        if (!(Players[0].flags & PF_DEAD)) {
            // Checked while the ship still exists as a wreck. The explosion clears the whole part
            // mask, after which the count of remaining parts would say nothing.
            EXPECT_LE(d.parts_broken, 2);
            // The mask keeps the five parts of the wreck. With parts 1 and 3 gone, 0x1F becomes
            // 0x15, which still has three bits set.
            EXPECT_GE(BitsSet(ship->rend.pm.subobj_flags & 0x1F), 3) << "at most two of four parts gone";
        } else {
            // Stays 0 if no explosion comes within the 100 frames, so a death that does not end
            // fails the check for 80 below.
            explodedAt = frame;
        }
    }
    EXPECT_EQ(explodedAt, 80) << "4.0 s of 0.05 s frames";
    EXPECT_FALSE(Players[0].flags & PF_DYING);
    EXPECT_EQ(ship->rend.pm.subobj_flags, 0u) << "nothing of the ship is drawn after the explosion";
    // The explosion, its ring and its blast must each be traced once; a second call would mean
    // that the end of the death ran twice.
    EXPECT_EQ(TraceCount("player_ExplodeShip"), 1);
    EXPECT_EQ(TraceCount("fireball_AddBlastRing"), 1);
    EXPECT_EQ(TraceCount("fireball_ApplyBlast"), 1);
    EXPECT_EQ(TraceCount("ddio_FlushKeys"), 1) << "the local player's keys are flushed";
    EXPECT_FLOAT_EQ(ship->impact_force, ship->size * 6);
}

TEST_F(PlayerLife, EndingTheDeathViewExplodesTheShipNextFrame) {
    player_Die(ship, false, 1);
    GameClock += 0.05f;
    // One frame has to pass first: it is after this call that the test finds the view on the
    // camera.
    player_DeathFrame(0);
    EXPECT_FALSE(Players[0].flags & PF_DEAD);
    EXPECT_EQ(ViewerObject, object_FromHandle(PlayerDeaths[0].camera)) << "the camera took the view";
    // Ending the view does not kill the player on the spot. It leaves word for the next
    // player_DeathFrame, which explodes the ship and sets PF_DEAD, so the frame below is needed.
    player_EndDeathView(0);
    GameClock += 0.05f;
    player_DeathFrame(0);
    EXPECT_TRUE(Players[0].flags & PF_DEAD);

    // While dead the time counts and the prompt shows after three seconds.
    GameClock += 2.0f;
    // The time spent dead follows the clock: after 2.0 s there is no prompt, and another 1.5 s
    // makes 3.5, past the three seconds. FrameDuration stays at 0.05 throughout.
    player_DeathFrame(0);
    EXPECT_EQ(TraceCount("hud_ShowTextItem"), 0);
    GameClock += 1.5f;
    player_DeathFrame(0);
    EXPECT_GT(PlayerDeadTime, 3.0f);
    EXPECT_GT(TraceCount("hud_ShowTextItem"), 0) << "the prompt shows";
}

TEST_F(PlayerLife, ADeathWithoutACameraStillEnds) {
    // A full object table: the camera cannot be made.
    while (object_AllocSlot() >= 0) {
    }
    player_Die(ship, false, 3);
    EXPECT_EQ(object_FromHandle(PlayerDeaths[0].camera), nullptr);
    // Kind 3 ends within 2.5 s without a camera, so the end of a death must hang on time and not
    // on the camera being there.
    RunFrames(2.5f, 0.05f);
    EXPECT_TRUE(Players[0].flags & PF_DEAD);
    EXPECT_EQ(ViewerObject, ship) << "the view stays with the ship";
}

TEST_F(PlayerLife, OneLongFrameStopsTheDamping) {
    // FrameDuration remains 0.05 in this test and just the clock step changes, so the length that
    // the damping looks at is measured from the clock.
    player_Die(ship, false, 0);
    GameClock += 0.05f;
    player_DeathFrame(0);
    float afterShort = ship->phys.angular_velocity.x;
    // The factor is 1 / 1.1: one frame of 0.05 s takes 32768 down to about 29789.
    EXPECT_NEAR(afterShort, 32768 * 0.9090909f, 1);
    GameClock += 0.1f;
    player_DeathFrame(0);
    EXPECT_FLOAT_EQ(ship->phys.angular_velocity.x, afterShort)
        << "a frame of 0.1 s is not shorter than 0.1 s";
    GameClock += 0.05f;
    // The damping does not start again with a short frame. Once a long frame has stopped it, the
    // spin keeps its value.
    player_DeathFrame(0);
    EXPECT_FLOAT_EQ(ship->phys.angular_velocity.x, afterShort) << "and none after it damps again";
}

TEST_F(PlayerLife, TheDeathCameraFindsAClearPlaceFromEveryStartDirection) {
    player_Die(ship, false, 1);
    Object *camera = object_FromHandle(PlayerDeaths[0].camera);
    ASSERT_NE(camera, nullptr);
    // Every start index, 0 among them: the search ends and leaves the camera in a room.
    std::set<int> starts;
    // Tries seeds until each start direction has come up. The limit of 2000 keeps the loop finite
    // if the generator misses one, and the size check after the loop then reports it.
    for (int seed = 0; starts.size() < DEATH_VIEW_DIRECTIONS && seed < 2000; seed++) {
        rnd_Seed(seed);
        // Draws the number that the search will draw. Seeding again with the same value before the
        // call makes the search begin at this very direction, which holds as long as the start is
        // its first draw.
        int start = rnd_Next() % DEATH_VIEW_DIRECTIONS;
        if (!starts.insert(start).second) continue;
        rnd_Seed(seed);
        player_FindDeathViewPoint(0, 80.0f);
        // A terrain cell would be a negative number, so the two bounds together demand one of the
        // world's rooms.
        EXPECT_GE(camera->room, 0) << "start " << start;
        EXPECT_LE(camera->room, ROOM_COUNT - 1) << "start " << start;
    }
    EXPECT_EQ(starts.size(), size_t(DEATH_VIEW_DIRECTIONS));
}

TEST_F(PlayerLife, ANewLifeGivesTheStartingShipAtTheStart) {
    PlayerRecord &player = Players[0];
    // A copy, because the ship is moved by hand below before it is brought back.
    Vector3 start = ship->pos;
    player_Die(ship, false, 1);
    RunFrames(3.5f, 0.05f);
    ASSERT_TRUE(player.flags & PF_DEAD);
    // Place, energy, weapons and selection are all spoiled on purpose. Without that, a revive that
    // forgot one of them could still pass on a value left from before.
    Vector3 elsewhere = RoomCentre(2);
    object_MoveTo(ship, &elsewhere, 2, &ship->orient);
    player.energy = 3;
    player.weapon_flags = 0;
    player.primary = 4;
    player_Revive(0);
    // Invulnerability is masked out and checked by itself in the next lines; no other flag may
    // remain, neither PF_DYING nor PF_DEAD.
    EXPECT_EQ(player.flags & ~uint32_t(PF_INVULNERABLE), 0u);
    EXPECT_TRUE(player.flags & PF_INVULNERABLE);
    EXPECT_FLOAT_EQ(player.invulnerable_time, 2.0f);
    EXPECT_STREQ(HudLastMessage, "") << "a respawn's invulnerability is not announced";
    // Bits 0, 10 and 20. Bit 10 is the same slot number as the secondary selected below, and the
    // slot whose ammunition must not be empty.
    EXPECT_EQ(player.weapon_flags, 0x100401u) << "the laser, the first missiles and the flare";
    EXPECT_EQ(player.primary, 0);
    EXPECT_EQ(player.secondary, 10);
    EXPECT_GT(player.ammo[10], 0);
    EXPECT_FLOAT_EQ(player.energy, 100);
    EXPECT_FLOAT_EQ(ship->shields, 100);
    EXPECT_EQ(ship->room, 1);
    EXPECT_FLOAT_EQ(vec_Distance(&ship->pos, &start), 0) << "back at the default placement's start";
    EXPECT_EQ(ship->rend.pm.model_num, hullModel);
    // Undoes the explosion, which had cleared the mask; without it the new ship would have its
    // model back but no part of it drawn.
    EXPECT_EQ(ship->rend.pm.subobj_flags, 0xFFFFFFFFu);
    EXPECT_EQ(ship->control_type, CT_FLYING);
    EXPECT_EQ(ship->movement_type, MT_PHYSICS);
    EXPECT_FLOAT_EQ(ship->phys.mass, 5) << "the ship's own physics back";
    EXPECT_EQ(ship->flags & (OF_DESTROYABLE | OF_POLYGON_MODEL), uint32_t(OF_DESTROYABLE | OF_POLYGON_MODEL));
    EXPECT_EQ(PlayerObject, ship);
    EXPECT_EQ(ViewerObject, ship);
    EXPECT_EQ(object_FromHandle(PlayerDeaths[0].camera), nullptr) << "the camera is gone";
    // Both ways to the camera are closed: the handle in the death record no longer resolves, and
    // the global handle used at level end is back to -1.
    EXPECT_EQ(DeathCameraHandle, -1);
    EXPECT_EQ(gameevent_FindById(5) != -1, true) << "the field-of-view sweep runs";
    // 0.726 is the normal zoom, to which the sweep closes. A larger value right after the revive
    // means that the view starts out wide.
    EXPECT_GT(RenderZoom, 0.726f);

    // A revive of a player still dying explodes the ship first.
    player_Die(ship, false, 1);
    // The count is taken first because the death earlier in this test has already added an
    // explosion. The second death gets no frame at all, so the extra one can come from
    // player_Revive alone.
    int explosions = TraceCount("player_ExplodeShip");
    player_Revive(0);
    EXPECT_EQ(TraceCount("player_ExplodeShip"), explosions + 1);
}

TEST_F(PlayerLife, TheSweepOpensTheViewAndClosesItBack) {
    RenderFov = 72;
    FrameDuration = 0.1f;
    // The time the event has left, so it runs downwards: 0.7 is the start of the sweep and values
    // below one frame are its end.
    float t = 0.7f;
    player_DeathViewTimer(-1, &t);
    // The degree factor is 3.14 / 180. At 85 degrees that matters: the tangent is about 11.33,
    // while an exact pi would give about 11.43, far outside the tolerance of 0.001.
    EXPECT_NEAR(RenderZoom, std::tan(85 * 0.017444444444444446), 1e-3) << "85 degrees at the start";
    // Less than the frame of 0.1 s set above, so no further call would follow. This one has to set
    // the normal zoom exactly instead of a value close to it.
    t = 0.05f;
    player_DeathViewTimer(-1, &t);
    EXPECT_FLOAT_EQ(RenderZoom, 0.726f) << "the last step restores the normal zoom";
    // RenderZoom is not among the globals that TearDown puts back.
    RenderZoom = 0.726f;
}

// Starts, placement points, teams --------------------------------------------------------------------

TEST_F(PlayerLife, PlacementPointsStoreTwentyFiveAndAllAreRemoved) {
    // Made first so that it ends up as stored point 0. With the 24 points below, which alternate
    // between rooms 1 and 0, this fills the 25 places.
    NewPlacement(Cell(5, 5));
    for (int i = 0; i < 24; i++)
        NewPlacement(i % 2 ? 0 : 1);
    // Room 2 has no other point, so its flag shows whether the one past the limit was stored.
    NewPlacement(2); // the 26th
    player_CollectPlacementPoints();
    EXPECT_EQ(PlacementCount, MAX_PLACEMENT_POINTS);
    // Looks at the whole object table: points that found no place in the list must be gone too.
    for (int i = 0; i <= ObjectHighest; i++)
        EXPECT_NE(Objects[i].type, OBJ_PLACEMENT);
    EXPECT_TRUE(Rooms[0].flags & ROOMF_PLACEMENT);
    EXPECT_TRUE(Rooms[1].flags & ROOMF_PLACEMENT);
    EXPECT_FALSE(Rooms[2].flags & ROOMF_PLACEMENT) << "the 26th is removed but flags nothing";
    EXPECT_EQ(PlacementPoints[0].room, Cell(5, 5)) << "a terrain point is stored";

    // The ship notes a room, never a cell, and comes back to that room's point.
    int cell = Cell(5, 5);
    Vector3 pos;
    terrain_CellCenter(&pos, cell & 0x7FFFFFFF);
    object_MoveTo(ship, &pos, cell, &ship->orient);
    player_NotePlacementRoom(ship);
    // Standing in a terrain cell leaves the note at -1, the value for none. Zero could not serve
    // for that, since room 0 is a real room and is noted just below.
    EXPECT_EQ(Players[0].placement_room, -1);
    Vector3 inZero = RoomCentre(0);
    object_MoveTo(ship, &inZero, 0, &ship->orient);
    player_NotePlacementRoom(ship);
    EXPECT_EQ(Players[0].placement_room, 0);
    Vector3 away = RoomCentre(3);
    object_MoveTo(ship, &away, 3, &ship->orient);
    player_MoveToPlacement(ship);
    EXPECT_EQ(ship->room, 0);

    // A noted room that holds no stored point leaves the ship where it is.
    object_MoveTo(ship, &away, 3, &ship->orient);
    // Room 2 held the point that was not stored, so the room exists but nothing in the list
    // belongs to it.
    Players[0].placement_room = 2;
    player_MoveToPlacement(ship);
    EXPECT_EQ(ship->room, 3);
}

TEST_F(PlayerLife, StartValuesAndSlotsFromOutsideAreChecked) {
    Vector3 away = RoomCentre(3);
    object_MoveTo(ship, &away, 3, &ship->orient);
    // The start table has 32 entries, so 32 is the first value past its end and 1000 one far
    // beyond it.
    for (int start : {32, 1000})
        player_MoveToStart(0, start);
    EXPECT_EQ(ship->room, 3) << "a start past the table leaves the ship";
    player_MoveToStart(0, 0);
    EXPECT_EQ(ship->room, 1);
    // A start below zero names a placement room, encoded as 1 - room; -1 therefore means room 2.
    // The room is noted even though no point is stored there, and the ship stays where the
    // previous call put it.
    player_MoveToStart(0, 1 - 2); // the placement point of room 2, none stored
    EXPECT_EQ(Players[0].placement_room, 2);
    EXPECT_EQ(ship->room, 1);

    player_SetDefaultPlacement(3);
    EXPECT_EQ(DefaultPlacement, 3);
    // A rejected value leaves the earlier default in place; it does not reset it to some fallback.
    for (int bad : {-1, 32, 99})
        player_SetDefaultPlacement(bad);
    EXPECT_EQ(DefaultPlacement, 3);

    // A player object numbered past the table is no start.
    Object &stray = Objects[Place(OBJ_PLAYER, 2, 4.0f, 0)];
    stray.id = 40;
    ASSERT_TRUE(player_CollectStarts());
    // The highest start is still that of player 0. An id of 40 would otherwise be used as an index
    // past the 32 player records.
    EXPECT_EQ(HighestStart, 0);
}

TEST_F(PlayerLife, TeamCountsAndBases) {
    struct Case {
        int n, on, count;
    } cases[] = {{7, 1, 4}, {4, 1, 4}, {2, 1, 2}, {1, 0, 1}, {0, 0, 1}, {-5, 0, 1}};
    // Counts above four are cut to four. Anything below two turns teams off, and the count is then
    // 1, not 0, even for 0 or -5.
    for (const Case &c : cases) {
        player_SetTeamCount(c.n);
        EXPECT_EQ(TeamsOn, c.on) << c.n;
        EXPECT_EQ(TeamCount, c.count) << c.n;
    }
    // The call returns the new total: 5, then 5 - 2 = 3. Team 4 is past the last one and gives 0.
    // The last case above left teams off, so scores are kept regardless of that switch.
    EXPECT_EQ(player_AddTeamScore(2, 5), 5);
    EXPECT_EQ(player_AddTeamScore(2, -2), 3);
    EXPECT_EQ(player_AddTeamScore(4, 5), 0);
    player_ClearTeamScores();
    EXPECT_EQ(TeamScores[2], 0);

    // Room 5 is not in use: its flag does not make it a base.
    Rooms[5].flags |= ROOMF_TEAM1_BASE;
    // The flag alone is not enough: a room also has to be in use to be found as a base.
    EXPECT_EQ(player_FindTeamBaseRoom(1), -1);
    Rooms[2].flags |= ROOMF_TEAM1_BASE;
    EXPECT_EQ(player_FindTeamBaseRoom(1), 2);
    // A team number without a base flag gives the same -1 as a team whose base is not in the
    // level.
    EXPECT_EQ(player_FindTeamBaseRoom(5), -1);
    Rooms[5].flags = 0;
}

TEST_F(PlayerLife, NetworkStartsFillEverySlotTheSameWayEachTime) {
    GameModeFlags = GM_NETWORK;
    // With player 0 in room 1 this gives three real starts, in rooms 1, 2 and 3. The other 29
    // slots have to be filled from them.
    for (int id : {2, 5})
        ASSERT_NE(NewPlayer(id, id == 2 ? 2 : 3), nullptr);
    Players[2].start_teams = 0;
    ASSERT_TRUE(player_CollectStarts());
    EXPECT_EQ(HighestStart, 31);
    // Kept aside because the second collection writes start_room again.
    std::vector<int> rooms;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        ASSERT_NE(Players[p].start_room, -1) << p;
        Object *s = player_Ship(p);
        ASSERT_NE(s, nullptr) << p;
        EXPECT_EQ(s->id, p);
        rooms.push_back(Players[p].start_room);
    }
    // Remove the made ships and collect again: the seed gives every machine the same starts.
    for (int p = 0; p < MAX_PLAYERS; p++)
        if (p != 0 && p != 2 && p != 5) object_Remove(Players[p].object_index);
    ASSERT_TRUE(player_CollectStarts());
    for (int p = 0; p < MAX_PLAYERS; p++)
        EXPECT_EQ(Players[p].start_room, rooms[p]) << p;

    // A network level without any start is refused.
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_PLAYER) object_Remove(i);
    // The failure is reported by the return value, so a caller must look at it before using the
    // starts.
    EXPECT_FALSE(player_CollectStarts());
}

TEST_F(PlayerLife, AJoiningPlayerTakesAStartOfItsTeamOrAnyFreeOne) {
    for (int id : {1, 2})
        ASSERT_NE(NewPlayer(id, id + 1), nullptr);
    ASSERT_TRUE(player_CollectStarts());
    // Bit t of start_teams opens a start to team t: starts 0 and 1 belong to team 0, start 2 to
    // team 1.
    Players[0].start_teams = 0x1;
    Players[1].start_teams = 0x1;
    Players[2].start_teams = 0x2;
    player_SetTeamCount(2);
    Players[5].team = 1;
    // The choice among fitting starts may be random, so one lucky call would prove little; ten
    // must agree.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(player_PickStart(5), 2) << "the one start of team 1";
    // No start carries team 3's bit: the choice is made as without teams.
    Players[5].team = 3;
    for (int i = 0; i < 10; i++) {
        int s = player_PickStart(5);
        // Team 3 would need bit 0x8, which no start has. The pick then falls back to starts 0, 1
        // and 2 instead of failing.
        EXPECT_TRUE(s >= 0 && s <= 2) << s;
    }
    // Respawning at placement points: the noted room, encoded as a negative value.
    Netgame->flags = 0x4000;
    Players[5].placement_room = 3;
    // 1 - 3 = -2, the encoding that player_MoveToStart turns back into room 3.
    EXPECT_EQ(player_PickStart(5), -2);
    Players[5].placement_room = -1;
    // With no room noted and a negative default placement, there is no placement point to name,
    // and the pick is start 0.
    DefaultPlacement = -4;
    EXPECT_EQ(player_PickStart(5), 0);
}

TEST_F(PlayerLife, SinglePlayerKeepsOnlyTheLocalShip) {
    ASSERT_NE(NewPlayer(1, 2), nullptr);
    ASSERT_NE(NewPlayer(2, 3), nullptr);
    player_RemoveOtherPlayers();
    int ships = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_PLAYER) {
            ships++;
            // Checked on the objects that are left. Together with the count below it means that
            // exactly the local player's ship survives.
            EXPECT_EQ(Objects[i].id, LocalPlayer);
        }
    EXPECT_EQ(ships, 1);
}

// Dropped goods ---------------------------------------------------------------------------------------

class PlayerGoods : public PlayerLife {
  protected:
    // Defines a powerup under a name, because the drop code finds packs, shields and the like by
    // name. It is allowed in network games from the start; a test that needs the opposite clears
    // multi_allowed itself.
    static int Powerup(const char *name) {
        int id = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::snprintf(Object_info[id].name, sizeof Object_info[id].name, "%s", name);
        Object_info[id].multi_allowed = 1;
        return id;
    }
    // The objects of a type and definition now in the table, with their counts.
    static std::vector<int> Made(int type, int id) {
        // The size of the result tells how many objects there are and its values how much each one
        // holds. The two differ for a pack: one object with a count of 7.
        std::vector<int> counts;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == type && Objects[i].id == id)
                counts.push_back(Objects[i].ctl.powerup.count);
        return counts;
    }
    // The comparison adds 1 for a match and 0 otherwise. Dead or free slots do not matter as long
    // as their type differs.
    static int Count(int type) {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == type;
        return n;
    }
};

TEST_F(PlayerGoods, MissilesDropAsAPackWhenThereIsOne) {
    int conc = Powerup("Concussion");
    int laser = Powerup("Laser powerup");
    // The index is the weapon slot, the same number as the bit in weapon_flags and the index into
    // ammo: 10 for the missiles, 0 for the laser.
    Ships[shipDef].spew_powerup[10] = conc;
    Ships[shipDef].spew_powerup[0] = laser;
    PlayerRecord &player = Players[0];
    player.weapon_flags = 0x401;
    player.ammo[10] = 7;
    // The second argument asks for shield and energy, the third for everything, kept items
    // included.
    player_DropItems(ship, false, false);
    EXPECT_EQ(Made(OBJ_POWERUP, conc).size(), 3u) << "no pack defined: three single missiles";
    EXPECT_TRUE(Made(OBJ_POWERUP, laser).empty()) << "primary slot 0 never drops";
    // Clears the first drop away, so the counts that follow belong to the next drop alone.
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_POWERUP) object_Remove(i);

    // Merely defining this name changes the drop: the same seven missiles, untouched in ammo by
    // the first drop, now leave as one object.
    int pack = Powerup("4packConc");
    player_DropItems(ship, false, false);
    EXPECT_TRUE(Made(OBJ_POWERUP, conc).empty());
    EXPECT_EQ(Made(OBJ_POWERUP, pack), (std::vector<int>{7})) << "one pack holding all seven";

    // A primary past slot 0 drops with its ammunition as the count; shield and energy join when asked.
    Ships[shipDef].spew_powerup[2] = laser;
    // The flags become 0x405. Slot 2 uses the laser's definition, so a laser found below comes
    // from slot 2, since slot 0 does not drop.
    player.weapon_flags |= 0x4;
    player.ammo[2] = 40;
    int shield = Powerup("Shield");
    player_DropItems(ship, true, false);
    EXPECT_EQ(Made(OBJ_POWERUP, laser), (std::vector<int>{40}));
    EXPECT_EQ(Made(OBJ_POWERUP, shield).size(), 1u) << "\"Energy\" is not defined and is skipped";
}

TEST_F(PlayerGoods, AClientCreatesNothingAndAnObserverLosesOnlyItsQuadFlags) {
    int conc = Powerup("Concussion");
    Ships[shipDef].spew_powerup[10] = conc;
    Players[0].weapon_flags = 0x401;
    Players[0].ammo[10] = 7;
    Players[0].inventory->AddEntry(OBJ_POWERUP, conc);
    int before = Count(OBJ_POWERUP);
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    // Asks for everything, and still no object may appear. The inventory is emptied all the same,
    // so the client does not keep what it has lost.
    player_DropItems(ship, true, true);
    EXPECT_EQ(Count(OBJ_POWERUP), before);
    EXPECT_EQ(Players[0].inventory->EntryCount(), 0) << "everything goes from a client's inventories";
    GameModeFlags = 0;
    NetIsClient = false;

    weapon_BatteryState(ship, 0)->flags |= BSF_QUAD;
    // The type is set directly, without player_Observe, so nothing but the type differs from the
    // drops above.
    ship->type = OBJ_OBSERVER;
    Players[0].inventory->AddEntry(OBJ_POWERUP, conc);
    player_DropItems(ship, true, true);
    EXPECT_FALSE(weapon_BatteryState(ship, 0)->flags & BSF_QUAD);
    EXPECT_EQ(Count(OBJ_POWERUP), before);
    // An observer's goods stay with it, even with both switches on; the quad flag is the one thing
    // taken.
    EXPECT_EQ(Players[0].inventory->AmountOf(OBJ_POWERUP, conc), 1);
    ship->type = OBJ_PLAYER;
}

TEST_F(PlayerGoods, InventoryItemsScatterAndKeptOnesStay) {
    int key = Powerup("Key");
    int map = Powerup("Map");
    Inventory &inv = *Players[0].inventory;
    inv.AddEntry(OBJ_POWERUP, key);
    inv.AddEntry(OBJ_POWERUP, key);
    // The flag on this entry shields it from an ordinary drop. Both keys lack it and leave as two
    // separate objects.
    inv.AddEntry(OBJ_POWERUP, map, 0, -1, -1, INV_ADD_KEEP_ON_RESET); // the map stays unless everything goes
    player_DropItems(ship, false, false);
    std::vector<int> keys = Made(OBJ_POWERUP, key);
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_TRUE(Made(OBJ_POWERUP, map).empty());
    EXPECT_EQ(inv.AmountOf(OBJ_POWERUP, map), 1);
    EXPECT_EQ(inv.AmountOf(OBJ_POWERUP, key), 0);
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_POWERUP) {
            const Vector3 &v = Objects[i].phys.velocity;
            // The scatter is random, so the test checks the range of each component and not a
            // value.
            for (float c : {v.x, v.y, v.z})
                EXPECT_TRUE(c >= -20 && c <= 20) << c;
            EXPECT_EQ(Objects[i].parent_handle, ship->handle);
        }
    // With the last argument set, the keep flag no longer protects the map.
    player_DropItems(ship, false, true);
    EXPECT_EQ(Made(OBJ_POWERUP, map).size(), 1u);
}

TEST_F(PlayerGoods, CountermeasuresDropFromAtMostThreeEntriesOfTwo) {
    int kinds[5];
    for (int k = 0; k < 5; k++) {
        char name[16];
        std::snprintf(name, sizeof name, "Chaff %d", k);
        kinds[k] = Powerup(name);
    }
    bool someSkipped = false;
    for (int seed = 1; seed <= 12; seed++) {
        Inventory &cm = *Players[0].countermeasures;
        // Starts each seed from the same stock of five kinds with four units each; what the seed
        // before left over would upset the sums below.
        cm.RemoveByMode(InventoryObjectFlags::Clear, InventoryRemoval::All);
        for (int k = 0; k < 5; k++)
            for (int u = 0; u < 4; u++)
                cm.AddEntry(OBJ_POWERUP, kinds[k]);
        rnd_Seed(seed);
        player_DropItems(ship, false, false);
        int entries = 0;
        for (int k = 0; k < 5; k++) {
            size_t made = Made(OBJ_POWERUP, kinds[k]).size();
            EXPECT_LE(made, 2u);
            // What lies in the world and what remains must add up to four: a kind that drops two
            // leaves two.
            EXPECT_EQ(cm.AmountOf(OBJ_POWERUP, kinds[k]), 4 - static_cast<int>(made));
            entries += made > 0;
            // A kind late in the list can be missed because three entries were already taken. The
            // first two cannot, so a miss there shows that entries are passed over by chance.
            if (made == 0 && k < 2) someSkipped = true;
        }
        EXPECT_LE(entries, 3) << seed;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_POWERUP) object_Remove(i);
    }
    EXPECT_TRUE(someSkipped) << "with two or more entries each is taken at one chance in two";
}

TEST_F(PlayerGoods, TheCarriedGuideBotLeavesATumblingWreck) {
    // The wreck takes its size from the robot's definition, which is checked against 3 below.
    Object_info[0].size = 3;
    Players[0].inventory->AddEntry(OBJ_ROBOT, 0);
    for (int seed = 1; seed <= 20; seed++) {
        rnd_Seed(seed);
        // The drop is called directly, twenty times for one carried robot. The wreck is made as a
        // side effect, and -1 tells the caller that there is no object to treat as a dropped item.
        EXPECT_EQ(player_SpawnDrop(ship, OBJ_ROBOT, 0, 0), -1) << "the wreck is no drop";
    }
    int wrecks = 0;
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &w = Objects[i];
        if (w.type != OBJ_DEBRIS) continue;
        wrecks++;
        EXPECT_GE(w.life_left, 5.0f);
        // The life is random between 5 and 7.45 seconds; the small addition allows for float
        // rounding at the upper end.
        EXPECT_LE(w.life_left, 7.45f + 1e-4f);
        EXPECT_EQ(w.phys.bounces_left, 5);
        EXPECT_EQ(w.phys.flags, uint32_t(PHYS_BOUNCES | PHYS_GRAVITY | PHYS_FIXED_SPIN));
        EXPECT_EQ(w.control_type, CT_DEBRIS);
        EXPECT_TRUE(w.flags & OF_USES_LIFETIME);
        EXPECT_FLOAT_EQ(w.size, 3);
    }
    EXPECT_EQ(wrecks, 20);
    // A negative id makes nothing; a network game drops no powerup its definition keeps off the network.
    EXPECT_EQ(player_SpawnDrop(ship, OBJ_POWERUP, -1, 0), -1);
    int local = Powerup("Local only");
    // The same call would succeed outside a network game; it takes both the cleared mark and
    // GM_NETWORK to refuse it.
    Object_info[local].multi_allowed = 0;
    GameModeFlags = GM_NETWORK;
    EXPECT_EQ(player_SpawnDrop(ship, OBJ_POWERUP, local, 0), -1);
    GameModeFlags = 0;
}

// Ships and observers ---------------------------------------------------------------------------------

TEST_F(PlayerLife, AnotherShipAndTheShipsAPlayerMayChoose) {
    int second = ship_Alloc();
    std::snprintf(Ships[second].name, sizeof Ships[second].name, "Black Rera");
    Ships[second].model_handle = turretModel;
    // No dying model, to set it apart from the fixture's ship, which has one.
    Ships[second].dying_model_handle = -1;
    Ships[second].phys_info.mass = 9;
    player_SetShipModel(0, 7);
    EXPECT_EQ(Players[0].ship, second) << "an unused index takes the first used ship after 0";
    EXPECT_EQ(ship->rend.pm.model_num, turretModel);
    EXPECT_FLOAT_EQ(ship->phys.mass, 9);

    player_Observe(0, 0, -1);
    player_SetShipModel(0, shipDef);
    // A new ship changes the model even for an observer, as the next line shows, but must not
    // switch drawing back on.
    EXPECT_EQ(ship->render_type, RT_NONE) << "an observer stays invisible";
    EXPECT_EQ(ship->rend.pm.model_num, hullModel);

    // -1 is left out because it has a meaning of its own, the local player. -2 and 32 are the
    // nearest values outside what is accepted.
    for (int p : {-2, 32})
        EXPECT_FALSE(player_AllowShip(p, "Black Rera", true));
    EXPECT_FALSE(player_AllowShip(0, "No such ship", true));
    // The refused calls must not have touched a record on the way; the loop looks at the whole
    // table.
    for (const PlayerRecord &pl : Players)
        EXPECT_FALSE(pl.allowed_ships & (1u << second));
    // Ship names are matched without regard to case.
    EXPECT_TRUE(player_AllowShip(3, "black rera", true));
    LocalPlayer = 3;
    EXPECT_TRUE(player_IsShipIndexAllowed(-1, second)) << "-1 answers for the local player";
    EXPECT_TRUE(player_IsShipAllowed(-1, "Black Rera"));
    EXPECT_FALSE(player_IsShipIndexAllowed(0, second));
    EXPECT_FALSE(player_IsShipIndexAllowed(-1, 12));
    // Called with -1 while player 3 is local, and false takes the permission away that was given
    // above.
    EXPECT_TRUE(player_ResetShipMask(-1, false));
    EXPECT_FALSE(player_IsShipIndexAllowed(3, second));
    LocalPlayer = 0;
}

TEST_F(PlayerLife, ACustomTextureNameMustBeABareFileName) {
    // No name at all is valid and takes the picture away, leaving an image of -1. An empty string
    // is a different case and is refused below.
    EXPECT_TRUE(player_SetCustomTexture(0, nullptr));
    EXPECT_EQ(GameTextures[Players[0].custom_texture].image, -1);
    // The names cover both kinds of slash, a drive prefix, the parent directory, an empty name and
    // one that is too long. They must fail for their form, before it matters whether such a file
    // exists.
    for (const char *name : {"../etc/passwd", "sub/pic.tga", "c:pic.tga", "..", "", "a\\b.tga",
                             "a-name-longer-than-anyone-would-ever-give-a-picture-of-a-pilot-for-sure.tga"})
        EXPECT_FALSE(player_SetCustomTexture(0, name)) << name;
    EXPECT_FALSE(player_SetCustomTexture(0, "missing.tga")) << "a file that is not there";
    EXPECT_FALSE(player_SetCustomTexture(40, nullptr));
}

TEST_F(PlayerLife, AnObserverFliesFreeOrFollowsAndComesBackAsANewLife) {
    Object &target = Objects[Place(OBJ_ROBOT, 2)];
    player_Observe(0, 1, object_Slot(&target));
    EXPECT_EQ(ship->type, OBJ_OBSERVER);
    EXPECT_EQ(ship->render_type, RT_NONE);
    EXPECT_EQ(Players[0].observe_object, object_Slot(&target));
    // The slot goes to observe_object, while this field holds the target's handle with its low
    // eleven bits cleared.
    EXPECT_EQ(Players[0].observe_handle, uint32_t(target.handle) & ~0x7FFu);
    EXPECT_STREQ(HudLastMessage, loc_StringById(687));
    EXPECT_FLOAT_EQ(Players[0].thrust_scale, 2.0f);

    // An object that does not resolve: the observer flies free.
    player_Observe(0, 1, 5000);
    // The request is not refused as a whole: the player remains an observer, just without a
    // target.
    EXPECT_EQ(Players[0].observe_object, -1);
    EXPECT_EQ(ship->control_type, CT_FLYING);

    Vector3 away = RoomCentre(3);
    // Moved out of room 1 so that the return to the start can be seen.
    object_MoveTo(ship, &away, 3, &ship->orient);
    player_StopObserving(0);
    EXPECT_EQ(ship->type, OBJ_PLAYER);
    EXPECT_EQ(ship->render_type, RT_POLYOBJ);
    EXPECT_EQ(ship->room, 1) << "placed like a new life";
    // Here the return differs from player_Revive, which grants two seconds of invulnerability.
    EXPECT_FALSE(Players[0].flags & PF_INVULNERABLE);
    EXPECT_STREQ(HudLastMessage, loc_StringById(689));
    EXPECT_EQ(Players[0].weapon_flags, 0x100401u);
}

TEST_F(PlayerLife, TheAIBorrowsTheShipAndGivesItBack) {
    ship->phys.velocity = Vector3{1, 2, 3};
    player_StopMotion(0, 30);
    EXPECT_EQ(ship->control_type, CT_AI);
    ASSERT_NE(ship->ai, nullptr);
    EXPECT_EQ(ai_Flags(ship), 0x1880040u);
    EXPECT_FLOAT_EQ(ship->ai->max_velocity, 30);
    EXPECT_FLOAT_EQ(ship->ai->awareness, 60);
    EXPECT_EQ(ship->ai->target, -1);
    EXPECT_EQ(ship->ai->behaviour, 5);
    // Masked, so further event bits may be set; those in the mask must be there.
    EXPECT_EQ(ship->ai->event_mask & 0x1e30ea2u, 0x1e30ea2u);
    EXPECT_FLOAT_EQ(ship->phys.drag, 0.1f);
    EXPECT_FLOAT_EQ(ship->phys.velocity.y, 0);
    EXPECT_FALSE(ship->phys.flags & PHYS_THRUST_DRIVEN);
    // The flight values come back from the ship's definition in SetUp: drag 1.5 and thrust, both
    // of which the AI had replaced.
    player_RestoreFlight(0);
    EXPECT_EQ(ship->control_type, CT_FLYING);
    EXPECT_FLOAT_EQ(ship->phys.drag, 1.5f);
    EXPECT_TRUE(ship->phys.flags & PHYS_THRUST_DRIVEN);
    // No result to check: the call must simply return without touching a record past the table.
    player_StopMotion(40, 30); // no such player
}

} // namespace
