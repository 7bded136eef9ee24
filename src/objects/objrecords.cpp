/*
 * Turns an object's movement, control and render data, its effect record and its light record into
 * byte blocks and back. Each writer zeroes its block and then sets fields at fixed offsets, so the
 * gaps between fields go out as zero. Apart from the plain byte copy of blast hits, a reader fills
 * a local value from the same offsets, gathers failures in a flag, and copies the value over its
 * target after the checks. The object's types and flags choose the layout in both directions and
 * are not in the blocks themselves. A writer and its reader have to change together.
 */
#include "objects/objrecords.h"

#include <cmath>
#include <cstring>

#include "audio/soundtable.h"
#include "core/mem/bytecursor.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "objects/objinit.h"
#include "robots/weapon.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {
// A block of known size whose fields stand at fixed offsets, over the shared byte cursor.
class Block {
  public:
    Block(uint8_t *bytes, int size) : out{bytes, size}, in{bytes, size} {}
    // For reading only: the writing cursor gets no bytes, so the setters have nothing to write
    // into.
    Block(const uint8_t *bytes, int size) : out{nullptr, 0}, in{bytes, size} {}

    void U8(int at, uint8_t v) { out.At(at).U8(v); }
    void U16(int at, uint16_t v) { out.At(at).U16(v); }
    void U32(int at, uint32_t v) { out.At(at).U32(v); }
    void I16(int at, int16_t v) { out.At(at).I16(v); }
    void I32(int at, int32_t v) { out.At(at).I32(v); }
    void F32(int at, float v) { out.At(at).F32(v); }
    void Vec(int at, const Vector3 &v) {
        F32(at, v.x);
        F32(at + 4, v.y);
        F32(at + 8, v.z);
    }

    uint8_t GetU8(int at) const { return in.At(at).U8(); }
    uint16_t GetU16(int at) const { return in.At(at).U16(); }
    uint32_t GetU32(int at) const { return in.At(at).U32(); }
    int16_t GetI16(int at) const { return in.At(at).I16(); }
    int32_t GetI32(int at) const { return in.At(at).I32(); }
    // A float read; clears ok when it is not finite.
    float GetF32(int at, bool &ok) const {
        float v = in.At(at).F32();
        // The flag is cleared here and never set, so one flag passed through a whole record tells
        // at the end whether any float in it was bad.
        if (!std::isfinite(v)) ok = false;
        return v;
    }
    Vector3 GetVec(int at, bool &ok) const {
        // A vector takes 12 bytes: the one at 100 in the physics record ends just before the field
        // at 112.
        return Vector3{GetF32(at, ok), GetF32(at + 4, ok), GetF32(at + 8, ok)};
    }

  private:
    ByteWriter out;
    // Reading moves the cursor, not the block.
    mutable ByteReader in;
};

// The sign bit marks a terrain cell, so cell 5 is stored as 0x80000005 and is negative as a signed
// number.
constexpr int32_t CELL_BIT = static_cast<int32_t>(0x80000000u);

// A place a record may name: none, a cell of the grid, or a room of the table.
bool PlaceInRange(int32_t room) {
    // Tested first because -1 has every bit set and would otherwise be taken for a cell.
    if (room == -1) return true;
    if (room & CELL_BIT) return (room & 0x7FFFFFFF) < TERRAIN_CELLS;
    // Only the table bound is tested; the room need not be in use. PortalExists is the stricter
    // test.
    return room >= 0 && room < MAX_ROOMS;
}

// The portal of a used room that a stuck object names.
bool PortalExists(int32_t room, int32_t portal) {
    // The bounds come before the table is touched, and the room must be in use because its portal
    // count is read next.
    if (room < 0 || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used) return false;
    return portal >= 0 && portal < Rooms[room].portal_count;
}

bool ModelInRange(int model) {
    return model == -1 || (model >= 0 && model < MAX_POLY_MODELS);
}

