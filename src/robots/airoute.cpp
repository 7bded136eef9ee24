#include "robots/airoute.h"

#include <cstring>

#include "robots/ai.h"
#include "world/namedpath.h"
#include "world/room.h"

namespace {
// The level start's scratch table, which nothing else reads.
uint8_t RouteScratch[8192];
int RouteScratchCount = 0;
} // namespace

void airoute_ResetPathInfo(AiRouteState *route) {
    if (route) *route = AiRouteState{};
}

// TODO: releasing pooled routes comes with dynamic routes.
void airoute_ClearRouteState(AiRouteState *route) {
    airoute_ResetPathInfo(route);
}

void airoute_ClearScratch() {
    std::memset(RouteScratch, 0, sizeof RouteScratch);
    RouteScratchCount = 0;
}

// TODO: the best-first search with jittered portal costs comes with dynamic routes; until then a route
// exists between two rooms in use and costs one for every room passed.
bool airoute_SearchRoomGraph(Object *, int fromRoom, int toRoom, float *cost) {
    auto inUse = [](int room) {
        return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
    };
    if (!inUse(fromRoom) || !inUse(toRoom)) return false;
    static int16_t distance[MAX_ROOMS];
    static int16_t queue[MAX_ROOMS];
    for (int i = 0; i <= highest_room; i++)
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
            if (!inUse(next) || distance[next] >= 0) continue;
            distance[next] = static_cast<int16_t>(distance[room] + 1);
            queue[tail++] = static_cast<int16_t>(next);
        }
    }
    return false;
}

namespace {
bool Valid(const AiRouteState *route) {
    return route && route->segment_count > 0 && route->segment_count <= AI_ROUTE_SEGMENTS &&
           route->cur_segment < route->segment_count;
}
bool PointOf(const AiRouteState *route, int seg, int node, Vector3 *point, int *room) {
    // TODO: points of pooled routes come with dynamic routes.
    if (route->dynamic[seg]) return false;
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
