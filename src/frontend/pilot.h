// The current pilot, its mission progress, and the pilot selection dialog's working parts.
#pragma once

#include "frontend/pilotprofile.h"

// The file name of the pilot chosen last ("Default_pilot" in the settings), one blank when none.
extern char DefaultPilotName[260];

// Sets up the current pilot and registers its writing and freeing at exit.
void pilot_InitCurrent();
void pilot_ShutdownCurrent();
// Brings the current pilot's record of the running single-player mission up to date and writes the pilot;
// with registerOnly the record is only made.
void pilot_RecordMissionProgress(bool registerOnly);
void pilot_NoteMissionPlayed(PilotProfile *pilot, const char *mission);
int pilot_HighestLevel(PilotProfile *pilot, const char *mission);
uint32_t pilot_StoredShipMask(PilotProfile *pilot, const char *mission);
// Copies the current pilot's name (empty when none); out holds 20 bytes.
void pilot_CurrentPilotName(char *out);
