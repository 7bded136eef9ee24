/*
 * Does the arithmetic on 3D vectors and on orientation matrices stored as right, up and forward
 * rows, and converts between those matrices and 16-bit angles. The matrix products go through an
 * indexable 3×3 grid and back. Angles, or a forward vector with a bank, become a matrix through
 * one shared sine and cosine layout, which the conversion back to angles inverts. Building from
 * loose vectors ends in one routine that squares up whichever second vector is usable and
 * otherwise levels the bank. No state is kept here, but the angle conversions read the lookup
 * tables, so angle_InitTables must have run first.
 */
#include "core/math/vecmat.h"

#include <cmath>

#include "core/errors/error.h"

// Every function reads its inputs into locals before it writes the destination, since callers pass
// the same vector or matrix as input and output.

void vec_Add(Vector3 *d, const Vector3 *a, const Vector3 *b) {
    *d = {a->x + b->x, a->y + b->y, a->z + b->z};
}

void vec_Sub(Vector3 *d, const Vector3 *a, const Vector3 *b) {
    *d = {a->x - b->x, a->y - b->y, a->z - b->z};
}

void vec_Scale(Vector3 *d, const Vector3 *a, float s) {
    *d = {a->x * s, a->y * s, a->z * s};
}

void vec_ScaleAdd(Vector3 *d, const Vector3 *a, const Vector3 *b, float s) {
    *d = {a->x + b->x * s, a->y + b->y * s, a->z + b->z * s};
}

void vec_DivideFloat(Vector3 *d, const Vector3 *a, float s) {
    *d = {a->x / s, a->y / s, a->z / s};
}

Vector3 *vec_DivideInt(Vector3 *a, int n) {
    float s = static_cast<float>(n);
    *a = {a->x / s, a->y / s, a->z / s};
    return a;
}

