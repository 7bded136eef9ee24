/*
 * Takes weapon pages from their stored form to a usable weapon record. A description is written
 * out as bytes, read into a WeaponPage that still holds names, and then assigned to a slot, where
 * the names become handles. Some tests stop after reading, some call weaponpage_AllocAssign
 * themselves, and one loads a complete table so that references to later pages can be resolved.
 * The failing cases also check what stays in the slot and who holds the shared picture.
 */
#include "tablefixture.h"

#include <memory>

#include "gamedata/manage/generic.h"
#include "gamedata/manage/weaponpage.h"
#include "writers/kgfwriter.h"
#include "lookups.h"

using namespace h3writers;

namespace {

using Bytes = std::vector<uint8_t>;

// Adds the page header that a table file needs. ReadBack writes the body alone, because
// weaponpage_Read starts after that header.
Bytes WeaponBytes(const WeaponPageDesc &d) {
    return table_Page(TABLE_WEAPON, table_WeaponBody(d));
}

// The smallest page that can be assigned: both pictures are the one that SetUp writes. Flag 0x02
// goes with a bitmap in flight; the page without it below names a model instead.
WeaponPageDesc Weapon(const std::string &name) {
    WeaponPageDesc d;
    d.name = name;
    d.image = "shot.kgf";
    d.flight_image = "shot.kgf";
    d.flags = 0x02;
    return d;
}

class WeaponPages : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        KgfImage img;
        img.name = "shot.kgf";
        img.width = img.height = 8;
        img.levels = {std::vector<uint16_t>(64, 0xFC00)};
        ASSERT_TRUE(SaveBytes((dir / "shot.kgf").string(), WriteKgf(img)));
        // The sound, texture and model pages below name these files, so something must be found
        // under each name.
        for (const char *f : {"zap.wav", "smoke.kgf", "missile.kof"})
            Touch(f);
    }

    bool ReadBack(const WeaponPageDesc &d, WeaponPage &page) {
        Write("one.bin", {table_WeaponBody(d).bytes()});
        CFILE *f = cfile_OpenFile((dir / "one.bin").c_str(), "rb");
        bool ok = weaponpage_Read(f, page);
        // Being exactly at the end shows that the reader took as many bytes as the writer put
        // down; a field skipped or read twice would fail here even if the values looked right.
        bool atEnd = cfile_AtEnd(f);
        cfile_CloseFile(f);
        return ok && atEnd;
    }
};

