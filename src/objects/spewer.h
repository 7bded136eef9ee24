// Spewers: emitters that scripts place at a point or on a model's gun point, sending out visual effects
// or napalm shots at an interval; and fragments, the flat pieces an exploding object leaves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_SPEWERS = 50;
constexpr int SPEWER_RECORD_BYTES = 108;
// The visual-effect kinds a spewer may send out.
constexpr int SPEWER_EFFECT_KINDS = 52;
// Emissions of one spewer in one frame; a longer backlog is dropped.
constexpr int SPEWER_MAX_EMISSIONS = 5;

// Spewer flags (Spewer::spew_flags).
enum : uint8_t {
    SPEWF_RECOMPUTE_GUN = 0x1,
    SPEWF_GUN_COMPUTED = 0x2,
    SPEWF_MOVING_PART = 0x4,
};
// Randomised values (Spewer::random_flags).
enum : uint32_t {
    SPEWR_SPEED = 0x2,
    SPEWR_SIZE = 0x4,
    SPEWR_LIFETIME = 0x10,
};

// The 108-byte record saved games and the network carry; the same record describes a new spewer.
struct Spewer {
    uint8_t spew_flags;
    uint8_t in_use;
    uint8_t on_object;
    uint8_t as_weapon;
    // On an object: its handle and the gun point; otherwise the emission point.
    union {
        struct {
            int32_t object_handle;
            int32_t gun_point;
        };
        Vector3 position;
    };
    Vector3 direction;
    int32_t room;
    int32_t effect_id;
    uint32_t phys_flags;
    uint32_t random_flags;
    int32_t handle;
    float drag;
    float mass;
    float interval;
    // 0: until freed.
    float total_time;
    float lifetime;
    float size;
    float speed;
    float countdown;
    float start_time;
    Vector3 gun_direction;
    Vector3 gun_position;
};
static_assert(sizeof(Spewer) == SPEWER_RECORD_BYTES);
static_assert(offsetof(Spewer, position) == 4 && offsetof(Spewer, direction) == 16 &&
              offsetof(Spewer, room) == 28 && offsetof(Spewer, handle) == 44 &&
              offsetof(Spewer, countdown) == 76 && offsetof(Spewer, gun_direction) == 84 &&
              offsetof(Spewer, gun_position) == 96);

extern Spewer Spewers[MAX_SPEWERS];
// Spewers made since the last reset; the low byte goes into each handle.
extern int spewer_counter;

// Every record free and the counter 0 (level start and end).
void spewer_ResetAll();
// A new spewer from a description (scripts, the network); its handle, or -1 with the table unchanged for
// an effect kind outside 0..51, a missing object or gun point, a fixed point whose room is neither a used
// room nor a cell of the grid, a value that is not finite, or a full table.
int spewer_Add(const Spewer *description);
// Frees the spewer in slot handle mod 256 when force is set or its handle is this one.
void spewer_Free(int handle, bool force);
void spewer_RunFrame();
struct Object;
// Whether the gun point sits on a turning or animated part of the object's model.
bool spewer_GunPointOnMovingPart(Object *obj, int gunPoint);

// The record field by field, little-endian, as saved games and peers carry it.
void spewer_WriteRecord(const Spewer *spewer, uint8_t out[SPEWER_RECORD_BYTES]);
// False, and the record left alone, for bytes that do not make a record in use at that slot: too few, not in
// use, a kind out of range, a fixed point's room that names nothing, a value that is not finite, or a handle
// whose slot is not this one.
bool spewer_ReadRecord(const uint8_t *in, size_t length, int slot, Spewer *spewer);

// A fragment's frame (control type 16): it vanishes at random once its life is out, and every eighth
// smokes now and then.
void fragment_Control(Object *obj);
// Draws a fragment (render type 6): its face, fading as its life runs out.
void fragment_Draw(Object *obj);
