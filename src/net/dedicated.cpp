/*
 * Runs a multiplayer server from a configuration file and from lines typed at a console. Both
 * sources end in dedicated_SetVar, which finds the row in Vars, checks that it may be set from
 * there, and hands the value to the setter for the row's kind. At startup dedicated_Init fills the
 * game record with defaults, applies the file over them and calls dedicated_StartGame, which loads
 * the connection module and the mission before it starts the server. After that dedicated_DoFrame
 * serves the remote consoles, the time limit and the local console. The settings live in Netgame
 * and in the globals below.
 */
#include "net/dedicated.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/app/appshell.h"
#include "core/args.h"
#include "core/cfile/keyword.h"
#include "core/console/dbgcon.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "core/trace.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "mission/mission.h"
#include "net/gamedll.h"
#include "net/gamerelay.h"
#include "net/joinmsgs.h"
#include "net/mpsfile.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/netrecords.h"
#include "net/remoteconsole.h"
#include "net/server.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "view/hudmessage.h"

char DedicatedMotd[DEDICATED_MOTD_SIZE] = {};
char OnlineLoginName[ONLINE_NAME_SIZE] = {};
char OnlinePassword[ONLINE_NAME_SIZE] = {};
char OnlineLobbyName[ONLINE_LOBBY_SIZE] = "global";
char DedicatedConsolePassword[CONSOLE_PASSWORD_SIZE] = {};
int DedicatedAllowRemoteConsole = 0;
int DedicatedRemoteConsolePort = 2092;
// The NumTeams row accepts 2 to 4, so a single team is played only when the configuration leaves
// that row out.
int DedicatedTeamCount = 1;
int DedicatedStartLevel = 1;
void (*DedicatedHudSend)(uint32_t color, const char *text, int target) = multi_SendHudMessage;

