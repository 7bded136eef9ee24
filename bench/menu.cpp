// The main menu: one frame of the menu (its picture, version line and eight glowing items) stepped with
// input into a back end that draws nothing, and the idle menu waiting for its player on the machine clock,
// whose frame waits must leave the processor free.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "content/fonts.h"
#include "content/screens.h"
#include "content/uiart.h"
#include "core/cfile/cfile.h"
#include "core/ddio/mouse.h"
#include "frontend/menu.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uisystem.h"
#include "game/gameshell.h"
#include "graphics/grtext/grtext.h"
#include "writers/kgfwriter.h"

#include "uibench.h"

namespace {

struct MenuSetup {
    NullBackend backend;
    std::string dir;
    mmMenuScreen menu;

    explicit MenuSetup(bool machineClock) {
        StartUiBench(&backend, machineClock);
        FontHandle font = StartToolkitBench("/tmp/h3benchmenuXXXXXX", &dir);
        h3writers::SaveBytes(dir + "/mainmenu.kgf", h3content::content_MainMenuBackground());
        MENU_FONT = BBRIEFING_FONT = font;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenMode = SM_MENU;
        mm_LoadMainMenu(&menu);
        const char *captions[] = {"New Game", "Load Game",   "Demo",    "Options",
                                  "Pilots",   "Multiplayer", "Credits", "Quit"};
        for (int i = 0; i < 8; i++)
            mm_AddItem(&menu, 10 + i, 0, captions[i], i == 0 ? 1 : i == 7 ? 2 : 0);
        menu.Display();
        ui_CursorOn();
    }
    ~MenuSetup() {
        menu.Withdraw();
        menu.WillClose();
        ScreenMode = SM_NULL;
        StopToolkitBench(dir);
    }
};

void BM_MenuFrame(benchmark::State &state) {
    MenuSetup ui(false);
    int frame = 0;
    for (auto _ : state) {
        // The mouse passes over the items, so that their glow brightens and dims.
        ddio_Mouse.x = 400;
        ddio_Mouse.y = static_cast<int16_t>(170 + frame % 160);
        benchmark::DoNotOptimize(newui_StepFrame());
        frame++;
    }
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_IdleMenuOnTheMachineClock(benchmark::State &state) {
    MenuSetup ui(true);
    for (auto _ : state) {
        double cpu = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        // The player never chooses: the end-of-screen request ends the wait after two seconds.
        std::thread stop([] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            UiCloseRequest = true;
        });
        benchmark::DoNotOptimize(mm_RunChoice());
        stop.join();
        UiCloseRequest = false;
        double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu) / real;
    }
}
BENCHMARK(BM_IdleMenuOnTheMachineClock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
