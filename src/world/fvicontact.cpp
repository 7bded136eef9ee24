/*
 * Finds the first contact of a moving sphere by first meeting the face's plane, then asking
 * whether the touched point lies inside the polygon. When it falls outside, the edges it lies
 * beyond are tried in turn, each as a cylinder closed by a sphere at both end points. An edge hit
 * then replaces the plane answer, and the nearest one wins. Every stage writes its outputs only
 * when it reports a hit, so a caller's values survive a miss.
 */
#include "world/fvicontact.h"

#include <cmath>
#include <cstdint>

namespace {

inline Vector3 Sub(const Vector3 &a, const Vector3 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 AddScaled(const Vector3 &a, const Vector3 &d, float s) {
    return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s};
}
inline float Dot(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Comp(const Vector3 &v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

} // namespace

// Works in signed heights over the face's plane: s is minus the height of p0, and dEnd is the
// change in height over the whole move. Moves parallel to the plane or away from it, and starts
// behind it, are misses.
bool fvi_FaceSphereHit(Vector3 *centre, Vector3 *planePoint, float *distance, Vector3 *normal,
                       const Vector3 *p0, const Vector3 *p1, const Vector3 *faceNormal,
                       const Vector3 *const *verts, int count, float radius) {
    if (count <= 0) return false;
    const Vector3 &n = *faceNormal;
    // Faces sharing their earliest vertex measure the very same plane.
    const Vector3 *ref = verts[0];
    for (int i = 1; i < count; i++)
        if (reinterpret_cast<uintptr_t>(verts[i]) < reinterpret_cast<uintptr_t>(ref)) ref = verts[i];
    Vector3 move = Sub(*p1, *p0);
    float dEnd = Dot(n, move);
    if (dEnd >= 0) return false;
    float s = Dot(n, Sub(*ref, *p0));
    if (s > 0) return false;
    Vector3 c, pp;
    // The start already overlaps the plane, so the contact is at p0 itself and the touched point
    // is p0 dropped straight onto the plane.
    if (radius + s > 0) {
        c = *p0;
        pp = AddScaled(*p0, n, s);
    } else {
        // Even the full move leaves the sphere short of the plane; ending exactly in touch counts
        // as a miss.
        if (radius + s <= dEnd) return false;
        if (std::fabs(dEnd) > 1e-11f) {
            // With radius 1, p0 at height 5 and a move 8 down: s = -5, dEnd = -8, t = -4 / -8 =
            // 0.5, which puts the centre at height 1.
            float t = (radius + s) / dEnd;
            c = AddScaled(*p0, move, t);
        } else {
            // The descent is too small to divide by, so the end point is used instead, lifted
            // along the normal until it is one radius above the plane.
            float d1 = Dot(n, Sub(*p1, *ref));
            if (d1 >= radius) return false;
            c = AddScaled(*p1, n, radius - d1);
        }
        pp = AddScaled(c, n, -radius);
    }
    if (!fvi_FaceContactOrEdges(&pp, &c, distance, normal, p0, p1, faceNormal, count, radius, verts))
        return false;
    *centre = c;
    *planePoint = pp;
    return true;
}

// planePoint and centre are read as well as written: they must arrive holding the plane contact,
// and they change only if an edge is hit instead.
bool fvi_FaceContactOrEdges(Vector3 *planePoint, Vector3 *centre, float *distance, Vector3 *normal,
                            const Vector3 *p0, const Vector3 *p1, const Vector3 *faceNormal, int count,
                            float radius, const Vector3 *const *verts) {
    uint32_t mask = fvi_PointInFaceEdgeMask(planePoint, faceNormal, count, verts);
    if (mask == 0) {
        Vector3 d = Sub(*p0, *centre);
        *distance = std::sqrt(Dot(d, d));
        *normal = *faceNormal;
        return true;
    }
    // A bare point has no width with which to catch an edge, so outside the polygon means a miss.
    if (radius == 0) return false;
    bool hit = false;
    Vector3 end = *p1;
    for (int i = 0; i < count && mask; i++, mask >>= 1) {
        if (!(mask & 1)) continue;
        Vector3 ep, c, nn;
        float d;
        if (fvi_SphereEdgeHit(&ep, &c, &d, &nn, p0, &end, radius, verts[i], verts[(i + 1) % count])) {
            hit = true;
            *planePoint = ep;
            *centre = c;
            *distance = d;
            *normal = nn;
            // A later edge must be met earlier along the move to replace this one.
            end = c;
        }
    }
    return hit;
}

// Drops the axis where the normal is largest and tests in the other two, since projecting along a
// small component could flatten the polygon to a line.
uint32_t fvi_PointInFaceEdgeMask(const Vector3 *point, const Vector3 *faceNormal, int count,
                                 const Vector3 *const *verts) {
    float ax = std::fabs(faceNormal->x), ay = std::fabs(faceNormal->y), az = std::fabs(faceNormal->z);
    int k;
    if (ax <= ay)
        k = az < ay ? 1 : 2;
    else
        k = az < ax ? 0 : 2;
    static const int pa[3] = {2, 0, 1}, pb[3] = {1, 2, 0};
    int a = pa[k], b = pb[k];
    // Swapping the two axes for a normal facing the other way keeps the sign of the cross product
    // meaning the same side.
    if (Comp(*faceNormal, k) <= 0) {
        int t = a;
        a = b;
        b = t;
    }
    float px = Comp(*point, a), py = Comp(*point, b);
    uint32_t mask = 0;
    for (int i = 0; i < count; i++) {
        const Vector3 &v0 = *verts[i];
        const Vector3 &v1 = *verts[(i + 1) % count];
        float v0a = Comp(v0, a), v0b = Comp(v0, b);
        // Normal +z, edge from (0,0) to (1,0) in x and y, point (0.5,0.5): cross is 0.5, inside. A
        // point exactly on the edge line gives 0 and also counts as inside.
        float cross = (px - v0a) * (Comp(v1, b) - v0b) - (py - v0b) * (Comp(v1, a) - v0a);
        if (cross < 0) mask |= 1u << (i & 31);
    }
    return mask;
}

// An overlap at the start is settled first. Otherwise the crossings of the cylinder and the
// contacts with both end points compete, and the smallest distance is kept.
bool fvi_SphereEdgeHit(Vector3 *edgePoint, Vector3 *centre, float *distance, Vector3 *normal,
                       const Vector3 *p0, const Vector3 *p1, float radius, const Vector3 *e0,
                       const Vector3 *e1) {
    Vector3 m = Sub(*p1, *p0);
    float lm = vec_Normalize(&m);
    Vector3 e = Sub(*e1, *e0);
    float le = vec_Normalize(&e);

    Vector3 v;
    bool towards;
    if (fvi_PointNearSegment(&v, e0, &e, le, radius, p0, &m, &towards)) {
        // Overlapping the edge already: hit at once when moving into it, released when moving off.
        if (!towards) return false;
        *distance = 0;
        *normal = v;
        *edgePoint = AddScaled(*p0, v, -radius);
        *centre = *p0;
        return true;
    }

    bool found = false;
    float best = 0;
    Vector3 bestCentre{}, bestEdge{};
    auto offer = [&](float d, const Vector3 &c, const Vector3 &ep) {
        if (!found || d < best) {
            found = true;
            best = d;
            bestCentre = c;
            bestEdge = ep;
        }
    };

    // The cylinder round the edge line, seen along the edge.
    Matrix3 frame;
    mat_FromVectors(&frame, &e, nullptr, nullptr);
    Vector3 r0 = Sub(*p0, *e0), r1 = Sub(*p1, *e0);
    float ax = Dot(frame.r, r0), ay = Dot(frame.u, r0);
    float bx = Dot(frame.r, r1), by = Dot(frame.u, r1);
    float wx = bx - ax, wy = by - ay;
    float lab = std::sqrt(wx * wx + wy * wy);
    // A move parallel to the edge has no length in this view; only the end points can then be met.
    if (lab > 0) {
        wx /= lab;
        wy /= lab;
        float s = -(wx * ax + wy * ay);
        float cx = ax + wx * s, cy = ay + wy * s;
        float c2 = cx * cx + cy * cy;
        // Passing the infinite edge line at a radius or more also rules out both end points, as
        // they lie on that line.
        if (c2 >= radius * radius) return false;
        float h = std::sqrt(radius * radius - c2);
        // Fractions of the whole move at which the path crosses the circle. With radius 5, a
        // closest distance of 3, s = 10 and lab = 20, h is 4 and the fractions are 0.7 and 0.3.
        const float us[2] = {(s + h) / lab, (s - h) / lab};
        for (float u : us) {
            if (u < 0 || u > 1) continue;
            float d = lm * u;
            Vector3 c = AddScaled(*p0, m, d);
            float along = Dot(e, Sub(c, *e0));
            float f = along / le;
            // The cylinder is endless but the edge is not; crossings beyond its ends are left to
            // the end point tests.
            if (f < 0 || f > 1) continue;
            offer(d, c, AddScaled(*e0, e, along));
        }
    }
    // The edge's end points.
    const Vector3 *ends[2] = {e0, e1};
    for (const Vector3 *vertex : ends) {
        Vector3 c;
        float d;
        if (!fvi_SphereEdgeContact(&c, &d, p0, p1, vertex, radius, false, true)) continue;
        Vector3 dir = Sub(*vertex, c);
        vec_Normalize(&dir);
        offer(d, c, AddScaled(c, dir, radius));
    }
    if (!found) return false;
    *edgePoint = bestEdge;
    *centre = bestCentre;
    *distance = best;
    Vector3 nn = Sub(bestCentre, bestEdge);
    vec_Normalize(&nn);
    *normal = nn;
    return true;
}

// Only the span between the ends counts: a point past either end is refused even if it is within
// radius of that end.
bool fvi_PointNearSegment(Vector3 *offset, const Vector3 *q, const Vector3 *dir, float length, float radius,
                          const Vector3 *point, const Vector3 *direction, bool *towards) {
    float t = Dot(*dir, Sub(*point, *q));
    if (t < 0 || t > length) return false;
    Vector3 v = Sub(*point, AddScaled(*q, *dir, t));
    if (std::sqrt(Dot(v, v)) >= radius) return false;
    vec_Normalize(&v);
    *offset = v;
    *towards = Dot(*direction, v) < 0;
    return true;
}

// Finds the closest approach to the point along the path, then steps back to where the distance
// equals the radius. pushOut and acceptStart matter only when the start is already within radius,
// and pushOut takes precedence.
bool fvi_SphereEdgeContact(Vector3 *centre, float *distance, const Vector3 *a, const Vector3 *b,
                           const Vector3 *point, float radius, bool pushOut, bool acceptStart) {
    Vector3 w = Sub(*point, *a);
    Vector3 u = Sub(*b, *a);
    // Refuses moves away from or square to the point, and a move of no length.
    if (Dot(w, u) <= 0) return false;
    float len = vec_Normalize(&u);
    float t = Dot(u, w);
    if (t < 0 || t >= len + radius) return false;
    float w2 = Dot(w, w);
    float r2 = radius * radius;
    if (w2 >= r2) {
        Vector3 c = AddScaled(*a, u, t);
        Vector3 dc = Sub(c, *point);
        float dc2 = Dot(dc, dc);
        if (std::sqrt(dc2) >= radius) return false;
        // Radius 5, point 10 ahead and 3 to the side: t = 10, dc2 = 9, s = 10 - 4 = 6. Starting
        // outside the radius keeps s from going negative.
        float s = t - std::sqrt(r2 - dc2);
        if (s > len) return false;
        *distance = s;
        *centre = AddScaled(*a, u, s);
        return true;
    }
    // Backs the centre straight away from the point until it is one radius off: with radius 5 and
    // the point 3 away, it moves 2. The distance is still reported as 0.
    if (pushOut) {
        Vector3 uw = w;
        vec_Normalize(&uw);
        *centre = AddScaled(*a, uw, -(radius - std::sqrt(r2 - w2)));
        *distance = 0;
        return true;
    }
    if (acceptStart) {
        *centre = *a;
        *distance = 0;
        return true;
    }
    return false;
}
