// Missions and their levels.
#pragma once

// A title-and-text screen (printed on a dedicated server).
void mission_InfoScreen(const char *title, const char *text, int flag);
