/*
 * Checks how lightmap and bumpmap handles are given out, refused and taken back. Both kinds come
 * from a stack of free handles: a fresh table yields 0, 1, 2 in order, and the handle released
 * last is the next one returned. A lightmap lives until its reference count runs out, while a
 * single release frees a bumpmap. The tests expect exact handle numbers, so each one depends on
 * starting with empty tables.
 */
#include <gtest/gtest.h>

#include "bitmapfixture.h"
#include "graphics/bitmap/bumpmap.h"
#include "graphics/bitmap/lightmap.h"

namespace {

using LightmapTest = BitmapTest;

TEST_F(LightmapTest, LastFreedHandleIsReusedFirst) {
    LightmapHandle a = lightmap_Create(4, 4);
    LightmapHandle b = lightmap_Create(4, 4);
    LightmapHandle c = lightmap_Create(4, 4);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    lightmap_Release(a);
    lightmap_Release(c);
    EXPECT_EQ(lightmap_Create(2, 2), c);
    EXPECT_EQ(lightmap_Create(2, 2), a);
    EXPECT_EQ(lightmap_Create(2, 2), 3);
}

TEST_F(LightmapTest, NewLightmapIsDirtyWithOneReference) {
    LightmapHandle h = lightmap_Create(16, 8);
    const LightmapRecord &lm = Lightmaps[h];
    EXPECT_EQ(lm.ref_count, 1);
    EXPECT_EQ(lm.flags, LIGHTMAP_DIRTY);
    EXPECT_EQ(lm.hw_slot, -1);
    EXPECT_EQ(lightmap_Width(h), 16);
    EXPECT_EQ(lightmap_Height(h), 8);
    ASSERT_NE(lightmap_Pixels(h), nullptr);
    // Writes the last texel, index 127, to show that the pixel block covers the full 16 x 8.
    lightmap_Pixels(h)[16 * 8 - 1] = 0x8000;

    // A count raised directly by the level reader keeps the lightmap through one release.
    Lightmaps[h].ref_count++;
    lightmap_Release(h);
    EXPECT_EQ(lightmap_Width(h), 16);
    lightmap_Release(h);
    EXPECT_EQ(lightmap_Width(h), -1);
    EXPECT_EQ(lightmap_Height(h), -1);
    EXPECT_EQ(lightmap_Pixels(h), nullptr);
    EXPECT_EQ(Lightmaps[h].hw_slot, -1);
    // Releasing a free record changes nothing: the next handle is still h.
    lightmap_Release(h);
    EXPECT_EQ(lightmap_Create(1, 1), h);
    EXPECT_EQ(lightmap_Create(1, 1), h + 1);
}

TEST_F(LightmapTest, SquareSizeIsTheSmallestFittingPowerOfTwo) {
    // The longer side decides: 5 x 33 needs 64 because 33 is above 32. An exact power stays as it
    // is, and 1 x 1 still gets 2, the smallest square.
    struct Case {
        int w, h, square;
    } cases[] = {{100, 60, 128}, {2, 1, 2}, {3, 3, 4}, {1, 1, 2}, {128, 128, 128}, {5, 33, 64}, {64, 2, 64}};
    for (const Case &c : cases) {
        LightmapHandle h = lightmap_Create(c.w, c.h);
        ASSERT_NE(h, LIGHTMAP_NONE);
        EXPECT_EQ(Lightmaps[h].square_size, c.square) << c.w << "x" << c.h;
    }
}

TEST_F(LightmapTest, SizesThatDoNotFitTheRecordAreRefused) {
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {129, 4}, {4, 300}, {-1, 1}})
        EXPECT_EQ(lightmap_Create(w, h), LIGHTMAP_NONE) << w << "x" << h;
    // The five refusals used up no handle, so the first valid size still gets 0.
    EXPECT_EQ(lightmap_Create(1, 1), 0);
    EXPECT_EQ(lightmap_Width(LIGHTMAP_NONE), -1);
}

TEST_F(LightmapTest, TableIsFullAfterEveryHandle) {
    for (int i = 0; i < MAX_LIGHTMAPS; i++)
        ASSERT_EQ(lightmap_Create(1, 1), i);
    EXPECT_EQ(lightmap_Create(1, 1), LIGHTMAP_NONE);
    // With the table full, the one released handle is the only one that can come back.
    lightmap_Release(500);
    EXPECT_EQ(lightmap_Create(1, 1), 500);
}

TEST_F(LightmapTest, BumpmapsComeAndGoThroughTheirStack) {
    BumpmapHandle a = bumpmap_Create(32, 16);
    BumpmapHandle b = bumpmap_Create(8, 8);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Bumpmaps[a].flags, BUMPMAP_USED | BUMPMAP_DIRTY);
    EXPECT_EQ(Bumpmaps[a].hw_slot, -1);
    EXPECT_EQ(bumpmap_Width(a), 32);
    EXPECT_EQ(bumpmap_Height(a), 16);
    ASSERT_NE(bumpmap_Pixels(a), nullptr);
    bumpmap_Release(a);
    EXPECT_EQ(bumpmap_Pixels(a), nullptr);
    EXPECT_FALSE(Bumpmaps[a].flags & BUMPMAP_USED);
    bumpmap_Release(a); // not in use: nothing
    EXPECT_EQ(bumpmap_Create(4, 4), a);
    EXPECT_EQ(bumpmap_Create(4, 4), 2);
    // Handles 0, 1 and 2 are in use by now, so filling the table goes on from 3.
    for (int i = 3; i < MAX_BUMPMAPS; i++)
        ASSERT_EQ(bumpmap_Create(1, 1), i);
    EXPECT_EQ(bumpmap_Create(1, 1), BUMPMAP_NONE);
}

} // namespace
