// Doorways: the doors placed in a level, one per door room.
#pragma once

#include <cstdint>

enum : uint8_t {
    DOORWAY_STOPPED = 0,
    DOORWAY_OPENING = 1,
    DOORWAY_CLOSING = 2,
    DOORWAY_WAITING = 3,
    DOORWAY_OPENING_AUTO = 4
};
enum : uint8_t { DF_BLOWN_OPEN = 0x1, DF_AUTO_CLOSE = 0x2, DF_LOCKED = 0x4, DF_ANY_KEY = 0x8 };

struct Doorway {
    int32_t door;
    uint8_t state;
    uint8_t flags;
    uint8_t keys;
    int8_t moving_slot;
    float position;
    float target;
    int32_t sound;
};

// Makes the room a door room with a new closed doorway of that door definition.
Doorway *doorway_Create(int room, int door);
// Moves every active door one frame.
void doorway_AdvanceAll();
// Puts every door at its target position, stops door sounds, empties the moving list.
void doorway_ResetAll();
