#include "core/forcefeedback.h"

#include "core/trace.h"

bool FfbEnabled = true;
bool FfbAutoCenter = false;
float FfbGain = 1.0f;

// TODO: the seven effects, their hooks and the device set-up come with force feedback.
void ffb_Init() { trace_Record("ffb_Init"); }
void ffb_Suspend() { trace_Record("ffb_Suspend"); }
void ffb_Resume() { trace_Record("ffb_Resume"); }