TEST_F(WeaponPages, EveryFieldReadsBackWithTheVersionRules) {
    WeaponPageDesc d = Weapon("Laser");
    d.particle_texture = "Spark";
    d.particle_rate = 30;
    d.particle_life = 0.5f;
    d.particle_size = 0.25f;
    // The top bit is set so that a flag word cut short or handled as signed would show.
    d.flags = 0x80000002;
    d.child = "Bit";
    d.child_count = 3;
    d.impact_object = "Crater";
    d.alternate_child = "Byte";
    d.alternate_chance = 40;
    d.effect_time = 1.5f;
    d.effect_value = 2.5f;
    d.homing_cone = 0.7f;
    d.explicit_size = 3.0f;
    d.size = 0.5f;
    d.thrust_time = 4.0f;
    d.physics.mass = 2.0f;
    d.physics.hit_die = 0.3f;
    d.physics.forward_velocity = 120.0f;
    d.terrain_damage_size = 5.0f;
    d.terrain_damage_depth = 6;
    d.image_size = 0.75f;
    d.explosion_texture = "Blast";
    d.explosion_time = 0.9f;
    d.explosion_size = 1.1f;
    d.player_damage = 10.0f;
    d.generic_damage = 15.0f;
    d.impact_size = 7.0f;
    d.impact_time = 0.2f;
    d.impact_player_damage = 20.0f;
    d.impact_generic_damage = 25.0f;
    d.impact_force = 30.0f;
    d.lifetime = 8.0f;
    d.light.distance = 12.0f;
    d.light.blue2 = 0.5f;
    d.light.lighting_kind = 2;
    d.recoil = 45.0f;
    d.sounds[1] = "Boom";
    d.sounds[6] = "Zap";
    d.smoke_texture = "Smoke";
    d.scorch_texture = "Scorch";
    d.scorch_size = 2.0f;
    d.icon_texture = "Icon";
    struct Case {
        int version;
        float generic, impactGeneric, recoil;
    };
    // Up to version 6 the generic damages take the player's values, 10 and 20. Version 7 brings
    // its own, 15 and 25, and version 8 adds the recoil, which is 0 before.
    for (const Case c :
         {Case{6, 10.0f, 20.0f, 0.0f}, Case{7, 15.0f, 25.0f, 0.0f}, Case{8, 15.0f, 25.0f, 45.0f}}) {
        SCOPED_TRACE(c.version);
        d.version = c.version;
        // A new page for each version, so that no value left from the previous one can pass for a
        // value just read.
        auto page = std::make_unique<WeaponPage>();
        ASSERT_TRUE(ReadBack(d, *page));
        const WeaponDef &w = page->weapon;
        EXPECT_STREQ(w.name, "Laser");
        EXPECT_STREQ(page->image_name, "shot.kgf");
        EXPECT_STREQ(page->flight_image_name, "shot.kgf");
        EXPECT_STREQ(page->particle_name, "Spark");
        EXPECT_EQ(w.particle_count, 30);
        EXPECT_FLOAT_EQ(w.particle_life, 0.5f);
        EXPECT_FLOAT_EQ(w.particle_size, 0.25f);
        EXPECT_EQ(w.flags, 0x80000002u);
        EXPECT_STREQ(page->child_name, "Bit");
        EXPECT_EQ(w.spawn_count, 3);
        EXPECT_STREQ(page->impact_object_name, "Crater");
        EXPECT_STREQ(page->alternate_child_name, "Byte");
        EXPECT_EQ(w.alternate_chance, 40);
        // The pair is stored the other way round from the page: the value goes in element 0 and
        // the time in element 1.
        EXPECT_FLOAT_EQ(w.lightning_values[1], 1.5f);
        EXPECT_FLOAT_EQ(w.lightning_values[0], 2.5f);
        EXPECT_FLOAT_EQ(w.homing_fov, 0.7f);
        EXPECT_FLOAT_EQ(w.alternate_size, 3.0f);
        EXPECT_FLOAT_EQ(w.size, 0.5f);
        EXPECT_FLOAT_EQ(w.thrust_time, 4.0f);
        EXPECT_FLOAT_EQ(w.phys.mass, 2.0f);
        EXPECT_FLOAT_EQ(w.phys.wall_death_cosine, 0.3f);
        EXPECT_FLOAT_EQ(w.phys.velocity.z, 120.0f);
        EXPECT_FLOAT_EQ(w.terrain_damage_size, 5.0f);
        EXPECT_EQ(w.terrain_damage_depth, 6);
        EXPECT_FLOAT_EQ(w.alpha, 0.75f);
        EXPECT_STREQ(page->explosion_name, "Blast");
        EXPECT_FLOAT_EQ(w.explode_time, 0.9f);
        EXPECT_FLOAT_EQ(w.explode_size, 1.1f);
        EXPECT_FLOAT_EQ(w.player_damage, 10.0f);
        EXPECT_FLOAT_EQ(w.generic_damage, c.generic);
        // The five impact values keep one order in the array: size, time, player damage, generic
        // damage, force.
        EXPECT_FLOAT_EQ(w.impact_values[0], 7.0f);
        EXPECT_FLOAT_EQ(w.impact_values[1], 0.2f);
        EXPECT_FLOAT_EQ(w.impact_values[2], 20.0f);
        EXPECT_FLOAT_EQ(w.impact_values[3], c.impactGeneric);
        EXPECT_FLOAT_EQ(w.impact_values[4], 30.0f);
        EXPECT_FLOAT_EQ(w.life_time, 8.0f);
        EXPECT_FLOAT_EQ(w.light.light_distance, 12.0f);
        EXPECT_FLOAT_EQ(w.light.blue_light2, 0.5f);
        EXPECT_EQ(w.light.lighting_render_type, 2);
        EXPECT_FLOAT_EQ(w.recoil_force, c.recoil);
        EXPECT_STREQ(page->sound_names[1], "Boom");
        EXPECT_STREQ(page->sound_names[6], "Zap");
        EXPECT_STREQ(page->smoke_name, "Smoke");
        EXPECT_STREQ(page->scorch_name, "Scorch");
        EXPECT_FLOAT_EQ(w.scorch_size, 2.0f);
        EXPECT_STREQ(page->icon_name, "Icon");
        EXPECT_EQ(w.used, 1);
    }
    // This name overrides the lifetime: the page still says 8.0, but the record gets 1.7.
    d.name = "emdblob";
    auto page = std::make_unique<WeaponPage>();
    ASSERT_TRUE(ReadBack(d, *page));
    EXPECT_FLOAT_EQ(page->weapon.life_time, 1.7f);
}

