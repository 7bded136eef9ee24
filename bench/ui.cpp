// The older UI library's frame: a window of 40 gadgets run with input into a back end that draws nothing
// (the clock's sleeps cost no time, so the frame's own work is what is measured), and an idle UI loop on the
// machine clock, whose frame waits must leave the processor free.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/fonts.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "frontend/ui/uisystem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "writers/kgfwriter.h"

#include "uibench.h"

namespace {

// A window with its gadgets and the texts they are given. The gadgets receive pointers to the
// window, to text and to the entries, so those members have to stay in place while the gadgets are
// in use.
struct UiSetup {
    NullBackend backend;
    std::string dir;
    UIPanel window;
    UITextItem text{"BUTTON"};
    std::vector<std::unique_ptr<UIControl>> gadgets;
    std::vector<UITextItem> entries;

    explicit UiSetup(bool machineClock) {
        StartUiBench(&backend, machineClock);
        char pattern[] = "/tmp/h3benchuiXXXXXX";
        dir = mkdtemp(pattern);
        std::string path = dir + "/smallui.fnt";
        h3writers::SaveBytes(path, h3content::content_SmallUiFont());
        FontHandle font = grfont_OpenFont(path.c_str());
        ui_Startup(nullptr, font, 640, 480);
        ui_CursorOn();
        window.Build(0, 0, 640, 480, 0);
        // The lists are handed the addresses of these elements, so the vector gets its full size
        // before the first one is passed on and does not grow afterwards.
        entries.assign(30, UITextItem("ENTRY"));
        for (int i = 0; i < 40; i++) {
            // Four columns by ten rows, and as the column also picks the kind, there are ten
            // gadgets of each. The last, i = 39, sits at x = 475, y = 424 and as a 140 x 40 list
            // ends at (615, 464), still inside the window.
            int x = 10 + (i % 4) * 155, y = 10 + (i / 4) * 46;
            switch (i % 4) {
            case 0: {
                auto *b = new UIPushButton;
                b->Build(&window, i, &text, x, y, 140, 20, 0);
                gadgets.emplace_back(b);
                break;
            }
            case 1: {
                auto *c = new UIToggleButton;
                c->Build(&window, i, &text, x, y, 140, 20, 0);
                gadgets.emplace_back(c);
                break;
            }
            case 2: {
                auto *t = new UITrackBar;
                t->Build(&window, i, x, y, 140, 16, 0);
                t->SetSteps(10);
                gadgets.emplace_back(t);
                break;
            }
            default: {
                auto *l = new UIChoiceList;
                l->Build(&window, i, x, y, 140, 40, 0);
                for (UITextItem &e : entries)
                    l->InsertEntry(&e);
                gadgets.emplace_back(l);
                break;
            }
            }
        }
        window.Display();
    }
    // The window is withdrawn and disposed of while its gadgets still exist. Clearing the vector
    // by hand then frees them before the entries, which as a later member would otherwise be
    // destroyed first.
    ~UiSetup() {
        window.Withdraw();
        window.Dispose();
        gadgets.clear();
        ui_Shutdown();
        grtext_ClearQueue();
        grfont_CloseAll();
        renderer_Reset();
        // Keyboard state and clock source are globals that outlive this object, so they are put
        // back for the next benchmark in the same process.
        KeyboardStarted = false;
        timer_SetSource(nullptr);
        timer_Reset();
        exit_RunHandlers();
        exit_Reset();
        std::filesystem::remove_all(dir);
    }
};

// Runs on the substitute clock. The mouse position is written straight into ddio_Mouse and wraps
// at the screen's size: frame 100 puts it at x = 700 % 640 = 60, y = 300. It therefore wanders
// over different gadgets, while every eighth frame adds a press and release of the tab key.
void BM_RunFrameOf40Gadgets(benchmark::State &state) {
    UiSetup ui(false);
    int frame = 0;
    for (auto _ : state) {
        // A key and a mouse move now and then, so the input passes do their work too.
        if (frame % 8 == 0) ddio_KeyEvent(KEY_TAB, true), ddio_KeyEvent(KEY_TAB, false);
        ddio_Mouse.x = static_cast<int16_t>(frame * 7 % 640);
        ddio_Mouse.y = static_cast<int16_t>(frame * 3 % 480);
        benchmark::DoNotOptimize(ui_RunFrame(true));
        frame++;
    }
}
BENCHMARK(BM_RunFrameOf40Gadgets)->Unit(benchmark::kMicrosecond);

void BM_IdleFramesOnTheMachineClock(benchmark::State &state) {
    UiSetup ui(true);
    for (auto _ : state) {
        double cpu = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        int frames = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            ui_RunFrame(true);
            frames++;
        }
        double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu) / real;
        state.counters["frames"] = frames;
    }
}
// One iteration already lasts two seconds, so it is not repeated. Real time is reported because a
// loop that mostly waits uses little processor time.
BENCHMARK(BM_IdleFramesOnTheMachineClock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
