/*
 * Tests the vector and matrix routines against hand-worked values, against reference computations
 * written out in the tests, and against properties such as unit length and right-handedness. The
 * fixture fills the angle tables before each test, because the matrices are built from 16-bit
 * angles through table sines. A matrix is three rows (right, up, forward), and the helpers compare
 * it row by row within a tolerance, where 0 asks for equal values.
 */
#include "core/math/vecmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/errors/error.h"

namespace {
class VecMat : public ::testing::Test {
  protected:
    void SetUp() override { angle_InitTables(); }
};

// The text in what names the case, since a failure is reported at these shared lines whichever
// caller it came from.
void expectVec(const Vector3 &got, const Vector3 &want, float tol, const char *what = "") {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

void expectMat(const Matrix3 &got, const Matrix3 &want, float tol, const char *what = "") {
    expectVec(got.r, want.r, tol, what);
    expectVec(got.u, want.u, tol, what);
    expectVec(got.f, want.f, tol, what);
}

// Unit rows, perpendicular, right-handed (r = u × f).
void expectOrientation(const Matrix3 &m, const char *what = "") {
    EXPECT_NEAR(vec_Magnitude(&m.r), 1, 1e-5) << what;
    EXPECT_NEAR(vec_Magnitude(&m.u), 1, 1e-5) << what;
    EXPECT_NEAR(vec_Magnitude(&m.f), 1, 1e-5) << what;
    // Unit rows alone would let a mirrored or skewed matrix through. The cross product of up and
    // forward must give back the right row, which rules out both.
    Vector3 r;
    vec_Cross(&r, &m.u, &m.f);
    expectVec(r, m.r, 1e-5f, what);
}

// Row i, column j, for the reference product in MultiplicationOrder. An index other than 0 or 1
// falls through to the last row or column.
float element(const Matrix3 &m, int i, int j) {
    const Vector3 &row = i == 0 ? m.r : i == 1 ? m.u : m.f;
    return j == 0 ? row.x : j == 1 ? row.y : row.z;
}

const Matrix3 kIdentity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
} // namespace

TEST_F(VecMat, FastMagnitudeValuesAndError) {
    Vector3 a{3, -4, 0}, b{1, 1, 1};
    // The estimate is the largest size plus 3/8 of the middle one plus 3/16 of the smallest: 4 +
    // 0.375 * 3 + 0 = 5.125 where the true length is 5, and 1 + 0.375 + 0.1875 = 1.5625 where it
    // is about 1.732.
    EXPECT_EQ(vec_FastMagnitude(&a), 5.125f);
    EXPECT_EQ(vec_FastMagnitude(&b), 1.5625f);
    // The components are ordered by size whatever their place and sign.
    Vector3 perms[] = {{1, -2, 3}, {3, 2, -1}, {-2, 3, 1}, {2, 1, 3}, {-3, -1, -2}, {1, 3, 2}};
    for (const Vector3 &p : perms)
        EXPECT_EQ(vec_FastMagnitude(&p), 3 + 0.375f * 2 + 0.1875f * 1);

    // A fixed seed makes each run measure the same 20,000 directions. lo and hi start on the wrong
    // sides of the expected band, so the first ratio replaces both.
    rnd_Seed(7);
    float lo = 2, hi = 0;
    for (int i = 0; i < 20000; i++) {
        Vector3 v;
        vec_Random(&v);
        float ratio = vec_FastMagnitude(&v) / vec_Magnitude(&v);
        lo = std::min(lo, ratio);
        hi = std::max(hi, ratio);
    }
    // The limits follow from the weights. Equal components give the lowest ratio, 1.5625 / 1.7321
    // = 0.9021; components in the proportion 1 : 0.375 : 0.1875 give the highest, sqrt(1 + 0.1406
    // + 0.0352) = 1.0843.
    EXPECT_GE(lo, 0.902f);
    EXPECT_LE(hi, 1.085f);
    Vector3 p{0, 0, 0}, q{3, 0, -4};
    EXPECT_EQ(vec_FastDistance(&q, &p), 5.125f);
    EXPECT_EQ(vec_Distance(&q, &p), 5.0f);
}

TEST_F(VecMat, NormalizeAndZeroVectors) {
    Vector3 z{0, 0, 0};
    // The two normalisers differ on a zero vector. Both return 0, but the exact one leaves (1, 0,
    // 0) and the fast one leaves zeros.
    EXPECT_EQ(vec_Normalize(&z), 0);
    expectVec(z, {1, 0, 0}, 0);
    z = {0, 0, 0};
    EXPECT_EQ(vec_FastNormalize(&z), 0);
    expectVec(z, {0, 0, 0}, 0);

    Vector3 v{0, 3, 4};
    EXPECT_EQ(vec_Normalize(&v), 5);
    expectVec(v, {0, 0.6f, 0.8f}, 1e-7f);
    v = {3, -4, 0};
    // The fast form divides by the estimate, so the result is not quite a unit vector: here its
    // length is 5 / 5.125, about 0.976.
    EXPECT_EQ(vec_FastNormalize(&v), 5.125f);
    expectVec(v, {3 / 5.125f, -4 / 5.125f, 0}, 1e-7f);

    Vector3 a{5, 1, 1}, b{1, 1, 1}, d;
    // The delta is the first point minus the second, (5, 1, 1) - (1, 1, 1) = (4, 0, 0), and the
    // return value is its length before scaling.
    EXPECT_EQ(vec_UnitDelta(&d, &a, &b), 4);
    expectVec(d, {1, 0, 0}, 0);
    EXPECT_EQ(vec_FastUnitDelta(&d, &b, &b), 0);
    expectVec(d, {0, 0, 0}, 0);
}

TEST_F(VecMat, ProductsAllowTheDestinationToBeAnInput) {
    Vector3 a{1, 2, 3}, b{4, 5, 6};
    EXPECT_EQ(vec_Dot(&a, &b), 32);
    // The y component needs the old x: 3 * 4 - 1 * 6 = 6. Storing the new x of -3 before reading
    // it would give 30 instead.
    vec_Cross(&a, &a, &b);
    expectVec(a, {-3, 6, -3}, 0, "cross into a");

    Matrix3 m;
    mat_FromAngles(&m, 0x1000, 0x2345, 0x0800);
    Vector3 v{1, -2, 0.5f}, w = v;
    // Rotation takes the dot product with each row; w keeps the input because v is overwritten.
    vec_Rotate(&v, &v, &m);
    expectVec(v, {vec_Dot(&w, &m.r), vec_Dot(&w, &m.u), vec_Dot(&w, &m.f)}, 1e-6f, "rotate in place");
    vec_RotateTransposed(&v, &v, &m);
    // Interpolated sines leave the rows a hair off unit length.
    expectVec(v, w, 3e-4f, "back to world");
}

TEST_F(VecMat, MultiplicationOrder) {
    Matrix3 a, b, d;
    mat_FromAngles(&a, 0, 0x3000, 0);
    mat_FromAngles(&b, 0x2000, 0, 0x1000);
    mat_Multiply(&d, &kIdentity, &b);
    expectMat(d, b, 0, "identity A gives B");

    // Element (i, j) = row i of B · column j of A; the two rotations do not commute, so the order shows.
    Matrix3 want;
    for (int i = 0; i < 3; i++) {
        Vector3 *row = i == 0 ? &want.r : i == 1 ? &want.u : &want.f;
        float e[3];
        for (int j = 0; j < 3; j++)
            e[j] = element(b, i, 0) * element(a, 0, j) + element(b, i, 1) * element(a, 1, j) +
                   element(b, i, 2) * element(a, 2, j);
        *row = {e[0], e[1], e[2]};
    }
    mat_Multiply(&d, &a, &b);
    expectMat(d, want, 1e-6f, "multiply");
    expectMat(mat_Product(a, b), want, 1e-6f, "product");
    Matrix3 m = a, out;
    // The product goes to the first argument and also back into the second, so both are checked.
    mat_ConcatInto(&out, &m, b);
    expectMat(m, want, 1e-6f, "concat in place");
    expectMat(out, want, 1e-6f, "concat out");
    d = a;
    mat_Multiply(&d, &d, &b);
    expectMat(d, want, 1e-6f, "destination is A");

    // Aᵀ × A undoes an orientation; Aᵀ × B is the transpose of A times B.
    mat_MultiplyTransposed(&d, &a, &a);
    expectMat(d, kIdentity, 1e-6f, "transposed self");
    Matrix3 at = a;
    mat_Transpose(&at);
    // By the order shown above, passing b first and the transpose second gives Aᵀ × B, the
    // reference for the one-step routine.
    mat_Multiply(&want, &b, &at);
    mat_MultiplyTransposed(&d, &a, &b);
    expectMat(d, want, 1e-6f, "transposed");

    EXPECT_NEAR(mat_Determinant(&a), 1, 1e-6);
    Matrix3 n;
    mat_SetNegIdentity(&n);
    // Negating three rows flips the sign three times, so the determinant is -1: a mirror image,
    // not a rotation.
    EXPECT_EQ(mat_Determinant(&n), -1);
    mat_Zero(&n);
    EXPECT_EQ(mat_Determinant(&n), 0);
}

TEST_F(VecMat, AnglesToMatrix) {
    // A full turn is 0x10000, so 0x4000 is a quarter. Expected rows fix the sign conventions:
    // positive heading swings forward to +x, positive pitch points it down to -y, and positive
    // bank lifts the right row to +y.
    struct Case {
        Angle16 p, h, b;
        Matrix3 want;
        const char *what;
    } cases[] = {
        {0, 0, 0, kIdentity, "identity"},
        {0, 0x4000, 0, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, "heading quarter"},
        {0x4000, 0, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, "pitch quarter"},
        {0, 0, 0x4000, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, "bank quarter"},
    };
    for (const Case &c : cases) {
        Matrix3 m;
        mat_FromAngles(&m, c.p, c.h, c.b);
        expectMat(m, c.want, 1e-6f, c.what);
    }
    // Arguments of the sine-and-cosine form come as pitch, bank, heading.
    Matrix3 m, n;
    // Three different angles, so that two arguments in swapped places would show.
    mat_FromAngles(&m, 0x1000, 0x2000, 0x3000);
    mat_FromSinCos(&n, angle_Sin(0x1000), angle_Cos(0x1000), angle_Sin(0x3000), angle_Cos(0x3000),
                   angle_Sin(0x2000), angle_Cos(0x2000));
    expectMat(n, m, 0);
    expectOrientation(m);
}

TEST_F(VecMat, MatrixToAngles) {
    // The angles start nonzero, so an output left unwritten cannot pass for the identity's zeros.
    AngleSet a{1, 2, 3};
    EXPECT_EQ(mat_ToAngles(&a, &kIdentity), &a);
    EXPECT_EQ(a.p, 0);
    EXPECT_EQ(a.h, 0);
    EXPECT_EQ(a.b, 0);

    // Straight up and down: the heading comes from the right vector and the bank is dropped.
    Matrix3 up{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}};
    // Forward is +y here, which is pitch 0xC000, a quarter turn below zero. The right row (0, 0,
    // -1) is the same one that the quarter heading gives in AnglesToMatrix.
    mat_ToAngles(&a, &up);
    EXPECT_EQ(a.p, 0xC000);
    EXPECT_EQ(a.b, 0);
    EXPECT_EQ(a.h, angle_Atan2(0, 1));
    Matrix3 down{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    mat_ToAngles(&a, &down);
    EXPECT_EQ(a.p, 0x4000);
    EXPECT_EQ(a.h, 0);

    // Round trip at the table's precision, away from the straight-up singularity.
    int worst = 0;
    // The pitch stops 0x0800, or 11.25 degrees, short of vertical on both sides; heading and bank
    // go round the whole circle.
    for (int p = -0x3800; p <= 0x3800; p += 0x0700)
        for (int h = 0; h < 0x10000; h += 0x1300)
            for (int b = 0; b < 0x10000; b += 0x1100) {
                Matrix3 m;
                mat_FromAngles(&m, static_cast<Angle16>(p), static_cast<Angle16>(h), static_cast<Angle16>(b));
                mat_ToAngles(&a, &m);
                // Casting the difference to 16 bits and then to signed takes the short way round:
                // 0xFFFF against 0 counts as -1, not as 65535.
                int ep = static_cast<int16_t>(static_cast<Angle16>(a.p - p));
                int eh = static_cast<int16_t>(static_cast<Angle16>(a.h - h));
                int eb = static_cast<int16_t>(static_cast<Angle16>(a.b - b));
                worst = std::max({worst, std::abs(ep), std::abs(eh), std::abs(eb)});
            }
    EXPECT_LE(worst, 3);
}

TEST_F(VecMat, ForwardAndBank) {
    for (Angle16 p : {0, 0x0900, 0xE000})
        for (Angle16 h : {0, 0x5000, 0xB123})
            for (Angle16 b : {0, 0x2000, 0x9000}) {
                Matrix3 want, got;
                mat_FromAngles(&want, p, h, b);
                mat_FromForwardAndBank(&got, &want.f, b);
                expectMat(got, want, 2e-6f, "forward and bank");
            }
    // A forward a rounding step past straight up is straight up, not a NaN.
    Vector3 f{0, 1.0000001f, 0};
    // An unclamped 1 - y * y would be slightly negative for this forward, and its square root a
    // NaN.
    Matrix3 m;
    mat_FromForwardAndBank(&m, &f, 0);
    EXPECT_FALSE(std::isnan(m.r.x) || std::isnan(m.u.z) || std::isnan(m.f.x));
    EXPECT_NEAR(m.u.z, -1, 1e-6);
}

TEST_F(VecMat, MatrixFromVectors) {
    Vector3 fwd{0, 0, 3}, up{0, 2, 0}, right{5, 0, 0}, tilted{1, 1, 0}, zero{0, 0, 0};
    Vector3 sky{0, 4, 0}, ground{0, -1, 0}, east{2, 0, 2};
    const float h = std::sqrt(0.5f);
    // A null pointer means that the vector is not given. The inputs have odd lengths on purpose,
    // since the result must have unit rows. In "up keeps its side" the right row is up × forward:
    // (h, h, 0) × (0, 0, 1) = (h, -h, 0).
    struct Case {
        const Vector3 *f, *u, *r;
        Matrix3 want;
        const char *what;
    } cases[] = {
        {&fwd, &up, nullptr, kIdentity, "forward and up"},
        {&fwd, nullptr, &right, kIdentity, "forward and right"},
        {&fwd, &tilted, nullptr, {{h, -h, 0}, {h, h, 0}, {0, 0, 1}}, "up keeps its side"},
        {&fwd, &fwd, nullptr, kIdentity, "up along forward falls back to level"},
        {&fwd, &zero, nullptr, kIdentity, "zero up falls back to level"},
        {&east, nullptr, nullptr, {{h, 0, -h}, {0, 1, 0}, {h, 0, h}}, "forward alone is level"},
        {&sky, nullptr, nullptr, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, "straight up"},
        {&ground, nullptr, nullptr, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, "straight down"},
        {nullptr, &up, nullptr, kIdentity, "up alone"},
        {nullptr, &up, &right, kIdentity, "up and right"},
        {nullptr, &tilted, nullptr, {{0, 0, -1}, {h, h, 0}, {h, -h, 0}}, "tilted up alone"},
        {nullptr, nullptr, &right, kIdentity, "right alone"},
        {nullptr, nullptr, nullptr, kIdentity, "nothing"},
    };
    for (const Case &c : cases) {
        // Filled with 9s so that a row the routine leaves unwritten fails the comparison.
        Matrix3 m{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
        mat_FromVectors(&m, c.f, c.u, c.r);
        expectMat(m, c.want, 1e-6f, c.what);
        expectOrientation(m, c.what);
    }
    // A zero forward stops with the forward row as normalising leaves it.
    Matrix3 m = kIdentity;
    // The 7s mark the right row; they survive because the routine stops before working it out.
    m.r = {7, 7, 7};
    mat_FromVectors(&m, &zero, &up, nullptr);
    expectVec(m.f, {1, 0, 0}, 0);
    expectVec(m.r, {7, 7, 7}, 0);
}

TEST_F(VecMat, Orthogonalize) {
    Matrix3 m{{1, 0.2f, 0}, {0.3f, 2, 0.1f}, {0.1f, 0.2f, 3}};
    Vector3 f = m.f, u = m.u;
    vec_Normalize(&f);
    mat_Orthogonalize(&m);
    expectOrientation(m);
    expectVec(m.f, f, 1e-6f);
    // Up may tilt to become perpendicular to forward, but it must stay on the side it started on.
    EXPECT_GT(vec_Dot(&m.u, &u), 0);

    // Up along forward: rebuilt level from the forward row alone.
    Matrix3 n{{0, 0, 0}, {0, 0, 2}, {0, 0, 5}};
    mat_Orthogonalize(&n);
    expectMat(n, kIdentity, 1e-6f);
}

TEST_F(VecMat, PlanesAndAngles) {
    Vector3 p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 0, 1}, n;
    vec_PlaneNormal(&n, &p0, &p1, &p2);
    expectVec(n, {0, -1, 0}, 0);
    Vector3 q0{0, 0, 0}, q1{2, 0, 0}, q2{2, 0, 3};
    // The return value is the length of the cross product before scaling: (2, 0, 0) × (0, 0, 3) =
    // (0, -6, 0), so 6, twice the triangle's area.
    EXPECT_EQ(vec_UnitPlaneNormal(&n, &q0, &q1, &q2), 6);
    expectVec(n, {0, -1, 0}, 0);
    Vector3 pt{4, 5, 6};
    // (pt - q1) · n = (2, 5, 6) · (0, -1, 0) = -5; the negative sign puts the point on the side
    // the normal points away from.
    EXPECT_EQ(vec_PlaneDistance(&pt, &n, &q1), -5);
    EXPECT_EQ(vec_Ratio(1, 2, 4, 8), 0.5f);
    EXPECT_EQ(vec_Ratio(1, 2, 4, 2), 0);

    Vector3 x{1, 0, 0}, y{0, 1, 0}, down{0, 0, -1}, up{0, 0, 1}, y3{0, 3, 0};
    // x × y points along up, so that axis keeps the angle, while down negates it: 0x10000 - 0x3FFF
    // = 0xC001. The expected quarter is one unit short of 0x4000.
    EXPECT_EQ(vec_DeltaAngle(&x, &y, nullptr), 0x3FFF);
    EXPECT_EQ(vec_DeltaAngle(&x, &y, &up), 0x3FFF);
    EXPECT_EQ(vec_DeltaAngle(&x, &y, &down), 0xC001);
    EXPECT_EQ(vec_DeltaAngleNorm(&x, &y3, &down), 0xC001);
}

TEST_F(VecMat, RandomVectorsUseTheGameGenerator) {
    // The same seed is replayed, which pins both the number of draws and their order: x, y, z,
    // each less 16383.
    rnd_Seed(99);
    int a = rnd_Next(), b = rnd_Next(), c = rnd_Next();
    rnd_Seed(99);
    Vector3 v;
    vec_Random(&v);
    expectVec(v, {float(a - 16383), float(b - 16383), float(c - 16383)}, 0);
}

TEST_F(VecMat, PolygonCentroid) {
    Vector3 square[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, d;
    EXPECT_NEAR(vec_PolygonCentroid(&d, square, 4), 1, 1e-6);
    expectVec(d, {0.5f, 0, 0.5f}, 1e-6f);
    EXPECT_NEAR(vec_FastPolygonCentroid(&d, square, 4), 1, 1e-6);
    expectVec(d, {0.5f, 0, 0.5f}, 1e-6f);

    // A lopsided quadrilateral: the centroid of the area, not of the corners.
    Vector3 quad[] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 1}, {0, 0, 3}};
    // Corners 0, 1, 3 form a triangle of area 6 with centroid (4/3, 0, 1); corners 1, 2, 3 one of
    // area 2 with centroid (8/3, 0, 4/3). Weighted by area that is about (1.667, 0, 1.083), while
    // the corners average (2, 0, 1).
    EXPECT_NEAR(vec_PolygonCentroid(&d, quad, 4), 8, 1e-5);
    expectVec(d, {(6 * 4.0f / 3 + 2 * 8.0f / 3) / 8, 0, (6 * 1.0f + 2 * 4.0f / 3) / 8}, 1e-5f);

