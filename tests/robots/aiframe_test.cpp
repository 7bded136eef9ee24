// Robots that think and fight: the AI frame, steering, leading and firing, and the animation states.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "aiworld.h"
#include "core/errors/error.h"

// Robots are driven here through single AI steps or whole frames, and their velocity, animation
// state, goals and shots are checked afterwards. Settings and definitions are changed before a
// robot is made, while its AI record is changed afterwards. No physics step runs, so a test that
// needs the robot to travel moves it with Drift, and loops that need time to pass add
// FrameDuration to GameClock themselves. Loops that wait for an outcome have a frame limit, so a
// robot that never gets there fails the test instead of hanging it.
class AiFighting : public AiWorld {
  protected:
    // The flags and physics values go in after the base set-up and before any test makes its
    // robot.
    void SetUp() override {
        AiWorld::SetUp();
        Object_info[robotDef].flags |= 0x2; // flies
        Object_info[robotDef].phys_info.mass = 2.0f;
        Object_info[robotDef].phys_info.drag = 0.5f;
    }
    // Moves the robot by its velocity, as the physics step would.
    static void Drift(Object *o) { vec_ScaleAdd(&o->pos, &o->pos, &o->phys.velocity, FrameDuration); }
};

TEST_F(AiFighting, AwarenessFadesSlowlyThenFast) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    AiRecord &r = *robot->ai;
    // With target choice and the sighting event off, nothing should raise awareness while its
    // fading is measured.
    r.flags &= ~(AIF_CHOOSES_TARGETS);
    r.event_mask &= ~(1u << AIE_SAW_TARGET);
    r.awareness = 60;
    r.last_seen_time = r.last_heard_time = GameClock - 10;
    r.last_alert_time = GameClock - 10;
    ai_UpdateRobot(robot);
    // Ten seconds after the last stimulus the loss is slow: at 0.83 a second, 60 would last 72
    // seconds.
    EXPECT_NEAR(r.awareness, 60 - 0.8333333f * FrameDuration, 1e-4);
    // The clock is not advanced in the loop, so the robot stays 30 seconds past its last stimulus
    // throughout. There 60 runs out in about 3 seconds, some 20 a second; the tolerance allows for
    // whole frames.
    r.last_seen_time = r.last_heard_time = GameClock - 30;
    r.last_alert_time = GameClock - 30;
    int frames = 0;
    while (r.awareness > 0 && frames < 1000) {
        ai_UpdateRobot(robot);
        frames++;
    }
    EXPECT_NEAR(frames * FrameDuration, 3.0f, 0.06f);
}

TEST_F(AiFighting, AnIdleRobotBrakesAtItsRateOfChange) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    AiRecord &r = *robot->ai;
    r.awareness = 50;
    r.flags |= AIF_ALWAYS_THINKS;
    robot->phys.velocity = {20, 0, 0};
    ai_Move(robot);
    // Only one frame's worth of change is allowed. With a rate of 10 and a frame of 0.1 s, for
    // instance, 20 would become 19.
    EXPECT_NEAR(robot->phys.velocity.x, 20 - r.max_delta_velocity * FrameDuration, 1e-3);
}

