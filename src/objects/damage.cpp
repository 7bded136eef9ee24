/*
 * Takes hits on objects and player ships through to shield loss, burning or slowing, and death,
 * and also handles the screen flashes, the view shake and the breaking of glass panes. A hit
 * enters through damage_HitObject or damage_HitPlayer; an object whose shields fall below zero
 * passes to damage_ChooseDeath and damage_StartObjectDeath, a player to damage_PlayerKilled. In a
 * network game the server chooses deaths and sends the results, which clients apply through the
 * same methods with fromNetwork set. damage_ApplyShake and damage_UndoShake share a saved
 * orientation and must run as a pair, in that order.
 */
#include "objects/damage.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/feedback/ffeffects.h"
#include "core/feedback/ivibe.h"
#include "objects/gameevent.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/trace.h"
#include "objects/simcalls.h"
#include "scriptapi.h"
#include "net/gamedll.h"
#include "objects/collide.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/weapon.h"
#include "robots/weapondraw.h"
#include "robots/weaponflight.h"
#include "world/doorway.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

// Grows through damage_AddShake or is replaced by damage_SetShake; damage_ApplyShake caps it and
// lets it fade.
float ViewShakeAmount = 0;
// The server's record of broken panes, filled by damage_ShatterGlass up to its fixed size.
BrokenGlass BrokenGlassList[MAX_BROKEN_GLASS];
int BrokenGlassCount = 0;
// Indexed by player id. Damage that the server does not send hit by hit is summed here, and only
// the latest damage type is kept.
PendingPlayerDamage PendingDamage[32];
// Set when the local player is hurt in a network game: an open in-game menu closes.
bool MenuCloseOnHurt = false;

namespace {
// Indexed by difficulty 0 to 4 and applied to damage done to objects: a hit of 10 becomes 27.5 at
// level 0 and 6 at level 4.
constexpr float DIFFICULTY_FACTORS[5] = {2.75f, 1.5f, 1.0f, 0.8f, 0.6f};
constexpr int SOUND_INVULNERABLE_HIT = 22;
constexpr int SOUND_BURNING = 29;
constexpr int SOUND_GLASS_DEFAULT = 5;
constexpr int HIT_SOUND_PRIORITY = 4;
// With the decay of 40 per second below, a shake at this cap dies out in three seconds.
constexpr float SHAKE_CAP = 120.0f;
constexpr float SHAKE_DECAY = 40.0f;
constexpr float SHARD_EDGE = 3.0f;
constexpr int EVENT_SHIELD_FLASH = 2;
constexpr int EVENT_ENERGY_FLASH = 6;
constexpr int EVENT_ID_RING = 0;
constexpr int GOAL_DEATH_ANIM = 0x8000;

// Valid between damage_ApplyShake and damage_UndoShake; ShakeApplied tells whether the orientation
// was really changed.
Matrix3 SavedViewerOrient;
Object *ShakenObject = nullptr;
bool ShakeApplied = false;

bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool NetServer() {
    return NetworkGame() && !NetIsClient;
}
bool NetClient() {
    return NetworkGame() && NetIsClient;
}

bool ScoredType(int type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}
// Null for types without a definition, for ids past the table and for freed entries, so callers
// must test the result before reading it.
const ObjectTypeInfo *Definition(const Object *obj) {
    if (!ScoredType(obj->type) || obj->id >= MAX_OBJECT_IDS) return nullptr;
    const ObjectTypeInfo &info = Object_info[obj->id];
    return info.type == OBJ_TYPE_FREE ? nullptr : &info;
}
bool IsAiBuilding(const Object *obj) {
    return obj->type == OBJ_BUILDING && obj->ai;
}
int HandleOf(const Object *obj) {
    return obj ? obj->handle : OBJECT_HANDLE_NONE;
}
bool IsPlayerShip(const Object *obj) {
    return obj && obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS;
}
bool WeaponExists(int weapon) {
    return weapon >= 0 && weapon < MAX_WEAPONS && Weapons[weapon].used;
}
uint32_t WeaponFlags(int weapon) {
    return WeaponExists(weapon) ? Weapons[weapon].flags : 0;
}
// A weapon object hits for its shooter's outermost parent.
Object *KillerOf(Object *attacker) {
    if (attacker && attacker->type == OBJ_WEAPON) return object_GetRootParent(attacker);
    return attacker;
}
// A team read from a record others write: 0..3, else none.
int TeamOf(int player) {
    int team = Players[player].team;
    return team <= 3 ? team : 255;
}
// The pointer only when it names a used slot of the object table.
bool PointsIntoTable(const Object *obj) {
    if (!obj) return false;
    // The address is checked as an integer before anything is read through it. The remainder test
    // rejects a pointer into the middle of a slot, and only then is the type read.
    auto at = reinterpret_cast<uintptr_t>(obj), base = reinterpret_cast<uintptr_t>(Objects);
    if (at < base || at >= base + sizeof Objects || (at - base) % sizeof(Object) != 0) return false;
    return obj->type != OBJ_NONE;
}

// The current animation's state 1 for a robot's movement class; null when it has none or its last frame is 0.
const AnimState *DeathAnimState(const Object *obj) {
    const ObjectTypeInfo *info = Definition(obj);
    if (!info || !info->anim) return nullptr;
    int cls = ai_MovementClass(obj);
    if (cls < 0 || cls >= NUM_MOVEMENT_CLASSES) return nullptr;
    const AnimState &state = info->anim[cls][1];
    return state.to != 0 ? &state : nullptr;
}
// Scales the frames still to play by the time per frame, then adds the state's own value and a
// quarter second. With start 10, end 30, frame 20 and anim_time 2, the frame part is 10 * 2 / 20 =
// 1 second. That part is capped at 3; an empty span counts as 0.
float AnimRemaining(const Object *obj, const AnimState &state) {
    const ModelRender &pm = obj->rend.pm;
    float span = pm.anim_end - pm.anim_start;
    float left = span != 0 ? (pm.anim_end - pm.anim_frame) * pm.anim_time / span : 0;
    if (!std::isfinite(left)) left = 0;
    return std::fmin(3.0f, left) + state.value + 0.25f;
}

void PlayOnObject(Object *obj, int sound) {
    GameSound.Start3dOnObjectWithPriority(sound, HIT_SOUND_PRIORITY, obj->handle, 1.0f, 0, 0);
}

// The three effects are independent, so one weapon can start several. An index outside the weapon
// table yields no flags and so no effect.
void WeaponSideEffects(Object *obj, Object *killer, int weapon) {
    if (weapon == WEAPON_NONE) return;
    uint32_t flags = WeaponFlags(weapon);
    if (flags & WF_HIT_EFFECT) damage_StartHitEffect(obj);
    if (flags & WF_NAPALM) damage_StartNapalmBurn(obj, killer, weapon);
    if (flags & WF_SLOWS) damage_SlowDown(obj);
}

// The guided weapon is let go and the remote one set off, when they are really in flight.
void ReleaseSteeredWeapons(int p) {
    if (PointsIntoTable(Players[p].guided_weapon)) weapon_LetGoGuided(p);
    if (PointsIntoTable(Players[p].remote_weapon)) weapon_DetonateRemote(p);
}

// Fills one shared record that the next event overwrites. Unlike the script event in
// damage_HitObject, the amount is not read back, so callers go on with their own value.
void CallGameModule(int event, const Object *me, const Object *it, float amount, int weapon) {
    GameModuleEvent &e = GameModuleEventData;
    e.me_handle = HandleOf(me);
    e.it_handle = HandleOf(it);
    e.amount = amount;
    e.weapon = weapon;
    gamedll_CallEvent(event, &e);
}

// Keeps a single pending event per id: further hits only raise the flash amount, which the waiting
// callback reads when it runs.
void FlashEvent(int id, GameEventCallback callback) {
    if (gameevent_FindById(id) == -1) gameevent_Create(GEK_RENDER, id, 0, nullptr, 0, callback, -1);
}
} // namespace

