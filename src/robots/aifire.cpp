#include "robots/aifire.h"

#include <cmath>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "world/fvi.h"

namespace {

constexpr float DEFAULT_FIRE_CONE = 0.93f;
constexpr int TURRET_SOUND = 4;
constexpr int MAX_TURRETS_PER_STATE = 8;
constexpr int MAX_IGNORED = 99;

float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}
bool OnPlayersSide(const Object *robot) {
    return robot->ai && (robot->ai->flags & AIF_SIDE_MASK) == AIF_SIDE_PLAYERS;
}
float Wrap(float a) {
    if (a < 0) a += 1.0f;
    if (a > 1) a -= 1.0f;
    return a;
}
bool CinematicAllows(const Object *robot) {
    return !CinematicRunning || (robot->ai->state_bits & AISB_FIRE_IN_CINEMATIC);
}

// How well the battery's aim gun points at the target's last position: the cosine, or -2 without a gun.
float AimOf(Object *robot, const BatteryDef *bd, int battery) {
    const PolyModel *pm = polymodel_Get(robot->rend.pm.model_num);
    if (!pm || battery >= pm->num_wbs) return -2.0f;
    const ModelBattery &mb = pm->poly_wb[battery];
    if (mb.num_gps == 0) return -2.0f;
    int aim = bd->aiming_gp_index < mb.num_gps ? bd->aiming_gp_index : 0;
    Vector3 pos, normal;
    weapon_GunPointWorld(&pos, &normal, robot, mb.gp_index[aim]);
    if (bd->flags & 0x200) normal = robot->orient.f;
    Vector3 to;
    vec_Sub(&to, &robot->ai->last_target_pos, &pos);
    if (vec_Normalize(&to) == 0) return 1.0f;
    return vec_Dot(&normal, &to);
}

void PlayTurretSound(Object *robot) {
    AiRecord &r = *robot->ai;
    int sound = r.sounds[TURRET_SOUND];
    if (sound <= 0 || GameClock - r.sound_times[TURRET_SOUND] < 0.8f) return;
    GameSound.Start3dOnObjectWithPriority(sound, 2, robot->handle, 1.0f, 0, 0);
    if (multi_IsServer()) SimNet.sendObjectSound(sound, object_Slot(robot), 2);
    if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(sound, object_Slot(robot), 2, 0.5f);
    r.sound_times[TURRET_SOUND] = GameClock;
}

bool LineOfFireClear(Object *robot) {
    Object *target = object_FromHandle(robot->ai->target);
    if (!target) return false;
    int32_t ignore[MAX_IGNORED + 1];
    ignore[0] = object_Slot(robot);
    ignore[1] = -1;
    CastQuery q = fvi_Query(&robot->pos, &target->pos, robot->room, 0.01f, -1, ignore, 0x2104009);
    CastResult hit{};
    int kind = fvi_Cast(&q, &hit);
    if (kind == HIT_WALL || kind == HIT_TERRAIN) return false;
    if (kind == HIT_OBJECT || kind == HIT_MODEL_FACE) return hit.hit_object[0] == object_Slot(target);
    return true;
}

} // namespace

void ai_FireBatteryByMode(Object *robot, const BatteryDef *bd, int battery) {
    BatteryState *s = weapon_BatteryState(robot, battery);
    switch (bd->flags & 0x6) {
    case 0x2:
        weapon_StartBatteryAnim(robot, bd, battery);
        break;
    case 0x4: {
        uint8_t record[4] = {static_cast<uint8_t>(battery), 0, s ? s->firing_step : uint8_t(0), 0};
        ai_PlaceGoal(robot, GOAL_FIRE_BATTERY, record, 100, 1.0f, 0, -1, 0);
        break;
    }
    default:
        weapon_DischargeBatteryPlain(robot, bd, battery);
        robot->ai->state_bits &= ~AISB_FIRE_REQUEST;
        break;
    }
}

bool ai_PredictTargetPosition(Object *robot, Object *target, Vector3 *out, float weaponSpeed) {
    if (!target || !out) return false;
    *out = target->pos;
    if (!robot) return false;
    if (ai_DifficultyIndex() == 0 && !OnPlayersSide(robot)) return true;
    float p = ai_TargetPerceptibility(robot, target);
    Vector3 u;
    float distance = vec_UnitDelta(&u, &target->pos, &robot->pos);
    float s = weaponSpeed;
    if (s == 0 && robot->ai) s = robot->ai->lead_weapon_speed;
    if (!(s > 0)) return false;
    const Vector3 &v = target->phys.velocity;
    float closing = s - vec_Dot(&u, &v);
    if (!(closing > 0) || p < 1.0f) return false;
    float t = distance / closing;
    float f = robot->ai ? robot->ai->lead_accuracy : 1.0f;
    const PhysicsInfo &ph = target->phys;
    bool shipForm = target->type == OBJ_PLAYER && (ai_DifficultyIndex() > 1 || OnPlayersSide(robot)) &&
                    f >= 0.4f && p > 2.0f && ph.mass > 0 && ph.drag > 0;
    if (shipForm) {
        // The ship's own motion under thrust against drag.
        float time = f * t, k = ph.drag, m = ph.mass;
        Vector3 terminal{ph.thrust.x / k, ph.thrust.y / k, ph.thrust.z / k};
        float decay = (m / k) * (1.0f - std::exp(-(k / m) * time));
        for (int i = 0; i < 3; i++) {
            float *o = &out->x + i;
            float term = (&terminal.x)[i], vel = (&v.x)[i];
            *o = (&target->pos.x)[i] + term * time + (vel - term) * decay;
        }
    } else {
        vec_ScaleAdd(out, &target->pos, &v, t * f);
    }
    if (!std::isfinite(out->x) || !std::isfinite(out->y) || !std::isfinite(out->z)) *out = target->pos;
    return true;
}

