// AI events: what robots learn of the world, their awareness, and the close-range test.
#pragma once

#include <cstdint>

struct Object;
struct ScriptEventData;

enum : int {
    AIE_NONE = 0,
    AIE_SAW_TARGET = 4,
    AIE_FRAME_TICK = 5,
    AIE_OWN_SHOT_HIT = 6,
    AIE_HIT_BY_OWN_SHOT = AIE_OWN_SHOT_HIT,
    AIE_TARGET_LOST = 7,
    AIE_WEAPON_FIRED = 8,
    AIE_GOAL_COMPLETE = 9,
    AIE_GOAL_EVENT_10 = 10,
    AIE_GOAL_EVENT_11 = 11,
    AIE_NOISE = 12,
    AIE_CLOSE_RANGE = 13,
    AIE_HIT_BY_WEAPON = 14,
    AIE_UNUSED_15 = 15,
    AIE_GUIDEBOT_COMMAND = 16,
    AIE_UNUSED_17 = 17,
    AIE_GOAL_FAILED = 18,
    AIE_STEER_QUERY = 19,
    AIE_CONDITION_QUERY = 20,
    AIE_ANIM_ENDED = 21,
    AIE_BUMPED = 22,
    AIE_MELEE_CONTACT = 23,
    AIE_MELEE_ATTACK = 24,
    AIE_GOAL_EVENT_25 = 25,
    AIE_ORIENT_QUERY = 26,
    AIE_CINEMATIC_START = 27,
    AIE_CINEMATIC_END = 28,
    // Sent straight to a shooter's scripts when its weapon is fired; never delivered.
    AIE_FIRED_SHOT = 29,
};

// The data of a noise event: 0 in spread means the noise is not spread.
struct AiNoiseRecord {
    uint8_t spread;
    float radius;
    float value;
    float extra;
};

// The data of the goal and query events: the goal slot (or the first value) and the second value.
struct AiGoalEventData {
    int slot;
    int value;
};
// The data of the melee events.
struct AiMeleeEventData {
    int target;
    int attack;
};

// Delivers an AI event to one object: false when it was not delivered; else what its scripts answer, or true
// for events that are not passed on.
bool ai_DeliverEvent(Object *obj, int event, void *data);
// Awareness to at least 60 and the target's last position refreshed; true when a prediction was made.
bool ai_BecomeAlert(Object *obj, bool seen);
// Keeps bit 0x4 of bits while other stays close (true), with hysteresis.
bool ai_CloseRangeHysteresis(Object *obj, Object *other, float distance, float range, uint32_t *bits);
void ai_TargetCloseRange(Object *obj);
// The frame tick: once per game frame.
void ai_NotifyAllFrame();

// Tests watch the events delivered through this: every call, before anything is refused.
extern void (*ai_EventRecorder)(Object *obj, int event, const void *record);
// Tests answer the robots' script events through this (handle -1 is the level); null dispatches to the
// scripts.
extern uint8_t (*ai_ScriptDispatch)(int handle, ScriptEventData *data);
