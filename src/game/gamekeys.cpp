// The in-game key dispatcher and the respawn input.
#include <cstring>

#include "game/appstart.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "core/errors/error.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/pilot.h"
#include "mission/cheat.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "mission/savegame.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/guidebot.h"
#include "robots/weapon.h"
#include "view/hud.h"

namespace {
// The space bar and a controller button both compare PlayerDeadTime with this, and a time equal to
// it is already enough.
constexpr float RESPAWN_DELAY = 3.0f;

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

bool LocalPlayerDead() {
    return (Players[LocalPlayer].flags & PF_DEAD) != 0;
}
// Not the opposite of LocalPlayerDead: while only PF_DYING is set both return false, so a dying
// player can neither respawn nor use the keys of a living one.
bool LocalPlayerAlive() {
    return (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD)) == 0;
}

// In a network game this only sends the end of the death; in a single game the player is revived
// at once. Keys and controller input gathered while dead are dropped, so they don't act on the new
// ship.
void Respawn() {
    if (Multiplayer())
        multi_SendEndPlayerDeath();
    else
        player_Revive(LocalPlayer);
    hud_ClearTextItems();
    ddio_FlushKeys();
    if (Controller) Controller->Flush();
}

// Takes n from 0 to 7, for Ctrl+1 to Ctrl+8. The macro is passed as an argument to "%s", so a
// percent sign in the pilot's text is not read as a format. The module hears of the text before it
// is sent.
void SendMacro(int n) {
    text_FormatBounded(HudTypedMessage, sizeof HudTypedMessage, "%s", CurrentPilot.macros[n]);
    GameModuleEventData.text = HudTypedMessage;
    // The module is told the length of the typed-message buffer the text lies in.
    GameModuleEventData.length = 80;
    gamedll_CallEvent(EVT_CLIENT_INPUT_STRING, &GameModuleEventData);
    hud_SendTypedMessage();
}

// Makes the next object of the type after the current viewer (wrapping around) the viewer.
void NextViewerOfType(uint8_t type) {
    int count = ObjectHighest + 1;
    if (count <= 0) return;
    if (count > MAX_OBJECTS) count = MAX_OBJECTS;
    // With no viewer the search starts at object 0. With 5 objects and viewer 3 it visits 4, 0, 1,
    // 2 and then 3, so the viewer itself comes last and stays when no other object has the type.
    int start = ViewerObject ? static_cast<int>(ViewerObject - Objects) : -1;
    for (int k = 1; k <= count; k++) {
        int i = ((start + k) % count + count) % count;
        if (Objects[i].type == type) {
            ViewerObject = &Objects[i];
            return;
        }
    }
}

// The name is copied out and put back around demo_Stop, so whatever the stop does to DemoFileName,
// the restart still finds it. GAMEREQ_LEAVE then takes the game to the main menu with DemoRestart
// set.
void RestartDemo() {
    char name[sizeof DemoFileName];
    std::memcpy(name, DemoFileName, sizeof name);
    demo_Stop(false);
    std::memcpy(DemoFileName, name, sizeof name);
    GameRequest = GAMEREQ_LEAVE;
    DemoRestart = true;
}

void HandleDemoKey(int key) {
    switch (key) {
    case KEY_R:
        NextViewerOfType(OBJ_ROBOT);
        break;
    case KEY_P:
        NextViewerOfType(OBJ_PLAYER);
        break;
    case KEY_C:
        NextViewerOfType(OBJ_CAMERA);
        break;
    case KEY_SPACEBAR:
        ViewerObject = PlayerObject;
        break;
    case KEY_UP:
        GamePaused = DemoPaused = false;
        break;
    case KEY_DOWN:
        GamePaused = DemoPaused = true;
        break;
    case KEY_RIGHT:
        DemoSingleStep = true;
        break;
    case KeyModCtrl | KEY_LEFT:
        RestartDemo();
        break;
    default:
        break;
    }
}

void HandleAliveKey(int key) {
    // Relies on ten consecutive key codes with 0 after 9: key 1 gives slot 0, key 0 gives slot 9.
    if (key >= KEY_1 && key <= KEY_0) {
        weapon_SelectByKey(key - KEY_1);
        return;
    }
    switch (key) {
    case KEY_F3:
        if (hud_GetMode() != HUD_RESTORE) hud_ToggleCockpit();
        break;
    case KEY_F4:
        // Netgame is read only in a network game, where the guidebot menu needs the game's
        // permission.
        if (!Multiplayer() || (Netgame->flags & NF_ALLOW_GUIDEBOT)) GameRequest = GAMEREQ_GUIDEBOT;
        break;
    case KEY_F9:
        if (!CinematicRunning) {
            // The quick save runs at once from inside the key loop, not as a GameRequest, so it
            // has to do its own pausing.
            game_EnterPause();
            savegame_QuickSlotSave();
            game_LeavePause();
        }
        break;
    case KEY_F12:
        hud_StartMarkerMessageInput();
        break;
    case KeyModShift | KEY_F1:
        game_CycleSmallView(0);
        break;
    case KeyModShift | KEY_F2:
        game_CycleSmallView(2);
        break;
    default:
        break;
    }
}
} // namespace

