// Robot movement beside the goals: dodging shots, the push away from walls, attaching, walkers keeping
// apart and the rooms a wanderer picks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aiworld.h"
#include "objects/attach.h"
#include "objects/objinit.h"
#include "objects/physics.h"
#include "robots/aigoal.h"
#include "robots/aimove.h"
#include "world/boa.h"

class AiMoving : public AiWorld {
  protected:
    void SetUp() override {
        AiWorld::SetUp();
        Object_info[robotDef].flags |= 0x2; // flies
    }
    static void Drift(Object *o) { vec_ScaleAdd(&o->pos, &o->pos, &o->phys.velocity, FrameDuration); }
    // A robot the test moves as it likes: aware, always thinking.
    Object *Mover(int room, Vector3 at, int def = -1) {
        Object *o = Robot(room, at, OBJECT_HANDLE_NONE, def);
        if (!o) return nullptr;
        o->ai->awareness = 50;
        o->ai->flags |= AIF_ALWAYS_THINKS;
        return o;
    }
};

TEST_F(AiMoving, DodgesAwayFromTheLineOfFlight) {
    MakeGuideDefinition();
    struct Case {
        int def;     // -1 the sentry, 0 the guide robot
        float off;   // distance of the robot from the shot's line, as a fraction of the reach
        float ahead; // the robot's distance ahead of the shot
        bool dodges;
    };
    const Case cases[] = {{-1, 0.5f, 30, true}, {-1, 0.9f, 30, true},  {0, 0.5f, 30, true},
                          {0, 0.9f, 30, true},  {-1, 0.5f, -5, false}, {-1, 1.2f, 30, false}};
    for (const Case &c : cases) {
        Object *robot = Robot(2, RoomCentre(2), OBJECT_HANDLE_NONE, c.def < 0 ? robotDef : c.def);
        ASSERT_NE(robot, nullptr);
        Object *shot = Robot(2, RoomCentre(2));
        ASSERT_NE(shot, nullptr);
        bool guide = c.def == 0;
        float h = std::max(2 * robot->size + shot->size, 5.0f) + (guide ? 10.0f : 0.0f);
        shot->pos = robot->pos;
        shot->pos.z -= c.ahead;
        shot->pos.x -= c.off * h;
        shot->phys.velocity = {0, 0, 50};
        Vector3 sum{0, 0, 0};
        EXPECT_EQ(ai_DodgeObject(&sum, robot, shot), c.dodges) << c.def << " " << c.off << " " << c.ahead;
        if (c.dodges) {
            float e = std::max((1 - c.off) * 10.0f, 2.5f) * (guide ? 20.0f : 1.0f);
            EXPECT_NEAR(sum.x, e, 1e-3f) << c.def << " " << c.off;
            EXPECT_NEAR(robot->ai->dodge_vector.x, e, 1e-3f);
            EXPECT_GE(robot->ai->dodge_until, GameClock + 1.0f);
        } else {
            EXPECT_EQ(sum.x, 0.0f);
        }
        object_Remove(object_Slot(shot));
        object_Remove(object_Slot(robot));
    }
    // A weaker second shot while the dodge runs keeps the push but restarts the time.
    Object *robot = Robot(2);
    Object *shot = Robot(2);
    shot->pos = robot->pos;
    shot->pos.z -= 30;
    shot->phys.velocity = {0, 0, 50};
    shot->pos.x -= 0.1f;
    Vector3 sum{0, 0, 0};
    ASSERT_TRUE(ai_DodgeObject(&sum, robot, shot));
    Vector3 strong = robot->ai->dodge_vector;
    GameClock += 0.5f;
    shot->pos.x = robot->pos.x - 0.95f * std::max(2 * robot->size + shot->size, 5.0f);
    ASSERT_TRUE(ai_DodgeObject(&sum, robot, shot));
    EXPECT_EQ(robot->ai->dodge_vector.x, strong.x);
    EXPECT_GE(robot->ai->dodge_until, GameClock + 1.0f);
}

