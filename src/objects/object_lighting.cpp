#include "objects/object_lighting.h"

void object_CastLight(Object *) {}
