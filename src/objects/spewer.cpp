/*
 * Runs a fixed table of emitters that spew visual effects from a fixed place or from an object's
 * gun point, and ages and draws model-face fragments. spewer_Add checks a description, copies it
 * into a free slot and returns a handle. spewer_RunFrame then counts each emitter down by the
 * frame time, makes the effects that are due and frees emitters whose object or time is gone.
 * spewer_WriteRecord and spewer_ReadRecord turn one emitter into bytes and back. The fragment
 * functions do not use the table.
 */
#include "objects/spewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/errors/error.h"
#include "core/clock.h"
#include "core/mem/bytecursor.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/viseffect.h"
#include "robots/battery.h"
#include "world/room.h"
#include "world/terrain.h"

Spewer Spewers[MAX_SPEWERS];
int spewer_counter = 0;

namespace {
constexpr int FREE_EFFECT_ID = 7;
constexpr uint32_t FREE_PHYS_FLAGS = 0x800;
constexpr int FRAGMENT_SMOKE = 8;
constexpr int MAX_FRAGMENT_CORNERS = 4;

void FreeRecord(Spewer &s) {
    std::memset(&s, 0, sizeof s);
    s.effect_id = FREE_EFFECT_ID;
    s.phys_flags = FREE_PHYS_FLAGS;
}

bool Finite(float v) {
    return std::isfinite(v);
}
bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A fixed spewer's place: a room in use, or a cell of the grid.
bool ValidPlace(int32_t place) {
    // The top bit marks a terrain cell and the other 31 bits are its number, so 0x80000005 is cell
    // 5. -1 has that bit too, so it is kept out here and fails the room test.
    if (place != -1 && (place & 0x80000000)) return (place & 0x7FFFFFFF) < TERRAIN_CELLS;
    return place >= 0 && place < MAX_ROOMS && place <= highest_room && Rooms[place].used;
}

bool GunPointExists(Object *obj, int gun) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return false;
    const PolyModel *model = polymodel_Get(obj->rend.pm.model_num);
    return model && gun >= 0 && gun < model->n_guns;
}

// A random factor of 0.75..1.25.
float Jitter() {
    int r = rnd_Next();
    // A draw of 0 gives about 1.25, 16383 gives exactly 1 and 32767 about 0.75.
    return 1.0f + static_cast<float>(16383 - r) / 32767.0f * 0.5f;
}

// Whether the object, or the root it hangs on, moved, or its model is animated.
bool ObjectMoves(const Object *obj) {
    if (obj->flags & OF_MOVED) return true;
    if (obj->flags & OF_ATTACHED) {
        const Object *root = object_FromHandle(obj->attach_root);
        if (root && root->movement_type == MT_PHYSICS && (root->flags & OF_MOVED)) return true;
    }
    return (obj->flags & OF_POLYGON_MODEL) && obj->rend.pm.anim_end != obj->rend.pm.anim_start;
}

// The record's 4-byte fields, of whatever type, through the shared byte cursor.
template <typename T> void Put(uint8_t *out, int offset, T value) {
    static_assert(sizeof(T) == 4);
    uint32_t bits;
    // The bits are copied, not converted, so Get restores a float exactly.
    std::memcpy(&bits, &value, 4);
    ByteWriter{out, SPEWER_RECORD_BYTES}.At(offset).U32(bits);
}
template <typename T> T Get(const uint8_t *in, int offset) {
    static_assert(sizeof(T) == 4);
    uint32_t bits = ByteReader{in, SPEWER_RECORD_BYTES}.At(offset).U32();
    T value;
    std::memcpy(&value, &bits, 4);
    return value;
}
void PutVector(uint8_t *out, int offset, const Vector3 &v) {
    Put(out, offset, v.x);
    Put(out, offset + 4, v.y);
    Put(out, offset + 8, v.z);
}
Vector3 GetVector(const uint8_t *in, int offset) {
    return Vector3{Get<float>(in, offset), Get<float>(in, offset + 4), Get<float>(in, offset + 8)};
}
} // namespace

