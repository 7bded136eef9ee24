#include "graphics/3d/xform.h"

#include "core/trace.h"

// TODO: the transformation and projection come with the 3D library.
Vector3 XformViewPosition{};
Matrix3 XformViewMatrix{};
float XformViewZoom = 0;

void xform_BeginView(const Vector3 *position, const Matrix3 *orientation, float zoom) {
    trace_Record("xform_BeginView");
    XformViewPosition = *position;
    XformViewMatrix = *orientation;
    XformViewZoom = zoom;
}
void xform_SetAspectOverride(float) { trace_Record("xform_SetAspectOverride"); }
