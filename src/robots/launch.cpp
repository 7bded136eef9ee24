/*
 * Fires weapon shots and answers questions about them afterwards. A shot from an object begins in
 * weapon_ShootFromGunPoint, which picks the muzzle and direction, adds an AI shooter's spread and
 * hands over to weapon_LaunchShot; that creates the object, finds its owner, sets its speed and
 * may cast its flight ahead. Back in the caller, network, demo, scripts, sound and effects learn
 * of the shot. What a shot remembers lives as raw bytes in its control record, reached through one
 * template pair at WC_ offsets. The collision filter reads that record and the parent handles set
 * at launch.
 */
#include "robots/launch.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "objects/simcalls.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/weapon.h"
#include "robots/weaponflight.h"
#include "view/smallview.h"
#include "world/doorway.h"
#include "world/fvi.h"
#include "world/room.h"

namespace {
// The offset counts bytes from the start of ctl. Copying the bytes avoids any alignment or
// aliasing demand on the offset, but T must have the same width here as in the matching write.
template <typename T> T Field(const Object *shot, int offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(&shot->ctl) + offset, sizeof value);
    return value;
}
// Callers spell T out because it decides how many bytes are overwritten; a plain int at a 16-bit
// field would run into its neighbour.
template <typename T> void SetField(Object *shot, int offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t *>(&shot->ctl) + offset, &value, sizeof value);
}

constexpr int CHAFF_DEFINITION = 1;
constexpr float TRACER_REACH = 5000.0f;
constexpr int SMALLVIEW_SHOT = 3;
constexpr int FIRED_EVENT = 1568;

bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool WeaponInUse(int weapon) {
    return weapon >= 0 && weapon < MAX_WEAPONS && Weapons[weapon].used;
}

// Id 1 counts only together with these two types; other types may use the same id for something
// else.
bool IsChaff(const Object *obj) {
    return (obj->type == OBJ_ROBOT || obj->type == OBJ_CLUTTER) && obj->id == CHAFF_DEFINITION;
}

// Adds the owner's motion to v axis by axis: all of the forward part, but only when it is
// positive, and a tenth of the sideways and vertical parts. An owner moving 50 forward and 20
// right adds 50 and 2; one backing away at 50 adds nothing forward, so its shot is not slowed.
void InheritVelocity(Vector3 *v, const Object *owner) {
    const Vector3 &ov = owner->phys.velocity;
    float f = vec_Dot(&ov, &owner->orient.f);
    if (f > 0) vec_ScaleAdd(v, v, &owner->orient.f, f);
    vec_ScaleAdd(v, v, &owner->orient.r, 0.1f * vec_Dot(&ov, &owner->orient.r));
    vec_ScaleAdd(v, v, &owner->orient.u, 0.1f * vec_Dot(&ov, &owner->orient.u));
}

// The aim spread of an AI-controlled shooter, in angle units.
int AimSpread(const Object *obj) {
    float e = ai_AimError(obj);
    float m = ai_DifficultyScale(DIFF_AIM_SPREAD);
    // With no error of its own a shooter may still get the difficulty's least spread, so both must
    // be zero to stop here.
    if (e == 0 && m == 0) return 0;
    // NaN or infinity must not reach the integer conversion below.
    if (!std::isfinite(e)) return 0;
    // Integer division makes this a switch: indexes 0 to 3 give k 0 and a base of 16768, 4 to 7
    // give k 1 and a base of 5000.
    int k = ai_DifficultyIndex() / 4;
    float base = 16768.0f * (1 - k) + 5000.0f * k;
    int range = static_cast<int16_t>(std::floor(base * e));
    // Only shooters outside the players' side get the minimum. With a base of 16768 and m 0.1, an
    // error of 0 still gives a range of 1676.
    if ((ai_Flags(obj) & AIF_SIDE_MASK) != AIF_SIDE_PLAYERS) {
        int least = static_cast<int>(std::floor(base * m));
        if (range < least) range = least;
    }
    return range;
}

