// Robot turning: toward a direction, toward a whole orientation, and by the current goal's flags.
#include <gtest/gtest.h>

#include <cmath>

#include "aiworld.h"
#include "core/mem/mem.h"
#include "world/namedpath.h"

// Checks how a robot's orientation changes in one call of the turning functions: toward a full
// matrix, toward a direction, and as a goal's flags demand. Rates are in angle units per second,
// 65536 to a turn, and a frame lasts 0.05 s, so FAST allows 98304 units, one and a half turns, per
// call. Tests use it to see where a turn ends, and smaller rates to see how far one step goes. A
// new robot starts out facing +z, on which many expected values rest.
class AiTurning : public AiWorld {
  protected:
    // More than half a turn in one frame: every turn completes at once.
    static constexpr float FAST = 65536.0f * 30.0f;

    // The named paths are reset first, while the world of the base fixture still stands.
    void TearDown() override {
        namedpath_ResetAll();
        AiWorld::TearDown();
    }
    // The vector comes by value, so normalizing it leaves the caller's copy alone. It must have
    // some length.
    static Matrix3 Facing(Vector3 f, Vector3 up = {0, 1, 0}) {
        vec_Normalize(&f);
        Matrix3 m;
        mat_FromVectors(&m, &f, &up, nullptr);
        return m;
    }
    // Gives radians and divides by both lengths, so the vectors need not be unit length, just not
    // zero. The clamp matters because rounding can lift the cosine of equal directions slightly
    // above 1, where acos returns NaN.
    static float Angle(const Vector3 &a, const Vector3 &b) {
        float c = vec_Dot(&a, &b) / (vec_Magnitude(&a) * vec_Magnitude(&b));
        return std::acos(c > 1 ? 1 : c < -1 ? -1 : c);
    }
};

TEST_F(AiTurning, RotatingReachesTheWantedOrientationExactlyWithinAStep) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    Matrix3 wanted;
    mat_FromAngles(&wanted, 3000, 9000, 1500);
    // 3000, 9000 and 1500 make a length of about 9605 angle units; a frame turns rate x 0.05.
    float before = Angle(robot->orient.f, wanted.f);
    // 96050 units a second for 0.05 s is about 4802, half the way, so the call reports that it has
    // not arrived.
    EXPECT_FALSE(ai_RotateToward(robot, 9605.0f * 10.0f, &wanted));
    float after = Angle(robot->orient.f, wanted.f);
    EXPECT_LT(after, before);
    EXPECT_GT(after, 0.0f);
    EXPECT_NEAR(vec_Magnitude(&robot->orient.f), 1.0f, 1e-5);
    EXPECT_TRUE(ai_RotateToward(robot, FAST, &wanted));
    // Comparing the three axes also catches a wrong roll, which the forward axis alone would not
    // show.
    for (const auto &[got, want] :
         {std::pair{robot->orient.r, wanted.r}, std::pair{robot->orient.u, wanted.u},
          std::pair{robot->orient.f, wanted.f}}) {
        EXPECT_FLOAT_EQ(got.x, want.x);
        EXPECT_FLOAT_EQ(got.y, want.y);
        EXPECT_FLOAT_EQ(got.z, want.z);
    }
    // Reached already: true at once.
    EXPECT_TRUE(ai_RotateToward(robot, 1.0f, &wanted));
    // Step by step it gets there, never overshooting into a miss.
    Matrix3 start = Facing({0, 0, 1});
    object_SetMatrix(robot, &start);
    int frames = 0;
    // Each call turns up to 1000 units, so a way of about 9605 takes roughly ten calls. The cap of
    // 100 ends the loop if the robot never arrives.
    while (!ai_RotateToward(robot, 20000.0f, &wanted) && frames < 100)
        frames++;
    EXPECT_GT(frames, 3);
    EXPECT_LT(frames, 100);
}

