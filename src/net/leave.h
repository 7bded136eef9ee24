// Leaving a network game: a player's quit, the server's shutdown, the removal of a player, the drop of
// clients still joining, and the end of a level with the next level's number.
#pragma once

#include <cstdint>

#include "h3net.h"

// The local machine's goodbye: the server tells every client it stops, a client tells the server it quits.
void multi_SendQuit();
// Server: drops every other slot in use that has not reached its level objects (join state 10).
void multi_SendDisconnect();

void multi_DoPlayerQuit(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoServerQuit(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPlayerRemoved(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoDisconnect(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoEndLevel(const uint8_t *message, int length, int sender, const NetworkAddress *from);
