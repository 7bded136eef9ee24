/* "Two Teams": a team game type as an outside author writes one, against sdk/ alone. The server puts each
   joining player into a team, red for even slots and blue for odd ones; a kill scores one for the killer's
   team, which the server sends every client as module data; each client shows the score on its HUD, and
   "$scores" shows the server's. */
#include <stdio.h>
#include <string.h>

#include "h3netmodule.h"

#define EXPORT H3_NETMODULE_EXPORT

EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION;

#define TEAMS 2
static const char *const TeamNames[TEAMS] = {"Red", "Blue"};

static void *Table[H3_GAME_API_SLOTS];
static H3PlayerRecord *Players;
static NetGame *Game;
static NetPlayer *Net;
static int32_t Scores[TEAMS];
/* How often the engine asked for a slot's team (tests). */
static int Asked[H3_MAX_PLAYERS];

#define GAME_SLOT(name) ((H3Fn_##name)Table[GAPI_##name])

static int IsServer(void) {
    return Game && Game->role == 1;
}

static void ShowScores(const char *prefix) {
    H3Fn_hud_AddMessage hud = GAME_SLOT(hud_AddMessage);
    if (hud) hud("%s %s %d %s %d", prefix, TeamNames[0], Scores[0], TeamNames[1], Scores[1]);
}

/* The server tells every playing client the score. */
static void SendScores(void) {
    H3Fn_multi_SendModuleDataToClient send = GAME_SLOT(multi_SendModuleDataToClient);
    if (!send || !Net) return;
    for (int slot = 1; slot < H3_MAX_PLAYERS; slot++)
        if ((Net[slot].flags & 0x01) && Net[slot].joinState == 13) send(slot, Scores, (int)sizeof Scores);
}

static void Killed(const GameEventRecord *record) {
    int victim = record->value16 & 0xFF;
    int killer = (record->value16 >> 8) & 0xFF;
    int from = (record->value16 >> 16) & 0xFF;
    if (!IsServer() || from != 0 || !Players) return;
    if (killer >= H3_MAX_PLAYERS || victim >= H3_MAX_PLAYERS || killer == victim) return;
    int team = Players[killer].team;
    if (team >= TEAMS) return;
    H3Fn_player_AddTeamScore add = GAME_SLOT(player_AddTeamScore);
    Scores[team] = add ? add(team, 1) : Scores[team] + 1;
    SendScores();
}

static void Data(const GameEventRecord *record) {
    const int32_t *scores = (const int32_t *)record->pointer;
    if (IsServer() || !scores) return;
    memcpy(Scores, scores, sizeof Scores);
    ShowScores("Team score:");
}

static void Command(GameEventRecord *record) {
    const char *line = (const char *)record->pointer;
    if (!line || strcmp(line, "$scores") != 0) return;
    ShowScores("Scores:");
    H3Fn_dedicated_PrintF print = GAME_SLOT(dedicated_PrintF);
    if (print) print("%s %d %s %d\n", TeamNames[0], Scores[0], TeamNames[1], Scores[1]);
    record->result = 1;
}

EXPORT void DLLGameInit(GameModuleApiFiller filler, uint8_t *ok, int teams) {
    memset(Table, 0, sizeof Table);
    filler(Table);
    Players = (H3PlayerRecord *)Table[GAPI_Players];
    Game = (NetGame *)Table[GAPI_NetGame];
    Net = (NetPlayer *)Table[GAPI_NetPlayers];
    memset(Scores, 0, sizeof Scores);
    memset(Asked, 0, sizeof Asked);
    H3Fn_player_SetTeamCount count = GAME_SLOT(player_SetTeamCount);
    if (count) count(teams == TEAMS ? teams : TEAMS);
    *ok = 1;
}

EXPORT void DLLGameCall(int event, GameEventRecord *record) {
    if (!record) return;
    switch (event) {
    case H3_EVT_ASK_TEAM:
        if (record->argument >= 0 && record->argument < H3_MAX_PLAYERS) {
            Asked[record->argument]++;
            record->result = record->argument % TEAMS;
        } else {
            record->result = -1;
        }
        break;
    case H3_EVT_PLAYER_KILLED:
        Killed(record);
        break;
    case H3_EVT_MODULE_DATA:
        Data(record);
        break;
    case H3_EVT_COMMAND:
        Command(record);
        break;
    case H3_EVT_VIEW_QUERY:
        record->result = 0xFFFFFF;
        break;
    default:
        break;
    }
}

EXPORT void DLLGameClose(void) {
    Players = NULL;
    Game = NULL;
    Net = NULL;
}

EXPORT void DLLGetGameInfo(GameInfoRecord *info) {
    info->flags = H3_GAMEINFO_MAX_TEAMS | H3_GAMEINFO_MIN_TEAMS;
    info->maxTeams = TEAMS;
    info->minTeams = TEAMS;
    info->keywords[0] = 0;
}

/* Tests read how often a slot's team was asked for, and a team's score. */
EXPORT int twoteams_Asked(int slot) {
    return slot >= 0 && slot < H3_MAX_PLAYERS ? Asked[slot] : 0;
}
EXPORT int twoteams_Score(int team) {
    return team >= 0 && team < TEAMS ? Scores[team] : 0;
}
