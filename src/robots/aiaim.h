// Robot aiming: leading the target.
#pragma once

#include "core/math/vecmat.h"

struct Object;

// Where the robot expects its target; true when a prediction was made.
bool ai_PredictTargetPosition(Object *robot, Object *target, Vector3 *out, float weaponSpeed);
