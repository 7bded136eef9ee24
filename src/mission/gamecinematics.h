// In-game cinematics.
#pragma once

#include <cstdint>

#include "scriptapi.h"

// A cinematic is running.
extern bool CinematicRunning;

// A script's cinematic: 1 started, 0 refused. The canned sequences start from their record.
// TODO: cinematics come with missions and scripting; until then every request is refused.
uint8_t gamecine_Begin(const CinematicRequest *request, const char *caption);
void gamecine_BeginCanned(const CannedCinematic *canned);

void gamecine_Tick();
void gamecine_DrawOverlay();
// Prepares the cinematic work bitmaps.
void gamecine_Setup();
// Clears the cinematic flags at level start.
void gamecine_ResetForLevel();
// Ends a running cinematic.
void gamecine_End();
// The HUD mode the running cinematic put aside.
// TODO: comes with cinematics; until then the current mode.
int gamecine_SavedHudMode();
// A cinematic recorded in a demo (its payload, length bytes) is run again.
// TODO: comes with cinematics; until then it is noted only.
void gamecine_ReplayFromDemo(const uint8_t *payload, int length);
