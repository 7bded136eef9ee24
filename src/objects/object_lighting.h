// The light objects cast each frame, the per-face lightmap records of lightmapped objects, and cloaking.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;
struct LightInfo;

// Where a cast light goes: the room's faces or, for a place with the top bit set, the terrain cells.
// Tests put a recorder here; normally it hands the light to the dynamic lighting.
using ObjectLightSink = void (*)(const Vector3 *pos, int place, float radius, float red, float green,
                                 float blue, const Vector3 *direction, float cone);
extern ObjectLightSink object_LightSink;
void object_LightToWorld(const Vector3 *pos, int place, float radius, float red, float green, float blue,
                         const Vector3 *direction, float cone);

// Switches a weapon object's own light off (the napalm spew's shots carry none).
void object_WeaponLightOff(Object *weapon);

// Casts this frame's light of one object; called for every object by the object pass.
void object_CastLight(Object *obj);
// True when the object was drawn in the last frame or the sphere lies inside the view.
bool object_LightVisible(const Vector3 *point, float radius, const Object *obj);
// The object's own light, else its definition's or its weapon's; null for other objects.
LightInfo *object_GetLightInfo(Object *obj);
// Gives the object its own copy of its definition's light, once.
void object_CopyCustomLight(Object *obj);

// Bytes of one face's lightmap record; records and the u/v block are what model drawing and the level
// reader fill.
constexpr int OBJECT_LIGHTMAP_FACE_BYTES = 36;
void object_AllocLightmaps(Object *obj);
void object_FreeLightmaps(Object *obj);

void object_CloakOn(Object *obj, float time, float fadeTime, bool silent);
void object_CloakOff(Object *obj);
