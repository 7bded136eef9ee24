#include "frontend/telcom/telcom.h"

#include "core/trace.h"

void telcom_Startup() {
    trace_Record("telcom_Startup");
}
void telcom_Enter(int, bool, bool) {
    trace_Record("telcom_Enter");
}
