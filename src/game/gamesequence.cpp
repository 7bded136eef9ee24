/*
 * Runs a game from its start to the return to the menu as a state machine: gameseq_Run repeats
 * RunTurn, which acts on SeqState and sets the state for the next turn, until the application mode
 * changes. A level passes through preparing, loading, paging in and set-up, then plays frame by
 * frame, then is ended and freed. GameRequest, set by keys and menus, takes a playing turn in
 * place of a frame. Set-up order matters, since sounds, robots and views build on earlier steps,
 * and LevelRunning makes sure that only a started level is cleaned up.
 */
#include "game/gamesequence.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/ambient.h"
#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "game/appstart.h"
#include "core/args.h"
#include "game/config.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/serial.h"
#include "core/ddio/winfile.h"
#include "core/discfile.h"
#include "objects/gameevent.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/feedback/ivibe.h"
#include "core/localization.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "frontend/config.h"
#include "frontend/menu.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/results.h"
#include "frontend/telcom/telcom.h"
#include "frontend/ui/uisystem.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "gamedata/vclip.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "graphics/renderer/renderer.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "mission/objscript.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/guidebot.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "robots/soar.h"
#include "robots/weapon.h"
#include "view/cockpit.h"
#include "view/debuggraph.h"
#include "view/help.h"
#include "view/hud.h"
#include "view/render.h"
#include "view/scorch.h"
#include "view/smallview.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/namedpath.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {
// Texts of the string table the requests show.
constexpr int TXT_OK = 3;
constexpr int TXT_CANCEL = 4;
constexpr int TXT_NO_RESTORE_IN_MULTIPLAYER = 59;
constexpr int TXT_PAUSED = 109;
constexpr int TXT_GAME_TITLE = 134;
constexpr int TXT_NO_PAUSE_IN_MULTIPLAYER = 542;
constexpr int TXT_PAUSED_PRESS_OK = 543;
constexpr int TXT_QUIT_TITLE = 544;
constexpr int TXT_QUIT_QUESTION = 545;
constexpr int TXT_TRAINING_QUIT_TITLE = 797;
constexpr int TXT_TRAINING_QUIT_QUESTION = 798;
constexpr int TXT_TRAINING_LEAVE = 799;
constexpr int TXT_TRAINING_LEAVE_FOR_GOOD = 800;
constexpr int TXT_ENTERING_TELCOM = 830;
constexpr int TXT_SECRET_BRANCH = 849;
// The ids of the choice boxes' buttons.
constexpr int CHOICE_RESUME = 69;
constexpr int CHOICE_LEAVE = 31;
constexpr int CHOICE_LEAVE_FOR_GOOD = 30;
constexpr int CHOICE_CANCEL = 1;
// The id the choice box gives when it was left without a button.
constexpr int CHOICE_CLOSED = 2;
// Application mode 4 is never produced by the mode loop; the sequencer treats it as a running game
// whose level is already loaded.
constexpr int APPMODE_IN_GAME = 4;

// Game-type module events and the connection module's level-end call.
constexpr int EVT_GAMEMODULE_NEW_GAME = 1286;
constexpr int EVT_GAMEMODULE_LEVEL_END = 1557;
constexpr int EVT_GAMEMODULE_MENU = 1561;
constexpr int MULTIDLL_LEVEL_END = 4;

// The campaign lies in two archives: levels 1 to 4 in the first, 5 and up in the second.
// gameseq_SwitchCampaign mounts the one the level number needs.
const char *const CampaignFirst = "h3.mn3";
const char *const CampaignSecond = "h3_2.mn3";
// Tried in this order when the server's own pilot has chosen a ship the game does not allow.
const char *const ServerFallbackShips[] = {"Zivo-VU", "Darerev", "Rizuve-ZAV"};

// Loading-screen stages.
constexpr int LOAD_STAGE_PAGE_IN = 3;
constexpr int LOAD_STAGE_PAGED = 4;
constexpr int LOAD_STAGE_DONE = 200;

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}
// False in a single game too, so code for the server's duties does not run there.
bool Server() {
    return Multiplayer() && !NetIsClient;
}

// The current level's record; an empty one when the level number is outside the mission.
MissionLevel &CurrentLevel() {
    // Static because a reference to it is returned. It is emptied at each call that needs it, so
    // nothing written to it lasts, and its zero flags mean no movie, briefing or branch.
    static MissionLevel none;
    if (Current_mission.level) return *Current_mission.level;
    none = MissionLevel{};
    return none;
}

// Lightmap records of this kind are not given their Direct3D surface when a level starts.
constexpr uint8_t LIGHTMAP_KIND_NOT_PRELOADED = 4;

// The texture of a fireball's image: its file name without the four-character extension.
int FireballTexture(const FireballInfo &fireball) {
    // The name may fill its field without a terminator, so the copy has one byte more and the
    // length is bounded. A nine-character name keeps its first five; one shorter than four gives
    // -1, which gameseq_PageInTexture ignores.
    char name[sizeof fireball.name + 1] = {};
    size_t n = strnlen(fireball.name, sizeof fireball.name);
    if (n < 4) return -1;
    std::memcpy(name, fireball.name, n - 4);
    return gametexture_LookupByName(name);
}

