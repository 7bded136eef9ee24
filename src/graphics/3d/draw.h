// Drawing through the 3D library: polygons (trivially rejected or accepted by their clip codes, clipped
// otherwise, projected and handed to the renderer), facing tests, lines, discs, billboards and quads.
// Callers set the renderer state first; the helpers change only what each says.
#pragma once

#include "core/math/vecmat.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"

// The most points a polygon may have; larger ones are refused.
constexpr int XFORM_MAX_POLYGON_POINTS = 100;

// 0 when the polygon is rejected outright (or refused for its size), 1 otherwise, even when clipping
// removed all of it. With the fan split on, a polygon of four or more points is drawn as triangles and
// the result is the sum of theirs.
int xform_RenderPolygon(int count, ViewPoint **points, int handle, int kind, const ClipCodePair *codes);
void xform_SetFanSplit(bool on);
bool xform_FacesViewer(const Vector3 *point, const Vector3 *normal);
bool xform_PolygonFacesViewer(const Vector3 *normal, ViewPoint **points, const Vector3 *point);
void xform_RenderPolygonIfFacing(int count, ViewPoint **points, BitmapHandle bitmap, const Vector3 *normal,
                                 const Vector3 *point);
void xform_DrawWorldLine(uint32_t color, ViewPoint *p0, ViewPoint *p1);
void xform_DrawVertexColorLine(ViewPoint *p0, ViewPoint *p1);
void xform_DrawDisc(uint32_t color, ViewPoint *point, float radius);
// color -1 draws the bitmap as it is.
void xform_DrawBillboard(const Vector3 *position, float halfWidth, float halfHeight, BitmapHandle bitmap,
                         int color);
void xform_DrawBitmapRotated(const Vector3 *position, Angle16 angle, float halfWidth, float halfHeight,
                             BitmapHandle bitmap, int color);
// A quad in the plane through the position at right angles to the direction.
void xform_DrawPlanarBitmap(const Vector3 *position, const Vector3 *direction, Angle16 angle, float halfWidth,
                            float halfHeight, BitmapHandle bitmap);
void xform_DrawSquareOutline(ViewPoint *point, float halfSize);
