// Robot goals: slots and their replacement, permanence, the current goal, conditions, the default goals and
// the immediate requests.
#include <gtest/gtest.h>

#include <map>

#include "aiworld.h"

// Goals are placed, retired and queried on one robot that the set-up makes anew for each test.
// Place hands a request to ai_PlaceGoal, whose result is the slot taken or -1, and the tests then
// read the slots in the robot's AI record. Levels 0 to 3 name their own slot, while level 100 asks
// for a free concurrent slot from 4 up. Animation and battery requests take no slot: they act at
// once and answer 0 or -1.
class AiGoals : public AiWorld {
  protected:
    Object *robot = nullptr;
    void SetUp() override {
        AiWorld::SetUp();
        robot = Robot(1);
        ASSERT_NE(robot, nullptr);
    }
    int Place(uint32_t type, int level, float priority, uint32_t flags = 0, int target = -1) {
        // The target goes into the first word and the rest stays zero, which serves goals aimed at
        // a room as well as those aimed at an object.
        int32_t record[8] = {target};
        return ai_PlaceGoal(robot, type, record, level, priority, flags, -1, 0);
    }
};

TEST_F(AiGoals, ConcurrentSlotsGiveWayToHigherPriorities) {
    // Six goals fill slots 4 to 9 with priorities 5, 3, 3, 9, 3 and 7. The lowest is 3, so another
    // 3 is refused, while a 4 takes slot 5, the first that holds a 3.
    for (float p : {5.0f, 3.0f, 3.0f, 9.0f, 3.0f, 7.0f})
        ASSERT_GE(Place(GOAL_DODGE, 100, p), 4);
    EXPECT_EQ(Place(GOAL_DODGE, 100, 3.0f), -1) << "equal priority does not replace";
    EXPECT_EQ(Place(GOAL_DODGE, 100, 4.0f), 5) << "the first of the lowest";
    EXPECT_FLOAT_EQ(robot->ai->goals[5].priority, 4.0f);
    // Priorities are held to 0..10,000.
    ai_RetireAllGoals(robot);
    EXPECT_EQ(Place(GOAL_DODGE, 100, 20000.0f), 4);
    EXPECT_EQ(robot->ai->goals[4].priority, 10000.0f);
    EXPECT_EQ(Place(GOAL_DODGE, 100, -3.0f), 5);
    EXPECT_EQ(robot->ai->goals[5].priority, 0.0f);
    // Each placed goal takes the next number.
    EXPECT_EQ(robot->ai->goals[5].unique, robot->ai->goals[4].unique + 1);
}

TEST_F(AiGoals, PermanentGoalsStayUntilRetiredSilently) {
    ASSERT_EQ(Place(GOAL_WANDER, 2, 1.0f, GF_PERMANENT), 2);
    AiGoal before = robot->ai->goals[2];
    // Neither the higher priority nor the different type gets past a permanent goal.
    EXPECT_EQ(Place(GOAL_GET_TO_ROOM, 2, 5.0f), -1);
    EXPECT_EQ(robot->ai->goals[2].type, before.type);
    EXPECT_EQ(robot->ai->goals[2].unique, before.unique);
    // Retiring with an event tells the scripts once but leaves a permanent goal in place; only the
    // silent -1 below frees it.
    ai_RetireGoal(robot, 2, AIE_GOAL_COMPLETE);
    EXPECT_TRUE(robot->ai->goals[2].in_use);
    EXPECT_EQ(CallCount(AIE_GOAL_COMPLETE, robot->handle), 1);
    ai_RetireGoal(robot, 2, -1);
    EXPECT_FALSE(robot->ai->goals[2].in_use);
    // A script that answers no keeps an ordinary goal too.
    ASSERT_EQ(Place(GOAL_WANDER, 1, 1.0f), 1);
    Answer() = 0;
    ai_RetireGoal(robot, 1, AIE_GOAL_FAILED);
    EXPECT_TRUE(robot->ai->goals[1].in_use);
}

TEST_F(AiGoals, OnlyEnabledRankedSlotsAreCurrent) {
    robot->ai->awareness = 50;
    ASSERT_EQ(Place(GOAL_GET_TO_ROOM, 100, 9000.0f), 4);
    EXPECT_EQ(ai_ActiveGoal(robot), -1) << "slot 4 is never current";
    ASSERT_EQ(Place(GOAL_GET_TO_ROOM, 0, 1.0f), 0);
    // Slots 0 and 2 hold equal priorities, and the higher slot wins. Slot 0 becomes current only
    // once slot 2 is disabled.
    ASSERT_EQ(Place(GOAL_GET_TO_ROOM, 2, 1.0f), 2);
    EXPECT_EQ(ai_ActiveGoal(robot), 2);
    // An awareness condition disables slot 2.
    int above = 80;
    // The value is passed by address, and its type goes with the kind of condition: an int for
    // awareness, a float for the age limit below. The robot's awareness of 50 is under the 80
    // asked for.
    ASSERT_EQ(ai_AttachGoalCondition(robot, 2, 4, &above, 1.0f, 0), 0);
    EXPECT_EQ(ai_ActiveGoal(robot), 0);
    // A dodge goal whose shot is gone stays enabled; another object goal does not.
    ASSERT_EQ(Place(GOAL_DODGE, 100, 1.0f, 0, 12345), 5);
    EXPECT_TRUE(ai_GoalEnabled(robot, 5));
    ASSERT_EQ(Place(GOAL_GET_TO_OBJECT, 3, 1.0f, 0, 12345), 3);
    EXPECT_FALSE(ai_GoalEnabled(robot, 3));
    // An age limit of 10 seconds frees the goal once it is older.
    float limit = 10.0f;
    ASSERT_EQ(ai_AttachGoalCondition(robot, 0, 14, &limit, 1.0f, 0), 0);
    GameClock += 10.0f;
    EXPECT_TRUE(ai_GoalEnabled(robot, 0));
    GameClock += 0.01f;
    // Asking is not free of side effects: the query that finds the goal too old also empties its
    // slot.
    EXPECT_FALSE(ai_GoalEnabled(robot, 0));
    EXPECT_FALSE(robot->ai->goals[0].in_use);
    EXPECT_TRUE(Calls().empty()) << "silently";
    // A sixth condition is refused.
    for (int k = 0; k < 5; k++)
        ai_AttachGoalCondition(robot, 4, 13, &limit, 0, 0);
    EXPECT_EQ(ai_AttachGoalCondition(robot, 4, 13, &limit, 0, 0), -1);
}

