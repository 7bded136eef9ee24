#include "objects/collide.h"

#include "core/trace.h"

// TODO: the collision-kind tables and the object-object collisions come with collisions.
void collide_InitKinds() {
    trace_Record("collide_InitKinds");
}
