// Robot routes and matter centres: the room search across a maze of 400 rooms beside a heap-based search of
// the same graph, a route built through the sample mine's node graphs, and a frame of 60 idle matter
// centres.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <queue>
#include <vector>

#include "content/levels.h"
#include "core/errors/error.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "robots/matcen.h"
#include "world/boa.h"
#include "world/bnode.h"
#include "world/door.h"
#include "worldsetup.h"
#include "writers/levelwriter.h"

namespace {

// Which level is read now: 0 none, 1 the maze, 2 the mine.
int Loaded = 0;

// Both loaders call this first. The static flag makes the set-up run once per process, however
// often a benchmark function is entered again.
void StartTables() {
    static bool started = false;
    if (started) return;
    started = true;
    mem_StartHeap();
    angle_InitTables();
    bench_StartWorldTables();
    gametexture_Init();
    door_ClearAll();
    // The slot is taken after door_ClearAll, so that the clearing cannot wipe its name, and before
    // either level is read.
    int d = door_AllocSlot();
    std::snprintf(Doors[d].name, sizeof Doors[d].name, "Sliding door");
    objinfo_InitTable();
    ship_InitTable();
    ship_Alloc();
}

// Every portal costs the distance from its room's centre to it, as the route tables would hold.
void CostPortalsByDistance() {
    // Needs a level already read, since it walks Rooms up to and including highest_room. Portals
    // from MAX_PATH_PORTALS on are left out of the table. The added 1 keeps each cost above zero:
    // a portal 5 units from the centre costs 6, one at the centre costs 1.
    for (int r = 0; r <= highest_room; r++)
        for (int p = 0; p < Rooms[r].portal_count && p < MAX_PATH_PORTALS; p++)
            RouteTable.portal_costs[r][p] =
                vec_Distance(&Rooms[r].centre, &Rooms[r].portals[p].centre) + 1.0f;
}

bool LoadMaze() {
    StartTables();
    // Both levels go into the same Rooms table, so a call after LoadMine reads the maze anew. A
    // refused level leaves Loaded at 0, and the next call tries again.
    if (Loaded == 1) return true;
    Loaded = bench_ReadLevel(h3writers::level_Write(h3writers::level_Maze(400, 400)), "routes") ? 1 : 0;
    if (Loaded) CostPortalsByDistance();
    return Loaded == 1;
}

bool LoadMine() {
    StartTables();
    if (Loaded == 2) return true;
    h3writers::LevelDesc d = h3content::content_Level1Desc();
    d.has_graphs = true;
    // Builds one room's graph as a line of nodes. Each node lists its own edges, so a pair of
    // neighbours takes two: three points give 0 to 1, 1 to 0, 1 to 2 and 2 to 1.
    auto chain = [](int place, std::vector<Vector3> points) {
        h3writers::LevelGraph g;
        g.place = place;
        for (size_t i = 0; i < points.size(); i++) {
            h3writers::LevelNode n;
            n.pos = points[i];
            if (i > 0) n.edges.push_back({int16_t(place), uint8_t(i - 1), 0, 10, 20});
            if (i + 1 < points.size()) n.edges.push_back({int16_t(place), uint8_t(i + 1), 0, 10, 20});
            g.nodes.push_back(n);
        }
        return g;
    };
    d.graphs = {chain(9, {{-80, 20, 16}, {-20, 20, 16}, {-5, 20, 40}}),
                chain(0, {{5, 20, 40}, {40, 20, 40}, {75, 20, 40}}), chain(1, {{85, 20, 40}, {120, 20, 40}})};
    // Returns a reference into d, so the assignments below change the description itself. Without
    // a match it falls back to the room's first portal, so the room must have at least one.
    auto portalTo = [&](int room, int to) -> h3writers::LevelPortal & {
        for (h3writers::LevelPortal &p : d.rooms[static_cast<size_t>(room)].portals)
            if (p.connected_room == to) return p;
        return d.rooms[static_cast<size_t>(room)].portals[0];
    };
    // Ties each portal to the end node of its room's chain, which has to happen before
    // level_Write. Node 2 of room 9 at x -5 faces node 0 of room 0 at x 5; at the other join, x 75
    // faces x 85.
    portalTo(9, 0).bnode_index = 2;
    portalTo(0, 9).bnode_index = 0;
    portalTo(0, 1).bnode_index = 2;
    portalTo(1, 0).bnode_index = 0;
    Loaded = bench_ReadLevel(h3writers::level_Write(d), "routes") ? 2 : 0;
    if (Loaded) CostPortalsByDistance();
    return Loaded == 2;
}

// The room farthest from room 0 by portals.
int FarthestRoom() {
    // Breadth-first, so the first count a room gets is its smallest. The -1 marks a room not yet
    // reached: each room is queued once, and one that cannot be reached is never chosen.
    std::vector<int> hops(static_cast<size_t>(highest_room + 1), -1);
    std::queue<int> q;
    q.push(0);
    hops[0] = 0;
    int far = 0;
    while (!q.empty()) {
        int r = q.front();
        q.pop();
        if (hops[static_cast<size_t>(r)] > hops[static_cast<size_t>(far)]) far = r;
        for (int p = 0; p < Rooms[r].portal_count; p++) {
            int n = Rooms[r].portals[p].connected_room;
            if (n < 0 || n > highest_room || hops[static_cast<size_t>(n)] >= 0) continue;
            hops[static_cast<size_t>(n)] = hops[static_cast<size_t>(r)] + 1;
            q.push(n);
        }
    }
    return far;
}

// Target: under 100 microseconds across the maze.
void BM_SearchRoomGraphMaze400(benchmark::State &state) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    int far = FarthestRoom();
    rnd_Seed(5);
    float cost = 0;
    for (auto _ : state) {
        bool found = airoute_SearchRoomGraph(nullptr, 0, far, &cost);
        benchmark::DoNotOptimize(found);
    }
    state.counters["rooms"] = AiRoomRouteCount;
}
BENCHMARK(BM_SearchRoomGraphMaze400)->Unit(benchmark::kMicrosecond);

