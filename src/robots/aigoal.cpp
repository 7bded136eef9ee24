#include "robots/aigoal.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/clock.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/aianim.h"
#include "robots/aimove.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "world/fvi.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/terrain.h"

int32_t AiGoalCounter = 0;

namespace {

constexpr float MAX_PRIORITY = 10000.0f;

float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}
float ReplanDelay() {
    return 2.0f + Random01();
}
bool IsObjectClass(uint32_t type) {
    return (type & GOAL_OBJECT_CLASS) != 0;
}
bool IsPositionClass(uint32_t type) {
    return (type & GOAL_POSITION_CLASS) != 0;
}

void FreeSlot(AiRecord &r, int slot) {
    AiGoal &g = r.goals[slot];
    if (r.route.goal_number == g.unique && r.route.segment_count > 0) airoute_ClearRouteState(&r.route);
    g = AiGoal{};
    g.in_use = 0;
}

void FlagAnimationChanged(Object *robot) {
    robot->rend.pm.anim_flags |= 0x2;
}

const AnimState *AnimOf(const Object *robot, int cls, int state) {
    const ObjectTypeInfo *d = ai_Definition(robot);
    if (!d || !d->anim || cls < 0 || cls >= NUM_MOVEMENT_CLASSES || state < 0 || state >= NUM_ANIMS_PER_CLASS)
        return nullptr;
    return &d->anim[cls][state];
}

int FireBatteryGoal(Object *robot, const void *record) {
    AiRecord &r = *robot->ai;
    if (!record) return 0;
    const uint8_t *b = static_cast<const uint8_t *>(record);
    int battery = b[0] | b[1] << 8;
    int16_t signedIndex = static_cast<int16_t>(battery);
    if (signedIndex < 0 || signedIndex > 20) return 0;
    if ((r.anim_state == 0 && r.next_anim_state != 12) || r.anim_state == 28) {
        r.anim_battery = static_cast<int8_t>(battery);
        if (BatteryState *s = weapon_BatteryState(robot, battery)) s->firing_step = b[2];
        FlagAnimationChanged(robot);
        r.next_anim_state = 27;
        const BatteryDef *bd = weapon_BatteryDefOf(robot, battery);
        if (bd && (bd->flags & (0x01 | 0x40))) r.fire_battery = static_cast<int8_t>(battery);
        return 0;
    }
    if (r.anim_state == 10) {
        FlagAnimationChanged(robot);
        r.next_anim_state = static_cast<uint8_t>(19 + r.anim_class);
    }
    return -1;
}

int AnimStateGoal(Object *robot, const void *record) {
    AiRecord &r = *robot->ai;
    if (!record) return -1;
    int s = *static_cast<const uint8_t *>(record);
    if (r.next_anim_state == 29) return -1;
    int c = r.anim_class;
    const AnimState *cur = AnimOf(robot, c, r.anim_state), *want = AnimOf(robot, c, s);
    if (s < 24 && cur && want && cur->from == want->from && cur->to == want->to && cur->to != 0 &&
        want->to != 0) {
        r.next_anim_state = static_cast<uint8_t>(s);
        ai_ApplyAnimState(robot);
        return 0;
    }
    switch (r.anim_state) {
    case 0: {
        const ModelRender &pm = robot->rend.pm;
        if (s == 12 && pm.anim_start != pm.anim_end) {
            float left = (pm.anim_end - pm.anim_frame) * pm.anim_time / (pm.anim_end - pm.anim_start);
            if (left > 2.5f) return -1;
            robot->rend.pm.anim_time *= 0.1f;
        }
        if (s == 13 && r.next_anim_state != 255) return -1;
        if (s == 10) {
            const AnimState *change = AnimOf(robot, c, 14 + c);
            if (!change || change->to == 0) return -1;
        }
        FlagAnimationChanged(robot);
        r.next_anim_state = static_cast<uint8_t>(s);
        return 0;
    }
    case 10: {
        const AnimState *fidget = AnimOf(robot, c, 11);
        if (s == 0 || (s == 11 && fidget && fidget->to != 0)) {
            FlagAnimationChanged(robot);
            r.next_anim_state = static_cast<uint8_t>(s == 0 ? 19 + c : s);
        }
        return 0;
    }
    case 11:
    case 2:
        if (s != 0) return -1;
        r.next_anim_state = static_cast<uint8_t>(19 + c);
        return 0;
    default:
        return -1;
    }
}

