/*
 * Runs a shot from launch to its end: thrust, smoke, particles and growth per frame, homing, the
 * hits of continuous beams, and the explosions, child shots and robots it leaves behind.
 * weapon_FrameEffects burns the thrust and, while it lasts, has a target found and steers toward
 * it. The target is kept as a handle in the shot, where the beam drawing also reads it, so a beam
 * must be updated before it is drawn. weapon_Detonate picks the ending by the weapon's flags but
 * leaves removal to its caller. In network games some results, such as shield drain and spawned
 * robots, are decided by the server alone.
 */
#include "robots/weaponflight.h"

#include <cmath>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "gamedata/model/polymodel.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "core/math/fixangle.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "net/multi.h"
#include "objects/collide.h"
#include "objects/fireball.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "world/boa.h"
#include "world/fvi.h"

// Detail switch for smoke and particles here; in the drawing code it also sets the number of beam
// segments and how models are drawn.
bool DetailWeaponCoronas = true;

namespace {
constexpr float PARENT_IGNORE_TIME = 3.0f;
constexpr float HOMING_START = 0.1f;
constexpr float KEEP_CLOSE = 15.0f;
constexpr float LOSE_DISTANCE = 500.0f;
constexpr float SEARCH_INTERVAL = 0.2f;
// Must stay longer than SEARCH_INTERVAL: weapon_FrameEffects sets the check time back by this much
// and relies on the search then being due.
constexpr float RECHECK_INTERVAL = 0.25f;
constexpr float LEAD_TIME = 0.1f;
constexpr float COAST_DRAG = 0.005f;
constexpr float BEAM_REACH = 50.0f;
// Cosine of the half angle, about 37 degrees, within which a homing beam picks targets.
constexpr float BEAM_CONE = 0.8f;
// The beam's owner gains a tenth of the shields its target loses, up to DRAIN_CAP.
constexpr float DRAIN_SHARE = 0.1f;
constexpr float DRAIN_CAP = 100.0f;
constexpr int CHAFF_DEFINITION = 1;
// 4096 of 65536 units, which is 22.5 degrees off the shot's axis.
constexpr int CHILD_CONE = 4096;
constexpr float CHILD_TARGET_REACH = 250.0f;
constexpr int DRAIN_EVENT = 1296;

const WeaponDef *Def(const Object *w) {
    return w->id < MAX_WEAPONS ? &Weapons[w->id] : nullptr;
}

// Packs five bits per channel with red highest, clamping out-of-range input: (1, 0.5, 0) gives 31,
// 15, 0 and so 32224.
uint16_t Color15(float r, float g, float b) {
    auto c = [](float v) {
        int k = static_cast<int>(v * 31.0f);
        return k < 0 ? 0 : k > 31 ? 31 : k;
    };
    return static_cast<uint16_t>(c(r) << 10 | c(g) << 5 | c(b));
}

// Buildings count only when they have AI; robots and players always do.
bool Targetable(const Object *o) {
    return o->type == OBJ_ROBOT || o->type == OBJ_PLAYER || (o->type == OBJ_BUILDING && o->ai);
}

bool Cloaked(const Object *o) {
    return o->effect && (o->effect->flags & EF_CLOAKED);
}

bool RoomVisible(int from, int to) {
    return boa_RoomVisibleFrom(from, to);
}

// Distance between the centres less both sizes, and the unit direction toward the other.
float Gap(const Object *from, const Object *to, Vector3 *dir) {
    // Surface-to-surface distance: centres 30 apart with sizes 5 and 4 give 21. It turns negative
    // when the two overlap, which the nearness tests below accept as very close.
    float d = vec_UnitDelta(dir, &to->pos, &from->pos);
    return d - from->size - to->size;
}

bool ClearLine(const Object *from, const Object *to, int flags) {
    CastQuery q = fvi_Query(&from->pos, &to->pos, from->room, 0.0f, object_Slot(from), nullptr, flags);
    CastResult hit;
    int kind = fvi_Cast(&q, &hit);
    // Clear when the ray meets nothing or meets the target itself first. The starting object's
    // slot goes into the query so that the ray does not stop on it.
    return kind == HIT_NONE || (kind == HIT_OBJECT && hit.hit_object[0] == object_Slot(to));
}

bool IsChaff(const Object *o) {
    return (o->type == OBJ_ROBOT || o->type == OBJ_CLUTTER) && o->id == CHAFF_DEFINITION;
}

bool ChaffTaken(const Object *chaff) {
    if (!multi_InGame()) return rnd_Next() < 8191;
    int slot = object_Slot(chaff);
    // The decision rests on the server's slot number, so machines agree without a message: server
    // slot 8 is taken everywhere, whatever local slot the object has on a client. A client looks
    // the server slot up in the map and answers no when there is none.
    if (!NetIsClient) return slot % 4 == 0;
    for (int s = 0; s < MAX_OBJECTS; s++)
        if (ServerObjectMap[s] == slot) return s % 4 == 0;
    return false;
}

void LockWarning(Object *w, const Object *target, float d) {
    if (target != PlayerObject || !PlayerObject || PlayerObject->id >= MAX_PLAYERS) return;
    float g, volume;
    // The nearer the missile, the quicker and louder the warning. At distance 100 it repeats after
    // 0.4 s at volume 0.8; beyond 250 after 1 s at 0.5; below 12.5 after 0.05 s at full volume.
    if (d > 250) {
        g = 1.0f;
        volume = 0.5f;
    } else {
        g = d * 0.004f;
        volume = (2 - g) / 2;
        if (g < 0.05f) {
            g = 0.05f;
            volume = 1.0f;
        }
    }
    PlayerRecord &p = Players[PlayerObject->id];
    const WeaponDef *def = Def(w);
    if (!def || (def->flags & WF_NO_LOCK_WARNING) || (w->phys.flags & PHYS_GUIDED)) return;
    // The time is kept per player and not per missile, so several missiles share one warning
    // rhythm. The ray test comes after this check and is cast only when a sound is due.
    if (!(p.lock_warning_time + g < GameClock)) return;
    if (!ClearLine(w, target, 0x6001)) return;
    int sound = sound_LookupSound("Missle lock");
    if (sound >= 0) GameSound.Start2d(sound, volume, 0.0f);
    p.lock_warning_time = GameClock;
}

void LaunchChild(Object *w, int child, const Vector3 &pos, const Vector3 &dir) {
    weapon_LaunchShot(&pos, &dir, w, child);
}

int ChildWeapon(const WeaponDef &d) {
    int child = d.spawn_handle;
    // alternate_chance is a percentage: 30 accepts draws 0 to 29. Both spawning methods call this
    // once, so all children of one shot are of the same kind.
    if (d.alternate_spawn_handle >= 0 && d.alternate_chance > 0 && (rnd_Next() % 100) < d.alternate_chance)
        child = d.alternate_spawn_handle;
    return child;
}
} // namespace

