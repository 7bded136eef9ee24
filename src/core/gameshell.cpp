/*
 * Picks and loads the game module, plays a game and keeps the mode flags, screen mode and view
 * rectangle. game_SelectGameModule stores the name that game_LoadGameModule later reads, so it has
 * to come first. game_Play prepares the start, lets gameseq_Run play, and then takes everything
 * down, also when the preparation failed.
 */
#include "core/gameshell.h"

#include <cstdio>

#include "core/appstart.h"
#include "core/controls.h"
#include "core/gameframe.h"
#include "core/gamesequence.h"
#include "core/localization.h"
#include "core/modeloop.h"
#include "core/trace.h"
#include "frontend/newui.h"
#include "frontend/pilot.h"
#include "frontend/ui.h"
#include "gamedata/manage/manage.h"
#include "mission/mission.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "view/hud.h"

uint32_t GameModeFlags = 0;
int ScreenMode = SM_NULL;
ScreenResolution ScreenResolutions[8] = {{512, 384},  {640, 480},  {800, 600},   {960, 720},
                                         {1024, 768}, {1280, 960}, {1600, 1200}, {640, 480}};
int ResolutionIndex = 1;
int ScreenWidth = 640, ScreenHeight = 480;
int ViewX = 0, ViewY = 0, ViewWidth = 640, ViewHeight = 480;
char GameModuleName[64];
int GameModuleParam = 0;

namespace {
UiFrameCallback SavedFrameCallback = nullptr;

void ClearScreenBehindMessage() {
    game_BeginViewFrame(true);
    game_EndFrame();
}
} // namespace

void game_SelectGameModule(const char *name, int param) {
    // Names over 63 characters are cut to fit the buffer.
    std::snprintf(GameModuleName, sizeof GameModuleName, "%s", name ? name : "");
    GameModuleParam = param;
}

bool game_LoadGameModule() {
    // No name means that no module is wanted, which counts as success.
    if (!GameModuleName[0]) return true;
    if (gamedll_Load(GameModuleName, GameModuleParam)) return true;
    // A dedicated server just reports the failure to the caller; no message is shown.
    if (DedicatedServer) return false;
    // The message runs with a callback that clears the view behind it; the earlier callback is put
    // back afterwards.
    SavedFrameCallback = newui_GetFrameCallback();
    newui_SetFrameCallback(ClearScreenBehindMessage);
    mission_InfoScreen(loc_StringById(527), nullptr, 1);
    newui_ShowMessage(loc_StringById(134), loc_StringById(528), MSGBOX_OK);
    newui_SetFrameCallback(SavedFrameCallback);
    return false;
}

void game_UnloadGameModule() {
    gamedll_Unload();
}

bool game_PrepareStart() {
    hud_Init();
    if (!game_LoadGameModule()) return false;
    FrameDuration = 0.1f;
    FrameFromIdle = false;
    if (Controller) Controller->EnableDevices(CurrentPilot.controlFlags & 1, CurrentPilot.controlFlags & 2);
    return true;
}

void game_Play() {
    trace_Record("game_Play");
    if (game_PrepareStart()) {
        gameseq_Run();
    } else {
        // A failed start goes back to the main menu; a multiplayer game also returns to GM_NORMAL
        // and marks each net player as not connected.
        app_SetMode(APPMODE_MAIN_MENU);
        if (GameModeFlags & GM_MULTI) {
            game_SetModeFlags(GM_NORMAL);
            for (NetPlayer &p : NetPlayers)
                p.flags &= ~NPF_CONNECTED;
        }
    }
    // Runs on both paths. hud_Shutdown answers the hud_Init in game_PrepareStart, which ran even
    // if the module failed to load.
    manage_UnloadAddonTables();
    mission_Clear();
    game_UnloadGameModule();
    hud_Shutdown();
    ui_CloseAllPanels();
    controls_Suspend();
}

void game_SetModeFlags(uint32_t flags) {
    GameModeFlags = flags;
}

void game_SetScreenMode(int mode, bool force) {
    // TODO: starting, reconfiguring and closing the renderer and the display mode come with the game
    // shell's drawing part.
    trace_Record("game_SetScreenMode");
    if (DedicatedServer) return;
    if (mode == ScreenMode && !force) return;
    ScreenMode = mode;
}

// Cuts the size to the screen and centres it: 480 by 360 on a 640 by 480 screen gives ViewX 80 and
// ViewY 60.
void game_SetViewSize(int width, int height) {
    if (width > ScreenWidth) width = ScreenWidth;
    if (height > ScreenHeight) height = ScreenHeight;
    ViewWidth = width;
    ViewHeight = height;
    ViewX = (ScreenWidth - width) / 2;
    ViewY = (ScreenHeight - height) / 2;
}

// TODO: the frame stack and the renderer's clip window come with the screen modes and drawing frames.
void game_BeginFrame(int, int, int, int, bool, bool) {
    trace_Record("game_BeginFrame");
}
void game_BeginViewFrame(bool) {
    trace_Record("game_BeginViewFrame");
}
void game_EndFrame() {
    trace_Record("game_EndFrame");
}

// TODO: capturing the screen into a numbered TGA comes with the screenshots.
void game_SaveScreenshot() {
    trace_Record("game_SaveScreenshot");
}
