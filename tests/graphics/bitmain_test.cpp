/*
 * Tests the bitmap table through its public calls: creating, naming, mipmapping, scaling,
 * resizing, chunking and freeing pictures. Apart from the first two cases, each runs on
 * BitmapTest, which starts a fresh table and shuts it down through the exit handlers, so handle
 * numbers can be predicted. Record 0 is the error bitmap, which makes 1 the first handle a test
 * gets. Several cases write into Bitmaps directly to set a format, a name or flags before the call
 * under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmapfixture.h"

namespace {

// The bucket is the length plus the lower-cased character codes, modulo 2500: "abc" gives 3 + 97 +
// 98 + 99 = 297, and "ABC" must land in the same bucket for lookups to ignore case.
TEST(BitmapNameHash, BucketIsLengthPlusLowerCaseSum) {
    struct Case {
        const char *name;
        unsigned bucket;
    } cases[] = {{"abc", 297}, {"ABC", 297}, {"", 0}, {"a", (1 + 97) % 2500}};
    for (const Case &c : cases)
        EXPECT_EQ(bitmap_HashName(c.name), c.bucket) << c.name;
    // Long names wrap around the bucket count.
    std::string longName(40, 'z');
    EXPECT_EQ(bitmap_HashName(longName.c_str()), (40u + 40u * 'z') % 2500u);
}

// A plain TEST, because the fixture would have started the library already. Running the exit
// handlers is what closes the table, after which both ways of creating give -1.
TEST(BitmapLibrary, RefusesToCreateBeforeStartAndAfterClose) {
    mem_StartHeap();
    exit_Reset();
    EXPECT_EQ(bitmap_Create(4, 4, 0), -1);
    bitmap_InitLibrary();
    EXPECT_GT(bitmap_Create(4, 4, 0), 0);
    exit_RunHandlers();
    exit_Reset();
    EXPECT_EQ(bitmap_Create(4, 4, 0), -1);
    EXPECT_EQ(bitmap_CreateUnloaded(4, 4), -1);
}

TEST_F(BitmapTest, ErrorBitmapIsOpaqueNoiseThatReleaseLeavesAlone) {
    ASSERT_EQ(bitmap_Width(0), 128);
    ASSERT_EQ(bitmap_Height(0), 128);
    const uint16_t *p = bitmap_Pixels(0);
    int distinct = 0;
    for (int i = 0; i < 128 * 128; i++) {
        ASSERT_TRUE(p[i] & 0x8000) << i;
        distinct += p[i] != p[0];
    }
    EXPECT_GT(distinct, 1000);
    bitmap_Release(0);
    bitmap_Release(0);
    EXPECT_EQ(bitmap_RefCount(0), 1);
    EXPECT_EQ(bitmap_Pixels(0), p);
}

// Handles are given out from the lowest free record, so a and b are 1 and 2, and the record freed
// below is the one the last Create hands back.
TEST_F(BitmapTest, CreateTakesLowestFreeRecordAndFillsItFresh) {
    BitmapHandle a = bitmap_Create(8, 4, 0);
    BitmapHandle b = bitmap_Create(2, 2, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    const BitmapRecord &bm = Bitmaps[a];
    EXPECT_EQ(bm.ref_count, 1);
    EXPECT_EQ(bm.flags, BITMAP_DIRTY | BITMAP_NEVER_UPLOADED);
    EXPECT_EQ(bm.hw_slot, -1);
    EXPECT_EQ(bitmap_Format(a), PIXFMT_1555);
    for (int i = 0; i < 8 * 4; i++)
        ASSERT_EQ(bm.pixels[i], 0xAAAA);
    // A fresh bitmap records 5 levels even without them; whether they exist is IsMipped's answer.
    EXPECT_EQ(bitmap_MipCount(a), 5);
    EXPECT_EQ(bitmap_IsMipped(a), 0);
    // With no mip memory the level argument changes nothing: level 3 still reports the full width
    // of 8 and a row of 8 * 2 bytes.
    EXPECT_EQ(bitmap_Width(a, 3), 8);
    EXPECT_EQ(bitmap_RowBytes(a, 3), 16);

    bitmap_Release(a);
    EXPECT_EQ(bitmap_RefCount(a), 0);
    EXPECT_EQ(bitmap_Width(a), -1);
    EXPECT_EQ(bitmap_MipCount(a), -1);
    EXPECT_EQ(bitmap_Format(a), -1);
    EXPECT_EQ(bitmap_Pixels(a), nullptr);
    EXPECT_EQ(bitmap_Create(1, 1, 0), a);
}

TEST_F(BitmapTest, FullTableAndOversizedPicturesAreRefused) {
    EXPECT_EQ(bitmap_Create(70000, 1, 0), -1);
    EXPECT_EQ(bitmap_Create(-1, 4, 0), -1);
    EXPECT_EQ(bitmap_Create(4096, 4097, 0), -1);
    for (int i = 1; i < MAX_BITMAPS; i++)
        ASSERT_EQ(bitmap_Create(1, 1, 0), i);
    EXPECT_EQ(bitmap_Create(1, 1, 0), -1);
    EXPECT_EQ(bitmap_CreateUnloaded(1, 1), -1);
    bitmap_Release(77);
    EXPECT_EQ(bitmap_CreateUnloaded(1, 1), 77);
    EXPECT_EQ(Bitmaps[77].flags, BITMAP_DIRTY | BITMAP_PAGED_OUT | BITMAP_NEVER_UPLOADED);
}

TEST_F(BitmapTest, NameTableFindsByNameWithoutCaseUntilRelease) {
    BitmapHandle h = bitmap_Create(2, 2, 0);
    std::strcpy(Bitmaps[h].name, "Wall.kgf");
    // The name has to be in the record before it is hashed, since the bucket is worked out from
    // it.
    bitmap_AddToNameHash(h);
    EXPECT_EQ(bitmap_FindByName("wall.KGF"), h);
    EXPECT_EQ(bitmap_FindByName("wall"), -1);
    bitmap_Release(h);
    EXPECT_EQ(bitmap_FindByName("wall.kgf"), -1);
    // The record keeps its name after it is freed.
    EXPECT_STREQ(Bitmaps[h].name, "Wall.kgf");
}

// One 2 by 2 picture, row by row, and the single pixel its next level must hold.
struct MipCase {
    const char *what;
    int format;
    uint16_t block[4];
    uint16_t expected;
};
void PrintTo(const MipCase &c, std::ostream *os) {
    *os << c.what;
}

class BitmapMipBlock : public BitmapTest, public ::testing::WithParamInterface<MipCase> {};

TEST_P(BitmapMipBlock, AveragesTheTwoByTwoBlock) {
    const MipCase &c = GetParam();
    BitmapHandle h = bitmap_Create(2, 2, bitmap_MipBytes(2, 2));
    // The format decides how the channels are split for averaging, so it is set before the mips
    // are built. With mip_levels at 0 the count comes from the width, 2 then 1, which gives two
    // levels.
    Bitmaps[h].format = static_cast<uint8_t>(c.format);
    std::memcpy(bitmap_Pixels(h), c.block, sizeof c.block);
    Bitmaps[h].mip_levels = 0;
    bitmap_BuildMips(h);
    EXPECT_EQ(bitmap_IsMipped(h), 1);
    EXPECT_EQ(bitmap_MipCount(h), 2);
    EXPECT_EQ(bitmap_Pixels(h, 1)[0], c.expected);
    EXPECT_EQ(bitmap_Pixels(h, 1), bitmap_Pixels(h) + 4);
}

const uint16_t White = Rgb1555(31, 31, 31);

// Averages are taken channel by channel and rounded down: two whites among four give 62 / 4 = 15,
// and red 31 + 1 gives 8. Two opaque pixels keep the result opaque, one does not. The 4444 case
// treats alpha like a colour: its nibble sums 30, 15, 15 and 33 divide to 7, 3, 3 and 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapMipBlock,
    ::testing::Values(
        // Transparent pixels count as black in the average.
        MipCase{"two clear two white", PIXFMT_1555, {0, White, 0x7FFF, White}, Rgb1555(15, 15, 15)},
        MipCase{"three clear", PIXFMT_1555, {0, 0x7FFF, 0, White}, 0},
        MipCase{"four opaque",
                PIXFMT_1555,
                {Rgb1555(31, 0, 4), Rgb1555(1, 8, 4), Rgb1555(0, 0, 4), Rgb1555(0, 0, 4)},
                Rgb1555(8, 2, 4)},
        MipCase{"4444 nibbles", PIXFMT_4444, {0xF000, 0xF00F, 0x0F0F, 0x00F3}, 0x7338}),
    [](const auto &info) {
        std::string s = info.param.what;
        for (char &ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST_F(BitmapTest, MipChainOfALargerBitmapHalvesEveryLevel) {
    BitmapHandle h = bitmap_Create(16, 8, bitmap_MipBytes(16, 8));
    Bitmaps[h].mip_levels = 0; // count from the width: 16, 8, 4, 2, 1
    uint16_t *p = bitmap_Pixels(h);
    for (int i = 0; i < 16 * 8; i++)
        p[i] = Rgb1555(i % 16 < 4 ? 31 : 0, 0, 0);
    bitmap_BuildMips(h);
    ASSERT_EQ(bitmap_MipCount(h), 5);
    // The height is halved without a floor of 1, so the last level of 16 by 8 reports 1 by 0.
    struct Level {
        int w, h;
    } sizes[] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 0}};
    for (int l = 0; l < 5; l++) {
        EXPECT_EQ(bitmap_Width(h, l), sizes[l].w) << l;
        EXPECT_EQ(bitmap_Height(h, l), sizes[l].h) << l;
        EXPECT_EQ(bitmap_RowBytes(h, l), sizes[l].w * 2) << l;
    }
    EXPECT_EQ(bitmap_Pixels(h, 2), p + 128 + 32);
    // The left quarter stays red and the rest black down to level 2.
    EXPECT_EQ(bitmap_Pixels(h, 2)[0], Rgb1555(31, 0, 0));
    // Level 2 is 4 pixels wide, each standing for 4 source columns, so the red columns 0 to 3 fill
    // pixel 0 exactly.
    EXPECT_EQ(bitmap_Pixels(h, 2)[3], Rgb1555(0, 0, 0));
    // Level 3 averages a red and a black pixel.
    EXPECT_EQ(bitmap_Pixels(h, 3)[0], Rgb1555(15, 0, 0));
}

TEST_F(BitmapTest, CopyScaledCopiesSameSizesAndPointSamplesOthers) {
    BitmapHandle src = bitmap_Create(4, 2, 0);
    uint16_t *s = bitmap_Pixels(src);
    for (int i = 0; i < 8; i++)
        s[i] = static_cast<uint16_t>(0x8000 | i);

    BitmapHandle same = bitmap_Create(4, 2, 0);
    // Create leaves BITMAP_DIRTY set, so the flags are cleared first to show which copies set it
    // again: the scaled copy does, the same-size one does not.
    Bitmaps[same].flags = 0;
    bitmap_CopyScaled(same, src);
    EXPECT_EQ(std::memcmp(bitmap_Pixels(same), s, 16), 0);
    EXPECT_EQ(Bitmaps[same].flags & BITMAP_DIRTY, 0);

    BitmapHandle down = bitmap_Create(2, 1, 0);
    Bitmaps[down].flags = 0;
    bitmap_CopyScaled(down, src);
    EXPECT_EQ(bitmap_Pixels(down)[0], 0x8000);
    EXPECT_EQ(bitmap_Pixels(down)[1], 0x8002);
    EXPECT_TRUE(Bitmaps[down].flags & BITMAP_DIRTY);

    // Widening 4 to 5 steps by 0.8: columns 0, 0, 1, 2, 3.
    BitmapHandle up = bitmap_Create(5, 2, 0);
    bitmap_CopyScaled(up, src);
    const uint16_t expect[] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(bitmap_Pixels(up)[i], 0x8000 | expect[i]) << i;
}

// Resize samples points as CopyScaled does: of the values 0 to 15, columns 0 and 2 of rows 0 and 2
// remain, which are 0, 2, 8 and 10.
TEST_F(BitmapTest, ResizeKeepsHandleNameAndFormat) {
    BitmapHandle h = bitmap_Create(4, 4, bitmap_MipBytes(4, 4));
    Bitmaps[h].format = PIXFMT_4444;
    std::strcpy(Bitmaps[h].name, "r.kgf");
    for (int i = 0; i < 16; i++)
        bitmap_Pixels(h)[i] = static_cast<uint16_t>(i);
    bitmap_BuildMips(h);
    bitmap_Resize(h, 2, 2);
    EXPECT_EQ(bitmap_Width(h), 2);
    EXPECT_EQ(bitmap_Height(h), 2);
    EXPECT_EQ(bitmap_Format(h), PIXFMT_4444);
    EXPECT_EQ(bitmap_IsMipped(h), 1);
    EXPECT_STREQ(Bitmaps[h].name, "r.kgf");
    const uint16_t expect[] = {0, 2, 8, 10};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(bitmap_Pixels(h)[i], expect[i]);
    // The temporary record is free again.
    EXPECT_EQ(bitmap_Create(1, 1, 0), h + 1);
}

TEST_F(BitmapTest, ChunkingCutsSquaresAndPadsTheEdgesTransparent) {
    BitmapHandle h = bitmap_Create(640, 480, 0);
    uint16_t *p = bitmap_Pixels(h);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            p[y * 640 + x] = static_cast<uint16_t>(0x8000 | ((y & 0x3F) << 8) | (x & 0xFF));
    ChunkedBitmap cb{};
    ASSERT_EQ(bitmap_MakeChunked(h, &cb), 1);
    EXPECT_EQ(cb.width, 640);
    EXPECT_EQ(cb.height, 480);
    EXPECT_EQ(cb.columns, 5);
    EXPECT_EQ(cb.rows, 4);
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(bitmap_Width(cb.chunks[i]), 128);
        ASSERT_EQ(bitmap_Height(cb.chunks[i]), 128);
    }
    // Row 3, column 2: picture rows 384..479, then 32 transparent rows.
    BitmapHandle last = cb.chunks[3 * 5 + 2];
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x += 17) {
            uint16_t want = y < 96 ? p[(384 + y) * 640 + 256 + x] : 0;
            ASSERT_EQ(bitmap_GetPixel(last, x, y), want) << x << "," << y;
        }
    }
    // The handle is kept aside because FreeChunked clears the array that holds it.
    BitmapHandle first = cb.chunks[0];
    bitmap_FreeChunked(&cb);
    EXPECT_EQ(cb.chunks, nullptr);
    EXPECT_EQ(bitmap_RefCount(first), 0);

    // The smaller side picks the chunk size.
    BitmapHandle narrow = bitmap_Create(20, 100, 0);
    ASSERT_EQ(bitmap_MakeChunked(narrow, &cb), 1);
    // A side of 20 gets 32-pixel chunks, and a height of 100 needs 4 of them. The last begins at
    // row 96, so its rows 0 to 3 are picture, still in Create's 0xAAAA fill, and row 4 is padding.
    EXPECT_EQ(cb.columns, 1);
    EXPECT_EQ(cb.rows, 4);
    EXPECT_EQ(bitmap_Width(cb.chunks[0]), 32);
    EXPECT_EQ(bitmap_GetPixel(cb.chunks[3], 0, 3), 0xAAAA);
    EXPECT_EQ(bitmap_GetPixel(cb.chunks[3], 0, 4), 0);
    EXPECT_EQ(bitmap_GetPixel(cb.chunks[0], 20, 0), 0);
    bitmap_FreeChunked(&cb);
}

TEST_F(BitmapTest, TransparencyFollowsTheFormat) {
    BitmapHandle h = bitmap_Create(2, 1, 0);
    uint16_t *p = bitmap_Pixels(h);
    p[0] = 0x8000;
    p[1] = 0x0FFF;
    EXPECT_FALSE(bitmap_IsPixelClear(h, 0, 0));
    EXPECT_TRUE(bitmap_IsPixelClear(h, 1, 0));
    EXPECT_EQ(bitmap_CheckTransparency(h), 1);
    EXPECT_TRUE(Bitmaps[h].flags & BITMAP_HAS_CLEAR_PIXELS);

    Bitmaps[h].format = PIXFMT_4444;
    // In 4444 the top four bits are the alpha, and even 1 of 15 counts as not clear. The flags are
    // emptied so that the mark from the first check cannot carry over.
    Bitmaps[h].flags = 0;
    p[0] = 0x1000;
    p[1] = 0xF000;
    EXPECT_FALSE(bitmap_IsPixelClear(h, 0, 0));
    EXPECT_EQ(bitmap_CheckTransparency(h), 0);
    EXPECT_FALSE(Bitmaps[h].flags & BITMAP_HAS_CLEAR_PIXELS);
    p[0] = 0x0FFF;
    EXPECT_TRUE(bitmap_IsPixelClear(h, 0, 0));

    // Five-bit channels are shifted up by 3: 31, 16 and 1 become 0xF8, 0x80 and 0x08.
    EXPECT_EQ(bitmap_PixelToRgb(Rgb1555(31, 16, 1)), 0xF88008u);
    EXPECT_EQ(bitmap_PackRgb(1, 2, 3), 0x010203u);
}

TEST_F(BitmapTest, FreePixelsLeavesARecordToPageIn) {
    BitmapHandle h = bitmap_Create(4, 4, bitmap_MipBytes(4, 4));
    bitmap_BuildMips(h);
    Bitmaps[h].hw_slot = 3;
    // Gives up the pixel memory but keeps the record and its reference. The slot set above goes
    // back to -1, and the mips just built are remembered as BITMAP_MIPS_ON_LOAD.
    bitmap_FreePixels(h);
    const BitmapRecord &bm = Bitmaps[h];
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(bm.hw_slot, -1);
    EXPECT_TRUE(bm.flags & BITMAP_PAGED_OUT);
    EXPECT_TRUE(bm.flags & BITMAP_MIPS_ON_LOAD);
    EXPECT_EQ(bitmap_RefCount(h), 1);
}

} // namespace
