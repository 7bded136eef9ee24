/*
 * Runs a robot's animation as a state machine and ties melee strikes and battery shots to its
 * transitions. ai_ApplyAnimState moves next_anim_state into anim_state, fills the frame range,
 * time and flags in the render record and picks a follow-up state. ai_AnimateAndTime then advances
 * the frame and delivers AIE_ANIM_ENDED at the end of a range, whose handler calls
 * ai_ApplyAnimState again. Strikes and shots happen on leaving their wind-up states, so anim_state
 * must still hold the old state when a transition begins. Network clients and demo playback take
 * the state from received bytes instead of choosing it.
 */
#include "robots/aianim.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/mem/bytecursor.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "objects/damage.h"
#include "gamedata/model/polymodel.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/battery.h"

namespace {

// Limits how many range ends one ai_AnimateAndTime call can cross; time still left after that is
// dropped.
constexpr int MAX_PASSES = 8;
constexpr int SOUND_FIRING = 0;
constexpr int HIT_SOUND_A = 7, HIT_SOUND_B = 6, DRAIN_SOUND = 9;

// True where another machine or a recording decides the states, so local code must not advance
// them by itself.
bool Mirrored() {
    return DemoState == DEMO_PLAYBACK || (multi_InGame() && NetIsClient);
}

// A state of the class's table; states past the 24 the table holds read as empty.
AnimState StateOf(const Object *obj, int cls, int state) {
    const ObjectTypeInfo *d = ai_Definition(obj);
    // The empty entry has equal first and last frames, which ai_AnimateAndTime treats as an
    // animation that has already ended.
    if (!d || !d->anim || cls < 0 || cls >= NUM_MOVEMENT_CLASSES || state < 0 || state >= NUM_ANIMS_PER_CLASS)
        return AnimState{0, 0, 0, 0, 0};
    return d->anim[cls][state];
}

bool HasTable(const Object *obj) {
    const ObjectTypeInfo *d = ai_Definition(obj);
    return d && d->anim;
}

// Leaving a class-change state sets the class it names and the movement that goes with it.
void LeaveState(Object *obj, int state) {
    AiRecord &r = *obj->ai;
    int cls = -1;
    // Both ranges map onto classes 0 to 4: leaving state 16 or state 21 selects class 2. Other
    // states leave the class and the movement alone.
    if (state >= 14 && state <= 18) cls = state - 14;
    if (state >= 19 && state <= 23) cls = state - 19;
    if (cls < 0) return;
    r.anim_class = static_cast<uint8_t>(cls);
    bool walks = cls == 0 || cls == 2 || cls == 3;
    if (walks) {
        // Class 0 doesn't give movement to an object that has none, while classes 2 and 3 switch
        // to walking regardless.
        if (cls != 0 || obj->movement_type != MT_NONE) obj->movement_type = MT_WALKING;
    } else {
        obj->movement_type = MT_PHYSICS;
    }
}

// Plays a sound on the robot here, then passes it to clients and to a demo being recorded. The
// flag affects just the network message.
void PlayOwn(Object *obj, int sound, int flag) {
    GameSound.Start3dOnObjectWithPriority(sound, 2, obj->handle, 1.0f, 0, 0);
    if (multi_IsServer()) SimNet.sendObjectSound(sound, object_Slot(obj), flag);
    if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(sound, object_Slot(obj), 2, 0.5f);
}

void PlayOnTarget(Object *target, int sound) {
    GameSound.Start3dOnObjectWithPriority(sound, 4, target->handle, 1.0f, 0, 0);
    if (multi_IsServer()) SimNet.sendObjectSound(sound, object_Slot(target), 4);
    if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(sound, object_Slot(target), 4, 0.5f);
}

// One firing step's frames: start to fire is the wind-up, fire to end the recoil. With valid
// false, callers treat both parts as absent.
struct BatteryAnim {
    bool valid = false;
    float start = 0, fire = 0, end = 0, time = 0;
};
BatteryAnim BatteryAnimOf(Object *obj, int battery) {
    BatteryAnim a;
    const BatteryDef *bd = weapon_BatteryDefOf(obj, battery);
    BatteryState *s = weapon_BatteryState(obj, battery);
    if (!bd || !s) return a;
    // A step beyond the mask table falls back to the first entry, which keeps the four array reads
    // in bounds.
    int step = s->firing_step < MAX_WB_FIRING_MASKS ? s->firing_step : 0;
    a.valid = true;
    a.start = bd->anim_start_frame[step];
    a.fire = bd->anim_fire_frame[step];
    a.end = bd->anim_end_frame[step];
    a.time = bd->anim_time[step];
    return a;
}

// The clients and a recording demo learn of every state change.
void AnnounceState(Object *obj) {
    if (multi_IsServer()) SimNet.queueObjectAnimUpdate(object_Slot(obj));
    if (DemoState == DEMO_RECORDING) SimDemo.putObjAnimation(object_Slot(obj));
}

// The state the server or the demo sent, applied once. The record carries the sender's state, whose table
// sound becomes the state sound.
void ApplyReceivedState(Object *obj) {
    AiRecord &r = *obj->ai;
    ModelRender &pm = obj->rend.pm;
    uint8_t *net = pm.net_anim;
    // The received bit guards against applying the same bytes twice; it is cleared below once the
    // values are taken.
    if (!(net[22] & ASF_RECEIVED)) return;
    ByteReader in{net, ANIM_STATE_BYTES};
    // The frame arrives in 1/256 steps, so 384 means frame 1.5, while the range ends are whole
    // frames.
    pm.anim_frame = in.At(4).I16() / 256.0f;
    pm.anim_start = in.At(6).I16();
    pm.anim_end = in.At(8).I16();
    float time = in.At(12).F32();
    // A time that isn't finite becomes 0, which makes ai_AnimateAndTime jump to the last frame
    // instead of dividing by it.
    pm.anim_time = std::isfinite(time) ? time : 0.0f;
    pm.anim_extra = in.At(16).U32();
    // Bit 0x2 is left out on purpose here: a mirrored animation must not report its end and start
    // a transition.
    pm.anim_flags = (net[22] & ASF_LOOPING) ? 0x1u : 0u;
    net[22] = static_cast<uint8_t>((net[22] & ~ASF_RECEIVED) | ASF_APPLIED);
    int state = in.At(20).I16();
    // Without the AI bit, or with a state outside 0 to 29, just the frame data counts; state and
    // sound stay as they were.
    if (!(net[22] & ASF_AI_STATE) || state < 0 || state > 29) return;
    r.anim_state = static_cast<uint8_t>(state);
    int sound = StateOf(obj, r.anim_class, state).anim_sound;
    if (sound > 0) {
        if (r.state_sound_handle) GameSound.CutSound(r.state_sound_handle);
        r.state_sound = static_cast<int16_t>(sound);
        r.state_sound_handle = GameSound.Start3dOnObjectWithPriority(sound, 1, obj->handle, 1.0f, 0, 0);
    }
}

// Each turret's angle in model battery order, or nullptr past the object's battery states.
float *TurretAngle(Object *obj, const PolyModel *pm, int n) {
    // Turrets are numbered across batteries. With 2 turrets on the first battery and 3 on the
    // second, n = 3 becomes 1 after the subtraction and picks the second battery's
    // turret_values[1].
    for (int b = 0; b < pm->num_wbs && b < MAX_WBS_PER_OBJ; b++) {
        int turrets = pm->poly_wb[b].num_turrets;
        if (n < turrets) {
            BatteryState *s = weapon_BatteryState(obj, b);
            return s && n < static_cast<int>(std::size(s->turret_values)) ? &s->turret_values[n] : nullptr;
        }
        n -= turrets;
    }
    return nullptr;
}

// Brings an angle, counted in whole turns, into 0 up to but not including 1: -0.05 becomes 0.95. A
// tiny negative input can round to exactly 1 after the subtraction, hence the last test.
float WrapTurn(float a) {
    a -= std::floor(a);
    return a >= 1.0f ? 0.0f : a;
}

// Received turret angles blend in over one network update interval; a demo takes them at once.
void SmoothTurrets(Object *obj) {
    ModelRender &m = obj->rend.pm;
    // Bit 0x1 means new targets have come in, 0x2 that a blend is under way; with neither there is
    // nothing to move.
    if (!(m.turret_new & 0x3) || !m.turret_prev || !m.turret_target) return;
    const PolyModel *pm = polymodel_Get(m.model_num);
    if (!pm) return;
    int count = m.turret_count;
    if (m.turret_new & 0x1) {
        // The blend starts from where each turret stands now, so targets that arrive during a
        // blend cause no jump.
        for (int n = 0; n < count; n++) {
            float *angle = TurretAngle(obj, pm, n);
            m.turret_prev[n] = angle ? *angle : 0.0f;
        }
        m.turret_time = GameClock;
        m.turret_new = 2;
    }
    float rate = static_cast<float>(SimNet.localUpdateRate());
    // At 10 updates a second a blend lasts 0.1 s, and 0.05 s into it f is 0.5. A rate of 0 turns
    // blending off before the division.
    bool blending = DemoState != DEMO_PLAYBACK && rate > 0 && GameClock - m.turret_time < 1.0f / rate;
    float f = (GameClock - m.turret_time) * rate;
    for (int n = 0; n < count; n++) {
        float *angle = TurretAngle(obj, pm, n);
        if (!angle) continue;
        float prev = m.turret_prev[n], to = m.turret_target[n];
        if (!blending) {
            *angle = to;
            continue;
        }
        // Across the turn's seam the short way round, in either direction.
        float d = to - prev;
        // From 0.1 to 0.9 d is 0.8, so the short way is 0.2 backwards. At f = 0.75 that gives 0.1
        // - 0.15 = -0.05, wrapped to 0.95.
        if (d >= 0.5f)
            *angle = WrapTurn(prev - (1 - d) * f);
        else if (d <= -0.5f)
            *angle = WrapTurn(prev + (1 + d) * f);
        else
            *angle = prev * (1 - f) + to * f;
    }
    // Cleared after the loop has written the exact targets, so the last step isn't lost.
    if (!blending) m.turret_new = 0;
}

} // namespace

