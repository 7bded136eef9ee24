// Casts through a synthetic maze of 400 rooms: rays and spheres of 10, 100 and 1,000 units from random
// points of random rooms, in casts per second and faces tested per cast.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "world/fvi.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "objects/collide.h"
#include "world/terrain.h"
#include "writers/levelwriter.h"
#include "worldsetup.h"

namespace {

// One prepared cast: its end points and the room it starts in. Shots are built before the timed
// loop, so drawing random numbers and normalizing are not part of the measured cost.
struct Shot {
    Vector3 start, end;
    int room;
};

// Builds the maze once per process, and the room, terrain and object benchmarks share it. After a
// refusal the flag stays false, so the next caller tries again.
bool LoadMaze() {
    static bool loaded = false;
    if (loaded) return true;
    mem_StartHeap();
    bench_StartWorldTables();
    fvi_ClearVisited();
    loaded = bench_ReadLevel(h3writers::level_Write(h3writers::level_Maze(400, 400)), "fvi");
    return loaded;
}

// Makes the same 1,024 shots on each call with the same length and radius, because the seed is
// fixed. The maze must be loaded first, since the rooms drawn come from highest_room and Rooms.
std::vector<Shot> Shots(float length, float radius) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<Shot> shots;
    for (int i = 0; i < 1024; i++) {
        int room = static_cast<int>(rng() % static_cast<uint32_t>(highest_room + 1));
        const Room &r = Rooms[room];
        // The margin keeps the start at least the radius plus half a unit inside the room's box.
        // With radius 2 the margin is 2.5, so a box 40 wide gives starts from 2.5 to 37.5. A box
        // narrower than twice the margin would turn the range negative.
        float m = radius + 0.5f;
        Vector3 s{r.box_min.x + m + (r.box_max.x - r.box_min.x - 2 * m) * unit(rng),
                  r.box_min.y + m + (r.box_max.y - r.box_min.y - 2 * m) * unit(rng),
                  r.box_min.z + m + (r.box_max.z - r.box_min.z - 2 * m) * unit(rng)};
        // The vertical part lies within 0.1 of zero against 0.5 for the others, so most shots run
        // nearly level. Braces evaluate left to right, which keeps the order of the random draws
        // fixed.
        Vector3 d{unit(rng) - 0.5f, (unit(rng) - 0.5f) * 0.2f, unit(rng) - 0.5f};
        vec_Normalize(&d);
        shots.push_back({s, {s.x + d.x * length, s.y + d.y * length, s.z + d.z * length}, room});
    }
    return shots;
}

void Casts(benchmark::State &state, float radius) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    std::vector<Shot> shots = Shots(static_cast<float>(state.range(0)), radius);
    size_t i = 0;
    // The counter is global and the library may run this function several times, so it starts from
    // zero for each run.
    CastFaceTests = 0;
    for (auto _ : state) {
        // The mask wraps the index, 1024 becoming 0 again. It works only while the number of shots
        // is a power of two and matches the count made in Shots.
        const Shot &s = shots[i++ & 1023];
        CastQuery q{};
        q.start = &s.start;
        q.end = &s.end;
        q.start_room = s.room;
        q.radius = radius;
        q.this_object = -1;
        CastResult res;
        benchmark::DoNotOptimize(fvi_Cast(&q, &res));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["faces/cast"] =
        static_cast<double>(CastFaceTests) / static_cast<double>(state.iterations() ? state.iterations() : 1);
}

// A rough height field under the whole grid.
void RoughTerrain() {
    static bool made = false;
    if (made) return;
    made = true;
    std::mt19937 rng(5);
    // The bytes run from 40 to 133: at most 54 from the repeating step and 39 from the random
    // part, so the cast to eight bits loses nothing.
    for (int i = 0; i < TERRAIN_CELLS; i++)
        TerrainCells[i].heightByte = static_cast<uint8_t>(40 + (i % 7) * 9 + rng() % 40);
    // The tree and the normals come after the loop because they have to reflect the heights just
    // written.
    terrain_BuildHeightTree();
    terrain_ComputeNormals();
}

