// In-game cinematics.
#pragma once

// A cinematic is running.
extern bool CinematicRunning;

void gamecine_Tick();
void gamecine_DrawOverlay();
