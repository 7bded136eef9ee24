// Frame decoding: the block codes at both depths against a plain decoder written from the code table,
// the motion tables, the second stream, and the older codings with their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "audio/movie/mvedecode.h"
#include "core/mem/mem.h"
#include "writers/mvewriter.h"

using h3writers::MveBlockCoder;

namespace {

// Surfaces of pixel values: palette indices, or 15-bit words (tables that keep a word as it is).
struct Surfaces {
    MveSurface *current, *previous;
    bool wide;
    uint16_t low[256], high[256];
    Surfaces(int w, int h, bool wideColour) : wide(wideColour) {
        mem_StartHeap();
        current = mvesurf_Create(w, h, wide ? 15 : 8);
        previous = mvesurf_Create(w, h, wide ? 15 : 8);
        for (int b = 0; b < 256; b++) {
            low[b] = static_cast<uint16_t>(b);
            high[b] = static_cast<uint16_t>((b & 0x7F) << 8);
        }
    }
    ~Surfaces() {
        mvesurf_Free(current);
        mvesurf_Free(previous);
    }
    uint16_t Get(const MveSurface *s, int x, int y) const {
        if (!wide) return s->pixels[y * s->pitch + x];
        uint16_t v;
        std::memcpy(&v, s->pixels + y * s->pitch + 2 * x, 2);
        return v;
    }
    void Set(MveSurface *s, int x, int y, uint16_t v) {
        if (!wide)
            s->pixels[y * s->pitch + x] = static_cast<uint8_t>(v);
        else
            std::memcpy(s->pixels + y * s->pitch + 2 * x, &v, 2);
    }
    std::vector<uint16_t> Pixels(const MveSurface *s) const {
        std::vector<uint16_t> out;
        for (int y = 0; y < s->height; y++)
            for (int x = 0; x < s->width; x++)
                out.push_back(Get(s, x, y));
        return out;
    }
    void Load(MveSurface *s, const std::vector<uint16_t> &px) {
        for (int y = 0; y < s->height; y++)
            for (int x = 0; x < s->width; x++)
                Set(s, x, y, px[y * s->width + x]);
    }
    bool Decode(const std::vector<uint8_t> &map, const std::vector<uint8_t> &data) {
        const MveRegion r{0, 0, current->width / 8, current->height / 8};
        return wide ? mvedec_Frame16(current, previous, r, map.data(), map.size(), data.data(), data.size(),
                                     low, high)
                    : mvedec_Frame8(current, previous, r, map.data(), map.size(), data.data(), data.size());
    }
};

// The plain decoder: each code as the table gives it, pixel by pixel.
struct Reference {
    int w, h;
    bool wide;
    std::vector<uint16_t> cur, prev;
    const uint8_t *p = nullptr, *s2 = nullptr;

