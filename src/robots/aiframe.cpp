#include "robots/aiframe.h"

#include <cmath>

#include "core/errors/error.h"
#include "core/clock.h"
#include "core/trace.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "objects/attach.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/aianim.h"
#include "robots/aifire.h"
#include "robots/aimove.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "scriptapi.h"
#include "world/fvi.h"

namespace {

constexpr int MAX_SENSED = 100;
constexpr float SENSE_RADIUS = 100.0f;

float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}
bool GenericType(int type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}
bool Client() {
    return multi_InGame() && NetIsClient;
}
void MoveAttached(Object *obj, bool relaxed) {
    if (!relaxed) attach_UpdateChildren(obj);
}
bool OnceASecond(const Object *obj) {
    float offset = object_Slot(obj) / 32.0f;
    return std::floor(GameClock + offset) != std::floor(GameClock - FrameDuration + offset);
}
void Request(Object *obj, int state) {
    uint8_t s = static_cast<uint8_t>(state);
    ai_PlaceGoal(obj, GOAL_ANIM_STATE, &s, 100, 1.0f, 0, -1, 0);
}

} // namespace

void ai_DecideToFlee(Object *robot) {
    AiRecord &r = *robot->ai;
    if (r.goals[3].in_use || r.awareness <= AWARE_BARELY) return;
    float f = r.fear;
    int k = static_cast<int>(4.0f * f + 1.0f);
    if (k > 4) k = 4;
    if (k < 1) k = 1;
    const AiSenseSample &now = r.history[0], &then = r.history[k];
    bool flee = false;
    const ObjectTypeInfo *d = ai_Definition(robot);
    if (GenericType(robot->type) && d) {
        if (robot->shields < f * d->hit_points && now.shot_at > 0 && now.friends_near <= 1 && Random01() < f)
            flee = true;
        // Earlier shields of 0 give no loss to measure.
        if (!flee && then.shields > 0 && (then.shields - now.shields) / then.shields > (1.0f - f) * 0.25f &&
            Random01() < f)
            flee = true;
    }
    if (!flee && f > 0.5f && then.friends_near >= 1 && now.friends_near == 0 && now.enemies_near >= 1)
        flee = true;
    if (!flee) return;
    int slot = ai_PlaceGoal(robot, GOAL_WANDER, nullptr, 3, 2.0f, 0x80001001, -1, 0);
    if (slot == 3) {
        float limit = 10.0f * f + 5.0f;
        ai_AttachGoalCondition(robot, 3, 14, &limit, 1.0f, 0);
    }
}

void ai_SenseSurroundings(Object *robot) {
    AiRecord &r = *robot->ai;
    r.sense_timer -= FrameDuration;
    if (r.sense_timer > 0) return;
    r.sense_timer = 3.0f + 2.0f * Random01();
    int16_t list[MAX_SENSED];
    int n = fvi_ObjectsNearPoint(&robot->pos, robot->room, SENSE_RADIUS, list, MAX_SENSED, false, true, true,
                                 false);
    int enemies = 0, friends = 0;
    for (int i = 0; i < n; i++) {
        Object *o = &Objects[list[i]];
        if (o == robot || vec_Distance(&o->pos, &robot->pos) > SENSE_RADIUS) continue;
        if (ai_IsHostileTo(robot, o))
            enemies++;
        else if (ai_IsAlliedWith(robot, o))
            friends++;
    }
    AiSenseSample &s = r.history[0];
    s.enemies_near = static_cast<int16_t>(enemies);
    s.friends_near = static_cast<int16_t>(friends);
    s.shields = robot->shields;
    ai_DecideToFlee(robot);
    for (int i = AI_HISTORY_SAMPLES - 1; i > 0; i--)
        r.history[i] = r.history[i - 1];
    AiSenseSample fresh;
    fresh.shields = s.shields;
    fresh.enemies_near = s.enemies_near;
    fresh.friends_near = s.friends_near;
    r.history[0] = fresh;
}