// Physics record layout: four vectors, the bank, then 32-bit fields up to the flags at 120.
void WritePhysics(Block &b, const PhysicsInfo &p) {
    b.Vec(0, p.velocity);
    b.Vec(12, p.thrust);
    b.Vec(24, p.angular_velocity);
    b.Vec(36, p.torque);
    // The bank takes two bytes; 50 and 51 stay zero, so the next float starts at a multiple of
    // four.
    b.I16(48, p.bank_angle);
    b.F32(52, p.bob_damping);
    b.I32(56, p.bounces_left);
    b.F32(60, p.restitution);
    b.F32(64, p.mass);
    b.F32(68, p.drag);
    b.F32(72, p.angular_drag);
    b.F32(76, p.max_thrust);
    b.F32(80, p.max_torque);
    b.F32(84, p.max_bank_rate);
    b.F32(88, p.bank_per_turn_rate);
    b.F32(92, p.bob_amplitude);
    b.F32(96, p.bob_rate);
    b.Vec(100, p.target_position);
    // Written as an integer whatever the object's state. ReadPhysics takes the same four bytes as
    // the float wall_death_cosine unless the object is stuck.
    b.I32(112, p.anchor_room);
    b.I32(116, p.anchor_portal);
    b.U32(120, p.flags);
}

// Fills p even when it returns false, so the caller has to pass a scratch record and drop it on
// failure.
bool ReadPhysics(const Block &b, PhysicsInfo &p, bool stuck) {
    bool ok = true;
    p.velocity = b.GetVec(0, ok);
    p.thrust = b.GetVec(12, ok);
    p.angular_velocity = b.GetVec(24, ok);
    p.torque = b.GetVec(36, ok);
    p.bank_angle = b.GetI16(48);
    p.bob_damping = b.GetF32(52, ok);
    p.bounces_left = b.GetI32(56);
    p.restitution = b.GetF32(60, ok);
    p.mass = b.GetF32(64, ok);
    p.drag = b.GetF32(68, ok);
    p.angular_drag = b.GetF32(72, ok);
    p.max_thrust = b.GetF32(76, ok);
    p.max_torque = b.GetF32(80, ok);
    p.max_bank_rate = b.GetF32(84, ok);
    p.bank_per_turn_rate = b.GetF32(88, ok);
    p.bob_amplitude = b.GetF32(92, ok);
    p.bob_rate = b.GetF32(96, ok);
    p.target_position = b.GetVec(100, ok);
    p.anchor_portal = b.GetI32(116);
    p.flags = b.GetU32(120);
    // Offset 112 has two meanings and the bytes do not say which: the caller passes the object's
    // stuck flag to choose.
    if (stuck) {
        p.anchor_room = b.GetI32(112);
        // The portal is looked up in the room table, so the level's rooms must be in place before
        // a stuck object is read.
        if (!PortalExists(p.anchor_room, p.anchor_portal)) ok = false;
    } else {
        p.wall_death_cosine = b.GetF32(112, ok);
    }
    return ok;
}
} // namespace

void object_WriteMovement(const Object *obj, uint8_t out[OBJ_MOVEMENT_BYTES]) {
    // The mount uses only the first 44 bytes, so the zero fill decides what the rest of its block
    // holds.
    std::memset(out, 0, OBJ_MOVEMENT_BYTES);
    Block b(out, OBJ_MOVEMENT_BYTES);
    switch (obj->movement_type) {
    case MT_BLAST:
        std::memcpy(out, obj->blast_hits, OBJ_MOVEMENT_BYTES);
        break;
    case MT_MOUNTED:
        b.I32(0, obj->mount.parent_handle);
        b.I32(4, obj->mount.subobject);
        b.Vec(8, obj->mount.forward);
        b.Vec(20, obj->mount.up);
        b.Vec(32, obj->mount.position);
        break;
    default:
        // Every other movement type uses the physics layout. That includes MT_NONE, which a weapon
        // stuck to a wall gets in WallResponse, so its anchor room and portal are kept.
        WritePhysics(b, obj->phys);
    }
}

