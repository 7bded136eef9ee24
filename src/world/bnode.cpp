/*
 * Finds, searches and frees the graphs of navigation nodes belonging to rooms and terrain regions.
 * A place is first resolved to a single graph, with a terrain cell folded into its region, and the
 * pickers and the path search then work with node indices inside that graph. A picker turns a
 * position into a node by casting from it; such a node can be the start or goal of the search,
 * which leaves its answer in the shared NodePath. Region graphs sit in a global array whose memory
 * is freed only while GraphsLoaded is set, and their numbers follow highest_room, so stored edges
 * must be shifted when it changes.
 */
#include "world/bnode.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>

#include "core/errors/error.h"
#include "core/mem/mem.h"
#include "world/fvi.h"
#include "world/room.h"
#include "world/terrain.h"

NodeGraph RegionGraphs[MAX_TERRAIN_REGIONS];
bool GraphsLoaded = false;
bool GraphsUsable = false;
int32_t NodePath[MAX_GRAPH_NODES];
int32_t NodePathCount = 0;

namespace {

// A terrain cell as the number of its region's place; other places as they are.
RoomNumber FoldCell(RoomNumber place) {
    // Rooms, region numbers and -1 pass through unchanged. With highest_room 40, a cell whose
    // flags hold region 2 becomes 43.
    if (!room_IsCell(place)) return place;
    const int cell = room_CellOf(place);
    if (cell < 0 || cell >= TERRAIN_CELLS) return -1;
    return highest_room + 1 + ((TerrainCells[cell].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT);
}

// The graph with nodes to work on, or null.
const NodeGraph *Nodes(RoomNumber place) {
    const NodeGraph *g = bnode_GraphOfRoom(place);
    return g && g->nodes && g->node_count > 0 ? g : nullptr;
}

// The room a picker's casts start in: a region number becomes the cell under the position.
int CastRoom(RoomNumber place, const Vector3 *position) {
    if (!room_IsCell(place) && place > highest_room) return terrain_CellRoomAt(position);
    return place;
}

bool Reachable(const Vector3 *from, const Vector3 *to, int room, float radius, uint32_t flags) {
    CastQuery q = fvi_Query(from, to, room, radius, -1, nullptr, flags);
    CastResult r{};
    return fvi_Cast(&q, &r) == HIT_NONE;
}

// The sum of the three axis distances, never shorter than the straight line: an offset of (3, 4,
// 0) gives 7, not 5. The 800 limit of the nearest picker is measured this way.
float Manhattan(const Vector3 &a, const Vector3 &b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// The mover's cast radius: a quarter of its size, at most 20.
float MoverRadius(float size) {
    return std::fmin(0.25f * size, 20.0f);
}

} // namespace

NodeGraph *bnode_GraphOfRoom(RoomNumber place) {
    if (place == -1) return nullptr;
    if (room_IsCell(place)) place = FoldCell(place);
    if (place < 0) return nullptr;
    if (place <= highest_room) return place < MAX_ROOMS && Rooms[place].used ? &Rooms[place].graph : nullptr;
    const int region = place - highest_room - 1;
    return region < MAX_TERRAIN_REGIONS ? &RegionGraphs[region] : nullptr;
}

// A cheapest-first search over an open list scanned in full at each step. NodePath and
// NodePathCount are written only when the goal is taken out, so a failed call leaves the former
// path in place.
bool bnode_CheapestPath(RoomNumber place, int start, int goal) {
    // Edges name regions by number and not by cell, so the place has to be folded before it is
    // compared with edge.room below; an unfolded cell would match none of them.
    place = FoldCell(place);
    const NodeGraph *g = Nodes(place);
    if (!g) return false;
    const int count = std::min(g->node_count, MAX_GRAPH_NODES);
    if (start < 0 || start >= count || goal < 0 || goal >= count) return false;
    // Every node has at most one entry; the open list keeps them newest first at its front, here its end.
    bool entered[MAX_GRAPH_NODES] = {};
    int parent[MAX_GRAPH_NODES];
    float cost[MAX_GRAPH_NODES];
    int open[MAX_GRAPH_NODES];
    int open_count = 0;
    entered[start] = true;
    parent[start] = -1;
    cost[start] = 0;
    open[open_count++] = start;
    while (open_count > 0) {
        // The first strictly cheapest from the front: among equal costs the newest entry wins.
        int best = open_count - 1;
        for (int i = open_count - 2; i >= 0; i--)
            if (cost[open[i]] < cost[open[best]]) best = i;
        const int node = open[best];
        // Closing the gap by moving the later entries down keeps the list in order of entry, which
        // the rule for equal costs depends on.
        for (int i = best; i + 1 < open_count; i++)
            open[i] = open[i + 1];
        open_count--;
        if (node == goal) {
            NodePathCount = 0;
            for (int n = goal; n != -1 && NodePathCount < count; n = parent[n])
                NodePath[NodePathCount++] = n;
            for (int i = 0, j = NodePathCount - 1; i < j; i++, j--)
                std::swap(NodePath[i], NodePath[j]);
            return true;
        }
        const NavNode &from = g->nodes[node];
        for (int e = 0; e < from.edge_count && from.edges; e++) {
            const NavEdge &edge = from.edges[e];
            if (edge.room != place || edge.node < 0 || edge.node >= count) continue;
            const int target = edge.node;
            const float c = cost[node] + static_cast<float>(edge.cost);
            // A node entered at cost 30 and met again through a node at 10 over an edge of 15
            // drops to 25 where it stands, without a second entry. That keeps the open list within
            // its array.
            if (entered[target]) {
                // Already extracted entries are re-parented too, but not opened again.
                if (cost[target] >= c) {
                    cost[target] = c;
                    parent[target] = node;
                }
                continue;
            }
            entered[target] = true;
            cost[target] = c;
            parent[target] = node;
            open[open_count++] = target;
        }
    }
    return false;
}

int bnode_NearestReachableNode(RoomNumber place, const Vector3 *position, float size) {
    const NodeGraph *g = Nodes(place);
    if (!g || !position) return -1;
    const int count = std::min(g->node_count, MAX_GRAPH_NODES);
    const float r = MoverRadius(size);
    const int room = CastRoom(place, position);
    float best = 800;
    int result = -1;
    for (int n = 0; n < count; n++) {
        const NavNode &node = g->nodes[n];
        const float d = Manhattan(node.pos, *position);
        // The distance test comes before the cast, so only a node that would beat the best so far
        // costs a cast.
        if (!(d < best)) continue;
        // A mover of size 40 has radius 10, so a node whose widest edge takes 8 is passed over
        // even when it is near. A node without edges counts as width 0.
        float widest = 0;
        for (int e = 0; e < node.edge_count && node.edges; e++)
            widest = std::fmax(widest, node.edges[e].max_size);
        if (widest < r) continue;
        if (Reachable(position, &node.pos, room, r, 0)) {
            result = n;
            best = d;
        }
    }
    if (result >= 0) return result;
    // Nothing was reachable, so the second pass drops the width and cast tests and goes by
    // distance alone.
    best = 800;
    for (int n = 0; n < count; n++) {
        const float d = Manhattan(g->nodes[n].pos, *position);
        if (d < best) {
            result = n;
            best = d;
        }
    }
    if (result >= 0) return result;
    return rnd_Next() % count;
}

int bnode_ReachableNodeAhead(RoomNumber place, const Vector3 *position, const Vector3 *direction,
                             float size) {
    const NodeGraph *g = Nodes(place);
    if (!g || !position || !direction) return -1;
    const int count = std::min(g->node_count, MAX_GRAPH_NODES);
    const float r = MoverRadius(size);
    const int room = CastRoom(place, position);
    constexpr uint32_t flags = CQ_OBJECTS | CQ_ONLY_LIGHTMAPPED | CQ_NO_END_ROOM;
    // Nodes within 800 that are behind: tried in the second pass. Nodes ahead whose cast hit something
    // would hit it again there.
    bool behind[MAX_GRAPH_NODES] = {};
    int result = -1;
    for (int n = 0; n < count; n++) {
        Vector3 d;
        vec_Sub(&d, &g->nodes[n].pos, position);
        // The value vec_Normalize returns is used as the distance, so this limit is a
        // straight-line one. A node exactly at the position or square to the direction has no
        // positive dot product and waits for the second pass.
        if (!(vec_Normalize(&d) < 800)) continue;
        if (!(vec_Dot(&d, direction) > 0)) {
            behind[n] = true;
            continue;
        }
        // Later nodes overwrite earlier ones: the reachable node with the highest index is
        // returned, whatever its distance.
        if (Reachable(position, &g->nodes[n].pos, room, r, flags)) result = n;
    }
    if (result >= 0) return result;
    for (int n = 0; n < count; n++)
        if (behind[n] && Reachable(position, &g->nodes[n].pos, room, r, flags)) result = n;
    if (result >= 0) return result;
    return rnd_Next() % count;
}

void bnode_FreeGraph(NodeGraph *graph) {
    // The edge pointers live in the node array, so the edges go first. The graph ends empty, which
    // makes a second call harmless.
    if (graph->nodes) {
        for (int i = 0; i < graph->node_count; i++)
            if (graph->nodes[i].edge_count > 0 || graph->nodes[i].edges) mem_free(graph->nodes[i].edges);
        mem_free(graph->nodes);
    }
    graph->node_count = 0;
    graph->nodes = nullptr;
}

void bnode_FreeRoomGraph(int room) {
    if (room < 0 || room >= MAX_ROOMS) return;
    bnode_FreeGraph(&Rooms[room].graph);
}

void bnode_FreeRegionGraphs() {
    for (NodeGraph &g : RegionGraphs) {
        if (GraphsLoaded)
            bnode_FreeGraph(&g);
        else
            g = NodeGraph{0, nullptr};
    }
    GraphsLoaded = false;
    GraphsUsable = false;
}

namespace {
// With the highest room dropping from 50 to 48, an edge naming 52 becomes 50, while edges naming
// rooms up to 50 stay as they are.
void ShiftEdges(NodeGraph *graph, int old_highest, int delta) {
    if (!graph->nodes) return;
    for (int n = 0; n < graph->node_count; n++) {
        NavNode &node = graph->nodes[n];
        for (int e = 0; e < node.edge_count; e++)
            if (node.edges[e].room > old_highest)
                node.edges[e].room = static_cast<int16_t>(node.edges[e].room - delta);
    }
}
} // namespace

// The shift is relative, so it must run exactly once for each change of highest_room. Rooms are
// visited under the new count, then the region graphs; outside and unused rooms are skipped.
void bnode_ShiftRegionNumbers(int old_highest, int new_highest) {
    if (!GraphsLoaded || old_highest == new_highest || new_highest < 0) return;
    int delta = old_highest - new_highest;
    for (int place = 0; place <= new_highest + MAX_TERRAIN_REGIONS; place++) {
        if (place <= new_highest) {
            Room &room = Rooms[place];
            if (!room.used || (room.flags & ROOMF_OUTSIDE)) continue;
            ShiftEdges(&room.graph, old_highest, delta);
        } else {
            ShiftEdges(&RegionGraphs[place - new_highest - 1], old_highest, delta);
        }
    }
}
