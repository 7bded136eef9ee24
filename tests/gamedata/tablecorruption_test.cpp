// Damaged table files (cut short, bytes overwritten, lengths made huge or negative) must end the read with
// failure or load what they hold, never crash or read outside a buffer (run under ASan).
#include <random>

#include "mutation.h"
#include "tablefixture.h"

namespace {

using namespace h3writers;

struct Sample {
    std::vector<uint8_t> bytes;
    std::vector<size_t> lengthFields; // offsets of the pages' int32 lengths
};

Sample Pages(const std::vector<std::vector<uint8_t>> &pages) {
    Sample s;
    for (const auto &p : pages) {
        s.lengthFields.push_back(s.bytes.size() + 1);
        s.bytes.insert(s.bytes.end(), p.begin(), p.end());
    }
    return s;
}

std::vector<uint8_t> Damage(const Sample &s, std::mt19937 &rng) {
    return mutation_Damage(MutationSample{s.bytes, s.lengthFields}, rng);
}

using TableCorruption = TableFiles;

// A main table of every kind and a smaller table of pages that replace some of its items and add others.
struct Samples {
    Sample main, local;
};

Samples MakeSamples() {
    DoorPageDesc door;
    door.name = "hatch";
    door.model = "hatch.oof";
    door.open_sound = "creak";
    door.script = "doorscript";
    MegacellPageDesc cell{"wall", {"rock", "", "sand"}, 2, 2};
    ShipPageDesc ship;
    ship.name = "Pyro";
    ship.model = "pyro.oof";
    ship.slots[0].guns[0] = "Laser";
    ship.slots[0].fire_sound = "creak";
    ship.slots[1].powerup = "orb";
    TexturePageDesc rock;
    rock.name = "rock";
    rock.image = "rock.kgf";
    rock.destroyed = "lava";
    rock.flags = 0x80;
    rock.sound = "hum";
    TexturePageDesc lava;
    lava.name = "lava";
    lava.image = "rock.kgf";
    lava.flags = 0x1000000;
    lava.elements = {{1, 0, 2, 3, 10, 10, 100, 100}, {4, 2, 1, 0, 64, 64, 0, 0}};
    WeaponPageDesc laser;
    laser.name = "Laser";
    laser.image = laser.flight_image = "rock.kgf";
    laser.flags = 0x06;
    laser.child = "Laser";
    laser.smoke_texture = "lava";
    laser.impact_object = "orb";
    laser.sounds[1] = "creak";
    GenericPageDesc orb;
    orb.type = 7;
    orb.name = "orb";
    orb.models[0] = "orb.oof";
    orb.has_description = true;
    orb.description = "A shield orb";
    orb.contents[0].object = "Tubbs";
    GenericPageDesc tubbs;
    tubbs.type = 2;
    tubbs.flags = 0x01;
    tubbs.name = "Tubbs";
    tubbs.models[0] = "tubbs.oof";
    tubbs.guns[0][0] = "Laser";
    tubbs.ai_sounds[0] = "hum";
    tubbs.deaths = {{1, 0.5f, 1.0f, 50}};
    Samples s;
    s.main = Pages(
        {SoundBytes("creak", "creak.wav"), table_EmptyPage(), table_Page(TABLE_DOOR, table_DoorBody(door)),
         GameFileBytes("intro", "intro.mve"), table_Page(TABLE_MEGACELL, table_MegacellBody(cell)),
         table_Page(TABLE_TEXTURE, table_TextureBody(rock)),
         table_Page(TABLE_WEAPON, table_WeaponBody(laser)), table_Page(TABLE_SHIP, table_ShipBody(ship)),
         table_Page(TABLE_GENERIC, table_GenericBody(orb)), SoundBytes("hum", "hum.wav"),
         table_Page(TABLE_TEXTURE, table_TextureBody(lava)),
         table_Page(TABLE_GENERIC, table_GenericBody(tubbs))});
    rock.image = "lava.kgf";
    laser.player_damage = 20;
    orb.name = "bigorb";
    tubbs.hit_points = 500;
    s.local = Pages({SoundBytes("creak", "creak2.wav"), table_Page(TABLE_DOOR, table_DoorBody(door)),
                     GameFileBytes("intro", "intro2.mve"), table_Page(TABLE_TEXTURE, table_TextureBody(rock)),
                     table_Page(TABLE_WEAPON, table_WeaponBody(laser)),
                     table_Page(TABLE_GENERIC, table_GenericBody(orb)),
                     table_Page(TABLE_GENERIC, table_GenericBody(tubbs)),
                     table_Page(TABLE_TEXTURE, table_TextureBody(lava))});
    return s;
}

TEST_F(TableCorruption, DamagedTablesFailOrLoadButNeverOverrun) {
    Samples samples = MakeSamples();
    for (const char *sample : {"creak.wav", "creak2.wav", "hum.wav", "rock.kgf", "lava.kgf"})
        Touch(sample);
    std::mt19937 rng(20261226);
    int accepted = 0;
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        bool damageLocal = round % 2;
        Write("Table.gam", {damageLocal ? samples.main.bytes : Damage(samples.main, rng)});
        Write("Table.loc", {damageLocal ? Damage(samples.local, rng) : samples.local.bytes});
        ClearGameDataTables();
        manage_ClearLocalPageList();
        // Tags 3 and 4 end the program; everything else is a result.
        bool ok = false;
        std::string fatal = FatalOf([&] { ok = manage_LoadTables(false); });
        EXPECT_TRUE(fatal.empty() || fatal.find("invalid") != std::string::npos) << fatal;
        accepted += ok ? 1 : 0;
        ReadingLocalTable = false;
    }
    // Damage inside a page's body leaves a table that still loads: some rounds read every page.
    EXPECT_GT(accepted, 20);
}

// The same damage in a mission's addon table, read over the whole main table and unloaded again: the
// tables come back as they were.
TEST_F(TableCorruption, DamagedAddonTablesUnloadBackToTheMainTable) {
    Samples samples = MakeSamples();
    for (const char *sample : {"creak.wav", "creak2.wav", "hum.wav", "rock.kgf", "lava.kgf"})
        Touch(sample);
    Write("Table.gam", {samples.main.bytes});
    std::mt19937 rng(20261227);
    int compared = 0;
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        ClearGameDataTables();
        manage_ClearLocalPageList();
        ASSERT_TRUE(manage_LoadTables(false));
        std::string before = TablesSnapshot();
        Write("mission.gam", {Damage(samples.local, rng)});
        ASSERT_TRUE(manage_AddAddonTable((dir / "mission.gam").c_str()));
        std::string fatal = FatalOf([] { manage_ReadAddonPages(); });
        EXPECT_TRUE(fatal.empty() || fatal.find("invalid") != std::string::npos) << fatal;
        CurrentAddonTable = -1;
        std::string unload = FatalOf([] { manage_UnloadAddonTables(); });
        EXPECT_EQ(unload, "");
        if (fatal.empty() && unload.empty()) {
            EXPECT_EQ(TablesSnapshot(), before);
            compared++;
        }
    }
    // Most damage leaves an addon that reads to its end: the tables were compared in many rounds.
    EXPECT_GT(compared, 30);
}

} // namespace
