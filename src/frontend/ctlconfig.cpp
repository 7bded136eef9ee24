#include "frontend/ctlconfig.h"

#include "core/trace.h"

void ctlconfig_LoadBindingNames() {
    trace_Record("ctlconfig_LoadBindingNames");
}
