// Ray and sphere casts through the world: what a point or a sphere moving from here to there touches
// first, and where it ends up. One module-level working state serves every cast; casts do not nest
// except through the split of a long outdoor cast, the hand-over to the terrain and the model test.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#define H3_VECTOR3_DEFINED
#include "h3cast.h"
#include "world/roomflags.h"

constexpr int MAX_CAST_TRIGGERS = 200;
// A module's ignore list is read to its -1, but never further than this.
constexpr int MAX_CAST_IGNORE = 1500;

struct CastTriggerFace {
    uint16_t face;
    uint16_t room;
};

// Trigger faces crossed by the casts since the last CQ_NEW_TRIGGER_LIST; the physics step reads them.
extern CastTriggerFace CastTriggerFaces[MAX_CAST_TRIGGERS];
extern int CastTriggerCount;
// Casts this frame, pieces included, and those that started in a room; the frame loop zeroes both.
extern int CastCount;
extern int RoomCastCount;

// A query from its fields in record order (the unread bytes zero).
inline CastQuery fvi_Query(const Vector3 *start, const Vector3 *end, int32_t room, float radius, int object,
                           const int32_t *ignore, uint32_t flags) {
    CastQuery q{};
    q.start = start;
    q.end = end;
    q.start_room = room;
    q.radius = radius;
    q.this_object = static_cast<int16_t>(object);
    q.ignore_list = ignore;
    q.flags = flags;
    return q;
}

// Returns hit_type[0]. piece is true only for the pieces of a split outdoor cast. A start room that names
// nothing, or a start or end that is not finite, returns HIT_NONE with the result untouched.
int fvi_Cast(const CastQuery *query, CastResult *result, bool piece = false);
// Empties the visit sets; once at start-up, before any cast.
void fvi_ClearVisited();
// Sizes the working lists for the level now held, so that no cast allocates.
void fvi_PrepareLevel();

// The cast's steps, for the object, terrain and model tests.
int fvi_WalkRoom(int room, int cameThroughPortal, int object);
bool fvi_FacePassable(int room, int portal);
void fvi_UpdateCastBox();
void fvi_ProcessCrossedFaces(int first);
bool fvi_PointInRoom(const Vector3 *point, int room, bool secondTry);
// True when value occurs in the list before its -1.
bool fvi_ValueInList(int value, const int32_t *list);
void fvi_ObjectHit(int slot);
void fvi_TestObjectsInVisited();
void fvi_WalkTerrainCells();

// Faces tested by casts since the count was last cleared (for the benchmarks).
extern int64_t CastFaceTests;
