// Weapons: the weapon table and the weapon-battery definitions of ships and object definitions.
#pragma once

#include <cstdint>

#include "objects/physics.h"

constexpr int MAX_WEAPONS = 200;
// Indices 0..20 hold the weapons of the built-in name list.
constexpr int MAX_STATIC_WEAPONS = 21;
constexpr int MAX_WB_GUNPOINTS = 8;
constexpr int MAX_WB_FIRING_MASKS = 8;
// Batteries per ship and per object definition: one per weapon slot, slot 20 the flare.
constexpr int MAX_WBS_PER_OBJ = 21;

// One fireable weapon mount: its guns, its cycle of firing steps and their timing.
struct BatteryDef {
    uint16_t gp_weapon_index[MAX_WB_GUNPOINTS];
    uint16_t fm_fire_sound_index[MAX_WB_FIRING_MASKS];
    uint16_t aiming_gp_index;
    uint8_t num_masks;
    uint8_t gp_fire_masks[MAX_WB_FIRING_MASKS];
    float gp_fire_wait[MAX_WB_FIRING_MASKS];
    uint8_t gp_quad_fire_mask;
    uint8_t page_byte;
    float aiming_3d_dot;
    float aiming_3d_dist;
    float page_value;
    float anim_start_frame[MAX_WB_FIRING_MASKS];
    float anim_fire_frame[MAX_WB_FIRING_MASKS];
    float anim_end_frame[MAX_WB_FIRING_MASKS];
    float anim_time[MAX_WB_FIRING_MASKS];
    uint16_t flags;
    float energy_usage;
    float ammo_usage;
};

// TODO: the rest of a battery's firing state comes with weapons; the model animation reads the turrets'
// angles (fractions of a turn) and the time of the battery's firing animation.
struct BatteryState {
    float turret_values[8];
    float anim_time;
    uint8_t rest[108 - 9 * 4];
};
static_assert(sizeof(BatteryState) == 108, "an object keeps 108 bytes per battery state");

// The dynamic light of a weapon or an object definition.
struct LightInfo {
    int32_t flags; // 0x01 random half, 0x02 time bits, 0x04 pulse, 0x08 colour change, 0x10 flicker, 0x20
                   // directional
    float light_distance;
    float red_light1, green_light1, blue_light1;
    float red_light2, green_light2, blue_light2;
    float time_interval;
    float flicker_distance;
    float directional_dot;
    int32_t timebits;
    uint8_t angle;
    uint8_t lighting_render_type;
};

struct WeaponDef {
    char name[36];
    float player_damage;
    float generic_damage;
    float alpha;
    int16_t sounds[7];
    int16_t icon_handle;
    int16_t fire_image_handle;
    int16_t explode_image_handle;
    int16_t smoke_handle;
    int16_t spawn_handle;
    int16_t alternate_spawn_handle;
    int16_t robot_spawn_handle;
    int16_t particle_handle;
    int16_t icon_texture;
    int16_t scorch_handle;
    uint8_t spawn_count;
    uint8_t alternate_chance;
    int16_t used;
    uint8_t particle_count;
    uint8_t terrain_damage_depth;
    float terrain_damage_size;
    float scorch_size;
    uint32_t flags;
    float size;
    float life_time;
    float thrust_time;
    float impact_values[5];
    float explode_size;
    float explode_time;
    float particle_size;
    float particle_life;
    float lightning_values[2];
    float alternate_size;
    float homing_fov;
    float recoil_force;
    LightInfo light;
    PhysicsInfo phys;
};

// Weapon flags the pages, the page-in and the objects read.
enum : uint32_t {
    WF_ICON_IS_CLIP = 0x01,
    WF_IMAGE_BITMAP = 0x02,
    WF_SMOKE = 0x04,
    WF_IMAGE_VCLIP = 0x20,
    // The shot stays when a single-player ship is placed again after its death.
    WF_SURVIVES_RESPAWN = 0x800000,
    // The shot's size is its second size value.
    WF_SECOND_SIZE = 0x80000000,
};

struct Object;
// Fresh states for every weapon battery the object carries.
void weapon_ResetBatteryStates(Object *obj);

extern WeaponDef Weapons[MAX_WEAPONS];
extern int Num_weapons;

// Fills 21 battery definitions with the defaults of a battery no page fills; nothing for null.
BatteryDef *weapon_DefaultBatteryDefs(BatteryDef *batteries);
// The first record from index 21 not in use, taken with its defaults; -1 when none is free.
int weapon_TakeFreeSlot();
void weapon_ReleaseSlot(int index);
// The first used record whose name equals name without regard to case; -1 when none.
int weapon_IndexOfName(const char *name);
// After the table file is read: the fixed weapons into their fixed places.
void weapon_FixStaticIndices();
// The small view that follows the player's missiles: -1 none, 0..2 a small-view slot.
extern int MissileView;

// The local player's weapon key: slots 0-4 primaries, 5-9 secondaries.
void weapon_SelectByKey(int slot);
// The next weapon in the auto-select order that the local player owns and can use (0 primary, 1 secondary).
void weapon_SelectNextInOrder(int kind);
