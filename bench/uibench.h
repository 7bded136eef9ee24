// What the UI benchmarks stand on alike: a back end that draws nothing, a clock whose sleeps cost no time,
// and the engine started under them at 640 x 480.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "content/fonts.h"
#include "content/uiart.h"
#include "core/cfile/cfile.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uisystem.h"
#include "graphics/grtext/grtext.h"
#include "writers/kgfwriter.h"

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

// The processor time this process has used, user and system, in seconds.
inline double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// The toolkit's art and the small UI font written to a scratch directory (returned) on the search path, the
// UI system started on that font at 640 x 480 and the frame art loaded; the font.
inline FontHandle StartToolkitBench(const char *pattern, std::string *dir) {
    std::string name = pattern;
    *dir = mkdtemp(name.data());
    h3writers::SaveBytes(*dir + "/smallui.fnt", h3content::content_SmallUiFont());
    for (const h3content::UiArtFile &f : h3content::content_UiArtFiles())
        h3writers::SaveBytes(*dir + "/" + f.name, h3content::content_UiArt(f.name));
    cfile_AddSearchDir(dir->c_str(), nullptr);
    FontHandle font = grfont_OpenFont((*dir + "/smallui.fnt").c_str());
    SMALL_UI_FONT = LARGE_UI_FONT = font;
    ui_Startup(nullptr, font, 640, 480);
    newui_LoadArt();
    return font;
}

// Undoes StartToolkitBench and StartUiBench.
inline void StopToolkitBench(const std::string &dir) {
    newui_FreeArt();
    ui_Shutdown();
    grtext_ClearQueue();
    grfont_CloseAll();
    renderer_Reset();
    cfile_ClearSearchDirs();
    KeyboardStarted = false;
    timer_SetSource(nullptr);
    timer_Reset();
    exit_RunHandlers();
    exit_Reset();
    std::filesystem::remove_all(dir);
}

} // namespace
