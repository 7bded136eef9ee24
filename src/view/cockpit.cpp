#include "view/cockpit.h"

#include "core/trace.h"

// TODO: the cockpit comes with the game view.
void cockpit_RequestGaugeRedraw() { trace_Record("cockpit_RequestGaugeRedraw"); }