void weapon_FrameEffects(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    float age = GameClock - w->creation_time;
    // From here on the shot no longer skips its owner in collisions.
    if (age > PARENT_IGNORE_TIME) w->phys.flags &= ~PHYS_SKIPS_PARENT;

    if ((w->phys.flags & PHYS_THRUST_DRIVEN) && weapon_ThrustLeft(w) >= 0) {
        weapon_SetThrustLeft(w, weapon_ThrustLeft(w) - FrameDuration);
        // The shot flies straight for its first tenth of a second, and a shot under a player's
        // guidance does not home. Homing also ends with the thrust, since it sits inside this
        // block.
        if (age > HOMING_START && (w->phys.flags & PHYS_HOMING) && !(w->phys.flags & PHYS_GUIDED)) {
            // Setting the time back serves both timers in weapon_FindHomingTarget. At clock 10 it
            // becomes 9.75: adding 0.25 still reaches 10, so a tracked target is kept without a
            // new ray, while adding 0.2 gives 9.95, so a lost one is searched for at once.
            weapon_SetLastTargetCheck(w, GameClock - RECHECK_INTERVAL);
            weapon_HomeOnTarget(w);
        }
        // Burnt out: the shot coasts with little drag and starts to fall. Leftover thrust or
        // torque would keep pushing it, so both are cleared.
        if (weapon_ThrustLeft(w) <= 0) {
            w->phys.flags &= ~PHYS_THRUST_DRIVEN;
            w->phys.thrust = w->phys.torque = {0, 0, 0};
            w->phys.drag = w->phys.angular_drag = COAST_DRAG;
            w->phys.flags |= PHYS_GRAVITY;
        }
    }

    if ((d->flags & WF_SMOKE) && DetailWeaponCoronas) {
        if (d->flags & WF_RIBBON) {
            Vector3 tail;
            vec_ScaleAdd(&tail, &w->pos, &w->orient.f, -w->size / 2);
            int e = viseffect_New(1, VIS_FADING_BEAM, w->room, &tail);
            if (e >= 0) {
                VisEffect &v = VisEffects[e];
                v.custom_handle = static_cast<int16_t>(d->smoke_handle);
                // The ribbon piece runs from the new tail back to the tail stored last time, which
                // joins the pieces without gaps.
                v.end = weapon_TailPosition(w);
                v.lifetime = v.life_left = 1.0f;
                v.width = 4;
                v.light_color = Color15(d->light.red_light1, d->light.green_light1, d->light.blue_light1);
                // Stored only when an effect was made; after a failure the next piece starts at
                // the old tail and bridges the gap.
                weapon_SetTailPosition(w, tail);
            }
        } else {
            Vector3 step;
            vec_Scale(&step, &w->phys.velocity, FrameDuration);
            // One puff for a short step, two for a longer one: a step of 0.1 gives floor(1.9) = 1,
            // and 0.2 gives floor(2.3) = 2. The result is at least 1, so the divisions by n below
            // hold.
            int n = static_cast<int>(std::floor(vec_FastMagnitude(&step) * 4 + 1.5f));
            if (n > 2) n = 2;
            Vector3 at;
            vec_ScaleAdd(&at, &w->pos, &w->orient.f, -w->size);
            for (int i = 0; i < n; i++) {
                int e = fireball_Spawn(&at, VIS_TEXTURE_PUFF, w->room, false);
                if (e >= 0) {
                    VisEffect &v = VisEffects[e];
                    v.custom_handle = static_cast<int16_t>(d->smoke_handle);
                    // A puff laid further back along the frame's path is made older to match: the
                    // second of two by half a frame.
                    v.creation_time -= FrameDuration * i / n;
                    if (d->flags & WF_SMOKE_FLAG) v.flags |= VF_REVERSE;
                }
                vec_ScaleAdd(&at, &at, &step, -1.0f / n);
            }
        }
    }

    // particle_count is a rate per second: 20 means one particle every 0.05 s, though at most one
    // per frame. Testing it first also keeps the division from meeting 0.
    if (d->particle_count && d->particle_handle >= 0 && DetailWeaponCoronas &&
        GameClock - weapon_LastParticleTime(w) > 1.0f / d->particle_count) {
        Vector3 at;
        vec_ScaleAdd(&at, &w->pos, &w->orient.f, -w->size);
        viseffect_SprayWeaponParticles(1, &at, w->room, d->particle_handle, d->particle_size,
                                       d->particle_life);
        weapon_SetLastParticleTime(w, GameClock);
    }

    if (d->flags & WF_GROWS) {
        float base = (d->flags & WF_SECOND_SIZE) ? d->alternate_size : d->size;
        // A lifetime of 0 would divide by nothing: no growth.
        w->size = d->life_time > 0 ? base * (1 + 8 * age / d->life_time) : base;
    }
}

