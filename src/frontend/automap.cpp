#include "frontend/automap.h"

#include "core/trace.h"

void automap_ClearVisited() {
    trace_Record("automap_ClearVisited");
}
