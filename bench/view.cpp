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
#include "game/gameframe.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "view/postrender.h"
#include "view/objrender.h"
#include "game/modeloop.h"
#include "core/math/fixangle.h"
#include "objects/objectflags.h"
#include <algorithm>
#include <cmath>
#include "world/lighting.h"
#include "view/render.h"
#include "world/door.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "writers/levelwriter.h"
#include "game/gameshell.h"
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

// Like against like: the mine's start view as the main view draws it (its frame, the world) and the same
// eye seen by one or two small views (each its own frame, the world, the border and the label), taken in
// turn in every iteration so both see the same load; "per_view" is what one small view costs over what
// the main view costs.
static void BM_SmallViewAgainstMainView(benchmark::State &state) {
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
    auto mainView = [start] {
        game_BeginViewFrame(false);
        game_RenderWorldView(start, &start->pos, start->room, &start->orient, DEFAULT_RENDER_ZOOM, false);
        game_EndFrame();
    };
    // The polygons one frame of each sends: both draw the same scene.
    auto polygons = [](auto draw) {
        renderer_ResetFrameCounters();
        draw();
        renderer_Flip();
        RendererFrameStats stats;
        renderer_FrameStats(&stats);
        return stats.polygons;
    };
    state.counters["main_polygons"] = polygons(mainView);
    state.counters["small_polygons"] = polygons(smallview_DrawAll) / views;
    using Clock = std::chrono::steady_clock;
    Clock::duration mainTime{}, smallTime{};
    for (auto _ : state) {
        FrameCount++;
        Clock::time_point t0 = Clock::now();
        mainView();
        Clock::time_point t1 = Clock::now();
        smallview_DrawAll();
        smallTime += Clock::now() - t1;
        mainTime += t1 - t0;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["main_us"] = std::chrono::duration<double, std::micro>(mainTime).count() / n;
    state.counters["small_us"] = std::chrono::duration<double, std::micro>(smallTime).count() / n / views;
    state.counters["per_view"] = std::chrono::duration<double>(smallTime).count() /
                                 std::chrono::duration<double>(mainTime).count() / views;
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
BENCHMARK(BM_SmallViewAgainstMainView)->ArgName("small_views")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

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

namespace {
// One room, 400 × 300 × 400, whose far wall (z = 400) is a grid of n × n quads of texture 1 (its other
// sides texture 0), every face on one grey lightmap; the grid's quads are special faces of one light when
// lit is set, and glowing faces when glow is set.
h3writers::LevelDesc GridRoom(int n, bool lit, bool glow) {
    h3writers::LevelDesc d;
    d.texture_names = {"Grid wall", "Grid tile"};
    d.door_names = {"Sliding door"};
    h3writers::LevelRoom r;
    r.name = "Grid";
    const float W = 400, H = 300, D = 400;
    auto vertex = [&r](Vector3 p) {
        r.verts.push_back(p);
        return static_cast<int16_t>(r.verts.size() - 1);
    };
    auto quad = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 e, int texture) {
        h3writers::LevelFace f;
        // Given counter-clockwise from inside; stored the other way round, so that the normal faces in.
        for (Vector3 p : {e, c, b, a})
            f.verts.push_back(vertex(p));
        for (int k = 0; k < 4; k++) {
            h3writers::LevelCorner c0;
            c0.u = static_cast<float>(k == 1 || k == 2);
            c0.v = static_cast<float>(k >= 2);
            c0.lm_u = c0.u * 8 / 128;
            c0.lm_v = c0.v * 8 / 128;
            f.corners.push_back(c0);
        }
        f.texture = texture;
        f.flags = 0x1;
        f.lightmap = 0;
        r.faces.push_back(f);
        return static_cast<int>(r.faces.size() - 1);
    };
    quad({0, 0, 0}, {0, H, 0}, {W, H, 0}, {W, 0, 0}, 0);
    quad({0, 0, 0}, {0, 0, D}, {0, H, D}, {0, H, 0}, 0);
    quad({W, 0, 0}, {W, H, 0}, {W, H, D}, {W, 0, D}, 0);
    quad({0, 0, 0}, {W, 0, 0}, {W, 0, D}, {0, 0, D}, 0);
    quad({0, H, 0}, {0, H, D}, {W, H, D}, {W, H, 0}, 0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            float x0 = W * i / n, x1 = W * (i + 1) / n, y0 = H * j / n, y1 = H * (j + 1) / n;
            int f = quad({x0, y0, D}, {x1, y0, D}, {x1, y1, D}, {x0, y1, D}, 1);
            h3writers::LevelFace &face = r.faces[static_cast<size_t>(f)];
            if (lit) {
                face.special = true;
                face.special_face.points.push_back({W / 2, H / 2, D / 2});
                face.special_face.colours.push_back(0x7FFF);
            }
            if (glow) face.flags |= 0x4;
        }
    r.centre = {W / 2, H / 2, D / 2};
    d.rooms.push_back(r);
    h3writers::LevelLightmapPage page;
    page.w = page.h = 128;
    page.texels.assign(128 * 128, 0x8000 | 20 << 10 | 20 << 5 | 20);
    d.lightmap_pages.push_back(page);
    h3writers::LevelLightmapRecord rec;
    rec.w = rec.h = 8;
    d.lightmap_records.push_back(rec);
    return d;
}

const Vector3 GridEye{200, 150, 20};
const Matrix3 GridLook{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
} // namespace

// A highlight's power from the 4,096-step table, and from powf, over 1,024 values a turn.
static void BM_SpecularPowerTable(benchmark::State &state) {
    mem_StartHeap();
    exit_Reset();
    lighting_Init();
    std::vector<float> cs(1024);
    for (size_t i = 0; i < cs.size(); i++)
        cs[i] = static_cast<float>(i) / 1023.0f;
    for (auto _ : state) {
        float sum = 0;
        for (float c : cs)
            sum += LightPow6Table[static_cast<int>(c * 4095)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    exit_RunHandlers();
    exit_Reset();
}
BENCHMARK(BM_SpecularPowerTable);

static void BM_SpecularPowf(benchmark::State &state) {
    std::vector<float> cs(1024);
    for (size_t i = 0; i < cs.size(); i++)
        cs[i] = static_cast<float>(i) / 1023.0f;
    for (auto _ : state) {
        float sum = 0;
        for (float c : cs)
            sum += std::pow(c, 6.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_SpecularPowf);

// A full queue of 2,500 shiny faces of one light drawn into a hardware back end (not OpenGL) that draws
// nothing.
static void BM_Specular2500Faces(benchmark::State &state) {
    if (!LoadLevel(GridRoom(50, true, false))) return state.SkipWithError("the level was refused");
    lighting_Init();
    renderer_Reset();
    renderer_SetBackend(DRIVER_DIRECT3D, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_DIRECT3D, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    int tile = Rooms[0].faces[5].texture;
    BitmapHandle shiny = bitmap_Create(32, 32, 0);
    Bitmaps[shiny].format = PIXFMT_4444;
    GameTextures[tile].image = shiny;
    GameTextures[tile].flags = 0x4;
    FrameCount++;
    xform_BeginView(&GridEye, &GridLook, DEFAULT_RENDER_ZOOM);
    render_BuildVisibleRooms(0);
    Room *room = &Rooms[0];
    for (auto _ : state) {
        for (int f = 5; f < room->face_count; f++)
            render_QueueSpecularFace(room, f);
        render_DrawRoomQueues(room);
    }
    state.counters["faces"] = room->face_count - 5;
    StopLevel();
}
BENCHMARK(BM_Specular2500Faces)->Unit(benchmark::kMicrosecond);

// The world view of a room whose back wall is a mirror, with mirrors on and off.
static void BM_MirrorRoomFrame(benchmark::State &state) {
    h3writers::LevelDesc desc = GridRoom(4, false, false);
    desc.rooms[0].mirror_face = 0;
    desc.rooms[0].faces[0].texture = 1;
    if (!LoadLevel(desc)) return state.SkipWithError("the level was refused");
    StartNull();
    int glass = Rooms[0].faces[0].texture;
    GameTextures[glass].flags = 0x400000;
    GameTextures[glass].alpha = 0.5f;
    RenderDetail.mirrorSurfaces = static_cast<uint8_t>(state.range(0));
    const Vector3 eye{200, 150, 300};
    const Matrix3 back{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (auto _ : state) {
        FrameCount++;
        xform_BeginView(&eye, &back, DEFAULT_RENDER_ZOOM);
        postrender_Reset();
        render_DrawMineFromRoom(0, true, false);
        postrender_Draw(0);
    }
    state.counters["reflected_rooms"] = MirrorRoomListCount;
    RenderDetail.mirrorSurfaces = 1;
    StopLevel();
}
BENCHMARK(BM_MirrorRoomFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame of the room's far wall of 100 glowing faces: each candidate's cast and record, with the frame
// with coronas off beside it.
static void BM_Collect100Glows(benchmark::State &state) {
    if (!LoadLevel(GridRoom(10, false, true))) return state.SkipWithError("the level was refused");
    StartNull();
    int tile = Rooms[0].faces[5].texture;
    GameTextures[tile].flags |= 0x80000; // a light
    GameTextures[tile].r = GameTextures[tile].g = GameTextures[tile].b = 1;
    RenderDetail.coronas = static_cast<uint8_t>(state.range(0));
    RenderingMainView = true;
    render_ResetGlows();
    for (auto _ : state) {
        FrameCount++;
        render_BeginGlowFrame();
        xform_BeginView(&GridEye, &GridLook, DEFAULT_RENDER_ZOOM);
        postrender_Reset();
        render_DrawMineFromRoom(0, true, false);
    }
    state.counters["glows"] = FaceGlowCount;
    RenderingMainView = false;
    RenderDetail.coronas = 1;
    render_ResetGlows();
    StopLevel();
}
BENCHMARK(BM_Collect100Glows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