float damage_DifficultyFactor(int level) {
    if (level < 0) level = 0;
    if (level > 4) level = 4;
    return DIFFICULTY_FACTORS[level];
}

// True means the hit was applied and the weapon's side effects were started. False covers immune
// targets, a script that cancelled the damage, and a network client's own hits, which change
// nothing until the server's message comes back with fromNetwork set.
bool damage_HitObject(Object *obj, Object *attacker, int type, float amount, bool fromNetwork, int weapon) {
    if (!obj || obj->type == OBJ_DORMANT || (obj->flags & OF_IMMUNE)) return false;
    // A NaN written to the shields would make every later comparison with zero false, so the
    // object could never die.
    if (!std::isfinite(amount)) return false;
    if (fromNetwork && weapon != WEAPON_NONE && !WeaponExists(weapon)) return false;
    // Damage from the network was scaled by the server that decided it.
    if (type != DT_SCRIPT && !fromNetwork) {
        const ObjectTypeInfo *info = Definition(obj);
        if (!(info && (info->flags & OIF_NOT_SCALED_BY_DIFFICULTY)))
            amount *= damage_DifficultyFactor(GameDifficulty);
    }
    Object *killer = KillerOf(attacker);
    // The weapon object itself names the weapon, except on a network client, which keeps the index
    // it was given.
    if (attacker && attacker->type == OBJ_WEAPON && !NetClient()) weapon = attacker->id;
    if (!(obj->flags & OF_DESTROYABLE) || (obj->flags & OF_NO_DAMAGE)) return false;
    if (NetworkGame() && ((obj->flags & OF_NOT_TARGET) || obj->type == OBJ_POWERUP)) return false;

    if (!(NetClient() && !fromNetwork)) {
        // The script handler may change the damage, so the amount is read back after the event.
        // Zero cancels the hit before shields, messages and side effects.
        ScriptEventData data{};
        data.u.damage.damage = amount;
        data.u.damage.attacker = HandleOf(killer);
        data.u.damage.hitter = HandleOf(attacker);
        data.u.damage.damage_type = type;
        SimScript.raiseObjectEvent(obj->handle, EVT_DAMAGED, &data);
        amount = data.u.damage.damage;
        if (amount == 0 || !std::isfinite(amount)) return false;
        obj->shields -= amount;
        if (NetworkGame()) {
            CallGameModule(EVT_GAMEOBJECTDAMAGED, obj, killer, amount, weapon);
            if (NetServer()) SimNet.sendObjectDamage(obj, HandleOf(killer), amount, weapon);
        }
        // Shields are pinned at zero and the object becomes immune, so the death test below fails
        // and later calls return at the first check.
        if (obj->shields < 0 && (obj->flags & OF_CANNOT_DIE)) {
            obj->shields = 0;
            obj->flags |= OF_IMMUNE;
        }
        // Strictly below zero: an object with 10 shields survives a hit of exactly 10. The dying
        // flag keeps further hits from choosing a second death.
        if (obj->shields < 0 && !(obj->flags & OF_DYING)) {
            if (NetworkGame()) {
                CallGameModule(EVT_GAMEOBJECTKILLED, obj, killer, amount, weapon);
                if (NetServer()) damage_ChooseDeath(obj, killer, amount);
            } else {
                // Counts for the music only when a player's hit finishes an alert opponent that
                // was targeting that same player.
                if (IsPlayerShip(killer) && obj->ai && ai_Awareness(obj) > 15 &&
                    ai_TargetHandle(obj) == killer->handle)
                    MusicFrameState.robotDamaged++;
                if (DemoState != DEMO_PLAYBACK) damage_ChooseDeath(obj, killer, amount);
            }
        }
    }
    if (NetClient() && !fromNetwork) return false;
    WeaponSideEffects(obj, killer, weapon);
    return true;
}

