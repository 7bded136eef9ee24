// The robot slots of the function table: goals and their conditions, the AI record and goal fields by
// value code, turning, and the AI's searches. Fields are named, never reached by byte offset: the stored
// layout belongs to the record's own writer.
#include <cstdarg>

#include "core/errors/error.h"
#include "core/clock.h"
#include "mission/talvor_predefs.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/terrain.h"

using namespace predef;

namespace {

// An AI-controlled object with its record; null otherwise.
Object *AiObject(H3ObjectHandle handle) {
    // Dying robots (CT_DYING_AI) don't pass here. Functions that must still reach them look the
    // object up themselves.
    Object *obj = object_FromHandle(handle);
    return obj && obj->control_type == CT_AI && obj->ai ? obj : nullptr;
}
AiGoal *GoalIn(Object *obj, int slot) {
    // Null is accepted so that calls can be nested as GoalIn(AiObject(handle), slot). The slot
    // returned may be empty; the callers test in_use themselves.
    if (!obj || !obj->ai || slot < 0 || slot >= AI_MAX_GOALS) return nullptr;
    return &obj->ai->goals[slot];
}
// Besides the range, the path must have at least one node, so the last node's index, node_count -
// 1, is never negative.
bool PathUsable(int path) {
    return path >= 0 && path < MAX_NAMED_PATHS && NamedPaths[path].used && NamedPaths[path].nodes &&
           NamedPaths[path].node_count > 0;
}

int predef_AIGoAlongPath(H3ObjectHandle handle, int path, int notifyId, int flags, int level) {
    Object *obj = AiObject(handle);
    if (!obj || path == -1 || !PathUsable(path)) return -1;
    int last = NamedPaths[path].node_count - 1;
    // The order is path, first, current and last node, counted from 0, as for type 0x4000 in
    // predef_AIPushGoal. A path of five nodes gives {path, 0, 0, 4}; with GF_ROUTE_BACKWARDS the
    // robot starts at the far end and it is {path, 0, 4, 4}.
    int32_t target[4] = {path, 0, (static_cast<uint32_t>(flags) & GF_ROUTE_BACKWARDS) ? last : 0, last};
    return ai_PlaceGoal(obj, GOAL_NAMED_PATH, target, level, 1.0f, static_cast<uint32_t>(flags), notifyId, 0);
}

int predef_AISetEnabled(H3ObjectHandle handle, uint8_t on) {
    Object *obj = object_FromHandle(handle);
    // Only the object has to exist here; no AI record is asked for. The result is -1 for an
    // unknown handle and 0 otherwise.
    if (!obj) return -1;
    ai_SetEnabledTree(obj, on != 0);
    return 0;
}

uint8_t predef_AIFaceDirection(H3ObjectHandle handle, const H3Vector *forward, const H3Vector *up) {
    Object *obj = AiObject(handle);
    if (!obj || !forward || !up || !Finite(&forward->x, 3) || !Finite(&up->x, 3)) return 0;
    Vector3 f{forward->x, forward->y, forward->z}, u{up->x, up->y, up->z};
    // A forward vector of zero length has no direction to build a matrix from.
    if (vec_Magnitude(&f) <= 0) return 0;
    Matrix3 wanted;
    mat_FromVectors(&wanted, &f, &u, nullptr);
    // The turn uses the robot's own max_turn_rate, so a script can't choose a faster one through
    // this call.
    return ai_RotateToward(obj, obj->ai->max_turn_rate, &wanted) ? 1 : 0;
}

void predef_AIApplyBehaviour(H3ObjectHandle handle, int behaviour) {
    Object *obj = AiObject(handle);
    // Behaviours 0 to 8 are accepted; any other number leaves the goals as they are.
    if (obj && behaviour >= 0 && behaviour <= 8) ai_SetDefaultGoals(obj, behaviour);
}

// With another object the answer is that object's place: the AI's own query for a spot near it finds
// nothing, so the nearest place known to be reachable is where the other object is.
void predef_AIQueryStub(H3Vector *pos, H3ObjectHandle handle, H3ObjectHandle other, float distance,
                        int *room) {
    (void)distance;
    Object *obj = AiObject(handle);
    // The other object is looked up only for a valid AI object. If it is gone, the robot's own
    // place is the answer.
    Object *near = obj ? object_FromHandle(other) : nullptr;
    Object *from = near ? near : obj;
    // Without a valid AI object the answer is the origin and room -1. Either output pointer may be
    // null and is then skipped.
    if (pos) *pos = from ? H3Vector{from->pos.x, from->pos.y, from->pos.z} : H3Vector{0, 0, 0};
    if (room) *room = from ? from->room : -1;
}

int predef_AIAddGoalCondition(H3ObjectHandle handle, int slot, int kind, int first, int second, void *value) {
    Object *obj = AiObject(handle);
    if (!obj || !value || slot < 0 || slot >= AI_MAX_GOALS) return -1;
    // first is passed on as a float and second as an integer. Whole numbers beyond 16,777,216 may
    // be rounded in first.
    return ai_AttachGoalCondition(obj, slot, kind, value, static_cast<float>(first), second);
}

// Goal types whose only extra argument is one integer. Each type is a single bit, so a value with
// two bits joined matches none of them.
bool IsSingleValueType(uint32_t type) {
    switch (type) {
    case 0x1:
    case 0x4:
    case 0x40:
    case 0x80:
    case 0x200:
    case 0x2000:
    case 0x8000:
    case 0x10000:
    case 0x20000:
    case 0x80000:
    case 0x200000:
    case 0x400000:
        return true;
    default:
        return false;
    }
}

// Places a goal whose extra arguments depend on its type. Each branch reads its arguments and
// packs them into a record for ai_PlaceGoal. The caller must pass exactly the arguments of that
// type, in that order and with those C types, because nothing here can check them. The result is
// -1 on refusal, otherwise whatever ai_PlaceGoal returns.
int predef_AIPushGoal(H3ObjectHandle handle, int type, int level, float priority, int notifyId, int flags,
                      ...) {
    Object *obj = object_FromHandle(handle);
    // Any object with an AI record will do, whatever its control type.
    if (!obj || !obj->ai || !std::isfinite(priority)) return -1;
    uint32_t t = static_cast<uint32_t>(type);
    // It starts as zeros, so the bytes a branch doesn't fill are passed as zero. The branches
    // write at fixed offsets, which must match what ai_PlaceGoal reads for the type.
    uint8_t record[28] = {};
    const void *target = record;
    int placer = 0;
    bool ok = true;
    va_list args;
    va_start(args, flags);
    if (t == 0x2) {
        int32_t h = va_arg(args, int);
        // A float passed through "..." arrives as a double, so it must be read as one.
        float v = static_cast<float>(va_arg(args, double));
        Put<int32_t>(record, h);
        Put<float>(record + 4, v);
    } else if (t == 0x8 || t == 0x100) {
        int32_t h = va_arg(args, int);
        // Each va_arg takes the next argument, so these declarations must stay in the order the
        // caller passes them.
        int b1 = va_arg(args, int), b2 = va_arg(args, int);
        float v = static_cast<float>(va_arg(args, double));
        int s1 = va_arg(args, int), s2 = va_arg(args, int);
        Object *o = object_FromHandle(h);
        // For a powerup the distance-like value is halved before it is stored: 10 becomes 5.
        if (o && o->type == OBJ_POWERUP) v *= 0.5f;
        // The layout here is the handle at 0, the float at 16, the two switches at 20 and the two
        // bytes at 22 and 23. Bytes 4 to 15 and byte 21 stay zero.
        Put<int32_t>(record, h);
        Put<float>(record + 16, v);
        // The switches become bits: s1 alone gives 1, s2 alone 2, both 3. Any value other than
        // zero counts as on.
        record[20] = static_cast<uint8_t>((s1 ? 1 : 0) + (s2 ? 2 : 0));
        record[22] = static_cast<uint8_t>(b1);
        record[23] = static_cast<uint8_t>(b2);
    } else if (t == 0x10) {
        int battery = va_arg(args, int);
        Put<uint16_t>(record, static_cast<uint16_t>(battery));
        BatteryState *s = weapon_BatteryState(obj, battery);
        // The battery's firing step is taken at the moment the goal is placed; without a state it
        // is 0.
        record[2] = s ? s->firing_step : 0;
    } else if (t == 0x20) {
        // This type has no extra arguments, and ai_PlaceGoal gets a null target instead of an
        // empty record.
        target = nullptr;
    } else if (t == 0x400 || t == 0x100000) {
        const H3Vector *p = va_arg(args, const H3Vector *);
        int room = va_arg(args, int);
        // The room may be a terrain cell or a room in use. The pointer is tested first, since
        // Finite reads through it.
        ok = p && Finite(&p->x, 3) && ClassifyRoom(room) != 0;
        if (ok) {
            Put<int32_t>(record, room);
            std::memcpy(record + 4, p, sizeof *p);
        }
    } else if (t == 0x1000) {
        // The caller's own memory is passed on rather than the local record, so it must hold
        // whatever ai_PlaceGoal reads for this type.
        target = va_arg(args, const void *);
        ok = target != nullptr;
    } else if (t == 0x4000) {
        // The arguments come as first, last, current, counted from 1, but are stored as first,
        // current, last, counted from 0. On a path of six nodes, 1, 0, 3 becomes {path, 0, 2, 5}.
        int path = va_arg(args, int), first = va_arg(args, int), last = va_arg(args, int),
            current = va_arg(args, int);
        ok = PathUsable(path);
        if (ok) {
            // Zero or a negative last node means the end of the path.
            if (last <= 0) last = NamedPaths[path].node_count;
            int32_t nodes[4] = {path, first - 1, current - 1, last - 1};
            std::memcpy(record, nodes, sizeof nodes);
        }
    } else if (t == 0x40000) {
        Put<int32_t>(record, va_arg(args, int));
        // The second argument travels beside the record, as the last parameter of ai_PlaceGoal.
        // For the other types that parameter is 0.
        placer = va_arg(args, int);
    } else if (IsSingleValueType(t)) {
        Put<int32_t>(record, va_arg(args, int));
    } else {
        ok = false;
    }
    // The branches note a refusal in ok instead of returning, because va_end must run before the
    // function is left.
    va_end(args);
    if (!ok) return -1;
    return ai_PlaceGoal(obj, t, target, level, priority, static_cast<uint32_t>(flags), notifyId, placer);
}

void predef_AIDropGoal(H3ObjectHandle handle, int slot) {
    Object *obj = object_FromHandle(handle);
    if (!obj || !obj->ai || slot >= AI_MAX_GOALS) return;
    // A negative slot drops all goals; a slot past the end was already turned away above.
    if (slot < 0)
        ai_RetireAllGoals(obj);
    else
        ai_RetireGoal(obj, slot, -1);
}

// T is the field's own type, so value must point to exactly that width. Ops 2 and 3 do nothing.
template <typename T> void IntField(T &field, uint8_t op, void *value) {
    if (op == OP_READ)
        Put<T>(value, field);
    else if (op == OP_WRITE)
        field = Get<T>(value);
}
// Here a write replaces the word, while ops 2 and 3 set or clear only the bits given in value.
void BitsField(uint32_t &field, uint8_t op, void *value) {
    if (op == OP_READ)
        Put<uint32_t>(value, field);
    else if (op <= OP_CLEAR_BITS)
        field = Combine(field, op, Get<uint32_t>(value));
}

void predef_AccessAi(H3ObjectHandle handle, uint8_t op, int code, void *value) {
    Object *obj = object_FromHandle(handle);
    // Unlike AiObject, this also lets a dying robot through, so its record can still be read and
    // written.
    if (!obj || !value || !obj->ai || (obj->control_type != CT_AI && obj->control_type != CT_DYING_AI))
        return;
    AiRecord &r = *obj->ai;
    // Every code but the two flag words writes on 0 and reads on anything else.
    if (code != 51 && code != 52) op = op == OP_WRITE ? OP_WRITE : OP_READ;
    bool write = op == OP_WRITE;
    // The position in this table is the value code: code 0 is max_velocity, 9 is melee_damage[0]
    // and 12 melee_latency[1]. Moving or inserting an entry changes what scripts reach.
    float *floats[] = {&r.max_velocity,       &r.max_delta_velocity,  &r.max_turn_rate,
                       &r.aux_value_1,        &r.goal_speed_factor_3, &r.flee_speed_factor,
                       &r.dodge_speed_factor, &r.circle_distance,     &r.dodge_chance,
                       &r.melee_damage[0],    &r.melee_damage[1],     &r.melee_latency[0],
                       &r.melee_latency[1]};
    if (code >= 0 && code <= 12) return FloatField(*floats[code], op, value);
    switch (code) {
    case 13:
        return IntField(r.anim_class, op, value);
    case 14:
        return IntField(r.aux_byte, op, value);
    case 15:
        return IntField(r.anim_state, op, value);
    case 16:
        return IntField(r.next_anim_state, op, value);
    case 17:
        return IntField(r.aux_state_byte, op, value);
    case 18:
        return IntField(r.anim_battery, op, value);
    case 19:
        // A new target goes through ai_ChangeTarget rather than straight into the field; reading
        // takes the field as it is.
        if (write)
            ai_ChangeTarget(obj, Get<int32_t>(value));
        else
            Put<int32_t>(value, r.target);
        return;
    case 20:
        return FloatField(r.next_target_time, op, value);
    case 21:
        FloatField(r.seen_distance, op, value);
        // A write keeps both distances equal. The copy is also made when the new value was refused
        // for not being finite; target_distance then takes the old seen_distance.
        if (write) r.target_distance = r.seen_distance;
        return;
    case 22:
        VectorField(&r.seen_direction.x, op, value);
        // As with the distance, target_direction follows seen_direction after each write.
        if (write) r.target_direction = r.seen_direction;
        return;
    case 23:
        return FloatField(r.next_look_time, op, value);
    case 24:
        return VectorField(&r.last_target_pos.x, op, value);
    case 25:
        FloatField(r.last_seen_time, op, value);
        // Writing exactly the current clock means the target is seen now, so the robot gets the
        // event as well. An earlier or later time is only stored. The time is stored before the
        // event goes out, so whatever handles it finds the new value.
        if (write && Get<float>(value) == GameClock)
            ai_DeliverEvent(obj, AIE_SAW_TARGET, object_FromHandle(r.target));
        return;
    case 26:
        return FloatField(r.lead_weapon_speed, op, value);
    case 27:
        return FloatField(r.next_melee_time, op, value);
    case 28:
        return FloatField(r.last_alert_time, op, value);
    case 29:
        return FloatField(r.flinch_until, op, value);
    case 30:
        return VectorField(&r.steer.x, op, value);
    case 31:
        return VectorField(&r.aux_vector.x, op, value);
    case 32:
        return FloatField(r.fov, op, value);
    case 33:
        return FloatField(r.avoid_friend_distance, op, value);
    case 34:
        return FloatField(r.aux_value_2, op, value);
    case 35:
        return FloatField(r.aux_value_3, op, value);
    case 36:
        return FloatField(r.aim_error, op, value);
    case 37:
        return FloatField(r.aggression, op, value);
    case 38:
        return FloatField(r.aux_value_4, op, value);
    case 39:
        return FloatField(r.aux_value_5, op, value);
    case 40:
        return FloatField(r.lead_accuracy, op, value);
    case 41:
        return FloatField(r.aux_value_6, op, value);
    case 42:
        return FloatField(r.retaliate_chance, op, value);
    case 43:
        return FloatField(r.retaliate_kin_chance, op, value);
    case 44:
        return FloatField(r.hearing, op, value);
    case 45:
        return FloatField(r.aux_value_7, op, value);
    case 46:
        return FloatField(r.fear, op, value);
    case 47:
        return FloatField(r.lift, op, value);
    case 48:
        return FloatField(r.min_height, op, value);
    case 49:
        return FloatField(r.max_height, op, value);
    case 50:
        return FloatField(r.awareness, op, value);
    case 51:
        // The two flag words, 51 and 52, are the only codes here that take set and clear; their op
        // was left as it came.
        return BitsField(r.flags, op, value);
    case 52:
        return BitsField(r.state_bits, op, value);
    case 53:
        return FloatField(r.last_heard_time, op, value);
    default:
        return;
    }
}

H3ObjectHandle predef_AINearestReachable(H3ObjectHandle handle, int type, int id, uint8_t skipOwnRoom,
                                         H3ObjectHandle parent) {
    Object *obj = object_FromHandle(handle);
    Object *found = obj ? ai_NearestObjectOfKind(obj, type, id, skipOwnRoom != 0, parent) : nullptr;
    // -1 stands for an unknown robot as well as for nothing found.
    return found ? found->handle : -1;
}

void predef_RandomPointIn(H3Vector *pos, int room) {
    if (!pos) return;
    Vector3 p{};
    // A room number that is neither kind leaves the point at the origin, and that is still written
    // to pos.
    switch (ClassifyRoom(room)) {
    case 1:
        // The top bit marks a terrain cell and is taken off to get its number: 0x80000005 is cell
        // 5.
        terrain_CellCenter(&p, static_cast<int>(static_cast<uint32_t>(room) & 0x7FFFFFFFu));
        // The point is lifted above the cell's centre by 15 when rnd_Next gives 0 and by 35 when
        // it gives 32767. Only the height varies.
        p.y += 15.0f + 20.0f * static_cast<float>(rnd_Next()) / 32767.0f;
        break;
    case 2:
        // A room gives its stored centre, with nothing random about it.
        p = Rooms[room].centre;
        break;
    default:
        break;
    }
    *pos = H3Vector{p.x, p.y, p.z};
}

int predef_AINearestFlaggedRoom(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    return obj ? ai_NearestRoomWithFlags(obj, 0x01) : -1;
}

float predef_PathDistanceBetween(H3ObjectHandle handle, H3ObjectHandle other) {
    Object *a = object_FromHandle(handle), *b = object_FromHandle(other);
    float length = 0;
    // The result 0 covers a missing object, no route and a length that isn't finite, so it can't
    // be told from a route of length 0.
    if (!a || !b || !boa_RouteLength(a->room, b->room, 0, &length, nullptr) || !std::isfinite(length))
        return 0;
    return length;
}

int32_t predef_AIGoalFlags(H3ObjectHandle handle, int slot, int32_t bits, uint8_t set) {
    AiGoal *g = GoalIn(AiObject(handle), slot);
    if (!g) return 0;
    // An empty slot's flags are returned but not changed. Passing no bits turns the call into a
    // plain read, and a slot that doesn't exist gives 0.
    if (g->in_use) {
        if (set)
            g->flags |= static_cast<uint32_t>(bits);
        else
            g->flags &= ~static_cast<uint32_t>(bits);
    }
    return static_cast<int32_t>(g->flags);
}

void predef_AIGoalSetValue(H3ObjectHandle handle, int slot, float value) {
    AiGoal *g = GoalIn(AiObject(handle), slot);
    // This is the field that code 26 of predef_AccessAiGoal reads and writes.
    if (g && g->in_use && std::isfinite(value)) g->close_range = value;
}

uint8_t predef_AIIsFriend(H3ObjectHandle handle, H3ObjectHandle other) {
    Object *a = object_FromHandle(handle), *b = object_FromHandle(other);
    // An unknown handle gives 0 here and in predef_AIIsEnemy, so "not a friend" must not be taken
    // to mean "an enemy".
    return a && b && ai_IsAlliedWith(a, b) ? 1 : 0;
}
uint8_t predef_AIIsEnemy(H3ObjectHandle handle, H3ObjectHandle other) {
    Object *a = object_FromHandle(handle), *b = object_FromHandle(other);
    return a && b && ai_IsHostileTo(a, b) ? 1 : 0;
}

// A byte of a 16-bit field: the low byte first, as the stored form keeps it.
void HalfByte(uint16_t &field, int which, uint8_t op, void *value) {
    // With the field at 0x1234, which 0 reads 0x34 and which 1 reads 0x12. Writing 0xAB with which
    // 1 gives 0xAB34, the other byte being kept.
    int shift = which * 8;
    if (op == OP_READ)
        Put<uint8_t>(value, static_cast<uint8_t>(field >> shift));
    else if (op == OP_WRITE)
        field = static_cast<uint16_t>((field & ~(0xFF << shift)) | (Get<uint8_t>(value) << shift));
}

// Reads or changes one field of one goal slot. The checks go from general to special: slot and op,
// whether the code takes bit ops, the in-use code, whether the goal is in use, then the range of
// c. A call that fails a check changes nothing.
void predef_AccessAiGoal(H3ObjectHandle handle, int slot, uint8_t op, int code, void *value, int c) {
    AiGoal *gp = GoalIn(object_FromHandle(handle), slot);
    if (!gp || !value || op > OP_CLEAR_BITS) return;
    AiGoal &g = *gp;
    // Only these four codes hold bits that can be set or cleared. For all others op is 0 or 1
    // after the next check, so "not read" means write further down.
    bool bits = code == 24 || code == 27 || code == 36 || code == 44;
    if (op >= OP_SET_BITS && !bits) return;
    // This must come before the in-use test, or a script could never learn that a slot is empty.
    // It can be read but not written.
    if (code == 50) {
        if (op == OP_READ) Put<uint8_t>(value, g.in_use);
        return;
    }
    if (!g.in_use) return;
    bool condition = code >= 40 && code <= 49;
    // c is a condition number for codes 40 to 49 and an index into params for code 4. The other
    // codes ignore it.
    if (condition && (c < 0 || c >= AI_MAX_GOAL_CONDITIONS)) return;
    if (code == 4 && (c < 0 || c >= 4)) return;
    // For codes outside 40 to 49 this refers to condition 0, just to have a valid reference; they
    // don't use it.
    GoalCondition &k = g.conditions[condition ? c : 0];
    bool read = op == OP_READ;
    switch (code) {
    case 0:
        return IntField(g.type, op, value);
    case 1:
        return IntField(g.script_byte, op, value);
    case 2:
        return IntField(g.script_value, op, value);
    case 3:
        return FloatField(g.priority, op, value);
    case 4:
        return FloatField(g.params[c], op, value);
    case 5:
    case 6:
    case 7:
    case 8:
        // Codes 5 to 8 are four names for one field, so a write through one shows in the others.
        return IntField(g.target, op, value);
    case 9:
        return IntField(g.placer_byte, op, value);
    case 10:
        return FloatField(g.target_pos.x, op, value);
    case 11:
    case 12:
        return VectorField(&g.target_pos.x, op, value);
    case 13:
    case 18:
    case 21:
    case 51: {
        // The first node sits in the low 16 bits and the last in the high ones: first 2 and last 7
        // give 0x00070002. All four codes show this word, but 18 can only be read.
        uint32_t word = g.path_first | static_cast<uint32_t>(g.path_last) << 16;
        if (read) {
            Put<uint32_t>(value, word);
        } else if (code != 18) {
            word = Get<uint32_t>(value);
            g.path_first = static_cast<uint16_t>(word);
            g.path_last = static_cast<uint16_t>(word >> 16);
        }
        return;
    }
    case 14: {
        // The current node takes the low 16 bits and the two bytes sit above it: node 3 with bytes
        // 1 and 2 gives 0x02010003. Codes 16, 17, 19, 20 and 22 to 25 show parts of the same three
        // fields, so a write here changes what they give.
        uint32_t word = g.path_current | static_cast<uint32_t>(g.move_bytes[0]) << 16 |
                        static_cast<uint32_t>(g.move_bytes[1]) << 24;
        if (read) {
            Put<uint32_t>(value, word);
        } else {
            word = Get<uint32_t>(value);
            g.path_current = static_cast<uint16_t>(word);
            g.move_bytes[0] = static_cast<uint8_t>(word >> 16);
            g.move_bytes[1] = static_cast<uint8_t>(word >> 24);
        }
        return;
    }
    case 15:
        return IntField(g.move_value, op, value);
    case 16:
    case 17:
        // Bit 0 of the current node word for code 16 and bit 1 for code 17, each as 0 or 1.
        // Neither can be written.
        if (read) Put<uint8_t>(value, (g.path_current & (code == 16 ? 0x01 : 0x02)) ? 1 : 0);
        return;
    case 19:
    case 25:
        // Both codes show the second byte; only 25 may write it.
        if (read || code == 25) IntField(g.move_bytes[1], op, value);
        return;
    case 20:
        if (read) Put<uint8_t>(value, g.move_bytes[0]);
        return;
    case 22:
    case 23:
        // Code 22 is the low byte of path_current and 23 the high byte.
        return HalfByte(g.path_current, code - 22, op, value);
    case 24:
        // This is the byte that code 20 only reads; here it can also be written whole or have bits
        // set and cleared. Combine's 32-bit result is cut back to a byte.
        if (read)
            Put<uint8_t>(value, g.move_bytes[0]);
        else
            g.move_bytes[0] = static_cast<uint8_t>(Combine(g.move_bytes[0], op, Get<uint8_t>(value)));
        return;
    case 26:
        return FloatField(g.close_range, op, value);
    case 27:
        return BitsField(g.status, op, value);
    case 28:
        return FloatField(g.placement_time, op, value);
    case 29:
        return FloatField(g.next_replan_time, op, value);
    case 30:
        return FloatField(g.distance, op, value);
    case 31:
        return VectorField(&g.move_vec1.x, op, value);
    case 32:
        return FloatField(g.move_value2, op, value);
    case 33:
        return VectorField(&g.move_vec2.x, op, value);
    case 34:
        return FloatField(g.move_value3, op, value);
    case 35:
        return FloatField(g.move_value4, op, value);
    case 36:
        return BitsField(g.flags, op, value);
    case 37:
        return VectorField(&g.forward.x, op, value);
    case 38:
        return VectorField(&g.up.x, op, value);
    case 39:
        // A count above AI_MAX_GOAL_CONDITIONS is ignored, so it never claims more conditions than
        // codes 40 to 49 can reach.
        if (read)
            Put<uint8_t>(value, static_cast<uint8_t>(g.condition_count));
        else if (Get<uint8_t>(value) <= AI_MAX_GOAL_CONDITIONS)
            g.condition_count = static_cast<int8_t>(Get<uint8_t>(value));
        return;
    case 40:
        return IntField(k.kind, op, value);
    case 41:
    case 43:
    case 45:
        // These three codes and the byte and bit forms, 42 and 44, all work on the one ivalue.
        return IntField(k.ivalue, op, value);
    case 42: {
        // Only the low byte is exchanged: with ivalue 0x01020304, writing 0xFF gives 0x010203FF.
        // The byte goes through a copy and is merged back, so the upper 24 bits stay.
        uint8_t first = static_cast<uint8_t>(k.ivalue);
        IntField(first, op, value);
        if (!read) k.ivalue = static_cast<int32_t>((static_cast<uint32_t>(k.ivalue) & ~0xFFu) | first);
        return;
    }
    case 44: {
        // BitsField needs an unsigned word, so it works on a copy. After a read the copy goes back
        // unchanged.
        uint32_t v = static_cast<uint32_t>(k.ivalue);
        BitsField(v, op, value);
        k.ivalue = static_cast<int32_t>(v);
        return;
    }
    case 46:
        return FloatField(k.param1, op, value);
    case 47:
        return IntField(k.param2, op, value);
    case 48:
        return FloatField(k.attach_time, op, value);
    case 49:
        // The condition's last bytes are reserved in the stored record: it keeps nothing there.
        if (read) Put<uint8_t>(value, 0);
        return;
    default:
        return;
    }
}

int predef_GatherNearbyObjects(const H3Vector *pos, int room, float radius, H3ObjectHandle *handles, int max,
                               int a, int b, int c, int d) {
    // A radius of 0 is allowed. Bad input gives a count of 0 and leaves the caller's array
    // untouched.
    if (!pos || !handles || max <= 0 || !Finite(&pos->x, 3) || !std::isfinite(radius) || radius < 0 ||
        ClassifyRoom(room) == 0)
        return 0;
    // max also limits how much the search may write into found, so it must not exceed that array's
    // size.
    if (max > MAX_OBJECTS) max = MAX_OBJECTS;
    // The array is static, so each call overwrites the last one's results; the loop below copies
    // the handles out before returning.
    static int16_t found[MAX_OBJECTS];
    Vector3 p{pos->x, pos->y, pos->z};
    int n = fvi_ObjectsNearPoint(&p, room, radius, found, max, a != 0, b != 0, c != 0, d != 0);
    int count = 0;
    for (int i = 0; i < n && i < max; i++) {
        if (found[i] < 0 || found[i] >= MAX_OBJECTS) continue;
        const Object &o = Objects[found[i]];
        // Dead, unused and undrawn objects are skipped after the search, so the result may hold
        // fewer than max handles even when more lie in range. Those kept are packed from index 0.
        if (o.type == OBJ_NONE || (o.flags & OF_DEAD) || o.render_type == RT_NONE) continue;
        handles[count++] = o.handle;
    }
    return count;
}

int predef_AICurrentGoalSlot(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    // 255 means there is no current goal, and also that the object or its AI record is missing.
    if (!obj || !obj->ai) return 255;
    int slot = ai_ActiveGoal(obj);
    return slot >= 0 && slot < AI_MAX_GOALS ? slot : 255;
}

uint8_t predef_CanReachRoom(H3ObjectHandle handle, int room) {
    Object *obj = object_FromHandle(handle);
    float cost = 0;
    // Only a room in use is accepted as the goal, so a terrain cell gives 0. The cost is needed
    // for the call but not passed on.
    return obj && RoomInUse(room) && airoute_SearchRoomGraph(obj, obj->room, room, &cost) ? 1 : 0;
}
uint8_t predef_CanReachObject(H3ObjectHandle handle, H3ObjectHandle other) {
    Object *obj = object_FromHandle(handle), *to = object_FromHandle(other);
    float cost = 0;
    // The other object's room is used as it stands, without the RoomInUse test made above.
    return obj && to && airoute_SearchRoomGraph(obj, obj->room, to->room, &cost) ? 1 : 0;
}
} // namespace

