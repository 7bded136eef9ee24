/*
 * Loads one connection module at a time, hands it a table of engine functions and variables, and
 * passes events to it. multidll_Load unloads the module before it, looks up the entry points and
 * calls the module's init with multidll_FillApiTable, through which the module gets its table. The
 * library, the entry pointers and ScoreReporting are shared by the load, unload and call
 * functions, and the pointers mean something only between a load and the next unload. Score events
 * pass two gates: multidll_ScoreReportingOff looks at the game mode and the module's flag, and
 * multidll_SendScoreEvent at whether the entry was found.
 */
#include "net/multidll.h"

#include <cstdio>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/modules/module.h"
#include "core/trace.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuiwindow.h"
#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "core/gamecalls.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "net/clientjoin.h"
#include "net/dedicated.h"
#include "net/directplay/directplay.h"
#include "net/discovery.h"
#include "net/download/missiondl.h"
#include "net/gamedll.h"
#include "net/gamedllapi.h"
#include "net/gamerelay.h"
#include "net/moduledialog.h"
#include "net/multi.h"
#include "net/multiui.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "audio/music/music.h"
#include "mission/mission.h"
#include "net/server.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "platform/atomicfile.h"
#include "platform/privatefiles.h"
#include "platform/settings.h"
#include "world/room.h"
#include "world/terrain.h"

int MultiModuleGoAhead = 0;
bool ScoreReporting = false;
char OnlineIdentity[ONLINE_TEXT_SIZE] = {};
char ModuleInfoLines[4][MODULE_INFO_LINE_SIZE] = {};
OnlinePlayerRow OnlinePlayers[H3_MAX_NET_PLAYERS] = {};

