// The players: one record for each of the 32 player slots.
#pragma once

#include <cstdint>

#include "objects/objectflags.h"
#include "robots/inventory.h"
#include "robots/weapon.h"

constexpr int MAX_PLAYERS = 32;

struct Object;

// Control permissions of a player: which ways it may turn.
enum : uint32_t {
    PCP_PITCH_NEGATIVE = 0x40,
    PCP_PITCH_POSITIVE = 0x80,
    PCP_HEADING_NEGATIVE = 0x100,
    PCP_HEADING_POSITIVE = 0x200,
};

// TODO: the rest of the player record comes with objects and physics; the weapon fields are the least the
// weapons need.
struct PlayerRecord {
    uint32_t flags = 0;
    int ship_index = 0;
    int team = 0;
    // GameClock of the last frame with thrust or torque.
    float last_thrust_time = 0;
    // Bit n: the player may fly ship n.
    uint32_t ship_permissions = 0;
    int16_t object_index = -1;
    int16_t marker_count = 0;
    Object *guided_weapon = nullptr;
    Object *remote_weapon = nullptr;
    // Bit n: the ship carries weapon slot n.
    uint32_t weapon_flags = 0;
    uint16_t weapon_ammo[MAX_WBS_PER_OBJ] = {};
    float energy = 0;
    // The primary and secondary triggers, with the selected slots.
    TriggerState weapon[2] = {{0, 0, -1}, {10, 0, -1}};
    float last_fire_time = 0;
    int32_t shots_fired = 0;
    float fire_rate_scale = 1.0f;
    float weapon_speed_scale = 1.0f;
    float last_lock_warning_time = 0;
    uint32_t control_permissions = 0xFFFFFFFFu;
    // The door keys the player holds, one bit each.
    uint32_t keys = 0;
    Inventory inventory;
    Inventory counterMeasures;
};

extern PlayerRecord Players[MAX_PLAYERS];
// The number of the player at this computer.
extern int LocalPlayer;
// While the local player is dead: seconds since the death began.
extern float PlayerDeadTime;
// The slot of the chase view's camera object; -1 none.
extern int ChaseCamera;

void player_Revive(int slot);
void player_RunFrameAll();
// Default ship mask and one custom texture per player slot.
void player_SetupTable();
void player_ResetState(int slot);
void player_ResetWeapons(int slot);
void player_ResetShip(int slot, int full);
void player_ClearCounters(int slot);
void player_StopSounds(int slot);
void player_SetShipModel(int slot, int ship);
bool player_IsShipAllowed(int slot, const char *shipName);
void player_RemoveOtherPlayers();
void player_ResetPlacements();
void player_CollectPlacementPoints();
// Converts the player's energy above 100 into shields over time; once per frame while the converter runs.
void player_ConvertEnergy(int slot);
