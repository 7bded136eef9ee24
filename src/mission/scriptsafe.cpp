#include "mission/scriptsafe.h"

#include "core/gamesequence.h"
#include "core/gameshell.h"
#include "core/trace.h"

// TODO: the other actions, the queries and their replication come with the script-safe access.
void scriptsafe_Perform(int code, ScriptSafeRecord *record) {
    if (!record) return;
    switch (code & 0xFF) {
    case 152:                                 // end the level
        if (GameModeFlags & GM_MULTI) return; // TODO: the server's level end comes with multiplayer.
        SeqState = record->state ? SEQ_LEVEL_DONE : SEQ_LEVEL_RESTART;
        break;
    default:
        break;
    }
}

void scriptsafe_Query(int, ScriptSafeRecord *) {}

void scriptsafe_ReceivePerform(const uint8_t *, int) {
    trace_Record("scriptsafe_ReceivePerform");
}
void scriptsafe_ReceivePowerup(const uint8_t *, int) {
    trace_Record("scriptsafe_ReceivePowerup");
}
