// Robot set-up from its definition, and the robots of a level start.
#include <gtest/gtest.h>

#include <cmath>

#include "aiworld.h"
#include "core/errors/error.h"

class AiSetUp : public AiWorld {};

TEST_F(AiSetUp, DifficultyScalesAllButThePlayersOwnRobots) {
    struct Case {
        const char *what;
        int difficulty;
        uint32_t side;
        bool playerParent;
        float dodge, turn;
    };
    // The expected values are the definition's 0.5 and 16384 times the factor for the difficulty.
    // Difficulty 0 gives 0.02 and 11468.8, difficulty 2 leaves both as they are, and difficulty 4
    // gives 0.75 and 19660.8.
    const Case cases[] = {
        {"difficulty 0", 0, 0, false, 0.5f * 0.04f, 16384.0f * 0.7f},
        {"difficulty 2", 2, 0, false, 0.5f, 16384.0f},
        {"difficulty 4", 4, 0, false, 0.5f * 1.5f, 16384.0f * 1.2f},
        {"players' side, difficulty 0", 0, AIF_SIDE_PLAYERS, false, 0.5f, 16384.0f},
        {"players' side, difficulty 4", 4, AIF_SIDE_PLAYERS, false, 0.5f, 16384.0f},
        {"released by a ship, difficulty 0", 0, 0, true, 0.5f * 0.04f, 16384.0f * 0.7f},
    };
    for (const Case &c : cases) {
        GameDifficulty = c.difficulty;
        // Replaces only the side bits, so the definition's other flags stay the same from case to
        // case.
        Settings().flags = static_cast<int32_t>((Settings().flags & ~AIF_SIDE_MASK) | c.side);
        Object *robot = Robot(2, RoomCentre(2), c.playerParent ? Ship().handle : OBJECT_HANDLE_NONE);
        ASSERT_NE(robot, nullptr) << c.what;
        const AiRecord &r = *robot->ai;
        EXPECT_FLOAT_EQ(r.dodge_chance, c.dodge) << c.what;
        EXPECT_FLOAT_EQ(r.max_turn_rate, c.turn) << c.what;
        // The circle distance grows from 20 to 22 at difficulty 0 only; difficulty 4 leaves it at
        // 20.
        EXPECT_FLOAT_EQ(r.circle_distance, c.difficulty == 0 && !c.side ? 22.0f : 20.0f) << c.what;
        // A robot released by a ship ends up on the players' side and is still scaled. What spares
        // a robot from scaling is the side in its definition, not the one it gets from its parent.
        if (c.playerParent) {
            EXPECT_EQ(r.flags & AIF_SIDE_MASK, AIF_SIDE_PLAYERS) << c.what;
        }
        object_Remove(object_Slot(robot));
    }
}

TEST_F(AiSetUp, RecordStartsFromItsDefinition) {
    Settings().event_mask = 1 << 4;
    Settings().aiming[5] = 0.75f; // aggression
    Settings().sounds[1] = 7;
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    const AiRecord &r = *robot->ai;
    // Set-up adds a fixed group of events to those of the definition. Bit 4 is not in that group,
    // so its presence shows that the definition's mask was kept.
    EXPECT_EQ(r.event_mask, (1u << 4) | 0x01E30EA2u);
    EXPECT_FLOAT_EQ(r.aggression, 0.75f);
    EXPECT_EQ(r.sounds[1], 7);
    EXPECT_EQ(r.target, -1);
    EXPECT_EQ(r.awareness, 0.0f);
    EXPECT_FLOAT_EQ(r.seen_distance, 10000.0f);
    // The robot starts as if it had last seen its target 14 seconds ago at a great distance.
    EXPECT_FLOAT_EQ(r.last_seen_time, GameClock - 14.0f);
    EXPECT_FLOAT_EQ(r.last_alert_time, -1.0f);
    EXPECT_EQ(r.aux_state_byte, 255);
    // The timer is drawn at random, so only its range can be checked.
    EXPECT_GE(r.sense_timer, 3.0f);
    EXPECT_LE(r.sense_timer, 5.0f);
    // Every sample starts at the current shields, so comparing with an older one shows no loss on
    // a new robot.
    for (const AiSenseSample &s : r.history)
        EXPECT_FLOAT_EQ(s.shields, robot->shields);
    EXPECT_FLOAT_EQ(r.target_distance, 1.0f);
}

