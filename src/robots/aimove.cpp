#include "robots/aimove.h"

#include <cmath>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/gameframe.h"
#include "gamedata/model/polymodel.h"
#include "mission/demofile.h"
#include "net/multi.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/aianim.h"
#include "robots/aifire.h"
#include "robots/airoute.h"
#include "robots/launch.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}
bool FliesOrWalks(const Object *o) {
    return o->movement_type == MT_PHYSICS || o->movement_type == MT_WALKING;
}
Vector3 Scaled(const Vector3 &v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
void AddTo(Vector3 *sum, const Vector3 &v) {
    sum->x += v.x;
    sum->y += v.y;
    sum->z += v.z;
}
bool IsZero(const Vector3 &v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// The late orientation: only for robots that aim and have lately both seen and heard their target.
void LateOrientation(Object *robot) {
    const AiRecord &r = *robot->ai;
    if (!(r.max_turn_rate > 0) || !(r.flags & AIF_FIRE)) return;
    if (GameClock - r.last_seen_time < 5.0f && GameClock - r.last_heard_time < 5.0f)
        ai_OrientForGoal(robot, -1);
}

bool RoomZeroLeadsNowhere() {
    if (!Rooms[0].used) return false;
    for (int p = 0; p < Rooms[0].portal_count; p++)
        if (Rooms[0].portals[p].connected_room == 0) return false;
    return true;
}

void PlayFleeSound(Object *robot) {
    AiRecord &r = *robot->ai;
    int sound = r.sounds[2];
    if (sound <= 0 || !(GameClock - r.sound_times[2] > 5.0f)) return;
    if (rnd_Next() % 4 == 0) {
        GameSound.Start3dOnObjectWithPriority(sound, robot->handle, 2, 1.0f);
        if (multi_IsServer()) multi_SendObjectSound(sound, object_Slot(robot), 2);
        if (DemoState == DEMO_RECORDING) demo_Put3dSound(sound, object_Slot(robot), 2, 0.5f);
    }
    r.sound_times[2] = GameClock;
}

// The strafing direction of a robot fighting at its circle distance, changing every second.
Vector3 StrafeDirection(const Object *robot, const Object *goalObject) {
    const AiRecord &r = *robot->ai;
    int k = static_cast<int>(std::floor(object_Slot(robot) + GameClock)) % 8;
    if (k < 0) k += 8;
    const Matrix3 *axes = &robot->orient;
    if (r.flags & AIF_GOAL_OBJECT_AXES) {
        if (!goalObject) return robot->orient.r;
        axes = &goalObject->orient;
    }
    bool walker = robot->movement_type == MT_WALKING;
    if (k < 2) return axes->r;
    if (k < 4) return Scaled(axes->r, -1);
    if (k < 6) return walker ? Scaled(axes->r, -1) : axes->u;
    return walker ? axes->r : Scaled(axes->u, -1);
}

} // namespace

void ai_SpeedFactorForFlags(const Object *robot, uint32_t flags, float *factor) {
    const AiRecord &r = *robot->ai;
    float v;
    switch (flags & (GF_DODGE_SPEED | GF_FLEE_SPEED)) {
    case GF_DODGE_SPEED:
        v = r.dodge_speed_factor;
        break;
    case GF_FLEE_SPEED:
        v = r.flee_speed_factor;
        break;
    case GF_DODGE_SPEED | GF_FLEE_SPEED:
        v = r.goal_speed_factor_3;
        break;
    default:
        v = 1.0f;
        break;
    }
    if (v > *factor) *factor = v;
}

void ai_AccelerateToward(Object *robot, const Vector3 *direction, float factor) {
    const AiRecord &r = *robot->ai;
    Vector3 wanted = Scaled(*direction, r.max_velocity * factor);
    Vector3 delta;
    vec_Sub(&delta, &wanted, &robot->phys.velocity);
    float change = vec_Magnitude(&delta);
    float most = r.max_delta_velocity * (factor > 1 ? factor : 1.0f) * FrameDuration;
    // A rate of change of 0 sets no limit.
    if (!(r.max_delta_velocity > 0) || !(change > most)) {
        robot->phys.velocity = wanted;
        return;
    }
    vec_ScaleAdd(&robot->phys.velocity, &robot->phys.velocity, &delta, most / change);
}

bool ai_SteerToPoint(Object *robot, const Vector3 *point, float factor, bool slowDown, Vector3 *direction,
                     bool *velocitySet) {
    const AiRecord &r = *robot->ai;
    float g = factor > 1 ? factor : 1.0f, v = r.max_velocity, a = r.max_delta_velocity;
    Vector3 to;
    vec_Sub(&to, point, &robot->pos);
    float distance = vec_Magnitude(&to);
    *velocitySet = false;
    if (slowDown) {
        if (distance <= 0.2f) {
            robot->phys.velocity = Vector3{0, 0, 0};
            *velocitySet = true;
            return true;
        }
        // Without a rate of change there is no stopping distance: the robot drives to the point at full speed
        // and lands on it in the frame it would pass it.
        float stopping = a > 0 ? (factor * v) * (factor * v) / (a * g) : 0.0f;
        if (!(a > 0) && FrameDuration > 0 && distance <= factor * v * FrameDuration) {
            Vector3 unit = Scaled(to, 1.0f / distance);
            robot->phys.velocity = Scaled(unit, distance / FrameDuration);
            *velocitySet = true;
            if (direction) *direction = unit;
            return false;
        }
        if (distance < stopping) {
            float speed = factor * v * distance / stopping;
            Vector3 unit = Scaled(to, 1.0f / distance);
            if (FrameDuration > 0 && distance <= speed * FrameDuration)
                robot->phys.velocity = Scaled(unit, distance / FrameDuration + 0.09f);
            else
                robot->phys.velocity = Scaled(unit, speed + 0.1f);
            *velocitySet = true;
            if (direction) *direction = unit;
            return false;
        }
    }
    if (distance > 0) {
        if (direction) *direction = Scaled(to, 1.0f / distance);
        return false;
    }
    float speed = vec_Magnitude(&robot->phys.velocity);
    float shrink = a * g * FrameDuration;
    if (speed <= shrink || speed == 0)
        robot->phys.velocity = Vector3{0, 0, 0};
    else
        robot->phys.velocity = Scaled(robot->phys.velocity, (speed - shrink) / speed);
    *velocitySet = true;
    return false;
}

bool ai_SteerBehindObject(Object *robot, const Vector3 *axis, Object *obj, float distance, float factor,
                          bool reverse, Vector3 *direction, bool *velocitySet) {
    Vector3 x = reverse ? Scaled(*axis, -1) : *axis;
    float k = distance + robot->size + obj->size;
    Vector3 rel;
    vec_Sub(&rel, &robot->pos, &obj->pos);
    Vector3 point;
    bool done = false;
    float along = vec_Dot(&rel, &x);
    if (along > 0) {
        Vector3 side = rel;
        vec_ScaleAdd(&side, &rel, &x, -along);
        if (vec_Normalize(&side) == 0) side = obj->orient.r;
        vec_ScaleAdd(&point, &obj->pos, &side, k);
    } else {
        vec_ScaleAdd(&point, &obj->pos, &x, -k);
        done = vec_Distance(&robot->pos, &point) <= robot->size;
    }
    ai_SteerToPoint(robot, &point, factor, false, direction, velocitySet);
    return done;
}

void ai_SteerAwayFrom(Object *robot, const Vector3 *point, Vector3 *direction, bool *velocitySet) {
    vec_Sub(direction, &robot->pos, point);
    if (vec_Normalize(direction) == 0) *direction = robot->orient.f;
    *velocitySet = false;
}

int ai_AdjacentRooms(int room, int *out, int capacity) {
    int n = 0;
    if (room < 0 || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used) return 0;
    const Room &r = Rooms[room];
    for (int p = 0; p < r.portal_count && n < capacity; p++) {
        int next = r.portals[p].connected_room;
        if (next < 0 || next > highest_room || next >= MAX_ROOMS) continue;
        bool listed = false;
        for (int i = 0; i < n; i++)
            listed |= out[i] == next;
        if (!listed) out[n++] = next;
    }
    return n;
}

// TODO: hop limits along the stored route table come with the routes; until then a hop mode takes the chosen
// room itself.
int ai_PickWanderRoom(Object *robot, AiGoal *goal, const void *, int avoidRoom, int, int, bool buildRoute,
                      bool allowOwnRoom) {
    static int candidates[MAX_ROOMS];
    int n = 0;
    int own = robot->room;
    uint32_t group = own >= 0 && own < MAX_ROOMS ? Rooms[own].flags & 0x01F00000u : 0u;
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++)
        if (Rooms[i].used && !(Rooms[i].flags & 0x4) && (Rooms[i].flags & 0x01F00000u) == group)
            candidates[n++] = i;
    for (int tries = 0; tries < 16 && n > 0; tries++) {
        int room = candidates[rnd_Next() % n];
        bool ok = room != avoidRoom && (allowOwnRoom || room != own);
        if (ok && buildRoute && goal) {
            Vector3 centre;
            centre = Rooms[room].centre;
            int slot = static_cast<int>(goal - robot->ai->goals);
            ok = airoute_BuildRoute(robot, robot->ai, goal, slot, own, &robot->pos, room, &centre,
                                    robot->handle, -1);
        }
        if (ok) return room;
        if (n == 1) break;
    }
    int joined[100];
    int count = ai_AdjacentRooms(own, joined, 100);
    return count > 0 ? joined[rnd_Next() % count] : own;
}

