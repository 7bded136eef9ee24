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
    int32_t fire_flags_sound[MAX_WBS_PER_OBJ]; // -1 none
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