TEST_F(AiFighting, PositionGoalWithoutRadiusComesToRest) {
    // A limit of 0 stands for no limit on the change of speed, so the robot must come to rest with
    // and without gradual braking.
    for (float maxDelta : {10.0f, 0.0f}) {
        Settings().movement[1] = maxDelta;
        Object *robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        AiRecord &r = *robot->ai;
        r.awareness = 50;
        r.flags |= AIF_ALWAYS_THINKS;
        r.circle_distance = 0;
        Vector3 to = robot->pos;
        to.x += 30;
        // The goal record is the room number followed by the three floats of the position, four
        // words in all. The floats are copied in as bytes, because an assignment would convert
        // them to integers.
        int32_t record[4] = {2};
        std::memcpy(&record[1], &to, sizeof to);
        ASSERT_EQ(ai_PlaceGoal(robot, 0x100000, record, 1, 1.0f, 0, -1, 0), 1);
        robot->ai->goals[1].close_range = 0;
        int frames = 0;
        while (robot->ai->goals[1].in_use && frames < 2000) {
            ai_Move(robot);
            // Checked on every frame, since the distance shrinks towards zero near the goal and a
            // division by it would show only there.
            EXPECT_TRUE(std::isfinite(robot->phys.velocity.x)) << maxDelta;
            Drift(robot);
            GameClock += FrameDuration;
            frames++;
        }
        EXPECT_FALSE(robot->ai->goals[1].in_use) << maxDelta;
        EXPECT_LE(vec_Distance(&robot->pos, &to), 0.2f + 1e-4f) << maxDelta;
        // The speed must be exactly 0 on arrival, not merely small, or the robot would drift on
        // after its goal has gone.
        EXPECT_EQ(robot->phys.velocity.x, 0.0f) << maxDelta;
        object_Remove(object_Slot(robot));
    }
}

TEST_F(AiFighting, LeadingTheTarget) {
    Object *robot = Robot(2);
    ASSERT_NE(robot, nullptr);
    robot->ai->lead_accuracy = 1.0f;
    Object &ship = Ship();
    ship.phys.velocity = {0, 0, 10};
    struct Case {
        int difficulty;
        float speed;
        bool leads;
    };
    // A shot of speed 5 still leads a ship moving at 10, because the ship crosses the line of fire
    // and only its speed along that line counts against the shot. Speed 0 gives no lead, and
    // neither does difficulty 0, even at full accuracy.
    for (const Case &c : {Case{2, 100, true}, Case{0, 100, false}, Case{2, 5, true}, Case{2, 0, false}}) {
        GameDifficulty = c.difficulty;
        Vector3 at;
        ai_PredictTargetPosition(robot, &ship, &at, c.speed);
        EXPECT_EQ(at.z != ship.pos.z, c.leads) << c.difficulty << " " << c.speed;
    }
    // A shot no faster than the ship recedes gives no lead.
    GameDifficulty = 2;
    ship.phys.velocity = {-50, 0, 0};
    Vector3 at;
    EXPECT_FALSE(ai_PredictTargetPosition(robot, &ship, &at, 40));
    // Without a lead the output still holds the ship's own position, so a caller can aim at it
    // regardless of the result.
    EXPECT_EQ(at.x, ship.pos.x);
}

TEST_F(AiFighting, FlinchingLocksOutFurtherFlinches) {
    for (float shields : {30.0f, 100.0f}) {
        Object *robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        robot->shields = shields;
        robot->ai->next_anim_state = 12;
        ai_ApplyAnimState(robot);
        // The lockout depends on the shields: 4.0 seconds at 30 and 4.3 at 100.
        EXPECT_NEAR(robot->ai->flinch_until - GameClock, shields < 50 ? 4.0f : 4.3f, 1e-4);
        EXPECT_EQ(robot->ai->anim_state, 12);
        // State 0, the idle one, is queued to follow the flinch.
        EXPECT_EQ(robot->ai->next_anim_state, 0);
        object_Remove(object_Slot(robot));
    }
}

TEST_F(AiFighting, MeleeStrikeOutOfReachIsOnlyAnnounced) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    AiRecord &r = *robot->ai;
    r.target = Ship().handle;
    r.melee_damage[0] = 10;
    for (float distance : {5.5f, 4.0f}) {
        Calls().clear();
        // The distance is written into the record while both objects stay where they are, so the
        // strike goes by this stored value and not by the positions.
        r.target_distance = distance;
        r.anim_state = 6;
        float shields = Ship().shields;
        ai_MeleeStrike(robot);
        EXPECT_EQ(CallCount(AIE_MELEE_ATTACK, robot->handle), 1) << distance;
        EXPECT_EQ(CallCount(AIE_MELEE_CONTACT, robot->handle), distance < 5 ? 1 : 0) << distance;
        if (distance > 5) {
            EXPECT_EQ(Ship().shields, shields);
        }
    }
}