// The kinds whose id is an index into Object_info. Thinning, ambient sounds and paging in all use
// this test before they look up a definition.
bool IsDetailKind(uint8_t type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

const ObjectTypeInfo *DefinitionOf(const Object &obj) {
    if (obj.id >= MAX_OBJECT_IDS || Object_info[obj.id].type == OBJ_TYPE_FREE) return nullptr;
    return &Object_info[obj.id];
}

void ShowPageInProgress() {
    // With 50 of 200 items loaded the bar stands at 0.25. A total of zero shows an empty bar and
    // avoids the division.
    float fraction = LevelItemTotal > 0 ? float(PagedInFiles) / float(LevelItemTotal) : 0.0f;
    mission_LoadingScreen(LOAD_STAGE_PAGE_IN, fraction, 0);
}

// A model and every texture of it; for a known object type its sizes, the radius going to sizeOut. Ships
// and robots are bump-mapped where the renderer can: their textures' missing bump maps are built.
void PageInModel(int model, int objectType = -1, float *sizeOut = nullptr, bool bumps = false) {
    if (model < 0 || model >= MAX_POLY_MODELS || !PolyModels[model].used) return;
    polymodel_PageIn(model, objectType, sizeOut);
    const PolyModel &pm = PolyModels[model];
    // Tested after the page-in: a model still not resident has no texture list to walk.
    if (pm.flags & PMF_NOT_RESIDENT) return;
    bool build = bumps && !DedicatedServer && renderer_CanBumpMap();
    for (int t = 0; t < pm.n_textures; t++) {
        gameseq_PageInTexture(pm.textures[t]);
        int texture = pm.textures[t];
        // A negative bumpmap means none has been built, so a texture shared by several models is
        // built once.
        if (build && texture > 0 && texture < MAX_TEXTURES && GameTextures[texture].used &&
            GameTextures[texture].bumpmap < 0)
            gametexture_BuildBumpmap(texture);
    }
}

// A weapon's flight image or icon when it is a bitmap or a clip: the bitmap, or every frame of the clip.
void PageInImage(int handle, bool clip) {
    // A dedicated server draws nothing and needs no images; a negative handle means there is none.
    if (handle < 0 || DedicatedServer) return;
    if (clip)
        vclip_LoadFrames(handle);
    else
        bitmap_PageIn(handle);
}

// Weapons and object definitions name each other (spawned weapons, spewed objects, a robot spawned by
// weapon 0); one still being paged in is not entered again, so a cycle in the tables ends.
bool WeaponPaging[MAX_WEAPONS];
bool TexturePaging[MAX_TEXTURES];
bool GenericPaging[MAX_OBJECT_IDS];

// Sets the mark for as long as the paging function runs and clears it on every way out. A mark
// therefore means "being paged in now", not "done": an item reached again later by another route
// is walked again.
struct PagingMark {
    bool &mark;
    explicit PagingMark(bool &m) : mark(m) { mark = true; }
    ~PagingMark() { mark = false; }
};

// Walks every gunpoint slot, used or not, and leaves it to the weapon and sound functions to
// reject indexes out of range. Ships and object definitions share it; a null pointer means no
// batteries.
void PageInBatteries(const BatteryDef *batteries) {
    if (!batteries) return;
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
        for (int g = 0; g < MAX_WB_GUNPOINTS; g++) {
            gameseq_PageInWeapon(batteries[b].gp_weapon_index[g]);
            gameseq_PageInSound(batteries[b].fm_fire_sound_index[g]);
        }
    }
}

// Serves one request between the common steps around every request.
void ServeRequest(int request) {
    switch (request) {
    case GAMEREQ_OPTIONS:
        ui_CursorOn();
        config_RunOptions();
        ui_CursorOff();
        break;
    case GAMEREQ_PAUSE:
        if (Multiplayer()) {
            hud_AddMessage("%s", loc_StringById(TXT_NO_PAUSE_IN_MULTIPLAYER));
        } else {
            // The box stays over the stopped game until it is closed: by its button, Enter, Escape or
            // the Pause key again.
            newuiFramedWindow box;
            // When no box can be shown the request ends without a pause, before anything has been
            // built.
            if (!newui_CanAsk()) break;
            box.Build(loc_StringById(TXT_PAUSED), 0, 0, 320, 128, 0);
            for (int key : {static_cast<int>(KEY_PAUSE), static_cast<int>(KEY_ESC)})
                box.AddHotkey(key, CHOICE_RESUME);
            newuiSheet *sheet = box.PageSheet();
            sheet->PutLabel(loc_StringById(TXT_PAUSED_PRESS_OK), 20, 0);
            sheet->PutLabel(nullptr, 130, 40);
            sheet->PutButton(loc_StringById(TXT_OK), CHOICE_RESUME);
            box.Display();
            int result;
            do {
                // Other results run the box again, so only the resume choice or -2 lets the game
                // go on.
                result = box.RunModal();
            } while (result != CHOICE_RESUME && result != -2);
            box.Withdraw();
            box.Dispose();
        }
        break;
    case GAMEREQ_GAUGES:
        ui_CursorOn();
        help_ShowKeysWindow();
        ui_CursorOff();
        break;
    case GAMEREQ_GUIDEBOT:
        ui_CursorOn();
        guidebot_ShowCommandMenu();
        ui_CursorOff();
        break;
    case GAMEREQ_TELCOM:
    case GAMEREQ_AUTOMAP:
    case GAMEREQ_CARGO: {
        int screen = request == GAMEREQ_TELCOM ? -3 : request == GAMEREQ_AUTOMAP ? 3 : 2;
        newui_PopupNote(true, loc_StringById(TXT_ENTERING_TELCOM));
        ui_CursorOn();
        telcom_Enter(screen, true, false);
        ui_CursorOff();
        newui_PopupNote(false, nullptr);
        break;
    }
    case GAMEREQ_QUIT: {
        ui_CursorOn();
        bool quit;
        if (Current_mission.filename && strcasecmp(Current_mission.filename, "training.mn3") == 0 &&
            Current_mission.training_first_run) {
            char text[512];
            text_FormatBounded(text, sizeof text, "%s\n\n%s", loc_StringById(TXT_TRAINING_QUIT_TITLE),
                               loc_StringById(TXT_TRAINING_QUIT_QUESTION));
            const char *buttons[] = {loc_StringById(TXT_TRAINING_LEAVE),
                                     loc_StringById(TXT_TRAINING_LEAVE_FOR_GOOD), loc_StringById(TXT_CANCEL)};
            const int ids[] = {CHOICE_LEAVE, CHOICE_LEAVE_FOR_GOOD, CHOICE_CANCEL};
            const int hotkeys[] = {0, 0, 0};
            int index = newui_AskChoice("", text, 3, buttons, hotkeys);
            // The buttons and ids arrays must keep the same order, since the box returns a
            // position: 0 becomes 31 and 1 becomes 30. A position outside the three counts as
            // closed, and the game continues.
            int id = index >= 0 && index < 3 ? ids[index] : CHOICE_CLOSED;
            if (id == CHOICE_CANCEL) Current_mission.training_first_run = false;
            quit = id != CHOICE_CLOSED;
        } else {
            quit = newui_ShowMessage(loc_StringById(TXT_QUIT_TITLE), loc_StringById(TXT_QUIT_QUESTION),
                                     MSGBOX_YESNO);
        }
        if (quit) {
            // A demo played on a loop stops looping when its viewer quits.
            DemoReplay = false;
            // A dead or dying player is brought back before leaving, so the death is not carried
            // out of the game. In a network game the message has to go before multi_LeaveGame,
            // while the player still belongs to it.
            if (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD)) {
                if (Multiplayer())
                    multi_SendEndPlayerDeath();
                else
                    player_Revive(LocalPlayer);
            }
            if (Multiplayer()) multi_LeaveGame();
            // This only changes the mode. The loop in gameseq_Run ends after this turn, and the
            // level is freed there.
            app_SetMode(APPMODE_MAIN_MENU);
            GameSound.SilenceAll();
        }
        ui_CursorOff();
        break;
    }
    case GAMEREQ_MODULE_MENU:
        // The event data is shared, so handles left by an earlier event are cleared before the
        // menu event.
        GameModuleEventData.me_handle = GameModuleEventData.it_handle = -1;
        ui_CursorOn();
        gamedll_CallEvent(EVT_GAMEMODULE_MENU, &GameModuleEventData);
        ui_CursorOff();
        break;
    case GAMEREQ_SAVE:
        ui_CursorOn();
        savegame_SaveScreen();
        ui_CursorOff();
        break;
    case GAMEREQ_LOAD:
        ui_CursorOn();
        savegame_LoadScreen();
        ui_CursorOff();
        break;
    case GAMEREQ_RECORD_DEMO:
        ui_CursorOn();
        demo_BeginRecord();
        ui_CursorOff();
        break;
    case GAMEREQ_DEMO_END:
        // A time test ends without the dialog, so it does not wait for an answer.
        if (!TimeTestActive) demo_EndDialog();
        app_SetMode(APPMODE_MAIN_MENU);
        break;
    case GAMEREQ_LEAVE:
        app_SetMode(APPMODE_MAIN_MENU);
        break;
    case GAMEREQ_WARP: {
        int level = menu_AskLevelNumber(-1);
        // -1 leaves the game as it was. Otherwise the next turn ends the current level and starts
        // the chosen one; nothing is unloaded while the request is still being served.
        if (level != -1) {
            WarpTarget = level;
            SeqState = SEQ_LEVEL_WARP;
        }
        break;
    }
    case GAMEREQ_DEBUG_GRAPHS:
        debuggraph_SelectDialog();
        break;
    default:
        break;
    }
}