namespace {
// Written before the load is attempted, so it also names a module that failed to load. Longer
// names are cut to 63 characters.
char LastRequested[64] = {};
// A non-null handle.module is the one test for "a module is loaded" used throughout.
ModuleLibrary Library;
// These four point into the loaded library, so multidll_Unload clears them before it closes that
// library. MultiScore may stay null while a module is loaded; the other three may not.
DLLMultiInitFn MultiInit = nullptr;
DLLMultiCallFn MultiCall = nullptr;
DLLMultiCloseFn MultiClose = nullptr;
DLLMultiScoreEventFn MultiScore = nullptr;
char PasswordPath[DDIO_MAX_PATH] = {};
// True while PasswordPath was named by multidll_SetTrackerPasswordPath; false makes
// multidll_TrackerPasswordPath work the path out again on each call.
bool PasswordPathSet = false;
// Variables the table hands out by address, refreshed when it is filled.
bool UdpOpen = false, IpxOpen = false;

// The connection modules' view of the engine's records and handles is the engine's own.
static_assert(sizeof(H3RendererState) == sizeof(RendererState) &&
              offsetof(H3RendererState, textureMode) == offsetof(RendererState, texture_mode) &&
              offsetof(H3RendererState, wrap) == offsetof(RendererState, wrap) &&
              offsetof(H3RendererState, constantAlpha) == offsetof(RendererState, constant_alpha) &&
              offsetof(H3RendererState, flatColor) == offsetof(RendererState, flat_color) &&
              offsetof(H3RendererState, clipLeft) == offsetof(RendererState, clip_left) &&
              offsetof(H3RendererState, screenWidth) == offsetof(RendererState, screen_width) &&
              offsetof(H3RendererState, screenHeight) == offsetof(RendererState, screen_height));
// ApiMultiplayerValue casts the module's summary straight to MissionSummary, so a field moved in
// one struct alone has to stop the build here.
static_assert(sizeof(H3MissionSummary) == sizeof(MissionSummary) &&
              offsetof(H3MissionSummary, description) == offsetof(MissionSummary, desc) &&
              offsetof(H3MissionSummary, multiplayer) == offsetof(MissionSummary, multi_allowed) &&
              offsetof(H3MissionSummary, levelCount) == offsetof(MissionSummary, num_levels) &&
              offsetof(H3MissionSummary, keywords) == offsetof(MissionSummary, keywords));
// The ApiDll adapters cast the module's handle pointer to DllHandle and the engine writes through
// it, so size and member position have to agree.
static_assert(sizeof(H3DllHandle) == sizeof(DllHandle) &&
              offsetof(H3DllHandle, module) == offsetof(DllHandle, module));
// DpSessions goes out as a bare array. The module steps through it with its own struct size and
// counts, so both have to equal the engine's.
static_assert(sizeof(H3DirectPlaySession) == sizeof(DpSession) &&
              offsetof(H3DirectPlaySession, name) == offsetof(DpSession, name) &&
              H3_DIRECTPLAY_SESSIONS == DP_MAX_SESSIONS && H3_DIRECTPLAY_MODEMS == DP_MAX_MODEMS &&
              H3_DIRECTPLAY_NAME_SIZE == DP_NAME_SIZE);

// nw_AsyncGetHostByName goes into the table without an adapter, so nothing translates the lookup
// commands and their values must be the same on both sides.
static_assert(H3_LOOKUP_CANCEL == NW_LOOKUP_CANCEL && H3_LOOKUP_START == NW_LOOKUP_START &&
              H3_LOOKUP_POLL == NW_LOOKUP_POLL);

// A function slot, checked against the type the module header declares for it.
template <class Declared, class F> void Put(void **table, int slot, F *function) {
    // The match must be exact: a function that answers bool does not fit a slot declared to answer
    // int, which is why many engine functions go through the adapters below.
    static_assert(std::is_same_v<F *, Declared>, "the slot's function does not have the header's signature");
    // The type is lost from here on; a wrong function in a slot would show only when the module
    // calls it.
    table[slot] = reinterpret_cast<void *>(function);
}
// One name gives both the declared type and the slot number, so the two cannot drift apart. The
// macro expects a variable called table in the scope where it is used.
#define SLOT(name, function) Put<CAPI_##name##_Fn>(table, CAPI_##name, function)

// Adapters: C signatures for the engine functions that take C++ types or answer with bool.
int ApiTryToJoin(const NetworkAddress *server) {
    return multi_TryToJoin(server) ? 1 : 0;
}
void ApiStartServer(int ignored, const char *moduleName, int teams) {
    multi_StartServer(ignored != 0, moduleName, teams);
}
int ApiParseMission(const char *file) {
    // The conditional binds last: this reads as (file && parsed) ? 1 : 0, so a null file answers 0
    // without the parser being called. The other guarded adapters work the same way.
    return file && mission_ParseMsn(file) ? 1 : 0;
}
int ApiListFirst(const char *wildcard, char *name) {
    return wildcard && name && ddio_ListFirst(wildcard, name) ? 1 : 0;
}
int ApiListNext(char *name) {
    return name && ddio_ListNext(name) ? 1 : 0;
}
float ApiTimerSeconds() {
    return timer_Seconds();
}
int ApiShowMessage(const char *title, const char *text, int kind) {
    // Null texts become empty strings, so the dialog code gets a real string for both.
    return newui_ShowMessage(title ? title : "", text ? text : "", kind) ? 1 : 0;
}
int ApiLoadTableFile(const char *path, char ***table, int *count) {
    // Loading goes into locals first, so either out pointer may be null and the ones given are
    // written even when the load fails.
    char **loaded = nullptr;
    int n = 0;
    bool ok = loc_LoadTableFile(path, &loaded, &n);
    // With a table pointer the loaded table passes to the module, which can give it back through
    // the loc_FreeTableFile slot. Without one nobody could free it later, so it is freed here,
    // with the count still held in n.
    if (table)
        *table = loaded;
    else
        loc_FreeTableFile(loaded, n);
    if (count) *count = n;
    return ok ? 1 : 0;
}
int ApiSetScreenMode(int mode, int force) {
    // Read before the change, because the module gets the former mode as its answer, for instance
    // to restore it afterwards.
    int before = Game.screenMode();
    Game.setScreenMode(mode, force != 0);
    return before;
}
void ApiRendererState(H3RendererState *state) {
    // The cast relies on the layout checks at the top of this namespace; the engine fills the
    // module's struct directly.
    if (state) renderer_GetState(reinterpret_cast<RendererState *>(state));
}
int ApiAllowShip(int slot, const char *shipName, int allow) {
    return shipName && player_AllowShip(slot, shipName, allow != 0) ? 1 : 0;
}
int ApiShipIndexAllowed(int slot, int ship) {
    return player_IsShipIndexAllowed(slot, ship) ? 1 : 0;
}
int ApiMultiplayerValue(const H3MissionSummary *summary) {
    // Unlike most adapters this one passes the pointer on unchecked and returns the engine's
    // number as it is, not cut down to 0 or 1.
    return mission_MultiplayerValue(reinterpret_cast<const MissionSummary *>(summary));
}
int ApiDpInit(const char *connectionName, const void *addressElements, int elementCount) {
    return dp_Init(connectionName, addressElements, elementCount) ? 1 : 0;
}
int ApiDpGetModemNames(char *buffer, int *size) {
    return dp_GetModemNames(buffer, size) ? 1 : 0;
}
int ApiDpCreateSession(const char *sessionName) {
    return dp_CreateSession(sessionName) ? 1 : 0;
}
int ApiDllClose(H3DllHandle *handle) {
    return dll_Close(reinterpret_cast<DllHandle *>(handle)) ? 1 : 0;
}
void *ApiDllLookupSymbol(H3DllHandle *handle, const char *name, int paramBytes) {
    return name ? dll_LookupSymbol(reinterpret_cast<DllHandle *>(handle), name, paramBytes) : nullptr;
}
int ApiDllOpen(H3DllHandle *handle, const char *path, int reserved) {
    return handle && path && dll_Open(reinterpret_cast<DllHandle *>(handle), path, reserved) ? 1 : 0;
}
// The pilot's name into the module's buffer of the size it gives, cut to fit.
void ApiPilotName(char *out, int size) {
    if (!out || size <= 0) return;
    // The engine's function is told no size, so it writes into a buffer made for the longest pilot
    // name, and only the copy below is held to the module's size. With size 4, "Alpha" arrives as
    // "Alp" and a terminator.
    char name[PILOT_NAME_LENGTH + 1] = "";
    pilot_CurrentPilotName(name);
    std::snprintf(out, static_cast<size_t>(size), "%s", name);
}
// The handler type is the module's: the same C function type as the engine's.
static_assert(std::is_same_v<H3PacketHandler, PacketHandler>);

// Replaces the stored password by writing a new file beside the old one and moving it into place,
// so the old password stays readable until the new one is complete. Does nothing when no path can
// be found.
void StorePassword(const char *password) {
    const char *path = multidll_TrackerPasswordPath();
    if (!path[0]) return;
    // The path fills at most DDIO_MAX_PATH bytes with its terminator, and ".new" adds four, so the
    // eight spare bytes rule out a cut name.
    char fresh[DDIO_MAX_PATH + 8];
    std::snprintf(fresh, sizeof fresh, "%s.new", path);
    // A .new file left behind by an earlier attempt goes first, so the write does not start on top
    // of it.
    plat_RemoveFile(fresh);
    // The replace is tried only after a complete write. If the replace fails, the new file is
    // removed so that no second copy of the password stays on disk.
    if (plat_WritePrivateFile(fresh, password, std::strlen(password)) && !plat_ReplaceFile(fresh, path))
        plat_RemoveFile(fresh);
}
} // namespace

