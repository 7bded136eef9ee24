// Object creation: a fresh record, the set-up of each type from its definitions.
#pragma once

#include "objects/object.h"

// A new object: the slot, or -1 when no slot is free, the set-up refuses or the place does not exist. A
// negative room (none, or a cell) means outdoors: the cell under pos, and no object off the grid.
int object_New(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient, ObjectHandle parent);
// Fills a record the caller has chosen: zeroed, then the given values; 0 when the type's set-up refuses.
int object_InitRecord(Object *obj, int type, int id, ObjectHandle handle, const Vector3 *pos,
                      float creationTime, ObjectHandle parent);
// The set-up of the object's type; 0 for a type without one or an id it refuses.
int object_InitByType(Object *obj);
