// Robot turning: toward a direction, toward a whole orientation, and what a robot faces for its goal.
#pragma once

#include "core/math/vecmat.h"

struct Object;

// Turns the object's forward toward the unit direction by at most rate angle units a second this frame.
void ai_TurnTowardDirection(Object *obj, const Vector3 *direction, float rate);
// Rotates toward the wanted orientation; true once it is reached (then it is set exactly).
bool ai_RotateToward(Object *obj, float rate, const Matrix3 *wanted);
void ai_FaceVelocity(Object *robot);
void ai_FaceTargetOrVelocity(Object *robot);
void ai_OrientForGoal(Object *robot, int slot);