bool object_ReadMovement(Object *obj, const uint8_t in[OBJ_MOVEMENT_BYTES]) {
    const Block b(in, OBJ_MOVEMENT_BYTES);
    switch (obj->movement_type) {
    case MT_BLAST:
        // Blast hits are plain bits with no floats or references to check, so this variant is not
        // refused.
        std::memcpy(obj->blast_hits, in, OBJ_MOVEMENT_BYTES);
        // The last four bits lie past the last slot.
        obj->blast_hits[OBJ_MOVEMENT_BYTES - 1] &= 0x0F;
        return true;
    case MT_MOUNTED: {
        bool ok = true;
        SubobjectMount m{};
        m.parent_handle = b.GetI32(0);
        m.subobject = b.GetI32(4);
        m.forward = b.GetVec(8, ok);
        m.up = b.GetVec(20, ok);
        m.position = b.GetVec(32, ok);
        // The bound is the parent's real sub-object count when its model can be found, otherwise
        // the general maximum. physics_PlaceOnParentSubobject tests the number against the model
        // again when it places the object.
        int subobjects = MAX_SUBOBJECTS;
        if (const Object *parent = object_FromHandle(m.parent_handle);
            parent && (parent->flags & OF_POLYGON_MODEL))
            if (const PolyModel *model = polymodel_Get(parent->rend.pm.model_num))
                subobjects = model->subobject_count;
        if (!ok || m.subobject < 0 || m.subobject >= subobjects) return false;
        // Clears the union through its byte array first, so bytes past the end of the mount do not
        // keep values of the variant held before.
        std::memset(obj->blast_hits, 0, OBJ_MOVEMENT_BYTES);
        obj->mount = m;
        return true;
    }
    default: {
        PhysicsInfo p{};
        // OF_STUCK must already be set on the object, since it decides how offset 112 is read.
        if (!ReadPhysics(b, p, (obj->flags & OF_STUCK) != 0)) return false;
        std::memset(obj->blast_hits, 0, OBJ_MOVEMENT_BYTES);
        obj->phys = p;
        return true;
    }
    }
}

void object_WriteControl(const Object *obj, uint8_t out[OBJ_CONTROL_BYTES]) {
    std::memset(out, 0, OBJ_CONTROL_BYTES);
    Block b(out, OBJ_CONTROL_BYTES);
    const ControlData &c = obj->ctl;
    switch (obj->control_type) {
    case CT_WEAPON:
        b.I16(0, c.weapon.parent_type);
        // 23 words from offset 4: the last stands at 4 + 4 * 22 = 92 and ends at 96. Bytes 2 and 3
        // stay zero.
        for (int i = 0; i < 23; i++)
            b.U32(4 + 4 * i, c.weapon.data[i]);
        break;
    case CT_DYING:
    case CT_DYING_AI:
        b.U32(0, c.dying.death_flags);
        b.F32(4, c.dying.death_delay);
        b.I32(8, c.dying.killer_player);
        b.F32(12, c.dying.last_arc_time);
        b.F32(16, c.dying.last_flame_time);
        b.F32(20, c.dying.last_smoke_time);
        break;
    case CT_POWERUP:
        b.I32(0, c.powerup.count);
        break;
    case CT_SOUNDSOURCE:
        b.I32(0, c.sound.sound_index);
        b.F32(4, c.sound.volume);
        break;
    case CT_FRAGMENT:
        b.U8(0, c.fragment.frag_state);
        b.I16(2, c.fragment.frag_face);
        for (int i = 0; i < 4; i++)
            b.Vec(4 + 12 * i, c.fragment.frag_points[i]);
        b.Vec(52, c.fragment.frag_offset);
        break;
    case CT_DEBRIS:
        b.U32(0, c.debris.death_flags);
        b.F32(4, c.debris.debris_smoke_time);
        break;
    case CT_FIREBALL:
        b.F32(0, c.fireball.value);
        b.I32(4, c.fireball.image);
        break;
    default:
        // Control types without a layout of their own go out as 32-bit words, so they come back
        // unchanged though their fields are not known here.
        for (int i = 0; i < OBJ_CONTROL_BYTES / 4; i++)
            b.U32(4 * i, c.words[i]);
    }
}

