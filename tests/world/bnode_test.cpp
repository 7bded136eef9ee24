/*
 * Checks how a place is resolved to its node graph, how the cheapest path through that graph is
 * found, and how a mover's position is matched to a node it can reach. Each test builds its graph
 * with Graph, calls one of the bnode functions and compares the returned node, or the path left in
 * the globals NodePath and NodePathCount. Places share one numbering: rooms up to highest_room,
 * then the eight terrain regions from highest_room + 1, while a terrain cell leads to the graph of
 * the region in its flags. The pickers also cast through the world, so box or terrain geometry
 * must be ready before they are called.
 */
#include <cstring>
#include <vector>

#include "core/errors/error.h"
#include "core/math/fixangle.h"
#include "levelfixture.h"
#include "world/boa.h"
#include "world/bnode.h"
#include "world/fvi.h"

namespace {

// A short form of NavEdge for the tables below. A room of 0 stands for the place whose graph is
// being built, so a region's graph cannot name an edge into room 0 this way.
struct Edge {
    int node, cost;
    float max_size = 50;
    int room = 0;
};

// Node graphs built by hand in a 200-unit box room (room 0) and in terrain region 1.
class NodeGraphs : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        angle_InitTables();
        fvi_ClearVisited();
        MakeBox(0, {0, 0, 0}, {200, 200, 200});
        for (int f = 0; f < 6; f++) {
            int16_t *v = Rooms[0].faces[f].vertex_indices;
            // Swapping the second and fourth corners reverses the winding of the four-cornered
            // face, which turns its normal round once it is recomputed.
            std::swap(v[1], v[3]);
            room_ComputeFaceNormal(&Rooms[0], f);
        }
        boa_RebuildRoomBoxes(1);
        terrain_ComputeNormals();
        GraphsLoaded = true;
    }

    // The graph of the place: nodes at the positions with their edges (to nodes of the same place unless
    // an edge names another).
    static void Graph(NodeGraph *g, int place, const std::vector<Vector3> &pos,
                      const std::vector<std::vector<Edge>> &edges) {
        // Frees the previous graph, so a test can rebuild the same one for each case of a loop.
        bnode_FreeGraph(g);
        g->node_count = static_cast<int32_t>(pos.size());
        g->nodes = static_cast<NavNode *>(mem_malloc(sizeof(NavNode) * pos.size()));
        for (size_t n = 0; n < pos.size(); n++) {
            NavNode &node = g->nodes[n];
            node.pos = pos[n];
            // The edge table may be shorter than the node table: nodes past its end get no edges
            // and a null pointer.
            node.edge_count = n < edges.size() ? static_cast<int32_t>(edges[n].size()) : 0;
            node.edges = node.edge_count
                             ? static_cast<NavEdge *>(mem_malloc(sizeof(NavEdge) * node.edge_count))
                             : nullptr;
            for (int e = 0; e < node.edge_count; e++) {
                const Edge &d = edges[n][static_cast<size_t>(e)];
                // The node index is narrowed to 8 bits and the cost to 16, so the tables must keep
                // to small values.
                node.edges[e] = NavEdge{static_cast<int16_t>(d.room == 0 ? place : d.room),
                                        static_cast<int8_t>(d.node),
                                        0,
                                        0,
                                        static_cast<int16_t>(d.cost),
                                        d.max_size};
            }
        }
    }
    static std::vector<int> Path() { return std::vector<int>(NodePath, NodePath + NodePathCount); }
};

TEST_F(NodeGraphs, GraphsAreFoundForRoomsCellsAndRegions) {
    Graph(&Rooms[0].graph, 0, {{10, 10, 10}}, {});
    // Region n has the place highest_room + 1 + n, so region 1 is highest_room + 2 and the last,
    // region 7, is highest_room + 8.
    Graph(&RegionGraphs[1], highest_room + 2, {{1000, 0, 1000}}, {});
    const int cell = 70 * 256 + 70;
    TerrainCells[cell].flags = 1 << TCF_REGION_SHIFT;
    EXPECT_EQ(bnode_GraphOfRoom(0), &Rooms[0].graph);
    EXPECT_EQ(bnode_GraphOfRoom(room_CellPlace(cell)), &RegionGraphs[1]);
    EXPECT_EQ(bnode_GraphOfRoom(highest_room + 1), &RegionGraphs[0]);
    EXPECT_EQ(bnode_GraphOfRoom(highest_room + 8), &RegionGraphs[7]);
    for (RoomNumber none : {-1, -5, highest_room + 9, 5000})
        EXPECT_EQ(bnode_GraphOfRoom(none), nullptr) << none;
    // The graph itself is still there, so the null answer comes from the used flag alone.
    Rooms[0].used = 0;
    EXPECT_EQ(bnode_GraphOfRoom(0), nullptr) << "a room not in use";
    Rooms[0].used = 1;
}