void weapon_HomeOnTarget(Object *w) {
    // Cleared first because weapon_SteerToTarget leaves the shot alone when there is no target;
    // the old torque would otherwise go on turning it.
    w->phys.torque = {0, 0, 0};
    weapon_SteerToTarget(w, weapon_FindHomingTarget(w));
}

// Keeps the tracked target while it stays in the cone, in range and in sight; otherwise forgets it
// and searches the object list. The choice is stored in the shot as a handle, and null means no
// target this time.
Object *weapon_FindHomingTarget(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return nullptr;
    Object *owner = object_FromHandle(w->parent_handle);
    // A shot whose owner is gone stands in for it, so the hostility test still has a side to
    // compare.
    if (!owner) owner = w;
    Object *target = object_FromHandle(weapon_ShotTarget(w));
    // A tracked target that turns cloaked is lost, as a new search would pass it over.
    if (target && Cloaked(target)) target = nullptr;
    if (target) {
        Vector3 u;
        float dist = Gap(w, target, &u);
        bool keep = false;
        if (vec_Dot(&u, &w->orient.f) > d->homing_fov) {
            LockWarning(w, target, dist);
            // Within 15 units neither room visibility nor a ray is asked for.
            if (dist < KEEP_CLOSE) {
                keep = true;
            } else if (dist < LOSE_DISTANCE && RoomVisible(w->room, target->room)) {
                if (weapon_LastTargetCheck(w) + RECHECK_INTERVAL >= GameClock) {
                    keep = true;
                } else {
                    // The new time is set before the ray is judged, so when the ray fails, the
                    // search below waits a further 0.2 s.
                    weapon_SetLastTargetCheck(w, GameClock);
                    keep = ClearLine(w, target, 0x6001);
                }
            }
        }
        if (keep) return target;
        weapon_SetShotTarget(w, OBJECT_HANDLE_NONE);
    } else if (weapon_ShotTarget(w) != OBJECT_HANDLE_NONE) {
        weapon_SetShotTarget(w, OBJECT_HANDLE_NONE);
    }

    if (weapon_LastTargetCheck(w) + SEARCH_INTERVAL >= GameClock) return nullptr;
    weapon_SetLastTargetCheck(w, GameClock);
    // Sides are compared between topmost parents, so an object attached to another counts with its
    // owner.
    Object *ownerRoot = object_GetRootParent(owner);
    Object *best = nullptr;
    float bestDot = -1.0f;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object *c = &Objects[i];
        if (c->type == OBJ_NONE || !RoomVisible(w->room, c->room)) continue;
        if (c == owner || !Targetable(c) || Cloaked(c)) continue;
        if (!ai_IsHostileTo(ownerRoot, object_GetRootParent(c))) continue;
        Vector3 u;
        float dist = Gap(w, c, &u);
        float dot = vec_Dot(&u, &w->orient.f);
        if (!(dot > d->homing_fov)) continue;
        // A decoy that works ends the search at once, even over a better aligned target already
        // found; one that fails is passed over.
        if (IsChaff(c)) {
            if (ChaffTaken(c)) {
                best = c;
                break;
            }
            continue;
        }
        // The first object this close in slot order wins outright, without a ray test.
        if (dist < KEEP_CLOSE) {
            best = c;
            break;
        }
        // Farther away, the best aligned candidate wins, not the nearest. The ray comes last
        // because it is the costliest test.
        if (dist < LOSE_DISTANCE && dot > bestDot && ClearLine(w, c, 0x6005)) {
            best = c;
            bestDot = dot;
        }
    }
    if (best) weapon_SetShotTarget(w, best->handle);
    return best;
}

