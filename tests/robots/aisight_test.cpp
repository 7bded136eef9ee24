// Sides, perception, sight, target choice and neighbours.
#include <gtest/gtest.h>

#include <string>

#include "aiworld.h"
#include "objects/collide.h"
#include "world/boa.h"

// Checks how a robot tells enemies from friends, what it can perceive, whom it targets and which
// neighbours it notes. The tests share a pattern: place objects in numbered rooms, write AiRecord
// fields and globals such as GameClock and Players by hand, call one AI function, then read back
// the result. Looking and target choice run on the timers next_look_time and next_target_time, so
// a test makes them due, or moves the clock on, when it needs a fresh decision.
class AiSight : public AiWorld {
  protected:
    // Replaces just the bits under AIF_SIDE_MASK, so the robot's other AI flags survive and a side
    // of 0 leaves it neutral. The offset is added to 200: 10 puts the robot at x = 210. A failed
    // creation comes back as null, which the caller has to check.
    Object *SidedRobot(uint32_t side, float x) {
        Vector3 at = RoomCentre(2);
        at.x = 200.0f + x;
        Object *o = Robot(2, at);
        if (o) o->ai->flags = (o->ai->flags & ~AIF_SIDE_MASK) | side;
        return o;
    }
    // Points o's forward axis at the other object and leaves the roll to mat_FromVectors. The two
    // must stand at different points, since a zero vector has no direction to normalize.
    static void Face(Object *o, const Object *at) {
        Vector3 f;
        vec_Sub(&f, &at->pos, &o->pos);
        vec_Normalize(&f);
        Matrix3 m;
        mat_FromVectors(&m, &f, nullptr, nullptr);
        object_SetMatrix(o, &m);
    }
};

TEST_F(AiSight, HostilityAndAllianceBetweenSides) {
    // Neutral, players' side, hostile to all, own group, a second neutral, and the player's ship.
    Object *n = SidedRobot(0, 10), *p = SidedRobot(AIF_SIDE_PLAYERS, 30),
           *h = SidedRobot(AIF_SIDE_HOSTILE_ALL, 50);
    Object *g = SidedRobot(AIF_SIDE_OWN_GROUP, 70), *n2 = SidedRobot(0, 90);
    ASSERT_TRUE(n && p && h && g && n2);
    Object *s = &Ship();
    Object *objs[] = {n, p, h, g, s};
    Object *others[] = {n2, p, h, g, s};
    // Rows: the object; columns: the other (N P H G S). A second neutral stands in for N's own column.
    const char *hostile[] = {"01101", "10100", "11111", "00000", "10100"};
    // The tables are not opposites, and the order of the arguments matters. The players'-side
    // robot is both hostile to and allied with the hostile-to-all one (row 1, column 2 is '1' in
    // both), the neutral and the own-group robot are neither (row 0, column 3), and row 1 allies
    // with a neutral while row 0 does not ally back.
    const char *allied[] = {"10000", "11111", "00000", "00010", "01000"};
    for (int a = 0; a < 5; a++)
        for (int b = 0; b < 5; b++) {
            // Four objects appear in both lists, so their diagonal cells are skipped and the
            // characters there have no effect.
            if (objs[a] == others[b]) continue;
            EXPECT_EQ(ai_IsHostileTo(objs[a], others[b]), hostile[a][b] == '1') << "hostile " << a << b;
            EXPECT_EQ(ai_IsAlliedWith(objs[a], others[b]), allied[a][b] == '1') << "allied " << a << b;
        }
    // The own group turns only on its target; anyone turns on a robot that targets it.
    g->ai->target = s->handle;
    // Both directions were '0' in the hostile table; setting the target is what changes them.
    EXPECT_TRUE(ai_IsHostileTo(g, s));
    EXPECT_TRUE(ai_IsHostileTo(s, g));
    EXPECT_FALSE(ai_IsAlliedWith(s, g));
    // A peaceful robot counts as the own group.
    n2->ai->flags |= AIF_PEACEFUL;
    EXPECT_EQ(ai_SideCode(n2), uint32_t(SIDE_OWN_GROUP));
    EXPECT_FALSE(ai_IsHostileTo(n, n2));
}

