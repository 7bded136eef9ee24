// A client's join, stage one (a place in the game) and stage two (its ship), and the server's answers.
#pragma once

#include <cstdint>

#include "h3net.h"

// The checksum of a ship's flight values, the same on both ends for the same data.
int32_t multi_ShipChecksum(int ship);
bool multi_TryToJoin(const NetworkAddress *server);
bool multi_SendJoinRequest(const NetworkAddress *server);
void multi_WaitForJoinAccepted();
void multi_DoJoinAccepted(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Server: gives a new connection its slot and tells the client.
void multi_SendJoinAccepted(int slot, int connection, const NetworkAddress *peer);
void multi_SendShipRequest();
void multi_DoShipRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_SendShipReply(int slot);
void multi_DoShipReply(const uint8_t *message, int length, int sender, const NetworkAddress *from);
