// Player weapon fire on every machine: the fire record and PlayerFire, the server-fired FireState and its
// relay, the battery flag, guided and remote weapons let go or set off, and inventory items' shots.
#pragma once

#include <cstdint>

struct NetworkAddress;

// The weapon byte of a fire record: the battery, with 0x80 when its state fires quad.
constexpr uint8_t FIRE_QUAD_BIT = 0x80;
constexpr int FIRE_MAX_BATTERY = 19;

// False when the ship's battery takes ammunition and the player has none for it.
bool multi_HasAmmoToFire(int slot, int battery);
// One shot's ammunition off the player's count (never below 0).
void multi_UseAmmoForFire(int slot, int battery);
// Server: FireStateRelay of the slot's fire record to every playing client, then applied here.
void multi_SendFireStateRelay(int slot);

void multi_DoPlayerFire(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFireState(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFireStateRelay(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoBatteryFlag(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoReleaseControlledWeapon(const uint8_t *message, int length, int sender,
                                     const NetworkAddress *from);
void multi_DoDetonateRemote(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoItemFire(const uint8_t *message, int length, int sender, const NetworkAddress *from);