int MeleeGoal(Object *robot, const void *record) {
    AiRecord &r = *robot->ai;
    const uint8_t *b = static_cast<const uint8_t *>(record);
    if (r.anim_state == 0 || r.anim_state == 7 || r.anim_state == 9) {
        FlagAnimationChanged(robot);
        r.next_anim_state = b && b[3] ? 6 : 8;
        return 0;
    }
    if (r.anim_state == 10) {
        FlagAnimationChanged(robot);
        r.next_anim_state = static_cast<uint8_t>(19 + r.anim_class);
    }
    return -1;
}

int32_t ReadI32(const void *record, int index) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(record) + 4 * index, 4);
    return v;
}
float ReadF32(const void *record, int index) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t *>(record) + 4 * index, 4);
    return std::isfinite(v) ? v : 0.0f;
}

// The object a goal is about: the robot's target for goals that follow it.
Object *GoalObject(const AiRecord &r, const AiGoal &g) {
    return object_FromHandle((g.flags & GF_FOLLOWS_TARGET) ? r.target : g.target);
}

void BuildRouteTo(Object *robot, AiGoal &g, int slot, Object *to) {
    AiRecord &r = *robot->ai;
    bool built = airoute_BuildRoute(robot, &r, &g, slot, robot->room, &robot->pos, to->room, &to->pos,
                                    robot->handle, object_Slot(to));
    g.next_replan_time = built ? GameClock + ReplanDelay() : GameClock;
}

} // namespace

int ai_ReserveGoalSlot(Object *robot, int level, float priority) {
    if (!robot || !robot->ai) return -1;
    AiRecord &r = *robot->ai;
    if (!(priority >= 0)) priority = 0;
    if (priority > MAX_PRIORITY) priority = MAX_PRIORITY;
    if (level >= 0 && level <= 3) {
        AiGoal &g = r.goals[level];
        if (g.in_use && (g.flags & GF_PERMANENT)) return -1;
        if (g.in_use) ai_RetireGoal(robot, level, -1);
        if (g.in_use) return -1;
        g.in_use = 1;
        return level;
    }
    if (level < 0) return -1;
    int lowest = -1;
    for (int s = 4; s < AI_MAX_GOALS; s++) {
        AiGoal &g = r.goals[s];
        if (!g.in_use) {
            g.in_use = 1;
            return s;
        }
        if (!(g.flags & GF_PERMANENT) && (lowest < 0 || g.priority < r.goals[lowest].priority)) lowest = s;
    }
    if (lowest < 0 || !(r.goals[lowest].priority < priority)) return -1;
    ai_RetireGoal(robot, lowest, -1);
    if (r.goals[lowest].in_use) return -1;
    r.goals[lowest].in_use = 1;
    return lowest;
}

