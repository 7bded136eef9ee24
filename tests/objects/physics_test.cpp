/*
 * Checks the steps that turn, move, push and mount objects, and the ground tests used for walking,
 * mostly against values worked out by hand. The step functions take state by pointer and write
 * results back, so small helpers run them on the object's own record, as a frame would. Several
 * tests split the same second into different numbers of frames and demand the same end, which
 * holds only if drag is solved exactly. Levelling also reads globals such as the clock, the frame
 * time and the player's last input, so the fixtures set these first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "objects/objinit.h"
#include "objects/physics.h"
#include "objworld.h"
#include "world/terrain.h"

namespace {

// Sets the globals that levelling and banking read. They are put back before the base TearDown
// runs, and the base SetUp runs first because placing objects needs its table and rooms.
class Rotation : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        RoomLeveling = TerrainLeveling = 2;
        FrameDuration = 0.1f;
        GameClock = 1.0f;
        for (PlayerRecord &p : Players)
            p.last_thrust_time = 0;
    }
    void TearDown() override {
        RoomLeveling = TerrainLeveling = 2;
        FrameDuration = 0;
        GameClock = 0;
        ObjectWorld::TearDown();
    }
    // The local player's ship, in room 1, at the given pitch and bank.
    Object &Ship(int pitch, int bank) {
        // The id defaults to 0, which matches LocalPlayer, and PlayerObject points at the ship, so
        // the step treats it as the local player's. It stands in room 1, so the indoor levelling
        // setting applies.
        int slot = Place(OBJ_PLAYER, 1);
        Object &ship = Objects[slot];
        ship.control_type = CT_FLYING;
        ship.phys.max_torque = 100;
        mat_FromAngles(&ship.orient, static_cast<Angle16>(pitch), 0, static_cast<Angle16>(bank));
        PlayerObject = &ship;
        LocalPlayer = 0;
        return ship;
    }
    // One rotation step on the object's own record; the torque it ends with.
    static Vector3 Step(Object &obj, float t) {
        PhysicsInfo &p = obj.phys;
        // Orientation, torque, spin and bank all belong to the object and are changed in place. A
        // second call therefore goes on from the first, and a test that wants a fresh start has to
        // reset them.
        physics_RotationStep(&obj, t, &obj.orient, &p.torque, &p.angular_velocity, &p.bank_angle);
        return p.torque;
    }
    static AngleSet Angles(const Object &obj) {
        AngleSet a;
        mat_ToAngles(&a, &obj.orient);
        return a;
    }
};

// Spin and drag are set so that a real step would be visible. Zero, negative and not-a-number
// times must all return false, and the matrix is compared byte for byte because even a
// renormalised one would count as a change.
TEST_F(Rotation, NoTimeChangesNothing) {
    Object &obj = Objects[Place(OBJ_ROBOT, 0)];
    obj.phys.angular_velocity = {100, 200, 300};
    obj.phys.angular_drag = 1;
    obj.phys.mass = 1;
    Matrix3 before = obj.orient;
    for (float t : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        PhysicsInfo &p = obj.phys;
        EXPECT_FALSE(
            physics_RotationStep(&obj, t, &obj.orient, &p.torque, &p.angular_velocity, &p.bank_angle));
        EXPECT_EQ(std::memcmp(&before, &obj.orient, sizeof before), 0);
        EXPECT_FLOAT_EQ(obj.phys.angular_velocity.y, 200);
    }
}

TEST_F(Rotation, FixedSpinTurnsByRateTimesTimeAlone) {
    Object &obj = Objects[Place(OBJ_ROBOT, 0)];
    obj.phys.flags = PHYS_FIXED_SPIN | PHYS_BANKS | PHYS_THRUST_DRIVEN;
    obj.phys.angular_velocity = {0, 8192, 0};
    obj.phys.torque = {0, 5000, 0};
    obj.phys.angular_drag = 3;
    obj.phys.mass = 1;
    obj.phys.bank_angle = 1234;
    Step(obj, 0.5f);
    EXPECT_FLOAT_EQ(obj.phys.angular_velocity.y, 8192) << "no torque, no drag";
    EXPECT_FLOAT_EQ(obj.phys.torque.y, 5000);
    EXPECT_EQ(obj.phys.bank_angle, 1234);
    Matrix3 expect;
    mat_FromAngles(&expect, 0, 4096, 0);
    EXPECT_NEAR(obj.orient.f.x, expect.f.x, 1e-4);
    EXPECT_NEAR(obj.orient.f.z, expect.f.z, 1e-4);
}

// Drag 2 over mass 4 gives a decay rate of 0.5 a second. After one second y falls from 1000 to
// about 606.5, and z climbs from 0 toward 600 / 2 = 300, reaching about 118. A step that merely
// subtracted drag times time would give different results for 1 and 144 frames.
TEST_F(Rotation, AngularDragDecaysTheSameWhateverTheSplit) {
    for (int frames : {1, 7, 30, 60, 144}) {
        SCOPED_TRACE(frames);
        Object &obj = Objects[Place(OBJ_ROBOT, 0)];
        obj.phys.flags = PHYS_THRUST_DRIVEN;
        obj.phys.angular_velocity = {0, 1000, 0};
        obj.phys.torque = {0, 0, 600};
        obj.phys.angular_drag = 2;
        obj.phys.mass = 4;
        for (int f = 0; f < frames; f++)
            Step(obj, 1.0f / frames);
        EXPECT_NEAR(obj.phys.angular_velocity.y, 1000 * std::exp(-0.5), 0.05);
        EXPECT_NEAR(obj.phys.angular_velocity.z, 300 * (1 - std::exp(-0.5)), 0.05) << "toward torque / drag";
        object_Remove(object_Slot(&obj));
    }
    // Without thrust-driving the torque is dropped; with mass 0 the torque acts directly.
    Object &free = Objects[Place(OBJ_ROBOT, 0)];
    free.phys.torque = {0, 50, 0};
    free.phys.angular_drag = 1;
    Step(free, 1);
    EXPECT_FLOAT_EQ(free.phys.angular_velocity.y, 0);
    free.phys.flags = PHYS_THRUST_DRIVEN;
    free.phys.torque = {0, 50, 0};
    free.phys.mass = 0;
    // With no mass there is no decay rate to divide out, so the torque adds 50 a second for two
    // seconds and the drag of 1 is left out.
    Step(free, 2);
    EXPECT_FLOAT_EQ(free.phys.angular_velocity.y, 100);
}

// The bank moves toward its target by at most max_bank_rate times FrameDuration per call; no time
// is passed in, so the fixture's 0.1 matters. The target is -5000 x 2 = -10000, reached well
// within the 21 calls.
TEST_F(Rotation, ATurnBanksTheShipAndLevelsBackAfter) {
    Object &ship = Ship(0, 0);
    RoomLeveling = 0;
    ship.phys.flags = PHYS_BANKS;
    ship.phys.bank_per_turn_rate = 2;
    ship.phys.max_bank_rate = 8000; // 800 a frame of 0.1 s
    Vector3 turning{0, 5000, 0};
    int16_t bank = 0;
    physics_BankStep(&ship, &turning, &bank);
    EXPECT_EQ(bank, -800);
    for (int i = 0; i < 20; i++)
        physics_BankStep(&ship, &turning, &bank);
    EXPECT_EQ(static_cast<uint16_t>(bank), 65535 - 10000) << "toward -w.y x bank_per_turn_rate";
    // The turn would ask for 200000 but is cut to 32000. From 10000 that takes 28 calls at 800
    // each, and the way back to level takes 40, so the loops of 40 and 60 leave room to settle.
    Vector3 hard{0, 100000, 0};
    for (int i = 0; i < 40; i++)
        physics_BankStep(&ship, &hard, &bank);
    EXPECT_EQ(static_cast<uint16_t>(bank), 65535 - 32000) << "at most 32000";
    Vector3 still{0, 0, 0};
    for (int i = 0; i < 60; i++)
        physics_BankStep(&ship, &still, &bank);
    EXPECT_EQ(bank, 0);
}

// Setting 0 never levels. Setting 1 levels at a pitch of 5000 but not 6000, and setting 2, while
// the player steers, at 3000 but not 3500. The ship is banked by 8000 throughout, so a roll torque
// shows that levelling was on.
TEST_F(Rotation, TheLocalShipLevelsByItsSetting) {
    struct Case {
        int setting, pitch;
        bool levels;
    } cases[] = {{0, 5000, false}, {1, 5000, true}, {1, 6000, false}, {2, 3000, true}, {2, 3500, false}};
    for (const Case &c : cases) {
        // Packs both inputs into one number: 105000 in a failure message means setting 1 at pitch
        // 5000.
        SCOPED_TRACE(c.setting * 100000 + c.pitch);
        RoomLeveling = static_cast<uint8_t>(c.setting);
        Object &ship = Ship(c.pitch, 8000);
        Players[0].last_thrust_time = GameClock; // steering: no pitch levelling
        Vector3 torque = Step(ship, 0.01f);
        EXPECT_EQ(torque.z != 0, c.levels) << torque.z;
        if (c.levels) {
            EXPECT_LT(torque.z, 0) << "rolled back from a right bank";
        }
        EXPECT_FLOAT_EQ(torque.x, 0);
        object_Remove(object_Slot(&ship));
    }
    // Outdoors the terrain setting rules.
    RoomLeveling = 2;
    TerrainLeveling = 0;
    // The same pitch and bank level indoors under setting 2, so the zero torque here must come
    // from the terrain setting of 0.
    Object &outside = Ship(3000, 8000);
    Vector3 pos{40, 0, 40};
    object_MoveTo(&outside, &pos, Cell(2, 2), nullptr);
    EXPECT_FLOAT_EQ(Step(outside, 0.01f).z, 0);
}

TEST_F(Rotation, StrongLevellingPitchesAnIdleShipAndFiringQuartersTheRoll) {
    RoomLeveling = 2;
    Object &ship = Ship(3000, 8000);
    // The last input is at time 0, so the ship has been idle for 10 seconds. Under setting 2 that
    // changes the axis being levelled, from roll to pitch.
    GameClock = 10;
    Vector3 torque = Step(ship, 0.01f);
    EXPECT_LT(torque.x, 0) << "1.5 s without input: pitched level";
    EXPECT_FLOAT_EQ(torque.z, 0) << "in place of the roll";

    // Input half a second ago is recent enough to bring the roll back. Torque and orientation are
    // reset because the step before wrote to both, and the two rolls compared below must start
    // from the same attitude.
    Players[0].last_thrust_time = 9.5f;
    ship.phys.torque = {0, 0, 0};
    mat_FromAngles(&ship.orient, 3000, 0, 8000);
    float roll = Step(ship, 0.01f).z;
    ASSERT_LT(roll, 0);
    // Any battery fired within 1.5 s quarters it.
    ship.battery_state = static_cast<uint8_t *>(mem_malloc(PLAYER_BATTERIES * BATTERY_STATE_BYTES));
    // Cleared so that the other batteries read as last fired at time 0, which is 10 seconds ago
    // and too old to count.
    std::memset(ship.battery_state, 0, PLAYER_BATTERIES * BATTERY_STATE_BYTES);
    float fired = 9.0f;
    // The first four bytes of a battery's state hold its firing time. Battery 5 fired at 9.0, one
    // second before the clock's 10; using a battery other than the first shows that they are all
    // searched.
    std::memcpy(ship.battery_state + 5 * BATTERY_STATE_BYTES, &fired, 4);
    ship.phys.torque = {0, 0, 0};
    mat_FromAngles(&ship.orient, 3000, 0, 8000);
    EXPECT_NEAR(Step(ship, 0.01f).z, roll * 0.25f, 1e-3);
}

// Runs 10 seconds of steps and watches the bank go from 3000 to 0. It may never rise by more than
// one unit nor pass level by more than one, which is the room left for rounding angles.
TEST_F(Rotation, ASelfLevellingRobotRollsBackWithoutPassingLevel) {
    Object &robot = Objects[Place(OBJ_ROBOT, 0)];
    robot.phys.flags = PHYS_SELF_LEVELS;
    mat_FromAngles(&robot.orient, 0, 0, 3000);
    int last = 3000;
    for (int i = 0; i < 200; i++) {
        Step(robot, 0.05f);
        int b = Angles(robot).b;
        // Angles come back from 0 to 65535, so a bank just past level would read as a large
        // number. Values above 32768 are shifted to negative ones, for example 65535 to -1.
        b = b > 32768 ? b - 65536 : b;
        ASSERT_GE(b, -1) << "never past level";
        ASSERT_LE(b, last + 1);
        last = b;
    }
    EXPECT_LE(std::abs(last), 10) << "level within the tolerance";
}

class Pushes : public ObjectWorld {};

// A push changes velocity by push over mass, 100 / 2 = 50. A massless object is left alone, which
// also avoids the division by zero. The query and the push itself must agree on each of these
// cases.
TEST_F(Pushes, OnlyWhatMayMoveIsPushed) {
    struct Case {
        const char *what;
        uint8_t movement;
        float mass;
        uint32_t flags;
        bool moves;
    } cases[] = {
        {"free", MT_PHYSICS, 2, 0, true},      {"walking", MT_WALKING, 2, 0, true},
        {"massless", MT_PHYSICS, 0, 0, false}, {"locked", MT_PHYSICS, 2, 0x1000000, false},
        {"mounted", MT_MOUNTED, 2, 0, false},  {"fixed", MT_NONE, 2, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Object &obj = Objects[Place(OBJ_ROBOT, 0)];
        obj.movement_type = c.movement;
        obj.phys.mass = c.mass;
        obj.phys.flags = c.flags;
        Vector3 push{100, 0, 0};
        physics_Push(&obj, &push);
        EXPECT_FLOAT_EQ(obj.phys.velocity.x, c.moves ? 50 : 0);
        EXPECT_EQ(physics_CanBePushed(&obj), c.moves);
    }
}

// A client moves its own ship and leaves other players and robots to the server. Masses are 1, so
// a push of 10 shows directly as a velocity of 10, and a weapon at 10 in the end proves that the
// client's earlier push added nothing.
TEST_F(Pushes, NetworkRolesDecideWhoMoves) {
    GameModeFlags = GM_NETWORK;
    Object &weapon = Objects[Place(OBJ_WEAPON, 0)];
    Object &robot = Objects[Place(OBJ_ROBOT, 0)];
    Object &other = Objects[Place(OBJ_PLAYER, 0, 1.0f, 5)];
    Object &mine = Objects[Place(OBJ_PLAYER, 0, 1.0f, 0)];
    PlayerObject = &mine;
    LocalPlayer = 0;
    for (Object *o : {&weapon, &robot, &other, &mine}) {
        o->movement_type = MT_PHYSICS;
        o->phys.mass = 1;
    }
    Vector3 push{0, 10, 0};
    NetIsClient = true;
    EXPECT_TRUE(physics_CanBePushed(&weapon));
    physics_Push(&weapon, &push);
    EXPECT_FLOAT_EQ(weapon.phys.velocity.y, 0) << "a client answers yes but leaves it";
    EXPECT_FALSE(physics_CanBePushed(&robot));
    EXPECT_FALSE(physics_CanBePushed(&other));
    physics_Push(&other, &push);
    EXPECT_FLOAT_EQ(other.phys.velocity.y, 0);
    physics_Push(&mine, &push);
    EXPECT_FLOAT_EQ(mine.phys.velocity.y, 10);
    NetIsClient = false;
    physics_Push(&weapon, &push);
    physics_Push(&robot, &push);
    EXPECT_FLOAT_EQ(weapon.phys.velocity.y, 10);
    EXPECT_FLOAT_EQ(robot.phys.velocity.y, 10);
}

class Mounts : public ObjectWorld {};

// A mounted object has no motion of its own: its place is worked out from the parent's position,
// orientation and sub-object. When the parent cannot carry it, it is marked dead and not removed,
// which lets the test clear the flag and try the next reason.
TEST_F(Mounts, AMountedObjectRidesItsParentsSubobject) {
    int parent = Place(OBJ_ROBOT, 1);
    Object &robot = Objects[parent];
    object_SetModel(&robot, hullModel, -1);
    Matrix3 turned;
    mat_FromAngles(&turned, 0, 16384, 0); // facing +x
    object_SetMatrix(&robot, &turned);
    int slot = Place(OBJ_WEAPON, 1);
    Object &shot = Objects[slot];
    shot.movement_type = MT_MOUNTED;
    // On the left pod (offset -5 on x in the hull's frame), one unit ahead of its centre.
    shot.mount = SubobjectMount{robot.handle, 1, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}};
    physics_PlaceOnParentSubobject(&shot);
    // In the hull's frame the point is (-5, 0, 1). With the robot facing +x, one unit ahead
    // becomes +1 on x and five to the left +5 on z, so the shot ends near (151, 50, 55).
    Vector3 expect{0, 0, 0}, local{-5, 0, 1};
    vec_RotateTransposed(&expect, &local, &turned);
    vec_Add(&expect, &expect, &robot.pos);
    EXPECT_NEAR(shot.pos.x, expect.x, 1e-3);
    EXPECT_NEAR(shot.pos.z, expect.z, 1e-3);
    EXPECT_NEAR(shot.orient.f.x, turned.f.x, 1e-3) << "it turns with its parent";
    EXPECT_EQ(shot.room, 1);
    EXPECT_FALSE(shot.flags & OF_DEAD);

    // The hull has sub-objects 0 to 2, so 3 is the first number past the end.
    shot.mount.subobject = 3;
    physics_PlaceOnParentSubobject(&shot);
    EXPECT_TRUE(shot.flags & OF_DEAD) << "no such sub-object";
    shot.flags &= ~OF_DEAD;
    shot.mount.subobject = 1;
    // The handle of a sleeping parent still resolves, so looking up the parent is not enough; its
    // type has to be checked too. The sub-object is valid again here, which leaves sleep as the
    // sole reason.
    object_MakeDormant(parent);
    physics_PlaceOnParentSubobject(&shot);
    EXPECT_TRUE(shot.flags & OF_DEAD) << "a dormant parent";
    shot.flags &= ~OF_DEAD;
    object_WakeDormant(parent);
    object_Remove(parent);
    physics_PlaceOnParentSubobject(&shot);
    EXPECT_TRUE(shot.flags & OF_DEAD) << "the parent is gone";
}

TEST_F(Mounts, GroundPointsOrThePositionAndForward) {
    Object &plain = Objects[Place(OBJ_ROBOT, 1)];
    object_SetModel(&plain, hullModel, -1); // the hull has no ground points
    Vector3 pos, normal;
    // False tells the caller that no ground point was found, yet both outputs are filled: the
    // object's position and its forward vector, here (0, 0, 1).
    EXPECT_FALSE(physics_ModelPointNormal(&pos, &normal, &plain, 0));
    EXPECT_FLOAT_EQ(pos.x, plain.pos.x);
    EXPECT_FLOAT_EQ(normal.z, 1);

    h3writers::KofModel walker;
    walker.subobjects.resize(2);
    KofAddBox(walker.subobjects[0], {-1, 0, -1}, {1, 2, 1}, -1);
    walker.subobjects[1].parent = 0;
    walker.subobjects[1].offset = Vector3{0, 0, 3};
    KofAddBox(walker.subobjects[1], {-1, -1, -1}, {1, 1, 1}, -1);
    // One point lies on the body and one on the foot, a sub-object three units ahead. Point 1 must
    // add up both offsets: 3 on z from the sub-object and -1 on y from the point.
    walker.grounds = {{0, {0, 0, 0}, {0, -1, 0}}, {1, {0, -1, 0}, {0, -1, 0}}};
    int model = LoadModel(walker, "walker.kof");
    ASSERT_GE(model, 0);
    Object &w = Objects[Place(OBJ_ROBOT, 1)];
    object_SetModel(&w, model, -1);
    EXPECT_TRUE(physics_ModelPointNormal(&pos, &normal, &w, 1));
    EXPECT_NEAR(pos.z, w.pos.z + 3, 1e-4) << "through the foot's offset";
    EXPECT_NEAR(pos.y, w.pos.y - 1, 1e-4);
    EXPECT_NEAR(normal.y, -1, 1e-4);
    // An index past the end answers false but still gives point 0, which lies at the walker's
    // origin. The normal may be null when the caller wants just the position.
    EXPECT_FALSE(physics_ModelPointNormal(&pos, nullptr, &w, 2)) << "out of range: point 0";
    EXPECT_NEAR(pos.z, w.pos.z, 1e-4);
}

} // namespace

namespace {
class LinearStep : public ObjectWorld {
  protected:
    // Steps the object through its own record, as a frame's passes would, and moves it to the end.
    static void Run(Object &obj, Vector3 force, float t, int pass = 0) {
        Vector3 v = obj.phys.velocity, d, e;
        physics_LinearStep(&obj, &obj.pos, &force, &v, &d, &e, t, pass);
        obj.phys.velocity = v;
        obj.pos = e;
    }
};

// The run with one frame comes first because it supplies the values the other splits are compared
// with. For x, force over drag is 30 / 0.5 = 60 and the rate is 0.5 / 2, so the velocity goes from
// 10 to about 21.
TEST_F(LinearStep, OneSecondSplitAnyWayEndsAlike) {
    Vector3 thrust{30, -12, 5};
    Vector3 expectV{}, expectP{};
    for (int frames : {1, 7, 30, 60, 144}) {
        SCOPED_TRACE(frames);
        Object &obj = Objects[Place(OBJ_ROBOT, 0)];
        obj.movement_type = MT_PHYSICS;
        obj.phys.mass = 2;
        obj.phys.drag = 0.5f;
        obj.phys.velocity = {10, 0, -4};
        Vector3 start = obj.pos;
        for (int f = 0; f < frames; f++)
            Run(obj, thrust, 1.0f / frames, 1);
        Vector3 moved;
        vec_Sub(&moved, &obj.pos, &start);
        if (frames == 1) {
            expectV = obj.phys.velocity;
            expectP = moved;
            // The exact decay: v = F/k + (v0 - F/k) e^(-k/m t).
            EXPECT_NEAR(expectV.x, 60 + (10 - 60) * std::exp(-0.25), 1e-3);
        }
        EXPECT_NEAR(obj.phys.velocity.x, expectV.x, 1e-3);
        EXPECT_NEAR(obj.phys.velocity.y, expectV.y, 1e-3);
        EXPECT_NEAR(moved.x, expectP.x, 1e-3);
        EXPECT_NEAR(moved.z, expectP.z, 1e-3);
        object_Remove(object_Slot(&obj));
    }
}

// Without mass or without drag the exponential form would divide by zero. The force then counts as
// an acceleration and is not divided even by a mass of 3: -10 for two seconds gives -20 in speed
// and half of 10 x 4, also -20, in distance.
TEST_F(LinearStep, MasslessOrDraglessForceIsAnAcceleration) {
    for (auto [mass, drag] : {std::pair{0.0f, 1.0f}, {3.0f, 0.0f}}) {
        Object &obj = Objects[Place(OBJ_ROBOT, 0)];
        obj.phys.mass = mass;
        obj.phys.drag = drag;
        Vector3 start = obj.pos;
        Run(obj, Vector3{0, -10, 0}, 2);
        EXPECT_FLOAT_EQ(obj.phys.velocity.y, -20);
        EXPECT_FLOAT_EQ(obj.pos.y - start.y, -20);
    }
}

// A frame may be split into several passes, and wind is added just on pass 0. With wind 2 and drag
// 1 the force is 32, and after one second the speed is about 20.2.
TEST_F(LinearStep, WindBlowsOnTheFirstPassOnly) {
    Rooms[1].wind = Vector3{2, 0, 0};
    Object &obj = Objects[Place(OBJ_ROBOT, 1)];
    obj.phys.mass = 1;
    obj.phys.drag = 1;
    Vector3 force{0, 0, 0};
    Vector3 v, d, e;
    physics_LinearStep(&obj, &obj.pos, &force, &v, &d, &e, 1, 1);
    EXPECT_FLOAT_EQ(v.x, 0);
    physics_LinearStep(&obj, &obj.pos, &force, &v, &d, &e, 1, 0);
    EXPECT_NEAR(v.x, 32 * (1 - std::exp(-1.0)), 1e-3) << "wind x drag x 16 as a force";
    EXPECT_FLOAT_EQ(force.x, 0) << "the force comes back as it was";
    // The velocity still holds about 20 from the call before. With this flag the step must not
    // merely ignore the wind but also bring that speed to 0.
    obj.phys.flags = 0x800000; // one lock bit
    physics_LinearStep(&obj, &obj.pos, &force, &v, &d, &e, 1, 0);
    EXPECT_FLOAT_EQ(v.x, 0);
    obj.phys.flags = PHYS_FIXED_VELOCITY;
    v = Vector3{3, 0, 0};
    physics_LinearStep(&obj, &obj.pos, &force, &v, &d, &e, 2, 0);
    EXPECT_FLOAT_EQ(d.x, 6) << "velocity times time, nothing else";
    Rooms[1].wind = Vector3{0, 0, 0};
}

// One bad number in a position would spread to whatever is computed from it later, so the step has
// to answer with finite values for any input. In the case with time and force both at 1e30, their
// product alone is beyond what a float can hold.
TEST_F(LinearStep, BadNumbersNeverReachAPosition) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        Vector3 velocity, force;
        float mass, drag, t;
    } cases[] = {
        {"not-a-number velocity", {nan, 1, 0}, {0, 0, 0}, 1, 1, 0.1f},
        {"infinite force", {0, 0, 0}, {inf, 0, 0}, 1, 1, 0.1f},
        {"not-a-number mass", {1, 0, 0}, {1, 0, 0}, nan, 1, 0.1f},
        {"negative drag", {1, 0, 0}, {1, 0, 0}, 1, -3, 0.1f},
        {"no time", {1, 0, 0}, {1, 0, 0}, 1, 1, 0},
        {"a second", {1, 0, 0}, {1, 0, 0}, 1, 1, 1},
        {"an age", {1, 0, 0}, {1e30f, 0, 0}, 0, 0, 1e30f},
        {"not-a-number time", {1, 0, 0}, {1, 0, 0}, 1, 1, nan},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Object &obj = Objects[Place(OBJ_ROBOT, 0)];
        obj.phys.velocity = c.velocity;
        obj.phys.mass = c.mass;
        obj.phys.drag = c.drag;
        Run(obj, c.force, c.t);
        EXPECT_TRUE(std::isfinite(obj.pos.x) && std::isfinite(obj.pos.y) && std::isfinite(obj.pos.z));
        EXPECT_TRUE(std::isfinite(obj.phys.velocity.x));
        object_Remove(object_Slot(&obj));
    }
}
} // namespace

namespace {
// The terrain is flat, so computing the normals makes them all point straight up, and a test then
// tilts just the cells it needs.
class Walking : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        ASSERT_NE(TerrainNormals, nullptr) << "the terrain keeps its normals";
        terrain_ComputeNormals();
    }
    static void Steep(int column, int row) {
        // The slope tests pass 0.6 as the least upward part a normal may have; this one has 0.5,
        // so the cell counts as too steep.
        TerrainNormals[row * TERRAIN_WIDTH + column].second = Vector3{0.8f, 0.5f, 0};
    }
};

// The plane goes through the object along its own up vector, not the world's, and the robot is
// banked by 45 degrees to tell them apart. The height is signed, so the foot point plus height
// times up must give the point back.
TEST_F(Walking, APointDropsOntoTheWalkersPlane) {
    Object &obj = Objects[Place(OBJ_ROBOT, 0)];
    obj.pos = Vector3{10, 5, 0};
    mat_FromAngles(&obj.orient, 0, 0, 8192); // banked: up leans
    Vector3 point{12, 9, 3}, on;
    float height;
    physics_PointPlaneDistance(&obj, &point, &on, &height);
    Vector3 offset;
    vec_Sub(&offset, &on, &obj.pos);
    EXPECT_NEAR(vec_Dot(&offset, &obj.orient.u), 0, 1e-4) << "on the plane";
    Vector3 back;
    vec_ScaleAdd(&back, &on, &obj.orient.u, height);
    EXPECT_NEAR(back.x, point.x, 1e-4);
    EXPECT_NEAR(back.y, point.y, 1e-4);
}

TEST_F(Walking, SlopesAlongTheWayStopTheWalker) {
    Object &obj = Objects[Place(OBJ_ROBOT, 0)];
    Vector3 from{8, 0, 8}, to{8 + 16 * 20, 0, 8};
    // Walks along row 0 from cell 0 to cell 20, with the size deciding how many rows on either
    // side are looked at as well.
    auto clear = [&](float size) {
        return physics_TerrainLineClear(&obj, &from, Cell(0, 0), &to, Cell(20, 0), size, 0.6f);
    };
    EXPECT_TRUE(clear(8));
    EXPECT_TRUE(physics_TerrainLineClear(&obj, &from, 1, &to, Cell(20, 0), 8, 0.6f)) << "from a room";
    Steep(10, 2);
    EXPECT_TRUE(clear(8)) << "two rows off, beyond 8 / 16 + 1 cells";
    EXPECT_FALSE(clear(20)) << "within 20 / 16 + 1 cells";
    Steep(0, 0);
    // The steep cell two rows up stays in place, but size 1 reaches one row at most, so the
    // refusal comes from the start cell. That cell is flattened again before the far one is tried.
    EXPECT_FALSE(clear(1)) << "the start cell itself";
    TerrainNormals[0].second = Vector3{0, 1, 0};
    Steep(20, 0);
    EXPECT_FALSE(clear(1)) << "the far cell";
    Vector3 off{-40, 0, 8};
    EXPECT_FALSE(physics_TerrainLineClear(&obj, &from, Cell(0, 0), &off, -1, 1, 0.6f)) << "off the grid";
}
} // namespace
