// Force-feedback effects: the game's use of the force-feedback device and the user's three settings.
#pragma once

extern bool FfbEnabled;
extern bool FfbAutoCenter;
// 0..1.
extern float FfbGain;

// Prepares the effects at start-up.
void ffb_Init();
// Releases the effects when the game window loses activation; sets them up again when it regains it.
void ffb_Suspend();
void ffb_Resume();
