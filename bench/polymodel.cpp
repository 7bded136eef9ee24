// Models are read once at page-in and posed before every draw: reading a large model must keep up with
// the disk, and posing a timed model of 30 sub-objects must be cheap enough to do per object per frame.
// Sizing at page-in is set beside reading the same file: for the sample robot, the largest file the reader
// takes, and the deep chain with the longest tracks its sizing budget lets through, sizing should stay
// within 20 times the read.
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
#include "gamedata/model/polysize.h"
#include "content/models.h"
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

namespace {

// 26 links, each turning over ticks 0..last, with 2,048 vertices on the deepest.
KofModel DeepChain(int last) {
    KofModel m;
    m.version = 2200;
    for (int i = 0; i < 26; i++) {
        KofSubobject s;
        s.name = "link";
        s.parent = i - 1;
        s.offset = {0.5f, 0.1f, 0};
        KofAddQuad(s, {0, 0, 0}, 1, 1, -1);
        s.rotKeys = {{0, {0, 1, 0}, 0}, {last, {1, 0, 0}, 9000}};
        s.rotLast = last;
        m.subobjects.push_back(s);
    }
    for (int v = 0; v < 2048; v++)
        m.subobjects.back().verts.push_back({float(v % 64) * 0.1f, float(v / 64) * 0.1f, 1});
    return m;
}

// The longest tracks the reader accepts on the deep chain.
int LongestAcceptedChain(Library &lib) {
    int lo = 1, hi = MAX_TICK_RANGE;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        lib.Save("probe.kof", WriteKof(DeepChain(mid)));
        int slot = polymodel_LoadByName("probe.kof", 0);
        if (slot >= 0) {
            polymodel_Release(slot);
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

std::vector<uint8_t> SizingSample(Library &lib, int which) {
    switch (which) {
    case 0:
        return h3content::content_RobotModel();
    case 1:
        return WriteKof(BigModel(2200));
    default:
        return WriteKof(DeepChain(LongestAcceptedChain(lib)));
    }
}

const char *SizingLabel(int which) {
    return which == 0 ? "sample robot" : which == 1 ? "largest file" : "deep chain, longest tracks";
}

} // namespace

// Reading the file alone.
static void BM_ReadForSizing(benchmark::State &state) {
    Library lib;
    std::vector<uint8_t> bytes = SizingSample(lib, static_cast<int>(state.range(0)));
    lib.Save("sized.kof", bytes);
    int slot = polymodel_LoadByName("sized.kof", 1);
    for (auto _ : state) {
        CFILE *f = cfile_OpenFile("sized.kof", "rb");
        benchmark::DoNotOptimize(polymodel_ReadFile(slot, f));
        cfile_CloseFile(f);
    }
    state.SetLabel(SizingLabel(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadForSizing)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The sizes a robot takes at page-in, of the model as read.
static void BM_SizeForRobot(benchmark::State &state) {
    Library lib;
    lib.Save("sized.kof", SizingSample(lib, static_cast<int>(state.range(0))));
    int slot = polymodel_LoadByName("sized.kof", 0);
    float size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(polymodel_ComputeSizeForType(2, slot, &size));
    state.SetLabel(SizingLabel(static_cast<int>(state.range(0))));
    state.counters["ticks"] = static_cast<double>(polymodel_Access(slot)->frame_max);
}
BENCHMARK(BM_SizeForRobot)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The whole page-in of a robot: the file read, its texture list resolved again and the sizes.
static void BM_PageInForRobot(benchmark::State &state) {
    Library lib;
    lib.Save("sized.kof", SizingSample(lib, static_cast<int>(state.range(0))));
    int slot = polymodel_LoadByName("sized.kof", 1);
    float size = 0;
    for (auto _ : state) {
        polymodel_FreeData(slot);
        polymodel_PageIn(slot, 2, &size);
        benchmark::DoNotOptimize(size);
    }
    state.SetLabel(SizingLabel(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PageInForRobot)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