TEST_F(AiSight, PlayersSidesFollowTeamsAndTheGameOption) {
    Vector3 at = RoomCentre(3);
    // The id of 1 ties this ship to Players[1], whose team the cases below set.
    int second = object_New(OBJ_PLAYER, 1, 3, &at, nullptr, -1);
    ASSERT_GE(second, 0);
    Object *a = &Ship(), *b = &Objects[second];
    struct Case {
        const char *what;
        uint32_t mode, flags;
        int teams, teamA, teamB;
        bool hostile;
    };
    // In the first three cases both ships are on team 0, so the mode and NF_PLAYER_SIDES decide.
    // The last two differ in teams alone: 0 against 1 is hostile, 1 against 1 is not.
    const Case cases[] = {
        {"single player", 0, 0, 1, 0, 0, true},
        {"cooperative", GM_NETWORK, 0, 1, 0, 0, false},
        {"every player a side", GM_NETWORK, NF_PLAYER_SIDES, 1, 0, 0, true},
        {"rival teams", GM_NETWORK, 0, 2, 0, 1, true},
        {"one team", GM_NETWORK, 0, 2, 1, 1, false},
    };
    for (const Case &c : cases) {
        GameModeFlags = c.mode;
        Netgame->flags = c.flags;
        NetTeamCount = c.teams;
        Players[0].team = static_cast<uint8_t>(c.teamA);
        Players[1].team = static_cast<uint8_t>(c.teamB);
        EXPECT_EQ(ai_IsHostileTo(a, b), c.hostile) << c.what;
        EXPECT_EQ(ai_IsHostileTo(b, a), c.hostile) << c.what;
    }
    // A robot a player released is on that player's side.
    GameModeFlags = 0;
    // The last case left a two-team network game behind, so mode and team count both go back
    // before the single-player checks.
    NetTeamCount = 1;
    Object *pet = Robot(1, RoomCentre(1), a->handle);
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(ai_SideCode(pet), 0x10001u);
    // Mode 0 with one team made these two ships hostile in the first case, so the dead flag
    // accounts for the opposite answer here.
    Players[0].flags |= PF_DEAD;
    EXPECT_FALSE(ai_IsHostileTo(a, b)) << "a dead player is on no side";
}

TEST_F(AiSight, CloakedShipsNeedSomethingToGiveThemAway) {
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    Object &ship = Ship();
    ASSERT_NE(ship.effect, nullptr);
    // The score of an uncloaked ship, against which the cloaked cases can be read.
    EXPECT_EQ(ai_TargetPerceptibility(robot, &ship), 3.0f);
    ship.effect->flags |= 0x1;
    struct Case {
        uint32_t player, effect;
        bool facing;
        float score;
    };
    // A headlight counts when the ship points it at the robot: 1.0 facing, 0.0 turned away. Taken
    // singly, the three clues score 1, 1 and 1.75, which would make 3.75, but together they are
    // expected to give 3.0, the same as no cloak.
    const Case cases[] = {
        {0, 0x1, false, 0.0f},
        {PF_AFTERBURNING, 0x1, false, 1.0f},
        {PF_HEADLIGHT, 0x1, false, 0.0f},
        {PF_HEADLIGHT, 0x1, true, 1.0f},
        {PF_AFTERBURNING | PF_HEADLIGHT, 0x1 | 0x8, true, 3.0f},
        {0, 0x1 | 0x8, false, 1.75f},
    };
    for (const Case &c : cases) {
        Players[0].flags = c.player;
        ship.effect->flags = c.effect;
        // The robot is put 20 units along +z from the ship, so a forward axis of +z faces it and
        // -z turns the ship's back on it.
        Vector3 f{0, 0, c.facing ? 1.0f : -1.0f};
        robot->pos = ship.pos;
        robot->pos.z += 20;
        Matrix3 m;
        mat_FromVectors(&m, &f, nullptr, nullptr);
        object_SetMatrix(&ship, &m);
        EXPECT_FLOAT_EQ(ai_TargetPerceptibility(robot, &ship), c.score) << c.player << " " << c.effect;
    }
    // Unperceived, the ship is neither seen nor chosen.
    Players[0].flags = 0;
    ship.effect->flags = 0x1;
    robot->pos = RoomCentre(1);
    robot->pos.x -= 30;
    Face(robot, &ship);
    robot->ai->target = ship.handle;
    // A sighting ten seconds old keeps a recent one from deciding the result, and the look is due
    // at once.
    robot->ai->last_seen_time = GameClock - 10;
    robot->ai->next_look_time = GameClock;
    ai_LookForTarget(robot);
    EXPECT_FALSE(robot->ai->state_bits & AISB_SEES_TARGET);
    robot->ai->flags |= AIF_SIDE_HOSTILE_ALL;
    robot->ai->next_target_time = GameClock;
    ai_ChooseTarget(robot);
    EXPECT_EQ(robot->ai->target, -1);
    ship.effect->flags = 0;
    // Choosing a target also puts off the next choice, so the timer has to be made due again
    // before the second call.
    robot->ai->next_target_time = GameClock;
    ai_ChooseTarget(robot);
    EXPECT_EQ(robot->ai->target, ship.handle);
}

