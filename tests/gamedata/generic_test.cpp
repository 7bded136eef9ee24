/*
 * Checks how object pages are read and then turned into live objects. The first tests write a
 * single page body to a file, read it back into a GenericPage and compare fields, which covers the
 * newest version and the values that older versions derive. The later ones go on to the assign
 * step, where names become indices and handles and the optional parts are allocated or left null.
 * Most pages start from the filled-in Robot() description and change just the fields under test.
 */
#include "tablefixture.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "gamedata/manage/generic.h"
#include "objects/object.h"
#include "lookups.h"

using namespace h3writers;

namespace {

class GenericPages : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        for (const char *f : {"tubbs.kof", "tubbsmed.kof", "beep.wav"})
            Touch(f);
    }

    // Writes the bare body without a page header and reads it with generic_ReadPage. Success also
    // requires the file to be at its end, so a reader that skips a field or stops early fails here
    // even if the values it did read look right.
    bool ReadBack(const GenericPageDesc &d, GenericPage &page) {
        Write("one.bin", {table_GenericBody(d).bytes()});
        CFILE *f = cfile_OpenFile((dir / "one.bin").c_str(), "rb");
        bool ok = generic_ReadPage(f, page);
        bool atEnd = cfile_AtEnd(f);
        cfile_CloseFile(f);
        return ok && atEnd;
    }
};

// Builds a page with the numbers spread out, so that a field read into the wrong place shows up as
// a wrong value. The version decides which of these fields a reader can expect to find, so callers
// set older versions to see what is filled in instead.
GenericPageDesc Robot(int version) {
    GenericPageDesc d;
    d.version = version;
    d.type = OBJ_ROBOT;
    d.name = "Tubbs";
    d.models[0] = "tubbs.kof";
    d.models[1] = "tubbsmed.kof";
    d.impact_size = 1.0f;
    d.impact_time = 2.0f;
    d.impact_damage = 3.0f;
    d.score = 250;
    d.module = "tubbs.dll";
    d.script = "TubbsScript";
    d.has_description = true;
    d.description = "A round robot.";
    d.icon = "tubbsicon";
    d.med_distance = 60.0f;
    d.lo_distance = 90.0f;
    d.physics.mass = 5.0f;
    d.size = 4.5f;
    d.light.distance = 8.0f;
    d.hit_points = 100;
    d.flags = 0x03;
    d.ai_flags = 0x10;
    d.ai_class = 1;
    d.ai_type = 2;
    d.movement_kind = 3;
    d.animation_kind = 4;
    // The three groups start at 10, 20 and 30 and count up, so movement[7] is 17 and aiming[1] is
    // 31; a shift by one entry or a mix-up between groups changes the compared value.
    for (int i = 0; i < 9; i++)
        d.movement[i] = 10.0f + i;
    for (int i = 0; i < 4; i++)
        d.melee[i] = 20.0f + i;
    for (int i = 0; i < 15; i++)
        d.aiming[i] = 30.0f + i;
    d.ranges[0] = 1.0f;
    d.ranges[1] = 2.0f;
    d.ranges[2] = 3.0f;
    d.event_mask = 0x01;
    d.contents[0] = {1, 0.5f, 2, "Shield orb"};
    d.contents[1] = {4, 0.25f, 3, ""};
    d.anim[1][2] = {5, 9, 0.75f};
    d.batteries[3].masks[0] = 0x03;
    d.batteries[3].flags = 0x120;
    d.guns[3][1] = "Laser";
    d.sounds[1] = "Beep";
    d.ai_sounds[4] = "Beep";
    d.fire_sounds[3][0] = "Beep";
    d.anim_sounds[1][2] = "Beep";
    d.respawn_factor = 2.0f;
    d.deaths = {{1, 0.5f, 1.5f, 60}, {2, 0.25f, 0.75f, 40}};
    return d;
}

