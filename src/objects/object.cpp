#include "objects/object.h"

#include "core/trace.h"

Object Objects[MAX_OBJECTS];
int ObjectHighest = -1;
Object *PlayerObject = nullptr;
Object *ViewerObject = nullptr;

Object *object_FromHandle(int handle) {
    if (handle == OBJECT_HANDLE_NONE || handle == 0)
        return nullptr;
    int slot = handle & OBJECT_HANDLE_SLOT_MASK;
    if (slot >= MAX_OBJECTS)
        return nullptr;
    Object *obj = &Objects[slot];
    if (obj->type == OBJ_NONE || obj->handle != handle)
        return nullptr;
    return obj;
}

// TODO: movement, lifetime and attached objects come with objects and physics.
void object_RunFrameAll() { trace_Record("object_RunFrameAll"); }