// Single player scales, applies and kills on the spot. In a network game the server scales the
// amount, applies it and passes it on, while a client applies only what arrives with fromNetwork
// set. True can therefore also mean that the hit was reported or left to another machine, not that
// shields changed.
bool damage_HitPlayer(Object *obj, Object *attacker, int type, float amount, bool fromNetwork, int weapon,
                      bool playSound) {
    if (!IsPlayerShip(obj)) return false;
    if (!std::isfinite(amount)) return false;
    if (fromNetwork && weapon != WEAPON_NONE && !WeaponExists(weapon)) return false;
    int p = obj->id;
    PlayerRecord &player = Players[p];
    Object *killer = KillerOf(attacker);
    bool reports = (Netgame->flags & NF_PLAYERS_REPORT_DAMAGE) != 0;
    bool weaponHit = attacker && attacker->type == OBJ_WEAPON;
    // The attacker's id replaces the argument only where this machine judges the hit itself:
    // single player, the server, or a client about to report its own damage. Otherwise the index
    // from the message stands.
    if (weaponHit && (!NetworkGame() || NetServer() || (NetClient() && reports && !fromNetwork)))
        weapon = attacker->id;

    // A ship already dying still sounds when hit, but loses no more shields and cannot be killed
    // twice.
    if (player.flags & (PF_DYING | PF_DEAD)) {
        damage_PlayHitSound(obj, type);
        return false;
    }
    if ((player.flags & PF_INVULNERABLE) || (PlayerObject && !(PlayerObject->flags & OF_DESTROYABLE))) {
        if (type != DT_SCRIPT) damage_PlayInvulnerableHit(obj);
        // The stored direction points from the ship towards the weapon.
        if (weaponHit) {
            player.hit_flash = 1.0f;
            vec_Sub(&player.last_hit_dir, &attacker->pos, &obj->pos);
            vec_FastNormalize(&player.last_hit_dir);
        }
        return false;
    }
    // An unusable ship index falls back to the next used ship; with none at all the armour factor
    // stays 1.
    int s = player.ship;
    if (s < 0 || s >= MAX_SHIPS || !Ships[s].used) s = ship_NextUsed(s);
    float shipScale = s >= 0 ? Ships[s].armor_scalar : 1.0f;

    if (!NetworkGame()) {
        // Both factors multiply: 10 damage with a player factor of 0.5 and an armour factor of 0.8
        // costs 4 shields.
        amount *= player.damage_scale_b * shipScale;
        damage_PlayerShieldLoss(p, amount);
        if (amount > 0 && playSound) damage_PlayHitSound(obj, type);
        ReleaseSteeredWeapons(p);
        WeaponSideEffects(obj, killer, weapon);
        if (obj->shields < 0) damage_PlayerKilled(obj, killer, amount, weapon);
        return true;
    }
    // The amount goes out unscaled, because the server applies the factors itself; scaling here as
    // well would count them twice.
    if (NetClient() && reports && !fromNetwork && p == LocalPlayer) {
        SimNet.sendPlayerDamageReport(HandleOf(killer), weapon, type, amount);
        return true;
    }
    // When players report their own damage, the server skips its own finding for a remote player,
    // or the same hit would count twice.
    if (NetServer() && reports && !fromNetwork && p != LocalPlayer) return true;
    if (NetClient() && !fromNetwork) return true;
    if (NetServer()) {
        // The killer != obj test lets players hurt themselves even when friendly fire is off.
        if (IsPlayerShip(killer) && killer != obj && TeamOf(killer->id) == TeamOf(p) &&
            !(Netgame->flags & NF_FRIENDLY_FIRE))
            return false;
        // The shooter's factor and the victim's factors apply together on the server only. Clients
        // receive the finished amount, so they must not scale it again.
        if (IsPlayerShip(killer)) amount *= Players[killer->id].damage_scale;
        amount *= player.damage_scale_b * shipScale;
    }
    damage_PlayerShieldLoss(p, amount);
    if (amount > 0 && playSound) damage_PlayHitSound(obj, type);
    if (p == LocalPlayer) ReleaseSteeredWeapons(p);
    WeaponSideEffects(obj, killer, weapon);
    if (!NetServer()) return true;
    if (weapon != WEAPON_NONE) {
        // A continuous weapon adds to the pending sum instead of sending a message per hit: hits
        // of 2 and 3 leave 5 waiting. Other weapons are sent at once.
        if (WeaponFlags(weapon) & WF_CONTINUOUS) {
            PendingDamage[p].amount += amount;
            PendingDamage[p].type = DT_WALL;
        } else {
            SimNet.sendPlayerDamage(p, weapon, type, amount);
        }
    } else if (weaponHit) {
        SimNet.sendPlayerDamage(p, WEAPON_NONE, type, amount);
    } else {
        PendingDamage[p].amount += amount;
        PendingDamage[p].type = type;
    }
    CallGameModule(EVT_GAMEOBJECTDAMAGED, obj, killer, amount, weapon);
    if (obj->shields < 0) damage_PlayerKilled(obj, killer, amount, weapon);
    return true;
}

