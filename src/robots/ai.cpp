#include "robots/ai.h"

#include <cstring>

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
Vector3 ai_SeenDirection(const Object *obj) {
    return AiField<Vector3>(obj, AI_SEEN_DIRECTION_OFFSET, Vector3{0, 0, 0});
}
float ai_AimError(const Object *obj) {
    return AiField<float>(obj, AI_AIM_ERROR_OFFSET, 0.0f);
}
