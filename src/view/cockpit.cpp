#include "view/cockpit.h"

#include "core/trace.h"

// TODO: the cockpit comes with the cockpit model and its gauges.
void cockpit_RequestGaugeRedraw() {
    trace_Record("cockpit_RequestGaugeRedraw");
}
void cockpit_Load(int) {
    trace_Record("cockpit_Load");
}
void cockpit_OpenNow() {
    trace_Record("cockpit_OpenNow");
}
void cockpit_CloseNow() {
    trace_Record("cockpit_CloseNow");
}
void cockpit_StartOpening() {
    trace_Record("cockpit_StartOpening");
}
void cockpit_StartClosing() {
    trace_Record("cockpit_StartClosing");
}
bool cockpit_IsLoaded() {
    return false;
}
void cockpit_Draw() {}
void cockpit_Free() {
    trace_Record("cockpit_Free");
}
