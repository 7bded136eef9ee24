/*
 * Checks how the texture memory of the two units is cut into classes of equal slots, and how
 * binding a bitmap or lightmap finds its slot, fills an empty one or takes one over. The tests
 * start the renderer through the fixture, bind handles, then compare the calls recorded in Dev
 * with the class and slot tables. A slot names its owner and a bitmap names its slot, so both
 * sides are compared when slots move. Classes grow and shrink at a flip, driven by the evictions
 * counted before it, which is why some tests write the eviction counts by hand and then flip.
 */
#include <gtest/gtest.h>

#include <vector>

#include "glidefixture.h"

namespace {

using GlideTextures = GlideTest;

// Class 0 has the largest slots and the last class the smallest, so one vector describes the whole
// layout of a unit.
std::vector<int> Counts(int unit) {
    std::vector<int> out;
    for (int c = 0; c < glide_ClassCount(unit); c++)
        out.push_back(GlideClasses[unit][c].count);
    return out;
}

TEST_F(GlideTextures, LayoutInSizeClasses) {
    ASSERT_EQ(Start(640, 480, 0), 1);
    // The four classes fill 4 MB exactly: 131072 + 62 * 32768 + 124 * 8192 + 496 * 2048 = 4194304
    // bytes. After the single largest slot, half of the rest goes to the first of the smaller
    // classes and a quarter to each of the other two.
    EXPECT_EQ(Counts(0), (std::vector<int>{1, 62, 124, 496}));
    // Unit 1 has a single class: 64 slots of 32768 bytes, which is 2 MB.
    EXPECT_EQ(Counts(1), (std::vector<int>{64}));
    EXPECT_EQ(GlideSlots[0][0][0].address, 0);
    EXPECT_EQ(GlideSlots[0][1][0].address, 131072);
    EXPECT_EQ(GlideSlots[0][1][1].address, 131072 + 32768);
    EXPECT_EQ(GlideSlots[1][0][63].address, 63 * 32768);
    // No slot has been split or merged yet, so the current count still equals the initial one.
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(GlideClasses[0][c].initial, GlideClasses[0][c].count);
    EXPECT_EQ(GlideSlots[0][3][0].last_use, GLIDE_NEVER_USED);
    EXPECT_EQ(GlideSlots[0][3][0].owner_kind, GLIDE_OWNER_FREE);

    // With mip-mapping the smaller classes keep room for three more levels, and no slot straddles 2 MB.
    renderer_Close();
    Dev.MinAddress[0] = 0;
    ASSERT_EQ(Start(640, 480, 1), 1);
    // At two bytes a texel, a 128 slot now needs 2 * (16384 + 4096 + 1024 + 256) = 43520 bytes and
    // a 32 slot 2 * (1024 + 256 + 64 + 16) = 2720, so fewer slots fit.
    EXPECT_EQ(Counts(0), (std::vector<int>{1, 46, 94, 379}));
    EXPECT_EQ(glide_SlotBytes(0, 1), 43520);
    EXPECT_EQ(glide_SlotBytes(0, 3), 2720);
    // Slot 44 ends at 2089472, still below 2 MB (2097152). Slot 45 would run on to 2132992, so it
    // starts at the boundary instead and the 7680 bytes between them stay unused.
    EXPECT_EQ(GlideSlots[0][1][44].address, 131072 + 44 * 43520);
    EXPECT_EQ(GlideSlots[0][1][45].address, 0x200000);
    EXPECT_EQ(GlideSlots[0][1][46 - 1].address, 0x200000);
    for (int c = 1; c < 4; c++) {
        for (int s = 0; s < GlideClasses[0][c].count; s++) {
            int a = GlideSlots[0][c][s].address, end = a + glide_SlotBytes(0, c);
            ASSERT_FALSE(a < 0x200000 && end > 0x200000) << c << " " << s;
            ASSERT_LE(end, 4194304) << c << " " << s;
        }
    }
}

TEST_F(GlideTextures, WhatCannotBeDrawn) {
    ASSERT_EQ(Start(), 1);
    // A refused handle returns 0 and must leave the card untouched; the download count after these
    // seven calls covers them all. Handles below zero or past the end of a table are refused
    // before they can serve as an index.
    EXPECT_EQ(glide_BindTexture(Bitmap(16, 16), TEXKIND_BITMAP, 0), 0);
    EXPECT_EQ(glide_BindTexture(Bitmap(128, 64), TEXKIND_BITMAP, 0), 0);
    EXPECT_EQ(glide_BindTexture(Lightmap(100, 100), TEXKIND_LIGHTMAP, 0), 0);
    EXPECT_EQ(glide_BindTexture(-1, TEXKIND_BITMAP, 0), 0);
    EXPECT_EQ(glide_BindTexture(MAX_BITMAPS, TEXKIND_BITMAP, 0), 0);
    EXPECT_EQ(glide_BindTexture(MAX_LIGHTMAPS + 5, TEXKIND_LIGHTMAP, 1), 0);
    EXPECT_EQ(glide_BindTexture(4000, TEXKIND_BITMAP, 0), 0); // no bitmap there
    EXPECT_EQ(Dev.Count("TexDownloadMipMap"), 0);

    // On unit 1 every lightmap up to 128 goes into a 128 x 128 slot, sent as level 128.
    EXPECT_EQ(glide_BindTexture(Lightmap(100, 30), TEXKIND_LIGHTMAP, 1), 1);
    EXPECT_EQ(Args("TexDownloadMipMap")[4], GLIDE_LOD_128);
    // Unit 1 refuses a bitmap of the very size that unit 0 accepts.
    EXPECT_EQ(glide_BindTexture(Bitmap(64, 64), TEXKIND_BITMAP, 1), 0);

    // With textures off every bitmap is bitmap 0, and sized as it.
    TexturesOffFlag = 1;
    // The bind succeeds, but the slot is recorded for bitmap 0 and b keeps -1. Bitmap 0 is larger
    // than b, hence the slot in class 1 and the 128 level, where a 64 x 64 bitmap would belong in
    // class 2.
    BitmapHandle b = Bitmap(64, 64);
    EXPECT_EQ(glide_BindTexture(b, TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(Bitmaps[b].hw_slot, -1);
    EXPECT_EQ(Bitmaps[0].hw_slot, 0);
    EXPECT_EQ(GlideSlots[0][1][0].owner, 0);
    EXPECT_EQ(Args("TexSource")[4], GLIDE_LOD_128);
}

TEST_F(GlideTextures, BindsHitMissAndEvictTheLeastRecentlyUsed) {
    // 8 KB beyond the largest slot: four slots of 32 x 32 and no others.
    Dev.FreeMemory[0] = 131072 + 8192;
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(Counts(0), (std::vector<int>{1, 0, 0, 4}));
    BitmapHandle b[5];
    // Each bitmap is filled with a texel value of its own, so a recorded upload shows which one
    // was sent.
    for (int i = 0; i < 5; i++)
        b[i] = Bitmap(32, 32, static_cast<uint16_t>(0x8000 | i));
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(glide_BindTexture(b[i], TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(GlideClasses[0][3].used, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Bitmaps[b[i]].hw_slot, i);
    // Argument 1 is the slot's address, here slot 3 of 2048 bytes each behind the largest slot.
    // Arguments 3 and 4 are the smallest and largest level sent, equal because there is one level,
    // and argument 6 is the texel format.
    const GlideCall *d = Dev.Last("TexDownloadMipMap");
    EXPECT_EQ(d->args, (std::vector<double>{0, 131072 + 3 * 2048, 3, 3, 3, 3, GLIDE_TEXFMT_1555}));
    EXPECT_EQ(d->texels[0], 0x8003);

    // A hit selects without sending; a changed bitmap is sent again into its slot.
    Dev.Clear();
    EXPECT_EQ(glide_BindTexture(b[1], TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"TexSource"}));
    EXPECT_EQ(Args("TexSource")[1], 131072 + 2048);
    // The dirty flag forces a new upload although the bitmap still owns its slot. The upload
    // clears the flag; otherwise every later bind would send the texels again.
    Bitmaps[b[1]].flags |= BITMAP_DIRTY;
    EXPECT_EQ(glide_BindTexture(b[1], TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(Dev.Count("TexDownloadMipMap"), 1);
    EXPECT_FALSE(Bitmaps[b[1]].flags & BITMAP_DIRTY);

    // All used in the same frame: of equal last uses the last slot goes.
    Dev.Clear();
    // The bitmap that loses its slot must be set back to -1, or its next bind would count as a hit
    // and draw the texels of the new owner.
    ASSERT_EQ(glide_BindTexture(b[4], TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(Bitmaps[b[4]].hw_slot, 3);
    EXPECT_EQ(Bitmaps[b[3]].hw_slot, -1);
    EXPECT_EQ(GlideClasses[0][3].evictions, 1);
    EXPECT_EQ(Args("TexDownloadMipMap")[1], 131072 + 3 * 2048);

    // Later frames make the least recent one go.
    renderer_BeginFrame(0, 0, 640, 480, 0);
    // These three binds are hits in slots 0, 2 and 3 and stamp them with the new frame. Slot 1,
    // held by b[1], keeps the older stamp, so b[3] takes it over.
    for (int i : {0, 2, 4})
        glide_BindTexture(b[i], TEXKIND_BITMAP, 0);
    glide_BindTexture(b[3], TEXKIND_BITMAP, 0);
    EXPECT_EQ(Bitmaps[b[3]].hw_slot, 1);
    EXPECT_EQ(Bitmaps[b[1]].hw_slot, -1);

    // A 4-4-4-4 bitmap is sent in its format.
    renderer_Close();
    // Full memory is needed again, since the 8 KB layout has no slot for a 64 x 64 bitmap.
    Dev.FreeMemory[0] = 4194304;
    ASSERT_EQ(Start(), 1);
    BitmapHandle alpha = Bitmap(64, 64);
    Bitmaps[alpha].format = PIXFMT_4444;
    glide_BindTexture(alpha, TEXKIND_BITMAP, 0);
    EXPECT_EQ(Args("TexDownloadMipMap")[6], GLIDE_TEXFMT_4444);
}

TEST_F(GlideTextures, MipMappedBitmapsSendFourLevels) {
    ASSERT_EQ(Start(640, 480, 1), 1);
    // The bitmap is created with room for its smaller levels, which bitmap_BuildMips then fills
    // from the top one.
    BitmapHandle m = bitmap_Create(64, 64, bitmap_MipBytes(64, 64));
    Bitmaps[m].flags |= BITMAP_HAS_MIPS;
    bitmap_BuildMips(m);
    BitmapHandle plain = Bitmap(64, 64);
    ASSERT_EQ(glide_BindTexture(m, TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(Args("TexMipMapMode"), (std::vector<double>{0, GLIDE_MIPMAP_NEAREST, 0}));
    // Levels count upwards as the size halves, so three past the 64 level is the 8 level: 64, 32,
    // 16 and 8 are sent.
    EXPECT_EQ(Args("TexDownloadMipMap")[3], GLIDE_LOD_64 + 3);
    Dev.Clear();
    glide_BindTexture(m, TEXKIND_BITMAP, 0);
    // The mip-map mode is sent when it changes, not on each bind. The plain bitmap after it does
    // change it.
    EXPECT_EQ(Dev.Count("TexMipMapMode"), 0);
    glide_BindTexture(plain, TEXKIND_BITMAP, 0);
    EXPECT_EQ(Args("TexMipMapMode"), (std::vector<double>{0, GLIDE_MIPMAP_DISABLE, 0}));
    EXPECT_EQ(Args("TexDownloadMipMap")[3], GLIDE_LOD_64);
    // The renderer's mip-mapping switch turns the levels off.
    renderer_SetMipmapping(false);
    Dev.Clear();
    glide_BindTexture(m, TEXKIND_BITMAP, 0);
    // The smallest level to draw from is now the top one itself, although the bitmap still has its
    // smaller levels.
    EXPECT_EQ(Args("TexSource")[3], GLIDE_LOD_64);
}

TEST_F(GlideTextures, ChangedLightmapRowsGoAlone) {
    ASSERT_EQ(Start(), 1);
    LightmapHandle l = Lightmap(64, 32);
    // Each texel holds its own row and column, so a wrong row length or offset in the upload shows
    // up as a wrong value.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            lightmap_Pixels(l)[y * 64 + x] = static_cast<uint16_t>(0x8000 | y << 6 | x);
    ASSERT_EQ(glide_BindTexture(l, TEXKIND_LIGHTMAP, 1), 1);
    const GlideCall *whole = Dev.Last("TexDownloadMipMap");
    ASSERT_NE(whole, nullptr);
    // Rows of 128 texels in the upload buffer.
    EXPECT_EQ(whole->texels[128 * 5 + 7], 0x8000 | 5 << 6 | 7);

    // The rectangle runs from rect_top up to but not including rect_bottom: 10 and 20 stand for
    // rows 10 to 19, the last two arguments of the partial download.
    Lightmaps[l].flags |= LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT;
    Lightmaps[l].rect_top = 10;
    Lightmaps[l].rect_bottom = 20;
    for (int x = 0; x < 64; x++)
        lightmap_Pixels(l)[12 * 64 + x] = 0x8123;
    Dev.Clear();
    ASSERT_EQ(glide_BindTexture(l, TEXKIND_LIGHTMAP, 1), 1);
    EXPECT_EQ(Dev.Count("TexDownloadMipMap"), 0);
    const GlideCall *part = Dev.Last("TexDownloadMipMapLevelPartial");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->args, (std::vector<double>{1, 0, 1, 1, 3, GLIDE_TEXFMT_1555, 3, 10, 19}));
    // The partial upload starts at the first changed row, so row 12 of the lightmap is row 2 of
    // these ten, and texel 0 is row 10, column 0. Rows are 128 texels long here too.
    ASSERT_EQ(part->texels.size(), 10u * 128);
    EXPECT_EQ(part->texels[2 * 128 + 3], 0x8123);
    EXPECT_EQ(part->texels[0], 0x8000 | 10 << 6);
    EXPECT_FALSE(Lightmaps[l].flags & (LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT));

    // Moved into a new slot it goes whole.
    RendererSettings s = GlideSettings;
    // Applying a changed mip-mapping setting gives the lightmap a new slot. That slot holds none
    // of its rows yet, so sending the marked rectangle alone would leave the others wrong.
    s.mipping = 1;
    renderer_ApplySettings(&s);
    Lightmaps[l].flags |= LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT;
    Dev.Clear();
    glide_BindTexture(l, TEXKIND_LIGHTMAP, 1);
    EXPECT_EQ(Dev.Count("TexDownloadMipMapLevelPartial"), 0);
    EXPECT_EQ(Dev.Count("TexDownloadMipMap"), 1);
}

TEST_F(GlideTextures, PressureRunsOverFramesWithEvictions) {
    ASSERT_EQ(Start(), 1);
    // Pressure adds up while frames bring evictions and falls to 0 after a frame without one: 0 +
    // 2 = 2, 2 + 3 = 5, 5 + 1 = 6, then 0. Each flip also clears the eviction count for the next
    // frame.
    int expected[] = {2, 5, 6, 0};
    int evictions[] = {2, 3, 1, 0};
    for (int f = 0; f < 4; f++) {
        GlideClasses[0][1].evictions = static_cast<int16_t>(evictions[f]);
        renderer_Flip();
        EXPECT_EQ(GlideClasses[0][1].pressure, expected[f]) << f;
        EXPECT_EQ(GlideClasses[0][1].evictions, 0);
    }
}

TEST_F(GlideTextures, SplitAndMergeRenumberTheSlots) {
    // 256 KB beyond the largest slot: 4 slots of 128, 8 of 64, 32 of 32.
    Dev.FreeMemory[0] = 131072 + 262144;
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(Counts(0), (std::vector<int>{1, 4, 8, 32}));
    BitmapHandle mid[8], small[3];
    // All eight 64 slots are filled, so the one that is split has an owner that must lose it.
    for (BitmapHandle &h : mid) {
        h = Bitmap(64, 64);
        ASSERT_EQ(glide_BindTexture(h, TEXKIND_BITMAP, 0), 1);
    }
    for (BitmapHandle &h : small) {
        h = Bitmap(32, 32);
        ASSERT_EQ(glide_BindTexture(h, TEXKIND_BITMAP, 0), 1);
    }
    // Kept now because slot 7 leaves the table with the split; its address is needed to check both
    // the split and the later merge.
    int lastMid = GlideSlots[0][2][7].address;

    // Evictions among the smallest: the last 64 slot becomes four 32 slots at the front.
    GlideClasses[0][3].evictions = 6;
    renderer_Flip();
    EXPECT_EQ(Counts(0), (std::vector<int>{1, 4, 7, 36}));
    EXPECT_EQ(GlideClasses[0][2].used, 7);
    EXPECT_EQ(Bitmaps[mid[7]].hw_slot, -1);
    // Four slots enter at the front, so the old ones move up by four. The bitmap's slot number and
    // the slot's owner must both follow.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Bitmaps[small[i]].hw_slot, i + 4);
        EXPECT_EQ(GlideSlots[0][3][i + 4].owner, small[i]);
    }
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(GlideSlots[0][3][k].address, lastMid + k * 2048);
        EXPECT_EQ(GlideSlots[0][3][k].last_use, GLIDE_NEW_SLOT);
        EXPECT_EQ(GlideSlots[0][3][k].owner, -1);
    }
    // A hit after the move finds the texture at its new number.
    Dev.Clear();
    glide_BindTexture(small[1], TEXKIND_BITMAP, 0);
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"TexSource"}));
    // A miss takes a slot made by the split ahead of the 29 free ones that have never been used.
    BitmapHandle fresh = Bitmap(32, 32);
    glide_BindTexture(fresh, TEXKIND_BITMAP, 0);
    EXPECT_EQ(Bitmaps[fresh].hw_slot, 0);

    // Evictions among the 64s: the first four 32 slots, side by side, become one 64 slot at the end.
    GlideClasses[0][3].pressure = 0;
    GlideClasses[0][2].evictions = 6;
    renderer_Flip();
    EXPECT_EQ(Counts(0), (std::vector<int>{1, 4, 8, 32}));
    EXPECT_EQ(GlideSlots[0][2][7].address, lastMid);
    EXPECT_EQ(GlideSlots[0][2][7].last_use, GLIDE_NEW_SLOT);
    // This bitmap sat in slot 0, one of the four merged, and loses its place; the three behind
    // them move back down by four.
    EXPECT_EQ(Bitmaps[fresh].hw_slot, -1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Bitmaps[small[i]].hw_slot, i);
        EXPECT_EQ(GlideSlots[0][3][i].owner, small[i]);
    }
}

TEST_F(GlideTextures, MergesWaitForSlotsSideBySide) {
    ASSERT_EQ(Start(), 1);
    // The swap breaks the run of addresses in the first four slots. A merge now would make a 64
    // slot reaching over memory that belongs to another slot, so the flip must leave both counts
    // alone despite the evictions.
    std::swap(GlideSlots[0][3][1].address, GlideSlots[0][3][400].address);
    int before = GlideClasses[0][2].count;
    GlideClasses[0][2].evictions = 6;
    renderer_Flip();
    EXPECT_EQ(GlideClasses[0][2].count, before);
    EXPECT_EQ(GlideClasses[0][3].count, 496);
}

} // namespace
