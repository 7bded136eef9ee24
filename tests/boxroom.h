// A closed box room of a row along x, built in code for the tests and benchmarks: room `index` spans
// [index * size, (index + 1) * size] on x and [0, size] on y and z, with a portal face towards each
// neighbour in a row of `count` rooms.
#pragma once

#include "core/math/vecmat.h"
#include "world/room.h"

inline void MakeBoxRoom(int index, int count, float size) {
    Room &r = Rooms[index];
    bool left = index > 0, right = index < count - 1;
    room_SetupRoom(&r, 8, 6, left + right);
    Vector3 lo{index * size, 0, 0}, hi{(index + 1) * size, size, size};
    for (int i = 0; i < 8; i++)
        r.verts[i] = Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    // The -x face first, then +x, then the other four, each turned into the room.
    static const int16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 1, 3, 2},
                                        {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}};
    for (int f = 0; f < 6; f++) {
        room_SetupFace(&r.faces[f], 4);
        for (int k = 0; k < 4; k++)
            r.faces[f].vertex_indices[k] = quads[f][k];
        r.faces[f].portal = -1;
        room_ComputeFaceNormal(&r, f);
    }
    int p = 0;
    if (left) {
        r.faces[0].portal = static_cast<int8_t>(p);
        r.portals[p].face = 0;
        r.portals[p++].connected_room = static_cast<int16_t>(index - 1);
    }
    if (right) {
        r.faces[1].portal = static_cast<int8_t>(p);
        r.portals[p].face = 1;
        r.portals[p++].connected_room = static_cast<int16_t>(index + 1);
    }
    r.box_min = lo;
    r.box_max = hi;
    if (index > highest_room) highest_room = index;
}
