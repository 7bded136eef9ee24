/*
 * Looks after the AI record attached to an object: fills it for a new robot, gives access to
 * single fields, and converts it to and from a byte form with fixed offsets. Writing and reading
 * are mirror images, so a field moved in one must move in the other; reading also refuses indices
 * that are out of range. Set-up works in layers, with the definition's settings first, then the
 * caller's classes, random variation and the difficulty scales, so the order of its steps decides
 * the final values. Level set-up applies this to the AI objects already present and then creates
 * the guide bots, whose handles are shared state, like the list of active robots.
 */
#include "robots/ai.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/mem/bytecursor.h"
#include "core/trace.h"
#include "gamedata/model/polymodel.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "robots/airoute.h"
#include "robots/matcen.h"
#include "world/namedpath.h"

int AiFrameRobotCount = 0;
// One handle per player, -1 for none; a single player game uses entry 0 only. The list spells out
// 32 values, and entries beyond it would start as 0 instead of -1.
int GuideBotHandles[MAX_PLAYERS] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};
// Only the first AiActiveRobotCount entries mean anything; clearing resets the count and leaves
// the old slots in place.
int16_t AiActiveRobots[AI_MAX_ACTIVE_ROBOTS];
int AiActiveRobotCount = 0;

void ai_AddActiveRobot(int slot) {
    // A robot drawn twice is listed twice; the list's end drops the rest.
    if (AiActiveRobotCount >= AI_MAX_ACTIVE_ROBOTS) return;
    // Slots are stored in 16 bits, so they have to stay at or below 32767.
    AiActiveRobots[AiActiveRobotCount++] = static_cast<int16_t>(slot);
}

void ai_ClearFrameCounts() {
    AiFrameRobotCount = 0;
    AiActiveRobotCount = 0;
}

// The stored form ----------------------------------------------------------------------------------------

