// Saving and restoring the sample mission's first level, as it starts and with the object table full
// (1,500 objects); the saves with and without the sync to the disk, so that the sync shows apart.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "content/content.h"
#include "content/missions.h"
#include "content/samplegame.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "frontend/pilot.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "mission/loadstate.h"
#include "mission/mission.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/tablewriter.h"

namespace {
namespace fs = std::filesystem;

// The base class fills the state first; the size is written afterwards, so that its values cannot
// replace the 640 by 480 given here.
struct ScreenRecorder : RecordingBackend {
    void GetState(RendererState *state) override {
        RecordingBackend::GetState(state);
        state->screen_width = 640;
        state->screen_height = 480;
    }
};

// The sample data set's tables and mission in a directory of the process, level 1 loaded.
struct SampleGame {
    fs::path dir;
    std::string path;
    bool ok = false;
    // Each failed step returns early and leaves ok false, which Save and Restore test before they
    // touch the level or the path. The files have to be in place before the sample game starts and
    // the mission is parsed.
    SampleGame() {
        mem_StartHeap();
        // Handed to the renderer by address, so it is static and outlives the constructor.
        static ScreenRecorder backend;
        renderer_SetBackend(DRIVER_OPENGL, &backend);
        PreferredRenderer = DRIVER_OPENGL;
        // The process number keeps two runs at the same time out of each other's directory.
        dir = fs::temp_directory_path() / ("h3benchsave" + std::to_string(getpid()));
        fs::create_directories(dir / "missions");
        fs::create_directories(dir / "savegame");
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
        for (const h3content::Item &item : h3content::content_Manifest())
            if (item.place == h3content::Place::H3Hog)
                h3writers::table_Write((dir / item.name).string(), item.build());
        cfile_AddSearchDir(dir.string().c_str(), nullptr);
        std::vector<uint8_t> archive = h3content::content_SampleMission();
        // The stream is a temporary, so it is closed at the end of this statement and the archive
        // is complete on disk before mission_ParseMsn asks for it. The missions directory must
        // exist by now, since a stream does not create one.
        std::ofstream(dir / "missions" / "sample.mn3", std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
        if (!h3content::content_StartSampleGame(nullptr)) return;
        if (!mission_ParseMsn("sample.mn3")) return;
        gameseq_SetLevel(1);
        if (!gameseq_LoadLevel() || !PlayerObject) return;
        char slot[DDIO_MAX_PATH], system[DDIO_MAX_PATH];
        savegame_SlotPath(0, slot, sizeof slot);
        ddio_SystemPath(system, sizeof system, slot);
        path = system;
        ok = true;
    }
    // Plain objects in every free slot, spread over the player's room.
    void Fill() {
        // Each object lies 0.01 further along x than the last, so 1,000 of them span 10 units. The
        // loop ends when object_New returns a negative slot; a call with the table already full
        // therefore adds nothing.
        Vector3 at = PlayerObject->pos;
        while (object_New(OBJ_VIEWER, 0, PlayerObject->room, &at, nullptr, OBJECT_HANDLE_NONE) >= 0)
            at.x += 0.01f;
    }
    // Runs at program exit, because Game holds the object as a static. The level and the mission
    // are let go before their directory is deleted.
    ~SampleGame() {
        gameseq_CleanUpLevel();
        mission_Clear();
        exit_RunHandlers();
        fs::remove_all(dir);
    }
};

// Built on the first call and shared by all the benchmarks below. A failed start is kept too:
// later calls get the same object with ok false.
SampleGame &Game() {
    static SampleGame game;
    return game;
}

void Save(benchmark::State &state, bool full, bool sync) {
    SampleGame &g = Game();
    if (!g.ok) {
        state.SkipWithError("the sample level did not load");
        return;
    }
    if (full) g.Fill();
    // The switch is global, so it is set just for the timed loop and put back to true after it.
    SavegameSyncWrites = sync;
    for (auto _ : state)
        if (!savegame_WriteFile(g.path.c_str(), "bench")) state.SkipWithError("the save failed");
    SavegameSyncWrites = true;
    state.counters["objects"] = ObjectHighest + 1;
    // Every pass writes the same path, so this is the size of the last save.
    state.counters["bytes"] = static_cast<double>(fs::file_size(g.path));
}

void Restore(benchmark::State &state, bool full) {
    SampleGame &g = Game();
    if (!g.ok) {
        state.SkipWithError("the sample level did not load");
        return;
    }
    if (full) g.Fill();
    // Written outside the timing and after Fill, so the file holds the state being measured and
    // does not depend on which benchmark ran before.
    savegame_WriteFile(g.path.c_str(), "bench");
    for (auto _ : state)
        if (loadstate_ReadFile(g.path.c_str()) != LOADSTATE_OK) state.SkipWithError("the restore failed");
    state.counters["objects"] = ObjectHighest + 1;
}

} // namespace

static void BM_SaveSampleLevel(benchmark::State &state) {
    Save(state, false, true);
}
static void BM_SaveSampleLevelNoSync(benchmark::State &state) {
    Save(state, false, false);
}
static void BM_RestoreSampleLevel(benchmark::State &state) {
    Restore(state, false);
}
static void BM_Save1500Objects(benchmark::State &state) {
    Save(state, true, true);
}
static void BM_Save1500ObjectsNoSync(benchmark::State &state) {
    Save(state, true, false);
}
static void BM_Restore1500Objects(benchmark::State &state) {
    Restore(state, true);
}
// Fill's objects stay in the shared game, so the benchmarks of the plain level are registered
// ahead of those with the full table. In the other order they would measure a full table as well.
BENCHMARK(BM_SaveSampleLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSampleLevelNoSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreSampleLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save1500Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save1500ObjectsNoSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore1500Objects)->Unit(benchmark::kMillisecond);
