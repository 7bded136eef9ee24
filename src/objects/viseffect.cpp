#include "objects/viseffect.h"

#include "core/trace.h"

// TODO: the effect pool, its room lists and the effects' motion come with visual effects.
void viseffect_SetupPool() {
    trace_Record("viseffect_SetupPool");
}
void viseffect_FreeAll() {
    trace_Record("viseffect_FreeAll");
}
