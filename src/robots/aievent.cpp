/*
 * Receives events about objects, updates the AI's awareness, target and goals, and passes most of
 * them on to scripts. ai_DeliverEvent is the entry point: it filters by game mode and object
 * state, runs the built-in reaction, then calls SendToScripts. Shots and noises fan out to nearby
 * robots instead, and some reactions deliver further events through the same entry point. The rest
 * keeps the timers and range bits that other AI code reads, and sends the per-frame tick.
 */
#include "robots/aievent.h"

#include <cmath>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/trace.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/aifire.h"
#include "robots/launch.h"
#include "scriptapi.h"
#include "world/boa.h"
#include "world/fvi.h"

// Called before any filtering, so it also sees null objects and events that are then dropped.
void (*ai_EventRecorder)(Object *obj, int event, const void *record) = nullptr;
// When set, it takes the place of both the level and the object script calls in Dispatch.
uint8_t (*ai_ScriptDispatch)(int handle, ScriptEventData *data) = nullptr;

namespace {

constexpr float PLAYER_SHOT_NOISE = 60.0f;
// The search fills this list before non-AI objects are sorted out, so those use up places too.
constexpr int MAX_HEARERS = 50;
constexpr int SOUND_ALERT = 1;
constexpr int SOUND_PAIN = 3;

float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}

bool IsPlayerShip(const Object *obj) {
    return obj && obj->type == OBJ_PLAYER;
}
bool IsAi(const Object *obj) {
    return obj && obj->control_type == CT_AI && obj->ai;
}
// Bit n of the mask stands for event n. The range test comes first because shifting a 32-bit value
// by 32 or more is undefined.
bool MaskHas(const AiRecord &r, int event) {
    return event >= 0 && event < 32 && (r.event_mask >> event & 1u);
}
bool GoalEvent(int code) {
    return code == 9 || code == 10 || code == 11 || code == 18 || code == 19 || code == 25 || code == 26;
}

// A handle of -1 addresses the level script instead of an object.
uint8_t Dispatch(int handle, ScriptEventData *data) {
    if (ai_ScriptDispatch) return ai_ScriptDispatch(handle, data);
    if (handle == -1) return SimScript.raiseLevelEvent(EVT_AI_NOTIFY, data);
    return SimScript.raiseObjectEvent(handle, EVT_AI_NOTIFY, data);
}

// Script event 272 for an AI event; goal events go to the level script first.
bool SendToScripts(Object *obj, int code, int other, int slot, int notify, int extra, void *pointer) {
    ScriptEventData data{};
    data.u.ai.code = code;
    data.u.ai.other = other;
    data.u.ai.goal_slot = slot;
    data.u.ai.goal_id = notify;
    data.u.ai.attack = extra;
    data.pointer = pointer;
    if (GoalEvent(code)) {
        // The level script gets a copy, so its changes to the data don't reach the object's
        // script. Its result is ignored; just the object's answer is returned.
        ScriptEventData level = data;
        Dispatch(-1, &level);
    }
    return Dispatch(obj->handle, &data) != 0;
}

void PlayOwnSound(Object *obj, int sound, int flag) {
    GameSound.Start3dOnObjectWithPriority(sound, 2, obj->handle, 1.0f, 0, 0);
    if (multi_IsServer()) SimNet.sendObjectSound(sound, object_Slot(obj), flag);
    if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(sound, object_Slot(obj), 2, 0.5f);
}

void PainSound(Object *obj) {
    AiRecord &r = *obj->ai;
    int sound = r.sounds[SOUND_PAIN];
    // Pain is heard at most once in 5 s, and the clock moves just when a sound is played.
    if (sound <= 0 || !(GameClock - r.sound_times[SOUND_PAIN] > 5.0f)) return;
    PlayOwnSound(obj, sound, 2);
    r.sound_times[SOUND_PAIN] = GameClock;
}