int ai_PlaceGoal(Object *robot, uint32_t type, const void *target, int level, float priority, uint32_t flags,
                 int notifyId, int placerByte) {
    if (!robot || !robot->ai) return -1;
    AiRecord &r = *robot->ai;
    if (type == GOAL_FIRE_BATTERY) return FireBatteryGoal(robot, target);
    if (type == GOAL_ANIM_STATE) return AnimStateGoal(robot, target);
    if (type == GOAL_MELEE) return MeleeGoal(robot, target);
    // A named path from a script or a saved game must exist and hold its nodes.
    if (type == GOAL_NAMED_PATH) {
        if (!target) return -1;
        int path = ReadI32(target, 0);
        if (path < 0 || path >= MAX_NAMED_PATHS || !NamedPaths[path].used) return -1;
        int count = NamedPaths[path].node_count;
        for (int i = 1; i < 4; i++) {
            int node = ReadI32(target, i);
            if (node < 0 || node >= count) return -1;
        }
    }
    if (!(priority >= 0)) priority = 0;
    if (priority > MAX_PRIORITY) priority = MAX_PRIORITY;
    int slot = ai_ReserveGoalSlot(robot, level, priority);
    if (slot < 0) return -1;
    AiGoal &g = r.goals[slot];
    g = AiGoal{};
    g.in_use = 1;
    g.type = type;
    g.priority = priority;
    g.flags = flags;
    g.creation_time = g.placement_time = GameClock;
    g.status = 0;
    g.condition_count = 0;
    g.notify_id = notifyId;
    g.placer_byte = static_cast<uint8_t>(placerByte);
    g.close_range = r.circle_distance;
    g.unique = AiGoalCounter++;

    switch (type) {
    case GOAL_GET_TO_OBJECT: {
        int handle = target ? ReadI32(target, 0) : -1;
        Object *o = object_FromHandle(handle);
        g.target = o ? handle : -1;
        if (o) g.target_pos = o->pos;
        g.next_replan_time = GameClock;
        break;
    }
    case GOAL_ATTACH:
    case GOAL_HAND_OVER: {
        if (!target) break;
        // The 28-byte record lands whole on the target fields: handle, position, the radius ratio over the
        // path's first and last node, the attach mode in the current node's low byte, the two attach points
        // in the movement bytes, the movement value.
        const uint8_t *rec = static_cast<const uint8_t *>(target);
        g.target = ReadI32(target, 0);
        g.target_pos = {ReadF32(target, 1), ReadF32(target, 2), ReadF32(target, 3)};
        uint32_t nodes = static_cast<uint32_t>(ReadI32(target, 4));
        g.path_first = static_cast<uint16_t>(nodes);
        g.path_last = static_cast<uint16_t>(nodes >> 16);
        // Only the high byte of the current node is cleared: its low byte is the attach mode.
        g.path_current = rec[20];
        std::memcpy(g.move_bytes, rec + 22, 2);
        g.move_value = static_cast<uint32_t>(ReadI32(target, 6));
        if (Object *o = object_FromHandle(g.target)) {
            g.target_pos = o->pos;
            BuildRouteTo(robot, g, slot, o);
        }
        break;
    }
    case GOAL_WANDER:
        g.next_replan_time = GameClock;
        break;
    case GOAL_GET_TO_ROOM:
    case 0x100000:
        if (target) {
            g.target = ReadI32(target, 0);
            g.target_pos = {ReadF32(target, 1), ReadF32(target, 2), ReadF32(target, 3)};
        }
        if (type == 0x100000) g.next_replan_time = GameClock;
        break;
    case GOAL_NAMED_PATH:
        g.target = ReadI32(target, 0);
        g.path_first = static_cast<uint16_t>(ReadI32(target, 1));
        g.path_current = static_cast<uint16_t>(ReadI32(target, 2));
        g.path_last = static_cast<uint16_t>(ReadI32(target, 3));
        g.next_replan_time = GameClock;
        break;
    case GOAL_PLAIN_VALUE:
        if (target) {
            uint32_t v = static_cast<uint32_t>(ReadI32(target, 0));
            g.path_first = static_cast<uint16_t>(v);
            g.path_last = static_cast<uint16_t>(v >> 16);
        }
        break;
    case GOAL_DODGE:
    case 0x40000:
    case GOAL_FACE_OBJECT:
    case GOAL_KEEP_AWAY:
        g.target = target ? ReadI32(target, 0) : -1;
        break;
    default:
        break;
    }
    if (IsObjectClass(type)) g.flags |= GF_OBJECT_TARGET;
    if (IsPositionClass(type)) g.flags |= GF_POSITION_TARGET;
    if (type == GOAL_FOLLOW_TARGET) g.flags |= GF_FOLLOWS_TARGET;
    if (g.flags & GF_FOLLOWS_TARGET) {
        g.target = r.target;
        g.status = (g.status & ~AISB_CLOSE_RANGE) | (r.state_bits & AISB_CLOSE_RANGE);
        g.distance = r.target_distance;
    }
    if ((g.flags & GF_KEEP_ALERT) && ai_ActiveGoal(robot) == slot && r.awareness < AWARE_NOTICED)
        r.awareness = AWARE_NOTICED;
    return slot;
}

