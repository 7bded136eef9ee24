// The 3D view: transformation and projection.
#pragma once

#include "core/misc/vecmat.h"

// The view begun last.
extern Vector3 XformViewPosition;
extern Matrix3 XformViewMatrix;
extern float XformViewZoom;

void xform_BeginView(const Vector3 *position, const Matrix3 *orientation, float zoom);
// Overrides the screen aspect of the projection.
void xform_SetAspectOverride(float aspect);
