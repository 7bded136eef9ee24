#include "frontend/automap.h"

#include "core/trace.h"

void automap_ClearVisited() {
    trace_Record("automap_ClearVisited");
}
// TODO: the visited-room flags come with the automap.
void automap_MarkVisited(int) {}
