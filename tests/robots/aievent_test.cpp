// AI events: refusals, reactions, spreading of shots and noises, the close-range test and the frame tick.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aiworld.h"
#include "core/errors/error.h"
#include "robots/launch.h"
#include "robots/guidebot.h"

// Each test hands an event straight to ai_DeliverEvent, or runs the frame tick or the close-range
// check, then looks for its effect in three places: the robot's AI record, the script calls kept
// in Calls() and the events kept in Events(). Game mode, demo state, clock and settings are
// globals shared by robots and tests, so a table row sets those it depends on before the event
// goes out. Robots that a row makes are removed at its end, and recorded calls are cleared before
// they are counted.
class AiEvents : public AiWorld {
  protected:
    // Fires a laser along +z from one unit in front of the parent, whichever way the parent faces.
    // The result is null when no shot could be launched, so callers check it before use.
    Object *ShotBy(Object *parent) {
        Vector3 at = parent->pos, dir{0, 0, 1};
        at.z += 1;
        int slot = weapon_LaunchShot(&at, &dir, parent, LASER);
        return slot >= 0 ? &Objects[slot] : nullptr;
    }
};

TEST_F(AiEvents, RefusedAndEmptyCodes) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    struct Refusal {
        const char *what;
        int demo;
        bool client;
        bool off;
    };
    // Each row switches on just one of the three conditions, so a refusal can be laid to that
    // condition alone.
    for (const Refusal &r :
         {Refusal{"demo playback", DEMO_PLAYBACK, false, false}, Refusal{"client", DEMO_NONE, true, false},
          Refusal{"AI off", DEMO_NONE, false, true}}) {
        DemoState = r.demo;
        GameModeFlags = r.client ? uint32_t(GM_NETWORK) : 0u;
        NetIsClient = r.client;
        // The bit is set or cleared on every row, which keeps one row's state from leaking into
        // the next.
        robot->ai->flags = r.off ? robot->ai->flags | AIF_DISABLED : robot->ai->flags & ~AIF_DISABLED;
        EXPECT_FALSE(ai_DeliverEvent(robot, AIE_SAW_TARGET, &Ship())) << r.what;
        // Awareness still at 0 shows that the robot's own reaction is skipped too, not only the
        // call to the scripts.
        EXPECT_EQ(robot->ai->awareness, 0.0f) << r.what;
    }
    DemoState = DEMO_NONE;
    GameModeFlags = 0;
    NetIsClient = false;
    robot->ai->flags &= ~AIF_DISABLED;
    // With the scripts answering no, a true result below can't have come from them.
    Answer() = 0;
    for (int code : {0, 15, 17, 29, 40, -3})
        EXPECT_TRUE(ai_DeliverEvent(robot, code, nullptr)) << code;
    EXPECT_TRUE(Calls().empty());
    // Events that are passed on answer what the scripts answer.
    EXPECT_FALSE(ai_DeliverEvent(robot, AIE_FRAME_TICK, nullptr));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].code, AIE_FRAME_TICK);
    EXPECT_EQ(Calls()[0].handle, robot->handle);
}

TEST_F(AiEvents, DormantGuideRobotTakesOnlyCommands) {
    MakeGuideDefinition();
    // Definition 0 is the guide robot, so this robot is made from it and not from the usual
    // robotDef.
    Object *guide = Robot(2, RoomCentre(2), OBJECT_HANDLE_NONE, 0);
    ASSERT_NE(guide, nullptr);
    object_MakeDormant(object_Slot(guide));
    GuideBotCommand command{1, 3, nullptr};
    EXPECT_TRUE(ai_DeliverEvent(guide, AIE_GUIDEBOT_COMMAND, &command));
    EXPECT_FALSE(ai_DeliverEvent(guide, AIE_FRAME_TICK, nullptr));
    EXPECT_FALSE(ai_DeliverEvent(guide, AIE_SAW_TARGET, &Ship()));
    // A single recorded call shows that the tick and the sighting were turned down before they
    // reached a script.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].code, AIE_GUIDEBOT_COMMAND);
    EXPECT_EQ(Calls()[0].pointer, &command);
}

