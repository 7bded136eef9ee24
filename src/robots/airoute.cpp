#include "robots/airoute.h"

#include <cstring>

#include "core/gameframe.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "world/namedpath.h"
#include "world/room.h"

AiDynamicRoute AiRoutePool[AI_ROUTE_POOL];

namespace {
// The level start's scratch table, which nothing else reads.
uint8_t RouteScratch[8192];
int RouteScratchCount = 0;

bool RoomInUse(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}
} // namespace

void airoute_SetUpPool() {
    for (AiDynamicRoute &r : AiRoutePool) {
        r.count = 0;
        r.refs = 0;
        r.owner = -1;
    }
}

bool airoute_AllocRoute(int owner, int *index) {
    for (int i = 0; i < AI_ROUTE_POOL; i++) {
        AiDynamicRoute &r = AiRoutePool[i];
        if (r.refs == 1 && !object_FromHandle(r.owner)) airoute_ReleaseRoute(i);
        if (r.refs != 0) continue;
        r.refs = 1;
        r.owner = owner;
        r.count = 0;
        if (index) *index = i;
        return true;
    }
    return false;
}

void airoute_ReleaseRoute(int index) {
    if (index < 0 || index >= AI_ROUTE_POOL) return;
    AiDynamicRoute &r = AiRoutePool[index];
    if (r.refs > 0) r.refs--;
    if (r.refs == 0) {
        r.count = 0;
        r.owner = -1;
    }
}

void airoute_ResetPathInfo(AiRouteState *route) {
    if (route) *route = AiRouteState{};
}

void airoute_ClearRouteState(AiRouteState *route) {
    if (!route) return;
    int count = route->segment_count <= AI_ROUTE_SEGMENTS ? route->segment_count : AI_ROUTE_SEGMENTS;
    for (int s = 0; s < count; s++)
        if (route->dynamic[s]) airoute_ReleaseRoute(route->source[s]);
    airoute_ResetPathInfo(route);
}

bool airoute_AddSegment(AiRouteState *route, int owner) {
    if (route->segment_count >= AI_ROUTE_SEGMENTS) return false;
    int index;
    if (!airoute_AllocRoute(owner, &index)) return false;
    int s = route->segment_count++;
    route->source[s] = static_cast<uint16_t>(index);
    route->dynamic[s] = 1;
    route->first_node[s] = route->last_node[s] = 0;
    return true;
}

bool airoute_AddNamedPathSegment(AiRouteState *route, int path, int first, int last) {
    if (route->segment_count >= AI_ROUTE_SEGMENTS) return false;
    int s = route->segment_count++;
    route->source[s] = static_cast<uint16_t>(path);
    route->dynamic[s] = 0;
    route->first_node[s] = static_cast<uint16_t>(first);
    route->last_node[s] = static_cast<uint16_t>(last);
    return true;
}

void airoute_ClearScratch() {
    std::memset(RouteScratch, 0, sizeof RouteScratch);
    RouteScratchCount = 0;
}

// TODO: the best-first search with jittered portal costs comes with dynamic routes; until then a route
// exists between two rooms in use joined by portals and costs one for every room passed.
bool airoute_SearchRoomGraph(Object *, int fromRoom, int toRoom, float *cost) {
    if (!RoomInUse(fromRoom) || !RoomInUse(toRoom)) return false;
    static int16_t distance[MAX_ROOMS];
    static int16_t queue[MAX_ROOMS];
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++)
        distance[i] = -1;
    int head = 0, tail = 0;
    queue[tail++] = static_cast<int16_t>(fromRoom);
    distance[fromRoom] = 0;
    while (head < tail) {
        int room = queue[head++];
        if (room == toRoom) {
            if (cost) *cost = distance[room];
            return true;
        }
        const Room &r = Rooms[room];
        for (int p = 0; p < r.portal_count; p++) {
            int next = r.portals[p].connected_room;
            if (!RoomInUse(next) || distance[next] >= 0) continue;
            distance[next] = static_cast<int16_t>(distance[room] + 1);
            queue[tail++] = static_cast<int16_t>(next);
        }
    }
    return false;
}

// TODO: the points through rooms, portals and node graphs come with dynamic routes; until then the route is
// one dynamic segment holding the destination.
bool airoute_BuildRoute(Object *robot, AiRecord *record, AiGoal *goal, int slot, int, const Vector3 *,
                        int toRoom, const Vector3 *to, int owner, int) {
    if (!robot || !record || !goal || !to) return false;
    AiRouteState &route = record->route;
    airoute_ClearRouteState(&route);
    route.goal_slot = slot;
    route.goal_number = goal->unique;
    if (!airoute_AddSegment(&route, owner)) {
        airoute_ClearRouteState(&route);
        return false;
    }
    AiDynamicRoute &r = AiRoutePool[route.source[0]];
    r.points[0] = *to;
    r.rooms[0] = toRoom;
    r.count = 1;
    route.last_node[0] = 0;
    return true;
}

