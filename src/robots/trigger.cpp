/*
 * Turns a pressed, held or released trigger into shots, charge build-up or zoom, and keeps the
 * firing flags, sounds and view effects in step with it. weapon_HandlePlayerTrigger is the entry
 * for a frame: it checks energy and ammunition, then ordinary weapons go through FireSlot and
 * TakeCost while held, but charge and zoom weapons only on release. TriggerState::time_held drives
 * this: zero means idle, and its growth sets charge strength and zoom depth. The zoom globals
 * describe the local player's view, so the sight ray and zoom flags use PlayerObject.
 */
#include "robots/trigger.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/feedback/ivibe.h"
#include "objects/gameevent.h"
#include "core/clock.h"
#include "core/localization.h"
#include "core/trace.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "view/hud.h"
#include "net/netrecords.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/launch.h"
#include "robots/weapondraw.h"
#include "robots/weaponflight.h"
#include "world/fvi.h"

float PlayerFov = NORMAL_FOV;
float ZoomTimer = 0;
float PlayerTurnScale = 1.0f;
float ZoomDistance = 0;

namespace {
float LastOverchargeSound = -10.0f;
constexpr int OUT_OF_ENERGY = 243;
constexpr int OUT_OF_PRIMARY_AMMO = 244;
constexpr int OUT_OF_SECONDARY_AMMO = 245;
constexpr int NO_FLARE_ENERGY = 246;
constexpr int RENDER_EVENT = 2;

// Null unless obj is a player object whose id has a record, so callers need no other test before
// using the record.
PlayerRecord *PlayerOf(Object *obj) {
    return obj && obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS ? &Players[obj->id] : nullptr;
}
bool PermissableMulti() {
    return multi_InGame() && (Netgame->flags & NF_PERMISSABLE);
}
void RecordFlags(Object *obj) {
    if (DemoState == DEMO_RECORDING) SimDemo.putFireFlags(object_Slot(obj), obj->weapon_fire_flags);
}

// In a permissable game the shot is only reported, not discharged here. The step is read before
// the cycle advances, so the message names this shot's mask and not the next one's.
// weapon_AdvanceFireCycle works on PlayerObject, so obj has to be the local player on this path.
void FireSlot(Object *obj, const BatteryDef *bd, int slot, float scale) {
    if (PermissableMulti()) {
        BatteryState *s = weapon_BatteryState(obj, slot);
        SimNet.sendFireState(slot, s ? s->firing_step : 0, weapon_DamageScaleToByte(scale));
        weapon_AdvanceFireCycle(slot);
    } else {
        weapon_DischargeBattery(obj, bd, 0, slot, scale);
    }
}

// q is 2 for a quad battery, otherwise 1. Both stores stop at zero, which lets a primary use up
// its last rounds: 5 left with a usage of 3 and q of 2 gives 5 - 6, stored as 0.
void TakeCost(PlayerRecord &p, const BatteryDef *bd, int slot, int q) {
    p.energy -= bd->energy_usage * q;
    if (p.energy < 0) p.energy = 0;
    float ammo = p.ammo[slot] - bd->ammo_usage * q;
    p.ammo[slot] = static_cast<int16_t>(ammo > 0 ? ammo : 0);
    p.shots_fired++;
}

// The fire sound loops while the trigger is held; letting go ends it, or it would play on unowned.
void StopFireSound(TriggerState *state) {
    if (state->sound_handle != -1) GameSound.EndSound(state->sound_handle);
    state->sound_handle = -1;
}

// The event data arrives as raw bytes, so alpha is copied out rather than read through a cast
// pointer.
void TintCallback(int, void *data) {
    float alpha;
    std::memcpy(&alpha, data, sizeof alpha);
    weapon_DrawScreenTint(1.0f, 0.0f, 1.0f, alpha);
}
} // namespace

