#include "objects/objinit.h"

#include <cstring>

#include "core/gameframe.h"
#include "world/terrain.h"

int object_New(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient, ObjectHandle parent) {
    if (room < 0) {
        room = terrain_CellRoomAt(pos);
        if (room == -1) return -1;
    }
    int slot = object_AllocSlot();
    if (slot < 0) return -1;
    Object *obj = &Objects[slot];
    ObjectHandle previous = obj->handle;
    ObjectHandle handle = static_cast<ObjectHandle>(static_cast<uint32_t>(previous) + OBJECT_HANDLE_STEP);
    if (!object_InitRecord(obj, type, id, handle, pos, GameClock, parent) || !object_LinkToRoom(slot, room)) {
        // No trace: the slot goes back with the handle it had.
        obj->type = OBJ_NONE;
        obj->handle = previous;
        object_FreeSlot(slot);
        return -1;
    }
    Matrix3 identity;
    mat_SetIdentity(&identity);
    object_SetMatrix(obj, orient ? orient : &identity);
    object_UpdateBounds(obj);
    // TODO: the demo recorder is told of the new object when demos are recorded.
    object_AttachHistory(obj);
    return slot;
}

int object_InitRecord(Object *obj, int type, int id, ObjectHandle handle, const Vector3 *pos,
                      float creationTime, ObjectHandle parent) {
    std::memset(static_cast<void *>(obj), 0, sizeof *obj);
    obj->type = static_cast<uint8_t>(type);
    obj->handle = handle;
    obj->id = static_cast<uint16_t>(id);
    obj->pos = obj->last_pos = *pos;
    obj->room = -1;
    obj->creation_time = creationTime;
    obj->parent_handle = parent;
    mat_SetIdentity(&obj->orient);
    obj->next_in_room = obj->prev_in_room = -1;
    obj->saved_type = OBJ_NONE;
    obj->carried_bytes[0] = 255;
    return object_InitByType(obj);
}

// TODO: each type's control, movement, render kinds, model, size, shields and physics come with object
// creation; until then every type that has a set-up is accepted as it stands.
int object_InitByType(Object *obj) {
    switch (obj->type) {
    case OBJ_FIREBALL:
    case OBJ_ROBOT:
    case OBJ_SHARD:
    case OBJ_PLAYER:
    case OBJ_WEAPON:
    case OBJ_VIEWER:
    case OBJ_POWERUP:
    case OBJ_DEBRIS:
    case OBJ_CAMERA:
    case OBJ_BLAST:
    case OBJ_CLUTTER:
    case OBJ_MARKER:
    case OBJ_BUILDING:
    case OBJ_DOOR:
    case OBJ_ROOM:
    case OBJ_FRAGMENT:
    case OBJ_SOUNDSOURCE:
    case OBJ_PLACEMENT:
        return 1;
    default:
        return 0;
    }
}