void RunTurn(bool enteredInGame) {
    switch (SeqState) {
    case SEQ_NEW_GAME:
        gameseq_NewGame();
        SeqState = SEQ_START_LEVEL;
        break;
    case SEQ_NEXT_LEVEL:
        gameseq_NextLevel();
        SeqState = SEQ_START_LEVEL;
        break;
    case SEQ_START_LEVEL: {
        // The archive must fit the level before its movie, briefing or data are asked for. A
        // failed step skips the later ones, and a level already loaded when the sequencer was
        // entered is not loaded again.
        bool ok = gameseq_SwitchCampaign();
        if (ok && !enteredInGame) ok = gameseq_PrepareLevel() && gameseq_LoadLevel();
        if (ok) {
            SeqState = SEQ_PLAYING;
        } else {
            if (Multiplayer()) multi_LeaveGame();
            MultiMenuReturnRequest = false;
            UiCloseRequest = false;
            // A dedicated server has no menu to go back to: the mode loop would start the same
            // failing level again at once, for ever.
            app_SetMode(DedicatedServer ? APPMODE_QUIT : APPMODE_MAIN_MENU);
        }
        break;
    }
    case SEQ_PLAYING:
        // gameseq_StartLevel leaves the level's sounds paused; they are let go on the first
        // playing turn after it, once loading is over.
        if (SeqStatePrevious == SEQ_START_LEVEL) GameSound.ResumeAll();
        // A request takes the whole turn. The frames that run meanwhile come from
        // gameseq_FrameBehindMenu.
        if (GameRequest) {
            gameseq_HandleRequest();
        } else {
            if (GameApp) GameApp->PumpMessages();
            game_RunFrame();
        }
        break;
    case SEQ_RESTORE_GAME:
        if (Multiplayer()) {
            // The refusal goes back to the running level: staying here would show the box every turn.
            newui_ShowMessage(loc_StringById(TXT_GAME_TITLE), loc_StringById(TXT_NO_RESTORE_IN_MULTIPLAYER),
                              MSGBOX_OK);
            SeqState = SEQ_PLAYING;
            break;
        }
        music_FinishTheme();
        // Loading must not count as game time. Both outcomes below call game_ResumeTime, which
        // keeps the pair balanced.
        game_SuspendTime();
        if (!savegame_LoadPicked()) {
            app_SetMode(APPMODE_MAIN_MENU);
            game_ResumeTime();
        } else {
            SeqState = SEQ_PLAYING;
            game_SetScreenMode(SM_GAME);
            // Sets the same mode again, so that the HUD is laid out anew for the screen mode just
            // set.
            hud_SetMode(hud_GetMode());
            game_ResumeTime();
        }
        break;
    case SEQ_LEVEL_DONE:
        // Controls stay suspended through the end of the level and the loading of the next;
        // gameseq_StartLevel resumes them.
        controls_Suspend();
        gameseq_EndLevel(LEVEL_END_DONE);
        SeqState = SEQ_NEXT_LEVEL;
        // The mode change ends the loop, so the next-level state set just above is never run.
        if (args_Find("-doonelevel")) app_SetMode(APPMODE_QUIT);
        break;
    case SEQ_LEVEL_RESTART:
        controls_Suspend();
        gameseq_EndLevel(LEVEL_END_RESTART);
        SeqState = SEQ_START_LEVEL;
        break;
    case SEQ_LEVEL_WARP:
        controls_Suspend();
        gameseq_EndLevel(LEVEL_END_WARP);
        // Set only after gameseq_EndLevel, which still reads the record of the level being left.
        gameseq_SetLevel(WarpTarget);
        SeqState = SEQ_START_LEVEL;
        break;
    case SEQ_PLAY_DEMO:
        if (demo_BeginPlay(DemoFileName)) {
            SeqState = SEQ_PLAYING;
        } else {
            // A demo that cannot be played is not asked for again: the menu would start it for ever.
            DemoReplay = DemoRestart = false;
            app_SetMode(APPMODE_MAIN_MENU);
        }
        break;
    case SEQ_TIME_TEST: {
        char path[DDIO_MAX_PATH];
        // ddio_JoinPath returns 0 on success, so the demo is opened only when its full path fitted
        // the buffer.
        if (ddio_JoinPath(path, BaseDirectory, "demo", TimeTestDemo, nullptr) == 0 && demo_BeginPlay(path))
            SeqState = SEQ_PLAYING;
        else
            app_SetMode(APPMODE_MAIN_MENU);
        break;
    }
    default:
        break;
    }
}
} // namespace

