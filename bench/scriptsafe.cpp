// The script-safe gate on a server: a replicated room action, message 94 built and read back per row, and
// the level goals' frame check.
#include <benchmark/benchmark.h>

#include <cstring>

#include "game/gameshell.h"
#include "core/mem/mem.h"
#include "mission/levelgoal.h"
#include "mission/scriptsafe.h"
#include "net/multi.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/room.h"

#include "boxroom.h"

namespace {

// A closed 10-unit box of its own, without portals.
void BoxRoom(int index) {
    MakeBoxRoom(index, 1, 10.0f);
}

// A server with one room, one object and one client whose messages go nowhere.
int Server() {
    mem_StartHeap();
    room_Init();
    object_InitSystem();
    BoxRoom(0);
    Vector3 centre{5, 5, 5};
    int slot = object_New(OBJ_VIEWER, 0, 0, &centre, nullptr, OBJECT_HANDLE_NONE);
    GameModeFlags = GM_NETWORK;
    NetIsClient = false;
    LocalPlayer = 0;
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    MultiReliableSink = [](int, const uint8_t *, int) {};
    return slot;
}

void Done() {
    MultiReliableSink = nullptr;
    NetPlayers[1] = NetPlayer{};
    GameModeFlags = 0;
    room_FreeAllRooms();
    object_InitTable();
}

} // namespace

static void BM_ReplicatedRoomAction(benchmark::State &state) {
    Server();
    ScriptSafeRecord r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.room = 0;
    float wind = 0;
    for (auto _ : state) {
        r.wind[0] = wind += 1;
        scriptsafe_Perform(1, &r);
    }
    benchmark::DoNotOptimize(Rooms[0].wind.x);
    Done();
}
BENCHMARK(BM_ReplicatedRoomAction)->Unit(benchmark::kMicrosecond);

// One row of message 94: built from a record, then read back into one. Rows with texts carry full ones.
static void BM_Message94EncodeDecode(benchmark::State &state) {
    int slot = Server();
    // Not a client: a slot number names the object in that slot, as at demo playback.
    GameModeFlags = 0;
    int code = static_cast<int>(state.range(0));
    ScriptSafeRecord r, back;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    if (slot < 0) state.SkipWithError("no object");
    r.object = r.other = Objects[slot < 0 ? 0 : slot].handle;
    r.type = OBJ_WEAPON; // the charges and items of 200-213 are mostly weapons
    r.slot = 1;
    r.item_type = -1;
    std::memset(r.message, 'm', sizeof r.message - 1);
    std::memset(r.message2, 'n', sizeof r.message2 - 1);
    std::memset(r.name, 'x', sizeof r.name - 1);
    uint8_t buffer[SCRIPTSAFE_MESSAGE_BYTES];
    for (auto _ : state) {
        int length = scriptsafe_EncodePerform(code, &r, buffer, sizeof buffer);
        int decoded = 0;
        if (!scriptsafe_DecodePerform(buffer, length, &decoded, &back)) state.SkipWithError("dropped");
        benchmark::DoNotOptimize(back);
    }
    Done();
}
BENCHMARK(BM_Message94EncodeDecode)
    ->Unit(benchmark::kMicrosecond)
    ->ArgsProduct({{0, 1, 2, 20, 33, 45, 64, 67, 103, 110, 150, 155, 158, 200, 206, 210, 251}});

// 32 enabled goals of 12 room items each, none complete: the frame walks them all.
static void BM_GoalBoardTick(benchmark::State &state) {
    mem_StartHeap();
    object_InitSystem();
    LevelGoals.ClearAll();
    for (int g = 0; g < MAX_LEVEL_GOALS; g++) {
        int i = LevelGoals.AddGoal(true);
        GoalEntry *goal = LevelGoals.Goal(i);
        goal->StateFlags(2, LGF_COMP_SCRIPT, true);
        goal->StateFlags(0, LGF_COMP_ENTER_ROOM, true);
        goal->OrderNumber(0, g % 4);
        goal->Importance(0, g % 3);
        for (int k = 0; k < MAX_GOAL_ITEMS; k++) {
            int item = goal->AddItem();
            uint8_t kind = LIT_ROOM;
            int32_t value = k;
            goal->ItemAccess(item, 0, &kind, &value, nullptr);
        }
    }
    for (auto _ : state)
        LevelGoals.Tick();
    benchmark::DoNotOptimize(LevelGoals.CurrentAt(0));
    LevelGoals.ClearAll();
    object_InitTable();
}
BENCHMARK(BM_GoalBoardTick)->Unit(benchmark::kMicrosecond);
