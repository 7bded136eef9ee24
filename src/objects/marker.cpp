#include "objects/marker.h"

#include "core/trace.h"

void marker_LoadModel() {
    trace_Record("marker_LoadModel");
}
void marker_ResetCount() {
    trace_Record("marker_ResetCount");
}
