/*
 * Checks two fixed tables of definitions, one for object types and one for ships: the defaults a
 * new entry gets, what freeing clears, and how the lookups walk the slots. Entries are reached by
 * index in the global arrays after an allocation returns it. Both fixtures start the table afresh
 * for a test, and the object one starts the heap first, because an entry can own allocated blocks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

// The slot rules are shared with the other tables (tests/core/slottable_test.cpp); the definitions' own are
// the counts per type, the blocks a definition asks for and the distances that scale with the type.
TEST_F(ObjectDefinitions, CountsAreKeptPerTypeAndOnlyTheAskedBlocksAreTaken) {
    // The last three arguments ask for the optional blocks, here all of them or none; a block not
    // asked for stays a null pointer.
    int robot = objinfo_Alloc(2, true, true, true);
    int clutter = objinfo_Alloc(7, false, false, false);
    ASSERT_GE(robot, NUM_STATIC_OBJECT_IDS);
    ASSERT_GE(clutter, NUM_STATIC_OBJECT_IDS);
    EXPECT_EQ(Num_object_ids[2], 1);
    EXPECT_EQ(Num_object_ids[7], 1);
    const ObjectTypeInfo &r = Object_info[robot];
    ASSERT_NE(r.ai_info, nullptr);
    EXPECT_EQ(r.ai_info->event_mask, 0);
    ASSERT_NE(r.static_wb, nullptr);
    BatteryDef batteries[MAX_WBS_PER_OBJ];
    weapon_DefaultBatteryDefs(batteries);
    EXPECT_EQ(std::memcmp(r.static_wb, batteries, sizeof batteries), 0);
    ASSERT_NE(r.anim, nullptr);
    EXPECT_FLOAT_EQ(r.anim[4][23].spc, 1.0f);
    EXPECT_EQ(Object_info[clutter].ai_info, nullptr);
    EXPECT_EQ(Object_info[clutter].static_wb, nullptr);
    EXPECT_EQ(Object_info[clutter].anim, nullptr);
    // The free marker and a negative number are not types. The type indexes Num_object_ids, so -1
    // would count in front of the array.
    EXPECT_EQ(objinfo_Alloc(OBJ_TYPE_FREE, false, false, false), -1);
    EXPECT_EQ(objinfo_Alloc(-1, false, false, false), -1);
}

TEST_F(ObjectDefinitions, RobotsAndBuildingsAreSeenInDetailTenTimesFarther) {
    struct Case {
        int type;
        float lodScale;
    };
    for (Case c : {Case{2, 10.0f}, Case{11, 10.0f}, Case{7, 1.0f}, Case{16, 1.0f}}) {
        int i = objinfo_Alloc(c.type, false, false, false);
        ASSERT_GE(i, NUM_STATIC_OBJECT_IDS);
        // 75 and 120 are the base distances: types 2 and 11 get 750 and 1200, types 7 and 16 keep
        // 75 and 120.
        EXPECT_FLOAT_EQ(Object_info[i].med_lod_distance, 75.0f * c.lodScale) << c.type;
        EXPECT_FLOAT_EQ(Object_info[i].lo_lod_distance, 120.0f * c.lodScale) << c.type;
    }
}

TEST_F(ObjectDefinitions, FreeReleasesBlocksAndLookupSkipsFreeEntries) {
    int i = objinfo_Alloc(2, true, true, true);
    std::snprintf(Object_info[i].name, sizeof Object_info[i].name, "Tubbs");
    // Filled so that the check after the free can tell a cleared name from one never set.
    std::snprintf(Object_info[i].script_name, sizeof Object_info[i].script_name, "TubbsScript");
    EXPECT_EQ(objinfo_FindFirstOfType(2), i);
    objinfo_Free(i);
    EXPECT_EQ(Object_info[i].script_name[0], 0);
    EXPECT_EQ(Object_info[i].ai_info, nullptr);
    EXPECT_EQ(Object_info[i].anim, nullptr);
    EXPECT_EQ(Object_info[i].static_wb, nullptr);
    EXPECT_EQ(Num_object_ids[2], 0);
    EXPECT_EQ(objinfo_FindFirstOfType(2), -1);
}

// The ship table is the one every player ship reads its armour and its models from: each case leaves it
// empty behind it.
class ShipTable : public ::testing::Test {
  protected:
    void SetUp() override { ship_InitTable(); }
    void TearDown() override { ship_InitTable(); }
};

TEST_F(ShipTable, ANewShipHasNoModelsAndDefaultBatteries) {
    int i = ship_Alloc();
    // The table was just initialised, so the first free slot is 0.
    ASSERT_EQ(i, 0);
    const ShipInfo &s = Ships[i];
    for (int handle : {s.model_handle, s.dying_model_handle, s.med_render_handle, s.lo_render_handle})
        EXPECT_EQ(handle, -1);
    for (int32_t sound : s.fire_flags_sound)
        EXPECT_EQ(sound, -1);
    BatteryDef batteries[MAX_WBS_PER_OBJ];
    weapon_DefaultBatteryDefs(batteries);
    EXPECT_EQ(std::memcmp(s.static_wb, batteries, sizeof batteries), 0);
    EXPECT_LT(s.med_lod_distance, s.lo_lod_distance);
}

TEST_F(ShipTable, NextUsedWrapsAround) {
    struct Case {
        std::vector<int> used;
        int from;
        int expect;
    };
    // The search starts after the given index, wraps round and comes to the index itself last:
    // with 1 and 3 in use, 3 leads to 1 and 1 to 3, while 3 alone leads back to itself. No ship in
    // use gives -1, and a start of -5 finds the lowest.
    const Case cases[] = {
        {{1, 3}, 3, 1},  {{3}, 3, 3},     {{}, 3, -1}, {{1, 3}, 1, 3},
        {{2, 7}, -5, 2}, {{2, 7}, 12, 2}, {{5}, 2, 5},
    };
    for (const Case &c : cases) {
        // Cleared per case, or the used marks of earlier cases would add up.
        ship_InitTable();
        for (int u : c.used)
            Ships[u].used = 1;
        EXPECT_EQ(ship_NextUsed(c.from), c.expect) << c.from;
    }
}

} // namespace
