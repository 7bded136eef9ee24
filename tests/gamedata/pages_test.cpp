/*
 * Writes small tables and single blocks to a scratch directory, reads them back and compares the
 * records field by field. The TableFiles tests go through manage_LoadTables, so they also cover
 * name lookup, links between pages, local pages replacing main ones and a full table. The
 * PageRecords tests skip the tables: each builds the raw bytes of one block, opens it as a file
 * and calls the block's reader directly. There the file position after the read counts as much as
 * the values, because a reader that takes a byte too many or too few would shift everything behind
 * it.
 */
#include "tablefixture.h"

#include <cstdint>

#include "gamedata/gametexture.h"
#include "gamedata/manage/doorpage.h"
#include "gamedata/manage/megacellpage.h"
#include "gamedata/manage/pagerecords.h"
#include "gamedata/manage/soundpage.h"
#include "lookups.h"

using namespace h3writers;

namespace {

TEST_F(TableFiles, DoorPageFieldsByVersion) {
    Touch("open.wav");
    struct Case {
        int version;
        int hitPoints;
        const char *script;
    };
    // Each door is written from the same description, with 75 hit points and a script, so the 0
    // and "" expected for older versions come from the version alone: the script counts from
    // version 2, the hit points from version 3.
    const Case cases[] = {{1, 0, ""}, {2, 0, "DoorScript"}, {3, 75, "DoorScript"}};
    std::vector<std::vector<uint8_t>> pages = {SoundBytes("Open", "open.wav")};
    for (const Case &c : cases) {
        DoorPageDesc d;
        d.version = c.version;
        d.name = "Door v" + std::to_string(c.version);
        d.model = "models\\door.kof";
        d.open_time = 1.5f;
        d.close_time = 2.5f;
        d.wait_time = 4.0f;
        d.flags = 0x03;
        d.hit_points = 75;
        d.open_sound = "Open";
        d.script = "DoorScript";
        pages.push_back(table_Page(TABLE_DOOR, table_DoorBody(d)));
    }
    Write("Table.gam", pages);
    ASSERT_TRUE(manage_LoadTables(false));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        // The page was named with a small v, "Door v1", and is asked for as "door V1", so the
        // lookup has to ignore case.
        int i = door_LookupByName(("door V" + std::to_string(c.version)).c_str());
        ASSERT_GE(i, 0);
        const DoorInfo &d = Doors[i];
        EXPECT_EQ(d.hit_points, c.hitPoints);
        EXPECT_STREQ(d.script_name, c.script);
        EXPECT_EQ(d.flags, 0x03);
        EXPECT_FLOAT_EQ(d.open_time, 1.5f);
        EXPECT_FLOAT_EQ(d.close_time, 2.5f);
        EXPECT_FLOAT_EQ(d.wait_time, 4.0f);
        EXPECT_EQ(d.open_sound, FOUND(sound_LookupSound("Open")));
        // The description names no closing sound, and a door without one holds -1, not index 0,
        // which could be a real sound.
        EXPECT_EQ(d.close_sound, -1);
    }
    // Three doors share one model by its file name.
    int model = polymodel_LookupByName("DOOR.KOF");
    ASSERT_GE(model, 0);
    EXPECT_EQ(Doors[0].model, model);
    // Each door page holds its own use of the shared model, so three pages give a count of 3 on
    // one slot.
    EXPECT_EQ(polymodel_UseCount(model), 3);
}