// Discharges the battery chosen for the firing animation. The request bit is cleared even when no
// definition is found, so a failed request isn't repeated. The robot must have an AI record.
void ai_FireAnimatedBattery(Object *robot) {
    AiRecord &r = *robot->ai;
    const BatteryDef *bd = weapon_BatteryDefOf(robot, r.anim_battery);
    if (bd) weapon_DischargeBattery(robot, bd, r.anim_battery, r.anim_battery, 1.0f);
    r.state_bits &= ~AISB_FIRE_REQUEST;
}

// Carries out one transition to next_anim_state. Callers set that field first; the work of leaving
// the old state is done before the new range is loaded.
void ai_ApplyAnimState(Object *obj) {
    if (!obj || !obj->ai) return;
    AiRecord &r = *obj->ai;
    ModelRender &pm = obj->rend.pm;
    if (r.state_sound_handle) {
        GameSound.CutSound(r.state_sound_handle);
        r.state_sound_handle = 0;
    }
    if (!HasTable(obj)) return;
    if (Mirrored()) {
        // Done before the received state is looked at, because that call returns early when
        // nothing new has come.
        pm.anim_flags &= ~0x2u;
        ApplyReceivedState(obj);
        return;
    }
    int c = r.anim_class;
    int n = r.next_anim_state;
    // 20 shields give 3 s without another flinch; the 4.3 s cap is reached at 33 shields.
    if (n == 12) r.flinch_until = GameClock + std::fmin(1.0f + obj->shields * 0.1f, 4.3f);
    LeaveState(obj, r.anim_state);
    // Read again because LeaveState may have changed the class, and the new state's frames must
    // come from the new class's table.
    c = r.anim_class;
    // The firing sound is tried at most once in 5 s and plays unless two random bits are both
    // zero. The clock restarts even when the roll keeps it silent.
    if (n == 27 && r.sounds[SOUND_FIRING] > 0 && GameClock - r.sound_times[SOUND_FIRING] > 5.0f) {
        if (rnd_Next() & 3) PlayOwn(obj, r.sounds[SOUND_FIRING], 2);
        r.sound_times[SOUND_FIRING] = GameClock;
    }
    // 255 means no follow-up state: the current one stays and is just announced.
    if (n == 255) {
        AnnounceState(obj);
        return;
    }
    // These three states take their frames from the battery or the render record, not from the
    // table, so state_sound is left unchanged.
    if (n != 27 && n != 28 && n != 29) {
        AnimState a = StateOf(obj, c, n);
        if (a.anim_sound != 0) {
            r.state_sound = static_cast<int16_t>(a.anim_sound);
            r.state_sound_handle =
                GameSound.Start3dOnObjectWithPriority(a.anim_sound, 1, obj->handle, 1.0f, 0, 0);
        } else {
            r.state_sound = -1;
        }
    }
    // The transition; a firing animation without a wind-up or a recoil passes straight on.
    for (int pass = 0; pass < 4; pass++) {
        if (r.anim_state == 6 || r.anim_state == 8) ai_MeleeStrike(obj);
        if (r.anim_state == 27) {
            BatteryAnim b = BatteryAnimOf(obj, r.anim_battery);
            float keep = pm.anim_frame;
            // The model is put in its firing frame for the discharge and restored afterwards, so
            // code that reads the frame during the shot sees the firing pose.
            if (b.valid) pm.anim_frame = b.fire;
            ai_FireAnimatedBattery(obj);
            pm.anim_frame = keep;
        }
        r.anim_state = static_cast<uint8_t>(n);
        if (n == 27) {
            BatteryAnim b = BatteryAnimOf(obj, r.anim_battery);
            if (b.valid && b.start < b.fire) {
                pm.anim_start = b.start;
                pm.anim_end = b.fire;
                // The battery's time is split by frames: with start 10, fire 16, end 20 and 1 s,
                // the wind-up takes 0.6 s and the recoil below 0.4 s.
                pm.anim_time = b.end > b.start ? (b.fire - b.start) / (b.end - b.start) * b.time : 0;
                break;
            }
            n = 28;
            continue;
        }
        if (n == 28) {
            BatteryAnim b = BatteryAnimOf(obj, r.anim_battery);
            if (b.valid && b.fire < b.end) {
                pm.anim_start = b.fire;
                pm.anim_end = b.end;
                pm.anim_time = b.end > b.start ? (b.end - b.fire) / (b.end - b.start) * b.time : 0;
                break;
            }
            n = 0;
            continue;
        }
        // State 29 keeps the range and time already in the render record.
        if (n == 29) break;
        AnimState a = StateOf(obj, c, n);
        pm.anim_start = a.from;
        pm.anim_end = a.to;
        pm.anim_time = a.spc;
        break;
    }
    pm.anim_frame = pm.anim_start;
    int s = r.anim_state;
    // Bit 1 loops the range and bit 2 reports its end. States not listed below play once, report,
    // and go to state 0.
    uint32_t flags = 2;
    int next = 0;
    switch (s) {
    case 0:
    case 10:
        flags = 1;
        next = 255;
        break;
    case 1:
        flags = 0;
        next = 255;
        break;
    case 2:
    case 11:
        next = 10;
        break;
    // Wind-ups 6 and 8 lead to 7 and 9; the strike itself lands on that step, through
    // ai_MeleeStrike above.
    case 6:
        next = 7;
        break;
    case 8:
        next = 9;
        break;
    case 7:
    case 9:
        // A follow-up attack may be placed as soon as the strike is done. Returning here leaves
        // next_anim_state as it stands after the goal is placed, instead of resetting it to 0.
        if (ai_TryMeleeAttack(obj)) {
            pm.anim_flags = 2;
            if (multi_IsServer()) SimNet.queueObjectAnimUpdate(object_Slot(obj));
            return;
        }
        break;
    case 27:
        next = 28;
        break;
    case 29:
        flags = pm.anim_flags;
        next = r.next_anim_state;
        break;
    default:
        // Of the class changes, 14 to 18 continue in state 10 and 19 to 23 in state 0.
        next = s >= 14 && s <= 18 ? 10 : 0;
        break;
    }
    pm.anim_flags = flags;
    r.next_anim_state = static_cast<uint8_t>(next);
    AnnounceState(obj);
}