// The same graph searched with a binary heap and exact costs, for comparison.
void BM_HeapSearchMaze400(benchmark::State &state) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    int far = FarthestRoom();
    int rooms = 0;
    for (auto _ : state) {
        std::vector<float> best(MAX_PLACES, 1e30f);
        std::vector<int> parent(MAX_PLACES, -1);
        using Entry = std::pair<float, int>;
        // std::greater turns the queue round so that the cheapest entry comes out first; the pair
        // compares by cost, then by room number.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        best[0] = 0;
        open.push({0, 0});
        while (!open.empty()) {
            auto [c, r] = open.top();
            open.pop();
            // A cheaper way to a room pushes a second entry and leaves the old one in the heap. If
            // a room was pushed at 12 and then at 9, the 9 comes out first and the 12 is dropped
            // here.
            if (c > best[static_cast<size_t>(r)]) continue;
            if (r == far) break;
            for (int p = 0; p < Rooms[r].portal_count && p < MAX_PATH_PORTALS; p++) {
                int n = Rooms[r].portals[p].connected_room;
                if (n < 0 || n > highest_room) continue;
                int back = Rooms[r].portals[p].connected_portal;
                // A step pays on both sides of the portal: 6 in this room and 6 in the next make
                // 12. A back portal outside the table adds nothing.
                float step = RouteTable.portal_costs[r][p] +
                             (back >= 0 && back < MAX_PATH_PORTALS ? RouteTable.portal_costs[n][back] : 0);
                if (c + step < best[static_cast<size_t>(n)]) {
                    best[static_cast<size_t>(n)] = c + step;
                    parent[static_cast<size_t>(n)] = r;
                    open.push({c + step, n});
                }
            }
        }
        rooms = 0;
        // Every step costs more than zero, so room 0 never gets a parent and the walk ends there.
        // The count includes both end rooms.
        for (int at = far; at != -1; at = parent[static_cast<size_t>(at)])
            rooms++;
        benchmark::DoNotOptimize(rooms);
    }
    state.counters["rooms"] = rooms;
}
BENCHMARK(BM_HeapSearchMaze400)->Unit(benchmark::kMicrosecond);

// A route from the mine's pillar hall through the entry into the corridor, laid along the node graphs.
void BM_BuildRouteMineNodeGraphs(benchmark::State &state) {
    if (!LoadMine()) {
        state.SkipWithError("the mine was refused");
        return;
    }
    Object *mover = nullptr;
    for (int i = 0; i <= ObjectHighest && !mover; i++)
        if (Objects[i].type == OBJ_PLAYER) mover = &Objects[i];
    if (!mover) {
        state.SkipWithError("no ship");
        return;
    }
    // Both ends lie 2 units outside the chains, at x -82 before the node at -80 and x 122 after
    // the one at 120, so all eight nodes lie between them.
    Vector3 from{-82, 20, 16}, to{122, 20, 40};
    object_MoveTo(mover, &from, 9, nullptr);
    mover->size = 4.0f;
    AiRecord record;
    AiGoal goal;
    goal.unique = 1;
    int points = 0;
    for (auto _ : state) {
        bool built = airoute_BuildRoute(mover, &record, &goal, 0, 9, &from, 1, &to, mover->handle, -1);
        benchmark::DoNotOptimize(built);
        points = built ? AiRoutePool[record.route.source[0]].count : 0;
    }
    airoute_ClearRouteState(&record.route);
    state.counters["points"] = points;
}
BENCHMARK(BM_BuildRouteMineNodeGraphs)->Unit(benchmark::kMicrosecond);

// Target: under 10 microseconds for 60 idle matter centres.
void BM_MatcenRunAllFrames60Idle(benchmark::State &state) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    matcen_StaticInit();
    for (int i = 0; i < MAX_MATCENS; i++) {
        int m = matcen_NewNamed("idle");
        Matcens[m]->SetPlacementKind(MCP_ROOM);
        // The remainder keeps the anchor a valid room index even when there are more matter
        // centres than rooms.
        Matcens[m]->SetAnchor(i % (highest_room + 1));
        Matcens[m]->SetActivationMode(MCA_NEAR);
        Matcens[m]->SetProductionLimit(-1);
    }
    // The clock is set once and not moved in the loop, so every timed frame sees the same time.
    GameClock = 1.0f;
    FrameDuration = 1.0f / 60.0f;
    for (auto _ : state)
        matcen_RunAllFrames();
    matcen_DeleteTable();
}
BENCHMARK(BM_MatcenRunAllFrames60Idle)->Unit(benchmark::kMicrosecond);

} // namespace
