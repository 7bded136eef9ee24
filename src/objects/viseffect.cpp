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

int viseffect_AllocIndex() {
    for (int i = 0; i < MAX_VIS_EFFECTS; i++) {
        VisEffect &v = VisEffects[i];
        if (v.used) continue;
        std::memset(&v, 0, sizeof v);
        v.used = 1;
        v.next = -1;
        if (i > VisEffectHighest) VisEffectHighest = i;
        UsedCount++;
        return i;
    }
    return -1;
}

void viseffect_LinkToRoom(int index, int room) {
    if (index < 0 || index >= MAX_VIS_EFFECTS) return;
    VisEffects[index].room = room;
}

namespace {
void Put32(uint8_t *out, int at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF(uint8_t *out, int at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(out, at, bits);
}
void Put16(uint8_t *out, int at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const uint8_t *in, int at) {
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}
float GetF(const uint8_t *in, int at) {
    uint32_t bits = Get32(in, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
uint16_t Get16(const uint8_t *in, int at) {
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}
} // namespace

void viseffect_EncodeRecord(const VisEffect *v, uint8_t *out) {
    std::memset(out, 0, VIS_EFFECT_RECORD_BYTES);
    const Vector3 *vecs[3] = {&v->pos, &v->end_pos, &v->velocity};
    for (int k = 0; k < 3; k++) {
        PutF(out, 12 * k, vecs[k]->x);
        PutF(out, 12 * k + 4, vecs[k]->y);
        PutF(out, 12 * k + 8, vecs[k]->z);
    }
    PutF(out, 36, v->mass);
    PutF(out, 40, v->drag);
    PutF(out, 44, v->size);
    PutF(out, 48, v->lifeleft);
    PutF(out, 52, v->lifetime);
    PutF(out, 56, v->creation_time);
    Put32(out, 60, static_cast<uint32_t>(v->room));
    Put32(out, 64, v->phys_flags);
    Put16(out, 68, static_cast<uint16_t>(v->image));
    Put16(out, 70, v->color);
    Put16(out, 72, v->flags);
    Put16(out, 74, static_cast<uint16_t>(v->next));
    Put16(out, 76, 0xFFFF);
    out[99] = v->movement_type;
    out[100] = v->used;
    out[101] = v->kind;
}

void viseffect_DecodeRecord(const uint8_t *in, VisEffect *v) {
    std::memset(v, 0, sizeof *v);
    Vector3 *vecs[3] = {&v->pos, &v->end_pos, &v->velocity};
    for (int k = 0; k < 3; k++)
        *vecs[k] = Vector3{GetF(in, 12 * k), GetF(in, 12 * k + 4), GetF(in, 12 * k + 8)};
    v->mass = GetF(in, 36);
    v->drag = GetF(in, 40);
    v->size = GetF(in, 44);
    v->lifeleft = GetF(in, 48);
    v->lifetime = GetF(in, 52);
    v->creation_time = GetF(in, 56);
    v->room = static_cast<int32_t>(Get32(in, 60));
    v->phys_flags = Get32(in, 64);
    v->image = static_cast<int16_t>(Get16(in, 68));
    v->color = Get16(in, 70);
    v->flags = Get16(in, 72);
    v->next = static_cast<int16_t>(Get16(in, 74));
    v->movement_type = in[99];
    v->used = in[100];
    v->kind = in[101];
}
