// What the game view costs: a debug-graph sample and the drawing of all 16 graphs with full rings into a
// back end that draws nothing; the world view of the sample mine and the portal walk of a 400-room maze
// into that back end; and the sample mine's start view on the software rasterizer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "content/levels.h"
#include "core/errors/exithandlers.h"
#include "core/gameframe.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "view/postrender.h"
#include "view/render.h"
#include "world/door.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "writers/levelwriter.h"
#include "core/gameshell.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "view/debuggraph.h"
#include "worldsetup.h"

namespace {
RenderBackend NullBackend;

void StartGraphs(int count) {
    mem_StartHeap();
    exit_Reset();
    bitmap_InitLibrary();
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    GameModeFlags = GM_NORMAL;
    debuggraph_Init();
    for (int n = 0; n < count; n++) {
        int g = n % 2 ? debuggraph_AddIntGraph(0, 1000, "FVI Calls", DGF_FRAME_GRAPH)
                      : debuggraph_AddFloatGraph(0, 260, "Framerate", DGF_FRAME_GRAPH);
        debuggraph_Enable(g);
        for (int i = 0; i < DEBUGGRAPH_SAMPLES; i++) {
            if (n % 2)
                debuggraph_UpdateInt(g, (i * 37 + n) % 1000);
            else
                debuggraph_UpdateFloat(g, static_cast<float>((i * 13 + n) % 260));
        }
    }
}

void StopGraphs() {
    exit_RunHandlers();
    exit_Reset();
    renderer_Reset();
}
} // namespace

static void BM_DebugGraphUpdateFloat(benchmark::State &state) {
    StartGraphs(1);
    float v = 0;
    for (auto _ : state) {
        debuggraph_UpdateFloat(0, v);
        v += 0.5f;
        if (v > 300) v = 0;
    }
    state.SetItemsProcessed(state.iterations());
    StopGraphs();
}
BENCHMARK(BM_DebugGraphUpdateFloat);

static void BM_DebugGraphRender16(benchmark::State &state) {
    StartGraphs(DEBUGGRAPH_MAX);
    for (auto _ : state)
        debuggraph_Render();
    state.SetItemsProcessed(state.iterations());
    StopGraphs();
}
BENCHMARK(BM_DebugGraphRender16);

namespace {

// The world tables started and a level read, its textures named as the level names them, each a small
// flat bitmap.
bool LoadLevel(const h3writers::LevelDesc &desc) {
    mem_StartHeap();
    exit_Reset();
    bitmap_InitLibrary();
    bench_StartWorldTables();
    objinfo_InitTable();
    ship_InitTable();
    ship_Alloc();
    door_ClearAll();
    int d = door_AllocSlot();
    std::snprintf(Doors[d].name, sizeof Doors[d].name, "Sliding door");
    for (size_t i = 0; i < desc.texture_names.size() && i + 1 < MAX_TEXTURES; i++) {
        TextureInfo &t = GameTextures[i + 1];
        std::snprintf(t.name, sizeof t.name, "%s", desc.texture_names[i].c_str());
        t.used = 1;
        t.alpha = 1.0f;
        t.image = bitmap_Create(32, 32, 0);
    }
    std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "view.h3l")).string();
    std::vector<uint8_t> bytes = h3writers::level_Write(desc);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bool ok = loadlevel_ReadLevelFile(path.c_str()) == 1;
    std::filesystem::remove(path);
    return ok;
}

void StartNull() {
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
}

void StopLevel() {
    room_FreeAllRooms();
    exit_RunHandlers();
    exit_Reset();
    renderer_Reset();
}

} // namespace

// The whole world view of the mine from its first start, into a back end that draws nothing.
static void BM_WorldViewLevel1(benchmark::State &state) {
    if (!LoadLevel(h3content::content_Level1Desc())) return state.SkipWithError("the level was refused");
    StartNull();
    Object *start = &Objects[0];
    for (auto _ : state) {
        FrameCount++;
        game_RenderWorldView(start, &start->pos, start->room, &start->orient, DEFAULT_RENDER_ZOOM, false);
    }
    state.counters["rooms"] = RenderRoomCount;
    StopLevel();
}
BENCHMARK(BM_WorldViewLevel1)->Unit(benchmark::kMicrosecond);

// The portal walk of a 400-room maze from its first room, looking along each axis in turn.
static void BM_VisibleRoomsMaze400(benchmark::State &state) {
    h3writers::LevelDesc desc = h3writers::level_Maze(400, 400);
    if (!LoadLevel(desc)) return state.SkipWithError("the level was refused");
    StartNull();
    const Matrix3 views[4] = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
                              {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
                              {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                              {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    Vector3 eye = Rooms[0].centre;
    int64_t rooms = 0, steps = 0, transforms = 0, verts = 0, frames = 0;
    for (auto _ : state) {
        FrameCount++;
        xform_BeginView(&eye, &views[frames % 4], DEFAULT_RENDER_ZOOM);
        render_BuildVisibleRooms(0);
        rooms += RenderRoomCount;
        steps += RenderPortalSteps;
        transforms += RenderTransforms;
        for (int i = 0; i < RenderRoomCount; i++)
            verts += Rooms[RenderRoomList[i]].vertex_count;
        frames++;
    }
    state.counters["rooms"] = static_cast<double>(rooms) / static_cast<double>(frames);
    state.counters["portal_steps"] = static_cast<double>(steps) / static_cast<double>(frames);
    state.counters["transforms"] = static_cast<double>(transforms) / static_cast<double>(frames);
    // At most one transform for each vertex of a reached room.
    state.counters["transforms_per_vertex"] =
        verts ? static_cast<double>(transforms) / static_cast<double>(verts) : 0;
    StopLevel();
}
BENCHMARK(BM_VisibleRoomsMaze400)->Unit(benchmark::kMicrosecond);

// Frames a second of the mine's start view drawn by the software rasterizer at 640 x 480.
static void BM_SoftwareLevel1(benchmark::State &state) {
    if (!LoadLevel(h3content::content_Level1Desc())) return state.SkipWithError("the level was refused");
    renderer_Reset();
    std::vector<uint16_t> pixels(640 * 480);
    renderer_Init(DRIVER_SOFTWARE16, nullptr, nullptr);
    renderer_SetSoftwareFrameBuffer(1.0f, 640, 480, 640 * 2, pixels.data());
    Object *start = &Objects[0];
    for (auto _ : state) {
        renderer_BeginFrame(0, 0, 640, 480, RENDER_CLEAR_DEPTH);
        FrameCount++;
        game_RenderWorldView(start, &start->pos, start->room, &start->orient, DEFAULT_RENDER_ZOOM, false);
        renderer_EndFrame();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    StopLevel();
}
BENCHMARK(BM_SoftwareLevel1)->Unit(benchmark::kMicrosecond);
