/*
 * Checks the loading of whole page tables: the main table, then extra.gam and the local table, and
 * the addon tables a mission brings. Tests write small tables made of handmade pages, load them
 * and look at the resulting global item lists. Pages of one name carry different distances,
 * damages or file names, so a value tells which table's page is in force. The addon tests follow a
 * fixed order: register the tables, read their pages, then unload them and see that the main
 * table's items are back in their old slots.
 */
#include "tablefixture.h"

#include "core/ddio/winfile.h"
#include "gamedata/manage/doorpage.h"
#include "gamedata/manage/soundpage.h"
#include "writers/kgfwriter.h"
#include "lookups.h"

using namespace h3writers;

namespace {

using Bytes = std::vector<uint8_t>;

// The model name is the same for every door, since the tests vary only the name and the two
// sounds. Empty sound names are allowed and are used for the door in the addon tests.
Bytes DoorBytes(const std::string &name, const std::string &openSound, const std::string &closeSound) {
    DoorPageDesc d;
    d.name = name;
    d.model = "door.kof";
    d.open_sound = openSound;
    d.close_sound = closeSound;
    return table_Page(TABLE_DOOR, table_DoorBody(d));
}

TEST_F(TableFiles, InitBuildsDirectoriesAndMakesTheCustomOnes) {
    for (const char *sub : {"custom", "custom/graphics", "custom/sounds", "custom/cache", "custom/settings"})
        EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
    // The path strings are joined with backslashes, while the folders themselves are looked up
    // above through the filesystem library, so both forms have to lead to the same place.
    EXPECT_EQ(std::string(TableDir), dir.string() + "\\data\\tables");
    EXPECT_EQ(std::string(CustomSoundsDir), dir.string() + "\\custom\\sounds");
    EXPECT_EQ(std::string(LevelsDir), dir.string() + "\\data\\levels");
    EXPECT_STREQ(TableFilename, "Table.gam");
    EXPECT_STREQ(LocalTableFilename, "Table.loc");
}

// Pages of kinds not read here, empty pages and forward references to sounds all keep the reading in step.
TEST_F(TableFiles, MainTableReadsEveryPageInStep) {
    Touch("open.wav");
    Touch("close.wav");
    TexturePageDesc texture;
    texture.name = "Some texture";
    texture.image = "some.kgf";
    // The door comes before both of its sounds, and they follow in the opposite order to the one
    // it names them in. Matching by position instead of by name would swap the open and close
    // sounds.
    Write("Table.gam", {
                           GameFileBytes("Title", "title.kgf"),
                           table_Page(TABLE_TEXTURE, table_TextureBody(texture)),
                           table_EmptyPage(),
                           DoorBytes("Sliding", "Door open", "Door close"),
                           SoundBytes("Door close", "close.wav"),
                           SoundBytes("Door open", "open.wav", 120.0f),
                       });
    ASSERT_TRUE(manage_LoadTables(false));

    // The page spells the name with a capital, so the lookup has to ignore case.
    int door = door_LookupByName("sliding");
    ASSERT_GE(door, 0);
    int open = sound_LookupSound("Door open"), close = sound_LookupSound("Door close");
    ASSERT_GT(open, 0);
    ASSERT_GT(close, 0);
    EXPECT_EQ(Doors[door].open_sound, open);
    EXPECT_EQ(Doors[door].close_sound, close);
    EXPECT_GE(Doors[door].model, 0);
    EXPECT_FLOAT_EQ(Sounds[open].max_distance, 120.0f);
    EXPECT_STREQ(sound_FileName(Sounds[open].sample_index), "open.wav");
    // The pages read ahead are not read twice.
    EXPECT_EQ(Num_sounds, 2);
    int title = gamefile_Find("TITLE");
    ASSERT_GE(title, 0);
    EXPECT_STREQ(Gamefiles[title].file_name, "title.kgf");
}

TEST_F(TableFiles, FirstPageOfANameWinsAndLaterTablesReplaceInPlace) {
    Write("Table.gam", {GameFileBytes("Title", "first.kgf"), GameFileBytes("Menu", "menu.kgf"),
                        GameFileBytes("Title", "second.kgf")});
    struct Case {
        const char *table;
        bool local;
    };
    for (const Case c : {Case{"extra.gam", false}, Case{"Table.loc", true}}) {
        SCOPED_TRACE(c.table);
        // Both cases share the same globals, so the items and the local page list of the first
        // case are cleared before the second one loads.
        gamefile_Init();
        manage_ClearLocalPageList();
        std::filesystem::remove(dir / "extra.gam");
        std::filesystem::remove(dir / "Table.loc");
        // The lower-case spelling must still match Title. The replacement keeps index 0, and the
        // total is 3: Title, Menu and the new Extra, with the repeated Title of the main table not
        // counted.
        Write(c.table, {GameFileBytes("title", "replaced.kgf"), GameFileBytes("Extra", "extra.kgf")});
        ASSERT_TRUE(manage_LoadTables(false));
        int title = gamefile_Find("Title");
        EXPECT_EQ(title, 0);
        EXPECT_STREQ(Gamefiles[title].file_name, "replaced.kgf");
        EXPECT_STREQ(Gamefiles[gamefile_Find("extra")].file_name, "extra.kgf");
        EXPECT_EQ(Num_gamefiles, 3);
        // Only pages from the local table are noted in LocalPages; the same pages coming from
        // extra.gam leave the list empty.
        EXPECT_EQ(LocalPages[0].used, c.local ? 1 : 0);
        if (c.local) {
            EXPECT_STREQ(LocalPages[0].name, "title");
            EXPECT_EQ(LocalPages[1].kind, PAGETYPE_GAMEFILE);
        }
    }
}

TEST_F(TableFiles, EmptyLocalTableChangesNothing) {
    Write("Table.gam", {GameFileBytes("Title", "title.kgf")});
    Write("Table.loc", {table_EmptyPage()});
    ASSERT_TRUE(manage_LoadTables(false));
    EXPECT_EQ(Num_gamefiles, 1);
    EXPECT_EQ(LocalPages[0].used, 0);
}

TEST_F(TableFiles, LongNamesAreCutAndThePageStillEndsAtItsZero) {
    // Of the 40 letters 34 are kept. The other six must still be read up to the closing zero, or
    // the file name and the page after it would start at the wrong byte.
    std::string longName(40, 'n');
    Write("Table.gam", {GameFileBytes(longName, "long.kgf"), GameFileBytes("Next", "next.kgf")});
    ASSERT_TRUE(manage_LoadTables(false));
    EXPECT_STREQ(Gamefiles[0].name, std::string(34, 'n').c_str());
    EXPECT_STREQ(Gamefiles[0].file_name, "long.kgf");
    EXPECT_STREQ(Gamefiles[1].name, "Next");
}

TEST_F(TableFiles, DamagedTablesFailTheRead) {
    Bytes good = GameFileBytes("Title", "title.kgf");
    PageBody body = table_GameFileBody({"Bad", "bad.kgf"});
    // A stored length equal to the body size already counts as too short, and a length of 2 is
    // refused as below 4, so the length takes in more than the body alone.
    int size = static_cast<int>(body.bytes().size());
    // Cutting three bytes off the end leaves the header whole but the last page unfinished.
    Bytes truncated(good.begin(), good.end() - 3);
    struct Case {
        const char *why;
        const char *file;
        Bytes bytes;
    };
    const Case cases[] = {
        {"tag above 10", "Table.gam", table_Page(11, body)},
        {"length shorter than the body", "Table.gam", table_PageWithLength(TABLE_GAMEFILE, size, body)},
        {"length past the end", "Table.gam", table_PageWithLength(TABLE_TEXTURE, 1000, body)},
        {"length below 4", "Table.gam", table_PageWithLength(TABLE_TEXTURE, 2, body)},
        {"short file", "Table.gam", truncated},
        {"short local table", "Table.loc", truncated},
        {"megacell in extra.gam", "extra.gam", table_Page(TABLE_MEGACELL, table_MegacellBody({"Cells", {}}))},
        {"tag 3 in extra.gam", "extra.gam", table_Page(3, body)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        for (const char *name : {"Table.gam", "extra.gam", "Table.loc"})
            std::filesystem::remove(dir / name);
        // The main table is made good first, so for the cases in other files the failure can come
        // only from the file under test.
        Write("Table.gam", {good});
        // In those other files a good page goes before the damaged one, so the read has to fail
        // even after a page has been accepted. For Table.gam this write replaces the good table,
        // and the damaged page stands alone.
        Write(c.file, {c.file == std::string("Table.gam") ? Bytes{} : good, c.bytes});
        gamefile_Init();
        EXPECT_FALSE(manage_LoadTables(false));
    }
}

TEST_F(TableFiles, FatalTables) {
    // No table has been written yet at this point, so this is the case of a missing main table.
    EXPECT_EQ(FatalOf([] { manage_LoadTables(false); }), "Cannot open table file <Table.gam>");
    for (const char *name : {"Table.gam", "Table.loc"}) {
        std::filesystem::remove(dir / "Table.loc");
        Write("Table.gam", {GameFileBytes("Title", "title.kgf")});
        Write(name, {table_Page(4, table_GameFileBody({"x", "y"}))});
        gamefile_Init();
        // The load before this one was cut short by its fatal error and may have left the flag
        // set, so it is put back by hand before the next try.
        ReadingLocalTable = false;
        EXPECT_EQ(FatalOf([] { manage_LoadTables(false); }),
                  "Your local table file is invalid.  You must update from the network.")
            << name;
    }
}

class Addons : public TableFiles {
  protected:
    // Sets up three situations for the addon tables to meet: Boom exists only in the main table,
    // Zap in the main table with a local replacement on top (100, then 150), and Local only in the
    // local table alone.
    void SetUp() override {
        TableFiles::SetUp();
        for (const char *f : {"base.wav", "loc.wav", "m1.wav", "m2.wav"})
            Touch(f);
        Write("Table.gam", {SoundBytes("Zap", "base.wav", 100), SoundBytes("Boom", "base.wav", 200)});
        Write("Table.loc", {SoundBytes("Zap", "loc.wav", 150), SoundBytes("Local only", "loc.wav")});
        ASSERT_TRUE(manage_LoadTables(false));
    }
};

TEST_F(Addons, UnloadBringsBackTheMainTablePagesAndDropsNewItems) {
    Write("first.gam", {SoundBytes("Boom", "m1.wav", 300), SoundBytes("New", "m1.wav")});
    Write("second.gam", {SoundBytes("Boom", "m2.wav", 400), SoundBytes("Zap", "m2.wav", 500)});
    ASSERT_TRUE(manage_AddAddonTable("first.gam"));
    ASSERT_TRUE(manage_AddAddonTable("second.gam"));
    // Registering a file a second time is refused, and the count stays at 2.
    EXPECT_FALSE(manage_AddAddonTable("first.gam"));
    EXPECT_EQ(Num_addon_tables, 2);

    int boom = FOUND(sound_LookupSound("Boom")), zap = FOUND(sound_LookupSound("Zap"));
    // Registering alone changes no item; the pages take effect here, in the order the tables were
    // added, so Boom goes from 200 to 300 and then to 400 in the same slot.
    manage_ReadAddonPages();
    EXPECT_EQ(sound_LookupSound("Boom"), boom);
    EXPECT_FLOAT_EQ(Sounds[boom].max_distance, 400.0f);
    EXPECT_FLOAT_EQ(Sounds[zap].max_distance, 500.0f);
    int added = sound_LookupSound("New");
    ASSERT_GT(added, 0);

    ASSERT_EQ(AddonTables[0].count, 2);
    // The level records what an addon page displaced: 0 for a new item, 1 for one that was there
    // before any addon, and 2 for one set by the first addon table.
    EXPECT_EQ(AddonTables[0].entries[0].level, 1);
    EXPECT_EQ(AddonTables[0].entries[1].level, 0);
    ASSERT_EQ(AddonTables[1].count, 2);
    // Boom of the second table replaced the first table's; its page is found in that table.
    EXPECT_EQ(AddonTables[1].entries[0].level, 2);
    EXPECT_EQ(AddonTables[1].entries[0].offset, 0);
    // Zap is the first page of Table.gam, so its offset is 0. Boom follows it, so the offset kept
    // for Boom is the size of the Zap page; leaving out the distance in that call does not change
    // the size.
    EXPECT_EQ(AddonTables[1].entries[1].level, 1);
    EXPECT_EQ(AddonTables[1].entries[1].offset, 0);
    EXPECT_EQ(AddonTables[0].entries[0].offset, static_cast<int>(SoundBytes("Zap", "base.wav").size()));

    manage_UnloadAddonTables();
    EXPECT_EQ(Num_addon_tables, 0);
    EXPECT_EQ(sound_LookupSound("Boom"), boom);
    // Boom was replaced twice, and unloading must go all the way back to the main table's 200, not
    // stop at the 300 of the first addon table.
    EXPECT_FLOAT_EQ(Sounds[boom].max_distance, 200.0f);
    // Level-1 items come back in their main-table form, not the local table's.
    EXPECT_FLOAT_EQ(Sounds[zap].max_distance, 100.0f);
    EXPECT_EQ(sound_LookupSound("New"), -1);
    EXPECT_EQ(Sounds[added].used, 0);
}

TEST_F(Addons, PagesOfOneTableAreTakenOnceAndUnrestorablePagesGoWithTheMission) {
    // Each name appears twice with different distances. The first page of a name is the one taken,
    // giving 10 and 30, and the repeats add no entries, so the count is 2 and not 4.
    Write("dup.gam", {SoundBytes("New", "m1.wav", 10), SoundBytes("New", "m1.wav", 20),
                      SoundBytes("Zap", "m1.wav", 30), SoundBytes("Zap", "m1.wav", 40)});
    ASSERT_TRUE(manage_AddAddonTable("dup.gam"));
    manage_ReadAddonPages();
    EXPECT_FLOAT_EQ(Sounds[FOUND(sound_LookupSound("New"))].max_distance, 10.0f);
    EXPECT_FLOAT_EQ(Sounds[FOUND(sound_LookupSound("Zap"))].max_distance, 30.0f);
    EXPECT_EQ(AddonTables[0].count, 2);
    manage_UnloadAddonTables();

    // An item only the local table has cannot be brought back from the main table: it is removed
    // instead of ending the program.
    int local = sound_LookupSound("Local only");
    Write("loc.gam", {SoundBytes("Local only", "m1.wav")});
    ASSERT_TRUE(manage_AddAddonTable("loc.gam"));
    manage_ReadAddonPages();
    // FatalOf returns an empty text when nothing fatal happened.
    EXPECT_EQ(FatalOf([] { manage_UnloadAddonTables(); }), "");
    EXPECT_EQ(sound_LookupSound("Local only"), -1);
    EXPECT_EQ(Sounds[local].used, 0);
}

TEST_F(Addons, MissingAddonFileIsRefused) {
    EXPECT_FALSE(manage_AddAddonTable("nothere.gam"));
    EXPECT_EQ(Num_addon_tables, 0);
}

} // namespace

namespace {

using Bytes = std::vector<uint8_t>;

// Unnamed namespaces in one source file are the same namespace, so this names the DoorBytes
// defined above and does not add a second one.
Bytes DoorBytes(const std::string &name, const std::string &openSound, const std::string &closeSound);

// A main table with an item of every kind an addon table can replace.
class AddonKinds : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        // The weapon picture is written as a real image of 8 by 8, which needs 64 values in its
        // level; the textures get by with touched files.
        KgfImage img;
        img.name = "shot.kgf";
        img.width = img.height = 8;
        img.levels = {std::vector<uint16_t>(64, 0xFC00)};
        ASSERT_TRUE(SaveBytes((dir / "shot.kgf").string(), WriteKgf(img)));
        for (const char *f : {"base.wav", "m1.wav", "rock.kgf", "lava.kgf"})
            Touch(f);
        // The order counts: the Laser page comes third, and a test below works out its offset from
        // the sizes of the two pages before it.
        Write("Table.gam", {SoundBytes("Zap", "base.wav", 100), TextureBytes("Rock", "rock.kgf"),
                            WeaponBytes("Laser", "shot.kgf", 10), ObjectBytes("Tubbs", "tubbs.kof", 100),
                            DoorBytes("Hatch", "", "")});
        ASSERT_TRUE(manage_LoadTables(false));
    }