// Changes shields and flash for any player, but starts the flash event, music and vibration for
// the local one only. It does not test for death; the callers do that afterwards, once sound and
// side effects are done.
void damage_PlayerShieldLoss(int p, float amount) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    ship->shields -= amount;
    Players[p].shield_flash += amount;
    if (p != LocalPlayer) return;
    FlashEvent(EVENT_SHIELD_FLASH, damage_ShieldFlashEvent);
    if (NetworkGame()) MenuCloseOnHurt = true;
    MusicFrameState.shieldsLost = 1;
    if (amount > 0) ivibe_AddDamage(amount);
}

// Checks the index and the amount itself, so a bad value from a caller leaves energy and flash
// untouched.
void damage_PlayerEnergyLoss(int p, float amount) {
    if (p < 0 || p >= MAX_PLAYERS || !std::isfinite(amount)) return;
    Players[p].energy -= amount;
    Players[p].energy_flash += amount;
    if (p == LocalPlayer) FlashEvent(EVENT_ENERGY_FLASH, damage_EnergyFlashEvent);
}

// A flash of 10 gives 10 * 0.05 * 0.4 = 0.2, and from 20 upwards the tint stays at 0.4. The
// callback creates its own successor until the flash is almost zero. It only reads the amount, so
// the fading has to happen elsewhere or the event goes on for ever.
void damage_ShieldFlashEvent(int, void *) {
    float &flash = Players[LocalPlayer].shield_flash;
    weapon_DrawScreenTint(1, 0, 0, std::fmin(1.0f, flash * 0.05f) * 0.4f);
    if (flash < 0.0001f)
        flash = 0;
    else
        gameevent_Create(GEK_RENDER, EVENT_SHIELD_FLASH, 0, nullptr, 0, damage_ShieldFlashEvent, -1);
}

// Works like the shield flash, with full strength at 18: a loss of 9 tints at 0.3, and the limit
// is 0.6.
void damage_EnergyFlashEvent(int, void *) {
    float &flash = Players[LocalPlayer].energy_flash;
    weapon_DrawScreenTint(0, 0, 1, std::fmin(1.0f, flash / 18.0f) * 0.6f);
    if (flash < 0.0001f)
        flash = 0;
    else
        gameevent_Create(GEK_RENDER, EVENT_ENERGY_FLASH, 0, nullptr, 0, damage_EnergyFlashEvent, -1);
}

void damage_PlayHitSound(Object *obj, int type) {
    int sound;
    switch (type) {
    case 1:
        sound = 26;
        break;
    case 2:
        sound = 27;
        break;
    case 4:
        sound = 28;
        break;
    case 5:
        sound = 15;
        break;
    case 6:
        sound = 46;
        break;
    // Damage types without a sound of their own stay silent.
    default:
        return;
    }
    PlayOnObject(obj, sound);
}

void damage_PlayInvulnerableHit(Object *obj) {
    PlayOnObject(obj, SOUND_INVULNERABLE_HIT);
}

// The level event is raised on clients too, but they stop after it; in a network game only the
// server calls the game module, picks the kind of death and updates the ranking. Zeroing both
// flash amounts ends any pending flash event the next time it runs.
void damage_PlayerKilled(Object *obj, Object *killer, float amount, int weapon) {
    if (!IsPlayerShip(obj)) return;
    int p = obj->id;
    PlayerRecord &player = Players[p];
    if (p == LocalPlayer) ivibe_NoteHit();
    player.killer_object = killer ? static_cast<int16_t>(object_Slot(killer)) : -1;
    player.shield_flash = player.energy_flash = 0;
    ScriptEventData data{};
    data.u.object.other = obj->handle;
    SimScript.raiseLevelEvent(EVT_PLAYER_DIES, &data);
    if (NetworkGame()) {
        if (!NetServer()) return;
        CallGameModule(EVT_GAMEPLAYERKILLED, obj, killer, amount, weapon);
        SimNet.sendPlayerDead(p, player_ChooseDeathKind(p, amount));
        SimNet.updateRanking(obj, killer);
        return;
    }
    if (DemoState == DEMO_RECORDING) SimDemo.putPlayerDeath(p, HandleOf(killer));
    // Playback does not kill the ship here. The second argument tells whether a robot or an AI
    // building did it.
    if (DemoState != DEMO_PLAYBACK)
        player_Die(obj, killer && (killer->type == OBJ_ROBOT || IsAiBuilding(killer)), -1);
}

