#include "objects/viseffect.h"

#include <cstring>

#include "core/appstart.h"
#include "core/gameframe.h"
#include "core/trace.h"
#include "world/room.h"

VisEffect VisEffects[MAX_VIS_EFFECTS];
int VisEffectHighest = -1;
int SnowflakeCount = 0;

namespace {
// An effect is made only in a room the view has drawn this recently.
constexpr float RECENTLY_DRAWN = 5.0f;
int UsedCount = 0;
} // namespace

// TODO: the effect pool's room lists and the effects' motion come with visual effects.
void viseffect_SetupPool() {
    trace_Record("viseffect_SetupPool");
    viseffect_FreeAll();
}
void viseffect_FreeAll() {
    trace_Record("viseffect_FreeAll");
    std::memset(VisEffects, 0, sizeof VisEffects);
    VisEffectHighest = -1;
    UsedCount = 0;
}

int viseffect_New(int kind, int image, int room, const Vector3 *pos) {
    if (DedicatedServer) return -1;
    if (room >= 0) {
        if (room >= MAX_ROOMS || !Rooms[room].used) return -1;
        if (GameClock - Rooms[room].last_render_time > RECENTLY_DRAWN) return -1;
    }
    for (int i = 0; i < MAX_VIS_EFFECTS; i++) {
        VisEffect &v = VisEffects[i];
        if (v.used) continue;
        std::memset(&v, 0, sizeof v);
        v.used = 1;
        v.kind = static_cast<uint8_t>(kind);
        v.image = image;
        v.room = room;
        v.pos = v.end_pos = *pos;
        v.creation_time = GameClock;
        v.next = -1;
        if (i > VisEffectHighest) VisEffectHighest = i;
        UsedCount++;
        return i;
    }
    return -1;
}

int viseffect_Spew(int type, Object *, int id, int room, const Vector3 *pos, float lifetime,
                   const Vector3 *velocity, uint32_t physFlags, float size, float drag, float mass,
                   bool asWeapon) {
    if (asWeapon) return -1;
    int e = viseffect_New(type, id, room, pos);
    if (e < 0) return -1;
    VisEffect &v = VisEffects[e];
    v.lifetime = v.lifeleft = lifetime;
    v.movement_type = VMT_PHYSICS;
    v.mass = mass;
    v.drag = drag;
    if (size > 0) v.size = size;
    v.velocity = *velocity;
    if (physFlags) v.phys_flags = physFlags;
    return e;
}

void viseffect_Free(int index) {
    if (index < 0 || index >= MAX_VIS_EFFECTS || !VisEffects[index].used) return;
    VisEffects[index].used = 0;
    UsedCount--;
    while (VisEffectHighest >= 0 && !VisEffects[VisEffectHighest].used)
        VisEffectHighest--;
}

int viseffect_Count() {
    return UsedCount;
}

int VisEffectSparkCount = 0;
void viseffect_MoveAll() {}
void viseffect_RemoveQueued() {}
void viseffect_ObjectFlames(Object *) {
    trace_Record("viseffect_ObjectFlames");
}
void viseffect_SpraySparks(int count, const Vector3 *, int, int, float) {
    trace_Record("viseffect_SpraySparks");
    if (count > 0) VisEffectSparkCount += count;
}