// Not pressed with t of 0 is a release or an idle frame. Not pressed with a t above 0 still counts
// as held and goes on to the firing code below.
void weapon_HandlePlayerTrigger(Object *obj, int kind, bool pressed, float t) {
    PlayerRecord *pp = PlayerOf(obj);
    if (!pp || kind < 0 || kind > 1) return;
    PlayerRecord &p = *pp;
    TriggerState &state = p.weapon[kind];
    int slot = state.slot;
    if (slot < 0 || slot >= MAX_WBS_PER_OBJ || p.ship < 0 || p.ship >= MAX_SHIPS) return;
    const ShipInfo &ship = Ships[p.ship];
    const BatteryDef *bd = &ship.static_wb[slot];
    BatteryState *bs = weapon_BatteryState(obj, slot);
    if (!bs) return;
    int q = (bs->flags & BSF_QUAD) ? 2 : 1;
    bool ready = weapon_BatteryCanShoot(obj, bd, slot);
    int mode = ship.fire_flags[slot];
    int player = obj->id;

    if (pressed) {
        // Without this a press of no measured length would leave time_held at 0, and the release
        // branch would take the trigger for idle.
        if (t == 0) t = 0.01f;
        if (kind == 1 && ready) {
            // With a guided weapon in flight the press lets it go instead of firing another. No
            // cost is taken, but last_fire_time is stamped just as weapon_AdvanceFireCycle does
            // for a shot.
            if (p.guided_weapon) {
                weapon_LetGoGuided(player);
                bs->last_fire_time = GameClock;
                return;
            }
            if (p.remote_weapon) {
                if (multi_InGame()) SimNet.sendDetonateRemote();
                weapon_DetonateRemote(player);
                bs->last_fire_time = GameClock;
                return;
            }
        }
    } else if (t == 0) {
        // Must come before the idle test: with time_held at 0 it reaches weapon_ZoomTimer, which
        // is how a lingering zoom runs out on the frames after the shot.
        if (mode & SFM_ZOOM) weapon_ZoomCharge(&state, false);
        if (state.time_held == 0) return;
        if ((mode & (SFM_CHARGE | SFM_ZOOM)) && ready) {
            // Charge adds to a base scale of 1: held for 2 seconds it fires at 3.0. A zoom weapon
            // fires at 1.0 however long it was held.
            FireSlot(obj, bd, slot, (mode & SFM_CHARGE) ? 1.0f + state.time_held : 1.0f);
            TakeCost(p, bd, slot, q);
            if (mode & SFM_ZOOM) ViewShakeAmount += 2 * ship.next_value;
        }
        if (!PermissableMulti() && ship.fire_flags_sound[slot] >= 0)
            GameSound.Start2d(ship.fire_flags_sound[slot], 0.5f, 0.0f);
        // Sets time_held back to 0, so the next released frame returns early and does not fire
        // again.
        weapon_StopBatteryFiring(obj, &state, bd);
        return;
    }

    // Stopping comes first, while the trigger still names the empty battery; the choice that
    // follows may change the slot. The -1 asks for the best usable weapon in the order list.
    if (bd->energy_usage > 0 && p.energy <= 0) {
        hud_AddMessage("%s", loc_StringById(OUT_OF_ENERGY));
        weapon_StopBatteryFiring(obj, &state, bd);
        weapon_ChooseAfterChange(kind, -1);
        return;
    }
    // A primary may fire with fewer rounds than a shot costs, a secondary may not: with a usage of
    // 1 on a quad battery, one round left is refused for a secondary.
    if (bd->ammo_usage > 0 && (p.ammo[slot] == 0 || (kind == 1 && p.ammo[slot] < bd->ammo_usage * q))) {
        hud_AddMessage("%s", loc_StringById(kind ? OUT_OF_SECONDARY_AMMO : OUT_OF_PRIMARY_AMMO));
        weapon_StopBatteryFiring(obj, &state, bd);
        weapon_ChooseAfterChange(kind, -1);
        return;
    }
    // time_held does not grow on these frames, so a charge only builds while the battery can
    // shoot.
    if (!ready) return;
    if (ship.firing_sound[slot] >= 0 && state.time_held == 0)
        state.sound_handle = GameSound.Start2d(ship.firing_sound[slot], 0.5f, 0.0f);
    if (bd->flags & WBF_SPRAY) obj->weapon_fire_flags |= WFF_SPRAY;
    if (mode & SFM_ZOOM)
        weapon_ZoomCharge(&state, false);
    else if (mode & SFM_CHARGE)
        weapon_ChargeEffects(obj, kind);
    // Only on the first frame, because weapon_StartFiringFlag sets the firing step to 0 and
    // repeating it would keep the cycle from advancing.
    if ((bd->flags & WBF_CONTINUOUS) && !(obj->weapon_fire_flags & WFF_CONTINUOUS))
        weapon_StartFiringFlag(obj, slot);
    if (!(mode & (SFM_CHARGE | SFM_ZOOM))) {
        FireSlot(obj, bd, slot, 1.0f);
        TakeCost(p, bd, slot, q);
    }
    // Added last, since the firing sound above starts only while time_held is still 0.
    state.time_held += t;
    RecordFlags(obj);
    ivibe_NoteWeapon(kind);
}