void ai_RetireGoal(Object *robot, int slot, int endEvent) {
    if (!robot || !robot->ai || slot < 0 || slot >= AI_MAX_GOALS) return;
    AiRecord &r = *robot->ai;
    AiGoal &g = r.goals[slot];
    if (!g.in_use) return;
    int32_t unique = g.unique;
    g.flags |= GF_RETIRING;
    bool veto = false;
    if (endEvent != -1) {
        AiGoalEventData data{slot, 0};
        veto = !ai_DeliverEvent(robot, endEvent, &data);
    }
    // The scripts the event reached may have placed a new goal here.
    if (!g.in_use || g.unique != unique || !(g.flags & GF_RETIRING)) return;
    g.flags &= ~GF_RETIRING;
    if (endEvent == AIE_GOAL_COMPLETE && (g.flags & GF_REPEAT)) {
        if (g.type == GOAL_WANDER) ai_PickWanderPoint(robot, slot);
        return;
    }
    if ((!(g.flags & GF_PERMANENT) || endEvent == -1) && !veto) FreeSlot(r, slot);
}

void ai_RetireAllGoals(Object *robot) {
    if (!robot || !robot->ai) return;
    for (int s = 0; s < AI_MAX_GOALS; s++)
        if (robot->ai->goals[s].in_use) ai_RetireGoal(robot, s, -1);
}

int ai_AttachGoalCondition(Object *robot, int slot, int kind, const void *value, float param1, int param2) {
    if (!robot || !robot->ai || slot < 0 || slot >= AI_MAX_GOALS) return -1;
    AiGoal &g = robot->ai->goals[slot];
    if (!g.in_use || g.condition_count < 0 || g.condition_count >= AI_MAX_GOAL_CONDITIONS) return -1;
    GoalCondition &c = g.conditions[g.condition_count];
    c = GoalCondition{};
    c.kind = static_cast<uint8_t>(kind);
    if (value) std::memcpy(&c.ivalue, value, 4);
    if (kind != 3 && kind != 4 && kind != 7 && !std::isfinite(c.fvalue)) c.fvalue = 0;
    c.param1 = param1;
    c.param2 = param2;
    c.attach_time = GameClock;
    return g.condition_count++;
}

bool ai_GoalEnabled(Object *robot, int slot) {
    if (!robot || !robot->ai || slot < 0 || slot >= AI_MAX_GOALS) return false;
    AiRecord &r = *robot->ai;
    AiGoal &g = r.goals[slot];
    if (!g.in_use) return false;
    if (IsObjectClass(g.type)) {
        Object *o = GoalObject(r, g);
        if (!o) return g.type == GOAL_DODGE;
        if (o->type == OBJ_GHOST || (o->flags & (0x4 | 0x2000))) return false;
        if (o->type == OBJ_PLAYER && o->id < MAX_PLAYERS && (Players[o->id].flags & (PF_DYING | PF_DEAD)))
            return false;
    }
    if (g.type == GOAL_FOLLOW_TARGET && (r.flags & 0x1000000)) return false;
    int count = g.condition_count < AI_MAX_GOAL_CONDITIONS ? g.condition_count : AI_MAX_GOAL_CONDITIONS;
    float age = GameClock - g.creation_time;
    for (int k = 0; k < count; k++) {
        const GoalCondition &c = g.conditions[k];
        bool holds = true;
        switch (c.kind) {
        case 1:
            holds = g.distance <= c.fvalue;
            break;
        case 2:
            holds = g.distance >= c.fvalue;
            break;
        case 3:
            holds = r.awareness <= static_cast<float>(c.ivalue);
            break;
        case 4:
            holds = r.awareness > static_cast<float>(c.ivalue);
            break;
        case 5:
            holds = GameClock - r.last_seen_time <= c.fvalue || GameClock - r.last_heard_time <= c.fvalue;
            break;
        case 6:
            holds = GameClock - r.last_seen_time > c.fvalue || GameClock - r.last_heard_time > c.fvalue;
            break;
        case 7:
            holds = (static_cast<uint32_t>(c.ivalue) & r.state_bits) != 0;
            break;
        case 8: {
            AiGoalEventData query{slot, k};
            holds = ai_DeliverEvent(robot, AIE_CONDITION_QUERY, &query);
            break;
        }
        case 9:
            holds = r.script_values[2] >= c.fvalue;
            break;
        case 10:
            holds = r.script_values[3] >= c.fvalue;
            break;
        case 11:
            holds = r.script_values[1] >= c.fvalue;
            break;
        case 12:
            holds = r.script_values[0] >= c.fvalue;
            break;
        case 13:
            holds = age > c.fvalue;
            break;
        case 14:
            if (age > c.fvalue) {
                ai_RetireGoal(robot, slot, -1);
                return false;
            }
            break;
        default:
            break;
        }
        if (!holds) return false;
        // A script answering a query may have retired the goal.
        if (!g.in_use) return false;
    }
    return true;
}