// The muzzle flash: a quick flash and a puff drifting up.
void MuzzleFlash(const Object *obj, const Vector3 &pos, const Vector3 &dir) {
    Vector3 at;
    vec_ScaleAdd(&at, &pos, &dir, obj == PlayerObject ? 1.0f : 0.5f);
    int flash = viseffect_New(1, VIS_FLASH, obj->room, &at);
    // A negative slot means no effect was made; flash and puff are tested separately, so one can
    // appear without the other.
    if (flash >= 0) {
        VisEffect &v = VisEffects[flash];
        v.lifetime = v.life_left = 0.08f;
        v.size = 1.0f;
        v.velocity = obj->phys.velocity;
        v.movement = VMT_PHYSICS;
    }
    int puff = viseffect_New(1, VIS_MUZZLE_FLASH, obj->room, &at);
    if (puff >= 0) {
        VisEffect &v = VisEffects[puff];
        v.lifetime = v.life_left = 0.3f;
        v.velocity = obj->phys.velocity;
        v.velocity.y += 10.0f;
        v.movement = VMT_PHYSICS;
    }
}

// The mass driver's line to where its slug ends.
void Tracer(const Object *obj, const Vector3 &pos, const Vector3 &dir) {
    Vector3 end;
    vec_ScaleAdd(&end, &pos, &dir, TRACER_REACH);
    CastQuery q = fvi_Query(&pos, &end, obj->room, 0.0f, -1, nullptr, 0x100009);
    CastResult hit;
    fvi_Cast(&q, &hit);
    // The id is checked against the table size before the name is looked up.
    bool boss = obj->type == OBJ_BUILDING && obj->id < MAX_OBJECT_IDS &&
                std::strcmp(Object_info[obj->id].name, "FinalbossLITTLETIT") == 0;
    int e = viseffect_New(1, boss ? VIS_WIDE_MASS_TRAIL : VIS_MASS_TRAIL, obj->room, &pos);
    if (e < 0) return;
    VisEffect &v = VisEffects[e];
    v.custom_handle = static_cast<int16_t>(gametexture_LookupByName("CloakRing.tga1"));
    v.end = hit.hit_point;
    v.lifetime = v.life_left = 1.5f;
    v.flags |= VF_LIFETIME | VF_RAMP | VF_FOLLOWS_VIEWER;
    v.light_color = boss ? 0x7821 : 0x3195;
    v.size = vec_FastDistance(&obj->pos, &hit.hit_point);
}
} // namespace

float weapon_DamageScale(const Object *shot) {
    return Field<float>(shot, WC_DAMAGE_SCALE);
}
void weapon_SetDamageScale(Object *shot, float scale) {
    SetField<float>(shot, WC_DAMAGE_SCALE, scale);
}
// Set by weapon_ShootFromGunPoint after the launch, where -1 stands for a shot from the object's
// centre.
int weapon_ShotGunPoint(const Object *shot) {
    return Field<int16_t>(shot, WC_GUN_POINT);
}
void weapon_SetShotGunPoint(Object *shot, int gun) {
    SetField<int16_t>(shot, WC_GUN_POINT, static_cast<int16_t>(gun));
}
int32_t weapon_ShotTarget(const Object *shot) {
    return Field<int32_t>(shot, WC_TARGET);
}
void weapon_SetShotTarget(Object *shot, int32_t handle) {
    SetField<int32_t>(shot, WC_TARGET, handle);
}
float weapon_LastTargetCheck(const Object *shot) {
    return Field<float>(shot, WC_LAST_TARGET_CHECK);
}
void weapon_SetLastTargetCheck(Object *shot, float time) {
    SetField<float>(shot, WC_LAST_TARGET_CHECK, time);
}
int32_t weapon_PrecastState(const Object *shot) {
    return Field<int32_t>(shot, WC_PRECAST_STATE);
}
float weapon_ThrustLeft(const Object *shot) {
    return Field<float>(shot, WC_THRUST_LEFT);
}
void weapon_SetThrustLeft(Object *shot, float seconds) {
    SetField<float>(shot, WC_THRUST_LEFT, seconds);
}
float weapon_LastParticleTime(const Object *shot) {
    return Field<float>(shot, WC_LAST_PARTICLE);
}
void weapon_SetLastParticleTime(Object *shot, float time) {
    SetField<float>(shot, WC_LAST_PARTICLE, time);
}
// The byte is stored the other way round: zero means the light is on.
bool weapon_LightOn(const Object *shot) {
    return Field<uint8_t>(shot, WC_LIGHT_OFF) == 0;
}
void weapon_SetLightOn(Object *shot, bool on) {
    SetField<uint8_t>(shot, WC_LIGHT_OFF, on ? 0 : 1);
}
Vector3 weapon_TailPosition(const Object *shot) {
    return Field<Vector3>(shot, WC_TAIL_POS);
}
void weapon_SetTailPosition(Object *shot, const Vector3 &pos) {
    SetField<Vector3>(shot, WC_TAIL_POS, pos);
}
// The type of the first shooter, kept apart from the parent handle so that it outlives the
// shooter.
int weapon_ShotParentType(const Object *shot) {
    return Field<uint16_t>(shot, WC_PARENT_TYPE);
}
// For a shot that passes through objects, weapon_IgnoresCollision skips the object with this
// handle.
int32_t weapon_IgnoredObject(const Object *shot) {
    return Field<int32_t>(shot, WC_IGNORED_OBJECT);
}

