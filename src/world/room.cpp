#include "world/room.h"

#include <cstring>

#include "core/trace.h"

Room Rooms[MAX_ROOMS];
int Highest_room_index = -1;

void room_Init() {
    // TODO: the exit handlers that free rooms come with the world.
    trace_Record("room_Init");
    std::memset(Rooms, 0, sizeof Rooms);
    Highest_room_index = -1;
}

void room_ClearTimedChanges() {
    trace_Record("room_ClearTimedChanges");
}

void room_FaceCenter(const Room *room, const RoomFace *face, Vector3 *out) {
    Vector3 sum{0, 0, 0};
    for (int i = 0; i < face->num_verts; i++) {
        const Vector3 &v = room->verts[face->face_verts[i]];
        sum.x += v.x;
        sum.y += v.y;
        sum.z += v.z;
    }
    float n = face->num_verts > 0 ? float(face->num_verts) : 1.0f;
    *out = Vector3{sum.x / n, sum.y / n, sum.z / n};
}

// TODO: the timed changes come with the world.
void room_AdvanceTimedChanges() {
    trace_Record("room_AdvanceTimedChanges");
}
