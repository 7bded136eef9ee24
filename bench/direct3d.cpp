// Textured polygons per second through the Direct3D back end on the Linux device (vertices built, states
// cached, the device's edge walk with its texture × diffuse, alpha, depth and blend pixel writer) against
// the same polygons on the software back end. The Direct3D ones should cost at most twice as much.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "platform/settings.h"

namespace {

constexpr int Side = 48; // pixels across each quad

struct Scene {
    MemoryDisplay screen;
    BitmapHandle texture = -1;
    std::vector<ViewPoint> points;

    explicit Scene(int driver) {
        mem_StartHeap();
        exit_Reset();
        settings_UseMemoryStore();
        bitmap_InitLibrary();
        renderer_Reset();
        video_SetDisplay(&screen);
        video_Init(nullptr, "GDI");
        texture = bitmap_Create(128, 128, 0);
        bitmap_FillNoise(texture);
        RendererSettings s{0, 0, 1.0f, 16, 640, 480, 0};
        if (driver != DRIVER_DIRECT3D) video_SetMode(640, 480, 16, true);
        renderer_Init(driver, nullptr, &s);
        if (driver != DRIVER_DIRECT3D) {
            uint16_t *pixels = nullptr;
            int pitch = 0;
            video_LockScreen(&pixels, &pitch);
            renderer_SetSoftwareFrameBuffer(1.0f, 640, 480, pitch, pixels);
        }
        renderer_BeginFrame(0, 0, 640, 480, 0);
        renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
        renderer_SetShadeMode(SHADE_NONE);
        renderer_SetBlendMode(BLEND_OPAQUE);
        // Quads over the screen, leaning away from the eye.
        for (int i = 0; i < 64; i++) {
            float x = static_cast<float>((i * 97) % (640 - Side)),
                  y = static_cast<float>((i * 61) % (480 - Side));
            const float corner[4][4] = {{0, 0, 0, 0}, {Side, 0, 1, 0}, {Side, Side, 1, 1}, {0, Side, 0, 1}};
            for (const auto &c : corner) {
                ViewPoint p{};
                p.sx = x + c[0];
                p.sy = y + c[1];
                p.u = c[2];
                p.v = c[3];
                p.z = c[0] > 0 ? 3.0f : 1.5f;
                p.flags = VP_SCREEN_DONE;
                points.push_back(p);
            }
        }
    }
    ~Scene() {
        renderer_Close();
        renderer_Reset();
        video_Close();
        video_SetDisplay(nullptr);
        exit_RunHandlers();
    }
};

void Run(benchmark::State &state, int driver) {
    Scene scene(driver);
    size_t quad = 0;
    for (auto _ : state) {
        ViewPoint *list[4];
        for (int k = 0; k < 4; k++)
            list[k] = &scene.points[quad * 4 + k];
        renderer_DrawPolygon(scene.texture, list, 4, TEXKIND_BITMAP);
        quad = (quad + 1) % 64;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

static void BM_SoftwareTexturedQuad(benchmark::State &state) {
    Run(state, DRIVER_SOFTWARE16);
}
BENCHMARK(BM_SoftwareTexturedQuad);

static void BM_Direct3DTexturedQuad(benchmark::State &state) {
    Run(state, DRIVER_DIRECT3D);
}
BENCHMARK(BM_Direct3DTexturedQuad);
