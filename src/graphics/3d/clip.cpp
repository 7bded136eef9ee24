/*
 * Cuts lines and polygons in scaled view space, where the side planes are simply x = ±z and y =
 * ±z. xform_ComputeClipCodes marks the planes each point is outside of, and the combined codes
 * choose which planes get a pass. Each pass replaces outside points by crossings from
 * xform_ClipEdge, taken from a fixed pool and marked VP_POOLED so that users know what to return.
 * The pool, the two polygon lists and the plane settings are shared, so a clipped polygon must be
 * used up before the next one is clipped.
 */
#include "graphics/3d/clip.h"

#include "graphics/3d/xform.h"

namespace {
float FarDistance = XFORM_NO_FAR;

bool UserPlaneOn = false;
Vector3 UserPlanePoint{};  // scaled view space
Vector3 UserPlaneNormal{}; // unscaled view space, unit length

ViewPoint Pool[XFORM_POOL_POINTS];
// A stack of pool pointers: entries from Taken upward are free. It holds nulls until
// xform_ResetPointPool has run once.
ViewPoint *FreeList[XFORM_POOL_POINTS];
int Taken = 0;

// Two lists, so that a pass can read the result of the previous one while writing its own.
ViewPoint *ClipLists[2][XFORM_CLIP_LIST];

// The plane bits in the order they are clipped against; OUT_BEHIND is removed by the side planes.
constexpr ClipCodes PlaneOrder[] = {OUT_LEFT, OUT_RIGHT, OUT_BELOW, OUT_ABOVE, OUT_FAR, OUT_USER_PLANE};

// (p - plane point) in unscaled view space.
Vector3 Unscaled(float x, float y, float z) {
    // Points carry XformScale but the user plane's normal does not, so differences are unscaled
    // before a dot product with it.
    return Vector3{x / XformScale.x, y / XformScale.y, z / XformScale.z};
}

float Dot(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// k runs from 0 at p0 to 1 at p1: z values 10 and 20 with k 0.25 give 12.5. Only the position is
// set; InterpolateAttributes must follow for flags and codes.
ViewPoint *Interpolate(ViewPoint *p0, ViewPoint *p1, float k) {
    ViewPoint *n = xform_TakeTempPoint();
    if (!n) return nullptr;
    n->x = p0->x + k * (p1->x - p0->x);
    n->y = p0->y + k * (p1->y - p0->y);
    n->z = p0->z + k * (p1->z - p0->z);
    return n;
}

void InterpolateAttributes(ViewPoint *n, const ViewPoint *p0, const ViewPoint *p1, float k) {
    // p0 alone decides which attributes are blended, so both ends must carry the same kinds.
    uint8_t f = p0->flags;
    if (f & VP_TEXCOORD) {
        n->u = p0->u + k * (p1->u - p0->u);
        n->v = p0->v + k * (p1->v - p0->v);
    }
    if (f & VP_TEXCOORD2) {
        n->lu = p0->lu + k * (p1->lu - p0->lu);
        n->lv = p0->lv + k * (p1->lv - p0->lv);
    }
    if (f & (VP_INTENSITY | VP_COLOR)) n->r = p0->r + k * (p1->r - p0->r);
    if (f & VP_COLOR) {
        n->g = p0->g + k * (p1->g - p0->g);
        n->b = p0->b + k * (p1->b - p0->b);
        n->a = p0->a + k * (p1->a - p0->a);
    }
    // The flags are rebuilt, not copied, so a VP_SCREEN_DONE of p0 does not stop the new point
    // from being projected.
    n->flags = VP_POOLED | (f & (VP_TEXCOORD | VP_TEXCOORD2 | VP_INTENSITY | VP_COLOR));
    xform_ComputeClipCodes(n);
}
} // namespace

ClipCodes xform_ComputeClipCodes(ViewPoint *p) {
    ClipCodes c = 0;
    // A point is inside while x and y lie within -z..z; x 3 at z 2 is OUT_RIGHT. With a negative z
    // this range is empty, so a point behind the eye is also outside a side plane, and OUT_BEHIND
    // needs no pass of its own.
    if (p->x > p->z) c |= OUT_RIGHT;
    if (p->y > p->z) c |= OUT_ABOVE;
    if (p->x < -p->z) c |= OUT_LEFT;
    if (p->y < -p->z) c |= OUT_BELOW;
    if (p->z < 0) c |= OUT_BEHIND;
    if (p->z > FarDistance) c |= OUT_FAR;
    if (UserPlaneOn) {
        Vector3 w = Unscaled(p->x - UserPlanePoint.x, p->y - UserPlanePoint.y, p->z - UserPlanePoint.z);
        // The small slack keeps points that lie on the plane, such as fresh crossings, from being
        // marked outside through rounding.
        if (Dot(UserPlaneNormal, w) < -0.005f) c |= OUT_USER_PLANE;
    }
    p->codes = c;
    return c;
}

float xform_FarDistance() {
    return FarDistance;
}

void xform_SetFarDistance(float distance) {
    FarDistance = distance;
}

void xform_SetUserClipPlane(bool enable, const Vector3 *point, const Vector3 *normal) {
    UserPlaneOn = enable;
    if (!enable) return;
    ViewPoint p;
    UserPlaneOn = false; // the plane point's own codes must not read the old plane
    xform_TransformPoint(&p, point);
    UserPlaneOn = true;
    UserPlanePoint = Vector3{p.x, p.y, p.z};
    // The normal is a direction, so it is only rotated, neither moved nor scaled. Unit length
    // makes the slack in xform_ComputeClipCodes a true distance.
    vec_Rotate(&UserPlaneNormal, normal, &XformViewMatrix);
    vec_Normalize(&UserPlaneNormal);
}

// Frees all points at once, including those still held, so older pool pointers must not be used
// afterwards.
void xform_ResetPointPool() {
    for (int i = 0; i < XFORM_POOL_POINTS; i++)
        FreeList[i] = &Pool[i];
    Taken = 0;
}

ViewPoint *xform_TakeTempPoint() {
    if (Taken >= XFORM_POOL_POINTS) return nullptr;
    ViewPoint *p = FreeList[Taken++];
    // Only the flags are reset; the other fields keep values from the point's last use.
    p->flags = VP_POOLED;
    return p;
}

void xform_ReturnTempPoint(ViewPoint *p) {
    // Points may come back in any order, as the pointer itself is stored: with 3 taken, it goes to
    // entry 2. Clearing VP_POOLED keeps callers that test the flag from returning it twice.
    if (Taken > 0) Taken--;
    FreeList[Taken] = p;
    p->flags &= ~VP_POOLED;
}

void xform_ReleaseTempPoints(ViewPoint **points, int count) {
    for (int i = 0; i < count; i++)
        if (points[i]->flags & VP_POOLED) xform_ReturnTempPoint(points[i]);
}

int xform_TempPointsTaken() {
    return Taken;
}

ViewPoint *xform_ClipEdgeFar(ViewPoint *p0, ViewPoint *p1) {
    // With the far plane at 100 and ends at z 80 and 120, k is 20 / 40 = 0.5. The ends must lie on
    // different sides, or the divisor could be 0.
    float k = (FarDistance - p0->z) / (p1->z - p0->z);
    ViewPoint *n = Interpolate(p0, p1, k);
    if (n) InterpolateAttributes(n, p0, p1, k);
    return n;
}

ViewPoint *xform_ClipEdgeUserPlane(ViewPoint *p0, ViewPoint *p1) {
    Vector3 d = Unscaled(p1->x - p0->x, p1->y - p0->y, p1->z - p0->z);
    Vector3 w = Unscaled(p0->x - UserPlanePoint.x, p0->y - UserPlanePoint.y, p0->z - UserPlanePoint.z);
    float nd = Dot(UserPlaneNormal, d);
    // A p0 2 units inside and an edge that moves 8 units outward give k = 2 / 8 = 0.25. An edge
    // parallel to the plane has no crossing, and k = 1 then yields p1's position.
    float k = nd == 0 ? 1.0f : -Dot(UserPlaneNormal, w) / nd;
    ViewPoint *n = Interpolate(p0, p1, k);
    if (n) InterpolateAttributes(n, p0, p1, k);
    return n;
}

ViewPoint *xform_ClipEdge(ClipCodes plane, ViewPoint *p0, ViewPoint *p1) {
    if (plane == OUT_FAR) return xform_ClipEdgeFar(p0, p1);
    if (plane == OUT_USER_PLANE) return xform_ClipEdgeUserPlane(p0, p1);

    bool horizontal = plane == OUT_LEFT || plane == OUT_RIGHT;
    // Left and below are turned into right and above by a change of sign, since x < -z is the same
    // as -x > z.
    bool negate = plane == OUT_LEFT || plane == OUT_BELOW;
    float a0 = horizontal ? p0->x : p0->y;
    float a1 = horizontal ? p1->x : p1->y;
    if (negate) {
        a0 = -a0;
        a1 = -a1;
    }
    // For the right plane, x 0 and x 6, both at z 2, give -2 / (-2 - 4) = 1/3, so the new x is 2,
    // equal to z.
    float k = (a0 - p0->z) / ((a0 - p0->z) - (a1 - p1->z));
    ViewPoint *n = xform_TakeTempPoint();
    if (!n) return nullptr;
    n->x = p0->x + k * (p1->x - p0->x);
    n->y = p0->y + k * (p1->y - p0->y);
    // Exactly on the plane, so the new point's codes do not put it outside again.
    float onPlane = horizontal ? n->x : n->y;
    n->z = negate ? -onPlane : onPlane;
    InterpolateAttributes(n, p0, p1, k);
    return n;
}

void xform_ClipLine(ViewPoint **p0, ViewPoint **p1, ClipCodes orCodes) {
    for (ClipCodes plane : PlaneOrder) {
        if (!(orCodes & plane)) continue;
        // xform_ClipEdge wants the inside point first, so the ends may come back exchanged.
        if ((*p0)->codes & plane) {
            ViewPoint *t = *p0;
            *p0 = *p1;
            *p1 = t;
        }
        ViewPoint *n = xform_ClipEdge(plane, *p0, *p1);
        // An outside end made by an earlier pass is given back before its pointer is overwritten;
        // a caller's own point is left alone.
        if ((*p1)->flags & VP_POOLED) xform_ReturnTempPoint(*p1);
        *p1 = n;
        if (!n) return;
        // The new end may drop some planes from the work left, so the codes are taken afresh.
        orCodes = (*p0)->codes | n->codes;
    }
}

int xform_ClipPolygonPlane(ClipCodes plane, ViewPoint **source, ViewPoint **dest, int *count,
                           ClipCodePair *codes) {
    int n = *count;
    int out = 0;
    ClipCodes orCodes = 0, andCodes = 0xFF;
    bool full = n <= 0;
    auto append = [&](ViewPoint *p) {
        if (!p || out >= XFORM_CLIP_LIST) {
            full = true;
            return;
        }
        dest[out++] = p;
        orCodes |= p->codes;
        andCodes &= p->codes;
    };
    // Pool points cut away go back only after the pass: the pass reads the first point again at its end,
    // and a point given back at the start would meanwhile be taken again for a new one.
    ViewPoint *cutAway[XFORM_POOL_POINTS];
    int cutCount = 0;
    // Starting from the last point closes the ring, so the edge into the first point is handled
    // like the others.
    ViewPoint *prev = n > 0 ? source[n - 1] : nullptr;
    for (int i = 0; i < n && !full; i++) {
        ViewPoint *cur = source[i];
        ViewPoint *next = source[i + 1 < n ? i + 1 : 0];
        // An outside point gives way to a crossing on each edge that leads to an inside neighbour.
        // A triangle with one point outside becomes four points; with two outside it stays at
        // three.
        if (cur->codes & plane) {
            if (!(prev->codes & plane)) append(xform_ClipEdge(plane, prev, cur));
            if (!(next->codes & plane)) append(xform_ClipEdge(plane, next, cur));
            if ((cur->flags & VP_POOLED) && cutCount < XFORM_POOL_POINTS) cutAway[cutCount++] = cur;
        } else {
            append(cur);
        }
        prev = cur;
    }
    for (int i = 0; i < cutCount; i++)
        xform_ReturnTempPoint(cutAway[i]);
    if (full) {
        // Out of room: the polygon is dropped rather than written past a list or the pool.
        out = 0;
        orCodes = 0;
        andCodes = 0xFF;
    }
    codes->or_codes = orCodes;
    codes->and_codes = andCodes;
    *count = out;
    return out;
}

ViewPoint **xform_ClipPolygon(ViewPoint **source, int *count, ClipCodePair *codes) {
    // The source must not contain pool points, as they would be handed out again.
    xform_ResetPointPool();
    if (*count > XFORM_CLIP_LIST) {
        *count = 0;
        return ClipLists[0];
    }
    ViewPoint **list = source;
    int which = 0;
    for (ClipCodes plane : PlaneOrder) {
        if (!(codes->or_codes & plane)) continue;
        // The first pass reads the caller's list and writes list 0, the next reads 0 and writes 1,
        // and so on; the caller's array is not written.
        ViewPoint **dest = ClipLists[which];
        which ^= 1;
        xform_ClipPolygonPlane(plane, list, dest, count, codes);
        list = dest;
        // A plane that all remaining points are outside of means nothing is visible; the caller
        // learns it from and_codes.
        if (codes->and_codes != 0 || *count == 0) break;
    }
    return list;
}
