// The object table: 1,500 slots addressed by index or by handle.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "objects/physics.h"

constexpr int MAX_OBJECTS = 1500;

// Object types the frame and the timed events look at; 255 marks a free slot.
enum : uint8_t {
    OBJ_ROBOT = 2,
    OBJ_PLAYER = 4,
    OBJ_WEAPON = 5,
    OBJ_VIEWER = 6,
    OBJ_POWERUP = 7,
    OBJ_CAMERA = 9,
    OBJ_CLUTTER = 11,
    OBJ_GHOST = 12,
    OBJ_MARKER = 15,
    OBJ_BUILDING = 16,
    OBJ_DOOR = 17,
    OBJ_ROOM = 18,
    OBJ_SOUNDSOURCE = 24,
    OBJ_NONE = 255,
};

// Set on the player's object while the level-wide sounds are to be heard.
constexpr uint32_t OF_LEVEL_SOUNDS_AUDIBLE = 0x80000000u;
// Movement types the force-feedback hooks look at.
enum : uint8_t { MT_NONE = 0, MT_PHYSICS = 1 };

// Flagged for deletion.
constexpr uint32_t OF_DEAD = 0x02;
// In the large-object list.
constexpr uint32_t OF_IN_BIG_LIST = 0x800;
constexpr int MAX_BIG_OBJECTS = 350;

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
    float size = 0;
    Vector3 rest_sphere_offset{};
    Vector3 anim_sphere_offset{};
    Vector3 box_min{};
    Vector3 box_max{};
    uint8_t movement_type = MT_NONE;
    // The movement record of movement types 1, 2 and 4.
    PhysicsInfo phys{};
    // A sound-source object's sound and volume, and whether it plays attached to the object.
    int sound_index = -1;
    float sound_volume = 1.0f;
    bool sound_attached = false;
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
// Builds the collision-kind table, initialises the object table and empties every room's object list.
void object_InitSystem();
// After the table files are read: the fixed object, weapon and sound numbers get their entries.
void object_RemapAfterTableLoad();
// Removes one object at once.
void object_Remove(int objnum);
// Deletes every live object and all visual effects.
void object_RemoveAllAtExit();
// The objects of size 16 or more, kept apart from the cell lists for casts outdoors.
extern int16_t LargeObjectList[MAX_BIG_OBJECTS];
extern int LargeObjectCount;
void object_ClearBigList();
void object_AddToBigList(int slot);
// The object's box: a room object takes its room's box, any other object its position ± size.
void object_UpdateBounds(Object *object);
// Copies the orientation into the object and brings what derives from it up to date.
void object_SetMatrix(Object *object, const Matrix3 *orient);