TEST_F(AiFighting, FiringStatesWithoutWindUpFireAtOnce) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    BatteryDef &b = Object_info[robotDef].static_wb[0];
    // Start and fire frame are equal, which leaves no frames for a wind-up. The requested state 27
    // therefore turns into 28 and the shot leaves within the same call.
    b.anim_start_frame[0] = 10;
    b.anim_fire_frame[0] = 10;
    b.anim_end_frame[0] = 20;
    b.anim_time[0] = 1.0f;
    robot->ai->anim_battery = 0;
    int before = Shots();
    robot->ai->next_anim_state = 27;
    ai_ApplyAnimState(robot);
    EXPECT_EQ(robot->ai->anim_state, 28);
    EXPECT_GT(Shots(), before);
    EXPECT_EQ(robot->rend.pm.anim_start, 10.0f);
    EXPECT_EQ(robot->rend.pm.anim_end, 20.0f);
}

// A robot facing the player notices him, turns its guns on him and fires.
TEST_F(AiFighting, RobotsNoticeTurnAndFire) {
    Settings().ai_type = 2;
    Settings().aiming[0] = 0.0f; // ninety degrees either way
    PlayerObject = &Ship();
    Vector3 at = Ship().pos;
    at.x += 40;
    at.z += 20;
    Object *robot = Robot(1, at);
    ASSERT_NE(robot, nullptr);
    robot->ai->aggression = 0.5f;
    // The way to the player is (-0.89, 0, -0.45), and its dot product with this facing is about
    // 0.18, or 80 degrees. That is just inside the 90 allowed, so the robot can see him but has to
    // turn before it can fire.
    Vector3 f{-0.6f, 0, 0.8f}; // the player lies ahead and to the side
    Matrix3 m;
    mat_FromVectors(&m, &f, nullptr, nullptr);
    object_SetMatrix(robot, &m);
    for (int frame = 0; frame < 400 && Shots() == 0; frame++) {
        // The order matters: the robot must be listed as active before the tick, which in single
        // player reaches only listed robots, and the tick comes before the robot's own update.
        ai_ClearFrameCounts();
        ai_AddActiveRobot(object_Slot(robot));
        ai_NotifyAllFrame();
        ai_UpdateRobot(robot);
        GameClock += FrameDuration;
    }
    EXPECT_EQ(robot->ai->target, Ship().handle);
    // The frame tick alone gives 15, so a higher value shows that the robot noticed the player.
    EXPECT_GT(robot->ai->awareness, 15.0f);
    Vector3 to;
    vec_UnitDelta(&to, &Ship().pos, &robot->pos);
    // 0.93 is the cosine of about 22 degrees.
    EXPECT_GT(vec_Dot(&robot->orient.f, &to), 0.93f);
    EXPECT_GT(Shots(), 0);
}

