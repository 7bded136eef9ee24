#include "net/multidll.h"

#include <cstdio>
#include <cstring>

#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "core/modules/module.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "core/gamestate.h"
#include "net/clientjoin.h"
#include "net/dedicated.h"
#include "net/discovery.h"
#include "net/download/missiondl.h"
#include "net/gamedll.h"
#include "net/gamerelay.h"
#include "net/moduledialog.h"
#include "net/multi.h"
#include "net/multiui.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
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
char LastRequested[64] = {};
ModuleLibrary Library;
DLLMultiInitFn MultiInit = nullptr;
DLLMultiCallFn MultiCall = nullptr;
DLLMultiCloseFn MultiClose = nullptr;
DLLMultiScoreEventFn MultiScore = nullptr;
char PasswordPath[DDIO_MAX_PATH] = {};
bool PasswordPathSet = false;
// Variables the table hands out by address, refreshed when it is filled.
bool UdpOpen = false, IpxOpen = false;

int ApiTryToJoin(const NetworkAddress *server) {
    return multi_TryToJoin(server) ? 1 : 0;
}
void ApiStartServer(int ignored, const char *moduleName, int teams) {
    multi_StartServer(ignored != 0, moduleName, teams);
}
int ApiParseMission(const char *file) {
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

void StorePassword(const char *password) {
    const char *path = multidll_TrackerPasswordPath();
    if (!path[0]) return;
    char fresh[DDIO_MAX_PATH + 8];
    std::snprintf(fresh, sizeof fresh, "%s.new", path);
    plat_RemoveFile(fresh);
    if (plat_WritePrivateFile(fresh, password, std::strlen(password)) && !plat_ReplaceFile(fresh, path))
        plat_RemoveFile(fresh);
}
} // namespace

const char *multidll_TrackerPasswordPath() {
    if (!PasswordPathSet) {
        PasswordPath[0] = 0;
        const char *settings = settings_FilePath();
        const char *slash = settings ? std::strrchr(settings, '/') : nullptr;
        if (slash && static_cast<size_t>(slash - settings) + 18 < sizeof PasswordPath)
            std::snprintf(PasswordPath, sizeof PasswordPath, "%.*s/trackerpassword",
                          static_cast<int>(slash - settings), settings);
    }
    return PasswordPath;
}

void multidll_SetTrackerPasswordPath(const char *path) {
    PasswordPathSet = path != nullptr;
    std::snprintf(PasswordPath, sizeof PasswordPath, "%s", path ? path : "");
}

bool multidll_ReadTrackerPassword(char *out, int size) {
    if (!out || size <= 0) return false;
    out[0] = 0;
    const char *path = multidll_TrackerPasswordPath();
    if (!path[0]) return false;
    std::FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    size_t got = std::fread(out, 1, static_cast<size_t>(size - 1), file);
    std::fclose(file);
    out[got] = 0;
    return got > 0;
}

bool multidll_Load(const char *name) {
    trace_Record("multidll_Load");
    std::snprintf(LastRequested, sizeof LastRequested, "%s", name ? name : "");
    multi_DrainPackets();
    multidll_Unload();
    if (!gamedll_OpenModuleFile("online", name, ".h3c", &Library)) return false;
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
        dll_TakeError();
        multidll_Unload();
        return false;
    }
    if (OnlineLoginName[0] && GameSettings)
        GameSettings->WriteText("TrackerLogin", OnlineLoginName,
                                static_cast<int>(strnlen(OnlineLoginName, sizeof OnlineLoginName - 1)) + 1);
    if (OnlinePassword[0]) StorePassword(OnlinePassword);
    if (!DedicatedServer) std::snprintf(OnlineLobbyName, sizeof OnlineLobbyName, "global");
    MultiInit(multidll_FillApiTable);
    if (ScoreReporting) {
        MultiScore = reinterpret_cast<DLLMultiScoreEventFn>(
            dll_LookupSymbol(&Library.handle, H3_ENTRY_MULTI_SCORE, 8));
        if (!MultiScore) {
            dll_TakeError();
            ScoreReporting = false;
        }
    }
    return true;
}

const char *multidll_LastRequested() {
    return LastRequested;
}

bool multidll_Loaded() {
    return Library.handle.module != nullptr;
}

void multidll_Unload() {
    trace_Record("multidll_Unload");
    if (!Library.handle.module) return;
    if (MultiClose) MultiClose();
    MultiInit = nullptr;
    MultiCall = nullptr;
    MultiClose = nullptr;
    MultiScore = nullptr;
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
    if (slot < 0 || slot >= H3_MAX_NET_PLAYERS) return;
    OnlinePlayerRow &row = OnlinePlayers[slot];
    std::snprintf(row.id, sizeof row.id, "%s", id ? id : "");
    std::snprintf(row.callsign, sizeof row.callsign, "%s", callsign ? callsign : "");
}

namespace {
// Events 9 and 10 are considered once in the life of the program, whatever games follow.
bool ScoreOnceDone = false;

bool ScoreSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}
// A callsign as the records carry it: 20 bytes, always terminated.
void CopyCallsign(char (&out)[20], int slot) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, Players[slot].callsign, sizeof out - 1);
}
// A command-line text as the event carries it; the module is handed a buffer of its own.
void SendArgument(int event, const char *option) {
    int at = args_Find(option);
    if (!at) return;
    char text[MAX_ARG_LENGTH + 1];
    std::snprintf(text, sizeof text, "%s", args_Value(at + 1));
    multidll_SendScoreEvent(event, text);
}
} // namespace

