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

// TODO: the graph lookup, the cheapest-path search and the node pickers come with the routes.

// Frees a room's graph (its nodes' edges, then the nodes) and leaves it empty.
void bnode_FreeRoomGraph(int room);
// Frees the graph in place; used for rooms and regions alike.
void bnode_FreeGraph(NodeGraph *graph);
// Frees the 8 region graphs (or only clears them when none were loaded) and clears both flags.
void bnode_FreeRegionGraphs();
// After highest_room dropped from old_highest to new_highest: edges naming terrain regions are lowered
// so that they name the same regions under the new numbering.
void bnode_ShiftRegionNumbers(int old_highest, int new_highest);
