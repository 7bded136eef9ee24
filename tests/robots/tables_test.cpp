#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "robots/megacell.h"
#include "robots/weapon.h"

namespace {

TEST(WeaponTable, FreeSlotsStartAfterTheFixedWeapons) {
    std::memset(Weapons, 0, sizeof Weapons);
    Num_weapons = 0;
    for (int i = MAX_STATIC_WEAPONS; i < MAX_WEAPONS; i++)
        ASSERT_EQ(weapon_TakeFreeSlot(), i);
    EXPECT_EQ(weapon_TakeFreeSlot(), -1);
    EXPECT_EQ(Num_weapons, MAX_WEAPONS - MAX_STATIC_WEAPONS);

    std::snprintf(Weapons[50].name, sizeof Weapons[50].name, "Napalm Rocket");
    EXPECT_EQ(weapon_IndexOfName("napalm rocket"), 50);
    weapon_ReleaseSlot(50);
    EXPECT_EQ(Weapons[50].name[0], 0);
    EXPECT_EQ(weapon_IndexOfName("Napalm Rocket"), -1);
    EXPECT_EQ(Num_weapons, MAX_WEAPONS - MAX_STATIC_WEAPONS - 1);

    Weapons[50].explode_size = 7.0f;
    Weapons[50].spawn_count = 3;
    ASSERT_EQ(weapon_TakeFreeSlot(), 50);
    const WeaponDef &w = Weapons[50];
    EXPECT_EQ(w.used, 1);
    EXPECT_FLOAT_EQ(w.alpha, 1.0f);
    EXPECT_EQ(w.sounds[6], 0);
    EXPECT_EQ(w.spawn_handle, -1);
    EXPECT_EQ(w.alternate_spawn_handle, -1);
    EXPECT_EQ(w.robot_spawn_handle, -1);
    EXPECT_EQ(w.particle_handle, -1);
    EXPECT_EQ(w.icon_texture, -1);
    EXPECT_EQ(w.scorch_handle, -1);
    EXPECT_FLOAT_EQ(w.explode_size, 1.0f);
    EXPECT_FLOAT_EQ(w.explode_time, 1.0f);
    EXPECT_FLOAT_EQ(w.particle_size, 1.0f);
    EXPECT_FLOAT_EQ(w.particle_life, 0.0f);
    EXPECT_FLOAT_EQ(w.lightning_values[0], 1.0f);
    EXPECT_FLOAT_EQ(w.lightning_values[1], 1.0f);
    EXPECT_EQ(w.spawn_count, 0);
    EXPECT_FLOAT_EQ(w.recoil_force, 0.0f);
}

TEST(WeaponTable, DefaultBatteries) {
    BatteryDef batteries[MAX_WBS_PER_OBJ];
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

TEST(MegacellTable, SlotsAreEightByEight) {
    std::memset(Megacells, 0, sizeof Megacells);
    Num_megacells = 0;
    Megacells[0].texture_handles[5] = 9;
    for (int i = 0; i < MAX_MEGACELLS; i++)
        ASSERT_EQ(megacell_TakeFreeSlot(), i);
    EXPECT_EQ(megacell_TakeFreeSlot(), -1);
    EXPECT_EQ(Megacells[0].width, 8);
    EXPECT_EQ(Megacells[0].height, 8);
    EXPECT_EQ(Megacells[0].texture_handles[5], 0);
    std::snprintf(Megacells[30].name, sizeof Megacells[30].name, "Bigwall");
    EXPECT_EQ(megacell_IndexOfName("BIGWALL"), 30);
    megacell_ReleaseSlot(30);
    EXPECT_EQ(megacell_IndexOfName("Bigwall"), -1);
    EXPECT_EQ(Num_megacells, MAX_MEGACELLS - 1);
}

} // namespace
