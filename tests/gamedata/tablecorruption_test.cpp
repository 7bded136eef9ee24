// Damaged table files (cut short, bytes overwritten, lengths made huge or negative) must end the read with
// failure or load what they hold, never crash or read outside a buffer (run under ASan).
#include <random>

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
    std::vector<uint8_t> bytes = s.bytes;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    switch (rng() % 3) {
    case 0:
        bytes.resize(pick(bytes.size()));
        break;
    case 1:
        for (size_t n = 1 + pick(8); n > 0; n--)
            bytes[pick(bytes.size())] = static_cast<uint8_t>(rng());
        break;
    default: {
        size_t at = s.lengthFields[pick(s.lengthFields.size())] + pick(4);
        bytes[at] = static_cast<uint8_t>(rng() % 2 ? 0xFF : 0x80 + rng() % 128);
        break;
    }
    }
    return bytes;
}

using TableCorruption = TableFiles;

TEST_F(TableCorruption, DamagedTablesFailOrLoadButNeverOverrun) {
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
    Sample main = Pages({SoundBytes("creak", "creak.wav"), table_EmptyPage(),
                         table_Page(TABLE_DOOR, table_DoorBody(door)), GameFileBytes("intro", "intro.mve"),
                         table_Page(TABLE_MEGACELL, table_MegacellBody(cell)),
                         table_Page(TABLE_SHIP, table_ShipBody(ship)), SoundBytes("hum", "hum.wav")});
    Sample local = Pages({SoundBytes("creak", "creak2.wav"), table_Page(TABLE_DOOR, table_DoorBody(door)),
                          GameFileBytes("intro", "intro2.mve")});

    for (const char *sample : {"creak.wav", "creak2.wav", "hum.wav"})
        Touch(sample);
    std::mt19937 rng(20261226);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        bool damageLocal = round % 2;
        Write("Table.gam", {damageLocal ? main.bytes : Damage(main, rng)});
        Write("Table.loc", {damageLocal ? Damage(local, rng) : local.bytes});
        ClearGameDataTables();
        manage_ClearLocalPageList();
        // Tags 3 and 4 end the program; everything else is a result.
        std::string fatal = FatalOf([] { manage_LoadTables(false); });
        EXPECT_TRUE(fatal.empty() || fatal.find("invalid") != std::string::npos) << fatal;
        ReadingLocalTable = false;
        if (round % 4 != 3) continue;
        // The same damage in a mission's addon table, read over the loaded data and unloaded again.
        Write("mission.gam", {Damage(local, rng)});
        ASSERT_TRUE(manage_AddAddonTable((dir / "mission.gam").c_str()));
        fatal = FatalOf([] {
            manage_ReadAddonPages();
            manage_UnloadAddonTables();
        });
        // Restoring a page whose item cannot be assigned again (the door has no model here) is fatal too.
        EXPECT_TRUE(fatal.empty() || fatal.find("invalid") != std::string::npos ||
                    fatal.find("restoring page") != std::string::npos)
            << fatal;
        manage_UnloadAddonTables();
        CurrentAddonTable = -1;
    }
}

} // namespace
