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
#include "view/objrender.h"
#include "core/modeloop.h"
#include "core/math/fixangle.h"
#include "objects/objectflags.h"
#include <algorithm>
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

// The sphere test for centres inside the view: the clip codes alone answer.
static void BM_SphereVisibleInside(benchmark::State &state) {
    StartNull();
    angle_InitTables();
    Vector3 eye{0, 0, 0};
    Matrix3 m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    xform_BeginView(&eye, &m, DEFAULT_RENDER_ZOOM);
    Vector3 centres[64];
    for (int i = 0; i < 64; i++)
        centres[i] = Vector3{static_cast<float>(i % 8 - 4) * 5, static_cast<float>(i / 8 - 4) * 5,
                             100.0f + static_cast<float>(i)};
    int visible = 0, i = 0;
    for (auto _ : state) {
        visible += render_SphereVisible(&centres[i++ & 63], 2, nullptr);
        benchmark::DoNotOptimize(visible);
    }
    renderer_Reset();
}
BENCHMARK(BM_SphereVisibleInside);

// Sorting a full post-render list of 3,000 entries of scattered depths (the refill is in the time).
static void BM_PostRenderSort3000(benchmark::State &state) {
    std::vector<PostRenderEntry> source(MAX_POSTRENDER);
    unsigned seed = 7;
    for (PostRenderEntry &e : source) {
        seed = seed * 1103515245u + 12345u;
        e = PostRenderEntry{PRK_OBJECT, 0, -1, static_cast<float>(seed >> 16 & 0x3FFF) * 0.1f};
    }
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), PostRenderList);
        PostRenderCount = MAX_POSTRENDER;
        postrender_Sort();
        benchmark::ClobberMemory();
    }
    PostRenderCount = 0;
}
BENCHMARK(BM_PostRenderSort3000)->Unit(benchmark::kMicrosecond);

// 200 robots in the mine's entry hall queued, sorted, lit, dressed and handed on, into a back end that
// draws nothing; their models are not loaded, so the model drawer's own cost is left out.
static void BM_ObjectRenderer200Robots(benchmark::State &state) {
    if (!LoadLevel(h3content::content_Level1Desc())) return state.SkipWithError("the level was refused");
    StartNull();
    angle_InitTables();
    int room = Objects[0].room;
    Vector3 eye = Objects[0].pos;
    Matrix3 view = Objects[0].orient;
    static EffectInfo effects[200];
    std::vector<int> robots;
    for (int i = 0; i < 200; i++) {
        int slot = object_AllocSlot();
        if (slot < 0) break;
        Object &o = Objects[slot];
        o = Object{};
        o.type = OBJ_ROBOT;
        o.render_type = RT_POLYOBJ;
        o.lighting_type = LT_VERTEX;
        o.control_type = CT_AI;
        o.handle = static_cast<ObjectHandle>(slot | 0x800);
        o.rend.pm.model_num = -1;
        o.size = 2;
        o.pos = Vector3{eye.x + 10 + static_cast<float>(i % 10) * 5,
                        eye.y - 5 + static_cast<float>(i / 10 % 4) * 3,
                        eye.z - 15 + static_cast<float>(i / 40) * 6};
        o.last_pos = o.pos;
        o.orient = view;
        effects[i] = EffectInfo{};
        effects[i].flags = EF_ROOM_BLEND_ON;
        o.effect = &effects[i];
        object_LinkToRoom(slot, room);
        robots.push_back(slot);
    }
    app_SetMode(APPMODE_NEW_GAME);
    for (auto _ : state) {
        FrameCount++;
        xform_BeginView(&eye, &view, DEFAULT_RENDER_ZOOM);
        render_ClearActiveRobots();
        postrender_Reset();
        for (int slot : robots)
            Objects[slot].flags |= OF_VISIBLE;
        render_QueueRoomObjects(room);
        postrender_Draw(room);
    }
    state.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(robots.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["robots_listed"] = ActiveRobotCount;
    app_SetMode(APPMODE_MAIN_MENU);
    // The effect records are the benchmark's own, not the heap's.
    for (int slot : robots)
        Objects[slot].effect = nullptr;
    StopLevel();
}
BENCHMARK(BM_ObjectRenderer200Robots)->Unit(benchmark::kMicrosecond);