bool ai_DodgeObject(Vector3 *sum, Object *robot, const Object *obj) {
    AiRecord &r = *robot->ai;
    Vector3 u = obj->phys.velocity;
    if (vec_Normalize(&u) == 0) return false;
    bool guide = ai_IsGuideBot(robot);
    float h = 2 * robot->size + obj->size;
    if (h < 5) h = 5;
    if (guide) h += 10;
    Vector3 rel;
    vec_Sub(&rel, &robot->pos, &obj->pos);
    float along = vec_Dot(&u, &rel);
    if (!(along > 0)) return false;
    Vector3 foot, off;
    vec_ScaleAdd(&foot, &obj->pos, &u, along);
    vec_Sub(&off, &robot->pos, &foot);
    float a = vec_Magnitude(&off);
    if (a > h) return false;
    Vector3 dir = a > 0 ? Scaled(off, 1.0f / a) : robot->orient.r;
    float e = (h - a) / h * 10.0f;
    if (e < 2.5f) e = 2.5f;
    if (guide) e *= 20.0f;
    Vector3 push = Scaled(dir, e);
    if (!IsZero(push)) {
        if (!(GameClock > r.dodge_until)) {
            if (vec_Magnitude(&push) > vec_Magnitude(&r.dodge_vector)) r.dodge_vector = push;
        } else {
            r.dodge_vector = push;
        }
    }
    r.dodge_until = GameClock + 1.0f + 3.0f * r.fear * Random01();
    AddTo(sum, push);
    return true;
}