void spewer_ResetAll() {
    trace_Record("spewer_ResetAll");
    spewer_counter = 0;
    for (Spewer &s : Spewers)
        FreeRecord(s);
}

bool spewer_GunPointOnMovingPart(Object *obj, int gun) {
    if (!obj || !(obj->flags & OF_POLYGON_MODEL)) return false;
    PolyModel *model = polymodel_Access(obj->rend.pm.model_num);
    if (!model || model->n_guns <= 0 || !model->gun_slots || !model->submodel) return false;
    float values[MAX_SUBOBJECTS] = {};
    polymodel_ObjectKeyValues(obj, values);
    polymodel_PoseSubobjects(model, values, 0xFFFFFFFF);
    if (gun < 0 || gun >= model->n_guns) return false;
    // Climbs from the sub-object that carries the gun through its parents, since a gun on a still
    // part moves too when a part above it turns. A parent outside the model's range ends the walk.
    int s = model->gun_slots[gun].parent;
    // Parent links come from a file: a loop ends after every sub-object has been seen.
    for (int steps = 0; s >= 0 && s < model->subobject_count && steps < MAX_SUBOBJECTS; steps++) {
        if (model->submodel[s].flags & (SOF_ROTATE | SOF_TURRET)) return true;
        s = model->submodel[s].parent;
    }
    return false;
}

// Works on a copy, so the caller's description stays as it was, and makes every check before a
// slot is taken, so a refusal with -1 leaves the table and the counter untouched. A full table is
// refused too.
int spewer_Add(const Spewer *d) {
    if (!d) return -1;
    Spewer s = *d;
    // This comes before the range fixes because a NaN compares false with everything and would
    // slip through them.
    for (float *v : {&s.drag, &s.mass, &s.interval, &s.total_time, &s.lifetime, &s.size, &s.speed})
        if (!Finite(*v)) return -1;
    if (s.drag < 0) s.drag = 0;
    if (s.mass < 0) s.mass = 0;
    if (s.total_time < 0) s.total_time = 0;
    if (s.lifetime < 0) s.lifetime = 0;
    if (s.speed < 0) s.speed = 0;
    if (s.size < 1.0f) s.size = 1.0f;
    // Each emission adds the interval to the countdown; at zero or less the countdown would never
    // climb back, and every frame would run to the emission cap.
    if (s.interval <= 0) s.interval = 0.001f;
    if (s.effect_id < 0 || s.effect_id >= SPEWER_EFFECT_KINDS) return -1;
    Object *obj = nullptr;
    if (s.on_object) {
        obj = object_FromHandle(s.object_handle);
        if (!obj || !GunPointExists(obj, s.gun_point)) return -1;
    } else if (!ValidPlace(s.room) || !Finite(s.position) || !Finite(s.direction)) {
        return -1;
    }
    int slot = 0;
    while (slot < MAX_SPEWERS && Spewers[slot].in_use)
        slot++;
    if (slot == MAX_SPEWERS) return -1;
    spewer_counter++;

    Spewer &r = Spewers[slot];
    FreeRecord(r);
    r.in_use = 1;
    r.random_flags = s.random_flags;
    r.on_object = s.on_object ? 1 : 0;
    r.as_weapon = s.as_weapon ? 1 : 0;
    if (r.on_object) {
        r.object_handle = s.object_handle;
        r.gun_point = s.gun_point;
        r.spew_flags = SPEWF_RECOMPUTE_GUN;
        if (spewer_GunPointOnMovingPart(obj, s.gun_point)) r.spew_flags |= SPEWF_MOVING_PART;
    } else {
        r.position = s.position;
        r.direction = s.direction;
        r.room = s.room;
    }
    r.effect_id = s.effect_id;
    r.phys_flags = s.phys_flags;
    r.drag = s.drag;
    r.mass = s.mass;
    r.interval = s.interval;
    r.countdown = s.interval;
    r.total_time = s.total_time;
    r.lifetime = s.lifetime;
    r.size = s.size;
    r.speed = s.speed;
    // The slot sits below the add count modulo 256: counter 3 and slot 5 give 3 * 65536 + 5 =
    // 196613, and 196613 % 256 gives 5 back. The count keeps an old handle from matching a later
    // emitter in the slot, until it comes round after 256 adds.
    r.handle = (spewer_counter % 256) * 65536 + slot;
    r.start_time = GameClock;
    return r.handle;
}