// Turns the robot on its attacker and puts off the next target choice by 2 to 4.5 s, so the new
// target isn't replaced at once.
void SwitchTo(Object *obj, Object *attacker) {
    AiRecord &r = *obj->ai;
    r.flags |= AIF_CHOOSES_TARGETS;
    r.next_target_time = GameClock + 2.0f + 2.5f * Random01();
    ai_ChangeTarget(obj, attacker->handle);
}

void PlaceDodge(Object *robot, int weaponHandle, uint32_t flags) {
    // Counts the shot whether or not the dodge goal is accepted.
    robot->ai->history[0].shot_at++;
    ai_PlaceGoal(robot, GOAL_DODGE, &weaponHandle, 100, 1.0f, flags, -1, 0);
}

// Tells those concerned about a shot: the shooter's own script, then for a robot's shot just its
// target, and for a player's shot the AI robots whose rooms are visible from the player's.
void SpreadShot(Object *weapon, Object *shooter) {
    if (IsAi(shooter))
        SendToScripts(shooter, AIE_FIRED_SHOT, weapon->handle, 0, 0, weapon_ShotGunPoint(weapon), nullptr);
    if (IsPlayerShip(shooter)) {
        // Sent through ai_DeliverEvent so that it passes the same filters as other noises.
        AiNoiseRecord noise{1, PLAYER_SHOT_NOISE, 1.0f, 0.0f};
        ai_DeliverEvent(shooter, AIE_NOISE, &noise);
    }
    if (IsAi(shooter)) {
        Object *target = object_FromHandle(shooter->ai->target);
        if (IsAi(target) && (target->ai->flags & AIF_DODGE) && !ai_IsGuideBot(target) &&
            boa_RoomVisibleFrom(target->room, shooter->room)) {
            PlaceDodge(target, weapon->handle, 0);
            SendToScripts(target, AIE_WEAPON_FIRED, weapon->handle, 0, 0, 0, nullptr);
        }
        return;
    }
    if (!IsPlayerShip(shooter)) return;
    bool single = !multi_InGame();
    // Single player walks the list of active robots. Multiplayer walks the object slots, and the +
    // 1 is there because ObjectHighest is itself a valid index.
    int count = single ? AiActiveRobotCount : ObjectHighest + 1;
    for (int i = 0; i < count; i++) {
        int slot = single ? AiActiveRobots[i] : i;
        if (slot < 0 || slot >= MAX_OBJECTS) continue;
        Object *robot = &Objects[slot];
        if (!IsAi(robot) || !boa_RoomVisibleFrom(robot->room, shooter->room)) continue;
        AiRecord &r = *robot->ai;
        // The awareness test applies to single player alone. A dodge_chance of 0.25 passes for
        // random values below 8191.75.
        if (MaskHas(r, AIE_WEAPON_FIRED) && !(r.flags & AIF_DISABLED) && (r.flags & AIF_DODGE) &&
            (!single || r.awareness > AWARE_BARELY) &&
            static_cast<float>(rnd_Next()) < r.dodge_chance * 32767.0f) {
            Vector3 eye, toShooter;
            ai_EyeDirection(robot, &eye);
            // In multiplayer the stored direction need not point at this shooter, so it is worked
            // out from the positions.
            if (single) {
                toShooter = r.target_direction;
            } else {
                vec_Sub(&toShooter, &shooter->pos, &robot->pos);
                vec_Normalize(&toShooter);
            }
            // fov is compared as a cosine: a larger value means a narrower view.
            if (vec_Dot(&eye, &toShooter) >= r.fov) PlaceDodge(robot, weapon->handle, GF_DODGE_SPEED);
        }
        // The event and the alert go to each visible robot, including those that failed the dodge
        // tests.
        SendToScripts(robot, AIE_WEAPON_FIRED, weapon->handle, 0, 0, 0, nullptr);
        ai_BecomeAlert(robot, false);
    }
}