    unsigned Colour() {
        if (!wide) return *p++;
        const unsigned v = p[0] | p[1] << 8;
        p += 2;
        return v;
    }
    // The pair test: P0 <= P1 in 8 bits, bit 15 of P0 clear in 16 bits.
    bool Low(unsigned a, unsigned b) const { return wide ? !(a & 0x8000) : a <= b; }
    uint16_t &At(int x, int y) { return cur[y * w + x]; }
    void Copy(const std::vector<uint16_t> &src, int x, int y, int vx, int vy) {
        // Rows from the top, each read whole before it is written.
        for (int r = 0; r < 8; r++) {
            uint16_t row[8];
            for (int i = 0; i < 8; i++)
                row[i] = src[(y + vy + r) * w + x + vx + i];
            for (int i = 0; i < 8; i++)
                At(x + i, y + r) = row[i];
        }
    }
    int Bit(const uint8_t *bytes, int k) { return (bytes[k / 8] >> (k % 8)) & 1; }
    int Sel(const uint8_t *bytes, int k) { return (bytes[k / 4] >> (2 * (k % 4))) & 3; }
    // Area of w × h at (ox, oy) of the block; selectors per sw × sh square, row by row.
    void Area(int x, int y, int ox, int oy, int aw, int ah, int sw, int sh, int bits, const unsigned *c,
              const uint8_t *sel) {
        int k = 0;
        for (int sy = 0; sy < ah / sh; sy++)
            for (int sx = 0; sx < aw / sw; sx++, k++) {
                const int v = bits == 1 ? Bit(sel, k) : Sel(sel, k);
                for (int dy = 0; dy < sh; dy++)
                    for (int dx = 0; dx < sw; dx++)
                        At(x + ox + sx * sw + dx, y + oy + sy * sh + dy) =
                            static_cast<uint16_t>(c[v] & 0x7FFF);
            }
    }
    void TwoOrFour(int x, int y, int n) {
        const int bits = n == 2 ? 1 : 2;
        unsigned c[4];
        const uint8_t *start = p;
        for (int i = 0; i < n; i++)
            c[i] = Colour();
        if (Low(c[0], c[1])) {
            p = start;
            const int ox[4] = {0, 0, 4, 4}, oy[4] = {0, 4, 0, 4};
            for (int q = 0; q < 4; q++) {
                for (int i = 0; i < n; i++)
                    c[i] = Colour();
                Area(x, y, ox[q], oy[q], 4, 4, 1, 1, bits, c, p);
                p += 16 * bits / 8;
            }
        } else {
            const uint8_t *sel1 = p;
            p += 32 * bits / 8;
            unsigned d[4];
            for (int i = 0; i < n; i++)
                d[i] = Colour();
            const uint8_t *sel2 = p;
            p += 32 * bits / 8;
            if (Low(d[0], d[1])) {
                Area(x, y, 0, 0, 4, 8, 1, 1, bits, c, sel1);
                Area(x, y, 4, 0, 4, 8, 1, 1, bits, d, sel2);
            } else {
                Area(x, y, 0, 0, 8, 4, 1, 1, bits, c, sel1);
                Area(x, y, 0, 4, 8, 4, 1, 1, bits, d, sel2);
            }
        }
    }
    void Block(int code, int x, int y) {
        int vx, vy;
        switch (code) {
        case 0:
            Copy(prev, x, y, 0, 0);
            break;
        case 1:
            break;
        case 2:
        case 3: {
            const int b = wide ? *s2++ : *p++;
            vx = b < 56 ? 8 + b % 7 : -14 + (b - 56) % 29;
            vy = b < 56 ? b / 7 : 8 + (b - 56) / 29;
            if (code == 3) vx = -vx, vy = -vy;
            Copy(cur, x, y, vx, vy);
            break;
        }
        case 4: {
            const int b = wide ? *s2++ : *p++;
            Copy(prev, x, y, b % 16 - 8, b / 16 - 8);
            break;
        }
        case 5:
        case 6:
            vx = static_cast<int8_t>(*p++);
            vy = static_cast<int8_t>(*p++);
            Copy(code == 5 ? prev : cur, x, y, vx, vy);
            break;
        case 7: {
            unsigned c[2] = {Colour(), Colour()};
            if (Low(c[0], c[1])) {
                for (int r = 0; r < 8; r++, p++)
                    for (int i = 0; i < 8; i++)
                        At(x + i, y + r) = static_cast<uint16_t>(c[(*p >> i) & 1] & 0x7FFF);
            } else {
                Area(x, y, 0, 0, 8, 8, 2, 2, 1, c, p);
                p += 2;
            }
            break;
        }
        case 8:
            TwoOrFour(x, y, 2);
            break;
        case 9: {
            unsigned c[4] = {Colour(), Colour(), Colour(), Colour()};
            const bool a = Low(c[0], c[1]), b = Low(c[2], c[3]);
            if (a && b)
                Area(x, y, 0, 0, 8, 8, 1, 1, 2, c, p), p += 16;
            else if (a)
                Area(x, y, 0, 0, 8, 8, 2, 2, 2, c, p), p += 4;
            else if (b)
                Area(x, y, 0, 0, 8, 8, 2, 1, 2, c, p), p += 8;
            else
                Area(x, y, 0, 0, 8, 8, 1, 2, 2, c, p), p += 8;
            break;
        }
        case 10:
            TwoOrFour(x, y, 4);
            break;
        case 11:
            for (int r = 0; r < 8; r++)
                for (int i = 0; i < 8; i++)
                    At(x + i, y + r) = static_cast<uint16_t>(Colour() & 0x7FFF);
            break;
        case 12:
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    const uint16_t c = static_cast<uint16_t>(Colour() & 0x7FFF);
                    for (int d = 0; d < 4; d++)
                        At(x + 2 * sx + d % 2, y + 2 * sy + d / 2) = c;
                }
            break;
        case 13: {
            const int ox[4] = {0, 4, 0, 4}, oy[4] = {0, 0, 4, 4};
            for (int q = 0; q < 4; q++) {
                const uint16_t c = static_cast<uint16_t>(Colour() & 0x7FFF);
                for (int r = 0; r < 4; r++)
                    for (int i = 0; i < 4; i++)
                        At(x + ox[q] + i, y + oy[q] + r) = c;
            }
            break;
        }
        case 14: {
            const uint16_t c = static_cast<uint16_t>(Colour() & 0x7FFF);
            for (int r = 0; r < 8; r++)
                for (int i = 0; i < 8; i++)
                    At(x + i, y + r) = c;
            break;
        }
        case 15:
            if (!wide) {
                const uint16_t a = *p++, b = *p++;
                for (int r = 0; r < 8; r++)
                    for (int i = 0; i < 8; i++)
                        At(x + i, y + r) = ((r + i) % 2) ? b : a;
            }
            break;
        }
    }
    void Decode(const std::vector<uint8_t> &map, const std::vector<uint8_t> &data) {
        p = data.data();
        if (wide) {
            s2 = data.data() + (data[0] | data[1] << 8);
            p += 2;
        }
        size_t m = 0;
        int skip = 0;
        for (int by = 0; by < h / 8; by++)
            for (int bx = 0; bx < w / 8; bx += 2) {
                if (skip) {
                    skip--;
                    continue;
                }
                const int code = map[m++];
                if (!wide && (code & 15) == 6) {
                    skip = (code >> 4) + 1;
                    continue;
                }
                Block(code & 15, bx * 8, by * 8);
                const int right = code >> 4;
                Block(!wide && right == 6 ? 1 : right, bx * 8 + 8, by * 8);
            }
    }
};