// Answers the path named by multidll_SetTrackerPasswordPath, or else one derived from the settings
// file. It returns the shared buffer, whose text a later call may change.
const char *multidll_TrackerPasswordPath() {
    if (!PasswordPathSet) {
        // Emptied first, so that no settings path, a path without a slash or one that is too long
        // all end as an empty string, which the callers take as "nowhere to store".
        PasswordPath[0] = 0;
        const char *settings = settings_FilePath();
        const char *slash = settings ? std::strrchr(settings, '/') : nullptr;
        // The added name takes 16 characters with its slash and one byte for the terminator; the
        // test asks for slightly more than these 17. A settings path "cfg/game.ini" has its slash
        // at 3, so three characters are kept and the result is "cfg/trackerpassword".
        if (slash && static_cast<size_t>(slash - settings) + 18 < sizeof PasswordPath)
            std::snprintf(PasswordPath, sizeof PasswordPath, "%.*s/trackerpassword",
                          static_cast<int>(slash - settings), settings);
    }
    return PasswordPath;
}

void multidll_SetTrackerPasswordPath(const char *path) {
    // An empty string is not the same as null: it counts as set and leaves the path empty, which
    // turns storing and reading off. Null only brings back the derived path.
    PasswordPathSet = path != nullptr;
    std::snprintf(PasswordPath, sizeof PasswordPath, "%s", path ? path : "");
}

