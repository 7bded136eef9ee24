// The dialog toolkit's frame: a window holding one of every toolkit gadget stepped with input into a back
// end that draws nothing (the clock's sleeps cost no time, so the frame's own work is what is measured), and
// an idle modal loop over it on the machine clock, whose frame waits must leave the processor free.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "content/fonts.h"
#include "content/uiart.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "frontend/newui/newuibutton.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuitiled.h"
#include "frontend/ui/uisystem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "writers/kgfwriter.h"

#include "uibench.h"

namespace {

// Members are destroyed in reverse order, so the gadgets go before the window they were built on,
// and the back end goes last.
struct ToolkitSetup {
    NullBackend backend;
    std::string dir;
    UIPanel window;
    newuiArtButton button, framed;
    newuiArtCheck check;
    newuiArtRadio radio1, radio2;
    newuiArtSlider slider;
    newuiArtList list;
    newuiArtCombo combo;
    newuiArtEdit edit;
    newuiHotText hot;
    newuiStretchButton stretch;
    newuiTileEdit tileEdit;
    newuiTileList tileList;
    newuiTileSlider tileSlider;
    // The stretch button is given this text by address, so it is kept as a member beside the
    // button.
    UITextItem go{"Stretch"};

    // With false the clock's sleeps cost no time, which suits timing single frames; with true the
    // machine clock runs, which the idle loop needs to measure real waiting.
    explicit ToolkitSetup(bool machineClock) {
        StartUiBench(&backend, machineClock);
        // This fills in dir, which the destructor hands back to StopToolkitBench.
        StartToolkitBench("/tmp/h3benchnewuiXXXXXX", &dir);
        window.Build(0, 0, 640, 480, 0);
        button.Build(&window, 1, "Button", 10, 10, 0);
        framed.Build(&window, 2, "Framed", 10, 35, NEWUI_BTN_FRAMED | NEWUI_BTN_LONG);
        check.Build(&window, 3, "Check", 10, 60, false);
        // The first radio button has no predecessor, and the second is given a pointer to it to
        // join its group, so they must be built in this order.
        radio1.Build(&window, nullptr, 4, "One", 10, 85, false);
        radio2.Build(&window, &radio1, 5, "Two", 10, 110, true);
        slider.Build(&window, 6, "Slider", 10, 140, 20);
        newuiSliderUnits units{{0}, {100}, NEWUI_UNITS_PERCENT};
        slider.SetUnits(&units);
        list.Build(&window, 7, 200, 10, 200, 160, 0);
        char name[16];
        for (int i = 0; i < 30; i++) {
            std::snprintf(name, sizeof name, "entry %d", i);
            list.InsertText(name);
        }
        combo.Build(&window, 8, 200, 200, 0);
        for (const char *t : {"low", "medium", "high"})
            combo.InsertText(t);
        edit.Build(&window, 9, nullptr, 10, 200, 150, 0);
        edit.SetMaxLength(20);
        edit.AssignText("some text");
        hot.Build(&window, 10, "a hot text that wraps over two lines at least", 420, 10, 200, 40, 0);
        stretch.Build(&window, 11, &go, 10, 240, 0, 0, 0);
        tileEdit.Build(&window, 12, 10, 280, 120, 0, 0);
        tileList.Build(&window, 13, 420, 200, 200, 150, 0);
        tileSlider.Build(&window, 14, 10, 320, 0);
        // The window is shown only after its gadgets are built, so the first frame already has the
        // full set.
        window.Display();
        ui_CursorOn();
    }
    // The window is withdrawn and disposed of while its gadgets still exist, since member
    // destructors run only after this body. The toolkit is stopped last because the window still
    // needs it.
    ~ToolkitSetup() {
        window.Withdraw();
        window.Dispose();
        StopToolkitBench(dir);
    }
};

// The setup is built outside the loop, so one iteration is one step of a window that is already on
// display.
void BM_StepFrameOfEveryGadget(benchmark::State &state) {
    ToolkitSetup ui(false);
    int frame = 0;
    for (auto _ : state) {
        // The press and release are joined by a comma so that both fall under the condition: one
        // full Tab stroke every eighth frame.
        if (frame % 8 == 0) ddio_KeyEvent(KEY_TAB, true), ddio_KeyEvent(KEY_TAB, false);
        // The pointer sweeps over the window at different speeds on the two axes and wraps at its
        // edges. At frame 100, x is 700 % 640 = 60 and y is 300.
        ddio_Mouse.x = static_cast<int16_t>(frame * 7 % 640);
        ddio_Mouse.y = static_cast<int16_t>(frame * 3 % 480);
        benchmark::DoNotOptimize(newui_StepFrame());
        frame++;
    }
}
BENCHMARK(BM_StepFrameOfEveryGadget)->Unit(benchmark::kMicrosecond);

// The frame callback takes no arguments, so the deadline is passed to it through this variable.
std::chrono::steady_clock::time_point LoopEnd;
void EndLoopWhenDue() {
    // Raising the close request is how the modal loop is made to return; nothing in the benchmark
    // supplies input that would end it.
    if (std::chrono::steady_clock::now() >= LoopEnd) UiCloseRequest = true;
}

void BM_IdleModalLoopOnTheMachineClock(benchmark::State &state) {
    ToolkitSetup ui(true);
    for (auto _ : state) {
        double cpu = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        LoopEnd = start + std::chrono::seconds(2);
        newui_SetFrameCallback(EndLoopWhenDue);
        benchmark::DoNotOptimize(newui_ModalLoop());
        newui_SetFrameCallback(nullptr);
        // The request stays raised after the loop returns, so it is lowered here, or the next
        // modal loop would find it already set.
        UiCloseRequest = false;
        double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu) / real;
    }
}
// One iteration already lasts about two seconds, so a single one is enough, and real time is
// reported because the loop mostly sleeps.
BENCHMARK(BM_IdleModalLoopOnTheMachineClock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