TEST_F(GenericPages, EveryFieldReadsBackFromTheLatestVersion) {
    auto page = std::make_unique<GenericPage>();
    ASSERT_TRUE(ReadBack(Robot(27), *page));
    const ObjectTypeInfo &o = page->info;
    const AiSettings &ai = page->ai;
    EXPECT_EQ(o.type, OBJ_ROBOT);
    EXPECT_STREQ(o.name, "Tubbs");
    EXPECT_STREQ(page->model_names[0], "tubbs.kof");
    EXPECT_STREQ(page->model_names[1], "tubbsmed.kof");
    EXPECT_FLOAT_EQ(o.impact_size, 1.0f);
    EXPECT_FLOAT_EQ(o.impact_time, 2.0f);
    EXPECT_FLOAT_EQ(o.damage, 3.0f);
    EXPECT_EQ(o.score, 250);
    EXPECT_STREQ(o.module_name, "tubbs.dll");
    EXPECT_STREQ(o.script_name, "TubbsScript");
    ASSERT_NE(page->description, nullptr);
    EXPECT_STREQ(page->description, "A round robot.");
    EXPECT_STREQ(o.icon_name, "tubbsicon");
    EXPECT_FLOAT_EQ(o.med_lod_distance, 60.0f);
    EXPECT_FLOAT_EQ(o.lo_lod_distance, 90.0f);
    EXPECT_FLOAT_EQ(o.phys_info.mass, 5.0f);
    EXPECT_FLOAT_EQ(o.size, 4.5f);
    EXPECT_FLOAT_EQ(o.lighting_info.light_distance, 8.0f);
    EXPECT_EQ(o.hit_points, 100);
    EXPECT_EQ(o.flags, 0x03u);
    EXPECT_EQ(ai.flags, 0x10);
    EXPECT_EQ(ai.ai_class, 1);
    EXPECT_EQ(ai.ai_type, 2);
    EXPECT_EQ(ai.movement_type, 3);
    EXPECT_EQ(ai.animation_type, 4);
    for (int i = 0; i < 9; i++)
        EXPECT_FLOAT_EQ(ai.movement[i], 10.0f + i) << "movement " << i + 1;
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(ai.melee[i], 20.0f + i) << "melee " << i + 1;
    for (int i = 0; i < 15; i++)
        EXPECT_FLOAT_EQ(ai.aiming[i], 30.0f + i) << "aiming " << i + 1;
    EXPECT_FLOAT_EQ(ai.ranges[2], 3.0f);
    // The page was written with an event mask of 0x01, yet this fixed value is expected, so the
    // stored mask does not come through as it is. The same value is expected again after
    // assigning.
    EXPECT_EQ(ai.event_mask, 0x01E30EA3);
    EXPECT_EQ(o.f_dspew, 4); // the second entry's flags win
    EXPECT_FLOAT_EQ(o.dspew_percent[0], 0.5f);
    EXPECT_EQ(o.dspew_number[1], 3);
    EXPECT_STREQ(page->contents_names[0], "Shield orb");
    EXPECT_EQ(page->anim[1][2].from, 5);
    EXPECT_EQ(page->anim[1][2].to, 9);
    EXPECT_FLOAT_EQ(page->anim[1][2].spc, 0.75f);
    EXPECT_EQ(page->batteries[3].gp_fire_masks[0], 0x03);
    EXPECT_EQ(page->batteries[3].flags, 0x120);
    EXPECT_STREQ(page->gun_names[3][1], "Laser");
    EXPECT_STREQ(page->sound_names[1], "Beep");
    EXPECT_STREQ(page->ai_sound_names[4], "Beep");
    EXPECT_STREQ(page->fire_sound_names[3][0], "Beep");
    EXPECT_STREQ(page->anim_sound_names[1][2], "Beep");
    EXPECT_FLOAT_EQ(o.respawn_scalar, 2.0f);
    EXPECT_EQ(o.death_types[1].flags, 2u);
    EXPECT_FLOAT_EQ(o.death_types[1].delay_max, 0.75f);
    EXPECT_EQ(o.death_probabilities[0], 60);
}

