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

// One object's firing state of one battery. Objects keep these as 108-byte blocks (the layout saved games
// and the model animation read); the fields sit at their natural places and bytes 104..107 are reserved.
struct BatteryState {
    float last_fire_time;
    uint8_t firing_step;
    // Current angle of each turret, fractions of a turn.
    float turret_values[8];
    float turret_spin[8];
    // 0 none, 1 decreasing, 2 increasing.
    uint8_t turret_dirs[8];
    uint8_t anim_step;
    float anim_time;
    float values[3];
    uint32_t flags;
    uint8_t reserved[4];
};
static_assert(sizeof(BatteryState) == 108, "an object keeps 108 bytes per battery state");

// Battery state flags (BatteryState::flags).
enum : uint32_t {
    BSF_ENABLED = 0x1,
    BSF_RESET = 0x2,
    BSF_ANIMATING = 0x4,
    BSF_ANIM_FIRED = 0x8,
    BSF_QUAD = 0x10,
};

// Battery flags (BatteryDef::flags).
enum : uint16_t {
    WBF_SPRAY = 0x1,
    WBF_ANIM_LOCAL = 0x2,
    WBF_ANIM_FULL = 0x4,
    WBF_RANDOM_STEP = 0x8,
    WBF_GUIDED = 0x10,
    WBF_AIM_CONE = 0x20,
    WBF_CONTINUOUS = 0x40,
    WBF_FIRE_RANGE = 0x80,
    WBF_REMOTE = 0x100,
    WBF_FIRE_FORWARD = 0x200,
    WBF_AIM_DIRECTION = 0x800,
};

// Light flags (LightInfo::flags).
enum : int32_t {
    // Off in a frame whose random draw is odd.
    LF_FLICKER = 0x1,
    // On only in the eighths of the period whose bit is set in timebits.
    LF_PATTERN = 0x2,
    // The radius swings between flicker_distance and 1 once per two periods.
    LF_PULSE = 0x4,
    // The colour moves from the first to the second and back over two periods.
    LF_COLOR_PULSE = 0x8,
    // The radius changes each frame by a random whole amount within flicker_distance.
    LF_JITTER = 0x10,
    // Shines along the object's forward vector within the cone directional_dot.
    LF_DIRECTIONAL = 0x20,
};