std::vector<uint16_t> Noise(std::mt19937 &rng, int n, bool wide, int spread) {
    std::vector<uint16_t> v(n);
    const int base = static_cast<int>(rng() % 200);
    for (auto &x : v)
        x = static_cast<uint16_t>(wide ? rng() % 0x8000 : (base + rng() % spread) % 256);
    return v;
}

class MovieDecode : public ::testing::TestWithParam<bool> {};

} // namespace

// Seeded pictures coded with every code, forced block by block in every form, decode as the plain
// decoder does and as the coder predicted, frame after frame with the surfaces exchanged.
TEST_P(MovieDecode, EveryCodeMatchesThePlainDecoder) {
    const bool wide = GetParam();
    const int W = 64, H = 48;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Surfaces s(W, H, wide);
        MveBlockCoder coder(W, H, wide);
        Reference ref{W, H, wide, std::vector<uint16_t>(W * H, 0), std::vector<uint16_t>(W * H, 0)};
        std::vector<int> seen(16, 0);
        for (int frame = 0; frame < 12; frame++) {
            const std::vector<uint16_t> picture = Noise(rng, W * H, wide, frame % 3 == 0 ? 256 : 6);
            std::vector<int> forced(W * H / 64), variants(W * H / 64);
            for (size_t i = 0; i < forced.size(); i++) {
                forced[i] = static_cast<int>(rng() % 17) - 1; // -1: the coder's choice
                variants[i] = static_cast<int>(rng() % 4);
            }
            const bool swap = frame % 2 == 1;
            const auto coded = coder.Code(picture, swap, frame % 4, &forced, &variants);
            for (int c : coded.codes)
                seen[c]++;
            if (swap) {
                std::swap(s.current, s.previous);
                std::swap(ref.cur, ref.prev);
            }
            ref.Decode(coded.map, coded.data);
            ASSERT_TRUE(s.Decode(coded.map, coded.data)) << frame;
            ASSERT_EQ(s.Pixels(s.current), ref.cur) << frame;
            ASSERT_EQ(ref.cur, coded.result) << frame;
        }
        for (int c = 0; c < 16; c++)
            EXPECT_GT(seen[c], 0) << "code " << c;
    }
}

// The coder picks cheap codes within its bound and reproduces the picture exactly at bound 0.
TEST_P(MovieDecode, TheCoderStaysWithinItsBound) {
    const bool wide = GetParam();
    std::mt19937 rng(7);
    const int W = 64, H = 32;
    MveBlockCoder coder(W, H, wide);
    std::vector<uint16_t> picture(W * H, 3);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < W; x++)
            picture[y * W + x] = static_cast<uint16_t>(rng() % 250);
    auto coded = coder.Code(picture, false, 0);
    EXPECT_EQ(coded.result, picture);
    // The same picture again costs nothing but the map.
    coded = coder.Code(picture, true, 0);
    EXPECT_EQ(coded.result, picture);
    EXPECT_TRUE(coded.data.size() <= (wide ? 2u : 0u)) << coded.data.size();
}

