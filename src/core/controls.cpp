/*
 * Holds the controller pointer, null at the start, and the flag that tells whether the controls
 * are read; every function records its name in the trace, and suspend, resume and destroy also set
 * the flag.
 */
#include "core/controls.h"

#include "core/trace.h"

ControlMapper *Controller = nullptr;
bool ControlsActive = false;

void controls_Suspend() {
    trace_Record("controls_Suspend");
    ControlsActive = false;
}
void controls_Resume() {
    trace_Record("controls_Resume");
    ControlsActive = true;
}
void controls_Poll() { trace_Record("controls_Poll"); }
void controls_Create() { trace_Record("controls_Create"); }
void controls_Destroy() {
    trace_Record("controls_Destroy");
    ControlsActive = false;
}
void controls_LoadFromPilot() { trace_Record("controls_LoadFromPilot"); }
void controls_SaveToPilot() { trace_Record("controls_SaveToPilot"); }