TEST_F(TableFiles, SoundPageFieldsAndAMissingSample) {
    Touch("hum.wav");
    SoundPageDesc d;
    d.name = "Hum";
    d.sample = "hum.wav";
    d.flags = 0x11;
    d.loop_start = 100;
    d.loop_end = 900;
    d.outer_cone_volume = 0.25f;
    d.inner_cone_angle = 30;
    d.outer_cone_angle = 90;
    d.max_distance = 500;
    d.min_distance = 20;
    d.import_volume = 0.5f;
    // Only hum.wav was created above; the second page points at a file that does not exist, and
    // loading must still succeed.
    Write("Table.gam", {table_Page(TABLE_SOUND, table_SoundBody(d)), SoundBytes("Lost", "missing.wav")});
    ASSERT_TRUE(manage_LoadTables(false));

    const SoundDef &s = Sounds[FOUND(sound_LookupSound("hum"))];
    EXPECT_EQ(s.flags, 0x11);
    EXPECT_EQ(s.loop_start, 100);
    EXPECT_EQ(s.loop_end, 900);
    EXPECT_FLOAT_EQ(s.outer_cone_volume, 0.25f);
    EXPECT_EQ(s.inner_cone_angle, 30);
    EXPECT_EQ(s.outer_cone_angle, 90);
    EXPECT_FLOAT_EQ(s.max_distance, 500.0f);
    EXPECT_FLOAT_EQ(s.min_distance, 20.0f);
    EXPECT_FLOAT_EQ(s.import_volume, 0.5f);
    EXPECT_STREQ(sound_FileName(s.sample_index), "hum.wav");

    // The slot stays taken without a sample.
    int lost = sound_LookupSound("Lost");
    // Greater than zero rules out the -1 of a failed lookup, so the index below is valid.
    ASSERT_GT(lost, 0);
    EXPECT_EQ(Sounds[lost].sample_index, -1);
}

TEST_F(TableFiles, MegacellCellsWithoutATextureAreEmpty) {
    gametexture_Init();
    // The texture has to be in place before the tables load, because the megacell page refers to
    // it by name; "rock" in the page against "Rock" here also checks that case is ignored.
    int rock = gametexture_AllocSlot();
    std::snprintf(GameTextures[rock].name, sizeof GameTextures[rock].name, "Rock");
    MegacellPageDesc d;
    d.name = "Wall";
    d.textures = {"rock", "INVALID IMAGE NAME", "No such texture"};
    d.width = 3;
    d.height = 1;
    Write("Table.gam", {table_Page(TABLE_MEGACELL, table_MegacellBody(d)),
                        table_Page(TABLE_MEGACELL, table_MegacellBody(d))});
    // A local page with the same name in another case, no textures and a different size, so a
    // replacement can be told from the original by its width.
    Write("Table.loc", {table_Page(TABLE_MEGACELL, table_MegacellBody({"wall", {}, 2, 2}))});
    ASSERT_TRUE(manage_LoadTables(false));

    // Every main-table page makes a new megacell; the local one replaces the first in place.
    EXPECT_EQ(Num_megacells, 2);
    const MegacellInfo &first = Megacells[0], &second = Megacells[1];
    EXPECT_EQ(first.width, 2);
    // The local page lists no textures, so the cell must read as empty and not keep what the main
    // page put there.
    EXPECT_EQ(first.texture_handles[0], 0);
    EXPECT_EQ(second.width, 3);
    EXPECT_EQ(second.height, 1);
    EXPECT_EQ(second.texture_handles[0], rock);
    EXPECT_EQ(second.texture_handles[1], 0);
    EXPECT_EQ(second.texture_handles[2], 0);
    EXPECT_EQ(LocalPages[0].kind, PAGETYPE_MEGACELL);
}

TEST_F(TableFiles, FullGameFileTableLeavesPagesOut) {
    // Takes every slot but the last, leaving room for exactly one of the two pages written below.
    for (int i = 0; i < MAX_GAMEFILES - 1; i++)
        ASSERT_EQ(gamefile_Alloc(), i);
    Write("Table.gam", {GameFileBytes("Last", "last.kgf"), GameFileBytes("Left out", "out.kgf")});
    // Running out of slots is not a load failure: the page that does not fit is dropped and the
    // load still returns true.
    ASSERT_TRUE(manage_LoadTables(false));
    EXPECT_EQ(gamefile_Find("last"), MAX_GAMEFILES - 1);
    EXPECT_EQ(gamefile_Find("Left out"), -1);
    EXPECT_EQ(Num_gamefiles, MAX_GAMEFILES);
}

