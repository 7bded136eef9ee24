#include "world/trigger.h"

#include <cstring>

#include "core/errors/exithandlers.h"
#include "core/trace.h"

FaceTrigger Triggers[MAX_TRIGGERS];
int trigger_count = 0;

void trigger_Init() {
    trace_Record("trigger_Init");
    static bool registered = false;
    for (FaceTrigger &t : Triggers) {
        std::memset(&t, 0, sizeof t);
        t.room = -1;
        t.face = -1;
        t.script_id = -1;
    }
    trigger_count = 0;
    if (!registered) registered = exit_Register(trigger_FreeAtExit);
}

void trigger_FreeAtExit() {
    trigger_count = 0;
}