void TerrainCasts(benchmark::State &state, float radius, bool above) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    RoughTerrain();
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(0, 1);
    const float length = static_cast<float>(state.range(0));
    std::vector<Shot> shots;
    for (int i = 0; i < 1024; i++) {
        // The start lies between 500 and 3,500 on both ground axes. The high variant starts at 300
        // and flies level; the low one starts at 140 and slopes downwards.
        Vector3 s{500 + 3000 * unit(rng), above ? 300.0f : 140.0f, 500 + 3000 * unit(rng)};
        Vector3 d{unit(rng) - 0.5f, above ? 0.0f : -0.3f * unit(rng), unit(rng) - 0.5f};
        vec_Normalize(&d);
        shots.push_back(
            {s, {s.x + d.x * length, s.y + d.y * length, s.z + d.z * length}, terrain_CellRoomAt(&s)});
    }
    size_t i = 0;
    CastFaceTests = 0;
    for (auto _ : state) {
        const Shot &s = shots[i++ & 1023];
        CastQuery q = fvi_Query(&s.start, &s.end, s.room, radius, -1, nullptr, 0);
        CastResult res;
        benchmark::DoNotOptimize(fvi_Cast(&q, &res));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["triangles/cast"] =
        static_cast<double>(CastFaceTests) / static_cast<double>(state.iterations() ? state.iterations() : 1);
}

} // namespace

static void BM_TerrainRay(benchmark::State &state) {
    TerrainCasts(state, 0, false);
}
static void BM_TerrainSphere(benchmark::State &state) {
    TerrainCasts(state, 4, false);
}
static void BM_TerrainRayAboveBlocks(benchmark::State &state) {
    TerrainCasts(state, 0, true);
}
BENCHMARK(BM_TerrainRay)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainSphere)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainRayAboveBlocks)->Arg(100)->Unit(benchmark::kMicrosecond);

// One cast past 100 objects in one room.
static void BM_CastPastObjects(benchmark::State &state) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    const Room &r = Rooms[0];
    WallCollisionKinds[OBJ_CLUTTER] = 2;
    // The objects take indices 100 to 199 as a wall of ten columns and ten rows. The last one, i =
    // 99, sits 34.4 from the box's edge at height 23.
    for (int i = 0; i < 100; i++) {
        Object &o = Objects[100 + i];
        o.type = OBJ_CLUTTER;
        o.size = 0.5f;
        o.pos = {r.box_min.x + 2 + (i % 10) * 3.6f, 5 + (i / 10) * 2.0f, r.box_min.z + 30};
        o.box_min = {o.pos.x - 0.5f, o.pos.y - 0.5f, o.pos.z - 0.5f};
        o.box_max = {o.pos.x + 0.5f, o.pos.y + 0.5f, o.pos.z + 0.5f};
        object_LinkToRoom(100 + i, 0);
    }
    // The highest index is only ever raised, so the new objects are covered without cutting off
    // others already in use.
    if (ObjectHighest < 199) ObjectHighest = 199;
    // The sphere of radius 1 travels at height 26 and so reaches down to 25, while the top row's
    // boxes end at 23.5. It passes over the wall without touching it.
    Vector3 s{r.box_min.x + 20, 26, r.box_min.z + 2}, e{r.box_min.x + 21, 26, r.box_min.z + 38};
    for (auto _ : state) {
        CastQuery q = fvi_Query(&s, &e, 0, 1, -1, nullptr, CQ_OBJECTS);
        CastResult res;
        benchmark::DoNotOptimize(fvi_Cast(&q, &res));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CastPastObjects)->Unit(benchmark::kMicrosecond);

static void BM_RayCast(benchmark::State &state) {
    Casts(state, 0);
}
static void BM_SphereCast(benchmark::State &state) {
    Casts(state, 2);
}
BENCHMARK(BM_RayCast)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereCast)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
