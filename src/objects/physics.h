// The movement record shared by objects and the ship, object and weapon definitions, and the ship's
// auto-levelling.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

enum : uint32_t { PHYS_BOUNCES = 0x4 };

struct PhysicsInfo {
    Vector3 velocity;
    Vector3 thrust;
    Vector3 angular_velocity;
    Vector3 torque;
    int16_t bank_angle;
    float bob_damping;
    int32_t bounces_left;
    float restitution;
    float mass;
    float drag;
    float angular_drag;
    float max_thrust;
    float max_torque;
    float max_bank_rate;
    float bank_per_turn_rate;
    float bob_amplitude;
    float bob_rate;
    Vector3 target_position;
    // A free object's wall-death cosine; once stuck to a portal face, the room of that face.
    union {
        float wall_death_cosine;
        int32_t anchor_room;
    };
    int32_t anchor_portal;
    uint32_t flags;
};

// How strongly the player's ship levels itself outdoors and indoors: 0 off, 1, 2.
extern uint8_t TerrainLeveling;
extern uint8_t RoomLeveling;
