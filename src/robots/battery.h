// Weapon batteries: an object's firing state of each battery, when a battery may fire, its firing
// animation, discharging it through its guns, gun points in the world and the spray batteries' stream.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "robots/weapon.h"

struct Object;

constexpr int BATTERY_STATE_SIZE = 108;

// The object's state of battery index, or null when it has none.
BatteryState *weapon_BatteryState(Object *obj, int index);
// The number of battery states the object keeps.
int weapon_BatteryStateCount(const Object *obj);

// A stored state from its 108 bytes, field by field; damaged values are made harmless (steps of 8 or more
// and turret directions above 2 become 0, numbers that are not finite become 0).
void weapon_ReadBatteryState(const uint8_t *bytes, BatteryState *state);
void weapon_WriteBatteryState(const BatteryState *state, uint8_t *bytes);

// Fresh states: 21 for a player, otherwise one per battery of the object's model.
void weapon_ResetBatteryStates(Object *obj);
bool weapon_BatteryCanShoot(Object *obj, const BatteryDef *bd, int battery);
// A player fires its current primary, another object the battery its AI record names.
void weapon_ShootCurrentBattery(Object *obj);
void weapon_StartBatteryAnim(Object *obj, const BatteryDef *bd, int battery);
void weapon_StepBatteryAnim(Object *obj, const BatteryDef *bd, int battery);
// Fires the guns of the current step from the model battery's gun points.
void weapon_DischargeBattery(Object *obj, const BatteryDef *bd, int modelBattery, int battery,
                             float damageScale);
void weapon_DischargeBatteryPlain(Object *obj, const BatteryDef *bd, int battery);
// The world position and direction of the object's gun point; false (the object's position and forward)
// when the object has no such gun. Either output may be null.
bool weapon_GunPointWorld(Vector3 *pos, Vector3 *normal, Object *obj, int gun);
// One frame of a spray battery's particle stream.
void weapon_BatteryGunEffects(Object *obj, const BatteryDef *bd, int battery);

// The battery definition of battery index for the object: its ship's for a player, its definition's
// otherwise; null when none.
const BatteryDef *weapon_BatteryDefOf(const Object *obj, int battery);

// A fire record the local player keeps for the network: {battery, firing step, kept-shot flag, damage scale}.
struct FireRecord {
    int battery;
    int step;
    bool survives;
    float damage_scale;
};
// Refuses a record whose battery is outside 0..20 or whose step is 8 or more.
bool weapon_FireRecordValid(const FireRecord &record);
