// The light objects cast, their lightmap records, and cloaking.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/appstart.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "graphics/3d/xform.h"
#include "gamedata/procedural.h"
#include "objects/fireball.h"
#include "objects/lightmapface.h"
#include "objects/object_lighting.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "objworld.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "view/render.h"
#include "world/lightmapinfo.h"
#include "restore.h"

namespace {

// One call of the light sink, kept by value. When directed is false, direction is just the zero
// vector and says nothing about the light.
struct CastLightRecord {
    Vector3 pos;
    int place;
    float radius, red, green, blue;
    bool directed;
    Vector3 direction;
    float cone;
};
// Filled by Record and read by the tests. It grows with each cast until somebody clears it, so a
// test that counts lights must clear it between steps, unless it wants to compare two casts.
std::vector<CastLightRecord> Lights;
// Stands in for object_LightToWorld. It copies what pos and dir point to, so a record stays good
// after the cast returns; a null dir marks an undirected light.
void Record(const Vector3 *pos, int place, float radius, float red, float green, float blue,
            const Vector3 *dir, float cone) {
    Lights.push_back({*pos, place, radius, red, green, blue, dir != nullptr, dir ? *dir : Vector3{}, cone});
}

class ObjectLight : public ObjectWorld {
  protected:
    // These settings are globals shared with other tests, so SetUp keeps their values here and
    // TearDown puts them back.
    uint8_t savedDynamic = 0, savedFast = 0;
    bool savedKatmai = false;
    // Weapon slots taken by Weapon(), released in TearDown even when an ASSERT ends the test
    // early.
    std::vector<int> taken;

    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        ship_InitTable();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        savedDynamic = RenderDetail.dynamicLighting;
        savedFast = RenderDetail.fastHeadlight;
        savedKatmai = KatmaiPresent;
        // Each test starts with dynamic lighting on and the fast headlight off; the tests that
        // need it otherwise change it themselves.
        RenderDetail.dynamicLighting = 1;
        RenderDetail.fastHeadlight = 0;
        KatmaiPresent = false;
        LocalPlayer = 0;
        GameClock = 0;
        // The cloaking test compares this message with the empty string, so nothing may be left
        // over from an earlier test.
        HudLastMessage[0] = 0;
        Lights.clear();
        // From here on a cast ends in Lights and leaves the world's lighting alone.
        object_LightSink = Record;
        // The view looks along +z from the middle of room 0: room 0 is ahead, room 3 behind the far wall
        // but still in the view; things behind the eye are out of it.
        Vector3 eye{50, 50, 1};
        Matrix3 m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        xform_BeginView(&eye, &m, 0.726f);
        FrameCount++;
    }
    void TearDown() override {
        for (int w : taken)
            weapon_ReleaseSlot(w);
        object_LightSink = object_LightToWorld;
        RenderDetail.dynamicLighting = savedDynamic;
        RenderDetail.fastHeadlight = savedFast;
        KatmaiPresent = savedKatmai;
        GameClock = 0;
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        ship_InitTable();
        exit_Reset();
    }
    // An object of the type with its own light, drawn last frame so that its light is in view.
    Object &Lit(int type, const LightInfo &light, int room = 0) {
        Object &obj = Objects[Place(type, room, 2.0f, 0)];
        obj.render_type = RT_POLYOBJ;
        obj.flags |= OF_DRAWN;
        // This has to come before the assignment below, which writes through obj.light. As the
        // object then has a record of its own, tests can go on changing obj.light between casts
        // without touching the light of its type.
        object_CopyCustomLight(&obj);
        *obj.light = light;
        // NegativeLightDarkensByTheSameAmounts sets a flag through obj.effect, which must exist by
        // then.
        object_AllocEffectInfo(&obj);
        return obj;
    }
    // The three colours differ, so mixed-up channels would show, and they are exact in binary. All
    // fields not set here stay zero, the second colour included.
    static LightInfo Light(int32_t flags, float distance) {
        LightInfo L{};
        L.flags = flags;
        L.light_distance = distance;
        L.red_light1 = 1;
        L.green_light1 = 0.5f;
        L.blue_light1 = 0.25f;
        return L;
    }
    // Gives a weapon type a name and a plain light. The name matters: with dynamic lighting off,
    // it is what tells a flare from another weapon.
    int Weapon(const char *name, float distance) {
        int w = weapon_TakeFreeSlot();
        taken.push_back(w);
        std::snprintf(Weapons[w].name, sizeof Weapons[w].name, "%s", name);
        Weapons[w].light = Light(0, distance);
        return w;
    }
};

