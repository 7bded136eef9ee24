// The script-safe gate: every change a script makes to the game goes through one numbered action.
#pragma once

#include "scriptapi.h"

// Applies the action (its code's low byte) with its arguments in the record.
void scriptsafe_Perform(int code, ScriptSafeRecord *record);
// Answers a query into the record.
void scriptsafe_Query(int code, ScriptSafeRecord *record);

// A replicated action (message 94) or powerup give (message 95) as a client or a demo playback receives
// it: the whole message, length bytes.
// TODO: the replication of actions comes with the script-safe replication; until then they are noted only.
void scriptsafe_ReceivePerform(const uint8_t *message, int length);
void scriptsafe_ReceivePowerup(const uint8_t *message, int length);