namespace {

// Fields at fixed offsets from a part's base, through one cursor over the whole record.
struct Writer {
    // The cursor is shared, not owned, and must outlive the writer and the parts made from it.
    ByteWriter *out;
    int base = 0;
    // Offsets add up as parts nest. The conditions of goal 2 start at 164 + 2 * AI_GOAL_BYTES +
    // 68, while the code that writes a goal or a condition uses offsets from its own start.
    Writer Part(int at) const { return Writer{out, base + at}; }
    void u8(int at, uint32_t v) const { out->At(base + at).U8(static_cast<int>(v & 0xFF)); }
    void u16(int at, uint32_t v) const { out->At(base + at).U16(v); }
    void u32(int at, uint32_t v) const { out->At(base + at).U32(v); }
    void f32(int at, float f) const { out->At(base + at).F32(f); }
    void vec(int at, const Vector3 &v) const {
        f32(at, v.x);
        f32(at + 4, v.y);
        f32(at + 8, v.z);
    }
};

struct Reader {
    // Mirrors Writer. The read calls report no failure themselves; ai_ReadRecord looks at the
    // cursor's ok flag once at the end.
    ByteReader *in;
    int base = 0;
    Reader Part(int at) const { return Reader{in, base + at}; }
    uint8_t u8(int at) const { return in->At(base + at).U8(); }
    uint16_t u16(int at) const { return in->At(base + at).U16(); }
    uint32_t u32(int at) const { return in->At(base + at).U32(); }
    int32_t i32(int at) const { return in->At(base + at).I32(); }
    // Scripts can store any bits in a float; what is not a number reads as 0.
    float f32(int at) const {
        float f = in->At(base + at).F32();
        return std::isfinite(f) ? f : 0.0f;
    }
    Vector3 vec(int at) const { return {f32(at), f32(at + 4), f32(at + 8)}; }
};

constexpr int REC_ROUTE = 4;
// The goals have the 2840 bytes from here up to the target at 3004, so AI_MAX_GOALS *
// AI_GOAL_BYTES must not exceed that.
constexpr int REC_GOALS = 164;
// Counted from the goal's start. The conditions have to end before close_range at 188, which
// leaves them 120 bytes.
constexpr int GOAL_CONDITIONS_AT = 68;
// Counted from the route's start. The layout has room for five segments: sources at 16, dynamic
// marks at 21, first nodes at 26, last nodes at 36 and these words at 46 to 55. A sixth segment
// would run into its neighbours, and the route as a whole must end before the record's offset 60.
constexpr int ROUTE_SPARE_AT = 46;

// Condition kinds whose value is an integer.
bool IntegerCondition(int kind) {
    return kind == 3 || kind == 4 || kind == 7;
}

void WriteRoute(const Writer &w, const AiRouteState &r) {
    w.u16(0, r.cur_segment);
    w.u16(2, r.cur_node);
    w.u16(4, r.segment_count);
    w.u32(8, static_cast<uint32_t>(r.goal_number));
    w.u32(12, static_cast<uint32_t>(r.goal_slot));
    for (int s = 0; s < AI_ROUTE_SEGMENTS; s++) {
        // Only the low byte fits here. A named path with index 300 is stored as 44 in this byte
        // and 1 in the spare word, since 256 + 44 = 300.
        w.u8(16 + s, r.source[s] & 0xFF);
        w.u8(21 + s, r.dynamic[s]);
        w.u16(26 + 2 * s, r.first_node[s]);
        w.u16(36 + 2 * s, r.last_node[s]);
        // A named path's index runs past a byte: its high byte goes into the segment's spare word.
        w.u16(ROUTE_SPARE_AT + 2 * s, r.dynamic[s] ? 0u : static_cast<uint32_t>(r.source[s] >> 8));
    }
}

// Checks the indices while it fills the route, so a false answer leaves the route partly written.
// ai_ReadRecord therefore reads into a record of its own.
bool ReadRoute(const Reader &rd, AiRouteState *r) {
    r->cur_segment = rd.u16(0);
    r->cur_node = rd.u16(2);
    r->segment_count = rd.u16(4);
    r->goal_number = rd.i32(8);
    r->goal_slot = rd.i32(12);
    // Has to be checked before cur_segment is used as an index further down, because the count is
    // what bounds it.
    if (r->segment_count > AI_ROUTE_SEGMENTS) return false;
    // The value -1 passes as "no goal"; anything else must be a real goal slot.
    if (r->goal_slot < -1 || r->goal_slot >= AI_MAX_GOALS) return false;
    // A route without segments must have its current segment at 0; otherwise the current one must
    // lie below the count.
    if (r->segment_count == 0 ? r->cur_segment != 0 : r->cur_segment >= r->segment_count) return false;
    for (int s = 0; s < AI_ROUTE_SEGMENTS; s++) {
        r->dynamic[s] = rd.u8(21 + s);
        r->first_node[s] = rd.u16(26 + 2 * s);
        r->last_node[s] = rd.u16(36 + 2 * s);
        r->source[s] = rd.u8(16 + s);
        if (!r->dynamic[s])
            r->source[s] = static_cast<uint16_t>(r->source[s] | (rd.u16(ROUTE_SPARE_AT + 2 * s) & 0xFF) << 8);
        // Segments past the count are loaded but not judged, so leftover values there do not make
        // the record fail.
        if (s >= r->segment_count) continue;
        if (r->dynamic[s] > 1) return false;
        // The limits depend on where the nodes come from: a dynamic segment names an entry of the
        // route pool, another one a named path, and the two differ in how many nodes they may
        // hold.
        int nodes = r->dynamic[s] ? AI_ROUTE_POINTS : MAX_PATH_NODES;
        if (r->dynamic[s] ? r->source[s] >= AI_ROUTE_POOL : r->source[s] >= MAX_NAMED_PATHS) return false;
        if (r->first_node[s] >= nodes || r->last_node[s] >= nodes) return false;
    }
    if (r->segment_count > 0) {
        int s = r->cur_segment;
        // A segment may run backwards, so the larger end is the limit: from node 7 down to node 2,
        // cur_node may be at most 7.
        int limit = r->first_node[s] > r->last_node[s] ? r->first_node[s] : r->last_node[s];
        if (r->cur_node > limit) return false;
    } else if (r->cur_node != 0 && r->cur_node >= AI_ROUTE_POINTS) {
        return false;
    }
    return true;
}

void WriteGoal(const Writer &w, const AiGoal &g) {
    w.u32(0, g.type);
    w.u8(4, g.placer_byte);
    w.u8(5, g.script_byte);
    w.f32(8, g.creation_time);
    w.u32(12, g.script_value);
    w.f32(16, g.priority);
    for (int i = 0; i < 4; i++)
        w.f32(20 + 4 * i, g.params[i]);
    w.u32(36, static_cast<uint32_t>(g.target));
    w.vec(40, g.target_pos);
    w.u16(52, g.path_first);
    w.u16(54, g.path_last);
    w.u16(56, g.path_current);
    w.u8(58, g.move_bytes[0]);
    w.u8(59, g.move_bytes[1]);
    w.u32(60, g.move_value);
    w.u8(64, static_cast<uint8_t>(g.condition_count));
    // All condition slots are written, not just the used ones, which keeps the later offsets fixed
    // and brings unused slots back unchanged in place.
    for (int k = 0; k < AI_MAX_GOAL_CONDITIONS; k++) {
        const GoalCondition &c = g.conditions[k];
        Writer cw = w.Part(GOAL_CONDITIONS_AT + AI_CONDITION_BYTES * k);
        cw.u8(0, c.kind);
        // The value goes out as an integer whatever the kind; choosing between integer and float
        // is left to the reader.
        cw.u32(4, static_cast<uint32_t>(c.ivalue));
        cw.f32(8, c.param1);
        cw.u32(12, static_cast<uint32_t>(c.param2));
        cw.f32(16, c.attach_time);
    }
    w.f32(188, g.close_range);
    w.u32(192, g.status);
    w.f32(196, g.placement_time);
    w.f32(200, g.next_replan_time);
    w.f32(204, g.distance);
    w.vec(208, g.move_vec1);
    w.f32(220, g.move_value2);
    w.vec(224, g.move_vec2);
    w.f32(236, g.move_value3);
    w.f32(240, g.move_value4);
    w.u32(244, g.flags);
    w.u32(248, static_cast<uint32_t>(g.notify_id));
    w.u32(252, static_cast<uint32_t>(g.unique));
    w.vec(256, g.forward);
    w.vec(268, g.up);
    w.u8(280, g.in_use);
}

// Reads what WriteGoal wrote, at the same offsets, and returns false for a value it refuses. The
// goal may be partly filled by then.
bool ReadGoal(const Reader &rd, AiGoal *g) {
    g->type = rd.u32(0);
    g->placer_byte = rd.u8(4);
    g->script_byte = rd.u8(5);
    g->creation_time = rd.f32(8);
    g->script_value = rd.u32(12);
    g->priority = rd.f32(16);
    for (int i = 0; i < 4; i++)
        g->params[i] = rd.f32(20 + 4 * i);
    g->target = rd.i32(36);
    g->target_pos = rd.vec(40);
    g->path_first = rd.u16(52);
    g->path_last = rd.u16(54);
    g->path_current = rd.u16(56);
    g->move_bytes[0] = rd.u8(58);
    g->move_bytes[1] = rd.u8(59);
    g->move_value = rd.u32(60);
    g->condition_count = static_cast<int8_t>(rd.u8(64));
    // The byte is taken as signed, so a stored 255 becomes -1 and is refused here instead of
    // counting as 255 conditions.
    if (g->condition_count < 0 || g->condition_count > AI_MAX_GOAL_CONDITIONS) return false;
    for (int k = 0; k < AI_MAX_GOAL_CONDITIONS; k++) {
        GoalCondition &c = g->conditions[k];
        Reader cr = rd.Part(GOAL_CONDITIONS_AT + AI_CONDITION_BYTES * k);
        c.kind = cr.u8(0);
        // The kind must be known before the value is read. An integer sent through f32 could be
        // lost: -1 has all its bits set, which is not a number as a float and would come back as
        // 0.
        if (IntegerCondition(c.kind))
            c.ivalue = cr.i32(4);
        else
            c.fvalue = cr.f32(4);
        c.param1 = cr.f32(8);
        c.param2 = cr.i32(12);
        c.attach_time = cr.f32(16);
    }
    g->close_range = rd.f32(188);
    g->status = rd.u32(192);
    g->placement_time = rd.f32(196);
    g->next_replan_time = rd.f32(200);
    g->distance = rd.f32(204);
    g->move_vec1 = rd.vec(208);
    g->move_value2 = rd.f32(220);
    g->move_vec2 = rd.vec(224);
    g->move_value3 = rd.f32(236);
    g->move_value4 = rd.f32(240);
    g->flags = rd.u32(244);
    g->notify_id = rd.i32(248);
    g->unique = rd.i32(252);
    g->forward = rd.vec(256);
    g->up = rd.vec(268);
    g->in_use = rd.u8(280);
    if (g->in_use > 1) return false;
    // For this type the target is an index into the named paths and is held below their number;
    // for other types it is not checked here.
    if (g->type == 0x4000 && g->target >= MAX_NAMED_PATHS) return false;
    return true;
}

} // namespace

