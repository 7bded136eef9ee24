// The file layer carries every load of the game: typed reads against a plain memcpy, member opens from a
// large archive behind the search directories (each a miss first), and the cost of mounting.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "writers/hog2writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int MEMBERS = 10000;
// 262,144 four-byte values make a file of 1,048,576 bytes. That is a whole number of values and
// also of 4096-byte blocks, so the read loops reach the end exactly and never meet a partial item.
constexpr int VALUES = 1 << 18;

// The files all the benchmarks here share: one of plain values, one archive of 10,000 small
// members, and the search directories. The names are kept so that members can be opened by index.
struct Fixture {
    std::string dir;
    std::string plain, archive;
    std::vector<std::string> names;

    Fixture() {
        mem_StartHeap();
        std::string t = fs::temp_directory_path().string() + "/h3benchXXXXXX";
        dir = mkdtemp(t.data());
        plain = dir + "/values.bin";
        std::vector<char> bytes(VALUES * 4);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<char>(i * 31);
        std::ofstream(plain, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        std::vector<h3writers::Hog2Member> members;
        for (int i = 0; i < MEMBERS; i++) {
            names.push_back("member" + std::to_string(i) + ".dat");
            // Every member holds 64 bytes of its index's low byte, so member 256 has the same
            // content as member 0; only the names tell them apart.
            members.push_back({names.back(), std::vector<uint8_t>(64, static_cast<uint8_t>(i))});
        }
        archive = dir + "/big.hog";
        h3writers::hog2_Write(archive, members);

        // Three search directories with a few files each, unchanged for long enough that their listings
        // are trusted, as the game's data directories are.
        for (int d = 0; d < 3; d++) {
            std::string sd = dir + "/search" + std::to_string(d);
            fs::create_directory(sd);
            for (int f = 0; f < 20; f++)
                std::ofstream(sd + "/loose" + std::to_string(f) + ".txt") << "x";
            // The time is set after the loose files are made, because creating a file in a
            // directory renews its modification time. It must also come before the directory is
            // added to the search.
            timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            utimensat(AT_FDCWD, sd.c_str(), past, 0);
            cfile_AddSearchDir(sd.c_str(), nullptr);
        }
    }
    ~Fixture() {
        // The error_code form does not throw on a file system error, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture &fixture() {
    // Built on the first call and destroyed at program exit, so the cost of 10,000 members is paid
    // once. Call it before a timed loop, or that cost falls into the measurement.
    static Fixture f;
    return f;
}

void BM_ReadInt32FromFile(benchmark::State &state) {
    CFILE *f = cfile_OpenFile(fixture().plain.c_str(), "rb");
    int64_t sum = 0;
    for (auto _ : state) {
        // Back to the start after 262,144 reads. The check is timed with each read, and the memcpy
        // benchmark below has a matching one, so the two compare fairly.
        if (cfile_AtEnd(f)) cfile_SeekStart(f);
        sum += cfile_ReadInt32(f);
    }
    benchmark::DoNotOptimize(sum);
    cfile_CloseFile(f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadInt32FromFile);

void BM_ReadFloat32FromFile(benchmark::State &state) {
    CFILE *f = cfile_OpenFile(fixture().plain.c_str(), "rb");
    float sum = 0;
    for (auto _ : state) {
        if (cfile_AtEnd(f)) cfile_SeekStart(f);
        // The file is a byte pattern, not chosen floats; the sum has no meaning and only keeps
        // each result in use.
        sum += cfile_ReadFloat32(f);
    }
    benchmark::DoNotOptimize(sum);
    cfile_CloseFile(f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFloat32FromFile);

void BM_Int32MemcpyFromMemory(benchmark::State &state) {
    std::vector<char> bytes(VALUES * 4, 7);
    size_t at = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        if (at == bytes.size()) at = 0;
        int32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        // Makes the compiler produce each value, or it could merge the copies into one wide loop.
        benchmark::DoNotOptimize(v);
        sum += v;
        at += 4;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Int32MemcpyFromMemory);

void BM_ReadBlock4K(benchmark::State &state) {
    CFILE *f = cfile_OpenFile(fixture().plain.c_str(), "rb");
    char block[4096];
    for (auto _ : state) {
        // With exactly 4096 bytes left the block is still read; with none left it starts over,
        // after 256 blocks.
        if (cfile_Length(f) - cfile_Position(f) < int(sizeof block)) cfile_SeekStart(f);
        cfile_ReadBlock(block, sizeof block, f);
        benchmark::DoNotOptimize(block);
    }
    cfile_CloseFile(f);
    state.SetBytesProcessed(state.iterations() * int64_t(sizeof block));
}
BENCHMARK(BM_ReadBlock4K);

void BM_OpenMemberBehindSearchDirs(benchmark::State &state) {
    Fixture &fx = fixture();
    int h = cfile_MountArchive(fx.archive.c_str());
    size_t i = 0;
    for (auto _ : state) {
        CFILE *f = cfile_OpenFile(fx.names[i].c_str(), "rb");
        benchmark::DoNotOptimize(f);
        cfile_CloseFile(f);
        // 7919 shares no factor with 10,000, so the walk visits every member once before it
        // repeats: 0, 7919, 5838, 3757 and so on. The jumps keep neighbouring names from being
        // opened in turn.
        i = (i + 7919) % fx.names.size();
    }
    // Unmounted so that the mount benchmark starts without this archive.
    cfile_UnmountArchive(h);
}
BENCHMARK(BM_OpenMemberBehindSearchDirs);

void BM_MountArchive(benchmark::State &state) {
    Fixture &fx = fixture();
    for (auto _ : state) {
        int h = cfile_MountArchive(fx.archive.c_str());
        benchmark::DoNotOptimize(h);
        cfile_UnmountArchive(h);
    }
    // The item rate is members mounted per second; unmounting is part of the time, as it must
    // happen in each pass to keep mounts from piling up.
    state.SetItemsProcessed(state.iterations() * MEMBERS);
}
BENCHMARK(BM_MountArchive)->Unit(benchmark::kMicrosecond);

} // namespace
