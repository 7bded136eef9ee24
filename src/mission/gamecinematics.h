// In-game cinematics.
#pragma once

// A cinematic is running.
extern bool CinematicRunning;

void gamecine_Tick();
void gamecine_DrawOverlay();
// Prepares the cinematic work bitmaps.
void gamecine_Setup();
// Clears the cinematic flags at level start.
void gamecine_ResetForLevel();
// Ends a running cinematic.
void gamecine_End();
