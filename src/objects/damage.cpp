#include "objects/damage.h"

#include "core/trace.h"

float ViewShakeAmount = 0;

// TODO: damage and the view shake come with objects and physics.
void damage_ApplyShake() {
    trace_Record("damage_ApplyShake");
}
void damage_UndoShake() {
    trace_Record("damage_UndoShake");
}