// Turns the shot toward a point slightly ahead of the target, by torque when it has angular drag
// and directly otherwise. A null shot or target changes nothing.
void weapon_SteerToTarget(Object *w, Object *target) {
    if (!w || !target) return;
    Vector3 aim = target->pos;
    // Aims where a moving target will be in 0.1 s: at speed 50, 5 units ahead.
    if (target->movement_type == MT_PHYSICS || target->movement_type == MT_WALKING)
        vec_ScaleAdd(&aim, &aim, &target->phys.velocity, LEAD_TIME);
    Vector3 v;
    vec_Sub(&v, &aim, &w->pos);
    Object *parent = object_FromHandle(w->parent_handle);
    bool player = parent && parent->type == OBJ_PLAYER;
    // Players' shots turn at full strength; the difficulty setting scales those of other owners.
    float turn = player ? 1.0f : ai_DifficultyScale(DIFF_HOMING_TURN);
    PhysicsInfo &p = w->phys;
    if (p.angular_drag > 0) {
        // Full torque toward whichever side the target is on, with no easing near the centre;
        // angular drag damps the swing. Pitch has the opposite sign, as negative x raises the
        // nose.
        p.torque.y = vec_Dot(&w->orient.r, &v) > 0 ? p.max_torque : -p.max_torque;
        p.torque.x = vec_Dot(&w->orient.u, &v) > 0 ? -p.max_torque : p.max_torque;
        p.torque.z = 0;
        vec_Scale(&p.torque, &p.torque, turn);
        return;
    }
    // The aim point lies on the shot itself, so there is no direction to turn to.
    if (vec_Normalize(&v) == 0) return;
    ai_TurnTowardDirection(w, &v, p.max_torque * turn);
    // A drag of 0 would give no speed: the shot keeps its speed along the new forward.
    float speed = p.drag > 0 ? p.max_thrust / p.drag : vec_Magnitude(&p.velocity);
    // The velocity is replaced whole, which drops any sideways drift. With drag the speed is the
    // one where thrust and drag balance: thrust 100 and drag 2 give 50.
    vec_Scale(&p.velocity, &w->orient.f, speed);
    vec_Scale(&p.thrust, &w->orient.f, p.max_thrust);
}

