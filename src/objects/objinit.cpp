#include "objects/objinit.h"

#include "objects/object.h"
#include "world/terrain.h"

// TODO: the handles' sequence numbers, the type initialisers, the room lists and the creation events
// come with objects and physics.
int object_New(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient, int) {
    if (room < 0 || room_IsCell(room)) {
        room = terrain_CellRoomAt(pos);
        if (room == -1) return -1;
    }
    for (int slot = 0; slot < MAX_OBJECTS; slot++) {
        Object &obj = Objects[slot];
        if (obj.type != OBJ_NONE) continue;
        obj = Object{};
        obj.type = static_cast<uint8_t>(type);
        obj.id = static_cast<uint16_t>(id);
        obj.handle = slot;
        obj.room = room;
        obj.pos = *pos;
        if (orient)
            obj.orient = *orient;
        else
            mat_SetIdentity(&obj.orient);
        if (slot > ObjectHighest) ObjectHighest = slot;
        return slot;
    }
    return -1;
}