// Fields older pages lack take their defaults, or values derived from the rest of the page.
TEST_F(GenericPages, OlderVersionsDeriveWhatTheyLack) {
    auto page = std::make_unique<GenericPage>();
    // Version 14 still gets a full description, but the module and script names set by Robot()
    // must come back empty and the respawn scalar must be 1 instead of 2.
    GenericPageDesc d = Robot(14);
    d.flags = 0x02;
    d.movement[0] = 1.0f;
    d.movement[7] = 80.0f;
    // A negative first frame must survive the read in an old page, so -3 has to come back as -3.
    d.anim[1][2] = {-3, 9, 0.75f};
    d.batteries[3].flags = 0xFF;
    ASSERT_TRUE(ReadBack(d, *page));
    // The 0x10 comes from the page itself; the extra bit is there because the object flags are
    // 0x02. Further down, the same page with flags 0 gives plain 0x10.
    EXPECT_EQ(page->ai.flags, 0x10 | 0x2000000);
    EXPECT_FLOAT_EQ(page->ai.aiming[1], 8.0f);
    EXPECT_FLOAT_EQ(page->ai.ranges[0], 0.5f);
    EXPECT_FLOAT_EQ(page->ai.ranges[1], 10.0f);
    EXPECT_FLOAT_EQ(page->ai.ranges[2], 50.0f);
    EXPECT_STREQ(page->info.module_name, "");
    EXPECT_STREQ(page->info.script_name, "");
    EXPECT_EQ(page->anim[1][2].from, -3);
    // In this version a battery flag value of 0xFF is widened to 0xFFFF, while the version 27 page
    // keeps its 0x120 unchanged.
    EXPECT_EQ(page->batteries[3].flags, 0xFFFF);
    EXPECT_FLOAT_EQ(page->info.respawn_scalar, 1.0f);
    EXPECT_EQ(page->info.death_types[0].flags, 0u);

    // Only movement[7] changes, from 80 to 10, and aiming[1] goes from 8 to 4. The derived value
    // therefore does not simply scale: a tenth of 80 is 8, but a tenth of 10 would be 1.
    d.movement[7] = 10.0f;
    ASSERT_TRUE(ReadBack(d, *page));
    EXPECT_FLOAT_EQ(page->ai.aiming[1], 4.0f);
    d.flags = 0;
    ASSERT_TRUE(ReadBack(d, *page));
    EXPECT_EQ(page->ai.flags, 0x10);
    EXPECT_FLOAT_EQ(page->ai.aiming[1], 4.0f);

    // Before version 24 a robot or an AI building with flag 0x04 scores three times its shields.
    struct Score {
        int type, flags, version, score;
    };
    // Robot() sets 100 hit points, so tripling gives 300. The building with 0x04 alone keeps its
    // 100, which shows that it needs bit 0x01 as well, and clutter keeps its 100 even with both
    // bits. At version 24 the stored 250 is used.
    for (const Score s : {Score{OBJ_ROBOT, 0x05, 23, 300}, Score{OBJ_ROBOT, 0x05, 24, 250},
                          Score{OBJ_ROBOT, 0x01, 23, 100}, Score{OBJ_BUILDING, 0x05, 23, 300},
                          Score{OBJ_BUILDING, 0x04, 23, 100}, Score{OBJ_CLUTTER, 0x05, 23, 100}}) {
        SCOPED_TRACE(testing::Message() << s.type << " " << s.flags << " v" << s.version);
        GenericPageDesc r = Robot(s.version);
        r.type = s.type;
        r.flags = s.flags;
        r.score = s.version >= 24 ? 250 : 100;
        ASSERT_TRUE(ReadBack(r, *page));
        EXPECT_EQ(page->info.score, s.score);
    }
}

TEST_F(GenericPages, OldPowerupsTakeTheirAmmunitionFromTheirName) {
    auto page = std::make_unique<GenericPage>();
    GenericPageDesc d;
    d.type = OBJ_POWERUP;
    d.ammo = 77;
    struct Case {
        const char *name;
        int version, ammo;
    };
    // The stored 77 counts only from version 25 on. Before that the name decides: the Vauss clip
    // gives 1250, 4packfrag gives 4, and a name without an ammunition amount gives 0 instead of
    // falling back to 77.
    for (const Case c : {Case{"Vauss clip", 24, 1250}, Case{"vauss clip", 25, 77}, Case{"4packfrag", 20, 4},
                         Case{"Shield orb", 24, 0}}) {
        SCOPED_TRACE(c.name);
        d.name = c.name;
        d.version = c.version;
        ASSERT_TRUE(ReadBack(d, *page));
        EXPECT_EQ(page->info.ammo_count, c.ammo);
    }
}