bool multidll_ReadTrackerPassword(char *out, int size) {
    if (!out || size <= 0) return false;
    // Every failure after this point leaves out as an empty string.
    out[0] = 0;
    const char *path = multidll_TrackerPasswordPath();
    if (!path[0]) return false;
    std::FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    // One byte is kept back for the terminator, so a longer password is cut to size - 1 bytes. The
    // bytes are taken as stored, with no trimming of line ends.
    size_t got = std::fread(out, 1, static_cast<size_t>(size - 1), file);
    std::fclose(file);
    out[got] = 0;
    // An empty file counts as no password, and so does a size of 1, which leaves no room to read
    // anything.
    return got > 0;
}

// The order matters: pending packets are drained and the old module closed before the new file is
// opened, since both use the same Library. On false no module entry is left set.
bool multidll_Load(const char *name) {
    trace_Record("multidll_Load");
    std::snprintf(LastRequested, sizeof LastRequested, "%s", name ? name : "");
    multi_DrainPackets();
    multidll_Unload();
    if (!gamedll_OpenModuleFile("online", name, ".h3c", &Library)) return false;
    // Each lookup runs only if the one before it succeeded, so a non-null MultiClose proves that
    // all three entries were found and is the only one that needs testing.
    MultiInit = reinterpret_cast<DLLMultiInitFn>(dll_LookupSymbol(&Library.handle, H3_ENTRY_MULTI_INIT, 4));
    MultiCall =
        MultiInit
            ? reinterpret_cast<DLLMultiCallFn>(dll_LookupSymbol(&Library.handle, H3_ENTRY_MULTI_CALL, 4))
            : nullptr;
    MultiClose =
        MultiCall
            ? reinterpret_cast<DLLMultiCloseFn>(dll_LookupSymbol(&Library.handle, H3_ENTRY_MULTI_CLOSE, 0))
            : nullptr;
    if (!MultiClose) {
        // The failed lookup's error is taken here, so that it is not left for a later caller of
        // dll_TakeError.
        dll_TakeError();
        // MultiClose is null at this point, so the unload closes the file without calling into a
        // module that was never initialised.
        multidll_Unload();
        return false;
    }
    // The length handed over counts the terminator: a five-letter login gives 6. The strnlen bound
    // keeps it within the array even if no terminator is found.
    if (OnlineLoginName[0] && GameSettings)
        GameSettings->WriteText("TrackerLogin", OnlineLoginName,
                                static_cast<int>(strnlen(OnlineLoginName, sizeof OnlineLoginName - 1)) + 1);
    // An empty password leaves the stored one alone; it does not erase it.
    if (OnlinePassword[0]) StorePassword(OnlinePassword);
    // A dedicated server may have set the lobby name from its own configuration, so it is left
    // alone there.
    if (!DedicatedServer) std::snprintf(OnlineLobbyName, sizeof OnlineLobbyName, "global");
    // The module receives the filling function, not a finished table, and hands in its own table
    // to be filled. Login, password and lobby name are settled before this, since the table
    // exposes their buffers.
    MultiInit(multidll_FillApiTable);
    // The unload above cleared the flag, so if it is true here it was set since then, which the
    // module can do through its table during init. The score entry is looked up at this point
    // only; a flag set later finds MultiScore null and its events go nowhere.
    if (ScoreReporting) {
        MultiScore = reinterpret_cast<DLLMultiScoreEventFn>(
            dll_LookupSymbol(&Library.handle, H3_ENTRY_MULTI_SCORE, 8));
        if (!MultiScore) {
            dll_TakeError();
            // Without the entry the flag would promise events that cannot be delivered, so it is
            // switched off and the builders stop early. The module itself stays loaded.
            ScoreReporting = false;
        }
    }
    return true;
}

const char *multidll_LastRequested() {
    return LastRequested;
}

DllHandle *multidll_Library() {
    return &Library.handle;
}

bool multidll_Loaded() {
    return Library.handle.module != nullptr;
}