void ai_UpdateRobot(Object *obj) {
    trace_Record("ai_UpdateRobot");
    if (!obj || !obj->ai) return;
    AiRecord &r = *obj->ai;
    // 1.
    obj->phys.flags &= ~PHYS_THRUST_DRIVEN;
    obj->phys.torque = Vector3{0, 0, 0};
    obj->phys.thrust = Vector3{0, 0, 0};
    // 2.
    if (obj->type == OBJ_DORMANT) return;
    // 3.
    bool server = multi_IsServer();
    uint8_t sentFlags = obj->weapon_fire_flags;
    int8_t sentBattery = r.fire_battery;
    // 4.
    if (r.flags & AIF_DISABLED) return;
    // 5.
    ai_AnimateAndTime(obj, FrameDuration);
    bool relaxed = r.anim_state == 10;
    bool moved = false;
    // 6.
    if (DemoState == DEMO_PLAYBACK) return;
    // 7, 8.
    if ((obj->weapon_fire_flags & 0x1) && !(obj->flags & (0x4 | OF_DYING))) {
        const BatteryDef *bd = weapon_BatteryDefOf(obj, r.fire_battery);
        if (bd) {
            weapon_BatteryGunEffects(obj, bd, r.fire_battery);
            if (!Client() && weapon_BatteryCanShoot(obj, bd, r.fire_battery) &&
                (!CinematicRunning || (r.state_bits & AISB_FIRE_IN_CINEMATIC)))
                weapon_DischargeBatteryPlain(obj, bd, r.fire_battery);
        }
    }
    if (obj->weapon_fire_flags & 0x2) weapon_ShootCurrentBattery(obj);
    // 9.
    if (Client()) {
        MoveAttached(obj, relaxed);
        return;
    }
    // 10.
    if ((r.flags & AIF_ALWAYS_ALERT) && r.awareness < AWARE_NOTICED) r.awareness = AWARE_NOTICED;
    obj->weapon_fire_flags = 0;
    // 11.
    if (obj->flags & OF_DEAD) {
        MoveAttached(obj, relaxed);
        return;
    }
    // 12 - 15.
    ai_SenseSurroundings(obj);
    if (r.flags & AIF_CHOOSES_TARGETS) ai_ChooseTarget(obj);
    if (r.event_mask & (1u << AIE_SAW_TARGET)) ai_LookForTarget(obj);
    ai_TargetCloseRange(obj);
    // 16.
    if (r.awareness != 0 || (r.flags & AIF_ALWAYS_THINKS)) {
        ScriptEventData data{};
        data.u.interval.frame_time = FrameDuration;
        data.u.interval.game_time = GameClock;
        SimScript.raiseObjectEvent(obj->handle, EVT_AI_FRAME, &data);
        if (r.behaviour == 7) r.flags |= AIF_TRACK_FRIENDS;
        ai_TrackNeighbours(obj);
        ai_GoalUpkeep(obj);
        if (obj->control_type == CT_AI) {
            if (r.anim_state != 12) ai_Move(obj);
            float speed = vec_Magnitude(&obj->phys.velocity);
            if (speed > 0.1f && speed <= 2.0f * r.max_velocity && obj->phys.drag > 0 && obj->phys.mass > 0) {
                obj->phys.flags |= PHYS_THRUST_DRIVEN;
                obj->phys.torque = Vector3{0, 0, 0};
                obj->phys.thrust =
                    Vector3{obj->phys.velocity.x * obj->phys.drag, obj->phys.velocity.y * obj->phys.drag,
                            obj->phys.velocity.z * obj->phys.drag};
            }
            MoveAttached(obj, relaxed);
            moved = true;
            if (!(r.state_bits & AISB_MELEE) && !(r.flags & AIF_NEVER_FIRES)) ai_AimAndFire(obj);
        } else if (obj->movement_type == MT_WALKING && r.anim_state == 1) {
            bool set = false;
            Vector3 dir{0, 0, 0};
            ai_SteerToPoint(obj, &obj->pos, 1.5f, false, &dir, &set);
            if (!set) ai_AccelerateToward(obj, &dir, 1.5f);
        }
    }
    // 17.
    if (!moved) MoveAttached(obj, relaxed);
    // 18. Walkers change class to move or to stand.
    if (obj->movement_type == MT_WALKING) {
        float speed = vec_Magnitude(&obj->phys.velocity),
              turning = vec_Magnitude(&obj->phys.angular_velocity);
        if (r.anim_class == 0 && (speed > 0.01f || turning > 0.01f)) {
            if (r.next_anim_state == 255) {
                if (r.anim_state == 0)
                    Request(obj, 22);
                else if (r.anim_state == 10 || r.anim_state == 11 || r.anim_state == 2)
                    Request(obj, 17);
            }
            obj->phys.velocity = Vector3{0, 0, 0};
        } else if (r.anim_class == 3 && speed <= 0.01f && turning <= 0.01f) {
            if (r.anim_state == 0)
                Request(obj, 19);
            else if (r.anim_state == 10)
                Request(obj, 14);
        }
    }
    if (obj->control_type != CT_AI) return;
    // 19. Idle animations.
    const ObjectTypeInfo *d = ai_Definition(obj);
    bool hasFidget = d && d->anim && r.anim_class < NUM_MOVEMENT_CLASSES && d->anim[r.anim_class][13].to != 0;
    if (r.awareness > AWARE_BARELY) {
        if (r.anim_state == 10 || r.anim_state == 11 || r.anim_state == 2)
            Request(obj, 0);
        else if (r.anim_state == 0 && !(r.flags & AIF_NO_FIDGET) && hasFidget && OnceASecond(obj) &&
                 rnd_Next() < 3276.7f)
            Request(obj, 13);
    } else {
        if (r.anim_state == 0 && r.next_anim_state != 19)
            Request(obj, 10);
        else if (r.anim_state == 10 && r.next_anim_state != 14 && OnceASecond(obj) && rnd_Next() < 3276.7f)
            Request(obj, 11);
    }
    // 20. Awareness decays.
    if (r.awareness == 0 && !(r.flags & AIF_ALWAYS_THINKS)) airoute_ClearRouteState(&r.route);
    bool recent = GameClock - r.last_alert_time < 20.0f || GameClock - r.last_seen_time < 25.0f ||
                  GameClock - r.last_heard_time < 25.0f;
    r.awareness -= FrameDuration * (recent ? 0.8333333f : 20.0f);
    if (r.awareness < 0) r.awareness = 0;
    // 21.
    if (r.awareness > AWARE_BARELY && PlayerObject && r.target == PlayerObject->handle &&
        GameClock - r.last_seen_time <= 4.0f && GameClock - r.last_heard_time <= 4.0f &&
        obj->parent_handle != PlayerObject->handle)
        AiFrameRobotCount++;
    // 22.
    if (server && (obj->weapon_fire_flags != sentFlags || r.fire_battery != sentBattery))
        SimNet.sendObjectFireFlags(obj, obj->weapon_fire_flags, r.fire_battery);
}