// The low end is flicker_distance times light_distance, 0.3 * 10 = 3, and the high end is the full
// 10. One interval takes the light from one end to the other, so the whole cycle lasts two: 3 at
// 0, 10 at 1, 3 again at 2. Halfway, at 0.5, it is (3 + 10) / 2 = 6.5.
TEST_F(ObjectLight, APulseSwingsBetweenItsVarianceAndFullRadius) {
    LightInfo L = Light(LF_PULSE, 10);
    L.time_interval = 1.0f;
    L.flicker_distance = 0.3f;
    Object &obj = Lit(OBJ_CLUTTER, L);
    struct Case {
        float time, radius;
    } cases[] = {{0, 3}, {1, 10}, {2, 3}, {3, 10}, {4, 3}, {0.5f, 6.5f}};
    for (const Case &c : cases) {
        Lights.clear();
        GameClock = c.time;
        object_CastLight(&obj);
        ASSERT_EQ(Lights.size(), 1u) << c.time;
        EXPECT_NEAR(Lights[0].radius, c.radius, 1e-4) << c.time;
    }
    // A colour pulse moves to the second colour and back.
    L = Light(LF_COLOR_PULSE, 10);
    L.time_interval = 1.0f;
    // Red goes from 1 at time 0 to 0 after one interval, so the two ends of the swing can be told
    // apart by red alone.
    L.red_light2 = 0;
    *obj.light = L;
    for (float t : {0.0f, 1.0f}) {
        Lights.clear();
        GameClock = t;
        object_CastLight(&obj);
        ASSERT_EQ(Lights.size(), 1u);
        EXPECT_FLOAT_EQ(Lights[0].red, t == 0 ? 1.0f : 0.0f);
    }
}

// Jitter with a flicker_distance of 0.9 gives no light at all, not a steady one. Twenty casts are
// made because the radius is drawn at random, and one lucky draw would prove little.
TEST_F(ObjectLight, JitterBelowOneCastsNothingAndAPatternWithoutPeriodIsNoPattern) {
    LightInfo L = Light(LF_JITTER, 10);
    L.flicker_distance = 0.9f;
    Object &obj = Lit(OBJ_BUILDING, L);
    for (int i = 0; i < 20; i++)
        object_CastLight(&obj);
    EXPECT_TRUE(Lights.empty());
    obj.light->flicker_distance = 4;
    // A fixed seed makes the twenty radii the same on each run. With a flicker_distance of 4 they
    // must stay between 10 - 2 = 8 and 10 + 1 = 11.
    rnd_Seed(3);
    for (int i = 0; i < 20; i++)
        object_CastLight(&obj);
    ASSERT_EQ(Lights.size(), 20u);
    for (const CastLightRecord &r : Lights)
        EXPECT_TRUE(r.radius >= 8 && r.radius <= 11) << r.radius;
    // Values a table file can hold do no harm.
    obj.light->flicker_distance = 1e30f;
    // No result is checked; the call only has to come back. 1e30 does not fit an int, and
    // converting it to one unchecked would be undefined behaviour.
    object_CastLight(&obj);

    Lights.clear();
    *obj.light = Light(LF_PATTERN, 10);
    // With no bit set the pattern would be dark all the time, so the one light expected below
    // shows that a zero interval switches the pattern off instead of dividing by it.
    obj.light->timebits = 0;
    obj.light->time_interval = 0;
    object_CastLight(&obj);
    EXPECT_EQ(Lights.size(), 1u) << "no period: the pattern has no effect";
    obj.light->time_interval = 8;
    // An interval of 8 gives each of the eight bits one unit of time. Time 1.5 falls to bit 1,
    // which is clear, and 2.5 to bit 2, which is the 0x4 set here.
    obj.light->timebits = 0x4; // on in the third eighth only
    for (float t : {1.5f, 2.5f}) {
        Lights.clear();
        GameClock = t;
        object_CastLight(&obj);
        EXPECT_EQ(Lights.size(), t == 2.5f ? 1u : 0u) << t;
    }
}