void multidll_Unload() {
    trace_Record("multidll_Unload");
    // Makes a repeated unload, or one before any load, do nothing.
    if (!Library.handle.module) return;
    // The module's own close must run while its code is still mapped, so it comes before the
    // library is closed.
    if (MultiClose) MultiClose();
    MultiInit = nullptr;
    MultiCall = nullptr;
    MultiClose = nullptr;
    MultiScore = nullptr;
    // The next module has to ask for score events itself; the choice does not carry over.
    ScoreReporting = false;
    gamedll_CloseModuleFile(&Library);
}

int multidll_Call(int event) {
    trace_Record("multidll_Call");
    if (!Library.handle.module || !MultiCall) return 0;
    return MultiCall(event);
}

int multidll_SendScoreEvent(int event, void *data) {
    if (!Library.handle.module || !MultiScore) return 0;
    return MultiScore(event, data);
}

void multidll_NoteOnlinePlayer(int slot, const char *id, const char *callsign) {
    // The slot may come from outside the engine's own loops, so it is checked before it indexes
    // the table.
    if (slot < 0 || slot >= H3_MAX_NET_PLAYERS) return;
    OnlinePlayerRow &row = OnlinePlayers[slot];
    std::snprintf(row.id, sizeof row.id, "%s", id ? id : "");
    std::snprintf(row.callsign, sizeof row.callsign, "%s", callsign ? callsign : "");
}

namespace {
// Events 9 and 10 are considered once in the life of the program, whatever games follow.
bool ScoreOnceDone = false;

// CopyCallsign indexes Players without a check of its own, so the score builders that take a slot
// ask this first.
bool ScoreSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}
// A callsign as the records carry it: 20 bytes, always terminated.
void CopyCallsign(char (&out)[20], int slot) {
    std::memset(out, 0, sizeof out);
    // Copies 19 bytes whatever they hold; the twentieth stays zero from the memset, so a call sign
    // that fills the field is still terminated.
    std::memcpy(out, Players[slot].callsign, sizeof out - 1);
}
// A command-line text as the event carries it; the module is handed a buffer of its own.
void SendArgument(int event, const char *option) {
    // Index 0 means the option was not given, and then no event is sent. The option's value is the
    // argument right after it.
    int at = args_Find(option);
    if (!at) return;
    char text[MAX_ARG_LENGTH + 1];
    std::snprintf(text, sizeof text, "%s", args_Value(at + 1));
    // The buffer lives only for this call, so the module has to copy the text if it wants to keep
    // it.
    multidll_SendScoreEvent(event, text);
}
} // namespace

bool multidll_ScoreReportingOff() {
    // Looks only at the mode and the flag; whether the entry exists is left to
    // multidll_SendScoreEvent.
    return !(GameModeFlags & GM_MULTI) || !ScoreReporting;
}

void multidll_ScoreKill(int killer, int victim) {
    trace_Record("multidll_ScoreKill");
    if (multidll_ScoreReportingOff() || !ScoreSlot(killer) || !ScoreSlot(victim)) return;
    ScoreKillRecord record;
    CopyCallsign(record.killer, killer);
    CopyCallsign(record.victim, victim);
    multidll_SendScoreEvent(H3_SCORE_KILL, &record);
}

void multidll_ScorePlayerJoined(int slot) {
    trace_Record("multidll_ScorePlayerJoined");
    if (multidll_ScoreReportingOff() || !ScoreSlot(slot)) return;
    char callsign[20];
    CopyCallsign(callsign, slot);
    multidll_SendScoreEvent(H3_SCORE_JOINED, callsign);
}

void multidll_ScorePlayerLeft(int slot) {
    trace_Record("multidll_ScorePlayerLeft");
    if (multidll_ScoreReportingOff() || !ScoreSlot(slot)) return;
    char callsign[20];
    CopyCallsign(callsign, slot);
    multidll_SendScoreEvent(H3_SCORE_LEFT, callsign);
}