TEST_F(GenericPages, DeathTypesBeyondFourAndDelaysOfOldPages) {
    auto page = std::make_unique<GenericPage>();
    GenericPageDesc d = Robot(26);
    // In version 26 the two entries with flags 2 lose their delays, while the one with flags 1
    // keeps its 6.0. Version 27 keeps the delay whatever the flag: there Robot()'s second entry,
    // also with flags 2, reads back 0.75.
    d.deaths = {{2, 1.0f, 2.0f, 10}, {2, 3.0f, 4.0f, 20}, {1, 5.0f, 6.0f, 30}};
    ASSERT_TRUE(ReadBack(d, *page));
    EXPECT_FLOAT_EQ(page->info.death_types[0].delay_min, 0.0f);
    EXPECT_FLOAT_EQ(page->info.death_types[1].delay_max, 0.0f);
    EXPECT_FLOAT_EQ(page->info.death_types[2].delay_max, 6.0f);

    d.version = 27;
    // Six entries are written and the checks look at the last of four slots. The odd probability
    // of 99 in the sixth must not end up there, and ReadBack's end-of-file check needs the surplus
    // entries to be read past.
    d.deaths.assign(6, {3, 1.0f, 2.0f, 5});
    d.deaths[5].probability = 99;
    ASSERT_TRUE(ReadBack(d, *page));
    EXPECT_FLOAT_EQ(page->info.death_types[3].delay_max, 2.0f);
    EXPECT_EQ(page->info.death_probabilities[3], 5);

    // A negative count has to make the read fail; it must not pass as an empty list.
    d.death_count = -1;
    d.deaths.clear();
    EXPECT_FALSE(ReadBack(d, *page));
}

// A page whose batteries fire nothing.
void NoGunMasks(GenericPageDesc &d) {
    for (BatteryBlockDesc &b : d.batteries)
        std::fill(std::begin(b.masks), std::end(b.masks), 0);
}

