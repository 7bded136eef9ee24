// The in-game help window: the game's keys and what they do, two texts side by side per row.
#pragma once

// Builds the window, runs it until the player closes it (OK or F1) or a quit is requested, and frees it.
void help_ShowKeysWindow();
