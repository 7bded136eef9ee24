// The game shell: playing a game, screen modes.
#pragma once

#include <cstdint>

enum ScreenModeValue : int { SM_NULL = 0, SM_GAME = 1, SM_MENU = 2, SM_CINEMATIC = 3 };

// Game-mode flags; a multiplayer game has GM_MULTI bits set.
enum : uint32_t { GM_NORMAL = 0x01, GM_NETWORK = 0x04, GM_MODEM = 0x20, GM_MULTI = GM_NETWORK | GM_MODEM };

extern uint32_t GameModeFlags;
extern int ScreenMode;

void game_Play();
void game_SetScreenMode(int mode);
