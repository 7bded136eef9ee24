#include "view/cockpit.h"

#include "core/trace.h"

// TODO: the cockpit comes with the game view.
void cockpit_RequestGaugeRedraw() {
    trace_Record("cockpit_RequestGaugeRedraw");
}
void cockpit_Load(int) {
    trace_Record("cockpit_Load");
}
void cockpit_OpenNow() {
    trace_Record("cockpit_OpenNow");
}
void cockpit_Free() {
    trace_Record("cockpit_Free");
}