TEST_F(AiEvents, GoalEventsReachTheLevelScriptFirst) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    // The event data carries only the slot number; the 77 expected in both calls has to be looked
    // up in the goal standing in that slot.
    robot->ai->goals[4].notify_id = 77;
    AiGoalEventData goal{4, 0};
    Answer() = 0;
    // The level script is called first, with handle -1. Its answer of no does not keep the robot's
    // own script from being called, so two calls are expected.
    EXPECT_FALSE(ai_DeliverEvent(robot, AIE_GOAL_COMPLETE, &goal));
    ASSERT_EQ(Calls().size(), 2u);
    for (int i = 0; i < 2; i++) {
        const ScriptCall &c = Calls()[i];
        EXPECT_EQ(c.handle, i == 0 ? -1 : robot->handle);
        EXPECT_EQ(c.code, AIE_GOAL_COMPLETE);
        EXPECT_EQ(c.other, robot->handle);
        EXPECT_EQ(c.slot, 4);
        EXPECT_EQ(c.notify, 77);
    }
    // A lost target names the lost handle; a melee event its attack.
    Calls().clear();
    int lost = 12345;
    // The event code decides how the data pointer is read: a bare handle for a lost target, this
    // struct for a melee contact. Sending the wrong type would be misread, as the pointer carries
    // no type.
    AiMeleeEventData melee{Ship().handle, 1};
    ai_DeliverEvent(robot, AIE_TARGET_LOST, &lost);
    ai_DeliverEvent(robot, AIE_MELEE_CONTACT, &melee);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].other, 12345);
    EXPECT_EQ(Calls()[1].other, Ship().handle);
    EXPECT_EQ(Calls()[1].extra, 1);
}

TEST_F(AiEvents, HitReactionFollowsTheEventBit) {
    Settings().flags |= AIF_FLINCH;
    for (bool bit : {false, true}) {
        // The mask is written before the robot is made, and the robot is made anew for each value
        // of the bit.
        Settings().event_mask = bit ? 1 << AIE_HIT_BY_WEAPON : 0;
        Object *robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        Object *shot = ShotBy(&Ship());
        ASSERT_NE(shot, nullptr);
        GameClock += 1.0f; // past the set-up's flinch time
        // Flinching is a matter of chance, so the generator gets a fixed seed and the hit is
        // repeated 60 times; one flinch among them is enough.
        rnd_Seed(3);
        bool flinched = false;
        for (int i = 0; i < 60; i++) {
            // 255 means that no state is pending. It is put back before each hit, so a 12 found
            // afterwards was requested by that very hit.
            robot->ai->next_anim_state = 255;
            ai_DeliverEvent(robot, AIE_HIT_BY_WEAPON, shot);
            flinched |= robot->ai->next_anim_state == 12;
        }
        // Hits are counted whether or not the event bit is set; only awareness and the flinch
        // depend on it.
        EXPECT_EQ(robot->ai->history[0].hits_taken, 60) << bit;
        EXPECT_EQ(robot->ai->awareness, bit ? 100.0f : 0.0f) << bit;
        EXPECT_EQ(flinched, bit) << bit;
        // The player's shot makes the player the target either way.
        EXPECT_EQ(robot->ai->target, Ship().handle) << bit;
        EXPECT_TRUE(robot->ai->flags & AIF_CHOOSES_TARGETS) << bit;
        object_Remove(object_Slot(robot));
        object_Remove(object_Slot(shot));
    }
}

TEST_F(AiEvents, RetaliationAgainstRobotsThatAreNotEnemies) {
    struct Case {
        bool kin;
        float kinChance, otherChance;
        bool switches;
    };
    // In each row one chance is 2.0, which is certain, and the other 0.0, which never happens.
    // Reading the wrong one of the two would therefore turn the expected result round. For
    // example, kin with 2.0 and 0.0 must switch target, while a stranger with the same numbers
    // must not.
    const Case cases[] = {
        {true, 2.0f, 0.0f, true},
        {true, 0.0f, 2.0f, false},
        {false, 0.0f, 2.0f, true},
        {false, 2.0f, 0.0f, false},
    };
    for (const Case &c : cases) {
        Settings().aiming[12] = c.kinChance;
        Settings().aiming[11] = c.otherChance;
        Object *victim = Robot(2, RoomCentre(2));
        Vector3 at = RoomCentre(2);
        at.x += 20;
        Object *attacker = Robot(2, at);
        ASSERT_TRUE(victim && attacker);
        // Kin are robots of the same definition. Changing the id after the robot is made turns it
        // into a stranger that is otherwise equal.
        if (!c.kin) attacker->id = static_cast<uint16_t>(robotDef + 1);
        Object *shot = ShotBy(attacker);
        ASSERT_NE(shot, nullptr);
        ai_DeliverEvent(victim, AIE_HIT_BY_WEAPON, shot);
        EXPECT_EQ(victim->ai->target == attacker->handle, c.switches) << c.kin << c.kinChance;
        for (Object *o : {victim, attacker, shot})
            object_Remove(object_Slot(o));
    }
}