void airoute_FollowNamedPath(Object *robot, int slot, int path, int first, int last, int current) {
    if (!robot || !robot->ai || slot < 0 || slot >= AI_MAX_GOALS) return;
    AiRouteState &route = robot->ai->route;
    airoute_ClearRouteState(&route);
    route.goal_slot = slot;
    route.goal_number = robot->ai->goals[slot].unique;
    if (path < 0 || path >= MAX_NAMED_PATHS) return;
    airoute_AddNamedPathSegment(&route, path, first, last);
    route.cur_node = static_cast<uint16_t>(current);
}

namespace {
bool Valid(const AiRouteState *route) {
    return route && route->segment_count > 0 && route->segment_count <= AI_ROUTE_SEGMENTS &&
           route->cur_segment < route->segment_count;
}
bool PointOf(const AiRouteState *route, int seg, int node, Vector3 *point, int *room) {
    if (seg < 0 || seg >= route->segment_count) return false;
    if (route->dynamic[seg]) {
        int index = route->source[seg];
        if (index >= AI_ROUTE_POOL || node < 0 || node >= AiRoutePool[index].count) return false;
        if (point) *point = AiRoutePool[index].points[node];
        if (room) *room = AiRoutePool[index].rooms[node];
        return true;
    }
    int index = route->source[seg];
    if (index >= MAX_NAMED_PATHS || !NamedPaths[index].used || !NamedPaths[index].nodes) return false;
    const NamedPath &path = NamedPaths[index];
    if (node < 0 || node >= path.node_count) return false;
    if (point) *point = path.nodes[node].position;
    if (room) *room = path.nodes[node].room;
    return true;
}
} // namespace

bool airoute_NodePoint(const AiRouteState *route, Vector3 *point, int *room) {
    if (!Valid(route)) return false;
    return PointOf(route, route->cur_segment, route->cur_node, point, room);
}

bool airoute_AtFirstNode(const AiRouteState *route) {
    return Valid(route) && route->cur_segment == 0 && route->cur_node == route->first_node[0];
}

bool airoute_AtLastNode(const AiRouteState *route) {
    if (!Valid(route)) return false;
    int last = route->segment_count - 1;
    return route->cur_segment == last && route->cur_node == route->last_node[last];
}

bool airoute_StepForward(AiRouteState *route) {
    if (!Valid(route) || airoute_AtLastNode(route)) return false;
    int seg = route->cur_segment;
    if (route->cur_node < route->last_node[seg]) {
        route->cur_node++;
    } else {
        route->cur_segment++;
        route->cur_node = route->first_node[route->cur_segment];
    }
    return true;
}

bool airoute_PrevNodePoint(const AiRouteState *route, Vector3 *point) {
    if (!Valid(route) || airoute_AtFirstNode(route)) return false;
    int seg = route->cur_segment;
    if (route->cur_node > route->first_node[seg])
        return PointOf(route, seg, route->cur_node - 1, point, nullptr);
    return PointOf(route, seg - 1, route->last_node[seg - 1], point, nullptr);
}

bool airoute_NextNodePoint(const AiRouteState *route, Vector3 *point) {
    if (!Valid(route) || airoute_AtLastNode(route)) return false;
    int seg = route->cur_segment;
    if (route->cur_node < route->last_node[seg])
        return PointOf(route, seg, route->cur_node + 1, point, nullptr);
    return PointOf(route, seg + 1, route->first_node[seg + 1], point, nullptr);
}

// TODO: the passing tests, walking backwards and the route's ends come with dynamic routes; until then the
// robot steers to the current point and moves on once it is within its own size of it.
bool airoute_FollowRoute(Object *robot, Vector3 *direction, bool *arrived) {
    if (arrived) *arrived = false;
    if (!robot || !robot->ai) return false;
    AiRouteState &route = robot->ai->route;
    Vector3 p;
    if (!airoute_NodePoint(&route, &p, nullptr)) return false;
    float reach = robot->size > 1.0f ? robot->size : 1.0f;
    for (int guard = 0; guard < AI_ROUTE_SEGMENTS * 100 && vec_Distance(&robot->pos, &p) <= reach; guard++) {
        if (!airoute_StepForward(&route)) {
            if (arrived) *arrived = true;
            ai_RouteEndReached(robot);
            return false;
        }
        if (!airoute_NodePoint(&route, &p, nullptr)) return false;
    }
    vec_Sub(direction, &p, &robot->pos);
    if (robot->movement_type == MT_WALKING) {
        float up = vec_Dot(direction, &robot->orient.u);
        vec_ScaleAdd(direction, direction, &robot->orient.u, -up);
    }
    return vec_Normalize(direction) > 0;
}

int32_t AiRoomRoute[AI_ROOM_ROUTE_MAX];
int AiRoomRouteCount = 0;

void airoute_ResetPool() {
    airoute_SetUpPool();
    std::memset(AiRoomRoute, 0, sizeof AiRoomRoute);
    AiRoomRouteCount = 0;
}
