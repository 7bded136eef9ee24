/*
 * Writes ship pages to table files, loads them with manage_LoadTables and checks what arrives in
 * Ships. Ship() builds a page whose names partly resolve, partly match nothing and partly are left
 * empty, and the tests vary that one page. The fixture puts a powerup and a robot in the object
 * table before each test, because pages refer to objects by name. A second table file and an addon
 * table then replace the same ship, and unloading the addon has to bring the main table's values
 * back.
 */
#include "tablefixture.h"

#include <cstring>

#include "gamedata/manage/shippage.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "lookups.h"

using namespace h3writers;

namespace {

class ShipPages : public TableFiles {
  protected:
    int powerup = -1, robot = -1;

    void SetUp() override {
        TableFiles::SetUp();
        ship_InitTable();
        objinfo_InitTable();
        // objinfo_InitTable has just started the object table over, so the base fixture's
        // definitions are gone. This writes slots 0 to 2 directly, so run after the allocations
        // below it could overwrite the powerup or the robot.
        PlaceFixedDefinitions();
        powerup = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        robot = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        ASSERT_GE(powerup, 0);
        ASSERT_GE(robot, 0);
        std::strcpy(Object_info[powerup].name, "Laser powerup");
        std::strcpy(Object_info[robot].name, "Tubbs");
        Touch("zap.wav");
    }
};

ShipPageDesc Ship(const std::string &name, int version) {
    ShipPageDesc d;
    d.version = version;
    d.name = name;
    d.cockpit = "ship.cki";
    d.model = "ship.kof";
    // A name that loads no model: the handle is expected to be -1.
    d.dying_model = "INVALID IMAGE NAME";
    // The directory is dropped on loading; the model is found as "shiplo.kof".
    d.lo_model = "models\\shiplo.kof";
    d.physics.mass = 3.5f;
    d.armor = 0.75f;
    d.flags = 0x01;
    // All batteries get the same first wait, so a value changed for slot 4 alone stands out
    // against slot 3.
    for (ShipSlotDesc &s : d.slots)
        s.battery.fire_waits[0] = 0.25f;
    ShipSlotDesc &first = d.slots[0];
    first.flags = 0x04;
    first.fire_sound = "Zap";
    first.sound_a = "";
    // Differs in case from the fixture's "Laser powerup" and must still match it.
    first.powerup = "laser POWERUP";
    first.max_ammo = 40;
    first.step_sounds[0] = "Zap";
    first.step_sounds[1] = "No such sound";
    first.battery.flags = 0xFF;
    d.slots[1].sound_a = "No such sound";
    d.slots[1].powerup = "Tubbs";
    return d;
}

TEST_F(ShipPages, PageFieldsNamesAndTheFireRateAdjustment) {
    Write("Table.gam",
          {table_Page(TABLE_SHIP, table_ShipBody(Ship("darerev", 5))),
           table_Page(TABLE_SHIP, table_ShipBody(Ship("Pyro", 6))), SoundBytes("Zap", "zap.wav")});
    ASSERT_TRUE(manage_LoadTables(false));
    int zap = sound_LookupSound("Zap");
    ASSERT_GT(zap, 0);

    struct Case {
        const char *ship;
        uint16_t flags;
        float slot4First, slot4Last;
    };
    // The page version decides both adjustments. Battery flags of 0xFF come back as 0xFFFF from
    // the version 5 page but as 0x00FF from version 6. Slot 4's waits all become 0.792 in version
    // 5, while version 6 keeps the 0.25 the page gave and leaves the last at 1.0.
    for (const Case c : {Case{"Darerev", 0xFFFF, 0.792f, 0.792f}, Case{"pyro", 0x00FF, 0.25f, 1.0f}}) {
        SCOPED_TRACE(c.ship);
        int i = ship_IndexByName(c.ship);
        ASSERT_GE(i, 0);
        const ShipInfo &s = Ships[i];
        EXPECT_EQ(s.static_wb[0].flags, c.flags);
        EXPECT_FLOAT_EQ(s.static_wb[4].gp_fire_wait[0], c.slot4First);
        EXPECT_FLOAT_EQ(s.static_wb[4].gp_fire_wait[7], c.slot4Last);
        EXPECT_FLOAT_EQ(s.static_wb[3].gp_fire_wait[0], 0.25f);

        EXPECT_STREQ(s.cockpit_name, "ship.cki");
        EXPECT_FLOAT_EQ(s.phys_info.mass, 3.5f);
        EXPECT_FLOAT_EQ(s.armor_scalar, 0.75f);
        EXPECT_EQ(s.flags, 0x01u);
        EXPECT_EQ(s.model_handle, FOUND(polymodel_LookupByName("ship.kof")));
        EXPECT_EQ(s.dying_model_handle, -1);
        EXPECT_EQ(s.med_render_handle, -1);
        EXPECT_EQ(s.lo_render_handle, FOUND(polymodel_LookupByName("shiplo.kof")));
        EXPECT_GE(s.lo_render_handle, 0);

        EXPECT_EQ(s.fire_flags[0], 0x04);
        EXPECT_EQ(s.max_ammo[0], 40);
        EXPECT_EQ(s.firing_sound[0], -1);      // empty name
        EXPECT_EQ(s.firing_sound[1], 0);       // no page of that name
        EXPECT_EQ(s.fire_flags_sound[0], zap); // a page further on in the table
        EXPECT_EQ(s.static_wb[0].fm_fire_sound_index[0], zap);
        EXPECT_EQ(s.static_wb[0].fm_fire_sound_index[1], 0);
        EXPECT_EQ(s.static_wb[0].gp_weapon_index[0], 0);
        EXPECT_EQ(s.spew_powerup[0], powerup);
        EXPECT_EQ(s.spew_powerup[1], -1); // a robot is no powerup
        EXPECT_EQ(s.spew_powerup[2], -1);
    }
}

TEST_F(ShipPages, ExtraTableReplacesAShipInItsSlotAndAnAddonShipIsRestored) {
    ShipPageDesc replaced = Ship("Pyro", 6);
    replaced.armor = 2.0f;
    replaced.model = "other.kof";
    Write("Table.gam", {table_Page(TABLE_SHIP, table_ShipBody(Ship("Pyro", 6)))});
    Write("extra.gam", {table_Page(TABLE_SHIP, table_ShipBody(replaced))});
    ASSERT_TRUE(manage_LoadTables(false));
    ASSERT_EQ(ship_IndexByName("Pyro"), 0);
    EXPECT_FLOAT_EQ(Ships[0].armor_scalar, 2.0f);
    // The replaced page's models were released.
    EXPECT_EQ(polymodel_LookupByName("ship.kof"), -1);
    EXPECT_EQ(Ships[0].model_handle, FOUND(polymodel_LookupByName("other.kof")));

    // The armor value tells which page fills slot 0: 0.75 for the main table, 2.0 for "extra.gam",
    // 3.0 for the mission.
    ShipPageDesc mission = Ship("Pyro", 6);
    mission.armor = 3.0f;
    Write("mission.gam", {table_Page(TABLE_SHIP, table_ShipBody(mission))});
    ASSERT_TRUE(manage_AddAddonTable("mission.gam"));
    manage_ReadAddonPages();
    EXPECT_FLOAT_EQ(Ships[0].armor_scalar, 3.0f);
    manage_UnloadAddonTables();
    // Back in its main-table form, not the one of "extra.gam".
    EXPECT_EQ(ship_IndexByName("Pyro"), 0);
    EXPECT_FLOAT_EQ(Ships[0].armor_scalar, 0.75f);
}

TEST_F(ShipPages, BatteryWithTooManyFiringStepsFailsTheRead) {
    ShipPageDesc d = Ship("Pyro", 6);
    // One bad battery makes the whole load return false; the page is not just skipped.
    d.slots[7].battery.firing_steps = 9;
    Write("Table.gam", {table_Page(TABLE_SHIP, table_ShipBody(d))});
    EXPECT_FALSE(manage_LoadTables(false));
}

} // namespace
