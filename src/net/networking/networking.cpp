#include "net/networking/networking.h"

#include "core/trace.h"

bool nw_Init(int) {
    trace_Record("nw_Init");
    return true;
}
void nw_OpenSockets(uint16_t) {
    trace_Record("nw_OpenSockets");
}
void nw_DoNetworkWork() {}
