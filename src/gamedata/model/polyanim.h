// Model animation: animation values from an object's frame or a frame given directly, posing a model's
// sub-objects from their keys, the game clock (spinning parts) and weapon batteries (turrets), and
// points on sub-objects in world space.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "gamedata/model/polymodel.h"

struct Object;

// Rotation by an angle about a unit axis.
void polymodel_AxisAngleMatrix(Matrix3 *out, Angle16 angle, const Vector3 *axis);

// values holds at least one float per sub-object of the model.
void polymodel_ObjectKeyValues(const Object *object, float *values);
void polymodel_TimedKeyValues(const Object *object, float *values);
void polymodel_FrameKeyValues(float frame, float *values, const PolyModel *model);
void polymodel_FrameKeyValuesTimed(float frame, float *values, const PolyModel *model);
// frame / the model's frame count; 0 for a model without keys.
float polymodel_FrameFraction(const PolyModel *model, float frame);

// Poses the model; null values give the rest pose. The mask (bit i mod 32 for sub-object i) limits a
// timed model's pose; untimed models are posed whole.
void polymodel_PoseSubobjects(PolyModel *model, const float *values, uint32_t mask);
void polymodel_PoseTimed(PolyModel *model, const float *values, uint32_t mask);
// Poses only the sub-object and its parents up to the root, as the whole pose would.
void polymodel_PoseChain(PolyModel *model, const float *values, int subobject);
void polymodel_ApplyRotationKeys(PolyModel *model, const float *values);
void polymodel_ApplyPositionKeys(PolyModel *model, const float *values);
// Carries a point in a posed sub-object's frame up to the model's frame: the point and the directions a
// and b (either may be null) turned by each sub-object's pose, the offsets added to the point. A chain that
// loops or leaves the model ends.
void polymodel_SubobjectToModel(const PolyModel *model, int subobject, Vector3 *point, Vector3 *a,
                                Vector3 *b);

// The world position of a point in a sub-object's frame for the model at rest (or posed by values) at
// position with orientation; direction, when given, is turned into a world direction in place. 0, with
// nothing written, for a model that is not loaded or a sub-object outside it.
int polymodel_SubobjPointToWorld(Vector3 *out, PolyModel *model, const Vector3 *position,
                                 const Matrix3 *orientation, int subobject, const Vector3 *point,
                                 Vector3 *direction);
int polymodel_SubobjPointToWorldKeyed(Vector3 *out, PolyModel *model, const Vector3 *position,
                                      const Matrix3 *orientation, int subobject, const float *values,
                                      const Vector3 *point, Vector3 *direction);
