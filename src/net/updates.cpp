/*
 * Records a connection speed request in the trace and sends nothing.
 */
#include "net/updates.h"

#include "core/trace.h"

void multi_SendConnectionSpeedRequest(int) {
    trace_Record("multi_SendConnectionSpeedRequest");
}
