/*
 * Runs the per-frame object pass on a small built world and checks what it leaves in globals and
 * in the trace. A test places objects by hand with Live or Ship, sets the timers, flags or clock
 * that should trigger a rule, and calls object_RunFrameAll or a single step such as
 * object_EffectsFrame. Results are read from the object table, the player records, and the stage
 * names that trace_Sink collects in Traced(). These are process-wide globals, so SetUp gives them
 * known values and TearDown resets several of them. Expected numbers assume the 0.05 s frame set
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>

#include "audio/sndlib/soundmanager.h"
#include "core/controls/controls.h"
#include "mission/levelgoal.h"
#include "objects/damage.h"
#include "objworld.h"
#include "soundfake.h"
#include "robots/soar.h"
#include "robots/weapon.h"

namespace {

class ObjectPass : public ObjectWorld {
  protected:
    // The base world must exist before the globals are overwritten here. The literals 0.05f and
    // 1.25-style sums in the tests follow from this frame length, so changing it means changing
    // them. Starting the clock at 10 leaves room for times in the past, such as GameClock - 2.
    void SetUp() override {
        ObjectWorld::SetUp();
        FrameDuration = 0.05f;
        GameClock = 10.0f;
        SoarActive = false;
        ViewShakeAmount = 0;
        LocalPlayer = 0;
        for (PlayerRecord &p : Players) {
            p.flags = 0;
            p.energy = 100;
            p.afterburner_charge = 5.0f;
            p.control_mask = -1;
        }
    }
    // The sound is stopped and its tables cleared while the world still exists; the base class
    // takes that down last.
    void TearDown() override {
        SoarActive = false;
        FrameDuration = 0;
        GameClock = 0;
        ViewShakeAmount = 0;
        sound.Stop();
        sound_ClearTables();
        ObjectWorld::TearDown();
    }
    // Idle until a test calls Start, which only the refuelling test does; TearDown calls Stop
    // either way.
    GameSoundOnFake sound;
    // Static, so that a sink lambda without captures can call it in the middle of a pass. The
    // control type decides which per-frame handler runs: CT_NONE keeps an object passive, CT_AI
    // makes it show up as "ai_UpdateRobot".
    static int Live(int type, int room, int control = CT_NONE) {
        int slot = Place(type, room);
        Objects[slot].control_type = static_cast<uint8_t>(control);
        return slot;
    }
    // The local player's ship in a room, with an effect record.
    Object &Ship(int room = 1) {
        int slot = Place(OBJ_PLAYER, room);
        Object &ship = Objects[slot];
        ship.id = 0;
        Players[0].object_index = slot;
        // Creation gives a ship its record when the tables allow it; otherwise the test gives one.
        if (!ship.effect)
            ship.effect = static_cast<EffectInfo *>(mem_AllocTracked(sizeof(EffectInfo), __FILE__, __LINE__));
        // Zeroed whichever way the record came, so a test starts with no effect flags or timers
        // set. Both global pointers are then aimed at this ship, which a test must undo before
        // freeing the slot.
        std::memset(ship.effect, 0, sizeof(EffectInfo));
        PlayerObject = ViewerObject = &ship;
        return ship;
    }
};

TEST_F(ObjectPass, AnObjectKilledDuringThePassIsSkippedAndRemovedAtTheEnd) {
    int killer = Live(OBJ_ROBOT, 0, CT_AI);
    int victim = Live(OBJ_ROBOT, 1, CT_AI);
    // Static because a lambda without captures can use it, which a plain local would not allow.
    // The killer was placed first, so its frame comes first and marks the victim before the pass
    // gets there.
    static int victimSlot;
    victimSlot = victim;
    trace_Sink = [](const char *stage) {
        Traced().push_back(stage);
        if (std::strcmp(stage, "ai_UpdateRobot") == 0) Objects[victimSlot].flags |= OF_DEAD;
    };
    object_RunFrameAll();
    EXPECT_EQ(TraceCount("ai_UpdateRobot"), 1) << "the victim had no frame";
    EXPECT_EQ(Objects[victim].type, OBJ_NONE);
    EXPECT_EQ(Objects[killer].type, OBJ_ROBOT);
    EXPECT_EQ(Objects[killer].flags & OF_DEAD, 0u);
}

// The pass must pick up slots filled while it runs: one robot exists at the start, and the count
// of 2 is that robot plus the one it made.
TEST_F(ObjectPass, ObjectsMadeDuringThePassRunInIt) {
    Live(OBJ_ROBOT, 0, CT_AI);
    static int made;
    made = -1;
    trace_Sink = [](const char *stage) {
        Traced().push_back(stage);
        // The new robot reaches this stage too, so without the made < 0 test it would make
        // another, and so on until the table was full.
        if (std::strcmp(stage, "ai_UpdateRobot") == 0 && made < 0) made = Live(OBJ_ROBOT, 2, CT_AI);
    };
    object_RunFrameAll();
    ASSERT_GE(made, 0);
    EXPECT_EQ(TraceCount("ai_UpdateRobot"), 2);
}

TEST_F(ObjectPass, ADeadShipStaysAndIsAnnouncedOnce) {
    Object &ship = Ship();
    ship.flags |= OF_DEAD | OF_GOAL_DESTROY;
    LevelGoals.last_kind = LevelGoals.last_value = 0;
    object_RunFrameAll();
    EXPECT_EQ(LevelGoals.last_kind, 2);
    EXPECT_EQ(LevelGoals.last_value, 1024);
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 1) << "event 261";
    Traced().clear();
    // Reset to 0 so that an announcement in the next two passes would show as a 2, and so that the
    // later 2 can only come from the object that reuses the slot.
    LevelGoals.last_kind = 0;
    object_RunFrameAll();
    object_RunFrameAll();
    EXPECT_EQ(ship.type, OBJ_PLAYER);
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 0);
    EXPECT_EQ(LevelGoals.last_kind, 0);
    // Once the slot is freed and used again, the new object is announced in its turn.
    int slot = object_Slot(&ship);
    // Cleared first, since both point at the slot about to be freed and reused for a robot.
    PlayerObject = ViewerObject = nullptr;
    object_Remove(slot);
    int again = Place(OBJ_ROBOT, 1);
    ASSERT_EQ(again, slot);
    Objects[again].flags |= OF_DEAD | OF_GOAL_DESTROY;
    object_RunFrameAll();
    EXPECT_EQ(LevelGoals.last_kind, 2);
}

TEST_F(ObjectPass, LifetimeEndsByRoleAndKind) {
    int weapon = Live(OBJ_WEAPON, 1, CT_NONE);
    Objects[weapon].id = 0;
    Objects[weapon].flags |= OF_USES_LIFETIME;
    // Shorter than the 0.05 s frame, so a single pass takes it below zero.
    Objects[weapon].life_left = 0.01f;
    object_RunFrameAll();
    EXPECT_EQ(Objects[weapon].type, OBJ_NONE) << "an expired weapon goes at the end of the pass";

    // A client waits for the server to remove its robots.
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    int robot = Live(OBJ_ROBOT, 1, CT_NONE);
    Objects[robot].flags |= OF_USES_LIFETIME;
    Objects[robot].life_left = 0.01f;
    object_RunFrameAll();
    EXPECT_EQ(Objects[robot].type, OBJ_ROBOT);
    // The time ran out (0.01 - 0.05), but the robot is held at a small positive remainder instead
    // of being removed. The next pass runs it out again, and this time the added flag lets the
    // client remove it.
    EXPECT_FLOAT_EQ(Objects[robot].life_left, 0.001f);
    Objects[robot].flags |= OF_CLIENT_MAY_REMOVE;
    object_RunFrameAll();
    EXPECT_EQ(Objects[robot].type, OBJ_NONE);
}

// A shot a client fired ahead of the server's word runs its first frame half the client's ping longer.
TEST_F(ObjectPass, AClientsShotCatchesUpByHalfItsPing) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    // Half of 0.2 is 0.1, so the first pass takes 0.05 + 0.1 and leaves 0.85. The pass clears
    // OF_LAG_STEP, so the second takes just the frame and leaves 0.80.
    NetPlayers[LocalPlayer].ping = 0.2f;
    int shot = Live(OBJ_WEAPON, 1, CT_NONE);
    Objects[shot].flags |= OF_USES_LIFETIME | OF_LAG_STEP;
    Objects[shot].life_left = 1.0f;
    object_RunFrameAll();
    EXPECT_FLOAT_EQ(Objects[shot].life_left, 1.0f - 0.05f - 0.1f);
    EXPECT_FALSE(Objects[shot].flags & OF_LAG_STEP);
    object_RunFrameAll();
    EXPECT_FLOAT_EQ(Objects[shot].life_left, 0.85f - 0.05f) << "only once";
    // Put back by hand, as this fixture's TearDown does not touch NetPlayers.
    NetPlayers[LocalPlayer].ping = 0;
}

TEST_F(ObjectPass, AnUnknownControlTypeEndsTheProgramNamingTheObject) {
    int slot = Live(OBJ_ROBOT, 1, 3);
    Objects[slot].id = 7;
    std::string expected = "Unknown control type 3 in object " + std::to_string(slot) +
                           ", handle/type/id = " + std::to_string(Objects[slot].handle) + "/2/7";
    // The pass runs in a child process, so its exit with code 1 does not end the test program. The
    // text is matched against what the child writes to stderr; slot and handle vary, hence the
    // built string.
    EXPECT_EXIT(object_RunFrameAll(), ::testing::ExitedWithCode(1), expected);
}

TEST_F(ObjectPass, HistoryIsWrittenAtMostSixtyTimesASecond) {
    int slot = Live(OBJ_ROBOT, 1);
    ASSERT_GE(ObjectHistory.slot_of[slot], 0);
    struct Case {
        float frame;
        int frames, snapshots;
    };
    // Twelve frames of 1/120 s span 0.1 s, which at sixty a second gives 6 snapshots. Frames of
    // 1/20 s are longer than the interval, yet one pass writes at most one, so 5 frames give 5.
    for (Case c : {Case{1 / 120.0f, 12, 6}, Case{1 / 20.0f, 5, 5}}) {
        FrameDuration = c.frame;
        ObjectHistory.last_time = GameClock;
        int snapshots = 0;
        for (int i = 0; i < c.frames; i++) {
            GameClock += c.frame;
            int before = ObjectHistory.snapshot;
            object_RunFrameAll();
            // Counted as a change of index rather than a rise, so a wrap to the start would count
            // as well.
            snapshots += ObjectHistory.snapshot != before;
        }
        // One either way is allowed because the float clock's rounding can push a frame across the
        // 1/60 s limit.
        EXPECT_NEAR(snapshots, c.snapshots, 1) << c.frame;
    }
    // A clock that went back (a new level) takes a snapshot at once.
    ObjectHistory.last_time = GameClock + 5;
    int before = ObjectHistory.snapshot;
    object_RunFrameAll();
    EXPECT_NE(ObjectHistory.snapshot, before);
    EXPECT_FLOAT_EQ(ObjectHistory.times[ObjectHistory.snapshot], GameClock);
}

TEST_F(ObjectPass, SoarTicksOncePerPassBeforeTheFirstObject) {
    Live(OBJ_ROBOT, 0, CT_AI);
    Traced().clear();
    object_RunFrameAll();
    EXPECT_EQ(std::count(Traced().begin(), Traced().end(), "soar_Tick"), 0)
        << "not active without the library";
    SoarActive = true;
    Traced().clear();
    object_RunFrameAll();
    object_RunFrameAll();
    EXPECT_EQ(std::count(Traced().begin(), Traced().end(), "soar_Tick"), 2);
    auto first = std::find(Traced().begin(), Traced().end(), "soar_Tick");
    auto robot = std::find(Traced().begin(), Traced().end(), "ai_UpdateRobot");
    EXPECT_LT(first, robot);
}

TEST_F(ObjectPass, RefuellingTopsUpToOneHundred) {
    Rooms[1].flags |= ROOMF_REFUEL;
    sound.Start(&Ship());
    struct Case {
        float energy, after;
    };
    // The rate is 25 a second, or 1.25 a frame: 50 becomes 51.25, while 99 would reach 100.25 and
    // is capped at 100. A full ship gains nothing and makes no hum.
    for (Case c : {Case{99, 100}, Case{50, 50 + 25 * 0.05f}, Case{100, 100}}) {
        Players[0].energy = c.energy;
        GameSoundOnFake::Clear();
        object_RunFrameAll();
        EXPECT_FLOAT_EQ(Players[0].energy, c.after) << c.energy;
        // Fixed sound 1 is the refuelling hum.
        EXPECT_EQ(GameSoundOnFake::Count(1), c.energy < 100 ? 1 : 0) << c.energy;
    }
}

TEST_F(ObjectPass, RearViewShortPressTogglesLongPressHolds) {
    GameClock = 1;
    player_RearViewControl(true, true);
    EXPECT_TRUE(Players[0].flags & PF_REAR_VIEW);
    GameClock = 1.05f;
    // The hold is judged while the button is still down. This call comes 0.05 s after the press,
    // under 1/16 s (0.0625), so the view stays on although the release arrives at 0.1 s. In the
    // second half the same call comes at 0.1 s and makes it a long press.
    player_RearViewControl(false, true);
    GameClock = 1.1f;
    player_RearViewControl(false, false);
    EXPECT_TRUE(Players[0].flags & PF_REAR_VIEW) << "released within 1/16 s: stays on";
    player_RearViewControl(true, true);
    EXPECT_FALSE(Players[0].flags & PF_REAR_VIEW) << "a second press turns it off";

    GameClock = 2;
    player_RearViewControl(true, true);
    GameClock = 2.1f;
    player_RearViewControl(false, true);
    EXPECT_TRUE(Players[0].flags & PF_REAR_VIEW);
    GameClock = 2.2f;
    player_RearViewControl(false, false);
    EXPECT_FALSE(Players[0].flags & PF_REAR_VIEW) << "held longer: off on release";
}

TEST_F(ObjectPass, AfterburnerBoostAndShake) {
    Object &ship = Ship();
    ship.phys.mass = 8;
    struct Case {
        float charge, boost, shake;
    };
    for (Case c : {Case{5.0f, 1.8f, 4.0f}, Case{4.25f, 1.4f, 0}, Case{3.0f, 1.0f, 0}}) {
        // Reset in the loop, or the 4 from the full charge would still be there for the weaker
        // ones.
        ViewShakeAmount = 0;
        Players[0].afterburner_charge = c.charge;
        PlayerControls controls{};
        controls.afterburner = 1.0f;
        object_UpdateAfterburner(&controls, &ship);
        EXPECT_NEAR(controls.forward_thrust, c.boost * 1.6f, 1e-5) << c.charge;
        EXPECT_FLOAT_EQ(ViewShakeAmount, c.shake) << c.charge;
        EXPECT_TRUE(Players[0].flags & PF_AFTERBURNING);
        EXPECT_FLOAT_EQ(Players[0].afterburner_charge, c.charge - FrameDuration);
    }
    // Released, it recharges from energy, twice as fast with the Afterburner powerup.
    Players[0].afterburner_charge = 1;
    Players[0].energy = 50;
    PlayerControls idle{};
    object_UpdateAfterburner(&idle, &ship);
    EXPECT_FALSE(Players[0].flags & PF_AFTERBURNING);
    // Charge and energy move one for one: 0.05 gained, 0.05 paid.
    EXPECT_FLOAT_EQ(Players[0].afterburner_charge, 1 + FrameDuration);
    EXPECT_FLOAT_EQ(Players[0].energy, 50 - FrameDuration);
}

TEST_F(ObjectPass, RoomMessageShowsOnceForTheJoinedRooms) {
    for (int r : {1, 2, 3})
        Rooms[r].flags |= ROOMF_MESSAGE;
    // The ship is in the middle room, yet one message clears the flag in its neighbours too, which
    // is why the second pass shows nothing.
    Ship(2);
    object_RunFrameAll();
    EXPECT_EQ(TraceCount("hud_ShowTextItem"), 1);
    for (int r : {1, 2, 3})
        EXPECT_FALSE(Rooms[r].flags & ROOMF_MESSAGE) << r;
    object_RunFrameAll();
    EXPECT_EQ(TraceCount("hud_ShowTextItem"), 1);
}

TEST_F(ObjectPass, EffectTimersRunOut) {
    Object &ship = Ship();
    EffectInfo &e = *ship.effect;
    e.flags = EF_HIT_EFFECT | EF_SLOWED | EF_CLOAK_FADING_IN | EF_BURNING;
    e.hit_time = 0.04f;
    e.speed_factor = 0.99f;
    e.cloak_fade_left = 0.01f;
    e.cloak_time = 10;
    e.burn_time = 0.01f;
    e.burn_damage = 3;
    // Two seconds in the past, so that a burn step is due now. The burn also ends in this frame
    // (0.01 left against 0.05), and burn_last must then return to 0.
    e.burn_last = GameClock - 2;
    e.burner = OBJECT_HANDLE_NONE;
    ship.shields = 100;
    // Set so that the burn can take shields off.
    ship.flags |= OF_DESTROYABLE;
    object_EffectsFrame(&ship);
    EXPECT_EQ(e.flags & (EF_HIT_EFFECT | EF_SLOWED | EF_CLOAK_FADING_IN | EF_BURNING), 0u);
    EXPECT_TRUE(e.flags & EF_CLOAKED) << "a finished fade-in cloaks";
    EXPECT_LT(ship.shields, 100) << "one burn step was due";
    EXPECT_EQ(e.burn_last, 0);

    // Sparks due by a zero interval make one burst instead of an endless count.
    e.flags = EF_SPARKING;
    e.spark_interval = 0;
    // Adding an interval of 0 never lifts -1 to zero, so a loop that catches up by intervals would
    // not end.
    e.spark_next = -1;
    e.spark_time = 0.01f;
    object_EffectsFrame(&ship);
    EXPECT_EQ(e.spark_next, 0);
    EXPECT_FALSE(e.flags & EF_SPARKING);
}

} // namespace
