// The TelCom's costs: the appearing bitmap styles rewriting a 512 x 384 picture and uploading the chunks they
// changed, against the 33 ms of a TelCom frame; and one whole frame of the sample briefing, against 5 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "content/fonts.h"
#include "content/telcom.h"
#include "core/cfile/cfile.h"
#include "frontend/telcom/briefing.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "game/gameshell.h"
#include "graphics/grtext/grfont.h"
#include "uibench.h"
#include "writers/kgfwriter.h"

namespace {

// Draws nothing, but copies every changed bitmap it is given, as a texture upload would, and clears the flag.
class UploadingBackend : public RenderBackend {
  public:
    // Room for a 128 x 128 bitmap at two bytes a pixel, the largest that DrawPolygon copies.
    std::vector<uint16_t> staging = std::vector<uint16_t>(128 * 128);
    size_t uploaded = 0;
    // The copy happens at the first polygon that uses a changed bitmap; later polygons with the
    // same handle return early until something sets the flag again. That way a chunk counts once
    // per change, however often it is drawn.
    void DrawPolygon(int handle, ViewPoint **, int, int) override {
        if (handle < 0 || handle >= MAX_BITMAPS || !(Bitmaps[handle].flags & BITMAP_DIRTY)) return;
        size_t pixels = static_cast<size_t>(Bitmaps[handle].width) * Bitmaps[handle].height;
        if (pixels <= staging.size() && Bitmaps[handle].pixels) {
            memcpy(staging.data(), Bitmaps[handle].pixels, pixels * 2);
            uploaded += pixels;
        }
        // The flag is cleared even for a bitmap that was too large or had no pixels to copy. The
        // complement is computed as an int, hence the cast back to a byte.
        Bitmaps[handle].flags &= static_cast<uint8_t>(~BITMAP_DIRTY);
    }
};

// The process id in the name keeps two runs at the same time out of each other's files. Teardown
// removes the directory.
std::string Scratch() {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("h3telcombench" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    return dir;
}

// The directory becomes a search directory, which lets an effect name its picture by the bare file
// name, as the bitmap benchmark does with bench.kgf.
void Setup(RenderBackend *backend, const std::string &dir) {
    StartUiBench(backend, false);
    telcom_Reset();
    cfile_AddSearchDir(dir.c_str(), nullptr);
    ScreenWidth = 640;
    ScreenHeight = 480;
    Telcom.monitors[0] = {16, 383, 40, 599};
    Telcom.monitors[1] = {400, 471, 120, 519};
}

// Both benchmarks end here, the briefing one also on its early returns, so it has to cope with a
// visit that was never set up. The directory goes last, after the search list that names it has
// been cleared.
void Teardown(const std::string &dir) {
    telcom_Reset();
    telcom_FreeFrameBitmap();
    cfile_ClearSearchDirs();
    renderer_Reset();
    timer_SetSource(nullptr);
    exit_RunHandlers();
    exit_Reset();
    std::filesystem::remove_all(dir);
}

// A 512 x 384 picture of varied colour with a clear border.
void WritePicture(const std::string &dir) {
    h3writers::KgfImage image;
    image.width = 512;
    image.height = 384;
    std::vector<uint16_t> pixels(512 * 384);
    // Only the left and top edges get the 8-pixel border of zeros. Elsewhere the top bit is set
    // over a value that changes with x and y: pixel (8, 8) gives 56 + 24 = 80, stored as 0x8050.
    // The largest sum, 511 * 7 + 383 * 3 = 4726, still fits below the mask.
    for (int y = 0; y < 384; y++)
        for (int x = 0; x < 512; x++)
            pixels[y * 512 + x] =
                (x < 8 || y < 8) ? 0 : static_cast<uint16_t>(0x8000 | ((x * 7 + y * 3) & 0x7FFF));
    image.levels.push_back(pixels);
    h3writers::SaveBytes(dir + "/bench.kgf", h3writers::WriteKgf(image));
}

// Times one style at a time, the benchmark's argument being the effect type. The loop sets the
// effect's progress itself before each draw rather than letting it run out, since a finished style
// would have no more chunks to rewrite.
void BM_AppearingBitmap(benchmark::State &state) {
    UploadingBackend backend;
    std::string dir = Scratch();
    Setup(&backend, dir);
    WritePicture(dir);
    TelComBitmapDesc d{};
    d.type = static_cast<int>(state.range(0));
    d.given = TBF_SPEED;
    d.speed = d.type == 1 ? 1.0f : 2.0f;
    snprintf(d.file, sizeof d.file, "bench.kgf");
    telcom_AddBitmapEffect(&d, 0, 0, TELCOM_NO_ID);
    // The new effect is found as the head of page 0's list, which relies on the page having been
    // empty after Setup.
    int effect = TelcomPageHeads[0];
    TelComEffect &e = TelcomEffects[effect];
    int frame = 0;
    for (auto _ : state) {
        // The style runs over and over at 25 frames a second, so that its chunks keep changing.
        float t = static_cast<float>(frame++ % 50) * 0.04f;
        // The time t goes from 0 to 49 * 0.04 = 1.96 and starts again at frame 50. Type 1 is
        // driven through its level, which then goes from 0 to 4.9; the other types are driven
        // through their elapsed time.
        if (d.type == 1)
            e.bmp.level = t * 2.5f;
        else
            e.elapsed = t;
        telcom_DrawEffects(effect, 0.04f, 0, 0, true);
        benchmark::DoNotOptimize(backend.uploaded);
    }
    // kAvgIterations divides the total by the number of iterations, which turns it into pixels per
    // frame.
    state.counters["uploaded_px/frame"] =
        benchmark::Counter(static_cast<double>(backend.uploaded), benchmark::Counter::kAvgIterations);
    Teardown(dir);
}
BENCHMARK(BM_AppearingBitmap)
    ->ArgName("blur1_scan2_invert3")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

// Writes the sample content to the scratch directory, opens the console on it and times whole
// frames of the first page. All files have to be on disk before the fonts are opened, the map is
// loaded and the pages are built, because those steps read them.
void BM_SampleBriefingFrame(benchmark::State &state) {
    NullBackend backend;
    std::string dir = Scratch();
    Setup(&backend, dir);
    for (const h3content::Item &item : h3content::content_TelComItems())
        h3writers::SaveBytes(dir + "/" + item.name, item.build());
    for (const h3content::NamedFile &file : h3content::content_BriefingArt())
        h3writers::SaveBytes(dir + "/" + file.name, file.build());
    h3writers::SaveBytes(dir + "/level1.brf", h3content::content_Level1Briefing());
    h3writers::SaveBytes(dir + "/briefing.fnt", h3content::content_BriefingFont());
    h3writers::SaveBytes(dir + "/bbriefing.fnt", h3content::content_BigBriefingFont());
    BRIEFING_FONT = grfont_OpenFont((dir + "/briefing.fnt").c_str());
    BBRIEFING_FONT = grfont_OpenFont((dir + "/bbriefing.fnt").c_str());
    telcom_Startup();
    if (!telcom_LoadMap()) {
        state.SkipWithError("the sample console's map did not load");
        Teardown(dir);
        return;
    }
    telcom_SetupVisit();
    Telcom.running = 1;
    Telcom.current_screen = TCSCREEN_BRIEFING;
    briefing_BuildPages((dir + "/level1.brf").c_str(), &Telcom);
    telcom_ShowPage(0);
    telcom_StaticOn(0.4f);
    telcom_GlitchOn(0.3f);
    int effects = 0;
    // The effects of a page are linked by index through next, with -1 as the end. The count guards
    // the result: with another page shown or fewer than five effects, the loop would time a nearly
    // empty screen and report a flattering figure.
    for (int i = TelcomPageHeads[0]; i != -1; i = TelcomEffects[i].next)
        effects++;
    if (TelcomPageShown != 0 || effects < 5) {
        state.SkipWithError("the sample briefing's first page was not built");
        Teardown(dir);
        return;
    }
    state.counters["effects"] = effects;
    for (auto _ : state) {
        // The frame's wait to its 1/30 s passes on the sleepless clock at no cost.
        telcom_DrawFrame(true, false, 1);
    }
    // The visit ends before its map is freed, and the fonts are closed after both. The two font
    // handles go back to -1 so that they don't keep naming closed fonts.
    telcom_EndVisit();
    telcom_FreeMap();
    grfont_CloseAll();
    BRIEFING_FONT = BBRIEFING_FONT = -1;
    Teardown(dir);
}
BENCHMARK(BM_SampleBriefingFrame)->Unit(benchmark::kMillisecond);

} // namespace