    static Bytes TextureBytes(const std::string &name, const std::string &image) {
        TexturePageDesc d;
        d.name = name;
        d.image = image;
        return table_Page(TABLE_TEXTURE, table_TextureBody(d));
    }
    static Bytes WeaponBytes(const std::string &name, const std::string &image, float damage) {
        WeaponPageDesc d;
        d.name = name;
        d.image = d.flight_image = image;
        d.flags = 0x02;
        d.player_damage = damage;
        return table_Page(TABLE_WEAPON, table_WeaponBody(d));
    }
    static Bytes ObjectBytes(const std::string &name, const std::string &model, int hitPoints) {
        GenericPageDesc d;
        d.type = 2;
        d.name = name;
        d.models[0] = model;
        d.hit_points = hitPoints;
        return table_Page(TABLE_GENERIC, table_GenericBody(d));
    }
};

TEST_F(AddonKinds, ExtraTableReplacesAWeaponInItsSlot) {
    int laser = weapon_IndexOfName("Laser");
    ASSERT_GE(laser, 0);
    // Taken before the replacement, because the weapon uses one picture for both its icon and its
    // flight image. Comparing with the earlier count works however many uses that makes, and a
    // picture that was not released would raise it.
    int uses = bitmap_RefCount(Weapons[laser].icon_handle);
    Write("extra.gam", {WeaponBytes("laser", "shot.kgf", 25)});
    // The main table again: its pages are passed over as already loaded, and extra.gam replaces.
    ASSERT_TRUE(manage_ReadMainTable(false));
    EXPECT_EQ(weapon_IndexOfName("Laser"), laser);
    EXPECT_FLOAT_EQ(Weapons[laser].player_damage, 25.0f);
    EXPECT_EQ(Num_weapons, 1);
    // The first pictures were released before the second were taken.
    EXPECT_EQ(bitmap_RefCount(Weapons[laser].icon_handle), uses);
}