void predef_AccessAnimState(Object *obj, uint8_t op, int code, void *value, int state) {
    // Defined outside the unnamed namespace because the header declares it for callers in other
    // files.
    if (!obj || !value || obj->control_type != CT_AI || !obj->ai || !ai_Definition(obj)) return;
    int cls = obj->ai->anim_class;
    // All three indexes are checked before use, as the class comes from the record, where a script
    // can write it through code 13 of predef_AccessAi.
    if (obj->id >= MAX_OBJECT_IDS || cls >= NUM_MOVEMENT_CLASSES || state < 0 || state >= NUM_ANIMS_PER_CLASS)
        return;
    // The table belongs to the object's kind, so a write changes the animation of every object
    // with this id.
    AnimState(*table)[NUM_ANIMS_PER_CLASS] = Object_info[obj->id].anim;
    if (!table) return;
    AnimState &a = table[cls][state];
    if (code == 23) return FloatField(a.spc, op, value);
    int16_t &frame = code == 21 ? a.from : a.to;
    if (op == OP_READ) {
        // Frames are stored as 16-bit integers, but scripts exchange them as floats.
        Put<float>(value, frame);
    } else if (op == OP_WRITE) {
        float f = Get<float>(value);
        // The range is tested before the cast, since converting a float that doesn't fit is
        // undefined in C++. The fraction is dropped: 12.9 is stored as 12.
        if (std::isfinite(f) && f >= -32768.0f && f <= 32767.0f) frame = static_cast<int16_t>(f);
    }
}

