// Object creation: a fresh record, the set-up of each type from its definitions, and the helpers that
// change an object's model and control and exchange its animation and turret state with peers.
#pragma once

#include <cstdint>

#include "objects/object.h"

constexpr int BATTERY_STATE_BYTES = 108;
constexpr int PLAYER_BATTERIES = 21;
constexpr int ANIM_STATE_BYTES = 24;

// Flags of an animation state's flag byte (byte 22).
enum : uint8_t {
    ASF_RECEIVED = 0x1,
    ASF_APPLIED = 0x2,
    ASF_LOOPING = 0x4,
    ASF_AI_STATE = 0x10,
};

// The turret values of an object's weapon batteries as peers send them; values holds count floats.
struct TurretState {
    float time;
    uint8_t count;
    float *values;
};

// A new object: the slot, or -1 when no slot is free, the set-up refuses or the place does not exist. A
// negative room (none, or a cell) means outdoors: the cell under pos, and no object off the grid.
int object_New(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient, ObjectHandle parent);
// Fills a record the caller has chosen: zeroed, then the given values; 0 when the type's set-up refuses.
int object_InitRecord(Object *obj, int type, int id, ObjectHandle handle, const Vector3 *pos,
                      float creationTime, ObjectHandle parent);
// The set-up of the object's type; 0 for a type without one or an id it refuses. Run again on a live
// ship after a ship change.
int object_InitByType(Object *obj);
// Makes the object a polygon-model object of that model (-1 none) and dying model.
void object_SetModel(Object *obj, int model, int dyingModel);
// Sets the control type and gives the object what that control needs.
void object_ChangeControl(Object *obj, int control);
// A new zeroed effect record in place of the old one.
void object_AllocEffectInfo(Object *obj);
// The turrets of all the model's weapon batteries; 0 for no model.
int object_ModelTurretCount(int model);

// The 24-byte animation state of a model object other than a weapon; false for any other slot.
bool object_GetAnimState(int slot, uint8_t out[ANIM_STATE_BYTES]);
// Keeps a received state for the AI to apply; a record whose time is not a finite, non-negative number
// is refused.
bool object_SetAnimState(int slot, const uint8_t in[ANIM_STATE_BYTES]);
// The turret values of a model object with turrets, other than a weapon; out->values must hold
// turret_count floats.
bool object_GetModelFrameState(int slot, TurretState *out);
// Takes the values received as the turrets' new targets: as many as both sides have, the old target
// kept for a value that is not finite.
bool object_SetModelFrameState(int slot, const TurretState *in);
