// What the HUD costs: the sample HUD's passes with three message lines into a back end that draws
// nothing, the word wrap of a 400-character message, and reading the sample "hud.inf".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "content/fonts.h"
#include "content/hud.h"
#include "content/strings.h"
#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "view/hud.h"

namespace {
// Registered in place of the OpenGL back end, so the timings cover the HUD's own work and not any
// drawing.
RenderBackend NullBackend;
// Set by StartHud, which also deletes the directory when it is done. Whoever needs the files later
// must create it again.
std::filesystem::path Dir;

// A file that cannot be opened is skipped silently. Empty contents still produce an empty file.
void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen((Dir / name).c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Runs once per process, and all the HUD benchmarks call it first. The sample files are written
// before anything loads them, and the null back end is registered before the renderer starts.
void StartHud() {
    static bool started = false;
    if (started) return;
    started = true;
    mem_StartHeap();
    exit_Reset();
    bitmap_InitLibrary();
    renderer_Reset();
    renderer_SetBackend(DRIVER_OPENGL, &NullBackend);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    Dir = std::filesystem::temp_directory_path() / ("h3benchhud" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    Put("h3.str", h3content::content_MainStringTable());
    Put("lohud.fnt", h3content::content_LowHudFont());
    Put("hud.inf", h3content::content_HudFile());
    for (const h3content::NamedImage &image : h3content::content_HudImages())
        Put(image.name, image.build());
    // The search path stays registered after the directory is deleted, which lets
    // BM_HudReadSampleFile find its files once it has recreated them in the same place.
    cfile_AddSearchDir(Dir.c_str(), nullptr);
    loc_SelectLanguage(LANG_ENGLISH);
    loc_LoadMainTable();
    HUD_FONT = grfont_OpenFont((Dir / "lohud.fnt").c_str());
    grfont_ReadMetrics((Dir / "lohud.fnt").c_str(), &HUD_FONT_METRICS);
    grtext_SetClipWindow(0, 0, 640, 480, 4);
    ScreenWidth = 640;
    ScreenHeight = 480;
    game_SetViewSize(640, 480);
    ScreenMode = SM_GAME;
    GameModeFlags = GM_NORMAL;
    player_ClearRecord(0);
    Objects[0].type = OBJ_PLAYER;
    Objects[0].handle = 2048;
    Objects[0].shields = 80;
    // Ties player 0 to object 0, so the HUD has a live player with 80 shields to show.
    Players[0].object_index = 0;
    hud_Init();
    hud_LoadBitmaps();
    hud_SetMode(HUD_FULLSCREEN);
    std::filesystem::remove_all(Dir);
}

void BM_HudPasses(benchmark::State &state) {
    StartHud();
    FrameDuration = 0.016f;
    for (auto _ : state) {
        // The messages are rebuilt outside the timed part, at the same clock value, so every
        // iteration draws the same three lines.
        state.PauseTiming();
        GameClock = 100.0f;
        hud_ResetMessages();
        hud_AddMessage("%s", "Shields at eighty percent");
        hud_AddMessage("%s", "Laser selected");
        hud_AddMessage("%s", "The reactor is critical: leave the mine now");
        state.ResumeTiming();
        hud_Render();
        hud_RenderItems();
    }
}
BENCHMARK(BM_HudPasses)->Unit(benchmark::kMicrosecond);

void BM_HudWrappedMessage(benchmark::State &state) {
    StartHud();
    std::string text;
    // Words of six or seven characters, space included, are added until the text reaches 400. That
    // happens after "word58 " at 403 characters, and the resize then cuts the last three.
    for (int i = 0; text.size() < 400; i++)
        text += "word" + std::to_string(i % 97) + " ";
    text.resize(400);
    for (auto _ : state) {
        state.PauseTiming();
        // Cleared untimed, so each wrap starts from an empty message list instead of one filled by
        // earlier iterations.
        hud_ResetMessages();
        state.ResumeTiming();
        benchmark::DoNotOptimize(hud_AddWrappedMessage(text.c_str(), -1));
    }
}
BENCHMARK(BM_HudWrappedMessage)->Unit(benchmark::kMicrosecond);

void BM_HudReadSampleFile(benchmark::State &state) {
    StartHud();
    // StartHud removed the directory after loading, so the file and its images are written again.
    // They stay for the whole loop, as each iteration reads from disk.
    std::filesystem::create_directories(Dir);
    Put("hud.inf", h3content::content_HudFile());
    for (const h3content::NamedImage &image : h3content::content_HudImages())
        Put(image.name, image.build());
    for (auto _ : state)
        hud_ReadConfigFile("hud.inf", nullptr, nullptr);
    std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_HudReadSampleFile)->Unit(benchmark::kMicrosecond);

} // namespace
