#include "world/namedpath.h"

#include "core/trace.h"

void namedpath_ResetAll() {
    trace_Record("namedpath_ResetAll");
}
