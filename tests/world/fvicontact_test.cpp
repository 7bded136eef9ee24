/*
 * Drives the swept-sphere contact functions with hand-worked moves against a 10 × 10 square and a
 * 10-long edge. Most cases are table rows giving start, end, radius and the expected answer; a
 * loop passes each row to the function and compares the outputs only after a hit. The shared
 * square is constant, so no test depends on another. A radius of 0 makes the sphere a ray.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "world/fvicontact.h"

namespace {

// A 10 × 10 square in the z = 0 plane, facing +z.
const Vector3 Square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
// Edge i runs from vertex i to the next, counter-clockwise seen from +z, so edge 1 is the side x =
// 10 and edge 2 the side y = 10. The bits expected of the edge mask rest on this order.
const Vector3 *const SquareVerts[4] = {&Square[0], &Square[1], &Square[2], &Square[3]};
const Vector3 Up{0, 0, 1};

TEST(FviContact, MovesAgainstOneFace) {
    // Grazing the edge, a sphere of radius 2 passes 1 beyond the side, so it touches with its
    // centre √(4 − 1) above the plane. On the corner the offset is (2, 2, h) with 4 + 4 + h² = 9,
    // so h = 1 and the normal is that offset over 3.
    const float r3 = std::sqrt(3.0f);
    struct Case {
        const char *what;
        Vector3 p0, p1;
        float radius;
        bool hit;
        float distance = 0;
        Vector3 centre{}, normal{};
    } cases[] = {
        {"ray through the middle", {5, 5, 10}, {5, 5, -10}, 0, true, 10, {5, 5, 0}, Up},
        {"ray from behind", {5, 5, -10}, {5, 5, 10}, 0, false},
        {"ray along the face", {5, 5, 1}, {9, 5, 1}, 0, false},
        {"overlapping sphere moving along", {5, 5, 1}, {9, 5, 1}, 2, false},
        {"sphere stops radius in front", {5, 5, 10}, {5, 5, -10}, 2, true, 8, {5, 5, 2}, Up},
        {"overlapping sphere moving in", {5, 5, 0.5f}, {5, 5, -5}, 1, true, 0, {5, 5, 0.5f}, Up},
        {"overlapping sphere moving away", {5, 5, 0.5f}, {5, 5, 5}, 1, false},
        {"sphere grazing an edge", {11, 5, 5}, {11, 5, -5}, 2, true, 5 - r3, {11, 5, r3}, {0.5f, 0, r3 / 2}},
        {"sphere on a corner",
         {12, 12, 5},
         {12, 12, -5},
         3,
         true,
         4,
         {12, 12, 1},
         {2 / 3.0f, 2 / 3.0f, 1 / 3.0f}},
        {"ray just outside", {10.01f, 5, 5}, {10.01f, 5, -5}, 0, false},
        {"ray on an edge", {10, 5, 5}, {10, 5, -5}, 0, true, 5, {10, 5, 0}, Up},
        {"zero-length move", {5, 5, 0.5f}, {5, 5, 0.5f}, 1, false},
    };
    for (const Case &c : cases) {
        Vector3 centre, point, normal;
        // No row expects −1, so a hit that leaves the distance unwritten fails below.
        float d = -1;
        bool hit =
            fvi_FaceSphereHit(&centre, &point, &d, &normal, &c.p0, &c.p1, &Up, SquareVerts, 4, c.radius);
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!hit) continue;
        EXPECT_NEAR(d, c.distance, 1e-4f) << c.what;
        EXPECT_NEAR(centre.x, c.centre.x, 1e-4f) << c.what;
        EXPECT_NEAR(centre.y, c.centre.y, 1e-4f) << c.what;
        EXPECT_NEAR(centre.z, c.centre.z, 1e-4f) << c.what;
        EXPECT_NEAR(normal.x, c.normal.x, 1e-4f) << c.what;
        EXPECT_NEAR(normal.y, c.normal.y, 1e-4f) << c.what;
        EXPECT_NEAR(normal.z, c.normal.z, 1e-4f) << c.what;
        // The touched point is on the face or its rim; a sphere that came from afar touches it at its radius.
        EXPECT_NEAR(point.z, 0, 1e-4f) << c.what;
        float dx = centre.x - point.x, dy = centre.y - point.y, dz = centre.z - point.z;
        // A sphere overlapping at the start is reported where it stands, in the table 0.5 from the
        // plane with radius 1, so the radius check would fail for it.
        if (c.distance > 0) {
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), c.radius, 1e-4f) << c.what;
        }
    }
}

TEST(FviContact, EdgeMaskMarksTheEdgesAPointLiesOutside) {
    Vector3 in{5, 5, 0}, onEdge{10, 5, 0}, right{12, 5, 0}, corner{12, 12, 0};
    EXPECT_EQ(fvi_PointInFaceEdgeMask(&in, &Up, 4, SquareVerts), 0u);
    EXPECT_EQ(fvi_PointInFaceEdgeMask(&onEdge, &Up, 4, SquareVerts), 0u);
    // x = 12 is beyond edge 1 alone, giving bit 1; the corner point is also beyond edge 2, which
    // adds bit 2.
    EXPECT_EQ(fvi_PointInFaceEdgeMask(&right, &Up, 4, SquareVerts), 0x2u);
    EXPECT_EQ(fvi_PointInFaceEdgeMask(&corner, &Up, 4, SquareVerts), 0x6u);
    // Seen from the other side the same winding puts the point outside.
    Vector3 down{0, 0, -1};
    EXPECT_NE(fvi_PointInFaceEdgeMask(&in, &down, 4, SquareVerts), 0u);
}

TEST(FviContact, MovesAgainstOneEdge) {
    const Vector3 e0{0, 0, 0}, e1{10, 0, 0};
    // The parallel row runs 1 above the edge with radius 2, so it meets the end e0 while its
    // centre is still √(4 − 1) short of it.
    const float r3 = std::sqrt(3.0f);
    struct Case {
        const char *what;
        Vector3 p0, p1;
        float radius;
        bool hit;
        float distance = 0;
        Vector3 centre{};
    } cases[] = {
        {"across the edge", {5, -5, 0}, {5, 5, 0}, 1, true, 4, {5, -1, 0}},
        {"overlapping, moving in", {5, -1, 0}, {5, 5, 0}, 2, true, 0, {5, -1, 0}},
        {"overlapping, moving off", {5, -1, 0}, {5, -5, 0}, 2, false},
        {"parallel: only the end point", {-5, 0, 1}, {15, 0, 1}, 2, true, 5 - r3, {-r3, 0, 1}},
        {"passing wide", {5, -5, 3}, {5, 5, 3}, 2, false},
        {"short of the edge", {5, -5, 0}, {5, -3, 0}, 1, false},
    };
    for (const Case &c : cases) {
        Vector3 ep, centre, normal;
        float d = -1;
        bool hit = fvi_SphereEdgeHit(&ep, &centre, &d, &normal, &c.p0, &c.p1, c.radius, &e0, &e1);
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!hit) continue;
        EXPECT_NEAR(d, c.distance, 1e-4f) << c.what;
        EXPECT_NEAR(centre.x, c.centre.x, 1e-4f) << c.what;
        EXPECT_NEAR(centre.y, c.centre.y, 1e-4f) << c.what;
        EXPECT_NEAR(centre.z, c.centre.z, 1e-4f) << c.what;
        // The rows state no normal, so just its unit length is checked.
        EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1, 1e-4f) << c.what;
    }

    // A fixed point behind the start, or further ahead than the move and the radius, is never met.
    Vector3 a{0, 0, 0}, b{10, 0, 0}, behind{-1, 0, 0}, beyond{11, 0, 0}, ahead{10.4f, 0, 0}, c;
    float d;
    // The move is 10 long: the point at 11 would need the centre at 10.5, past the end, while the
    // one at 10.4 is met at 9.9.
    EXPECT_FALSE(fvi_SphereEdgeContact(&c, &d, &a, &b, &behind, 0.5f, false, true));
    EXPECT_FALSE(fvi_SphereEdgeContact(&c, &d, &a, &b, &beyond, 0.5f, false, true));
    ASSERT_TRUE(fvi_SphereEdgeContact(&c, &d, &a, &b, &ahead, 0.5f, false, true));
    EXPECT_NEAR(d, 9.9f, 1e-4f);
    // Starting inside: taken at the start, or pushed out along the line to the point.
    Vector3 near{0.3f, 0, 0};
    ASSERT_TRUE(fvi_SphereEdgeContact(&c, &d, &a, &b, &near, 0.5f, false, true));
    EXPECT_EQ(d, 0);
    EXPECT_EQ(c.x, 0);
    ASSERT_TRUE(fvi_SphereEdgeContact(&c, &d, &a, &b, &near, 0.5f, true, false));
    EXPECT_NEAR(c.x, -0.1f, 1e-5f);
    // With both flags off, a start inside the radius counts as no contact.
    EXPECT_FALSE(fvi_SphereEdgeContact(&c, &d, &a, &b, &near, 0.5f, false, false));
}

} // namespace
