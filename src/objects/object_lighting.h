// The light objects cast each frame.
#pragma once

struct Object;

// Casts this frame's light of one object; called for every object by the object pass.
// TODO: comes with object lighting; until then the call is traced.
void object_CastLight(Object *obj);
