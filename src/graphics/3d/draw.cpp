/*
 * Draws polygons, lines, discs and bitmaps placed in the view. Shapes made of view points are
 * first judged by their clip codes, then clipped if needed, projected by xform_PointToScreen and
 * passed to the renderer. Polygons and turned bitmaps all go through xform_RenderPolygon, while
 * upright billboards are cut as screen rectangles. Clipping borrows points from a small shared
 * pool, so they are returned right after drawing, also when the shape turns out to be invisible.
 */
#include "graphics/3d/draw.h"

#include <cmath>

#include "graphics/3d/clip.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"

namespace {
bool FanSplit = false;

int Round(float v) {
    return static_cast<int>(v + 0.5f);
}

// or_codes has the planes at least one point is outside of, and_codes those that all are outside
// of. The first calls for clipping, the second rejects the shape outright.
ClipCodePair CodesOf(ViewPoint **points, int count) {
    ClipCodePair cc{0, 0xFF};
    for (int i = 0; i < count; i++) {
        cc.or_codes |= points[i]->codes;
        cc.and_codes &= points[i]->codes;
    }
    return cc;
}

// Clips a line and projects its ends; false when nothing of it is to be drawn. The pool points it made
// are returned by ReleaseLine.
bool PrepareLine(ViewPoint **a, ViewPoint **b) {
    // Both ends outside one plane: no part of the line can be visible.
    if ((*a)->codes & (*b)->codes) return false;
    ClipCodes orCodes = (*a)->codes | (*b)->codes;
    if (orCodes) xform_ClipLine(a, b, orCodes);
    // Clipping leaves a null end when the pool is empty, and an end still behind the eye cannot be
    // projected.
    if (!*a || !*b || (((*a)->codes | (*b)->codes) & OUT_BEHIND)) return false;
    xform_PointToScreen(*a);
    xform_PointToScreen(*b);
    return true;
}

// Accepts null ends and skips the caller's own points, which do not carry VP_POOLED.
void ReleaseLine(ViewPoint *a, ViewPoint *b) {
    if (a && (a->flags & VP_POOLED)) xform_ReturnTempPoint(a);
    if (b && (b->flags & VP_POOLED)) xform_ReturnTempPoint(b);
}

void SetCorner(ViewPoint *p, float u, float v) {
    // The flags make the clipper blend u, v and colour into the points it adds; without them a cut
    // corner would have no texture position.
    p->flags |= VP_TEXCOORD | VP_COLOR;
    p->u = u;
    p->v = v;
    p->r = p->g = p->b = p->a = 1.0f;
}

// Corners run from the top left by way of the top right, bottom right and bottom left. The four
// tables share this order, with v 0 on the top edge.
constexpr float CornerX[4] = {-1, 1, 1, -1};
constexpr float CornerY[4] = {1, 1, -1, -1};
constexpr float CornerU[4] = {0, 1, 1, 0};
constexpr float CornerV[4] = {0, 0, 1, 1};
} // namespace

int xform_RenderPolygon(int count, ViewPoint **points, int handle, int kind, const ClipCodePair *codes) {
    if (FanSplit && count > 3) {
        int sum = 0;
        // The triangles share point 0: five points give (0,1,2), (0,2,3) and (0,3,4). This suits
        // convex polygons only. Each triangle works out its own codes, since those of the whole
        // polygon need not hold for it.
        for (int i = 0; i + 2 < count; i++) {
            ViewPoint *tri[3] = {points[0], points[i + 1], points[i + 2]};
            sum += xform_RenderPolygon(3, tri, handle, kind, nullptr);
        }
        return sum;
    }
    if (count <= 0 || count > XFORM_MAX_POLYGON_POINTS) return 0;
    // Codes passed in are used unchecked, so they must belong to these points.
    ClipCodePair cc = codes ? *codes : CodesOf(points, count);
    if (cc.and_codes) return 0;

    ViewPoint **list = points;
    bool clipped = cc.or_codes != 0;
    if (clipped) {
        // Updates count and cc to the clipped polygon. The list may be one of the clipper's own,
        // valid until the next polygon is clipped.
        list = xform_ClipPolygon(points, &count, &cc);
        if (count == 0 || (cc.or_codes & OUT_BEHIND) || cc.and_codes) {
            xform_ReleaseTempPoints(list, count);
            // Clipped away to nothing still returns 1; 0 is left for a bad count or a polygon
            // wholly outside one plane.
            return 1;
        }
    }
    // Points shared between polygons are projected once; the flag marks those already done.
    for (int i = 0; i < count; i++)
        if (!(list[i]->flags & VP_SCREEN_DONE)) xform_PointToScreen(list[i]);
    renderer_DrawPolygon(handle, list, count, kind);
    // The pool is small, so its points go back as soon as the renderer has the polygon.
    if (clipped) xform_ReleaseTempPoints(list, count);
    return 1;
}

