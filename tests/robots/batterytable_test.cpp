// Battery records read from damaged table pages are fired: after every read that loads, the ship's and the
// robot's batteries reset, check, animate and discharge through their models' guns (run under ASan).
#include <random>

#include "game/init.h"
#include "gamedata/tablefixture.h"
#include "mutation.h"
#include "robots/weaponworld.h"

namespace {

using namespace h3writers;

// Loads batteries from a table file in the model directory through the game's own table reader,
// instead of editing definitions in memory.
class BatteryTable : public WeaponWorld {
  protected:
    void SetUp() override {
        WeaponWorld::SetUp();
        // Turns a fatal error into an exception, so that a round whose table is refused this way
        // can be given up while the test goes on.
        err_SetFatalHook([](const char *message) { throw FatalThrown(message); });
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", modelDir.c_str());
        ASSERT_TRUE(manage_Init());
    }
    void TearDown() override {
        // Objects go before the tables that define them. The hook is taken out before the base
        // class tears down, so that nothing there throws through it.
        object_RemoveAllAtExit();
        manage_UnloadAddonTables();
        err_SetFatalHook(nullptr);
        err_Reset();
        BaseDirectory[0] = 0;
        WeaponWorld::TearDown();
    }

    // Every battery of the object: its state, the fire check, the animation to its end and a discharge.
    static void FireAll(Object *obj) {
        for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
            const BatteryDef *bd = weapon_BatteryDefOf(obj, b);
            if (!bd) continue;
            // The answer is ignored: the check only has to get through the damaged record, and the
            // battery is animated and discharged either way.
            weapon_BatteryCanShoot(obj, bd, b);
            weapon_StartBatteryAnim(obj, bd, b);
            for (int step = 0; step < 3; step++) {
                GameClock += 0.1f;
                weapon_StepBatteryAnim(obj, bd, b);
            }
            weapon_DischargeBattery(obj, bd, 0, b, 1.0f);
            weapon_DischargeBattery(obj, bd, 3, b, 1.0f);
        }
    }
};

TEST_F(BatteryTable, DamagedBatteryRecordsFireSafely) {
    WeaponPageDesc laser;
    laser.name = "Laser";
    laser.image = laser.flight_image = "rock.kgf";
    ShipPageDesc ship;
    ship.name = "Pyro";
    ship.model = "ship.kof";
    for (int slot = 0; slot < MAX_WBS_PER_OBJ; slot++) {
        ShipSlotDesc &s = ship.slots[slot];
        // Guns 2 to 6 are left without a weapon, so the masks also pick guns that have nothing to
        // fire.
        s.guns[0] = s.guns[1] = s.guns[7] = "Laser";
        // Step counts run from 1 to 8 and start again: slot 7 has 8 steps, slot 8 has 1.
        s.battery.firing_steps = 1 + slot % 8;
        for (int k = 0; k < 8; k++) {
            s.battery.masks[k] = static_cast<uint8_t>(1u << k);
            s.battery.fire_waits[k] = 0.1f * (k + 1);
        }
        s.battery.flags = slot % 3 == 0 ? 0x1 : slot % 3 == 1 ? 0x40 : 0x8;
        s.battery.ammo_usage = slot >= 10 ? 1.0f : 0.0f;
        s.max_ammo = 20;
    }
    GenericPageDesc bot;
    bot.type = 2;
    bot.flags = 0x01;
    bot.name = "Tubbs";
    bot.models[0] = "robot.kof";
    bot.guns[0][0] = bot.guns[0][1] = "Laser";
    bot.batteries[0].firing_steps = 3;
    bot.batteries[0].masks[1] = 0x3;
    // Names all eight guns, although this robot has a weapon on only two.
    bot.batteries[0].masks[2] = 0xFF;
    std::vector<std::vector<uint8_t>> pages = {table_Page(TABLE_WEAPON, table_WeaponBody(laser)),
                                               table_Page(TABLE_SHIP, table_ShipBody(ship)),
                                               table_Page(TABLE_GENERIC, table_GenericBody(bot))};
    MutationSample sample;
    for (const auto &p : pages) {
        // Taken before the page is appended, so it is the position of the page's second byte; for
        // the first page that is 1.
        sample.fields.push_back(sample.bytes.size() + 1);
        sample.bytes.insert(sample.bytes.end(), p.begin(), p.end());
    }
    std::ofstream(std::filesystem::path(modelDir) / "rock.kgf") << "RIFF";

    std::mt19937 rng(42);
    int fired = 0;
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        // Round 0 fires the table as written. Later rounds damage the same sample afresh, so
        // damage does not add up, while the generator runs on and makes each round differ.
        std::vector<uint8_t> bytes = round == 0 ? sample.bytes : mutation_Damage(sample, rng);
        ASSERT_TRUE(table_Write((std::filesystem::path(modelDir) / "Table.gam").string(), bytes));
        // Objects of the last round refer to its definitions, so they are removed before the
        // tables are cleared.
        object_RemoveAllAtExit();
        object_InitSystem();
        ClearGameDataTables();
        manage_ClearLocalPageList();
        bool ok = false;
        try {
            ok = manage_LoadTables(false);
        } catch (const FatalThrown &) {
            ok = false;
        }
        // An exception leaves the loader half way, so this flag is put back by hand before the
        // next round.
        ReadingLocalTable = false;
        if (!ok) continue;
        Vector3 at = RoomCentre(1);
        int shipIndex = ship_IndexByName("Pyro");
        // Damage can change the name or drop the page, so a table that loads may still have no
        // such ship. The robot's type is checked below for the same reason.
        if (shipIndex >= 0) {
            player_ClearRecord(0);
            Players[0].ship = shipIndex;
            int slot = object_New(OBJ_PLAYER, 0, 1, &at, nullptr, OBJECT_HANDLE_NONE);
            if (slot >= 0) {
                Players[0].object_index = static_cast<int16_t>(slot);
                weapon_ResetBatteryStates(&Objects[slot]);
                FireAll(&Objects[slot]);
                fired++;
            }
        }
        int def = objinfo_IndexByName("Tubbs");
        if (def >= 0 && Object_info[def].type == OBJ_ROBOT) {
            int slot = object_New(OBJ_ROBOT, def, 1, &at, nullptr, OBJECT_HANDLE_NONE);
            if (slot >= 0) FireAll(&Objects[slot]);
        }
        if (round == 0) {
            int shots = 0;
            for (int i = 0; i <= ObjectHighest; i++)
                shots += Objects[i].type == OBJ_WEAPON;
            EXPECT_GT(shots, 0) << "the undamaged table's batteries fire";
        }
        // The ship's object is removed at the start of the next round, so the player must not keep
        // its index.
        Players[0].object_index = -1;
    }
    // Without this the test could pass with nearly every damaged table refused and nothing fired.
    EXPECT_GT(fired, 20) << "damage inside the pages still leaves ships to fire";
}

} // namespace