void damage_ChooseDeath(Object *obj, Object *killer, float amount) {
    if (!obj || (obj->flags & (OF_DYING | OF_DEAD))) return;
    uint32_t flags = 0;
    float delay = 0;
    bool chosen = false;
    if (const ObjectTypeInfo *info = Definition(obj)) {
        // The roll is 1 to 100, and each entry's chance is taken off until the rest fits. With
        // chances 30, 50 and 20, a roll of 60 fails the first, leaves 30 and picks the second. A
        // chance of 0 is never picked, and if the chances add up to less than 100 the remainder
        // goes to damage_RandomDeath.
        int d = rnd_Next() * 100 / 32768 + 1;
        for (int i = 0; i < MAX_DEATH_TYPES; i++) {
            int chance = info->death_probabilities[i];
            if (d <= chance) {
                const DeathInfo &entry = info->death_types[i];
                flags = entry.flags;
                // Spreads the delay evenly between the two limits: with 1 and 3, a draw in the
                // middle of the range gives about 2 seconds.
                delay = entry.delay_min + rnd_Next() * (entry.delay_max - entry.delay_min) / 32767.0f;
                chosen = true;
                break;
            }
            d -= chance;
        }
    }
    if (!chosen) damage_RandomDeath(obj, &flags, &delay);
    damage_StartObjectDeath(obj, killer, amount, flags, delay);
}

// Objects without AI get a delay of zero and so blow up at once, with a ring one time in three. AI
// walkers die slowly six times in ten, other AI objects one time in three.
void damage_RandomDeath(Object *obj, uint32_t *outFlags, float *outDelay) {
    uint32_t flags = 0;
    float delay = 0;
    bool ai = obj->type == OBJ_ROBOT || IsAiBuilding(obj);
    bool walking = obj->movement_type == MT_WALKING;
    bool slow = false;
    if (ai) slow = walking ? rnd_Next() % 10 <= 5 : rnd_Next() % 3 == 0;
    if (!slow) {
        if (rnd_Next() % 3 == 0) flags = DF_RING;
    } else {
        bool upsideDown = walking && obj->orient.u.y < 0;
        bool arcing = !upsideDown && rnd_Next() % 2 == 1;
        // An upright walker always ends up here, an overturned one never does. A physics mover
        // arcs half the time, and other movement types always do.
        if (arcing || (obj->movement_type != MT_PHYSICS && !walking) || (walking && !upsideDown)) {
            flags = DF_ARCS;
            delay = 3.0f;
        } else {
            flags = walking ? static_cast<uint32_t>(DF_FALLS) : 0u;
            // Without animations the delay stays zero and the object explodes at once. Otherwise a
            // walker gets two seconds more than its animation needs: 1.5 seconds left becomes 3.5.
            const ObjectTypeInfo *info = Definition(obj);
            if (info && info->anim) {
                const AnimState *state = obj->control_type == CT_AI ? DeathAnimState(obj) : nullptr;
                if (state)
                    delay = AnimRemaining(obj, *state) + (walking ? 2.0f : 0.0f);
                else
                    delay = 2.0f;
            }
        }
        if (rnd_Next() % 8 == 0) flags |= DF_RING;
    }
    *outFlags = flags | DF_RANDOM_DEATH;
    *outDelay = delay;
}