void ai_AimAndFire(Object *robot) {
    if (!robot || !robot->ai) return;
    AiRecord &r = *robot->ai;
    const PolyModel *pm =
        (robot->flags & OF_POLYGON_MODEL) ? polymodel_Get(robot->rend.pm.model_num) : nullptr;
    int batteries = pm ? pm->num_wbs : 0;
    if (batteries > MAX_WBS_PER_OBJ) batteries = MAX_WBS_PER_OBJ;
    if (!(r.flags & AIF_FIRE)) {
        if (!(r.state_bits & AISB_FIRE_REQUEST) || !CinematicAllows(robot)) return;
        for (int k = 0; k < batteries; k++) {
            BatteryState *s = weapon_BatteryState(robot, k);
            const BatteryDef *bd = weapon_BatteryDefOf(robot, k);
            if (s && bd && (s->flags & BSF_ENABLED) && weapon_BatteryCanShoot(robot, bd, k))
                ai_FireBatteryByMode(robot, bd, k);
        }
        return;
    }
    bool recent = GameClock - r.last_seen_time <= 4.0f || GameClock - r.last_heard_time <= 4.0f;
    if (!recent || r.awareness <= AWARE_BARELY) {
        r.state_bits &= ~AISB_FIRE_REQUEST;
        return;
    }
    bool fresh = GameClock - r.last_seen_time <= 2.0f || GameClock - r.last_heard_time <= 2.0f;
    for (int k = 0; k < batteries; k++) {
        BatteryState *s = weapon_BatteryState(robot, k);
        const BatteryDef *bd = weapon_BatteryDefOf(robot, k);
        if (!s || !bd || !(s->flags & BSF_ENABLED)) continue;
        if ((bd->flags & 0x80) && r.target_distance > bd->aiming_3d_dist) continue;
        const ModelBattery &mb = pm->poly_wb[k];
        bool canShoot = weapon_BatteryCanShoot(robot, bd, k) && CinematicAllows(robot);
        float aim = -2.0f;
        int turrets = mb.num_turrets < MAX_TURRETS_PER_STATE ? mb.num_turrets : MAX_TURRETS_PER_STATE;
        bool fixed = turrets == 0 || (turrets == 1 && pm->submodel[mb.turret_index[0]].fov == 0);
        if (fixed && canShoot) aim = AimOf(robot, bd, k);
        float rateScale = OnPlayersSide(robot) ? 1.0f : ai_DifficultyScale(DIFF_TURRET_TURN);
        for (int t = 0; t < turrets; t++) {
            int sub = mb.turret_index[t];
            if (sub < 0 || sub >= pm->subobject_count) continue;
            const auto &so = pm->submodel[sub];
            float step = FrameDuration * so.rate * rateScale;
            float arc = so.fov;
            float &angle = s->turret_values[t];
            if (arc > 0) {
                float candidates[3] = {angle, Wrap(angle - step), Wrap(angle + step)};
                if (arc < 0.5f) {
                    if (candidates[1] > arc && candidates[1] < 1 - arc) candidates[1] = 1 - arc;
                    if (candidates[2] > arc && candidates[2] < 1 - arc) candidates[2] = arc;
                }
                float aims[3];
                float keep = angle;
                for (int c = 0; c < 3; c++) {
                    angle = candidates[c];
                    aims[c] = AimOf(robot, bd, k);
                }
                int best = 0;
                if (aims[1] > aims[best]) best = 1;
                if (aims[2] > aims[best]) best = 2;
                angle = best == 0 ? keep : candidates[best];
                aim = aims[best];
                uint8_t dir = aims[1] > aims[2] ? 1 : 2;
                if (dir != s->turret_dirs[t]) PlayTurretSound(robot);
                s->turret_dirs[t] = dir;
                s->turret_spin[t] += so.turret_value;
                if (DemoState == DEMO_RECORDING) SimDemo.flagSubmodelAngles(object_Slot(robot));
                if (multi_IsServer()) SimNet.queueObjectModelUpdate(object_Slot(robot));
            } else {
                uint8_t dir = s->turret_dirs[t];
                if (dir == 1 || dir == 2) {
                    angle = Wrap(dir == 1 ? angle - step : angle + step);
                    if (angle > arc && angle < 1 - arc) {
                        angle = dir == 1 ? 1 - arc : arc;
                        s->turret_dirs[t] = 0;
                    }
                }
                if (canShoot) aim = AimOf(robot, bd, k);
            }
        }
        if (!fresh || !canShoot) continue;
        float cone = (bd->flags & 0x20) ? bd->aiming_3d_dot : DEFAULT_FIRE_CONE;
        if (!(aim >= cone)) continue;
        if (r.aggression == 0 && r.history[0].hits_taken == 0 && !LineOfFireClear(robot)) {
            r.state_bits &= ~AISB_FIRE_REQUEST;
            s->last_fire_time = GameClock + 1.0f + Random01();
            continue;
        }
        ai_FireBatteryByMode(robot, bd, k);
    }
}
