// Robot AI.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "objects/player.h"

struct Object;

// A robot's own shot hit something; a robot was hit by a weapon; a player bumped into it.
constexpr int AIE_HIT_BY_OWN_SHOT = 6;
constexpr int AIE_WEAPON_FIRED = 8;
constexpr int AIE_NOISE = 12;
constexpr int AIE_HIT_BY_WEAPON = 14;
constexpr int AIE_BUMPED = 22;
constexpr int AIE_GUIDEBOT_COMMAND = 16;

// The data of a noise event: 0 in spread means the noise is not spread.
struct AiNoiseRecord {
    uint8_t spread;
    float radius;
    float value;
    float extra;
};

// AI flags (the record's flag word).
enum : uint32_t {
    // The guide robots: no dodging, and they echo their player's shots.
    AIF_GUIDEBOT_ECHO = 0x10,
    AIF_SIDE_MASK = 0x30000,
    AIF_SIDE_PLAYERS = 0x10000,
};

// Byte offsets of the AI record's fields the weapons read and write.
// TODO: the whole record and its set-up come with the AI record.
constexpr int AI_FIRE_BATTERY_OFFSET = 160;
constexpr int AI_TARGET_OFFSET = 3004;
constexpr int AI_SEEN_DIRECTION_OFFSET = 3032;
constexpr int AI_LEAD_WEAPON_SPEED_OFFSET = 3068;
constexpr int AI_FLAGS_OFFSET = 3088;
constexpr int AI_AIM_ERROR_OFFSET = 3248;
// The battery the robot fires; -1 without an AI record.
int ai_FireBattery(const Object *obj);
void ai_SetFireBattery(Object *obj, int battery);
float ai_LeadWeaponSpeed(const Object *obj);
void ai_SetLeadWeaponSpeed(Object *obj, float speed);
uint32_t ai_Flags(const Object *obj);
void ai_SetFlags(Object *obj, uint32_t flags);
// The direction to the target at its last sighting; zero without an AI record.
Vector3 ai_SeenDirection(const Object *obj);
// The orientation the AI keeps for a walker whose feet cannot be fitted.
// TODO: the object's own orientation until the AI record keeps one.
Matrix3 ai_KeptOrientation(const Object *obj);
float ai_AimError(const Object *obj);

// Tests watch the events delivered through this.
// TODO: goes when the AI receives events itself.
extern void (*ai_EventRecorder)(Object *obj, int event, const void *record);

// A command to a robot: {kind, command, data}.
struct AiCommand {
    int kind;
    int command;
    void *data;
};

// Robots counted by the AI this frame (for the music); cleared at the start of every rendered frame.
extern int AiFrameRobotCount;
// Each player's guide-bot, or its carried object.
extern int GuideBotHandles[MAX_PLAYERS];

// The last event delivered and its command record.
// TODO: goes when the AI receives events itself.
extern int AiLastEvent;
extern AiCommand AiLastCommand;

void ai_NotifyAllFrame();
void ai_DeliverEvent(Object *obj, int event, void *record);
// Clears the AI's per-frame counts.
void ai_ClearFrameCounts();
// Level start: the robots and the per-player guide-bot handles.
void ai_SetUpLevelRobots();

struct AiSettings;
// A new robot's AI record from its definition's AI defaults.
void ai_SetupRecord(Object *obj, const AiSettings *defaults);
// The animation state the AI record is in; -1 without one.
int ai_CurrentAnimState(const Object *obj);

// Difficulty --------------------------------------------------------------------------------------------
constexpr int NUM_DIFFICULTIES = 5;
constexpr int NUM_DIFFICULTY_TABLES = 14;
// The pilot's difficulty 0..4, set by the front end.
extern int GameDifficulty;
// The network game's difficulty, read in a multiplayer game.
extern int NetGameDifficulty;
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

// Whether the AI object and the other are enemies.
// TODO: sides, teams and the peaceful flag come with targets and sides; until then a player and an AI
// object are hostile to each other.
bool ai_IsHostileTo(const Object *obj, const Object *other);
// Turns the object's forward toward the unit direction by at most rate angle units a second this frame.
// TODO: banking, the turn flag and the turn limits come with robot turning.
void ai_TurnTowardDirection(Object *obj, const Vector3 *direction, float rate);
// TODO: the AI record's fields come with robot AI; until then a record reads as unaware, with no target
// and movement class 0, and goals are noted only.
float ai_Awareness(const Object *obj);
int ai_TargetHandle(const Object *obj);
int ai_MovementClass(const Object *obj);
void ai_PlaceGoal(Object *obj, int goalType, int data, int priority, float value);

// One frame of a robot's AI (control types 1 and 19).
// TODO: the AI frame comes with robot AI; until then the call is traced.
void ai_UpdateRobot(Object *obj);
