#include "world/doorway.h"

#include "core/trace.h"

// TODO: door movement comes with the world.
void doorway_AdvanceAll() {
    trace_Record("doorway_AdvanceAll");
}
void doorway_ResetAll() {
    trace_Record("doorway_ResetAll");
}