void game_ProcessKeys() {
    trace_Record("game_ProcessKeys");
    // While a request waits to be served the queue is left alone, so frames drawn behind a menu
    // don't take the menu's keys.
    if (TimeTestActive || DedicatedServer || GameRequest != GAMEREQ_NONE || PauseMenuActive) return;
    for (int key = ddio_NextQueuedKey(); key != 0; key = ddio_NextQueuedKey()) {
        // Checked for each key, so once a key has opened the message line, the rest of the same
        // queue is typed text and not commands.
        if (HudMessageTyping) {
            hud_MessageInputKey(key);
            continue;
        }
        if (Multiplayer() && game_OfferKeyToModule(key)) {
            // A key the module claims also discards the keys queued behind it, and the cheat
            // reader never sees it.
            ddio_FlushKeys();
            continue;
        }
        game_HandleKey(key);
        cheat_FeedKey(key);
    }
}

bool game_OfferKeyToModule(int key) {
    GameModuleEventData.key = key;
    // The event data is shared by all module events; without this reset an earlier "handled" would
    // swallow the key.
    GameModuleEventData.handled = false;
    gamedll_CallEvent(EVT_CLIENT_KEYPRESS, &GameModuleEventData);
    return GameModuleEventData.handled;
}

// One key can act up to three times: in the general switch, then as a demo key during playback,
// then as a living player's key. The player's state is read after the switch, so a revival there
// already counts.
void game_HandleKey(int key) {
    switch (key) {
    case KEY_ESC:
        GameRequest = GAMEREQ_QUIT;
        break;
    case KEY_MINUS:
    case KeyModShift | KEY_MINUS:
        game_ShrinkView();
        break;
    case KEY_EQUAL:
    case KeyModShift | KEY_EQUAL:
        game_GrowView();
        break;
    case KEY_LCTRL:
    case KEY_LSHIFT:
    case KEY_RSHIFT:
    case KEY_LALT:
    case KEY_RALT:
        break; // a modifier alone
    case KEY_SPACEBAR:
        if (LocalPlayerDead() && PlayerDeadTime >= RESPAWN_DELAY) Respawn();
        break;
    case KEY_F1:
        GameRequest = GAMEREQ_GAUGES;
        break;
    case KEY_F2:
        GameRequest = GAMEREQ_OPTIONS;
        break;
    case KEY_F5:
        GameRequest = GAMEREQ_RECORD_DEMO;
        break;
    case KEY_F8:
        if (Multiplayer()) hud_StartMessageInput();
        break;
    case KEY_PAUSE:
        GameRequest = GAMEREQ_PAUSE;
        break;
    case KEY_PRINTSCREEN:
    case KeyModShift | KEY_PRINTSCREEN:
        game_SaveScreenshot();
        break;
    case KeyModShift | KEY_TAB:
        GameRequest = GAMEREQ_TELCOM;
        break;
    case KeyModShift | KEY_F8:
        hud_ToggleGameMessageWindow();
        RedrawFrames = 4;
        break;
    case KeyModShift | KEY_F9:
        hud_ToggleMessageLogWindow();
        RedrawFrames = 4;
        break;
    case KeyModAlt | KEY_F2:
        if (!CinematicRunning) GameRequest = GAMEREQ_SAVE;
        break;
    case KeyModAlt | KEY_F3:
        if (!CinematicRunning) GameRequest = GAMEREQ_LOAD;
        break;
    case KeyModAlt | KEY_F5:
        demo_Stop(true);
        break;
    case KeyModCtrl | KEY_F8:
        if (Multiplayer()) hud_StartTeamMessageInput();
        break;
    default:
        if (key >= (KeyModCtrl | KEY_1) && key <= (KeyModCtrl | KEY_8) && Multiplayer())
            SendMacro(key - (KeyModCtrl | KEY_1));
        break;
    }

    if (DemoState == DEMO_PLAYBACK) HandleDemoKey(key);

    if (LocalPlayerAlive()) {
        game_GuidebotKey(key);
        HandleAliveKey(key);
    }
}

void game_GuidebotKey(int key) {
    // Indexed by digit: Shift+1 sends 3, Shift+2 sends 19, and Shift+0, the tenth, sends 43.
    static const int Commands[10] = {3, 19, 20, 21, 35, 36, 37, 39, 40, 43};
    if (key < (KeyModShift | KEY_1) || key > (KeyModShift | KEY_0)) return;
    Object *guidebot = object_FromHandle(GuideBotHandles[LocalPlayer]);
    // Without a guidebot, or when the handle leads to something other than a robot, the key does
    // nothing.
    if (!guidebot || guidebot->type != OBJ_ROBOT) return;
    GuideBotCommand command{GUIDEBOT_EXECUTE, static_cast<uint8_t>(Commands[key - (KeyModShift | KEY_1)]),
                            nullptr};
    // A client passes the order on as a message; a single game or the server gives it straight to
    // the robot's AI.
    if (Multiplayer() && NetIsClient)
        guidebot_SendCommand(&command);
    else
        ai_DeliverEvent(guidebot, AIE_GUIDEBOT_COMMAND, &command);
}

void game_CheckRespawnInput() {
    trace_Record("game_CheckRespawnInput");
    if (!LocalPlayerDead()) return;
    controls_Poll();
    if (!Controller) return;
    // Only a pressed button counts: a stick at rest reads its centre, not zero, so a position would
    // respawn the player untouched.
    int x = 0, y = 0;
    // The position outputs are required by the calls but not used. The mouse is asked only when
    // the joystick shows no activity.
    bool activity = Controller->JoystickActivity(&x, &y) != 0 || Controller->MouseActivity(&x, &y) != 0;
    if (activity && PlayerDeadTime >= RESPAWN_DELAY) Respawn();
}
