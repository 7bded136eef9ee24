#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/math/vecmat.h"
#include "objects/collide.h"
#include "objworld.h"

namespace {

TEST(CollideKinds, TableHoldsTheListedPairs) {
    std::memset(CollisionKindTable, 0x55, sizeof CollisionKindTable);
    collide_InitKindTable();
    struct Case {
        int row, col, kind;
    };
    const Case cases[] = {
        {OBJ_POWERUP, OBJ_POWERUP, 0},
        {OBJ_ROOM, OBJ_ROOM, 9},
        {OBJ_ROOM, 0, 9},
        {OBJ_ROOM, 25, 9},
        {0, OBJ_ROOM, 9},
        {OBJ_GHOST, OBJ_ROOM, 9},
        {OBJ_GHOST, OBJ_PLAYER, 0},
        {OBJ_WEAPON, OBJ_ROBOT, 2},
        {OBJ_ROBOT, OBJ_WEAPON, 3},
        {OBJ_PLAYER, OBJ_ROBOT, 2},
        {OBJ_ROBOT, OBJ_PLAYER, 3},
        {OBJ_PLAYER, OBJ_PLAYER, 1},
        {OBJ_DOOR, OBJ_BUILDING, 3},
        {OBJ_BUILDING, OBJ_DOOR, 2},
        {OBJ_PLAYER, OBJ_MARKER, 1},
        {OBJ_MARKER, OBJ_PLAYER, 1},
        {OBJ_WEAPON, OBJ_POWERUP, 0},
        {OBJ_POWERUP, OBJ_PLAYER, 1},
        {OBJ_FIREBALL, OBJ_PLAYER, 2},
        {OBJ_PLAYER, OBJ_FIREBALL, 3},
        {OBJ_CLUTTER, OBJ_CLUTTER, 1},
        {OBJ_SHARD, OBJ_PLAYER, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CollisionKindTable[c.row][c.col], c.kind) << c.row << " against " << c.col;
    int nonZero = 0;
    for (int i = 0; i < COLLIDE_TYPES; i++)
        nonZero += WallCollisionKinds[i] != 0;
    EXPECT_EQ(nonZero, 8);
    for (int type : {2, 4, 5, 7, 11, 16, 17, 18})
        EXPECT_EQ(WallCollisionKinds[type], 2) << type;
}

TEST(CollideSpin, AxisAndSpinConvertBackAndForth) {
    for (Vector3 spin : {Vector3{0, 4000, 0}, Vector3{1000, -2000, 3000}, Vector3{-65536, 0, 0}}) {
        Vector3 axis, back;
        float rate;
        collide_SpinToAxis(&spin, &axis, &rate);
        EXPECT_NEAR(rate, vec_Magnitude(&spin) / 10430.219194165456, 1e-4);
        EXPECT_NEAR(vec_Magnitude(&axis), 1.0f, 1e-5);
        collide_AxisToSpin(&axis, rate, &back);
        EXPECT_NEAR(back.x, spin.x, std::fabs(spin.x) * 0.01f + 2);
        EXPECT_NEAR(back.y, spin.y, std::fabs(spin.y) * 0.01f + 2);
        EXPECT_NEAR(back.z, spin.z, std::fabs(spin.z) * 0.01f + 2);
    }
    Vector3 zero{}, axis, spin{1, 1, 1};
    float rate = 5;
    collide_SpinToAxis(&zero, &axis, &rate);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(axis.y, 1);
    collide_AxisToSpin(&axis, 0, &spin);
    EXPECT_EQ(spin.x, 0);
    EXPECT_EQ(spin.z, 0);
}

TEST(CollideSpin, AnglesOfAMatrixWithoutCosineAreFinite) {
    // b of a quarter turn: cos b is 0 and a, c cannot be told apart.
    Matrix3 m;
    collide_MatrixFromAngles(&m, 0.3f, static_cast<float>(M_PI / 2), 0.2f);
    m.f.x = -1;
    Vector3 angles;
    collide_AnglesFromMatrix(&angles, &m);
    EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y) && std::isfinite(angles.z));
    collide_MatrixFromAngles(&m, 0.3f, -0.4f, 0.2f);
    collide_AnglesFromMatrix(&angles, &m);
    EXPECT_NEAR(angles.x, 0.3f, 1e-5);
    EXPECT_NEAR(angles.y, -0.4f, 1e-5);
    EXPECT_NEAR(angles.z, 0.2f, 1e-5);
}

using WallBounce = ObjectWorld;

TEST_F(WallBounce, HeadOnHitReflectsByRestitutionAndOffCentreHitSpins) {
    Object &obj = Objects[Place(OBJ_CLUTTER, 1, 2.0f)];
    obj.movement_type = MT_PHYSICS;
    obj.phys.mass = 2;
    obj.phys.restitution = 0.5f;
    obj.phys.velocity = {0, -10, 0};
    Vector3 normal{0, 1, 0}, below = obj.pos;
    below.y -= 2;
    collide_WallBounceWithSpin(&obj, &below, &normal);
    EXPECT_NEAR(obj.phys.velocity.y, 5.0f, 1e-4);
    EXPECT_NEAR(vec_Magnitude(&obj.phys.angular_velocity), 0, 1e-3);

    // Struck off its centre, the same fall turns it about the axis across the motion.
    obj.phys.velocity = {0, -10, 0};
    Vector3 edge = below;
    edge.x += 1.5f;
    collide_WallBounceWithSpin(&obj, &edge, &normal);
    // j = 1.5 x 10 / (1/2 + 1.5^2 / 3.2): part of the impulse goes into the turn.
    EXPECT_NEAR(obj.phys.velocity.y, -10 + 15 / (0.5f + 2.25f / 3.2f) / 2, 1e-3);
    EXPECT_GT(std::fabs(obj.phys.angular_velocity.z), 100);
    EXPECT_NEAR(obj.phys.angular_velocity.x, 0, 1);
}

} // namespace