void spewer_Free(int handle, bool force) {
    // Handle mod 256 of a negative handle would name no slot.
    if (handle < 0) return;
    int slot = handle % 256;
    if (slot >= MAX_SPEWERS) return;
    // Without force, a handle left from an earlier user of the slot frees nothing. With force only
    // the slot number counts, and whatever holds the slot now is cleared.
    if (force || Spewers[slot].handle == handle) FreeRecord(Spewers[slot]);
}

void spewer_RunFrame() {
    trace_Record("spewer_RunFrame");
    for (int i = 0; i < MAX_SPEWERS; i++) {
        Spewer &s = Spewers[i];
        if (!s.in_use) continue;
        s.countdown -= FrameDuration;
        if (s.as_weapon) s.random_flags = 0;
        // A frame without an emission still looks at the object. Movement is remembered in the
        // flag, so the next emission works out the gun point afresh even if the object has stopped
        // by then, and an object that is gone ends the emitter at once.
        if (s.on_object && s.countdown >= 0) {
            Object *obj = object_FromHandle(s.object_handle);
            if (!obj) {
                spewer_Free(s.handle, true);
                continue;
            }
            if (ObjectMoves(obj)) s.spew_flags |= SPEWF_RECOMPUTE_GUN;
        }
        if (s.spew_flags & SPEWF_MOVING_PART) s.spew_flags |= SPEWF_RECOMPUTE_GUN;
        // Cleared once a frame and set by the first emission from an object, so the gun point is
        // worked out at most once a frame and shared by that frame's effects.
        s.spew_flags &= ~SPEWF_GUN_COMPUTED;

        bool freed = false;
        // A countdown that is not a number would never end the loop; it is started again.
        if (!Finite(s.countdown)) s.countdown = s.interval;
        // With an interval of 0.1 and a frame of 0.25, a countdown of 0.1 falls to -0.15; one
        // effect brings it to -0.05 and a second to 0.05, which ends the loop. The remainder
        // carries into the next frame.
        for (int emitted = 0; s.countdown < 0;) {
            float lifetime = s.lifetime, speed = s.speed, size = s.size;
            if (s.random_flags & SPEWR_LIFETIME) lifetime *= Jitter();
            if (s.random_flags & SPEWR_SPEED) speed *= Jitter();
            if (s.random_flags & SPEWR_SIZE) size *= Jitter();
            Object *parent = nullptr;
            int room;
            Vector3 point, velocity;
            if (s.on_object) {
                parent = object_FromHandle(s.object_handle);
                if (!parent) {
                    spewer_Free(s.handle, true);
                    freed = true;
                    break;
                }
                if (!(s.spew_flags & SPEWF_GUN_COMPUTED)) {
                    if (ObjectMoves(parent)) s.spew_flags |= SPEWF_RECOMPUTE_GUN;
                    if (s.spew_flags & SPEWF_MOVING_PART) s.spew_flags |= SPEWF_RECOMPUTE_GUN;
                }
                if ((s.spew_flags & SPEWF_RECOMPUTE_GUN) && !(s.spew_flags & SPEWF_GUN_COMPUTED)) {
                    weapon_GunPointWorld(&s.gun_position, &s.gun_direction, parent, s.gun_point);
                    s.spew_flags &= ~SPEWF_RECOMPUTE_GUN;
                    s.spew_flags |= SPEWF_GUN_COMPUTED;
                }
                room = parent->room;
                point = s.gun_position;
                vec_Scale(&velocity, &s.gun_direction, speed);
            } else {
                room = s.room;
                point = s.position;
                vec_Scale(&velocity, &s.direction, speed);
            }
            viseffect_Spew(1, parent, s.effect_id, room, &point, lifetime, &velocity, s.phys_flags, size,
                           s.drag, s.mass, s.as_weapon != 0);
            s.countdown += s.interval;
            // At the cap the backlog is dropped and a full interval starts, so a long frame or a
            // tiny interval does not spill into later frames.
            if (++emitted == SPEWER_MAX_EMISSIONS) {
                s.countdown = s.interval;
                break;
            }
        }
        if (freed) continue;
        // A total time of 0 sets no end: the emitter runs until it is freed or its object goes.
        if (s.total_time > 0 && GameClock - s.start_time >= s.total_time) spewer_Free(s.handle, true);
    }
}

