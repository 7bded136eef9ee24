// The blocks of fields that several page kinds share: movement, light and weapon battery.
#pragma once

#include "core/cfile/cfile.h"
#include "objects/physics.h"
#include "robots/weapon.h"

// 68 bytes: mass, drag, rotational drag, flags, full thrust, full rotational thrust, bounces, initial
// forward velocity, rotational velocity, wiggle amplitude and rate, bounce factor, hit-die value, turn-roll
// rate and ratio.
void manage_ReadPhysicsPart(PhysicsInfo *physics, CFILE *file);
// 50 bytes.
void manage_ReadLightPart(LightInfo *light, CFILE *file);
// 210 bytes with width 1 (the flags a signed byte), 211 with width 2 (an int16). False when the number of
// firing steps is above the eight the battery holds.
bool manage_ReadBatteryPart(BatteryDef *battery, CFILE *file, int width);