void SpreadNoise(Object *source, const AiNoiseRecord *noise) {
    if (!noise || !noise->spread) return;
    float radius = noise->radius;
    // A radius that isn't finite or is negative is dropped before it reaches the search.
    if (!std::isfinite(radius) || radius < 0) return;
    int16_t list[MAX_HEARERS];
    int n =
        fvi_ObjectsNearPoint(&source->pos, source->room, radius, list, MAX_HEARERS, false, true, true, false);
    for (int i = 0; i < n; i++) {
        Object *o = &Objects[list[i]];
        if (!IsAi(o)) continue;
        // Hearing scales the radius: 0.5 with a noise of 60 reaches 30 units. Values above 1 add
        // nothing, as the search itself stops at the radius.
        if (vec_Distance(&o->pos, &source->pos) < o->ai->hearing * radius) ai_BecomeAlert(o, false);
    }
}

// Decides whether a hit makes the robot flinch, cry out and turn on whoever fired. The attacker is
// the weapon's parent and may no longer exist.
void HitReaction(Object *obj, Object *weapon) {
    AiRecord &r = *obj->ai;
    r.history[0].hits_taken++;
    if (MaskHas(r, AIE_HIT_BY_WEAPON)) {
        r.awareness = AWARE_FULLY;
        // Just a remainder of 9 passes, one in ten. The state 12 requested here makes
        // ai_ApplyAnimState set flinch_until, which blocks the next flinch for a while.
        if (GameClock > r.flinch_until && rnd_Next() % 10 > 8 && (r.flags & AIF_FLINCH)) {
            uint8_t flinch = 12;
            ai_PlaceGoal(obj, GOAL_ANIM_STATE, &flinch, 100, 1.0f, 0, -1, 0);
        }
    }
    PainSound(obj);
    Object *attacker = object_FromHandle(weapon->parent_handle);
    if ((r.flags & AIF_PEACEFUL) && attacker) {
        // The peaceful flag is lifted so that the hostility test can answer without it. If the
        // attacker then counts as hostile, the robot stays unpeaceful; otherwise the flag returns.
        r.flags &= ~AIF_PEACEFUL;
        if (!ai_IsHostileTo(obj, attacker)) r.flags |= AIF_PEACEFUL;
    }
    bool hostile = ai_IsHostileTo(obj, attacker);
    float chance = Random01();
    if (!attacker || attacker == obj) return;
    bool switchTo;
    // The order matters. An attacker already targeting this robot is answered outright, and a
    // hostile one just if it is a player. For an alert robot with a live target, a roll of 0.85
    // switches and 0.5 doesn't. Non-hostile robots are judged by retaliate_kin_chance for the same
    // type and id, else by retaliate_chance.
    if (IsAi(attacker) && attacker->ai->target == obj->handle)
        switchTo = true;
    else if (hostile)
        switchTo = IsPlayerShip(attacker) &&
                   (r.awareness <= AWARE_BARELY || chance > 0.8f || !object_FromHandle(r.target));
    else if (IsAi(attacker) && attacker->id == obj->id && attacker->type == obj->type)
        switchTo = chance < r.retaliate_kin_chance;
    else if (IsAi(attacker))
        switchTo = chance < r.retaliate_chance;
    else
        switchTo = false;
    if (switchTo) SwitchTo(obj, attacker);
}

void BumpReaction(Object *obj, Object *other) {
    AiRecord &r = *obj->ai;
    if (ai_IsHostileTo(obj, other)) {
        // A robot that is barely aware turns at once; a more alert one does so for 51 to 99 out of
        // 0 to 99, just under half the time.
        if (r.awareness <= AWARE_BARELY || rnd_Next() % 100 > 50) SwitchTo(obj, other);
        if (MaskHas(r, AIE_BUMPED)) {
            r.awareness = AWARE_FULLY;
            ai_BecomeAlert(obj, false);
        }
    }
    PainSound(obj);
}

int HandleOf(const Object *obj) {
    return obj ? obj->handle : -1;
}

} // namespace