bool ai_KeepDodging(Object *robot, int slot) {
    AiRecord &r = *robot->ai;
    Object *o = object_FromHandle(r.goals[slot].target);
    if (o) {
        if (ai_DodgeObject(&r.steer, robot, o)) return true;
        ai_RetireGoal(robot, slot, AIE_GOAL_COMPLETE);
    } else {
        ai_RetireGoal(robot, slot, AIE_GOAL_FAILED);
    }
    return false;
}

// TODO: the push away from walls, faces and terrain comes with wall avoidance; until then nothing is added.
bool ai_AvoidWalls(Object *, Vector3 *) {
    return false;
}

bool ai_AvoidObjectDirection(Vector3 *out, const Object *robot, const Object *obj, float distance) {
    if (!FliesOrWalks(robot)) return false;
    Vector3 w = robot->phys.velocity;
    if (FliesOrWalks(obj)) vec_Sub(&w, &w, &obj->phys.velocity);
    Vector3 to;
    vec_Sub(&to, &obj->pos, &robot->pos);
    Vector3 dir = Scaled(to, -1);
    if (std::fabs(w.x) >= 0.1f || std::fabs(w.y) >= 0.1f || std::fabs(w.z) >= 0.1f) {
        vec_Normalize(&w);
        float b = vec_Dot(&to, &w);
        if (b > 0) {
            Vector3 across;
            vec_ScaleAdd(&across, &to, &w, -b);
            Vector3 point;
            vec_ScaleAdd(&point, &obj->pos, &across, -distance);
            vec_Sub(&dir, &point, &robot->pos);
        }
    }
    if (vec_Normalize(&dir) == 0) dir = robot->orient.f;
    *out = dir;
    return true;
}