TEST_F(AiEvents, OwnShotHittingMakesTheRobotAware) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    // The object hit is already the target, so the hit refreshes when and where that target was
    // last seen.
    robot->ai->target = Ship().handle;
    ai_DeliverEvent(robot, AIE_OWN_SHOT_HIT, &Ship());
    EXPECT_EQ(robot->ai->awareness, 60.0f);
    EXPECT_EQ(robot->ai->history[0].own_hits, 1);
    EXPECT_FLOAT_EQ(robot->ai->last_seen_time, GameClock);
    EXPECT_FLOAT_EQ(robot->ai->last_target_pos.x, Ship().pos.x);
}

TEST_F(AiEvents, NoisesReachOnlyRobotsThatHearThem) {
    Vector3 at = RoomCentre(1);
    at.x += 20;
    Object *near = Robot(1, at);
    ASSERT_NE(near, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint8_t spread;
        float radius, hearing;
        bool heard;
    };
    // The first three rows fail on the record itself: no spread, a negative radius and a radius
    // that is not a number. NaN compares false with everything, so a plain test for a radius of 0
    // or less would let it through. The last two rows differ only in hearing, which alone decides
    // between them.
    const Case cases[] = {
        {0, 200.0f, 1.0f, false},   {1, -5.0f, 1.0f, false}, {1, nan, 1.0f, false},
        {1, 200.0f, 0.001f, false}, {1, 200.0f, 1.0f, true},
    };
    for (const Case &c : cases) {
        // A noise that is heard leaves 60 behind, so the value has to start from 0 on each row.
        near->ai->awareness = 0;
        near->ai->hearing = c.hearing;
        Calls().clear();
        AiNoiseRecord noise{c.spread, c.radius, 1.0f, 0.0f};
        // The event goes to the object making the noise, and delivery succeeds even when nobody
        // hears it.
        EXPECT_TRUE(ai_DeliverEvent(&Ship(), AIE_NOISE, &noise));
        EXPECT_EQ(near->ai->awareness, c.heard ? 60.0f : 0.0f) << c.radius << " " << c.hearing;
        EXPECT_TRUE(Calls().empty()) << "a noise is not passed to scripts";
    }
}

TEST_F(AiEvents, PlayersShotsAreDodgedOnlyByAwareRobotsInSinglePlayer) {
    Settings().movement[8] = 1.0f; // always dodges
    // The field of view is held as a cosine: -1 is 180 degrees either way, 0 would be 90.
    Settings().aiming[0] = -1.0f;  // sees all round
    struct Case {
        bool multi;
        float awareness;
        bool dodges;
    };
    for (const Case &c : {Case{false, 0, false}, Case{false, 20, true}, Case{true, 0, true}}) {
        GameModeFlags = c.multi ? uint32_t(GM_NETWORK) : 0u;
        // Beyond the reach of the shot's own noise.
        Object *robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        robot->ai->awareness = c.awareness;
        // The counts are cleared before the robot is added, because the robot of the previous row
        // has been removed and its slot may be in use again.
        ai_ClearFrameCounts();
        ai_AddActiveRobot(object_Slot(robot));
        Object *shot = ShotBy(&Ship());
        ASSERT_NE(shot, nullptr);
        // Whatever making the robot and the shot recorded is dropped here, so the counts of one
        // below belong to this delivery.
        Calls().clear();
        Events().clear();
        EXPECT_TRUE(ai_DeliverEvent(shot, AIE_WEAPON_FIRED, &Ship()));
        // Dodge goals go into the slots from 4 up, and a new robot has the first of them free.
        const AiGoal &dodge = robot->ai->goals[4];
        EXPECT_EQ(dodge.in_use == 1, c.dodges) << c.multi << c.awareness;
        if (c.dodges) {
            EXPECT_EQ(dodge.type, GOAL_DODGE);
            EXPECT_EQ(dodge.target, shot->handle);
            EXPECT_TRUE(dodge.flags & GF_DODGE_SPEED);
            EXPECT_EQ(robot->ai->history[0].shot_at, 1);
        }
        // Every robot hears the shot and its scripts see it; the shooter makes a noise.
        EXPECT_GE(robot->ai->awareness, 60.0f);
        EXPECT_EQ(CallCount(AIE_WEAPON_FIRED, robot->handle), 1);
        EXPECT_EQ(EventCount(AIE_NOISE), 1);
        object_Remove(object_Slot(robot));
        object_Remove(object_Slot(shot));
    }
}