// Lights is not cleared between the two casts, so record 0 is the normal light and record 1 the
// negative one. Only the colours change sign, red from 1 to -1 and blue from 0.25 to -0.25;
// radius, direction and cone stay.
TEST_F(ObjectLight, NegativeLightDarkensByTheSameAmounts) {
    Object &obj = Lit(OBJ_CLUTTER, Light(LF_DIRECTIONAL, 12));
    obj.light->directional_dot = 0.5f;
    object_CastLight(&obj);
    obj.effect->flags |= EF_NEGATIVE_LIGHT;
    object_CastLight(&obj);
    ASSERT_EQ(Lights.size(), 2u);
    EXPECT_FLOAT_EQ(Lights[1].radius, Lights[0].radius);
    EXPECT_FLOAT_EQ(Lights[1].red, -Lights[0].red);
    EXPECT_FLOAT_EQ(Lights[1].blue, -Lights[0].blue);
    EXPECT_TRUE(Lights[1].directed);
    EXPECT_FLOAT_EQ(Lights[1].cone, 0.5f);
}

// The two flare names are spelled differently, one with a space and a small f, so a flare cannot
// be recognised by one exact ending. The laser shows that being a weapon is not enough.
TEST_F(ObjectLight, WithoutDynamicLightingOnlyFlaresClutterAndBuildingsLight) {
    RenderDetail.dynamicLighting = 0;
    struct Case {
        int type;
        const char *weapon;
        bool lights;
    } cases[] = {{OBJ_WEAPON, "Yellow flare", true}, {OBJ_WEAPON, "GreenFlare", true},
                 {OBJ_WEAPON, "Laser", false},       {OBJ_ROBOT, nullptr, false},
                 {OBJ_POWERUP, nullptr, false},      {OBJ_CLUTTER, nullptr, true},
                 {OBJ_BUILDING, nullptr, true}};
    for (const Case &c : cases) {
        Lights.clear();
        Object &obj = Objects[Place(c.type, 0, 1.0f, 0)];
        obj.render_type = RT_POLYOBJ;
        obj.flags |= OF_DRAWN;
        if (c.weapon) {
            // A weapon gets its light from its entry in Weapons, while the other types need a
            // custom light of their own.
            obj.id = static_cast<uint16_t>(Weapon(c.weapon, 15));
        } else {
            object_CopyCustomLight(&obj);
            *obj.light = Light(0, 15);
        }
        object_CastLight(&obj);
        EXPECT_EQ(Lights.size(), c.lights ? 1u : 0u) << int(c.type) << " " << (c.weapon ? c.weapon : "");
    }
    // A flare whose light was switched off casts none.
    Lights.clear();
    Object &flare = Objects[Place(OBJ_WEAPON, 0, 1.0f, 0)];
    // The slot named in the loop above is still taken, as slots go back only in TearDown. The same
    // name cast a light there, so the missing light here comes from object_WeaponLightOff.
    flare.id = static_cast<uint16_t>(weapon_IndexOfName("GreenFlare"));
    flare.render_type = RT_WEAPON;
    flare.flags |= OF_DRAWN;
    object_WeaponLightOff(&flare);
    object_CastLight(&flare);
    EXPECT_TRUE(Lights.empty());
}

