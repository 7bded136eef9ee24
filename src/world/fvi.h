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

struct Object;
struct PolyModel;
struct Matrix3;

// The object's model faces against the current query; true when this call recorded a hit. The pair is
// named first by CastModelObject and CastModelMover (fvi_ObjectHit does so).
bool fvi_ObjectModelHit(Object *obj);
void fvi_WalkModel(const Vector3 *pos, const Matrix3 *orient, PolyModel *model, const float *values,
                   uint32_t mask);
void fvi_WalkSubobjects(const PolyModel *model, int sub, uint32_t mask);
void fvi_ModelFaceHits(const PolyModel *model, int sub);
bool fvi_ObjectSphereHit(Vector3 *centre, float *distance, const Vector3 *start, const Vector3 *end,
                         float radius, const Object *obj);
void fvi_WalkTerrainBlock(int cell, bool neighbourhood, bool triangles);
void fvi_TerrainCeilingHit();

// The queries take at most this many rooms: the start room and those reached through portals.
constexpr int MAX_QUERY_ROOMS = 20;
struct FaceRoomPair {
    int16_t face;
    int16_t room;
};
// Room faces within the sphere (each marked FACEF_SPHERE_FOUND), written to list when given, at most max.
int fvi_RoomsInSphere(int startRoom, const Vector3 *centre, float radius, FaceRoomPair *list, int max);
// Terrain cells (indices without the top bit) near the cell whose ground reaches the sphere.
int fvi_CellsInSphere(int cell, const Vector3 *centre, float radius, int32_t *list, int max);
// Object slots within distance of the point, from a room or a terrain cell.
int fvi_ObjectsNearPoint(const Vector3 *point, RoomNumber place, float distance, int16_t *list, int max,
                         bool onlyLightmapped, bool onlyPlayersOrAi, bool anyType, bool openPassagesOnly);

// Faces tested by casts since the count was last cleared (for the benchmarks).
extern int64_t CastFaceTests;