TEST_F(WeaponPages, AssignResolvesPicturesNamesAndSounds) {
    WeaponPageDesc parent = Weapon("Mortar");
    parent.flags = 0x04; // a model in flight, with a smoke trail but no smoke texture
    parent.flight_image = "missile.kof";
    parent.child = "Shrapnel"; // later in the file
    // A weapon may name itself, so its own slot must be findable by name when the links are
    // resolved.
    parent.alternate_child = "Mortar";
    parent.impact_object = "Crater";
    parent.explosion_texture = "INVALID NAME";
    parent.scorch_texture = "Scorch";
    parent.sounds[0] = "Zaps";
    parent.sounds[2] = "No such sound";
    WeaponPageDesc child = Weapon("Shrapnel");
    child.flags = 0x06;
    child.smoke_texture = "Scorch";
    SoundPageDesc zap;
    zap.name = "Zaps";
    zap.sample = "zap.wav";
    TexturePageDesc scorch;
    scorch.name = "Scorch";
    scorch.image = "smoke.kgf";
    GenericPageDesc crater;
    crater.name = "Crater";
    crater.models[0] = "missile.kof";
    // Everything the first weapon refers to stands after it in the file, so resolving its names
    // cannot depend on the order of pages.
    Write("Table.gam",
          {WeaponBytes(parent), WeaponBytes(child), table_Page(TABLE_SOUND, table_SoundBody(zap)),
           table_Page(TABLE_TEXTURE, table_TextureBody(scorch)),
           table_Page(TABLE_GENERIC, table_GenericBody(crater))});
    ASSERT_TRUE(manage_LoadTables(false));

    // Looked up by name after the load, because putting the fixed weapons in place can change an
    // index.
    int mortar = weapon_IndexOfName("Mortar"), shrapnel = weapon_IndexOfName("Shrapnel");
    ASSERT_GE(mortar, MAX_STATIC_WEAPONS);
    ASSERT_GE(shrapnel, 0);
    const WeaponDef &m = Weapons[mortar];
    EXPECT_GT(m.icon_handle, 0);
    EXPECT_STREQ(Bitmaps[m.icon_handle].name, "shot.kgf");
    EXPECT_EQ(m.fire_image_handle, FOUND(polymodel_LookupByName("missile.kof")));
    EXPECT_EQ(m.spawn_handle, shrapnel);
    EXPECT_EQ(m.alternate_spawn_handle, mortar);
    EXPECT_EQ(m.robot_spawn_handle, FOUND(objinfo_IndexByName("Crater")));
    EXPECT_GE(m.robot_spawn_handle, 0);
    // The placeholder name and an empty name both end as -1, not as 0, which could be a real
    // handle.
    EXPECT_EQ(m.explode_image_handle, -1);
    EXPECT_EQ(m.particle_handle, -1);
    EXPECT_EQ(m.smoke_handle, -1);
    // The page asks for a smoke trail but names no texture, so the flag is cleared along with the
    // missing handle. The child, which does name one, keeps it.
    EXPECT_EQ(m.flags & WF_SMOKE, 0u);
    int scorchIndex = gametexture_LookupByName("Scorch");
    EXPECT_EQ(m.scorch_handle, scorchIndex);
    EXPECT_EQ(m.sounds[0], FOUND(sound_LookupSound("Zaps")));
    EXPECT_GT(m.sounds[0], 0);
    // Unlike textures, a sound that cannot be found becomes 0.
    EXPECT_EQ(m.sounds[2], 0);

    const WeaponDef &s = Weapons[shrapnel];
    EXPECT_EQ(s.smoke_handle, scorchIndex);
    EXPECT_NE(s.flags & WF_SMOKE, 0u);
    EXPECT_EQ(s.fire_image_handle, s.icon_handle);
    // Three holders share the one bitmap: the icon of Mortar, and the icon and flight picture of
    // Shrapnel.
    EXPECT_EQ(bitmap_RefCount(s.icon_handle), 3);
}