TEST_F(AiMoving, WallsPushMovingRobotsAway) {
    MakeGuideDefinition();
    Vector3 nearFloor = RoomCentre(2);
    nearFloor.y = 4; // the floor of room 2 is at 0
    // A robot standing still gets no push.
    Object *robot = Mover(2, nearFloor);
    ASSERT_NE(robot, nullptr);
    Vector3 sum{0, 0, 0};
    EXPECT_FALSE(ai_AvoidWalls(robot, &sum));
    robot->phys.velocity = {5, 0, 0};
    ASSERT_TRUE(ai_AvoidWalls(robot, &sum));
    EXPECT_GT(sum.y, 0.0f);
    EXPECT_NEAR(sum.x, 0.0f, 1e-4f);
    EXPECT_LE(sum.y, 0.9f + 1e-4f) << "no dangerous texture";
    // Away from every wall: nothing.
    robot->pos = RoomCentre(2);
    sum = Vector3{0, 0, 0};
    EXPECT_FALSE(ai_AvoidWalls(robot, &sum));
    object_Remove(object_Slot(robot));

    // A guide robot near a wall has its whole steering multiplied by ten in seconds 0, 7, 14 ...
    Object *guide = Mover(2, nearFloor, 0);
    ASSERT_NE(guide, nullptr);
    guide->phys.velocity = {5, 0, 0};
    for (float second : {0.5f, 7.5f, 14.5f, 15.5f}) {
        GameClock = second;
        Vector3 steer{1, 0, 0};
        ASSERT_TRUE(ai_AvoidWalls(guide, &steer)) << second;
        EXPECT_FLOAT_EQ(steer.x, second < 15 ? 10.0f : 1.0f) << second;
    }
}

TEST_F(AiMoving, AttachGoalsJoinTheObjectAndRestoreThePhysics) {
    struct Case {
        uint8_t mode; // 1 point to point, 2 by radius
        uint32_t type;
        bool joins;
    };
    for (const Case &c : {Case{2, GOAL_ATTACH, true}, Case{1, GOAL_ATTACH, true},
                          Case{2, GOAL_HAND_OVER, false}, Case{0, GOAL_ATTACH, false}}) {
        Calls().clear();
        Object *robot = Mover(2, RoomCentre(2));
        ASSERT_NE(robot, nullptr);
        object_SetModel(robot, hullModel, -1);
        robot->phys.flags = PHYS_SELF_LEVELS;
        Vector3 at = RoomCentre(2);
        at.x += 25;
        Object *load = Robot(2, at);
        ASSERT_NE(load, nullptr);
        object_SetModel(load, hullModel, -1);
        load->ai->flags |= AIF_DISABLED;
        uint8_t record[28] = {};
        int32_t handle = load->handle;
        float ratio = 1.0f;
        std::memcpy(record, &handle, 4);
        std::memcpy(record + 16, &ratio, 4);
        record[20] = c.mode;
        record[22] = 1; // the robot's point
        record[23] = 0; // the load's point
        int slot = ai_PlaceGoal(robot, c.type, record, 1, 1.0f, GF_PERMANENT, -1, 0);
        ASSERT_EQ(slot, 1);
        AiGoal &g = robot->ai->goals[slot];
        g.status |= AISB_CLOSE_RANGE;
        int frames = 0;
        for (; g.in_use && frames < 600; frames++) {
            ai_Move(robot);
            ASSERT_TRUE(std::isfinite(robot->phys.velocity.x));
            Drift(robot);
            GameClock += FrameDuration;
            if (g.in_use) {
                EXPECT_TRUE(robot->phys.flags & PHYS_PASSES_ROBOTS);
                EXPECT_EQ(robot->phys.flags & PHYS_SELF_LEVELS,
                          c.mode == 1 ? 0u : uint32_t(PHYS_SELF_LEVELS));
            }
        }
        EXPECT_FALSE(g.in_use) << "the permanent flag is dropped at the end, mode " << int(c.mode);
        EXPECT_EQ(robot->phys.flags, uint32_t(PHYS_SELF_LEVELS)) << int(c.mode);
        EXPECT_EQ(load->attach_parent == robot->handle, c.joins) << int(c.mode);
        EXPECT_EQ(CallCount(c.joins ? AIE_GOAL_COMPLETE : AIE_GOAL_FAILED, robot->handle), 1) << int(c.mode);
        if (!c.joins) {
            EXPECT_EQ(frames, 1) << "fails at once";
        }
        attach_DetachAll(robot);
        object_Remove(object_Slot(load));
        object_Remove(object_Slot(robot));
    }
}

