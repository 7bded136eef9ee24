// Listing the pilot files for the selection dialog reads every one of them (target: 200 files under 50 ms),
// and opening the picture library reads and orders its whole index (target: 65,535 pictures under 30 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cfile/cfile.h"
#include "core/controls/controls.h"
#include "core/mem/mem.h"
#include "frontend/pilot.h"
#include "frontend/pilotpics.h"
#include "writers/hog2writer.h"
#include "writers/pilotwriter.h"
#include "writers/ppicswriter.h"

namespace {

// mkdtemp writes the final name over the six X characters, so it needs the string's own writable
// buffer. If it fails, the result is an empty string.
std::string ScratchDir(const char *prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Points the global base directory at a scratch folder for the lifetime of the object, then
// restores the path and deletes the folder with everything in it.
struct BaseDir {
    std::string dir;
    char saved[260];
    explicit BaseDir(const char *prefix) : dir(ScratchDir(prefix)) {
        mem_StartHeap();
        // The same 260 bytes are copied out here and back in the destructor, so BaseDirectory must
        // be at least as large as saved.
        std::memcpy(saved, BaseDirectory, sizeof saved);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        PilotMessage = nullptr;
        PilotLog = nullptr;
    }
    ~BaseDir() {
        std::memcpy(BaseDirectory, saved, sizeof saved);
        std::filesystem::remove_all(dir);
    }
};

// The files are written before the loop, so only listing them is timed.
void BM_ListPilotFiles(benchmark::State &state) {
    BaseDir base("h3benchpilots");
    const int count = int(state.range(0));
    for (int i = 0; i < count; i++) {
        h3writers::PilotFileDesc d;
        d.name = "Pilot " + std::to_string(i);
        d.missions = {{3, 0, "Campaign", 4, 0, 7}, {1, 1, "Training", 1, 0, 1}};
        // Each pilot gets one record per control function, filled from the definition's two source
        // kinds, so the files carry a full set of controls.
        for (const ControlFunctionDef &def : ControlFunctionDefs)
            d.controls.push_back({def.id, {def.source_kind[0], def.source_kind[1]}, 0x0101u, {0, 0}});
        h3writers::pilot_Write(base.dir + "/pilot" + std::to_string(i) + ".plt", d);
    }
    for (auto _ : state) {
        std::vector<PilotListEntry> list = pilot_ListFiles(nullptr, 0);
        // The count is checked because a listing that skipped files would look faster than it is.
        if (int(list.size()) != count) state.SkipWithError("files missing from the list");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ListPilotFiles)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OpenPictureIndex(benchmark::State &state) {
    BaseDir base("h3benchpics");
    std::vector<h3writers::PPicsRecord> records;
    const int count = int(state.range(0));
    const char *names[] = {"Anna", "Blake", "Carl", "Dora", "Erik", "Frida", "Gus", "Hilde", "Ivar", "Zed"};
    // Ids are distinct because 7919 is odd: record 1 gets 7919 and record 9 gets 71271 - 65536 =
    // 5735. Names repeat every 9970 records, so records 0 and 9970 are both Anna0 and the index
    // holds duplicates.
    for (int i = 0; i < count; i++)
        records.push_back({std::string(names[i % 10]) + std::to_string(i % 997), uint16_t((i * 7919) % 65536),
                           "face" + std::to_string(i) + ".tga"});
    h3writers::ppics_Sort(records);
    h3writers::hog2_Write(base.dir + "/PPics.Hog", {{"PPics.idx", h3writers::ppics_BuildIndex(records)}});
    for (auto _ : state) {
        if (!pilotpics_Open()) state.SkipWithError("the index does not open");
        // This id belongs to record 1, so the lookup has a picture to find.
        benchmark::DoNotOptimize(pilotpics_FindById(7919));
        // Closing is kept out of the timing, yet must happen each time so that the next open reads
        // the index afresh.
        state.PauseTiming();
        pilotpics_Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPictureIndex)->Arg(65535)->Unit(benchmark::kMillisecond);

} // namespace
