// Starting the sample mission's first level from its archive: the description's parse, the archive's
// mount with its addon table, and the level's read with its goal texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "content/missions.h"
#include "core/init.h"
#include "core/mem/mem.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/mission.h"
#include "objects/object.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "worldsetup.h"

static void BM_StartSampleMissionLevel1(benchmark::State &state) {
    namespace fs = std::filesystem;
    mem_StartHeap();
    bench_StartWorldTables();
    fs::path dir = fs::temp_directory_path() / ("h3benchmsn" + std::to_string(getpid()));
    fs::create_directories(dir / "missions");
    std::vector<uint8_t> archive = h3content::content_SampleMission();
    std::ofstream(dir / "missions" / "sample.mn3", std::ios::binary)
        .write(reinterpret_cast<const char *>(archive.data()), static_cast<std::streamsize>(archive.size()));
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
    mission_Setup();
    for (auto _ : state) {
        if (!mission_ParseMsn("sample.mn3") || !mission_StartLevelN(1)) {
            state.SkipWithError("the sample mission did not start");
            break;
        }
        state.PauseTiming();
        room_FreeAllRooms();
        mission_Clear();
        manage_UnloadAddonTables();
        state.ResumeTiming();
    }
    mission_Clear();
    fs::remove_all(dir);
}
BENCHMARK(BM_StartSampleMissionLevel1)->Unit(benchmark::kMillisecond);