// Drops a precast result that cannot be used, so that its room and face never serve as bad
// indexes. A hit needs a room in use and a face of -1 or within that room: with 6 faces, -1 to 5
// pass. Otherwise the state goes back to PRECAST_NONE, and the other fields stay as they are.
void weapon_CheckControlRecord(Object *shot) {
    int32_t state = weapon_PrecastState(shot);
    bool bad = state < PRECAST_NONE || state > PRECAST_HIT;
    if (state == PRECAST_HIT) {
        int16_t room = Field<int16_t>(shot, WC_HIT_ROOM);
        int32_t face = Field<int32_t>(shot, WC_HIT_FACE);
        bool roomOk = room >= 0 && room < MAX_ROOMS && Rooms[room].used;
        bool faceOk = roomOk && (face == -1 || (face >= 0 && face < Rooms[room].face_count));
        if (!roomOk || !faceOk) bad = true;
    }
    if (bad) SetField<int32_t>(shot, WC_PRECAST_STATE, PRECAST_NONE);
}

// Gives the new shot's slot, or -1. Every refusal comes before or at the object's creation, so a
// failed launch leaves no half-made shot behind.
int weapon_LaunchShot(const Vector3 *pos, const Vector3 *dirIn, Object *parent, int weapon) {
    if (!pos || !dirIn || !parent || !WeaponInUse(weapon)) return -1;
    if (!Finite(*pos) || !Finite(*dirIn)) return -1;
    Vector3 dir = *dirIn;
    float length = vec_Magnitude(&dir);
    // Written as a negation so that NaN fails too; finite components can still overflow to an
    // infinite length.
    if (!(length > 0) || !std::isfinite(length)) return -1;
    if (std::fabs(length - 1.0f) > 1e-4f) vec_Scale(&dir, &dir, 1.0f / length);
    if (parent->flags & OF_DEAD) return -1;

    // A gun inside a wall cannot fire.
    CastQuery q = fvi_Query(&parent->pos, pos, parent->room, 0.0f, object_Slot(parent), nullptr,
                            parent->type == OBJ_BUILDING ? 0x100208 : 0x100209);
    CastResult hit;
    if (fvi_Cast(&q, &hit) != HIT_NONE) return -1;

    // The muzzle can lie in another room than the parent's centre, so the shot starts in the room
    // where the cast ended.
    int slot = object_New(OBJ_WEAPON, weapon, hit.end_room, pos, nullptr, parent->handle);
    if (slot < 0) return -1;
    Object &shot = Objects[slot];
    const WeaponDef &w = Weapons[weapon];

    weapon_SetDamageScale(&shot, 1.0f);
    int parentType = parent->type;
    // An attached parent fires in the name of its attach root, if that object still exists.
    Object *owner = parent;
    if ((parent->flags & OF_ATTACHED) && object_FromHandle(parent->attach_root))
        owner = object_FromHandle(parent->attach_root);
    // A child weapon belongs to the first shooter.
    for (int steps = 0; owner && owner->type == OBJ_WEAPON && steps < MAX_OBJECTS; steps++) {
        // The type is read before the parent is looked up. If a player's missile releases a child
        // after the player is gone, the child belongs to the missile but still records the
        // player's type. The step limit ends a loop of parent handles.
        parentType = weapon_ShotParentType(owner);
        Object *up = object_FromHandle(owner->parent_handle);
        if (!up) break;
        owner = up;
    }
    if (owner && owner->type != OBJ_WEAPON) parentType = owner->type;
    shot.parent_handle = owner ? owner->handle : parent->handle;
    SetField<uint16_t>(&shot, WC_PARENT_TYPE, static_cast<uint16_t>(parentType));

    Matrix3 orient;
    // The parent's up vector settles the shot's roll, which the direction alone leaves open.
    mat_FromVectors(&orient, &dir, &parent->orient.u, nullptr);
    object_SetMatrix(&shot, &orient);

    // Looked up through the resolved owner, so a child weapon's speed depends on the first
    // shooter's side and not on the weapon that released it.
    Object *shooter = object_FromHandle(shot.parent_handle);
    float s = 1.0f;
    bool players =
        shooter && (shooter->type == OBJ_PLAYER || (shooter->control_type == CT_AI &&
                                                    (ai_Flags(shooter) & AIF_SIDE_MASK) == AIF_SIDE_PLAYERS));
    if (!players) s = ai_DifficultyScale(DIFF_WEAPON_SPEED);
    // Looks at the direct parent, so a child weapon gets 1 here even when a player fired the first
    // shot.
    float playerFactor =
        parent->type == OBJ_PLAYER && parent->id < MAX_PLAYERS ? Players[parent->id].weapon_scale : 1.0f;

    PhysicsInfo &p = shot.phys;
    if (p.flags & PHYS_THRUST_DRIVEN) {
        vec_Scale(&p.thrust, &dir, s * w.phys.max_thrust * playerFactor);
    } else {
        p.thrust = {0, 0, 0};
        p.torque = {0, 0, 0};
    }
    // The definition keeps the speed in z. A z of 200 with s 0.8 and a player factor of 1 gives
    // 160 along dir.
    vec_Scale(&p.velocity, &dir, s * w.phys.velocity.z * playerFactor);
    if ((p.flags & PHYS_INHERITS_VELOCITY) && parent->type != OBJ_WEAPON)
        InheritVelocity(&p.velocity, parent);

    if (w.flags & WF_BEAM) {
        weapon_UpdateContinuousBeam(&shot);
    } else if (shot.movement_type == MT_PHYSICS && (p.flags & PHYS_FIXED_VELOCITY) &&
               (p.flags & (PHYS_THRUST_DRIVEN | PHYS_INHERITS_VELOCITY)) !=
                   (PHYS_THRUST_DRIVEN | PHYS_INHERITS_VELOCITY) &&
               !(p.flags & 0x188088)) {
        // Constant-speed shots cast their whole flight once.
        Vector3 end;
        vec_ScaleAdd(&end, pos, &p.velocity, shot.life_left);
        CastQuery flight = fvi_Query(pos, &end, shot.room, shot.size, slot, nullptr, 4);
        CastResult where;
        int kind = fvi_Cast(&flight, &where);
        // A miss, or a line that leaves the world, is stored as clear, and the hit fields are then
        // left unwritten.
        if (kind != HIT_NONE && kind != HIT_OUTSIDE_WORLD) {
            SetField<int32_t>(&shot, WC_PRECAST_STATE, PRECAST_HIT);
            SetField<Vector3>(&shot, WC_HIT_POINT, where.hit_point);
            SetField<Vector3>(&shot, WC_HIT_NORMAL, where.hit_wall_normal[0]);
            SetField<Vector3>(&shot, WC_HIT_EXTRA, Vector3{0, 0, 0});
            SetField<int32_t>(&shot, WC_HIT_FACE, where.hit_face[0]);
            SetField<int32_t>(&shot, WC_HIT_OBJECT, where.hit_object[0]);
            SetField<int16_t>(&shot, WC_HIT_ROOM, static_cast<int16_t>(where.hit_room[0]));
        } else {
            SetField<int32_t>(&shot, WC_PRECAST_STATE, PRECAST_CLEAR);
        }
    }
    // The local player can also fire as a ghost, which is recognised by its id.
    if (parent == PlayerObject || (parent->type == OBJ_GHOST && parent->id == LocalPlayer))
        trace_Record("ffb_OnWeaponFire");
    SetField<uint8_t>(&shot, WC_FIRST_FRAME, 1);
    Vector3 tail;
    // The tail starts half the shot's size behind the launch point.
    vec_ScaleAdd(&tail, pos, &shot.orient.f, -shot.size / 2);
    weapon_SetTailPosition(&shot, tail);
    return slot;
}

