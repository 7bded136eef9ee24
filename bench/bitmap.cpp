// Every texture of a level is decoded from kgf runs when it pages in, and its mip chain is built when the
// file stores none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/cfile/cfile.h"
#include "graphics/bitmap/bitmain.h"
#include "writers/kgfwriter.h"

namespace {
// Held as the first local of a benchmark, so it is destroyed last, and the exit handlers run on
// early returns too.
struct Library {
    Library() {
        mem_StartHeap();
        exit_Reset();
        bitmap_InitLibrary();
    }
    ~Library() { exit_RunHandlers(); }
};
} // namespace

static void BM_BuildMips256(benchmark::State &state) {
    Library lib;
    BitmapHandle h = bitmap_Create(256, 256, bitmap_MipBytes(256, 256));
    bitmap_FillNoise(h);
    for (auto _ : state) {
        bitmap_BuildMips(h);
        benchmark::DoNotOptimize(bitmap_Pixels(h, 1));
    }
    // Counts only the 256 × 256 base level at two bytes a pixel, 131,072 bytes a pass, not the
    // smaller levels built from it.
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 2);
}
BENCHMARK(BM_BuildMips256);

// A 256 × 256 picture with stored levels, in short runs as a photographic texture gives.
static void BM_KgfDecode(benchmark::State &state) {
    Library lib;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/h3benchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    h3writers::KgfImage image;
    image.name = "bench.kgf";
    image.width = image.height = 256;
    // Nine levels take 256 down to 1, as 256 >> 8 is 1.
    image.mipCount = 9;
    size_t pixels = 0;
    for (int l = 0; l < 9; l++) {
        std::vector<uint16_t> level(static_cast<size_t>(256 >> l) * (256 >> l));
        // Dividing by 1, 2 or 3 in turn makes the short runs: pixels 0, 1 and 2 all give 0 and so
        // one colour, then pixels 3 to 8 give 3, 2, 1, 6, 3, 2. The 0x8000 sets the top bit of
        // every pixel.
        for (size_t i = 0; i < level.size(); i++)
            level[i] = static_cast<uint16_t>(0x8000 | ((i / (1 + i % 3)) * 2654435761u >> 17));
        pixels += level.size();
        image.levels.push_back(level);
    }
    std::string path = std::string(dir) + "/bench.kgf";
    h3writers::SaveBytes(path, h3writers::WriteKgf(image));
    CFILE *file = cfile_OpenFile(path.c_str(), "rb");
    for (auto _ : state) {
        // The last load moved the file position, so each pass goes back to the header first.
        cfile_Seek(file, 0, 0);
        BitmapHandle h = bitmap_LoadFromOpenFile(file, true, PIXFMT_1555);
        benchmark::DoNotOptimize(h);
        // Released inside the loop, or every pass would leave another bitmap behind.
        bitmap_Release(h);
    }
    cfile_CloseFile(file);
    std::filesystem::remove_all(dir);
    // All nine levels count here: 87,381 pixels, or 174,762 bytes a pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels * 2));
}
BENCHMARK(BM_KgfDecode);
