// Routes robots follow: the shared pool of dynamic routes and the route-follow record's segments.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;
struct AiRouteState;

constexpr int AI_ROUTE_POOL = 50;
constexpr int AI_ROUTE_POINTS = 50;

void airoute_ResetPathInfo(AiRouteState *route);
// Releases every dynamic segment first.
void airoute_ClearRouteState(AiRouteState *route);
// Clears the scratch table a level start leaves empty.
void airoute_ClearScratch();
bool airoute_SearchRoomGraph(Object *mover, int fromRoom, int toRoom, float *cost);
// The point and room of the current node; false without a route.
bool airoute_NodePoint(const AiRouteState *route, Vector3 *point, int *room);
bool airoute_AtFirstNode(const AiRouteState *route);
bool airoute_AtLastNode(const AiRouteState *route);
bool airoute_PrevNodePoint(const AiRouteState *route, Vector3 *point);
bool airoute_NextNodePoint(const AiRouteState *route, Vector3 *point);