// Gives the shot's slot, or -1. A gun of -1, or one whose position cannot be found, fires from the
// object's centre along its forward vector.
int weapon_ShootFromGunPoint(Object *obj, int weapon, int gun, bool forwardFromGun, bool aimDirection) {
    trace_Record("weapon_ShootFromGunPoint");
    if (!obj || !WeaponInUse(weapon)) return -1;
    if (gun < -1) gun = -1;
    Vector3 pos = obj->pos, dir = obj->orient.f;
    Vector3 normal;
    if (gun >= 0 && weapon_GunPointWorld(&pos, &normal, obj, gun)) {
        dir = normal;
        // Takes precedence over aimDirection; the position stays at the gun.
        if (forwardFromGun) {
            dir = obj->orient.f;
        } else if (aimDirection && obj->ai) {
            Vector3 seen = ai_SeenDirection(obj);
            // A zero vector gives no direction and would be refused by the launch, so the gun's
            // normal stands.
            if (seen.x != 0 || seen.y != 0 || seen.z != 0) dir = seen;
        }
    } else {
        pos = obj->pos;
        dir = obj->orient.f;
    }

    if (obj->control_type == CT_AI) {
        int range = AimSpread(obj);
        if (range > 0) {
            // Each angle falls around zero: a range of 100 gives -50 to 49.
            int p = rnd_Next() % range - range / 2;
            int h = rnd_Next() % range - range / 2;
            int b = rnd_Next() % range - range / 2;
            Matrix3 turn;
            mat_FromAngles(&turn, static_cast<Angle16>(p), static_cast<Angle16>(h), static_cast<Angle16>(b));
            Matrix3 frame;
            mat_FromVectors(&frame, &dir, nullptr, nullptr);
            // The forward vector is turned by the random angles in a local frame, then carried
            // into the world by a frame built on dir. Everything below uses the spread direction,
            // so the message and the tracer agree with the shot.
            Vector3 local{0, 0, 1}, turned;
            vec_RotateTransposed(&turned, &local, &turn);
            vec_RotateTransposed(&dir, &turned, &frame);
        }
    }

    int slot = weapon_LaunchShot(&pos, &dir, obj, weapon);

    // This and the demo record come before the slot test, so they also happen for a launch that
    // gave -1.
    if (multi_IsServer() && obj->control_type == CT_AI)
        SimNet.sendObjectFire(object_Slot(obj), &pos, &dir, weapon);
    if (DemoState == DEMO_RECORDING) SimDemo.putGunFire(object_Slot(obj), weapon, slot, gun);
    if (slot < 0) return -1;

    Object &shot = Objects[slot];
    const WeaponDef &w = Weapons[weapon];
    // Stored before the event, so a script that handles the firing can already read it.
    weapon_SetShotGunPoint(&shot, gun);
    ai_DeliverEvent(&shot, AIE_WEAPON_FIRED, obj);

    if (obj == PlayerObject && (w.flags & WF_SHOT_CAMERA) && MissileView != -1) {
        Object *shown = object_FromHandle(smallview_GetObject(MissileView));
        // A view that already follows a living shot is kept; only an empty one or one showing
        // something else is taken over.
        if (!shown || shown->type != OBJ_WEAPON)
            smallview_Create(MissileView, shot.handle, SMALLVIEW_SHOT, 0, 0.726f, -1, nullptr);
    }
    if (w.sounds[2] > 0) GameSound.Start3dOnObjectWithPriority(w.sounds[2], 4, shot.handle, 1.0f, 0, 0);
    weapon_ShotEffects(obj, weapon, pos, dir);
    if (multi_InGame()) SimNet.callGameEvent(FIRED_EVENT, shot.handle, obj->handle, 0);
    return slot;
}

