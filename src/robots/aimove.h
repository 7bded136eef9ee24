// Robot movement: steering from the goals, keeping clear, dodging and flocking, then accelerating.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

// Forward declarations are enough here, because the functions below take robots and goals by
// pointer.
struct Object;
struct AiGoal;

void ai_Move(Object *robot);
void ai_AccelerateToward(Object *robot, const Vector3 *direction, float factor);
// True on arrival. velocitySet tells that the call set the velocity itself.
bool ai_SteerToPoint(Object *robot, const Vector3 *point, float factor, bool slowDown, Vector3 *direction,
                     bool *velocitySet);
// Like the other two steering calls, this one has two outputs. A caller has to look at velocitySet
// before it applies direction, as airoute_FollowRoute does after ai_SteerToPoint.
bool ai_SteerBehindObject(Object *robot, const Vector3 *axis, Object *obj, float distance, float factor,
                          bool reverse, Vector3 *direction, bool *velocitySet);
void ai_SteerAwayFrom(Object *robot, const Vector3 *point, Vector3 *direction, bool *velocitySet);
// The robot is only read; the result comes back through factor.
void ai_SpeedFactorForFlags(const Object *robot, uint32_t flags, float *factor);
int ai_PickWanderRoom(Object *robot, AiGoal *goal, const void *data, int avoidRoom, int fewestHops,
                      int mostHops, bool buildRoute, bool allowOwnRoom);
// The caller owns the array behind out and passes its length in capacity.
int ai_AdjacentRooms(int room, int *out, int capacity);

// Dodging, avoidance and flocking.
bool ai_DodgeObject(Vector3 *sum, Object *robot, const Object *obj);
bool ai_KeepDodging(Object *robot, int slot);
bool ai_AvoidWalls(Object *robot, Vector3 *sum);
bool ai_AvoidObjectDirection(Vector3 *out, const Object *robot, const Object *obj, float distance);
// Separation and alignment take the robot as const, while ai_FlockCohesion needs both objects
// mutable, so code holding a const robot can't call all three.
void ai_FlockSeparation(const Object *robot, float distance, const Vector3 *direction, Vector3 *sum);
void ai_FlockAlignment(const Object *robot, float distance, const Object *other, Vector3 *sum);
void ai_FlockCohesion(Object *robot, Object *other, float distance, Vector3 *sum);
