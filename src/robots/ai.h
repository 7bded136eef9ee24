// Robot AI: the AI record every AI-controlled object owns, its stored form, robot set-up at creation and at
// level start, the active-robot list and the difficulty tables.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "objects/player.h"

struct Object;

constexpr int AI_RECORD_BYTES = 3364;
constexpr int AI_MAX_GOALS = 10;
constexpr int AI_MAX_GOAL_CONDITIONS = 5;
constexpr int AI_ROUTE_SEGMENTS = 5;
constexpr int AI_HISTORY_SAMPLES = 5;
constexpr int AI_NUM_SOUNDS = 5;
constexpr int AI_GOAL_BYTES = 284;
constexpr int AI_ROUTE_BYTES = 56;
constexpr int AI_CONDITION_BYTES = 24;
// Robots drawn this frame; appends beyond it are dropped.
constexpr int AI_MAX_ACTIVE_ROBOTS = 1500;

// One interval of what a robot sensed around it.
struct AiSenseSample {
    float shields = 0;
    int16_t enemies_near = 0;
    int16_t friends_near = 0;
    int16_t hits_taken = 0;
    int16_t reserved = 0;
    int16_t own_hits = 0;
    int16_t shot_at = 0;
};

// A condition a goal needs to count. The value is an integer for the awareness and state-bit kinds and a
// float for the others.
struct GoalCondition {
    uint8_t kind = 0;
    union {
        int32_t ivalue = 0;
        float fvalue;
    };
    float param1 = 0;
    int32_t param2 = 0;
    float attach_time = 0;
};

struct AiGoal {
    uint32_t type = 0;
    uint8_t placer_byte = 0;
    uint8_t script_byte = 0;
    float creation_time = 0;
    uint32_t script_value = 0;
    float priority = 0;
    float params[4] = {};
    // An object handle, a room or a named path, by type.
    int32_t target = -1;
    Vector3 target_pos{};
    // Named-path goals; a goal holding a plain value keeps it in the first two.
    uint16_t path_first = 0;
    uint16_t path_last = 0;
    uint16_t path_current = 0;
    uint8_t move_bytes[2] = {};
    uint32_t move_value = 0;
    int8_t condition_count = 0;
    GoalCondition conditions[AI_MAX_GOAL_CONDITIONS];
    float close_range = 0;
    uint32_t status = 0;
    float placement_time = 0;
    float next_replan_time = 0;
    float distance = 0;
    Vector3 move_vec1{};
    float move_value2 = 0;
    Vector3 move_vec2{};
    float move_value3 = 0;
    float move_value4 = 0;
    uint32_t flags = 0;
    int32_t notify_id = -1;
    int32_t unique = 0;
    Vector3 forward{};
    Vector3 up{};
    uint8_t in_use = 0;
};

// Where a robot is along its route: up to five segments, each a stretch of a named path or a pooled route.
struct AiRouteState {
    uint16_t cur_segment = 0;
    uint16_t cur_node = 0;
    uint16_t segment_count = 0;
    int32_t goal_number = -1;
    int32_t goal_slot = -1;
    // A pool index or a named-path index (named paths run to 299, past a byte).
    uint16_t source[AI_ROUTE_SEGMENTS] = {};
    uint8_t dynamic[AI_ROUTE_SEGMENTS] = {};
    uint16_t first_node[AI_ROUTE_SEGMENTS] = {};
    uint16_t last_node[AI_ROUTE_SEGMENTS] = {};
};

