// Robot aiming and firing: leading the target, turning the turrets, deciding to fire and firing by mode.
#pragma once

#include "core/math/vecmat.h"

struct Object;
struct BatteryDef;

// Where the robot expects its target; false when no prediction was made (the target's own position).
bool ai_PredictTargetPosition(Object *robot, Object *target, Vector3 *out, float weaponSpeed);
void ai_AimAndFire(Object *robot);
// Fires the battery by its firing mode: its own animation, the robot's firing states, or at once.
void ai_FireBatteryByMode(Object *robot, const BatteryDef *bd, int battery);