void weapon_UpdateContinuousBeam(Object *beam) {
    if (!beam) return;
    // The beam is moved to the point it strikes so that the collision handlers see it there; both
    // branches below must put it back.
    Vector3 home = beam->pos;
    Object *target = nullptr;
    // A homing beam takes the nearest target in its cone. One that does not home, or finds none,
    // is traced straight ahead instead.
    if (beam->phys.flags & PHYS_HOMING) {
        float bestDist = 0;
        for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
            Object *c = &Objects[i];
            if (c == beam || c->type == OBJ_NONE || c->render_type == RT_NONE || (c->flags & OF_DEAD))
                continue;
            if (!Targetable(c)) continue;
            if (c->type == OBJ_ROBOT && (c->id == 0 || c->id == 2)) continue;
            if (weapon_IgnoresCollision(object_Slot(beam), i)) continue;
            Vector3 dir;
            vec_Sub(&dir, &c->pos, &beam->pos);
            vec_FastNormalize(&dir);
            if (vec_Dot(&dir, &beam->orient.f) < BEAM_CONE) continue;
            float dist;
            // Animated models are measured from the centre and radius of their animation sphere,
            // which can lie away from the object's position.
            if ((c->flags & OF_POLYGON_MODEL) && c->type != OBJ_WEAPON && c->type != OBJ_POWERUP &&
                c->type != OBJ_DEBRIS) {
                Vector3 centre;
                vec_Add(&centre, &c->pos, &c->anim_sphere_offset);
                const PolyModel *pm = polymodel_Get(c->rend.pm.model_num);
                dist = vec_FastDistance(&beam->pos, &centre) - (pm ? pm->anim_radius : c->size);
            } else {
                dist = vec_FastDistance(&beam->pos, &c->pos) - c->size;
            }
            // Touching and overlapping objects count as equally near; the <= below then lets the
            // later slot win.
            if (dist < 0) dist = 0;
            if (dist > BEAM_REACH) continue;
            if (!target || dist <= bestDist) {
                target = c;
                bestDist = dist;
            }
        }
    }
    if (target) {
        // The glow is left off the object the viewer looks from.
        if (target->effect && target != ViewerObject) {
            target->effect->flags |= EF_HIT_EFFECT;
            target->effect->hit_value = 1.0f;
            target->effect->hit_time = 0.03f;
        }
        weapon_SetShotTarget(beam, target->handle);
        // Read before the collision applies its damage, because the owner's gain comes from the
        // difference.
        float before = target->shields;
        beam->pos = target->pos;
        // A picked target has no surface hit, so a plain upward normal is passed.
        Vector3 up{0, 1, 0};
        collide_ObjectPair(beam, target, &target->pos, &up);
        beam->pos = home;
        Object *parent = object_FromHandle(beam->parent_handle);
        if (parent && parent->shields < DRAIN_CAP) {
            float gain = (before - target->shields) * DRAIN_SHARE;
            // Cuts the gain at the cap: a target losing 30 gives 3, but an owner at 98 receives 2.
            if (parent->shields + gain > DRAIN_CAP) gain = DRAIN_CAP - parent->shields;
            if (gain > 0 && std::isfinite(gain)) {
                if (!multi_InGame()) {
                    parent->shields += gain;
                } else if (!NetIsClient) {
                    parent->shields += gain;
                    multi_CallGameEvent(DRAIN_EVENT, parent->handle, -1, gain);
                }
            }
        }
    } else {
        weapon_SetShotTarget(beam, OBJECT_HANDLE_NONE);
        Vector3 end;
        vec_ScaleAdd(&end, &beam->pos, &beam->orient.f, BEAM_REACH);
        CastQuery q = fvi_Query(&beam->pos, &end, beam->room, 0.0001f, object_Slot(beam), nullptr, 0x100009);
        CastResult hit;
        int kind = fvi_Cast(&q, &hit);
        if (kind == HIT_WALL || kind == HIT_TERRAIN) {
            beam->pos = hit.hit_point;
            collide_HitWall(beam, 0, hit.hit_room[0], hit.hit_face[0], &hit.hit_point,
                            &hit.hit_wall_normal[0], 1.0f);
        } else if ((kind == HIT_OBJECT || kind == HIT_MODEL_FACE) && hit.hit_object[0] >= 0 &&
                   hit.hit_object[0] < MAX_OBJECTS) {
            collide_ObjectPair(beam, &Objects[hit.hit_object[0]], &hit.hit_point, &hit.hit_wall_normal[0],
                               &hit);
        }
        beam->pos = home;
    }
    // The handlers never remove a beam: it ends when drawn.
    beam->flags &= ~OF_DEAD;
}

