// Decoding 640 × 480 opcode-17 frames of mixed codes, paletted and in 16 bits, beside a copy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "audio/movie/mvedecode.h"
#include "core/mem/mem.h"
#include "writers/mvewriter.h"

namespace {

// Both sides divide by 8, which gives 80 × 60 = 4800 whole blocks.
constexpr int W = 640, H = 480;

struct Coded {
    std::vector<uint8_t> map, data;
};

// A frame of mixed codes: a smooth picture the coder codes as it likes, with one block in eight forced to a
// code of every kind, so that the frame stays within a record's 64 KiB as a movie's frames do.
Coded MixedFrame(bool wide) {
    std::mt19937 rng(42);
    h3writers::MveBlockCoder coder(W, H, wide);
    // Diagonal bands, moved sideways by shift, with values of 0 to 31. With shift 5, x 11 and y
    // 32, v is 16 / 8 + 2 = 4: paletted that is 28, wide it is 4 << 10 | 27 << 5 | 2 = 4962. The
    // largest paletted value is 31 * 7 = 217, which fits a byte.
    auto picture = [&](int shift) {
        std::vector<uint16_t> p(W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int v = ((x + shift) / 8 + y / 16) % 32;
                p[y * W + x] = static_cast<uint16_t>(wide ? v << 10 | (31 - v) << 5 | (y / 16) : v * 7);
            }
        for (int i = 0; i < 3000; i++)
            p[rng() % p.size()] = static_cast<uint16_t>(wide ? rng() % 0x8000 : rng() % 256);
        return p;
    };
    // The result is dropped: the call matters for the state it leaves in the coder before the
    // second picture, the same bands moved by five pixels under fresh noise.
    coder.Code(picture(0), false, 0);
    // One entry for each block; -1 leaves the choice of code to the coder.
    std::vector<int> forced(W * H / 64, -1), variants(W * H / 64);
    for (size_t i = 0; i < forced.size(); i++) {
        if (rng() % 8 == 0) forced[i] = static_cast<int>(rng() % 16);
        variants[i] = static_cast<int>(rng() % 4);
    }
    const auto f = coder.Code(picture(5), false, 6, &forced, &variants);
    return {f.map, f.data};
}

void Decode(benchmark::State &state, bool wide) {
    mem_StartHeap();
    const Coded c = MixedFrame(wide);
    MveSurface *cur = mvesurf_Create(W, H, wide ? 16 : 8), *prev = mvesurf_Create(W, H, wide ? 16 : 8);
    uint16_t low[256], high[256];
    // Together the tables widen a 15-bit colour to 5-6-5 one byte at a time: blue stays, green and
    // red move up one bit, and bit 5 stays clear. For 4962, or 0x1362, low[0x62] is 194 and
    // high[0x13] is 9728, which join to 9922.
    for (int b = 0; b < 256; b++) {
        low[b] = static_cast<uint16_t>((b & 31) | (b >> 5) << 6);
        high[b] = static_cast<uint16_t>(((b & 3) << 3) << 6 | ((b >> 2) & 31) << 11);
    }
    // The region is counted in blocks of 8 pixels, not in pixels.
    const MveRegion r{0, 0, W / 8, H / 8};
    const bool decodes =
        wide ? mvedec_Frame16(cur, prev, r, c.map.data(), c.map.size(), c.data.data(), c.data.size(), low,
                              high)
             : mvedec_Frame8(cur, prev, r, c.map.data(), c.map.size(), c.data.data(), c.data.size());
    // The trial decode above runs outside the timing, so a frame that fails or outgrows 65535
    // bytes is reported.
    if (!decodes || c.data.size() > 0xFFFF) state.SkipWithError("the frame does not decode");
    state.counters["frame_bytes"] = static_cast<double>(c.data.size());
    // The surfaces are not swapped between passes, so each pass decodes the same frame against the
    // same previous one.
    for (auto _ : state) {
        const bool ok =
            wide ? mvedec_Frame16(cur, prev, r, c.map.data(), c.map.size(), c.data.data(), c.data.size(), low,
                                  high)
                 : mvedec_Frame8(cur, prev, r, c.map.data(), c.map.size(), c.data.data(), c.data.size());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    // An item is one frame, so the rate reads as frames per second.
    state.SetItemsProcessed(state.iterations());
    mvesurf_Free(cur);
    mvesurf_Free(prev);
}

void BM_DecodePaletted(benchmark::State &state) {
    Decode(state, false);
}
void BM_Decode16Bit(benchmark::State &state) {
    Decode(state, true);
}

void BM_CopyFrame(benchmark::State &state) {
    // The argument is the bytes in a pixel: 307200 bytes for 1, as in the paletted frame, and
    // 614400 for 2, as in the 16-bit one.
    const size_t bytes = static_cast<size_t>(W) * H * state.range(0);
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_DecodePaletted);
BENCHMARK(BM_Decode16Bit);
BENCHMARK(BM_CopyFrame)->Arg(1)->Arg(2);
