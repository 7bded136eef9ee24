#include "robots/trigger.h"

#include "core/trace.h"
#include "objects/object.h"
#include "objects/player.h"

void weapon_ReleaseTrigger(Object *obj, int kind) {
    trace_Record("weapon_ReleaseTrigger");
    if (!obj || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS || kind < 0 || kind > 1) return;
    TriggerState &t = Players[obj->id].weapon[kind];
    t.time_held = 0;
    t.sound_handle = -1;
    obj->weapon_fire_flags = 0;
}