bool object_ReadControl(Object *obj, const uint8_t in[OBJ_CONTROL_BYTES]) {
    const Block b(in, OBJ_CONTROL_BYTES);
    // Filled on the side; obj->ctl is replaced only after the checks below.
    ControlData c{};
    bool ok = true;
    switch (obj->control_type) {
    case CT_WEAPON:
        c.weapon.parent_type = b.GetI16(0);
        for (int i = 0; i < 23; i++)
            c.weapon.data[i] = b.GetU32(4 + 4 * i);
        break;
    case CT_DYING:
    case CT_DYING_AI:
        c.dying.death_flags = b.GetU32(0);
        c.dying.death_delay = b.GetF32(4, ok);
        c.dying.killer_player = b.GetI32(8);
        c.dying.last_arc_time = b.GetF32(12, ok);
        c.dying.last_flame_time = b.GetF32(16, ok);
        c.dying.last_smoke_time = b.GetF32(20, ok);
        break;
    case CT_POWERUP:
        c.powerup.count = b.GetI32(0);
        break;
    case CT_SOUNDSOURCE:
        c.sound.sound_index = b.GetI32(0);
        c.sound.volume = b.GetF32(4, ok);
        // -1 passes as well as the numbers of the sound table.
        if (c.sound.sound_index < -1 || c.sound.sound_index >= MAX_SOUNDS) ok = false;
        break;
    case CT_FRAGMENT:
        c.fragment.frag_state = b.GetU8(0);
        c.fragment.frag_face = b.GetI16(2);
        for (int i = 0; i < 4; i++)
            c.fragment.frag_points[i] = b.GetVec(4 + 12 * i, ok);
        c.fragment.frag_offset = b.GetVec(52, ok);
        // The state is held to the range of a sub-object number.
        if (c.fragment.frag_state >= MAX_SUBOBJECTS) ok = false;
        break;
    case CT_DEBRIS:
        c.debris.death_flags = b.GetU32(0);
        c.debris.debris_smoke_time = b.GetF32(4, ok);
        break;
    case CT_FIREBALL:
        c.fireball.value = b.GetF32(0, ok);
        c.fireball.image = b.GetI32(4);
        break;
    default:
        for (int i = 0; i < OBJ_CONTROL_BYTES / 4; i++)
            c.words[i] = b.GetU32(4 * i);
    }
    if (!ok) return false;
    obj->ctl = c;
    return true;
}

void object_WriteRender(const Object *obj, uint8_t out[OBJ_RENDER_BYTES]) {
    std::memset(out, 0, OBJ_RENDER_BYTES);
    Block b(out, OBJ_RENDER_BYTES);
    // The shard test comes before the model flag in writer and reader alike, so an object with
    // both is treated as a shard.
    if (obj->render_type == RT_SHARD) {
        const ShardRender &s = obj->rend.shard;
        for (int i = 0; i < 3; i++)
            b.Vec(12 * i, s.points[i]);
        // The loop runs over u and v together, but they lie apart: u at 36, 40 and 44, v at 48, 52
        // and 56.
        for (int i = 0; i < 3; i++) {
            b.F32(36 + 4 * i, s.u[i]);
            b.F32(48 + 4 * i, s.v[i]);
        }
        b.Vec(60, s.normal);
        b.I16(72, s.texture);
        return;
    }
    // An object that is neither shard nor model leaves an all-zero block, which the reader accepts
    // without looking at it.
    if (!(obj->flags & OF_POLYGON_MODEL)) return;
    const ModelRender &m = obj->rend.pm;
    b.I16(0, m.model_num);
    b.I16(2, m.dying_model_num);
    b.F32(4, m.anim_start);
    b.F32(8, m.anim_frame);
    b.F32(12, m.anim_end);
    b.F32(16, m.anim_time);
    b.U32(20, m.anim_flags);
    b.U32(24, m.anim_extra);
    // Copied as raw bytes. The next field starts at 52, so the array may take at most 24 bytes.
    std::memcpy(out + 28, m.net_anim, sizeof m.net_anim);
    b.F32(52, m.turret_time);
    b.F32(56, m.unused);
    b.U8(60, m.turret_count);
    // 64 and 68 hold the turret arrays in memory: written as zero.
    b.U8(72, m.turret_new);
    b.U32(76, m.subobj_flags);
    b.I32(80, m.texture_override);
}

