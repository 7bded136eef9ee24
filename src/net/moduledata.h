// The game-type module's own channel: blocks of its bytes between the server and one client, and the
// receiver of the game events one machine's module relays to the others'.
#pragma once

#include <cstdint>

#include "h3net.h"

// The most bytes one block carries: what a 508-byte message holds after its header and length.
constexpr int MULTI_MODULE_DATA_MAX = 501;

// Module functions: the server's block for one slot (a client calling it leaves the game), a client's
// for the server (the server calling it leaves the game). A block longer than the most is refused: false.
bool multi_SendModuleDataToClient(int slot, const void *data, int length);
bool multi_SendModuleDataToServer(const void *data, int length);
void multi_DoModuleData(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoGameEvent(const uint8_t *message, int length, int sender, const NetworkAddress *from);
