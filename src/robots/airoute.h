// Routes robots follow: the shared pool of dynamic routes and the route-follow record's segments.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;
struct AiRecord;
struct AiGoal;
struct AiRouteState;

constexpr int AI_ROUTE_POOL = 50;
constexpr int AI_ROUTE_POINTS = 50;
constexpr int AI_ROOM_ROUTE_MAX = 400;

// The room-route buffer: the rooms of the last successful room search, start to destination.
extern int32_t AiRoomRoute[AI_ROOM_ROUTE_MAX];
extern int AiRoomRouteCount;
// Every route of the pool free, the buffer empty.
void airoute_ResetPool();

struct AiDynamicRoute {
    Vector3 points[AI_ROUTE_POINTS];
    int32_t rooms[AI_ROUTE_POINTS];
    uint16_t count;
    uint16_t refs;
    int32_t owner;
};
extern AiDynamicRoute AiRoutePool[AI_ROUTE_POOL];

void airoute_SetUpPool();
bool airoute_AllocRoute(int owner, int *index);
void airoute_ReleaseRoute(int index);
void airoute_ResetPathInfo(AiRouteState *route);
// Releases every dynamic segment first.
void airoute_ClearRouteState(AiRouteState *route);
bool airoute_AddSegment(AiRouteState *route, int owner);
bool airoute_AddNamedPathSegment(AiRouteState *route, int path, int first, int last);
// Clears the scratch table a level start leaves empty.
void airoute_ClearScratch();
// A best-first search over rooms and terrain regions with portal costs jittered by up to 10 % at every
// evaluation; fills the room-route buffer. cost, when given, gets the route's unjittered cost.
bool airoute_SearchRoomGraph(Object *mover, int fromRoom, int toRoom, float *cost);
// The search's record of one graph node.
struct AiSearchNode {
    float cost;
    int16_t parent;
    // 0 not seen, 1 in the open list, 2 taken from it.
    uint8_t state;
};
// The parent chain from to back to from, written forward into the room-route buffer; false when it does
// not reach from within the buffer's entries.
bool airoute_ReverseRoute(const AiSearchNode *nodes, int from, int to);
bool airoute_BuildRoute(Object *robot, AiRecord *record, AiGoal *goal, int slot, int fromRoom,
                        const Vector3 *from, int toRoom, const Vector3 *to, int owner, int targetObject);
void airoute_FollowNamedPath(Object *robot, int slot, int path, int first, int last, int current);
// One frame along the route: the direction to steer and whether the arrival steering reported arrival;
// false when there is no direction to steer by.
bool airoute_FollowRoute(Object *robot, Vector3 *direction, bool *arrived);

// Node access. NodePoint gives the point and room of the current node; false without a route.
bool airoute_NodePoint(const AiRouteState *route, Vector3 *point, int *room);
bool airoute_AtFirstNode(const AiRouteState *route);
bool airoute_AtLastNode(const AiRouteState *route);
// The point of the neighbouring node; the position is left unchanged.
bool airoute_PrevNodePoint(const AiRouteState *route, Vector3 *point);
bool airoute_NextNodePoint(const AiRouteState *route, Vector3 *point);
bool airoute_StepForward(AiRouteState *route);
bool airoute_StepBack(AiRouteState *route);
void airoute_JumpToFirstNode(AiRouteState *route);
void airoute_JumpToLastNode(AiRouteState *route);
// The route's end was passed: the goal decides what follows.
void airoute_NotifyRouteEnd(Object *robot);

// The pool and the room-route buffer in the saved game's layout. The readers refuse a point count above
// 50, a room that names nothing, a buffer count above 400; false then, with the pool reset.
struct CFILE;
void airoute_WritePool(CFILE *file);
bool airoute_ReadPool(CFILE *file);
void airoute_WriteRoomRoute(CFILE *file);
bool airoute_ReadRoomRoute(CFILE *file);
