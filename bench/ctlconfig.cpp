// The controller configuration menu on the machine clock with the real controller, into a back end that
// draws nothing: the keyboard binding page left idle, and the binding prompt waiting for a key that never
// comes. Both waits must leave the processor free.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/controls/controls.h"
#include "core/ddio/mouse.h"
#include "core/localization.h"
#include "frontend/ctlconfig.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilotprofile.h"
#include "game/gameshell.h"
#include "writers/strwriter.h"

#include "uibench.h"

namespace {

using Clock = std::chrono::steady_clock;

// The machine's clock with a look before each of its sleeps: the menu's and the prompt's frames all end in
// one, so the look sees every frame without taking part in its timing.
const TimerSource *Machine = nullptr;
std::function<void()> BeforeSleep;
const TimerSource WatchedClock = {[](int64_t *f) { return Machine->counterFrequency(f); },
                                  [] { return Machine->counter(); }, [] { return Machine->tickCount(); },
                                  [] { return Machine->minimumPeriod(); },
                                  [](uint32_t ms) {
                                      if (BeforeSleep) BeforeSleep();
                                      if (Machine->sleepMs) Machine->sleepMs(ms);
                                  }};

struct MenuSetup {
    NullBackend backend;
    std::string dir;
    char savedBase[sizeof BaseDirectory] = {};

    MenuSetup() {
        StartUiBench(&backend, true);
        StartToolkitBench("/tmp/h3benchctlXXXXXX", &dir);
        std::vector<std::string> texts;
        for (int i = 0; i < 900; i++)
            texts.push_back("text " + std::to_string(i));
        h3writers::str_Write(dir + "/h3.str", h3writers::str_English(texts));
        loc_SelectLanguage(LANG_ENGLISH);
        loc_LoadMainTable();
        std::memcpy(savedBase, BaseDirectory, sizeof savedBase);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        CurrentPilot = PilotProfile{};
        CurrentPilot.ChangeFileName("bench.plt");
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenMode = SM_MENU;
        controls_Create();
        Machine = timer_Source();
        timer_SetSource(&WatchedClock);
    }
    ~MenuSetup() {
        timer_SetSource(nullptr);
        BeforeSleep = nullptr;
        UiCloseRequest = false;
        controls_Destroy();
        ScreenMode = SM_NULL;
        CurrentPilot = PilotProfile{};
        std::memcpy(BaseDirectory, savedBase, sizeof BaseDirectory);
        loc_FreeMainTable();
        StopToolkitBench(dir);
    }
};

// The window on top, none when none is open.
UIPanel *Top() {
    int n = ui_OpenPanelCount();
    return n > 0 ? ui_OpenPanel(n - 1) : nullptr;
}
UIControl *TopGadget(int id) {
    UIPanel *top = Top();
    for (UIControl *g = top ? top->FirstGadget : nullptr; g; g = g->Next)
        if (g->Id == id) return g;
    return nullptr;
}

// The processor's share over two seconds of the wait, from the first frame for which ready() holds; the
// end-of-level request then closes the menu. -1 when the wait did not come within ten seconds.
double MeasureMenu(std::function<bool()> ready) {
    bool measuring = false;
    double cpu = 0;
    Clock::time_point start, end, giveUp = Clock::now() + std::chrono::seconds(10);
    double share = -1;
    BeforeSleep = [&] {
        if (!measuring) {
            if (Clock::now() >= giveUp) UiCloseRequest = true;
            if (!ready()) return;
            measuring = true;
            cpu = CpuSeconds();
            start = Clock::now();
            end = start + std::chrono::seconds(2);
        } else if (share < 0 && Clock::now() >= end) {
            double real = std::chrono::duration<double>(Clock::now() - start).count();
            share = 100.0 * (CpuSeconds() - cpu) / real;
            UiCloseRequest = true;
        }
    };
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    BeforeSleep = nullptr;
    UiCloseRequest = false;
    return share;
}

// The keyboard page's row for the primary fire.
constexpr int FirePrimaryRow = 4096 + 19;

void BM_IdleKeyboardBindingPage(benchmark::State &state) {
    MenuSetup setup;
    for (auto _ : state) {
        double share = MeasureMenu([] { return TopGadget(FirePrimaryRow) != nullptr; });
        if (share < 0) state.SkipWithError("the keyboard page did not come up");
        state.counters["cpu_percent"] = share;
    }
}
BENCHMARK(BM_IdleKeyboardBindingPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BindingPromptWaitingForAKey(benchmark::State &state) {
    MenuSetup setup;
    for (auto _ : state) {
        bool clicked = false;
        double share = MeasureMenu([&] {
            if (dynamic_cast<newuiNoticeWindow *>(Top())) return true;
            UIControl *row = TopGadget(FirePrimaryRow);
            if (row && !clicked) {
                // A click on the row's first column opens the prompt.
                UIPanel *top = Top();
                ddio_Mouse.x = static_cast<int16_t>(top->X + row->X + 140);
                ddio_Mouse.y = static_cast<int16_t>(top->Y + row->Y + 2);
                for (bool down : {true, false}) {
                    MouseState &m = ddio_Mouse;
                    m.queue[m.queueWrite] = down ? 1u << 16 : 0u;
                    m.queueWrite = static_cast<uint16_t>((m.queueWrite + 1) % MOUSE_QUEUE_SIZE);
                }
                clicked = true;
            }
            return false;
        });
        state.counters["cpu_percent"] = share;
        if (share < 0) state.SkipWithError("the binding prompt did not come up");
    }
}
BENCHMARK(BM_BindingPromptWaitingForAKey)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