// Names of three characters or fewer are no sounds: they are not looked up, even where a page has one.
TEST_F(WeaponPages, ShortSoundNamesAreNotLookedUp) {
    SoundPageDesc pow;
    pow.name = "Pow";
    pow.sample = "zap.wav";
    SoundPageDesc bang = pow;
    bang.name = "Bang";
    // The table is written but not loaded here, so any sound found below was fetched by the
    // assignment itself.
    Write("Table.gam",
          {table_Page(TABLE_SOUND, table_SoundBody(pow)), table_Page(TABLE_SOUND, table_SoundBody(bang))});
    WeaponPageDesc d = Weapon("Popgun");
    d.sounds[1] = "Pow";
    d.sounds[2] = "Bang";
    d.sounds[3] = "INVALID NAME";
    auto page = std::make_unique<WeaponPage>();
    ASSERT_TRUE(ReadBack(d, *page));
    int index = weaponpage_AllocAssign(*page, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Weapons[index].sounds[1], 0);
    // The page for "Pow" is in the table, so its absence shows that the short name was not even
    // tried.
    EXPECT_EQ(sound_LookupSound("Pow"), -1);
    EXPECT_EQ(Weapons[index].sounds[2], FOUND(sound_LookupSound("Bang")));
    EXPECT_GT(Weapons[index].sounds[2], 0);
    EXPECT_EQ(Weapons[index].sounds[3], 0);
}

// A missing picture leaves the weapon named in its slot with the pictures after it unresolved, and the
// allocation reports the failure.
TEST_F(WeaponPages, MissingPicturesFailTheAssignment) {
    // Three ways to fail: the flight picture is missing, the first picture is missing, or the
    // first picture is a clip whose file is missing.
    WeaponPageDesc noFlight = Weapon("Flare");
    noFlight.flight_image = "flare.kgf";
    WeaponPageDesc noImage = Weapon("Dud");
    noImage.image = "dud.kgf";
    WeaponPageDesc clip = Weapon("Spinner");
    clip.flags = 0x01;
    clip.image = "spin.kaf";
    for (WeaponPageDesc *d : {&noFlight, &noImage, &clip}) {
        SCOPED_TRACE(d->name);
        auto page = std::make_unique<WeaponPage>();
        ASSERT_TRUE(ReadBack(*d, *page));
        EXPECT_EQ(weaponpage_AllocAssign(*page, nullptr), -1);
        // The slot stays in use although the call returned -1, so a caller that gives up has to
        // free it by name.
        int index = weapon_IndexOfName(d->name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_EQ(Weapons[index].fire_image_handle, -1);
    }
    EXPECT_GT(Weapons[FOUND(weapon_IndexOfName("Flare"))].icon_handle, 0);
    // Dud's flight picture does exist, but the failure of its first picture stops the work before
    // that one is tried.
    EXPECT_EQ(Weapons[FOUND(weapon_IndexOfName("Dud"))].icon_handle, -1);
    // Releasing the half-made weapon releases what it took and nothing more.
    int shot = Weapons[FOUND(weapon_IndexOfName("Flare"))].icon_handle;
    // The count is 1 because Flare's icon is the sole holder; Dud would have added one had its
    // flight picture been loaded.
    EXPECT_EQ(bitmap_RefCount(shot), 1);
    manage_FreePageItem(PAGETYPE_WEAPON, "Flare", true);
    // Dud holds no pictures, so freeing it must leave the bitmap's count alone and cope with
    // handles of -1.
    manage_FreePageItem(PAGETYPE_WEAPON, "Dud", true);
    EXPECT_EQ(bitmap_RefCount(shot), 0);
    EXPECT_EQ(weapon_IndexOfName("Flare"), -1);
}

} // namespace
