#include "game/hooks.h"

#include "core/controls/controller.h"
#include "core/gamecalls.h"
#include "core/hooks.h"
#include "core/math/vecmat.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "game/activation.h"
#include "game/config.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "game/modeloop.h"
#include "game/screenshot.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/player.h"
#include "view/render.h"

// The table the layers below call the game's top through (core/gamecalls.h); its initializer fills it
// in before anything runs, tests included.
GameCalls Game = {
    .appMode = app_Mode,
    .setAppMode = app_SetMode,
    .screenMode = game_ScreenMode,
    .setScreenMode = game_SetScreenMode,
    .setModeFlags = game_SetModeFlags,
    .setViewSize = game_SetViewSize,
    .selectGameModule = game_SelectGameModule,
    .beginFrame = game_BeginFrame,
    .beginViewFrame = game_BeginViewFrame,
    .endFrame = game_EndFrame,
    .runFrame = game_RunFrame,
    .musicFrame = game_MusicFrame,
    .frameRate = game_FrameRate,
    .suspendTime = game_SuspendTime,
    .resumeTime = game_ResumeTime,
    .renderWorldView = game_RenderWorldView,
    .cycleSmallView = game_CycleSmallView,
    .resetSmallViews = game_ResetSmallViews,
    .clearLevelSounds = game_ClearLevelSounds,
    .setLevel = gameseq_SetLevel,
    .loadLevel = gameseq_LoadLevel,
    .pageInLevel = gameseq_PageInLevel,
    .cleanUpLevel = gameseq_CleanUpLevel,
    .progressScreen = init_ProgressScreen,
    .saveSettings = init_SaveSettings,
    .saveScreenshot = game_SaveScreenshot,
};

namespace {

bool AskForDisc(const char *question) {
    UiFrameCallback previous = newui_GetFrameCallback();
    if (!previous) newui_SetFrameCallback(render_ClearScreenCallback);
    bool ok = newui_ShowMessage("Halvorn 3", question, MSGBOX_OKCANCEL);
    newui_SetFrameCallback(previous);
    return ok;
}

// Mouse look turns the local ship by the mouse itself, within what its control mask allows; a guided
// weapon, or a multiplayer game that forbids it, leaves the axis unscaled.
bool MouseLook(int n, float *value, bool invert) {
    if (!CurrentPilot.mouseLook || app_Mode() != APPMODE_NEW_GAME) return false;
    if ((GameModeFlags & GM_MULTI) && !(Netgame->flags & NF_ALLOW_MLOOK)) return true;
    const PlayerRecord &player = Players[LocalPlayer];
    if (player.guided_weapon) return true;
    float v = *value;
    if ((n != 1 && n != 2) || v == 0.0f) return false;
    uint32_t allowNegative = n == 1 ? PCP_HEADING_NEGATIVE : PCP_PITCH_NEGATIVE;
    uint32_t allowPositive = n == 1 ? PCP_HEADING_POSITIVE : PCP_PITCH_POSITIVE;
    if (!(player.control_mask & allowNegative) && v < 0.0f) v = 0.0f;
    if (!(player.control_mask & allowPositive) && v > 0.0f) v = 0.0f;
    if (invert) v = -v;
    Angle16 angle = Angle16(int(v * MouseLookSensitivity));
    // No turn leaves the matrix as it is: rotating by 0 and orthogonalising again would still move it.
    if (PlayerObject && angle != 0) {
        Matrix3 rotation, turned;
        if (n == 1)
            mat_FromAngles(&rotation, 0, angle, 0);
        else
            mat_FromAngles(&rotation, angle, 0, 0);
        mat_Multiply(&turned, &PlayerObject->orient, &rotation);
        mat_Orthogonalize(&turned);
        object_SetMatrix(PlayerObject, &turned);
    }
    *value = 0.0f;
    return true;
}

void Quit() {
    app_SetMode(APPMODE_QUIT);
}
} // namespace

void game_InstallHooks() {
    Hooks.deactivate = app_Deactivate;
    Hooks.activate = app_Activate;
    Hooks.quit = Quit;
    Hooks.askForDisc = AskForDisc;
    Hooks.mouseLook = MouseLook;
}