// The whole cost must be there, unlike the primary trigger, which only needs some energy. The quad
// factor, ammunition and the shot count play no part.
void weapon_LaunchFlare(Object *obj) {
    PlayerRecord *p = PlayerOf(obj);
    if (!p || p->ship < 0 || p->ship >= MAX_SHIPS) return;
    const BatteryDef *bd = &Ships[p->ship].static_wb[FLARE_SLOT];
    if (p->energy < bd->energy_usage) {
        hud_AddMessage("%s", loc_StringById(NO_FLARE_ENERGY));
        return;
    }
    if (obj != PlayerObject || !weapon_BatteryCanShoot(obj, bd, FLARE_SLOT)) return;
    FireSlot(obj, bd, FLARE_SLOT, 1.0f);
    p->energy -= bd->energy_usage;
    if (p->energy < 0) p->energy = 0;
}

// A gathered charge is dropped without firing. All fire flags of the object go, including those
// set by the other trigger.
void weapon_ReleaseTrigger(Object *obj, int kind) {
    trace_Record("weapon_ReleaseTrigger");
    PlayerRecord *p = PlayerOf(obj);
    if (!p || kind < 0 || kind > 1) return;
    if (obj->weapon_fire_flags & WFF_CONTINUOUS) weapon_StopFiringFlag(obj);
    TriggerState &t = p->weapon[kind];
    t.time_held = 0;
    obj->weapon_fire_flags = 0;
    RecordFlags(obj);
    int slot = t.slot;
    if (obj == PlayerObject && p->ship >= 0 && p->ship < MAX_SHIPS && slot >= 0 && slot < MAX_WBS_PER_OBJ &&
        (Ships[p->ship].fire_flags[slot] & SFM_ZOOM)) {
        // time_held is already 0, so this restores the normal view and turn rate. keep must be
        // true: otherwise weapon_ZoomTimer could set the zoomed view again while its timer still
        // runs.
        weapon_ZoomCharge(&t, true);
        ZoomTimer = 0;
        p->flags &= ~PF_ZOOMED;
    }
    StopFireSound(&t);
}

// state and bd may be null, and their part is then skipped. The spray flag is cleared only for a
// spray battery.
void weapon_StopBatteryFiring(Object *obj, TriggerState *state, const BatteryDef *bd) {
    if (!obj) return;
    if (obj->weapon_fire_flags & WFF_CONTINUOUS) weapon_StopFiringFlag(obj);
    if (bd && (bd->flags & WBF_SPRAY)) obj->weapon_fire_flags &= ~WFF_SPRAY;
    if (state) {
        StopFireSound(state);
        state->time_held = 0;
    }
    RecordFlags(obj);
}

void weapon_StartFiringFlag(Object *obj, int battery) {
    obj->weapon_fire_flags |= WFF_CONTINUOUS;
    if (BatteryState *s = weapon_BatteryState(obj, battery)) s->firing_step = 0;
    RecordFlags(obj);
}

void weapon_StopFiringFlag(Object *obj) {
    obj->weapon_fire_flags &= ~WFF_CONTINUOUS;
    RecordFlags(obj);
}

// Steps through the masks and wraps: with num_masks 3 the steps run 0, 1, 2, 0.
void weapon_AdvanceFireCycle(int battery) {
    Object *obj = PlayerObject;
    PlayerRecord *p = PlayerOf(obj);
    BatteryState *s = weapon_BatteryState(obj, battery);
    if (!p || !s || p->ship < 0 || p->ship >= MAX_SHIPS) return;
    const BatteryDef &bd = Ships[p->ship].static_wb[battery];
    p->last_fire_time = s->last_fire_time = GameClock;
    int next = s->firing_step + 1;
    if (next >= bd.num_masks || next >= MAX_WB_FIRING_MASKS) next = 0;
    s->firing_step = static_cast<uint8_t>(next);
}

