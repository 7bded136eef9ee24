// The HUD and the menus queue a few dozen strings a frame and draw them in one replay; the dialogs measure
// and wrap their texts while they lay themselves out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "writers/fontwriter.h"
#include "writers/kgfwriter.h"

namespace {

// A back end that takes the polygons and keeps nothing, so the replay itself is what is measured.
class NullBackend : public RenderBackend {
  public:
    void DrawPolygon(int, ViewPoint **, int, int) override {}
};

// Brings up the heap, bitmaps, fonts and renderer around a font generated on the spot, so the
// benchmarks need no game data. The back end is a member, because the renderer keeps working with
// its address for as long as the setup lives.
struct TextSetup {
    NullBackend backend;
    std::string dir;
    FontHandle font = -1;

    TextSetup() {
        mem_StartHeap();
        exit_Reset();
        bitmap_InitLibrary();
        grfont_InitTable();
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/h3benchfontXXXXXX";
        dir = mkdtemp(pattern);
        h3writers::PatternFontStyle style;
        style.proportional = true;
        std::string path = dir + "/b.fnt";
        h3writers::SaveBytes(path, h3writers::WriteFont(h3writers::PatternFont("b", style)));
        font = grfont_OpenFont(path.c_str());
        renderer_SetBackend(DRIVER_OPENGL, &backend);
        RendererSettings s{};
        s.width = 640;
        s.height = 480;
        renderer_Init(DRIVER_OPENGL, nullptr, &s);
        grtext_SetClipWindow(0, 0, 640, 480, 4);
        grtext_ClearQueue();
        grtext_QueueFont(font);
    }
    // The renderer is reset here, in the destructor's body, while the back end member it was given
    // still exists.
    ~TextSetup() {
        renderer_Reset();
        exit_RunHandlers();
        std::filesystem::remove_all(dir);
    }
};

// Besides letters the line holds a 0x01 byte with three bytes after it and a tab, so queueing and
// measuring meet more than plain characters.
const char HudLine[] = "SHIELDS 100  ENERGY 087  \x01\xFF\x40\x40"
                       "LASER 2\tMISSILES 04";

} // namespace

// The 40 strings step down by 11 pixels, the last at (117, 429), so each starts inside the 640 x
// 480 clip window. Counting 40 items an iteration makes the reported rate one of strings, not
// frames.
static void BM_QueueAndDrawFrame(benchmark::State &state) {
    TextSetup setup;
    for (auto _ : state) {
        for (int i = 0; i < 40; i++)
            grtext_QueueString(i * 3, i * 11, HudLine);
        grtext_DrawAll();
        // Queues the font again for the next round, whose strings then follow a font entry just as
        // those of the first round follow the one from TextSetup.
        grtext_QueueFont(setup.font);
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_QueueAndDrawFrame);

static void BM_TextWidth(benchmark::State &state) {
    TextSetup setup;
    for (auto _ : state)
        benchmark::DoNotOptimize(grtext_TextWidth(HudLine));
}
BENCHMARK(BM_TextWidth);

// Wraps 20 copies of a 44-character sentence, 880 characters, to a width of 200. The source stays
// unchanged, so each round does the same work and writes over the same 881-byte buffer.
static void BM_WrapText(benchmark::State &state) {
    TextSetup setup;
    std::string text;
    for (int i = 0; i < 20; i++)
        text += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ";
    std::string out(text.size() + 1, 0);
    for (auto _ : state) {
        grtext_WrapText(text.c_str(), out.data(), 200, setup.font);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WrapText);
