// The world slots of the function table: spawning, attaching, animation, burning, killing, sounds, players,
// level goals and cinematics. Changes clients must see go through the script-safe gate.
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "gamedata/model/polymodel.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "mission/levelgoal.h"
#include "mission/objscript.h"
#include "mission/scriptsafe.h"
#include "mission/talvor_predefs.h"
#include "objects/simcalls.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "world/room.h"

using namespace predef;

// Nonzero stop halts motion only when the slot is the local player; for another valid slot it does
// nothing. Zero restores flight for whichever valid slot is given.
void predef_PlayerFlightControl(int slot, int stop) {
    if (slot < 0 || slot >= MAX_PLAYERS) return;
    if (!stop)
        player_RestoreFlight(slot);
    else if (slot == LocalPlayer)
        player_StopMotion(slot, 75.0f);
}

namespace {

// The fire sound an object burns with.
constexpr int BURN_SOUND = 29;

// Accepts null, so callers can pass the result of object_FromHandle straight in and treat a stale
// handle as an object with no model.
bool HasModel(const Object *obj) {
    return obj && (obj->flags & OF_POLYGON_MODEL);
}
// Ghosts and observers count as ships too, so the player calls below still accept a player's
// object after its type has changed to one of those.
bool IsShip(const Object *obj) {
    return obj && (obj->type == OBJ_PLAYER || obj->type == OBJ_GHOST || obj->type == OBJ_OBSERVER);
}
// For these four types the id is a row in Object_info, which is why spawning checks the id against
// that table only for them.
bool IsGenericKind(int type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

// A null or unknown name ends up as a negative index and loads nothing.
void predef_PreloadSoundByName(const char *name) {
    int sound = name ? sound_LookupSound(name) : -1;
    if (sound >= 0) GameSound.EnsureSoundLoaded(sound);
}
int predef_LookupSound(const char *name) {
    return name ? sound_LookupSound(name) : -1;
}

// Shared body of the gun point and ground point slots. Both results start at zero, so a handle
// with no object yields zero vectors rather than leftovers, and either output pointer may be null.
void PointPlace(H3ObjectHandle handle, int point, H3Vector *pos, H3Vector *dir, bool ground) {
    Object *obj = object_FromHandle(handle);
    Vector3 p{}, d{};
    if (obj) {
        if (ground)
            physics_ModelPointNormal(&p, &d, obj, point);
        else
            weapon_GunPointWorld(&p, &d, obj, point);
    }
    if (pos) *pos = H3Vector{p.x, p.y, p.z};
    if (dir) *dir = H3Vector{d.x, d.y, d.z};
}
void predef_GunPointPlace(H3ObjectHandle handle, int point, H3Vector *pos, H3Vector *dir) {
    PointPlace(handle, point, pos, dir, false);
}
void predef_GroundPointPlace(H3ObjectHandle handle, int point, H3Vector *pos, H3Vector *normal) {
    PointPlace(handle, point, pos, normal, true);
}

uint8_t predef_JoinByPoints(H3ObjectHandle parent, int parentPoint, H3ObjectHandle child, int childPoint,
                            uint8_t aligned) {
    Object *p = object_FromHandle(parent), *c = object_FromHandle(child);
    // Both objects need a model because a point on each is matched. The p == c test stops an
    // object from becoming its own parent.
    if (!HasModel(p) || !HasModel(c) || p == c) return 0;
    return attach_ByPoints(p, parentPoint, c, childPoint, aligned) ? 1 : 0;
}
uint8_t predef_JoinByRadius(H3ObjectHandle parent, int parentPoint, H3ObjectHandle child, float ratio) {
    Object *p = object_FromHandle(parent), *c = object_FromHandle(child);
    // The child needs no model here, since only the parent supplies a point; the child is placed
    // by the ratio.
    if (!HasModel(p) || !c || p == c || !std::isfinite(ratio)) return 0;
    return attach_ByRadius(p, parentPoint, c, ratio) ? 1 : 0;
}
void predef_DetachFromParent(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    if (HasModel(obj)) attach_Detach(obj);
}
void predef_DetachChildAt(H3ObjectHandle handle, int point) {
    Object *obj = object_FromHandle(handle);
    if (HasModel(obj)) attach_DetachAtPoint(obj, point);
}
void predef_DetachAllChildren(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    if (HasModel(obj)) attach_DetachAll(obj);
}

// Checks every argument before object_New, so a refused request leaves no half-made object behind.
// It returns the new handle, or -1 on refusal or when no slot could be created. Velocity, network
// send, script binding and ambient sound then follow in that order.
H3ObjectHandle predef_SpawnObject(int type, int id, int room, const H3Vector *pos, const H3Matrix *orient,
                                  H3ObjectHandle parent, const H3Vector *velocity) {
    // The 16-bit cast also refuses ids whose low half is all ones: 65535 is positive, so id < 0
    // would let it through, but as int16_t it is -1.
    if (static_cast<int16_t>(id) == -1 || id < 0 || !pos || !Finite(&pos->x, 3) || ClassifyRoom(room) == 0)
        return -1;
    // The type is bounded here, and the nine matrix floats are checked as one run starting at
    // rvec.x. Orientation and velocity are optional, so each is tested only when given.
    if (type < 0 || type >= OBJ_TYPE_FREE || (orient && !Finite(&orient->rvec.x, 9)) ||
        (velocity && !Finite(&velocity->x, 3)))
        return -1;
    // The range test has to come first, because the second half indexes Object_info with the id.
    if (IsGenericKind(type) && (id >= MAX_OBJECT_IDS || Object_info[id].type == OBJ_TYPE_FREE)) return -1;
    Vector3 p{pos->x, pos->y, pos->z};
    // Left unset when no orientation is given; object_New then receives nullptr instead of this
    // matrix, so the unset contents are not passed on.
    Matrix3 m;
    if (orient) std::memcpy(&m, orient, sizeof m);
    int slot = object_New(type, id, room, &p, orient ? &m : nullptr, parent);
    if (slot < 0) return -1;
    Object *obj = &Objects[slot];
    // Set before the send and the script binding, so both work on an object that already has its
    // starting velocity.
    if (velocity) obj->phys.velocity = Vector3{velocity->x, velocity->y, velocity->z};
    if (multi_IsServer()) SimNet.sendObject(obj, false, false);
    objscript_Bind(obj, true);
    // The type is compared with the request again after creation and binding. If it has changed by
    // then, the ambient sound of the requested table row is not started on it.
    if (obj->type == type && IsGenericKind(type) && id < MAX_OBJECT_IDS) {
        int sound = Object_info[id].ambient_sound;
        if (sound > 0) {
            GameSound.Start3dOnObjectWithPriority(sound, 0, obj->handle, 1.0f, 0, 0);
            // The network message and the demo record carry the object slot, while the local sound
            // call takes the handle.
            if (multi_IsServer()) SimNet.sendObjectSound(sound, slot, 1);
            if (DemoState == DEMO_RECORDING) demo_Put3dSound(sound, slot, 0, 1.0f);
        }
    }
    return obj->handle;
}

// The custom animation keeps its frames, time and flags in the model's animation fields, where the AI's
// state 29 finds them; its sound and end byte ride in the extra word.
void predef_PlayObjectAnim(H3ObjectHandle handle, float start, float end, float cycle, uint8_t flags,
                           int16_t sound, uint8_t endByte) {
    Object *obj = object_FromHandle(handle);
    float frames[3] = {start, end, cycle};
    // The start and end frames must fit in 16 bits before the casts below, as converting an
    // out-of-range float to int16_t is undefined. Bad input leaves the current animation
    // untouched.
    if (!obj || !Finite(frames, 3) || start < -32768.0f || start > 32767.0f || end < -32768.0f ||
        end > 32767.0f || cycle < 0)
        return;
    ModelRender &pm = obj->rend.pm;
    pm.anim_start = static_cast<int16_t>(start);
    pm.anim_end = static_cast<int16_t>(end);
    pm.anim_frame = pm.anim_start;
    pm.anim_time = cycle;
    // Bit 0x02 is set whatever flags the caller passes.
    pm.anim_flags = flags | 0x02u;
    // The sound takes the low 16 bits and the end byte the next eight. Going through uint16_t
    // keeps a negative sound from spreading ones over the end byte: sound -1 with end byte 3 packs
    // to 0x0003FFFF.
    pm.anim_extra = static_cast<uint16_t>(sound) | static_cast<uint32_t>(endByte) << 16;
    // Objects without AI control only get the animation fields. For the others the state is
    // queued, and flag 0x10 applies it at once instead of leaving it pending.
    if (obj->control_type == CT_AI && obj->ai) {
        obj->ai->next_anim_state = 29;
        if (flags & 0x10) ai_ApplyAnimState(obj);
    }
}

void predef_HudTextToPlayer(H3ObjectHandle handle, const char *text) {
    if (!text) return;
    ScriptSafeRecord r{};
    r.object = handle;
    r.id = handle;
    r.state = 1;
    r.color = 0x00FF00;
    // The limit of 255 includes the terminator, so at most 254 characters of the text are kept.
    std::snprintf(r.message, 255, "%s", text);
    scriptsafe_Perform(150, &r);
}

// Sends request 35 to make the object dormant or 36 to wake it. In a single-player game the first
// player's guide-bot also has its definition and model chosen again from the current ship before
// the request goes out.
void predef_GhostObject(H3ObjectHandle handle, uint8_t dormant) {
    Object *obj = object_FromHandle(handle);
    if (!obj) return;
    if (!(GameModeFlags & GM_MULTI) && handle == GuideBotHandles[0]) {
        int ship = Players[0].ship;
        // The ship index is range-checked before Ships is read; an invalid ship falls back to
        // definition 0. The name match ignores case.
        bool rera = ship >= 0 && ship < MAX_SHIPS && strcasecmp(Ships[ship].name, "Black Rera") == 0;
        int def = rera ? 2 : 0;
        // If the chosen definition is unused, the object keeps its present id and model.
        if (Object_info[def].type != OBJ_TYPE_FREE) {
            obj->id = static_cast<uint16_t>(def);
            int model = Object_info[def].render_handle;
            if (rera && model >= 0) polymodel_PageIn(model, OBJ_ROBOT, nullptr);
            // A definition without a model changes the id but keeps the model already shown.
            if (model >= 0) obj->rend.pm.model_num = static_cast<int16_t>(model);
        }
    }
    ScriptSafeRecord r{};
    r.object = handle;
    scriptsafe_Perform(dormant ? 35 : 36, &r);
}

// A positive time starts or refreshes the fire; zero or a negative time puts it out. An object
// without an effect record is ignored, since all the burn state lives there.
void predef_SetBurning(H3ObjectHandle handle, float time, float damagePerSecond) {
    Object *obj = object_FromHandle(handle);
    if (!obj || !obj->effect || !std::isfinite(time) || !std::isfinite(damagePerSecond)) return;
    EffectInfo &e = *obj->effect;
    if (time > 0) {
        e.flags |= EF_BURNING;
        e.burn_time = time;
        e.burn_damage = damagePerSecond;
        e.burn_last = 0;
        // The burning object is recorded as its own burner, so no other object is named as the
        // source.
        e.burner = obj->handle;
        // Zero means no fire sound is held. Calling again while burning renews time and damage but
        // keeps the running sound instead of stacking a second one.
        if (e.burn_sound == 0) {
            int h = GameSound.Start3dOnObjectWithPriority(BURN_SOUND, 4, obj->handle, 1.0f, 0, 0);
            // A failed start is stored as zero, so the next call with a positive time tries the
            // sound again.
            e.burn_sound = h > 0 ? h : 0;
        }
    } else {
        e.flags &= ~EF_BURNING;
        e.burn_last = 0;
        // The sound has to be cut before its handle is cleared, or nothing would be left to stop
        // it by.
        if (e.burn_sound) GameSound.CutSound(e.burn_sound);
        e.burn_sound = 0;
    }
}

int predef_Play2dToPlayer(H3ObjectHandle handle, int sound, float volume) {
    if (sound < 0 || sound >= MAX_SOUNDS || !std::isfinite(volume)) return -1;
    // Handle -1 addresses no particular player and goes out with state 0; any other handle must
    // belong to a ship.
    if (handle != -1 && !IsShip(object_FromHandle(handle))) return -1;
    ScriptSafeRecord r{};
    r.state = handle == -1 ? 0 : 1;
    r.object = handle;
    r.index = sound;
    r.volume = volume;
    // Preset to -1, so the caller gets -1 if the request does not fill in a sound handle.
    r.sound_handle = -1;
    scriptsafe_Perform(110, &r);
    return r.sound_handle;
}
int predef_Play3dOnObject(H3ObjectHandle handle, int sound) {
    // Unlike the 2D call, this takes any existing object, not just ships, and has no form for
    // handle -1.
    if (!object_FromHandle(handle) || sound < 0 || sound >= MAX_SOUNDS) return -1;
    ScriptSafeRecord r{};
    r.object = handle;
    r.index = sound;
    r.sound_handle = -1;
    scriptsafe_Perform(111, &r);
    return r.sound_handle;
}

int predef_SpawnVisualEffect(int count, const H3Vector *pos, int room, int effect, float value) {
    // One call may ask for 1 to 1000 particles. Effect -1 is let through in addition to the valid
    // kinds.
    if (count <= 0 || count > 1000 || !pos || !Finite(&pos->x, 3) || !std::isfinite(value) ||
        ClassifyRoom(room) == 0 || effect < -1 || effect >= VIS_KIND_COUNT)
        return 0;
    Vector3 p{pos->x, pos->y, pos->z};
    viseffect_SpraySparks(count, &p, room, effect, value);
    // Returns the number requested, not a count reported by the effect system; zero means the
    // arguments were refused.
    return count;
}

void predef_AllowShip(const char *ship, uint8_t allowed) {
    if (!ship) return;
    ScriptSafeRecord r{};
    r.state = allowed ? 1 : 0;
    // A name too long for the record is cut. The query below cuts it the same way, so both calls
    // use the same shortened name.
    std::snprintf(r.name, sizeof r.name, "%s", ship);
    scriptsafe_Perform(157, &r);
}
uint8_t predef_IsShipAllowed(const char *ship) {
    if (!ship) return 0;
    ScriptSafeRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", ship);
    scriptsafe_Query(157, &r);
    // The record starts zeroed, so a query that sets nothing reads as not allowed.
    return r.state ? 1 : 0;
}

// Kills the target by passing its current shields as the damage amount. Ships, script-chosen
// deaths and deaths of a given kind each take their own path, and the delays matter only on the
// last.
void predef_InflictDamage(H3ObjectHandle target, H3ObjectHandle killerHandle, int damageType, int deathKind,
                          float delayMin, float delayMax) {
    (void)damageType;
    Object *obj = object_FromHandle(target);
    // An object already dead or dying is skipped, so its death is not started a second time.
    if (!obj || (obj->flags & (OF_DEAD | OF_DYING))) return;
    Object *killer = object_FromHandle(killerHandle);
    if (IsShip(obj)) {
        // Ships go through the player death path, which takes neither the death kind nor the
        // delay.
        damage_PlayerKilled(obj, killer, obj->shields, WEAPON_NONE);
        return;
    }
    if (!IsGenericKind(obj->type) && obj->type != OBJ_DOOR) return;
    // Guide-bots cannot be killed through this slot.
    if (obj->type == OBJ_ROBOT && ai_IsGuideBot(obj)) return;
    // Kind -1 leaves the choice of death to the damage code, and the delay limits are not even
    // checked.
    if (deathKind == -1) {
        damage_ChooseDeath(obj, killer, obj->shields);
        return;
    }
    if (!std::isfinite(delayMin) || !std::isfinite(delayMax)) return;
    // Scales a random draw between the two limits: with limits 1 and 3, a draw of 16383 gives
    // about 2.
    float delay = delayMin + static_cast<float>(rnd_Next()) / 32767.0f * (delayMax - delayMin);
    // Written as a negated test so that it catches NaN as well as negative values. Two huge finite
    // limits can overflow to an infinite difference, and a draw of 0 times infinity is NaN.
    if (!(delay >= 0)) delay = 0;
    damage_StartObjectDeath(obj, killer, obj->shields, static_cast<uint32_t>(deathKind), delay);
}

uint8_t predef_SkillLevel() {
    return static_cast<uint8_t>(ai_DifficultyIndex());
}

// Players ------------------------------------------------------------------------------------------------
int PlayerSlotOf(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    // A ship's object id doubles as its player slot. The null test inside IsShip runs before the
    // id is read.
    return IsShip(obj) && obj->id < MAX_PLAYERS ? obj->id : -1;
}

// Reads or writes one player field picked by code; value is the source or the destination
// depending on op. Codes that do not support the requested direction return without touching
// value.
void predef_AccessPlayer(H3ObjectHandle handle, uint8_t op, int code, void *value, int index) {
    if (!value || (op != OP_READ && op != OP_WRITE)) return;
    bool read = op == OP_READ;
    // Writing -1 resets weapons for everyone. It is handled before the slot lookup, so the handle
    // need not belong to a player.
    if (code == 15 && !read && Get<int32_t>(value) == -1) {
        SimNet.sendWeaponsReset(-1);
        return;
    }
    int slot = PlayerSlotOf(handle);
    if (slot < 0) return;
    PlayerRecord &p = Players[slot];
    // The position in this array is the script's field code, so the order must not change: code 3,
    // for example, is weapon_scale.
    float *scalars[] = {&p.energy,       &p.thrust_scale, &p.fire_delay_scale,
                        &p.weapon_scale, &p.damage_scale, &p.damage_scale_b};
    if (code >= 0 && code <= 5) return FloatField(*scalars[code], op, value);
    switch (code) {
    case 6:
        if (read) Put<int32_t>(value, GuideBotHandles[slot]);
        return;
    case 7: {
        // The index covers two ranges: below 10 a slot is simply owned or not, from 10 up it has a
        // count.
        if (index < 0 || index >= PLAYER_WEAPON_SLOTS) return;
        ScriptSafeRecord r{};
        r.object = handle;
        r.index = index;
        if (read) {
            scriptsafe_Query(250, &r);
            // An absent item reads as 0. A present one reads as 1 below index 10 and as its count
            // above: index 4 gives 1, while index 12 with three held gives 3.
            Put<int32_t>(value, !r.state ? 0 : index < 10 ? 1 : r.count);
        } else {
            r.count = Get<int32_t>(value);
            // On a write, state tells which of the two ranges the index falls in; it does not say
            // whether the item is held, as it does on a read.
            r.state = index < 10 ? 1 : 0;
            scriptsafe_Perform(251, &r);
        }
        return;
    }
    case 8:
        // Cutting to 16 bits before widening keeps a negative 16-bit value from reading as a
        // number in the billions; -1 comes out as 65535.
        if (read && index >= 0 && index < 10) Put<uint32_t>(value, static_cast<uint16_t>(p.ammo[index]));
        return;
    case 9:
        // The limit comes from the player's current ship, so that index is checked before Ships is
        // read.
        if (read && index >= 0 && index < 10 && p.ship >= 0 && p.ship < MAX_SHIPS)
            Put<int16_t>(value, static_cast<int16_t>(Ships[p.ship].max_ammo[index]));
        return;
    case 11: {
        ScriptSafeRecord r{};
        r.object = handle;
        if (read) {
            scriptsafe_Query(159, &r);
            // Forces a terminator, so the copy that follows cannot run past the record even if the
            // query filled the whole name.
            r.name[sizeof r.name - 1] = 0;
            PutText(value, r.name, H3_GUIDEBOT_NAME);
        } else {
            // The precision caps how much of the caller's text is read, so a full buffer without a
            // terminator is still handled.
            std::snprintf(r.name, sizeof r.name, "%.*s", H3_GUIDEBOT_NAME - 1,
                          static_cast<const char *>(value));
            scriptsafe_Perform(159, &r);
        }
        return;
    }
    case 12:
        if (read && (index == 1 || index == 2)) Put<uint8_t>(value, player_HasSpecial(handle, index) ? 1 : 0);
        return;
    case 13:
        if (!read && (index == 1 || index == 2)) player_RemoveSpecial(handle, index);
        return;
    case 14:
        if (read) Put<uint32_t>(value, p.flags);
        return;
    case 15:
        // Resets only this player's weapons. The value has already been compared with -1 above and
        // is otherwise not used.
        if (!read) SimNet.sendWeaponsReset(slot);
        return;
    default:
        return;
    }
}

// Level goals --------------------------------------------------------------------------------------------
int predef_LookupGoal(const char *title) {
    return LevelGoals.FindByTitle(title);
}

// Applies one script operation to a flag word through change, whose first argument is 0 to set
// bits, 1 to read and 2 to clear. The result is what the last change call returns.
uint32_t AssignBits(uint32_t current, uint8_t op, uint32_t value, uint32_t (*change)(int op, uint32_t v)) {
    switch (op) {
    case OP_WRITE:
        // A plain write is made of a clear and a set, since change has no replace. With current 6
        // and value 3, bit 4 is cleared and then 3 is set, leaving 3. The clear is skipped when
        // there is nothing to remove.
        if (current & ~value) change(2, current & ~value);
        return change(0, value);
    case OP_SET_BITS:
        return change(0, value);
    case OP_CLEAR_BITS:
        return change(2, value);
    default:
        return change(1, 0);
    }
}
// The goal GoalFlagChange works on. The callback signature has no room for a goal, so this must be
// set right before each AssignBits call that uses it.
GoalEntry *GoalOp;
uint32_t LevelFlagChange(int op, uint32_t v) {
    return LevelGoals.LevelFlags(op, v);
}
uint32_t GoalFlagChange(int op, uint32_t v) {
    return GoalOp->StateFlags(op, v);
}

// Works in three stages: code 0 is the level-wide flag word, codes 1 to 5 read goal lists and
// counts, and the remaining codes need an existing goal. The text buffer behind value must hold
// H3_GOAL_TEXT bytes when a text is read.
void predef_AccessLevelGoal(uint8_t op, int code, void *value, int goal, int item) {
    if (!value || op > OP_CLEAR_BITS) return;
    bool read = op == OP_READ;
    if (code == 0) {
        uint32_t now = LevelGoals.LevelFlags(1, 0);
        // On a read, value is output only, so nothing is taken from it.
        uint32_t v = read ? 0 : Get<uint32_t>(value);
        uint32_t after = AssignBits(now, op, v, LevelFlagChange);
        if (read) Put<uint32_t>(value, after);
        return;
    }
    // Setting or clearing single bits makes sense only for the flag words: code 0 is already done,
    // which leaves code 12.
    if (op >= OP_SET_BITS && code != 12) return;
    switch (code) {
    case 1:
        if (read) Put<int32_t>(value, LevelGoals.CollectCurrent());
        return;
    case 2:
        // Here goal is a position in the current list, whereas from code 6 on it selects the goal
        // entry itself.
        if (read) Put<int32_t>(value, LevelGoals.CurrentAt(goal));
        return;
    case 3:
        if (read) Put<int32_t>(value, LevelGoals.CollectCurrentOther());
        return;
    case 4:
        if (read) Put<int32_t>(value, LevelGoals.CurrentOtherAt(goal));
        return;
    case 5:
        if (read) Put<int32_t>(value, LevelGoals.EntryCount());
        return;
    default:
        break;
    }
    GoalEntry *g = LevelGoals.Goal(goal);
    // An unknown goal leaves value unchanged, so a caller who needs to notice must preset it.
    if (!g) return;
    char *out = static_cast<char *>(value);
    const char *in = static_cast<const char *>(value);
    switch (code) {
    case 6:
        if (read)
            g->CopyTitle(out, H3_GOAL_TEXT);
        else
            g->AssignTitle(in);
        return;
    case 7:
        if (read)
            g->CopyShortText(out, H3_GOAL_TEXT);
        else
            g->SetShortText(in);
        return;
    case 8:
        if (read)
            g->CopyBriefText(out, H3_GOAL_TEXT);
        else
            g->SetBriefText(in);
        return;
    case 9:
        if (read)
            g->CopyFourthText(out, H3_GOAL_TEXT);
        else
            g->SetFourthText(in);
        return;
    case 10:
        // The first argument follows the flag calls: 1 reads and ignores the second, 0 writes it.
        if (read)
            Put<int32_t>(value, g->OrderNumber(1, 0));
        else
            g->OrderNumber(0, Get<int32_t>(value));
        return;
    case 11:
        if (read)
            Put<uint8_t>(value, static_cast<uint8_t>(g->Importance(1, 0)));
        else
            g->Importance(0, Get<uint8_t>(value));
        return;
    case 12: {
        // Must come before AssignBits, because the callback dereferences it.
        GoalOp = g;
        uint32_t after = AssignBits(g->flags, op, read ? 0 : Get<uint32_t>(value), GoalFlagChange);
        if (read) Put<uint32_t>(value, after);
        return;
    }
    case 13:
        if (read) Put<int32_t>(value, g->ItemCount());
        return;
    case 14: {
        // Items are reached through one call, and the non-null pointer selects the field. The
        // local is loaded from value even on a read, so value must be readable, and it is copied
        // back only if the access succeeds.
        uint8_t kind = Get<uint8_t>(value);
        if (g->ItemAccess(item, op, &kind, nullptr, nullptr) && read) Put<uint8_t>(value, kind);
        return;
    }
    case 15: {
        int32_t v = Get<int32_t>(value);
        if (g->ItemAccess(item, op, nullptr, &v, nullptr) && read) Put<int32_t>(value, v);
        return;
    }
    case 16: {
        uint8_t done = Get<uint8_t>(value);
        if (g->ItemAccess(item, op, nullptr, nullptr, &done) && read) Put<uint8_t>(value, done);
        return;
    }
    default:
        return;
    }
}

// Cinematics ---------------------------------------------------------------------------------------------
uint8_t predef_CinematicBegin(CinematicRequest *request, const char *caption) {
    // A null request is refused with 0; the caption is passed on as given.
    return request ? gamecine_Begin(request, caption) : 0;
}
void predef_CinematicEnd() {
    gamecine_End();
}
void predef_CinematicCanned(CannedCinematic *canned) {
    if (canned) gamecine_BeginCanned(canned);
}
} // namespace

// Stores this group's functions in the table, which must be large enough for every slot index used
// here. Each static_cast makes the compiler check the function against its slot's type before Slot
// turns it into an untyped entry; without it a changed signature would go unnoticed until a script
// made the call.
void predef_FillWorldSlots(void **table) {
    table[SLOT_PRELOAD_SOUND] = Slot(static_cast<fn_Name>(predef_PreloadSoundByName));
    table[SLOT_GUN_POINT_PLACE] = Slot(static_cast<fn_PointPlace>(predef_GunPointPlace));
    table[SLOT_JOIN_BY_POINTS] = Slot(static_cast<fn_JoinByPoints>(predef_JoinByPoints));
    table[SLOT_JOIN_BY_RADIUS] = Slot(static_cast<fn_JoinByRadius>(predef_JoinByRadius));
    table[SLOT_DETACH_FROM_PARENT] = Slot(static_cast<fn_Handle>(predef_DetachFromParent));
    table[SLOT_DETACH_CHILD] = Slot(static_cast<fn_HandleInt>(predef_DetachChildAt));
    table[SLOT_DETACH_ALL] = Slot(static_cast<fn_Handle>(predef_DetachAllChildren));
    table[SLOT_SPAWN_OBJECT] = Slot(static_cast<fn_SpawnObject>(predef_SpawnObject));
    table[SLOT_ACCESS_PLAYER] = Slot(static_cast<fn_AccessObject>(predef_AccessPlayer));
    table[SLOT_PLAY_OBJECT_ANIM] = Slot(static_cast<fn_PlayObjectAnim>(predef_PlayObjectAnim));
    table[SLOT_HUD_TEXT_TO_PLAYER] = Slot(static_cast<fn_HudTextToPlayer>(predef_HudTextToPlayer));
    table[SLOT_GHOST_OBJECT] = Slot(static_cast<fn_GhostObject>(predef_GhostObject));
    table[SLOT_SET_BURNING] = Slot(static_cast<fn_SetBurning>(predef_SetBurning));
    table[SLOT_PLAY_2D_TO_PLAYER] = Slot(static_cast<fn_Play2dToPlayer>(predef_Play2dToPlayer));
    table[SLOT_PLAY_3D_ON_OBJECT] = Slot(static_cast<fn_Play3dOnObject>(predef_Play3dOnObject));
    table[SLOT_LOOKUP_SOUND] = Slot(static_cast<fn_NameToInt>(predef_LookupSound));
    // Two slots share the same lookup, so a change to it affects both.
    table[SLOT_LOOKUP_SOUND_2] = Slot(static_cast<fn_NameToInt>(predef_LookupSound));
    table[SLOT_CINEMATIC_BEGIN] = Slot(static_cast<fn_CinematicBegin>(predef_CinematicBegin));
    table[SLOT_CINEMATIC_END] = Slot(static_cast<fn_CinematicEnd>(predef_CinematicEnd));
    table[SLOT_SPAWN_VISUAL_EFFECT] = Slot(static_cast<fn_SpawnVisualEffect>(predef_SpawnVisualEffect));
    table[SLOT_GROUND_POINT_PLACE] = Slot(static_cast<fn_PointPlace>(predef_GroundPointPlace));
    table[SLOT_ALLOW_SHIP] = Slot(static_cast<fn_AllowShip>(predef_AllowShip));
    table[SLOT_IS_SHIP_ALLOWED] = Slot(static_cast<fn_IsShipAllowed>(predef_IsShipAllowed));
    table[SLOT_CINEMATIC_CANNED] = Slot(static_cast<fn_CinematicCanned>(predef_CinematicCanned));
    table[SLOT_LOOKUP_GOAL] = Slot(static_cast<fn_NameToInt>(predef_LookupGoal));
    table[SLOT_ACCESS_LEVEL_GOAL] = Slot(static_cast<fn_AccessLevelGoal>(predef_AccessLevelGoal));
    table[SLOT_INFLICT_DAMAGE] = Slot(static_cast<fn_InflictDamage>(predef_InflictDamage));
    table[SLOT_SKILL_LEVEL] = Slot(static_cast<fn_Byte>(predef_SkillLevel));
}
