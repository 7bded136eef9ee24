// Launching shots: weapon objects made at a gun, their control record, and which pairs never collide.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;

// Byte offsets of the fields of a weapon object's control record (its 96-byte control block): parent type
// (16-bit), gun point (16-bit), ignored object, target, last target check, pre-cast state, the pre-cast
// hit (point, normal, a third vector, face, object, room), damage scale, thrust time left, last particle
// time, tail position, first-frame byte, light-off byte (0: the shot casts its light).
enum : int {
    WC_PARENT_TYPE = 0,
    WC_GUN_POINT = 2,
    WC_IGNORED_OBJECT = 4,
    WC_TARGET = 8,
    WC_LAST_TARGET_CHECK = 12,
    WC_PRECAST_STATE = 16,
    WC_HIT_POINT = 20,
    WC_HIT_NORMAL = 32,
    WC_HIT_EXTRA = 44,
    WC_HIT_FACE = 56,
    WC_HIT_OBJECT = 60,
    WC_HIT_ROOM = 64,
    WC_DAMAGE_SCALE = 68,
    WC_THRUST_LEFT = 72,
    WC_LAST_PARTICLE = 76,
    WC_TAIL_POS = 80,
    WC_FIRST_FRAME = 92,
    WC_LIGHT_OFF = 93,
};

// Pre-cast states: not cast, the whole flight is clear, the flight hits what the hit fields say.
enum : int32_t { PRECAST_NONE = 0, PRECAST_CLEAR = 1, PRECAST_HIT = 2 };

float weapon_DamageScale(const Object *shot);
void weapon_SetDamageScale(Object *shot, float scale);
int weapon_ShotGunPoint(const Object *shot);
void weapon_SetShotGunPoint(Object *shot, int gun);
int32_t weapon_ShotTarget(const Object *shot);
void weapon_SetShotTarget(Object *shot, int32_t handle);
float weapon_LastTargetCheck(const Object *shot);
void weapon_SetLastTargetCheck(Object *shot, float time);
int32_t weapon_PrecastState(const Object *shot);
float weapon_ThrustLeft(const Object *shot);
void weapon_SetThrustLeft(Object *shot, float seconds);
float weapon_LastParticleTime(const Object *shot);
void weapon_SetLastParticleTime(Object *shot, float time);
// The shot's own dynamic light: on unless switched off (napalm spewed from a spewer is dark).
bool weapon_LightOn(const Object *shot);
void weapon_SetLightOn(Object *shot, bool on);
Vector3 weapon_TailPosition(const Object *shot);
void weapon_SetTailPosition(Object *shot, const Vector3 &pos);
int weapon_ShotParentType(const Object *shot);
int32_t weapon_IgnoredObject(const Object *shot);
// A stored control record as files and peers give it: a pre-cast state outside 0..2, or a hit room or
// face that names nothing, reads as not cast (physics casts again).
void weapon_CheckControlRecord(Object *shot);

// Makes a weapon object at pos flying along dir (normalised when it is not a unit vector) for parent; the
// new object's index, or -1 (no parent, a dead parent, a weapon id that is not 0..199 in use, a position or
// direction that is not finite, the launch point behind a wall, a full table).
int weapon_LaunchShot(const Vector3 *pos, const Vector3 *dir, Object *parent, int weapon);
// Fires a weapon from the object's gun point (-1, or below -1: its centre and forward direction) with the
// robot's aim spread, announcing the shot; the new object's index or -1.
int weapon_ShootFromGunPoint(Object *obj, int weapon, int gun, bool forwardFromGun, bool aimDirection);
// What a shot's firing shows at its gun, beside the shot: the weapon's muzzle flash and the mass driver's
// tracer to where its slug ends.
void weapon_ShotEffects(const Object *obj, int weapon, const Vector3 &pos, const Vector3 &dir);
// A countermeasure: in a multiplayer game only the request to the server, else a shot from gun point 5.
void weapon_FireCountermeasure(Object *user, int weapon);
// Whether two objects never collide because of parentage and kind.
bool weapon_IgnoresCollision(int a, int b);
// Whether both objects belong to one attachment group.
bool weapon_ShareParent(const Object *a, const Object *b);

// A charge weapon's damage scale as the network carries it: a byte of 64ths.
uint8_t weapon_DamageScaleToByte(float scale);
// The scale a peer's byte stands for: byte / 64 for a charge slot of the ship, 1.0 for any other.
float weapon_DamageScaleFromByte(int ship, int slot, uint8_t byte);
