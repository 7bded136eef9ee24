// Robot routes: the pool and its owners, segments and node access, the room search with its jitter, and the
// walk along a route forwards, backwards, back and forth and round again.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "aiworld.h"
#include "core/errors/error.h"
#include "robots/aigoal.h"
#include "robots/airoute.h"
#include "world/boa.h"

namespace {

class AiRoutes : public AiWorld {
  protected:
    // Rooms point straight into this array while the diamond is in place, so it has to outlive its
    // use by them.
    Portal diamond[4][2] = {};
    // A null entry means that the room was not changed, and TearDown then leaves it alone.
    Portal *saved[4] = {};
    int savedCount[4] = {};

    void SetUp() override {
        AiWorld::SetUp();
        // Starts each test with no pool route in use, so tests may count references and predict
        // which entry is handed out next.
        airoute_ResetPool();
        for (auto &row : RouteTable.portal_costs)
            for (float &c : row)
                c = 0;
    }
    void TearDown() override {
        // The rooms get their own portals back before the fixture, and the diamond array with it,
        // is destroyed.
        for (int r = 0; r < 4; r++)
            if (saved[r]) {
                Rooms[r].portals = saved[r];
                Rooms[r].portal_count = savedCount[r];
            }
        for (auto &row : RouteTable.portal_costs)
            for (float &c : row)
                c = 0;
        airoute_ResetPool();
        AiWorld::TearDown();
    }

    // Rooms 1 and 2 both lead from room 0 to room 3, every portal costing 10.
    void MakeDiamond() {
        // Row r lists the rooms behind portals 0 and 1 of room r, so portal 0 of room 0 leads to
        // room 1 and portal 1 to room 2. Call this once in a test, since a second call would save
        // the diamond as the original portals.
        const int links[4][2] = {{1, 2}, {0, 3}, {0, 3}, {1, 2}};
        for (int r = 0; r < 4; r++) {
            saved[r] = Rooms[r].portals;
            savedCount[r] = Rooms[r].portal_count;
            for (int p = 0; p < 2; p++) {
                // Copies the room's first portal as a template, so rooms 0 to 3 must each have one
                // already. The flags are cleared so that nothing set on the original affects the
                // search.
                diamond[r][p] = saved[r][0];
                diamond[r][p].flags = 0;
                diamond[r][p].connected_room = static_cast<int16_t>(links[r][p]);
                RouteTable.portal_costs[r][p] = 10;
            }
            Rooms[r].portals = diamond[r];
            Rooms[r].portal_count = 2;
        }
    }

