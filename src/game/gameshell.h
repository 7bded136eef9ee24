// The game shell: playing a game, screen modes and drawing frames.
#pragma once

#include "game/screenshot.h"

#include <cstdint>

enum ScreenModeValue : int { SM_NULL = 0, SM_GAME = 1, SM_MENU = 2, SM_CINEMATIC = 3 };

// Game-mode flags; a multiplayer game has GM_MULTI bits set.
enum : uint32_t { GM_NORMAL = 0x01, GM_NETWORK = 0x04, GM_MODEM = 0x20, GM_MULTI = GM_NETWORK | GM_MODEM };

extern uint32_t GameModeFlags;
// Changed only through game_SetScreenMode.
extern int ScreenMode;
extern int ScreenWidth, ScreenHeight;
// The game view rectangle, centred on the screen.
extern int ViewX, ViewY, ViewWidth, ViewHeight;
// The selected game-type module (empty for none) and the second argument of its load.
extern char GameModuleName[64];
extern int GameModuleParam;

// The game's screen sizes; entry 7 is the custom one the command line can set.
struct ScreenResolution {
    int16_t width, height;
};
constexpr int RESOLUTION_CUSTOM = 7;
extern ScreenResolution ScreenResolutions[8];
// The entry the game runs in.
extern int ResolutionIndex;
// The running renderer said texture memory is low ("-hividmem" overrides it).
extern bool LowTextureMemory;
// Field of view of the main view in degrees; game_BeginFrame turns a changed one into RenderZoom.
extern float RenderFov;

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
