// Ray and sphere casts through the world.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

// Casts made this frame; the frame loop clears it at the start of every frame.
extern int FviFrameCastCount;
// Clears the ray caster's room and terrain-cell visit marks.
void fvi_ClearVisited();

// Hit kinds of a cast.
enum : int {
    HIT_NONE = 0,
    HIT_WALL = 1,
    HIT_OBJECT = 2,
    HIT_TERRAIN = 3,
    HIT_OUT_OF_TERRAIN = 5,
    HIT_SPHERE_2_POLY_OBJECT = 7
};

struct CastQuery {
    const Vector3 *start;
    const Vector3 *end;
    int start_room;
    float radius;
    int this_object;
    const int *ignore_list;
    int flags;
};

struct CastResult {
    Vector3 hit_point;
    Vector3 hit_normal;
    int hit_face;
    int hit_room;
    int hit_object;
    int end_room;
};

// The hit kind of a cast from start to end.
// TODO: the casts themselves (objects, model faces, terrain, spheres, flags) come with the world; this
// follows a ray through the portals of convex rooms and stops at the first wall.
int fvi_Cast(const CastQuery *query, CastResult *result);