TEST_F(ObjectLight, AnOrbitingLightOutOfViewStopsTheRest) {
    Object &ship = Objects[Place(OBJ_PLAYER, 0, 4.0f, 0)];
    ship.render_type = RT_POLYOBJ;
    Players[0].object_index = static_cast<int16_t>(object_Slot(&ship));
    // Light i takes r[i], g[i] and b[i], which makes the three red, green and blue in turn. A blue
    // third record therefore shows that the order is kept.
    float r[3] = {1, 0, 0}, g[3] = {0, 1, 0}, b[3] = {0, 0, 1};
    player_SetOrbitPattern(0, 3, 0, r, g, b);
    // In front of the eye: all three.
    Vector3 ahead{50, 50, 60};
    object_MoveTo(&ship, &ahead, 0, &ship.orient);
    object_CastLight(&ship);
    ASSERT_EQ(Lights.size(), 3u);
    EXPECT_FLOAT_EQ(Lights[2].blue, 1);
    EXPECT_FLOAT_EQ(Lights[0].radius, 25);
    // Behind the eye: none, not even the two that follow.
    Lights.clear();
    // The eye is at z 1 and looks along +z, so z -80 is far enough behind it to put the whole
    // orbit out of view.
    Vector3 behind{50, 50, -80};
    Vector3 at = behind;
    object_MoveTo(&ship, &at, 0, &ship.orient);
    object_CastLight(&ship);
    EXPECT_TRUE(Lights.empty());
    // Its own light needs a radius above 0.5 and dynamic lighting.
    object_MoveTo(&ship, &ahead, 0, &ship.orient);
    // Without this the orbiting lights would be counted along with the ship's own light.
    Players[0].orbit_count = 0;
    Lights.clear();
    // 0.5 is the limit itself and casts nothing. Only the second cast, with 30, may leave a
    // record, which is why one is expected after two casts.
    player_SetLight(0, 0.5f, 1, 1, 1);
    object_CastLight(&ship);
    player_SetLight(0, 30, 1, 1, 1);
    object_CastLight(&ship);
    ASSERT_EQ(Lights.size(), 1u);
    EXPECT_FLOAT_EQ(Lights[0].radius, 30);
}

// The normal headlight is a directed cone of radius 150. The fast one is an undirected light of
// radius 20 placed where the ship's line of sight meets a wall.
TEST_F(ObjectLight, TheHeadlightEitherWay) {
    Object &ship = Objects[Place(OBJ_PLAYER, 1, 4.0f, 0)];
    ship.render_type = RT_POLYOBJ;
    Players[0].object_index = static_cast<int16_t>(object_Slot(&ship));
    Players[0].flags |= PF_HEADLIGHT;
    RenderDetail.dynamicLighting = 0;
    object_CastLight(&ship);
    ASSERT_EQ(Lights.size(), 1u) << "the headlight needs no dynamic lighting";
    EXPECT_FLOAT_EQ(Lights[0].radius, 150);
    EXPECT_TRUE(Lights[0].directed);
    EXPECT_FLOAT_EQ(Lights[0].cone, 0.75f);

    // The fast headlight lights the wall it looks at: the ship faces +z in room 1, the wall 50 away.
    RenderDetail.fastHeadlight = 1;
    Lights.clear();
    object_CastLight(&ship);
    ASSERT_EQ(Lights.size(), 1u);
    EXPECT_FLOAT_EQ(Lights[0].radius, 20);
    EXPECT_FALSE(Lights[0].directed);
    EXPECT_EQ(Lights[0].place, 1);
    // The light sits just in front of the wall at z 100, not on it. The tolerance accepts anything
    // from 99.15 to 100.35.
    EXPECT_NEAR(Lights[0].pos.z, 100 - 0.25f, 0.6f);

    // Late in a game the wall's water texture takes the light as its eye request.
    const int water = 7;
    Restore keepWater(GameTextures[water]);
    ProceduralTexture proc{};
    GameTextures[water].flags = TF_PROCEDURAL | 0x2000000;
    // proc is a local variable, so the texture table may point at it only until this test ends.
    GameTextures[water].procedural = &proc;
    std::vector<int> faceTextures;
    // All faces of the room are changed, so the test need not know which one the headlight hits.
    // The old textures are kept by face index and put back at the end.
    for (int f = 0; f < Rooms[1].face_count; f++) {
        faceTextures.push_back(Rooms[1].faces[f].texture);
        Rooms[1].faces[f].texture = water;
    }
    // The two times lie on either side of 14400. The early one must come first, because nothing
    // here clears eye_request once it is set.
    for (float clock : {100.0f, 14401.0f}) {
        GameClock = clock;
        object_CastLight(&ship);
        EXPECT_EQ(proc.eye_request, clock > 14400) << clock;
    }
    GameClock = 0;
    for (int f = 0; f < Rooms[1].face_count; f++)
        Rooms[1].faces[f].texture = faceTextures[static_cast<size_t>(f)];
}