TEST_F(AiEvents, RobotsShotMakesItsRobotTargetDodge) {
    Object *shooter = Robot(1);
    Vector3 at = RoomCentre(1);
    at.z += 30;
    Object *target = Robot(1, at);
    ASSERT_TRUE(shooter && target);
    shooter->ai->target = target->handle;
    Object *shot = ShotBy(shooter);
    ASSERT_NE(shot, nullptr);
    ai_DeliverEvent(shot, AIE_WEAPON_FIRED, shooter);
    EXPECT_EQ(target->ai->goals[4].type, GOAL_DODGE);
    // The flags are compared whole, so GF_DODGE_SPEED must be absent here, unlike in a dodge from
    // the player's shot.
    EXPECT_EQ(target->ai->goals[4].flags, uint32_t(GF_OBJECT_TARGET));
    // The shooter's scripts hear of their shot with its gun point.
    EXPECT_EQ(CallCount(AIE_FIRED_SHOT, shooter->handle), 1);
    EXPECT_EQ(CallCount(AIE_WEAPON_FIRED, target->handle), 1);
}

TEST_F(AiEvents, BumpsChangeOnlyRobotsHostileToTheBumper) {
    Object *robot = Robot(1);
    Vector3 at = RoomCentre(1);
    at.x += 20;
    Object *friendBot = Robot(1, at);
    ASSERT_TRUE(robot && friendBot);
    // The friendly bump comes first, while target and awareness still hold their starting values
    // and any change would show.
    ai_DeliverEvent(robot, AIE_BUMPED, friendBot);
    EXPECT_EQ(robot->ai->target, -1);
    EXPECT_EQ(robot->ai->awareness, 0.0f);
    ai_DeliverEvent(robot, AIE_BUMPED, &Ship());
    EXPECT_EQ(robot->ai->target, Ship().handle);
    EXPECT_EQ(robot->ai->awareness, 100.0f);
}

TEST_F(AiEvents, CloseRangeKeepsItsBitWithinHalfAgainTheRange) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    robot->ai->awareness = 20;
    // The caller keeps the state between calls in these bits. At a range of 10 the bit is set at
    // 10.0 or less and dropped only beyond 15.0, so a robot hovering near 10 does not raise the
    // event again and again.
    uint32_t bits = 0;
    EXPECT_FALSE(ai_CloseRangeHysteresis(robot, &Ship(), 10.2f, 10.0f, &bits));
    EXPECT_TRUE(ai_CloseRangeHysteresis(robot, &Ship(), 10.0f, 10.0f, &bits));
    EXPECT_EQ(CallCount(AIE_CLOSE_RANGE, robot->handle), 1);
    for (float d : {12.0f, 15.0f})
        EXPECT_TRUE(ai_CloseRangeHysteresis(robot, &Ship(), d, 10.0f, &bits)) << d;
    EXPECT_EQ(CallCount(AIE_CLOSE_RANGE, robot->handle), 1) << "only on becoming close";
    EXPECT_FALSE(ai_CloseRangeHysteresis(robot, &Ship(), 15.1f, 10.0f, &bits));
    EXPECT_EQ(bits & AISB_CLOSE_RANGE, 0u);
    // An unaware robot loses the bit, unless it always thinks.
    ai_CloseRangeHysteresis(robot, &Ship(), 5.0f, 10.0f, &bits);
    robot->ai->awareness = 10;
    EXPECT_FALSE(ai_CloseRangeHysteresis(robot, &Ship(), 5.0f, 10.0f, &bits));
    robot->ai->flags |= AIF_ALWAYS_THINKS;
    // The first call sets the bit anew and the second keeps it, both at an awareness of 10 that
    // was too low without the flag.
    EXPECT_TRUE(ai_CloseRangeHysteresis(robot, &Ship(), 5.0f, 10.0f, &bits));
    EXPECT_TRUE(ai_CloseRangeHysteresis(robot, &Ship(), 5.0f, 10.0f, &bits));
}

TEST_F(AiEvents, FrameTickReachesDrawnRobotsOrEveryRobotOnAServer) {
    Object *drawn = Robot(1), *hidden = Robot(3);
    ASSERT_TRUE(drawn && hidden);
    ai_AddActiveRobot(object_Slot(drawn));
    struct Case {
        uint32_t mode;
        bool client;
        bool drawnTicks, hiddenTicks;
    };
    // Alone, only the robot listed as active ticks; a server ticks both; a client ticks neither.
    for (const Case &c : {Case{0, false, true, false}, Case{GM_NETWORK, false, true, true},
                          Case{GM_NETWORK, true, false, false}}) {
        GameModeFlags = c.mode;
        NetIsClient = c.client;
        drawn->ai->awareness = hidden->ai->awareness = 0;
        ai_NotifyAllFrame();
        EXPECT_EQ(drawn->ai->awareness, c.drawnTicks ? 15.0f : 0.0f) << c.mode << c.client;
        EXPECT_EQ(hidden->ai->awareness, c.hiddenTicks ? 15.0f : 0.0f) << c.mode << c.client;
    }
    // The clock stands still through all the rows, so the time noted by an earlier tick still
    // equals it after the client row.
    EXPECT_FLOAT_EQ(drawn->ai->last_alert_time, GameClock);
}