TEST_F(AiTurning, NearlyFacingMeansNoTurn) {
    struct Case {
        float size, degrees;
        bool turns;
    };
    // The tolerance grows with the robot's size: 4 degrees off makes a robot of size 5 turn, but
    // not one of size 40.
    const Case cases[] = {{5, 0.8f, false}, {5, 4.0f, true}, {40, 4.0f, false}, {40, 6.0f, true}};
    for (const Case &c : cases) {
        Object *robot = Robot(1);
        ASSERT_NE(robot, nullptr);
        robot->size = c.size;
        robot->ai->flags &= ~AIF_TURNED;
        float r = c.degrees * 3.14159265f / 180.0f;
        Vector3 dir{std::sin(r), 0, std::cos(r)};
        ai_TurnTowardDirection(robot, &dir, FAST);
        EXPECT_EQ((robot->ai->flags & AIF_TURNED) != 0, c.turns) << c.size << " " << c.degrees;
        // The robot starts with a forward x of exactly 0, so any turn toward dir shows up in this
        // exact comparison.
        EXPECT_EQ(robot->orient.f.x != 0.0f, c.turns) << c.size << " " << c.degrees;
        object_Remove(object_Slot(robot));
    }
}

TEST_F(AiTurning, TurnsAreLimitedByTheRate) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    Vector3 right{1, 0, 0};
    // A quarter turn a second for 0.05 s: 4.5 degrees.
    ai_TurnTowardDirection(robot, &right, 16384.0f);
    EXPECT_NEAR(Angle(robot->orient.f, Vector3{0, 0, 1}), 4.5f * 3.14159265f / 180.0f, 1e-4);
    // A turn from +z to +x runs about the vertical axis, so up must not tilt.
    EXPECT_NEAR(robot->orient.u.y, 1.0f, 1e-5);
    Vector3 before = robot->orient.f;
    ai_TurnTowardDirection(robot, &right, 0.0f);
    EXPECT_NEAR(Angle(robot->orient.f, before), 0.0f, 1e-6) << "a rate of 0 never turns";
    ai_TurnTowardDirection(robot, &right, FAST);
    EXPECT_NEAR(robot->orient.f.x, 1.0f, 1e-6);
}

TEST_F(AiTurning, WalkersStayUpright) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    robot->movement_type = MT_WALKING;
    for (Vector3 dir :
         {Vector3{0, 0.7071f, 0.7071f}, Vector3{0.6f, -0.8f, 0}, Vector3{0.5f, 0.5f, -0.7071f}}) {
        // The vertical part of the direction is dropped: (0.6, -0.8, 0) should leave the walker
        // facing level along +x.
        ai_TurnTowardDirection(robot, &dir, FAST);
        EXPECT_NEAR(robot->orient.u.y, 1.0f, 1e-5);
        EXPECT_NEAR(robot->orient.f.y, 0.0f, 1e-5);
        if (dir.x != 0 || dir.z != 0) {
            Vector3 flat{dir.x, 0, dir.z};
            // The heading check passes over the first direction, whose flat part is +z, where the
            // robot already faces.
            if (vec_Magnitude(&flat) > 0.01f && dir.z != 0.7071f) {
                EXPECT_LT(Angle(robot->orient.f, flat), 1e-3);
            }
        }
    }
}