bool object_ReadRender(Object *obj, const uint8_t in[OBJ_RENDER_BYTES]) {
    const Block b(in, OBJ_RENDER_BYTES);
    bool ok = true;
    if (obj->render_type == RT_SHARD) {
        ShardRender s{};
        for (int i = 0; i < 3; i++)
            s.points[i] = b.GetVec(12 * i, ok);
        for (int i = 0; i < 3; i++) {
            s.u[i] = b.GetF32(36 + 4 * i, ok);
            s.v[i] = b.GetF32(48 + 4 * i, ok);
        }
        s.normal = b.GetVec(60, ok);
        s.texture = b.GetI16(72);
        if (!ok || s.texture < -1 || s.texture >= MAX_TEXTURES) return false;
        obj->rend = RenderData{};
        obj->rend.shard = s;
        return true;
    }
    // Nothing to read for such an object; its render data stays as it is and the call succeeds.
    if (!(obj->flags & OF_POLYGON_MODEL)) return true;
    ModelRender m{};
    m.model_num = b.GetI16(0);
    m.dying_model_num = b.GetI16(2);
    m.anim_start = b.GetF32(4, ok);
    m.anim_frame = b.GetF32(8, ok);
    m.anim_end = b.GetF32(12, ok);
    m.anim_time = b.GetF32(16, ok);
    m.anim_flags = b.GetU32(20);
    m.anim_extra = b.GetU32(24);
    std::memcpy(m.net_anim, in + 28, sizeof m.net_anim);
    m.turret_time = b.GetF32(52, ok);
    m.unused = b.GetF32(56, ok);
    m.turret_count = b.GetU8(60);
    m.turret_new = b.GetU8(72);
    m.subobj_flags = b.GetU32(76);
    m.texture_override = b.GetI32(80);
    if (!ok || !ModelInRange(m.model_num) || !ModelInRange(m.dying_model_num)) return false;
    if (m.texture_override < -1 || m.texture_override >= MAX_TEXTURES) return false;
    // Comes after the model number has passed its range test, because the turret count is looked
    // up by that number.
    if (m.turret_count > object_ModelTurretCount(m.model_num)) return false;

    ModelRender &old = obj->rend.pm;
    // The old arrays are freed only now, when nothing can refuse the block any more, and before
    // obj->rend is overwritten, since old refers into it.
    mem_FreeTracked(old.turret_prev);
    mem_FreeTracked(old.turret_target);
    if (m.turret_count > 0) {
        // One float per turret in each array, so three turrets need 12 bytes twice. With no
        // turrets both pointers stay null from the initialisation of m.
        int bytes = m.turret_count * static_cast<int>(sizeof(float));
        m.turret_prev = static_cast<float *>(mem_AllocTracked(bytes, __FILE__, __LINE__));
        m.turret_target = static_cast<float *>(mem_AllocTracked(bytes, __FILE__, __LINE__));
        if (m.turret_prev) std::memset(m.turret_prev, 0, bytes);
        if (m.turret_target) std::memset(m.turret_target, 0, bytes);
    }
    // The assignment below hands the new arrays over to the object, which owns them from then on.
    obj->rend = RenderData{};
    obj->rend.pm = m;
    return true;
}