// Expects SeqState to be set beforehand: restoring, playing a demo and the time test all become
// APPMODE_NEW_GAME here, and only SeqState still tells them apart. The running-game test is
// therefore made before the mode is changed.
bool gameseq_Run() {
    trace_Record("gameseq_Run");
    bool enteredInGame = app_Mode() == APPMODE_IN_GAME;
    int mode = app_Mode();
    if (mode == APPMODE_RESTORE_GAME || mode == APPMODE_PLAY_DEMO || mode == APPMODE_TIME_TEST)
        app_SetMode(APPMODE_NEW_GAME);

    while (app_Mode() == APPMODE_NEW_GAME || app_Mode() == APPMODE_IN_GAME) {
        // Taken before the turn, because RunTurn moves SeqState on. After a turn that started a
        // level, SeqState is SEQ_PLAYING and SeqStatePrevious is SEQ_START_LEVEL, which is what
        // resumes the sounds.
        int state = SeqState;
        RunTurn(enteredInGame);
        SeqStatePrevious = state;
    }
    // A program asked to end (a closed window, SIGTERM) while in a network game leaves it on the way out,
    // so that the others see the player go at once rather than when it times out.
    if (Multiplayer() && LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS &&
        (NetPlayers[LocalPlayer].flags & NPF_CONNECTED))
        multi_LeaveGame();

    pilot_WriteProfile(&CurrentPilot, false);
    // Does nothing when gameseq_EndLevel has already cleaned up. The mode flags are cleared after
    // it, so the steps above still know what kind of game this was.
    gameseq_CleanUpLevel();
    game_SetModeFlags(0);
    return true;
}

// Levels count from 1 and the array from 0: level 3 uses levels[2]. The number is stored even when
// it is out of range; the record is then null, and CurrentLevel gives an empty one in its place.
void gameseq_SetLevel(int level) {
    Current_mission.cur_level = level;
    // A level number from a save, a server or the warp dialog may lie outside the mission.
    if (level >= 1 && level <= Current_mission.num_levels && Current_mission.levels)
        Current_mission.level = &Current_mission.levels[level - 1];
    else
        Current_mission.level = nullptr;
}

// In a network game the game's setting applies to everyone; otherwise the pilot's own does.
void gameseq_TakeDifficulty() {
    GameDifficulty = Multiplayer() ? Netgame->difficulty : CurrentPilot.DifficultyLevel();
}

void gameseq_NewGame() {
    trace_Record("gameseq_NewGame");
    gameseq_TakeDifficulty();
    // The number was chosen before the game began; this call points the level record at it.
    gameseq_SetLevel(Current_mission.cur_level);
    // The module has to be selected before the new-game event below, or the event would not reach
    // it.
    game_SelectGameModule(nullptr, 1);
    if (Multiplayer()) {
        gamedll_CallEvent(EVT_GAMEMODULE_NEW_GAME, &GameModuleEventData);
    } else {
        // A single player always has slot 0 and this ship. In a network game the slot is left as
        // it is, and the ship is chosen in gameseq_StartLevel.
        LocalPlayer = 0;
        Players[LocalPlayer].ship = ship_IndexByName("Zivo-VU");
    }
    manage_ReadAddonPages();
    player_ResetState(LocalPlayer);
    player_ClearCounters(LocalPlayer);
    game_ResetSmallViews(1);
    SavegameSlot = -1;
    // What the last level of an earlier game left over is not this game's.
    LevelEndCarryOver[0] = LevelEndCarryOver[1] = -1.0f;
}

// Changes the archive, never the level number. Level 5 with the first archive mounted brings in
// the second; level 4 with the second brings back the first; other missions return at once. False
// means that the archive was not found or not mounted and the main menu comes next.
bool gameseq_SwitchCampaign() {
    const char *file = Current_mission.filename;
    if (!file || !file[0]) return true;
    int level = Current_mission.cur_level;
    const char *other = nullptr;
    if (strcasecmp(file, CampaignFirst) == 0 && level >= 5)
        other = CampaignSecond;
    else if (strcasecmp(file, CampaignSecond) == 0 && level <= 4)
        other = CampaignFirst;
    if (!other) return true;
    mission_UnmountArchive();
    const char *path = app_FindDiscFile(other);
    if (!path) {
        app_SetMode(APPMODE_MAIN_MENU);
        return false;
    }
    if (!mission_MountArchive(path)) {
        app_SetMode(APPMODE_MAIN_MENU);
        return false;
    }
    // The mission owns its file name as an array from new[]. It is replaced only after the mount
    // has succeeded, and by a copy, since the constant must not be deleted later.
    delete[] Current_mission.filename;
    Current_mission.filename = mission_DupString(other);
    return true;
}

// The first rule that fits decides: a level set for the network game, a branch, the end of the
// mission, an open secret level, and last the number plus one. A branch thus still works from the
// last level, and a final level never leads to a secret one.
void gameseq_NextLevel() {
    trace_Record("gameseq_NextLevel");
    if (Multiplayer() && MultiNextLevel != -1) {
        gameseq_SetLevel(MultiNextLevel);
        // Used once; left in place, it would bring the same level back after each level.
        MultiNextLevel = -1;
        return;
    }
    // cur_level has not moved yet, so this is the level just finished.
    const MissionLevel &level = CurrentLevel();
    int next;
    if (level.flags & LVLFLAG_BRANCH) {
        next = level.branch_level;
    } else if (Current_mission.cur_level >= Current_mission.num_levels || (level.flags & LVLFLAG_FINAL)) {
        // A network game starts its missions over, while a single game goes back to the menu.
        if (Multiplayer())
            mission_WrapToFirstLevel();
        else
            app_SetMode(APPMODE_MAIN_MENU);
        return;
    } else if ((Current_mission.flags & MSNFLAG_SECRET_OPEN) && (level.flags & LVLFLAG_SECRET)) {
        mission_InfoScreen(loc_StringById(TXT_SECRET_BRANCH), nullptr, 0);
        if (GameApp) GameApp->WaitSeconds(1.0f);
        // The way is closed again, so a later level with a secret exit must open it anew.
        Current_mission.flags &= ~MSNFLAG_SECRET_OPEN;
        next = level.secret_level;
    } else {
        next = Current_mission.cur_level + 1;
    }
    gameseq_SetLevel(next);
}

