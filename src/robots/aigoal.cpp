#include "robots/aigoal.h"

#include "core/gameframe.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/airoute.h"

int32_t AiGoalCounter = 0;

namespace {

constexpr float MAX_PRIORITY = 10000.0f;

void FreeSlot(AiRecord &r, int slot) {
    AiGoal &g = r.goals[slot];
    if (r.route.goal_number == g.unique && r.route.segment_count > 0) airoute_ClearRouteState(&r.route);
    g = AiGoal{};
}

// The slot a goal of this level goes into, now free, or -1.
int ReserveSlot(AiRecord &r, int level, float priority) {
    if (level >= 0 && level <= 3) {
        AiGoal &g = r.goals[level];
        if (g.in_use && (g.flags & GF_PERMANENT)) return -1;
        if (g.in_use) FreeSlot(r, level);
        return level;
    }
    int lowest = -1;
    for (int s = 4; s < AI_MAX_GOALS; s++) {
        const AiGoal &g = r.goals[s];
        if (!g.in_use) return s;
        if (!(g.flags & GF_PERMANENT) && (lowest < 0 || g.priority < r.goals[lowest].priority)) lowest = s;
    }
    if (lowest < 0 || !(r.goals[lowest].priority < priority)) return -1;
    FreeSlot(r, lowest);
    return lowest;
}

} // namespace

// TODO: the goal types' own data, routes built at placement and the immediate goals' full rules come with
// robot goals; until then a slot goal keeps an object target's handle and an animation request is pending.
int ai_PlaceGoal(Object *robot, uint32_t type, const void *target, int level, float priority, uint32_t flags,
                 int notifyId, int placerByte) {
    if (!robot || !robot->ai) return -1;
    AiRecord &r = *robot->ai;
    if (type & GOAL_IMMEDIATE_CLASS) {
        if (type == GOAL_ANIM_STATE && target) {
            if (r.next_anim_state == 29) return -1;
            r.next_anim_state = *static_cast<const uint8_t *>(target);
        }
        return 0;
    }
    if (!(priority >= 0)) priority = 0;
    if (priority > MAX_PRIORITY) priority = MAX_PRIORITY;
    int slot = ReserveSlot(r, level, priority);
    if (slot < 0) return -1;
    AiGoal &g = r.goals[slot];
    g = AiGoal{};
    g.type = type;
    g.priority = priority;
    g.flags = flags;
    g.creation_time = g.placement_time = GameClock;
    g.notify_id = notifyId;
    g.placer_byte = static_cast<uint8_t>(placerByte);
    g.close_range = r.circle_distance;
    g.unique = AiGoalCounter++;
    g.in_use = 1;
    if ((type & GOAL_OBJECT_CLASS) && target) g.target = *static_cast<const int32_t *>(target);
    if (type & GOAL_OBJECT_CLASS) g.flags |= GF_OBJECT_TARGET;
    if (type & GOAL_POSITION_CLASS) g.flags |= GF_POSITION_TARGET;
    if (type == GOAL_FOLLOW_TARGET) g.flags |= GF_FOLLOWS_TARGET;
    if (g.flags & GF_FOLLOWS_TARGET) {
        g.target = r.target;
        g.status = (g.status & ~AISB_CLOSE_RANGE) | (r.state_bits & AISB_CLOSE_RANGE);
        g.distance = r.target_distance;
    }
    return slot;
}

void ai_RetireAllGoals(Object *robot) {
    if (!robot || !robot->ai) return;
    for (int s = 0; s < AI_MAX_GOALS; s++)
        if (robot->ai->goals[s].in_use) FreeSlot(*robot->ai, s);
}

// TODO: the default goals of each behaviour come with robot goals.
void ai_SetDefaultGoals(Object *robot, int) {
    ai_RetireAllGoals(robot);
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

int ai_ActiveGoal(const Object *robot) {
    if (!robot || !robot->ai) return -1;
    for (int s = 3; s >= 0; s--)
        if (robot->ai->goals[s].in_use) return s;
    return -1;
}