// With a lifetime of 2 the radius rises in a straight line to 40 at half life and falls again, so
// 1.5 and 0.5 left both give 20. At 0.02 left the line would give 0.8, but no light is expected:
// the faint ends are dropped altogether.
TEST_F(ObjectLight, AnExplosionFlaresUpAndDiesAway) {
    Object &fb = Objects[Place(OBJ_FIREBALL, 0, 1.0f, 0)];
    fb.render_type = RT_FIREBALL;
    fb.flags |= OF_USES_LIFETIME;
    fb.lifetime = 2;
    // The fireball's id must index an entry of type 0, so the first one in the table is looked up
    // rather than assuming a fixed number.
    int explosion = -1;
    for (int i = 0; i < NUM_FIREBALLS && explosion < 0; i++)
        if (Fireballs[i].type == 0) explosion = i;
    ASSERT_GE(explosion, 0);
    fb.id = static_cast<uint16_t>(explosion);
    struct Case {
        float left, radius;
    } cases[] = {{2, 0}, {1.5f, 20}, {1, 40}, {0.5f, 20}, {0.02f, 0}};
    for (const Case &c : cases) {
        Lights.clear();
        fb.life_left = c.left;
        object_CastLight(&fb);
        if (c.radius == 0) {
            EXPECT_TRUE(Lights.empty()) << c.left;
        } else {
            ASSERT_EQ(Lights.size(), 1u) << c.left;
            EXPECT_NEAR(Lights[0].radius, c.radius, 1e-3) << c.left;
            EXPECT_FLOAT_EQ(Lights[0].green, 0.5f);
        }
    }
}