void xform_SetFanSplit(bool on) {
    FanSplit = on;
}

bool xform_FacesViewer(const Vector3 *point, const Vector3 *normal) {
    Vector3 d;
    vec_Sub(&d, &XformViewPosition, point);
    // The vector runs from the surface point to the eye; a positive product means the normal
    // points to the eye's side. Seen edge-on counts as facing away.
    return vec_Dot(&d, normal) > 0;
}

bool xform_PolygonFacesViewer(const Vector3 *normal, ViewPoint **points, const Vector3 *point) {
    if (normal) return xform_FacesViewer(point, normal);
    // Without a world normal, one is built from the first three view points, which must not lie on
    // one line. The eye is the origin of view space, so a negative product with p1 means the face
    // is turned towards it.
    Vector3 p0{points[0]->x, points[0]->y, points[0]->z};
    Vector3 p1{points[1]->x, points[1]->y, points[1]->z};
    Vector3 p2{points[2]->x, points[2]->y, points[2]->z};
    Vector3 n;
    vec_PlaneNormal(&n, &p0, &p1, &p2);
    return vec_Dot(&n, &p1) < 0;
}

void xform_RenderPolygonIfFacing(int count, ViewPoint **points, BitmapHandle bitmap, const Vector3 *normal,
                                 const Vector3 *point) {
    if (xform_PolygonFacesViewer(normal, points, point))
        xform_RenderPolygon(count, points, bitmap, TEXKIND_BITMAP, nullptr);
}

void xform_DrawWorldLine(uint32_t color, ViewPoint *p0, ViewPoint *p1) {
    ViewPoint *a = p0, *b = p1;
    if (PrepareLine(&a, &b)) {
        renderer_SetSolidColor(color);
        renderer_DrawLine2D(Round(a->sx), Round(a->sy), Round(b->sx), Round(b->sy));
    }
    // Also runs when PrepareLine refused the line, as clipping may have taken points before that.
    ReleaseLine(a, b);
}

void xform_DrawVertexColorLine(ViewPoint *p0, ViewPoint *p1) {
    ViewPoint *a = p0, *b = p1;
    if (PrepareLine(&a, &b)) renderer_DrawLine3D(a, b);
    ReleaseLine(a, b);
}

void xform_DrawDisc(uint32_t color, ViewPoint *point, float radius) {
    // Only the eye plane is tested, because a disc whose centre is off screen can still reach into
    // it. The division by z below needs a point in front.
    if (point->codes & OUT_BEHIND) return;
    xform_PointToScreen(point);
    // Size shrinks with depth: half width 320, scale 1, radius 2 and z 10 give 64 pixels.
    int r = static_cast<int>(XformHalfWidth * XformScale.x * radius / point->z);
    renderer_FillCircle(color, static_cast<int>(point->sx), static_cast<int>(point->sy), r);
}

void xform_DrawBillboard(const Vector3 *position, float halfWidth, float halfHeight, BitmapHandle bitmap,
                         int color) {
    ViewPoint p;
    // The side planes are ignored here, since a billboard centred off screen may still show an
    // edge; the rectangle is cut below.
    if (xform_TransformPoint(&p, position) & (OUT_BEHIND | OUT_FAR)) return;
    xform_PointToScreen(&p);
    float fw = XformHalfWidth * halfWidth / p.z * XformScale.x;
    float fh = XformHalfHeight * halfHeight / p.z * XformScale.y;
    // A billboard at the eye spans more than any screen: its corners would not fit an int.
    constexpr float FAR_OFF = 1048576.0f;
    // Written as a negated "less than" so that a NaN, for which comparisons are false, is refused
    // too.
    if (!(std::fabs(fw) < FAR_OFF && std::fabs(fh) < FAR_OFF && std::fabs(p.sx) < FAR_OFF &&
          std::fabs(p.sy) < FAR_OFF))
        return;
    int w = static_cast<int>(fw);
    int h = static_cast<int>(fh);
    if (w == 0 && h == 0) return;
    int x1 = static_cast<int>(p.sx - w), y1 = static_cast<int>(p.sy - h);
    int x2 = x1 + 2 * w, y2 = y1 + 2 * h;
    // An empty side would make du or dv a division by zero.
    if (x2 == x1 || y2 == y1) return;
    float lu = 0, tv = 0, ru = 1, bv = 1;
    // Texture share of one pixel, taken from the uncut rectangle; the cuts below rely on that.
    float du = 1.0f / (x2 - x1), dv = 1.0f / (y2 - y1);
    int right = XformWindowWidth - 1, bottom = XformWindowHeight - 1;

    if (x1 < 0) {
        // An x1 of -10 with x2 30 has du 1/40, so the visible part starts at u 0.25. lu must be
        // worked out before x1 is set to 0.
        lu = -x1 * du;
        x1 = 0;
    } else if (x1 > right) {
        return;
    }
    if (x2 > right) {
        // The same on the right: x1 600, x2 700 and right edge 639 cut off 61 pixels of 0.01 each,
        // leaving ru at 0.39.
        ru = 1 - (x2 - right) * du;
        x2 = right;
    } else if (x2 < 0) {
        return;
    }
    if (y1 < 0) {
        tv = -y1 * dv;
        y1 = 0;
    } else if (y1 > bottom) {
        return;
    }
    if (y2 > bottom) {
        bv = 1 - (y2 - bottom) * dv;
        y2 = bottom;
    } else if (y2 < 0) {
        return;
    }
    renderer_DrawBitmapRect(x1, y1, x2, y2, bitmap, lu, tv, ru, bv, p.z, color, nullptr);
}

