#include "world/bsp.h"

#include "core/trace.h"

void bsp_FreeAtLevelEnd() {
    trace_Record("bsp_FreeAtLevelEnd");
}