// A zero delay explodes the object immediately; any other delay turns it into a dying object that
// keeps its flags, killer and delay in its control data.
void damage_StartObjectDeath(Object *obj, Object *killer, float amount, uint32_t flags, float delay) {
    if (!obj || (obj->flags & (OF_DYING | OF_DEAD))) return;
    if (NetServer()) {
        // Sending the seed and then restarting the generator from it makes the draws that follow,
        // such as ring count and spin, repeatable for a client that enters through
        // damage_StartObjectDeathSeeded.
        int seed = rnd_Next();
        SimNet.sendObjectDeath(obj, HandleOf(killer), amount, flags, delay, seed);
        rnd_Seed(seed);
    }
    if (DemoState == DEMO_RECORDING) {
        int seed = rnd_Next();
        SimDemo.putObjectDeath(obj, HandleOf(killer), amount, flags, delay, seed);
        rnd_Seed(seed);
    }
    // Set before any work that could hit the object again, so a nested call returns at the guard
    // above.
    obj->flags |= OF_DYING;
    if (obj->type == OBJ_DOOR) doorway_BlowOpen(obj);
    // Must run before the control type changes below, because damage_DeathAnimDelay returns zero
    // for anything not under AI control. A zero here means an immediate explosion.
    if (flags & DF_ANIM_DELAY) delay = damage_DeathAnimDelay(obj);
    bool scored = IsPlayerShip(killer) && ScoredType(obj->type);

    if (delay == 0) {
        if (flags & DF_RING) {
            // Gives 0, 1 or 2 rings, due after 0.1 and 0.2 seconds. The record carries position,
            // room and size instead of the object, which is blown up before the first ring is due.
            int n = rnd_Next() % 3;
            FireballRingEvent ring{obj->pos, obj->room, obj->size};
            for (int i = 0; i < n; i++)
                gameevent_Create(0, EVENT_ID_RING, 0.1f * i + 0.1f, &ring, sizeof ring,
                                 fireball_RingEventCallback, -1);
        }
        if (scored) {
            if (const ObjectTypeInfo *info = Definition(obj)) player_AddScore(killer->id, info->score);
        }
        fireball_BlowUp(obj, amount * 3.0f, flags);
        return;
    }

    if (obj->movement_type == MT_WALKING && obj->orient.u.y < 0) flags |= DF_FALLS;
    int oldControl = obj->control_type;
    object_ChangeControl(obj, CT_DYING);
    DyingControl &dying = obj->ctl.dying;
    dying.death_flags = flags;
    dying.last_arc_time = dying.last_flame_time = dying.last_smoke_time = -1.0f;
    // The score for a delayed death is not added here; the player's number is kept with the dying
    // object, or -1 when no score is due.
    dying.killer_player = scored ? killer->id : -1;
    dying.death_delay = delay;
    if (flags & DF_FALLS) damage_SetDeathPhysics(obj);
    if ((obj->type == OBJ_ROBOT || IsAiBuilding(obj)) && oldControl == CT_AI && DeathAnimState(obj)) {
        object_ChangeControl(obj, CT_DYING_AI);
        obj->ctl.dying = dying;
        uint8_t deathState = static_cast<uint8_t>(oldControl);
        ai_PlaceGoal(obj, GOAL_DEATH_ANIM, &deathState, 100, 1.0f, 0, -1, 0);
    }
    // Comes after the falling physics on purpose of order: when both flags are set, the fling's
    // mass, drag and physics flags replace the earlier ones.
    if (flags & DF_FLUNG) {
        damage_SetFlingPhysics(obj, !(flags & DF_NO_SPIN));
        if (flags & DF_EXPLODES) fireball_CreateSizedExplosion(obj, 1.0f);
    }
    // The fade lasts exactly as long as the death delay.
    if ((flags & DF_FADES_WHILE_DYING) && obj->effect) {
        obj->effect->flags |= EF_CLOAK_FADING_IN;
        obj->effect->cloak_fade_time = obj->effect->cloak_fade_left = delay;
    }
    if (flags & DF_SILENT) fireball_PlayExplosionSound(obj);
}

// Replays a death decided elsewhere, with the same random draws. A negative or non-finite delay
// returns before the generator is reseeded.
void damage_StartObjectDeathSeeded(Object *obj, Object *killer, float amount, uint32_t flags, float delay,
                                   int seed) {
    if (!std::isfinite(delay) || delay < 0) return;
    rnd_Seed(seed);
    damage_StartObjectDeath(obj, killer, amount, flags, delay);
}

float damage_DeathAnimDelay(Object *obj) {
    if (obj->control_type != CT_AI) return 0;
    const AnimState *state = DeathAnimState(obj);
    return state ? AnimRemaining(obj, *state) : 0;
}

void damage_SetDeathPhysics(Object *obj) {
    PhysicsInfo &phys = obj->phys;
    phys.flags = PHYS_GRAVITY | PHYS_BOUNCES;
    phys.bounces_left = 0;
    phys.restitution = 0.03f;
    // Written as a negated comparison so that a NaN mass is raised to 20 as well.
    if (!(phys.mass >= 20.0f)) phys.mass = 20.0f;
    phys.drag = phys.angular_drag = 0.00001f;
    if (obj->movement_type == MT_WALKING) {
        phys.angular_velocity = Vector3{};
        phys.flags |= PHYS_POINT_MOVER;
        const Vector3 &up = obj->orient.u;
        // Removes motion against the object's own up direction, then adds a hop of 3 to 8. A part
        // of -4 is first brought to 0, so the hop is never swallowed by the fall.
        float along = vec_Dot(&phys.velocity, &up);
        if (along < 0) vec_ScaleAdd(&phys.velocity, &phys.velocity, &up, -along);
        vec_ScaleAdd(&phys.velocity, &phys.velocity, &up, rnd_Next() / 32767.0f * 5.0f + 3.0f);
        obj->movement_type = MT_PHYSICS;
    } else if (vec_Magnitude(&phys.angular_velocity) < 4000.0f) {
        // Only an object that hardly spins gets a new tumble, up to about 60000 Angle16 units per
        // second on each axis, a little under one turn.
        for (float *c : {&phys.angular_velocity.x, &phys.angular_velocity.y, &phys.angular_velocity.z})
            *c = (16383 - rnd_Next()) * 60000.0f / 16383.0f;
    }
}