// Writes exactly the layout that ai_ReadRecord expects; the caller provides AI_RECORD_BYTES bytes.
void ai_WriteRecord(const AiRecord &r, uint8_t out[AI_RECORD_BYTES]) {
    // Gaps between fields, such as bytes 161 to 163 and 3284 to 3295, are not written below.
    // Clearing first makes equal records give equal bytes.
    std::memset(out, 0, AI_RECORD_BYTES);
    ByteWriter cursor{out, AI_RECORD_BYTES};
    Writer w{&cursor};
    w.u8(0, r.ai_class);
    w.u8(1, r.behaviour);
    WriteRoute(w.Part(REC_ROUTE), r.route);
    w.f32(60, r.max_velocity);
    w.f32(64, r.max_delta_velocity);
    w.f32(68, r.max_turn_rate);
    w.f32(72, r.aux_value_1);
    w.f32(76, r.goal_speed_factor_3);
    w.f32(80, r.flee_speed_factor);
    w.f32(84, r.dodge_speed_factor);
    w.f32(88, r.circle_distance);
    w.f32(92, r.dodge_chance);
    for (int i = 0; i < 2; i++) {
        w.f32(96 + 4 * i, r.melee_damage[i]);
        w.f32(104 + 4 * i, r.melee_latency[i]);
    }
    for (int i = 0; i < AI_NUM_SOUNDS; i++) {
        w.u32(112 + 4 * i, static_cast<uint32_t>(r.sounds[i]));
        w.f32(132 + 4 * i, r.sound_times[i]);
    }
    // The sign survives the trip: -1 is stored as 65535, and the reader's cast to int16_t turns it
    // back.
    w.u16(152, static_cast<uint16_t>(r.state_sound));
    w.u8(154, r.anim_class);
    w.u8(155, r.aux_byte);
    w.u8(156, r.anim_state);
    w.u8(157, r.next_anim_state);
    w.u8(158, r.aux_state_byte);
    w.u8(159, static_cast<uint8_t>(r.anim_battery));
    w.u8(160, static_cast<uint8_t>(r.fire_battery));
    for (int g = 0; g < AI_MAX_GOALS; g++)
        WriteGoal(w.Part(REC_GOALS + AI_GOAL_BYTES * g), r.goals[g]);
    w.u32(3004, static_cast<uint32_t>(r.target));
    w.f32(3008, r.next_target_time);
    w.f32(3012, r.target_distance);
    w.f32(3016, r.seen_distance);
    w.vec(3020, r.target_direction);
    w.vec(3032, r.seen_direction);
    w.f32(3044, r.next_look_time);
    w.vec(3048, r.last_target_pos);
    w.f32(3060, r.last_seen_time);
    w.f32(3064, r.last_heard_time);
    w.f32(3068, r.lead_weapon_speed);
    w.f32(3072, r.next_melee_time);
    w.f32(3076, r.last_alert_time);
    w.f32(3080, r.flinch_until);
    w.u32(3084, r.state_bits);
    w.u32(3088, r.flags);
    w.u32(3092, r.event_mask);
    w.vec(3096, r.steer);
    w.vec(3108, r.aux_vector);
    w.f32(3120, r.fov);
    w.u32(3124, static_cast<uint32_t>(r.state_sound_handle));
    w.f32(3128, r.avoid_friend_distance);
    w.f32(3132, r.aux_value_2);
    w.f32(3136, r.aux_value_3);
    w.f32(3140, r.fear);
    w.f32(3144, r.aggression);
    for (int i = 0; i < 4; i++)
        w.f32(3148 + 4 * i, r.script_values[i]);
    w.f32(3164, r.sense_timer);
    for (int i = 0; i < AI_HISTORY_SAMPLES; i++) {
        const AiSenseSample &s = r.history[i];
        // Each sample takes 16 bytes, so sample 2 starts at 3168 + 32 = 3200. The 80 bytes up to
        // aim_error at 3248 hold five samples.
        int at = 3168 + 16 * i;
        w.f32(at, s.shields);
        w.u16(at + 4, static_cast<uint16_t>(s.enemies_near));
        w.u16(at + 6, static_cast<uint16_t>(s.friends_near));
        w.u16(at + 8, static_cast<uint16_t>(s.hits_taken));
        w.u16(at + 10, static_cast<uint16_t>(s.reserved));
        w.u16(at + 12, static_cast<uint16_t>(s.own_hits));
        w.u16(at + 14, static_cast<uint16_t>(s.shot_at));
    }
    w.f32(3248, r.aim_error);
    w.f32(3252, r.aux_value_4);
    w.f32(3256, r.aux_value_5);
    w.f32(3260, r.lead_accuracy);
    w.f32(3264, r.aux_value_6);
    w.f32(3268, r.retaliate_chance);
    w.f32(3272, r.retaliate_kin_chance);
    w.f32(3276, r.hearing);
    w.f32(3280, r.aux_value_7);
    w.f32(3296, r.lift);
    w.f32(3300, r.min_height);
    w.f32(3304, r.max_height);
    w.vec(3308, r.dodge_vector);
    w.f32(3320, r.dodge_until);
    w.f32(3324, r.awareness);
}