namespace {
// A dedicated server has no player of its own to list for the lobby.
const bool LobbyWired = (multi_SetLobbySkipsServer([] { return DedicatedServer; }), true);

constexpr int F = DVAR_FROM_FILE, C = DVAR_FROM_CONSOLE;
constexpr int LINE_SIZE = 255;

// Each value is the index of its row in Vars, so both lists must keep the same order and length.
// An entry added to one alone makes the names after it act on the wrong setting.
enum Var {
    V_PPS,
    V_TIME_LIMIT,
    V_KILL_GOAL,
    V_RESPAWN_TIME,
    V_GAME_NAME,
    V_MISSION_NAME,
    V_SCRIPT_NAME,
    V_CONNECTION_NAME,
    V_QUIT,
    V_END_LEVEL,
    V_MAX_PLAYERS,
    V_SAY,
    V_USE_SMOOTHING,
    V_SEND_ROT_VEL,
    V_MULTI_SETTINGS_FILE,
    V_DISALLOW_POWERUP,
    V_ALLOW_POWERUP,
    V_START_RT_LOG,
    V_STOP_RT_LOG,
    V_QMO_USERNAME,
    V_QMO_PASSWORD,
    V_BRIGHT_PLAYERS,
    V_PEER2PEER,
    V_ACCURATE_COLLISIONS,
    V_CONSOLE_PASSWORD,
    V_ALLOW_REMOTE_CONSOLE,
    V_REMOTE_CONSOLE_PORT,
    V_PERMISSABLE,
    V_NUM_TEAMS,
    V_QMO_HOSTING_LOBBY,
    V_RANDOMIZE_RESPAWN,
    V_ALLOW_MOUSELOOK,
    V_AUDIO_TAUNT_DELAY,
    V_SET_LEVEL,
    V_SET_DIFFICULTY,
    V_MOTD,
    V_REMOTE_CONSOLE_ADDRESS,
};

// One server variable. The setters read the range according to kind, and commands ignore it.
struct Row {
    const char *name;
    DedicatedVarKind kind;
    int minimum, maximum; // integers: the range, -1 -1 none; strings: the length with the terminator
    int flags;
};
// Indexed by Var and searched by name. Integers are held to the range and not refused: PPS 50
// becomes 20 and PPS 0 becomes 2. SetLevel has no range here because its upper limit depends on
// the mission, which is not yet loaded while the file is read.
const Row Vars[DEDICATED_VARS] = {
    {"PPS", DVAR_INT, 2, 20, F},
    {"TimeLimit", DVAR_INT, 0, 10000, F},
    {"KillGoal", DVAR_INT, 0, 10000, F},
    {"RespawnTime", DVAR_INT, 0, 10000, F},
    {"GameName", DVAR_STRING, 0, 32, F},
    {"MissionName", DVAR_STRING, 0, 32, F},
    {"Scriptname", DVAR_STRING, 0, 32, F},
    {"ConnectionName", DVAR_STRING, 0, 35, F},
    {"Quit", DVAR_COMMAND, 0, 0, C},
    {"EndLevel", DVAR_COMMAND, 0, 0, C},
    {"MaxPlayers", DVAR_INT, 2, 32, F},
    {"Say", DVAR_STRING, 0, 200, C},
    {"UseSmoothing", DVAR_INT, 0, 1, F},
    {"SendRotVel", DVAR_INT, 0, 1, F},
    {"MultiSettingsFile", DVAR_STRING, 0, 40, F},
    {"DisallowPowerup", DVAR_STRING, 0, 40, F | C},
    {"AllowPowerup", DVAR_STRING, 0, 40, F | C},
    {"StartRtLog", DVAR_COMMAND, 0, 0, C},
    {"StopRtLog", DVAR_COMMAND, 0, 0, C},
    {"QMOUsername", DVAR_STRING, 0, ONLINE_NAME_SIZE, F},
    {"QMOPassword", DVAR_STRING, 0, ONLINE_NAME_SIZE, F},
    {"BrightPlayers", DVAR_INT, -1, -1, F},
    {"Peer2Peer", DVAR_INT, -1, -1, F},
    {"AccurateCollisions", DVAR_INT, -1, -1, F},
    {"ConsolePassword", DVAR_STRING, 0, CONSOLE_PASSWORD_SIZE, F | C},
    {"AllowRemoteConsole", DVAR_INT, 0, 1, F},
    {"RemoteConsolePort", DVAR_INT, 1, 65535, F},
    {"Permissable", DVAR_INT, -1, -1, F},
    {"NumTeams", DVAR_INT, 2, 4, F},
    {"QMOHostingLobby", DVAR_STRING, 0, ONLINE_LOBBY_SIZE, F | C},
    {"RandomizeRespawn", DVAR_INT, -1, -1, F},
    {"AllowMouselook", DVAR_INT, -1, -1, F},
    {"AudioTauntDelay", DVAR_FLOAT, -1, -1, F},
    {"SetLevel", DVAR_INT, -1, -1, F | C},
    {"SetDifficulty", DVAR_INT, 0, 4, F},
    {"MOTD", DVAR_STRING, 0, DEDICATED_MOTD_SIZE, F},
    // The consoles speak clear text: they listen on this machine alone unless the operator names an address.
    {"RemoteConsoleAddress", DVAR_STRING, 0, REMOTE_CONSOLE_ADDRESS_SIZE, F},
};

// Row numbers also come from the keyword reader and from callers of the public setters, so each is
// checked before it indexes Vars.
bool ValidRow(int row) {
    return row >= 0 && row < DEDICATED_VARS;
}

// Changes the one flag and leaves the other bits of the game record as they are.
void SetFlag(uint32_t flag, bool on) {
    Netgame->flags = on ? Netgame->flags | flag : Netgame->flags & ~flag;
}

// The local player plays a level (join state 13).
bool Playing() {
    return LocalJoinState == JOIN_STATE_PLAYING;
}
// The server has been started and plays a level: a level to end exists.
bool ServerPlaying() {
    return Playing() && (NetPlayers[SERVER_PLAYER_SLOT].flags & NPF_CONNECTED);
}

// The string row's own store and its size; null for rows that only act.
char *StringTarget(int row, int *size) {
    switch (row) {
    case V_GAME_NAME:
        *size = sizeof Netgame->gameName;
        return Netgame->gameName;
    case V_MISSION_NAME:
        *size = sizeof Netgame->missionFile;
        return Netgame->missionFile;
    case V_SCRIPT_NAME:
        *size = sizeof Netgame->moduleName;
        return Netgame->moduleName;
    case V_CONNECTION_NAME:
        *size = sizeof Netgame->connectionName;
        return Netgame->connectionName;
    case V_QMO_USERNAME:
        *size = sizeof OnlineLoginName;
        return OnlineLoginName;
    case V_QMO_PASSWORD:
        *size = sizeof OnlinePassword;
        return OnlinePassword;
    case V_CONSOLE_PASSWORD:
        *size = sizeof DedicatedConsolePassword;
        return DedicatedConsolePassword;
    case V_QMO_HOSTING_LOBBY:
        *size = sizeof OnlineLobbyName;
        return OnlineLobbyName;
    case V_MOTD:
        *size = sizeof DedicatedMotd;
        return DedicatedMotd;
    case V_REMOTE_CONSOLE_ADDRESS:
        *size = sizeof DedicatedRemoteConsoleAddress;
        return DedicatedRemoteConsoleAddress;
    default:
        *size = 0;
        return nullptr;
    }
}

// The decimal number at the start of a text, held to the range of an int.
int Number(const char *text) {
    long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

void Print(int id) {
    dedicated_PrintF("%s\n", loc_StringById(id));
}
void PrintWith(int id, const char *text) {
    char line[512];
    dedicated_PrintF("%s\n", loc_Format(line, sizeof line, id, text));
}

// Sends a chat line in the server's name. The recipient stays -1 when the text names nobody, and
// that same -1 is then passed on as the target with the whole text as the message. When somebody
// is named, only the part after the name is sent, without its leading blanks.
void Say(const char *text) {
    int recipient = -1;
    const char *message = hud_FindMessageRecipient(text, &recipient);
    if (recipient == -1)
        message = text;
    else
        while (*message == ' ' || *message == '\t')
            message++;
    // A message text travels with a one-byte length and its terminator.
    char line[255];
    loc_Format(line, sizeof line, 117, Players[SERVER_PLAYER_SLOT].callsign, message);
    DedicatedHudSend(0x80FF, line, recipient);
}

// Sets whether an object may appear in multiplayer. A name that matches no object is ignored
// without a notice; otherwise the notice shows the object table's own spelling, not the typed one.
void PowerupPermission(const char *name, bool allowed) {
    int index = objinfo_IndexByName(name);
    if (index < 0 || index >= MAX_OBJECT_IDS) return;
    Object_info[index].multi_allowed = allowed ? 1 : 0;
    PrintWith(allowed ? 517 : 516, Object_info[index].name);
}

// Outlives the call that fills it: dedicated_LastCommand returns it later, and the game module's
// event data points straight at it.
char LastCommand[LINE_SIZE + 1];

// The keyword reader calls this for each keyword, so the numbers its ParseLine returns for known
// keywords are rows of Vars.
int FindVarForReader(const char *keyword) {
    return dedicated_FindVar(keyword);
}

} // namespace

int dedicated_CheckCommandLine() {
    int at = args_Find("-dedicated");
    if (at) DedicatedServer = true;
    return at;
}

bool DedicatedConfigRead = false;

bool dedicated_Init() {
    trace_Record("dedicated_Init");
    // Cleared before anything can fail, so a failed second start does not keep the result of an
    // earlier one.
    DedicatedConfigRead = false;
    int at = args_Find("-dedicated");
    if (!at) {
        Print(511);
        return false;
    }
    // The defaults must come before the file is read, since they would otherwise overwrite what it
    // sets.
    multi_SetDefaultNetgame();
    for (int i = 0; i < MAX_SHIPS; i++)
        if (Ships[i].used) player_AllowShip(-1, Ships[i].name, true);
    // The argument right after "-dedicated" is the configuration file's name; without one the
    // server does not start.
    const char *file = args_Value(at + 1);
    if (!file[0]) {
        Print(512);
        return false;
    }
    KeywordReader reader;
    if (!reader.Open(file, "[server config file]", FindVarForReader)) {
        Print(513);
        return false;
    }
    char value[LINE_SIZE + 1];
    while (reader.NextLine()) {
        // One line can hold several settings, so it is parsed until the reader reports it done or
        // to be skipped. Results that are not a row of the table are passed over and parsing goes
        // on.
        for (;;) {
            int row = reader.ParseLine(value, sizeof value);
            if (row == KW_LINE_DONE || row == KW_SKIP_LINE) break;
            if (ValidRow(row)) dedicated_SetVar(Vars[row].name, value, true);
        }
    }
    reader.Close();
    // Set before the game starts, so a caller that gets false can tell a bad file from a module or
    // mission that failed to load.
    DedicatedConfigRead = true;
    return dedicated_StartGame();
}

// The steps build on each other: the connection module must be ready, then the mission is parsed
// for its level count, then it is loaded with the game module, and only then does the server
// start. Each failure prints its own notice and returns at once, without undoing the earlier
// steps.
bool dedicated_StartGame() {
    trace_Record("dedicated_StartGame");
    const char *connection = Netgame->connectionName;
    if (!multidll_Load(connection)) {
        PrintWith(507, connection);
        return false;
    }
    // Cleared first, so that a nonzero value afterwards can only have been set during the call and
    // means the module is ready.
    MultiModuleGoAhead = 0;
    multidll_Call(7);
    if (!MultiModuleGoAhead) {
        PrintWith(505, connection);
        return false;
    }
    Print(506);
    text_FormatBounded(Netgame->missionTitle, sizeof Netgame->missionTitle, "%s",
                       mission_DisplayName(Netgame->missionFile));
    if (!mission_ParseMsn(Netgame->missionFile)) {
        PrintWith(508, Netgame->missionFile);
        return false;
    }
    PrintWith(509, Netgame->missionFile);
    // The first point at which the configured level can be checked against the mission. With
    // DedicatedStartLevel 7 and a mission of 5 levels the game starts at level 1.
    Current_mission.cur_level = DedicatedStartLevel <= Current_mission.num_levels ? DedicatedStartLevel : 1;
    // Returns the number of teams to start with, which is passed on to the server, or -1 when
    // loading failed.
    int teams = multi_LoadNetgameMission(Netgame->missionFile, Netgame->moduleName, DedicatedTeamCount);
    if (teams == -1) {
        Print(807);
        return false;
    }
    multi_StartServer(false, Netgame->moduleName, teams);
    // The server's slot gets a name from the string table, and Say puts this callsign with its
    // messages.
    text_FormatBounded(Players[SERVER_PLAYER_SLOT].callsign, sizeof Players[SERVER_PLAYER_SLOT].callsign,
                       "%s", loc_StringById(510));
    dedicated_OpenRemoteConsole(DedicatedRemoteConsolePort);
    return true;
}

int dedicated_FindVar(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < DEDICATED_VARS; i++)
        if (strcasecmp(name, Vars[i].name) == 0) return i;
    return -1;
}