bool multidll_ScoreReportingOff() {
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
    std::memset(&list, 0, sizeof list);
    int n = 0;
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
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

void **multidll_FillApiTable(void **table) {
    if (!table) return table;
    for (int i = 7; i <= 117; i++)
        table[i] = gamedll_Trap(i);
    table[CAPI_Objects] = Objects;
    table[CAPI_Rooms] = Rooms;
    table[CAPI_TerrainCells] = TerrainCells;
    table[CAPI_Players] = player_ModuleTable();
    table[CAPI_NetGame] = Netgame;
    table[CAPI_NetPlayers] = NetPlayers;
    table[CAPI_Ships] = Ships;
    table[CAPI_timer_Seconds] = reinterpret_cast<void *>(ApiTimerSeconds);
    table[CAPI_multi_TryToJoin] = reinterpret_cast<void *>(ApiTryToJoin);
    table[CAPI_multi_ResetPlayerTable] = reinterpret_cast<void *>(multi_ResetPlayerTable);
    table[CAPI_multi_StartServer] = reinterpret_cast<void *>(ApiStartServer);
    table[CAPI_nw_InetAddr] = reinterpret_cast<void *>(nw_InetAddr);
    table[CAPI_None50] = nullptr;
    table[CAPI_mem_AllocTracked] = reinterpret_cast<void *>(mem_AllocTracked);
    table[CAPI_mem_FreeTracked] = reinterpret_cast<void *>(mem_FreeTracked);
    table[CAPI_dedicated_PrintF] = reinterpret_cast<void *>(dedicated_PrintF);
    table[CAPI_multi_RequestGameList] = reinterpret_cast<void *>(multi_RequestGameList);
    table[CAPI_multi_RequestGameInfo] = reinterpret_cast<void *>(multi_RequestGameInfo);
    table[CAPI_multi_RequestGameListIpx] = reinterpret_cast<void *>(multi_RequestGameListIpx);
    table[CAPI_multi_PruneGameList] = reinterpret_cast<void *>(multi_PruneGameList);
    table[CAPI_multi_RankIndex] = reinterpret_cast<void *>(multi_RankIndex);
    table[CAPI_multi_LoadNetgameMission] = reinterpret_cast<void *>(multi_LoadNetgameMission);
    table[CAPI_missiondl_CheckMission] = reinterpret_cast<void *>(missiondl_CheckMission);
    table[CAPI_missiondl_CheckGameModule] = reinterpret_cast<void *>(missiondl_CheckGameModule);
    moduledialog_FillConnectionTable(table);
    multiui_FillConnectionTable(table);
    table[CAPI_mission_ParseMsn] = reinterpret_cast<void *>(ApiParseMission);
    table[CAPI_mission_DisplayName] = reinterpret_cast<void *>(mission_DisplayName);
    table[CAPI_ddio_JoinPath] = reinterpret_cast<void *>(ddio_JoinPath);
    table[CAPI_ddio_ListFirst] = reinterpret_cast<void *>(ApiListFirst);
    table[CAPI_ddio_ListNext] = reinterpret_cast<void *>(ApiListNext);
    table[CAPI_ddio_ListEnd] = reinterpret_cast<void *>(ddio_ListEnd);
    UdpOpen = nw_UdpSocketOpen();
    IpxOpen = nw_IpxSocketOpen();
    for (int i = 207; i <= 238; i++)
        table[i] = nullptr;
    table[CAPI_LocalSlot] = &LocalPlayer;
    table[CAPI_OnlineIdentity] = OnlineIdentity;
    table[CAPI_OnlineServiceFlag] = &Multi->onlineService;
    table[CAPI_GameModeFlags] = &GameModeFlags;
    table[CAPI_BaseDirectory] = BaseDirectory;
    table[CAPI_ModuleAnswer] = &MultiModuleGoAhead;
    table[CAPI_OnlinePlayerTable] = OnlinePlayers;
    table[CAPI_GameListCount] = &GameListCount;
    table[CAPI_GameList] = GameList;
    table[CAPI_GameListChanged] = &GameListChanged;
    table[CAPI_newui_PictureAlpha] = &newui_PictureAlpha;
    for (int i = 0; i < 4; i++)
        table[CAPI_ModuleInfoLine1 + i] = ModuleInfoLines[i];
    table[CAPI_OnlineLoginName] = OnlineLoginName;
    table[CAPI_OnlinePassword] = OnlinePassword;
    table[CAPI_AutoConnectAddress] = AutoConnectAddress;
    table[CAPI_AutoConnectPort] = AutoConnectPort;
    table[CAPI_DedicatedServerFlag] = &DedicatedServer;
    table[CAPI_UdpSocketOpen] = &UdpOpen;
    table[CAPI_IpxSocketOpen] = &IpxOpen;
    table[CAPI_NetworkPort] = reinterpret_cast<void *>(static_cast<uintptr_t>(nw_GamePort()));
    table[CAPI_OnlineLobbyName] = OnlineLobbyName;
    table[CAPI_ScoreReporting] = &ScoreReporting;
    return table;
}
