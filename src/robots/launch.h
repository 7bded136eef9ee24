// Launching shots: weapon objects made at a gun, their control record, and which pairs never collide.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;

// Byte offsets of the fields of a weapon object's control record (its 96-byte control block).
enum : int {
    WC_PARENT_TYPE = 0,
    WC_GUN_POINT = 2,
    WC_IGNORED_OBJECT = 4,
    WC_TARGET = 8,
    WC_LAST_TARGET_CHECK = 12,
    WC_PRECAST_STATE = 16,
    WC_DAMAGE_SCALE = 68,
    WC_THRUST_LEFT = 72,
    WC_LAST_PARTICLE = 76,
    WC_TAIL_POS = 80,
    WC_FIRST_FRAME = 92,
};

float weapon_DamageScale(const Object *shot);
void weapon_SetDamageScale(Object *shot, float scale);
int weapon_ShotGunPoint(const Object *shot);
void weapon_SetShotGunPoint(Object *shot, int gun);

// Fires a weapon from the object's gun point (-1: its centre and forward direction); the new object's
// index or -1.
// TODO: the aim spread, the whole launch and what a shot announces come with the shots; this makes the
// weapon object at the gun with its launch speed.
int weapon_ShootFromGunPoint(Object *obj, int weapon, int gun, bool forwardFromGun, bool aimDirection);