void spewer_WriteRecord(const Spewer *s, uint8_t out[SPEWER_RECORD_BYTES]) {
    std::memset(out, 0, SPEWER_RECORD_BYTES);
    out[0] = s->spew_flags;
    out[1] = s->in_use;
    out[2] = s->on_object;
    out[3] = s->as_weapon;
    // Bytes 4 to 15 have two layouts, picked by the flag in byte 2, and spewer_ReadRecord must
    // make the same choice: handle, gun point and position.z on an object, the whole position
    // otherwise.
    if (s->on_object) {
        Put(out, 4, s->object_handle);
        Put(out, 8, s->gun_point);
        Put(out, 12, s->position.z);
    } else {
        PutVector(out, 4, s->position);
    }
    PutVector(out, 16, s->direction);
    Put(out, 28, s->room);
    Put(out, 32, s->effect_id);
    Put(out, 36, s->phys_flags);
    Put(out, 40, s->random_flags);
    Put(out, 44, s->handle);
    Put(out, 48, s->drag);
    Put(out, 52, s->mass);
    Put(out, 56, s->interval);
    Put(out, 60, s->total_time);
    Put(out, 64, s->lifetime);
    Put(out, 68, s->size);
    Put(out, 72, s->speed);
    Put(out, 76, s->countdown);
    Put(out, 80, s->start_time);
    PutVector(out, 84, s->gun_direction);
    PutVector(out, 96, s->gun_position);
}

// Fills a local record and copies it out only after the last check, so on false the caller's
// record is unchanged. Objects must be in place before their emitters are read, because the handle
// has to resolve to one whose model has the gun point.
bool spewer_ReadRecord(const uint8_t *in, size_t length, int slot, Spewer *out) {
    if (!in || length < SPEWER_RECORD_BYTES) return false;
    Spewer s;
    FreeRecord(s);
    s.spew_flags = in[0] & (SPEWF_RECOMPUTE_GUN | SPEWF_GUN_COMPUTED | SPEWF_MOVING_PART);
    s.in_use = in[1];
    s.on_object = in[2] ? 1 : 0;
    s.as_weapon = in[3] ? 1 : 0;
    if (s.on_object) {
        s.object_handle = Get<int32_t>(in, 4);
        s.gun_point = Get<int32_t>(in, 8);
        s.position.z = Get<float>(in, 12);
    } else {
        s.position = GetVector(in, 4);
    }
    s.direction = GetVector(in, 16);
    s.room = Get<int32_t>(in, 28);
    s.effect_id = Get<int32_t>(in, 32);
    s.phys_flags = Get<uint32_t>(in, 36);
    s.random_flags = Get<uint32_t>(in, 40);
    s.handle = Get<int32_t>(in, 44);
    s.drag = Get<float>(in, 48);
    s.mass = Get<float>(in, 52);
    s.interval = Get<float>(in, 56);
    s.total_time = Get<float>(in, 60);
    s.lifetime = Get<float>(in, 64);
    s.size = Get<float>(in, 68);
    s.speed = Get<float>(in, 72);
    s.countdown = Get<float>(in, 76);
    s.start_time = Get<float>(in, 80);
    s.gun_direction = GetVector(in, 84);
    s.gun_position = GetVector(in, 96);

    // The handle must name the slot it is read for, since spewer_Free finds the slot from the
    // handle alone: 196613 passes for slot 5 and for no other.
    if (!s.in_use || slot < 0 || slot >= MAX_SPEWERS || s.handle < 0 || s.handle % 65536 != slot)
        return false;
    if (s.effect_id < 0 || s.effect_id >= SPEWER_EFFECT_KINDS) return false;
    for (float v :
         {s.drag, s.mass, s.interval, s.total_time, s.lifetime, s.size, s.speed, s.countdown, s.start_time})
        if (!Finite(v)) return false;
    if (!Finite(s.direction) || !Finite(s.gun_direction) || !Finite(s.gun_position)) return false;
    if (s.on_object) {
        Object *obj = object_FromHandle(s.object_handle);
        if (!obj || !GunPointExists(obj, s.gun_point)) return false;
    } else if (!ValidPlace(s.room) || !Finite(s.position)) {
        return false;
    }
    // Values a description could not have given are brought back into their ranges.
    if (s.interval < 0.001f) s.interval = 0.001f;
    if (s.size < 1.0f) s.size = 1.0f;
    *out = s;
    return true;
}