// Data values of 0 that would divide by nothing: each has its defined outcome and no NaN reaches a velocity,
// a frame, an angle or an orientation.
TEST_F(AiFighting, DataValuesOfZero) {
    MakeGuideDefinition();
    auto Finite = [](const Object *o) {
        const float values[] = {o->phys.velocity.x, o->phys.velocity.y, o->phys.velocity.z,
                                o->orient.f.x,      o->orient.u.y,      o->rend.pm.anim_frame};
        for (float v : values)
            if (!std::isfinite(v)) return false;
        return true;
    };
    struct Case {
        const char *what;
        // Sets up one zero on a fresh robot and checks its direct outcome; the loop below then
        // looks for values that are not finite.
        std::function<void(Object *)> run;
    };
    const Case cases[] = {
        {"no change of speed: no limit on the change",
         [](Object *robot) {
             robot->ai->max_delta_velocity = 0;
             Vector3 ahead{1, 0, 0};
             ai_AccelerateToward(robot, &ahead, 1.0f);
             // Full speed is reached in a single call, where a limit above 0 would spread the
             // change over frames.
             EXPECT_FLOAT_EQ(robot->phys.velocity.x, robot->ai->max_velocity);
         }},
        {"a walker without a top speed: its idle animation stands",
         [this](Object *robot) {
             Object_info[robotDef].anim[3][0] = {0, 30, 3.0f, 0, 0};
             robot->movement_type = MT_WALKING;
             robot->ai->anim_class = 3;
             robot->ai->anim_state = 0;
             robot->ai->next_anim_state = 255;
             robot->ai->max_velocity = 0;
             ModelRender &pm = robot->rend.pm;
             pm.anim_start = 0, pm.anim_end = 30, pm.anim_time = 3.0f, pm.anim_frame = 5, pm.anim_flags = 1;
             ai_AnimateAndTime(robot, FrameDuration);
             // A frame's time has passed, yet the animation must neither advance from 5 nor turn
             // into NaN.
             EXPECT_EQ(pm.anim_frame, 5.0f);
         }},
        {"a target without mass or drag is led in a straight line",
         [this](Object *robot) {
             robot->ai->lead_accuracy = 1.0f;
             Object &ship = Ship();
             ship.phys.velocity = {0, 0, 10};
             ship.phys.thrust = {0, 0, 5};
             // The first pass has no mass, the second no drag. Thrust is set in both, so a
             // prediction that still used it would miss the straight line.
             for (int zero = 0; zero < 2; zero++) {
                 ship.phys.mass = zero == 0 ? 0.0f : 2.0f;
                 ship.phys.drag = zero == 1 ? 0.0f : 0.5f;
                 Vector3 at;
                 ASSERT_TRUE(ai_PredictTargetPosition(robot, &ship, &at, 100));
                 Vector3 u;
                 float d = vec_UnitDelta(&u, &ship.pos, &robot->pos);
                 // Flight time is the distance over the closing speed. For a ship that only
                 // crosses, 50 units at speed 100 give 0.5 s, and a ship moving at 10 is led by 5.
                 float t = d / (100 - vec_Dot(&u, &ship.phys.velocity));
                 EXPECT_NEAR(at.z, ship.pos.z + 10 * t, 1e-3f) << zero;
             }
         }},
        {"earlier shields of 0 measure no loss",
         [](Object *robot) {
             AiRecord &r = *robot->ai;
             r.fear = 0.9f;
             r.awareness = 50;
             robot->shields = 5;
             // Every sample is zeroed, so a loss measured as a share of earlier shields would
             // divide by 0. Despite a fear of 0.9 no goal may appear in slot 3.
             for (AiSenseSample &s : r.history)
                 s = AiSenseSample{};
             ai_DecideToFlee(robot);
             EXPECT_FALSE(r.goals[3].in_use);
         }},
        {"a guide robot as wide as its scan gets the full wall push",
         [this](Object *) {
             Vector3 at = RoomCentre(2);
             at.y = 5;
             Object *guide = Robot(2, at, OBJECT_HANDLE_NONE, 0);
             ASSERT_NE(guide, nullptr);
             guide->flags &= ~OF_POLYGON_MODEL;
             guide->size = 12; // the scan radius is 10
             guide->phys.velocity = {3, 0, 0};
             // Second 10 is not a multiple of 7, the seconds in which a guide robot's steering
             // near a wall is multiplied by ten.
             GameClock = 10.5f;
             Vector3 push{0, 0, 0};
             EXPECT_TRUE(ai_AvoidWalls(guide, &push));
             EXPECT_FLOAT_EQ(push.y, 0.9f);
             EXPECT_TRUE(std::isfinite(push.x) && std::isfinite(push.z));
             guide->flags |= OF_POLYGON_MODEL; // so that its model's arrays are given back
             object_Remove(object_Slot(guide));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Object *robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        // An ASSERT that fails inside a case leaves only that case's function, so the checks below
        // and the remaining cases still run.
        c.run(robot);
        EXPECT_TRUE(Finite(robot));
        // Further frames follow because a bad value may only show once later steps have worked
        // with it.
        for (int f = 0; f < 20; f++) {
            ai_UpdateRobot(robot);
            GameClock += FrameDuration;
        }
        EXPECT_TRUE(Finite(robot));
        object_Remove(object_Slot(robot));
    }
}