TEST_F(NodeGraphs, TheCheapestPathStaysInsideItsGraph) {
    // 0 -1- 1 -1- 2 and 0 -5- 2; node 3 reached only through an edge to another place; node 4 alone.
    Graph(&Rooms[0].graph, 0, {{10, 10, 10}, {20, 10, 10}, {30, 10, 10}, {40, 10, 10}, {50, 10, 10}},
          {{{1, 1}, {2, 5}, {3, 1, 50, highest_room + 1}}, {{2, 1}, {0, 1}}, {{1, 1}}, {}, {}});
    // From 0 to 2 the way through node 1 costs 1 + 1 = 2 and beats the direct edge of 5. A start
    // equal to the goal gives a path of that one node. Indices outside the graph, 9 and -1, fail
    // like unreachable nodes.
    const struct {
        int start, goal;
        bool found;
        std::vector<int> path;
    } cases[] = {
        {2, 2, true, {2}}, {0, 2, true, {0, 1, 2}}, {2, 0, true, {2, 1, 0}}, {0, 3, false, {}},
        {0, 4, false, {}}, {0, 9, false, {}},       {-1, 2, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.goal);
        NodePathCount = 0;
        ASSERT_EQ(bnode_CheapestPath(0, c.start, c.goal), c.found);
        if (c.found) {
            EXPECT_EQ(Path(), c.path);
        }
    }
    EXPECT_FALSE(bnode_CheapestPath(3, 0, 0)) << "a place without a graph";
}

TEST_F(NodeGraphs, EqualCostsFollowTheParentRelaxedLast) {
    // 0 reaches 3 through 1 and through 2 at the same cost 4. Node 2, entered after node 1, is extracted
    // first and reaches 3 first; node 1 then relaxes 3 at the same cost and becomes its parent.
    Graph(&Rooms[0].graph, 0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
          {{{1, 2}, {2, 2}}, {{3, 2}}, {{3, 2}}, {}});
    // The last relaxation wins only because an equal cost is accepted; a strict comparison would
    // keep node 2 as the parent and give 0, 2, 3.
    ASSERT_TRUE(bnode_CheapestPath(0, 0, 3));
    EXPECT_EQ(Path(), (std::vector<int>{0, 1, 3}));
    // And on a terrain cell the search runs in the cell's region.
    const int cell = 10 * 256 + 10;
    TerrainCells[cell].flags = 1 << TCF_REGION_SHIFT;
    const int region = highest_room + 2;
    Graph(&RegionGraphs[1], region, {{0, 0, 0}, {1, 0, 0}}, {{{1, 3}}, {}});
    ASSERT_TRUE(bnode_CheapestPath(room_CellPlace(cell), 0, 1));
    EXPECT_EQ(Path(), (std::vector<int>{0, 1}));
}