    // A route of dynamic segments holding the given point counts, points along x in steps of 10.
    void Lay(Object *robot, const std::vector<int> &counts) {
        AiRouteState &route = robot->ai->route;
        // Gives up the segments of an earlier route before new ones are taken from the pool.
        airoute_ClearRouteState(&route);
        // The coordinate runs on across segments. Counts of 50, 50 and 3 give x from 0 to 490, 500
        // to 990 and 1000 to 1020.
        float x = 0;
        for (int n : counts) {
            // A failed assertion leaves only this helper, and the calling test goes on.
            ASSERT_TRUE(airoute_AddSegment(&route, robot->handle));
            int s = route.segment_count - 1;
            AiDynamicRoute &pool = AiRoutePool[route.source[s]];
            for (int i = 0; i < n; i++) {
                pool.points[i] = Vector3{x, 50, 50};
                pool.rooms[i] = 0;
                x += 10;
            }
            pool.count = static_cast<uint16_t>(n);
            // Counts must be at least 1, since 0 would wrap the last node to 65535.
            route.last_node[s] = static_cast<uint16_t>(n - 1);
        }
    }
    int Goal(Object *robot, uint32_t flags) {
        // Only the first element is -1; the other seven are zero.
        int32_t record[8] = {-1};
        int slot = ai_PlaceGoal(robot, GOAL_WANDER, record, 1, 50.0f, flags, -1, 0);
        // Ties the route to the goal by slot and by unique number, so that following the route
        // acts on this goal's flags. The tests lay the route first, because laying it clears the
        // route state.
        robot->ai->route.goal_slot = slot;
        robot->ai->route.goal_number = robot->ai->goals[slot].unique;
        return slot;
    }
    // Puts the robot just past the current node in the walking direction and follows one frame.
    void PassCurrent(Object *robot, float step) {
        Vector3 p;
        ASSERT_TRUE(airoute_NodePoint(&robot->ai->route, &p, nullptr));
        // Keeps the old position as that of the frame before, so each call looks like one frame's
        // movement to the node.
        robot->last_pos = robot->pos;
        robot->pos = Vector3{p.x + step, 50, 50};
        Vector3 direction;
        bool arrived;
        airoute_FollowRoute(robot, &direction, &arrived);
    }
};

TEST_F(AiRoutes, TheSearchJittersItsRoutesButReportsTheTrueCost) {
    MakeDiamond();
    std::set<int> middles;
    // Both ways cost the same, so a search without jitter would choose the same middle room for
    // every seed. Forty seeds are enough for the set to collect both rooms.
    for (int seed = 0; seed < 40; seed++) {
        rnd_Seed(seed);
        float cost = -1;
        ASSERT_TRUE(airoute_SearchRoomGraph(nullptr, 0, 3, &cost));
        ASSERT_EQ(AiRoomRouteCount, 3);
        EXPECT_EQ(AiRoomRoute[0], 0);
        EXPECT_EQ(AiRoomRoute[2], 3);
        middles.insert(AiRoomRoute[1]);
        // Each step counts the portal out of one room and the matching portal of the next, so two
        // steps cost 2 * (10 + 10) = 40.
        EXPECT_FLOAT_EQ(cost, 40.0f) << "both portals of both steps, without the jitter";
    }
    EXPECT_EQ(middles, (std::set<int>{1, 2})) << "close costs: either way";

    // A closed portal is never taken; a start that is its destination is a route of one room.
    RouteTable.portal_costs[0][0] = -1;
    // A negative cost closes a portal. With portal 0 of room 0 closed, the way through room 2 is
    // the only one left, whatever the jitter.
    for (int seed = 0; seed < 10; seed++) {
        rnd_Seed(seed);
        ASSERT_TRUE(airoute_SearchRoomGraph(nullptr, 0, 3, nullptr));
        EXPECT_EQ(AiRoomRoute[1], 2);
    }
    float cost = -1;
    ASSERT_TRUE(airoute_SearchRoomGraph(nullptr, 2, 2, &cost));
    EXPECT_EQ(AiRoomRouteCount, 1);
    EXPECT_FLOAT_EQ(cost, 0.0f);
    EXPECT_FALSE(airoute_SearchRoomGraph(nullptr, -1, 2, nullptr));
    EXPECT_FALSE(airoute_SearchRoomGraph(nullptr, 0, 5, nullptr)) << "a room not in use";
    // Closes the second portal of room 0 as well, so that the search fails rather than giving a
    // partial route.
    RouteTable.portal_costs[0][1] = -1;
    EXPECT_FALSE(airoute_SearchRoomGraph(nullptr, 0, 3, nullptr)) << "no way out of room 0";
}

TEST_F(AiRoutes, SegmentsComeFromThePoolAndGoBackToIt) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    Lay(robot, {50, 50, 3});
    AiRouteState &route = robot->ai->route;
    EXPECT_EQ(route.segment_count, 3);
    // Two more segments fill the route's five places. The named path is then refused as well, so
    // the limit counts segments of both kinds.
    ASSERT_TRUE(airoute_AddSegment(&route, robot->handle));
    ASSERT_TRUE(airoute_AddSegment(&route, robot->handle));
    EXPECT_FALSE(airoute_AddSegment(&route, robot->handle)) << "a sixth segment";
    EXPECT_FALSE(airoute_AddNamedPathSegment(&route, 0, 0, 1));
    // Clearing the route has to release every pool entry it held, and with no other route in use
    // all the counts return to zero.
    airoute_ClearRouteState(&route);
    for (const AiDynamicRoute &r : AiRoutePool)
        EXPECT_EQ(r.refs, 0);

    // A dry pool refuses; a route whose owner is gone is taken over.
    Object *other = Robot(2);
    ASSERT_NE(other, nullptr);
    int index = -1;
    // Takes the whole pool. Free entries are expected in order, so the eighth call gives entry 7
    // to the other robot.
    for (int i = 0; i < AI_ROUTE_POOL; i++)
        ASSERT_TRUE(airoute_AllocRoute(i == 7 ? other->handle : robot->handle, &index));
    // While both owners exist, no entry may be taken from them.
    EXPECT_FALSE(airoute_AllocRoute(robot->handle, &index));
    // Removing the robot makes its handle stale, and entry 7 is then the only one open to be taken
    // over.
    object_Remove(object_Slot(other));
    ASSERT_TRUE(airoute_AllocRoute(robot->handle, &index));
    EXPECT_EQ(index, 7);
    // The count starts again at 1 for the new owner and does not add to the old one.
    EXPECT_EQ(AiRoutePool[7].refs, 1);
    EXPECT_EQ(AiRoutePool[7].owner, robot->handle);
}

TEST_F(AiRoutes, NodeAccessCrossesSegmentsBothWays) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    Lay(robot, {50, 50, 3});
    AiRouteState &route = robot->ai->route;
    airoute_JumpToLastNode(&route);
    EXPECT_EQ(route.cur_segment, 2);
    EXPECT_EQ(route.cur_node, 2);
    int steps = 0;
    // The loop ends when a step back is refused at the first node. The route has 50 + 50 + 3 = 103
    // points, so 102 steps lead from the last to the first.
    while (airoute_StepBack(&route))
        steps++;
    EXPECT_EQ(steps, 102);
    EXPECT_TRUE(airoute_AtFirstNode(&route));
    // Stands on the first node of a middle segment, where the previous point belongs to another
    // segment. Looking at that point must not move the position, while stepping back must.
    route.cur_segment = 1;
    route.cur_node = 0;
    Vector3 p;
    ASSERT_TRUE(airoute_PrevNodePoint(&route, &p));
    EXPECT_FLOAT_EQ(p.x, 490.0f) << "the last point of segment 0";
    EXPECT_EQ(route.cur_segment, 1) << "the position is left alone";
    ASSERT_TRUE(airoute_StepBack(&route));
    EXPECT_EQ(route.cur_segment, 0);
    EXPECT_EQ(route.cur_node, 49);
}