int ai_ActiveGoal(Object *robot) {
    if (!robot || !robot->ai) return -1;
    for (int s = 3; s >= 0; s--)
        if (robot->ai->goals[s].in_use && ai_GoalEnabled(robot, s)) return s;
    return -1;
}

void ai_SetDefaultGoals(Object *robot, int behaviour) {
    if (!robot || !robot->ai) return;
    AiRecord &r = *robot->ai;
    ai_RetireAllGoals(robot);
    int aware = 15;
    float recent = 25.0f;
    auto conditions = [&](int slot) {
        ai_AttachGoalCondition(robot, slot, 4, &aware, 1.0f, 0);
        ai_AttachGoalCondition(robot, slot, 5, &recent, 1.0f, 0);
    };
    int noTarget = -1;
    switch (behaviour) {
    case 1: {
        int here[4];
        here[0] = robot->room;
        std::memcpy(&here[1], &robot->pos, sizeof(Vector3));
        ai_PlaceGoal(robot, GOAL_WANDER, here, 1, 1.0f, 0x5, -1, 0);
        break;
    }
    case 2: {
        int target = r.target;
        if (ai_PlaceGoal(robot, GOAL_FACE_OBJECT, &target, 1, 1.0f, 0xC0000001, -1, 0) == 1) {
            conditions(1);
            r.goals[1].flags |= GF_FOLLOWS_TARGET;
        }
        if (r.circle_distance > 0) {
            int slot = ai_PlaceGoal(robot, GOAL_KEEP_AWAY, &noTarget, 100, 3.0f, 0x11, -1, 0);
            if (slot >= 0) {
                float reach = 0.55f * r.circle_distance;
                ai_AttachGoalCondition(robot, slot, 1, &reach, 1.0f, 0);
                r.goals[slot].close_range = reach;
            }
        }
        break;
    }
    case 3: {
        int here[4];
        here[0] = robot->room;
        std::memcpy(&here[1], &robot->pos, sizeof(Vector3));
        if (ai_PlaceGoal(robot, GOAL_GET_TO_ROOM, here, 1, 1.0f, 0x1, -1, 0) == 1) {
            r.goals[1].close_range = 2.0f * robot->size;
            conditions(1);
        }
        int slot = ai_PlaceGoal(robot, GOAL_KEEP_AWAY, &noTarget, 100, 3.0f, 0x11, -1, 0);
        if (slot >= 0) {
            float reach = r.circle_distance;
            ai_AttachGoalCondition(robot, slot, 1, &reach, 1.0f, 0);
            r.goals[slot].close_range = reach;
        }
        break;
    }
    case 6: {
        int target = r.target;
        if (ai_PlaceGoal(robot, GOAL_FACE_OBJECT, &target, 1, 1.0f, 0x15, -1, 0) == 1) conditions(1);
        if (ai_PlaceGoal(robot, GOAL_GET_TO_OBJECT, &target, 2, 1.0f, 0xC0000095, -1, 0) == 2) {
            int mask = 0x10;
            ai_AttachGoalCondition(robot, 2, 7, &mask, 1.0f, 0);
            r.goals[2].close_range = -100.0f;
            conditions(2);
        }
        int slot = ai_PlaceGoal(robot, GOAL_FOLLOW_TARGET, nullptr, 100, 1.0f, 0x1, -1, 0);
        if (slot >= 0) {
            r.goals[slot].flags |= 0x14;
            conditions(slot);
        }
        break;
    }
    default:
        break;
    }
}

