// Visual effects and blasts run every frame over whole tables: the step over a full effect pool, effects that
// follow a model's vertices (posed once per object or once per effect), drawing a pool of billboards, and a
// blast over a full object table.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/viseffect.h"
#include "world/boa.h"
#include "world/room.h"
#include "writers/kofwriter.h"

#include "boxroom.h"

namespace {

// Two box rooms side by side, 100 units on a side, joined by a portal; recently drawn.
void MakeRooms() {
    room_Init();
    for (int index = 0; index < 2; index++) {
        MakeBoxRoom(index, 2, 100.0f);
        Room &r = Rooms[index];
        r.last_render_time = 0;
        // -1 marks an empty list; both heads must be set before effects and objects are linked
        // into the room.
        r.first_effect = -1;
        r.first_object = -1;
    }
    boa_RebuildRoomBoxes(1);
}

// A clutter object linked into a room, filled the way creation does.
int Place(int room, const Vector3 &pos) {
    // Returns the slot, or -1 when the table is full, which callers use to stop filling.
    int slot = object_AllocSlot();
    if (slot < 0) return -1;
    Object &obj = Objects[slot];
    // The new handle is one step on from the one the slot held, so a handle kept from the slot's
    // earlier object doesn't match this one.
    object_InitRecord(&obj, OBJ_CLUTTER, 0, obj.handle + OBJECT_HANDLE_STEP, &pos, 0, OBJECT_HANDLE_NONE);
    obj.size = 1;
    object_LinkToRoom(slot, room);
    return slot;
}

// The heap comes up before anything that allocates, and the rooms before the objects and effects
// placed in them. The destructor goes the other way: effects, objects, then the rooms they were
// linked to.
struct World {
    World() {
        mem_StartHeap();
        angle_InitTables();
        MakeRooms();
        object_InitSystem();
        viseffect_SetupPool();
        GameClock = 1.0f;
        FrameDuration = 0.0001f;
    }
    ~World() {
        viseffect_RemoveAll();
        object_RemoveAllAtExit();
        room_FreeAllRooms();
    }
};

} // namespace

// 5,000 live effects: half billboards counting down, half falling without collisions.
static void BM_MoveAll5000(benchmark::State &state) {
    World world;
    for (int i = 0; i < MAX_VIS_EFFECTS; i++) {
        Vector3 at{50, 50, 50};
        int e = viseffect_New(1, i % 8, 0, &at);
        VisEffect &v = VisEffects[e];
        // A lifetime this long against frames of 0.0001 keeps effects from expiring, so the pool
        // stays full for the whole run.
        v.life_left = v.lifetime = 1e9f;
        // Odd indices become the falling half, with collisions off so that the step doesn't
        // include casts through the rooms; even ones keep the movement viseffect_New gave them.
        if (i % 2) {
            v.movement = VMT_PHYSICS;
            v.phys_flags = PHYS_GRAVITY | PHYS_NO_COLLISIONS;
            v.velocity = Vector3{1, 2, 3};
        }
    }
    for (auto _ : state)
        viseffect_MoveAll();
    state.SetItemsProcessed(state.iterations() * MAX_VIS_EFFECTS);
}
BENCHMARK(BM_MoveAll5000)->Unit(benchmark::kMicrosecond);

