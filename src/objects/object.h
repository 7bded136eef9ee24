// The object table: 1,500 slots addressed by index or by handle.
#pragma once

#include <cstdint>

#include "core/misc/vecmat.h"

constexpr int MAX_OBJECTS = 1500;

// Object types the frame and the timed events look at; 255 marks a free slot.
enum : uint8_t {
    OBJ_ROBOT = 2,
    OBJ_PLAYER = 4,
    OBJ_WEAPON = 5,
    OBJ_CAMERA = 9,
    OBJ_GHOST = 12,
    OBJ_MARKER = 15,
    OBJ_NONE = 255,
};

// Set on the player's object while the level-wide sounds are to be heard.
constexpr uint32_t OF_LEVEL_SOUNDS_AUDIBLE = 0x80000000u;

constexpr int OBJECT_HANDLE_NONE = -1;
constexpr int OBJECT_HANDLE_SLOT_MASK = 0x7FF;

// TODO: the rest of the object record comes with objects and physics.
struct Object {
    uint8_t type = OBJ_NONE;
    uint16_t id = 0;
    uint32_t flags = 0;
    int handle = OBJECT_HANDLE_NONE;
    int room = -1;
    Vector3 pos{};
    Matrix3 orient{};
};

extern Object Objects[MAX_OBJECTS];
// Highest slot in use, -1 when none.
extern int ObjectHighest;
// The local player's ship and the object the view is drawn from.
extern Object *PlayerObject;
extern Object *ViewerObject;

// The object a handle names, or null for -1, 0, a free slot or a stale handle.
Object *object_FromHandle(int handle);
void object_RunFrameAll();
