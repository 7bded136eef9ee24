/*
 * Checks the fixed pools of lightmap info and special face records through their alloc and release
 * calls. An alloc takes the index released last; a release drops one use, and the last use frees
 * the record together with its page. The pools are global, so expected indices such as 0 and 1
 * hold only if a test starts with them empty.
 */
#include "worldfixture.h"

namespace {

using LightmapRecords = WorldTest;

TEST_F(LightmapRecords, StackIsLastInFirstOut) {
    uint16_t a = lightmapinfo_Alloc(8, 4, 1, true);
    uint16_t b = lightmapinfo_Alloc(4, 4, 4, false);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(LightmapInfos[b].lightmap, 0) << "no page until the caller assigns one";
    EXPECT_EQ(LightmapInfos[a].undo_record, -1);
    EXPECT_EQ(lightmapinfo_Width(a), 8);
    EXPECT_EQ(lightmapinfo_Height(a), 4);
    lightmapinfo_Release(a);
    EXPECT_EQ(lightmapinfo_Width(a), 0);
    // Releasing a free record changes nothing.
    lightmapinfo_Release(a);
    EXPECT_EQ(lightmap_info_used, 1);
    // Index 0 is free again and 1 is still held, so the next alloc gives 0, not 2.
    EXPECT_EQ(lightmapinfo_Alloc(2, 2, 0, false), a);
    specialface_Release(3);
    int s = specialface_Alloc(1, 2, false, 0);
    specialface_Release(s);
    EXPECT_EQ(specialface_Alloc(1, 2, true, 2), s);
    EXPECT_TRUE(SpecialFaces[s].flags & SFF_HAS_NORMALS);
    specialface_Release(s);
}

TEST_F(LightmapRecords, ManySharingFacesKeepTheRecordUntilTheLast) {
    uint16_t shared = lightmapinfo_Alloc(16, 16, 0, true);
    uint16_t page = LightmapInfos[shared].lightmap;
    // 300 does not fit in 8 bits: a byte would keep 44, and the record would go after 44 releases.
    LightmapInfos[shared].use_count = 300;
    for (int i = 0; i < 299; i++)
        lightmapinfo_Release(shared);
    EXPECT_EQ(lightmapinfo_Width(shared), 16);
    EXPECT_EQ(Lightmaps[page].ref_count, 1);
    lightmapinfo_Release(shared);
    EXPECT_EQ(lightmap_info_used, 0);
    EXPECT_EQ(lightmap_Pixels(page), nullptr) << "the page went with the last use";
}

TEST_F(LightmapRecords, ExhaustedPoolsFail) {
    for (int i = 0; i < MAX_LIGHTMAP_INFOS; i++)
        ASSERT_NE(lightmapinfo_Alloc(1, 1, 0, false), LIGHTMAP_INFO_NONE);
    EXPECT_EQ(lightmapinfo_Alloc(1, 1, 0, false), LIGHTMAP_INFO_NONE);
    EXPECT_EQ(lightmap_info_used, MAX_LIGHTMAP_INFOS);
    // Empties the full pool, so that the next failure comes from the zero width and not from a
    // lack of records.
    lightmapinfo_Init(true);
    // A page that cannot be made gives no record.
    EXPECT_EQ(lightmapinfo_Alloc(0, 4, 0, true), LIGHTMAP_INFO_NONE);
    EXPECT_EQ(lightmap_info_used, 0);
    for (int i = 0; i < MAX_SPECIAL_FACES; i++)
        ASSERT_EQ(specialface_Alloc(0, 0, false, 0), i);
    EXPECT_EQ(specialface_Alloc(0, 1, false, 0), -1);
}

TEST_F(LightmapRecords, DedicatedServerKeepsNone) {
    uint16_t a = lightmapinfo_Alloc(4, 4, 0, true);
    // Set only after the alloc, so the release has a live record to leave alone.
    DedicatedServer = true;
    lightmapinfo_Release(a);
    EXPECT_EQ(lightmap_info_used, 1) << "a release on a dedicated server does nothing";
    DedicatedServer = false;
    lightmapinfo_Release(a);
    EXPECT_EQ(lightmap_info_used, 0);
}

} // namespace
