// The client's game-time synchronisation with its server, pings, and the reports a client sends.
#pragma once

#include <cstdint>

#include "h3net.h"

// Set by GameTime once the server has answered; cleared by each request.
extern bool MultiGameTimeSynced;
// The client asks the server for its game time (GameTimeRequest).
void GetServerGameTime();
// The server answers a GameTimeRequest; the client takes the answer.
void multi_DoGameTimeRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoGameTime(const uint8_t *message, int length, int sender, const NetworkAddress *from);

// TODO: the pings and the client's reports come with the game-time and ping messages; until then each
// call is traced and, for a ping, stamped.
void multi_SendPing(int slot);
