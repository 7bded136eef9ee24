// What the UI benchmarks stand on alike: a back end that draws nothing, a clock whose sleeps cost no time,
// and the engine started under them at 640 x 480.
#pragma once

#include <cstdint>

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/renderer/renderer.h"

namespace {

class NullBackend : public RenderBackend {
  public:
    void DrawPolygon(int, ViewPoint **, int, int) override {}
};

uint32_t NowMs = 0;
const TimerSource SleeplessClock = {[](int64_t *) { return false; }, [] { return int64_t(0); },
                                    [] { return NowMs; }, [] { return 1u; },
                                    [](uint32_t ms) { NowMs += ms; }};

// On the machine clock the frame waits really wait; on the sleepless one they cost nothing.
void StartUiBench(RenderBackend *backend, bool machineClock) {
    mem_StartHeap();
    exit_Reset();
    bitmap_InitLibrary();
    grfont_InitTable();
    timer_Reset();
    timer_SetSource(machineClock ? nullptr : &SleeplessClock);
    timer_Start(true);
    KeyboardStarted = true;
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, backend);
    RendererSettings s{};
    s.width = 640;
    s.height = 480;
    s.bitDepth = 16;
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
}

} // namespace
