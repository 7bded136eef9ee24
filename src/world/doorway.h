// Doorways: the doors placed in a level, one per door room, with the list of those moving.
#pragma once

#include <cstdint>

struct Object;

enum : uint8_t {
    DOORWAY_STOPPED = 0,
    DOORWAY_OPENING = 1,
    DOORWAY_CLOSING = 2,
    DOORWAY_WAITING = 3,
    DOORWAY_OPENING_AUTO = 4
};
enum : uint8_t { DF_BLOWN_OPEN = 0x1, DF_AUTO_CLOSE = 0x2, DF_LOCKED = 0x4, DF_ANY_KEY = 0x8 };

constexpr int MAX_MOVING_DOORS = 31;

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

// Room numbers of the door rooms whose doors move.
extern int MovingDoors[MAX_MOVING_DOORS];
extern int moving_door_count;
// The keys held by robots and by buildings with an AI.
extern uint32_t robot_keys;

// Makes the room a door room with a new closed doorway of that door definition.
Doorway *doorway_Create(int room, int door);
// The doorway of the room the object stands in; null for a stale handle.
Doorway *doorway_OfObject(int handle);
// The first door object in the room's object list.
Object *doorway_DoorObjectOfRoom(int room);

void doorway_StartOpening(int handle);
void doorway_MoveTo(int handle, float target);
void doorway_Halt(int handle);
void doorway_BlowOpen(Object *door);
// Puts every door at its target position, stops door sounds, empties the moving list.
void doorway_ResetAll();
// Moves every active door one frame.
void doorway_AdvanceAll();
void doorway_UpdateObjectFrame(int room);
bool doorway_KeysAllow(int door_handle, int object_handle);
bool doorway_IsLockedByHandle(int handle);
bool doorway_IsRoomLocked(int room);
void doorway_SetLocked(int handle, bool locked);
int doorway_StateOf(int handle);
float doorway_PositionInRoom(int room);
float doorway_PositionOf(int handle);
// Puts the room's doorway into the moving list; false when the list is full.
bool doorway_Activate(int room);
void doorway_Deactivate(int slot);
void doorway_PlayMoveSound(Object *door);