// Returns false when a pointer is null, a checked field is out of range or the cursor reports
// trouble. The caller's record is assigned only after the last check, so a failed read leaves it
// as it was.
bool ai_ReadRecord(AiRecord *out, const uint8_t in[AI_RECORD_BYTES]) {
    if (!out || !in) return false;
    ByteReader cursor{in, AI_RECORD_BYTES};
    Reader rd{&cursor};
    AiRecord r;
    r.ai_class = rd.u8(0);
    r.behaviour = rd.u8(1);
    if (!ReadRoute(rd.Part(REC_ROUTE), &r.route)) return false;
    r.max_velocity = rd.f32(60);
    r.max_delta_velocity = rd.f32(64);
    r.max_turn_rate = rd.f32(68);
    r.aux_value_1 = rd.f32(72);
    r.goal_speed_factor_3 = rd.f32(76);
    r.flee_speed_factor = rd.f32(80);
    r.dodge_speed_factor = rd.f32(84);
    r.circle_distance = rd.f32(88);
    r.dodge_chance = rd.f32(92);
    for (int i = 0; i < 2; i++) {
        r.melee_damage[i] = rd.f32(96 + 4 * i);
        r.melee_latency[i] = rd.f32(104 + 4 * i);
    }
    for (int i = 0; i < AI_NUM_SOUNDS; i++) {
        r.sounds[i] = rd.i32(112 + 4 * i);
        r.sound_times[i] = rd.f32(132 + 4 * i);
    }
    r.state_sound = static_cast<int16_t>(rd.u16(152));
    r.anim_class = rd.u8(154);
    r.aux_byte = rd.u8(155);
    r.anim_state = rd.u8(156);
    r.next_anim_state = rd.u8(157);
    r.aux_state_byte = rd.u8(158);
    r.anim_battery = static_cast<int8_t>(rd.u8(159));
    r.fire_battery = static_cast<int8_t>(rd.u8(160));
    // These values pick entries of the animation tables, so they are bounded here. 255 is let
    // through for the next state alone, because set-up stores it there when no state is to follow.
    if (r.anim_class > 4 || r.anim_state > 29 || (r.next_anim_state > 29 && r.next_anim_state != 255))
        return false;
    // -1 stands beside the battery numbers as "none"; ai_FireBattery gives the same value for an
    // object without a record.
    if (r.anim_battery < -1 || r.anim_battery > 20 || r.fire_battery < -1 || r.fire_battery > 20)
        return false;
    for (int g = 0; g < AI_MAX_GOALS; g++)
        if (!ReadGoal(rd.Part(REC_GOALS + AI_GOAL_BYTES * g), &r.goals[g])) return false;
    r.target = rd.i32(3004);
    r.next_target_time = rd.f32(3008);
    r.target_distance = rd.f32(3012);
    r.seen_distance = rd.f32(3016);
    r.target_direction = rd.vec(3020);
    r.seen_direction = rd.vec(3032);
    r.next_look_time = rd.f32(3044);
    r.last_target_pos = rd.vec(3048);
    r.last_seen_time = rd.f32(3060);
    r.last_heard_time = rd.f32(3064);
    r.lead_weapon_speed = rd.f32(3068);
    r.next_melee_time = rd.f32(3072);
    r.last_alert_time = rd.f32(3076);
    r.flinch_until = rd.f32(3080);
    r.state_bits = rd.u32(3084);
    r.flags = rd.u32(3088);
    r.event_mask = rd.u32(3092);
    r.steer = rd.vec(3096);
    r.aux_vector = rd.vec(3108);
    r.fov = rd.f32(3120);
    r.state_sound_handle = rd.i32(3124);
    r.avoid_friend_distance = rd.f32(3128);
    r.aux_value_2 = rd.f32(3132);
    r.aux_value_3 = rd.f32(3136);
    r.fear = rd.f32(3140);
    r.aggression = rd.f32(3144);
    for (int i = 0; i < 4; i++)
        r.script_values[i] = rd.f32(3148 + 4 * i);
    r.sense_timer = rd.f32(3164);
    for (int i = 0; i < AI_HISTORY_SAMPLES; i++) {
        AiSenseSample &s = r.history[i];
        int at = 3168 + 16 * i;
        s.shields = rd.f32(at);
        s.enemies_near = static_cast<int16_t>(rd.u16(at + 4));
        s.friends_near = static_cast<int16_t>(rd.u16(at + 6));
        s.hits_taken = static_cast<int16_t>(rd.u16(at + 8));
        s.reserved = static_cast<int16_t>(rd.u16(at + 10));
        s.own_hits = static_cast<int16_t>(rd.u16(at + 12));
        s.shot_at = static_cast<int16_t>(rd.u16(at + 14));
    }
    r.aim_error = rd.f32(3248);
    r.aux_value_4 = rd.f32(3252);
    r.aux_value_5 = rd.f32(3256);
    r.lead_accuracy = rd.f32(3260);
    r.aux_value_6 = rd.f32(3264);
    r.retaliate_chance = rd.f32(3268);
    r.retaliate_kin_chance = rd.f32(3272);
    r.hearing = rd.f32(3276);
    r.aux_value_7 = rd.f32(3280);
    r.lift = rd.f32(3296);
    r.min_height = rd.f32(3300);
    r.max_height = rd.f32(3304);
    r.dodge_vector = rd.vec(3308);
    r.dodge_until = rd.f32(3320);
    r.awareness = rd.f32(3324);
    if (!cursor.ok) return false;
    *out = r;
    return true;
}