// Uses up dt on the current animation, then on whatever states follow within the same frame.
// Battery animations are stepped separately first.
void ai_AnimateAndTime(Object *obj, float dt) {
    if (!obj || !obj->ai || !HasTable(obj)) return;
    AiRecord &r = *obj->ai;
    ModelRender &pm = obj->rend.pm;
    if (Mirrored()) {
        ApplyReceivedState(obj);
        SmoothTurrets(obj);
    } else if (r.anim_state == 27) {
        const BatteryDef *bd = weapon_BatteryDefOf(obj, r.fire_battery);
        if (bd) {
            // Kept so that a demo records the fire flags just when they change.
            uint8_t before = obj->weapon_fire_flags;
            if (bd->flags & 0x1) obj->weapon_fire_flags |= 0x1;
            if (bd->flags & 0x40) obj->weapon_fire_flags |= 0x2;
            if (DemoState == DEMO_RECORDING && obj->weapon_fire_flags != before)
                SimDemo.putFireFlags(object_Slot(obj), obj->weapon_fire_flags);
        }
    }
    for (int k = 0; k < weapon_BatteryStateCount(obj) && k < MAX_WBS_PER_OBJ; k++) {
        BatteryState *s = weapon_BatteryState(obj, k);
        const BatteryDef *bd = weapon_BatteryDefOf(obj, k);
        if (s && bd && (s->flags & BSF_ANIMATING)) weapon_StepBatteryAnim(obj, bd, k);
    }
    bool stopped = false;
    for (int pass = 0; pass < MAX_PASSES && dt > 0; pass++) {
        // Read anew on each pass, since the end event may have loaded another state's range and
        // time.
        float duration = pm.anim_time;
        if (obj->movement_type == MT_WALKING && r.anim_class == 3 &&
            (r.anim_state == 0 || r.anim_state == 10)) {
            float speed = vec_Magnitude(&obj->phys.velocity);
            // A walking cycle follows the robot's speed: at 4 of a maximum 10, s is 0.4 and the
            // cycle takes 2.5 times as long. Turning adds to slow speeds, so a robot rotating on
            // the spot still moves its legs.
            float s = r.max_velocity > 0 ? speed / r.max_velocity : 0;
            if (s < 0.7f) {
                s += vec_Magnitude(&obj->phys.angular_velocity) * 0.000025f;
                if (s > 1) s = 1;
            }
            // With a class change pending, a minimum pace keeps the cycle moving even at a
            // standstill; otherwise a motionless robot holds its frame.
            if (r.next_anim_state == 19 || r.next_anim_state == 14) {
                if (s < 0.15f) s = 0.15f;
            } else if (!(s > 0)) {
                return;
            }
            duration /= s;
        }
        float start = pm.anim_start, end = pm.anim_end;
        bool loops = (pm.anim_flags & 0x1) != 0;
        // Leaving the loop here makes a finished or single-frame animation report its end once per
        // call, not once per pass.
        if ((!loops && pm.anim_frame >= end) || start == end) {
            stopped = true;
            break;
        }
        if (!(duration > 0)) {
            pm.anim_frame = end;
            stopped = true;
            break;
        }
        // A frame left over from another range restarts at the beginning of this one.
        if (pm.anim_frame < start || pm.anim_frame > end) pm.anim_frame = start;
        if (end < start) {
            pm.anim_frame = start;
            return;
        }
        float step = (end - start) / duration * dt;
        if (pm.anim_frame + step < end) {
            pm.anim_frame += step;
            return;
        }
        // The part of dt not needed to reach the end carries over. At frame 9.8 of 10 with a step
        // of 0.5, 0.2 is used and 60% of dt remains for the next pass.
        dt *= 1.0f - (end - pm.anim_frame) / step;
        // Set before the event, because ai_ApplyAnimState may load a new state and its first
        // frame, which a later write would overwrite.
        pm.anim_frame = loops ? start : end;
        if (pm.anim_flags & 0x2) ai_DeliverEvent(obj, AIE_ANIM_ENDED, nullptr);
    }
    if (stopped && (pm.anim_flags & 0x2)) ai_DeliverEvent(obj, AIE_ANIM_ENDED, nullptr);
}

