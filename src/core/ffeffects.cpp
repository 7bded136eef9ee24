/*
 * Holds an ffb_Init that only records its name in the trace.
 */
#include "core/ffeffects.h"

#include "core/trace.h"

void ffb_Init() {
    trace_Record("ffb_Init");
}