TEST_F(ObjectLight, LightmapRecordsShareOneBlockAndGiveBackTheirRecords) {
    lightmapinfo_Init();
    Object &door = Objects[Place(OBJ_CLUTTER, 0, 2.0f, 0)];
    object_SetModel(&door, hullModel, -1);
    object_AllocLightmaps(&door);
    ASSERT_EQ(door.has_lightmaps, 1);
    const PolyModel *pm = polymodel_Get(hullModel);
    ASSERT_EQ(door.lm_subobj_count, pm->subobject_count);
    // Where the next face's u2 must begin. It is declared outside both loops, so the check also
    // runs from the last face of one sub-object to the first of the next. A face of 4 vertices
    // with u2 at p has v2 at p + 4, and the next face starts at p + 8.
    float *expect = nullptr;
    for (int s = 0; s < door.lm_subobj_count; s++) {
        ASSERT_EQ(door.lm_face_count[s], pm->submodel[s].num_faces);
        auto *faces = static_cast<ObjectLightmapFace *>(door.lm_faces[s]);
        for (int f = 0; f < door.lm_face_count[s]; f++) {
            EXPECT_EQ(faces[f].vertex_count, pm->submodel[s].faces[f].nverts);
            EXPECT_EQ(faces[f].lmi_handle, LIGHTMAP_INFO_NONE);
            if (expect) {
                EXPECT_EQ(faces[f].u2, expect) << "one block, face after face";
            }
            EXPECT_EQ(faces[f].v2, faces[f].u2 + faces[f].vertex_count);
            expect = faces[f].v2 + faces[f].vertex_count;
            // Writing each coordinate lets the sanitizer run notice a block that is too short for
            // the faces laid out in it.
            for (int k = 0; k < faces[f].vertex_count; k++)
                faces[f].u2[k] = faces[f].v2[k] = 0.5f;
        }
    }
    uint16_t info = lightmapinfo_Alloc(8, 8, 0, true);
    ASSERT_NE(info, LIGHTMAP_INFO_NONE);
    // One use is for the face below and one for the test. Freeing the lightmaps must therefore
    // lower the count to 1 and leave the record in place, where it can still be looked at.
    LightmapInfos[info].use_count = 2;
    // Only this face names a record; the others hold LIGHTMAP_INFO_NONE, which the free has to
    // pass over.
    static_cast<ObjectLightmapFace *>(door.lm_faces[1])[2].lmi_handle = info;
    object_FreeLightmaps(&door);
    EXPECT_EQ(door.has_lightmaps, 0);
    EXPECT_EQ(LightmapInfos[info].use_count, 1u);
    lightmapinfo_Release(info); // the test's own use
    for (int s = 0; s < MAX_SUBOBJECTS; s++)
        EXPECT_EQ(door.lm_faces[s], nullptr);
    object_FreeLightmaps(&door); // a second free does nothing
    // The sanitizer run sees whether the block was freed.
}

TEST_F(ObjectLight, CloakingAnnouncesItselfForTheLocalPlayerOnly) {
    Object &ship = Objects[Place(OBJ_PLAYER, 0, 4.0f, 0)];
    object_AllocEffectInfo(&ship);
    // The last argument asks for silence. EF_CLOAK_ANNOUNCED remembers the choice, so that
    // object_CloakOff knows later whether to show a message.
    object_CloakOn(&ship, 30, 2, true);
    EXPECT_STREQ(HudLastMessage, "") << "silent";
    EXPECT_FALSE(ship.effect->flags & EF_CLOAK_ANNOUNCED);
    object_CloakOff(&ship);
    EXPECT_STREQ(HudLastMessage, "") << "an unannounced cloak ends unannounced";
    EXPECT_TRUE(ship.effect->flags & EF_CLOAK_FADING_OUT);

    object_CloakOn(&ship, 30, 2, false);
    EXPECT_STREQ(HudLastMessage, loc_StringById(642));
    EXPECT_FLOAT_EQ(ship.effect->cloak_fade_left, 2);
    // No frame runs in this test, so the flag is set by hand to make object_CloakOff end a cloak
    // that is fully on.
    ship.effect->flags |= EF_CLOAKED;
    object_CloakOff(&ship);
    EXPECT_STREQ(HudLastMessage, loc_StringById(634));
    EXPECT_FALSE(ship.effect->flags & EF_CLOAKED);
    EXPECT_FLOAT_EQ(ship.effect->cloak_time, 0);

    HudLastMessage[0] = 0;
    ship.id = 3; // another player's ship
    object_CloakOn(&ship, 30, 2, false);
    EXPECT_STREQ(HudLastMessage, "");
    // The flag is set although no message appeared: it records that the cloak was not silent,
    // while the message also depends on whose ship it is.
    EXPECT_TRUE(ship.effect->flags & EF_CLOAK_ANNOUNCED);
}

} // namespace