void multidll_ScorePlayerList() {
    trace_Record("multidll_ScorePlayerList");
    if (multidll_ScoreReportingOff()) return;
    ScorePlayerList list;
    // Rows past the count go to the module as zeros, not as leftover stack bytes.
    std::memset(&list, 0, sizeof list);
    int n = 0;
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        // Slots without a call sign are skipped and the rows close up: with call signs in slots 0
        // and 2 only, they land in rows 0 and 1 and count is 2. The row number is therefore not
        // the slot number.
        if (!Players[slot].callsign[0]) continue;
        CopyCallsign(list.callsigns[n], slot);
        list.deaths[n] = Players[slot].deaths;
        list.kills[n] = Players[slot].kills;
        n++;
    }
    list.count = n;
    multidll_SendScoreEvent(H3_SCORE_PLAYER_LIST, &list);
}

void multidll_ScoreFrame() {
    if (multidll_ScoreReportingOff()) return;
    if (!ScoreOnceDone) {
        // Set even if neither option is on the command line, so the arguments are searched only
        // once. Frames with reporting off return earlier and do not use up this one chance.
        ScoreOnceDone = true;
        SendArgument(H3_SCORE_SERVER, "-scoreserver");
        SendArgument(H3_SCORE_GAME_ID, "-gameid");
    }
    multidll_SendScoreEvent(H3_SCORE_FRAME, nullptr);
}

void multidll_ResetScoreEvents() {
    ScoreOnceDone = false;
}

bool multidll_OnlineService() {
    return Multi->onlineService;
}

