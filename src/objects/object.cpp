#include "objects/object.h"

#include "core/trace.h"

Object Objects[MAX_OBJECTS];
int ObjectHighest = -1;
Object *PlayerObject = nullptr;
Object *ViewerObject = nullptr;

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
}

// TODO: the fixed numbers and the model texture lists come with objects and models.
void object_RemapAfterTableLoad() {}

void object_Remove(int objnum) {
    // TODO: buffers, attachments, the room list and the script binding come with objects and physics.
    trace_Record("object_Remove");
    if (objnum < 0 || objnum >= MAX_OBJECTS) return;
    Objects[objnum] = Object{};
    while (ObjectHighest >= 0 && Objects[ObjectHighest].type == OBJ_NONE)
        ObjectHighest--;
}

void object_RemoveAllAtExit() {
    trace_Record("object_RemoveAllAtExit");
    for (int i = 0; i <= ObjectHighest; i++)
        Objects[i] = Object{};
    ObjectHighest = -1;
}

// TODO: the derived extents come with objects and physics.
void object_SetMatrix(Object *object, const Matrix3 *orient) {
    trace_Record("object_SetMatrix");
    object->orient = *orient;
}
