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

// A ping to another machine (nothing for the local slot); every machine answers with a Pong, and the
// server outside peer-to-peer games tells everybody the ping it measured.
void multi_SendPing(int slot);
void multi_DoPing(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPong(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPingTable(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// The server asks a client how many of the position bytes sent since the last request arrived; the client
// adapts the packets a second it asks for (ConnectionSpeed), which the server keeps within its game's.
void multi_SendConnectionSpeedRequest(int slot);
void multi_DoConnectionSpeedRequest(const uint8_t *message, int length, int sender,
                                    const NetworkAddress *from);
void multi_SendConnectionSpeed(int packetsPerSecond);
void multi_DoConnectionSpeed(const uint8_t *message, int length, int sender, const NetworkAddress *from);
