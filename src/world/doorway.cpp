#include "world/doorway.h"

#include "core/mem/mem.h"
#include "core/trace.h"
#include "world/room.h"

Doorway *doorway_Create(int room, int door) {
    Room &r = Rooms[room];
    r.flags |= ROOMF_DOOR;
    mem_free(r.doorway);
    r.doorway = static_cast<Doorway *>(mem_malloc(sizeof(Doorway)));
    *r.doorway = Doorway{door, DOORWAY_STOPPED, DF_AUTO_CLOSE, 0, -1, 0.0f, 0.0f, -1};
    return r.doorway;
}

// TODO: door movement comes with the world.
void doorway_AdvanceAll() {
    trace_Record("doorway_AdvanceAll");
}
void doorway_ResetAll() {
    trace_Record("doorway_ResetAll");
}