// As with the other families, the cast checks each function against its slot's type before Slot
// turns it into a plain pointer. A changed parameter list therefore fails to compile here until
// the slot's type is changed too.
void predef_FillRobotSlots(void **table) {
    table[SLOT_AI_GO_ALONG_PATH] = Slot(static_cast<fn_AIGoAlongPath>(predef_AIGoAlongPath));
    table[SLOT_AI_SET_ENABLED] = Slot(static_cast<fn_AISetEnabled>(predef_AISetEnabled));
    table[SLOT_AI_FACE_DIRECTION] = Slot(static_cast<fn_AIFaceDirection>(predef_AIFaceDirection));
    table[SLOT_AI_APPLY_BEHAVIOUR] = Slot(static_cast<fn_HandleInt>(predef_AIApplyBehaviour));
    table[SLOT_AI_QUERY] = Slot(static_cast<fn_AIQueryStub>(predef_AIQueryStub));
    table[SLOT_AI_ADD_GOAL_CONDITION] = Slot(static_cast<fn_AIAddGoalCondition>(predef_AIAddGoalCondition));
    table[SLOT_AI_PUSH_GOAL] = Slot(static_cast<fn_AIPushGoal>(predef_AIPushGoal));
    table[SLOT_AI_DROP_GOAL] = Slot(static_cast<fn_AIDropGoal>(predef_AIDropGoal));
    table[SLOT_ACCESS_AI] = Slot(static_cast<fn_AccessAi>(predef_AccessAi));
    table[SLOT_AI_NEAREST] = Slot(static_cast<fn_AINearest>(predef_AINearestReachable));
    table[SLOT_RANDOM_POINT] = Slot(static_cast<fn_RandomPointIn>(predef_RandomPointIn));
    table[SLOT_AI_NEAREST_ROOM] = Slot(static_cast<fn_HandleToInt>(predef_AINearestFlaggedRoom));
    table[SLOT_PATH_DISTANCE] = Slot(static_cast<fn_PathDistance>(predef_PathDistanceBetween));
    table[SLOT_AI_GOAL_FLAGS] = Slot(static_cast<fn_AIGoalFlags>(predef_AIGoalFlags));
    table[SLOT_AI_GOAL_VALUE] = Slot(static_cast<fn_AIGoalSetValue>(predef_AIGoalSetValue));
    table[SLOT_AI_IS_FRIEND] = Slot(static_cast<fn_HandlePair>(predef_AIIsFriend));
    table[SLOT_AI_IS_ENEMY] = Slot(static_cast<fn_HandlePair>(predef_AIIsEnemy));
    table[SLOT_ACCESS_AI_GOAL] = Slot(static_cast<fn_AccessAiGoal>(predef_AccessAiGoal));
    table[SLOT_GATHER_NEARBY] = Slot(static_cast<fn_GatherNearby>(predef_GatherNearbyObjects));
    table[SLOT_AI_CURRENT_GOAL] = Slot(static_cast<fn_HandleToInt>(predef_AICurrentGoalSlot));
    table[SLOT_CAN_REACH_ROOM] = Slot(static_cast<fn_CanReachRoom>(predef_CanReachRoom));
    table[SLOT_CAN_REACH_OBJECT] = Slot(static_cast<fn_HandlePair>(predef_CanReachObject));
}