// Replaced items come back from the main table at their recorded offsets, in their slots; new ones go
// with their slots.
TEST_F(AddonKinds, UnloadRestoresReplacedItemsAndFreesNewOnes) {
    // The full picture of the tables is compared at the end, so leftovers that the single checks
    // do not look at are found too.
    std::string before = TablesSnapshot();
    int laser = FOUND(weapon_IndexOfName("Laser")), tubbs = FOUND(objinfo_IndexByName("Tubbs"));
    int rock = FOUND(gametexture_LookupByName("Rock"));
    // Three of these pages replace items (Laser, Tubbs and Rock) and three bring new ones (Newbie,
    // Blaster and Magma). All six must be recorded, because unloading treats the two groups
    // differently: replaced items are read again and new ones are freed.
    Write("mission.gam", {WeaponBytes("Laser", "shot.kgf", 50), ObjectBytes("Tubbs", "big.kof", 900),
                          ObjectBytes("Newbie", "new.kof", 5), TextureBytes("Rock", "lava.kgf"),
                          WeaponBytes("Blaster", "shot.kgf", 5), TextureBytes("Magma", "lava.kgf")});
    ASSERT_TRUE(manage_AddAddonTable("mission.gam"));
    manage_ReadAddonPages();
    EXPECT_FLOAT_EQ(Weapons[laser].player_damage, 50.0f);
    EXPECT_EQ(Object_info[tubbs].hit_points, 900);
    EXPECT_EQ(Object_info[tubbs].render_handle, FOUND(polymodel_LookupByName("big.kof")));
    int newbie = objinfo_IndexByName("Newbie");
    ASSERT_GE(newbie, 0);
    ASSERT_EQ(AddonTables[0].count, 6);
    const AddonPageEntry &e = AddonTables[0].entries[0];
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.kind, PAGETYPE_WEAPON);
    // The kept offset points into the main table, not into mission.gam, where Laser is the first
    // page and would be at 0.
    EXPECT_EQ(e.offset, static_cast<int>(SoundBytes("Zap", "base.wav", 100).size() +
                                         TextureBytes("Rock", "rock.kgf").size()));

    manage_UnloadAddonTables();
    EXPECT_EQ(weapon_IndexOfName("Laser"), laser);
    EXPECT_FLOAT_EQ(Weapons[laser].player_damage, 10.0f);
    EXPECT_EQ(Object_info[tubbs].hit_points, 100);
    EXPECT_EQ(gametexture_LookupByName("Rock"), rock);
    EXPECT_STREQ(Bitmaps[GameTextures[rock].image].name, "rock.kgf");
    EXPECT_EQ(Object_info[newbie].type, OBJ_TYPE_FREE);
    EXPECT_EQ(weapon_IndexOfName("Blaster"), -1);
    // The model that only the mission's Tubbs used has to be gone as well, not just the object's
    // reference to it.
    EXPECT_EQ(polymodel_LookupByName("big.kof"), -1);
    EXPECT_EQ(TablesSnapshot(), before);
}