// The shared blocks: a file of one block read into a record.
class PageRecords : public TableFiles {
  protected:
    // Writes the body alone, without a page header, and returns it open for reading; the caller
    // closes it. Each call reuses the same file name. The check is an EXPECT because an ASSERT
    // can't be used in a function that returns a value.
    CFILE *Open(const PageBody &body) {
        EXPECT_TRUE(table_Write((dir / "block").string(), body.bytes()));
        return cfile_OpenFile((dir / "block").c_str(), "rb");
    }
};

TEST_F(PageRecords, PhysicsAndLightBlocks) {
    PageBody phys;
    // The one linear velocity value, 50, lands in velocity.z, while angular velocity takes three
    // values, 1, 2 and 3.
    phys.f32(2).f32(0.1f).f32(0.2f).i32(0x104).f32(30).f32(40).i32(3).f32(50);
    phys.f32(1).f32(2).f32(3).f32(0.5f).f32(4).f32(0.7f).f32(0.8f).f32(9).f32(10);
    CFILE *f = Open(phys);
    PhysicsInfo p{};
    manage_ReadPhysicsPart(&p, f);
    // Seventeen fields of four bytes make 68.
    EXPECT_EQ(cfile_Position(f), 68);
    EXPECT_TRUE(cfile_AtEnd(f));
    cfile_CloseFile(f);
    EXPECT_FLOAT_EQ(p.mass, 2);
    EXPECT_FLOAT_EQ(p.drag, 0.1f);
    EXPECT_FLOAT_EQ(p.angular_drag, 0.2f);
    EXPECT_EQ(p.flags, 0x104u);
    EXPECT_FLOAT_EQ(p.max_thrust, 30);
    EXPECT_FLOAT_EQ(p.max_torque, 40);
    EXPECT_EQ(p.bounces_left, 3);
    EXPECT_FLOAT_EQ(p.velocity.z, 50);
    EXPECT_FLOAT_EQ(p.angular_velocity.x, 1);
    EXPECT_FLOAT_EQ(p.angular_velocity.z, 3);
    EXPECT_FLOAT_EQ(p.bob_amplitude, 0.5f);
    EXPECT_FLOAT_EQ(p.bob_rate, 4);
    EXPECT_FLOAT_EQ(p.restitution, 0.7f);
    EXPECT_FLOAT_EQ(p.wall_death_cosine, 0.8f);
    EXPECT_FLOAT_EQ(p.max_bank_rate, 9);
    EXPECT_FLOAT_EQ(p.bank_per_turn_rate, 10);

    PageBody light;
    light.f32(25).f32(1).f32(0.5f).f32(0.25f).f32(2).f32(3).f32(0.9f).f32(0.1f).f32(0.2f).f32(0.3f);
    light.i32(0x0C).i32(static_cast<int32_t>(0xF0F0F0F0)).u8(200).u8(2);
    f = Open(light);
    LightInfo l{};
    manage_ReadLightPart(&l, f);
    // Ten floats, two int32 and two single bytes: 40 + 8 + 2 = 50.
    EXPECT_EQ(cfile_Position(f), 50);
    cfile_CloseFile(f);
    EXPECT_FLOAT_EQ(l.light_distance, 25);
    EXPECT_FLOAT_EQ(l.green_light1, 0.5f);
    EXPECT_FLOAT_EQ(l.blue_light1, 0.25f);
    EXPECT_FLOAT_EQ(l.time_interval, 2);
    EXPECT_FLOAT_EQ(l.flicker_distance, 3);
    EXPECT_FLOAT_EQ(l.directional_dot, 0.9f);
    EXPECT_FLOAT_EQ(l.red_light2, 0.1f);
    EXPECT_FLOAT_EQ(l.blue_light2, 0.3f);
    EXPECT_EQ(l.flags, 0x0C);
    EXPECT_EQ(static_cast<uint32_t>(l.timebits), 0xF0F0F0F0u);
    EXPECT_EQ(l.angle, 200);
    EXPECT_EQ(l.lighting_render_type, 2);
}