// Definitions and set-up ---------------------------------------------------------------------------------

const ObjectTypeInfo *ai_Definition(const Object *obj) {
    if (!obj) return nullptr;
    // A dormant object keeps its real type in saved_type, so its definition can be found while it
    // sleeps.
    int type = obj->type == OBJ_DORMANT ? obj->saved_type : obj->type;
    if (type != OBJ_ROBOT && type != OBJ_POWERUP && type != OBJ_CLUTTER && type != OBJ_BUILDING)
        return nullptr;
    // The id is checked against the table's size before it is used as an index, and an entry
    // marked free counts as no definition.
    if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJ_TYPE_FREE) return nullptr;
    return &Object_info[obj->id];
}

// Looks at the present type only, so a guide bot that is dormant does not count as one here.
bool ai_IsGuideBot(const Object *obj) {
    return obj && obj->type == OBJ_ROBOT && (obj->id == 0 || obj->id == 2);
}

// Overwrites the matching fields and leaves the rest of the record alone. Without a definition or
// its AI settings nothing changes and the record keeps the values it had.
void ai_CopyDefinitionSettings(Object *obj) {
    if (!obj || !obj->ai) return;
    const ObjectTypeInfo *d = ai_Definition(obj);
    if (!d || !d->ai_info) return;
    const AiSettings &s = *d->ai_info;
    AiRecord &r = *obj->ai;
    r.ai_class = s.ai_class;
    r.behaviour = s.ai_type;
    // The order must match that of the definition's movement values, since entry i is copied
    // through pointer i. Two swapped names would still compile and silently exchange their
    // settings.
    float *movement[AI_MOVEMENT_VALUES] = {
        &r.max_velocity,       &r.max_delta_velocity,  &r.max_turn_rate,
        &r.aux_value_1,        &r.goal_speed_factor_3, &r.flee_speed_factor,
        &r.dodge_speed_factor, &r.circle_distance,     &r.dodge_chance};
    for (int i = 0; i < AI_MOVEMENT_VALUES; i++)
        *movement[i] = s.movement[i];
    // The definition keeps its four melee values in one array, both damages first and then both
    // latencies.
    r.melee_damage[0] = s.melee[0];
    r.melee_damage[1] = s.melee[1];
    r.melee_latency[0] = s.melee[2];
    r.melee_latency[1] = s.melee[3];
    for (int i = 0; i < AI_NUM_SOUNDS; i++)
        r.sounds[i] = s.sounds[i];
    r.anim_class = s.movement_type;
    r.aux_byte = s.animation_type;
    r.flags = static_cast<uint32_t>(s.flags);
    r.event_mask = static_cast<uint32_t>(s.event_mask);
    // Paired by position like the movement values. AI_AIMING_VALUES must equal the fifteen
    // pointers listed, as a larger count would leave null pointers at the end.
    float *aiming[AI_AIMING_VALUES] = {&r.fov,
                                       &r.avoid_friend_distance,
                                       &r.aux_value_2,
                                       &r.aux_value_3,
                                       &r.fear,
                                       &r.aggression,
                                       &r.aim_error,
                                       &r.aux_value_4,
                                       &r.aux_value_5,
                                       &r.lead_accuracy,
                                       &r.aux_value_6,
                                       &r.retaliate_chance,
                                       &r.retaliate_kin_chance,
                                       &r.hearing,
                                       &r.aux_value_7};
    for (int i = 0; i < AI_AIMING_VALUES; i++)
        *aiming[i] = s.aiming[i];
    r.lift = s.ranges[0];
    r.min_height = s.ranges[1];
    r.max_height = s.ranges[2];
}

namespace {

// Maps a draw of 0 to 32767 onto 0 to 1, both ends included.
float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}