bool gameseq_PrepareLevel() {
    trace_Record("gameseq_PrepareLevel");
    if (Server()) return true;
    if (Multiplayer()) {
        // Packets still waiting from before are removed, so they are not taken for answers to the
        // connection.
        multi_DrainPackets();
        return multi_ConnectToServer();
    }
    const MissionLevel &level = CurrentLevel();
    if (level.flags & LVLFLAG_INTRO_MOVIE) mission_RunMovie(level.intro_movie);
    // A briefing that returns false stops the start, and RunTurn then goes to the main menu. A
    // movie's result is not looked at.
    if ((level.flags & LVLFLAG_BRIEFING) && !mission_RunBriefing()) return false;
    return true;
}

bool gameseq_LoadLevel() {
    trace_Record("gameseq_LoadLevel");
    // RunTurn has normally done this already; when the archive fits, the call returns at once.
    if (!gameseq_SwitchCampaign()) return false;
    // Taken again for each level and before the level is read, so a changed setting applies from
    // here on.
    gameseq_TakeDifficulty();
    if (!mission_StartLevelN(Current_mission.cur_level)) return false;
    automap_ClearVisited();
    gameseq_StartLevel();
    return true;
}

// Network games and complexity 0 remove every detail object, complexity 2 in a single game removes
// none, and anything else removes every second one: of five, the second and fourth go. Since
// network games ignore the setting, players with different settings keep the same objects.
void gameseq_ThinDetailObjects() {
    bool multi = Multiplayer();
    if (!multi && RenderDetail.objectComplexity == 2) return;
    int count = 0;
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        if (!IsDetailKind(obj.type)) continue;
        const ObjectTypeInfo *def = DefinitionOf(obj);
        if (!def || !(def->flags & OIF_DETAIL_OBJECT)) continue;
        // Only detail objects are counted, so other objects between them don't disturb the
        // alternation.
        bool odd = count % 2 == 1;
        count++;
        if (multi || RenderDetail.objectComplexity == 0 || odd) object_Remove(i);
    }
}

void gameseq_StartLevelSounds() {
    for (int i = 0; i <= ObjectHighest; i++) {
        Object &obj = Objects[i];
        if (IsDetailKind(obj.type)) {
            const ObjectTypeInfo *def = DefinitionOf(obj);
            // Sound 0 counts as none here, unlike in the general range check of
            // gameseq_PageInSound.
            if (def && def->ambient_sound > 0)
                GameSound.Start3dOnObjectWithPriority(def->ambient_sound, 0, obj.handle, 1.0f, 0, 0);
        } else if (obj.type == OBJ_SOUNDSOURCE) {
            // An attached sound follows its object, which has to stay. A loose one needs only a
            // place, so its object is removed, but not before the sound has been started from its
            // position.
            if (obj.sound_attached) {
                GameSound.Start3dOnObjectWithPriority(obj.ctl.sound.sound_index, 2, obj.handle,
                                                      obj.ctl.sound.volume, 0, 0);
            } else {
                SoundPosition at{&obj.pos, &obj.orient, nullptr, obj.room};
                GameSound.Start3dAtPosition(obj.ctl.sound.sound_index, 2, &at, obj.ctl.sound.volume, 0, 0);
                object_Remove(i);
            }
        }
    }
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        const Room &room = Rooms[r];
        if (!room.used) continue;
        // Each face with a sounding texture gets its own sound at its centre, so several such
        // faces in a room give several sounds.
        for (int f = 0; f < room.face_count; f++) {
            int tmap = room.faces[f].texture;
            if (tmap < 0 || tmap >= MAX_TEXTURES || GameTextures[tmap].ambient_sound <= 0) continue;
            Vector3 centre;
            room_FaceCenter(&centre, &room, &room.faces[f]);
            SoundPosition at{&centre, nullptr, nullptr, r};
            GameSound.Start3dAtPosition(GameTextures[tmap].ambient_sound, 0, &at, 1.0f, 0, 0);
        }
    }
    game_StartLevelSounds();
    ambient_PrepareLevel();
}

