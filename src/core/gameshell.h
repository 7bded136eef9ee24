// The game shell: playing a game, screen modes and drawing frames.
#pragma once

#include <cstdint>

enum ScreenModeValue : int { SM_NULL = 0, SM_GAME = 1, SM_MENU = 2, SM_CINEMATIC = 3 };

// Game-mode flags; a multiplayer game has GM_MULTI bits set.
enum : uint32_t { GM_NORMAL = 0x01, GM_NETWORK = 0x04, GM_MODEM = 0x20, GM_MULTI = GM_NETWORK | GM_MODEM };

extern uint32_t GameModeFlags;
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

// Runs one game: the game-type module, the sequencer, and the clean-up after it.
void game_Play();
bool game_PrepareStart();
void game_SelectGameModule(const char *name, int param);
bool game_LoadGameModule();
void game_UnloadGameModule();
void game_SetModeFlags(uint32_t flags);
void game_SetScreenMode(int mode, bool force = false);
// TODO: the renderer's side of the screen modes and of the drawing frames comes with the game shell's
// drawing part.
// Clamps the size to the screen and centres the view.
void game_SetViewSize(int width, int height);
void game_BeginFrame(int left, int top, int right, int bottom, bool clear, bool push);
void game_BeginViewFrame(bool clear);
void game_EndFrame();
void game_SaveScreenshot();
