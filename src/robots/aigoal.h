// AI goals: the ten slots of a robot's record, their placement, retirement and default set.
#pragma once

#include <cstdint>

struct Object;

// Goal types.
enum : uint32_t {
    GOAL_GET_TO_OBJECT = 0x4,
    GOAL_ATTACH = 0x8,
    GOAL_HAND_OVER = 0x100,
    GOAL_FIRE_BATTERY = 0x10,
    GOAL_FOLLOW_TARGET = 0x20,
    GOAL_WANDER = 0x40,
    GOAL_GET_TO_ROOM = 0x400,
    GOAL_DODGE = 0x2000,
    GOAL_NAMED_PATH = 0x4000,
    GOAL_ANIM_STATE = 0x8000,
    GOAL_PLAIN_VALUE = 0x10000,
    GOAL_FACE_OBJECT = 0x80000,
    GOAL_KEEP_AWAY = 0x400000,
    GOAL_MELEE = 0x200000,
};
constexpr uint32_t GOAL_OBJECT_CLASS = 0x0E4E233F;
constexpr uint32_t GOAL_POSITION_CLASS = 0x00900440;
constexpr uint32_t GOAL_IMMEDIATE_CLASS = 0x00208010;

// Goal flags.
enum : uint32_t {
    GF_PERMANENT = 0x1,
    GF_WANDER_PICKED = 0x2,
    GF_REPEAT = 0x4,
    GF_FOLLOWS_TARGET = 0x10,
    GF_OBJECT_TARGET = 0x20,
    GF_POSITION_TARGET = 0x40,
    GF_KEEP_ALERT = 0x100,
    GF_NEIGHBOURS_MASK = 0xE00,
    GF_NEIGHBOUR_RADIUS = 0x2000,
    GF_FACE_VELOCITY = 0x1000,
    GF_FACE_TARGET = 0x10000,
    GF_ASK_SCRIPT_ORIENT = 0x20000,
    GF_FACE_GOAL_OBJECT = 0x40000,
    GF_NO_TURN = 0x80000,
    GF_PATH_ORIENT = 0x100000,
    GF_ROUTE_REVERSES = 0x400000,
    GF_ROUTE_RESTARTS = 0x800000,
    GF_ROUTE_BACKWARDS = 0x1000000,
    GF_RETIRING = 0x2000000,
    GF_DROP_WHEN_NOT_CURRENT = 0x8000000,
    GF_TURN_TO_VECTOR = 0x10000000,
    GF_ROTATE_TO_FRAME = 0x20000000,
    GF_ATTACH_TO_OBJECT = 0x4000000,
    GF_ORIENT_MASK = 0x301F1000,
    GF_DODGE_SPEED = 0x40000000,
    GF_FLEE_SPEED = 0x80000000,
};

// The slot (0..9), 0 for an applied immediate goal, or -1 when refused.
int ai_PlaceGoal(Object *robot, uint32_t type, const void *target, int level, float priority, uint32_t flags,
                 int notifyId, int placerByte);
// The slot a goal of that level and priority goes into, now in use, or -1.
int ai_ReserveGoalSlot(Object *robot, int level, float priority);
// Frees a slot; end event 9 (complete), 18 (failed) or -1 (silently). The event's answer may veto.
void ai_RetireGoal(Object *robot, int slot, int endEvent);
void ai_RetireAllGoals(Object *robot);
// The condition's index, or -1 when the goal has five already.
int ai_AttachGoalCondition(Object *robot, int slot, int kind, const void *value, float param1, int param2);
bool ai_GoalEnabled(Object *robot, int slot);
// The current goal's slot (3, 2, 1, 0 in that order, the first in use and enabled), -1 none.
int ai_ActiveGoal(Object *robot);
void ai_SetDefaultGoals(Object *robot, int behaviour);
// Once per AI frame: targets, distances, completion and routes.
void ai_GoalUpkeep(Object *robot);
void ai_PickWanderPoint(Object *robot, int slot);
// The robot reached the end of its route.
void ai_RouteEndReached(Object *robot);
float ai_NeighbourRadius(const Object *robot);
// The goal-number counter: one more for every slot goal placed.
extern int32_t AiGoalCounter;
