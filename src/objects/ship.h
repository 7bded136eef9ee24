// The ship definitions the player can fly.
#pragma once

#include <cstdint>

#include "objects/physics.h"
#include "robots/weapon.h"

constexpr int MAX_SHIPS = 10;
constexpr int MAX_DEFAULT_SHIP_MODELS = 2;

struct ShipInfo {
    char name[36];
    float size;
    PhysicsInfo phys_info;
    int32_t model_handle;
    int32_t dying_model_handle;
    int32_t med_render_handle, lo_render_handle;
    float med_lod_distance, lo_lod_distance;
    BatteryDef static_wb[MAX_WBS_PER_OBJ];
    uint8_t fire_flags[MAX_WBS_PER_OBJ]; // per weapon slot: 0x04 zoom weapon
    int32_t max_ammo[MAX_WBS_PER_OBJ];
    int32_t firing_sound[MAX_WBS_PER_OBJ];     // stored, not played; -1 none
    int32_t fire_flags_sound[MAX_WBS_PER_OBJ]; // -1 none
    int32_t spew_powerup[MAX_WBS_PER_OBJ];     // the powerup definition dropped for the slot; -1 none
    char cockpit_name[35];
    char second_name[35];
    float armor_scalar;
    float next_value;
    uint32_t flags;
    uint8_t used;
};

extern ShipInfo Ships[MAX_SHIPS];
extern int Num_ships;

// All records zeroed, the count 0.
void ship_InitTable();
// The first ship not in use, taken with its defaults; -1 when all are used.
int ship_Alloc();
void ship_Free(int index);
// The next used ship after index, wrapping around; index itself when no other is used, -1 when none.
int ship_NextUsed(int index);
// The first used ship whose name equals name without regard to case; -1 when none.
int ship_IndexByName(const char *name);
