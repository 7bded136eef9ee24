#include "frontend/automap.h"

#include "core/trace.h"

uint8_t AutomapRooms[AUTOMAP_ROOMS];

void automap_ClearVisited() {
    trace_Record("automap_ClearVisited");
}
// TODO: the visited-room flags come with the automap.
void automap_MarkVisited(int) {}

int automap_Screen(TelComState *) {
    return 1;
}
