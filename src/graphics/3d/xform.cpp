/*
 * Keeps one current view in globals and carries points through it: from world space to scaled view
 * space with clip codes, then to the screen on demand. xform_BeginView has to run first, since it
 * fills the window sizes, scales and matrices that the rest read. Scaling the matrix rows turns
 * the visible volume into |x| <= z, |y| <= z, so later steps need no zoom. Entering an instance
 * rewrites the eye and matrices, so the same calls take points in the object's frame until the
 * matching leave.
 */
#include "graphics/3d/xform.h"

#include <cmath>

#include "core/trace.h"
#include "graphics/3d/clip.h"
#include "graphics/renderer/renderer.h"

Vector3 XformViewPosition{};
Matrix3 XformViewMatrix{};
Matrix3 XformScaledMatrix{};
Vector3 XformScale{1, 1, 1};
float XformViewZoom = 0;
int XformWindowWidth = 0, XformWindowHeight = 0;
float XformHalfWidth = 0, XformHalfHeight = 0;

namespace {
float AspectOverride = 0;

struct InstanceEntry {
    Matrix3 scaled;
    Matrix3 view;
    Vector3 position;
};
InstanceEntry InstanceStack[XFORM_INSTANCE_DEPTH];
int InstanceDepth = 0;

float Dot(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// m × Oᵀ: row i of the result is (row i of m · each row of O).
Matrix3 TimesTransposed(const Matrix3 &m, const Matrix3 &o) {
    auto row = [&](const Vector3 &r) { return Vector3{Dot(r, o.r), Dot(r, o.u), Dot(r, o.f)}; };
    return Matrix3{row(m.r), row(m.u), row(m.f)};
}
} // namespace

void xform_BeginView(const Vector3 *position, const Matrix3 *orientation, float zoom) {
    trace_Record("xform_BeginView");
    int w = 0, h = 0;
    renderer_GetViewportSize(&w, &h);
    XformWindowWidth = w;
    XformWindowHeight = h;
    XformHalfWidth = 0.5f * w;
    XformHalfHeight = 0.5f * h;

    float a = renderer_AspectRatio();
    // An override of 4/3 leaves the ratio alone; 16/9 multiplies it by 0.75.
    if (AspectOverride != 0) a = a * (4.0f / 3.0f) / AspectOverride;
    if (w != 0) a = a * h / w;

    float xs, ys, zs;
    if (a > 0) {
        xs = 1;
        ys = 1 / a;
    } else {
        xs = a;
        ys = 1;
    }
    // With xs starting at 1, both branches put the right edge x = z at a side-to-depth ratio equal
    // to zoom: 2 gives xs 0.5, 0.5 gives zs 0.5. A smaller zoom is a narrower view.
    if (zoom > 1) {
        xs /= zoom;
        ys /= zoom;
        zs = 1;
    } else {
        zs = zoom;
    }
    XformScale = Vector3{xs, ys, zs};
    XformViewZoom = zoom;
    XformViewPosition = *position;
    XformViewMatrix = *orientation;
    XformScaledMatrix = *orientation;
    vec_Scale(&XformScaledMatrix.r, &XformScaledMatrix.r, xs);
    vec_Scale(&XformScaledMatrix.u, &XformScaledMatrix.u, ys);
    vec_Scale(&XformScaledMatrix.f, &XformScaledMatrix.f, zs);

    // Each view starts without a far limit, so a far distance has to be set after this call.
    xform_ResetPointPool();
    xform_SetFarDistance(XFORM_NO_FAR);
}

float xform_ViewDistanceFactor() {
    return XformViewZoom > 0 && std::isfinite(XformViewZoom) ? XformViewZoom : 1.0f;
}

ClipCodes xform_TransformPoint(ViewPoint *out, const Vector3 *world) {
    Vector3 d{world->x - XformViewPosition.x, world->y - XformViewPosition.y, world->z - XformViewPosition.z};
    out->x = Dot(XformScaledMatrix.r, d);
    out->y = Dot(XformScaledMatrix.u, d);
    out->z = Dot(XformScaledMatrix.f, d);
    out->flags = 0;
    return xform_ComputeClipCodes(out);
}

// Maps x from -z..z to 0..width and flips y: in a window 640 wide, x 5 at z 10 lands on 320 + 320
// * 0.5 = 480. The flag saves projecting a shared point twice, so code that moves a point must
// clear it.
void xform_PointToScreen(ViewPoint *p) {
    if ((p->flags & VP_SCREEN_DONE) || (p->codes & OUT_BEHIND)) return;
    float r = 1 / p->z;
    p->sx = XformHalfWidth + XformHalfWidth * r * p->x;
    p->sy = XformHalfHeight - XformHalfHeight * r * p->y;
    p->flags |= VP_SCREEN_DONE;
}

// Undoes the projection at depth 1. The scales are divided out here, which is why the unscaled
// matrix rotates the ray back.
void xform_ScreenPointToRay(Vector3 *out, int16_t sx, int16_t sy) {
    Vector3 d;
    d.x = (sx - XformHalfWidth) / XformHalfWidth * XformScale.z / XformScale.x;
    d.y = -((sy - XformHalfHeight) / XformHalfHeight * XformScale.z / XformScale.y);
    d.z = 1;
    vec_Normalize(&d);
    vec_RotateTransposed(out, &d, &XformViewMatrix);
}

float xform_PointDepth(const Vector3 *world) {
    Vector3 d{world->x - XformViewPosition.x, world->y - XformViewPosition.y, world->z - XformViewPosition.z};
    return Dot(d, XformScaledMatrix.f);
}

// The offset must already be in scaled view space, as xform_DirectionToView gives it.
ClipCodes xform_OffsetPoint(ViewPoint *out, const ViewPoint *source, const Vector3 *offset) {
    out->x = source->x + offset->x;
    out->y = source->y + offset->y;
    out->z = source->z + offset->z;
    out->flags = 0;
    return xform_ComputeClipCodes(out);
}

void xform_DirectionToView(Vector3 *out, const Vector3 *world) {
    vec_Rotate(out, world, &XformScaledMatrix);
}

// Takes the first column of the scaled matrix, the view-space form of the world vector (length, 0,
// 0); the next two functions do the same for y and z.
void xform_ViewRightScaled(Vector3 *out, float length) {
    *out = Vector3{XformScaledMatrix.r.x * length, XformScaledMatrix.u.x * length,
                   XformScaledMatrix.f.x * length};
}
void xform_ViewUpScaled(Vector3 *out, float length) {
    *out = Vector3{XformScaledMatrix.r.y * length, XformScaledMatrix.u.y * length,
                   XformScaledMatrix.f.y * length};
}
void xform_ViewForwardScaled(Vector3 *out, float length) {
    *out = Vector3{XformScaledMatrix.r.z * length, XformScaledMatrix.u.z * length,
                   XformScaledMatrix.f.z * length};
}

void xform_ViewPosition(Vector3 *out) {
    *out = XformViewPosition;
}
void xform_CopyViewMatrix(Matrix3 *out) {
    *out = XformViewMatrix;
}
void xform_CopyScaledMatrix(Matrix3 *out) {
    *out = XformScaledMatrix;
}
void xform_MatrixScaleFactors(Vector3 *out) {
    *out = XformScale;
}
void xform_SetAspectOverride(float aspect) {
    trace_Record("xform_SetAspectOverride");
    AspectOverride = aspect;
}

void xform_EnterInstance(const Vector3 *position, const Matrix3 *orientation) {
    if (InstanceDepth >= XFORM_INSTANCE_DEPTH) {
        InstanceDepth++;
        return;
    }
    InstanceStack[InstanceDepth++] = InstanceEntry{XformScaledMatrix, XformViewMatrix, XformViewPosition};
    if (!orientation) return;
    // A point p of the object lies at position + Oᵀp, so the eye becomes O(eye - position) and
    // both matrices are multiplied by Oᵀ.
    Vector3 d{XformViewPosition.x - position->x, XformViewPosition.y - position->y,
              XformViewPosition.z - position->z};
    vec_Rotate(&XformViewPosition, &d, orientation);
    XformScaledMatrix = TimesTransposed(XformScaledMatrix, *orientation);
    XformViewMatrix = TimesTransposed(XformViewMatrix, *orientation);
}

void xform_EnterInstanceAngles(const Vector3 *position, const AngleSet *angles) {
    if (!angles) {
        xform_EnterInstance(position, nullptr);
        return;
    }
    Matrix3 o;
    mat_FromAngles(&o, angles->p, angles->h, angles->b);
    xform_EnterInstance(position, &o);
}

void xform_LeaveInstance() {
    if (InstanceDepth == 0) return;
    // From depth 31 the count drops to 30, an entry that was never saved; from 30 it drops to 29,
    // the last saved one.
    if (--InstanceDepth >= XFORM_INSTANCE_DEPTH) return;
    const InstanceEntry &e = InstanceStack[InstanceDepth];
    XformScaledMatrix = e.scaled;
    XformViewMatrix = e.view;
    XformViewPosition = e.position;
}

int xform_InstanceDepth() {
    return InstanceDepth;
}
