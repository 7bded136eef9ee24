// The in-game key dispatcher and the respawn input.
#include <cstring>

#include "core/appstart.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/gameframe.h"
#include "core/gamesequence.h"
#include "core/gameshell.h"
#include "core/errors/error.h"
#include "core/modeloop.h"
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
// Both ways to respawn wait until PlayerDeadTime has reached this.
constexpr float RESPAWN_DELAY = 3.0f;

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

bool LocalPlayerDead() {
    return (Players[LocalPlayer].flags & PF_DEAD) != 0;
}
// Not the opposite of LocalPlayerDead: a player with only PF_DYING set is neither, and can neither
// respawn nor use the keys of HandleAliveKey.
bool LocalPlayerAlive() {
    return (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD)) == 0;
}

// In multiplayer the end of death is sent rather than applied here. The flushes drop waiting
// input, so what was pressed while dead doesn't act on the new life.
void Respawn() {
    if (Multiplayer())
        multi_SendEndPlayerDeath();
    else
        player_Revive(LocalPlayer);
    hud_ClearTextItems();
    ddio_FlushKeys();
    if (Controller) Controller->Flush();
}

// n is 0 to 7, from keys 0x402 to 0x409. The "%s" keeps a percent sign in the macro plain text,
// and the game module gets the text before it is sent.
void SendMacro(int n) {
    text_FormatBounded(HudTypedMessage, sizeof HudTypedMessage, "%s", CurrentPilot.macros[n]);
    GameModuleEventData.text = HudTypedMessage;
    GameModuleEventData.length = PILOT_MACRO_LENGTH;
    gamedll_CallEvent(EVT_CLIENT_INPUT_STRING, &GameModuleEventData);
    hud_SendTypedMessage();
}

// Makes the next object of the type after the current viewer (wrapping around) the viewer.
void NextViewerOfType(uint8_t type) {
    int count = ObjectHighest + 1;
    if (count <= 0) return;
    if (count > MAX_OBJECTS) count = MAX_OBJECTS;
    int start = ViewerObject ? static_cast<int>(ViewerObject - Objects) : -1;
    // Starts after the current viewer and ends on it: with 5 objects and viewer 3 the order is 4,
    // 0, 1, 2, 3. Without a viewer start is -1, so the search begins at 0. If nothing matches, the
    // viewer stays.
    for (int k = 1; k <= count; k++) {
        int i = ((start + k) % count + count) % count;
        if (Objects[i].type == type) {
            ViewerObject = &Objects[i];
            return;
        }
    }
}

void RestartDemo() {
    char name[sizeof DemoFileName];
    // The file name is kept across demo_Stop, so DemoFileName still names this demo for the
    // replay.
    std::memcpy(name, DemoFileName, sizeof name);
    demo_Stop(false);
    std::memcpy(DemoFileName, name, sizeof name);
    GameRequest = GAMEREQ_LEAVE;
    DemoReplay = true;
}

void HandleDemoKey(int key) {
    switch (key) {
    case 0x13:
        NextViewerOfType(OBJ_ROBOT);
        break;
    case 0x19:
        NextViewerOfType(OBJ_PLAYER);
        break;
    case 0x2E:
        NextViewerOfType(OBJ_CAMERA);
        break;
    case 0x39:
        ViewerObject = PlayerObject;
        break;
    case 0xC8:
        GamePaused = DemoPaused = false;
        break;
    case 0xD0:
        GamePaused = DemoPaused = true;
        break;
    case 0xCD:
        DemoSingleStep = true;
        break;
    case 0x4CB:
        RestartDemo();
        break;
    default:
        break;
    }
}

void HandleAliveKey(int key) {
    // Codes 0x02 to 0x0B pass 0 to 9 to weapon_SelectByKey.
    if (key >= 0x02 && key <= 0x0B) {
        weapon_SelectByKey(key - 0x02);
        return;
    }
    switch (key) {
    case 0x3D:
        if (hud_GetMode() != HUD_RESTORE) hud_ToggleCockpit();
        break;
    case 0x3E:
        if (!Multiplayer() || (NetGameFlags & NF_ALLOW_GUIDEBOT)) GameRequest = GAMEREQ_GUIDEBOT;
        break;
    case 0x43:
        if (!CinematicRunning) {
            game_EnterPause();
            savegame_QuickSlotSave();
            game_LeavePause();
        }
        break;
    case 0x58:
        hud_StartMarkerMessageInput();
        break;
    case 0x13B:
        game_CycleSmallView(0);
        break;
    case 0x13C:
        game_CycleSmallView(2);
        break;
    default:
        break;
    }
}
} // namespace

