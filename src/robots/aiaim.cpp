#include "robots/aiaim.h"

#include "objects/object.h"

// TODO: leading the target by its velocity comes with robot aiming; until then the target's own position.
bool ai_PredictTargetPosition(Object *, Object *target, Vector3 *out, float) {
    if (target && out) *out = target->pos;
    return false;
}
