// Pixels per second of every span rasterizer of the software back end on 256-pixel spans (a 256 × 64
// quad, the perspective ones leaning away from the eye), against memset and memcpy of the same bytes.
// Flat fill should reach half of memset, the 128-texel fast paths a tenth of memcpy and the general
// paths a twentieth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/rasterizer/swrast.h"
#include "graphics/rasterizer/swscan.h"

namespace {

// Rows and SpanPixels size the memset and memcpy baselines, and the corners in Scene are laid out
// to cover the same area, so a change to SpanPixels has to be carried into those corners by hand.
constexpr int SpanPixels = 256, Rows = 64;
// One pass over the quad is 256 * 64 = 16384 pixels, the figure the rates of all benchmarks here
// are built on.
constexpr int64_t QuadPixels = static_cast<int64_t>(SpanPixels) * Rows;

// Everything a rasterizer call reads or writes: the frame buffer, one texture for each kind of
// path and the four corners. Run builds a new one per benchmark run, outside the timed loop.
struct Scene {
    std::vector<uint16_t> screen = std::vector<uint16_t>(640 * 480);
    BitmapHandle t128 = 0, t64 = 0, t4444 = 0;
    ViewPoint pts[4]{};

    Scene() {
        mem_StartHeap();
        exit_Reset();
        bitmap_InitLibrary();
        rnd_Seed(3);
        t128 = bitmap_Create(128, 128, 0);
        t64 = bitmap_Create(64, 64, 0);
        t4444 = bitmap_Create(64, 64, 0);
        bitmap_FillNoise(t128);
        bitmap_FillNoise(t64);
        bitmap_FillNoise(t4444);
        // Only the format field changes, after the fill, so the noise words already in the bitmap
        // are read as 4444 texels without any conversion.
        Bitmaps[t4444].format = PIXFMT_4444;
        swrast_Init();
        swrast_Reset();
        // The pitch is given in bytes, two for each of the 640 pixels, and the buffer is the
        // vector's own storage, which must therefore not be resized while the scene lives.
        swrast_SetFrameBuffer(1.0f, 640, 480, 640 * 2, screen.data());
        swrast_BeginFrame(0, 0, 640, 480);
        swrast_SetSolidColor(0x00A08060);
        // Spans run from column 100 to 355 inclusive.
        const float corners[4][4] = {{100, 100, 0, 0},
                                     {355.99f, 100, 2, 0},
                                     {355.99f, 100 + Rows, 2, 0.5f},
                                     {100, 100 + Rows, 0, 0.5f}};
        // On a 128-texel texture u from 0 to 2 gives 256 texels over 256 pixels and v from 0 to
        // 0.5 gives 64 texels over 64 rows, about one texel per pixel; on a 64-texel one it is
        // half that. The right-hand corners, 1 and 2, get z = 3 and the left-hand ones z = 1,
        // which makes the depth change along each span.
        for (int i = 0; i < 4; i++) {
            pts[i].sx = corners[i][0];
            pts[i].sy = corners[i][1];
            pts[i].u = corners[i][2];
            pts[i].v = corners[i][3];
            pts[i].z = i == 1 || i == 2 ? 3.0f : 1.0f;
        }
    }
    // The handlers run in the destructor's body, before the members are destroyed, so the frame
    // buffer still exists while they work.
    ~Scene() { exit_RunHandlers(); }
};

// The texture comes as a pointer to member because the Scene it belongs to is only made inside
// this function. A null pointer selects handle 0, for a fill that takes no texture.
void Run(benchmark::State &state, void (*member)(const ViewPoint *, int), BitmapHandle Scene::*texture) {
    Scene scene;
    SwState.texture = texture ? scene.*texture : 0;
    for (auto _ : state) {
        member(scene.pts, 4);
        // Makes the compiler assume the frame buffer is read here, so the stores of a pass can't
        // be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QuadPixels);
    state.SetBytesProcessed(state.iterations() * QuadPixels * 2);
}

} // namespace

static void BM_Memset(benchmark::State &state) {
    std::vector<uint16_t> screen(640 * 480);
    for (auto _ : state) {
        for (int y = 0; y < Rows; y++)
            std::memset(&screen[(100 + y) * 640 + 100], 0x5A, SpanPixels * 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QuadPixels);
    state.SetBytesProcessed(state.iterations() * QuadPixels * 2);
}
BENCHMARK(BM_Memset);

// The last row starts reading at 63 * 256 = 16128 and ends at 16384, exactly the size of the
// texture, so the source is walked once per iteration without running past its end.
static void BM_Memcpy(benchmark::State &state) {
    std::vector<uint16_t> screen(640 * 480), texture(128 * 128, 0x1234);
    for (auto _ : state) {
        for (int y = 0; y < Rows; y++)
            std::memcpy(&screen[(100 + y) * 640 + 100], &texture[(y & 63) * 256 % (128 * 128)],
                        SpanPixels * 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QuadPixels);
    state.SetBytesProcessed(state.iterations() * QuadPixels * 2);
}
BENCHMARK(BM_Memcpy);

static void BM_FillFlat(benchmark::State &state) {
    Run(state, swrast_FillFlat, nullptr);
}
BENCHMARK(BM_FillFlat);

static void BM_AffineTex128(benchmark::State &state) {
    Run(state, swrast_AffineTex128, &Scene::t128);
}
BENCHMARK(BM_AffineTex128);

static void BM_PerspTex128(benchmark::State &state) {
    Run(state, swrast_PerspTex128, &Scene::t128);
}
BENCHMARK(BM_PerspTex128);

static void BM_AffineTexAny(benchmark::State &state) {
    Run(state, swrast_AffineTexAny, &Scene::t64);
}
BENCHMARK(BM_AffineTexAny);

static void BM_PerspTexAny(benchmark::State &state) {
    Run(state, swrast_PerspTexAny, &Scene::t64);
}
BENCHMARK(BM_PerspTexAny);

static void BM_TexMode3(benchmark::State &state) {
    Run(state, swrast_TexMode3, &Scene::t64);
}
BENCHMARK(BM_TexMode3);

static void BM_TexMode4(benchmark::State &state) {
    Run(state, swrast_TexMode4, &Scene::t64);
}
BENCHMARK(BM_TexMode4);

static void BM_DrawTextured4444(benchmark::State &state) {
    Run(state, swrast_DrawTextured4444, &Scene::t4444);
}
BENCHMARK(BM_DrawTextured4444);