void xform_DrawBitmapRotated(const Vector3 *position, Angle16 angle, float halfWidth, float halfHeight,
                             BitmapHandle bitmap, int color) {
    ViewPoint centre;
    if (xform_TransformPoint(&centre, position) & (OUT_BEHIND | OUT_FAR)) return;
    Matrix3 b;
    mat_FromAngles(&b, 0, 0, angle);
    ViewPoint corners[4];
    ViewPoint *list[4];
    for (int i = 0; i < 4; i++) {
        Vector3 k{CornerX[i] * halfWidth, CornerY[i] * halfHeight, 0};
        ViewPoint &c = corners[i];
        c = ViewPoint{};
        // The centre is in scaled view space but the half sizes are not, so the x and y offsets
        // are scaled to match.
        c.x = centre.x + XformScale.x * vec_Dot(&b.r, &k);
        c.y = centre.y + XformScale.y * vec_Dot(&b.u, &k);
        c.z = centre.z + vec_Dot(&b.f, &k);
        SetCorner(&c, CornerU[i], CornerV[i]);
        // The corners did not pass through xform_TransformPoint, so the codes that
        // xform_RenderPolygon reads must be set here, after the position.
        xform_ComputeClipCodes(&c);
        list[i] = &c;
    }
    renderer_SetTextureMode(TEXMODE_AFFINE);
    // A color of -1 leaves the current shade mode and colour in force; any other value changes
    // them, and they stay changed after the call.
    if (color != -1) {
        renderer_SetShadeMode(SHADE_SOLID_COLOR);
        renderer_SetSolidColor(static_cast<uint32_t>(color));
    }
    xform_RenderPolygon(4, list, bitmap, TEXKIND_BITMAP, nullptr);
}

void xform_DrawPlanarBitmap(const Vector3 *position, const Vector3 *direction, Angle16 angle, float halfWidth,
                            float halfHeight, BitmapHandle bitmap) {
    Matrix3 s, b;
    mat_FromVectors(&s, direction, nullptr, nullptr);
    mat_FromAngles(&b, 0, 0, angle);
    ViewPoint corners[4];
    ViewPoint *list[4];
    for (int i = 0; i < 4; i++) {
        float x = CornerX[i] * halfWidth, y = CornerY[i] * halfHeight;
        // Two turns in a row: the corner is first turned by the angle within the bitmap's own
        // plane, then laid along the axes of s, which follow `direction`.
        Vector3 c{x * b.r.x + y * b.u.x, x * b.r.y + y * b.u.y, x * b.r.z + y * b.u.z};
        Vector3 world = *position;
        vec_ScaleAdd(&world, &world, &s.r, c.x);
        vec_ScaleAdd(&world, &world, &s.u, c.y);
        vec_ScaleAdd(&world, &world, &s.f, c.z);
        // Cleared first, so no leftover stack value can pass for VP_POOLED or VP_SCREEN_DONE.
        corners[i] = ViewPoint{};
        xform_TransformPoint(&corners[i], &world);
        SetCorner(&corners[i], CornerU[i], CornerV[i]);
        list[i] = &corners[i];
    }
    renderer_SetTextureMode(TEXMODE_AFFINE);
    xform_RenderPolygon(4, list, bitmap, TEXKIND_BITMAP, nullptr);
}

void xform_DrawSquareOutline(ViewPoint *point, float halfSize) {
    if (point->codes & OUT_BEHIND) return;
    xform_PointToScreen(point);
    // Width and height are projected separately, as the window's halves and the view scales may
    // differ.
    float g = XformHalfWidth * XformScale.x * halfSize / point->z;
    float h = XformHalfHeight * XformScale.y * halfSize / point->z;
    float l = point->sx - g, r = point->sx + g, t = point->sy - h, btm = point->sy + h;
    // Goes round by top, right, bottom and left; neighbouring sides round the same corner values,
    // so they meet exactly.
    renderer_DrawLine2D(Round(l), Round(t), Round(r), Round(t));
    renderer_DrawLine2D(Round(r), Round(t), Round(r), Round(btm));
    renderer_DrawLine2D(Round(r), Round(btm), Round(l), Round(btm));
    renderer_DrawLine2D(Round(l), Round(btm), Round(l), Round(t));
}
