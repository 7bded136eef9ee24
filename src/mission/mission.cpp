#include "mission/mission.h"

#include "core/trace.h"

// TODO: missions come with missions and scripting.
void mission_InfoScreen(const char *, const char *, int) { trace_Record("mission_InfoScreen"); }
