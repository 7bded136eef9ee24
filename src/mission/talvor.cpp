#include "mission/talvor.h"

#include "core/trace.h"

// TODO: script modules, events and timers come with missions and scripting.
void talvor_RaiseLevelEvent(int, ScriptEventData *) {
    trace_Record("talvor_RaiseLevelEvent");
}
void talvor_RaiseObjectEvent(int, int, ScriptEventData *) {
    trace_Record("talvor_RaiseObjectEvent");
}
// TODO: trigger script instances come with missions and scripting.
void talvor_RaiseTriggerEvent(int, int, ScriptEventData *) {
    trace_Record("talvor_RaiseTriggerEvent");
}
void talvor_TickTimers() {
    trace_Record("talvor_TickTimers");
}

int ScriptStateChanges = 0;

void talvor_StartUp() {
    trace_Record("talvor_StartUp");
}
void talvor_UnpackHogDlls(int, int) {
    trace_Record("talvor_UnpackHogDlls");
}
void talvor_ResetTimers() {
    trace_Record("talvor_ResetTimers");
}
