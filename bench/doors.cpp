// Doors advance every frame and casts look triggers up by face on every crossing.
#include <benchmark/benchmark.h>

#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/room.h"

#include "boxroom.h"
#include "world/trigger.h"

namespace {

// A closed 10-unit box of its own, without portals.
void BoxRoom(int index) {
    MakeBoxRoom(index, 1, 10.0f);
}

} // namespace

// 31 doors on their way: each frame advances all of them.
static void BM_AdvanceMovingDoors(benchmark::State &state) {
    mem_StartHeap();
    room_Init();
    object_InitSystem();
    door_ClearAll();
    int d = door_AllocSlot();
    // Slow enough that no door arrives while the benchmark runs.
    Doors[d].open_time = Doors[d].close_time = 1e9f;
    Doors[d].open_sound = Doors[d].close_sound = -1;
    Doors[d].model = -1;
    FrameDuration = 0.01f;
    moving_door_count = 0;
    for (int r = 0; r < MAX_MOVING_DOORS; r++) {
        BoxRoom(r);
        doorway_Create(r, d)->flags = 0;
        Vector3 centre{r * 10.0f + 5, 5, 5};
        int slot = object_New(OBJ_DOOR, d, r, &centre, nullptr, OBJECT_HANDLE_NONE);
        doorway_StartOpening(Objects[slot].handle);
    }
    if (moving_door_count != MAX_MOVING_DOORS) state.SkipWithError("the doors are not moving");
    for (auto _ : state) {
        doorway_AdvanceAll();
        benchmark::DoNotOptimize(Rooms[0].doorway->position);
    }
    room_FreeAllRooms();
    object_InitTable();
}
BENCHMARK(BM_AdvanceMovingDoors)->Unit(benchmark::kMicrosecond);

static void BM_TriggerFindByFace(benchmark::State &state) {
    trigger_Init();
    for (int i = 0; i < MAX_TRIGGERS; i++)
        Triggers[i] = FaceTrigger{"", i / 6, i % 6, 0, 1, -1, nullptr};
    trigger_count = MAX_TRIGGERS;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trigger_FindByFace(16, i % 6));
        i++;
    }
}
BENCHMARK(BM_TriggerFindByFace);