struct AiRecord {
    uint8_t ai_class = 0;
    uint8_t behaviour = 0;
    AiRouteState route;
    float max_velocity = 0;
    float max_delta_velocity = 0;
    // Angle units a second; 0 never turns itself.
    float max_turn_rate = 0;
    float aux_value_1 = 0;
    float goal_speed_factor_3 = 0;
    float flee_speed_factor = 0;
    float dodge_speed_factor = 0;
    float circle_distance = 0;
    float dodge_chance = 0;
    float melee_damage[2] = {};
    float melee_latency[2] = {};
    // Firing, alert, flee, pain, turret; 0 none.
    int32_t sounds[AI_NUM_SOUNDS] = {};
    float sound_times[AI_NUM_SOUNDS] = {};
    int16_t state_sound = -1;
    uint8_t anim_class = 0;
    uint8_t aux_byte = 0;
    uint8_t anim_state = 0;
    uint8_t next_anim_state = 255;
    uint8_t aux_state_byte = 0;
    int8_t anim_battery = 0;
    int8_t fire_battery = 0;
    AiGoal goals[AI_MAX_GOALS];
    int32_t target = -1;
    float next_target_time = 0;
    float target_distance = 0;
    float seen_distance = 0;
    Vector3 target_direction{};
    Vector3 seen_direction{};
    float next_look_time = 0;
    Vector3 last_target_pos{};
    float last_seen_time = 0;
    float last_heard_time = 0;
    float lead_weapon_speed = 0;
    float next_melee_time = 0;
    float last_alert_time = 0;
    float flinch_until = 0;
    uint32_t state_bits = 0;
    uint32_t flags = 0;
    uint32_t event_mask = 0;
    Vector3 steer{};
    Vector3 aux_vector{};
    float fov = 0;
    int32_t state_sound_handle = 0;
    float avoid_friend_distance = 0;
    float aux_value_2 = 0;
    float aux_value_3 = 0;
    float fear = 0;
    float aggression = 0;
    float script_values[4] = {};
    float sense_timer = 0;
    AiSenseSample history[AI_HISTORY_SAMPLES];
    float aim_error = 0;
    float aux_value_4 = 0;
    float aux_value_5 = 0;
    float lead_accuracy = 0;
    float aux_value_6 = 0;
    float retaliate_chance = 0;
    float retaliate_kin_chance = 0;
    float hearing = 0;
    float aux_value_7 = 0;
    float lift = 0;
    float min_height = 0;
    float max_height = 0;
    Vector3 dodge_vector{};
    float dodge_until = 0;
    float awareness = 0;
};

// AI flags (AiRecord::flags).
enum : uint32_t {
    AIF_MELEE1 = 0x4,
    AIF_MELEE2 = 0x8,
    // The guide robots: no dodging, and they echo their player's shots.
    AIF_GUIDEBOT_ECHO = 0x10,
    AIF_PEACEFUL = 0x20,
    AIF_ALWAYS_THINKS = 0x40,
    AIF_DODGE = 0x80,
    AIF_FIRE = 0x100,
    AIF_FLINCH = 0x200,
    AIF_CHOOSES_TARGETS = 0x400,
    AIF_NO_FIDGET = 0x1000,
    AIF_AVOID_WALLS = 0x2000,
    AIF_DISABLED = 0x4000,
    AIF_RANDOMISE = 0x8000,
    AIF_SIDE_MASK = 0x30000,
    AIF_SIDE_NEUTRAL = 0x0,
    AIF_SIDE_PLAYERS = 0x10000,
    AIF_SIDE_HOSTILE_ALL = 0x20000,
    AIF_SIDE_OWN_GROUP = 0x30000,
    AIF_GOAL_OBJECT_AXES = 0x80000,
    AIF_TURNED = 0x200000,
    AIF_TARGET_BY_VIEW = 0x400000,
    AIF_NEVER_FIRES = 0x800000,
    AIF_AVOID_FRIENDS = 0x2000000,
    AIF_TRACK_FRIENDS = 0x4000000,
    AIF_TRACK_ENEMIES = 0x8000000,
    AIF_KEEP_HEIGHT = 0x10000000,
    AIF_ALWAYS_ALERT = 0x20000000,
    AIF_LOOK_UP = 0x40000000,
    AIF_LOOK_GUN = 0x80000000,
};

// State bits (AiRecord::state_bits).
enum : uint32_t {
    AISB_CLOSE_RANGE = 0x4,
    AISB_MELEE = 0x10,
    AISB_FIRE_REQUEST = 0x20,
    AISB_SEES_TARGET = 0x40,
    AISB_FIRE_IN_CINEMATIC = 0x80,
};

// Awareness levels.
constexpr float AWARE_BARELY = 15.0f;
constexpr float AWARE_NOTICED = 60.0f;
constexpr float AWARE_FULLY = 100.0f;

// Events 1, 5, 7, 9, 10, 11, 16, 17, 21, 22, 23 and 24 always reach a robot's own reactions.
constexpr uint32_t AI_FORCED_EVENT_MASK = 0x01E30EA2;

// The stored form: little-endian, field by field, reserved bytes zero. Reading refuses a record whose
// indices are out of range (false, the record untouched) and reads a non-finite float as 0.
void ai_WriteRecord(const AiRecord &record, uint8_t out[AI_RECORD_BYTES]);
bool ai_ReadRecord(AiRecord *record, const uint8_t in[AI_RECORD_BYTES]);