// The common way in for the file and the consoles. The setters it calls do not check where a value
// came from, so code that calls them directly bypasses that rule.
void dedicated_SetVar(const char *name, const char *value, bool fromFile) {
    int row = dedicated_FindVar(name);
    if (row < 0) return;
    const Row &r = Vars[row];
    // A row needs the flag of the source it is set from: TimeLimit typed at a console is refused
    // with notice 753, and Quit in the file with notice 752.
    if (!(r.flags & (fromFile ? DVAR_FROM_FILE : DVAR_FROM_CONSOLE))) {
        PrintWith(fromFile ? 752 : 753, r.name);
        return;
    }
    if (!value) value = "";
    if (r.kind != DVAR_COMMAND && row != V_SAY) {
        // Passwords are never shown, not even to the operator's own console.
        bool secret = row == V_CONSOLE_PASSWORD || row == V_QMO_PASSWORD;
        char line[512];
        dedicated_PrintF("%s\n", loc_Format(line, sizeof line, 518, r.name, secret ? "********" : value));
    }
    switch (r.kind) {
    case DVAR_INT:
        dedicated_SetIntVar(row, Number(value));
        break;
    case DVAR_FLOAT:
        dedicated_SetFloatVar(row, static_cast<float>(std::atof(value)));
        break;
    case DVAR_STRING:
        dedicated_SetStringVar(row, value);
        break;
    case DVAR_COMMAND:
        dedicated_RunCommand(row);
        break;
    }
}

