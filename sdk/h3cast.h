/* The cast and the sphere queries as game-type modules receive them through their function table: the
   query and result records, the query flags and the hit types. The layout is fixed: modules built
   against this header read and write these records byte for byte. */
#ifndef H3_CAST_H
#define H3_CAST_H

#include <stddef.h>
#include <stdint.h>

#ifndef H3_VECTOR3_DEFINED
#define H3_VECTOR3_DEFINED
typedef struct Vector3 {
    float x, y, z;
} Vector3;
#endif

/* Query flags (CastQuery.flags). */
enum {
    CQ_OBJECTS = 0x1,
    CQ_BACKFACES_OUTSIDE = 0x2,
    CQ_TRANSPARENT_TEXELS = 0x4,
    CQ_IGNORE_POWERUPS = 0x8,
    CQ_BACKFACES_INSIDE = 0x10,
    CQ_NO_PORTALS = 0x20,
    CQ_RECORD_TRIGGERS = 0x40,
    CQ_NEW_TRIGGER_LIST = 0x80,
    CQ_IGNORE_MOVING = 0x100,
    CQ_ONLY_LIGHTMAPPED = 0x200,
    CQ_ONLY_PLAYERS = 0x400,
    CQ_PORTALS_ONLY = 0x800,
    CQ_CEILING = 0x1000,
    CQ_ONLY_DOORS = 0x2000,
    CQ_NO_END_ROOM = 0x4000,
    CQ_ROOM_OBJECTS_AS_SPHERES = 0x8000,
    CQ_MULTIPLE_HITS = 0x10000,
    CQ_IGNORE_ROOM_OBJECTS = 0x80000,
    CQ_IGNORE_NON_SOLID = 0x100000,
    CQ_NO_TERRAIN = 0x200000,
    CQ_PLAYERS_AS_SPHERES = 0x400000,
    CQ_ROBOTS_AS_SPHERES = 0x800000,
    CQ_SEE_THROUGH = 0x2000000
};

/* Hit types (CastResult.hit_type, and the cast's return value). */
enum {
    HIT_NONE = 0,
    HIT_WALL = 1,
    HIT_OBJECT = 2,
    HIT_TERRAIN = 3,
    HIT_OUTSIDE_WORLD = 5,
    HIT_BACKFACE = 6,
    HIT_MODEL_FACE = 7,
    HIT_CEILING = 8
};

typedef struct CastQuery {
    const Vector3 *start;
    const Vector3 *end;
    /* A room, a terrain cell with the top bit set, or -1 (the cast returns at once). */
    int32_t start_room;
    /* 0 makes the cast a ray. */
    float radius;
    /* Slot of the moving object, -1 none. */
    int16_t this_object;
    uint8_t unused0[6];
    /* Object slots to pass over, ended by -1; null for none. */
    const int32_t *ignore_list;
    uint32_t flags;
    /* The caller's own; the cast never reads these. */
    uint8_t unused1[28];
} CastQuery;

typedef struct CastResult {
    Vector3 hit_point;
    int32_t end_room;
    float hit_distance;
    int32_t num_hits;
    int32_t hit_type[2];
    Vector3 hit_face_point[2];
    int32_t hit_room[2];
    int32_t hit_face[2];
    Vector3 hit_wall_normal[2];
    int32_t hit_object[2];
    int32_t hit_subobject;
    uint8_t unused0[4];
    int32_t reserved_word;
    uint8_t unused1[468];
    Vector3 hit_model_data[3];
} CastResult;

#ifdef __cplusplus
static_assert(sizeof(CastQuery) == 72, "CastQuery layout");
static_assert(offsetof(CastQuery, start) == 0 && offsetof(CastQuery, end) == 8 &&
                  offsetof(CastQuery, start_room) == 16 && offsetof(CastQuery, radius) == 20 &&
                  offsetof(CastQuery, this_object) == 24 && offsetof(CastQuery, ignore_list) == 32 &&
                  offsetof(CastQuery, flags) == 40 && offsetof(CastQuery, unused1) == 44,
              "CastQuery offsets");
static_assert(sizeof(CastResult) == 620, "CastResult layout");
static_assert(offsetof(CastResult, end_room) == 12 && offsetof(CastResult, hit_distance) == 16 &&
                  offsetof(CastResult, num_hits) == 20 && offsetof(CastResult, hit_type) == 24 &&
                  offsetof(CastResult, hit_face_point) == 32 && offsetof(CastResult, hit_room) == 56 &&
                  offsetof(CastResult, hit_face) == 64 && offsetof(CastResult, hit_wall_normal) == 72 &&
                  offsetof(CastResult, hit_object) == 96 && offsetof(CastResult, hit_subobject) == 104 &&
                  offsetof(CastResult, reserved_word) == 112 && offsetof(CastResult, hit_model_data) == 584,
              "CastResult offsets");
#else
_Static_assert(sizeof(CastQuery) == 72, "CastQuery layout");
_Static_assert(sizeof(CastResult) == 620, "CastResult layout");
#endif

#endif
