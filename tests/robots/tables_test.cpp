/*
 * Checks what a freshly taken weapon slot, a defaulted battery array and a freshly taken megacell
 * hold. Each test first puts the global table or a local array into a known state, calls one
 * function and compares fields, so no test depends on what another left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "robots/megacell.h"
#include "robots/weapon.h"

namespace {

// The slot rules are shared with the other tables (tests/core/slottable_test.cpp).
TEST(WeaponTable, ANewWeaponSpawnsNothingAndHasNoIcon) {
    std::memset(Weapons, 0, sizeof Weapons);
    Num_weapons = 0;
    // With the whole table cleared, the slot handed out is still not 0: the search begins at
    // MAX_STATIC_WEAPONS.
    int i = weapon_TakeFreeSlot();
    ASSERT_EQ(i, MAX_STATIC_WEAPONS);
    const WeaponDef &w = Weapons[i];
    // -1 is "none" to the page-in and the firing code; 0 would name the first record of those tables.
    for (int handle : {w.spawn_handle, w.alternate_spawn_handle, w.robot_spawn_handle, w.particle_handle,
                       w.icon_texture, w.scorch_handle})
        EXPECT_EQ(handle, -1);
    EXPECT_FLOAT_EQ(w.alpha, 1.0f);
}

TEST(WeaponTable, DefaultBatteries) {
    BatteryDef batteries[MAX_WBS_PER_OBJ];
    // The 0xAB fill makes a field the function does not write show up, including those expected to
    // be 0.
    std::memset(batteries, 0xAB, sizeof batteries);
    EXPECT_EQ(weapon_DefaultBatteryDefs(batteries), batteries);
    for (const BatteryDef &b : batteries) {
        EXPECT_EQ(b.num_masks, 1);
        EXPECT_EQ(b.gp_fire_masks[0], 0x01);
        EXPECT_EQ(b.gp_fire_masks[7], 0);
        EXPECT_FLOAT_EQ(b.gp_fire_wait[0], 1.0f);
        EXPECT_FLOAT_EQ(b.gp_fire_wait[7], 1.0f);
        EXPECT_FLOAT_EQ(b.aiming_3d_dot, 0.9f);
        EXPECT_FLOAT_EQ(b.aiming_3d_dist, 1000.0f);
        EXPECT_FLOAT_EQ(b.page_value, 0.9f);
        EXPECT_EQ(b.gp_weapon_index[3], 0);
        EXPECT_EQ(b.flags, 0);
        EXPECT_FLOAT_EQ(b.anim_time[2], 0.0f);
        EXPECT_FLOAT_EQ(b.energy_usage, 0.0f);
    }
    EXPECT_EQ(weapon_DefaultBatteryDefs(nullptr), nullptr);
}

TEST(MegacellTable, ANewMegacellIsEightByEightAndEmpty) {
    std::memset(Megacells, 0, sizeof Megacells);
    Num_megacells = 0;
    // A stale handle planted in a free slot; taking the slot must wipe it.
    Megacells[0].texture_handles[5] = 9;
    ASSERT_EQ(megacell_TakeFreeSlot(), 0);
    EXPECT_EQ(Megacells[0].width, 8);
    EXPECT_EQ(Megacells[0].height, 8);
    EXPECT_EQ(Megacells[0].texture_handles[5], 0);
}

} // namespace