// Passed to the module's init as a callback. Most data slots hold addresses, so the module reads
// and writes the engine's live variables; the pointers themselves are those current at the time of
// the call.
void **multidll_FillApiTable(void **table) {
    if (!table) return table;
    table[CAPI_Objects] = Objects;
    table[CAPI_Rooms] = Rooms;
    table[CAPI_TerrainCells] = TerrainCells;
    table[CAPI_Players] = player_ModuleTable();
    table[CAPI_NetGame] = Netgame;
    table[CAPI_NetPlayers] = NetPlayers;
    table[CAPI_Ships] = Ships;
    moduledialog_FillConnectionTable(table);
    multiui_FillConnectionTable(table);
    SLOT(gamedll_ApiWriteSettingData, gamedll_ApiWriteSettingData);
    SLOT(gamedll_ApiReadSetting, gamedll_ApiReadSetting);
    SLOT(newui_ModalLoop, newui_ModalLoop);
    SLOT(newui_ShowMessage, ApiShowMessage);
    SLOT(util_EmptyFunction, util_EmptyMethod);
    SLOT(loc_FreeTableFile, loc_FreeTableFile);
    SLOT(loc_LoadTableFile, ApiLoadTableFile);
    SLOT(game_SetScreenMode, ApiSetScreenMode);
    SLOT(timer_Seconds, ApiTimerSeconds);
    SLOT(multi_TryToJoin, ApiTryToJoin);
    SLOT(multi_ResetPlayerTable, multi_ResetPlayerTable);
    SLOT(renderer_GetState, ApiRendererState);
    SLOT(mission_ParseMsn, ApiParseMission);
    SLOT(ddio_JoinPath, ddio_JoinPath);
    SLOT(ddio_ListFirst, ApiListFirst);
    SLOT(ddio_ListEnd, ddio_ListEnd);
    SLOT(ddio_ListNext, ApiListNext);
    SLOT(multi_StartServer, ApiStartServer);
    SLOT(mission_InfoScreen, mission_InfoScreen);
    SLOT(multi_RequestGameList, multi_RequestGameList);
    SLOT(nw_InetAddr, nw_InetAddr);
    // Set to null on purpose, so the slot does not keep whatever the caller's table held before.
    table[CAPI_None50] = nullptr;
    SLOT(mission_DisplayName, mission_DisplayName);
    SLOT(mem_AllocTracked, mem_AllocTracked);
    SLOT(mem_FreeTracked, mem_FreeTracked);
    SLOT(multi_RequestGameInfo, multi_RequestGameInfo);
    SLOT(multi_RequestGameListIpx, multi_RequestGameListIpx);
    SLOT(player_AllowShip, ApiAllowShip);
    SLOT(player_IsShipIndexAllowed, ApiShipIndexAllowed);
    SLOT(dp_Init, ApiDpInit);
    SLOT(dp_EnumSessions, dp_EnumSessions);
    SLOT(dp_GetModemNames, ApiDpGetModemNames);
    SLOT(gamedll_ApiWriteSettingInt, gamedll_ApiWriteSettingInt);
    SLOT(game_SaveScreenshot, Game.saveScreenshot);
    SLOT(mission_MultiplayerValue, ApiMultiplayerValue);
    SLOT(grtext_TextWidth, grtext_TextWidth);
    SLOT(dp_CreateSession, ApiDpCreateSession);
    SLOT(dp_Close, dp_Close);
    SLOT(nw_AsyncGetHostByName, nw_AsyncGetHostByName);
    SLOT(dedicated_PrintF, dedicated_PrintF);
    SLOT(nw_GetConnectionSpeed, nw_GetConnectionSpeed);
    SLOT(nw_ReceivePackets, nw_ReceivePackets);
    SLOT(nw_SendPacket, nw_SendPacket);
    SLOT(nw_UnregisterHandler, nw_UnregisterHandler);
    SLOT(nw_RegisterHandler, nw_RegisterHandler);
    SLOT(missiondl_CheckMission, missiondl_CheckMission);
    SLOT(dll_Close, ApiDllClose);
    SLOT(dll_TakeError, dll_TakeError);
    SLOT(dll_LookupSymbol, ApiDllLookupSymbol);
    SLOT(dll_Open, ApiDllOpen);
    SLOT(pilot_CurrentPilotName, ApiPilotName);
    SLOT(multi_PruneGameList, multi_PruneGameList);
    SLOT(multi_LoadNetgameMission, multi_LoadNetgameMission);
    SLOT(multi_RankIndex, gamedll_ApiRankIndex);
    SLOT(missiondl_CheckGameModule, missiondl_CheckGameModule);
    // The socket states are answered by functions, and the table needs addresses, so they are
    // copied into variables here. They stay as they were at this fill until the table is filled
    // again.
    UdpOpen = nw_UdpSocketOpen();
    IpxOpen = nw_IpxSocketOpen();
    table[CAPI_LocalSlot] = &LocalPlayer;
    table[CAPI_OnlineIdentity] = OnlineIdentity;
    table[CAPI_OnlineServiceFlag] = &Multi->onlineService;
    table[CAPI_GameModeFlags] = &GameModeFlags;
    table[CAPI_None211] = nullptr;
    table[CAPI_BaseDirectory] = BaseDirectory;
    table[CAPI_ModuleAnswer] = &MultiModuleGoAhead;
    table[CAPI_OnlinePlayerTable] = OnlinePlayers;
    table[CAPI_GameListCount] = &GameListCount;
    table[CAPI_GameList] = GameList;
    table[CAPI_newui_PictureAlpha] = &newui_PictureAlpha;
    // The four info lines take four slots in a row, starting at CAPI_ModuleInfoLine1.
    for (int i = 0; i < 4; i++)
        table[CAPI_ModuleInfoLine1 + i] = ModuleInfoLines[i];
    table[CAPI_OnlineLoginName] = OnlineLoginName;
    table[CAPI_OnlinePassword] = OnlinePassword;
    table[CAPI_AutoConnectAddress] = AutoConnectAddress;
    table[CAPI_AutoConnectPort] = AutoConnectPort;
    table[CAPI_DirectPlaySessionCount] = &DpSessionCount;
    table[CAPI_DirectPlaySessions] = DpSessions;
    table[CAPI_DirectPlayObject] = &DpObject;
    table[CAPI_DirectPlayMode] = nw_DirectPlayModeFlag();
    table[CAPI_DirectPlayModemNames] = DpModemNames;
    table[CAPI_DirectPlayModemCount] = &DpModemCount;
    table[CAPI_DedicatedServerFlag] = &DedicatedServer;
    table[CAPI_UdpSocketOpen] = &UdpOpen;
    table[CAPI_IpxSocketOpen] = &IpxOpen;
    // This slot carries the port number itself in the pointer's bits, not the address of a
    // variable, so the module must not dereference it.
    table[CAPI_NetworkPort] = reinterpret_cast<void *>(static_cast<uintptr_t>(nw_GamePort()));
    table[CAPI_GameListChanged] = &GameListChanged;
    table[CAPI_OnlineLobbyName] = OnlineLobbyName;
    table[CAPI_ScoreReporting] = &ScoreReporting;
    return table;
}
