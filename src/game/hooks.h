// The game's side of the ground's hooks.
#pragma once

// Install the game's functions in every hook the ground calls up through (core/hooks.h).
void game_InstallHooks();