void fragment_Control(Object *obj) {
    if (obj->life_left <= 0) {
        // A fragment whose life is over has an even chance of dying on each call, so pieces that
        // run out together vanish over several frames.
        if (rnd_Next() % 2 == 0) obj->flags |= OF_DEAD;
        return;
    }
    // Thins out the smoke: only slots divisible by 8 make it, in about three calls of four, so
    // slot 16 smokes and slot 17 does not.
    if (object_Slot(obj) % 8 == 0 && rnd_Next() % 4 != 0)
        fireball_Spawn(&obj->pos, FRAGMENT_SMOKE, obj->room, false);
}

void fragment_Draw(Object *obj) {
    const FragmentControl &frag = obj->ctl.fragment;
    const PolyModel *model = polymodel_Get(obj->id);
    if (!model || !model->submodel || frag.frag_state >= model->subobject_count) return;
    const PolySubobject &sub = model->submodel[frag.frag_state];
    if (!sub.faces || frag.frag_face < 0 || frag.frag_face >= sub.num_faces) return;
    const PolyFace &face = sub.faces[frag.frag_face];
    int n = std::min<int>(face.nverts, MAX_FRAGMENT_CORNERS);
    if (n < 3) return;
    // Opacity follows the life left: with a lifetime of 2 and 0.5 left, a is 1 - 1.5 / 2 = 0.25
    // and the alpha passed on is 63. Without a positive lifetime the piece is opaque.
    float a = obj->lifetime > 0 ? 1.0f - (obj->lifetime - obj->life_left) / obj->lifetime : 1.0f;
    a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(static_cast<int>(a * 255));
    renderer_SetTextureMode(TEXMODE_AFFINE);
    ViewPoint pts[MAX_FRAGMENT_CORNERS];
    ViewPoint *list[MAX_FRAGMENT_CORNERS];
    ClipCodePair codes{0, 0xFF};
    for (int i = 0; i < n; i++) {
        Vector3 world;
        vec_Rotate(&world, &frag.frag_points[i], &obj->orient);
        vec_Add(&world, &world, &obj->pos);
        pts[i] = ViewPoint{};
        pts[i].codes = xform_TransformPoint(&pts[i], &world);
        pts[i].u = face.u ? face.u[i] : 0;
        pts[i].v = face.v ? face.v[i] : 0;
        pts[i].flags |= VP_TEXCOORD;
        codes.or_codes |= pts[i].codes;
        codes.and_codes &= pts[i].codes;
        list[i] = &pts[i];
    }
    // A bit left in and_codes is shared by every corner, so the whole face lies beyond one clip
    // boundary and nothing of it would show.
    if (codes.and_codes) return;
    int texture = face.texnum >= 0 && face.texnum < model->n_textures ? model->textures[face.texnum] : 0;
    if (texture < 0 || texture >= MAX_TEXTURES) texture = 0;
    xform_RenderPolygon(n, list, gametexture_CurrentBitmap(texture, 0, false), TEXKIND_BITMAP, &codes);
}
