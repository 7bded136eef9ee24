#include "frontend/ctlconfig.h"

#include "core/trace.h"

int ctlconfig_FunctionSlot(int, int) {
    return -1;
}
const char *ctlconfig_BindingText(int, int) {
    return nullptr;
}

void ctlconfig_LoadBindingNames() {
    trace_Record("ctlconfig_LoadBindingNames");
}