// 200 arcs on the vertices of one object: posed once for all (the cache), or once for each.
static void BM_AttachedEffects200(benchmark::State &state) {
    World world;
    std::string dir = (std::filesystem::temp_directory_path() / "h3bench_effects").string();
    std::filesystem::create_directories(dir);
    cfile_ClearSearchDirs();
    cfile_AddSearchDir(dir.c_str(), nullptr);
    gametexture_Init();
    polymodel_ClearAll();
    h3writers::KofModel hull;
    // Three subobjects: a root box and two small ones hung on it, 5 units to either side, so
    // posing the model has a hierarchy to work through.
    hull.subobjects.resize(3);
    h3writers::KofAddBox(hull.subobjects[0], {-4, -2, -3}, {4, 6, 9}, -1);
    for (int i = 1; i < 3; i++) {
        hull.subobjects[i].parent = 0;
        hull.subobjects[i].offset = Vector3{i == 1 ? -5.0f : 5.0f, 0, 0};
        h3writers::KofAddBox(hull.subobjects[i], {-1, -1, -1}, {1, 1, 1}, -1);
    }
    // The model goes through a real file because polymodel_LoadByName finds it by name, in the one
    // search directory set above.
    std::vector<uint8_t> bytes = h3writers::WriteKof(hull);
    std::ofstream(std::filesystem::path(dir) / "hull.kof", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int model = polymodel_LoadByName("hull.kof", 0);
    Vector3 at{50, 50, 50};
    int slot = Place(0, at);
    if (slot < 0 || model < 0) {
        state.SkipWithError("no object or model");
        return;
    }
    Object &obj = Objects[slot];
    object_SetModel(&obj, model, -1);
    std::vector<int> arcs;
    for (int i = 0; i < 200; i++) {
        int e = viseffect_New(1, VIS_JAGGED_LINE, 0, &at);
        VisEffect &v = VisEffects[e];
        v.life_left = v.lifetime = 1e9f;
        v.flags |= VF_ATTACHED;
        v.attach_handle = obj.handle;
        // The arcs are spread over the three subobjects and over vertices 0 to 7. Arc 7 sits on
        // subobject 1 between vertices 7 and 2; a shift of 3 modulo 8 never gives the same vertex
        // twice.
        v.attach_subobj = static_cast<uint8_t>(i % 3);
        v.attach_point = static_cast<uint16_t>(i % 8);
        v.attach_point2 = static_cast<uint16_t>((i + 3) % 8);
        arcs.push_back(e);
    }
    const bool cached = state.range(0) != 0;
    for (auto _ : state) {
        // -1 empties the object's cache, as a new frame would. In the cached run the first arc
        // poses the model and the other 199 reuse it; the uncached run empties it before each arc
        // and so poses 200 times.
        obj.attach_effect_cache = -1;
        for (int e : arcs) {
            if (!cached) obj.attach_effect_cache = -1;
            viseffect_Move(e);
        }
    }
    state.SetLabel(cached ? "posed once" : "posed for each");
    // Effects go before the object they are attached to, and the object before its model; World's
    // destructor then clears what is left.
    viseffect_RemoveAll();
    object_Remove(slot);
    polymodel_FreeAllAtExit();
    gametexture_FreeAllAtExit();
    cfile_ClearSearchDirs();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AttachedEffects200)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// 5,000 billboards drawn into a back end that draws nothing.
static void BM_DrawOne5000Billboards(benchmark::State &state) {
    World world;
    bitmap_InitLibrary();
    // Must stay alive while the renderer points to it; renderer_Reset at the end runs before it
    // leaves scope.
    RenderBackend nothing;
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &nothing);
    RendererSettings s{};
    s.width = 640;
    s.height = 480;
    s.bitDepth = 16;
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    Matrix3 m;
    mat_SetIdentity(&m);
    Vector3 eye{50, 50, 1};
    xform_BeginView(&eye, &m, 1.0f);
    for (int i = 0; i < MAX_VIS_EFFECTS; i++) {
        // A grid 80 wide, 59 units in front of the eye and inside room 0: effect 4999 has column
        // 39 and row 62, so it lands at x 49, y 72.
        Vector3 at{10.0f + static_cast<float>(i % 80), 10.0f + static_cast<float>((i / 80) % 80), 60};
        viseffect_New(1, VIS_FLASH, 0, &at);
    }
    for (auto _ : state)
        for (int i = 0; i < MAX_VIS_EFFECTS; i++)
            viseffect_DrawOne(i);
    state.SetItemsProcessed(state.iterations() * MAX_VIS_EFFECTS);
    renderer_Reset();
    bitmap_CloseLibrary();
}
BENCHMARK(BM_DrawOne5000Billboards)->Unit(benchmark::kMicrosecond);

// A blast over a full table of 1,500 objects: none in its reach, or 100 of them.
static void BM_ApplyBlast1500(benchmark::State &state) {
    World world;
    const int inRange = static_cast<int>(state.range(0));
    int source = -1;
    for (int i = 0; i < MAX_OBJECTS; i++) {
        bool near = i < inRange;
        // The near ones form a 10 by 10 grid from 45 to 54 in x and y: object 37 is at x 52, y 48.
        // The rest share one point in the other room.
        Vector3 at = near ? Vector3{50.0f + (i % 10) - 5, 50.0f + (i / 10) - 5, 50} : Vector3{150, 50, 50};
        int slot = Place(near ? 0 : 1, at);
        if (slot < 0) break;
        // Ends up as the last object placed, which is a far one in both runs, so using it as the
        // source takes none of the 100 targets away.
        source = slot;
    }
    if (source < 0) {
        state.SkipWithError("no objects");
        return;
    }
    Object &src = Objects[source];
    src.pos = Vector3{50, 50, 45};
    // Moves the source into room 0, 5 units from the grid's plane. The farthest grid object is
    // then about 8.7 away, within the impact size of 20, while the far ones are 100 away.
    object_MoveTo(&src, &src.pos, 0, nullptr);
    src.impact_size = 20;
    src.impact_time = 0;
    // With zero force and damage the blast has no push or harm to hand out, so repeated iterations
    // keep meeting the same scene.
    src.impact_force = 0;
    src.impact_generic_damage = 0;
    for (auto _ : state)
        fireball_ApplyBlast(&src, -1, 1.0f);
}
BENCHMARK(BM_ApplyBlast1500)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
