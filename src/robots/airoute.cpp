/*
 * Builds, stores, follows and saves the point routes that lead robots through places, a place
 * being a room or a terrain region numbered after the highest room. A route is a list of segments,
 * each naming either an entry of a shared, reference-counted pool or a stretch of a level's named
 * path. Building first casts straight to the destination, then tries the level's route table, then
 * runs a cost search over the rooms, and lays points from node graphs or portal centres. Following
 * is meant to run once a frame: it aims at the current node and steps on past the nodes already
 * behind the robot. Pool entries have to be released before a route state is reset, or they stay
 * taken.
 */
#include "robots/airoute.h"

#include <cmath>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/aigoal.h"
#include "robots/aimove.h"
#include "world/bnode.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/terrain.h"

// An entry with refs of 0 is free. Segments name entries by index, so an entry must keep its slot
// while a route holds it.
AiDynamicRoute AiRoutePool[AI_ROUTE_POOL];
// Holds the places of the last successful search, start first. The next search overwrites it, so
// airoute_BuildRoute copies the list out before using it.
int32_t AiRoomRoute[AI_ROOM_ROUTE_MAX];
int AiRoomRouteCount = 0;

namespace {

constexpr uint32_t ROUTE_CAST_FLAGS = 0x104009;
// How near a walking robot must come to a point, measured across its own up axis, for the point to
// count as passed.
constexpr float WALK_PASS_RADIUS = 1.5f;

// The level start's scratch table, which nothing else reads.
uint8_t RouteScratch[8192];
int RouteScratchCount = 0;

// The range tests come first so that Rooms is not indexed with a bad number; -1 simply gives
// false.
bool RoomInUse(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}
// Region numbers start right after the highest room: with highest_room 40, place 41 is region 0
// and place 43 is region 2. The numbering therefore holds for the loaded level alone.
bool RegionPlace(int place) {
    return place > highest_room && place <= highest_room + MAX_TERRAIN_REGIONS && place < MAX_PLACES;
}
bool KnownPlace(int place) {
    return RoomInUse(place) || RegionPlace(place);
}
// Does no checking, so callers test RegionPlace first. A plain room number would give a negative
// region.
int RegionOfPlace(int place) {
    return place - highest_room - 1;
}
// The region place of the terrain cell under a point; -1 off the grid.
int RegionUnder(const Vector3 &point) {
    int cell = terrain_CellAt(&point);
    if (cell < 0) return -1;
    return highest_room + 1 + ((TerrainCells[cell].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT);
}
// Returns -1 for a place or portal outside the table. The room search treats a negative outgoing
// cost as a closed portal.
float PortalCost(int place, int portal) {
    if (place < 0 || place >= MAX_PLACES || portal < 0 || portal >= MAX_PATH_PORTALS) return -1;
    return RouteTable.portal_costs[place][portal];
}
// How many portals a place has for the search: a room's own, or a region's link list.
int PortalCount(int place) {
    if (RoomInUse(place))
        return Rooms[place].portal_count < MAX_PATH_PORTALS ? Rooms[place].portal_count : MAX_PATH_PORTALS;
    if (!RegionPlace(place)) return 0;
    // Clamped at both ends, so that a loop up to the result stays inside the link and cost tables.
    int n = RouteTable.region_link_count[RegionOfPlace(place)];
    return n < 0 ? 0 : n < MAX_PATH_PORTALS ? n : MAX_PATH_PORTALS;
}
// Where a portal of a place leads: a room, or for a room's portal into an outside room, the region of the
// cell under that room's portal back. -1 for nothing.
int Neighbour(int place, int portal) {
    if (RegionPlace(place)) {
        const RegionLink &link = RouteTable.region_links[RegionOfPlace(place)][portal];
        return RoomInUse(link.room) ? link.room : -1;
    }
    const Portal &p = Rooms[place].portals[portal];
    int next = p.connected_room;
    if (!RoomInUse(next)) return -1;
    // An outside room is not returned as a neighbour itself. The region under its portal stands in
    // for it, so a search goes from the inner room straight to the terrain.
    if (!(Rooms[next].flags & ROOMF_OUTSIDE)) return next;
    const Room &outside = Rooms[next];
    if (p.connected_portal < 0 || p.connected_portal >= outside.portal_count) return -1;
    return RegionUnder(outside.portals[p.connected_portal].centre);
}
// Adds the table cost of both directions, so a pair with 12 one way and 15 back costs 27. A
// direction without a portal adds nothing.
float PairCost(int a, int b) {
    int there = boa_PortalLeadingTo(a, b, false, false), back = boa_PortalLeadingTo(b, a, false, false);
    float sum = 0;
    if (there >= 0) sum += PortalCost(a, there);
    if (back >= 0) sum += PortalCost(b, back);
    return sum;
}
// Guards the node functions below: a null route, an empty one or a current segment past the end
// gives false before any segment array is indexed.
bool Valid(const AiRouteState *route) {
    return route && route->segment_count > 0 && route->segment_count <= AI_ROUTE_SEGMENTS &&
           route->cur_segment < route->segment_count;
}
// The segment's source is a pool index when dynamic is set and a named path index otherwise.
// Either output may be null, and on failure neither is written.
bool PointOf(const AiRouteState *route, int seg, int node, Vector3 *point, int *room) {
    if (seg < 0 || seg >= route->segment_count) return false;
    int index = route->source[seg];
    if (route->dynamic[seg]) {
        if (index >= AI_ROUTE_POOL || node < 0 || node >= AiRoutePool[index].count) return false;
        if (point) *point = AiRoutePool[index].points[node];
        if (room) *room = AiRoutePool[index].rooms[node];
        return true;
    }
    if (index >= MAX_NAMED_PATHS || !NamedPaths[index].used || !NamedPaths[index].nodes) return false;
    const NamedPath &path = NamedPaths[index];
    if (node < 0 || node >= path.node_count) return false;
    if (point) *point = path.nodes[node].position;
    if (room) *room = path.nodes[node].room;
    return true;
}

// Lays points into the route's dynamic segments, a new segment once the current one's pool route is full.
struct PointWriter {
    AiRouteState *route;
    int owner;
    // Works on the route's last segment, which must be a dynamic one, so airoute_AddSegment has to
    // run before the first point. When the entry is full, a new segment is taken for the same
    // owner and the point becomes its node 0. Fails when the route has no segment left or the pool
    // no free entry.
    bool Add(const Vector3 &point, int room) {
        int seg = route->segment_count - 1;
        if (seg < 0 || !route->dynamic[seg]) return false;
        AiDynamicRoute *r = &AiRoutePool[route->source[seg]];
        if (r->count >= AI_ROUTE_POINTS) {
            if (!airoute_AddSegment(route, owner)) return false;
            seg = route->segment_count - 1;
            r = &AiRoutePool[route->source[seg]];
        }
        int at = r->count++;
        r->points[at] = point;
        r->rooms[at] = room;
        // last_node moves along with each point, because the follower uses it, not the entry's
        // count, to tell where a segment ends.
        route->last_node[seg] = static_cast<uint16_t>(at);
        return true;
    }
};

// The room a point of a place stands in: the room, or for a region the cell under the point.
int PointRoom(int place, const Vector3 &point) {
    return RegionPlace(place) ? terrain_CellRoomAt(&point) : place;
}

// The first portal of room b whose connected room is a, or an outside room over a cell of region a.
int FirstPortalBack(int b, int a) {
    const Room &room = Rooms[b];
    for (int i = 0; i < room.portal_count; i++) {
        const Portal &p = room.portals[i];
        // The test on a keeps a negative place from matching a portal whose connected_room holds
        // the same negative number.
        if (p.connected_room == a && a >= 0) return i;
        // For a region the cell is looked up under this room's own portal, whereas Neighbour looks
        // under the outside room's portal.
        if (RegionPlace(a) && RoomInUse(p.connected_room) &&
            (Rooms[p.connected_room].flags & ROOMF_OUTSIDE) && RegionUnder(p.centre) == a)
            return i;
    }
    return -1;
}

// One step of the portal layers from place a into place b.
bool PortalStep(PointWriter &w, int a, int b, bool tableVariant) {
    // A region has no centre to aim for, so entering one lays just the centre of the portal that
    // leaves room a. Going from region to region fails here, since a must be a room.
    if (RegionPlace(b)) {
        if (!RoomInUse(a)) return false;
        int p = boa_PortalLeadingTo(a, b, false, false);
        if (p < 0) return false;
        return w.Add(Rooms[a].portals[p].centre, a);
    }
    if (!RoomInUse(b)) return false;
    // Entering a room lays two points, the centre of its portal back to a and then its own centre.
    // Going from room 3 to room 4 thus adds 4's portal towards 3, then the middle of 4.
    int back = tableVariant ? FirstPortalBack(b, a) : boa_PortalLeadingTo(b, a, false, false);
    if (back < 0) return false;
    return w.Add(Rooms[b].portals[back].centre, b) && w.Add(Rooms[b].centre, b);
}

// The graph node attached to the way out of place a into place b, and the one at b's way back into a.
int PortalNode(int a, int b) {
    int p = boa_PortalLeadingTo(a, b, false, false);
    if (p < 0) return -1;
    // For a room, p is an index into its portals; for a region it is an index into the region's
    // link list, which takes the longer way below.
    if (RoomInUse(a)) return Rooms[a].portals[p].bnode_index;
    // A region's way in is the outside room's portal that faces the room's portal of the link.
    const RegionLink &link = RouteTable.region_links[RegionOfPlace(a)][p];
    if (!RoomInUse(link.room) || link.portal < 0 || link.portal >= Rooms[link.room].portal_count) return -1;
    const Portal &inside = Rooms[link.room].portals[link.portal];
    if (!RoomInUse(inside.connected_room)) return -1;
    const Room &outside = Rooms[inside.connected_room];
    if (inside.connected_portal < 0 || inside.connected_portal >= outside.portal_count) return -1;
    return outside.portals[inside.connected_portal].bnode_index;
}

// Lays the cheapest path between two nodes of one place's graph. When it fails halfway, the points
// already added stay in the route, and airoute_BuildRoute drops them by clearing the route.
bool AppendNodePath(PointWriter &w, int place, int from, int to) {
    const NodeGraph *graph = bnode_GraphOfRoom(place);
    if (!graph || from < 0 || to < 0 || from >= graph->node_count || to >= graph->node_count) return false;
    // The path is left in the shared NodePath and NodePathCount, so it must be read before the
    // next call replaces it.
    if (!bnode_CheapestPath(place, from, to)) return false;
    for (int i = 0; i < NodePathCount && i < MAX_GRAPH_NODES; i++) {
        int n = NodePath[i];
        if (n < 0 || n >= graph->node_count) return false;
        const Vector3 &at = graph->nodes[n].pos;
        if (!w.Add(at, PointRoom(place, at))) return false;
    }
    return true;
}

// The node-graph layer over a list of places, start to destination.
bool NodeGraphLayer(PointWriter &w, const Object *robot, const int *places, int count, const Vector3 &from,
                    const Vector3 &to) {
    if (count < 1) return false;
    // The walk starts at a node the robot can reach, looking along its forward vector. For places
    // 3 and 7 it lays the path in 3 up to the portal towards 7, then the path in 7 from its portal
    // back to 3 up to the node nearest the destination. With a single place the loop is skipped
    // and one path is laid.
    int node = bnode_ReachableNodeAhead(places[0], &from, &robot->orient.f, robot->size);
    if (node < 0) return false;
    for (int i = 0; i + 1 < count; i++) {
        int a = places[i], b = places[i + 1];
        int exit = PortalNode(a, b);
        if (exit < 0 || !AppendNodePath(w, a, node, exit)) return false;
        // Node numbers belong to one place's graph, so the exit node of a can't be carried over.
        // The entry node is looked up afresh in b.
        node = PortalNode(b, a);
        if (node < 0) return false;
    }
    int last = places[count - 1];
    int end = bnode_NearestReachableNode(last, &to, robot->size);
    if (end < 0) return false;
    return AppendNodePath(w, last, node, end);
}

bool TerrainCell(int room) {
    return room_IsCell(room);
}
// Meaningful for terrain cells only, so callers test TerrainCell first.
int CellRegion(int room) {
    return boa_PlaceOf(room) - highest_room - 1;
}

// Whether the node graphs serve this build.
bool UseNodeGraphs(int fromRoom, int toRoom) {
    // Region 0 at either end rules the graphs out, and so do two cells of different regions. Cells
    // in regions 1 and 2 give false, two cells in region 1 give true, and a room with a cell in
    // region 1 gives true.
    if (!GraphsLoaded || !GraphsUsable) return false;
    if (TerrainCell(fromRoom) && CellRegion(fromRoom) == 0) return false;
    if (TerrainCell(toRoom) && CellRegion(toRoom) == 0) return false;
    if (TerrainCell(fromRoom) && TerrainCell(toRoom) && CellRegion(fromRoom) != CellRegion(toRoom))
        return false;
    return true;
}

// The route table's places from start to destination; false for no route or one that loops.
bool TablePlaces(int from, int to, int *places, int *count) {
    // Follows the next hops until the table names a place as its own successor, which marks the
    // destination. The step limit ends a table that goes round in circles, and count is written on
    // success alone.
    int n = 0;
    int cur = from;
    places[n++] = cur;
    for (int steps = 0; steps < MAX_ROUTE_STEPS; steps++) {
        int next = boa_NextRoomOnRoute(cur, to);
        if (next == boa_NoRoute()) return false;
        if (next == cur) {
            *count = n;
            return true;
        }
        // The test on n keeps the write below inside the caller's array of MAX_PLACES.
        if (!KnownPlace(next) || n >= MAX_PLACES) return false;
        places[n++] = next;
        cur = next;
    }
    return false;
}

bool PortalLayer(PointWriter &w, const int *places, int count, int fromRoom, int toRoom, bool tableVariant) {
    if (tableVariant) {
        bool oneRegion =
            TerrainCell(fromRoom) && TerrainCell(toRoom) && CellRegion(fromRoom) == CellRegion(toRoom);
        bool region0 = (TerrainCell(fromRoom) && CellRegion(fromRoom) == 0) ||
                       (TerrainCell(toRoom) && CellRegion(toRoom) == 0);
        // Success without any point: airoute_BuildRoute then adds just the destination, so the
        // robot heads straight for it over open terrain. The search variant doesn't take this
        // shortcut.
        if (oneRegion || region0) return true;
    }
    // A start in a region adds no centre. If the list is a single room, the loop below adds
    // nothing, and the route becomes that room's centre followed by the destination.
    if (RoomInUse(places[0]) && !w.Add(Rooms[places[0]].centre, places[0])) return false;
    for (int i = 0; i + 1 < count; i++)
        if (!PortalStep(w, places[i], places[i + 1], tableVariant)) return false;
    return true;
}

// Shared by all searches and reset at the start of each. State 0 is a place not yet seen, 1 one
// waiting in OpenList, 2 one that is finished.
AiSearchNode SearchNodes[MAX_PLACES];
// A place enters the list just when its state goes from 0 to 1, so MAX_PLACES entries are enough.
int16_t OpenList[MAX_PLACES];

// A factor around 1: a draw of 0 gives 0.9 and a draw of 32767 gives 1.1. It makes routes of
// nearly equal cost take turns from one search to the next.
float Jitter() {
    float r = static_cast<float>(rnd_Next());
    return 1.0f + (r - 16383.5f) * 0.1f / 16383.5f;
}

} // namespace

// The pool ---------------------------------------------------------------------------------------------

void airoute_SetUpPool() {
    // Frees the entries without regard to their refs, so no route state may go on using its old
    // indices afterwards.
    for (AiDynamicRoute &r : AiRoutePool) {
        r.count = 0;
        r.refs = 0;
        r.owner = -1;
    }
}

void airoute_ResetPool() {
    airoute_SetUpPool();
    std::memset(AiRoomRoute, 0, sizeof AiRoomRoute);
    AiRoomRouteCount = 0;
}

// Takes the first free entry with one reference and no points. Index is written only on success;
// false means the whole pool is in use.
bool airoute_AllocRoute(int owner, int *index) {
    for (int i = 0; i < AI_ROUTE_POOL; i++) {
        AiDynamicRoute &r = AiRoutePool[i];
        // An entry with a single reference whose owner no longer exists is reclaimed. The release
        // brings refs from 1 to 0, so the next test lets it be taken in the same pass. Entries
        // with more references are left alone.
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
    // Refs stays at 0 if it is there already, so one release too many doesn't wrap the count.
    if (r.refs > 0) r.refs--;
    if (r.refs == 0) {
        r.count = 0;
        r.owner = -1;
    }
}

// Forgets the segments without releasing their pool entries. For a route that may hold dynamic
// segments, call airoute_ClearRouteState instead.
void airoute_ResetPathInfo(AiRouteState *route) {
    if (route) *route = AiRouteState{};
}

void airoute_ClearRouteState(AiRouteState *route) {
    if (!route) return;
    // The clamp keeps the loop inside the segment arrays. Named path segments hold no pool entry,
    // so just the dynamic ones are released.
    int count = route->segment_count <= AI_ROUTE_SEGMENTS ? route->segment_count : AI_ROUTE_SEGMENTS;
    for (int s = 0; s < count; s++)
        if (route->dynamic[s]) airoute_ReleaseRoute(route->source[s]);
    airoute_ResetPathInfo(route);
}

bool airoute_AddSegment(AiRouteState *route, int owner) {
    if (route->segment_count >= AI_ROUTE_SEGMENTS) return false;
    int index;
    // The entry is taken before segment_count grows, so a full pool leaves the route unchanged.
    if (!airoute_AllocRoute(owner, &index)) return false;
    int s = route->segment_count++;
    route->source[s] = static_cast<uint16_t>(index);
    route->dynamic[s] = 1;
    // Both start at 0 although the entry is still empty; PointWriter raises last_node as points
    // arrive.
    route->first_node[s] = route->last_node[s] = 0;
    return true;
}

// Stores the numbers unchecked, cut to 16 bits. PointOf checks path and node when a point is read.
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

// The room search -------------------------------------------------------------------------------------

bool airoute_ReverseRoute(const AiSearchNode *nodes, int from, int to) {
    // Follows the parents back from the goal and then swaps the list in place: 9, 5, 2 becomes 2,
    // 5, 9. The limit on n also ends a chain of parents that loops.
    int n = 0;
    for (int at = to; at != -1; at = nodes[at].parent) {
        if (n >= AI_ROOM_ROUTE_MAX || at < 0 || at >= MAX_PLACES) return false;
        AiRoomRoute[n++] = at;
        if (at == from) break;
    }
    // A chain that ran out before reaching the start is no route. AiRoomRouteCount is set only
    // after this test.
    if (n == 0 || AiRoomRoute[n - 1] != from) return false;
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        int32_t t = AiRoomRoute[i];
        AiRoomRoute[i] = AiRoomRoute[j];
        AiRoomRoute[j] = t;
    }
    AiRoomRouteCount = n;
    return true;
}

bool airoute_SearchRoomGraph(Object *mover, int fromRoom, int toRoom, float *cost) {
    // -1 is passed through instead of being converted, and KnownPlace then turns it down.
    int start = fromRoom == -1 ? -1 : boa_PlaceOf(fromRoom);
    int goal = toRoom == -1 ? -1 : boa_PlaceOf(toRoom);
    if (!KnownPlace(start) || !KnownPlace(goal)) return false;
    const int none = boa_NoRoute();
    // Only the places this level can have are reset, which must happen before the start is marked
    // as open.
    for (int i = 0; i <= highest_room + MAX_TERRAIN_REGIONS && i < MAX_PLACES; i++)
        SearchNodes[i] = AiSearchNode{0, -1, 0};
    int open = 0;
    OpenList[open++] = static_cast<int16_t>(start);
    SearchNodes[start].state = 1;
    bool found = false;
    while (open > 0) {
        // The lowest cost; among equals the first found from the newest entry.
        int pick = open - 1;
        for (int i = open - 2; i >= 0; i--)
            if (SearchNodes[OpenList[i]].cost < SearchNodes[OpenList[pick]].cost) pick = i;
        int node = OpenList[pick];
        // Closes the gap and keeps the order of entries, because the choice among equal costs
        // depends on the newest being last.
        std::memmove(&OpenList[pick], &OpenList[pick + 1],
                     sizeof(int16_t) * static_cast<size_t>(open - pick - 1));
        open--;
        SearchNodes[node].state = 2;
        // The goal counts once it is taken from the list, not when first seen, so a cheaper way in
        // found meanwhile can still replace its parent.
        if (node == goal) {
            found = true;
            break;
        }
        int portals = PortalCount(node);
        for (int p = 0; p < portals; p++) {
            if (!boa_CanPassPortal(node, p, false, false)) continue;
            int next = Neighbour(node, p);
            if (next < 0 || next == none || next == node || !KnownPlace(next)) continue;
            if (boa_DoorRoomBlocks(mover, next)) continue;
            // A neighbour without a portal back is skipped: the cost takes in both directions, and
            // the point layers need that portal to enter the room.
            int back = boa_PortalLeadingTo(next, node, false, false);
            if (back < 0) continue;
            float there = PortalCost(node, p), returning = PortalCost(next, back);
            if (there < 0) continue;
            // Both directions count, scaled by one draw. With 10 each way and a factor of 1.05 the
            // step costs 21.
            float c = SearchNodes[node].cost + (there + returning) * Jitter();
            AiSearchNode &n = SearchNodes[next];
            if (n.state == 0) {
                n = AiSearchNode{c, static_cast<int16_t>(node), 1};
                OpenList[open++] = static_cast<int16_t>(next);
            } else if (n.state == 1 && !(n.cost < c)) {
                // An equal cost also takes over, so the later of two equal ways wins. Places in
                // state 2 are not touched again.
                n.cost = c;
                n.parent = static_cast<int16_t>(node);
            }
        }
    }
    if (!found || !airoute_ReverseRoute(SearchNodes, start, goal)) return false;
    // The reported cost is summed anew from the table without the random factor, so the same route
    // gives the same figure.
    if (cost) {
        float sum = 0;
        for (int i = 0; i + 1 < AiRoomRouteCount; i++)
            sum += PairCost(AiRoomRoute[i], AiRoomRoute[i + 1]);
        *cost = sum;
    }
    return true;
}

// Building a route -----------------------------------------------------------------------------------

bool airoute_BuildRoute(Object *robot, AiRecord *record, AiGoal *goal, int slot, int fromRoom,
                        const Vector3 *from, int toRoom, const Vector3 *to, int owner, int targetObject) {
    // A null argument leaves the old route as it was. Any later failure clears it, so false then
    // means an empty route. On success the last point is the destination itself.
    if (!robot || !record || !goal || !from || !to) return false;
    AiRouteState &route = record->route;
    // Also used to start over: it releases what was laid, ties the route to the goal again and
    // adds one empty segment to write into.
    auto begin = [&] {
        airoute_ClearRouteState(&route);
        route.goal_slot = slot;
        route.goal_number = goal->unique;
        return airoute_AddSegment(&route, owner);
    };
    auto fail = [&] {
        airoute_ClearRouteState(&route);
        return false;
    };
    if (!begin()) return fail();
    int start = boa_PlaceOf(fromRoom), dest = boa_PlaceOf(toRoom);
    // Without a route in the table's sense nothing is tried, not even the straight cast.
    if (boa_NextRoomOnRoute(fromRoom, toRoom) == boa_NoRoute()) return fail();
    // The writer looks up the last segment at each point, so it stays usable after begin() has
    // started the route over.
    PointWriter w{&route, owner};
    bool graphs = UseNodeGraphs(fromRoom, toRoom);

    // Cast slightly thinner than the robot, but not below 0.1: size 4 gives 3.9 and size 0.15
    // gives 0.1.
    float radius = robot->size - 0.1f;
    if (radius < 0.1f) radius = 0.1f;
    CastQuery q = fvi_Query(from, to, fromRoom, radius, object_Slot(robot), nullptr, ROUTE_CAST_FLAGS);
    CastResult hit{};
    int kind = fvi_Cast(&q, &hit);
    // Hitting the target object itself counts as a clear way, since that is where the robot is
    // going. A clear way skips all layers and leaves a route of one point.
    bool clear = kind == HIT_NONE || ((kind == HIT_OBJECT || kind == HIT_MODEL_FACE) && targetObject >= 0 &&
                                      hit.hit_object[0] == targetObject);
    if (!clear) {
        bool laid = false;
        // A route marked as having a small portal bypasses the table and goes to the search. The
        // KnownPlace tests must come first, as start and dest index the table.
        bool small =
            KnownPlace(start) && KnownPlace(dest) && (RouteTable.routes[start][dest] & ROUTE_SMALL_PORTAL);
        // Static, so the array stays off the stack; the function must therefore not be entered
        // again while it runs.
        static int places[MAX_PLACES];
        int count = 0;
        // A level without stored tables has no next hops to walk.
        bool tables = RouteTable.tables_checksum != 0;
        if (tables && !small && KnownPlace(start) && KnownPlace(dest)) {
            bool blocked = false;
            // With a door on the way, each place after the start is checked first. A door this
            // robot can't pass, or a missing portal between two places, sends it to the search.
            if (boa_RouteHasDoor(fromRoom, toRoom)) {
                if (!TablePlaces(start, dest, places, &count)) {
                    blocked = true;
                } else {
                    for (int i = 1; i < count && !blocked; i++)
                        if (boa_DoorRoomBlocks(robot, places[i]) ||
                            boa_PortalLeadingTo(places[i - 1], places[i], false, false) < 0)
                            blocked = true;
                }
            }
            if (!blocked) {
                laid = TablePlaces(start, dest, places, &count) &&
                       (graphs ? NodeGraphLayer(w, robot, places, count, *from, *to)
                               : PortalLayer(w, places, count, fromRoom, toRoom, true));
                // The failed attempt may have laid some points, which must be gone before the
                // search lays its own.
                if (!laid && !begin()) return fail();
            }
        }
        if (!laid) {
            if (!airoute_SearchRoomGraph(robot, fromRoom, toRoom, nullptr)) return fail();
            int n = AiRoomRouteCount;
            for (int i = 0; i < n; i++)
                places[i] = AiRoomRoute[i];
            bool ok = graphs ? NodeGraphLayer(w, robot, places, n, *from, *to)
                             : PortalLayer(w, places, n, fromRoom, toRoom, false);
            if (!ok) return fail();
        }
    }
    if (!w.Add(*to, toRoom)) return fail();
    return true;
}

void airoute_FollowNamedPath(Object *robot, int slot, int path, int first, int last, int current) {
    if (!robot || !robot->ai || slot < 0 || slot >= AI_MAX_GOALS) return;
    AiRouteState &route = robot->ai->route;
    // Must come before the new segment, so that pool entries of the previous route are given back.
    airoute_ClearRouteState(&route);
    route.goal_slot = slot;
    route.goal_number = robot->ai->goals[slot].unique;
    // The route is already cleared and tied to its goal here, so a bad path number leaves it
    // empty, and Valid then turns it down.
    if (path < 0 || path >= MAX_NAMED_PATHS) return;
    airoute_AddNamedPathSegment(&route, path, first, last);
    route.cur_node = static_cast<uint16_t>(current);
}

// Node access ------------------------------------------------------------------------------------------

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

// Past a segment's last node it goes on at the first node of the next segment. An invalid route or
// one at its end gives false and stays as it is.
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

// The mirror of airoute_StepForward: from a segment's first node it goes to the last node of the
// segment before.
bool airoute_StepBack(AiRouteState *route) {
    if (!Valid(route) || airoute_AtFirstNode(route)) return false;
    int seg = route->cur_segment;
    if (route->cur_node > route->first_node[seg]) {
        route->cur_node--;
    } else {
        route->cur_segment--;
        route->cur_node = route->last_node[route->cur_segment];
    }
    return true;
}

void airoute_JumpToFirstNode(AiRouteState *route) {
    if (!Valid(route)) return;
    route->cur_segment = 0;
    route->cur_node = route->first_node[0];
}

void airoute_JumpToLastNode(AiRouteState *route) {
    if (!Valid(route)) return;
    route->cur_segment = static_cast<uint16_t>(route->segment_count - 1);
    route->cur_node = route->last_node[route->cur_segment];
}

bool airoute_PrevNodePoint(const AiRouteState *route, Vector3 *point) {
    // Steps a copy, so looking at a neighbouring node doesn't move the robot's place on the route.
    // The route must not be null.
    AiRouteState copy = *route;
    return airoute_StepBack(&copy) && PointOf(&copy, copy.cur_segment, copy.cur_node, point, nullptr);
}

bool airoute_NextNodePoint(const AiRouteState *route, Vector3 *point) {
    AiRouteState copy = *route;
    return airoute_StepForward(&copy) && PointOf(&copy, copy.cur_segment, copy.cur_node, point, nullptr);
}

void airoute_NotifyRouteEnd(Object *robot) {
    ai_RouteEndReached(robot);
}

// Following ------------------------------------------------------------------------------------------

bool airoute_FollowRoute(Object *robot, Vector3 *direction, bool *arrived) {
    // Returns true when direction holds something to steer by. False covers a missing route or
    // point, a zero direction, and the case where the arrival steering has set the velocity
    // itself.
    if (arrived) *arrived = false;
    if (!robot || !robot->ai || !direction) return false;
    AiRecord &r = *robot->ai;
    AiRouteState &route = r.route;
    if (!Valid(&route)) return false;
    // Without a matching goal the flags are 0, so the route is followed forwards and just reports
    // its end.
    AiGoal *goal =
        route.goal_slot >= 0 && route.goal_slot < AI_MAX_GOALS ? &r.goals[route.goal_slot] : nullptr;
    uint32_t flags = goal ? goal->flags : 0;
    // Travelling backwards leaves the nodes in place; the lambdas below merely swap which end and
    // which neighbour is meant.
    bool backwards = (flags & GF_ROUTE_BACKWARDS) != 0;
    auto atEnd = [&] { return backwards ? airoute_AtFirstNode(&route) : airoute_AtLastNode(&route); };
    auto previous = [&](Vector3 *q) {
        return backwards ? airoute_NextNodePoint(&route, q) : airoute_PrevNodePoint(&route, q);
    };
    auto next = [&](Vector3 *q) {
        return backwards ? airoute_PrevNodePoint(&route, q) : airoute_NextNodePoint(&route, q);
    };
    bool walking = robot->movement_type == MT_WALKING;

    Vector3 p;
    if (!airoute_NodePoint(&route, &p, nullptr)) return false;
    bool steered = false, reported = false, velocitySet = false;
    // The arrival steering runs only for the frame's first point; later points are aimed at directly.
    auto aim = [&](bool first) {
        steered = reported = false;
        if (first && atEnd() && goal && goal->close_range == 0 && robot->movement_type == MT_PHYSICS) {
            steered = true;
            reported = ai_SteerToPoint(robot, &p, 1.0f, true, direction, &velocitySet);
            if (arrived) *arrived = reported;
            return;
        }
        vec_Sub(direction, &p, &robot->pos);
        // Takes out the part along the robot's up vector, so a walker steers within its own plane
        // instead of up or down towards the point.
        if (walking)
            vec_ScaleAdd(direction, direction, &robot->orient.u, -vec_Dot(direction, &robot->orient.u));
        vec_Normalize(direction);
        if (arrived) *arrived = false;
    };
    aim(true);
    // The limit covers more steps than a full route has nodes, so one call ends even if each point
    // counts as passed.
    for (int guard = 0; guard < AI_ROUTE_SEGMENTS * AI_ROUTE_POINTS + MAX_PATH_NODES; guard++) {
        Vector3 q, rel;
        vec_Sub(&rel, &robot->pos, &p);
        bool passed = false;
        if (steered && reported) {
            passed = true;
        } else if (walking && [&] {
                       // Height doesn't count for a walker: a point 5 above and 1 to the side of
                       // an upright robot is within 1.5 and passed.
                       Vector3 across = rel;
                       vec_ScaleAdd(&across, &across, &robot->orient.u, -vec_Dot(&rel, &robot->orient.u));
                       return vec_Magnitude(&across) < WALK_PASS_RADIUS;
                   }()) {
            passed = true;
        } else if (previous(&q)) {
            // Measures how far the robot has come along the leg from the previous point. On a leg
            // of 10, a projection of 9 is not enough and 10 is, however far to the side it is. A
            // leg of no length counts as passed.
            Vector3 along, seg;
            vec_Sub(&seg, &p, &q);
            float length = vec_Magnitude(&seg);
            vec_Sub(&along, &robot->pos, &q);
            passed = length > 0 ? vec_Dot(&along, &seg) / length >= length : true;
        } else if (next(&q)) {
            // The first node has no leg behind it, so it counts as passed once the robot is level
            // with it or on the next node's side.
            Vector3 ahead;
            vec_Sub(&ahead, &q, &p);
            passed = vec_Dot(&ahead, &rel) >= 0;
        } else {
            // A route of a single point has no neighbours, so the robot's last move decides. From
            // 3 short to 1 beyond, the product is -3 and the point was crossed. Under arrival
            // steering, the steering must have reported arrival as well.
            Vector3 before;
            vec_Sub(&before, &robot->last_pos, &p);
            passed = vec_Dot(&rel, &before) <= 0 && (!steered || reported);
        }
        if (!passed) break;
        if (atEnd()) {
            // The flag is flipped for the next call; this one keeps the direction it began with.
            // Goal can't be null here, because without one flags would be 0.
            if (flags & GF_ROUTE_REVERSES) {
                goal->flags ^= GF_ROUTE_BACKWARDS;
            } else if (flags & GF_ROUTE_RESTARTS) {
                // Only the node changes. Direction still points at the old end in this call, and
                // the next call aims at the new node.
                if (backwards)
                    airoute_JumpToLastNode(&route);
                else
                    airoute_JumpToFirstNode(&route);
            } else {
                // The loop ends right after this, so nothing below reads the route again, whatever
                // the call does to it.
                airoute_NotifyRouteEnd(robot);
            }
            break;
        }
        AiRouteState before = route;
        if (backwards)
            airoute_StepBack(&route);
        else
            airoute_StepForward(&route);
        Vector3 old = p;
        if (route.cur_segment == before.cur_segment && route.cur_node == before.cur_node) break;
        if (!airoute_NodePoint(&route, &p, nullptr)) return false;
        velocitySet = false;
        aim(false);
        // Two nodes at the same spot end the stepping for this call; the next one goes on from the
        // new node.
        if (p.x == old.x && p.y == old.y && p.z == old.z) break;
    }
    // The velocity is already set, so the caller must not steer by direction as well.
    if (velocitySet) return false;
    return vec_Magnitude(direction) > 0;
}

// Saved games -----------------------------------------------------------------------------------------

namespace {
int64_t BytesLeft(CFILE *f) {
    return static_cast<int64_t>(cfile_Length(f)) - cfile_Position(f);
}
bool PointRoomNamesSomething(int room) {
    return RoomInUse(room) || (room_IsCell(room) && room_CellOf(room) < TERRAIN_CELLS);
}
} // namespace

// Writes each entry in full, including points past its count, so records have one size: 8 bytes
// plus 16 per point, or 168 bytes for 10 points. The two sizes go first so that a reader with
// other limits can still walk the data.
void airoute_WritePool(CFILE *f) {
    cfile_WriteInt32(f, AI_ROUTE_POOL);
    cfile_WriteInt32(f, AI_ROUTE_POINTS);
    for (const AiDynamicRoute &route : AiRoutePool) {
        cfile_WriteInt16(f, static_cast<int16_t>(route.count));
        cfile_WriteInt16(f, static_cast<int16_t>(route.refs));
        cfile_WriteInt32(f, route.owner);
        for (int p = 0; p < AI_ROUTE_POINTS; p++) {
            cfile_WriteFloat32(f, route.points[p].x);
            cfile_WriteFloat32(f, route.points[p].y);
            cfile_WriteFloat32(f, route.points[p].z);
            cfile_WriteInt32(f, route.rooms[p]);
        }
    }
}

bool airoute_ReadPool(CFILE *f) {
    // Resetting first means that each way of failing leaves an empty pool. The level's rooms must
    // already be loaded, since saved points are checked against them.
    airoute_SetUpPool();
    try {
        int routes = cfile_ReadInt32(f);
        int points = cfile_ReadInt32(f);
        // Each count is bounded by the bytes left before the product is taken, so that it cannot wrap.
        int64_t left = BytesLeft(f);
        if (routes < 0 || points < 0 || routes > left / 8 || points > left / 16 ||
            int64_t(routes) * (8 + int64_t(points) * 16) > left)
            return false;
        for (int r = 0; r < routes; r++) {
            AiDynamicRoute route{};
            int count = cfile_ReadInt16(f);
            int refs = cfile_ReadInt16(f);
            route.owner = cfile_ReadInt32(f);
            // The count must fit both this pool's entries and the number of points the file really
            // holds per route.
            if (count < 0 || count > AI_ROUTE_POINTS || count > points || refs < 0) {
                airoute_SetUpPool();
                return false;
            }
            route.count = static_cast<uint16_t>(count);
            route.refs = static_cast<uint16_t>(refs);
            for (int p = 0; p < points; p++) {
                Vector3 at;
                at.x = cfile_ReadFloat32(f);
                at.y = cfile_ReadFloat32(f);
                at.z = cfile_ReadFloat32(f);
                int32_t room = cfile_ReadInt32(f);
                // The skip comes after the four reads, so the file position stays right when the
                // file holds more points than an entry can.
                if (p >= AI_ROUTE_POINTS) continue;
                // Points past the count are leftovers and are not checked. Those in use need
                // finite coordinates and a room in use or a terrain cell.
                if (p < count && (!PointRoomNamesSomething(room) || !std::isfinite(at.x) ||
                                  !std::isfinite(at.y) || !std::isfinite(at.z))) {
                    airoute_SetUpPool();
                    return false;
                }
                route.points[p] = at;
                route.rooms[p] = room;
            }
            // Routes beyond the pool's size are read and checked, then dropped. If the file holds
            // fewer, the remaining entries stay free.
            if (r < AI_ROUTE_POOL) AiRoutePool[r] = route;
        }
    } catch (cfile_error *) {
        // A read that fails partway would leave some entries filled, so the whole pool is emptied
        // again.
        airoute_SetUpPool();
        return false;
    }
    return true;
}

void airoute_WriteRoomRoute(CFILE *f) {
    cfile_WriteInt32(f, AI_ROOM_ROUTE_MAX);
    cfile_WriteInt32(f, AiRoomRouteCount);
    for (int i = 0; i < AI_ROOM_ROUTE_MAX; i++)
        cfile_WriteInt32(f, AiRoomRoute[i]);
}

bool airoute_ReadRoomRoute(CFILE *f) {
    // Set to 0 first and to the saved count only after the loop, so a failure leaves an empty
    // route.
    AiRoomRouteCount = 0;
    try {
        int n = cfile_ReadInt32(f);
        int count = cfile_ReadInt32(f);
        if (n < 0 || count < 0 || count > n || count > AI_ROOM_ROUTE_MAX || int64_t(n) * 4 > BytesLeft(f))
            return false;
        for (int i = 0; i < n; i++) {
            int32_t place = cfile_ReadInt32(f);
            // The place has been read already, so entries beyond the array are passed over and the
            // next block of the file is still found.
            if (i >= AI_ROOM_ROUTE_MAX) continue;
            if (i < count && !KnownPlace(place)) return false;
            AiRoomRoute[i] = place;
        }
        AiRoomRouteCount = count;
    } catch (cfile_error *) {
        AiRoomRouteCount = 0;
        return false;
    }
    return true;
}
