// The connection-module loader: one module at a time, the table it is handed, its events and what it
// answers, and the tracker login it leaves.
#pragma once

#include <cstdint>

#include "h3netmodule.h"
#include "net/dedicated.h"

struct DllHandle;

// ModuleAnswer: the module's answer to the last event that asks for one; non-zero means go ahead.
extern int MultiModuleGoAhead;
// Set by the module (through its table) when it wants score events.
extern bool ScoreReporting;
constexpr int ONLINE_TEXT_SIZE = 50;
constexpr int MODULE_INFO_LINE_SIZE = 128;
// OnlineLoginName, OnlinePassword and OnlineLobbyName: the dedicated server's configuration sets them too.
extern char OnlineIdentity[ONLINE_TEXT_SIZE];
extern char ModuleInfoLines[4][MODULE_INFO_LINE_SIZE];
// The online-player table the ranking reads (one row per slot), handed to the module in its table.
extern OnlinePlayerRow OnlinePlayers[H3_MAX_NET_PLAYERS];
// Fills the slot's row: the id and the call sign, each cut to its field; nothing for a slot out of range.
void multidll_NoteOnlinePlayer(int slot, const char *id, const char *callsign);

// Loads the connection module of that name from "online"; false when it cannot be loaded or is refused.
bool multidll_Load(const char *name);
// The name of the module asked for last (tests).
const char *multidll_LastRequested();
bool multidll_Loaded();
// The loaded module's library (tests read its own symbols).
DllHandle *multidll_Library();
void multidll_Unload();
// The module's answer; 0, nothing called, without a module.
int multidll_Call(int event);
int multidll_SendScoreEvent(int event, void *data);
void **multidll_FillApiTable(void **table);
// Score events go to the module only in a network game, and only when it switched reporting on and
// exports the entry; each builder below asks first.
bool multidll_ScoreReportingOff();
// The connection module hears of a player the server announced.
void multidll_ScorePlayerJoined(int slot);
// The connection module hears of a kill (the killer's slot is the victim's for a suicide).
void multidll_ScoreKill(int killer, int victim);
// The connection module hears of a player who left, and of the whole player list (the local player leaves
// the game or the level ends).
void multidll_ScorePlayerLeft(int slot);
void multidll_ScorePlayerList();
// Every multiplayer frame; the first one of the program's life also names the score server and the game
// id from the command line.
void multidll_ScoreFrame();
// Forgets that the score server and the game id went out (tests).
void multidll_ResetScoreEvents();
// Whether the game runs on the online service (the connection module's flag).
bool multidll_OnlineService();

// Where "TrackerPassword" is kept: a file of mode 0600 of its own beside the settings file (empty: none
// can be found). Tests name another (null: the default again).
const char *multidll_TrackerPasswordPath();
void multidll_SetTrackerPasswordPath(const char *path);
// The stored password into out; false when there is none.
bool multidll_ReadTrackerPassword(char *out, int size);