// A page whose Assign fails after its slot was taken belongs to the addon table all the same: the second
// page of its name is not taken for a main-table item, and unloading leaves the tables as they were.
TEST_F(AddonKinds, HalfMadeItemsOfAMissionGoWithIt) {
    // Door and object models load deferred and fail only on a full model table, which ends the game, so
    // only the kinds whose images or samples are missing leave half-made items here.
    std::string before = TablesSnapshot();
    struct Case {
        const char *kind;
        Bytes broken, good;
    };
    const Case cases[] = {
        {"sound", SoundBytes("Twice", "missing.wav"), SoundBytes("Twice", "m1.wav")},
        {"texture", TextureBytes("Twice", "missing.kgf"), TextureBytes("Twice", "lava.kgf")},
        {"weapon", WeaponBytes("Twice", "missing.kgf", 1), WeaponBytes("Twice", "shot.kgf", 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The broken page comes first so that it takes the slot and then fails. If it went
        // unrecorded, the good page would look like a replacement, and unloading would search the
        // main table for a Twice that it does not have.
        Write("mission.gam", {c.broken, c.good});
        // The same file name is accepted again in each round, because unloading in the round
        // before emptied the list of addon tables.
        ASSERT_TRUE(manage_AddAddonTable("mission.gam"));
        EXPECT_EQ(FatalOf([] {
                      manage_ReadAddonPages();
                      manage_UnloadAddonTables();
                  }),
                  "");
        EXPECT_EQ(TablesSnapshot(), before);
    }
}

} // namespace
