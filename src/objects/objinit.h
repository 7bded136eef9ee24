// Object creation: a free slot filled for a type and placed in a room or over the terrain.
#pragma once

#include "core/math/vecmat.h"

// The slot, or -1. A negative room means outdoors: the cell under pos, and no object off the grid.
int object_New(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient, int parent_handle);
