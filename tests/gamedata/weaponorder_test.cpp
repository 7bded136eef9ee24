/*
 * Checks that weapons with a fixed index end up at it and that whatever stores a weapon number is
 * changed to match. One test goes through a whole table load, while two fill the records by hand
 * and call weapon_FixStaticIndices directly. The last test covers how weapon_CurrentImage picks a
 * picture by the game clock.
 */
#include "tablefixture.h"
#include "game/gameframe.h"
#include "objects/objinit.h"
#include "writers/kgfwriter.h"

using namespace h3writers;

namespace {

class WeaponOrder : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        // Every weapon page built below names this picture, so it must exist before a table is
        // loaded.
        KgfImage img;
        img.name = "shot.kgf";
        img.width = img.height = 8;
        img.levels = {std::vector<uint16_t>(64, 0xFC00)};
        ASSERT_TRUE(SaveBytes((dir / "shot.kgf").string(), WriteKgf(img)));
    }
    static std::vector<uint8_t> Weapon(const std::string &name, const std::string &child = "") {
        WeaponPageDesc d;
        d.name = name;
        d.image = d.flight_image = "shot.kgf";
        d.flags = 0x02;
        d.child = child;
        return table_Page(TABLE_WEAPON, table_WeaponBody(d));
    }
    static int Named(const char *name) { return weapon_IndexOfName(name); }
};

// The table holds the fixed weapons out of order: each ends at its fixed index, every other weapon from
// 21 on, and the weapons' children follow them.
TEST_F(WeaponOrder, ATableLoadPutsTheFixedWeaponsInPlace) {
    // Each child is named by a page in another position, so the links must survive both the
    // loading order and the moves. "laser" in lower case still counts as the fixed weapon.
    Write("Table.gam", {Weapon("Blaster", "Laser"), Weapon("Homing", "Blaster"), Weapon("laser"),
                        Weapon("Yellow Flare", "Homing")});
    ASSERT_TRUE(manage_LoadTables(false));
    EXPECT_EQ(Named("Laser"), 0);
    EXPECT_EQ(Named("Homing"), 11);
    EXPECT_EQ(Named("Yellow Flare"), 20);
    int blaster = Named("Blaster");
    EXPECT_GE(blaster, MAX_STATIC_WEAPONS);
    EXPECT_EQ(Weapons[blaster].spawn_handle, 0);
    EXPECT_EQ(Weapons[11].spawn_handle, blaster);
    EXPECT_EQ(Weapons[20].spawn_handle, 11);
    // Weapons are moved and not copied, so the count stays at the number of pages.
    EXPECT_EQ(Num_weapons, 4);
}

