// An event through the game-type module loader into Anarchy: the frame event every multiplayer frame sends.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "net/gamedll.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "platform/modules.h"
#include "testdir.h"

namespace {

void BM_EventIntoAnarchy(benchmark::State &state) {
    mem_StartHeap();
    std::string root = MakeScratchDir("h3benchmods");
    std::filesystem::create_directory(root + "/netgames");
    // The copy bears the name that is later asked for, in a netgames directory under the scratch
    // root, which becomes the program directory before the load.
    std::filesystem::copy_file(H3_ANARCHY_MODULE, root + "/netgames/Anarchy.h3m");
    plat_SetProgramDirectory(root.c_str());
    Netgame->role = 1;
    if (!gamedll_Load("Anarchy", -1)) {
        state.SkipWithError("Anarchy did not load");
    } else {
        // One record serves every pass and names no object; its fields are not reset between
        // events.
        GameModuleEvent e{};
        e.me_handle = e.it_handle = OBJECT_HANDLE_NONE;
        for (auto _ : state) {
            gamedll_CallEvent(H3_EVT_FRAME, &e);
            benchmark::DoNotOptimize(e.handled);
        }
    }
    // Also reached when the load failed. Unloading comes before the module's file is deleted and
    // the heap destroyed.
    gamedll_Unload();
    plat_SetProgramDirectory(nullptr);
    Netgame->role = 0;
    std::filesystem::remove_all(root);
    mem_DestroyHeap();
}
BENCHMARK(BM_EventIntoAnarchy);

} // namespace
