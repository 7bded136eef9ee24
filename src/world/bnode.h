// Node graphs: the hand-placed navigation nodes inside each room and across each terrain region.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "world/roomflags.h"

// A graph holds at most this many nodes: node indices are signed bytes.
constexpr int MAX_GRAPH_NODES = 127;

struct NavEdge {
    // A room number, or a terrain region as highest_room + 1 + region.
    int16_t room;
    int8_t node;
    uint8_t unused;
    int16_t spare;
    int16_t cost;
    float max_size;
};

struct NavNode {
    Vector3 pos;
    int32_t edge_count;
    NavEdge *edges;
};

struct NodeGraph {
    int32_t node_count;
    NavNode *nodes;
};

extern NodeGraph RegionGraphs[MAX_TERRAIN_REGIONS];
// Set by the node-chunk reader once the level's graphs are in.
extern bool GraphsLoaded;
// The node chunk's own flag: the graphs may be used for routes.
extern bool GraphsUsable;

// The cheapest path of the last successful bnode_CheapestPath, start to goal inclusive.
extern int32_t NodePath[MAX_GRAPH_NODES];
extern int32_t NodePathCount;

// The graph of a place: a room (null when not in use), a terrain cell (its region's graph) or a region
// number highest_room + 1 + r. Null for -1 and anything else.
NodeGraph *bnode_GraphOfRoom(RoomNumber place);
// The cheapest node path from start to goal inside the place's graph, into NodePath; edges into other
// places are not followed. False when there is none, or for a place without a graph or a node outside it.
bool bnode_CheapestPath(RoomNumber place, int start, int goal);
// A node to start or end a path at for a mover of this size: the nearest one it can reach and fit through,
// else the nearest within 800, else any. -1 only for a graph without nodes (or no graph).
int bnode_NearestReachableNode(RoomNumber place, const Vector3 *position, float size);
// Like the nearest picker, preferring a reachable node ahead of the unit direction.
int bnode_ReachableNodeAhead(RoomNumber place, const Vector3 *position, const Vector3 *direction, float size);

// Frees a room's graph (its nodes' edges, then the nodes) and leaves it empty.
void bnode_FreeRoomGraph(int room);
// Frees the graph in place; used for rooms and regions alike.
void bnode_FreeGraph(NodeGraph *graph);
// Frees the 8 region graphs (or only clears them when none were loaded) and clears both flags.
void bnode_FreeRegionGraphs();
// After highest_room dropped from old_highest to new_highest: edges naming terrain regions are lowered
// so that they name the same regions under the new numbering.
void bnode_ShiftRegionNumbers(int old_highest, int new_highest);