// Under half a second there is no zoom, then the view narrows evenly until one second: at 0.75, c
// is 0.5 and the view 0.5 * 72 + 0.5 * 18 = 45 degrees. Beyond that each call also rearms the
// linger timer and casts the sight ray.
void weapon_ZoomCharge(TriggerState *state, bool keep) {
    float h = state->time_held;
    PlayerRecord *p = PlayerOf(PlayerObject);
    if (h < 0.5f) {
        PlayerTurnScale = 1.0f;
        PlayerFov = NORMAL_FOV;
        if (!keep) weapon_ZoomTimer();
    } else if (h <= 1.0f) {
        PlayerTurnScale = 0.3f;
        float c = (h - 0.5f) * 2;
        PlayerFov = (1 - c) * NORMAL_FOV + c * ZOOMED_FOV;
    } else {
        PlayerTurnScale = 0.3f;
        PlayerFov = ZOOMED_FOV;
        ZoomTimer = 0.25f;
        if (!p || !PlayerObject) return;
        p->flags |= PF_ZOOMED;
        // Cleared before each cast, so the flag holds only while the ray currently meets a robot,
        // a player or a building with AI.
        p->flags &= ~PF_ZOOM_TARGET;
        Vector3 end;
        vec_ScaleAdd(&end, &PlayerObject->pos, &PlayerObject->orient.f, 5000.0f);
        CastQuery q = fvi_Query(&PlayerObject->pos, &end, PlayerObject->room, 0.0001f,
                                object_Slot(PlayerObject), nullptr, 0x100009);
        CastResult hit;
        int kind = fvi_Cast(&q, &hit);
        ZoomDistance = vec_Distance(&PlayerObject->pos, &hit.hit_point);
        if ((kind == HIT_OBJECT || kind == HIT_MODEL_FACE) && hit.hit_object[0] >= 0 &&
            hit.hit_object[0] < MAX_OBJECTS) {
            const Object &o = Objects[hit.hit_object[0]];
            if (o.type == OBJ_ROBOT || o.type == OBJ_PLAYER || (o.type == OBJ_BUILDING && o.ai))
                p->flags |= PF_ZOOM_TARGET;
        }
    }
}

void weapon_ZoomTimer() {
    if (ZoomTimer > 0) {
        // Overrides the normal view that weapon_ZoomCharge has just set, so the timer call must
        // follow that assignment.
        PlayerFov = ZOOMED_FOV;
        ZoomTimer -= FrameDuration;
        if (ZoomTimer < 0) {
            ZoomTimer = 0;
            PlayerFov = NORMAL_FOV;
            if (PlayerRecord *p = PlayerOf(PlayerObject)) p->flags &= ~PF_ZOOMED;
        }
    }
}

// Shaking begins above 0.3 seconds of charge and is full at 3: k runs from 0 at c = 0.1 to 0.9 *
// 1.1111, about 1, at c = 1. A draw of 2 gives no push on that axis.
void weapon_ChargeEffects(Object *obj, int kind) {
    PlayerRecord *p = PlayerOf(obj);
    if (!p || kind < 0 || kind > 1) return;
    float c = p->weapon[kind].time_held / 3.0f;
    if (c > 0.1f) {
        float k = ((c < 1 ? c : 1) - 0.1f) * 1.1111f;
        int r1 = rnd_Next() % 5, r2 = rnd_Next() % 5;
        vec_ScaleAdd(&obj->phys.velocity, &obj->phys.velocity, &obj->orient.r,
                     (r1 - 2) * FrameDuration * k * 175);
        vec_ScaleAdd(&obj->phys.velocity, &obj->phys.velocity, &obj->orient.u,
                     (r2 - 2) * FrameDuration * k * 175);
        if (c > 1) {
            // Past 3 seconds the charge hurts its owner, tied to the vertical jolt: r2 of 4 gives
            // 0.25, r2 of 2 gives none.
            float damage = std::abs(r2 - 2) * 0.125f;
            bool audible = GameClock - LastOverchargeSound >= 0.5f;
            if (audible) LastOverchargeSound = GameClock;
            if (multi_InGame() && NetIsClient) {
                // The server decides a client's damage: it is sent with the next report.
                ClientSelfDamage += damage;
                ClientSelfDamageType = DT_WALL;
                if (audible) damage_PlayHitSound(obj, DT_WALL);
            } else {
                damage_HitPlayer(obj, obj, DT_WALL, damage, false, WEAPON_NONE, audible);
            }
            c = 1;
        }
    }
    // The tint deepens with the charge up to 0.25; at 1.5 seconds it is 0.125.
    float alpha = (c < 1 ? c : 1) * 0.25f;
    gameevent_Create(RENDER_EVENT, -1, 0, &alpha, sizeof alpha, TintCallback, -1);
}