// Returns the script's answer for forwarded events, false for those dropped by the filters, and
// true for codes that aren't forwarded and for shots and noises. The type behind data depends on
// the event, so a caller must pass the matching one.
bool ai_DeliverEvent(Object *obj, int event, void *data) {
    trace_Record("ai_DeliverEvent");
    if (ai_EventRecorder) ai_EventRecorder(obj, event, data);
    if (!obj || obj->type == OBJ_NONE) return false;
    if (DemoState == DEMO_PLAYBACK || (multi_InGame() && NetIsClient)) return false;
    // A dormant object still accepts guide-bot commands, and nothing else.
    if (obj->type == OBJ_DORMANT && event != AIE_GUIDEBOT_COMMAND) return false;
    if (obj->control_type == CT_AI && obj->ai && (obj->ai->flags & AIF_DISABLED)) return false;
    if (event <= AIE_NONE || event == AIE_UNUSED_15 || event == AIE_UNUSED_17 || event >= AIE_FIRED_SHOT)
        return true;

    // Null for objects without AI, which skip the built-in reactions but can still have their
    // scripts told.
    AiRecord *r = IsAi(obj) ? obj->ai : nullptr;
    Object *other = nullptr;
    switch (event) {
    case AIE_SAW_TARGET:
        other = static_cast<Object *>(data);
        if (r && MaskHas(*r, event)) ai_BecomeAlert(obj, true);
        break;
    case AIE_FRAME_TICK:
        if (r && MaskHas(*r, event)) {
            // The tick raises the lowest awareness to AWARE_BARELY but doesn't lower a higher one.
            if (r->awareness < AWARE_BARELY) r->awareness = AWARE_BARELY;
            r->last_alert_time = GameClock;
        }
        break;
    case AIE_OWN_SHOT_HIT:
        other = static_cast<Object *>(data);
        if (r) {
            r->history[0].own_hits++;
            if (r->awareness < AWARE_NOTICED) r->awareness = AWARE_NOTICED;
            if (Object *target = object_FromHandle(r->target)) {
                // Hitting the target counts as seeing it, so its time and position are refreshed.
                r->last_seen_time = GameClock;
                ai_PredictTargetPosition(obj, target, &r->last_target_pos, r->lead_weapon_speed);
            }
        }
        break;
    case AIE_TARGET_LOST:
        // Here data points to an integer handle, not to an object as in the cases around it.
        return SendToScripts(obj, event, data ? *static_cast<int *>(data) : -1, 0, 0, 0, nullptr);
    case AIE_WEAPON_FIRED:
        // For this event obj is the weapon and data the shooter.
        if (data) SpreadShot(obj, static_cast<Object *>(data));
        return true;
    case AIE_NOISE:
        SpreadNoise(obj, static_cast<AiNoiseRecord *>(data));
        return true;
    case AIE_CLOSE_RANGE:
        other = static_cast<Object *>(data);
        break;
    case AIE_HIT_BY_WEAPON:
        other = static_cast<Object *>(data);
        if (r && other) HitReaction(obj, other);
        break;
    case AIE_GUIDEBOT_COMMAND:
        return SendToScripts(obj, event, -1, 0, 0, 0, data);
    case AIE_CONDITION_QUERY: {
        const AiGoalEventData *q = static_cast<const AiGoalEventData *>(data);
        return SendToScripts(obj, event, -1, q ? q->slot : 0, 0, q ? q->value : 0, nullptr);
    }
    case AIE_ANIM_ENDED:
        // The next state is entered before the script hears of the end, so the script finds the
        // new state in place.
        if (r && MaskHas(*r, event)) ai_ApplyAnimState(obj);
        break;
    case AIE_BUMPED:
        other = static_cast<Object *>(data);
        if (r && other) BumpReaction(obj, other);
        break;
    case AIE_MELEE_CONTACT:
    case AIE_MELEE_ATTACK: {
        const AiMeleeEventData *m = static_cast<const AiMeleeEventData *>(data);
        return SendToScripts(obj, event, m ? m->target : -1, 0, 0, m ? m->attack : 0, nullptr);
    }
    default:
        break;
    }
    if (GoalEvent(event)) {
        const AiGoalEventData *g = static_cast<const AiGoalEventData *>(data);
        int slot = g ? g->slot : 0;
        // The goal's notify id is looked up just for a valid slot of an AI object; otherwise -1 is
        // sent.
        int notify = r && slot >= 0 && slot < AI_MAX_GOALS ? r->goals[slot].notify_id : -1;
        return SendToScripts(obj, event, obj->handle, slot, notify, 0, nullptr);
    }
    return SendToScripts(obj, event, HandleOf(other), 0, 0, 0, nullptr);
}