// Estimates whether a strike begun after the current animation would land: it moves the robot
// along the relative velocity for that long and measures the closest approach to the target.
bool ai_MeleeInReach(Object *robot) {
    const AiRecord &r = *robot->ai;
    const ModelRender &pm = robot->rend.pm;
    // Time left in the current animation: at frame 15 of 0 to 20 with 2 s in total, 0.5 s.
    float remaining = pm.anim_start != pm.anim_end
                          ? (pm.anim_end - pm.anim_frame) * pm.anim_time / (pm.anim_end - pm.anim_start)
                          : 0.0f;
    Object *target = object_FromHandle(r.target);
    if (!target || r.seen_distance > 100.0f) return false;
    if (vec_Distance(&robot->pos, &target->pos) <= 5.0f) return true;
    float windup = 0;
    int attacks = 0;
    if (r.flags & AIF_MELEE1) {
        // With both attacks available the wind-ups are averaged, as the choice between them is
        // random: 0.4 and 0.6 s count as 0.5 s.
        windup += StateOf(robot, r.anim_class, 6).spc;
        attacks++;
    }
    if (r.flags & AIF_MELEE2) {
        windup += StateOf(robot, r.anim_class, 8).spc;
        attacks++;
    }
    if (attacks == 0) return false;
    float t = FrameDuration + remaining + windup / attacks;
    bool flies = robot->movement_type == MT_PHYSICS, targetFlies = target->movement_type == MT_PHYSICS;
    // Just MT_PHYSICS movers contribute velocity; others count as standing still.
    Vector3 rel{0, 0, 0};
    if (flies) rel = robot->phys.velocity;
    if (targetFlies) vec_Sub(&rel, &rel, &target->phys.velocity);
    // A flying robot drawing away from its target is turned down without the sweep.
    if (flies && vec_Dot(&rel, &r.seen_direction) < 0) return false;
    Vector3 end;
    vec_ScaleAdd(&end, &robot->pos, &rel, t);
    // The nearest point of the sweep to the target.
    Vector3 seg, toTarget;
    vec_Sub(&seg, &end, &robot->pos);
    vec_Sub(&toTarget, &target->pos, &robot->pos);
    float len2 = vec_Dot(&seg, &seg);
    float k = len2 > 0 ? vec_Dot(&toTarget, &seg) / len2 : 0;
    // Keeps the nearest point on the path: for a target 40 units straight ahead and a 10 unit
    // path, k = 4 becomes 1, leaving 30 units from the path's end.
    k = k < 0 ? 0 : k > 1 ? 1 : k;
    Vector3 nearest;
    vec_ScaleAdd(&nearest, &robot->pos, &seg, k);
    return vec_Distance(&nearest, &target->pos) <= robot->size + target->size + 4.5f;
}