void ai_FlockSeparation(const Object *, float distance, const Vector3 *direction, Vector3 *sum) {
    if (distance > 12) return;
    float weight = distance < 9 ? -1.0f : -(1.0f - (distance - 9.0f) / 3.0f);
    AddTo(sum, Scaled(*direction, 2.0f * weight));
}

void ai_FlockAlignment(const Object *, float distance, const Object *other, Vector3 *sum) {
    float off = std::fabs(distance - 16.0f);
    if (off > 6) return;
    AddTo(sum, Scaled(other->orient.f, 3.0f * (1.0f - off / 6.0f)));
}

void ai_FlockCohesion(Object *robot, Object *other, float distance, Vector3 *sum) {
    if (distance < -20 || distance > 200) return;
    float b = 1.0f - std::fabs(90.0f - distance) / 110.0f;
    Vector3 at;
    ai_PredictTargetPosition(robot, other, &at, robot->ai->max_velocity);
    Vector3 to;
    vec_Sub(&to, &at, &robot->pos);
    if (vec_Normalize(&to) == 0) return;
    AddTo(sum, Scaled(to, 2.0f * b));
}

void ai_Move(Object *robot) {
    if (!robot || !robot->ai) return;
    AiRecord &r = *robot->ai;
    // 1. The guide robots dodge only while they do not echo.
    if (ai_IsGuideBot(robot)) {
        if (r.flags & AIF_GUIDEBOT_ECHO)
            r.flags &= ~AIF_DODGE;
        else
            r.flags |= AIF_DODGE;
    }
    // 2.
    r.steer = Vector3{0, 0, 0};
    float factor = 0;
    // 3. Flocking flyers.
    if (r.behaviour == 7) {
        Vector3 sum{0, 0, 0};
        for (int i = 0; i < AiFriends.count; i++) {
            const AiNeighbour &n = AiFriends.entries[i];
            if (n.object < 0 || n.object >= MAX_OBJECTS) continue;
            Object *other = &Objects[n.object];
            ai_FlockSeparation(robot, n.distance, &n.direction, &sum);
            ai_FlockAlignment(robot, n.distance, other, &sum);
            ai_FlockCohesion(robot, other, n.distance, &sum);
        }
        if (IsZero(sum)) sum = robot->orient.f;
        if (room_IsCell(robot->room) && (r.flags & AIF_KEEP_HEIGHT)) {
            sum.y *= 0.5f;
            float h = robot->pos.y - terrain_GroundHeightAt(&robot->pos, nullptr) - robot->size;
            if (h < r.min_height)
                sum.y *= sum.y > 0 ? 4.0f : 0.5f;
            else if (h > r.max_height)
                sum.y *= sum.y > 0 ? 0.5f : 4.0f;
            float floor = r.lift * r.min_height;
            if (floor > 0 && h < floor) sum.y += (1.0f - h / floor) * r.lift;
        }
        if (vec_Normalize(&sum) == 0) sum = robot->orient.f;
        ai_AccelerateToward(robot, &sum, 1.0f);
        ai_TurnTowardDirection(robot, &sum, r.max_turn_rate);
        return;
    }
    // 4. Asleep.
    if (!(r.flags & AIF_ALWAYS_THINKS) && GameClock - r.last_seen_time > 7.0f &&
        GameClock - r.last_heard_time > 7.0f && r.awareness == 0) {
        robot->phys.velocity = Vector3{0, 0, 0};
        robot->phys.angular_velocity = Vector3{0, 0, 0};
        return;
    }
    // 5. Robots that only orient.
    bool onlyOrient = !FliesOrWalks(robot);
    if (!onlyOrient && r.awareness < AWARE_BARELY && !(r.flags & AIF_ALWAYS_THINKS) &&
        (!object_FromHandle(r.target) || (robot->room == 0 && RoomZeroLeadsNowhere())))
        onlyOrient = true;
    if (onlyOrient) {
        LateOrientation(robot);
        return;
    }
    // 6. Concurrent goals.
    bool dodging = false, added = false, concurrent = false;
    for (int s = 4; s < AI_MAX_GOALS; s++) {
        AiGoal &g = r.goals[s];
        if (!g.in_use || !ai_GoalEnabled(robot, s)) continue;
        concurrent = true;
        if (g.type == GOAL_DODGE) {
            uint32_t flags = g.flags;
            if (ai_KeepDodging(robot, s)) {
                dodging = true;
                ai_SpeedFactorForFlags(robot, flags, &factor);
            }
        } else if (g.type == GOAL_FOLLOW_TARGET) {
            ai_TryMeleeAttack(robot);
            ai_SpeedFactorForFlags(robot, g.flags, &factor);
        } else if (g.type == GOAL_KEEP_AWAY) {
            Object *o = object_FromHandle((g.flags & GF_FOLLOWS_TARGET) ? r.target : g.target);
            float reach = g.close_range;
            if (o && o != robot && !weapon_IgnoresCollision(object_Slot(robot), object_Slot(o)) &&
                reach > 0) {
                float d = vec_Distance(&robot->pos, &o->pos) - robot->size - o->size;
                if (d < 0) d = 0;
                Vector3 away;
                if (d <= reach && ai_AvoidObjectDirection(&away, robot, o, reach)) {
                    AddTo(&r.steer, Scaled(away, (reach - d) / reach * g.priority));
                    added = true;
                    ai_SpeedFactorForFlags(robot, g.flags, &factor);
                }
            }
        }
    }
    // 7. Keep clear of friends.
    if ((r.flags & AIF_AVOID_FRIENDS) && r.avoid_friend_distance > 0) {
        int16_t list[10];
        int n = fvi_ObjectsNearPoint(&robot->pos, robot->room, r.avoid_friend_distance + robot->size, list,
                                     10, false, false, true, false);
        for (int i = 0; i < n; i++) {
            Object *o = &Objects[list[i]];
            if (o == robot || o->type == OBJ_POWERUP ||
                weapon_IgnoresCollision(object_Slot(robot), list[i]) || !ai_IsAlliedWith(robot, o))
                continue;
            float d = vec_Distance(&robot->pos, &o->pos) - robot->size - o->size;
            if (d < 0) d = 0;
            if (d > r.avoid_friend_distance) continue;
            Vector3 away;
            if (!ai_AvoidObjectDirection(&away, robot, o, r.avoid_friend_distance)) continue;
            float w = 1.0f - d / r.avoid_friend_distance;
            AddTo(&r.steer, Scaled(away, w > 0.01f ? w : 0.01f));
            added = true;
            if (factor < 1) factor = 1;
        }
    }
    // 8. Walls.
    if ((r.flags & AIF_AVOID_WALLS) && ai_AvoidWalls(robot, &r.steer)) {
        added = true;
        if (factor < 1) factor = 1;
    }
    // 9. The current goal.
    int slot = ai_ActiveGoal(robot);
    Vector3 direction{0, 0, 0};
    bool haveDirection = false, velocitySet = false;
    bool pushRunning = !(GameClock > r.dodge_until) && !IsZero(r.dodge_vector);
    if (slot < 0) {
        if (!dodging && !added && !pushRunning)
            ai_SteerToPoint(robot, &robot->pos, 1.0f, false, nullptr, &velocitySet);
    } else {
        AiGoal &g = r.goals[slot];
        ai_SpeedFactorForFlags(robot, g.flags, &factor);
        Object *o = object_FromHandle((g.flags & GF_FOLLOWS_TARGET) ? r.target : g.target);
        switch (g.type) {
        case GOAL_NAMED_PATH:
        case GOAL_GET_TO_OBJECT:
        case GOAL_WANDER:
        case 0x8:
        case 0x100:
        // TODO: attaching within close range comes with the attach goals; until then they only close in.
        case 0x100000: {
            if (r.route.segment_count > 0 && (!(g.status & AISB_SEES_TARGET) || !(g.flags & 0x80))) {
                bool arrived = false;
                haveDirection = airoute_FollowRoute(robot, &direction, &arrived);
            } else if (g.type == 0x100000 || g.type == GOAL_WANDER) {
                bool slow = std::fabs(g.close_range) < 0.001f;
                bool arrived = ai_SteerToPoint(robot, &g.target_pos, factor, slow, &direction, &velocitySet);
                haveDirection = !velocitySet;
                if (slow && arrived) ai_RetireGoal(robot, slot, AIE_GOAL_COMPLETE);
            } else if ((g.type & GOAL_OBJECT_CLASS) && o) {
                ai_SteerToPoint(robot, &o->pos, factor, false, &direction, &velocitySet);
                haveDirection = !velocitySet;
            }
            break;
        }
        case GOAL_GET_TO_ROOM:
            if (g.status & AISB_CLOSE_RANGE) break;
            if (g.target != robot->room) {
                g.target = robot->room;
                g.target_pos = robot->pos;
            }
            ai_SteerToPoint(robot, &g.target_pos, factor, false, &direction, &velocitySet);
            haveDirection = !velocitySet;
            break;
        case GOAL_PLAIN_VALUE: {
            AiGoalEventData query{slot, 0};
            ai_DeliverEvent(robot, AIE_STEER_QUERY, &query);
            direction = r.steer;
            float length = vec_Magnitude(&direction);
            if (length > 0) {
                direction = Scaled(direction, 1.0f / length);
                haveDirection = true;
                if (std::floor(length) > factor) factor = std::floor(length);
            }
            break;
        }
        case 0x40000: {
            if (!o) {
                ai_RetireGoal(robot, slot, AIE_GOAL_FAILED);
                break;
            }
            int sel = g.placer_byte;
            if (sel != 0 && sel != 1 && sel != 2 && sel != 3 && sel != 4 && sel != 5) sel &= 1;
            const Vector3 *axis = (sel & 6) == 2   ? &o->orient.r
                                  : (sel & 6) == 4 ? &o->orient.u
                                                   : &o->orient.f;
            if (ai_SteerBehindObject(robot, axis, o, g.close_range, 1.0f, sel & 1, &direction, &velocitySet))
                ai_RetireGoal(robot, slot, AIE_GOAL_COMPLETE);
            haveDirection = !velocitySet;
            break;
        }
        case GOAL_FACE_OBJECT: {
            if (r.seen_distance < 0.7f * g.close_range) {
                ai_SteerAwayFrom(robot, &r.last_target_pos, &direction, &velocitySet);
                haveDirection = true;
                PlayFleeSound(robot);
            } else if (!(g.status & AISB_CLOSE_RANGE)) {
                ai_SteerToPoint(robot, &r.last_target_pos, factor, false, &direction, &velocitySet);
                haveDirection = !velocitySet;
            } else {
                direction = StrafeDirection(robot, o);
                haveDirection = true;
            }
            break;
        }
        default:
            ai_SteerToPoint(robot, &r.last_target_pos, factor, true, &direction, &velocitySet);
            haveDirection = !velocitySet;
            break;
        }
    }
    // 10. A running dodge push.
    bool pushed = false;
    if (!dodging && pushRunning) {
        AddTo(&r.steer, r.dodge_vector);
        if (factor < r.dodge_speed_factor) factor = r.dodge_speed_factor;
        pushed = true;
    }
    // 11.
    if (!dodging && !added && !pushed && (velocitySet || !haveDirection)) {
        if (slot >= 0) {
            if (r.max_turn_rate > 0) ai_OrientForGoal(robot, slot);
        } else if (!concurrent && !(r.flags & AIF_AVOID_FRIENDS)) {
            LateOrientation(robot);
        }
        return;
    }
    // 12, 13.
    if (haveDirection && !velocitySet) {
        float priority = slot >= 0 ? r.goals[slot].priority : 1.0f;
        AddTo(&r.steer, Scaled(direction, priority));
    }
    Vector3 heading = r.steer;
    if (vec_Normalize(&heading) == 0) vec_Random(&heading);
    ai_AccelerateToward(robot, &heading, factor);
    // 14.
    if (r.max_turn_rate > 0) ai_OrientForGoal(robot, slot);
}
