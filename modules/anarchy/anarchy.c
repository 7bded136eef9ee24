/* "Anarchy": every player for themselves. A kill scores one, a suicide (or a death without a killer)
   loses one; the game ends at the kill goal or the time limit. The server keeps the score and tells the
   clients of each kill; a kill a client reports itself is not counted. Built against sdk/ alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "h3netmodule.h"

/* Runs a free-for-all game from events: DLLGameInit has the host fill Table and takes the player,
   game and connection pointers from it, and DLLGameCall then sends each event to its handler.
   Kills are tallied in Scores, which Mirror copies into the host's player records, while the HUD,
   results and console command rank the slots straight from Scores. DLLGameInit has to run first,
   since until then the table and the three pointers are null. */
#define EXPORT H3_NETMODULE_EXPORT
/* The colour of every player's name (0xRRGGBB). */
#define NAME_COLOR 0xFFFFFF

#ifdef ANARCHY_WRONG_VERSION
EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION + 1;
#else
EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION;
#endif

/* Score always equals kills minus suicides, so it can go below zero: 5 kills and 2 suicides make
   3. Deaths count suicides too. */
typedef struct AnarchyScore {
    int32_t score;
    int32_t kills;
    int32_t deaths;
    int32_t suicides;
} AnarchyScore;

/* An entry the host did not fill stays null, so a function taken from here is tested before it is
   called. */
static void *Table[H3_GAME_API_SLOTS];
static H3PlayerRecord *Players;
static NetGame *Game;
static NetPlayer *Net;
static AnarchyScore Scores[H3_MAX_PLAYERS];
/* Set once the server has ended the level. The time limit stays passed on every later frame, and
   without this latch each of them would end the level again. */
static int Ended;

/* Tests of refusals: every entry of a variant that must never run leaves a witness file. */
static void Witness(const char *entry) {
#if defined(ANARCHY_WRONG_VERSION) || defined(ANARCHY_NO_CLOSE)
    const char *path = getenv("H3_MODULE_WITNESS");
    FILE *file = path ? fopen(path, "a") : NULL;
    if (file) {
        fprintf(file, "%s\n", entry);
        fclose(file);
    }
#else
    (void)entry;
#endif
}

/* Without a game record this is false, so the module then acts as a client and ends nothing. */
static int IsServer(void) {
    return Game && Game->role == 1;
}
static int InUse(int slot) {
    return Net && (Net[slot].flags & 0x01) != 0;
}
static const char *Name(int slot) {
    return Players ? Players[slot].callsign : "";
}

static void Print(const char *format, const char *a, int b) {
    H3Fn_dedicated_PrintF print = (H3Fn_dedicated_PrintF)Table[GAPI_dedicated_PrintF];
    if (print) print(format, a, b);
}

/* Copies one way, from Scores to the host's record, so every change to a slot's score must be
   followed by a call here. */
static void Mirror(int slot) {
    if (!Players) return;
    Players[slot].score = Scores[slot].score;
    Players[slot].net_kills = Scores[slot].kills;
    Players[slot].net_deaths = Scores[slot].deaths;
    Players[slot].net_suicides = Scores[slot].suicides;
}

static void ResetSlot(int slot) {
    memset(&Scores[slot], 0, sizeof Scores[slot]);
    Mirror(slot);
}

static void EndLevel(void) {
    H3Fn_multi_EndLevel end = (H3Fn_multi_EndLevel)Table[GAPI_multi_EndLevel];
    if (Ended || !IsServer()) return;
    /* Set before the call, so an event that comes back in while the level is ending cannot end it
       twice. */
    Ended = 1;
    if (end) end();
}

static void Relay(const GameEventRecord *record, int victim, int killer) {
    H3Fn_multi_DoGameEventRelay relay = (H3Fn_multi_DoGameEventRelay)Table[GAPI_multi_DoGameEventRelay];
    /* The relay gets a copy, which keeps the caller's record as it came. Players are named to it
       by object index, with -1 for a killer that is no slot. */
    GameEventRecord copy = *record;
    int subject = Players ? Players[victim].object_index : -1;
    int actor = killer < H3_MAX_PLAYERS && Players ? Players[killer].object_index : -1;
    if (relay) relay(H3_EVT_PLAYER_KILLED, subject, actor, -1, &copy);
}

/* The victim, the killer and the sender are packed a byte each from the bottom: 0x0302 is slot 3
   killing slot 2 as seen here, and 0x010302 is the same kill sent by slot 0. */
static void Killed(GameEventRecord *record) {
    int victim = record->value16 & 0xFF;
    int killer = (record->value16 >> 8) & 0xFF;
    int from = (record->value16 >> 16) & 0xFF; /* 0 here, else the sending slot + 1 */
    if (victim >= H3_MAX_PLAYERS) return;
    /* The server counts only what happened on it; a client only what its server relayed. */
    if (IsServer() ? from != 0 : from != 1) return;
    Scores[victim].deaths++;
    /* A killer number past the last slot means nobody did it, and is scored just like killing
       oneself. */
    if (killer >= H3_MAX_PLAYERS || killer == victim) {
        Scores[victim].score--;
        Scores[victim].suicides++;
    } else {
        Scores[killer].score++;
        Scores[killer].kills++;
        Mirror(killer);
    }
    Mirror(victim);
    /* A client stops after updating its own tally; passing the kill on would send it round again,
       and only the server judges the goal. */
    if (!IsServer()) return;
    Relay(record, victim, killer);
    /* Only the killer's score has risen, so only that one is tested. With a goal of 20, the kill
       that takes a score from 19 to 20 ends the level. */
    if (Game && (Game->flags & H3_NETGAME_KILL_GOAL) && Game->killGoal > 0 && killer < H3_MAX_PLAYERS &&
        killer != victim && Scores[killer].score >= Game->killGoal)
        EndLevel();
}

