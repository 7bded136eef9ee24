#include "robots/ai.h"

#include <cmath>
#include <cstring>

#include "core/gameframe.h"
#include "core/gameshell.h"
#include "core/trace.h"
#include "objects/object.h"

int AiFrameRobotCount = 0;
int GuideBotHandles[MAX_PLAYERS] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// TODO: goals, events and routes come with robots, weapons and items.
void ai_NotifyAllFrame() {
    trace_Record("ai_NotifyAllFrame");
}
int AiLastEvent = 0;
AiCommand AiLastCommand{};

void (*ai_EventRecorder)(Object *obj, int event, const void *record) = nullptr;

void ai_DeliverEvent(Object *obj, int event, void *record) {
    trace_Record("ai_DeliverEvent");
    if (ai_EventRecorder) ai_EventRecorder(obj, event, record);
    AiLastEvent = event;
    if (event == AIE_GUIDEBOT_COMMAND && record) AiLastCommand = *static_cast<AiCommand *>(record);
}
void ai_ClearFrameCounts() {
    AiFrameRobotCount = 0;
}
void ai_SetUpLevelRobots() {
    trace_Record("ai_SetUpLevelRobots");
}

// TODO: the AI record's fields come with robot AI.
void ai_SetupRecord(Object *, const AiSettings *) {
    trace_Record("ai_SetupRecord");
}
int ai_CurrentAnimState(const Object *obj) {
    return obj->ai ? 0 : -1;
}

namespace {
template <typename T> T AiField(const Object *obj, int offset, T none) {
    if (!obj->ai) return none;
    T value;
    std::memcpy(&value, obj->ai + offset, sizeof value);
    return value;
}
template <typename T> void SetAiField(Object *obj, int offset, T value) {
    if (obj->ai) std::memcpy(obj->ai + offset, &value, sizeof value);
}
} // namespace

int ai_FireBattery(const Object *obj) {
    return AiField<int8_t>(obj, AI_FIRE_BATTERY_OFFSET, -1);
}
void ai_SetFireBattery(Object *obj, int battery) {
    SetAiField<int8_t>(obj, AI_FIRE_BATTERY_OFFSET, static_cast<int8_t>(battery));
}
float ai_LeadWeaponSpeed(const Object *obj) {
    return AiField<float>(obj, AI_LEAD_WEAPON_SPEED_OFFSET, 0.0f);
}
void ai_SetLeadWeaponSpeed(Object *obj, float speed) {
    SetAiField<float>(obj, AI_LEAD_WEAPON_SPEED_OFFSET, speed);
}
uint32_t ai_Flags(const Object *obj) {
    return AiField<uint32_t>(obj, AI_FLAGS_OFFSET, 0u);
}
void ai_SetFlags(Object *obj, uint32_t flags) {
    SetAiField<uint32_t>(obj, AI_FLAGS_OFFSET, flags);
}
Matrix3 ai_KeptOrientation(const Object *obj) {
    return obj->orient;
}
Vector3 ai_SeenDirection(const Object *obj) {
    return AiField<Vector3>(obj, AI_SEEN_DIRECTION_OFFSET, Vector3{0, 0, 0});
}
float ai_AimError(const Object *obj) {
    return AiField<float>(obj, AI_AIM_ERROR_OFFSET, 0.0f);
}

int GameDifficulty = 2;
int NetGameDifficulty = 2;

const float DifficultyScaleTables[NUM_DIFFICULTY_TABLES][NUM_DIFFICULTIES] = {
    {0.04f, 0.1f, 1.0f, 1.0f, 1.5f},  {0.2f, 0.3f, 1.0f, 1.25f, 1.5f},  {0.7f, 0.8f, 1.0f, 1.1f, 1.2f},
    {0.7f, 0.8f, 1.0f, 1.1f, 1.2f},   {1.1f, 1.0f, 1.0f, 1.0f, 1.0f},   {0.8f, 0.9f, 1.0f, 1.1f, 1.2f},
    {0.5f, 0.75f, 1.0f, 1.2f, 1.4f},  {0.2f, 0.7f, 1.0f, 1.2f, 1.4f},   {2.75f, 1.5f, 1.0f, 0.8f, 0.6f},
    {2.5f, 1.75f, 1.0f, 0.75f, 0.5f}, {0.5f, 0.75f, 1.0f, 1.75f, 2.5f}, {2.25f, 1.5f, 1.0f, 0.75f, 0.5f},
    {0.6f, 0.7f, 1.0f, 1.0f, 1.0f},   {0.3f, 0.15f, 0.0f, 0.0f, 0.0f},
};

int ai_DifficultyIndex() {
    int d = (GameModeFlags & GM_MULTI) ? NetGameDifficulty : GameDifficulty;
    return d < 0 ? 0 : d >= NUM_DIFFICULTIES ? NUM_DIFFICULTIES - 1 : d;
}

float ai_DifficultyScale(int table) {
    if (table < 0 || table >= NUM_DIFFICULTY_TABLES) return 1.0f;
    return DifficultyScaleTables[table][ai_DifficultyIndex()];
}

bool ai_IsHostileTo(const Object *obj, const Object *other) {
    if (!obj || !other || obj == other) return false;
    bool aPlayer = obj->type == OBJ_PLAYER, bPlayer = other->type == OBJ_PLAYER;
    bool aAi = obj->control_type == CT_AI, bAi = other->control_type == CT_AI;
    return (aPlayer && bAi) || (bPlayer && aAi);
}

void ai_TurnTowardDirection(Object *obj, const Vector3 *direction, float rate) {
    if (!obj || !direction) return;
    Vector3 goal = *direction;
    if (vec_Normalize(&goal) == 0) return;
    Vector3 forward = obj->orient.f;
    float cosine = vec_Dot(&forward, &goal);
    if (cosine > 1) cosine = 1;
    if (cosine < -1) cosine = -1;
    float angle = std::acos(cosine);
    // rate is in angle units of 65,536 a turn.
    float step = rate * FrameDuration * 6.2831853f / 65536.0f;
    Vector3 next = goal;
    if (angle > step && angle > 1e-6f) {
        float t = step / angle;
        next = {forward.x + (goal.x - forward.x) * t, forward.y + (goal.y - forward.y) * t,
                forward.z + (goal.z - forward.z) * t};
        if (vec_Normalize(&next) == 0) next = goal;
    }
    Matrix3 m;
    mat_FromVectors(&m, &next, &obj->orient.u, nullptr);
    object_SetMatrix(obj, &m);
}

float ai_Awareness(const Object *) {
    return 0;
}
int ai_TargetHandle(const Object *) {
    return -1;
}
int ai_MovementClass(const Object *) {
    return 0;
}
void ai_PlaceGoal(Object *, int, int, int, float) {
    trace_Record("ai_PlaceGoal");
}

void ai_UpdateRobot(Object *) {
    trace_Record("ai_UpdateRobot");
}
