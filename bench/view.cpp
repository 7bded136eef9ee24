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
#include "view/cockpit.h"
#include "view/debuggraph.h"
#include "view/gauge.h"
#include "view/scorch.h"
#include "view/smallview.h"
#include "content/hud.h"
#include "content/fonts.h"
#include "core/cfile/cfile.h"
#include "core/trace.h"
#include "view/hud.h"
#include <cstring>
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "gamedata/model/polymodel.h"
#include "objects/player.h"
#include <utility>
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

// The cockpit, its gauges and scorch marks ----------------------------------------------------------------

namespace {

// A private directory on the search path holding files made by the content tool's builders.
std::string FilesDirectory(const char *tag,
                           const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files) {
    std::string dir = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + tag)).string();
    std::filesystem::create_directories(dir);
    for (const auto &[name, bytes] : files)
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    cfile_AddSearchDir(dir.c_str(), nullptr);
    return dir;
}

// The mine read, the sample cockpit open around its first start's eye, with the HUD font for the gauges.
bool OpenCockpit(std::string *dir) {
    if (!LoadLevel(h3content::content_Level1Desc())) return false;
    StartNull();
    angle_InitTables();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"cockpit.kof", h3content::content_CockpitModel()},
        {"pyrogl.cki", h3content::content_CockpitInfo()},
        {"lohud.fnt", h3content::content_LowHudFont()}};
    for (const h3content::NamedImage &image : h3content::content_CockpitImages())
        files.push_back({image.name, image.build()});
    *dir = FilesDirectory("cockpit", files);
    HUD_FONT = grfont_OpenFont((*dir + "/lohud.fnt").c_str());
    grfont_ReadMetrics((*dir + "/lohud.fnt").c_str(), &HUD_FONT_METRICS);
    std::snprintf(Ships[0].cockpit_name, sizeof Ships[0].cockpit_name, "%s", "pyrogl.cki");
    LocalPlayer = 0;
    Players[0].ship = 0;
    Players[0].object_index = 0;
    PlayerObject = ViewerObject = &Objects[0];
    Objects[0].shields = 100;
    grtext_SetClipWindow(0, 0, 640, 480, 4);
    cockpit_Load(0);
    if (!cockpit_IsLoaded()) return false;
    cockpit_OpenNow();
    return true;
}

void CloseCockpit(const std::string &dir) {
    cockpit_Free();
    grfont_Unload(HUD_FONT);
    HUD_FONT = -1;
    grfont_FreeMetrics(&HUD_FONT_METRICS);
    PlayerObject = ViewerObject = nullptr;
    cfile_ClearSearchDirs();
    std::filesystem::remove_all(dir);
    StopLevel();
}

} // namespace

// The open cockpit drawn with every gauge redrawn each frame, and its gauges alone (what the cockpit costs
// beyond the model drawer), into a back end that draws nothing.
static void BM_CockpitWithGauges(benchmark::State &state) {
    std::string dir;
    if (!OpenCockpit(&dir)) return state.SkipWithError("the cockpit did not load");
    const Object *eye = &Objects[0];
    Vector3 pos = eye->pos;
    Matrix3 orient = eye->orient;
    float values[MAX_SUBOBJECTS] = {};
    xform_BeginView(&pos, &orient, DEFAULT_RENDER_ZOOM);
    for (auto _ : state) {
        FrameCount++;
        if (state.range(0)) {
            cockpit_RequestGaugeRedraw();
            cockpit_Draw();
        } else {
            gauge_RenderAll(&pos, &orient, values, true, false);
        }
    }
    state.counters["gauges"] = gauge_Count();
    CloseCockpit(dir);
}
BENCHMARK(BM_CockpitWithGauges)->ArgName("with_model")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The mine's start view alone, and with one or two small views of the same eye open: what a small view adds
// over the main view's own cost.
static void BM_SmallViewOverMainView(benchmark::State &state) {
    if (!LoadLevel(h3content::content_Level1Desc())) return state.SkipWithError("the level was refused");
    StartNull();
    LocalPlayer = 0;
    Players[0].object_index = 0;
    PlayerObject = ViewerObject = &Objects[0];
    ScreenWidth = 640;
    ScreenHeight = 480;
    game_SetViewSize(640, 480);
    smallview_ResetAll();
    int views = static_cast<int>(state.range(0));
    // The level's start object keeps the handle 0 the writer gave it, which names no object.
    Objects[0].handle = static_cast<ObjectHandle>(OBJECT_HANDLE_STEP);
    int created = 0;
    for (int v = 0; v < views; v++)
        created += smallview_Create(v, Objects[0].handle, 0, 0, DEFAULT_RENDER_ZOOM, -1, "Ahead") >= 0;
    if (created != views) return state.SkipWithError("a small view did not open");
    Object *start = &Objects[0];
    for (auto _ : state) {
        FrameCount++;
        game_RenderWorldView(start, &start->pos, start->room, &start->orient, DEFAULT_RENDER_ZOOM, false);
        smallview_DrawAll();
    }
    state.counters["views"] = views;
    // Each open view begins a frame of its own: the views were drawn, not skipped.
    static int frames = 0;
    frames = 0;
    trace_Sink = [](const char *stage) { frames += std::strcmp(stage, "game_BeginFrame") == 0; };
    smallview_DrawAll();
    trace_Sink = nullptr;
    state.counters["views_drawn"] = frames;
    smallview_ResetAll();
    PlayerObject = ViewerObject = nullptr;
    StopLevel();
}
BENCHMARK(BM_SmallViewOverMainView)->ArgName("views")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A full ring of 500 marks over 30 faces of the mine, each of those faces' marks drawn once a frame.
static void BM_ScorchedFaces30(benchmark::State &state) {
    if (!LoadLevel(h3content::content_Level1Desc())) return state.SkipWithError("the level was refused");
    StartNull();
    scorch_Reset();
    RenderDetail.scorchMarks = 1;
    std::vector<std::pair<int, int>> faces;
    for (int r = 0; r <= highest_room && faces.size() < 30; r++)
        for (int f = 0; f < Rooms[r].face_count && faces.size() < 30; f++)
            if (Rooms[r].faces[f].portal < 0 && Rooms[r].faces[f].vertex_count >= 3) faces.push_back({r, f});
    for (int i = 0; i < MAX_SCORCHES; i++) {
        auto [r, f] = faces[static_cast<size_t>(i) % faces.size()];
        const RoomFace &face = Rooms[r].faces[f];
        Vector3 c{0, 0, 0};
        for (int k = 0; k < face.vertex_count; k++) {
            const Vector3 &v = Rooms[r].verts[face.vertex_indices[k]];
            c.x += v.x, c.y += v.y, c.z += v.z;
        }
        c.x /= face.vertex_count, c.y /= face.vertex_count, c.z /= face.vertex_count;
        scorch_Add(r, f, &c, 1, 0.5f);
    }
    Object *start = &Objects[0];
    xform_BeginView(&start->pos, &start->orient, DEFAULT_RENDER_ZOOM);
    for (auto _ : state) {
        for (auto [r, f] : faces)
            scorch_DrawFace(r, f);
    }
    int marks = 0;
    for (int i = 0; i < MAX_SCORCHES; i++)
        marks += scorch_Mark(i) && scorch_Mark(i)->size > 0;
    state.counters["faces"] = static_cast<double>(faces.size());
    state.counters["marks"] = marks;
    scorch_Reset();
    StopLevel();
}
BENCHMARK(BM_ScorchedFaces30)->Unit(benchmark::kMicrosecond);
