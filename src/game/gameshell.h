// The game shell: playing a game, screen modes and drawing frames.
#pragma once

#include "core/gamestate.h"

#include "game/screenshot.h"

#include <cstdint>

// Runs one game: the game-type module, the sequencer, and the clean-up after it.
void game_Play();
bool game_PrepareStart();
void game_SelectGameModule(const char *name, int param);
bool game_LoadGameModule();
void game_UnloadGameModule();
void game_SetModeFlags(uint32_t flags);
// Starts, reconfigures or closes the renderer and the display mode to suit the mode. A renderer that
// cannot start ends the program with its own error text.
void game_SetScreenMode(int mode, bool force = false);
int game_ScreenMode();
// Clamps the size to the screen and centres the view.
void game_SetViewSize(int width, int height);

// Drawing frames: every game_BeginFrame with push (and every game_BeginViewFrame) is matched by one
// game_EndFrame, which then begins the enclosing frame again. At most 8 frames nest.
void game_BeginFrame(int left, int top, int right, int bottom, bool clear, bool push);
void game_BeginViewFrame(bool clear);
void game_EndFrame();
void game_PushFrame(int left, int top, int right, int bottom, bool clear);
// With no frame open it gives the view rectangle with clear set.
void game_PopFrame(int *left, int *top, int *right, int *bottom, bool *clear);
bool game_TopFrame(int *left, int *top, int *right, int *bottom, bool *clear);

// Forgets the running renderer and the open frames (tests).
void game_ResetShell();
