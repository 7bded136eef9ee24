// The records a sound's caller hands the sound library: where a sound or the listener is, and the
// play record of one playing sound.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

// Where a 3D sound or the listener is.
struct SoundPosition {
    const Vector3 *position = nullptr;
    const Matrix3 *orient = nullptr;
    const Vector3 *velocity = nullptr;
    int32_t room = -1;
};

// The caller's record of one playing sound; the caller keeps it alive while the sound plays.
using SoundRefill = const void *(*)(void *userData, uint32_t param, int32_t *size);
struct SoundPlayInfo {
    SoundRefill refill = nullptr;
    const void *data = nullptr;
    int32_t size = 0;
    uint32_t param = 0;
    int32_t ring_size = 0;
    void *user_data = nullptr;
    uint8_t muffle = 0; // 0 none, 1 slight, else strong
    uint8_t priority = 0;
    uint16_t stream_format = 0;
    int32_t position = 0; // sample frames
    float reserved = 1.0f;
    float left_volume = 0;
    float right_volume = 0;
};