// Gives null for a missing table or an index out of range, which lets the callers pass a class or
// state without checking it first.
const AnimState *AnimOf(const ObjectTypeInfo *d, int cls, int state) {
    if (!d || !d->anim || cls < 0 || cls >= NUM_MOVEMENT_CLASSES || state < 0 || state >= NUM_ANIMS_PER_CLASS)
        return nullptr;
    return &d->anim[cls][state];
}

// An animation that ends at frame 0 counts as absent, and so does the null that AnimOf may give.
bool HasFrames(const AnimState *a) {
    return a && a->to != 0;
}

bool IsShip(const Object *obj) {
    return obj && (obj->type == OBJ_PLAYER || obj->type == OBJ_GHOST);
}

} // namespace

// The three class arguments win over the definition's own. False means only that there is no
// object or no AI record; an object without a definition is still set up, on the values already in
// its record.
bool ai_SetUpRobot(Object *obj, int aiClass, int behaviour, int animClass) {
    if (!obj || !obj->ai) return false;
    AiRecord &r = *obj->ai;
    const ObjectTypeInfo *d = ai_Definition(obj);
    // 1. The definition's settings and a fresh route.
    ai_CopyDefinitionSettings(obj);
    airoute_ResetPathInfo(&r.route);
    // 2. The players' own robots keep their definition's values at every difficulty.
    int t = obj->type;
    // Needs the flags that step 1 copied, and is settled before step 5 changes the side. A robot
    // that joins the players' side only through its parent ship is therefore still scaled by
    // difficulty.
    bool unscaled = ((t == OBJ_ROBOT || t == OBJ_POWERUP || t == OBJ_CLUTTER || t == OBJ_BUILDING) && d &&
                     (d->flags & 0x1000)) ||
                    (r.flags & AIF_SIDE_MASK) == AIF_SIDE_PLAYERS;
    // 3. Surroundings samples.
    r.sense_timer = 3.0f + 2.0f * Random01();
    for (AiSenseSample &s : r.history) {
        s = AiSenseSample{};
        s.shields = obj->shields;
    }
    // 4.
    obj->rend.pm.anim_frame = 0;
    // Has to come after the definition was copied, which wrote its own classes into the same three
    // fields.
    r.ai_class = static_cast<uint8_t>(aiClass);
    r.behaviour = static_cast<uint8_t>(behaviour);
    r.anim_class = static_cast<uint8_t>(animClass);
    r.aux_state_byte = 255;
    r.state_sound_handle = 0;
    r.state_bits = 0;
    r.state_sound = -1;
    r.lead_weapon_speed = 0;
    r.seen_direction = obj->orient.f;
    r.dodge_vector = Vector3{0, 0, 0};
    // Lies before the present time, so no dodge is under way at the start.
    r.dodge_until = GameClock - 1.0f;
    // 5. A robot released by a ship joins the players' side.
    Object *parent = object_FromHandle(obj->parent_handle);
    // The old side bits are cleared before the new ones are set, or the robot would carry the
    // marks of two sides.
    if (IsShip(parent)) r.flags = (r.flags & ~AIF_SIDE_MASK) | AIF_SIDE_PLAYERS;
    // 6.
    for (float &time : r.sound_times)
        time = GameClock;
    // 7. Class 3 walks, and takes class 0's animations when those exist.
    if (r.anim_class == 3) {
        if (HasFrames(AnimOf(d, 0, 0))) r.anim_class = 0;
        // Set whether or not class 0's animations were taken. Step 14 looks at it to leave a
        // walking robot's speed and turn rate unscaled, so it has to be in place by then.
        obj->movement_type = MT_WALKING;
    }
    // Keeps the class inside the animation table for the lookups that follow.
    if (r.anim_class >= NUM_MOVEMENT_CLASSES) r.anim_class = 0;
    // 8. The starting animation.
    ModelRender &pm = obj->rend.pm;
    int state;
    const AnimState *born = AnimOf(d, r.anim_class, 2);
    // The birth animation, state 2, plays only for a robot that has a parent or comes from a
    // matcen, and only when the definition has frames for it. State 10 is then named as the one to
    // follow.
    if ((parent || MatcenCreatingRobot) && HasFrames(born)) {
        state = 2;
        r.next_anim_state = 10;
        pm.anim_flags = 2;
        pm.anim_start = born->from;
        pm.anim_end = born->to;
        pm.anim_time = born->spc;
        pm.anim_frame = pm.anim_start;
    } else {
        // Other robots start in state 10 at once, or in state 0 when state 10 has no frames.
        state = HasFrames(AnimOf(d, r.anim_class, 10)) ? 10 : 0;
        r.next_anim_state = 255;
        pm.anim_flags = AIF_LOOPING;
        const AnimState *a = AnimOf(d, r.anim_class, state);
        pm.anim_start = a ? a->from : 0;
        pm.anim_end = a ? a->to : 0;
        pm.anim_time = a ? a->spc : 0;
        float rr = Random01();
        // Starts at a random frame, so that robots of one kind do not move in step. With frames 10
        // to 30 and a draw of 0.25 it is 30 * 0.75 + 10 * 0.25 = 25.
        pm.anim_frame = pm.anim_end * (1.0f - rr) + pm.anim_start * rr;
    }
    r.anim_state = static_cast<uint8_t>(state);
    // 9. The state's sound, for objects that are not the first of their slot.
    const AnimState *chosen = AnimOf(d, r.anim_class, state);
    if (chosen && chosen->anim_sound > 0 && static_cast<uint32_t>(obj->handle) >= OBJECT_HANDLE_STEP) {
        // Makes sure both pointers are set before the 3D sound is started. If either is null, both
        // are pointed at object 0, and they stay that way afterwards.
        if (!ViewerObject || !PlayerObject) ViewerObject = PlayerObject = &Objects[0];
        r.state_sound = static_cast<int16_t>(chosen->anim_sound);
        r.state_sound_handle =
            GameSound.Start3dOnObjectWithPriority(chosen->anim_sound, 1, obj->handle, 1.0f, 0, 0);
    } else {
        r.state_sound = -1;
    }
    // 10.
    r.next_melee_time = GameClock;
    r.flinch_until = GameClock;
    ai_ChangeTarget(obj, -1);
    // 11.
    r.next_look_time = GameClock + Random01();
    // Placed 14 before the present, so a new robot does not take itself to have just seen or heard
    // something.
    r.last_seen_time = r.last_heard_time = GameClock - 14.0f;
    r.last_alert_time = -1.0f;
    r.next_target_time = GameClock;
    // 12. Each value varies on its own draw by up to 8 percent.
    if (r.flags & AIF_RANDOMISE) {
        // A draw of 0 gives the factor 0.92 and a draw of 32767 gives 1.08. This multiplies the
        // definition's value, and the difficulty scale in step 14 is applied on top.
        for (float *value : {&r.max_velocity, &r.max_delta_velocity, &r.max_turn_rate})
            *value *= 1.0f + 0.08f * (static_cast<float>(rnd_Next()) - 16383.5f) / 16383.5f;
    }
    // 13.
    r.event_mask |= AI_FORCED_EVENT_MASK;
    r.awareness = 0;
    // 14.
    if (!unscaled) {
        r.dodge_chance *= ai_DifficultyScale(DIFF_DODGE_CHANCE);
        r.dodge_speed_factor *= ai_DifficultyScale(DIFF_DODGE_SPEED);
        // Walking robots keep their speed and turn rate at each difficulty; their dodge values and
        // circle distance are scaled all the same.
        if (obj->movement_type != MT_WALKING) {
            r.max_velocity *= ai_DifficultyScale(DIFF_MAX_SPEED);
            r.max_turn_rate *= ai_DifficultyScale(DIFF_TURN_RATE);
        }
        r.circle_distance *= ai_DifficultyScale(DIFF_CIRCLE_DISTANCE);
    }
    // 15.
    r.last_target_pos = obj->pos;
    r.target_direction = obj->orient.f;
    r.seen_direction = obj->orient.f;
    r.target_distance = vec_Normalize(&r.target_direction);
    r.seen_distance = 10000.0f;
    // 16, 17.
    ai_SetDefaultGoals(obj, r.behaviour);
    // Comes after the definition's flags were copied in step 1, which replaced the whole word and
    // would have wiped this bit.
    if (ai_IsGuideBot(obj)) r.flags |= AIF_DODGE;
    return true;
}

