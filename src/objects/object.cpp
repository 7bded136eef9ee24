#include "objects/object.h"

#include "core/trace.h"
#include "world/room.h"

Object Objects[MAX_OBJECTS];
int ObjectHighest = -1;
Object *PlayerObject = nullptr;
Object *ViewerObject = nullptr;
int16_t LargeObjectList[MAX_BIG_OBJECTS];
int LargeObjectCount = 0;

Object *object_FromHandle(int handle) {
    if (handle == OBJECT_HANDLE_NONE || handle == 0) return nullptr;
    int slot = handle & OBJECT_HANDLE_SLOT_MASK;
    if (slot >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[slot];
    if (obj->type == OBJ_NONE || obj->handle != handle) return nullptr;
    return obj;
}

// TODO: movement, lifetime and attached objects come with objects and physics.
void object_RunFrameAll() {
    trace_Record("object_RunFrameAll");
}

void object_InitSystem() {
    // TODO: the collision kinds and the rooms' object lists come with objects and physics.
    trace_Record("object_InitSystem");
    for (Object &obj : Objects)
        obj = Object{};
    ObjectHighest = -1;
    LargeObjectCount = 0;
}

// TODO: the fixed numbers and the model texture lists come with objects and models.
void object_RemapAfterTableLoad() {}

void object_Remove(int objnum) {
    // TODO: buffers, attachments, the room list and the script binding come with objects and physics.
    trace_Record("object_Remove");
    if (objnum < 0 || objnum >= MAX_OBJECTS) return;
    if (Objects[objnum].flags & OF_IN_BIG_LIST) {
        for (int i = 0; i < LargeObjectCount; i++)
            if (LargeObjectList[i] == objnum) {
                for (int j = i + 1; j < LargeObjectCount; j++)
                    LargeObjectList[j - 1] = LargeObjectList[j];
                LargeObjectCount--;
                break;
            }
    }
    Objects[objnum] = Object{};
    while (ObjectHighest >= 0 && Objects[ObjectHighest].type == OBJ_NONE)
        ObjectHighest--;
}

void object_RemoveAllAtExit() {
    trace_Record("object_RemoveAllAtExit");
    for (int i = 0; i <= ObjectHighest; i++)
        Objects[i] = Object{};
    ObjectHighest = -1;
    LargeObjectCount = 0;
}

// TODO: the derived extents come with objects and physics.
void object_SetMatrix(Object *object, const Matrix3 *orient) {
    trace_Record("object_SetMatrix");
    object->orient = *orient;
}

// TODO: the list's removal on unlinking comes with objects and physics.
void object_ClearBigList() {
    LargeObjectCount = 0;
}

void object_AddToBigList(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS || LargeObjectCount >= MAX_BIG_OBJECTS) return;
    LargeObjectList[LargeObjectCount++] = static_cast<int16_t>(slot);
    Objects[slot].flags |= OF_IN_BIG_LIST;
}

// TODO: the polygon-model box comes with objects and models.
void object_UpdateBounds(Object *object) {
    if (object->type == OBJ_ROOM && object->id < MAX_ROOMS) {
        object->box_min = Rooms[object->id].box_min;
        object->box_max = Rooms[object->id].box_max;
        return;
    }
    Vector3 extent{object->size, object->size, object->size};
    vec_Sub(&object->box_min, &object->pos, &extent);
    vec_Add(&object->box_max, &object->pos, &extent);
}
