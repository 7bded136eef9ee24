// Guns are placed in the world several times a frame per firing or aiming object (a tracking turret
// needs three a frame): posing only the gun's chain must stay far below posing the whole model.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "objects/object.h"
#include "robots/battery.h"
#include "writers/kofwriter.h"

namespace {

using namespace h3writers;

// 30 sub-objects in branches five deep, each turning and sliding; the gun sits on the third of the first
// branch.
KofModel Model() {
    KofModel m;
    m.version = 1908;
    for (int i = 0; i < MAX_SUBOBJECTS; i++) {
        KofSubobject s;
        s.parent = i % 5 == 0 ? (i == 0 ? -1 : 0) : i - 1;
        s.offset = {1, 0.5f, 0};
        KofAddBox(s, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
        s.rotKeys = {{0, {0, 1, 0}, 0}, {0, {1, 0, 0}, 8000}, {0, {0, 0, 1}, 8000}};
        s.posKeys = {{0, {0, 0, 0}}, {0, {0, 1, 0}}, {0, {0, 0, 0}}};
        m.subobjects.push_back(s);
    }
    m.guns = {{2, {0, 0, 0.5f}, {0, 0, 1}}};
    return m;
}

struct Scene {
    std::filesystem::path dir;
    int slot = -1;
    Object *obj = &Objects[0];
    Scene() {
        mem_StartHeap();
        exit_Reset();
        angle_InitTables();
        polymodel_ClearAll();
        dir = std::filesystem::temp_directory_path() / ("h3benchweapons" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        cfile_ClearSearchDirs();
        cfile_AddSearchDir(dir.c_str(), nullptr);
        std::vector<uint8_t> bytes = WriteKof(Model());
        std::ofstream(dir / "gun.kof", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        slot = polymodel_LoadByName("gun.kof", 0);
        *obj = Object{};
        obj->type = OBJ_CLUTTER;
        obj->flags = OF_POLYGON_MODEL;
        obj->render_type = RT_POLYOBJ;
        obj->rend.pm.model_num = static_cast<int16_t>(slot);
        mat_SetIdentity(&obj->orient);
    }
    ~Scene() {
        *obj = Object{};
        polymodel_ClearAll();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        exit_Reset();
    }
};

} // namespace

static void BM_GunPointWorld(benchmark::State &state) {
    Scene scene;
    PolyModel *pm = polymodel_Access(scene.slot);
    float f = 0;
    Vector3 pos, normal;
    for (auto _ : state) {
        f = f >= pm->frame_count ? 0 : f + 0.01f;
        scene.obj->rend.pm.anim_frame = f;
        benchmark::DoNotOptimize(weapon_GunPointWorld(&pos, &normal, scene.obj, 0));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_GunPointWorld)->Unit(benchmark::kNanosecond);

// The same point with the whole model posed, for comparison.
static void BM_GunPointWholePose(benchmark::State &state) {
    Scene scene;
    PolyModel *pm = polymodel_Access(scene.slot);
    float values[MAX_SUBOBJECTS];
    float f = 0;
    Vector3 pos;
    for (auto _ : state) {
        f = f >= pm->frame_count ? 0 : f + 0.01f;
        scene.obj->rend.pm.anim_frame = f;
        polymodel_ObjectKeyValues(scene.obj, values);
        benchmark::DoNotOptimize(polymodel_SubobjPointToWorldKeyed(
            &pos, pm, &scene.obj->pos, &scene.obj->orient, 2, values, &pm->gun_slots[0].pnt, nullptr));
    }
}
BENCHMARK(BM_GunPointWholePose)->Unit(benchmark::kNanosecond);

// Shots in flight: the per-frame control of plain shots, a homing search over a full table, and the casts
// a constant-speed shot saves by casting its whole flight once.
#include "game/gameframe.h"
#include "robots/launch.h"
#include "robots/weaponflight.h"
#include "world/fvi.h"

namespace {
struct Flight {
    Flight() {
        mem_StartHeap();
        for (Object &o : Objects)
            o = Object{};
        for (WeaponDef &w : Weapons)
            w = WeaponDef{};
        Weapons[0].used = 1;
        Weapons[0].life_time = 2;
        Weapons[0].homing_fov = 0.5f;
        GameClock = 10;
        FrameDuration = 0.02f;
    }
    ~Flight() {
        for (Object &o : Objects)
            o = Object{};
        for (WeaponDef &w : Weapons)
            w = WeaponDef{};
        ObjectHighest = -1;
        GameClock = 0;
    }
    static Object &Make(int slot, uint8_t type, Vector3 pos) {
        Object &o = Objects[slot];
        o = Object{};
        o.type = type;
        o.handle = slot + 2048;
        o.pos = pos;
        o.room = -1;
        mat_SetIdentity(&o.orient);
        if (slot > ObjectHighest) ObjectHighest = slot;
        return o;
    }
};
} // namespace

static void BM_FrameEffects500Shots(benchmark::State &state) {
    Flight f;
    for (int i = 0; i < 500; i++) {
        Object &w = Flight::Make(i, OBJ_WEAPON, {float(i), 0, 0});
        w.phys.flags = PHYS_FIXED_VELOCITY;
        w.phys.velocity = {0, 0, 100};
    }
    for (auto _ : state)
        for (int i = 0; i < 500; i++)
            weapon_FrameEffects(&Objects[i]);
}
BENCHMARK(BM_FrameEffects500Shots)->Unit(benchmark::kMicrosecond);

// Every room is visible until the route tables keep the stored visibility, so the whole table is examined:
// 1,499 powerups, none a candidate; then 100 robots ahead in the cone, each line-tested.
static void BM_HomingSearch(benchmark::State &state) {
    Flight f;
    Object &w = Flight::Make(0, OBJ_WEAPON, {0, 0, 0});
    int robots = static_cast<int>(state.range(0));
    for (int i = 1; i < MAX_OBJECTS; i++) {
        Object &o = Flight::Make(i, i <= robots ? OBJ_ROBOT : OBJ_POWERUP, {float(i % 50), 0, 100.0f + i});
        o.control_type = CT_AI;
    }
    Object &player = Flight::Make(1499, OBJ_PLAYER, {0, 0, -10});
    w.parent_handle = player.handle;
    int casts = 0;
    for (auto _ : state) {
        weapon_SetShotTarget(&w, OBJECT_HANDLE_NONE);
        weapon_SetLastTargetCheck(&w, 0);
        int before = CastCount;
        benchmark::DoNotOptimize(weapon_FindHomingTarget(&w));
        casts = CastCount - before;
    }
    state.counters["casts"] = casts;
}
BENCHMARK(BM_HomingSearch)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