INSTANTIATE_TEST_SUITE_P(Depths, MovieDecode, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Wide" : "Paletted"; });

TEST(MovieDecodeCases, MapByteAndMotionTables) {
    Surfaces s(32, 24, false);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 32; x++) {
            s.Set(s.current, x, y, static_cast<uint16_t>(x + 32 * y % 200));
            s.Set(s.previous, x, y, static_cast<uint16_t>(200 + x % 50));
        }
    const std::vector<uint16_t> before = s.Pixels(s.current), previous = s.Pixels(s.previous);
    // 0x10: the left block from the previous frame, the right unchanged.
    ASSERT_TRUE(s.Decode({0x10, 0x11, 0x11, 0x11, 0x11, 0x11}, {}));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(s.Get(s.current, x, y), x < 8 ? previous[y * 32 + x] : before[y * 32 + x]);

    int vx, vy;
    mvedec_TableA(0, &vx, &vy);
    EXPECT_EQ(std::make_pair(vx, vy), std::make_pair(8, 0));
    mvedec_TableA(56, &vx, &vy);
    EXPECT_EQ(std::make_pair(vx, vy), std::make_pair(-14, 8));
    mvedec_TableB(0x88, &vx, &vy);
    EXPECT_EQ(std::make_pair(vx, vy), std::make_pair(0, 0));

    // Code 2 with 0 copies from 8 pixels right; code 3 with 0 from 8 pixels left; code 2 with 56 on the
    // block at (16, 0) from 14 pixels left and 8 rows down.
    s.Load(s.current, before);
    ASSERT_TRUE(s.Decode({0x12, 0x32, 0x11, 0x11, 0x11, 0x11}, {0, 56, 0}));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(s.Get(s.current, x, y), before[y * 32 + x + 8]);
            EXPECT_EQ(s.Get(s.current, 16 + x, y), before[(y + 8) * 32 + x + 2]);
            // The fourth block copies the third as it stands after its own decoding.
            EXPECT_EQ(s.Get(s.current, 24 + x, y), s.Get(s.current, 16 + x, y));
        }
}