void ai_GoalUpkeep(Object *robot) {
    if (!robot || !robot->ai) return;
    AiRecord &r = *robot->ai;
    int current = ai_ActiveGoal(robot);
    // 1. A route that serves no current goal goes.
    if (r.route.segment_count > 0 && (current < 0 || r.goals[current].unique != r.route.goal_number))
        airoute_ClearRouteState(&r.route);
    // 2. Targets, distances and the close-range bits.
    for (int s = 0; s < AI_MAX_GOALS; s++) {
        AiGoal &g = r.goals[s];
        if (!g.in_use) continue;
        if ((g.flags & GF_DROP_WHEN_NOT_CURRENT) && s != current) {
            ai_RetireGoal(robot, s, -1);
            continue;
        }
        if (g.flags & GF_FOLLOWS_TARGET) {
            g.target = r.target;
            g.status = (g.status & ~AISB_SEES_TARGET) | (r.state_bits & AISB_SEES_TARGET);
        } else if (IsPositionClass(g.type) && g.target == robot->room) {
            g.status |= AISB_SEES_TARGET;
        }
        if (g.flags & GF_OBJECT_TARGET) {
            Object *o = GoalObject(r, g);
            if (g.flags & GF_FOLLOWS_TARGET) {
                g.distance = r.target_distance;
            } else if (o) {
                float d = vec_Distance(&robot->pos, &o->pos) - robot->size - o->size;
                g.distance = d < 0 ? 0 : d;
            }
            if (o)
                ai_CloseRangeHysteresis(robot, o, g.distance, g.close_range, &g.status);
            else
                g.status &= ~AISB_CLOSE_RANGE;
        } else if (IsPositionClass(g.type)) {
            g.distance = vec_Distance(&robot->pos, &g.target_pos);
            ai_CloseRangeHysteresis(robot, nullptr, g.distance, g.close_range, &g.status);
        }
    }
    // 3.
    current = ai_ActiveGoal(robot);
    if (current < 0) return;
    AiGoal &g = r.goals[current];
    // 4.
    if ((g.flags & GF_KEEP_ALERT) && r.awareness < AWARE_NOTICED) r.awareness = AWARE_NOTICED;
    // 5. A named path keeps its progress.
    if (g.type == GOAL_NAMED_PATH) {
        if (r.route.goal_number == g.unique && r.route.segment_count > 0) {
            g.path_current = r.route.cur_node;
            g.path_first = r.route.first_node[0];
            g.path_last = r.route.last_node[0];
        } else {
            airoute_FollowNamedPath(robot, current, g.target, g.path_first, g.path_last, g.path_current);
        }
    }
    // 6.
    if (g.type == GOAL_WANDER && (!(g.flags & GF_WANDER_PICKED) || r.route.segment_count == 0))
        ai_PickWanderPoint(robot, current);
    // 7. Completion.
    bool close = (g.status & AISB_CLOSE_RANGE) != 0;
    if ((g.type == GOAL_GET_TO_OBJECT && object_FromHandle(g.target) && close) ||
        ((g.type == GOAL_WANDER || g.type == 0x100000) && close)) {
        ai_RetireGoal(robot, current, AIE_GOAL_COMPLETE);
        return;
    }
    // 8. Re-planning.
    if (g.type == GOAL_NAMED_PATH) return;
    if (!(GameClock >= g.next_replan_time || r.route.segment_count == 0)) return;
    int toRoom;
    Vector3 toPos;
    Object *o = nullptr;
    if (IsObjectClass(g.type)) {
        o = GoalObject(r, g);
        if (!o) {
            ai_RetireGoal(robot, current, AIE_GOAL_FAILED);
            return;
        }
        toRoom = o->room;
        toPos = o->pos;
    } else if (IsPositionClass(g.type)) {
        toRoom = g.target;
        toPos = g.target_pos;
    } else {
        g.next_replan_time = GameClock + ReplanDelay();
        return;
    }
    bool keep = false;
    if (r.route.segment_count > 0) {
        AiRouteState end = r.route;
        end.cur_segment = static_cast<uint16_t>(end.segment_count - 1);
        end.cur_node = end.last_node[end.cur_segment];
        Vector3 last, node;
        int nodeRoom = -1;
        if (airoute_NodePoint(&end, &last, nullptr) && vec_Distance(&last, &toPos) < 5.0f &&
            airoute_NodePoint(&r.route, &node, &nodeRoom) && nodeRoom != robot->room) {
            CastResult hit{};
            int32_t none[1] = {-1};
            CastQuery q =
                fvi_Query(&robot->pos, &node, robot->room, robot->size * 0.25f, object_Slot(robot), none, 0);
            keep = fvi_Cast(&q, &hit) == HIT_NONE;
        }
    }
    if (!keep)
        airoute_BuildRoute(robot, &r, &g, current, robot->room, &robot->pos, toRoom, &toPos, robot->handle,
                           o ? object_Slot(o) : -1);
    // 9.
    g.next_replan_time = GameClock + ReplanDelay();
}