// Turns the loaded level into a playable one. It needs Current_mission, the level's objects and
// the game mode set, and ends with the clock at zero. Data is paged in first, leftovers of the
// previous level are reset next, then robots, sounds, ship, views, goals and scripts are set up.
void gameseq_StartLevel() {
    trace_Record("gameseq_StartLevel");
    MissionLevel &level = CurrentLevel();

    GameClock = 0;
    GameSound.SilenceAll();
    gameseq_PageInLevel();
    LevelCanBumpMap = renderer_CanBumpMap();
    boa_RecomputeIfChanged();
    boa_RebuildRoomBoxes(1);

    gameevent_ClearAll();
    room_ClearTimedChanges();
    marker_ResetInputMode();
    scorch_Reset();
    player_ResetPlacements();
    render_ResetGlows();
    doorway_ResetAll();
    // Keys robots were given belong to the level that gave them, as does the glass broken in it: a
    // server tells its joiners of every pane in the list.
    robot_keys = 0;
    BrokenGlassCount = 0;

    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_VIEWER) object_Remove(i);
    // Done before robots and sounds are set up, so a removed object gets neither. Paging in has
    // already happened, so its data was still loaded.
    gameseq_ThinDetailObjects();

    ai_SetUpLevelRobots();
    player_ResetShip(LocalPlayer, 1);
    soar_StartLevel();
    matcen_RestartAll();
    life_DrawCounts();

    gameseq_StartLevelSounds();
    // Keeps the sounds just started silent through the rest of the loading; RunTurn resumes them.
    GameSound.PauseAll(0);
    music_BeginTheme(level.score ? level.score : "");
    player_CollectPlacementPoints();

    game_SetScreenMode(SM_GAME);

    int ship;
    if (Multiplayer()) {
        char name[64];
        CurrentPilot.ShipName(name, sizeof name);
        ship = ship_IndexByName(name);
        // Only the server checks whether the chosen ship is allowed. It takes the first allowed
        // fallback, or ship 0 if none is, and sets the model itself.
        if (Server()) {
            if (!player_IsShipAllowed(LocalPlayer, name)) {
                ship = 0;
                for (const char *fallback : ServerFallbackShips) {
                    if (player_IsShipAllowed(LocalPlayer, fallback)) {
                        ship = ship_IndexByName(fallback);
                        break;
                    }
                }
            }
            player_SetShipModel(LocalPlayer, ship);
        }
    } else {
        ship = Players[LocalPlayer].ship;
    }
    // A name without a ship gives a negative index; ship 0 stands in for it, because the index is
    // used for the cockpit and the player record.
    if (ship < 0) ship = 0;
    Players[LocalPlayer].ship = ship;

    hud_LoadBitmaps();
    cockpit_Load(ship);
    if (hud_GetMode() == HUD_COCKPIT) cockpit_OpenNow();
    hud_ResetMessages();
    hud_ClearMessageLogs();
    hud_UpdateReticleWeapons();
    smallview_ResetAll();
    game_ResetSmallViews(0);
    // Has to follow both resets, which would otherwise close the views the pilot has chosen.
    game_OpenPilotSmallViews();
    hud_SetMode(hud_GetMode());

    RenderZoom = 0.726f;
    controls_Resume();
    // Movement and buttons gathered during loading are dropped, so the ship does not start with
    // them.
    if (Controller) Controller->Flush();
    LevelGoals.PrepareLevel();

    if (Multiplayer()) {
        multi_StartLevel(Current_mission.cur_level);
    } else {
        // A single game keeps just the local player. A network game leaves the players to
        // multi_StartLevel.
        player_RemoveOtherPlayers();
        player_ResetWeapons(LocalPlayer);
    }

    // From here on gameseq_CleanUpLevel has work to do; before this it returns at once.
    LevelRunning = true;
    UiCloseRequest = false;
    ScriptStateChanges = 0;
    talvor_ResetTimers();
    gamecine_ResetForLevel();

    // The level's texts are applied in the base language first, so that a text missing from the
    // current language's table still has one.
    int language = loc_CurrentLanguage();
    loc_SelectLanguage(0);
    mission_ApplyLevelText(level.filename);
    loc_SelectLanguage(language);
    mission_OpenLevelDll();
    // The second pass, now in the player's language, replaces the base texts wherever a
    // translation exists.
    mission_ApplyLevelText(level.filename);

    // Set to zero again because loading took time. The clock is reset with it, so the first frame
    // does not measure the whole load as one long step.
    GameClock = 0;
    game_ResetClock();
    app_TimeTestStartSecond();
    mission_LoadingScreen(LOAD_STAGE_DONE, 0, 0);
}

// Texture 0 counts as none. The mark matters for destroyable textures: if A breaks into B and B
// into A, the walk stops on coming back to A.
void gameseq_PageInTexture(int texture) {
    if (texture <= 0 || texture >= MAX_TEXTURES || DedicatedServer || !GameTextures[texture].used ||
        TexturePaging[texture])
        return;
    PagingMark paging(TexturePaging[texture]);
    gametexture_PageIn(texture);
    const TextureInfo &t = GameTextures[texture];
    // The back end may keep a texture compressed, but not a procedural one nor one whose texels the
    // world reads.
    bool compressible = !(t.flags & (TF_PROCEDURAL | 0x1C));
    // The flag is settled before the upload, so the renderer can see it then, and is cleared as
    // well as set, so an earlier value does not stay. A bitmap that already has a slot is not
    // uploaded again.
    auto prepare = [compressible](int bitmap) {
        if (bitmap <= 0 || bitmap >= MAX_BITMAPS) return;
        if (compressible)
            Bitmaps[bitmap].flags |= BITMAP_COMPRESSIBLE;
        else
            Bitmaps[bitmap].flags &= ~BITMAP_COMPRESSIBLE;
        if (Bitmaps[bitmap].hw_slot < 0) renderer_PreloadTexture(bitmap, 0);
    };
    if (t.flags & TF_ANIMATED) {
        // For an animated texture, image is the number of a clip and not of a bitmap, and every
        // frame is prepared.
        if (t.image >= 0 && t.image < MAX_VCLIPS && GameVClips[t.image].used)
            for (int f = 0; f < GameVClips[t.image].num_frames; f++)
                prepare(GameVClips[t.image].frames[f]);
    } else {
        prepare(t.image);
    }
    if (t.flags & TF_DESTROYABLE) gameseq_PageInTexture(t.destroyed);
}

bool gameseq_PageInSound(int sound) {
    if (sound < 0 || sound >= MAX_SOUNDS || DedicatedServer) return false;
    // A sound's record keeps no mark of its own for the level: only a record in use loads, and the
    // level's end frees the samples of every record in use.
    return GameSound.EnsureSoundLoaded(sound);
}

void gameseq_PageInDoor(int door) {
    if (door < 0 || door >= MAX_DOORS || !Doors[door].used) return;
    PageInModel(Doors[door].model);
    gameseq_PageInSound(Doors[door].open_sound);
    gameseq_PageInSound(Doors[door].close_sound);
}

void gameseq_PageInWeapon(int weapon) {
    if (weapon < 0 || weapon >= MAX_WEAPONS || !Weapons[weapon].used || WeaponPaging[weapon]) return;
    PagingMark paging(WeaponPaging[weapon]);
    const WeaponDef &w = Weapons[weapon];
    // The flags decide what the handle means: without either image flag it is a model, whose
    // radius is written back as the weapon's size; otherwise it is a clip or a bitmap.
    if (!(w.flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP)))
        PageInModel(w.fire_image_handle, OBJ_WEAPON, &Weapons[weapon].size);
    else
        PageInImage(w.fire_image_handle, (w.flags & WF_IMAGE_VCLIP) != 0);
    PageInImage(w.icon_handle, (w.flags & WF_ICON_IS_CLIP) != 0);
    gameseq_PageInTexture(w.explode_image_handle);
    gameseq_PageInTexture(w.smoke_handle);
    gameseq_PageInTexture(w.scorch_handle);
    gameseq_PageInTexture(w.icon_texture);
    gameseq_PageInTexture(w.particle_handle);
    // The spawn handles are followed only when something is spawned. A weapon that spawns itself
    // is skipped here; longer cycles are stopped by the mark.
    if (w.spawn_count > 0 && w.spawn_handle != weapon) gameseq_PageInWeapon(w.spawn_handle);
    if (w.spawn_count > 0 && w.alternate_spawn_handle != weapon)
        gameseq_PageInWeapon(w.alternate_spawn_handle);
    gameseq_PageInGeneric(w.robot_spawn_handle);
    // Index 0 means no sound in this list.
    for (int16_t sound : w.sounds)
        if (sound != 0) gameseq_PageInSound(sound);
}

