/*
 * Joins robots to each other at their models' attach points and checks the links, masses and
 * positions that result. The fixture makes two robot definitions of different mass, places hull
 * robots that use them, and has one check that walks the object table and verifies the links of
 * each attached object. The tests go from refused calls, through chains and moving parents, to a
 * long random sequence that repeats that check after each step. Objects and definitions live in
 * global tables, so the fixture sets them up and frees them around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "objects/attach.h"
#include "objects/objinfo.h"
#include "objworld.h"

namespace {

class Attach : public ObjectWorld {
  protected:
    int heavy = -1, light = -1;

    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        heavy = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        light = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        ASSERT_GE(light, 0);
        // The definition masses 7 and 2 differ from the masses the tests give the objects
        // themselves, so a sum shows which of the two was added.
        Object_info[heavy].phys_info.mass = 7;
        Object_info[light].phys_info.mass = 2;
    }
    void TearDown() override {
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        exit_Reset();
    }
    // A hull robot in room 1 of the given definition with its own mass.
    Object &Hull(int definition, float mass = 10) {
        Object &obj = Objects[Place(OBJ_ROBOT, 1)];
        object_SetModel(&obj, hullModel, -1);
        obj.id = static_cast<uint16_t>(definition);
        obj.size = 2;
        obj.phys.mass = mass;
        return obj;
    }
    static Vector3 Point(Object &obj, int point, Vector3 *normal = nullptr) {
        Vector3 p{}, n{};
        EXPECT_TRUE(attach_PointToWorld(&obj, point, true, &p, true, &n, nullptr, nullptr));
        if (normal) *normal = n;
        return p;
    }
    // The invariants of every attachment in the table.
    static void ExpectConsistent() {
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &c = Objects[i];
            if (c.type == OBJ_NONE || !(c.flags & OF_ATTACHED)) continue;
            Object *parent = object_FromHandle(c.attach_parent);
            ASSERT_NE(parent, nullptr);
            int held = 0;
            // Adds up both child slots: 0 means the parent has lost the child, 2 that it holds it
            // twice.
            for (int k = 0; k < 2; k++)
                held += parent->attach_children[k] == c.handle;
            EXPECT_EQ(held, 1) << "the parent holds its child once";
            Object *root = parent;
            // The limit of ten steps ends the walk even when broken links form a ring.
            for (int d = 0; d < 10 && (root->flags & OF_ATTACHED); d++)
                root = object_FromHandle(root->attach_parent);
            EXPECT_EQ(c.attach_root, root->handle);
        }
    }
};

TEST_F(Attach, RefusedAttachmentsChangeNothing) {
    Object &a = Hull(heavy), &b = Hull(light), &other = Hull(light);
    ASSERT_TRUE(attach_ByRadius(&a, 0, &b, 1.0f));
    // A copy of B as attached, to show that the refused calls leave its parent alone.
    Object keepB = b;
    float massA = a.phys.mass, massOther = other.phys.mass;
    EXPECT_FALSE(attach_ByRadius(&other, 0, &b, 1.0f)) << "already attached";
    EXPECT_FALSE(attach_ByPoints(&other, 0, &b, 0, 0));
    EXPECT_EQ(b.attach_parent, keepB.attach_parent);
    EXPECT_EQ(other.attach_children[0], OBJECT_HANDLE_NONE);
    EXPECT_FLOAT_EQ(a.phys.mass, massA);
    EXPECT_FLOAT_EQ(other.phys.mass, massOther);

    // C is free and point 1 of A is empty, so the refusals below come from the argument being
    // tried. Points 0 and 1 are the valid ones. NAN needs its own case because it compares false
    // with any bound.
    Object &c = Hull(light);
    for (int point : {0x80, 0x81, 2, -1})
        EXPECT_FALSE(attach_ByRadius(&a, point, &c, 1.0f)) << point;
    EXPECT_FALSE(attach_ByPoints(&a, 1, &c, 0x80, 0));
    EXPECT_FALSE(attach_ByRadius(&a, 1, &c, -0.5f));
    EXPECT_FALSE(attach_ByRadius(&a, 1, &c, NAN));
    EXPECT_FALSE(attach_PointToWorld(&a, 0x80, true, nullptr, false, nullptr, nullptr, nullptr));
    EXPECT_FALSE(c.flags & OF_ATTACHED);
    EXPECT_EQ(a.attach_children[1], OBJECT_HANDLE_NONE);

    // Loops: an object onto itself, and a root onto its own child.
    EXPECT_FALSE(attach_ByRadius(&c, 0, &c, 1.0f));
    EXPECT_FALSE(attach_ByRadius(&b, 0, &a, 1.0f));
    EXPECT_FALSE(attach_ByPoints(&b, 0, &a, 0, 0));
    ASSERT_TRUE(attach_ByRadius(&b, 0, &c, 1.0f));
    EXPECT_FALSE(attach_ByRadius(&c, 0, &a, 1.0f)) << "the chain's root below its own grandchild";
    ExpectConsistent();
}

TEST_F(Attach, AChainKeepsItsRootAndMasses) {
    Object &a = Hull(heavy, 10), &b = Hull(heavy, 5), &c = Hull(light, 1);
    ASSERT_TRUE(attach_ByRadius(&a, 0, &b, 0.5f));
    ASSERT_TRUE(attach_ByRadius(&b, 1, &c, 0.5f));
    EXPECT_EQ(b.attach_root, a.handle);
    EXPECT_EQ(c.attach_root, a.handle);
    // B adds 7 although its own mass is 5, and C adds 2 although its own is 1. C's share reaches A
    // through B.
    EXPECT_FLOAT_EQ(a.phys.mass, 10 + 7 + 2) << "each child's definition mass up the chain";
    Object &d = Hull(light);
    EXPECT_FALSE(attach_ByRadius(&a, 0, &d, 0.5f)) << "a point holds one child";
    EXPECT_FLOAT_EQ(b.phys.mass, 5 + 2);

    EXPECT_TRUE(attach_Detach(&b));
    EXPECT_FALSE(b.flags & OF_ATTACHED);
    EXPECT_EQ(b.attach_parent, OBJECT_HANDLE_NONE);
    EXPECT_EQ(c.attach_root, b.handle) << "B is now C's root";
    // A goes from 19 to 12: B's 7 comes off, while the 2 that C added stays although C leaves
    // along with B.
    EXPECT_FLOAT_EQ(a.phys.mass, 10 + 2) << "only B's own mass leaves A";
    EXPECT_EQ(a.attach_children[0], OBJECT_HANDLE_NONE);
    EXPECT_FALSE(attach_Detach(&b));
    EXPECT_FALSE(attach_DetachAtPoint(&a, 0));
    EXPECT_TRUE(attach_DetachAll(&b));
    EXPECT_FALSE(c.flags & OF_ATTACHED);
    ExpectConsistent();

    // Mass never goes below zero.
    a.phys.mass = 1;
    ASSERT_TRUE(attach_ByRadius(&a, 0, &b, 0.5f));
    // Attaching made it 1 + 7 = 8. Lowered to 3 by hand, the detach would give 3 - 7 = -4, which
    // must end at 0.
    a.phys.mass = 3;
    attach_Detach(&b);
    EXPECT_FLOAT_EQ(a.phys.mass, 0);
}

TEST_F(Attach, ARadiusChildFollowsItsParent) {
    Object &a = Hull(heavy), &b = Hull(light);
    ASSERT_TRUE(attach_ByRadius(&a, 1, &b, 1.5f));
    EXPECT_FLOAT_EQ(b.attach_dist, 3.0f) << "ratio times the child's size";
    Matrix3 turned;
    mat_FromAngles(&turned, 0, 16384, 0);
    Vector3 moved{170, 40, 60};
    // This moves the parent alone; the child stays behind until attach_UpdateChildren carries it
    // along.
    object_MoveTo(&a, &moved, 1, &turned);
    a.phys.velocity = {1, 2, 3};
    a.phys.angular_velocity = {0, 500, 0};
    attach_UpdateChildren(&a);
    Vector3 normal;
    Vector3 expect = Point(a, 1, &normal);
    // The child's centre belongs on the point's normal, at 1.5 x 2 = 3 from the point.
    vec_ScaleAdd(&expect, &expect, &normal, 3.0f);
    EXPECT_NEAR(b.pos.x, expect.x, 1e-3);
    EXPECT_NEAR(b.pos.y, expect.y, 1e-3);
    EXPECT_NEAR(b.pos.z, expect.z, 1e-3);
    EXPECT_FLOAT_EQ(b.phys.velocity.z, 3);
    EXPECT_FLOAT_EQ(b.phys.angular_velocity.y, 500);
    EXPECT_EQ(b.room, 1);
}

TEST_F(Attach, PointToPointMeetsFaceToFace) {
    Object &a = Hull(heavy), &b = Hull(light);
    // B starts out tilted, so the attachment has to turn it as well as move it before the faces
    // can meet.
    Matrix3 tilted;
    mat_FromAngles(&tilted, 3000, 9000, 1000);
    object_SetMatrix(&b, &tilted);
    ASSERT_TRUE(attach_ByPoints(&a, 1, &b, 0, 0));
    EXPECT_EQ(b.attach_type, AT_POINT);
    Vector3 na, nb;
    Vector3 pa = Point(a, 1, &na), pb = Point(b, 0, &nb);
    EXPECT_LT(vec_Distance(&pa, &pb), 1e-3) << "the points meet";
    EXPECT_NEAR(vec_Dot(&na, &nb), -1.0f, 1e-3) << "facing each other";

    // A fixed object with no room kills the turned one.
    Object &c = Hull(light);
    a.room = -1;
    EXPECT_FALSE(attach_AlignChild(&a, 0, &c, 0, false, true, nullptr, nullptr, false));
    EXPECT_TRUE(c.flags & OF_DEAD);
    // The room is put back so that the later cleanup finds A in a valid place.
    a.room = 1;
}

TEST_F(Attach, RandomAttachAndDetachKeepTheInvariants) {
    rnd_Seed(1234);
    int slots[8];
    for (int &s : slots)
        s = object_Slot(&Hull(rnd_Next() % 2 ? heavy : light));
    for (int step = 0; step < 400; step++) {
        // X and Y can be the same object, and point 2 comes up although it does not exist, so
        // refused calls are mixed in with good ones. That is why the results are not checked.
        Object &x = Objects[slots[rnd_Next() % 8]], &y = Objects[slots[rnd_Next() % 8]];
        switch (rnd_Next() % 4) {
        case 0:
            attach_ByRadius(&x, rnd_Next() % 3, &y, 0.5f);
            break;
        case 1:
            attach_ByPoints(&x, rnd_Next() % 3, &y, rnd_Next() % 2, 0);
            break;
        case 2:
            attach_Detach(&x);
            break;
        default:
            attach_UpdateChildren(&x);
            break;
        }
        ExpectConsistent();
        for (int s : slots)
            EXPECT_GE(Objects[s].phys.mass, 0);
        // A failed ASSERT inside ExpectConsistent leaves only that function, so the loop has to
        // look for failures itself to stop at the first broken step.
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
}

} // namespace
