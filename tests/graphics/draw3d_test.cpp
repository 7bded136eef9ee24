/*
 * Sends hand-placed points through the xform_ clipping, projection and drawing calls and checks
 * what arrives at a recording back end. A point gets its clip codes when it is made, so far
 * distance and user plane must be set before that; rendering then rejects, clips or passes the
 * polygon on. Points made by clipping come from a shared pool, and many tests end by checking that
 * none is still taken. Recorded calls pile up until Clear, which therefore separates the cases
 * within a test. Expected pixels follow from a 640 by 480 view centred on (320, 240).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "view3dfixture.h"

namespace {

using Draw3DTest = View3DTest;

// u is a linear function of the position, so an interpolated point's u can be checked against it.
float UOf(float x, float y, float z) {
    // The weights differ per axis, so a slip in any one coordinate shows up in u: (1, 0, 5) gives
    // 1 + 0 + 2.5 = 3.5.
    return x + 2 * y + 0.5f * z;
}

// The list holds pointers into pts, so it is filled only once pts has stopped growing; a
// reallocation would leave them dangling. For the same reason a copied Poly would still point at
// the original's points.
struct Poly {
    std::vector<ViewPoint> pts;
    std::vector<ViewPoint *> list;
    explicit Poly(std::initializer_list<Vector3> coords) {
        for (const Vector3 &c : coords)
            pts.push_back(View3DTest::At(c.x, c.y, c.z, UOf(c.x, c.y, c.z), 0.5f));
        for (ViewPoint &p : pts)
            list.push_back(&p);
    }
    // The result is 0 for a polygon rejected or refused outright and 1 for one that went on to
    // clipping, even if nothing was left of it. With fan split on it is the number of triangles
    // that were not rejected.
    int Render(int handle = 3) {
        return xform_RenderPolygon(static_cast<int>(list.size()), list.data(), handle, TEXKIND_BITMAP,
                                   nullptr);
    }
};

TEST_F(Draw3DTest, TrivialRejectAcceptAndClippedAway) {
    // Every point has x < -z, so all three share the left code and the polygon is dropped without
    // clipping.
    Poly left{{-5, 0, 1}, {-6, 1, 1}, {-5, -1, 2}};
    EXPECT_EQ(left.Render(), 0);
    EXPECT_TRUE(Gl().Polygons().empty());

    // Each point outside a different plane, so no AND code, but nothing of it is inside.
    Poly corner{{2, -0.5f, 1}, {0.5f, 2, 1}, {2, 2, 1}};
    // The codes are right, above, and both. The long edge passes y = 1 at x = 1.1, just outside
    // the view's corner, so only clipping can find that nothing remains. The result is still 1,
    // and the points made on the way must be back in the pool.
    EXPECT_EQ(corner.Render(), 1);
    EXPECT_TRUE(Gl().Polygons().empty());
    EXPECT_EQ(xform_TempPointsTaken(), 0);

    Poly inside{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    EXPECT_EQ(inside.Render(7), 1);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->args, (std::vector<double>{7, 3, TEXKIND_BITMAP}));
    const auto &p = polys[0]->points;
    // x = 1 at depth 5 lands at 320 + 64 = 384. Screen y grows downwards, so y = 1 lands above the
    // centre at 240 - 48 = 192.
    EXPECT_FLOAT_EQ(p[1].sx, 320 + 320 / 5.0f);
    EXPECT_FLOAT_EQ(p[2].sy, 240 - 240 / 5.0f);
    // The flags are compared whole, so this also shows that VP_POOLED is absent: an unclipped
    // polygon goes out with the caller's points.
    for (const ViewPoint &v : p)
        EXPECT_EQ(v.flags, VP_TEXCOORD | VP_SCREEN_DONE);
}

// One point behind the eye: the side plane cuts it off, and the new points lie exactly on the plane.
TEST_F(Draw3DTest, PointBehindTheEyeIsCutBySidePlane) {
    // For the right-hand case the edge from (0, 1, 4) to (3, 0, -1) meets x = z halfway, at (1.5,
    // 0.5, 1.5). Its u is the mean of 4 and 2.5, which is 3.25, as UOf gives there.
    struct Case {
        Vector3 behind;
        ClipCodes side;
        float sign; // z = sign * x on the plane
    };
    for (Case c : {Case{{3, 0, -1}, OUT_RIGHT, 1}, Case{{-3, 0, -1}, OUT_LEFT, -1}}) {
        Gl().Clear();
        Poly tri{{0, 1, 4}, {-0.5f, -1, 4}, c.behind};
        EXPECT_EQ(tri.pts[2].codes & (OUT_LEFT | OUT_RIGHT | OUT_BEHIND), c.side | OUT_BEHIND);
        EXPECT_EQ(tri.Render(), 1);
        auto polys = Gl().Polygons();
        ASSERT_EQ(polys.size(), 1u);
        const auto &p = polys[0]->points;
        ASSERT_EQ(p.size(), 4u);
        int made = 0;
        for (const ViewPoint &v : p) {
            EXPECT_EQ(v.codes & OUT_BEHIND, 0);
            if (v.flags & VP_POOLED) {
                made++;
                // Compared exactly on purpose of the plane rule: a z that carried interpolation
                // rounding of its own could differ from x in the last bit and fail.
                EXPECT_EQ(v.z, c.sign * v.x);
                EXPECT_NEAR(v.u, UOf(v.x, v.y, v.z), 1e-4);
            }
        }
        // Two of the caller's points stay and the one behind is replaced by two, which makes the
        // four points counted above.
        EXPECT_EQ(made, 2);
        EXPECT_EQ(xform_TempPointsTaken(), 0);
    }
}

TEST_F(Draw3DTest, QuadOverTheRightEdgeGetsFivePoints) {
    Poly quad{{-1, -1, 5}, {1, -1, 5}, {7, 0, 5}, {1, 1, 5}};
    EXPECT_EQ(quad.Render(), 1);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 1u);
    const auto &p = polys[0]->points;
    ASSERT_EQ(p.size(), 5u);
    // The new points replace the outside one in its place: after (1, -1) and before (1, 1).
    EXPECT_FLOAT_EQ(p[2].x, 5);
    EXPECT_FLOAT_EQ(p[3].x, 5);
    // The edge from (1, -1) to (7, 0) reaches x = 5 after two thirds of its length, so y = -1 +
    // 2/3 = -1/3; the other edge mirrors it.
    EXPECT_FLOAT_EQ(p[2].y, -1.0f / 3);
    EXPECT_FLOAT_EQ(p[3].y, 1.0f / 3);
    // On the right plane x equals z, which projects to 320 + 320 = 640.
    EXPECT_FLOAT_EQ(p[2].sx, 640);
}

// The left plane leaves a new point first in the list and the old last point both above the view, so
// the top plane's pass cuts a run that wraps round the list's end. The new point it frees at the start
// must still be that point when the pass comes back to it at the end.
TEST_F(Draw3DTest, CutRunThatWrapsRoundTheListEnd) {
    // The left plane x = -2 turns the first point into (-2, 3) and (-2, 1). The top plane y = 2
    // then finds (1, 3) at the end and (-2, 3) at the start both outside, and replaces the pair
    // with (1, 2) and (-2, 2). That leaves five points.
    Poly quad{{-3, 3, 2}, {-1, -1, 2}, {1, -1, 2}, {1, 3, 2}};
    EXPECT_EQ(quad.Render(), 1);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 1u);
    const auto &p = polys[0]->points;
    ASSERT_EQ(p.size(), 5u);
    for (size_t i = 0; i < p.size(); i++) {
        // The modulo pairs the last point with the first, so a repeat across the list's end is
        // caught too.
        const ViewPoint &a = p[i], &b = p[(i + 1) % p.size()];
        EXPECT_FALSE(a.x == b.x && a.y == b.y) << "repeated point " << i;
        EXPECT_GE(a.x, -a.z - 1e-5);
        EXPECT_LE(a.y, a.z + 1e-5);
    }
    EXPECT_EQ(xform_TempPointsTaken(), 0);
}

// Each plane in turn cuts a triangle with one point beyond it; the two new points lie on the plane and
// carry the interpolated texture coordinates.
TEST_F(Draw3DTest, EachPlaneCutsItsTriangle) {
    // The function returns the signed distance from the plane in the plane's own terms, so one
    // loop can check all six cases.
    struct Case {
        const char *name;
        Vector3 out, in1, in2;
        ClipCodes plane;
        float (*onPlane)(const ViewPoint &); // 0 on the plane
    };
    const Case cases[] = {
        {"left", {-8, 0, 4}, {0, 1, 4}, {0, -1, 4}, OUT_LEFT, [](const ViewPoint &p) { return p.x + p.z; }},
        {"right", {8, 0, 4}, {0, 1, 4}, {0, -1, 4}, OUT_RIGHT, [](const ViewPoint &p) { return p.x - p.z; }},
        {"below", {0, -8, 4}, {1, 0, 4}, {-1, 0, 4}, OUT_BELOW, [](const ViewPoint &p) { return p.y + p.z; }},
        {"above", {0, 8, 4}, {1, 0, 4}, {-1, 0, 4}, OUT_ABOVE, [](const ViewPoint &p) { return p.y - p.z; }},
        {"far", {0, 0, 20}, {1, 0, 5}, {-1, 0, 5}, OUT_FAR, [](const ViewPoint &p) { return p.z - 10; }},
        {"user",
         {0, 0, 9},
         {1, 0, 5},
         {-1, 0, 5},
         OUT_USER_PLANE,
         [](const ViewPoint &p) { return p.z - 6; }},
    };
    for (const Case &c : cases) {
        xform_BeginView(&Origin, &Identity, 1.0f);
        Gl().Clear();
        if (c.plane == OUT_FAR) xform_SetFarDistance(10);
        // The side the normal points to is kept: with the normal towards the eye, z = 5 is 1 unit
        // inside and z = 9 is 3 units outside.
        Vector3 planePoint{0, 0, 6}, normal{0, 0, -1};
        xform_SetUserClipPlane(c.plane == OUT_USER_PLANE, &planePoint, &normal);

        // Built only after the far distance and user plane are set, since the codes are fixed
        // here. The outside point sits in the middle of the list, so its two replacements take
        // places 1 and 2.
        Poly tri{c.in1, c.out, c.in2};
        // Equality, not a bit test: the point must be outside this plane and no other, so the cut
        // can be put down to that plane alone.
        EXPECT_EQ(tri.pts[1].codes, c.plane) << c.name;
        EXPECT_EQ(tri.Render(), 1) << c.name;
        auto polys = Gl().Polygons();
        ASSERT_EQ(polys.size(), 1u) << c.name;
        const auto &p = polys[0]->points;
        ASSERT_EQ(p.size(), 4u) << c.name;
        for (int i : {1, 2}) {
            EXPECT_EQ(p[i].flags & (VP_POOLED | VP_TEXCOORD), VP_POOLED | VP_TEXCOORD) << c.name;
            EXPECT_NEAR(c.onPlane(p[i]), 0, 1e-4) << c.name;
            EXPECT_NEAR(p[i].u, UOf(p[i].x, p[i].y, p[i].z), 1e-4) << c.name;
            EXPECT_EQ(p[i].v, 0.5f) << c.name;
        }
        // The user plane is shared state and would outlive the loop after the last case.
        xform_SetUserClipPlane(false, nullptr, nullptr);
    }
}

// The user plane's 0.005 tolerance is measured in unscaled view space (y is scaled by 4/3 here).
TEST_F(Draw3DTest, UserPlaneToleranceInUnscaledSpace) {
    // The plane is y = 0 with the upper side kept, so a point's distance is its unscaled y. The
    // case -0.004 tells the two spaces apart: scaled by 4/3 it would be -0.0053, past the
    // tolerance, yet it must count as inside.
    Vector3 planePoint{0, 0, 0}, normal{0, 1, 0};
    xform_SetUserClipPlane(true, &planePoint, &normal);
    struct Case {
        float y;
        bool out;
    };
    for (Case c : {Case{0.1f, false}, Case{-0.004f, false}, Case{-0.006f, true}}) {
        Vector3 w{0, c.y, 5};
        ViewPoint p;
        EXPECT_EQ((xform_TransformPoint(&p, &w) & OUT_USER_PLANE) != 0, c.out) << c.y;
    }
    xform_SetUserClipPlane(false, nullptr, nullptr);
    // Well below the old plane but inside the view, so a code here would mean the plane was still
    // on.
    Vector3 w{0, -1, 5};
    ViewPoint p;
    EXPECT_EQ(xform_TransformPoint(&p, &w), 0);
}

TEST_F(Draw3DTest, FanSplitDrawsAPentagonAsThreeTriangles) {
    // All triangles share point 0: the pentagon becomes (0, 1, 2), (0, 2, 3) and (0, 3, 4), and
    // the result counts them.
    xform_SetFanSplit(true);
    Poly pent{{0, 1, 5}, {1, 0.3f, 5}, {0.6f, -1, 5}, {-0.6f, -1, 5}, {-1, 0.3f, 5}};
    EXPECT_EQ(pent.Render(), 3);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 3u);
    for (int t = 0; t < 3; t++) {
        ASSERT_EQ(polys[t]->points.size(), 3u);
        EXPECT_EQ(polys[t]->points[0].x, 0);
        EXPECT_EQ(polys[t]->points[1].x, pent.pts[t + 1].x);
        EXPECT_EQ(polys[t]->points[2].x, pent.pts[t + 2].x);
    }
    // Rejected triangles count 0.
    Gl().Clear();
    // Fan split is still on. Triangle (0, 1, 2) lies wholly left of the view and adds 0; (0, 2, 3)
    // has one point inside and adds 1.
    Poly quad{{-9, 0, 1}, {-8, 1, 1}, {-9, 1, 1}, {0, 0, 5}};
    EXPECT_EQ(quad.Render(), 1);
    EXPECT_EQ(Gl().Polygons().size(), 1u);
}

TEST_F(Draw3DTest, TempPointPool) {
    xform_ReturnTempPoint(xform_TakeTempPoint());
    xform_ResetPointPool();
    // This point was never taken from the pool and lacks VP_POOLED, so returning it must leave the
    // count alone and not push it below zero.
    ViewPoint stray{};
    xform_ReturnTempPoint(&stray);
    EXPECT_EQ(xform_TempPointsTaken(), 0);

    std::vector<ViewPoint *> taken;
    for (int i = 0; i < XFORM_POOL_POINTS; i++) {
        ViewPoint *p = xform_TakeTempPoint();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->flags, VP_POOLED);
        // An extra flag is set on each point to see what giving back and taking again do to it:
        // release clears only VP_POOLED, while the next take starts afresh with VP_POOLED alone.
        p->flags |= VP_COLOR;
        taken.push_back(p);
    }
    // An empty pool answers with null, so code that takes points has to check for it.
    EXPECT_EQ(xform_TakeTempPoint(), nullptr);
    ViewPoint own{};
    std::vector<ViewPoint *> mixed = {taken[5], &own, taken[7]};
    xform_ReleaseTempPoints(mixed.data(), 3);
    // All 100 were taken and two of the three given back came from the pool. The caller's own
    // point between them is skipped, so mixed lists may be released as they are.
    EXPECT_EQ(xform_TempPointsTaken(), 98);
    EXPECT_EQ(taken[5]->flags, VP_COLOR);
    ViewPoint *again = xform_TakeTempPoint();
    // Either of the two released points may come back; the order of reuse is left open.
    EXPECT_TRUE(again == taken[5] || again == taken[7]);
    EXPECT_EQ(again->flags, VP_POOLED);
}

// A polygon larger than a clip list is refused; one whose clipping would need more room than the lists
// and the pool hold is dropped whole; neither writes past them.
TEST_F(Draw3DTest, OversizedPolygonsAreRefusedNotOverrun) {
    // At depth 5 the view reaches 5 units each way, so radius 1 lies wholly inside and radius 9
    // crosses the side planes.
    auto ring = [](int n, float radius) {
        std::vector<ViewPoint> pts;
        for (int i = 0; i < n; i++) {
            float a = 6.2831853f * i / n;
            pts.push_back(At(radius * std::cos(a), radius * std::sin(a), 5));
        }
        return pts;
    };
    auto render = [](std::vector<ViewPoint> &pts) {
        std::vector<ViewPoint *> list;
        for (ViewPoint &p : pts)
            list.push_back(&p);
        return xform_RenderPolygon(static_cast<int>(list.size()), list.data(), 1, TEXKIND_BITMAP, nullptr);
    };
    auto fits = ring(100, 1);
    EXPECT_EQ(render(fits), 1);
    ASSERT_EQ(Gl().Polygons().size(), 1u);
    EXPECT_EQ(Gl().Polygons()[0]->points.size(), 100u);

    Gl().Clear();
    // One point over the limit of 100 is refused with 0, whether or not the polygon would need
    // clipping.
    auto tooMany = ring(101, 1);
    EXPECT_EQ(render(tooMany), 0);
    auto tooManyClipped = ring(101, 9);
    EXPECT_EQ(render(tooManyClipped), 0);
    EXPECT_TRUE(Gl().Polygons().empty());

    // 49 spikes over the right edge: each adds two points, 148 in all.
    std::vector<ViewPoint> zigzag;
    // Even points stay at x = 0 and the 49 odd ones go out to x = 8, beyond the plane at 5, so 50
    // + 2 * 49 = 148 points would be needed where a list takes 100. The polygon got past the
    // trivial tests, so the result is 1 though nothing is drawn.
    for (int i = 0; i < 99; i++)
        zigzag.push_back(At(i % 2 ? 8.0f : 0.0f, -4 + 8.0f * i / 98, 5));
    EXPECT_EQ(render(zigzag), 1);
    EXPECT_TRUE(Gl().Polygons().empty());
}

TEST_F(Draw3DTest, BillboardIsCutAtTheWindowEdges) {
    // A unit at depth 16 is 320 / 16 = 20 pixels, and the sizes passed are half sizes. The first
    // case is centred at 320 - 310 = 10 and spans -10 to 30; cutting 10 of 40 pixels moves the
    // left u to 0.25. The second spans 610 to 650 and ends at 639, the last column, which removes
    // 11 pixels.
    struct Case {
        float worldX;
        int x1, x2;
        float lu, ru;
    };
    // 40 pixels wide at depth 16, centred 10 pixels from the left edge and 10 from the right.
    for (Case c : {Case{-15.5f, 0, 30, 0.25f, 1}, Case{15.5f, 610, 639, 0, 1 - 11 / 40.0f}}) {
        Gl().Clear();
        Vector3 pos{c.worldX, 0, 16};
        xform_DrawBillboard(&pos, 1, 1, 9, -1);
        auto polys = Gl().Polygons();
        ASSERT_EQ(polys.size(), 1u) << c.worldX;
        const auto &p = polys[0]->points;
        EXPECT_EQ(polys[0]->args[0], 9);
        EXPECT_EQ(p[0].sx, c.x1) << c.worldX;
        EXPECT_EQ(p[1].sx, c.x2) << c.worldX;
        EXPECT_FLOAT_EQ(p[0].u, c.lu) << c.worldX;
        EXPECT_FLOAT_EQ(p[1].u, c.ru) << c.worldX;
        EXPECT_EQ(p[0].sy, 220);
        EXPECT_EQ(p[2].sy, 260);
        EXPECT_EQ(p[0].z, 16);
        EXPECT_EQ(p[0].r, 1.0f);
    }
    Gl().Clear();
    // One is behind the eye; the other spans -900 to -860 in pixels, wholly left of the window.
    for (Vector3 pos : {Vector3{0, 0, -5}, Vector3{-60, 0, 16}}) {
        xform_DrawBillboard(&pos, 1, 1, 9, -1);
    }
    // Shortened only now, so the two billboards before were dropped for their position and this
    // one, at depth 16, for its distance.
    xform_SetFarDistance(10);
    Vector3 beyond{0, 0, 16};
    xform_DrawBillboard(&beyond, 1, 1, 9, -1);
    EXPECT_TRUE(Gl().Polygons().empty());
}

TEST_F(Draw3DTest, LinesAreClippedProjectedAndGiveTheirPointsBack) {
    // The line leaves through x = -z halfway along, at (-3, 0, 3), which projects to column 0.
    ViewPoint a = At(0, 0, 4), b = At(-6, 0, 2);
    xform_DrawWorldLine(0xFF0000, &a, &b);
    EXPECT_EQ(Gl().Last("SetSolidColor")->args[0], 0xFF0000);
    ASSERT_EQ(Gl().Count("DrawLine2D"), 1);
    EXPECT_EQ(Gl().Last("DrawLine2D")->args, (std::vector<double>{320, 240, 0, 240}));
    EXPECT_EQ(xform_TempPointsTaken(), 0);

    // The second end is behind the eye, so it cannot be projected as it is. The cut moves it to x
    // = z = 4/7, in front of the eye, and marks it as projected.
    ViewPoint c = At(0, 0, 4), behind = At(1, 0, -2);
    xform_DrawVertexColorLine(&c, &behind);
    const RecordedCall *line = Gl().Last("DrawLine3D");
    ASSERT_NE(line, nullptr);
    const ViewPoint &cut = line->points[1];
    EXPECT_EQ(cut.z, cut.x);
    EXPECT_GT(cut.z, 0);
    EXPECT_EQ(cut.flags & VP_SCREEN_DONE, VP_SCREEN_DONE);
    EXPECT_EQ(xform_TempPointsTaken(), 0);

    Gl().Clear();
    // Both ends are left of the view, so not even the colour may be set: no call at all is
    // recorded.
    ViewPoint l1 = At(-5, 0, 1), l2 = At(-7, 3, 2);
    xform_DrawWorldLine(1, &l1, &l2);
    xform_DrawVertexColorLine(&l1, &l2);
    EXPECT_TRUE(Gl().Calls.empty());
}

TEST_F(Draw3DTest, RotatedBitmapTurnsAboutTheViewAxis) {
    Vector3 centre{0, 0, 10};
    xform_DrawBitmapRotated(&centre, 0, 1, 2, 4, 0x00FF00);
    EXPECT_EQ(Gl().Last("SetTextureMode")->args[0], TEXMODE_AFFINE);
    EXPECT_EQ(Gl().Last("SetShadeMode")->args[0], SHADE_SOLID_COLOR);
    EXPECT_EQ(Gl().Last("SetSolidColor")->args[0], 0x00FF00);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 1u);
    const auto &p = polys[0]->points;
    // Corners run clockwise from the top left. Half width 1 at depth 10 is 32 pixels; half height
    // 2 is 64, since y is scaled by 4/3 before the 240 / 10 projection.
    const float sx[4] = {288, 352, 352, 288}, sy[4] = {176, 176, 304, 304};
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(p[i].sx, sx[i], 1e-3) << i;
        EXPECT_NEAR(p[i].sy, sy[i], 1e-3) << i;
        EXPECT_EQ(p[i].u, u[i]);
        EXPECT_EQ(p[i].v, v[i]);
        EXPECT_EQ(p[i].r, 1.0f);
        EXPECT_TRUE(p[i].flags & VP_TEXCOORD);
    }

    // A quarter turn lays the 1 x 2 quad on its side; without a colour the shade mode is left alone.
    Gl().Clear();
    xform_DrawBitmapRotated(&centre, 0x4000, 1, 2, 4, -1);
    EXPECT_EQ(Gl().Count("SetShadeMode"), 0);
    const auto &q = Gl().Polygons()[0]->points;
    // Only the largest offsets from the centre are taken, so the check does not depend on which
    // corner the turn puts first.
    float maxX = 0, maxY = 0;
    for (const ViewPoint &pt : q) {
        maxX = std::fmax(maxX, std::fabs(pt.sx - 320));
        maxY = std::fmax(maxY, std::fabs(pt.sy - 240));
    }
    // The offsets swap to 64 and 32 because the turn happens before the 4/3 scaling; turning
    // scaled points would stretch the quad.
    EXPECT_NEAR(maxX, 64, 1e-2);
    EXPECT_NEAR(maxY, 32, 1e-2);
}

TEST_F(Draw3DTest, PlanarBitmapLiesAcrossItsDirection) {
    Vector3 pos{0, 0, 10}, dir{0, 0, 1};
    xform_DrawPlanarBitmap(&pos, &dir, 0x2000, 1, 1, 6);
    EXPECT_EQ(Gl().Last("SetTextureMode")->args[0], TEXMODE_AFFINE);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 1u);
    // The direction is the view axis, so the quad keeps one depth. Each corner is 1 across and 1
    // up from the centre, a squared distance of 2 at whatever angle, once the scaling of y is
    // undone.
    for (const ViewPoint &p : polys[0]->points) {
        EXPECT_NEAR(p.z, 10, 1e-5);
        float y = p.y * 0.75f; // unscaled
        EXPECT_NEAR(p.x * p.x + y * y, 2, 1e-4);
    }
    EXPECT_EQ(polys[0]->points[2].u, 1);
    EXPECT_EQ(polys[0]->points[2].v, 1);
}

TEST_F(Draw3DTest, DiscAndSquareOutlineInScreenPixels) {
    // The back end is switched and its aspect set before the view is begun again, and from here
    // the records are read from this back end and not from Gl().
    Start(DRIVER_SOFTWARE16);
    Of(DRIVER_SOFTWARE16).AspectResult = 1;
    xform_BeginView(&Origin, &Identity, 1.0f);
    RecordingBackend &r = Of(DRIVER_SOFTWARE16);
    ViewPoint p = At(0, 0, 10);
    xform_DrawDisc(0x112233, &p, 1);
    // Radius 1 at depth 10 is 320 / 10 = 32 pixels.
    EXPECT_EQ(r.Last("FillCircle")->args, (std::vector<double>{0x112233, 320, 240, 32}));
    xform_DrawSquareOutline(&p, 1);
    std::vector<std::vector<double>> lines;
    for (const RecordedCall &c : r.Calls)
        if (c.op == "DrawLine2D") lines.push_back(c.args);
    // The outline starts at the top left and each line begins where the last one ended, so the
    // four close into a square 32 pixels either side of the centre.
    EXPECT_EQ(lines,
              (std::vector<std::vector<double>>{
                  {288, 208, 352, 208}, {352, 208, 352, 272}, {352, 272, 288, 272}, {288, 272, 288, 208}}));

    r.Clear();
    // A centre behind the eye has no place on screen, so both calls must draw nothing.
    ViewPoint back = At(0, 0, -1);
    xform_DrawDisc(1, &back, 1);
    xform_DrawSquareOutline(&back, 1);
    EXPECT_TRUE(r.Calls.empty());
}

TEST_F(Draw3DTest, FacingTests) {
    // The eye is at the origin, so a normal faces it when it points against the direction to the
    // point: (0, 0, -1) with (0, 0, 5) gives -5.
    Vector3 point{0, 0, 5}, toward{0, 0, -1}, away{0, 0, 1};
    EXPECT_TRUE(xform_FacesViewer(&point, &toward));
    EXPECT_FALSE(xform_FacesViewer(&point, &away));

    // Without a normal, winding decides. The clockwise points have edges (0, 1, 0) and (1, 0, 0),
    // whose cross product is (0, 0, -1), towards the eye; the other order gives the opposite sign.
    Poly clockwise{{0, 0, 5}, {0, 1, 5}, {1, 0, 5}};
    Poly counter{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    EXPECT_TRUE(xform_PolygonFacesViewer(nullptr, clockwise.list.data(), &point));
    EXPECT_FALSE(xform_PolygonFacesViewer(nullptr, counter.list.data(), &point));
    // A normal that is passed in overrides the winding, so the same counter-clockwise points now
    // count as facing.
    EXPECT_TRUE(xform_PolygonFacesViewer(&toward, counter.list.data(), &point));

    xform_RenderPolygonIfFacing(3, counter.list.data(), 2, nullptr, &point);
    EXPECT_TRUE(Gl().Polygons().empty());
    xform_RenderPolygonIfFacing(3, clockwise.list.data(), 2, nullptr, &point);
    EXPECT_EQ(Gl().Polygons().size(), 1u);
}

} // namespace
