// Rooms: the indoor world of a level, a table of closed polyhedra of faces joined by portals, with the
// pool that holds their arrays, the geometric helpers over rooms and faces, the room objects of outside
// rooms and the timed fog and wind changes.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "world/bnode.h"
#include "world/roomflags.h"

struct Doorway;

struct FaceUV {
    float u, v;
    float lm_u, lm_v;
    uint8_t alpha;
};

struct RoomFace {
    uint16_t flags;
    uint8_t vertex_count;
    int8_t portal;
    int16_t *vertex_indices;
    FaceUV *uvs;
    Vector3 normal;
    int16_t texture;
    uint16_t lightmap_info;
    int16_t special_face;
    uint8_t last_drawn_frame;
    uint8_t light_multiplier;
    Vector3 box_min;
    Vector3 box_max;
};

struct Portal {
    uint32_t flags;
    int16_t face;
    int16_t connected_room;
    int16_t connected_portal;
    int16_t bnode_index;
    int32_t combine_key;
    Vector3 centre;
};

struct Room {
    uint32_t flags;
    int32_t face_count;
    int32_t portal_count;
    int32_t vertex_count;
    RoomFace *faces;
    Portal *portals;
    Vector3 *verts;
    Doorway *doorway;
    char *name;
    int32_t first_object;
    Vector3 box_max;
    Vector3 box_min;
    float last_render_time;
    Vector3 core_box_min;
    Vector3 core_box_max;
    int16_t face_group_count;
    int16_t **face_group_faces;
    int16_t *face_group_sizes;
    Vector3 *face_group_min;
    Vector3 *face_group_max;
    uint8_t *face_group_sides;
    NodeGraph graph;
    int16_t render_frame;
    // The view's index of the room's first transformed point.
    uint16_t first_point;
    uint8_t pulse_time;
    uint8_t pulse_offset;
    Vector3 wind;
    int32_t ambient_pattern;
    int16_t first_effect;
    int16_t mirror_face;
    uint8_t mirror_face_count;
    uint16_t *mirror_faces;
    float damage;
    Vector3 centre;
    uint8_t *volume_light;
    int16_t volume_width, volume_height, volume_depth;
    float fog_depth;
    float fog_r, fog_g, fog_b;
    uint8_t environment;
    uint8_t change_flags;
    uint8_t damage_type;
    uint8_t used;
};

struct RoomChange {
    int32_t room;
    uint8_t kind; // 0 wind, otherwise fog
    Vector3 start;
    Vector3 target;
    float start_depth;
    float target_depth;
    float start_time;
    float duration;
    uint8_t active;
};

extern Room Rooms[MAX_ROOMS];
// The highest room in use, -1 when none.
extern int highest_room;
extern RoomChange RoomChanges[MAX_ROOM_CHANGES];

// Program start: clears every record and registers the release of the rooms and the region graphs.
void room_Init();

// One block for all the face, vertex, corner and portal arrays of a level. Without it each array is
// its own allocation.
void room_ReservePool(int vertices, int faces, int face_corners, int portals);
void room_FreePool();
void *room_PoolAlloc(int bytes);
void room_PoolFree(void *block);

void room_SetupRoom(Room *room, int vertex_count, int face_count, int portal_count);
void room_SetupFace(RoomFace *face, int vertex_count);
void room_ReleaseFace(RoomFace *face);
// Releases a room's arrays and lowers highest_room past the free records below it.
void room_Release(int room);
// Gives back the room's face groups (the bounding boxes over its faces) and leaves it with none.
void room_FreeFaceGroups(Room *room);
void room_FreeAllRooms();

void room_VertexCentroid(Vector3 *out, const Room *room);
void room_FaceCenter(Vector3 *out, const Room *room, const RoomFace *face);
void room_PortalCenter(Vector3 *out, const Room *room, const Portal *portal);
// The unit normal of the face from its best-shaped corner triple; false for a degenerate face.
bool room_ComputeFaceNormal(Room *room, int face);
// The two coordinate axes (0 x, 1 y, 2 z) onto which a face with this normal is projected.
void room_FaceProjectionAxes(const Vector3 *normal, int *a, int *b);
// A sphere holding every vertex of the room; returns the radius.
float room_BoundingSphere(Vector3 *centre, const Room *room);

// After a level is read: every outside room gets its room object over the terrain.
void room_SpawnOutsideRoomObjects();

// Scripts and the network's world state: false, and nothing changed, for a bad room, face or texture.
bool room_SetFaceTexture(int room, int face, int texture);

void room_ClearTimedChanges();
int room_AllocTimedChange();
// A fog (kind nonzero) or wind (kind 0) change towards target over duration seconds; -1 when full.
int room_StartTimedChange(int room, int kind, const Vector3 *target, float target_depth, float duration);
// Moves every active timed room change (fog, wind) on by the elapsed part of its duration.
void room_AdvanceTimedChanges();