// Set-up ------------------------------------------------------------------------------------------------
// Copies the definition's AI block into the record; nothing without one.
void ai_CopyDefinitionSettings(Object *obj);
// Initialises a robot's record from its definition; true.
bool ai_SetUpRobot(Object *obj, int aiClass, int behaviour, int animClass);
// Level start: every AI object again, the guide robots, the frame counts.
void ai_SetUpLevelRobots();
// Releases the route the record holds; at object removal and before a saved game's objects are read.
void ai_DropRoute(Object *obj);
// Switches the AI of an object and of every attached child on or off.
void ai_SetEnabledTree(Object *obj, bool on);

// The robots the view drew this frame (object slots), for the next frame's notification and dodging.
extern int16_t AiActiveRobots[AI_MAX_ACTIVE_ROBOTS];
extern int AiActiveRobotCount;
void ai_AddActiveRobot(int slot);
// Robots attacking the local player this frame (for the music).
extern int AiFrameRobotCount;
// Each player's guide-bot, or its carried object.
extern int GuideBotHandles[MAX_PLAYERS];
// Empties the active-robot list and the frame counts; at each frame's drawing.
void ai_ClearFrameCounts();

// The record's fields others read; neutral values without a record ------------------------------------
int ai_FireBattery(const Object *obj);
void ai_SetFireBattery(Object *obj, int battery);
float ai_LeadWeaponSpeed(const Object *obj);
void ai_SetLeadWeaponSpeed(Object *obj, float speed);
uint32_t ai_Flags(const Object *obj);
void ai_SetFlags(Object *obj, uint32_t flags);
// The direction to the target at its last sighting; zero without an AI record.
Vector3 ai_SeenDirection(const Object *obj);
float ai_AimError(const Object *obj);
// The orientation the AI keeps for a walker whose feet cannot be fitted: the AI record has no orientation
// field, so it is the object's own.
Matrix3 ai_KeptOrientation(const Object *obj);
float ai_Awareness(const Object *obj);
int ai_TargetHandle(const Object *obj);
int ai_MovementClass(const Object *obj);
// The animation state the AI record is in; -1 without one.
int ai_CurrentAnimState(const Object *obj);

// Difficulty --------------------------------------------------------------------------------------------
constexpr int NUM_DIFFICULTIES = 5;
constexpr int NUM_DIFFICULTY_TABLES = 14;
// The difficulty 0..4 the game plays at: the network game's in a network game, else the pilot's.
extern int GameDifficulty;
// Fourteen tables of five factors by difficulty: 0 dodge chance, 1 dodge speed, 2 top speed, 3 turn rate,
// 4 circle distance, 5 sight range, 6 robot weapon speed, 7 homing turn of robots' shots, 8 damage the
// player does to robots, 9 and 11 powerup pickups, 10 energy drained by a touch, 12 turret turn rate,
// 13 robot aim spread.
extern const float DifficultyScaleTables[NUM_DIFFICULTY_TABLES][NUM_DIFFICULTIES];
enum : int {
    DIFF_DODGE_CHANCE = 0,
    DIFF_DODGE_SPEED = 1,
    DIFF_MAX_SPEED = 2,
    DIFF_TURN_RATE = 3,
    DIFF_CIRCLE_DISTANCE = 4,
    DIFF_SIGHT_RANGE = 5,
    DIFF_WEAPON_SPEED = 6,
    DIFF_HOMING_TURN = 7,
    DIFF_PLAYER_DAMAGE = 8,
    DIFF_POWERUP_A = 9,
    DIFF_DRAIN = 10,
    DIFF_POWERUP_B = 11,
    DIFF_TURRET_TURN = 12,
    DIFF_AIM_SPREAD = 13,
};
// The difficulty in force: the network game's in a multiplayer game, else the pilot's; clamped to 0..4.
int ai_DifficultyIndex();
float ai_DifficultyScale(int table);

// The robot's definition (robots, powerups, clutter and buildings); null for any other object.
struct ObjectTypeInfo;
const ObjectTypeInfo *ai_Definition(const Object *obj);
// True for the two guide robots (robot definitions 0 and 2).
bool ai_IsGuideBot(const Object *obj);

// The rest of the AI lives in its own modules.
#include "robots/aianim.h"
#include "robots/aievent.h"
#include "robots/aifire.h"
#include "robots/aiframe.h"
#include "robots/aigoal.h"
#include "robots/aimove.h"
#include "robots/aisight.h"
#include "robots/aiturn.h"