// Places a melee goal when the target is recent, near and in front. AISB_MELEE is separate from
// the result: it stays set when an attack is possible in principle but the robot is out of reach
// or facing away.
bool ai_TryMeleeAttack(Object *robot) {
    if (!robot || !robot->ai) return false;
    AiRecord &r = *robot->ai;
    auto no = [&r] {
        r.state_bits &= ~AISB_MELEE;
        return false;
    };
    if (!object_FromHandle(r.target)) return no();
    // Sight and hearing must both be over 4 s old to rule the target out; one recent contact is
    // enough.
    if ((GameClock - r.last_seen_time > 4.0f && GameClock - r.last_heard_time > 4.0f) ||
        r.awareness <= AWARE_BARELY)
        return no();
    if (GameClock < r.next_melee_time) return no();
    // An attack is already queued, so the bit is set but no second goal is placed.
    if (r.next_anim_state == 6 || r.next_anim_state == 8) {
        r.state_bits |= AISB_MELEE;
        return false;
    }
    if (!(r.flags & (AIF_MELEE1 | AIF_MELEE2))) return no();
    r.state_bits |= AISB_MELEE;
    // A dot product of 0.8 allows about 37 degrees off the robot's forward direction.
    if (!ai_MeleeInReach(robot) || vec_Dot(&robot->orient.f, &r.seen_direction) < 0.8f) return false;
    bool first;
    if ((r.flags & AIF_MELEE1) && !(r.flags & AIF_MELEE2))
        first = true;
    else if (!(r.flags & AIF_MELEE1))
        first = false;
    else
        first = rnd_Next() > 16383;
    uint8_t record[4] = {0, 0, 0, static_cast<uint8_t>(first ? 1 : 0)};
    return ai_PlaceGoal(robot, GOAL_MELEE, record, 100, 1.0f, 0, -1, 0) == 0;
}

