// Inventory entries used on the server's word: a client asks, the server uses the entry on the player's
// ship and tells every client, which takes one unit of it from its copy of that player's inventory.
#pragma once

#include <cstdint>

struct NetworkAddress;

// Client: asks to use the entry (kind or a carried object's handle, and the definition; -1 for a carried
// object). Nothing goes for a handle that names no object the server knows. The server calling it leaves.
void multi_SendInventoryUseRequest(int keyType, int keyId);
void multi_DoInventoryUseRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Server: every client takes one unit of the slot's entry. A client calling it leaves.
void multi_SendInventoryUsed(int slot, int keyType, int keyId);
void multi_DoInventoryUsed(const uint8_t *message, int length, int sender, const NetworkAddress *from);