void ai_RouteEndReached(Object *robot) {
    if (!robot || !robot->ai) return;
    AiRecord &r = *robot->ai;
    int current = ai_ActiveGoal(robot);
    if (current < 0) return;
    AiGoal &g = r.goals[current];
    Object *o = object_FromHandle(g.target);
    if (g.type == GOAL_GET_TO_OBJECT && o &&
        (o->pos.x != g.target_pos.x || o->pos.y != g.target_pos.y || o->pos.z != g.target_pos.z)) {
        if (airoute_BuildRoute(robot, &r, &g, current, robot->room, &robot->pos, o->room, &o->pos,
                               robot->handle, object_Slot(o)))
            g.next_replan_time = GameClock + ReplanDelay();
        return;
    }
    ai_RetireGoal(robot, current, AIE_GOAL_COMPLETE);
}

void ai_PickWanderPoint(Object *robot, int slot) {
    if (!robot || !robot->ai || slot < 0 || slot >= AI_MAX_GOALS) return;
    AiRecord &r = *robot->ai;
    if (ai_ActiveGoal(robot) != slot) return;
    AiGoal &g = r.goals[slot];
    int place;
    Vector3 point;
    if (room_IsCell(robot->room)) {
        int column = 28 + rnd_Next() % 200, row = 28 + rnd_Next() % 200;
        int cell = row * TERRAIN_WIDTH + column;
        terrain_CellCenter(&point, cell);
        point.y += 0.5f * (r.min_height + r.max_height);
        place = cell | static_cast<int>(0x80000000u);
    } else {
        place = ai_PickWanderRoom(robot, &g, nullptr, -1, -1, -1, true, false);
        if (room_IsCell(place)) {
            terrain_CellCenter(&point, place & 0x7FFFFFFF);
            point.y += 0.5f * (r.min_height + r.max_height);
        } else if (place >= 0 && place < MAX_ROOMS && Rooms[place].used) {
            point = Rooms[place].centre;
        } else {
            place = robot->room;
            point = robot->pos;
        }
    }
    g.target = place;
    g.target_pos = point;
    g.flags |= GF_WANDER_PICKED;
    g.next_replan_time = GameClock + ReplanDelay();
}

float ai_NeighbourRadius(const Object *robot) {
    if (!robot || !robot->ai) return 0;
    float value = 0;
    for (const AiGoal &g : robot->ai->goals) {
        if (!g.in_use || !(g.flags & GF_NEIGHBOURS_MASK)) continue;
        if (g.flags & GF_NEIGHBOUR_RADIUS)
            value = g.params[3] > value ? g.params[3] : value;
        else
            value = 200.0f;
    }
    return value > 0 ? value + robot->size : 0;
}
