/*
 * Checks how the player's weapon changes: by number key, by pickup, when ammunition runs out and
 * by stepping through the preference order. Each test gives player 0 some slots and then compares
 * the current slot in weapon[0] for primaries or weapon[1] for secondaries. The key toggle mask
 * and the two order lists are shared state that the calls change, so the order of the calls within
 * a test matters.
 */
#include <gtest/gtest.h>

#include "core/localization.h"
#include "view/hud.h"
#include "weaponworld.h"

namespace {

class Selection : public WeaponWorld {
  protected:
    PlayerRecord &P() { return Players[0]; }
    // Owning a slot is a bit in weapon_flags. The 5 rounds make secondaries usable too, as those
    // are refused without ammunition.
    void Own(std::initializer_list<int> slots) {
        for (int s : slots) {
            P().weapon_flags |= 1u << s;
            P().ammo[s] = 5;
        }
    }
};

TEST_F(Selection, PrimaryKeyAlternatesWithinItsPair) {
    // A key stands for two slots five apart, here 2 and 7. Slot 0 is the weapon in hand at the
    // start, so the first press takes the lower one.
    Own({0, 2, 7});
    weapon_SelectByKey(2);
    EXPECT_EQ(P().weapon[0].slot, 2);
    EXPECT_EQ(Last2dSound(), changePrimary);
    weapon_SelectByKey(2);
    EXPECT_EQ(P().weapon[0].slot, 7);
    EXPECT_TRUE(WeaponKeyToggleMask & (1 << 2)) << "key 2 now stands for the upper weapon";
    weapon_SelectByKey(2);
    EXPECT_EQ(P().weapon[0].slot, 2);
    EXPECT_FALSE(WeaponKeyToggleMask & (1 << 2));
}

TEST_F(Selection, SecondPressWithoutPartnerIsRefused) {
    Own({0, 7});
    // Slot 2 is not owned, so the first press already goes to the upper weapon.
    weapon_SelectByKey(2);
    EXPECT_EQ(P().weapon[0].slot, 7);
    // Events, sounds and the message are cleared, so that what is found below comes from the
    // second press alone.
    Events().clear();
    GameSoundOnFake::Clear();
    std::strcpy(HudLastMessage, "");
    weapon_SelectByKey(2);
    EXPECT_EQ(P().weapon[0].slot, 7);
    EXPECT_STREQ(HudLastMessage, loc_StringById(240));
    EXPECT_EQ(Last2dSound(), beep);
    ASSERT_EQ(EventCount(AIE_NOISE), 1);
    EXPECT_FLOAT_EQ(Events()[0].noise.radius, 60.0f);
    EXPECT_FLOAT_EQ(Events()[0].noise.value, 0.1f);
    EXPECT_FLOAT_EQ(Events()[0].noise.extra, 0.5f);
}

TEST_F(Selection, ToggleBitChoosesTheUpperWeaponFirst) {
    Own({0, 1, 3, 8});
    P().weapon[0].slot = 1;
    weapon_SetKeyToggleMask(1 << 3);
    weapon_SelectByKey(3);
    EXPECT_EQ(P().weapon[0].slot, 8);
    // The toggle bit is only a preference: without slot 8 the same key falls back to slot 3.
    P().weapon_flags &= ~(1u << 8);
    P().weapon[0].slot = 1;
    weapon_SelectByKey(3);
    EXPECT_EQ(P().weapon[0].slot, 3);
}

TEST_F(Selection, SecondaryKeysNeedAmmunition) {
    Own({10, 15});
    P().weapon[1].slot = 10;
    P().ammo[15] = 0;
    weapon_SelectByKey(5);
    EXPECT_EQ(P().weapon[1].slot, 10) << "the partner has no ammunition";
    P().ammo[15] = 3;
    weapon_SelectByKey(5);
    EXPECT_EQ(P().weapon[1].slot, 15);
    EXPECT_EQ(Last2dSound(), changeSecondary);
}

TEST_F(Selection, ANewPrimaryWaitsOneFirePeriod) {
    Own({0, 1});
    weapon_SelectByKey(1);
    EXPECT_FLOAT_EQ(State(1).last_fire_time, GameClock);
    EXPECT_FALSE(weapon_BatteryCanShoot(&Ship(), &Battery(1), 1));
    // Changing weapons sets the last fire time to now, so the new one has to wait as if it had
    // just fired. 0.26 seconds is past that wait.
    GameClock += 0.26f;
    EXPECT_TRUE(weapon_BatteryCanShoot(&Ship(), &Battery(1), 1));
}

TEST_F(Selection, PickupsSwitchByTheOrderUnlessMarkedManual) {
    Own({10});
    P().weapon[1].slot = 10;
    weapon_GivePlayerWeapon(0, 12, 4);
    EXPECT_EQ(P().weapon[1].slot, 12) << "later in the list, so preferred";
    EXPECT_EQ(P().ammo[12], 4);
    weapon_GivePlayerWeapon(0, 16, 4);
    EXPECT_EQ(P().weapon[1].slot, 12) << "slot 16 is never chosen by itself";
    // 30 rounds are offered and 20 kept. The pickup counts although the weapon is not switched to.
    weapon_GivePlayerWeapon(0, 11, 30);
    EXPECT_EQ(P().weapon[1].slot, 12) << "lower in the list";
    EXPECT_EQ(P().ammo[11], 20) << "up to the ship's maximum";
}

TEST_F(Selection, RunningDry) {
    Own({10, 12});
    P().weapon[1].slot = 12;
    P().ammo[12] = 0;
    // The return value is false although the choice moves from 12 to 10, so it must not be read as
    // "nothing changed".
    EXPECT_FALSE(weapon_ChooseAfterChange(1, -1));
    EXPECT_EQ(P().weapon[1].slot, 10);
    P().ammo[10] = 0;
    weapon_ChooseAfterChange(1, -1);
    EXPECT_EQ(P().weapon[1].slot, 10) << "nothing else usable: unchanged";
}

TEST_F(Selection, NextInOrderSkipsWhatCannotFire) {
    Own({0, 3, 4});
    P().weapon[0].slot = 0;
    // Makes slot 3 use ammunition that it does not have, so the step from 0 passes over it to 4.
    Battery(3).ammo_usage = 1;
    P().ammo[3] = 0;
    EXPECT_EQ(weapon_SelectNextInOrder(0), 4);
    EXPECT_EQ(weapon_SelectNextInOrder(0), 0) << "wraps past the sentinels";
}

TEST_F(Selection, OrderEntriesAndTheirSetters) {
    EXPECT_EQ(weapon_PrimaryOrderEntry(0), 0);
    EXPECT_EQ(weapon_SecondaryOrderEntry(6), 16 | WEAPON_ORDER_MANUAL);
    EXPECT_EQ(weapon_PrimaryOrderEntry(10), -1) << "the end sentinel";
    EXPECT_EQ(weapon_PrimaryOrderEntry(-1), -1);
    EXPECT_EQ(weapon_PrimaryOrderEntry(500), -1);
    // Pilot files are untrusted: only a slot of the list's kind, at 0..9, is stored.
    EXPECT_FALSE(weapon_SetPrimaryOrderEntry(10, 3));
    EXPECT_FALSE(weapon_SetPrimaryOrderEntry(0, 12));
    EXPECT_FALSE(weapon_SetPrimaryOrderEntry(0, WEAPON_ORDER_END));
    EXPECT_FALSE(weapon_SetSecondaryOrderEntry(0, 5));
    // Does not fit in 16 bits; cut down to them it would be 0x8000, so the whole value has to be
    // checked.
    EXPECT_FALSE(weapon_SetSecondaryOrderEntry(0, 0x18000));
    EXPECT_TRUE(weapon_SetPrimaryOrderEntry(0, 9 | WEAPON_ORDER_MANUAL));
    EXPECT_EQ(weapon_PrimaryOrderEntry(0), 9 | WEAPON_ORDER_MANUAL);
}

TEST_F(Selection, PlayerBatteryWeaponFollowsTheStep) {
    Battery(2).gp_weapon_index[0] = LASER;
    Battery(2).gp_weapon_index[1] = MASS_DRIVER;
    Battery(2).num_masks = 2;
    // Step 1 fires gun 1, as bit 1 is set, and so gives the weapon at index 1. With an empty mask
    // there is no gun to take a weapon from, and the result is null.
    Battery(2).gp_fire_masks[1] = 0x02;
    EXPECT_EQ(weapon_PlayerBatteryWeapon(0, 2), &Weapons[LASER]);
    State(2).firing_step = 1;
    EXPECT_EQ(weapon_PlayerBatteryWeapon(0, 2), &Weapons[MASS_DRIVER]);
    Battery(2).gp_fire_masks[1] = 0;
    EXPECT_EQ(weapon_PlayerBatteryWeapon(0, 2), nullptr) << "no gun in the step";
    EXPECT_EQ(weapon_PlayerBatteryWeapon(0, 40), nullptr);
}

TEST_F(Selection, KeysIgnoredWithoutAPlayerShip) {
    Own({0, 1});
    PlayerObject = nullptr;
    weapon_SelectByKey(1);
    EXPECT_EQ(P().weapon[0].slot, 0);
    // Put back for whatever runs after the test body.
    PlayerObject = &Ship();
}

} // namespace