TEST(MovieDecodeCases, EqualColoursTakeTheEightRowPatternAndWideMotionUsesTheSecondStream) {
    {
        Surfaces s(16, 8, false);
        // Code 7 with P0 = P1 reads 8 pattern bytes; the right block's colour follows them.
        std::vector<uint8_t> data = {5, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_TRUE(s.Decode({0xE7}, data));
        EXPECT_EQ(s.Get(s.current, 0, 0), 5);
        EXPECT_EQ(s.Get(s.current, 8, 0), 9);
        EXPECT_EQ(s.Get(s.current, 15, 7), 9);
    }
    Surfaces s(32, 8, true);
    for (int x = 0; x < 32; x++)
        for (int y = 0; y < 8; y++)
            s.Set(s.current, x, y, static_cast<uint16_t>(100 + x));
    // Left block: code 14 with a colour word; right block code 2 with 0; then code 2 again with the
    // second stream's next byte and code 14. The main stream holds only the two words.
    std::vector<uint8_t> data = {6, 0, 0x34, 0x12, 0x99, 0x00, 0, 0};
    ASSERT_TRUE(s.Decode({0x2E, 0xE2}, data));
    EXPECT_EQ(s.Get(s.current, 0, 0), 0x1234);
    EXPECT_EQ(s.Get(s.current, 8, 0), 116); // copied from 8 to the right
    EXPECT_EQ(s.Get(s.current, 16, 3), 124);
    EXPECT_EQ(s.Get(s.current, 31, 7), 0x0099);
    // A second stream that runs out fails the frame.
    data.pop_back();
    data.pop_back();
    EXPECT_FALSE(s.Decode({0x2E, 0xE2}, data));
}

// The older codings write n interleaved fields: block rows 8n apart, a block's rows n apart.
TEST(MovieDecodeCases, OlderCodingsWriteFields) {
    for (bool both : {false, true}) {
        SCOPED_TRACE(both ? "opcode 16" : "opcode 6");
        Surfaces s(16, 16, false);
        for (int i = 0; i < 16 * 16; i++)
            s.previous->pixels[i] = static_cast<uint8_t>(i);
        // Blocks (per field): 2 across, 1 down; 2 fields. Field 0: raw, copy from previous at offset 0;
        // field 1: copy from the current surface 8 pixels right, raw.
        std::vector<uint16_t> entries = {0, 49152, 16384 + 8, 0};
        std::vector<uint8_t> pixels(128);
        for (int i = 0; i < 128; i++)
            pixels[i] = static_cast<uint8_t>(i < 64 ? 10 + i : 100 + i);
        const MveRegion r{0, 0, 2, 1};
        if (!both) {
            ASSERT_TRUE(mvedec_FrameOld(s.current, s.previous, r, 2,
                                        h3writers::mve_OldFrameData(entries, {}).data(),
                                        8) == false); // the raw pixels are missing
            const auto data = h3writers::mve_OldFrameData(entries, pixels);
            ASSERT_TRUE(mvedec_FrameOld(s.current, s.previous, r, 2, data.data(), data.size()));
        } else {
            // Every block chosen except none; a word stream of four set bits.
            const auto bits = h3writers::mve_BitMap({1, 1, 1, 1});
            const auto e = h3writers::mve_Entries(entries);
            ASSERT_TRUE(mvedec_FrameBoth(s.current, s.previous, r, 2, bits.data(), bits.size(), e.data(),
                                         e.size(), pixels.data(), pixels.size()));
        }
        for (int row = 0; row < 8; row++)
            for (int i = 0; i < 8; i++) {
                // Field 0 rows are the even surface rows, field 1 the odd ones.
                EXPECT_EQ(s.Get(s.current, i, 2 * row), 10 + row * 8 + i);
                EXPECT_EQ(s.Get(s.current, 8 + i, 2 * row), (2 * row * 16 + 8 + i) & 255);
                EXPECT_EQ(s.Get(s.current, 8 + i, 2 * row + 1), 100 + 64 + row * 8 + i);
                // The copy of field 1's left block ran after the raw blocks: it sees the right block's
                // pixels.
                EXPECT_EQ(s.Get(s.current, i, 2 * row + 1), s.Get(s.current, 8 + i, 2 * row + 1));
            }
    }
    // The bit map skips blocks whose bit is clear and reads no entry for them.
    Surfaces s(16, 8, false);
    std::memset(s.current->pixels, 7, 128);
    const auto bits = h3writers::mve_BitMap({0, 1});
    const auto e = h3writers::mve_Entries({0});
    std::vector<uint8_t> pixels(64, 42);
    ASSERT_TRUE(mvedec_FrameBoth(s.current, s.previous, MveRegion{0, 0, 2, 1}, 1, bits.data(), bits.size(),
                                 e.data(), e.size(), pixels.data(), pixels.size()));
    EXPECT_EQ(s.Get(s.current, 0, 0), 7);
    EXPECT_EQ(s.Get(s.current, 8, 0), 42);
    // An offset whose source block leaves the surface fails.
    const auto far = h3writers::mve_OldFrameData({0x7FFF, 0x8000}, {});
    EXPECT_FALSE(mvedec_FrameOld(s.current, s.previous, MveRegion{0, 0, 2, 1}, 1, far.data(), far.size()));
}

// Regions whose rows times fields come to 2^32, which is 0 in 32 bits, are refused before anything is read.
TEST(MovieDecodeCases, RegionsPastThirtyTwoBitsAreRefused) {
    Surfaces s(16, 16, false);
    std::vector<uint8_t> data(64);
    const auto bits = h3writers::mve_BitMap({1, 1});
    const auto e = h3writers::mve_Entries({0, 0});
    const struct {
        MveRegion region;
        int fields;
    } cases[] = {{{0, 0, 2, 16384}, 32768}, {{0, 16384, 2, 0}, 32768}, {{0, 8191, 2, 1}, 65536}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.region.top + c.region.height);
        EXPECT_FALSE(mvedec_FrameOld(s.current, s.previous, c.region, c.fields, data.data(), data.size()));
        EXPECT_FALSE(mvedec_FrameBoth(s.current, s.previous, c.region, c.fields, bits.data(), bits.size(),
                                      e.data(), e.size(), data.data(), data.size()));
    }
    const std::vector<uint8_t> map(8192, 0x11);
    EXPECT_FALSE(mvedec_Frame8(s.current, s.previous, MveRegion{0, 65535, 2, 65535}, map.data(), map.size(),
                               data.data(), data.size()));
}
