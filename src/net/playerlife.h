// The server's word on players' lives and shields: deaths and new lives, damage computed where it happens
// and reported, the shield changes of a frame, energy turned into shields, and ships left as ghosts while
// their players are away.
#pragma once

#include <cstdint>

struct NetworkAddress;
struct Object;

// The two counters of each player record's net_counters that the server query reports: kills of other
// players, and deaths however they came.
constexpr int QUERY_KILLS = 0, QUERY_DEATHS = 1;

// Shields one second of the energy converter gives.
constexpr float CONVERTER_SHIELDS_PER_SECOND = 10.0f;

// Server: announces the new life of a dead player's ship at a start the server picks, and applies it.
void SendRenewPlayer(int slot);
// Server: the slot's shield change to every playing client.
void multi_SendShieldChange(int slot, int kind, float amount);
// Server: takes the damage the damage code left for the slot into the slot's shield-change total.
void multi_GatherShieldChange(int slot);
// Client: damage its ship did to itself, and seconds of energy converted into shields, for the server.
void multi_SendDamageTaken(int kind, float amount);
void multi_SendEnergyToShields(int kind, float amount);

void multi_DoPlayerDead(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void DoEndPlayerDeath(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoRenewPlayer(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPlayerDamage(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPlayerDamageReport(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoShieldChange(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoDamageTaken(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoEnergyToShields(const uint8_t *message, int length, int sender, const NetworkAddress *from);