void gameseq_PageInShip(int ship) {
    if (ship < 0 || ship >= MAX_SHIPS || !Ships[ship].used) return;
    const ShipInfo &s = Ships[ship];
    // Only the full model gets bump maps; the dying and the lower-detail models are paged in
    // without.
    PageInModel(s.model_handle, -1, nullptr, true);
    PageInModel(s.dying_model_handle);
    PageInModel(s.med_render_handle);
    PageInModel(s.lo_render_handle);
    PageInBatteries(s.static_wb);
    for (int w = 0; w < MAX_WBS_PER_OBJ; w++) {
        gameseq_PageInSound(s.firing_sound[w]);
        gameseq_PageInSound(s.fire_flags_sound[w]);
        gameseq_PageInGeneric(s.spew_powerup[w]);
    }
}

void gameseq_PageInGeneric(int id) {
    if (id < 0 || id >= MAX_OBJECT_IDS || Object_info[id].type == OBJ_TYPE_FREE || GenericPaging[id]) return;
    PagingMark paging(GenericPaging[id]);
    const ObjectTypeInfo &def = Object_info[id];
    // The measured radius goes into the shared definition, so it holds for every object of this
    // id. Bump maps are built for robots only.
    PageInModel(def.render_handle, def.type, &Object_info[id].size, def.type == OBJ_ROBOT);
    PageInModel(def.med_render_handle);
    PageInModel(def.lo_render_handle);
    for (int16_t sound : def.sounds)
        gameseq_PageInSound(sound);
    PageInBatteries(def.static_wb);
    if (def.anim)
        for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
            for (const AnimState &a : def.anim[c])
                gameseq_PageInSound(static_cast<int>(a.anim_sound));
    // A definition that spews its own kind is skipped, and a count of zero makes the id beside it
    // meaningless.
    for (int k = 0; k < 2; k++)
        if (def.dspew_number[k] > 0 && def.dspew[k] != id) gameseq_PageInGeneric(def.dspew[k]);
    gameseq_PageInWeapon(0);
}

// Walks everything the level can show or play: the player's ship, light flares, lightmaps,
// fireballs, fixed sounds, rooms, terrain, sky, and last the objects. Items met more than once are
// passed to the loaders again, so these must accept repeats. The bar is drawn between groups.
void gameseq_PageInLevel() {
    trace_Record("gameseq_PageInLevel");
    PagedInBytes = PagedInFiles = 0;
    // The level reader counted what this walk will page in.
    LevelItemTotal = PageInCount;
    gameseq_PageInShip(Players[LocalPlayer].ship);
    ShowPageInProgress();

    gameseq_PageInTexture(gametexture_LookupByName("LightFlareStar"));
    gameseq_PageInTexture(gametexture_LookupByName("LightFlare"));
    ShowPageInProgress();

    // Direct3D keeps a surface of its own for every lightmap faces use.
    if (PreferredRenderer == DRIVER_DIRECT3D && LightmapInfos && !RendererNoLightmaps && !DedicatedServer) {
        for (int i = 0; i < MAX_LIGHTMAP_INFOS; i++) {
            const LightmapInfo &info = LightmapInfos[i];
            // Unused records are passed over, and the lightmap number is checked before it is used
            // as an index.
            if (!info.use_count || info.type == LIGHTMAP_KIND_NOT_PRELOADED || info.lightmap >= MAX_LIGHTMAPS)
                continue;
            if (Lightmaps[info.lightmap].hw_slot < 0) renderer_PreloadTexture(info.lightmap, 1);
        }
    }

    for (const FireballInfo &fireball : Fireballs)
        gameseq_PageInTexture(FireballTexture(fireball));
    ShowPageInProgress();

    for (const char *name : StaticSoundNames)
        gameseq_PageInSound(sound_LookupSound(name));
    ShowPageInProgress();

    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        const Room &room = Rooms[r];
        if (!room.used) continue;
        for (int f = 0; f < room.face_count; f++)
            gameseq_PageInTexture(room.faces[f].texture);
        // Redrawing for every room would slow loading, so only indexes 0, 15, 30 and so on draw
        // the bar, and an unused room at such an index draws none.
        if (r % 15 == 0) ShowPageInProgress();
    }
    for (const TerrainTile &tile : TerrainTiles)
        gameseq_PageInTexture(tile.texture);
    if (Sky.textured) gameseq_PageInTexture(Sky.texture);
    for (int s = 0; s < Sky.satelliteCount && s < MAX_SATELLITES; s++)
        gameseq_PageInTexture(Sky.satelliteTextures[s]);
    ShowPageInProgress();

    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        // The kind decides which table the id belongs to: object definitions here, doors below.
        if (IsDetailKind(obj.type))
            gameseq_PageInGeneric(obj.id);
        else if (obj.type == OBJ_DOOR)
            gameseq_PageInDoor(obj.id);
        if (i % 20 == 0) ShowPageInProgress();
    }
    ShowPageInProgress();
    mission_LoadingScreen(LOAD_STAGE_PAGED, 0, 0);
}

