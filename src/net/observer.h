// Player-state changes the server decides for every machine: a player leaving its ship to watch as an
// observer and coming back, a ship the server imposes, and the starting loadout a script resets a player to.
#pragma once

#include <cstdint>

struct NetworkAddress;

// The game module's request: mode 1 watches the object; entering needs 50 shields on the local ship.
void multi_RequestObserverMode(int mode, bool on, int objectIndex);
// The loadout reset of a slot, or of every playing slot for -1; outside a network game the local player's.
void multi_SendInventoryItemByName(int slot);

void multi_DoObserverRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObserverChange(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoShipChange(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoInventoryItemByName(const uint8_t *message, int length, int sender, const NetworkAddress *from);
