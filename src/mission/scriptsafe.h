// The script-safe gate: every change a script makes to the game goes through one numbered action.
#pragma once

#include "scriptapi.h"

// Applies the action (its code's low byte) with its arguments in the record.
void scriptsafe_Perform(int code, ScriptSafeRecord *record);
// Answers a query into the record.
void scriptsafe_Query(int code, ScriptSafeRecord *record);
