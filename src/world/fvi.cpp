#include "world/fvi.h"
#include "core/trace.h"

// TODO: the casts themselves come with the world.
int FviFrameCastCount = 0;
void fvi_ClearVisited() {
    trace_Record("fvi_ClearVisited");
}
