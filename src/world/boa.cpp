#include "world/boa.h"

#include "core/trace.h"

RouteTableRecord RouteTable;
int32_t RoomBoxChecksums[MAX_ROOMS];

void boa_RecomputeIfChanged() {
    trace_Record("boa_RecomputeIfChanged");
}
void boa_RebuildRoomBoxes(int) {
    trace_Record("boa_RebuildRoomBoxes");
}
void boa_BuildFaceBoxes(bool) {}

bool boa_RoomVisibleFrom(int, int) {
    return true;
}