// The dynamic light of a weapon or an object definition.
struct LightInfo {
    int32_t flags;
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

// Weapon flags (WeaponDef::flags).
enum : uint32_t {
    WF_ICON_IS_CLIP = 0x01,
    WF_IMAGE_BITMAP = 0x02,
    WF_SMOKE = 0x04,
    // Read two ways: the shot explodes when its life runs out (and shows its explosion on the viewer); wall
    // collisions read the same bit as "breaks glass and forcefields".
    WF_TIMEOUT_EXPLODES = 0x08,
    WF_BREAKS_GLASS = 0x08,
    WF_BEAM = 0x10,
    WF_IMAGE_VCLIP = 0x20,
    WF_TRACER = 0x80,
    // Read two ways: the shot is not drawn; napalm damage reads it as "short burn".
    WF_INVISIBLE = 0x100,
    WF_SHORT_BURN = 0x100,
    WF_GROWS = 0x200,
    WF_ADDITIVE = 0x400,
    WF_BLAST_RING = 0x800,
    WF_IMPACT_AT_HIT = 0x1000,
    WF_PLANAR = 0x2000,
    WF_SHOT_CAMERA = 0x4000,
    WF_IMPACT_CHILDREN = 0x8000,
    WF_TIMEOUT_CHILDREN = 0x10000,
    WF_EXPLOSION_FLAG = 0x20000,
    WF_MUZZLE_FLASH = 0x40000,
    WF_HIT_FLASH = 0x80000,
    WF_NAPALM = 0x100000,
    WF_SMOKE_FLAG = 0x200000,
    WF_LIGHTNING = 0x400000,
    // The shot stays when a single-player ship is placed again after its death; flags its fire records.
    WF_SURVIVES_RESPAWN = 0x800000,
    WF_SPAWNS_ROBOT = 0x1000000,
    WF_SLOWS = 0x2000000,
    WF_DETONATION_EXPLODES = 0x4000000,
    WF_RIBBON = 0x8000000,
    WF_NO_LOCK_WARNING = 0x10000000,
    WF_AIMED_CHILDREN = 0x20000000,
    WF_FIXED_ANGLE = 0x40000000,
    // The shot's size is its second size value.
    WF_SECOND_SIZE = 0x80000000,
};

struct Object;
struct PlayerRecord;

extern WeaponDef Weapons[MAX_WEAPONS];
extern int Num_weapons;

// Weapon slots of a player's ship: 0..9 primaries, 10..19 secondaries, 20 the flare.
constexpr int NUM_PRIMARY_SLOTS = 10;
constexpr int FLARE_SLOT = 20;
// The name shown for slot n is string WEAPON_NAME_STRINGS + n.
constexpr int WEAPON_NAME_STRINGS = 177;
extern const int WeaponNameStrings[MAX_STATIC_WEAPONS - 1];
// The fixed weapons' names, by their fixed index.
extern const char *const StaticWeaponNames[MAX_STATIC_WEAPONS];

// A player's primary or secondary trigger.
struct TriggerState {
    int32_t slot;
    // Seconds the trigger has been held since its last release.
    float time_held;
    // The looping fire sound, -1 none.
    int32_t sound_handle;
};

// Fills 21 battery definitions with the defaults of a battery no page fills; nothing for null.
BatteryDef *weapon_DefaultBatteryDefs(BatteryDef *batteries);
// The first record from index 21 not in use, taken with its defaults; -1 when none is free.
int weapon_TakeFreeSlot();
void weapon_ReleaseSlot(int index);
// The first used record whose name equals name without regard to case; -1 when none.
int weapon_IndexOfName(const char *name);
// The bitmap the shot shows now: its image, or its clip's frame by the game clock plus the offset.
int weapon_CurrentImage(int index, int frameOffset);
// Moves the record to the target index; the displaced record's new index, 0 when none was displaced, -1
// when the record is not found or no free record takes the displaced one.
int weapon_MoveToSlot(const WeaponDef *record, int target);
// Moves the record at index to a free record; its new index, or index itself when none is free.
int weapon_MoveToFreeSlot(int index);
// After the main table file is read: the fixed weapons into their fixed places, every stored number with
// them.
void weapon_FixStaticIndices();
// Rewrites every stored weapon number old as new: weapon objects, object-definition and ship batteries,
// and the weapons' children.
void weapon_ReplaceIndex(int oldIndex, int newIndex);

// The small view that follows the player's missiles: -1 none, 0..2 a small-view slot.
extern int MissileView;

// Selection of the local player's weapons -------------------------------------------------------------
// Bit k: weapon key k stands for the upper weapon of its pair.
extern uint16_t WeaponKeyToggleMask;
void weapon_SetKeyToggleMask(uint16_t mask);
// The local player's weapon key 0..9: 0-4 primaries, 5-9 secondaries.
void weapon_SelectByKey(int key);
void weapon_SelectPrimaryByKey(int key);
void weapon_SelectSecondaryByKey(int key);
void weapon_SetPrimary(int slot, int key);
void weapon_SetSecondary(int slot, int key);
// The auto-select order lists: entry n counted after the start sentinel; -1 past the end.
constexpr uint16_t WEAPON_ORDER_START = 0x7FFE;
constexpr uint16_t WEAPON_ORDER_END = 0x7FFF;
constexpr uint16_t WEAPON_ORDER_MANUAL = 0x8000;
constexpr int WEAPON_ORDER_ENTRIES = 10;
int weapon_PrimaryOrderEntry(int n);
int weapon_SecondaryOrderEntry(int n);
// Stores entry n (0..9); a value that is not a slot of the list's kind, with or without 0x8000, is refused.
bool weapon_SetPrimaryOrderEntry(int n, int value);
bool weapon_SetSecondaryOrderEntry(int n, int value);
// Back to the default lists.
void weapon_ResetOrderLists();
// The next weapon in the order that the local player owns and can use (0 primary, 1 secondary); the slot.
int weapon_SelectNextInOrder(int kind);
// After a pickup (slot >= 0) or when the current weapon ran dry (-1); true when it switched.
bool weapon_ChooseAfterChange(int kind, int slot);
// Gives the player a weapon and ammunition; the local player may switch to it. Returns 1.
int weapon_GivePlayerWeapon(int player, int slot, int ammo);
// Whether the player's ship can fire slot now, by its ammunition or energy.
bool weapon_SlotUsable(int player, int slot);
// The weapon of the first gun the current firing step of the player's battery uses; null when none.
const WeaponDef *weapon_PlayerBatteryWeapon(int player, int slot);

// Weapon flags the damage code reads beside the others: continuous weapons are beams, hits glow.
constexpr uint32_t WF_CONTINUOUS = WF_BEAM;
constexpr uint32_t WF_HIT_EFFECT = WF_HIT_FLASH;

// The damage a burning object takes each second: the weapon keeps no damage of its own for fire, so it
// burns by its hit damage to players or to other objects.
float weapon_NapalmDamage(int weapon, bool toPlayer);