// Builds a battery block whose values follow from their index, so a reader that mixes up slots or
// fields shows: weapon index g + 20, fire mask 1 << k, and the four animation values k to k + 3.
// For slot 4 those are 4, 5, 6 and 7.
PageBody Battery(int steps, int width, int flags) {
    PageBody b;
    b.f32(1.5f).f32(2.5f);
    for (int g = 0; g < 8; g++)
        b.i16(g + 20);
    for (int k = 0; k < 8; k++)
        b.u8(1 << k).f32(0.1f * k).f32(k).f32(k + 1).f32(k + 2).f32(k + 3);
    b.u8(steps).i16(6).u8(7).f32(0.95f).f32(800).f32(0.5f);
    // The flags take one byte or two; the reader must be told the same width, or the last mask is
    // read from the wrong place.
    width == 1 ? b.u8(flags) : b.i16(flags);
    return b.u8(0x0F);
}

TEST_F(PageRecords, BatteryBlockByFlagWidth) {
    struct Case {
        int width, flagsWritten;
        uint16_t flags;
        int length;
    };
    // A single byte of 0xFF must come back as 0xFFFF, while 0x22 stays as it is; 0x1A2 only fits
    // the two-byte form. The lengths are 208 bytes of other fields up to the flags, the flags
    // themselves and one mask byte after them, less nothing: 210 or 211 in all.
    for (const Case c : {Case{1, 0xFF, 0xFFFF, 210}, Case{1, 0x22, 0x22, 210}, Case{2, 0x1A2, 0x1A2, 211}}) {
        SCOPED_TRACE(c.width);
        CFILE *f = Open(Battery(3, c.width, c.flagsWritten));
        BatteryDef b{};
        EXPECT_TRUE(manage_ReadBatteryPart(&b, f, c.width));
        EXPECT_EQ(cfile_Position(f), c.length);
        cfile_CloseFile(f);
        EXPECT_EQ(b.flags, c.flags);
        EXPECT_FLOAT_EQ(b.energy_usage, 1.5f);
        EXPECT_FLOAT_EQ(b.ammo_usage, 2.5f);
        EXPECT_EQ(b.gp_weapon_index[7], 27);
        EXPECT_EQ(b.gp_fire_masks[3], 0x08);
        EXPECT_FLOAT_EQ(b.gp_fire_wait[5], 0.5f);
        EXPECT_FLOAT_EQ(b.anim_time[4], 4);
        EXPECT_FLOAT_EQ(b.anim_start_frame[4], 5);
        EXPECT_FLOAT_EQ(b.anim_fire_frame[4], 6);
        EXPECT_FLOAT_EQ(b.anim_end_frame[4], 7);
        EXPECT_EQ(b.num_masks, 3);
        EXPECT_EQ(b.aiming_gp_index, 6);
        EXPECT_EQ(b.page_byte, 7);
        EXPECT_FLOAT_EQ(b.aiming_3d_dot, 0.95f);
        EXPECT_FLOAT_EQ(b.aiming_3d_dist, 800);
        EXPECT_FLOAT_EQ(b.page_value, 0.5f);
        EXPECT_EQ(b.gp_quad_fire_mask, 0x0F);
    }
    // More firing steps than a battery holds.
    CFILE *f = Open(Battery(9, 2, 0));
    BatteryDef b{};
    // The reader reports the bad count by returning false and leaves the file open, so closing it
    // is still up to the caller.
    EXPECT_FALSE(manage_ReadBatteryPart(&b, f, 2));
    cfile_CloseFile(f);
}

} // namespace