    // A tilted triangle: the fast variant weighs by the fast magnitude of the normal.
    Vector3 tri[] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 1}};
    // The normal is (2, 0, 0) × (0, 1, 1) = (0, -2, 2), of length sqrt(8). With a single triangle
    // the weight cancels out, so the fast centroid is still exact.
    EXPECT_NEAR(vec_PolygonCentroid(&d, tri, 3), std::sqrt(8.0f) / 2, 1e-6);
    EXPECT_NEAR(vec_FastPolygonCentroid(&d, tri, 3), (2 + 0.375f * 2) / 2, 1e-6);
    expectVec(d, {2.0f / 3, 1.0f / 3, 1.0f / 3}, 1e-6f);

    // Collinear points have no area: no division by zero.
    Vector3 line[] = {{1, 2, 3}, {2, 2, 3}, {3, 2, 3}};
    EXPECT_EQ(vec_PolygonCentroid(&d, line, 3), 0);
    expectVec(d, line[0], 0);
}

TEST_F(VecMat, BoundingSphere) {
    Vector3 c;
    Vector3 pair[] = {{-1, 0, 0}, {3, 0, 0}};
    EXPECT_EQ(vec_BoundingSphere(&c, pair, 2), 2);
    expectVec(c, {1, 0, 0}, 0);

    // The widest of the three axis pairs seeds the sphere; later points grow it.
    Vector3 pts[] = {{0, -1, 0}, {0, 5, 0}, {1, 0, 0}, {0, 0, 2}, {4, 4, 4}};
    // The y pair spans 6 against 4 for x and z, so the seed is centred on (0, 2, 0) with radius 3.
    // The last point lies 6 from that centre and forces the sphere to grow.
    float r = vec_BoundingSphere(&c, pts, 5);
    for (const Vector3 &p : pts)
        EXPECT_LE(vec_Distance(&p, &c), r * 1.00001f);
    EXPECT_LT(r, 5.5f);

    rnd_Seed(3);
    std::vector<Vector3> cloud(200);
    for (Vector3 &p : cloud)
        vec_Random(&p);
    r = vec_BoundingSphere(&c, cloud.data(), static_cast<int>(cloud.size()));
    for (const Vector3 &p : cloud)
        ASSERT_LE(vec_Distance(&p, &c), r * 1.00001f);

    Vector3 one{7, 8, 9};
    EXPECT_EQ(vec_BoundingSphere(&c, &one, 1), 0);
    expectVec(c, one, 0);
    // A count of 0 gives radius 0, even with no array to read.
    EXPECT_EQ(vec_BoundingSphere(&c, nullptr, 0), 0);
}