TEST_F(AiSetUp, RandomisedSpeedsRepeatFromASeed) {
    Settings().flags |= AIF_RANDOMISE;
    float first[3] = {};
    for (int pass = 0; pass < 2; pass++) {
        // Reseeding just before the robot is made gives both passes the same draws, so the second
        // pass must match the first exactly and not just closely.
        rnd_Seed(99);
        Object *robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        const AiRecord &r = *robot->ai;
        float values[3] = {r.max_velocity, r.max_delta_velocity, r.max_turn_rate};
        const float base[3] = {30.0f, 10.0f, 16384.0f};
        for (int i = 0; i < 3; i++) {
            // The draw moves each value by up to 8 percent, so a base of 30 stays between 27.6 and
            // 32.4; the extra 0.0001 allows for float rounding.
            EXPECT_LE(std::fabs(values[i] / base[i] - 1.0f), 0.0801f) << i;
            if (pass == 0)
                first[i] = values[i];
            else
                EXPECT_EQ(values[i], first[i]) << i;
        }
        object_Remove(object_Slot(robot));
    }
    // The three ratios to the base values would be equal if one draw were shared by all.
    EXPECT_FALSE(first[0] / 30.0f == first[1] / 10.0f && first[1] / 10.0f == first[2] / 16384.0f)
        << "each value has a draw of its own";
}

TEST_F(AiSetUp, StartingAnimationAndStateSound) {
    AnimState(*anim)[NUM_ANIMS_PER_CLASS] = Object_info[robotDef].anim;
    // State 2 runs from frame 5 to 9 and state 10 from frame 10 to 20, the latter with sound 3.
    // The ranges do not overlap, so the starting frame also tells which state was chosen.
    anim[0][2] = {5, 9, 2.0f, 0, 0};
    anim[0][10] = {10, 20, 1.5f, 3, 0};
    struct Case {
        const char *what;
        bool parent, matcen, state10;
        int state, next;
    };
    // Robots that are released or made begin in state 2 with state 10 to follow. Placed robots go
    // straight to state 10, or to state 0 if it has no frames; 255 means that no state follows.
    const Case cases[] = {
        {"released by a parent", true, false, true, 2, 10},
        {"made by a matter centre", false, true, true, 2, 10},
        {"placed in the level", false, false, true, 10, 255},
        {"without an alert animation", false, false, false, 0, 255},
    };
    for (const Case &c : cases) {
        // An end frame of 0 marks the animation as absent.
        anim[0][10].to = c.state10 ? 20 : 0;
        // Has to be set before the robot is made, because set-up reads it while making the robot.
        MatcenCreatingRobot = c.matcen;
        Object *robot = Robot(2, RoomCentre(2), c.parent ? Ship().handle : OBJECT_HANDLE_NONE);
        ASSERT_NE(robot, nullptr) << c.what;
        const AiRecord &r = *robot->ai;
        EXPECT_EQ(r.anim_state, c.state) << c.what;
        EXPECT_EQ(r.next_anim_state, c.next) << c.what;
        const ModelRender &pm = robot->rend.pm;
        // State 2 starts at its first frame, while state 10 may start anywhere in its range.
        if (c.state == 2) {
            EXPECT_EQ(pm.anim_frame, 5.0f) << c.what;
            EXPECT_EQ(pm.anim_flags, 2u) << c.what;
        } else if (c.state == 10) {
            EXPECT_GE(pm.anim_frame, 10.0f) << c.what;
            EXPECT_LE(pm.anim_frame, 20.0f) << c.what;
            EXPECT_EQ(pm.anim_flags, 1u) << c.what;
        }
        object_Remove(object_Slot(robot));
    }
    // This is a global, so it is cleared for the checks and tests that follow.
    MatcenCreatingRobot = false;

    // The state sound starts only for an object that is not the first of its slot.
    anim[0][10].to = 20;
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    // The slot is read before the loop overwrites the handle.
    int slot = object_Slot(robot);
    // A handle is the slot plus 2048 for each earlier use of it, so slot 5 gives 5 for its first
    // object and 2053 for its second. The same robot is set up again under each handle.
    for (ObjectHandle handle : {slot, slot + 2048}) {
        robot->handle = handle;
        ai_SetUpRobot(robot, 0, 4, 0);
        EXPECT_EQ(robot->ai->state_sound, handle < 2048 ? -1 : 3) << handle;
    }
}

