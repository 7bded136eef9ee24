// Rooms of the level.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_ROOMS = 400;

// TODO: the rest of the room and face records come with the world.
struct RoomFace {
    int16_t tmap; // game texture
    int num_verts;
    int16_t *face_verts;
};

struct Room {
    uint8_t used;
    int num_faces;
    RoomFace *faces;
    Vector3 *verts;
};

extern Room Rooms[MAX_ROOMS];
extern int Highest_room_index;

// Empties the room table.
void room_Init();
void room_ClearTimedChanges();
// The average of a face's vertices.
void room_FaceCenter(const Room *room, const RoomFace *face, Vector3 *out);
// Moves every active timed room change (fog, wind) on by the elapsed part of its duration.
void room_AdvanceTimedChanges();