TEST_F(AiTurning, GoalFlagsChooseWhatTheRobotFaces) {
    struct Case {
        const char *what;
        uint32_t flags;
        Vector3 expected; // zero: unchanged
    };
    // The target's last position lies along +x, the velocity along -x, the goal's stored vectors along +y.
    const Case cases[] = {
        {"no orienting flag", 0x80, {1, 0, 0}},
        {"does not turn", GF_NO_TURN | GF_FACE_TARGET, {0, 0, 1}},
        {"faces the target", GF_FACE_TARGET, {1, 0, 0}},
        {"faces along the velocity", GF_FACE_VELOCITY, {-1, 0, 0}},
        {"turns to the stored vector", GF_TURN_TO_VECTOR, {0, 0.6f, 0.8f}},
        {"rotates to the stored frame", GF_ROTATE_TO_FRAME, {0, 0.6f, 0.8f}},
    };
    for (const Case &c : cases) {
        Object *robot = Robot(1);
        ASSERT_NE(robot, nullptr);
        robot->movement_type = MT_PHYSICS;
        AiRecord &r = *robot->ai;
        // With this rate one call completes the turn, so the result can be compared with the final
        // direction.
        r.max_turn_rate = FAST;
        r.awareness = 50;
        r.target = Ship().handle;
        r.last_target_pos = robot->pos;
        r.last_target_pos.x += 50;
        robot->phys.velocity = {-10, 0, 0};
        AiGoal &g = r.goals[1];
        g.in_use = 1;
        g.type = GOAL_GET_TO_ROOM;
        g.flags = c.flags;
        // Forward and up are unit vectors at right angles (0.6 x 0.8 - 0.8 x 0.6 = 0), so they
        // form a valid frame without correction.
        g.forward = {0, 0.6f, 0.8f};
        g.up = {0, 0.8f, -0.6f};
        ai_OrientForGoal(robot, 1);
        EXPECT_NEAR(robot->orient.f.x, c.expected.x, 1e-4) << c.what;
        EXPECT_NEAR(robot->orient.f.y, c.expected.y, 1e-4) << c.what;
        EXPECT_NEAR(robot->orient.f.z, c.expected.z, 1e-4) << c.what;
        // A new robot for each case brings the orientation back to +z, which the case that does
        // not turn relies on.
        object_Remove(object_Slot(robot));
    }
    // A script-steered orientation asks the robot's scripts.
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    robot->movement_type = MT_PHYSICS;
    robot->ai->goals[2] = AiGoal{};
    robot->ai->goals[2].in_use = 1;
    robot->ai->goals[2].flags = GF_ASK_SCRIPT_ORIENT;
    ai_OrientForGoal(robot, 2);
    EXPECT_EQ(CallCount(AIE_ORIENT_QUERY, -1), 1);
    EXPECT_EQ(CallCount(AIE_ORIENT_QUERY, robot->handle), 1);
    // Calling back() on an empty list is undefined, so the test stops here if no script was asked.
    ASSERT_FALSE(Calls().empty());
    // The goal's index is passed on to the script, so it can tell which goal is asking.
    EXPECT_EQ(Calls().back().slot, 2);
}

TEST_F(AiTurning, NamedPathOrientationBlendsItsNodes) {
    NamedPath &path = NamedPaths[5];
    path.used = 1;
    path.node_count = 3;
    path.nodes = static_cast<PathNode *>(mem_malloc(3 * sizeof(PathNode)));
    const Vector3 points[3] = {{110, 50, 50}, {150, 50, 50}, {190, 50, 50}};
    for (int i = 0; i < 3; i++)
        path.nodes[i] = PathNode{points[i], 1, 0, {1, 0, 0}, {0, 1, 0}};
    // Nodes 0 and 2 look along +x and node 1 along +z, so a blend between nodes 0 and 1 shows in
    // both x and z.
    path.nodes[1].forward = {0, 0, 1};
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    robot->movement_type = MT_PHYSICS;
    AiRecord &r = *robot->ai;
    r.max_turn_rate = FAST;
    r.route.segment_count = 1;
    r.route.source[0] = 5;
    r.route.first_node[0] = 0;
    r.route.last_node[0] = 2;
    // The robot is on its way to node 1, so the orientation is blended between nodes 0 and 1.
    r.route.cur_node = 1;
    r.goals[1].in_use = 1;
    r.goals[1].type = GOAL_NAMED_PATH;
    r.goals[1].flags = GF_PATH_ORIENT;
    // A quarter of the way from node 0 to node 1.
    robot->pos = {120, 50, 50};
    ai_OrientForGoal(robot, 1);
    // (120 - 110) / (150 - 110) = 0.25, so node 0 weighs 0.75 and node 1 0.25. The sum is not unit
    // length, which Angle allows for.
    Vector3 blend{0.75f, 0, 0.25f};
    EXPECT_LT(Angle(robot->orient.f, blend), 1e-3);
    // Past the current node: no turn this frame.
    Matrix3 held = robot->orient;
    robot->pos = {160, 50, 50};
    ai_OrientForGoal(robot, 1);
    // Exact equality is right here, because the orientation must be left untouched, not
    // recomputed.
    EXPECT_EQ(robot->orient.f.x, held.f.x);
    // Two nodes at one place leave the orientation as it is.
    path.nodes[0].position = path.nodes[1].position;
    robot->pos = {150, 50, 60};
    ai_OrientForGoal(robot, 1);
    EXPECT_EQ(robot->orient.f.z, held.f.z);
    // The distance between the nodes is now 0, and dividing by it would put NaN or infinity into
    // the matrix.
    EXPECT_TRUE(std::isfinite(robot->orient.f.x));
}