// Needs no shot object, only the shooter, the muzzle and the direction.
void weapon_ShotEffects(const Object *obj, int weapon, const Vector3 &pos, const Vector3 &dir) {
    if (weapon < 0 || weapon >= MAX_WEAPONS) return;
    if (Weapons[weapon].flags & WF_MUZZLE_FLASH) MuzzleFlash(obj, pos, dir);
    if (weapon == weapon_IndexOfName("Mass Driver")) Tracer(obj, pos, dir);
}

// In a multiplayer game this only sends the request and makes no shot here; otherwise the charge
// leaves from gun point 5.
void weapon_FireCountermeasure(Object *user, int weapon) {
    if (!user) return;
    if (multi_InGame()) {
        SimNet.sendItemFire(object_Slot(user), weapon);
        return;
    }
    weapon_ShootFromGunPoint(user, weapon, 5, false, false);
}

// True when one object is attached to the other or both hang from the same root. Two attached
// objects whose root is the none handle do not count as related.
bool weapon_ShareParent(const Object *a, const Object *b) {
    if (!a || !b) return false;
    bool aAttached = (a->flags & OF_ATTACHED) != 0, bAttached = (b->flags & OF_ATTACHED) != 0;
    if (aAttached && a->attach_root == b->handle) return true;
    if (bAttached && b->attach_root == a->handle) return true;
    return aAttached && bAttached && a->attach_root == b->attach_root && a->attach_root != OBJECT_HANDLE_NONE;
}

