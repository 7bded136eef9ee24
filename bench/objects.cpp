// The object table is in every inner loop: handle lookups, slots taken and given back as shots and
// debris come and go, and moves across rooms.
#include <benchmark/benchmark.h>

#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "graphics/3d/xform.h"
#include "objects/object.h"
#include "objects/object_lighting.h"
#include "objects/objinit.h"
#include "robots/weapon.h"
#include "view/render.h"
#include "world/room.h"

namespace {
// A row of 8 box rooms and a full table of objects, spread over them.
struct FullTable {
    ObjectHandle handles[MAX_OBJECTS];

    FullTable() {
        mem_StartHeap();
        room_Init();
        for (int r = 0; r < 8; r++) {
            Rooms[r].used = 1;
            Rooms[r].box_min = Vector3{r * 100.0f, 0, 0};
            Rooms[r].box_max = Vector3{r * 100.0f + 100, 100, 100};
        }
        highest_room = 7;
        object_InitTable();
        for (Room &room : Rooms)
            room.first_object = -1;
        for (int i = 0; i < MAX_OBJECTS; i++) {
            int slot = object_AllocSlot();
            Object &obj = Objects[slot];
            Vector3 pos{(i % 8) * 100.0f + 50, 50, 50};
            object_InitRecord(&obj, OBJ_CLUTTER, 0, obj.handle + OBJECT_HANDLE_STEP, &pos, 0,
                              OBJECT_HANDLE_NONE);
            obj.size = 2;
            object_LinkToRoom(slot, i % 8);
            handles[i] = obj.handle;
        }
    }
    ~FullTable() {
        for (int i = 0; i < MAX_OBJECTS; i++)
            object_Remove(i);
        room_Init();
    }
};
} // namespace

static void BM_FromHandle1500Live(benchmark::State &state) {
    FullTable table;
    for (auto _ : state) {
        for (ObjectHandle h : table.handles)
            benchmark::DoNotOptimize(object_FromHandle(h));
    }
    state.SetItemsProcessed(state.iterations() * MAX_OBJECTS);
}
BENCHMARK(BM_FromHandle1500Live);

static void BM_AllocAndFreeEverySlot(benchmark::State &state) {
    mem_StartHeap();
    object_InitTable();
    for (auto _ : state) {
        for (int i = 0; i < MAX_OBJECTS; i++) {
            int slot = object_AllocSlot();
            // A live type, so the next allocations see a filling table; never one that reclaiming marks.
            Objects[slot].type = OBJ_CLUTTER;
        }
        for (int i = MAX_OBJECTS - 1; i >= 0; i--) {
            Objects[i].type = OBJ_NONE;
            object_FreeSlot(i);
        }
    }
}
BENCHMARK(BM_AllocAndFreeEverySlot)->Unit(benchmark::kMicrosecond);

static void BM_MoveAcrossRooms1500(benchmark::State &state) {
    FullTable table;
    int step = 1;
    for (auto _ : state) {
        for (int i = 0; i < MAX_OBJECTS; i++) {
            Object &obj = Objects[i];
            int room = (obj.room + step) % 8;
            Vector3 pos{room * 100.0f + 50, 50, 50};
            object_MoveTo(&obj, &pos, room, nullptr);
        }
        step = step % 7 + 1;
    }
}
BENCHMARK(BM_MoveAcrossRooms1500)->Unit(benchmark::kMicrosecond);

// One explosion: 10 pieces of debris and 20 face fragments made, then removed.
static void BM_ExplosionPiecesCreateAndRemove(benchmark::State &state) {
    FullTable table;
    for (int i = 0; i < MAX_OBJECTS; i++)
        object_Remove(i);
    Vector3 pos{150, 50, 50};
    int slots[30];
    for (auto _ : state) {
        for (int i = 0; i < 30; i++)
            slots[i] =
                object_New(i < 10 ? OBJ_DEBRIS : OBJ_FRAGMENT, 0, 1, &pos, nullptr, OBJECT_HANDLE_NONE);
        for (int slot : slots)
            object_Remove(slot);
    }
}
BENCHMARK(BM_ExplosionPiecesCreateAndRemove)->Unit(benchmark::kMicrosecond);

// Every object lit, none of them in view: the light of each is dropped at its visibility test, before any
// lighting work.
static void BM_CastLight1500LitNoneInView(benchmark::State &state) {
    FullTable table;
    RenderDetail.dynamicLighting = 1;
    for (int i = 0; i < MAX_OBJECTS; i++) {
        Object &obj = Objects[i];
        obj.render_type = RT_POLYOBJ;
        obj.flags &= ~OF_DRAWN;
        object_CopyCustomLight(&obj);
        *obj.light = LightInfo{};
        obj.light->flags = LF_PULSE;
        obj.light->light_distance = 20;
        obj.light->time_interval = 1;
        obj.light->red_light1 = 1;
    }
    // The eye looks away from every room, along -z from in front of them.
    Vector3 eye{400, 50, -10};
    Matrix3 away{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    xform_BeginView(&eye, &away, 0.726f);
    FrameCount++;
    static int lit;
    lit = 0;
    object_LightSink = [](const Vector3 *, int, float, float, float, float, const Vector3 *, float) {
        lit++;
    };
    for (auto _ : state) {
        for (int i = 0; i < MAX_OBJECTS; i++)
            object_CastLight(&Objects[i]);
    }
    object_LightSink = object_LightToWorld;
    // 0 when the view test dropped them all.
    state.counters["cast"] = lit;
    state.SetItemsProcessed(state.iterations() * MAX_OBJECTS);
}
BENCHMARK(BM_CastLight1500LitNoneInView)->Unit(benchmark::kMicrosecond);