// The first pass wants a node that is wide enough and reached by a cast, the second only one
// nearer than 800, and failing both a node is drawn at random. In the first case the distances are
// 50, 20 and 20, so node 1 wins the tie with node 2. In the last they are 850 and 900, beyond the
// second pass.
TEST_F(NodeGraphs, TheNearestPickerCastsOnlyInItsFirstPass) {
    const Vector3 at{100, 100, 100};
    const Edge wide{0, 1, 50}, narrow{0, 1, 2};
    const struct {
        const char *what;
        std::vector<Vector3> pos;
        std::vector<std::vector<Edge>> edges;
        float size;
        int expect;
    } cases[] = {
        {"the nearest reachable node, ties to the lower index",
         {{150, 100, 100}, {120, 100, 100}, {80, 100, 100}},
         {{wide}, {wide}, {wide}},
         10,
         1},
        {"a node too narrow for the mover is passed in the first pass",
         {{110, 100, 100}, {130, 100, 100}},
         {{narrow}, {wide}},
         40,
         1},
        {"a node behind a wall is not reached, a farther one is",
         {{100, 100, 260}, {100, 100, 30}},
         {{wide}, {wide}},
         10,
         1},
        {"none fits: the second pass takes the nearest under 800",
         {{130, 100, 100}, {110, 100, 100}},
         {{narrow}, {narrow}},
         40,
         1},
        {"none under 800 in any pass: a random node",
         {{950, 100, 100}, {-800, 100, 100}},
         {{wide}, {wide}},
         10,
         -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Graph(&Rooms[0].graph, 0, c.pos, c.edges);
        // For the random case the expected node is drawn from the same seed the picker then starts
        // with, so the picker must take its node from the first number and reduce it modulo the
        // node count, 2.
        rnd_Seed(5);
        const int expect = c.expect == -2 ? rnd_Next() % 2 : c.expect;
        rnd_Seed(5);
        EXPECT_EQ(bnode_NearestReachableNode(0, &at, c.size), expect);
    }
    bnode_FreeGraph(&Rooms[0].graph);
    EXPECT_EQ(bnode_NearestReachableNode(0, &at, 10), -1) << "no nodes";
}

TEST_F(NodeGraphs, AMoverOfSize100CastsWithRadius20) {
    // The path to node 0 sinks to 22 units above the floor: a sphere of 20 passes, one of 25 would
    // touch the floor and leave node 1 (farther, in the open) the choice.
    const Vector3 at{100, 40, 50};
    // Node 0 is about 35 units away and node 1 about 117, so node 0 wins as long as its cast gets
    // through. At the second call's size of 156.25 a radius still growing in proportion would be
    // 31.25, too much for the 22 units of clearance.
    Graph(&Rooms[0].graph, 0, {{100, 22, 80}, {100, 100, 150}}, {{{1, 1, 50}}, {{0, 1, 50}}});
    EXPECT_EQ(bnode_NearestReachableNode(0, &at, 100), 0);
    EXPECT_EQ(bnode_NearestReachableNode(0, &at, 100 * 1.25f * 1.25f), 0) << "the radius stays 20";
}

// A reached node in front is preferred to one behind, and within either group the later index
// replaces the earlier. In the third case node 2 lies beyond the wall at z = 200, which leaves
// node 1. These graphs have no edges, so a node needs none to be picked.
TEST_F(NodeGraphs, TheAheadPickerTakesTheLastReachedNode) {
    const Vector3 at{100, 100, 100}, ahead{1, 0, 0};
    const struct {
        const char *what;
        std::vector<Vector3> pos;
        int expect;
    } cases[] = {
        {"two in front: the higher index though farther",
         {{190, 100, 100}, {120, 100, 100}, {60, 100, 100}},
         1},
        {"the higher index wins whatever the distance", {{120, 100, 100}, {190, 100, 100}}, 1},
        {"none in front: the last one behind that is reached",
         {{60, 100, 100}, {20, 100, 100}, {100, 100, 300}},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Graph(&Rooms[0].graph, 0, c.pos, {});
        EXPECT_EQ(bnode_ReachableNodeAhead(0, &at, &ahead, 10), c.expect);
    }
}

TEST_F(NodeGraphs, ARegionPlaceCastsFromTheCellUnderThePosition) {
    // A ridge 80 high across the ground between the mover and node 0; node 1 lies on open ground behind it.
    for (int row = 0; row < TERRAIN_DEPTH; row++)
        for (int column = 60; column < 64; column++)
            TerrainCells[row * TERRAIN_WIDTH + column].heightByte = 60;
    // The height tree and the normals are derived from the cell heights, so both are rebuilt after
    // the ridge is raised.
    terrain_BuildHeightTree();
    terrain_ComputeNormals();
    for (TerrainCell &c : TerrainCells)
        c.flags = 1 << TCF_REGION_SHIFT;
    const int region = highest_room + 2;
    const Vector3 at{900, 10, 1000};
    // Both nodes are exactly 200 units from the mover. Without the ridge the tie would go to the
    // lower index, node 0, so an answer of 1 shows that the cast met the terrain.
    Graph(&RegionGraphs[1], region, {{1100, 10, 1000}, {900, 10, 1200}}, {{{1, 1, 50}}, {{0, 1, 50}}});
    EXPECT_EQ(bnode_NearestReachableNode(region, &at, 10), 1);
    const Vector3 east{1, 0, 0};
    EXPECT_EQ(bnode_ReachableNodeAhead(region, &at, &east, 10), 1) << "node 0 is behind the ridge";
}

} // namespace