TEST_F(AiMoving, WalkersStrafingApartKeepTheirDistance) {
    Object_info[robotDef].flags &= ~0x2;
    PlayerObject = &Ship();
    Object *robot = Mover(2, RoomCentre(2));
    ASSERT_NE(robot, nullptr);
    robot->movement_type = MT_WALKING;
    robot->ai->target = Ship().handle;
    robot->ai->seen_distance = 100;
    int32_t target[1] = {Ship().handle};
    ASSERT_EQ(ai_PlaceGoal(robot, GOAL_FACE_OBJECT, target, 1, 1.0f, 0, -1, 0), 1);
    robot->ai->goals[1].status |= AISB_CLOSE_RANGE;
    // The strafe of this second goes right or left: the other walker stands 10 units that way.
    // Walkers go left for "up" and right for "down".
    int k = static_cast<int>(std::floor(object_Slot(robot) + GameClock)) % 8;
    float side = k < 2 || k >= 6 ? 1.0f : -1.0f;
    Vector3 at = robot->pos;
    vec_ScaleAdd(&at, &at, &robot->orient.r, 10 * side);
    Object *other = Robot(2, at);
    ASSERT_NE(other, nullptr);
    other->movement_type = MT_WALKING;
    other->ai->flags |= AIF_DISABLED;
    ai_Move(robot);
    Vector3 away;
    vec_Sub(&away, &robot->pos, &other->pos);
    EXPECT_GT(vec_Dot(&robot->phys.velocity, &away), 0.0f) << "two thirds away, a third along the strafe";
    // Alone, the same robot strafes toward where the other stood.
    object_Remove(object_Slot(other));
    robot->phys.velocity = Vector3{0, 0, 0};
    ai_Move(robot);
    EXPECT_LT(vec_Dot(&robot->phys.velocity, &away), 0.0f);
}

TEST_F(AiMoving, WanderersGoOnlySoManyRoomsOfTheWay) {
    // Rooms 1 and 2 belong to another group: from room 0 the only other candidate is room 3.
    Rooms[1].flags |= 1u << ROOMF_GROUP_SHIFT;
    Rooms[2].flags |= 1u << ROOMF_GROUP_SHIFT;
    RouteTable.routes[0][3] = 1;
    RouteTable.routes[1][3] = 2;
    RouteTable.routes[2][3] = 3;
    Object *robot = Mover(0, RoomCentre(0));
    ASSERT_NE(robot, nullptr);
    struct Case {
        int fewest, most, room;
    };
    for (const Case &c : {Case{-1, -1, 3}, Case{2, 2, 2}, Case{1, 1, 1}, Case{5, 9, 3}, Case{0, 0, 0}})
        EXPECT_EQ(ai_PickWanderRoom(robot, nullptr, nullptr, -1, c.fewest, c.most, false, false), c.room)
            << c.fewest << ".." << c.most;
    // When every try fails the robot takes a joined room.
    EXPECT_EQ(ai_PickWanderRoom(robot, nullptr, nullptr, 3, -1, -1, false, false), 1);
    for (int r = 0; r < 3; r++)
        RouteTable.routes[r][3] = 0;
}

TEST_F(AiMoving, FlockingFriendsRepelCloseAndAlignAtSixteen) {
    Object *robot = Mover(2, RoomCentre(2));
    Object *other = Robot(2);
    ASSERT_NE(other, nullptr);
    Vector3 toward{1, 0, 0};
    struct Case {
        float distance, separation, alignment;
    };
    for (const Case &c : {Case{8, -2.0f, 0}, Case{10.5f, -1.0f, 0.25f}, Case{16, 0, 3.0f}, Case{23, 0, 0}}) {
        Vector3 sep{0, 0, 0}, align{0, 0, 0};
        ai_FlockSeparation(robot, c.distance, &toward, &sep);
        ai_FlockAlignment(robot, c.distance, other, &align);
        EXPECT_NEAR(sep.x, c.separation, 1e-4f) << c.distance;
        EXPECT_NEAR(vec_Magnitude(&align), c.alignment, 1e-4f) << c.distance;
    }
}