TEST_F(AiRoutes, WalkingFollowsTheGoalsRouteFlags) {
    struct Case {
        const char *what;
        uint32_t flags;
    } cases[] = {{"backwards", GF_ROUTE_BACKWARDS},
                 {"back and forth", GF_ROUTE_REVERSES},
                 {"round again", GF_ROUTE_RESTARTS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Object *robot = Robot(1);
        ASSERT_NE(robot, nullptr);
        robot->movement_type = MT_WALKING; // no arrival steering: points are passed by position
        Lay(robot, {50, 3});
        int slot = Goal(robot, c.flags);
        ASSERT_GE(slot, 0);
        AiRouteState &route = robot->ai->route;
        if (c.flags & GF_ROUTE_BACKWARDS) {
            // The points are at x 500, 510 and 520 in segment 1. Three passes lead from node 2
            // over nodes 1 and 0 to node 49 of segment 0. The step of -5 puts the robot beyond
            // each point as seen when walking toward smaller x.
            airoute_JumpToLastNode(&route);
            for (int i = 0; i < 3; i++)
                PassCurrent(robot, -5);
            EXPECT_EQ(route.cur_segment, 0) << "from segment 1 into segment 0";
            EXPECT_EQ(route.cur_node, 49);
        } else {
            // The route has 53 points, so 52 passes from the first node reach the last one, and
            // the next pass goes over the end.
            for (int i = 0; i < 52; i++)
                PassCurrent(robot, 0);
            EXPECT_TRUE(airoute_AtLastNode(&route));
            PassCurrent(robot, 0);
            if (c.flags & GF_ROUTE_REVERSES) {
                EXPECT_TRUE(robot->ai->goals[slot].flags & GF_ROUTE_BACKWARDS) << "turned round at the end";
                // The turn leaves the last node current, so two passes lead from node 2 to node 0
                // of segment 1.
                PassCurrent(robot, 0);
                PassCurrent(robot, 0);
                EXPECT_EQ(route.cur_segment, 1);
                EXPECT_EQ(route.cur_node, 0);
                EXPECT_TRUE(robot->ai->goals[slot].in_use) << "it walks on, forever";
            } else {
                EXPECT_TRUE(airoute_AtFirstNode(&route)) << "started again";
                EXPECT_TRUE(robot->ai->goals[slot].in_use);
            }
        }
        // The walk may have changed the goal's flags and the route, so each case gets a new robot.
        object_Remove(object_Slot(robot));
    }
}

// With no route flags on the goal, passing the last point completes it, in contrast to the turning
// and restarting cases above.
TEST_F(AiRoutes, ThePassedLastNodeEndsTheGoal) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    robot->movement_type = MT_WALKING;
    Lay(robot, {2});
    int slot = Goal(robot, 0);
    ASSERT_EQ(ai_ActiveGoal(robot), slot);
    // Short of the first point: it steers toward it and stays.
    robot->pos = Vector3{-20, 50, 50};
    Vector3 direction;
    bool arrived;
    ASSERT_TRUE(airoute_FollowRoute(robot, &direction, &arrived));
    EXPECT_FLOAT_EQ(direction.x, 1.0f);
    EXPECT_EQ(robot->ai->route.cur_node, 0);
    // The two passes go over both points of the route, at x 0 and x 10.
    PassCurrent(robot, 0);
    PassCurrent(robot, 0);
    EXPECT_FALSE(robot->ai->goals[slot].in_use) << "the route's end completes the goal";
}

TEST_F(AiRoutes, ANamedPathIndexPastAByteSurvivesTheStoredRecord) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    AiRouteState &route = robot->ai->route;
    airoute_ClearRouteState(&route);
    ASSERT_TRUE(airoute_AddNamedPathSegment(&route, 299, 2, 7));
    // Has to lie within the segment's nodes 2 to 7, or the reader would refuse the record.
    route.cur_node = 3;
    uint8_t stored[AI_RECORD_BYTES];
    ai_WriteRecord(*robot->ai, stored);
    AiRecord back;
    ASSERT_TRUE(ai_ReadRecord(&back, stored));
    // If the high part were lost, 299 would come back as 43.
    EXPECT_EQ(back.route.source[0], 299);
    EXPECT_EQ(back.route.dynamic[0], 0);
    EXPECT_EQ(back.route.first_node[0], 2);
    EXPECT_EQ(back.route.last_node[0], 7);
    EXPECT_EQ(back.route.cur_node, 3);
}

} // namespace