namespace {
// The effect and light records list their fields once for both directions.
template <class IO, class E> void EffectFields(IO &io, E &e) {
    io.U32(0, e.flags);
    io.U32(4, e.script_value);
    io.F32(8, e.hit_value);
    io.F32(12, e.cloak_time);
    io.F32(16, e.hit_time);
    // Bytes 20 to 35 belong to no field: they are written as zero and not looked at on reading.
    io.F32(36, e.cloak_fade_left);
    io.F32(40, e.cloak_fade_time);
    io.F32(44, e.burn_time);
    io.F32(48, e.burn_damage);
    io.F32(52, e.burn_last);
    io.I32(56, e.burner);
    io.F32(60, e.blend);
    io.Vec(64, e.blend_pos);
    io.I32(76, e.blend_room);
    io.F32(80, e.touch_time);
    io.I32(84, e.touch_object);
    io.Vec(88, e.light_pos);
    io.F32(100, e.light_strength);
    for (int i = 0; i < 3; i++)
        io.F32(104 + 4 * i, e.light_color[i]);
    io.U8(116, e.light_listed);
    for (int i = 0; i < 3; i++)
        io.F32(120 + 4 * i, e.light_sum[i]);
    io.F32(132, e.wobble_time);
    io.U8(136, e.wobble_amount);
    io.F32(140, e.speed_factor);
    // Bytes 144 to 147 are skipped in the same way.
    io.I32(148, e.burn_sound);
    io.F32(152, e.spark_interval);
    io.F32(156, e.spark_next);
    io.F32(160, e.spark_time);
}

template <class IO, class L> void LightFields(IO &io, L &l) {
    io.I32(0, l.flags);
    io.F32(4, l.light_distance);
    io.F32(8, l.red_light1);
    io.F32(12, l.green_light1);
    io.F32(16, l.blue_light1);
    io.F32(20, l.red_light2);
    io.F32(24, l.green_light2);
    io.F32(28, l.blue_light2);
    io.F32(32, l.time_interval);
    io.F32(36, l.flicker_distance);
    io.F32(40, l.directional_dot);
    io.I32(44, l.timebits);
    io.U8(48, l.angle);
    // The last field ends at byte 50; the last two of the 52 bytes stay zero.
    io.U8(49, l.lighting_render_type);
}
} // namespace

void object_WriteEffect(const EffectInfo *e, uint8_t out[EFFECT_INFO_BYTES]) {
    std::memset(out, 0, EFFECT_INFO_BYTES);
    FieldWriter w{ByteWriter{out, EFFECT_INFO_BYTES}};
    EffectFields(w, *e);
}

bool object_ReadEffect(EffectInfo *effect, const uint8_t in[EFFECT_INFO_BYTES]) {
    FieldReader r{ByteReader{in, EFFECT_INFO_BYTES}};
    EffectInfo e{};
    EffectFields(r, e);
    // Three separate failures: the cursor ran out of the block, a float was not finite, or the
    // blend place is neither -1, a cell nor a room number.
    if (!r.in.ok || !r.finite || !PlaceInRange(e.blend_room)) return false;
    *effect = e;
    return true;
}

void object_WriteLight(const LightInfo *l, uint8_t out[LIGHT_RECORD_BYTES]) {
    std::memset(out, 0, LIGHT_RECORD_BYTES);
    FieldWriter w{ByteWriter{out, LIGHT_RECORD_BYTES}};
    LightFields(w, *l);
}

bool object_ReadLight(LightInfo *light, const uint8_t in[LIGHT_RECORD_BYTES]) {
    FieldReader r{ByteReader{in, LIGHT_RECORD_BYTES}};
    LightInfo l{};
    LightFields(r, l);
    // A light names no room or object, so size and finite values are all there is to check.
    if (!r.in.ok || !r.finite) return false;
    *light = l;
    return true;
}