TEST_F(AiSight, ASightingLastsWhileTheTargetStaysInView) {
    // Rays stop on robots and ships.
    uint8_t kinds[2] = {WallCollisionKinds[OBJ_ROBOT], WallCollisionKinds[OBJ_PLAYER]};
    WallCollisionKinds[OBJ_ROBOT] = WallCollisionKinds[OBJ_PLAYER] = 1;
    Object &ship = Ship();
    Vector3 at = ship.pos;
    at.x -= 40;
    Object *robot = Robot(1, at);
    ASSERT_NE(robot, nullptr);
    Face(robot, &ship);
    robot->ai->target = ship.handle;
    robot->ai->next_look_time = GameClock;
    ai_LookForTarget(robot);
    EXPECT_TRUE(robot->ai->state_bits & AISB_SEES_TARGET);
    EXPECT_EQ(CallCount(AIE_SAW_TARGET, robot->handle), 1);
    EXPECT_GE(robot->ai->awareness, 60.0f);
    // The distance is measured between surfaces, not centres: sizes of 4 and 3 would leave 33 of
    // the 40 units.
    EXPECT_NEAR(robot->ai->seen_distance, 40.0f - robot->size - ship.size, 1e-3);
    float next = robot->ai->next_look_time;
    EXPECT_LE(next, GameClock + 0.165f + 1e-4f);

    // Something between them blocks the next ray, but the sighting holds.
    at.x += 20;
    Object *crate = Robot(1, at);
    ASSERT_NE(crate, nullptr);
    // The next look was at most 0.165 s away, so one second is enough to make it due.
    GameClock += 1.0f;
    ai_LookForTarget(robot);
    EXPECT_TRUE(robot->ai->state_bits & AISB_SEES_TARGET);
    // Still one call: the event marks the start of a sighting and is not repeated while it holds.
    EXPECT_EQ(CallCount(AIE_SAW_TARGET, robot->handle), 1);
    EXPECT_GT(robot->ai->next_look_time, next);

    // Turned away, it no longer sees.
    Vector3 away{-1, 0, 0};
    Matrix3 m;
    mat_FromVectors(&m, &away, nullptr, nullptr);
    object_SetMatrix(robot, &m);
    // The clock has not moved since the previous call; turning its back on the ship, which lies
    // along +x, is enough to end the sighting.
    ai_LookForTarget(robot);
    EXPECT_FALSE(robot->ai->state_bits & AISB_SEES_TARGET);
    // WallCollisionKinds is global, so the values saved at the start go back.
    WallCollisionKinds[OBJ_ROBOT] = kinds[0];
    WallCollisionKinds[OBJ_PLAYER] = kinds[1];
}

TEST_F(AiSight, SightRangeDependsOnRoomAndAwareness) {
    // Sight reaches 800 units at difficulty 2, 500 for an unaware robot looking into another room; whether
    // the robot looked at all shows in its next look time.
    struct Case {
        const char *what;
        int room;
        float distance, awareness;
        bool looks;
    };
    // Awareness of 15 still gets the short range and 20 the long one. In the ship's own room
    // neither limit applies, so even an unaware robot looks at 900.
    const Case cases[] = {
        {"unaware, other room, 600", 3, 600, 0, false}, {"aware, other room, 600", 3, 600, 20, true},
        {"unaware, other room, 400", 3, 400, 0, true},  {"barely aware, other room, 600", 3, 600, 15, false},
        {"aware, other room, 900", 3, 900, 100, false}, {"unaware, same room, 900", 1, 900, 0, true},
    };
    Object &ship = Ship();
    for (const Case &c : cases) {
        Object *robot = Robot(c.room);
        ASSERT_NE(robot, nullptr);
        robot->pos = ship.pos;
        // Both sizes are added so that the gap between surfaces equals the case's distance.
        // Writing pos directly leaves the robot registered in c.room, which lets it count as being
        // in another room.
        robot->pos.x -= c.distance + robot->size + ship.size;
        Face(robot, &ship);
        robot->ai->target = ship.handle;
        robot->ai->awareness = c.awareness;
        robot->ai->last_seen_time = GameClock - 10;
        // The past time makes the look due and also serves as a marker: if it is unchanged
        // afterwards, the robot did not look.
        robot->ai->next_look_time = GameClock - 1;
        ai_LookForTarget(robot);
        EXPECT_EQ(robot->ai->next_look_time != GameClock - 1, c.looks) << c.what;
        object_Remove(object_Slot(robot));
    }
}