void dedicated_SetIntVar(int row, int value) {
    if (!ValidRow(row) || Vars[row].kind != DVAR_INT) return;
    const Row &r = Vars[row];
    // Only -1 in both columns means no range.
    if (!(r.minimum == -1 && r.maximum == -1))
        value = value < r.minimum ? r.minimum : value > r.maximum ? r.maximum : value;
    switch (row) {
    case V_PPS:
        Netgame->pps = static_cast<uint8_t>(value);
        break;
    case V_TIME_LIMIT:
        // A limit of 0 switches the timer off, and 1 or more switches it on. The kill goal below
        // works the same way.
        SetFlag(NF_TIMER, value >= 1);
        Netgame->timeLimit = value;
        break;
    case V_KILL_GOAL:
        SetFlag(NF_KILLGOAL, value >= 1);
        Netgame->killGoal = value;
        break;
    case V_RESPAWN_TIME:
        Netgame->respawnTime = value;
        break;
    case V_MAX_PLAYERS:
        // The table already keeps this within 2 to 32; this second limit ties it to the number of
        // player slots as well.
        Netgame->maxPlayers = value < 2 ? 2 : value > MAX_NET_PLAYERS ? MAX_NET_PLAYERS : value;
        break;
    case V_USE_SMOOTHING:
        SetFlag(NF_USE_SMOOTHING, value != 0);
        break;
    case V_SEND_ROT_VEL:
        SetFlag(NF_SENDROTVEL, value != 0);
        break;
    case V_BRIGHT_PLAYERS:
        SetFlag(NF_BRIGHT_PLAYERS, value != 0);
        break;
    case V_PEER2PEER:
        // Peer2Peer and Permissable exclude each other. Turning one on clears the other, so the
        // last one turned on wins; turning one off leaves the other alone.
        if (value) SetFlag(NF_PERMISSABLE, false);
        SetFlag(NF_PEER_PEER, value != 0);
        break;
    case V_ACCURATE_COLLISIONS:
        SetFlag(NF_USE_ACC_WEAP, value != 0);
        break;
    case V_ALLOW_REMOTE_CONSOLE:
        DedicatedAllowRemoteConsole = value;
        break;
    case V_REMOTE_CONSOLE_PORT:
        DedicatedRemoteConsolePort = value;
        break;
    case V_PERMISSABLE:
        if (value) SetFlag(NF_PEER_PEER, false);
        SetFlag(NF_PERMISSABLE, value != 0);
        break;
    case V_NUM_TEAMS:
        DedicatedTeamCount = value;
        break;
    case V_RANDOMIZE_RESPAWN:
        SetFlag(NF_RANDOMIZE_RESPAWN, value != 0);
        break;
    case V_ALLOW_MOUSELOOK:
        SetFlag(NF_ALLOW_MLOOK, value != 0);
        break;
    case V_SET_LEVEL:
        // While a level runs the next level is chosen and this one ends; before, the game starts there.
        if (ServerPlaying()) {
            // A level the mission does not have is ignored and the current level goes on.
            if (value >= 1 && value <= Current_mission.num_levels) {
                MultiNextLevel = value;
                multi_EndLevel();
            }
        } else if (value >= 1) {
            // Only the lower limit can be checked here; dedicated_StartGame checks the upper one
            // once the mission is parsed.
            DedicatedStartLevel = value;
        }
        break;
    case V_SET_DIFFICULTY:
        Netgame->difficulty = static_cast<uint8_t>(value);
        break;
    default:
        break;
    }
}

