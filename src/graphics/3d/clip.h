// Clipping of view-space points, lines and polygons against the four sides of the view pyramid, an
// optional far plane and one optional user plane. Points made by clipping come from a fixed pool.
#pragma once

#include <cfloat>

#include "core/math/vecmat.h"
#include "graphics/3d/viewpoint.h"

constexpr int XFORM_POOL_POINTS = 100;
constexpr int XFORM_CLIP_LIST = 100;
// The far distance that means no far clipping.
constexpr float XFORM_NO_FAR = FLT_MAX;

ClipCodes xform_ComputeClipCodes(ViewPoint *point);
void xform_SetFarDistance(float distance);
float xform_FarDistance();
// The plane must be set after xform_BeginView of the view it belongs to.
void xform_SetUserClipPlane(bool enable, const Vector3 *point, const Vector3 *normal);

void xform_ResetPointPool();
// A pool point with flags exactly VP_POOLED; null when every pool point is taken.
ViewPoint *xform_TakeTempPoint();
void xform_ReturnTempPoint(ViewPoint *point);
// Returns every VP_POOLED point of the list.
void xform_ReleaseTempPoints(ViewPoint **points, int count);
// The number of pool points taken.
int xform_TempPointsTaken();

// A new pool point where the edge from the inside point to the outside point crosses the plane; null
// when the pool is empty.
ViewPoint *xform_ClipEdge(ClipCodes plane, ViewPoint *inside, ViewPoint *outside);
ViewPoint *xform_ClipEdgeFar(ViewPoint *inside, ViewPoint *outside);
ViewPoint *xform_ClipEdgeUserPlane(ViewPoint *inside, ViewPoint *outside);
// Replaces the two point pointers by clipped points. A pointer left null means the pool ran out and the
// line must not be drawn.
void xform_ClipLine(ViewPoint **p0, ViewPoint **p1, ClipCodes orCodes);
// Returns the new count (also stored); the code pair is recomputed. Stops with 0 points when the
// destination list or the pool is full.
int xform_ClipPolygonPlane(ClipCodes plane, ViewPoint **source, ViewPoint **dest, int *count,
                           ClipCodePair *codes);
// The clipped list: one of the two clip lists, or the source when nothing was clipped. A polygon with
// more points than a clip list holds comes back with no points.
ViewPoint **xform_ClipPolygon(ViewPoint **source, int *count, ClipCodePair *codes);
