// The object definitions: robots, powerups, clutter and buildings as the table file describes them.
#pragma once

#include <cstdint>

#include "objects/physics.h"
#include "robots/weapon.h"

constexpr int MAX_OBJECT_IDS = 810;
// Indices 0..2 hold "GuideBot", "ChaffChunk" and "GuideBotRed" and are never handed out.
constexpr int NUM_STATIC_OBJECT_IDS = 3;
constexpr int NUM_MOVEMENT_CLASSES = 5;
constexpr int NUM_ANIMS_PER_CLASS = 24;
constexpr int MAX_DEATH_TYPES = 4;
constexpr int MAX_OBJ_SOUNDS = 2;
constexpr int OBJ_TYPE_FREE = 255;

// Definition flags.
enum : uint32_t {
    OIF_USES_AI = 0x01,
    OIF_MOVES_BY_PHYSICS = 0x02,
    OIF_DESTROYABLE = 0x04,
    OIF_ALLOCATED = 0x08,
    OIF_CANNOT_DIE = 0x100,
    OIF_HITS_CEILING = 0x200,
    // Damage to it is not scaled by the difficulty level.
    OIF_NOT_SCALED_BY_DIFFICULTY = 0x800,
    OIF_DETAIL_OBJECT = 0x2000,
};

constexpr int AI_MOVEMENT_VALUES = 9;
constexpr int AI_MELEE_VALUES = 4;
constexpr int AI_SOUNDS = 5;
constexpr int AI_AIMING_VALUES = 15;
constexpr int AI_RANGES = 3;

// The AI block of a definition, copied into a robot's AI record when it is made. The value groups are
// numbered from 1 in the table pages; element n - 1 holds value n.
struct AiSettings {
    uint8_t ai_class;
    uint8_t ai_type;
    float movement[AI_MOVEMENT_VALUES]; // the ninth is the dodge chance
    float melee[AI_MELEE_VALUES];
    int32_t sounds[AI_SOUNDS];
    uint8_t movement_type;
    uint8_t animation_type;
    int32_t flags;
    int32_t event_mask;
    float aiming[AI_AIMING_VALUES];
    float ranges[AI_RANGES]; // life and awareness
};

struct AnimState {
    int16_t from, to;
    float spc; // seconds of the state
    int32_t anim_sound;
    float value;
};

struct DeathInfo {
    uint32_t flags;
    float delay_min;
    float delay_max;
};

struct ObjectTypeInfo {
    char name[36];
    int32_t type;
    float size;
    uint32_t flags;
    int32_t render_handle;
    int32_t med_render_handle, lo_render_handle;
    float med_lod_distance, lo_lod_distance;
    int32_t score;
    int32_t hit_points;
    float damage;
    float impact_size;
    float impact_time;
    int32_t ammo_count;
    char *description;
    char icon_name[30];
    uint8_t page_byte;
    int16_t explode_sound;
    int16_t dspew[2];
    float dspew_percent[2];
    int16_t dspew_number[2];
    uint8_t f_dspew;
    PhysicsInfo phys_info;
    LightInfo lighting_info;
    float respawn_scalar;
    uint8_t multi_allowed;
    // How a network game treats level objects of the definition: 2, they stay in place on clients and
    // are matched by slot; otherwise the server sends them.
    uint8_t net_handling;
    // The model drawn once a building of this definition is destroyed; -1 none (the building goes).
    int16_t destroyed_model;
    char module_name[32];
    char script_name[35];
    DeathInfo death_types[MAX_DEATH_TYPES];
    uint8_t death_probabilities[MAX_DEATH_TYPES];
    int16_t sounds[MAX_OBJ_SOUNDS];
    int32_t ambient_sound;
    AiSettings *ai_info;
    BatteryDef *static_wb;
    AnimState (*anim)[NUM_ANIMS_PER_CLASS];
};

constexpr uint8_t NET_HANDLING_KEPT = 2;

extern ObjectTypeInfo Object_info[MAX_OBJECT_IDS];
// Definitions in use, by object type.
extern int Num_object_ids[OBJ_TYPE_FREE];

// Every definition free; registers the release of all of them at exit.
void objinfo_InitTable();
// The first free definition from index 3, taken with its defaults and the blocks asked for; -1 when
// none is free.
int objinfo_Alloc(int type, bool withAnimation, bool withBatteries, bool withAI);
void objinfo_Free(int index);
void objinfo_FreeAllAtExit();
int objinfo_FindFirstOfType(int type);
// The first used definition whose name equals name without regard to case; -1 when none.
int objinfo_IndexByName(const char *name);
// After definition from has moved to to: the objects and the content references follow it.
void objinfo_RemapId(int from, int to);
// "GuideBot", "ChaffChunk" and "GuideBotRed" into places 0, 1 and 2, whatever held them moved aside;
// a missing one is fatal.
void objinfo_PlaceFixedEntries();