void damage_SetFlingPhysics(Object *obj, bool spin) {
    PhysicsInfo &phys = obj->phys;
    phys.drag = phys.angular_drag = 0.01f;
    phys.flags = PHYS_GRAVITY | PHYS_NO_COLLISIONS;
    phys.restitution = 0.03f;
    phys.mass = 50000.0f;
    obj->movement_type = MT_PHYSICS;
    if (spin) {
        // Declarators are evaluated from left to right, so the draws keep a fixed order and a
        // seeded death spins alike everywhere.
        float x = (16383 - rnd_Next()) * 40000.0f, y = (16383 - rnd_Next()) * 60000.0f;
        float z = (16383 - rnd_Next()) * 40000.0f;
        phys.angular_velocity = Vector3{x / 16383.0f, y / 16383.0f, z / 16383.0f};
    }
    // An exactly upright object is thrown straight up at 40 to 124. A tilted one leaves along its
    // own up direction at only 7 to 35.
    if (obj->orient.u.y == 1.0f)
        phys.velocity = Vector3{0, (3.0f * (rnd_Next() % 15) + 20.0f) * 2.0f, 0};
    else
        vec_Scale(&phys.velocity, &obj->orient.u, 2.0f * (rnd_Next() % 15) + 7.0f);
}

void damage_StartHitEffect(Object *obj) {
    if (!obj->effect) return;
    obj->effect->flags |= EF_HIT_EFFECT;
    obj->effect->hit_time = 1.0f;
    obj->effect->hit_value = 0.3f;
}

// Burn time adds up but stops at 10 seconds: two normal hits give 13.3 and are cut to 10. Damage
// rate and burner are those of the latest hit. The sound starts only when no handle is stored, so
// repeated hits do not stack sounds.
void damage_StartNapalmBurn(Object *obj, Object *attacker, int weapon) {
    EffectInfo *e = obj->effect;
    if (!e) return;
    e->flags |= EF_BURNING;
    e->burn_time += (WeaponFlags(weapon) & WF_SHORT_BURN) ? 2.0f : 6.6666665f;
    if (e->burn_time > 10.0f) e->burn_time = 10.0f;
    e->burn_damage = weapon_NapalmDamage(weapon, obj->type == OBJ_PLAYER);
    if (GameClock - e->burn_last > 1.0f) e->burn_last = 0;
    e->burner = HandleOf(attacker);
    if (e->burn_sound == 0) {
        int handle =
            GameSound.Start3dOnObjectWithPriority(SOUND_BURNING, HIT_SOUND_PRIORITY, obj->handle, 1.0f, 0, 0);
        e->burn_sound = handle;
    }
}

void damage_SlowDown(Object *obj) {
    EffectInfo *e = obj->effect;
    if (!e) return;
    // The factor is meaningful only while the flag is set, so a first hit starts from 1. Repeated
    // hits give 0.8, 0.6, 0.4 and then stay at 0.3.
    if (!(e->flags & EF_SLOWED)) e->speed_factor = 1.0f;
    e->flags |= EF_SLOWED;
    e->speed_factor -= 0.2f;
    if (e->speed_factor < 0.3f) e->speed_factor = 0.3f;
}

void damage_AddShake(float amount) {
    ViewShakeAmount += amount;
}
void damage_SetShake(float amount) {
    ViewShakeAmount = amount;
}

void damage_ApplyShake() {
    trace_Record("damage_ApplyShake");
    // A NaN would slip past both the cap and the test for zero and never fade.
    if (!std::isfinite(ViewShakeAmount)) ViewShakeAmount = 0;
    if (ViewShakeAmount > SHAKE_CAP) ViewShakeAmount = SHAKE_CAP;
    float amount = ViewShakeAmount;
    // Each angle is -2 to 2 times the amount; at the cap of 120 that is at most 240 Angle16 units,
    // about 1.3 degrees. The three draws come before the early returns, so every call uses the
    // same count of random numbers.
    auto angle = [amount] { return static_cast<Angle16>(static_cast<int>((rnd_Next() % 5 - 2) * amount)); };
    Angle16 p = angle(), h = angle(), b = angle();
    ShakenObject = PlayerObject;
    ShakeApplied = false;
    if (!ShakenObject) return;
    SavedViewerOrient = ShakenObject->orient;
    if (amount < 0.00001f) return;
    ffb_OnDamage(amount);
    // The fade follows frame time: a frame of 0.025 seconds takes off 1.
    ViewShakeAmount -= FrameDuration * SHAKE_DECAY;
    if (ViewShakeAmount < 0) ViewShakeAmount = 0;
    Matrix3 rotation, shaken;
    mat_FromAngles(&rotation, p, h, b);
    mat_Multiply(&shaken, &rotation, &ShakenObject->orient);
    object_SetMatrix(ShakenObject, &shaken);
    ShakeApplied = true;
}

void damage_UndoShake() {
    trace_Record("damage_UndoShake");
    // Without a shake the orientation is still the saved one.
    if (ShakeApplied && ShakenObject && ShakenObject == PlayerObject && ShakenObject->type != OBJ_NONE)
        object_SetMatrix(ShakenObject, &SavedViewerOrient);
    ShakenObject = nullptr;
    ShakeApplied = false;
}

