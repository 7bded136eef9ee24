/*
 * Closes the game's devices when its window loses the foreground and opens them again on return.
 * app_Deactivate notes in Activation the state it is about to tear down and app_Activate rebuilds
 * from those notes, so the two must be called as a pair.
 */
#include "game/activation.h"

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/clock.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/errors/error.h"
#include "core/feedback/ffeffects.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uisystem.h"
#include "game/appstart.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "game/modeloop.h"
#include "graphics/video/video.h"

namespace {
struct ActivationRecord {
    bool controlsEnabled;
    bool wasPaused;
    bool cursorShown;
    int screenMode;
    UiFrameCallback frameCallback;
} Activation;

bool SinglePlayer() {
    return !(GameModeFlags & 0x24);
}

} // namespace

void app_Deactivate() {
    if (!StartupFinished) return;
    ffb_Suspend();
    Activation.controlsEnabled = ControlsActive;
    if (app_Mode() == APPMODE_NEW_GAME) {
        if (SinglePlayer()) {
            Activation.wasPaused = GamePaused;
            // A game that was already paused must stay paused on return, so its time is not
            // suspended here and app_Activate does not resume it.
            if (!Activation.wasPaused)
                game_SuspendTime();
            else
                music_Hold();
        }
    } else {
        music_Hold();
        GameSound.PauseAll(0);
    }
    controls_SaveToPilot();
    controls_Destroy();
    Activation.cursorShown = ui_CursorShown();
    // Noted before the mode is set to SM_NULL below, so that app_Activate gets back the one in
    // use.
    Activation.screenMode = ScreenMode;
    Activation.frameCallback = newui_GetFrameCallback();
    game_SetScreenMode(SM_NULL);
    video_Close();
    ddio_StopInput();
}

void app_Activate() {
    if (!StartupFinished) return;
    if (!ddio_StartInput(StartupInputInfo)) err_Fatal("I/O initialization failed.");
    ddio_SetMouseMode(DedicatedServer ? 1 : 2);
    video_Init(GameApp, VideoSubsystemName);
    ddio_FlushKeys();
    game_SetScreenMode(Activation.screenMode);
    newui_SetFrameCallback(Activation.frameCallback);
    if (Activation.cursorShown) ui_CursorOn();
    // The controls come back only after input has started, the reverse of the order in
    // app_Deactivate.
    controls_Create();
    controls_LoadFromPilot();
    if (app_Mode() == APPMODE_NEW_GAME) {
        if (SinglePlayer()) {
            if (!Activation.wasPaused)
                game_ResumeTime();
            else
                music_Continue();
        }
    } else {
        GameSound.ResumeAll();
        music_Continue();
    }
    if (Activation.controlsEnabled) controls_Resume();
    ffb_Resume();
}