TEST_F(WeaponOrder, EveryStoredNumberFollows) {
    auto put = [](int index, const char *name) {
        Weapons[index] = WeaponDef{};
        std::snprintf(Weapons[index].name, sizeof Weapons[index].name, "%s", name);
        Weapons[index].used = 1;
        // Set to -1 because 0 is a real weapon index: a zeroed record would name weapon 0 as its
        // child.
        Weapons[index].spawn_handle = Weapons[index].alternate_spawn_handle = -1;
        Num_weapons++;
    };
    // Laser belongs at 0, where Sparkler sits. Sparkler must move out beyond the fixed range
    // first, and the two records point at each other, so both directions of renumbering show.
    put(5, "Laser");
    put(0, "Sparkler");
    Weapons[0].spawn_handle = 5;
    Weapons[5].alternate_spawn_handle = 0;
    int s = ship_Alloc();
    Ships[s].static_wb[3].gp_weapon_index[2] = 5;
    Ships[s].static_wb[4].gp_weapon_index[0] = 0;
    int def = objinfo_Alloc(OBJ_ROBOT, false, true, false);
    ASSERT_GE(def, 0);
    Object_info[def].static_wb[20].gp_weapon_index[7] = 5;
    // Saved because the object list is shared state. Setting it to 8 below puts objects 7 and 8
    // inside the range in use.
    int highest = ObjectHighest;
    Objects[7].type = OBJ_WEAPON;
    Objects[7].id = 5;
    Objects[8].type = OBJ_WEAPON;
    Objects[8].id = 0;
    ObjectHighest = 8;

    weapon_FixStaticIndices();
    EXPECT_EQ(Named("Laser"), 0);
    int other = Named("Sparkler");
    EXPECT_GE(other, MAX_STATIC_WEAPONS);
    EXPECT_FALSE(Weapons[5].used);
    EXPECT_EQ(Weapons[other].spawn_handle, 0);
    EXPECT_EQ(Weapons[0].alternate_spawn_handle, other);
    EXPECT_EQ(Ships[s].static_wb[3].gp_weapon_index[2], 0);
    EXPECT_EQ(Ships[s].static_wb[4].gp_weapon_index[0], other);
    EXPECT_EQ(Object_info[def].static_wb[20].gp_weapon_index[7], 0);
    EXPECT_EQ(Objects[7].id, 0);
    EXPECT_EQ(Objects[8].id, other);
    EXPECT_EQ(Num_weapons, 2);
    Objects[7].type = Objects[8].type = OBJ_NONE;
    ObjectHighest = highest;
}

TEST_F(WeaponOrder, NoFreeRecordLeavesTheWeaponWhereItIs) {
    // Moving a weapon into an occupied index needs a spare record for the one already there. With
    // all of them taken, Vauss stays at 3, W1 keeps its place and the reference to 3 remains
    // right.
    for (int i = 0; i < MAX_WEAPONS; i++) {
        Weapons[i] = WeaponDef{};
        std::snprintf(Weapons[i].name, sizeof Weapons[i].name, "W%d", i);
        Weapons[i].used = 1;
    }
    Num_weapons = MAX_WEAPONS;
    std::snprintf(Weapons[3].name, sizeof Weapons[3].name, "Vauss");
    Weapons[30].spawn_handle = 3;
    weapon_FixStaticIndices();
    EXPECT_EQ(Named("Vauss"), 3);
    EXPECT_EQ(Named("W1"), 1);
    EXPECT_EQ(Weapons[30].spawn_handle, 3);
}

TEST_F(WeaponOrder, CurrentImageOfAClipFollowsTheClock) {
    int w = weapon_TakeFreeSlot();
    // Without WF_IMAGE_VCLIP the handle is itself the picture and comes back unchanged. An index
    // that is negative or not in use gives 0.
    Weapons[w].fire_image_handle = 12;
    EXPECT_EQ(weapon_CurrentImage(w, 0), 12);
    EXPECT_EQ(weapon_CurrentImage(-1, 0), 0);
    EXPECT_EQ(weapon_CurrentImage(150, 0), 0) << "not in use";
    int clip = vclip_AllocSlot();
    ASSERT_GE(clip, 0);
    VClip &c = GameVClips[clip];
    // Plain numbers serve as frames, since the call just picks a handle and needs no bitmap behind
    // it.
    for (int k = 0; k < 4; k++)
        c.frames[k] = static_cast<int16_t>(40 + k);
    c.num_frames = 4;
    c.frame_time = 0.5f;
    c.flags = 0;
    Weapons[w].flags = WF_IMAGE_VCLIP;
    Weapons[w].fire_image_handle = static_cast<int16_t>(clip);
    GameClock = 1.2f;
    // 1.2 / 0.5 gives frame 2, so 42. Offset 3 makes 5, which wraps to frame 1; offset -3 makes
    // -1, which must wrap to frame 3 and not index before the array.
    EXPECT_EQ(weapon_CurrentImage(w, 0), 42);
    EXPECT_EQ(weapon_CurrentImage(w, 3), 41);
    EXPECT_EQ(weapon_CurrentImage(w, -3), 43);
    GameClock = 0;
}

} // namespace
