// Collecting and drawing a view of a rough 256 x 256 terrain into a back end that draws nothing, at the
// default view distance: the time of a frame, the patches it draws and the vertices it transforms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "game/appstart.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/math/vecmat.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/renderer.h"
#include "view/render.h"
#include "world/lighting.h"
#include "world/terrain.h"
#include "world/terrainrender.h"

namespace {
// A plain RenderBackend serves as the back end. It has static storage, so the pointer handed to
// the renderer stays valid across both benchmarks.
RenderBackend NullBackend;

// Builds the same terrain for each benchmark: the generator is seeded with a fixed value before
// the heights draw on it, so results of different runs can be compared.
void Setup() {
    mem_StartHeap();
    angle_InitTables();
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    lightmap_Init();
    lighting_Init();
    terrain_Init();
    terrain_ResetForLevel();
    rnd_Seed(3);
    // The index splits into column and row, 515 giving column 3 of row 2. The waves sum to between
    // 90 - 60 - 25 = 5 and 90 + 60 + 25 = 175 and the noise adds less than 12, so the clamp only
    // guards the conversion to a byte if the formula is changed.
    for (int i = 0; i < TERRAIN_CELLS; i++) {
        int c = i % 256, r = i / 256;
        float h = 90 + 60 * std::sin(c / 11.0f) * std::cos(r / 13.0f) + 25 * std::sin((c + 2 * r) / 5.0f) +
                  (rnd_Next() % 12);
        TerrainCells[i].heightByte = static_cast<uint8_t>(std::fmax(0, std::fmin(255, h)));
    }
    // The height tree and the normals are derived from the heights, so both are built after the
    // last cell is set.
    terrain_BuildHeightTree();
    terrain_ComputeNormals();
    RenderDetail.terrainDistance = 1120;
    RenderDetail.pixelError = 8;
}

// The view depends on the frame number alone, so both benchmarks see the same sequence. The eye
// circles the point (2048, 2048) at radius 300 and height 260, starting at (2048, 260, 2348) and
// coming round after about 63 frames, while the heading turns by 977 angle units a frame.
void View(int frame) {
    Matrix3 m;
    mat_FromAngles(&m, 0x0600, static_cast<Angle16>(frame * 977), 0);
    Vector3 eye{2048 + 300 * std::sin(frame * 0.1f), 260, 2048 + 300 * std::cos(frame * 0.1f)};
    xform_BeginView(&eye, &m, 0.726f);
}
} // namespace

static void BM_TerrainCollectAndDraw(benchmark::State &state) {
    Setup();
    int frame = 0;
    double patches = 0, transforms = 0, worst = 0;
    for (auto _ : state) {
        View(frame++);
        terrain_DrawVisible(false, -1, -1, -1, -1);
        // The counts are read after the draw, which leaves the number of patches in each of the
        // four lists.
        int n = TerrainPatchListCounts[0] + TerrainPatchListCounts[1] + TerrainPatchListCounts[2] +
                TerrainPatchListCounts[3];
        patches += n;
        transforms += TerrainVertexTransforms;
        if (TerrainVertexTransforms > worst) worst = TerrainVertexTransforms;
    }
    state.counters["patches"] = patches / static_cast<double>(state.iterations());
    state.counters["transforms"] = transforms / static_cast<double>(state.iterations());
    state.counters["worst_transforms"] = worst;
    // A constant put beside the measured counters as the yardstick for them: one transform per
    // terrain cell.
    state.counters["target_transforms"] = TERRAIN_CELLS;
    terrain_FreeAtExit();
}
BENCHMARK(BM_TerrainCollectAndDraw)->Unit(benchmark::kMillisecond);

// Times the collecting step without the drawing. Since terrain_DrawVisible is not called here, the
// loop prepares the far distance itself and passes copies of the eye and matrix that View has just
// set.
static void BM_TerrainCollectOnly(benchmark::State &state) {
    Setup();
    int frame = 0;
    for (auto _ : state) {
        View(frame++);
        Vector3 eye = XformViewPosition;
        Matrix3 m = XformScaledMatrix;
        TerrainView.farDistance = RenderDetail.terrainDistance;
        benchmark::DoNotOptimize(terrain_CollectVisibleCells(&eye, &m));
    }
    terrain_FreeAtExit();
}
BENCHMARK(BM_TerrainCollectOnly)->Unit(benchmark::kMillisecond);
