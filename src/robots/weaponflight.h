// Shots in flight and at their end: homing, trails, beams, the explosion visual, detonation and children,
// and the players' guided and remote-detonated weapons.
#pragma once

#include "core/math/vecmat.h"

struct Object;

// Whether the detail setting "DetailWeaponCoronas" is on (trails, particles, beam segments).
extern bool DetailWeaponCoronas;

// The per-frame weapon control.
void weapon_FrameEffects(Object *weapon);
void weapon_HomeOnTarget(Object *weapon);
// The target kept or newly found, or null.
Object *weapon_FindHomingTarget(Object *weapon);
void weapon_SteerToTarget(Object *weapon, Object *target);
// A beam's one hit step at its launch.
void weapon_UpdateContinuousBeam(Object *beam);

void weapon_SpawnExplosionVisual(Object *weapon, const Vector3 *normal, const Vector3 *hitPoint,
                                 Object *hitObject);
void weapon_SpawnChildWeapons(Object *weapon, const Vector3 *normal);
void weapon_SpawnImpactRobot(Object *weapon);
Object *weapon_FindChildTarget(Object *weapon);
void weapon_SpawnTimeoutChildren(Object *weapon);
// A weapon's end when its life runs out, and a remote detonation.
void weapon_Detonate(Object *weapon);

// The player lets go the guided weapon it steers: it keeps homing by itself.
void weapon_LetGoGuided(int player);
// The player's remote weapon is detonated, flagged dead and forgotten.
void weapon_DetonateRemote(int player);
