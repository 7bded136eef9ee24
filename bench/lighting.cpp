// A frame of moving lights: 20 lights of radius 40, 80 and 160, half in a lightmapped hall and half over the
// terrain, applied with the border refill and undone; the undo alone beside a memcpy of the saved bytes and
// beside the bare row copies that put the same bytes back where they belong.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "game/appstart.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "worldsetup.h"

namespace {

struct Lamp {
    Vector3 pos;
    int place; // a room, or a cell for the terrain
    bool ground;
    float radius, r, g, b;
};

// Lightmap records on shared pages, each with a ring of one texel around it.
struct Packer {
    LightmapHandle page = LIGHTMAP_NONE;
    int x = 128, y = 0, shelf = 0;
    void Place(int w, int h, int *px, int *py) {
        if (x + w + 2 > 128) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (page == LIGHTMAP_NONE || y + h + 2 > 128) {
            page = lightmap_Create(128, 128);
            uint16_t *t = lightmap_Pixels(page);
            for (int i = 0; i < 128 * 128; i++)
                t[i] = static_cast<uint16_t>(0x8000 | (i % 23) << 10 | 12 << 5 | (i % 7));
            x = y = shelf = 0;
        }
        *px = x + 1;
        *py = y + 1;
        x += w + 2;
        shelf = std::max(shelf, h + 2);
    }
};

// A quad facing along n with its lightmap record laid along the axes the light uses.
void Quad(Room &r, int face, Packer &packer, const int16_t (&v)[4], Vector3 n) {
    RoomFace &f = r.faces[face];
    room_SetupFace(&f, 4);
    for (int k = 0; k < 4; k++)
        f.vertex_indices[k] = v[k];
    room_ComputeFaceNormal(&r, face);
    Vector3 back{-n.x, -n.y, -n.z};
    Matrix3 axes;
    mat_FromVectors(&axes, &back, nullptr, nullptr);
    float lo = 1e30f, hi = -1e30f, bottom = 1e30f, top = -1e30f;
    const Vector3 &c0 = r.verts[v[0]];
    for (int k = 0; k < 4; k++) {
        Vector3 d;
        vec_Sub(&d, &r.verts[v[k]], &c0);
        lo = std::min(lo, vec_Dot(&d, &axes.r));
        hi = std::max(hi, vec_Dot(&d, &axes.r));
        bottom = std::min(bottom, vec_Dot(&d, &axes.u));
        top = std::max(top, vec_Dot(&d, &axes.u));
    }
    const int texel = 5, w = static_cast<int>((hi - lo) / texel),
              h = static_cast<int>((top - bottom) / texel);
    uint16_t m = lightmapinfo_Alloc(w, h, 0, false);
    LightmapInfo &info = LightmapInfos[m];
    int px, py;
    packer.Place(w, h, &px, &py);
    info.lightmap = packer.page;
    info.x = static_cast<uint8_t>(px);
    info.y = static_cast<uint8_t>(py);
    info.texel_size_x = info.texel_size_y = texel;
    info.normal = n;
    vec_ScaleAdd(&info.upper_left, &c0, &axes.r, lo);
    vec_ScaleAdd(&info.upper_left, &info.upper_left, &axes.u, top);
    f.lightmap_info = m;
    f.flags |= FACEF_LIGHTMAP;
}

// A hall of 320 × 80 × 320 units: floor and ceiling in 8 × 8 tiles of 40, walls in 8 × 2.
void BuildHall() {
    constexpr int N = 8, H = 2;
    constexpr float S = 40;
    Room &r = Rooms[0];
    const int floorVerts = (N + 1) * (N + 1);
    room_SetupRoom(&r, 2 * floorVerts + 4 * (N + 1) * (H + 1), 2 * N * N + 4 * N * H, 0);
    for (int level = 0; level < 2; level++)
        for (int j = 0; j <= N; j++)
            for (int i = 0; i <= N; i++)
                r.verts[level * floorVerts + j * (N + 1) + i] = {i * S, level * H * S, j * S};
    Packer packer;
    int face = 0;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            const int a = j * (N + 1) + i;
            const int16_t up[4] = {static_cast<int16_t>(a), static_cast<int16_t>(a + N + 1),
                                   static_cast<int16_t>(a + N + 2), static_cast<int16_t>(a + 1)};
            Quad(r, face++, packer, up, {0, 1, 0});
            const int b = floorVerts + a;
            const int16_t down[4] = {static_cast<int16_t>(b), static_cast<int16_t>(b + 1),
                                     static_cast<int16_t>(b + N + 2), static_cast<int16_t>(b + N + 1)};
            Quad(r, face++, packer, down, {0, -1, 0});
        }
    // Walls: for each side a grid of (N + 1) × (H + 1) vertices.
    int base = 2 * floorVerts;
    const struct {
        Vector3 origin, along, inward;
    } sides[4] = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                  {{N * S, 0, N * S}, {-1, 0, 0}, {0, 0, -1}},
                  {{0, 0, N * S}, {0, 0, -1}, {1, 0, 0}},
                  {{N * S, 0, 0}, {0, 0, 1}, {-1, 0, 0}}};
    for (const auto &side : sides) {
        for (int k = 0; k <= H; k++)
            for (int i = 0; i <= N; i++)
                r.verts[base + k * (N + 1) + i] = {side.origin.x + side.along.x * i * S, k * S,
                                                   side.origin.z + side.along.z * i * S};
        for (int k = 0; k < H; k++)
            for (int i = 0; i < N; i++) {
                const int a = base + k * (N + 1) + i;
                const int16_t q[4] = {static_cast<int16_t>(a), static_cast<int16_t>(a + N + 1),
                                      static_cast<int16_t>(a + N + 2), static_cast<int16_t>(a + 1)};
                Quad(r, face++, packer, q, side.inward);
            }
        base += (N + 1) * (H + 1);
    }
    r.box_min = {0, 0, 0};
    r.box_max = {N * S, H * S, N * S};
    highest_room = 0;
    for (int f = 0; f < r.face_count; f++) {
        // A face whose winding came out against its normal is turned.
        if (vec_Dot(&r.faces[f].normal, &LightmapInfos[r.faces[f].lightmap_info].normal) < 0) {
            std::swap(r.faces[f].vertex_indices[1], r.faces[f].vertex_indices[3]);
            room_ComputeFaceNormal(&r, f);
        }
        LightmapInfos[r.faces[f].lightmap_info].use_count = 1;
    }
    boa_RebuildRoomBoxes(1);
}

