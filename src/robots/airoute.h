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

// The room-route buffer, as saved games keep it.
// TODO: the room search writes it once it comes with the AI routes.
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
bool airoute_SearchRoomGraph(Object *mover, int fromRoom, int toRoom, float *cost);
bool airoute_BuildRoute(Object *robot, AiRecord *record, AiGoal *goal, int slot, int fromRoom,
                        const Vector3 *from, int toRoom, const Vector3 *to, int owner, int targetObject);
void airoute_FollowNamedPath(Object *robot, int slot, int path, int first, int last, int current);
// One frame along the route: the direction to steer; false without a route.
bool airoute_FollowRoute(Object *robot, Vector3 *direction, bool *arrived);
// The point and room of the current node; false without a route.
bool airoute_NodePoint(const AiRouteState *route, Vector3 *point, int *room);
bool airoute_AtFirstNode(const AiRouteState *route);
bool airoute_AtLastNode(const AiRouteState *route);
bool airoute_PrevNodePoint(const AiRouteState *route, Vector3 *point);
bool airoute_NextNodePoint(const AiRouteState *route, Vector3 *point);
bool airoute_StepForward(AiRouteState *route);
