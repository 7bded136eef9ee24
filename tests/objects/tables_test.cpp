#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "objects/objinfo.h"
#include "objects/ship.h"

namespace {

class ObjectDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        objinfo_InitTable();
    }
    void TearDown() override {
        objinfo_FreeAllAtExit();
        exit_Reset();
    }
};

TEST_F(ObjectDefinitions, AllocationNeverGivesTheFixedSlots) {
    EXPECT_EQ(Object_info[0].type, OBJ_TYPE_FREE);
    EXPECT_EQ(Object_info[0].multi_allowed, 1);
    for (int i = NUM_STATIC_OBJECT_IDS; i < MAX_OBJECT_IDS; i++)
        ASSERT_EQ(objinfo_Alloc(7, false, false, false), i);
    EXPECT_EQ(objinfo_Alloc(7, false, false, false), -1);
    EXPECT_EQ(Num_object_ids[7], MAX_OBJECT_IDS - NUM_STATIC_OBJECT_IDS);
    EXPECT_EQ(Object_info[1].type, OBJ_TYPE_FREE);

    objinfo_Free(400);
    EXPECT_EQ(Num_object_ids[7], MAX_OBJECT_IDS - NUM_STATIC_OBJECT_IDS - 1);
    EXPECT_EQ(objinfo_Alloc(2, false, false, false), 400);
    EXPECT_EQ(Num_object_ids[2], 1);
}

TEST_F(ObjectDefinitions, NewDefinitionHasItsDefaults) {
    struct Case {
        int type;
        float lodScale;
    };
    for (Case c : {Case{2, 10.0f}, Case{11, 10.0f}, Case{7, 1.0f}, Case{16, 1.0f}}) {
        int i = objinfo_Alloc(c.type, true, true, true);
        ASSERT_GE(i, NUM_STATIC_OBJECT_IDS);
        const ObjectTypeInfo &d = Object_info[i];
        EXPECT_EQ(d.type, c.type);
        EXPECT_FLOAT_EQ(d.size, 4.0f);
        EXPECT_FLOAT_EQ(d.med_lod_distance, 75.0f * c.lodScale) << c.type;
        EXPECT_FLOAT_EQ(d.lo_lod_distance, 120.0f * c.lodScale) << c.type;
        EXPECT_EQ(d.med_render_handle, -1);
        EXPECT_EQ(d.lo_render_handle, -1);
        EXPECT_EQ(d.flags, OIF_ALLOCATED);
        EXPECT_EQ(d.dspew[0], -1);
        EXPECT_EQ(d.dspew[1], -1);
        EXPECT_EQ(d.dspew_number[0], 0);
        EXPECT_FLOAT_EQ(d.respawn_scalar, 1.0f);
        EXPECT_EQ(d.multi_allowed, 1);
        EXPECT_FLOAT_EQ(d.phys_info.mass, 1.0f);
        EXPECT_FLOAT_EQ(d.phys_info.drag, 0.1f);
        EXPECT_FLOAT_EQ(d.phys_info.angular_drag, 0.01f);
        EXPECT_EQ(d.phys_info.flags, PHYS_BOUNCES);
        EXPECT_EQ(d.phys_info.bounces_left, -1);
        EXPECT_FLOAT_EQ(d.phys_info.restitution, 1.0f);
        EXPECT_FLOAT_EQ(d.phys_info.wall_death_cosine, -1.0f);
        ASSERT_NE(d.ai_info, nullptr);
        EXPECT_EQ(d.ai_info->bytes[159], 0);
        ASSERT_NE(d.static_wb, nullptr);
        EXPECT_EQ(d.static_wb[20].num_masks, 1);
        ASSERT_NE(d.anim, nullptr);
        EXPECT_FLOAT_EQ(d.anim[4][23].spc, 1.0f);
        EXPECT_FLOAT_EQ(d.anim[0][0].anim_sound, 0.0f);
    }
    int bare = objinfo_Alloc(7, false, false, false);
    EXPECT_EQ(Object_info[bare].ai_info, nullptr);
    EXPECT_EQ(Object_info[bare].static_wb, nullptr);
    EXPECT_EQ(Object_info[bare].anim, nullptr);
}