// Opens the portal on both sides and replaces the pane with a fan of triangular shards that meet
// at the hit point. Null hitPoint uses the average of the corners, and null direction sends the
// shards against the face normal.
void damage_ShatterGlass(int room, int face, const Vector3 *hitPoint, const Vector3 *direction) {
    if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used) return;
    Room &r = Rooms[room];
    if (face < 0 || face >= r.face_count) return;
    RoomFace &f = r.faces[face];
    // This flag is cleared further down, so a pane can break only once, from either side.
    if (f.portal < 0 || f.portal >= r.portal_count || !(r.portals[f.portal].flags & PORTALF_DRAWN)) return;
    if (f.vertex_count < 3) return;
    for (int i = 0; i < f.vertex_count; i++)
        if (f.vertex_indices[i] < 0 || f.vertex_indices[i] >= r.vertex_count) return;

    Vector3 hit, dir;
    if (hitPoint) {
        hit = *hitPoint;
    } else {
        hit = Vector3{};
        for (int i = 0; i < f.vertex_count; i++)
            vec_Add(&hit, &hit, &r.verts[f.vertex_indices[i]]);
        vec_Scale(&hit, &hit, 1.0f / f.vertex_count);
    }
    if (direction)
        dir = *direction;
    else
        vec_Scale(&dir, &f.normal, -1.0f);
    // Shards from an outside room belong to a terrain cell. If none is found, the pane still
    // breaks and is still reported, but no shards are made.
    int shardRoom = (r.flags & ROOMF_OUTSIDE) ? terrain_CellRoomAt(&hit) : room;
    int sound = level_glass_break_sound != -1 ? level_glass_break_sound : SOUND_GLASS_DEFAULT;
    SoundPosition at{&hit, nullptr, nullptr, room};
    GameSound.Start3dAtPosition(sound, 2, &at, 1.0f, 0, 0);

    Portal &portal = r.portals[f.portal];
    portal.flags &= ~PORTALF_DRAWN;
    int other = portal.connected_room, otherPortal = portal.connected_portal;
    if (other >= 0 && other < MAX_ROOMS && Rooms[other].used && otherPortal >= 0 &&
        otherPortal < Rooms[other].portal_count)
        Rooms[other].portals[otherPortal].flags &= ~PORTALF_DRAWN;

    float hitU, hitV;
    collide_HitPointTexCoords(&hitU, &hitV, &hit, room, face);
    vec_FastNormalize(&dir);

    struct Corner {
        Vector3 p;
        float u, v;
    };
    auto cornerAt = [&](int i) { return Corner{r.verts[f.vertex_indices[i]], f.uvs[i].u, f.uvs[i].v}; };
    // Starting from the last corner includes the edge that closes the polygon.
    Corner prev = cornerAt(f.vertex_count - 1);
    int i = 0;
    // Each shard takes half of what is left of an edge, until the rest is short enough to be one
    // shard; a pane of any size (or of endless coordinates) ends after a bounded number of pieces.
    for (int pieces = 0; i < f.vertex_count && pieces < 4096; pieces++) {
        Corner cur = cornerAt(i);
        // An edge of 10 yields shards of 5, 2.5 and 2.5. The corner index moves on only when the
        // whole rest of the edge is used.
        if (vec_FastDistance(&prev.p, &cur.p) > SHARD_EDGE) {
            vec_Add(&cur.p, &prev.p, &cur.p);
            vec_Scale(&cur.p, &cur.p, 0.5f);
            cur.u = (prev.u + cur.u) * 0.5f;
            cur.v = (prev.v + cur.v) * 0.5f;
        } else {
            i++;
        }
        // The shard sits at the centre of its triangle and stores its corners relative to that
        // point.
        Vector3 c;
        vec_Add(&c, &prev.p, &cur.p);
        vec_Add(&c, &c, &hit);
        vec_Scale(&c, &c, 1.0f / 3.0f);
        int s = shardRoom == -1 ? -1 : object_New(OBJ_SHARD, 0, shardRoom, &c, nullptr, OBJECT_HANDLE_NONE);
        if (s >= 0) {
            Object &shard = Objects[s];
            ShardRender &sr = shard.rend.shard;
            const Corner *corners[3] = {&prev, &cur, nullptr};
            for (int k = 0; k < 2; k++) {
                vec_Sub(&sr.points[k], &corners[k]->p, &c);
                sr.u[k] = corners[k]->u;
                sr.v[k] = corners[k]->v;
            }
            vec_Sub(&sr.points[2], &hit, &c);
            sr.u[2] = hitU;
            sr.v[2] = hitV;
            sr.normal = f.normal;
            sr.texture = f.texture;
            // Speed is 50, 150 or 250 depending on the slot number, and the spin varies the same
            // way, so shards scatter without using random numbers.
            vec_Scale(&shard.phys.velocity, &dir, 100.0f * (s % 3) + 50.0f);
            shard.phys.angular_velocity = Vector3{25000.0f * (s % 5), 25000.0f * (s % 2), 25000.0f * (s % 3)};
        }
        // A shard that could not be made still moves the fan on: with a full table the same half
        // would be cut again for ever.
        prev = cur;
    }

    if (NetServer()) {
        SimNet.sendBreakGlass(room, face);
        // A full list only stops the recording; the message above has already gone out. The record
        // holds the face first, then the room.
        if (BrokenGlassCount < MAX_BROKEN_GLASS)
            BrokenGlassList[BrokenGlassCount++] = {static_cast<int16_t>(face), static_cast<int16_t>(room)};
    }
}