float vec_Dot(const Vector3 *a, const Vector3 *b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void vec_Cross(Vector3 *d, const Vector3 *a, const Vector3 *b) {
    *d = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

float vec_Magnitude(const Vector3 *a) {
    return std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
}

float vec_FastMagnitude(const Vector3 *a) {
    // Sorts the absolute components with at most three swaps, then weighs them 1, 0.375 and
    // 0.1875. For (3, 4, 0) that gives 4 + 1.125 = 5.125 against a true length of 5.
    float big = std::fabs(a->x), mid = std::fabs(a->y), small = std::fabs(a->z), t;
    if (mid > big) t = big, big = mid, mid = t;
    if (small > mid) {
        t = mid, mid = small, small = t;
        // The value just moved up from `small` may also exceed `big`: (1, 2, 3) becomes 2, 1, 3
        // after the first swap, then 2, 3, 1, and only this swap puts 3 in front.
        if (mid > big) t = big, big = mid, mid = t;
    }
    return big + 1.5f * (mid * 0.25f + small * 0.125f);
}

float vec_Distance(const Vector3 *a, const Vector3 *b) {
    Vector3 t;
    vec_Sub(&t, a, b);
    return vec_Magnitude(&t);
}

float vec_FastDistance(const Vector3 *a, const Vector3 *b) {
    Vector3 t;
    vec_Sub(&t, a, b);
    return vec_FastMagnitude(&t);
}

float vec_Normalize(Vector3 *a) {
    float m = vec_Magnitude(a);
    // Written as "not above 0" so that a NaN magnitude also ends in the fixed unit vector instead
    // of spreading through the division.
    if (!(m > 0)) {
        *a = {1, 0, 0};
        return 0;
    }
    *a = {a->x / m, a->y / m, a->z / m};
    return m;
}

float vec_FastNormalize(Vector3 *a) {
    float m = vec_FastMagnitude(a);
    if (m == 0) {
        *a = {0, 0, 0};
        return 0;
    }
    *a = {a->x / m, a->y / m, a->z / m};
    return m;
}

float vec_UnitDelta(Vector3 *d, const Vector3 *a, const Vector3 *b) {
    vec_Sub(d, a, b);
    return vec_Normalize(d);
}

float vec_FastUnitDelta(Vector3 *d, const Vector3 *a, const Vector3 *b) {
    vec_Sub(d, a, b);
    return vec_FastNormalize(d);
}

// The normal's length is twice the triangle's area, which the polygon centroid relies on. Swapping
// two of the points flips its direction.
void vec_PlaneNormal(Vector3 *d, const Vector3 *p0, const Vector3 *p1, const Vector3 *p2) {
    Vector3 e0, e1;
    vec_Sub(&e0, p1, p0);
    vec_Sub(&e1, p2, p1);
    vec_Cross(d, &e0, &e1);
}

float vec_UnitPlaneNormal(Vector3 *d, const Vector3 *p0, const Vector3 *p1, const Vector3 *p2) {
    vec_PlaneNormal(d, p0, p1, p2);
    return vec_Normalize(d);
}

// The result is signed, positive on the side the normal points to, and it is a true distance only
// when the normal has unit length.
float vec_PlaneDistance(const Vector3 *point, const Vector3 *normal, const Vector3 *planePoint) {
    Vector3 t;
    vec_Sub(&t, point, planePoint);
    return vec_Dot(&t, normal);
}

float vec_Ratio(float a, float b, float c, float d) {
    float den = d - b;
    return den == 0 ? 0 : (c - a) / den;
}

Angle16 vec_DeltaAngle(const Vector3 *a, const Vector3 *b, const Vector3 *normal) {
    // The arccosine alone covers 0 to half a turn and cannot tell which way b lies from a. With a
    // = (1, 0, 0) and b = (0, 1, 0) the cross product is (0, 0, 1), so a normal of (0, 0, -1)
    // turns the quarter turn into its negative, about 0xC000.
    Angle16 angle = angle_Acos(vec_Dot(a, b));
    if (normal) {
        Vector3 c;
        vec_Cross(&c, a, b);
        if (vec_Dot(&c, normal) < 0) angle = static_cast<Angle16>(-angle);
    }
    return angle;
}

Angle16 vec_DeltaAngleNorm(const Vector3 *a, const Vector3 *b, const Vector3 *normal) {
    // Copies keep the caller's vectors unscaled. A zero vector is measured as (1, 0, 0), which is
    // what vec_Normalize leaves.
    Vector3 ua = *a, ub = *b;
    vec_Normalize(&ua);
    vec_Normalize(&ub);
    return vec_DeltaAngle(&ua, &ub, normal);
}

void vec_Random(Vector3 *d) {
    // Separate statements fix the order of the draws as x, y, z.
    d->x = static_cast<float>(rnd_Next() - 16383);
    d->y = static_cast<float>(rnd_Next() - 16383);
    d->z = static_cast<float>(rnd_Next() - 16383);
}

namespace {
// The fan of triangles (p0, pi, pi+1), each weighted by its share of the total area.
float polygonCentroid(Vector3 *d, const Vector3 *points, int count, float (*magnitude)(const Vector3 *)) {
    auto triangleArea = [&](int i) {
        Vector3 n;
        vec_PlaneNormal(&n, &points[0], &points[i], &points[i + 1]);
        return magnitude(&n) * 0.5f;
    };
    float total = 0;
    // The last triangle uses point i + 1, hence the bound: four points give (0, 1, 2) and (0, 2,
    // 3), and fewer than three give none.
    for (int i = 1; i < count - 1; i++)
        total += triangleArea(i);
    // Collinear or too few points have no area to weigh by; the first point stands for them rather
    // than a division by zero.
    if (!(total > 0)) {
        *d = count > 0 ? points[0] : Vector3{0, 0, 0};
        return 0;
    }
    Vector3 c{0, 0, 0};
    // Each triangle's centroid is a third of its corner sum, weighted by area over total. Both
    // passes must use the same magnitude function, or the weights would no longer add up to 1.
    for (int i = 1; i < count - 1; i++) {
        Vector3 sum;
        vec_Add(&sum, &points[0], &points[i]);
        vec_Add(&sum, &sum, &points[i + 1]);
        vec_Scale(&sum, &sum, triangleArea(i) / total);
        vec_ScaleAdd(&c, &c, &sum, 0.33333334f);
    }
    *d = c;
    return total;
}
} // namespace

float vec_PolygonCentroid(Vector3 *d, const Vector3 *points, int count) {
    return polygonCentroid(d, points, count, vec_Magnitude);
}

float vec_FastPolygonCentroid(Vector3 *d, const Vector3 *points, int count) {
    return polygonCentroid(d, points, count, vec_FastMagnitude);
}

float vec_BoundingSphere(Vector3 *centre, const Vector3 *points, int count) {
    if (count <= 0) {
        *centre = {0, 0, 0};
        return 0;
    }
    // Extreme points per axis; strict comparisons keep the first of equals.
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    auto axis = [](const Vector3 &v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; };
    for (int i = 1; i < count; i++)
        for (int k = 0; k < 3; k++) {
            if (axis(points[i], k) < axis(points[lo[k]], k)) lo[k] = i;
            if (axis(points[i], k) > axis(points[hi[k]], k)) hi[k] = i;
        }
    float span[3];
    for (int k = 0; k < 3; k++)
        span[k] = vec_Distance(&points[lo[k]], &points[hi[k]]);
    // Starts from the widest of the three pairs. On a tie the later axis wins, so equal x and y
    // spans above z choose y.
    int pick = (span[0] > span[1] && span[0] > span[2]) ? 0 : span[1] > span[2] ? 1 : 2;

    Vector3 c;
    vec_Add(&c, &points[lo[pick]], &points[hi[pick]]);
    vec_Scale(&c, &c, 0.5f);
    float radius = span[pick] * 0.5f;

    for (int i = 0; i < count; i++) {
        Vector3 delta;
        vec_Sub(&delta, &points[i], &c);
        float d2 = vec_Dot(&delta, &delta);
        // A point outside pulls the sphere just far enough to touch it while the opposite side
        // stays put. With radius 2 and a point 4 away, the radius becomes 3 and the centre moves
        // (4 - 3) / 4 of the way, 1 unit. The radius must be updated before the shift is computed
        // from it.
        if (d2 > radius * radius) {
            float d = std::sqrt(d2);
            radius = (radius + d) * 0.5f;
            vec_ScaleAdd(&c, &c, &delta, (d - radius) / d);
        }
    }
    *centre = c;
    return radius;
}

// Matrices ------------------------------------------------------------------------------------------

namespace {
struct Grid {
    float e[3][3];
};

Grid toGrid(const Matrix3 &m) {
    return {{{m.r.x, m.r.y, m.r.z}, {m.u.x, m.u.y, m.u.z}, {m.f.x, m.f.y, m.f.z}}};
}

Matrix3 fromGrid(const Grid &g) {
    return {{g.e[0][0], g.e[0][1], g.e[0][2]},
            {g.e[1][0], g.e[1][1], g.e[1][2]},
            {g.e[2][0], g.e[2][1], g.e[2][2]}};
}

// Element (i, j) = row i of left · column j of right.
Matrix3 product(const Grid &left, const Grid &right) {
    Grid out;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out.e[i][j] =
                left.e[i][0] * right.e[0][j] + left.e[i][1] * right.e[1][j] + left.e[i][2] * right.e[2][j];
    return fromGrid(out);
}

Grid transposed(const Grid &g) {
    Grid t;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t.e[i][j] = g.e[j][i];
    return t;
}
} // namespace

void mat_Zero(Matrix3 *m) {
    *m = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
}

void mat_SetIdentity(Matrix3 *m) {
    *m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

void mat_SetNegIdentity(Matrix3 *m) {
    *m = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
}

Matrix3 *mat_Transpose(Matrix3 *m) {
    *m = fromGrid(transposed(toGrid(*m)));
    return m;
}

void vec_Rotate(Vector3 *d, const Vector3 *v, const Matrix3 *m) {
    Vector3 in = *v;
    *d = {vec_Dot(&in, &m->r), vec_Dot(&in, &m->u), vec_Dot(&in, &m->f)};
}

void vec_RotateTransposed(Vector3 *d, const Vector3 *v, const Matrix3 *m) {
    Vector3 in = *v;
    *d = {in.x * m->r.x + in.y * m->u.x + in.z * m->f.x, in.x * m->r.y + in.y * m->u.y + in.z * m->f.y,
          in.x * m->r.z + in.y * m->u.z + in.z * m->f.z};
}

// The operands are swapped on purpose: with vec_Rotate, the result acts like rotating by a first
// and then by b.
void mat_Multiply(Matrix3 *d, const Matrix3 *a, const Matrix3 *b) {
    *d = product(toGrid(*b), toGrid(*a));
}

// With vec_Rotate, this acts like rotating by b and then taking the result through
// vec_RotateTransposed with a.
void mat_MultiplyTransposed(Matrix3 *d, const Matrix3 *a, const Matrix3 *b) {
    *d = product(transposed(toGrid(*a)), toGrid(*b));
}

Matrix3 mat_Product(Matrix3 a, Matrix3 b) {
    return product(toGrid(b), toGrid(a));
}

void mat_ConcatInto(Matrix3 *d, Matrix3 *m, Matrix3 n) {
    *m = product(toGrid(n), toGrid(*m));
    *d = *m;
}

// This is r · (u × f), so an orientation gives 1 and a mirrored one gives -1.
float mat_Determinant(const Matrix3 *m) {
    const Vector3 &r = m->r, &u = m->u, &f = m->f;
    return r.x * (u.y * f.z - u.z * f.y) - r.y * (u.x * f.z - u.z * f.x) + r.z * (u.x * f.y - u.y * f.x);
}

// All angles zero give the identity. Forward's y is -sp, so a positive pitch looks down;
// mat_ToAngles depends on this exact layout.
void mat_FromSinCos(Matrix3 *m, float sp, float cp, float sb, float cb, float sh, float ch) {
    m->r = {cb * ch + sb * sh * sp, sb * cp, sb * ch * sp - cb * sh};
    m->u = {cb * sh * sp - sb * ch, cb * cp, sb * sh + cb * ch * sp};
    m->f = {sh * cp, -sp, ch * cp};
}

void mat_FromAngles(Matrix3 *m, Angle16 p, Angle16 h, Angle16 b) {
    float sp, cp, sh, ch, sb, cb;
    angle_SinCos(p, &sp, &cp);
    angle_SinCos(h, &sh, &ch);
    angle_SinCos(b, &sb, &cb);
    mat_FromSinCos(m, sp, cp, sb, cb, sh, ch);
}

void mat_FromForwardAndBank(Matrix3 *m, const Vector3 *forward, Angle16 bank) {
    float sp = -forward->y;
    // A unit vector's y may round a hair past ±1; that is straight up or down, not a NaN.
    float c2 = 1 - sp * sp;
    // The positive root keeps the pitch within a quarter turn of level. When it is 0 the heading
    // cannot be recovered, so the preset sine 0 and cosine 1 stand for heading 0.
    float cp = c2 > 0 ? std::sqrt(c2) : 0;
    float sh = 0, ch = 1;
    if (cp != 0) {
        sh = forward->x / cp;
        ch = forward->z / cp;
    }
    float sb, cb;
    angle_SinCos(bank, &sb, &cb);
    mat_FromSinCos(m, sp, cp, sb, cb, sh, ch);
}

void mat_FromForwardUpRight(Matrix3 *m, const Vector3 *forward, const Vector3 *up, const Vector3 *right) {
    Vector3 f = *forward;
    m->f = f;
    if (vec_Normalize(&m->f) == 0) return;
    f = m->f;
    Vector3 r, u;
    if (up) {
        u = *up;
        if (vec_Normalize(&u) != 0) {
            // The given up only has to lie on the right side: the first cross product finds right,
            // the second replaces up with one perpendicular to both. An up parallel to forward
            // gives a zero right and drops to the level case below, without trying `right`.
            vec_Cross(&r, &u, &f);
            if (vec_Normalize(&r) != 0) {
                vec_Cross(&u, &f, &r);
                m->r = r;
                m->u = u;
                return;
            }
        }
    } else if (right) {
        r = *right;
        if (vec_Normalize(&r) != 0) {
            vec_Cross(&u, &f, &r);
            if (vec_Normalize(&u) != 0) {
                vec_Cross(&r, &u, &f);
                m->r = r;
                m->u = u;
                return;
            }
        }
    }
    // No usable second vector: keep the bank level with the horizon.
    if (f.x != 0 || f.z != 0) {
        // This is (0, 1, 0) × f, so right stays horizontal; forward (0, 0, 1) gives right (1, 0,
        // 0) and up (0, 1, 0).
        r = {f.z, 0, -f.x};
        vec_Normalize(&r);
        vec_Cross(&u, &f, &r);
    } else {
        r = {1, 0, 0};
        u = f.y >= 0 ? Vector3{0, 0, -1} : Vector3{0, 0, 1};
    }
    m->r = r;
    m->u = u;
}

void mat_FromVectors(Matrix3 *m, const Vector3 *forward, const Vector3 *up, const Vector3 *right) {
    Matrix3 t;
    if (forward) {
        mat_FromForwardUpRight(m, forward, up, right);
    } else if (up) {
        // Builds with up in the forward role, then relabels the rows. Negating the old up row
        // keeps r = u × f; without it the matrix would be a mirror image.
        mat_FromForwardUpRight(&t, up, nullptr, right);
        *m = {t.r, t.f, {-t.u.x, -t.u.y, -t.u.z}};
    } else if (right) {
        mat_FromForwardUpRight(&t, right, nullptr, nullptr);
        *m = {t.f, t.u, {-t.r.x, -t.r.y, -t.r.z}};
    } else {
        // Nothing to build from: the neutral orientation rather than whatever the caller's matrix held.
        mat_SetIdentity(m);
    }
}

void mat_Orthogonalize(Matrix3 *m) {
    if (vec_Normalize(&m->f) == 0) return;
    Vector3 r;
    // The old right row is ignored and rebuilt from up and forward. If those two are parallel,
    // only forward is kept and the bank is levelled.
    vec_Cross(&r, &m->u, &m->f);
    if (vec_Normalize(&r) == 0) {
        Vector3 f = m->f;
        mat_FromVectors(m, &f, nullptr, nullptr);
        return;
    }
    m->r = r;
    vec_Cross(&m->u, &m->f, &r);
}

AngleSet *mat_ToAngles(AngleSet *out, const Matrix3 *m) {
    const Vector3 &r = m->r, &u = m->u, &f = m->f;
    if (std::fabs(f.x) < 0.00001f && std::fabs(f.z) < 0.00001f) {
        // Looking straight up or down: the heading is carried by the right vector and the bank is 0.
        out->p = f.y > 0 ? 0xC000 : 0x4000;
        out->b = 0;
        // With bank 0 the right row is (ch, 0, -sh), which yields the heading directly.
        out->h = angle_Atan2(r.x, -r.z);
        return out;
    }
    out->h = angle_Atan2(f.z, f.x);
    float s, c;
    angle_SinCos(out->h, &s, &c);
    // Forward holds ch · cp in z and sh · cp in x. Dividing by the larger of the two heading terms
    // avoids a near-zero divisor, as at a quarter turn, where the cosine is about 0.
    float cp = std::fabs(c) >= std::fabs(s) ? f.z / c : f.x / s;
    out->p = angle_Atan2(cp, -f.y);
    out->b = angle_Atan2(u.y / cp, r.y / cp);
    return out;
}
