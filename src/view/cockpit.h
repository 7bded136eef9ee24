// The cockpit and its gauges.
#pragma once

// The next cockpit draw redraws every gauge.
void cockpit_RequestGaugeRedraw();
// Loads the cockpit of a ship: its description file, images and model.
void cockpit_Load(int ship);
// Puts the cockpit open at once with all gauges enabled.
void cockpit_OpenNow();
void cockpit_CloseNow();
void cockpit_StartOpening();
void cockpit_StartClosing();
bool cockpit_IsLoaded();
// Draws the cockpit and its gauges inside the 3D view; nothing while closed.
void cockpit_Draw();
void cockpit_Free();
