// The chase view: a camera object trailing the local player's ship along its recorded path, 0.1 s behind.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int CHASE_SAMPLES = 100;
// The path is sampled this often, whatever the frame rate.
constexpr float CHASE_SAMPLE_PERIOD = 0.002f;
// The writer starts this many samples ahead of the reader.
constexpr int CHASE_LEAD = 50;

struct ChaseSample {
    Matrix3 orient;
    Vector3 pos;
    int32_t room;
};

// The switch (a cheat code toggles it).
extern bool ChaseViewOn;
extern ChaseSample ChaseSamples[CHASE_SAMPLES];
extern int32_t chase_write_index, chase_read_index;
extern float chase_write_time, chase_read_time;

// The frame's chase view: the camera made or put away by the switch, then moved.
void player_UpdateDeathCamera();
// Records the ship's path and puts the camera where the path was 0.1 s ago, behind and above.
void player_MoveDeathCamera();