// True means the pair passes through each other. The one-sided tests run both ways round, so the
// order of the two slots does not matter. Slots out of range give false.
bool weapon_IgnoresCollision(int ia, int ib) {
    if (ia < 0 || ib < 0 || ia >= MAX_OBJECTS || ib >= MAX_OBJECTS) return false;
    const Object *a = &Objects[ia], *b = &Objects[ib];
    if (a->movement_type == MT_MOUNTED || b->movement_type == MT_MOUNTED) return true;
    auto noCollide = [](const Object *o) {
        return o->type != OBJ_BLAST && o->movement_type != MT_MOUNTED && (o->phys.flags & PHYS_NO_COLLISIONS);
    };
    if (noCollide(a) || noCollide(b)) return true;
    if ((a->type == OBJ_PLAYER && IsChaff(b)) || (b->type == OBJ_PLAYER && IsChaff(a))) return true;
    auto buildingAndPowerup = [](const Object *x, const Object *y) {
        return x->type == OBJ_BUILDING && x->movement_type != MT_NONE && y->type == OBJ_POWERUP;
    };
    if (buildingAndPowerup(a, b) || buildingAndPowerup(b, a)) return true;
    auto openDoorAndRobot = [](const Object *x, const Object *y) {
        if (x->type != OBJ_DOOR || y->type != OBJ_ROBOT) return false;
        if (x->room < 0 || x->room >= MAX_ROOMS || !Rooms[x->room].doorway) return false;
        // Only a fully open door lets robots through; at position 0.5 it still collides.
        return Rooms[x->room].doorway->position >= 1.0f;
    };
    if (openDoorAndRobot(a, b) || openDoorAndRobot(b, a)) return true;
    if (weapon_ShareParent(a, b)) return true;
    // Pairs without a weapon are settled here. A child made at time 100 passes through its parent
    // until 103, then collides as usual.
    if (a->type != OBJ_WEAPON && b->type != OBJ_WEAPON) {
        auto youngChild = [](const Object *x, const Object *y) {
            return GameClock - x->creation_time < 3.0f && x->parent_handle == y->handle;
        };
        return youngChild(a, b) || youngChild(b, a);
    }
    auto passed = [](const Object *x, const Object *y) {
        return x->type == OBJ_WEAPON && x->movement_type == MT_PHYSICS &&
               (x->phys.flags & PHYS_PASSES_OBJECTS) && weapon_IgnoredObject(x) == y->handle;
    };
    if (passed(a, b) || passed(b, a)) return true;
    auto skipsParent = [](const Object *x, const Object *y) {
        if (x->type != OBJ_WEAPON || !(x->phys.flags & PHYS_SKIPS_PARENT)) return false;
        if (x->parent_handle == y->handle) return true;
        // Things attached to the parent, or sharing its root, are skipped as well, so a shot does
        // not strike the rest of its shooter.
        const Object *parent = object_FromHandle(x->parent_handle);
        return parent && weapon_ShareParent(parent, y);
    };
    if (skipsParent(a, b) || skipsParent(b, a)) return true;
    // Weapons with different parents ignore each other. Siblings collide as soon as either has the
    // flag.
    if (a->type == OBJ_WEAPON && b->type == OBJ_WEAPON) {
        if (a->parent_handle != b->parent_handle) return true;
        return !((a->phys.flags & PHYS_HITS_SIBLINGS) || (b->phys.flags & PHYS_HITS_SIBLINGS));
    }
    return false;
}

// Fixed point in steps of 1/64: 1.0 becomes 64 and 1.5 becomes 96, with fractions cut off. From
// 255/64, just under 4, the byte stays at 255; zero, negative and NaN scales give 0.
uint8_t weapon_DamageScaleToByte(float scale) {
    float v = scale * 64.0f;
    if (!(v > 0)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// The inverse, 96 giving 1.5, but only for a weapon slot whose lowest fire flag is set. Other
// slots, and a ship or slot out of range, give the plain scale 1 whatever the byte holds.
float weapon_DamageScaleFromByte(int ship, int slot, uint8_t byte) {
    if (ship < 0 || ship >= MAX_SHIPS || slot < 0 || slot >= MAX_WBS_PER_OBJ) return 1.0f;
    return (Ships[ship].fire_flags[slot] & 0x1) ? byte / 64.0f : 1.0f;
}
