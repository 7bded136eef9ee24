// The ground height is asked for by every walker and cast over the terrain each frame; the normals and
// bounding spheres are computed for every room of a level as it is read.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "world/room.h"
#include "world/terrain.h"

static void BM_TerrainGroundHeightAt(benchmark::State &state) {
    mem_StartHeap();
    lightmap_Init();
    terrain_Init();
    rnd_Seed(3);
    for (TerrainCell &c : TerrainCells)
        c.heightByte = static_cast<uint8_t>(rnd_Next() % 256);
    terrain_BuildHeightTree();
    terrain_ComputeNormals();
    std::vector<Vector3> points(4096);
    for (Vector3 &p : points)
        p = Vector3{(rnd_Next() % 40960) / 10.0f, 0, (rnd_Next() % 40960) / 10.0f};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_GroundHeightAt(&points[i++ & 4095], nullptr));
    }
    terrain_FreeAtExit();
}
BENCHMARK(BM_TerrainGroundHeightAt);

// 400 rooms of 8 vertices and 6 quads each, as a maze of boxes would give.
static void BM_RoomNormalsAndSpheres400(benchmark::State &state) {
    mem_StartHeap();
    room_Init();
    room_ReservePool(400 * 8, 400 * 6, 400 * 24, 0);
    static const int16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int r = 0; r < MAX_ROOMS; r++) {
        Room &room = Rooms[r];
        room_SetupRoom(&room, 8, 6, 0);
        float x = (r % 20) * 40.0f, z = (r / 20) * 40.0f;
        for (int i = 0; i < 8; i++)
            room.verts[i] = Vector3{x + (i & 1 ? 40 : 0), i & 2 ? 30.0f : 0.0f, z + (i & 4 ? 40 : 0)};
        for (int f = 0; f < 6; f++) {
            room_SetupFace(&room.faces[f], 4);
            for (int k = 0; k < 4; k++)
                room.faces[f].vertex_indices[k] = quads[f][k];
        }
    }
    highest_room = MAX_ROOMS - 1;
    for (auto _ : state) {
        float sum = 0;
        for (int r = 0; r <= highest_room; r++) {
            for (int f = 0; f < Rooms[r].face_count; f++)
                room_ComputeFaceNormal(&Rooms[r], f);
            Vector3 c;
            sum += room_BoundingSphere(&c, &Rooms[r]);
        }
        benchmark::DoNotOptimize(sum);
    }
    room_FreeAllRooms();
    state.SetLabel("one level");
}
BENCHMARK(BM_RoomNormalsAndSpheres400)->Unit(benchmark::kMillisecond);
