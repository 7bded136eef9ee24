// The route tables: rebuilding those of a synthetic level of 400 rooms, beside an all-pairs Dijkstra over
// the same places and portal costs; the next-room lookup; the length of a route of 20 rooms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "world/boa.h"
#include "worldsetup.h"
#include "writers/levelwriter.h"

namespace {

// The maze read once (its first rebuild runs in the reader); every benchmark starts from it.
void ReadMaze() {
    static bool read = false;
    if (read) return;
    mem_StartHeap();
    angle_InitTables();
    bench_StartWorldTables();
    read = bench_ReadLevel(h3writers::level_Write(h3writers::level_Maze(400, 400)), "boa400");
}

} // namespace

static void BM_RebuildRoutes400Rooms(benchmark::State &state) {
    ReadMaze();
    for (auto _ : state) {
        RouteTable.tables_checksum = 0;
        boa_RecomputeIfChanged();
        benchmark::DoNotOptimize(RouteTable.routes[0][highest_room]);
    }
}

// Dijkstra with a binary heap from every room over the portal costs the rebuild made, entering cost plus
// leaving cost per step as the tables count them: the all-pairs answer a rebuild is held against.
static void BM_AllPairsDijkstra400Rooms(benchmark::State &state) {
    ReadMaze();
    const int n = highest_room + 1;
    std::vector<std::vector<std::pair<int, float>>> edges(static_cast<size_t>(n));
    for (int p = 0; p < n; p++)
        for (int i = 0; i < Rooms[p].portal_count && i < MAX_PATH_PORTALS; i++) {
            const int t = Rooms[p].portals[i].connected_room, back = Rooms[p].portals[i].connected_portal;
            if (t < 0 || t >= n || back < 0 || back >= MAX_PATH_PORTALS) continue;
            const float cost = RouteTable.portal_costs[p][i] + RouteTable.portal_costs[t][back];
            if (cost >= 0) edges[static_cast<size_t>(p)].emplace_back(t, cost);
        }
    std::vector<float> dist(static_cast<size_t>(n));
    std::vector<int> parent(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int a = 0; a < n; a++) {
            std::fill(dist.begin(), dist.end(), 1e30f);
            std::fill(parent.begin(), parent.end(), -1);
            using Item = std::pair<float, int>;
            std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
            dist[static_cast<size_t>(a)] = 0;
            open.push({0, a});
            while (!open.empty()) {
                auto [d, p] = open.top();
                open.pop();
                if (d > dist[static_cast<size_t>(p)]) continue;
                for (auto [t, c] : edges[static_cast<size_t>(p)])
                    if (d + c < dist[static_cast<size_t>(t)]) {
                        dist[static_cast<size_t>(t)] = d + c;
                        parent[static_cast<size_t>(t)] = p;
                        open.push({d + c, t});
                    }
            }
            benchmark::DoNotOptimize(parent.data());
        }
    }
}

static void BM_NextRoomOnRoute(benchmark::State &state) {
    ReadMaze();
    int a = 0, b = highest_room / 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boa_NextRoomOnRoute(a, b));
        a = a == highest_room ? 0 : a + 1;
        b = b == 0 ? highest_room : b - 1;
    }
}

// A pair of rooms 20 steps apart along the tables.
static void BM_RouteLength20Rooms(benchmark::State &state) {
    ReadMaze();
    int from = -1, to = -1;
    for (int a = 0; a <= highest_room && from < 0; a++)
        for (int b = 0; b <= highest_room; b++) {
            int hops = 0;
            if (boa_RouteLength(a, b, 0, nullptr, &hops) && hops == 20) {
                from = a;
                to = b;
                break;
            }
        }
    if (from < 0) {
        state.SkipWithError("no route of 20 rooms");
        return;
    }
    float length = 0;
    for (auto _ : state) {
        boa_RouteLength(from, to, 0, &length, nullptr);
        benchmark::DoNotOptimize(length);
    }
}

BENCHMARK(BM_RebuildRoutes400Rooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPairsDijkstra400Rooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextRoomOnRoute);
BENCHMARK(BM_RouteLength20Rooms);
