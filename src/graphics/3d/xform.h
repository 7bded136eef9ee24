// The 3D view: one current view (eye, orientation, zoom and the scale factors derived from the screen),
// the transformation of world points into view-space points with clip codes, their projection to the
// screen on demand, rays through pixels, and a stack of saved views for drawing in an object's frame.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "graphics/3d/viewpoint.h"

constexpr int XFORM_INSTANCE_DEPTH = 30;

// The view begun last. Inside an instance the position and matrix are those of the object's frame.
extern Vector3 XformViewPosition;
extern Matrix3 XformViewMatrix;
extern Matrix3 XformScaledMatrix;
extern Vector3 XformScale;
extern float XformViewZoom;
extern int XformWindowWidth, XformWindowHeight;
extern float XformHalfWidth, XformHalfHeight;

void xform_BeginView(const Vector3 *position, const Matrix3 *orientation, float zoom);
// The factor by which the view's distances (the terrain's reach) scale: the zoom of the view begun last,
// so that a zoomed-in view sees less far; 1 before any view.
float xform_ViewDistanceFactor();
ClipCodes xform_TransformPoint(ViewPoint *out, const Vector3 *world);
void xform_PointToScreen(ViewPoint *point);
// A unit world direction through the pixel.
void xform_ScreenPointToRay(Vector3 *out, int16_t sx, int16_t sy);
float xform_PointDepth(const Vector3 *world);
ClipCodes xform_OffsetPoint(ViewPoint *out, const ViewPoint *source, const Vector3 *offset);
void xform_DirectionToView(Vector3 *out, const Vector3 *world);
void xform_ViewRightScaled(Vector3 *out, float length);
void xform_ViewUpScaled(Vector3 *out, float length);
void xform_ViewForwardScaled(Vector3 *out, float length);
void xform_ViewPosition(Vector3 *out);
void xform_CopyViewMatrix(Matrix3 *out);
void xform_CopyScaledMatrix(Matrix3 *out);
void xform_MatrixScaleFactors(Vector3 *out);
// 0 uses the renderer's aspect.
void xform_SetAspectOverride(float aspect);

// Entries past the 30th are not saved and leave the view as it is; their leaves only count back down.
// A null orientation saves the view and leaves it unchanged. Leaving an empty stack does nothing.
void xform_EnterInstance(const Vector3 *position, const Matrix3 *orientation);
void xform_EnterInstanceAngles(const Vector3 *position, const AngleSet *angles);
void xform_LeaveInstance();
int xform_InstanceDepth();