// The state is tested once, on entry, so a request posted by one key doesn't stop the rest of the
// queue, and a later request replaces it.
void game_ProcessKeys() {
    trace_Record("game_ProcessKeys");
    if (TimeTestActive || DedicatedServer || GameRequest != GAMEREQ_NONE || PauseMenuActive) return;
    for (int key = ddio_NextQueuedKey(); key != 0; key = ddio_NextQueuedKey()) {
        // Typing comes first, so the letters of a message trigger neither game keys nor cheats.
        if (HudMessageTyping) {
            hud_MessageInputKey(key);
            continue;
        }
        // A key the module takes also discards the keys queued behind it.
        if (Multiplayer() && game_OfferKeyToModule(key)) {
            ddio_FlushKeys();
            continue;
        }
        game_HandleKey(key);
        cheat_FeedKey(key);
    }
}

bool game_OfferKeyToModule(int key) {
    GameModuleEventData.key = key;
    // Cleared first, so that an answer left from an earlier key isn't read as this one's.
    GameModuleEventData.handled = false;
    gamedll_CallEvent(EVT_CLIENT_KEYPRESS, &GameModuleEventData);
    return GameModuleEventData.handled;
}

// One key can act up to three times: in the switch, in demo playback and for a living player.
// Codes with an empty case still reach the later two.
void game_HandleKey(int key) {
    switch (key) {
    case 0x01:
        GameRequest = GAMEREQ_QUIT;
        break;
    case 0x0C:
    case 0x10C:
        game_ShrinkView();
        break;
    case 0x0D:
    case 0x10D:
        game_GrowView();
        break;
    case 0x1D:
    case 0x2A:
    case 0x36:
    case 0x38:
    case 0xB8:
        break;
    case 0x39:
        if (LocalPlayerDead() && PlayerDeadTime >= RESPAWN_DELAY) Respawn();
        break;
    case 0x3B:
        GameRequest = GAMEREQ_GAUGES;
        break;
    case 0x3C:
        GameRequest = GAMEREQ_OPTIONS;
        break;
    case 0x3F:
        GameRequest = GAMEREQ_RECORD_DEMO;
        break;
    case 0x42:
        if (Multiplayer()) hud_StartMessageInput();
        break;
    case 0x45:
        GameRequest = GAMEREQ_PAUSE;
        break;
    case 0xB7:
    case 0x1B7:
        game_SaveScreenshot();
        break;
    case 0x10F:
        GameRequest = GAMEREQ_TELCOM;
        break;
    case 0x142:
        hud_ToggleGameMessageWindow();
        RedrawFrames = 4;
        break;
    case 0x143:
        hud_ToggleMessageLogWindow();
        RedrawFrames = 4;
        break;
    case 0x23C:
        if (!CinematicRunning) GameRequest = GAMEREQ_SAVE;
        break;
    case 0x23D:
        if (!CinematicRunning) GameRequest = GAMEREQ_LOAD;
        break;
    case 0x23F:
        demo_Stop(true);
        break;
    case 0x442:
        if (Multiplayer()) hud_StartTeamMessageInput();
        break;
    default:
        if (key >= 0x402 && key <= 0x409 && Multiplayer()) SendMacro(key - 0x402);
        break;
    }

    if (DemoState == DEMO_PLAYBACK) HandleDemoKey(key);

    // Tested after the switch, which may have just revived the player.
    if (LocalPlayerAlive()) {
        game_GuidebotKey(key);
        HandleAliveKey(key);
    }
}

// Codes 0x102 to 0x10B pick an entry of Commands: 0x104 has index 2 and sends 20. A network client
// sends the command off; otherwise the guidebot gets the event directly.
void game_GuidebotKey(int key) {
    static const int Commands[10] = {3, 19, 20, 21, 35, 36, 37, 39, 40, 43};
    if (key < 0x102 || key > 0x10B) return;
    Object *guidebot = object_FromHandle(GuideBotHandles[LocalPlayer]);
    if (!guidebot || guidebot->type != OBJ_ROBOT) return;
    AiCommand command{1, Commands[key - 0x102], nullptr};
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
    // x and y are filled in but not used. The mouse is asked only if the joystick shows nothing.
    bool activity = Controller->JoystickActivity(&x, &y) != 0 || Controller->MouseActivity(&x, &y) != 0;
    if (activity && PlayerDeadTime >= RESPAWN_DELAY) Respawn();
}
