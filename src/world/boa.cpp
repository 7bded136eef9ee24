#include "world/boa.h"

#include "core/trace.h"

void boa_RecomputeIfChanged() {
    trace_Record("boa_RecomputeIfChanged");
}
void boa_RebuildRoomBoxes(int) {
    trace_Record("boa_RebuildRoomBoxes");
}