// Starts the blast and, by the weapon's flags, lightning, then shows one of three pictures: a
// ring, the weapon's own explosion image, or a stock small explosion. Normal, hit point and hit
// object may be null. Beams leave nothing.
void weapon_SpawnExplosionVisual(Object *w, const Vector3 *normal, const Vector3 *hitPoint,
                                 Object *hitObject) {
    const WeaponDef *d = Def(w);
    if (!d || (d->flags & WF_BEAM)) return;
    fireball_StartBlast(w, w->parent_handle);
    // The exact hit point is used only by weapons with WF_IMPACT_AT_HIT; others explode at their
    // own centre.
    Vector3 pos = hitPoint && (d->flags & WF_IMPACT_AT_HIT) ? *hitPoint : w->pos;
    Vector3 dir = normal ? *normal : w->orient.f;
    if (d->flags & WF_LIGHTNING)
        fireball_CreateLightningObject(&w->pos, w->room, d->lightning_values[0], d->lightning_values[1],
                                       w->parent_handle);
    // A hit on the viewer's own object shows no picture unless the weapon has this flag. Blast and
    // lightning have already been started and still count.
    if (hitObject && hitObject == ViewerObject && !(d->flags & WF_TIMEOUT_EXPLODES)) return;
    uint16_t color = static_cast<uint16_t>(
        0x8000 | Color15(d->light.red_light2, d->light.green_light2, d->light.blue_light2));
    int e;
    bool kind11 = false;
    if (d->flags & WF_BLAST_RING) {
        e = viseffect_New(1, VIS_BLAST_RING, w->room, &pos);
        if (e >= 0)
            VisEffects[e].custom_handle =
                static_cast<int16_t>(gametexture_CurrentBitmap(d->explode_image_handle, 0, 0));
    } else if (d->explode_image_handle > 0) {
        e = viseffect_New(1, VIS_TEXTURE_EXPLOSION, w->room, &pos);
        if (e >= 0) VisEffects[e].custom_handle = static_cast<int16_t>(d->explode_image_handle);
        kind11 = true;
    } else {
        // Reached when the image handle is 0 or less. The stock explosion keeps its own size, life
        // and colour, hence the return before the weapon's values are applied.
        e = fireball_Spawn(&pos, fireball_RandomSmallExplosion(), w->room, false);
        if (e >= 0 && (d->flags & WF_IMPACT_AT_HIT)) {
            VisEffects[e].flags |= VF_ORIENTED;
            VisEffects[e].end = dir;
            if (d->flags & WF_EXPLOSION_FLAG) VisEffects[e].flags |= VF_RAMP;
        }
        return;
    }
    // No effect was available; the index must not be used below.
    if (e < 0) return;
    VisEffect &v = VisEffects[e];
    v.size = d->explode_size;
    v.lifetime = v.life_left = d->explode_time;
    v.light_color = color;
    if (d->flags & WF_IMPACT_AT_HIT) {
        v.flags |= VF_ORIENTED;
        v.end = dir;
    }
    // The ring never gets this flag, though the other two kinds can.
    if (kind11 && (d->flags & WF_EXPLOSION_FLAG)) v.flags |= VF_RAMP;
}