std::vector<Lamp> &Lamps() {
    static std::vector<Lamp> lamps;
    if (!lamps.empty()) return lamps;
    mem_StartHeap();
    mem_LowMemory = false;
    angle_InitTables();
    bench_StartWorldTables();
    lighting_Init();
    fvi_ClearVisited();
    BuildHall();
    for (int i = 0; i < TERRAIN_CELLS; i++) {
        TerrainCells[i].r = static_cast<uint8_t>(i * 7);
        TerrainCells[i].g = static_cast<uint8_t>(100 + i % 50);
        TerrainCells[i].b = static_cast<uint8_t>(i / 256);
    }
    terrain_RebuildLightmaps();
    FrameCount = 100;
    for (int f = 0; f < Rooms[0].face_count; f++)
        Rooms[0].faces[f].last_drawn_frame = static_cast<uint8_t>(FrameCount - 1);
    std::mt19937 rng(32);
    std::uniform_real_distribution<float> unit(0, 1);
    const float radii[3] = {40, 80, 160};
    for (int i = 0; i < 20; i++) {
        Lamp l;
        l.ground = i % 2 == 1;
        l.radius = radii[i % 3];
        l.r = 0.3f + 0.7f * unit(rng);
        l.g = unit(rng);
        l.b = i % 5 == 0 ? -0.5f : unit(rng);
        if (l.ground) {
            l.pos = {1000 + 2000 * unit(rng), 20, 1000 + 2000 * unit(rng)};
            l.place = terrain_CellAt(&l.pos);
        } else {
            l.pos = {10 + 300 * unit(rng), 5 + 70 * unit(rng), 10 + 300 * unit(rng)};
            l.place = 0;
        }
        lamps.push_back(l);
    }
    return lamps;
}

// which: 0 every light, 1 the hall's, 2 the terrain's.
void ApplyFrame(int which = 0) {
    for (const Lamp &l : Lamps())
        if (which == (l.ground ? 1 : 2))
            continue;
        else if (l.ground)
            lighting_LightTerrainCells(&l.pos, l.place, l.radius, l.r, l.g, l.b, nullptr, 0);
        else
            lighting_LightRoomFaces(&l.pos, l.place, l.radius, l.r, l.g, l.b, nullptr, 0);
    lighting_PadChangedLightmaps();
}

void BM_LightFrame(benchmark::State &state) {
    Lamps();
    int records = 0, cells = 0, bytes = 0;
    for (auto _ : state) {
        ApplyFrame();
        records = changed_lightmap_count;
        cells = terrain_light_undo_count;
        bytes = light_undo_used;
        lighting_UndoDynamicLight();
    }
    state.counters["records"] = records;
    state.counters["cells"] = cells;
    state.counters["saved_bytes"] = bytes;
}
BENCHMARK(BM_LightFrame)->Unit(benchmark::kMicrosecond);

// Timed by hand around the undo alone: pausing the benchmark's clock costs more than the undo.
void BM_UndoOnly(benchmark::State &state) {
    Lamps();
    int bytes = 0;
    for (auto _ : state) {
        ApplyFrame(static_cast<int>(state.range(0)));
        bytes = light_undo_used;
        const auto start = std::chrono::steady_clock::now();
        lighting_UndoDynamicLight();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["saved_bytes"] = bytes;
}
BENCHMARK(BM_UndoOnly)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor under the undo of the hall: the saved texels copied back row by row to the places they came
// from, with none of the undo's checks and no border refill, timed by hand after the same lights. The rows
// are a record's width long and lie a page row apart, so this is what scattering the saved bytes costs.
void BM_BareRowCopies(benchmark::State &state) {
    Lamps();
    int bytes = 0;
    for (auto _ : state) {
        ApplyFrame(1);
        bytes = light_undo_used;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < changed_lightmap_count; i++) {
            const LightmapInfo &m = LightmapInfos[ChangedLightmaps[i]];
            const LightmapRecord &page = Lightmaps[m.lightmap];
            const int16_t *saved = LightUndoRecords[m.undo_record].texels;
            uint16_t *row = page.pixels + m.y * page.width + m.x;
            for (int j = 0; j < m.height; j++, row += page.width, saved += m.width)
                for (int k = 0; k < m.width; k += 8)
                    if (m.width - k >= 8)
                        std::memcpy(row + k, saved + k, 16);
                    else
                        std::memcpy(row + k, saved + k, 2 * (m.width - k));
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        lighting_UndoDynamicLight();
    }
    state.counters["saved_bytes"] = bytes;
}
BENCHMARK(BM_BareRowCopies)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The yardstick of the undo: copying the frame's saved texels back, and nothing else.
void BM_MemcpySavedBytes(benchmark::State &state) {
    Lamps();
    ApplyFrame();
    const size_t bytes = static_cast<size_t>(light_undo_used);
    lighting_UndoDynamicLight();
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["saved_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MemcpySavedBytes)->Unit(benchmark::kMicrosecond);

} // namespace
