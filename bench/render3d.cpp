// What a point costs on its way to the screen (transform with clip codes, projection) against the bare
// 3 x 3 multiply it is built on, and what a polygon costs through the 3D library into a back end that
// draws nothing, when it is accepted whole and when it must be clipped.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/errors/error.h"
#include "core/math/vecmat.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"

namespace {
RenderBackend NullBackend;

void BeginView() {
    angle_InitTables();
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    Matrix3 m;
    mat_FromAngles(&m, 0x0400, 0x0800, 0x0100);
    Vector3 eye{0, 0, 0};
    xform_BeginView(&eye, &m, 0.726f);
}

// Points ahead of the eye, most of them inside the view.
std::vector<Vector3> Points() {
    rnd_Seed(1);
    std::vector<Vector3> v(1024);
    Matrix3 m;
    mat_FromAngles(&m, 0x0400, 0x0800, 0x0100);
    for (Vector3 &p : v) {
        Vector3 r;
        vec_Random(&r);
        vec_Scale(&r, &r, 1.0f / 16384);
        Vector3 local{r.x * 20, r.y * 20, 40 + r.z * 10};
        vec_RotateTransposed(&p, &local, &m);
    }
    return v;
}
} // namespace

static void BM_PlainRotate(benchmark::State &state) {
    auto pts = Points();
    Matrix3 m;
    mat_FromAngles(&m, 0x0400, 0x0800, 0x0100);
    size_t i = 0;
    for (auto _ : state) {
        Vector3 out;
        vec_Rotate(&out, &pts[i++ & 1023], &m);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRotate);

static void BM_TransformAndProject(benchmark::State &state) {
    BeginView();
    auto pts = Points();
    size_t i = 0;
    for (auto _ : state) {
        ViewPoint p;
        xform_TransformPoint(&p, &pts[i++ & 1023]);
        xform_PointToScreen(&p);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformAndProject);

static void BM_TransformAndProjectWithFarAndUserPlane(benchmark::State &state) {
    BeginView();
    xform_SetFarDistance(45);
    Vector3 planePoint{0, 0, 0}, normal{0, 1, 0};
    xform_SetUserClipPlane(true, &planePoint, &normal);
    auto pts = Points();
    size_t i = 0;
    for (auto _ : state) {
        ViewPoint p;
        xform_TransformPoint(&p, &pts[i++ & 1023]);
        xform_PointToScreen(&p);
        benchmark::DoNotOptimize(p);
    }
    xform_SetUserClipPlane(false, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformAndProjectWithFarAndUserPlane);

// A textured quad: range(0) 0 lies inside the view, 1 straddles its right and top edges.
static void BM_RenderPolygon(benchmark::State &state) {
    BeginView();
    Matrix3 id{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 eye{0, 0, 0};
    xform_BeginView(&eye, &id, 1.0f);
    float shift = state.range(0) ? 9.0f : 0;
    Vector3 corners[4] = {{-2 + shift, -2 + shift, 10},
                          {2 + shift, -2 + shift, 10},
                          {2 + shift, 2 + shift, 10},
                          {-2 + shift, 2 + shift, 10}};
    for (auto _ : state) {
        ViewPoint pts[4];
        ViewPoint *list[4];
        for (int i = 0; i < 4; i++) {
            xform_TransformPoint(&pts[i], &corners[i]);
            pts[i].flags |= VP_TEXCOORD;
            pts[i].u = float(i & 1);
            pts[i].v = float(i >> 1);
            list[i] = &pts[i];
        }
        benchmark::DoNotOptimize(xform_RenderPolygon(4, list, 0, TEXKIND_BITMAP, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderPolygon)->Arg(0)->Arg(1);