TEST_F(AiSight, OrdinaryRobotsTargetThePlayerOrHisGuideRobot) {
    PlayerObject = &Ship();
    Object *robot = Robot(2);
    Vector3 at = RoomCentre(1);
    at.z += 30;
    Object *guide = Robot(1, at);
    ASSERT_TRUE(robot && guide);
    ai_ChooseTarget(robot);
    EXPECT_EQ(robot->ai->target, Ship().handle);
    EXPECT_GE(robot->ai->next_target_time, GameClock + 4.0f);

    // While the ship is a ghost, the guide robot; without a guide robot, nobody.
    Ship().type = OBJ_GHOST;
    for (bool withGuide : {true, false}) {
        // Cleared so that a handle left by the previous pass cannot be taken for this pass's
        // choice.
        robot->ai->target = -1;
        GuideBotHandles[0] = withGuide ? guide->handle : -1;
        robot->ai->next_target_time = GameClock;
        ai_ChooseTarget(robot);
        EXPECT_EQ(robot->ai->target, withGuide ? guide->handle : -1) << withGuide;
    }
    // The ship must be a player again, or the last choice below could not return to it.
    Ship().type = OBJ_PLAYER;
    // A target that is gone is reported lost.
    robot->ai->target = Ship().handle + 2048;
    robot->ai->next_target_time = GameClock;
    ai_ChooseTarget(robot);
    // One call does both: it reports the lost target and picks the ship as the new one.
    EXPECT_EQ(CallCount(AIE_TARGET_LOST, robot->handle), 1);
    EXPECT_EQ(robot->ai->target, Ship().handle);
}

TEST_F(AiSight, NeighboursAreTheNearestTwoInView) {
    Settings().ai_type = 7; // a flocking flyer tracks friends within 100
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    robot->ai->flags |= AIF_TRACK_FRIENDS;
    Object *friends[3];
    // Offsets along z, the way the robot faces. The friend at -25 is nearer than the one at 40 but
    // stands behind, so the expected order is 20, then 40.
    const float offsets[3] = {40, 20, -25};
    for (int i = 0; i < 3; i++) {
        Vector3 at = robot->pos;
        at.z += offsets[i];
        friends[i] = Robot(1, at);
        ASSERT_NE(friends[i], nullptr);
    }
    ai_TrackNeighbours(robot);
    ASSERT_EQ(AiFriends.count, 2);
    // Entries hold object slots, not handles, and are sorted nearest first.
    EXPECT_EQ(AiFriends.entries[0].object, object_Slot(friends[1]));
    EXPECT_EQ(AiFriends.entries[1].object, object_Slot(friends[0]));
    EXPECT_NEAR(AiFriends.entries[0].distance, 20.0f - robot->size - friends[1]->size, 1e-3);
    EXPECT_FLOAT_EQ(AiFriends.entries[0].direction.z, 1.0f);
    EXPECT_EQ(AiEnemies.count, 0);
}

TEST_F(AiSight, NearestRobotMayBeABuilding) {
    // The nearest-room and nearest-object searches measure along the route tables, built as a level start
    // would.
    boa_RecomputeIfChanged();
    int def = objinfo_Alloc(OBJ_BUILDING, true, true, true);
    ASSERT_GE(def, 0);
    Object_info[def].render_handle = robotModel;
    Object *robot = Robot(1);
    Vector3 at = RoomCentre(2);
    int building = object_New(OBJ_BUILDING, def, 2, &at, nullptr, -1);
    ASSERT_TRUE(robot && building >= 0);
    // A search for OBJ_ROBOT accepts the building and passes over the searching robot itself.
    EXPECT_EQ(ai_NearestObjectOfKind(robot, OBJ_ROBOT, -1, false, -1), &Objects[building]);
    // With -1 as the last argument the search found the building; a value that matches nothing
    // gives null.
    EXPECT_EQ(ai_NearestObjectOfKind(robot, OBJ_ROBOT, -1, false, 12345), nullptr);
    Rooms[2].flags |= 0x1;
    EXPECT_EQ(ai_NearestRoomWithFlags(robot, 0x1), 2);
    // No room carries this flag, and the search answers -1 rather than a room number.
    EXPECT_EQ(ai_NearestRoomWithFlags(robot, 0x40000000), -1);
    EXPECT_FALSE(ai_AlwaysFalse(1, 2, 3, 4));
}
