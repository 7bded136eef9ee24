// One automap frame of the 400-room maze with every room entered, into a back end that draws nothing:
// the rooms listed, their boxes tested and their faces coloured and clipped, against 8 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "frontend/telcom/automap.h"
#include "frontend/telcom/telcom.h"
#include "game/gameshell.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "worldsetup.h"
#include "writers/levelwriter.h"

namespace {

// At namespace scope, so the address given to the renderer outlives each run of the benchmark.
RenderBackend NullBackend;

bool LoadMaze() {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; the flag keeps the maze from being read each time. It is set only on
    // success, so a refused level is tried again with the whole setup.
    static bool loaded = false;
    if (loaded) return true;
    mem_StartHeap();
    exit_Reset();
    angle_InitTables();
    bitmap_InitLibrary();
    bench_StartWorldTables();
    loaded = bench_ReadLevel(h3writers::level_Write(h3writers::level_Maze(400, 400)), "automapbench");
    return loaded;
}

} // namespace

static void BM_AutomapFrame(benchmark::State &state) {
    if (!LoadMaze()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    GameModeFlags = GM_NORMAL;
    Telcom.monitors[0] = {16, 384, 40, 600};
    int slot = object_AllocSlot();
    // A reference into the object table: assigning a blank Object to it, here and at the end,
    // clears the slot itself.
    Object &ship = Objects[slot];
    ship = Object{};
    ship.type = OBJ_PLAYER;
    ship.room = 0;
    // The middle of room 0's box, halfway between its corners on each axis, so the ship is inside
    // the room it names.
    ship.pos =
        Vector3{(Rooms[0].box_min.x + Rooms[0].box_max.x) / 2, (Rooms[0].box_min.y + Rooms[0].box_max.y) / 2,
                (Rooms[0].box_min.z + Rooms[0].box_max.z) / 2};
    mat_SetIdentity(&ship.orient);
    PlayerObject = &ship;
    Players[LocalPlayer].object_index = static_cast<int16_t>(slot);
    // memset puts the value in every byte of the table, which marks all rooms as entered before
    // the detail is computed.
    std::memset(AutomapRooms, AUTOMAP_VISITED, sizeof AutomapRooms);
    automap_AllocPoints();
    automap_ComputeRoomDetail();
    automap_ResetView();
    for (auto _ : state)
        automap_DrawScreen();
    // Read before automap_Reset, to show how many rooms the timing covers.
    state.counters["rooms"] = AutomapListedCount;
    automap_Reset();
    // The global pointer and the player's index are dropped before the slot is freed, so neither
    // is left naming a freed object.
    PlayerObject = nullptr;
    Players[LocalPlayer].object_index = -1;
    ship = Object{};
    object_FreeSlot(slot);
    renderer_Reset();
}
BENCHMARK(BM_AutomapFrame)->Unit(benchmark::kMicrosecond);
