#include "frontend/pilotpics.h"

#include "core/trace.h"

// TODO: the index and its lookups.
bool pilotpics_Open() {
    trace_Record("pilotpics_Open");
    return false;
}
void pilotpics_Close() {}