TEST_F(ObjectDefinitions, FreeReleasesBlocksAndLookupSkipsFreeEntries) {
    int i = objinfo_Alloc(2, true, true, true);
    std::snprintf(Object_info[i].name, sizeof Object_info[i].name, "Tubbs");
    std::snprintf(Object_info[i].script_name, sizeof Object_info[i].script_name, "TubbsScript");
    EXPECT_EQ(objinfo_IndexByName("TUBBS"), i);
    EXPECT_EQ(objinfo_FindFirstOfType(2), i);
    objinfo_Free(i);
    EXPECT_EQ(Object_info[i].type, OBJ_TYPE_FREE);
    EXPECT_EQ(Object_info[i].name[0], 0);
    EXPECT_EQ(Object_info[i].script_name[0], 0);
    EXPECT_EQ(Object_info[i].ai_info, nullptr);
    EXPECT_EQ(Object_info[i].anim, nullptr);
    EXPECT_EQ(Num_object_ids[2], 0);
    EXPECT_EQ(objinfo_IndexByName("Tubbs"), -1);
    EXPECT_EQ(objinfo_FindFirstOfType(2), -1);
    EXPECT_EQ(objinfo_Alloc(OBJ_TYPE_FREE, false, false, false), -1);
}

TEST(ShipTable, NewShipHasItsDefaults) {
    ship_InitTable();
    int i = ship_Alloc();
    ASSERT_EQ(i, 0);
    const ShipInfo &s = Ships[i];
    EXPECT_EQ(s.used, 1);
    EXPECT_FLOAT_EQ(s.size, 4.0f);
    EXPECT_EQ(s.model_handle, -1);
    EXPECT_EQ(s.dying_model_handle, -1);
    EXPECT_EQ(s.med_render_handle, -1);
    EXPECT_EQ(s.lo_render_handle, -1);
    EXPECT_FLOAT_EQ(s.med_lod_distance, 75.0f);
    EXPECT_FLOAT_EQ(s.lo_lod_distance, 120.0f);
    EXPECT_FLOAT_EQ(s.armor_scalar, 1.0f);
    EXPECT_FLOAT_EQ(s.phys_info.wall_death_cosine, -1.0f);
    EXPECT_EQ(s.fire_flags_sound[20], -1);
    EXPECT_FLOAT_EQ(s.static_wb[0].aiming_3d_dist, 1000.0f);
    for (int k = 1; k < MAX_SHIPS; k++)
        ASSERT_EQ(ship_Alloc(), k);
    EXPECT_EQ(ship_Alloc(), -1);
    EXPECT_EQ(Num_ships, MAX_SHIPS);
    std::snprintf(Ships[4].name, sizeof Ships[4].name, "Zivo-VU");
    EXPECT_EQ(ship_IndexByName("zivo-vu"), 4);
    ship_Free(4);
    EXPECT_EQ(ship_IndexByName("Zivo-VU"), -1);
    EXPECT_EQ(Num_ships, MAX_SHIPS - 1);
}

TEST(ShipTable, NextUsedWrapsAround) {
    struct Case {
        std::vector<int> used;
        int from;
        int expect;
    };
    const Case cases[] = {
        {{1, 3}, 3, 1},  {{3}, 3, 3},     {{}, 3, -1}, {{1, 3}, 1, 3},
        {{2, 7}, -5, 2}, {{2, 7}, 12, 2}, {{5}, 2, 5},
    };
    for (const Case &c : cases) {
        ship_InitTable();
        for (int u : c.used)
            Ships[u].used = 1;
        EXPECT_EQ(ship_NextUsed(c.from), c.expect) << c.from;
    }
}

} // namespace
