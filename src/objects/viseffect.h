// Visual effects: the pool of short-lived sprites, sparks and trails.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_VIS_EFFECTS = 5000;
// The bytes of one record in a saved game.
constexpr int VIS_EFFECT_RECORD_BYTES = 104;

// Effect kinds the weapons make.
enum : uint8_t {
    VIS_MUZZLE_FLASH = 7,
    VIS_BLAST_RING = 9,
    VIS_EXPLOSION = 11,
    VIS_PARTICLE = 18,
    VIS_FLASH = 20,
    VIS_CORONA = 23,
    VIS_RIBBON = 47,
    VIS_TRACER = 48,
};

// Effect flags (VisEffect::flags).
enum : uint16_t {
    VF_USES_LIFETIME = 0x1,
    VF_WINDMILL = 0x2,
    VF_DEAD = 0x4,
    VF_PLANAR = 0x8,
    VF_REVERSE = 0x10,
    VF_STATIC = 0x20,
    VF_ATTACHED = 0x40,
    VF_EXPAND = 0x80,
    VF_LINK_TO_VIEWER = 0x100,
};

// Movement kinds of an effect (VisEffect::movement_type).
enum : uint8_t { VMT_NONE = 0, VMT_PHYSICS = 1 };

// TODO: the rest of the effect record (attachments, faces, models) comes with visual effects.
struct VisEffect {
    uint8_t kind;
    uint8_t used;
    uint8_t movement_type;
    uint16_t flags;
    int32_t room;
    Vector3 pos;
    Vector3 end_pos;
    Vector3 velocity;
    float mass, drag;
    uint32_t phys_flags;
    float size;
    float lifetime;
    float lifeleft;
    float creation_time;
    int32_t image;
    uint16_t color;
    int16_t next;
};

extern VisEffect VisEffects[MAX_VIS_EFFECTS];
extern int VisEffectHighest;
// Snow flakes moved this frame; the weather reads it to cap new flakes and resets it.
// TODO: counted by the effects' motion when it comes; until then nothing raises it.
extern int SnowflakeCount;

// Start-up: the effect pool, freed again at exit.
void viseffect_SetupPool();
// Every effect gone.
void viseffect_FreeAll();
// A new effect of the kind at pos in the room; -1 on a dedicated server, when the room was not drawn within
// the last 5 seconds, or when the pool is full.
// TODO: the effects' motion, drawing and room lists come with visual effects; this keeps the records.
int viseffect_New(int kind, int image, int room, const Vector3 *pos);
void viseffect_Free(int index);
// Effects in use.
int viseffect_Count();

struct Object;
// One emission of a spewer: an effect, or with asWeapon a napalm shot (its object slot).
// TODO: napalm shots come with visual effects; until then an effect record moving by physics, no shot.
int viseffect_Spew(int type, Object *parent, int id, int room, const Vector3 *pos, float lifetime,
                   const Vector3 *velocity, uint32_t physFlags, float size, float drag, float mass,
                   bool asWeapon);
// Moves every effect by its movement kind and ends those whose life ran out.
// TODO: comes with visual effects; until then the call is traced.
void viseffect_MoveAll();
// Frees the effects queued for removal.
// TODO: comes with visual effects; until then the call is traced.
void viseffect_RemoveQueued();
// Flames and smoke around a burning object, each frame while it burns.
// TODO: comes with visual effects; until then the call is traced.
void viseffect_ObjectFlames(Object *obj);
// A spray of sparks of the kind (-1: hot or cool at random) from pos.
// TODO: the sparks' speeds, lifetimes and sizes come with visual effects; until then they are counted.
void viseffect_SpraySparks(int count, const Vector3 *pos, int room, int kind, float speedFactor);
extern int VisEffectSparkCount;
// TODO: the pool's own index handling and room lists come with visual effects; these keep the records.
// The next free index, taken; -1 when all are in use.
int viseffect_AllocIndex();
void viseffect_LinkToRoom(int index, int room);
// One record to and from its 104 saved bytes.
void viseffect_EncodeRecord(const VisEffect *effect, uint8_t *out);
void viseffect_DecodeRecord(const uint8_t *in, VisEffect *effect);
