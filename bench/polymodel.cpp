// Models are read once at page-in and posed before every draw: reading a large model must keep up with
// the disk, and posing a timed model of 30 sub-objects must be cheap enough to do per object per frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "writers/kofwriter.h"

namespace {

using namespace h3writers;

// 30 sub-objects in a chain of 5-deep branches, each a grid of 2,500 vertices in 2,401 quads.
KofModel BigModel(int version) {
    KofModel m;
    m.version = version;
    m.textures = {"Hull"};
    for (int i = 0; i < MAX_SUBOBJECTS; i++) {
        KofSubobject s;
        s.name = "part";
        s.parent = i % 5 == 0 ? -1 : i - 1;
        s.offset = {1, 0, 0};
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 50; x++)
                s.verts.push_back({float(x), float(y), 0});
        for (int y = 0; y < 49; y++)
            for (int x = 0; x < 49; x++) {
                KofFace f;
                int v = y * 50 + x;
                f.verts = {v, v + 1, v + 51, v + 50};
                f.u = {0, 1, 1, 0};
                f.v = {0, 0, 1, 1};
                f.texture = 0;
                s.faces.push_back(f);
            }
        s.rotKeys = {{0, {0, 1, 0}, 0}, {30, {0, 1, 0}, 8000}, {60, {1, 0, 0}, 8000}, {100, {0, 0, 1}, 8000}};
        s.rotLast = 100;
        s.posKeys = {{0, {0, 0, 0}}, {50, {0, 1, 0}}, {100, {0, 0, 0}}};
        s.posLast = 100;
        m.subobjects.push_back(s);
    }
    return m;
}

struct Library {
    std::filesystem::path dir;
    Library() {
        mem_StartHeap();
        exit_Reset();
        angle_InitTables();
        polymodel_ClearAll();
        dir = std::filesystem::temp_directory_path() / ("h3benchmodel" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        cfile_ClearSearchDirs();
        cfile_AddSearchDir(dir.c_str(), nullptr);
    }
    ~Library() {
        polymodel_ClearAll();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        exit_Reset();
    }
    size_t Save(const char *name, const std::vector<uint8_t> &bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes.size();
    }
};

} // namespace

static void BM_ReadBigModel(benchmark::State &state) {
    Library lib;
    size_t bytes = lib.Save("big.kof", WriteKof(BigModel(2300)));
    int slot = polymodel_LoadByName("big.kof", 1);
    for (auto _ : state) {
        CFILE *f = cfile_OpenFile("big.kof", "rb");
        benchmark::DoNotOptimize(polymodel_ReadFile(slot, f));
        cfile_CloseFile(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadBigModel)->Unit(benchmark::kMillisecond);

static void BM_PoseTimedModel(benchmark::State &state) {
    Library lib;
    KofModel m = BigModel(2200);
    for (KofSubobject &s : m.subobjects) {
        s.verts.resize(4);
        s.faces.resize(1);
        s.faces[0].verts = {0, 1, 2, 3};
    }
    lib.Save("posed.kof", WriteKof(m));
    int slot = polymodel_LoadByName("posed.kof", 0);
    PolyModel *pm = polymodel_Access(slot);
    float values[MAX_SUBOBJECTS];
    float f = 0;
    for (auto _ : state) {
        f = f >= 100 ? 0 : f + 0.7f;
        polymodel_FrameKeyValues(f, values, pm);
        polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(pm->submodel[29].angs);
    }
}
BENCHMARK(BM_PoseTimedModel)->Unit(benchmark::kMicrosecond);