void dedicated_SetFloatVar(int row, float value) {
    if (!ValidRow(row) || Vars[row].kind != DVAR_FLOAT) return;
    const Row &r = Vars[row];
    if (!(r.minimum == -1 && r.maximum == -1))
        value = value < r.minimum ? float(r.minimum) : value > r.maximum ? float(r.maximum) : value;
    // The delay is not stored here but passed on at once, with -1 as the target.
    if (row == V_AUDIO_TAUNT_DELAY) multi_SendTauntDelay(value, -1);
}

// Works in two stages: the switch carries out the rows that act at once, then StringTarget gives
// the store of the rows that keep their text. A row belongs to one stage or the other.
void dedicated_SetStringVar(int row, const char *text) {
    if (!ValidRow(row) || Vars[row].kind != DVAR_STRING) return;
    if (!text) text = "";
    switch (row) {
    case V_SAY:
        Say(text);
        break;
    case V_MULTI_SETTINGS_FILE:
        PrintWith(multiui_ReadSettingsFile(text) ? 514 : 515, text);
        break;
    case V_DISALLOW_POWERUP:
        PowerupPermission(text, false);
        break;
    case V_ALLOW_POWERUP:
        PowerupPermission(text, true);
        break;
    default:
        break;
    }
    int size = 0;
    if (char *target = StringTarget(row, &size)) {
        // Both limits count the terminator, so the smaller one applies as it stands: GameName,
        // with 32 in the table, keeps at most 31 characters.
        int length = Vars[row].maximum < size ? Vars[row].maximum : size;
        text_FormatBounded(target, static_cast<size_t>(length), "%s", text);
    }
}

