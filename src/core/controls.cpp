#include "core/controls.h"

#include "core/trace.h"

ControlMapper *Controller = nullptr;

void controls_Suspend() { trace_Record("controls_Suspend"); }
void controls_Resume() { trace_Record("controls_Resume"); }
void controls_Poll() { trace_Record("controls_Poll"); }
