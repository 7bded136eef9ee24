// The players' and server-driven objects' position and fire messages.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct NetworkAddress;
struct Object;

// Writes the slot's PlayerPosition at the start of buffer (MULTI_SEND_BUFFER bytes) and returns its length:
// 33 bytes, 41 when the game sends rotational velocity.
int multi_SendPlayerPosition(int slot, uint8_t *buffer);
// Writes the object's ObjectPosition (28 bytes) at the start of buffer and returns its length.
int multi_BuildObjectPosition(int objectIndex, uint8_t *buffer);

// A PlayerPosition body as read from the wire.
struct MultiPlayerPosition {
    uint8_t slot;
    float time;
    Vector3 pos;
    int16_t pitch, heading, bank;
    uint16_t room;
    Vector3 velocity;
    bool hasRotation;
    Vector3 rotationalVelocity; // as sent (a quarter of the ship's)
    int16_t turnRoll;
    uint8_t weapons, energy, state;
};
// The body of a PlayerPosition message (header included); false when its length does not match the game's
// rotational-velocity setting or a float is not finite.
bool multi_ReadPlayerPosition(const uint8_t *message, int length, MultiPlayerPosition *out);
// The weapons byte: the primary in the low four bits, the secondary's offset from 10 in the high four.
uint8_t multi_WeaponsByte(int primary, int secondary);

// Each appends its message at count in buffer (MULTI_SEND_BUFFER bytes) and moves count past it; nothing
// when it would not fit.
void multi_BuildPlayerPosition(int slot, uint8_t *buffer, int &count);
// PlayerFire of the slot's fire record (8 bytes).
void multi_BuildPlayerFire(int slot, uint8_t *buffer, int &count);
// The slot's guided weapon, when it steers one (28 bytes).
void multi_BuildGuidedWeaponPosition(int slot, uint8_t *buffer, int &count);

// Client: fires the weapon from the object the server named.
void multi_DoObjectFire(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Receivers of the position messages: the newest position of each player, and the server's objects.
void multi_DoPlayerPosition(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectPosition(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Client: a loose powerup's resting place; a guided weapon's flight (also the server, from its pilot).
void multi_DoPowerupPosition(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoGuidedWeaponPosition(const uint8_t *message, int length, int sender, const NetworkAddress *from);

// Server: steps a client's reported thrust through the server's physics and corrects the client when the
// result strays from where the client says it is, and at least every 0.15 s.
void multi_DoPositionReport(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Server: sends the slot's ship as it stands, against the report's time. A client calling it leaves.
void multi_SendPositionCorrection(int slot, float time);
// Client: takes the server's place for the ship and flies the recorded thrust since then again.
void multi_DoPositionCorrection(const uint8_t *message, int length, int sender, const NetworkAddress *from);

// Client: its secondary ammunition and the objects of its small views, every 2 s. The server lowers its
// counts to the reported ones (never raises them) and sees from the views' objects.
void multi_SendAmmoReport();
void multi_DoAmmoReport(const uint8_t *message, int length, int sender, const NetworkAddress *from);

// Server: which players the client is sent, its own slot always among them. The client draws and moves
// only those.
void multi_SendVisiblePlayers(int slot);
void multi_DoVisiblePlayers(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Client: the server's objects it does not see are neither drawn nor hit until their next position.
void multi_DoHiddenObjects(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// The time stamp last received in a PlayerPosition of each slot; relayed positions carry it.
float multi_LastPositionTime(int slot);
void multi_SetLastPositionTime(int slot, float time);
