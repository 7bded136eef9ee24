#include "objects/marker.h"

#include "core/trace.h"

int MarkerModel = -1;
char MarkerMessages[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LENGTH] = {};

void marker_LoadModel() {
    trace_Record("marker_LoadModel");
}
void marker_ResetCount() {
    trace_Record("marker_ResetCount");
}