// Sets up the AI objects the level already holds, then creates the guide bots: one in a single
// player game, one per present player in a network game that allows them.
void ai_SetUpLevelRobots() {
    trace_Record("ai_SetUpLevelRobots");
    airoute_ClearScratch();
    // Handles from an earlier level must not survive, also when this function returns early
    // without creating a robot.
    for (int &h : GuideBotHandles)
        h = -1;
    for (int i = 0; i <= ObjectHighest; i++) {
        Object &o = Objects[i];
        if (o.type == OBJ_NONE || o.control_type != CT_AI || !o.ai) continue;
        // The classes are passed by value from the record itself. That is how a level's own choice
        // outlasts the definition copy, which overwrites those fields at the start of the set-up.
        ai_SetUpRobot(&o, o.ai->ai_class, o.ai->behaviour, o.ai->anim_class);
    }
    AiActiveRobotCount = 0;
    AiFrameRobotCount = 0;
    if (!multi_InGame()) {
        if (!PlayerObject || PlayerObject->type == OBJ_NONE) return;
        // Created at the player's place with the player as parent; a negative slot means no object
        // could be made, and the handle then stays -1.
        int slot =
            object_New(OBJ_ROBOT, 0, PlayerObject->room, &PlayerObject->pos, nullptr, PlayerObject->handle);
        if (slot >= 0) {
            GuideBotHandles[0] = Objects[slot].handle;
            // The handle is noted first and the bot then put to sleep, so it exists from the start
            // of the level without taking part.
            object_MakeDormant(slot);
        }
        return;
    }
    if (!(Netgame->flags & NF_ALLOW_GUIDEBOT)) return;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        // A client creates no guide bots here, and neither does a machine without a player object;
        // all entries end as -1.
        if (NetIsClient || !PlayerObject || PlayerObject->type == OBJ_NONE) {
            GuideBotHandles[p] = -1;
            continue;
        }
        int index = Players[p].object_index;
        // The player's object counts only when its index is within the table and the slot is in
        // use; otherwise the player gets no bot.
        Object *owner =
            index >= 0 && index < MAX_OBJECTS && Objects[index].type != OBJ_NONE ? &Objects[index] : nullptr;
        if (!owner) {
            GuideBotHandles[p] = -1;
            continue;
        }
        // Room and position are taken from the local player's object, while the parent is the
        // player who owns the bot.
        int slot = object_New(OBJ_ROBOT, 0, PlayerObject->room, &PlayerObject->pos, nullptr, owner->handle);
        GuideBotHandles[p] = slot >= 0 ? Objects[slot].handle : -1;
        if (slot >= 0) object_MakeDormant(slot);
    }
}

// Clears the route state alone; the goals in the record are not touched here.
void ai_DropRoute(Object *obj) {
    if (obj && obj->ai) airoute_ClearRouteState(&obj->ai->route);
}