// Lands the blow when a wind-up ends. It reads anim_state to tell which attack it was, so it must
// run before the new state is stored.
void ai_MeleeStrike(Object *robot) {
    AiRecord &r = *robot->ai;
    int attack = r.anim_state == 6 ? 0 : 1;
    float damage = r.melee_damage[attack];
    // The wait for the next attack starts whether or not this one connects.
    r.next_melee_time = GameClock + r.melee_latency[attack];
    Object *target = object_FromHandle(r.target);
    AiMeleeEventData data{target ? target->handle : -1, attack};
    // Scripts hear of the attack even on a miss, with target -1 if there is none; the contact
    // event needs a target within 5 units.
    ai_DeliverEvent(robot, AIE_MELEE_ATTACK, &data);
    if (!target || r.target_distance > 5.0f) return;
    ai_DeliverEvent(robot, AIE_MELEE_CONTACT, &data);
    // Damage of 1 or more hurts, and exactly 0 drains a player's energy. Values between do
    // neither.
    if (damage >= 1.0f) {
        PlayOnTarget(target, rnd_Next() < 16384 ? HIT_SOUND_A : HIT_SOUND_B);
        if (target->type == OBJ_PLAYER)
            damage_HitPlayer(target, robot, 3, damage, false, 255, true);
        else
            damage_HitObject(target, robot, 7, damage, false, 255);
    } else if (damage == 0) {
        PlayOnTarget(target, DRAIN_SOUND);
        if (target->type == OBJ_PLAYER && target->id < MAX_PLAYERS) {
            PlayerRecord &p = Players[target->id];
            float drain = (14 + rnd_Next() % 5) * ai_DifficultyScale(DIFF_DRAIN);
            // The drain, 14 to 18 times the difficulty scale, is capped at what is left: 16 from
            // an energy of 10 leaves 0.
            p.energy -= drain < p.energy ? drain : p.energy;
        }
    }
}