// Launches the first child straight ahead and the others evenly spaced on a cone around the shot's
// axis, starting half a size in front of the centre.
void weapon_SpawnTimeoutChildren(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    int child = ChildWeapon(*d);
    Vector3 start;
    vec_ScaleAdd(&start, &w->pos, &w->orient.f, w->size / 2);
    int count = d->spawn_count;
    for (int i = 0; i < count; i++) {
        Vector3 dir = w->orient.f;
        if (i > 0) {
            // Spreads the remaining children over one turn. With 5 children, numbers 1 to 4 get 0,
            // 0.25, 0.5 and 0.75, so they leave a quarter turn apart.
            float a = count > 1 ? static_cast<float>(i - 1) / static_cast<float>(count - 1) : 0.0f;
            Angle16 turn = static_cast<Angle16>(static_cast<int32_t>(a * 65536.0f));
            Matrix3 r;
            // Cosine and sine share the cone angle between pitch and heading. Negative values pass
            // through int so that they wrap to the matching 16-bit angle.
            mat_FromAngles(&r, static_cast<Angle16>(static_cast<int>(CHILD_CONE * angle_Cos(turn))),
                           static_cast<Angle16>(static_cast<int>(CHILD_CONE * angle_Sin(turn))), 0);
            Matrix3 m;
            // The cone is built around the default axes and then carried into the shot's
            // orientation.
            mat_Multiply(&m, &r, &w->orient);
            dir = m.f;
        }
        LaunchChild(w, child, start, dir);
    }
}

// Finds the nearest target in any direction, unlike homing, which looks within a cone.
Object *weapon_FindChildTarget(Object *w) {
    Object *parent = object_FromHandle(w->parent_handle);
    Object *parentRoot = parent ? object_GetRootParent(parent) : nullptr;
    Object *best = nullptr;
    // Starting at the reach makes the one comparison below serve as both range limit and nearest
    // test.
    float bestDist = CHILD_TARGET_REACH;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object *c = &Objects[i];
        if (c->type == OBJ_NONE || c == parent || !Targetable(c) || Cloaked(c)) continue;
        if (!RoomVisible(w->room, c->room)) continue;
        // Without an owner there is no side to compare, so any targetable object qualifies.
        if (parentRoot && !ai_IsHostileTo(parentRoot, object_GetRootParent(c))) continue;
        Vector3 u;
        float dist = Gap(w, c, &u);
        if (!(dist < bestDist)) continue;
        if (!ClearLine(w, c, 0x6005)) continue;
        best = c;
        bestDist = dist;
    }
    return best;
}

void weapon_SpawnChildWeapons(Object *w, const Vector3 *normal) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    int child = ChildWeapon(*d);
    // The same seed gives the same sequence of draws, so machines in a network game can scatter
    // the children alike.
    if (multi_InGame()) rnd_Seed(d->spawn_count);
    Object *target = (d->flags & WF_AIMED_CHILDREN) ? weapon_FindChildTarget(w) : nullptr;
    Vector3 surface = normal ? *normal : w->orient.f;
    for (int i = 0; i < d->spawn_count; i++) {
        if (target) {
            Vector3 dir;
            vec_Sub(&dir, &target->pos, &w->pos);
            vec_FastNormalize(&dir);
            int slot = weapon_LaunchShot(&w->pos, &dir, w, child);
            if (slot >= 0) {
                // Speeds differ by a factor from 0.2 to 1.199, a draw of 500 giving 0.7, which
                // strings the children out on their common line to the target.
                float f = (rnd_Next() % 1000) * 0.001f + 0.2f;
                vec_Scale(&Objects[slot].phys.velocity, &Objects[slot].phys.velocity, f);
            }
        } else {
            Matrix3 frame;
            mat_FromVectors(&frame, &surface, nullptr, nullptr);
            // Up to a quarter turn either way: draw 0 gives 16384, 500 gives 0 and 999 gives
            // -16351, so children leave on the outer side of the surface. Pitch and heading are
            // drawn in separate statements, which fixes the order of the draws.
            int p = static_cast<int>(16384 - (rnd_Next() % 1000) * 0.001f * 32768);
            int h = static_cast<int>(16384 - (rnd_Next() % 1000) * 0.001f * 32768);
            Matrix3 r, m;
            mat_FromAngles(&r, static_cast<Angle16>(p), static_cast<Angle16>(h), 0);
            mat_Multiply(&m, &r, &frame);
            LaunchChild(w, child, w->pos, m.f);
        }
    }
}

