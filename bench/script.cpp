// Script events reach every scripted object each frame, and the timers tick each frame: both are in the
// frame's inner loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/cfile/cfile.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "platform/modules.h"
#include "probe.h"

namespace {
// The probe as the level module, the game-type module and the robot's own module, and a robot bound to
// all four of its links.
struct ProbeWorld {
    DllHandle game{};
    ObjectHandle robot = OBJECT_HANDLE_NONE;

    // Order matters here: the robot's type names its module before the script system starts, and
    // the level and game modules are opened before the robot's script is attached, so that all
    // four links find something to bind to.
    ProbeWorld() {
        mem_StartHeap();
        object_InitTable();
        plat_SetProgramDirectory(H3_SCRIPT_PROBE_DIR);
        objinfo_InitTable();
        int def = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        std::snprintf(Object_info[def].name, sizeof Object_info[def].name, "Sentry");
        std::snprintf(Object_info[def].module_name, sizeof Object_info[def].module_name, "scriptprobe");
        talvor_StartUp();
        dll_Open(&game, H3_SCRIPT_PROBE_DIR "/scripts/scriptprobe.so", 0);
        auto scenario = reinterpret_cast<ProbeScenarioFn>(dll_LookupSymbol(&game, "probe_Scenario", 255));
        int slot = object_AllocSlot();
        Object &obj = Objects[slot];
        Vector3 pos{};
        // The slot's handle is stepped on as the record is set up, so robot is read from the
        // object afterwards. The second probe step below needs that value.
        object_InitRecord(&obj, OBJ_ROBOT, def, obj.handle + OBJECT_HANDLE_STEP, &pos, 0, OBJECT_HANDLE_NONE);
        robot = obj.handle;
        ProbeStep steps[] = {{PROBE_ON_GOID, -1, 0, 0, 0, 3, 0, const_cast<char *>("Sentry")},
                             {PROBE_ON_CUSTOM, -1, 0, robot, 0, 5, 0, nullptr}};
        if (scenario) scenario(steps, 2);
        talvor_AdoptGameDll(&game, "anarchy");
        talvor_OpenLevelScriptDll("scriptprobe.dll");
        talvor_AttachObjectScript(&obj);
        // The log is full after a few thousand events; the calls go on just the same.
    }
    // Takes things down in reverse: the robot's script is detached while its module is still
    // loaded, and the library handle is closed after the modules are freed.
    ~ProbeWorld() {
        talvor_DetachObjectScript(object_FromHandle(robot));
        talvor_FreeAllModules();
        dll_Close(&game);
        plat_SetProgramDirectory(nullptr);
    }
};

void ObjectEventThroughFourLinks(benchmark::State &state) {
    ProbeWorld world;
    int links = 0;
    // Counts the links that have an instance. A robot that is gone or has no scripts leaves the
    // count at 0, and the benchmark is skipped, since fewer links would give a time that looks too
    // good.
    if (Object *obj = object_FromHandle(world.robot); obj && obj->scripts)
        for (const ScriptLink &link : obj->scripts->link)
            links += link.instance != nullptr;
    if (links != 4) state.SkipWithError("the robot is not bound to four scripts");
    ScriptEventData data{};
    for (auto _ : state)
        benchmark::DoNotOptimize(talvor_RaiseObjectEvent(world.robot, EVT_INTERVAL, &data));
}
BENCHMARK(ObjectEventThroughFourLinks);

// A script reading an object's position through the table, as modules do every frame.
void PositionReadThroughTheTable(benchmark::State &state) {
    ProbeWorld world;
    auto access = reinterpret_cast<fn_AccessObject>(ScriptFunctionTable[SLOT_ACCESS_OBJECT]);
    // After SkipWithError the timed loop does not run its body, so the empty pointer is not
    // called.
    if (!access) state.SkipWithError("slot 61 is empty");
    H3Vector pos{};
    for (auto _ : state) {
        access(world.robot, 1, 3, &pos, 0);
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(PositionReadThroughTheTable);

void SixtyFourTimersTicked(benchmark::State &state) {
    talvor_ResetTimers();
    // The clock stays at 0 while the timers are set for 1.0e9, so the loop measures the walk over
    // a full table and not the work of timers that fire.
    GameClock = 0;
    ScriptTimerRequest request{TIMER_REQ_LEVEL | TIMER_REQ_REPEAT, 0, 1, -1, 0, 0, 1.0e9f};
    for (int i = 0; i < MAX_SCRIPT_TIMERS; i++)
        if (talvor_AddTimer(&request) < 0) state.SkipWithError("a timer was refused");
    for (auto _ : state) {
        talvor_TickTimers();
        // Makes the compiler treat memory as read here, so the writes of a tick cannot be dropped.
        benchmark::ClobberMemory();
    }
    talvor_ResetTimers();
}
BENCHMARK(SixtyFourTimersTicked);

// A saved game's script section with 64 timers, 100 blocks of 1 KiB and 10 pools.
struct FullState {
    std::string path =
        (std::filesystem::temp_directory_path() / ("h3scriptbench" + std::to_string(getpid()))).string();
    // The 100 blocks carry different numbers, 0 to 99, and come to 102,400 bytes. The pools differ
    // in both number and name, pool0 to pool9, so each is one of its own.
    FullState() {
        mem_StartHeap();
        object_InitTable();
        talvor_StartUp();
        ScriptTimerRequest request{TIMER_REQ_LEVEL | TIMER_REQ_REPEAT, 0, 1, -1, 0, 0, 1.0f};
        for (int i = 0; i < MAX_SCRIPT_TIMERS; i++)
            talvor_AddTimer(&request);
        for (int i = 0; i < 100; i++) {
            ScriptMemRequest block{MEM_OWNER_LEVEL, 0, i, 1024};
            talvor_NewMemBlock(&block);
        }
        for (int i = 0; i < 10; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "pool%d", i);
            talvor_SharedCreateBlock(256, i, name);
        }
    }
    ~FullState() {
        talvor_ResetTimers();
        talvor_FreeAllMemory();
        talvor_FreeSharedPools();
        std::filesystem::remove(path);
    }
};

void SaveBlockWritten(benchmark::State &state) {
    FullState world;
    CFILE *file = cfile_OpenFile(world.path.c_str(), "wb");
    for (auto _ : state) {
        // Back to the start each time, so that every pass writes over the last section and the
        // file does not grow.
        cfile_Seek(file, 0, 0);
        benchmark::DoNotOptimize(talvor_WriteSaveBlock(file));
    }
    cfile_CloseFile(file);
}
BENCHMARK(SaveBlockWritten)->Unit(benchmark::kMicrosecond);

void SaveBlockRead(benchmark::State &state) {
    FullState world;
    CFILE *out = cfile_OpenFile(world.path.c_str(), "wb");
    talvor_WriteSaveBlock(out);
    // Closing the file completes the section on disk before it is opened again for reading.
    cfile_CloseFile(out);
    CFILE *file = cfile_OpenFile(world.path.c_str(), "rb");
    for (auto _ : state) {
        // Emptying the timers and the script memory and rewinding the file are kept out of the
        // time. Each pass thus reads the same section into the same emptied state.
        state.PauseTiming();
        talvor_FreeAllMemory();
        talvor_ResetTimers();
        cfile_Seek(file, 0, 0);
        state.ResumeTiming();
        if (talvor_ReadSaveBlock(file) != 1) state.SkipWithError("the section did not read back");
    }
    cfile_CloseFile(file);
}
BENCHMARK(SaveBlockRead)->Unit(benchmark::kMicrosecond);
} // namespace
