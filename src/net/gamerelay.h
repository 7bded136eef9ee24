// Three small pieces of the multiplayer spine: a game-type module's event passed to the modules of the
// other machines, the default game settings, and the players' ranking.
#pragma once

#include "h3netmodule.h"

constexpr int MP_GAME_EVENT = 35;
constexpr int MP_RANK_CHANGE = 117;

// Sends the event, its two object indices and (with a record) the numbers it carries to one slot or, with
// -1, to every other player past the level's object lists. Nothing for the local slot.
void multi_DoGameEventRelay(int event, int subject, int actor, int destination, GameEventRecord *record);
// The runs of 32-bit values an event carries beyond its first two, by their offset in the event record;
// how many (0 to 2).
struct MultiEventStretch {
    int offset, count;
};
int multi_EventValueStretches(int event, MultiEventStretch out[2]);

// The game record as a new dedicated server starts it, before its configuration is read.
void multi_SetDefaultNetgame();

// The rank 1..10 of a rating.
int multi_RankOfPoints(int points);
// The slot's rank index 0..9 (its name, string 700 + index, into text when given: at least
// MULTI_RANK_NAME_SIZE bytes); -1 when the game does not run on the online service.
constexpr int MULTI_RANK_NAME_SIZE = 64;
int multi_RankIndex(int slot, char *text);
// Player a's new rating after a kill between a and b.
float multi_ChangePointsOnKill(int a, int b, bool aWon);
// multi_UpdateRanking (declared with the senders in multi.h) moves the ratings on each kill; a rank that
// changed is announced.
void multi_AnnounceRankChange(int oldIndex, int slot);
void multi_SendRankChange(int slot, const char *text, bool promoted);
