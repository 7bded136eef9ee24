// Drawing a model per object per frame: the model drawing's own work over sending its faces straight to
// the 3D library, and whole ship pictures per second on the software rasterizer at 640 x 480.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "core/app/appshell.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "platform/window.h"
#include "writers/kofwriter.h"

namespace {

using namespace h3writers;

// The sample ship's shape, as the content builder makes it, with one texture.
KofModel Ship() {
    KofModel m;
    m.version = 2300;
    m.textures = {"Hull"};
    KofSubobject hull;
    hull.name = "hull";
    // The prism and the box share one sub-object; the box begins at z 2.5, where the prism ends.
    KofAddPrism(hull,
                {{1.1f, 0, 0},
                 {0.55f, 0.6f, 0},
                 {-0.55f, 0.6f, 0},
                 {-1.1f, 0, 0},
                 {-0.55f, -0.6f, 0},
                 {0.55f, -0.6f, 0}},
                -3.0f, 2.5f, 0);
    KofAddBox(hull, {-0.5f, -0.4f, 2.5f}, {0.5f, 0.3f, 3.6f}, 0);
    KofSubobject left;
    left.name = "left";
    left.parent = 0;
    left.offset = {-1, 0, -0.5f};
    KofAddPrism(left, {{0, -0.12f, 0}, {-3.2f, -0.12f, 0}, {-3.2f, 0.12f, 0}, {0, 0.12f, 0}}, -1.5f, 0.8f, 0);
    // The right wing starts as a full copy of the left, parent and faces included; negating x then
    // moves its tip from -3.2 to 3.2.
    KofSubobject right = left;
    right.name = "right";
    right.offset = {1, 0, -0.5f};
    for (Vector3 &v : right.verts)
        v.x = -v.x;
    // The order sets the indexes: the wings' parent 0 means the hull only while the hull stands
    // first.
    m.subobjects = {hull, left, right};
    return m;
}

// Builds the libraries, texture, model file and renderer that one benchmark draws with, and takes
// them down again. They are process-wide, so only one Scene may live at a time. A view must be
// begun, by Begin() or by the caller, before Draw() or DrawFacesDirect().
struct Scene {
    std::filesystem::path dir;
    int model = -1;
    Matrix3 eyeOrient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, orient{};
    Vector3 eye{0, 0, 0}, at{0, 0, 14};
    RenderBackend nothing;
    // Parentheses give 307,200 zeroed pixels. The renderer keeps working in this memory, so the
    // vector must not be resized while the scene lives.
    std::vector<uint16_t> pixels = std::vector<uint16_t>(640 * 480);
    bool started = false;