TEST_F(AiGoals, DefaultGoalsOfEachBehaviour) {
    struct Case {
        int behaviour;
        float circle;
        std::map<int, uint32_t> slots;
    };
    // Slots missing from a row must be empty. The same robot goes through all rows, so each
    // behaviour also has to clear what the one before left, permanent goals included. With a
    // circle distance of 0, behaviour 2 gets no keep-away goal.
    const Case cases[] = {
        {1, 20, {{1, GOAL_WANDER}}},
        {2, 20, {{1, GOAL_FACE_OBJECT}, {4, GOAL_KEEP_AWAY}}},
        {2, 0, {{1, GOAL_FACE_OBJECT}}},
        {3, 20, {{1, GOAL_GET_TO_ROOM}, {4, GOAL_KEEP_AWAY}}},
        {4, 20, {}},
        {5, 20, {}},
        {6, 20, {{1, GOAL_FACE_OBJECT}, {2, GOAL_GET_TO_OBJECT}, {4, GOAL_FOLLOW_TARGET}}},
    };
    for (const Case &c : cases) {
        robot->ai->circle_distance = c.circle;
        ai_SetDefaultGoals(robot, c.behaviour);
        for (int s = 0; s < AI_MAX_GOALS; s++) {
            auto it = c.slots.find(s);
            const AiGoal &g = robot->ai->goals[s];
            EXPECT_EQ(g.in_use == 1, it != c.slots.end()) << c.behaviour << " slot " << s;
            if (it != c.slots.end()) {
                EXPECT_EQ(g.type, it->second) << c.behaviour << " slot " << s;
            }
        }
    }
    // Behaviour 2 fights its target at circle distance, at the third speed factor, with the two conditions.
    robot->ai->circle_distance = 20;
    ai_SetDefaultGoals(robot, 2);
    const AiGoal &fight = robot->ai->goals[1];
    EXPECT_EQ(fight.flags & (GF_PERMANENT | GF_FOLLOWS_TARGET | 0xC0000000u),
              GF_PERMANENT | GF_FOLLOWS_TARGET | 0xC0000000u);
    EXPECT_EQ(fight.condition_count, 2);
    EXPECT_FLOAT_EQ(robot->ai->goals[4].close_range, 11.0f);
}

TEST_F(AiGoals, AnimationRequestsAreRefusedWhenTheyDoNotFit) {
    AnimState(*anim)[NUM_ANIMS_PER_CLASS] = Object_info[robotDef].anim;
    anim[0][0] = {0, 30, 3.0f, 0, 0};
    anim[0][14] = {40, 50, 1.0f, 0, 0};
    AiRecord &r = *robot->ai;
    ModelRender &pm = robot->rend.pm;
    r.anim_state = 0;
    r.next_anim_state = 255;
    pm.anim_start = 0;
    pm.anim_end = 30;
    pm.anim_time = 3.0f;
    pm.anim_frame = 0; // 3 s left
    uint8_t flinch = 12, fidget = 13, relax = 10;
    // A request is refused while too much of the running animation is left. Its 30 frames take 3
    // seconds, so frame 0 leaves 3 seconds and frame 10 leaves 20 / 30 * 3 = 2, which is accepted.
    EXPECT_EQ(ai_PlaceGoal(robot, GOAL_ANIM_STATE, &flinch, 100, 1.0f, 0, -1, 0), -1);
    pm.anim_frame = 10; // 2 s left
    EXPECT_EQ(ai_PlaceGoal(robot, GOAL_ANIM_STATE, &flinch, 100, 1.0f, 0, -1, 0), 0);
    EXPECT_EQ(r.next_anim_state, 12);
    // The time for the whole animation drops from 3 to 0.3 seconds, so the 20 frames left take 0.2
    // instead of 2.
    EXPECT_FLOAT_EQ(pm.anim_time, 0.3f) << "the rest of the animation hurries";
    EXPECT_EQ(ai_PlaceGoal(robot, GOAL_ANIM_STATE, &fidget, 100, 1.0f, 0, -1, 0), -1) << "a state is pending";
    r.next_anim_state = 29;
    EXPECT_EQ(ai_PlaceGoal(robot, GOAL_ANIM_STATE, &relax, 100, 1.0f, 0, -1, 0), -1);
    r.next_anim_state = 255;
    EXPECT_EQ(ai_PlaceGoal(robot, GOAL_ANIM_STATE, &relax, 100, 1.0f, 0, -1, 0), 0);
    EXPECT_EQ(r.next_anim_state, 10);
    // Battery indices outside 0..20 do nothing.
    uint8_t fire[4] = {21, 0, 0, 0};
    // 21 is the first index out of range. The request still answers 0, so the unchanged pending
    // state is what shows that nothing happened.
    EXPECT_EQ(ai_PlaceGoal(robot, GOAL_FIRE_BATTERY, fire, 100, 1.0f, 0, -1, 0), 0);
    EXPECT_EQ(r.next_anim_state, 10);
}