void weapon_SpawnImpactRobot(Object *w) {
    const WeaponDef *d = Def(w);
    // In a network game a client makes no robot of its own; the server makes it and sends it out
    // below.
    if (!d || (multi_InGame() && NetIsClient) || d->robot_spawn_handle < 0) return;
    // The robot is tied to the shot's topmost owner, not to the shot, which is about to go.
    Object *root = object_GetRootParent(w);
    int slot = object_New(OBJ_ROBOT, d->robot_spawn_handle, w->room, &w->pos, &w->orient,
                          root ? root->handle : OBJECT_HANDLE_NONE);
    if (slot < 0) return;
    if (multi_IsServer()) multi_SendObject(&Objects[slot]);
    trace_Record("objscript_Bind");
}

// Carries out the ending the flags ask for. The blocks are tested separately, so one shot can both
// spawn children and explode. The shot itself is not removed; the caller marks it dead afterwards.
void weapon_Detonate(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    bool children = d->spawn_count > 0 && d->spawn_handle >= 0;
    if ((d->flags & WF_TIMEOUT_CHILDREN) && children) {
        weapon_SpawnExplosionVisual(w, &w->orient.f, nullptr, nullptr);
        weapon_SpawnTimeoutChildren(w);
    }
    // The plain timeout explosion is for weapons without children.
    if ((d->flags & WF_TIMEOUT_EXPLODES) && !(d->flags & WF_TIMEOUT_CHILDREN) && d->spawn_count == 0) {
        if (d->sounds[1] > 0) GameSound.Start3dOnObjectWithPriority(d->sounds[1], 3, w->handle, 1.0f, 0, 0);
        Vector3 up{0, 1, 0};
        weapon_SpawnExplosionVisual(w, &up, nullptr, nullptr);
    }
    if (d->flags & WF_DETONATION_EXPLODES) {
        // A sound number of 0 or less means silence.
        if (d->sounds[1] > 0) GameSound.Start3dOnObjectWithPriority(d->sounds[1], 3, w->handle, 1.0f, 0, 0);
        weapon_SpawnExplosionVisual(w, nullptr, nullptr, nullptr);
    }
    if ((d->flags & WF_SPAWNS_ROBOT) && (d->flags & WF_SURVIVES_RESPAWN) && d->robot_spawn_handle >= 0)
        weapon_SpawnImpactRobot(w);
}

void weapon_LetGoGuided(int player) {
    trace_Record("weapon_LetGoGuided");
    if (player < 0 || player >= MAX_PLAYERS) return;
    PlayerRecord &p = Players[player];
    if (!p.guided_weapon) return;
    // Sent only for the local player's own shot, so handling another player's release does not
    // send it again. The last argument is 1 for a guided shot and 0 for a remote one.
    if (player == LocalPlayer && multi_InGame()) multi_SendReleaseControlledWeapon(player, 1);
    // The shot flies on. If it can home and still has thrust, weapon_FrameEffects takes over the
    // steering from the next frame.
    p.guided_weapon->phys.flags &= ~PHYS_GUIDED;
    p.guided_weapon = nullptr;
}

void weapon_DetonateRemote(int player) {
    trace_Record("weapon_DetonateRemote");
    if (player < 0 || player >= MAX_PLAYERS) return;
    PlayerRecord &p = Players[player];
    if (!p.remote_weapon) return;
    if (player == LocalPlayer && multi_InGame()) multi_SendReleaseControlledWeapon(player, 0);
    Object *w = p.remote_weapon;
    // Cleared before detonating, so another call for this player finds no shot to set off again.
    p.remote_weapon = nullptr;
    weapon_Detonate(w);
    // Marked dead last, after the detonation has read the shot's position, owner and weapon.
    w->flags |= OF_DEAD;
}