void ai_SetEnabledTree(Object *obj, bool on) {
    // Attachments can be read from files: the depth keeps a cycle from running away.
    struct Walk {
        static void Run(Object *o, bool enable, int depth) {
            // The walk ends at an object that is not run by AI, so robots attached below such a
            // part are not reached.
            if (!o || depth > MAX_OBJECTS || o->control_type != CT_AI || !o->ai) return;
            if (enable)
                o->ai->flags &= ~AIF_DISABLED;
            else
                o->ai->flags |= AIF_DISABLED;
            if (!o->attach_children || !(o->flags & OF_POLYGON_MODEL)) return;
            const PolyModel *pm = polymodel_Get(o->rend.pm.model_num);
            // The model's attach point count gives the length of the children array, so a missing
            // model or one without slots means no children are visited.
            int points = pm && pm->attach_slots ? pm->attach_point_count : 0;
            for (int i = 0; i < points; i++)
                Run(object_FromHandle(o->attach_children[i]), enable, depth + 1);
        }
    };
    Walk::Run(obj, on, 0);
}

// Fields -------------------------------------------------------------------------------------------------

int ai_FireBattery(const Object *obj) {
    return obj && obj->ai ? obj->ai->fire_battery : -1;
}
// The value is narrowed to a signed byte without a range check. Outside -1 to 20, ai_ReadRecord
// would refuse the record once it had been stored.
void ai_SetFireBattery(Object *obj, int battery) {
    if (obj && obj->ai) obj->ai->fire_battery = static_cast<int8_t>(battery);
}
float ai_LeadWeaponSpeed(const Object *obj) {
    return obj && obj->ai ? obj->ai->lead_weapon_speed : 0.0f;
}
void ai_SetLeadWeaponSpeed(Object *obj, float speed) {
    if (obj && obj->ai) obj->ai->lead_weapon_speed = speed;
}
uint32_t ai_Flags(const Object *obj) {
    return obj && obj->ai ? obj->ai->flags : 0u;
}
// Replaces the whole word, including the side bits and the disabled mark. To change one bit, start
// from the value ai_Flags gives.
void ai_SetFlags(Object *obj, uint32_t flags) {
    if (obj && obj->ai) obj->ai->flags = flags;
}
// Reads the object directly and needs no AI record, but the object must not be null.
Matrix3 ai_KeptOrientation(const Object *obj) {
    return obj->orient;
}
Vector3 ai_SeenDirection(const Object *obj) {
    return obj && obj->ai ? obj->ai->seen_direction : Vector3{0, 0, 0};
}
float ai_AimError(const Object *obj) {
    return obj && obj->ai ? obj->ai->aim_error : 0.0f;
}
float ai_Awareness(const Object *obj) {
    return obj && obj->ai ? obj->ai->awareness : 0.0f;
}
int ai_TargetHandle(const Object *obj) {
    return obj && obj->ai ? obj->ai->target : -1;
}
// The answer without a record is 0, which is also a real class, so the two cases cannot be told
// apart here; ai_CurrentAnimState gives -1 instead.
int ai_MovementClass(const Object *obj) {
    return obj && obj->ai ? obj->ai->anim_class : 0;
}
int ai_CurrentAnimState(const Object *obj) {
    return obj && obj->ai ? obj->ai->anim_state : -1;
}

// Difficulty ---------------------------------------------------------------------------------------------

int GameDifficulty = 2;

// One row per table and one column per difficulty. Column 2 holds 1.0, which changes nothing, in
// all rows but the last, where it is 0; multiplying by that row would wipe a value out from
// difficulty 2 upwards.
const float DifficultyScaleTables[NUM_DIFFICULTY_TABLES][NUM_DIFFICULTIES] = {
    {0.04f, 0.1f, 1.0f, 1.0f, 1.5f},  {0.2f, 0.3f, 1.0f, 1.25f, 1.5f},  {0.7f, 0.8f, 1.0f, 1.1f, 1.2f},
    {0.7f, 0.8f, 1.0f, 1.1f, 1.2f},   {1.1f, 1.0f, 1.0f, 1.0f, 1.0f},   {0.8f, 0.9f, 1.0f, 1.1f, 1.2f},
    {0.5f, 0.75f, 1.0f, 1.2f, 1.4f},  {0.2f, 0.7f, 1.0f, 1.2f, 1.4f},   {2.75f, 1.5f, 1.0f, 0.8f, 0.6f},
    {2.5f, 1.75f, 1.0f, 0.75f, 0.5f}, {0.5f, 0.75f, 1.0f, 1.75f, 2.5f}, {2.25f, 1.5f, 1.0f, 0.75f, 0.5f},
    {0.6f, 0.7f, 1.0f, 1.0f, 1.0f},   {0.3f, 0.15f, 0.0f, 0.0f, 0.0f},
};

// Pulls an odd setting to the nearest end, so -1 reads as 0 and a value past the end as the last
// column.
int ai_DifficultyIndex() {
    int d = GameDifficulty;
    return d < 0 ? 0 : d >= NUM_DIFFICULTIES ? NUM_DIFFICULTIES - 1 : d;
}

float ai_DifficultyScale(int table) {
    // An unknown table gives 1.0, which leaves the multiplied value as it was. A known one is
    // looked up: table 8 at difficulty 0 gives 2.75.
    if (table < 0 || table >= NUM_DIFFICULTY_TABLES) return 1.0f;
    return DifficultyScaleTables[table][ai_DifficultyIndex()];
}