// Ends a level for one of three reasons: done, restart or warp. The others are told first, then
// what carries over is recorded, the screen is blanked, movie and results are shown, the dead are
// revived, and only then is the level's data freed. The caller chooses the next state.
void gameseq_EndLevel(int kind) {
    trace_Record("gameseq_EndLevel");
    MissionRestoring = false;
    bool multi = Multiplayer();
    ivibe_NoteLevelEnd();
    if (Server()) {
        multi_SendEndLevel(kind, MultiNextLevel);
        gamedll_CallEvent(EVT_GAMEMODULE_LEVEL_END, &GameModuleEventData);
        multidll_Call(MULTIDLL_LEVEL_END);
    }
    if (!multi) {
        pilot_RecordMissionProgress(false);
        // Shields and energy charged above full are kept for the next level.
        const Object *ship = player_Ship(LocalPlayer);
        // -1 means nothing to carry over, the same value gameseq_NewGame sets.
        LevelEndCarryOver[0] = ship ? ship->shields : -1.0f;
        LevelEndCarryOver[1] = Players[LocalPlayer].energy;
    } else {
        for (int i = 0; i < MAX_NET_PLAYERS; i++) {
            if (!(NetPlayers[i].flags & NPF_CONNECTED)) continue;
            // A held thruster or afterburner would otherwise still be marked as burning in the
            // next level.
            player_StopSounds(i);
            Players[i].flags &= ~(PF_AFTERBURNING | PF_THRUSTING);
        }
    }
    if (!DedicatedServer) {
        // Puts an empty picture on the screen, so the last view of the level does not stay there
        // while the next steps run.
        game_BeginViewFrame(false);
        renderer_ClearToColor(0);
        game_EndFrame();
        renderer_Flip();
        GameSound.SilenceAll();
    }
    const MissionLevel &level = CurrentLevel();
    // The closing movie belongs to a finished level in a single game; restarts, warps and network
    // games go without it.
    if (kind == LEVEL_END_DONE && (level.flags & LVLFLAG_END_MOVIE) && !multi)
        mission_RunMovie(level.end_movie);
    // A warp shows no results. The argument tells the screen whether the level was finished or is
    // being restarted.
    if ((kind == LEVEL_END_DONE || kind == LEVEL_END_RESTART) && app_Mode() != APPMODE_IN_GAME)
        results_Show(kind == LEVEL_END_DONE);
    if (multi) {
        // Players who are connected but have not reached the playing state are left alone, since
        // they have no death to end.
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            if ((NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].joinState >= JOIN_STATE_PLAYING &&
                (Players[i].flags & (PF_DYING | PF_DEAD)))
                player_Revive(i);
    } else if (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD)) {
        player_Revive(LocalPlayer);
    }
    // After the results and the revivals, which still use the level's objects and data.
    gameseq_CleanUpLevel();
    if (DedicatedServer && args_Find("-quitongoal")) app_SetMode(APPMODE_QUIT);
}

// Can be called at any time: without a running level it returns at once, so the calls at the end
// of a level and at the end of the game don't free twice.
void gameseq_CleanUpLevel() {
    if (!LevelRunning) return;
    trace_Record("gameseq_CleanUpLevel");
    // Ending a cinematic may switch the controls on or off. The state from before is put back, so
    // that a suspension made by the caller still holds.
    bool controlsWereEnabled = ControlsActive;
    gamecine_End();
    if (ControlsActive != controlsWereEnabled) {
        if (ControlsActive)
            controls_Suspend();
        else
            controls_Resume();
    }
    UiCloseRequest = false;
    if (DemoState != DEMO_NONE) demo_Stop(false);
    cockpit_Free();
    hud_FreeBitmaps();
    music_FinishTheme();
    objscript_UnbindAll();
    gameevent_ClearAll();
    life_Reset();
    matcen_DeleteTable();
    LevelGoals.ClearAll();
    // Sounds must stop before gameseq_FreeLevelData drops the samples they play.
    GameSound.SilenceAll();
    gameseq_FreeLevelData();
    namedpath_ResetAll();
    soar_EndLevel();
    // The camera is marked dead and the view goes back to the player, so ViewerObject does not
    // keep pointing at a camera on its way out.
    if (Object *camera = object_FromHandle(DeathCameraHandle)) {
        camera->flags |= OF_DEAD;
        DeathCameraHandle = -1;
        ViewerObject = PlayerObject;
    }
    if (Object *camera = object_FromHandle(ChaseCamera)) {
        camera->flags |= OF_DEAD;
        ViewerObject = PlayerObject;
    }
    ChaseCamera = -1;
    hud_ResetMessages();
    bsp_FreeAtLevelEnd();
    LevelRunning = false;
    Current_mission.level_script_loaded = false;
}

// Objects go first, because they refer to the models and textures freed after them. The renderer's
// own copies are flushed last.
void gameseq_FreeLevelData() {
    trace_Record("gameseq_FreeLevelData");
    object_RemoveAllAtExit();
    for (int i = 0; i < MAX_TEXTURES; i++) {
        const TextureInfo &t = GameTextures[i];
        // An animated texture's image is a clip number; freeing it as a bitmap would hit an
        // unrelated one.
        if (!t.used || (t.flags & TF_ANIMATED)) continue;
        gametexture_FreeBumpmap(i);
        if (t.image > 0) bitmap_FreePixels(t.image);
    }
    for (int m = 0; m < MAX_POLY_MODELS; m++)
        if (PolyModels[m].used) polymodel_FreeData(m);
    // Goes by the records in use and not by a list of what this level loaded, so every sample is
    // dropped and the next level loads its own.
    for (int i = 0; i < MAX_SOUNDS; i++)
        if (Sounds[i].used) sound_DropWaveData(Sounds[i].sample_index);
    renderer_FlushTextures();
}

// Wraps each request in the same steps: a frame callback for the menus, controls suspended and, in
// a single game, time stopped. A network game keeps its time running, since the other players
// don't wait.
void gameseq_HandleRequest() {
    trace_Record("gameseq_HandleRequest");
    // Read once at the start, because serving the request may leave the network game; asking again
    // would resume time that was never suspended.
    bool single = !Multiplayer();
    newui_SetFrameCallback(gameseq_FrameBehindMenu);
    newui_PictureAlpha = 0xE2;
    controls_Suspend();
    serialout_SendGameState(1);
    UiCloseRequest = false;
    if (single) {
        game_SuspendTime();
        music_Continue();
    }

    ServeRequest(GameRequest);

    if (single) game_ResumeTime();
    controls_Resume();
    newui_SetFrameCallback(nullptr);
    // Cleared only after serving. Until then game_ProcessKeys refuses keys, which leaves them to
    // the menu, and a request made meanwhile is dropped here.
    GameRequest = GAMEREQ_NONE;
    newui_PictureAlpha = 0xC0;
    RedrawFrames = 4;
}

// Menus call this while they are open, so the game is still drawn behind them, and in a network
// game it also moves on. Setting SeqStatePrevious makes such a frame count as a turn.
void gameseq_FrameBehindMenu() {
    game_RunFrame();
    SeqStatePrevious = SeqState;
}
