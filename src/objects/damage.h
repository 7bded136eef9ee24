// Damage: every loss of shields, the start of deaths and their physics, the side effects of weapon hits,
// the local player's screen flashes, the view shake, and glass that breaks.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;

// Damage types the callers pass.
enum : int {
    DT_SCRIPT = 0,
    DT_WALL = 1,
    DT_BLAST_OBJECT = 2,
    DT_BURN = 3,
    DT_BLAST_PLAYER = 4,
    DT_COLLISION_5 = 5,
    DT_COLLISION_6 = 6,
    DT_MELEE_OBJECT = 7,
    DT_COLLISION_8 = 8,
};

constexpr int WEAPON_NONE = 255;

// Death flags this module reads and sets beside those of the end of a death.
enum : uint32_t {
    DF_ANIM_DELAY = 0x2,
    DF_ARCS = 0x4,
    DF_FALLS = 0x8,
    DF_SMOKES = 0x10,
    DF_EXPLODES = 0x20,
    DF_BREAKS_UP = 0x40,
    DF_RING = 0x80,
    DF_BECOMES_DEBRIS = 0x100,
    DF_SIZE_MEDIUM = 0x400,
    DF_SIZE_LARGE = 0x800,
    DF_DEBRIS_SMOKES = 0x10000,
    DF_DEBRIS_EXPLODES = 0x20000,
    DF_DEBRIS_RING = 0x40000,
    DF_DEBRIS_STICKS = 0x80000,
    DF_FLUNG = 0x100000,
    DF_FLAMES = 0x200000,
    DF_FADES_WHILE_DYING = 0x400000,
    DF_FADES = 0x800000,
    DF_SILENT = 0x1000000,
    DF_NO_SPIN = 0x2000000,
};
// What every random death carries.
constexpr uint32_t DF_RANDOM_DEATH = 0x33060;

constexpr int MAX_BROKEN_GLASS = 100;
struct BrokenGlass {
    int16_t face;
    int16_t room;
};
// The server's list of broken glass faces, for joining clients.
extern BrokenGlass BrokenGlassList[MAX_BROKEN_GLASS];
extern int BrokenGlassCount;

// The server's damage to each player not yet sent.
struct PendingPlayerDamage {
    float amount;
    int32_t type;
};
extern PendingPlayerDamage PendingDamage[32];

bool damage_HitObject(Object *obj, Object *attacker, int type, float amount, bool fromNetwork, int weapon);
bool damage_HitPlayer(Object *obj, Object *attacker, int type, float amount, bool fromNetwork, int weapon,
                      bool playSound);
void damage_PlayerShieldLoss(int player, float amount);
void damage_PlayerEnergyLoss(int player, float amount);
void damage_PlayHitSound(Object *obj, int type);
void damage_PlayInvulnerableHit(Object *obj);
void damage_PlayerKilled(Object *obj, Object *killer, float amount, int weapon);

void damage_ChooseDeath(Object *obj, Object *killer, float amount);
void damage_RandomDeath(Object *obj, uint32_t *flags, float *delay);
void damage_StartObjectDeath(Object *obj, Object *killer, float amount, uint32_t flags, float delay);
// The same, with the seed the server or the demo sent: the death's draws repeat from it.
void damage_StartObjectDeathSeeded(Object *obj, Object *killer, float amount, uint32_t flags, float delay,
                                   int seed);
void damage_SetDeathPhysics(Object *obj);
void damage_SetFlingPhysics(Object *obj, bool spin);
float damage_DeathAnimDelay(Object *obj);

void damage_StartHitEffect(Object *obj);
void damage_StartNapalmBurn(Object *obj, Object *attacker, int weapon);
void damage_SlowDown(Object *obj);

// Timed-event callbacks of the red and blue flashes.
void damage_ShieldFlashEvent(int index, void *data);
void damage_EnergyFlashEvent(int index, void *data);

void damage_AddShake(float amount);
void damage_SetShake(float amount);
// Shakes the viewer's orientation before drawing; the undo restores it afterwards.
void damage_ApplyShake();
void damage_UndoShake();
// The view-shake amount (0 at start); the vest record reads it.
extern float ViewShakeAmount;

// Breaks a drawn glass portal face into shards; hitPoint and direction may be null.
void damage_ShatterGlass(int room, int face, const Vector3 *hitPoint, const Vector3 *direction);

// The difficulty factor of a level 0..4.
float damage_DifficultyFactor(int level);
