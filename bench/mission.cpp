// Starting the sample mission's first level from its archive: the description's parse, the archive's
// mount with its addon table, and the level's read with its goal texts; then the same from the parse to
// the end of the level's first frame, on the main tables of the sample data set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "content/content.h"
#include "content/missions.h"
#include "content/samplegame.h"
#include "core/cfile/cfile.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "core/testrenderer.h"
#include "mission/talvor.h"
#include "writers/tablewriter.h"
#include "game/init.h"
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

static void BM_SampleMissionToFirstFrame(benchmark::State &state) {
    namespace fs = std::filesystem;
    mem_StartHeap();
    // A screen that only takes note of what is drawn, as the start-up tests run on.
    UseRecordingRenderer();
    fs::path dir = fs::temp_directory_path() / ("h3benchframe" + std::to_string(getpid()));
    fs::create_directories(dir / "missions");
    for (const h3content::Item &item : h3content::content_Manifest())
        if (item.place == h3content::Place::H3Hog)
            h3writers::table_Write((dir / item.name).string(), item.build());
    std::vector<uint8_t> archive = h3content::content_SampleMission();
    std::ofstream(dir / "missions" / "sample.mn3", std::ios::binary)
        .write(reinterpret_cast<const char *>(archive.data()), static_cast<std::streamsize>(archive.size()));
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
    cfile_AddSearchDir(dir.c_str(), nullptr);
    std::string error;
    if (!h3content::content_StartSampleGame(&error)) state.SkipWithError(error.c_str());
    // An installed data set, not one written a moment ago: the file layer lists a directory changed in
    // the last two seconds again on every lookup, as its changes could hide behind a coarse time stamp.
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
        if (e.is_directory())
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::minutes(1));
    fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    for (auto _ : state) {
        if (!error.empty()) break;
        UseRecordingRenderer();
        if (!mission_ParseMsn("sample.mn3")) {
            state.SkipWithError("the sample mission did not read");
            break;
        }
        gameseq_SetLevel(1);
        if (!gameseq_LoadLevel()) {
            state.SkipWithError("level 1 did not load");
            break;
        }
        gameseq_StartLevel();
        game_RunFrame();
        state.PauseTiming();
        gameseq_CleanUpLevel();
        talvor_FreeAllModules();
        mission_Clear();
        room_FreeAllRooms();
        object_InitTable();
        manage_UnloadAddonTables();
        state.ResumeTiming();
    }
    talvor_FreeAllModules();
    talvor_DeleteUnpackedDlls(false);
    mission_Clear();
    cfile_ClearSearchDirs();
    BaseDirectory[0] = 0;
    fs::remove_all(dir);
}
BENCHMARK(BM_SampleMissionToFirstFrame)->Unit(benchmark::kMillisecond);