    explicit Scene(int driver, AppShell *app = nullptr) {
        mem_StartHeap();
        exit_Reset();
        angle_InitTables();
        bitmap_InitLibrary();
        gametexture_Init();
        polymodel_ClearAll();
        renderer_Reset();
        BitmapHandle b = bitmap_Create(64, 64, 0);
        for (int i = 0; i < 64 * 64; i++)
            bitmap_Pixels(b)[i] = static_cast<uint16_t>(0x8000 | ((i * 37) & 0x7FFF));
        // The slot carries the name the model lists for its texture, and is filled before the
        // model is loaded.
        int t = gametexture_AllocSlot();
        std::snprintf(GameTextures[t].name, sizeof GameTextures[t].name, "Hull");
        GameTextures[t].image = b;
        // The process id keeps two runs at the same time out of each other's directory.
        dir = std::filesystem::temp_directory_path() / ("h3benchdraw" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> bytes = WriteKof(Ship());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when the model is loaded from it.
        std::ofstream(dir / "ship.kof", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        model = polymodel_LoadByName((dir / "ship.kof").c_str(), 0);
        RendererSettings s{0, 0, 1.0f, 16, 640, 480, 0};
        // Without a shell there is no window to draw to, so OpenGL gets the empty back end, set
        // before the renderer starts.
        if (driver == DRIVER_OPENGL && !app) renderer_SetBackend(DRIVER_OPENGL, &nothing);
        started = renderer_Init(driver, app, &s) == 1;
        // One row is 640 pixels of 2 bytes, a pitch of 1,280 bytes.
        if (driver != DRIVER_OPENGL) renderer_SetSoftwareFrameBuffer(1.0f, 640, 480, 640 * 2, pixels.data());
        mat_FromAngles(&orient, 0x1C00, 0x5400, 0);
    }
    // The renderer is closed in the body because the back end and the pixels it was given are
    // members, destroyed only after the body ends.
    ~Scene() {
        renderer_Close();
        renderer_Reset();
        polymodel_ClearAll();
        std::filesystem::remove_all(dir);
        exit_RunHandlers();
        exit_Reset();
    }
    void Begin() {
        renderer_BeginFrame(0, 0, 640, 480, 0);
        xform_BeginView(&eye, &eyeOrient, 1.0f);
    }
    void Draw() {
        polymodel_DrawUniformLit(&at, &orient, model, nullptr, 0, 1, 1, 1, 0xFFFFFFFFu, false, true);
    }
    // The same faces straight through the 3D library: each sub-object's vertices transformed, every face
    // that faces the viewer drawn with its texture.
    void DrawFacesDirect() {
        PolyModel *pm = polymodel_Access(model);
        // Posing comes first: the loop below reads each sub-object's mod_pos and angs.
        polymodel_PoseSubobjects(pm, nullptr, 0xFFFFFFFFu);
        xform_EnterInstance(&at, &orient);
        // Static to keep a large array off the stack. Each sub-object overwrites the points of the
        // one before, so its faces must be drawn before the next is transformed.
        static ViewPoint points[MAX_SUBOBJ_VERTICES];
        for (int i = 0; i < pm->subobject_count; i++) {
            const PolySubobject &s = pm->submodel[i];
            Vector3 p;
            // Each sub-object is placed directly in the model's space. Its parent is not
            // consulted, so a parent's own offset or turn would not reach it here.
            vec_Add(&p, &s.offset, &s.mod_pos);
            xform_EnterInstanceAngles(&p, &s.angs);
            for (int v = 0; v < s.nverts; v++)
                xform_TransformPoint(&points[v], &s.verts[v]);
            for (int f = 0; f < s.num_faces; f++) {
                const PolyFace &face = s.faces[f];
                ViewPoint *list[MAX_FACE_VERTICES];
                for (int k = 0; k < face.nverts; k++) {
                    // Faces share these points, so u and v hold only for the current face and are
                    // written again for each one. Or-ing the flag in keeps the flags already
                    // there.
                    list[k] = &points[face.vertnums[k]];
                    list[k]->u = face.u[k];
                    list[k]->v = face.v[k];
                    list[k]->flags |= VP_TEXCOORD;
                }
                // The test takes the untransformed vertex and normal, so it must run while this
                // sub-object's instance is entered.
                if (xform_FacesViewer(&s.verts[face.vertnums[0]], &face.normal))
                    xform_RenderPolygon(face.nverts, list, GameTextures[pm->textures[face.texnum]].image,
                                        TEXKIND_BITMAP, nullptr);
            }
            // Each entered instance is left again, the sub-object's here and the model's after the
            // loop; otherwise the next placement would build on this one.
            xform_LeaveInstance();
        }
        xform_LeaveInstance();
    }
};

} // namespace

// The view is begun once, outside the timed loop, so only the model drawing is measured.
static void BM_ShipIntoNothing(benchmark::State &state) {
    Scene scene(DRIVER_OPENGL);
    scene.Begin();
    for (auto _ : state)
        scene.Draw();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShipIntoNothing)->Unit(benchmark::kMicrosecond);

// Same scene and view as BM_ShipIntoNothing, so the difference between the two times is what the
// model drawing adds.
static void BM_ShipFacesStraightIntoNothing(benchmark::State &state) {
    Scene scene(DRIVER_OPENGL);
    scene.Begin();
    for (auto _ : state)
        scene.DrawFacesDirect();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShipFacesStraightIntoNothing)->Unit(benchmark::kMicrosecond);

// Models per second: the ship covers about a tenth of the 640 x 480 picture.
static void BM_ShipOnSoftwareRasterizer(benchmark::State &state) {
    Scene scene(DRIVER_SOFTWARE16);
    scene.at = {0, 0, 6};
    scene.Begin();
    RendererHardware = false;
    for (auto _ : state)
        scene.Draw();
    // The buffer starts at zero and the pose never changes, so nonzero pixels after the loop are
    // the ship's: 30,720 of them would give 0.1.
    int covered = 0;
    for (uint16_t p : scene.pixels)
        covered += p != 0;
    state.counters["covered"] = static_cast<double>(covered) / (640.0 * 480.0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShipOnSoftwareRasterizer)->Unit(benchmark::kMicrosecond);

namespace {
// Presents a window made elsewhere to the renderer. It does not own the window: the benchmark
// creates and destroys it.
class WindowShell : public AppShell {
  public:
    void *Window = nullptr;
    int CreateMainWindow() override { return 1; }
    WindowInfo *QueryWindowInfo(WindowInfo *info) override {
        *info = WindowInfo{0, Window, nullptr, 0, 0, 640, 480};
        return info;
    }
    int PumpMessages() override { return 0; }
    int WaitSeconds(float) override { return 0; }
    void SetIdleCallback(IdleCallback) override {}
};
} // namespace

// The same through OpenGL on Mesa's off-screen driver, each frame cleared, drawn and read back to finish.
static void BM_ShipOnOpenGl(benchmark::State &state) {
    // Must be set before video starts, when SDL picks its driver; the 1 replaces a value already
    // in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    WindowShell shell;
    shell.Window = plat_VideoStart() ? plat_CreateWindow("bench", 0, 0, 640, 480, false) : nullptr;
    if (!shell.Window) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    {
        // The inner block ends the scene, and with it the renderer, before the window beneath is
        // destroyed.
        Scene scene(DRIVER_OPENGL, &shell);
        if (!scene.started) {
            state.SkipWithError("OpenGL did not start");
        } else {
            scene.at = {0, 0, 6};
            for (auto _ : state) {
                renderer_BeginFrame(0, 0, 640, 480, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
                xform_BeginView(&scene.eye, &scene.eyeOrient, 1.0f);
                scene.Draw();
                renderer_EndFrame();
                // Reading the centre pixel makes the frame finish inside the timed loop; otherwise
                // drawing could still be queued.
                benchmark::DoNotOptimize(renderer_ReadPixel(320, 240));
            }
            state.SetItemsProcessed(state.iterations());
        }
    }
    plat_DestroyWindow(shell.Window);
    plat_VideoStop();
}
// Wall time is used because CPU time of this thread would miss drawing done on other threads.
BENCHMARK(BM_ShipOnOpenGl)->Unit(benchmark::kMicrosecond)->UseRealTime();