TEST_F(AiSetUp, LevelStartMakesTheGuideRobots) {
    MakeGuideDefinition();
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    // These values and the active count below are made nonzero so that the level start is seen to
    // reset them.
    robot->ai->awareness = 80;
    robot->ai->target = Ship().handle;
    PlayerObject = &Ship();
    AiActiveRobotCount = 3;

    // Single player: one guide robot, dormant, beside the player.
    ai_SetUpLevelRobots();
    EXPECT_EQ(robot->ai->awareness, 0.0f);
    EXPECT_EQ(robot->ai->target, -1);
    EXPECT_EQ(AiActiveRobotCount, 0);
    Object *guide = object_FromHandle(GuideBotHandles[0]);
    ASSERT_NE(guide, nullptr);
    // The guide exists but is dormant, with its robot type kept in the saved type.
    EXPECT_EQ(guide->type, OBJ_DORMANT);
    EXPECT_EQ(guide->saved_type, OBJ_ROBOT);
    EXPECT_EQ(guide->id, 0);
    EXPECT_EQ(guide->room, Ship().room);
    EXPECT_EQ(guide->parent_handle, Ship().handle);
    for (int p = 1; p < MAX_PLAYERS; p++)
        EXPECT_EQ(GuideBotHandles[p], -1);

    // A server with guide robots allowed: one for each slot with a valid object.
    GameModeFlags = GM_NETWORK;
    Netgame->flags = NF_ALLOW_GUIDEBOT;
    Vector3 at = RoomCentre(3);
    // Gives player 3 an object, so that slots 0 and 3 are the ones expected to receive a guide.
    Players[3].object_index = static_cast<int16_t>(object_New(OBJ_PLAYER, 3, 3, &at, nullptr, -1));
    ASSERT_GE(Players[3].object_index, 0);
    ai_SetUpLevelRobots();
    for (int p = 0; p < MAX_PLAYERS; p++) {
        bool owned = p == 0 || p == 3;
        Object *bot = object_FromHandle(GuideBotHandles[p]);
        EXPECT_EQ(bot != nullptr, owned) << p;
        if (bot) {
            EXPECT_EQ(bot->parent_handle, Objects[Players[p].object_index].handle) << p;
        }
    }

    // A client makes none.
    NetIsClient = true;
    ai_SetUpLevelRobots();
    // The server pass left handles in slots 0 and 3, so this also shows that a client clears old
    // ones.
    for (int p = 0; p < MAX_PLAYERS; p++)
        EXPECT_EQ(GuideBotHandles[p], -1) << p;
}

TEST_F(AiSetUp, EnablingATreeStopsAtObjectsWithoutAi) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    ai_SetEnabledTree(robot, false);
    EXPECT_TRUE(robot->ai->flags & AIF_DISABLED);
    ai_SetEnabledTree(robot, true);
    EXPECT_FALSE(robot->ai->flags & AIF_DISABLED);
    // Nothing is checked afterwards; the call only has to return without using an AI record that
    // the ship does not have.
    ai_SetEnabledTree(&Ship(), false); // not AI-controlled: left alone
}