// Raises awareness and refreshes the last contact with the target, as sight or as hearing. It
// doesn't pick a target itself.
bool ai_BecomeAlert(Object *obj, bool seen) {
    if (!IsAi(obj)) return false;
    AiRecord &r = *obj->ai;
    int alert = r.sounds[SOUND_ALERT];
    // Must come before the updates below, since it asks how long the target was out of sight and
    // whether the robot was unaware.
    if (seen && (GameClock - r.last_seen_time > 7.0f || r.awareness == 0) && alert > 0) {
        // Nine times in ten the cry is heard, if 7 s have passed since the last. The clock
        // restarts even when it stays silent.
        if (rnd_Next() % 10 != 0 && GameClock - r.sound_times[SOUND_ALERT] >= 7.0f)
            PlayOwnSound(obj, alert, 1);
        r.sound_times[SOUND_ALERT] = GameClock;
    }
    if (r.awareness < AWARE_NOTICED) r.awareness = AWARE_NOTICED;
    Object *target = object_FromHandle(r.target);
    if (!target) return false;
    if (seen)
        r.last_seen_time = GameClock;
    else
        r.last_heard_time = GameClock;
    return ai_PredictTargetPosition(obj, target, &r.last_target_pos, r.lead_weapon_speed);
}

// Uses two limits so that the state doesn't flicker at the edge: with a range of 20 it begins
// within 20.1 and ends beyond 30. Low awareness also ends it, unless the robot is set to think
// regardless.
bool ai_CloseRangeHysteresis(Object *obj, Object *other, float distance, float range, uint32_t *bits) {
    if (!IsAi(obj) || !bits) return false;
    const AiRecord &r = *obj->ai;
    bool always = (r.flags & AIF_ALWAYS_THINKS) != 0;
    if (*bits & AISB_CLOSE_RANGE) {
        if (distance <= 1.5f * range && (r.awareness > AWARE_BARELY || always)) return true;
        *bits &= ~AISB_CLOSE_RANGE;
        return false;
    }
    if (distance <= range + 0.1f && (r.awareness >= AWARE_BARELY || always)) {
        *bits |= AISB_CLOSE_RANGE;
        // The bit is already set, so the event goes out once per approach, not on each call.
        if (other) ai_DeliverEvent(obj, AIE_CLOSE_RANGE, other);
        return true;
    }
    return false;
}

// Refreshes the close-range bit for the current target and clears the melee bit, which
// ai_TryMeleeAttack sets again when an attack is possible.
void ai_TargetCloseRange(Object *obj) {
    if (!IsAi(obj)) return;
    AiRecord &r = *obj->ai;
    if (Object *target = object_FromHandle(r.target)) {
        ai_CloseRangeHysteresis(obj, target, r.seen_distance, r.circle_distance, &r.state_bits);
        r.state_bits &= ~AISB_MELEE;
    } else {
        r.state_bits &= ~(AISB_CLOSE_RANGE | AISB_MELEE);
    }
}

// Sends the frame tick: in multiplayer to each used slot with an AI record, and on the server side
// alone; in single player to the active robots. Disabled and dormant ones are then dropped by
// ai_DeliverEvent.
void ai_NotifyAllFrame() {
    trace_Record("ai_NotifyAllFrame");
    if (multi_InGame()) {
        if (NetIsClient) return;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE && Objects[i].ai)
                ai_DeliverEvent(&Objects[i], AIE_FRAME_TICK, nullptr);
        return;
    }
    for (int i = 0; i < AiActiveRobotCount; i++) {
        int slot = AiActiveRobots[i];
        if (slot >= 0 && slot < MAX_OBJECTS && Objects[slot].type != OBJ_NONE)
            ai_DeliverEvent(&Objects[slot], AIE_FRAME_TICK, nullptr);
    }
}
