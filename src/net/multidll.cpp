#include "net/multidll.h"

#include "core/trace.h"

void multidll_Unload() {
    // TODO: connection modules come with multiplayer.
    trace_Record("multidll_Unload");
}
