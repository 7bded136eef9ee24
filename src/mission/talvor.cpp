#include "mission/talvor.h"

#include "core/trace.h"

// TODO: script modules, events and timers come with missions and scripting.
void talvor_RaiseLevelEvent(int, ScriptEventData *) { trace_Record("talvor_RaiseLevelEvent"); }
void talvor_TickTimers() { trace_Record("talvor_TickTimers"); }
