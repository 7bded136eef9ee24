// The raw blocks in which saved games and peers carry an object's movement, control and render data and
// its effect record: fixed little-endian layouts, written field by field. The variant of each union is
// the one the object's movement, control or render type selects, so those must be set before reading.
// A reader refuses a block that names what does not exist or holds a number that is not finite; the
// object is then left as it was.
#pragma once

#include <cstdint>

#include "objects/object.h"

void object_WriteMovement(const Object *obj, uint8_t out[OBJ_MOVEMENT_BYTES]);
bool object_ReadMovement(Object *obj, const uint8_t in[OBJ_MOVEMENT_BYTES]);
void object_WriteControl(const Object *obj, uint8_t out[OBJ_CONTROL_BYTES]);
bool object_ReadControl(Object *obj, const uint8_t in[OBJ_CONTROL_BYTES]);
void object_WriteRender(const Object *obj, uint8_t out[OBJ_RENDER_BYTES]);
// A model object's turret arrays are made anew for the count read, their values zero.
bool object_ReadRender(Object *obj, const uint8_t in[OBJ_RENDER_BYTES]);
void object_WriteEffect(const EffectInfo *effect, uint8_t out[EFFECT_INFO_BYTES]);
bool object_ReadEffect(EffectInfo *effect, const uint8_t in[EFFECT_INFO_BYTES]);

// An object's own light record as 52 bytes; a record with a value that is not finite is refused.
constexpr int LIGHT_RECORD_BYTES = 52;
struct LightInfo;
void object_WriteLight(const LightInfo *light, uint8_t out[LIGHT_RECORD_BYTES]);
bool object_ReadLight(LightInfo *light, const uint8_t in[LIGHT_RECORD_BYTES]);
