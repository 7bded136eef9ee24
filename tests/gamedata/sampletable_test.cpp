// The sample data set's table file loads whole, with every kind of page it holds.
#include "tablefixture.h"

#include <cstring>

#include "content/content.h"
#include "gamedata/manage/gamefile.h"
#include "gamedata/procedural.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "robots/megacell.h"
#include "lookups.h"

namespace {

using SampleTable = TableFiles;

TEST_F(SampleTable, LoadsWholeWithEveryKind) {
    // The archive's members as loose files: the table and what its pages name.
    for (const h3content::Item &item : h3content::content_Manifest()) {
        if (item.place != h3content::Place::H3Hog) continue;
        std::vector<uint8_t> bytes = item.build();
        ASSERT_TRUE(h3writers::table_Write((dir / item.name).string(), bytes));
    }
    objinfo_InitTable(); // the table brings its own fixed definitions
    ASSERT_TRUE(manage_LoadTables(false));
    EXPECT_GE(Num_sounds, 6);
    EXPECT_GE(Num_textures, 9);
    EXPECT_EQ(door_count, 1);
    EXPECT_EQ(Num_megacells, 1);
    EXPECT_EQ(Num_weapons, MAX_STATIC_WEAPONS + 2) << "the fixed weapons, the EMD blob and the chaff";
    EXPECT_EQ(Num_ships, 3);
    for (const char *ship : {"Zivo-VU", "Darerev", "Rizuve-ZAV"})
        EXPECT_GE(ship_IndexByName(ship), 0) << ship;
    for (const char *base : {"RedBase", "BlueBase", "GreenBase", "YellowBase"})
        EXPECT_GE(gametexture_LookupByName(base), 0) << base;
    EXPECT_GE(Num_gamefiles, 2);
    EXPECT_EQ(Num_object_ids[OBJ_ROBOT], 3);
    EXPECT_EQ(Num_object_ids[OBJ_POWERUP], 8) << "with the vault key";
    EXPECT_EQ(Num_object_ids[11], 3) << "the chaff, the crate and the radio mast";
    EXPECT_STREQ(Object_info[0].name, "GuideBot");
    EXPECT_STREQ(Object_info[1].name, "ChaffChunk");
    EXPECT_STREQ(Object_info[2].name, "GuideBotRed");

    for (int i = 1; i < MAX_TEXTURES; i++) {
        if (!GameTextures[i].used || (GameTextures[i].flags & TF_ANIMATED)) continue;
        SCOPED_TRACE(GameTextures[i].name);
        EXPECT_GT(GameTextures[i].image, 0);
        ASSERT_TRUE(bitmap_PageIn(GameTextures[i].image));
        int size = GameTextures[i].flags & TF_TEXTURE_64 ? 64 : 128;
        EXPECT_EQ(bitmap_Width(GameTextures[i].image), size);
    }
    // Both animated textures have their frames, the fire and the water their elements.
    for (const char *name : {"Warning light", "Exit sign"}) {
        int t = gametexture_LookupByName(name);
        ASSERT_GT(t, 0) << name;
        ASSERT_NE(GameTextures[t].flags & TF_ANIMATED, 0u) << name;
        gametexture_PageIn(t);
        EXPECT_GE(GameVClips[GameTextures[t].image].num_frames, 4) << name;
        EXPECT_GT(gametexture_CurrentBitmap(t, 0, false), 0) << name;
    }
    for (const char *name : {"Plasma fire", "Rippling water"}) {
        int t = gametexture_LookupByName(name);
        ASSERT_GT(t, 0) << name;
        ASSERT_NE(GameTextures[t].procedural, nullptr) << name;
        EXPECT_GT(GameTextures[t].procedural->num_elements, 0) << name;
    }
    EXPECT_GT(gametexture_LookupByName("MultiColor"), 0);
    int light = gametexture_LookupByName("Light panel");
    EXPECT_NE(GameTextures[light].flags & TF_LIGHT, 0u);
    EXPECT_EQ(GameTextures[light].destroyed, FOUND(gametexture_LookupByName("Broken light")));

    int laser = weapon_IndexOfName("Laser");
    ASSERT_GE(laser, 0);
    EXPECT_GT(Weapons[laser].icon_handle, 0);
    EXPECT_EQ(Weapons[laser].fire_image_handle, FOUND(polymodel_LookupByName("laserbolt.kof")));
    EXPECT_EQ(Weapons[laser].explode_image_handle, FOUND(gametexture_LookupByName("LightFlare")));
    EXPECT_EQ(Weapons[laser].sounds[2], FOUND(sound_LookupSound("Laser fire")));

    int sentry = objinfo_IndexByName("Sentry");
    ASSERT_GE(sentry, 0);
    ASSERT_NE(Object_info[sentry].static_wb, nullptr);
    EXPECT_EQ(Object_info[sentry].static_wb[0].gp_weapon_index[0], laser);
    EXPECT_EQ(Object_info[sentry].dspew[0], FOUND(objinfo_IndexByName("Shield orb")));
    int ship = ship_IndexByName("Zivo-VU");
    ASSERT_GE(ship, 0);
    EXPECT_EQ(Ships[ship].static_wb[0].gp_weapon_index[0], laser);
    EXPECT_EQ(Ships[ship].spew_powerup[0], FOUND(objinfo_IndexByName("Laser powerup")));
    // The fixed weapons stand in their places, and the ship fires each from its slot.
    EXPECT_EQ(laser, 0);
    for (int slot = 0; slot < MAX_STATIC_WEAPONS; slot++) {
        EXPECT_STREQ(Weapons[slot].name, StaticWeaponNames[slot]);
        EXPECT_EQ(Ships[ship].static_wb[slot].gp_weapon_index[1], slot);
        EXPECT_EQ(Ships[ship].static_wb[slot].fm_fire_sound_index[0], FOUND(sound_LookupSound("Laser fire")));
    }
    EXPECT_GT(Ships[ship].static_wb[1].ammo_usage, 0.0f);
    EXPECT_EQ(Ships[ship].max_ammo[1], 400);
    EXPECT_GT(Ships[ship].static_wb[20].energy_usage, 0.0f);
    EXPECT_EQ(Ships[ship].static_wb[12].num_masks, 2);
    EXPECT_EQ(Ships[ship].fire_flags[4] & 0x1, 0x1) << "a charge weapon";
    EXPECT_EQ(Ships[ship].fire_flags[6] & 0x4, 0x4) << "a zoom weapon";
    {
        // The ship flies: a second of full thrust, and of the full turn the controls give (0.75).
        Object flyer;
        flyer.type = OBJ_PLAYER;
        flyer.phys = Ships[ship].phys_info;
        ASSERT_TRUE(flyer.phys.flags & PHYS_THRUST_DRIVEN);
        Vector3 force{0, 0, flyer.phys.max_thrust}, v, d, e;
        physics_LinearStep(&flyer, &flyer.pos, &force, &v, &d, &e, 1.0f, 1);
        EXPECT_GT(v.z, 30) << "units a second after a second";
        Vector3 torque{0, 0.75f * flyer.phys.max_torque, 0}, w{0, 0, 0};
        int16_t bank = 0;
        mat_SetIdentity(&flyer.orient);
        Matrix3 orient = flyer.orient;
        physics_RotationStep(&flyer, 1.0f, &orient, &torque, &w, &bank);
        EXPECT_GT(w.y, 7000) << "some 40 degrees a second after a second";
    }
    // Weapons to meet in play: a homing missile, children on impact and on timeout, a draining beam,
    // the flare's chaff, and the blob whose life the page reader fixes.
    EXPECT_TRUE(Weapons[11].phys.flags & PHYS_HOMING);
    EXPECT_TRUE(Weapons[16].flags & WF_SHOT_CAMERA);
    EXPECT_EQ(Weapons[15].spawn_handle, 0);
    EXPECT_TRUE(Weapons[13].flags & WF_TIMEOUT_CHILDREN);
    EXPECT_TRUE(Weapons[9].flags & WF_BEAM);
    EXPECT_EQ(Weapons[20].robot_spawn_handle, 1);
    EXPECT_FLOAT_EQ(Weapons[FOUND(weapon_IndexOfName("EMDBlob"))].life_time, 1.7f);
    EXPECT_GT(gametexture_LookupByName("CloakRing.tga1"), 0);
    for (const char *name :
         {"You don't have it BEEP", "Change primary weapon", "Change secondary weapon", "Missle lock"})
        EXPECT_GT(sound_LookupSound(name), 0) << name;
    EXPECT_EQ(Megacells[0].texture_handles[1], light);

    // Every model the pages name is in the data set and pages in with its textures found.
    int models = 0;
    for (int m = 0; m < MAX_POLY_MODELS; m++) {
        if (!polymodel_UseCount(m)) continue;
        SCOPED_TRACE(PolyModels[m].name);
        models++;
        polymodel_PageIn(m, -1, nullptr);
        ASSERT_FALSE(PolyModels[m].flags & PMF_NOT_RESIDENT);
        for (int t = 0; t < PolyModels[m].n_textures; t++)
            EXPECT_GT(PolyModels[m].textures[t], 0);
    }
    EXPECT_GE(models, 7);
}

} // namespace
