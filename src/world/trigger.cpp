#include "world/trigger.h"

#include "core/trace.h"

void trigger_Init() {
    trace_Record("trigger_Init");
}
