// Reading a level, against reading its bytes raw: the sample mine and a synthetic level of 400 rooms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "content/levels.h"
#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "writers/levelwriter.h"
#include "worldsetup.h"

namespace {

// The process id leads the file name, so two runs at once don't write over each other's file.
// Within one process the same name gives the same path again, and the caller removes the file.
std::string Write(const char *name, const std::vector<uint8_t> &bytes) {
    std::string path = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before anyone opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void SetUpWorld() {
    mem_StartHeap();
    bench_StartWorldTables();
}

// World setup and the writing of the file stay outside the timed loop. The rooms are freed only
// after it, so from the second pass on each read starts with the previous level still loaded.
void Load(benchmark::State &state, const std::vector<uint8_t> &bytes) {
    SetUpWorld();
    std::string path = Write(".h3l", bytes);
    for (auto _ : state)
        if (!loadlevel_ReadLevelFile(path.c_str())) state.SkipWithError("the level was refused");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    room_FreeAllRooms();
    std::filesystem::remove(path);
}

// Goes through the same file layer as the level reader but takes the whole file as one block into
// a buffer allocated beforehand. Opening and closing are timed, parsing is not there to time.
void Raw(benchmark::State &state, const std::vector<uint8_t> &bytes) {
    mem_StartHeap();
    std::string path = Write(".raw", bytes);
    std::vector<uint8_t> buffer(bytes.size());
    for (auto _ : state) {
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        cfile_ReadBlock(buffer.data(), static_cast<int>(buffer.size()), f);
        cfile_CloseFile(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    std::filesystem::remove(path);
}

// Built on the first call and kept, so the load and the raw read measure the same bytes.
const std::vector<uint8_t> &Mine() {
    static const std::vector<uint8_t> bytes = h3content::content_Level1();
    return bytes;
}
// Saved with its route tables and face boxes, as a level from the editor is: reading it rebuilds nothing.
std::vector<uint8_t> Maze400WithTables() {
    h3writers::LevelDesc d = h3writers::level_Maze(400, 400);
    SetUpWorld();
    angle_InitTables();
    // The level is read in once so that its tables exist in the world. If it is refused, the plain
    // level without tables is returned.
    if (!bench_ReadLevel(h3writers::level_Write(d), "maze400")) return h3writers::level_Write(d);
    // Has to run while the rooms are still loaded, so it comes before they are freed.
    h3writers::level_TakeRouteTables(d);
    room_FreeAllRooms();
    return h3writers::level_Write(d);
}
const std::vector<uint8_t> &Maze400() {
    static const std::vector<uint8_t> bytes = Maze400WithTables();
    return bytes;
}

} // namespace

static void BM_LoadLevel1(benchmark::State &state) {
    Load(state, Mine());
}
static void BM_RawReadLevel1(benchmark::State &state) {
    Raw(state, Mine());
}
static void BM_Load400Rooms(benchmark::State &state) {
    // The argument is evaluated first, so the maze's own reading and freeing is over before the
    // world is set up for the timed loads.
    Load(state, Maze400());
}
static void BM_RawRead400Rooms(benchmark::State &state) {
    Raw(state, Maze400());
}
BENCHMARK(BM_LoadLevel1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadLevel1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load400Rooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead400Rooms)->Unit(benchmark::kMillisecond);