TEST_F(GenericPages, AssignChoosesPartsAndResolvesNames) {
    GenericPageDesc robot = Robot(27);
    // This name must leave the low-detail model at -1 instead of loading a model under it.
    robot.models[2] = "INVALID NAME";
    GenericPageDesc orb;
    orb.type = OBJ_POWERUP;
    orb.name = "Shield orb";
    orb.models[0] = "tubbs.kof";
    // A name that no page carries, to compare with the empty second name in the robot's contents:
    // the unknown one ends as index 0 and the empty one as -1, both with a count of 0.
    orb.contents[0] = {0, 1.0f, 1, "Nothing like it"};
    NoGunMasks(orb);
    GenericPageDesc rock;
    rock.name = "Rock";
    rock.models[0] = "tubbs.kof";
    NoGunMasks(rock);
    GenericPageDesc lamp = rock;
    lamp.name = "Lamp";
    // Lamp differs from Rock only in its name and this one animation range. That is enough to give
    // it weapon batteries, while its animation table stays null.
    lamp.anim[0][0] = {0, 4, 1.0f};
    GenericPageDesc gun = rock;
    gun.type = OBJ_POWERUP;
    gun.name = "Turret powerup";
    gun.batteries[0].masks[0] = 1;
    SoundPageDesc beep;
    beep.name = "Beep";
    beep.sample = "beep.wav";
    // The robot comes first although it refers to the sound and the orb further down, so its names
    // resolve only if pages later in the table are taken into account.
    Write("Table.gam",
          {table_Page(TABLE_GENERIC, table_GenericBody(robot)),
           table_Page(TABLE_GENERIC, table_GenericBody(rock)),
           table_Page(TABLE_GENERIC, table_GenericBody(lamp)),
           table_Page(TABLE_GENERIC, table_GenericBody(gun)), table_Page(TABLE_SOUND, table_SoundBody(beep)),
           table_Page(TABLE_GENERIC, table_GenericBody(orb))});
    ASSERT_TRUE(manage_LoadTables(false));

    int tubbs = objinfo_IndexByName("Tubbs"), shield = objinfo_IndexByName("Shield orb");
    ASSERT_GE(tubbs, NUM_STATIC_OBJECT_IDS);
    ASSERT_GE(shield, 0);
    const ObjectTypeInfo &t = Object_info[tubbs];
    ASSERT_NE(t.ai_info, nullptr);
    ASSERT_NE(t.static_wb, nullptr);
    ASSERT_NE(t.anim, nullptr);
    EXPECT_EQ(t.render_handle, FOUND(polymodel_LookupByName("tubbs.kof")));
    EXPECT_EQ(t.med_render_handle, FOUND(polymodel_LookupByName("tubbsmed.kof")));
    EXPECT_EQ(t.lo_render_handle, -1);
    ASSERT_NE(t.description, nullptr);
    EXPECT_STREQ(t.description, "A round robot.");
    int beepIndex = sound_LookupSound("Beep");
    // It has to be above 0 because a sound slot without a name also ends as 0, as sounds[0] does
    // below; otherwise the two could not be told apart.
    ASSERT_GT(beepIndex, 0);
    EXPECT_EQ(t.sounds[0], 0);
    EXPECT_EQ(t.sounds[1], beepIndex);
    EXPECT_EQ(t.dspew[0], shield);
    EXPECT_EQ(t.dspew_number[0], 2);
    EXPECT_EQ(t.dspew[1], -1);
    EXPECT_EQ(t.dspew_number[1], 0);
    EXPECT_FLOAT_EQ(t.dspew_percent[1], 0.0f);
    EXPECT_EQ(t.ai_info->sounds[4], beepIndex);
    EXPECT_EQ(t.ai_info->event_mask, 0x01E30EA3);
    EXPECT_EQ(t.static_wb[3].fm_fire_sound_index[0], beepIndex);
    // No weapon page called Laser is in this table, so the gun falls back to index 0.
    EXPECT_EQ(t.static_wb[3].gp_weapon_index[1], 0);
    EXPECT_EQ(t.anim[1][2].to, 9);
    EXPECT_EQ(t.anim[1][2].anim_sound, beepIndex);
    EXPECT_EQ(Num_object_ids[OBJ_ROBOT], 1);

    const ObjectTypeInfo &o = Object_info[shield];
    EXPECT_EQ(o.dspew[0], 0);
    EXPECT_EQ(o.dspew_number[0], 0);
    EXPECT_EQ(o.static_wb, nullptr);

    const ObjectTypeInfo &r = Object_info[FOUND(objinfo_IndexByName("Rock"))];
    EXPECT_EQ(r.ai_info, nullptr);
    EXPECT_EQ(r.static_wb, nullptr);
    EXPECT_EQ(r.anim, nullptr);
    EXPECT_NE(Object_info[FOUND(objinfo_IndexByName("Lamp"))].static_wb, nullptr);
    EXPECT_EQ(Object_info[FOUND(objinfo_IndexByName("Lamp"))].anim, nullptr);
    EXPECT_NE(Object_info[FOUND(objinfo_IndexByName("Turret powerup"))].static_wb, nullptr);
}

TEST_F(GenericPages, AMissingModelKeepsTheSlotWithLaterModelsUnresolved) {
    GenericPageDesc d = Robot(27);
    d.models[1] = "nothere.kof";
    auto page = std::make_unique<GenericPage>();
    ASSERT_TRUE(ReadBack(d, *page));
    // Deferred models load whatever the file; only a full model table stops them, and that ends the game.
    EXPECT_EQ(FatalOf([] {
                  // The loop has no end condition: it runs until the table is full and the fatal
                  // error breaks out of it. Each name is different, so no load can be met by a
                  // model already there.
                  for (int i = 0;; i++)
                      polymodel_LoadByName(("fill" + std::to_string(i) + ".kof").c_str(), 1);
              }),
              "Couldn't find a free polymodel!");
    EXPECT_EQ(FatalOf([&] { generic_AllocAssign(*page, nullptr); }), "Couldn't find a free polymodel!");
}

} // namespace