static void Frame(void) {
    const float *clock = (const float *)Table[GAPI_GameTime];
    if (!IsServer() || !Game || !clock) return;
    /* The limit is in minutes and the clock in seconds, so a limit of 10 ends the level at 600. A
       limit of zero or less never does. */
    if ((Game->flags & H3_NETGAME_TIME_LIMIT) && Game->timeLimit > 0 &&
        *clock >= (float)Game->timeLimit * 60.0f)
        EndLevel();
}

/* The players in use, best first. */
static int Ranked(int order[H3_MAX_PLAYERS]) {
    int count = 0;
    for (int i = 0; i < H3_MAX_PLAYERS; i++)
        if (InUse(i) && Name(i)[0]) order[count++] = i;
    /* An insertion sort; the strict comparison keeps equal scores in slot order. Scores of 3, 5
       and 5 in slots 0, 1 and 2 come out as 1, 2, 0. */
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && Scores[order[j]].score > Scores[order[j - 1]].score; j--) {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    return count;
}

static void DrawScores(int x, int y) {
    H3Fn_grtext_FormatAt at = (H3Fn_grtext_FormatAt)Table[GAPI_grtext_FormatAt];
    int order[H3_MAX_PLAYERS];
    int count = Ranked(order);
    if (!at) return;
    for (int i = 0; i < count; i++)
        at(x, y + i * 12, "%-20s %4d", Name(order[i]), Scores[order[i]].score);
}

static void Command(GameEventRecord *record) {
    const char *line = (const char *)record->pointer;
    if (!line) return;
    if (line[0] == '$') line++;
    /* The word must end there: "$scores" and "scores now" match, "scoresheet" does not. An
       unmatched line leaves the result untouched. */
    if (strncmp(line, "scores", 6) != 0 || (line[6] && line[6] != ' ')) return;
    int order[H3_MAX_PLAYERS];
    int count = Ranked(order);
    Print("Scores (%s) %d players\n", "Anarchy", count);
    for (int i = 0; i < count; i++)
        Print("%-20s %d\n", Name(order[i]), Scores[order[i]].score);
    record->result = 1;
}

EXPORT void DLLGameInit(GameModuleApiFiller filler, uint8_t *ok, int teams) {
    (void)teams;
    Witness("DLLGameInit");
    /* Cleared first, so an entry the filler leaves alone reads as null and not as a pointer from
       an earlier start. */
    memset(Table, 0, sizeof Table);
    filler(Table);
    Players = (H3PlayerRecord *)Table[GAPI_Players];
    Game = (NetGame *)Table[GAPI_NetGame];
    Net = (NetPlayer *)Table[GAPI_NetPlayers];
    memset(Scores, 0, sizeof Scores);
    Ended = 0;
    *ok = 1;
}

EXPORT void DLLGameCall(int event, GameEventRecord *record) {
    Witness("DLLGameCall");
    if (!record) return;
    int slot = record->value16 & 0xFF;
    switch (event) {
    case H3_EVT_PLAYER_KILLED:
        Killed(record);
        break;
    case H3_EVT_FRAME:
        Frame();
        break;
    case H3_EVT_PLAYER_ENTERED:
        if (slot < H3_MAX_PLAYERS) {
            ResetSlot(slot);
            Print("%s has entered the anarchy (%d)\n", Name(slot), slot);
        }
        break;
    case H3_EVT_PLAYER_LEFT:
        if (slot < H3_MAX_PLAYERS) {
            Print("%s has left the anarchy (%d)\n", Name(slot), slot);
            ResetSlot(slot);
        }
        break;
    /* Both events clear every slot, so no score carries over from one level to the next, and the
       level can be ended again. */
    case H3_EVT_GAME_STARTS:
    case H3_EVT_LEVEL_STARTS:
        for (int i = 0; i < H3_MAX_PLAYERS; i++)
            ResetSlot(i);
        Ended = 0;
        break;
    case H3_EVT_HUD:
        DrawScores(440, 40);
        break;
    case H3_EVT_RESULTS:
        DrawScores(120, 120);
        break;
    case H3_EVT_COMMAND:
        Command(record);
        break;
    case H3_EVT_ASK_TEAM:
        record->result = -1;
        break;
    case H3_EVT_VIEW_QUERY:
        /* Without teams every name shows in one colour. */
        record->result = NAME_COLOR;
        break;
    default:
        break;
    }
}

#ifndef ANARCHY_NO_CLOSE
EXPORT void DLLGameClose(void) {
    Witness("DLLGameClose");
    Players = NULL;
    Game = NULL;
    Net = NULL;
}
#endif

EXPORT void DLLGetGameInfo(GameInfoRecord *info) {
    Witness("DLLGetGameInfo");
    info->flags = 0;
    info->keywords[0] = 0;
}

/* Tests read the score of a slot. */
EXPORT int anarchy_Score(int slot) {
    return slot >= 0 && slot < H3_MAX_PLAYERS ? Scores[slot].score : 0;
}
EXPORT int anarchy_Ended(void) {
    return Ended;
}
