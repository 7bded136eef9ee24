// Visual effects: sparks, explosion billboards, smoke, rain, snow, arcs, beams, rings and trails. Short-lived
// records in a pool of their own (never objects), linked into their room's effect list, moved, faded and
// removed on their own.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_VIS_EFFECTS = 5000;
// The bytes of one record in a saved game.
constexpr int VIS_EFFECT_RECORD_BYTES = 104;

// Effect kinds with a role of their own; the kind is the row of the fireball table (52 has no row).
enum : uint8_t {
    VIS_MUZZLE_FLASH = 7,
    VIS_BLACK_SMOKE = 8,
    VIS_BLAST_RING = 9,
    VIS_TEXTURE_PUFF = 10,
    VIS_TEXTURE_EXPLOSION = 11,
    VIS_HOT_SPARK = 15,
    VIS_COOL_SPARK = 16,
    VIS_CLIP_PARTICLE = 18,
    VIS_HIT_SPARK = 19,
    VIS_FLASH = 20,
    VIS_WEAPON_PARTICLE = 23,
    VIS_RAIN_DROP = 28,
    VIS_PUDDLE = 29,
    VIS_JAGGED_LINE = 31,
    VIS_HELIX = 33,
    VIS_TEXTURE_STRIP = 34,
    VIS_SUN_FLARE = 38,
    VIS_SNOWFLAKE = 39,
    VIS_TEXTURED_BEAM = 40,
    VIS_ROCKLET1 = 42,
    VIS_ROCKLET2 = 43,
    VIS_FADING_BEAM = 47,
    VIS_MASS_TRAIL = 48,
    VIS_TINTED_SPARK = 50,
    VIS_COLORED_LINE = 51,
    VIS_WIDE_MASS_TRAIL = 52,
};
constexpr int VIS_KIND_COUNT = 53;

// Effect flags (VisEffect::flags).
enum : uint16_t {
    VF_LIFETIME = 0x1,
    VF_FIXED_END = 0x2,
    VF_DEAD = 0x4,
    VF_ORIENTED = 0x8,
    VF_REVERSE = 0x10,
    VF_RAMP = 0x20,
    VF_ATTACHED = 0x40,
    VF_NO_DEPTH_BIAS = 0x80,
    VF_FOLLOWS_VIEWER = 0x100,
};

// Movement of an effect (VisEffect::movement).
enum : uint8_t { VMT_NONE = 0, VMT_PHYSICS = 1 };

// light_color: 5-5-5 colour; bit 15 makes the effect cast dynamic light.
constexpr uint16_t VIS_CASTS_LIGHT = 0x8000;

struct VisEffect {
    Vector3 pos;
    // Far end of lines, beams, helixes and trails; the plane normal of oriented billboards, rings and
    // puddles.
    Vector3 end;
    // Units per second; lines, helixes and textured beams keep drawing parameters here.
    Vector3 velocity;
    float mass, drag;
    float size;
    float life_left;
    float lifetime;
    float creation_time;
    int32_t room;
    uint32_t phys_flags;
    int16_t custom_handle;
    uint16_t light_color;
    uint16_t flags;
    int16_t next, prev;
    int32_t attach_handle, attach_handle2;
    uint16_t attach_model;
    uint16_t attach_point;
    uint16_t attach_point2;
    uint8_t attach_subobj;
    uint8_t width;
    uint8_t texture_flag;
    uint8_t movement;
    uint8_t in_use;
    uint8_t id;
};

// The pool and its bookkeeping; the pool is null until viseffect_SetupPool.
extern VisEffect *VisEffects;
// The highest index handed out and still in use; 0 when none.
extern int VisEffectHighest;
extern int VisEffectsInUse;
// Snow flakes moved this frame; the weather reads it to cap new flakes and resets it.
extern int SnowflakeCount;

void viseffect_SetupPool();
void viseffect_FreeAtExit();
// The next free index, -1 when all are in use.
int viseffect_AllocIndex();
void viseffect_ReleaseIndex(int index);
void viseffect_SetDefaults(VisEffect *effect);
// A new effect of the kind at the position, with its row's defaults; -1 on a dedicated server in a network
// game, where nobody has looked for 5 seconds, in a place that does not exist, or when the pool is full.
// The type is not read (callers pass 1).
int viseffect_New(int type, int id, int room, const Vector3 *pos);
void viseffect_LinkToRoom(int index, int room);
void viseffect_Unlink(int index);
void viseffect_Relink(int index, int room);
// Flags the effect dead and queues it for removal at the end of the object pass (once).
void viseffect_QueueRemoval(int index);
void viseffect_RemoveQueued();
// At once: unlinked and its index given back.
void viseffect_Remove(int index);
void viseffect_RemoveAll();
// Effects in use.
int viseffect_Count();

// The frame's step for every effect in use.
void viseffect_MoveAll();
void viseffect_Move(int index);
// The effect's motion under its velocity, drag and gravity; a cast along the move removes it at once when
// it hits something or leaves the world.
void physics_MoveEffect(int index);

// Draws one effect by its kind.
void viseffect_DrawOne(int index);

struct Object;
// One emission of a spewer: an effect, or with asWeapon a napalm shot (its object slot).
int viseffect_Spew(int type, Object *parent, int id, int room, const Vector3 *pos, float lifetime,
                   const Vector3 *velocity, uint32_t physFlags, float size, float drag, float mass,
                   bool asWeapon);
// Sprays of falling particles: hit sparks of a colour (0 random), hot and cool sparks (id -1 either at
// random), a weapon's textured particles.
void viseffect_SprayHitSparks(int count, const Vector3 *pos, int room, uint16_t color, float speedFactor);
void viseffect_SpraySparks(int count, const Vector3 *pos, int room, int id, float speedFactor);
void viseffect_SprayWeaponParticles(int count, const Vector3 *pos, int room, int texture, float size,
                                    float lifetime);
// A burning object's smoke and flames for this frame.
void viseffect_ObjectFlames(Object *obj);

// Saved games: the live effects as a count and 104-byte records. The reader refuses a count above the pool or
// above what the block holds, a kind without a row, a room that names no place, or attach fields outside the
// followed model; false then, with the effects read so far removed again.
struct CFILE;
void viseffect_WriteSaved(CFILE *file);
bool viseffect_ReadSaved(CFILE *file, int blockBytes);
// One record restored into the pool: a fresh index, linked into its stored room. -1 when the pool is full,
// -2 when the record is refused (as the reader above refuses it).
int viseffect_RestoreRecord(const uint8_t *record);
// One record to and from its bytes.
void viseffect_EncodeRecord(const VisEffect *effect, uint8_t *out);
void viseffect_DecodeRecord(const uint8_t *in, VisEffect *effect);
