// Attached objects: children that hang at their parent's model attach points, by radius or point to
// point, follow it as it moves and add their mass to it.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;

// Attach points at or above this bit never name a point.
constexpr int ATTACH_POINT_INVALID_BIT = 0x80;
// Chains deeper than this are cut short: a chain built from damaged files or peers must end.
constexpr int MAX_ATTACH_DEPTH = 1500;

// An attach point of the object's posed model in world coordinates; false for a point the model lacks.
// The up vector comes back only when both its places are given and the point has one.
bool attach_PointToWorld(Object *obj, int point, bool wantPos, Vector3 *pos, bool wantNormal, Vector3 *normal,
                         bool *hasUp, Vector3 *up);
// Where the parent must stand for the child, staying put, to hang at the point at ratio × its size.
bool attach_ParentPositionForRadius(Object *parent, int point, Object *child, float ratio, Vector3 *out);
// Turns the child (with swap, the parent) so that its point meets the other's, facing it. With move the
// object is placed there; otherwise only the outputs are given.
bool attach_AlignChild(Object *parent, int parentPoint, Object *child, int childPoint, bool swap, bool move,
                       Vector3 *outPos, Matrix3 *outOrient, bool useFirstChild);
bool attach_ByPoints(Object *parent, int parentPoint, Object *child, int childPoint, int extra);
bool attach_ByRadius(Object *parent, int point, Object *child, float ratio);
// Places every child again after the parent has moved.
void attach_UpdateChildren(Object *parent);
bool attach_Detach(Object *child);
bool attach_DetachAtPoint(Object *parent, int point);
bool attach_DetachAll(Object *parent);
// Every child of obj, recursively, gets root as its root.
void attach_SetRoot(Object *obj, int rootHandle);
// Adds the child's definition mass to every parent up the chain (or takes it off).
void attach_AdjustParentMass(Object *child, bool add);

// The objects whose placement on a parent's sub-object waits for the parent's model. Attaching places a
// child at once, so nothing fills the list; saved games carry it, and a restore reads it back.
constexpr int ATTACH_PLACEMENT_SLOTS = 1500;
int attach_PlacementCount();
int attach_PlacementAt(int i);
// False for a count above the list or an object number outside the table.
bool attach_SetPlacements(int count, const int32_t *objects);
