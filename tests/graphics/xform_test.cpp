/*
 * Tests how world points are carried into view space and projected onto a 640 x 480 window, and
 * how nested object frames are entered and undone. A point first goes through
 * xform_TransformPoint, which returns its clip codes, and then through xform_PointToScreen, which
 * fills in sx and sy. The view is shared state, not an argument, so a test that needs another one
 * begins it first, and the instance tests compare that state before and after.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "view3dfixture.h"

namespace {

using XformTest = View3DTest;

// Walks both matrices as nine consecutive floats starting at r.x. Equality is exact because a
// restored view must be the saved copy, not a recomputed one.
void ExpectSameMatrix(const Matrix3 &a, const Matrix3 &b) {
    const float *pa = &a.r.x, *pb = &b.r.x;
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(pa[i], pb[i]) << i;
}

TEST_F(XformTest, ScalesFollowWindowAspectAndOverride) {
    struct Case {
        float override_, xs, ys;
    };
    // A window of 640 x 480 at renderer aspect 1 is 0.75 wide for its height; an override of 1 undoes the
    // 4:3 the renderer's aspect stands for.
    for (Case c : {Case{0, 1, 4.0f / 3}, Case{4.0f / 3, 1, 4.0f / 3}, Case{1, 1, 1}}) {
        // An override of 0 means none, and gives the same 4 / 3 as asking for that ratio.
        xform_SetAspectOverride(c.override_);
        xform_BeginView(&Origin, &Identity, 1.0f);
        Vector3 s;
        xform_MatrixScaleFactors(&s);
        EXPECT_FLOAT_EQ(s.x, c.xs) << c.override_;
        EXPECT_FLOAT_EQ(s.y, c.ys) << c.override_;
        EXPECT_FLOAT_EQ(s.z, 1) << c.override_;
    }
}

TEST_F(XformTest, FortyFiveDegreesRightReachesTheRightEdgeAndThreeQuartersUpTheTop) {
    struct Case {
        Vector3 world;
        float sx, sy;
    };
    // The vertical scale is 4 / 3, so a height of 0.75 at depth 1 becomes 1, equal to the depth,
    // and lands on the top edge. In the last case -1.5 becomes -2 at depth 2: the bottom edge,
    // where sy is 480.
    for (Case c : {Case{{0, 0, 5}, 320, 240}, Case{{1, 0, 1}, 640, 240}, Case{{0, 0.75f, 1}, 320, 0},
                   Case{{-2, -1.5f, 2}, 0, 480}}) {
        ViewPoint p;
        // Points exactly on an edge count as inside, so no clip code is set.
        EXPECT_EQ(xform_TransformPoint(&p, &c.world), 0);
        xform_PointToScreen(&p);
        EXPECT_NEAR(p.sx, c.sx, 1e-3) << c.world.x;
        EXPECT_NEAR(p.sy, c.sy, 1e-3) << c.world.y;
        // This is equality, not a bit test: no other flag may be left in a point the test never
        // cleared.
        EXPECT_EQ(p.flags, VP_SCREEN_DONE);
    }
}

// Below 1 the zoom scales depth, above 1 it divides x and y; either way a point lands where
// x / (zoom z) puts it, so the picture does not jump where the branch changes.
TEST_F(XformTest, ZoomBranchesProjectAlike) {
    Vector3 world{1.5f, -0.75f, 6};
    struct Case {
        float zoom, viewZ;
    };
    // At zoom 0.5 the depth 6 becomes 3, and 1.5 / 3 puts the point at 480. At zoom 2 the depth
    // stays 6, x becomes 0.75, and the point lands at 360. The values 1 and 1.0001 lie on either
    // side of the branch.
    for (Case c : {Case{0.5f, 3}, Case{1, 6}, Case{1.0001f, 6}, Case{2, 6}}) {
        xform_BeginView(&Origin, &Identity, c.zoom);
        ViewPoint p;
        xform_TransformPoint(&p, &world);
        xform_PointToScreen(&p);
        EXPECT_NEAR(p.sx, 320 + 320 * 1.5f / (c.zoom * 6), 1e-3) << c.zoom;
        // Screen y grows downwards, so the point's negative height is added to the centre.
        EXPECT_NEAR(p.sy, 240 + 240 * (4.0f / 3) * 0.75f / (c.zoom * 6), 1e-3) << c.zoom;
        EXPECT_FLOAT_EQ(p.z, c.viewZ) << c.zoom;
        EXPECT_FLOAT_EQ(xform_PointDepth(&world), c.viewZ) << c.zoom;
    }
}

TEST_F(XformTest, ProjectionSkipsPointsBehindAndPointsAlreadyDone) {
    Vector3 behind{0, 0, -3};
    ViewPoint p;
    // A marker: projection must leave it alone for a point behind the eye.
    p.sx = 11;
    EXPECT_TRUE(xform_TransformPoint(&p, &behind) & OUT_BEHIND);
    xform_PointToScreen(&p);
    EXPECT_EQ(p.flags & VP_SCREEN_DONE, 0);
    EXPECT_EQ(p.sx, 11);

    Vector3 front{1, 0, 2};
    xform_TransformPoint(&p, &front);
    xform_PointToScreen(&p);
    // Projected again, this would give 320. The done flag keeps the old 480, so a changed point
    // must be transformed anew before it is projected.
    p.x = 0;
    xform_PointToScreen(&p);
    EXPECT_FLOAT_EQ(p.sx, 480);
}

TEST_F(XformTest, TurnedAndMovedViewTransformsIntoItsOwnFrame) {
    // Looking along +x from (10, 0, 0): right is -z.
    Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    Vector3 eye{10, 0, 0}, world{14, 1, -2};
    // Relative to the eye the point is (4, 1, -2). Along right, which is -z, that is 2; upwards 1
    // scaled by 4 / 3; along forward, which is +x, 4.
    xform_BeginView(&eye, &m, 1.0f);
    ViewPoint p;
    xform_TransformPoint(&p, &world);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.y, 4.0f / 3);
    EXPECT_FLOAT_EQ(p.z, 4);

    // Rays come back in world axes and at unit length, so the centre of the screen gives the
    // view's forward axis.
    Vector3 ray;
    xform_ScreenPointToRay(&ray, 320, 240);
    EXPECT_NEAR(ray.x, 1, 1e-6);
    EXPECT_NEAR(ray.y, 0, 1e-6);
    EXPECT_NEAR(ray.z, 0, 1e-6);
    // The right edge is 45 degrees to the right.
    xform_ScreenPointToRay(&ray, 640, 240);
    EXPECT_NEAR(ray.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(ray.z, -std::sqrt(0.5f), 1e-6);
}

TEST_F(XformTest, InstancePointsLandWhereTheirWorldPositionsDo) {
    Matrix3 eyeM;
    mat_FromAngles(&eyeM, 0x0800, 0x1800, 0x0200);
    Vector3 eye{3, -2, 1};
    xform_BeginView(&eye, &eyeM, 0.8f);

    Matrix3 obj;
    mat_FromAngles(&obj, 0x2000, 0x0400, 0x7000);
    Vector3 pos{5, 6, 30}, local{1, 2, 3};
    // world = pos + local in the object's axes
    Vector3 world = pos;
    vec_ScaleAdd(&world, &world, &obj.r, local.x);
    vec_ScaleAdd(&world, &world, &obj.u, local.y);
    vec_ScaleAdd(&world, &world, &obj.f, local.z);
    ViewPoint direct, inside;
    // This must come before the instance is entered; afterwards the same call takes its input in
    // the object's own axes.
    xform_TransformPoint(&direct, &world);

    Vector3 savedPos;
    Matrix3 savedView, savedScaled;
    xform_ViewPosition(&savedPos);
    xform_CopyViewMatrix(&savedView);
    xform_CopyScaledMatrix(&savedScaled);

    xform_EnterInstance(&pos, &obj);
    xform_TransformPoint(&inside, &local);
    // The two routes round differently, so these comparisons allow a tolerance, while the restored
    // view further down must match to the bit.
    EXPECT_NEAR(inside.x, direct.x, 1e-4);
    EXPECT_NEAR(inside.y, direct.y, 1e-4);
    EXPECT_NEAR(inside.z, direct.z, 1e-4);
    xform_LeaveInstance();

    Vector3 p;
    Matrix3 v, s;
    xform_ViewPosition(&p);
    xform_CopyViewMatrix(&v);
    xform_CopyScaledMatrix(&s);
    EXPECT_EQ(p.x, savedPos.x);
    EXPECT_EQ(p.y, savedPos.y);
    EXPECT_EQ(p.z, savedPos.z);
    ExpectSameMatrix(v, savedView);
    ExpectSameMatrix(s, savedScaled);
}

// Thirty nested entries unwind exactly; a thirty-first is not saved and leaves the view alone, and its
// leave only counts back down; leaving an empty stack changes nothing.
TEST_F(XformTest, InstanceStackHoldsThirtyEntries) {
    AngleSet a{0x0100, 0x0200, 0x0300};
    Vector3 step{1, 2, 3};
    Matrix3 before;
    xform_CopyScaledMatrix(&before);
    for (int i = 0; i < XFORM_INSTANCE_DEPTH; i++)
        xform_EnterInstanceAngles(&step, &a);
    EXPECT_EQ(xform_InstanceDepth(), 30);
    Vector3 deepPos;
    Matrix3 deep;
    xform_ViewPosition(&deepPos);
    xform_CopyScaledMatrix(&deep);

    xform_EnterInstanceAngles(&step, &a);
    Vector3 p;
    Matrix3 m;
    xform_ViewPosition(&p);
    xform_CopyScaledMatrix(&m);
    EXPECT_EQ(p.x, deepPos.x);
    ExpectSameMatrix(m, deep);
    xform_LeaveInstance();
    xform_CopyScaledMatrix(&m);
    ExpectSameMatrix(m, deep);

    // The refused entry has already been left, so exactly thirty leaves remain to reach the
    // starting view.
    for (int i = 0; i < XFORM_INSTANCE_DEPTH; i++)
        xform_LeaveInstance();
    xform_CopyScaledMatrix(&m);
    ExpectSameMatrix(m, before);
    xform_LeaveInstance();
    EXPECT_EQ(xform_InstanceDepth(), 0);
    xform_ViewPosition(&p);
    EXPECT_EQ(p.x, 0);
}

TEST_F(XformTest, NullOrientationSavesTheViewAndChangesNothing) {
    Vector3 pos{4, 4, 4}, p;
    // Without an orientation the position is ignored too, but the entry still takes a place on the
    // stack and needs its own leave.
    xform_EnterInstanceAngles(&pos, nullptr);
    EXPECT_EQ(xform_InstanceDepth(), 1);
    xform_ViewPosition(&p);
    EXPECT_EQ(p.x, 0);
    xform_LeaveInstance();
    EXPECT_EQ(xform_InstanceDepth(), 0);
}

} // namespace