void dedicated_RunCommand(int row) {
    if (!ValidRow(row) || Vars[row].kind != DVAR_COMMAND) return;
    switch (row) {
    case V_QUIT:
        // Outside a level nothing happens, so the time limit in dedicated_DoFrame asks again each
        // frame until the server is playing.
        if (!Playing()) break;
        multi_LeaveGame();
        // As the operator's own quit: nothing later turns it back into a game.
        AppQuitRequested = true;
        Game.setAppMode(APPMODE_QUIT);
        break;
    case V_END_LEVEL:
        if (Playing()) multi_EndLevel();
        break;
    default:
        break;
    }
}

// "TimeLimit = 30" gives "TimeLimit" and "30". Only the separators around the name are dropped;
// later ones stay in the value, so "Say a = b" gives "a = b".
void dedicated_SplitLine(const char *line, char *name, int nameSize, char *value, int valueSize) {
    // Both outputs are emptied first, so an empty line or an early return leaves empty strings and
    // not old contents.
    if (nameSize > 0) name[0] = 0;
    if (valueSize > 0) value[0] = 0;
    if (!line || nameSize <= 0 || valueSize <= 0) return;
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '=' || c == ':'; };
    const char *p = line;
    while (*p && separator(*p))
        p++;
    const char *begin = p;
    while (*p && !separator(*p))
        p++;
    if (p == begin) return;
    char token[LINE_SIZE + 1];
    // A name longer than the token buffer is cut to 255 characters, while p has already moved past
    // all of it, so the value still starts in the right place.
    size_t n =
        static_cast<size_t>(p - begin) < sizeof token ? static_cast<size_t>(p - begin) : sizeof token - 1;
    std::memcpy(token, begin, n);
    token[n] = 0;
    text_TrimCopy(name, token, static_cast<size_t>(nameSize));
    while (*p && separator(*p))
        p++;
    text_TrimCopy(value, p, static_cast<size_t>(valueSize));
}

// Formats the text once, then gives the same text to the local console and the remote ones. Longer
// text is cut to the buffer.
void dedicated_PrintF(const char *format, ...) {
    if (!DedicatedServer) return;
    char text[768];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    trace_Record("dedicated_PrintF");
    // Passed as an argument and not as the format, because the text may hold percent signs from
    // names or messages.
    dbgcon_Print("%s", text);
    dedicated_SendToRemoteConsoles(text);
}

void dedicated_DoFrame() {
    dedicated_AcceptRemoteConsole();
    dedicated_ReadRemoteConsoles();
    // ServerQuitMinutes of 0 sets no limit. The elapsed time is cut to whole minutes and must
    // exceed the limit, so a limit of 10 takes effect once 11 minutes have passed.
    if (ServerQuitMinutes > 0 &&
        static_cast<int>((timer_Seconds() - ServerStartTime) / 60) > ServerQuitMinutes)
        dedicated_RunCommand(V_QUIT);
    char line[LINE_SIZE + 1];
    // At most one line typed at the local console is carried out per frame.
    if (dbgcon_TakeInput(line, sizeof line)) dedicated_DoCommand(line);
}

bool dedicated_DoCommand(const char *line) {
    trace_Record("dedicated_DoCommand");
    text_FormatBounded(LastCommand, sizeof LastCommand, "%s", line ? line : "");
    // These lines skip the variable table and count as handled whatever the module does with them.
    if (LastCommand[0] == '$') {
        // The game-type module's own commands, the "$" and all.
        GameModuleEventData.text = LastCommand;
        GameModuleEventData.length = static_cast<int>(std::strlen(LastCommand));
        gamedll_CallEvent(EVT_CLIENT_COMMAND, &GameModuleEventData);
        return true;
    }
    char name[LINE_SIZE], value[LINE_SIZE];
    dedicated_SplitLine(LastCommand, name, sizeof name, value, sizeof value);
    if (!name[0]) return false;
    // Checked here because dedicated_SetVar ignores an unknown name silently, and the operator
    // should get a notice.
    if (dedicated_FindVar(name) < 0) {
        PrintWith(519, name);
        return false;
    }
    dedicated_SetVar(name, value, false);
    // Also true when the row was found but may not be set from a console.
    return true;
}

const char *dedicated_LastCommand() {
    return LastCommand;
}
