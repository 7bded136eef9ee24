#include "world/bnode.h"

#include "core/mem/mem.h"
#include "world/room.h"

NodeGraph RegionGraphs[MAX_TERRAIN_REGIONS];
bool GraphsLoaded = false;
bool GraphsUsable = false;

void bnode_FreeGraph(NodeGraph *graph) {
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
