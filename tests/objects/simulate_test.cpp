/*
 * Runs single objects through physics_Simulate and physics_Walk in a world of box-shaped rooms and
 * terrain, and compares where they end and how fast they move with values worked out by hand. A
 * test places an object with Mover or Walker, sets its physics fields and steps it with Frames or
 * Walks, which set the global frame length first. Level gravity, bounce textures, wind and face
 * textures are global state shared with the code under test, so objects and settings must be put
 * back where a later step would meet them. The rooms are 100 units wide and follow each other
 * along x, so room 1 spans x 100 to 200, with its floor at y 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "objects/objinit.h"
#include "objects/physics.h"
#include "objects/ship.h"
#include "objworld.h"
#include "robots/launch.h"
#include "world/fvi.h"
#include "world/loadlevel.h"
#include "world/terrain.h"

namespace {

// Base for the flying and the walking tests. Frame time, clock, level values and bounce textures
// are set to known values before a test and put back after it.
class Simulate : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        // Players made here are bare spheres: no ship left by another test gives them a model.
        ship_InitTable();
        physics_ResetLevelValues();
        FrameDuration = 0.1f;
        GameClock = 10.0f;
        // -1 means that an entry names no texture, so a floor bounces by its own flags unless a
        // test fills an entry.
        for (BounceTexture &b : bounce_textures)
            b = BounceTexture{-1, 1.0f};
    }
    void TearDown() override {
        FrameDuration = 0;
        GameClock = 0;
        physics_ResetLevelValues();
        for (BounceTexture &b : bounce_textures)
            b = BounceTexture{-1, 1.0f};
        ObjectWorld::TearDown();
    }
    // A physics mover of that type in a room (or cell), at a point, with no drag or mass unless given.
    static Object &Mover(int type, int room, Vector3 pos, float size = 2.0f) {
        // Place gives a valid object and the rest overrides it. Physics is zeroed before the two
        // defaults are set: bounces_left -1 does not run out, and restitution 1 keeps the full
        // speed. The move comes last because Place chose its own point.
        Object &obj = Objects[Place(type, room, size)];
        obj.movement_type = MT_PHYSICS;
        obj.control_type = CT_NONE;
        obj.phys = PhysicsInfo{};
        obj.phys.bounces_left = -1;
        obj.phys.restitution = 1;
        object_MoveTo(&obj, &pos, room, nullptr, 0);
        return obj;
    }
    // Stops early once the object is dead, so a dead object is not simulated further. last_pos is
    // stored before each step, and the clock moves after it. FrameDuration keeps the value t when
    // the call returns.
    static void Frames(Object &obj, int n, float t) {
        FrameDuration = t;
        for (int i = 0; i < n && !(obj.flags & OF_DEAD); i++) {
            obj.last_pos = obj.pos;
            physics_Simulate(&obj);
            GameClock += t;
        }
    }
    static bool Finite(const Vector3 &v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    // The floor of room 1 takes a texture with these flags.
    void FloorTexture(uint32_t flags) {
        int t = gametexture_AllocSlot();
        ASSERT_GE(t, 0);
        GameTextures[t].flags = flags;
        floorTexture = t;
        Rooms[1].faces[4].texture = static_cast<int16_t>(t); // the y = 0 face
    }
    int floorTexture = -1;
};

// One second of flight under constant thrust at a constant turn rate, split five ways, ends in one place at
// one speed; the heading differs only by each frame's truncation to a whole angle unit.
TEST_F(Simulate, FrameSplitTable) {
    Vector3 endPos{}, endVel{};
    int endHeading = 0;
    // The single long frame must come first: its result is the reference for the finer splits.
    for (int frames : {1, 7, 30, 60, 144}) {
        SCOPED_TRACE(frames);
        Object &obj = Mover(OBJ_ROBOT, 1, RoomCentre(1));
        obj.phys.mass = 2;
        obj.phys.drag = 0.5f;
        obj.phys.flags = PHYS_THRUST_DRIVEN;
        obj.phys.velocity = {4, 0, -2};
        obj.phys.thrust = {3, -1, 2};
        obj.phys.angular_velocity = {0, 3000, 0};
        Vector3 start = obj.pos;
        Frames(obj, frames, 1.0f / frames);
        Vector3 moved;
        vec_Sub(&moved, &obj.pos, &start);
        AngleSet a;
        mat_ToAngles(&a, &obj.orient);
        if (frames == 1) {
            endPos = moved;
            endVel = obj.phys.velocity;
            endHeading = a.h;
            // The speed tends to thrust / drag = 3 / 0.5 = 6 and closes the gap at the rate drag /
            // mass = 0.25. Starting at 4, one second gives 6 - 2 x 0.7788, about 4.44, however
            // many frames it takes.
            EXPECT_NEAR(endVel.x, 6 + (4 - 6) * std::exp(-0.25), 1e-4) << "thrust / drag, approached exactly";
        }
        EXPECT_NEAR(moved.x, endPos.x, 1e-3);
        EXPECT_NEAR(moved.y, endPos.y, 1e-3);
        EXPECT_NEAR(moved.z, endPos.z, 1e-3);
        EXPECT_NEAR(obj.phys.velocity.x, endVel.x, 1e-3);
        EXPECT_NEAR(obj.phys.velocity.z, endVel.z, 1e-3);
        // Each frame may lose a fraction of a unit when the turn is cut to a whole number, so the
        // allowance grows with the number of frames.
        EXPECT_LE(std::abs(a.h - endHeading), frames) << "at most a unit a frame";
        EXPECT_EQ(obj.room, 1);
        // The next object starts at the same point and would collide with this one if it stayed.
        object_Remove(object_Slot(&obj));
    }
}

TEST_F(Simulate, ThrustNeedsDragAndGravityNeedsMass) {
    Object &dragless = Mover(OBJ_ROBOT, 1, RoomCentre(1));
    dragless.phys.flags = PHYS_THRUST_DRIVEN | PHYS_GRAVITY;
    dragless.phys.mass = 2;
    dragless.phys.thrust = {50, 0, 0};
    Frames(dragless, 1, 0.1f);
    EXPECT_FLOAT_EQ(dragless.phys.velocity.x, 0) << "no drag: thrust never acts";
    // The mass multiplies the acceleration here instead of cancelling out: mass 2 falls twice as
    // fast as mass 1.
    EXPECT_NEAR(dragless.phys.velocity.y, DEFAULT_LEVEL_GRAVITY * 2 * 0.1f, 1e-4)
        << "gravity times mass, as an acceleration";

    Object &massless = Mover(OBJ_ROBOT, 2, RoomCentre(2));
    massless.phys.flags = PHYS_GRAVITY;
    massless.phys.drag = 1;
    // Three frames, so a speed gained in one would show as movement in the next. A mass of 0 makes
    // gravity vanish rather than divide by zero.
    Frames(massless, 3, 0.1f);
    EXPECT_FLOAT_EQ(massless.phys.velocity.y, 0);
    EXPECT_FLOAT_EQ(massless.pos.y, RoomCentre(2).y);
}

TEST_F(Simulate, StillObjectsRestAndTheAiCanAskForOneStep) {
    Object &obj = Mover(OBJ_ROBOT, 1, RoomCentre(1));
    // Set by hand so the next check can see the still frame clear it.
    obj.flags |= OF_MOVED;
    Frames(obj, 1, 0.1f);
    EXPECT_TRUE(obj.flags & OF_AT_REST);
    EXPECT_FALSE(obj.flags & OF_MOVED);
    Frames(obj, 1, 0.1f);
    // OF_AT_REST marks the moment of coming to rest and is not a lasting state, so code that needs
    // it must read it on that frame.
    EXPECT_FALSE(obj.flags & OF_AT_REST) << "at rest only on the frame it came to rest";

    Rooms[1].wind = {1, 0, 0};
    // Wind works through mass and drag, both of which were 0 until now.
    obj.phys.mass = obj.phys.drag = 1;
    Frames(obj, 1, 0.1f);
    EXPECT_GT(obj.phys.velocity.x, 0) << "a windy room moves what is still";
    // The wind belongs to the room, not to the object.
    Rooms[1].wind = {0, 0, 0};
}

TEST_F(Simulate, BadInputTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The initialisers follow this order: velocity, thrust, mass, drag, frame time, position. In
    // the last two rows a sphere of radius 2 starts in contact, first with the floor, then with
    // floor and two walls at once.
    struct Case {
        const char *what;
        Vector3 velocity, thrust;
        float mass, drag, t;
        Vector3 pos;
    } cases[] = {
        {"not-a-number velocity", {nan, 1, 0}, {0, 0, 0}, 1, 1, 0.1f, {150, 50, 50}},
        {"infinite thrust", {0, 0, 0}, {inf, 0, 0}, 1, 1, 0.1f, {150, 50, 50}},
        {"mass 0", {5, 0, 0}, {1, 0, 0}, 0, 1, 0.1f, {150, 50, 50}},
        {"negative mass and drag", {5, 0, 0}, {1, 0, 0}, -2, -3, 0.1f, {150, 50, 50}},
        {"no frame time", {5, 0, 0}, {1, 0, 0}, 1, 1, 0, {150, 50, 50}},
        {"a second", {5, -300, 0}, {1, 0, 0}, 1, 1, 1, {150, 50, 50}},
        {"an age", {5, -300, 7}, {1e30f, 0, 0}, 1, 1, 1e30f, {150, 50, 50}},
        {"not-a-number frame time", {5, 0, 0}, {1, 0, 0}, 1, 1, nan, {150, 50, 50}},
        {"pressed into the floor", {0, -40, 0}, {0, 0, 0}, 1, 0, 0.1f, {150, 2, 50}},
        {"no motion at all into a corner", {0, -1e-5f, 0}, {0, 0, 0}, 1, 1, 0.1f, {102, 2, 2}},
    };
    // Both types run because a player takes other paths than a robot when it meets a wall.
    for (int type : {OBJ_ROBOT, OBJ_PLAYER}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Object &obj = Mover(type, 1, c.pos);
            obj.phys.flags = PHYS_THRUST_DRIVEN | PHYS_GRAVITY;
            obj.phys.velocity = c.velocity;
            obj.phys.thrust = c.thrust;
            obj.phys.mass = c.mass;
            obj.phys.drag = c.drag;
            // Three frames give a bad value time to spread from speed to position, or from one
            // frame into the next.
            Frames(obj, 3, c.t);
            // The test does not say where the object must be, just that nothing has become
            // infinite or not-a-number and that it is still in a room.
            EXPECT_TRUE(Finite(obj.pos));
            EXPECT_TRUE(Finite(obj.phys.velocity));
            EXPECT_TRUE(Finite(obj.orient.f));
            EXPECT_NE(obj.room, -1);
            object_Remove(object_Slot(&obj));
        }
    }
}

TEST_F(Simulate, SlidingAlongAWall) {
    // A robot grazing the floor loses the speed into it; a player keeps the mean of old and new speed.
    Object &robot = Mover(OBJ_ROBOT, 1, {120, 4, 50});
    robot.phys.velocity = {10, -10, 0};
    Frames(robot, 1, 0.5f);
    EXPECT_NEAR(robot.phys.velocity.x, 10, 1e-3);
    EXPECT_NEAR(robot.phys.velocity.y, 0, 0.05);
    EXPECT_NEAR(robot.pos.y, 2, 0.05);

    Object &player = Mover(OBJ_PLAYER, 2, {220, 4, 50});
    player.phys.velocity = {10, -10, 0};
    Frames(player, 1, 0.5f);
    // The slide alone would leave 10 of the original 14.14. A player gets the mean, about 12.07,
    // along the new direction, so grazing a wall costs it less speed.
    EXPECT_NEAR(vec_Magnitude(&player.phys.velocity), (std::sqrt(200.0f) + 10) / 2, 0.05);
    EXPECT_GT(player.phys.velocity.y, -0.01f);
}

TEST_F(Simulate, PressedAgainstAWallARobotPushesOff) {
    Object &robot = Mover(OBJ_ROBOT, 1, {150, 2, 50});
    robot.phys.velocity = {0, -10, 0};
    Frames(robot, 1, 0.1f);
    // The slide removes slightly more than the speed into the floor: -10 + 10 x 1.001 = 0.01. The
    // push of 1 is added to that.
    EXPECT_NEAR(robot.phys.velocity.y, 1.01f, 0.005)
        << "1 unit a second off the floor, past the slide's 0.001";
    Object &weapon = Mover(OBJ_CLUTTER, 2, {250, 2, 50});
    weapon.phys.velocity = {0, -10, 0};
    Frames(weapon, 1, 0.1f);
    // The slide's own 0.01 is allowed for; the push of 1 would break the limit.
    EXPECT_LT(weapon.phys.velocity.y, 0.02f) << "clutter does not push off walls";
}

TEST_F(Simulate, BouncyTexturesThrowPlayersAndMirrorRobots) {
    FloorTexture(0x20);
    Object &player = Mover(OBJ_PLAYER, 1, {150, 6, 50});
    player.phys.velocity = {0, -10, 0};
    Frames(player, 1, 1.0f);
    // -10 + 2 x 10 x 2.0 = 30, so a player leaves the floor three times as fast as it came.
    EXPECT_NEAR(player.phys.velocity.y, 30, 0.05) << "2 x the normal speed x 2.0 off the floor";
    Object &robot = Mover(OBJ_ROBOT, 1, {130, 6, 30});
    robot.phys.velocity = {0, -10, 0};
    Frames(robot, 1, 1.0f);
    // A plain mirror: the same speed with the sign turned, without the factor a player gets.
    EXPECT_NEAR(robot.phys.velocity.y, 10, 0.05);

    // A texture in the level's bounce table throws players by its own factor.
    bounce_textures[1] = BounceTexture{floorTexture, 3.0f};
    Object &listed = Mover(OBJ_PLAYER, 1, {170, 6, 70});
    listed.phys.velocity = {0, -10, 0};
    Frames(listed, 1, 1.0f);
    EXPECT_NEAR(listed.phys.velocity.y, 50, 0.05);
}

TEST_F(Simulate, BouncesRunOutOnTheThirdWithTwoLeft) {
    for (int left : {2, -1}) {
        SCOPED_TRACE(left);
        Object &obj = Mover(OBJ_ROBOT, 1, RoomCentre(1));
        obj.phys.flags = PHYS_BOUNCES;
        obj.phys.mass = 1;
        obj.phys.bounces_left = left;
        // The centre can move 48 units up or down from the middle. The first contact comes after
        // 0.24 s and later ones 0.48 s apart, so 3 seconds hold six contacts, enough to tell a
        // limited count from an unlimited one.
        obj.phys.velocity = {0, 200, 0};
        int flips = 0;
        for (int f = 0; f < 60 && !(obj.flags & OF_DEAD); f++) {
            float before = obj.phys.velocity.y;
            Frames(obj, 1, 0.05f);
            // A bounce is seen as a change of sign between two frames; at this speed a 0.05 s
            // frame holds no more than one.
            if ((before > 0) != (obj.phys.velocity.y > 0)) flips++;
        }
        if (left == 2) {
            EXPECT_TRUE(obj.flags & OF_DEAD);
            EXPECT_EQ(flips, 3) << "two bounces survived, the third ends it";
        } else {
            EXPECT_FALSE(obj.flags & OF_DEAD);
            EXPECT_GT(flips, 4);
            // The value -1 is not counted down. If it were, the object would in time look as if it
            // had a limit.
            EXPECT_EQ(obj.phys.bounces_left, -1);
        }
        object_Remove(object_Slot(&obj));
    }
}

TEST_F(Simulate, ClutterStopsOrRollsOnTheFloor) {
    Object &slow = Mover(OBJ_CLUTTER, 1, {130, 2.5f, 50});
    slow.phys.flags = PHYS_BOUNCES | PHYS_GRAVITY;
    slow.phys.mass = 1;
    slow.phys.drag = 0.01f;
    slow.phys.velocity = {1, -1, 0};
    slow.phys.angular_velocity = {100, 0, 0};
    // Takes gravity out of the sum while the object still carries the flag, so the check for the
    // flag being given back stays meaningful. TearDown resets the level value.
    LevelGravity = 0;
    Frames(slow, 1, 1.0f);
    // Half a second of fall brings the sphere to the floor. At about 1.4 units a second it is too
    // slow to go on, so both motion and spin end.
    EXPECT_FLOAT_EQ(vec_Magnitude(&slow.phys.velocity), 0);
    EXPECT_FLOAT_EQ(vec_Magnitude(&slow.phys.angular_velocity), 0);
    EXPECT_EQ(slow.phys.flags & (PHYS_GRAVITY | PHYS_BOUNCES), PHYS_GRAVITY | PHYS_BOUNCES) << "given back";
    EXPECT_NEAR(slow.phys.drag, 0.01f, 1e-6);

    Object &fast = Mover(OBJ_CLUTTER, 2, {230, 2.5f, 50});
    fast.phys.flags = PHYS_BOUNCES;
    fast.phys.velocity = {5, -1, 0};
    Frames(fast, 1, 1.0f);
    float speed = vec_Magnitude(&fast.phys.velocity);
    EXPECT_GT(fast.phys.velocity.y, 0) << "reflected off the floor";
    // Rolling without slipping: speed over the circumference of a radius 2 sphere gives turns a
    // second, times 65535 for angle units. A speed of 5.1 would give about 26,600.
    EXPECT_NEAR(vec_Magnitude(&fast.phys.angular_velocity), speed * 65535 / (2 * 3.14159265f * 2), 1);
    // The motion lies in x and y and the floor's normal is y, so their cross product points along
    // z.
    EXPECT_GT(std::fabs(fast.phys.angular_velocity.z), std::fabs(fast.phys.angular_velocity.x))
        << "about the axis of v x n";
}

TEST_F(Simulate, TargetsAndNoCollisions) {
    Object &homer = Mover(OBJ_ROBOT, 1, RoomCentre(1));
    homer.phys.flags = PHYS_TO_TARGET;
    homer.phys.velocity = {10, 0, 0};
    homer.phys.target_position = {155, 50, 50};
    Frames(homer, 1, 1.0f);
    // The full step of 10 would reach 160, past the target at 155. The object does not land on the
    // point: it stays at 150, loses its speed and gives up the flag.
    EXPECT_FLOAT_EQ(homer.pos.x, 150) << "stops short of the point";
    EXPECT_FLOAT_EQ(homer.phys.velocity.x, 0);
    EXPECT_FALSE(homer.phys.flags & PHYS_TO_TARGET);

    Object &ghost = Mover(OBJ_ROBOT, 1, RoomCentre(1));
    ghost.phys.flags = PHYS_NO_COLLISIONS;
    ghost.phys.velocity = {0, -100, 0};
    Frames(ghost, 1, 1.0f);
    // 50 - 100 = -50, a point below the floor. The room number does not change, since no crossing
    // was looked for.
    EXPECT_FLOAT_EQ(ghost.pos.y, -50) << "through the floor";
    EXPECT_EQ(ghost.room, 1);
}

TEST_F(Simulate, AStoredImpactIsTakenWhereTheMovePassesIt) {
    Object &shot = Mover(OBJ_WEAPON, 1, {110, 50, 50}, 0.5f);
    shot.phys.velocity = {100, 0, 0};
    // Writes a value at a byte offset inside the control data. The number of bytes comes from the
    // type of the argument, so the calls below spell out int32_t or int16_t; a wider type would
    // overwrite the field behind it.
    auto put = [&](int offset, auto value) {
        std::memcpy(reinterpret_cast<uint8_t *>(&shot.ctl) + offset, &value, sizeof value);
    };
    put(WC_PRECAST_STATE, int32_t{PRECAST_HIT});
    put(WC_HIT_POINT, Vector3{170, 50, 50});
    put(WC_HIT_NORMAL, Vector3{-1, 0, 0});
    put(WC_HIT_FACE, int32_t{2});
    put(WC_HIT_ROOM, int16_t{1});
    // The step ends at 110 + 50 = 160, before the stored point at 170, so the stored impact has to
    // survive this frame.
    Frames(shot, 1, 0.5f);
    EXPECT_FALSE(shot.flags & OF_DEAD) << "short of the stored point";
    EXPECT_FLOAT_EQ(shot.pos.x, 160);
    Frames(shot, 1, 0.5f);
    // The free step would end at 210. The shot stops at 170 in the middle of the room, so the hit
    // must come from the stored data and not from a new search.
    EXPECT_FLOAT_EQ(shot.pos.x, 170) << "the stored point, though no face stands there";
    EXPECT_EQ(weapon_PrecastState(&shot), PRECAST_NONE);
    EXPECT_TRUE(shot.flags & OF_DEAD) << "the wall handler took the hit";
}

TEST_F(Simulate, NineWallPassesStopAPlayer) {
    // A sphere nearly as tall as the room meets floor and ceiling in turn.
    Object &player = Mover(OBJ_PLAYER, 1, RoomCentre(1), 49);
    player.phys.velocity = {0, 1000, 0};
    Frames(player, 1, 2.0f);
    EXPECT_FLOAT_EQ(vec_Magnitude(&player.phys.velocity), 0);
    Object &robot = Mover(OBJ_ROBOT, 2, RoomCentre(2), 49);
    robot.phys.velocity = {0, 1000, 0};
    Frames(robot, 1, 2.0f);
    // The robot goes through the same passes and keeps some speed, so the stop must not be moved
    // to where it would apply to all types.
    EXPECT_GT(vec_Magnitude(&robot.phys.velocity), 0) << "only a player's speed is taken";
}

TEST_F(Simulate, ObjectsPassedOver) {
    Object &powerup = Mover(OBJ_POWERUP, 1, {150, 50, 50});
    // Taken out of the simulation, so a change in its place could come from the player's move
    // alone.
    powerup.movement_type = MT_NONE;
    Object &player = Mover(OBJ_PLAYER, 1, {120, 50, 50});
    player.phys.velocity = {60, 0, 0};
    Frames(player, 1, 1.0f);
    // 120 + 60 = 180; the path runs through the powerup's centre at 150, so a collision could not
    // be missed by chance.
    EXPECT_NEAR(player.pos.x, 180, 1e-3) << "straight through the powerup";
    EXPECT_NEAR(powerup.pos.x, 150, 1e-6);

    Object &target = Mover(OBJ_ROBOT, 2, {250, 50, 50}, 4);
    target.movement_type = MT_NONE;
    Object &shot = Mover(OBJ_WEAPON, 2, {220, 50, 50}, 0.5f);
    shot.phys.flags = PHYS_PASSES_OBJECTS;
    shot.phys.velocity = {60, 0, 0};
    Frames(shot, 1, 1.0f);
    EXPECT_NEAR(shot.pos.x, 280, 1e-3);
    // The shot keeps the handle so that it can leave this object out while it is still inside it.
    EXPECT_EQ(weapon_IgnoredObject(&shot), target.handle) << "remembers what it passed";
}

TEST_F(Simulate, AnOutdoorPowerupFallsBelowTheCeilingAndFloats) {
    int cell = Cell(10, 10);
    Vector3 high{168, CeilingHeight - 10, 168};
    Object &p = Mover(OBJ_POWERUP, cell, high, 2);
    p.phys.mass = 1;
    p.phys.drag = 1;
    // The ceiling less the radius 2 and a margin of 30. The powerup starts 10 below the ceiling,
    // which is above this line, so gravity has to bring it down first.
    float line = CeilingHeight - 2 - 30;
    Frames(p, 80, 0.05f);
    EXPECT_TRUE(p.flags & OF_OUTDOOR_GRAVITY);
    // Gravity is taken away again once it is below the line, while OF_OUTDOOR_GRAVITY stays set as
    // the mark that this has been done.
    EXPECT_FALSE(p.phys.flags & PHYS_GRAVITY);
    EXPECT_LE(p.pos.y, line);
    EXPECT_GT(p.pos.y, line - 30) << "drag slows it once gravity is gone";
    EXPECT_LT(std::fabs(p.phys.velocity.y), 5);
}

} // namespace

namespace {

// Adds walkers to the fixture. They go through physics_Walk, which puts the model's ground points
// on the floor, so unlike the bare spheres above they need a model.
class Walk : public Simulate {
  protected:
    // A walker standing 2 units tall over its ground points: one under its centre, or five of which the
    // first three make a triangle.
    int WalkerModel(bool fivePoints) {
        h3writers::KofModel m;
        m.subobjects.resize(1);
        KofAddBox(m.subobjects[0], {-1, -2, -1}, {1, 2, 1}, -1);
        // The points lie at y -2, so a walker standing on a floor at y 0 has its centre at y 2.
        if (fivePoints)
            m.grounds = {{0, {-1, -2, -1}, {0, -1, 0}},
                         {0, {1, -2, -1}, {0, -1, 0}},
                         {0, {0, -2, 1}, {0, -1, 0}},
                         {0, {-1, -2, 1}, {0, -1, 0}},
                         {0, {1, -2, 1}, {0, -1, 0}}};
        else
            m.grounds = {{0, {0, -2, 0}, {0, -1, 0}}};
        return LoadModel(m, fivePoints ? "walker5.kof" : "walker1.kof");
    }
    Object &Walker(bool fivePoints, int room, Vector3 pos) {
        int model = WalkerModel(fivePoints);
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_GE(model, 0);
        Object &obj = Mover(OBJ_ROBOT, room, pos, 3);
        object_SetModel(&obj, model, -1);
        // Set again after the model, so the collision size is 3 whatever size the model brings.
        // The movement type likewise replaces the one Mover gave.
        obj.size = 3;
        obj.movement_type = MT_WALKING;
        return obj;
    }
    // Unlike Frames, this moves neither the clock nor last_pos; a test that needs them has to set
    // them itself.
    static void Walks(Object &obj, int n, float t) {
        FrameDuration = t;
        for (int i = 0; i < n && !(obj.flags & OF_DEAD); i++)
            physics_Walk(&obj);
    }
};

TEST_F(Walk, LevelGroundKeepsTheHeight) {
    for (bool five : {false, true}) {
        SCOPED_TRACE(five);
        Object &w = Walker(five, 1, {120, 2, 50});
        w.phys.velocity = {10, 0, 0};
        Walks(w, 10, 0.1f);
        // Ten steps of 0.1 s at 10 units a second: 120 + 10 = 130, with no speed lost on the way.
        EXPECT_NEAR(w.pos.x, 130, 1e-3);
        EXPECT_NEAR(w.pos.y, 2, 1e-3) << "the feet on the floor";
        EXPECT_NEAR(w.orient.u.y, 1, 1e-4);
        EXPECT_NEAR(w.phys.velocity.x, 10, 1e-3);

        // A vertical part of the velocity is dropped before the step.
        w.phys.velocity = {0, 30, 0};
        Walks(w, 1, 0.1f);
        // At 30 units a second the step would have lifted the walker 3 units off the floor.
        EXPECT_NEAR(w.pos.y, 2, 1e-3);
        object_Remove(object_Slot(&w));
    }
}

TEST_F(Walk, SteepTerrainOrATiltedFitStopsTheWalker) {
    ASSERT_NE(TerrainNormals, nullptr) << "the terrain keeps its normals";
    // Works the normals out from the heights before the first walk; the single bad one is put in
    // by hand later.
    terrain_ComputeNormals();
    Object &w = Walker(false, Cell(10, 10), {168, 2, 168});
    w.phys.velocity = {250, 0, 0};
    Walks(w, 1, 0.1f);
    // 168 + 250 x 0.1 = 193.
    EXPECT_NEAR(w.pos.x, 193, 1e-3) << "flat ground";
    Vector3 back{168, 2, 168};
    object_MoveTo(&w, &back, Cell(10, 10), nullptr, 0);
    // The walker moves along row 10, from column 10 to 12, and this cell lies in row 11. The y
    // part of the normal is 0.5, under the limit of 0.6, and just one of the cell's two normals is
    // changed, so both must be looked at.
    TerrainNormals[11 * TERRAIN_WIDTH + 11].second = Vector3{0.8f, 0.5f, 0};
    Walks(w, 1, 0.1f);
    EXPECT_FLOAT_EQ(w.pos.x, 168) << "a slope below 0.6 a row beside the way, within 3 / 16 + 1 cells";
    EXPECT_FLOAT_EQ(vec_Magnitude(&w.phys.velocity), 0);

    // A five-point walker leaning 46 degrees would be stood up straight by the floor: too far a turn.
    Object &leaning = Walker(true, 1, {150, 2.2f, 50});
    // In angle units of 65536 to a turn, 8400 is 46.1 degrees and the 4000 used below is 22.0. The
    // limit for one step lies between them.
    mat_FromAngles(&leaning.orient, 0, 0, 8400);
    leaning.phys.velocity = {5, 0, 0};
    Vector3 before = leaning.pos;
    Walks(leaning, 1, 0.1f);
    // The refusal is total: place and speed are both given up, not just the turn.
    EXPECT_FLOAT_EQ(leaning.pos.x, before.x);
    EXPECT_FLOAT_EQ(vec_Magnitude(&leaning.phys.velocity), 0);
    mat_FromAngles(&leaning.orient, 0, 0, 4000);
    leaning.phys.velocity = {5, 0, 0};
    Walks(leaning, 1, 0.1f);
    EXPECT_GT(leaning.pos.x, before.x) << "22 degrees is within the limit";
    EXPECT_NEAR(leaning.orient.u.y, 1, 1e-3) << "and stands it up";
}

TEST_F(Walk, WallsPushBounceAndPowerupsPass) {
    // Pressed into the z = 0 wall: 1 unit a second off it, then the mean of old and new speed.
    Object &pressed = Walker(false, 1, {150, 2, 3 * 0.45f});
    pressed.phys.velocity = {0, 0, -10};
    Walks(pressed, 1, 0.5f);
    // The old speed is 10. After the slide and the push it is 1.01, and the mean is about 5.5,
    // away from the wall.
    EXPECT_NEAR(pressed.phys.velocity.z, (10 + 1.01f) / 2, 0.01);

    Object &bouncer = Walker(false, 2, {250, 2, 20});
    bouncer.phys.flags = PHYS_BOUNCES;
    bouncer.phys.bounces_left = 1;
    bouncer.phys.restitution = 0.5f;
    // 50 units in the frame, starting 20 from the wall, so the wall is surely met within it.
    bouncer.phys.velocity = {0, 0, -100};
    Walks(bouncer, 1, 0.5f);
    EXPECT_NEAR(bouncer.phys.velocity.z, 50, 0.01) << "mirrored with half its speed";
    // One bounce is left before and after. In physics_Simulate the same contact would have used it
    // up.
    EXPECT_EQ(bouncer.phys.bounces_left, 1) << "walking bounces are not counted";
    EXPECT_FALSE(bouncer.flags & OF_DEAD);

    Object &powerup = Mover(OBJ_POWERUP, 3, {350, 2, 50}, 2);
    powerup.movement_type = MT_NONE;
    Object &walker = Walker(false, 3, {330, 2, 50});
    walker.phys.velocity = {40, 0, 0};
    Walks(walker, 1, 1.0f);
    EXPECT_NEAR(walker.pos.x, 370, 1e-3) << "through the powerup";
}

TEST_F(Walk, WalkCastGivesNoFootingOnSpecialFaces) {
    Object &w = Walker(false, 1, {150, 2, 50});
    // The end point lies below the floor so the cast must cross it. The -1 in hit marks the output
    // as unwritten.
    Vector3 down{150, -10, 50}, hit{-1, -1, -1}, normal;
    int end = -2;
    EXPECT_EQ(physics_WalkCast(&w, &w.pos, &down, &hit, -1, &end, &normal), HIT_WALL);
    EXPECT_NEAR(hit.y, 0, 1e-3);
    EXPECT_NEAR(normal.y, 1, 1e-4);
    // Gives the floor the same flag as the bouncy one in the flying tests. The cast below is
    // otherwise unchanged, so the different answer comes from the texture.
    FloorTexture(0x20);
    hit = Vector3{-1, -1, -1};
    // Also shows that the last two outputs may be null when the caller does not want them.
    EXPECT_EQ(physics_WalkCast(&w, &w.pos, &down, &hit, -1, nullptr, nullptr), HIT_NONE);
    EXPECT_FLOAT_EQ(hit.x, -1) << "left alone";
}

} // namespace
