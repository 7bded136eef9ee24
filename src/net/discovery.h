// Finding games before joining: the query a browsing player sends (to one address or a broadcast), the
// server's answer, and the game list the answers fill for the connection module.
#pragma once

#include <cstdint>

#include "h3netmodule.h"

constexpr int MP_FIND_GAMES = 30;
constexpr int MP_GAME_INFO = 31;
constexpr int MP_GAME_INFO_REQUEST = 41;
constexpr int GAME_LIST_SIZE = H3_GAME_LIST_SIZE;
// Seconds of silence after which an entry is pruned.
constexpr float GAME_LIST_STALE = 40.0f;
// The most queries of one source a server answers in a second.
constexpr int DISCOVERY_ANSWERS_PER_SECOND = 5;

// The list, its count, and the changed flag the connection module clears after it redraws.
extern GameListEntry GameList[GAME_LIST_SIZE];
extern int GameListCount;
extern int GameListChanged;

// Sends FindGames (GameInfoRequest, the online service's query) to the IPv4 address (network byte order,
// as nw_InetAddr gives it; 0 sends nothing) and port, then reads every waiting datagram so that the
// answers fill the list; the list's count.
int multi_RequestGameList(uint32_t address, uint16_t port);
int multi_RequestGameInfo(uint32_t address, uint16_t port);
// The same to an IPX address; 0 at once for another kind. A null address only reads.
int multi_RequestGameListIpx(const NetworkAddress *address);
// Removes the entries not heard for more than 40 seconds; the last entry takes a removed one's place.
void multi_PruneGameList();
// An empty list, its serial numbers from 1 again, and no query remembered (a new program, and tests).
void multi_ResetGameList();

// The receivers: a server answers the queries of a running game, the asking machine keeps the answers.
void multi_DoFindGames(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoGameInfoRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoGameInfo(const uint8_t *message, int length, int sender, const NetworkAddress *from);
