#include "core/ddio/input.h"

#include "core/trace.h"

// TODO: keyboard, mouse and joysticks come with the input devices.
void ddio_PollInput() { trace_Record("ddio_PollInput"); }
