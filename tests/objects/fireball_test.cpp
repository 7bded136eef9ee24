/*
 * Exercises fireballs and what they lead to: loading their images, drawing them, dying objects
 * with debris, fragments and secondary explosions, blasts, lightning, and the contents a robot
 * drops. The fixtures build on each other: the base sets clocks and image tables, and those
 * derived from it add models, blast sources and targets, or object definitions. A test places
 * objects, calls a control or blast function by hand in place of the game loop, then counts new
 * objects, effects or events, or reads shields and velocities. Time passes only when a test
 * changes the clock or a remaining life, or through the fixed frame length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "content/content.h"
#include "core/errors/error.h"
#include "objects/gameevent.h"
#include "game/gameframe.h"
#include "core/math/vecmat.h"
#include "gamedata/vclip.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "objworld.h"
#include "world/terrainrender.h"
#include "recording.h"

namespace {

TEST(FireballChoices, ExplosionsBySizeAndJaggedLines) {
    rnd_Seed(3);
    for (int i = 0; i < 20; i++) {
        // The boundary is strict: just above 15 there is a single choice, while exactly 15 still
        // draws among three.
        EXPECT_EQ(fireball_ExplosionForSize(15.01f), 4);
        int medium = fireball_ExplosionForSize(15.0f);
        EXPECT_TRUE(medium == 0 || medium == 2 || medium == 3) << medium;
        int building = fireball_RandomBuildingExplosion();
        EXPECT_TRUE(building == 0 || building == 5) << building;
    }
    // Small explosions: 6 for an even draw, 1 for an odd one.
    rnd_Seed(5);
    // Looks ahead at the draw the function will make, then reseeds so that it makes the same one.
    int draw = rnd_Next();
    rnd_Seed(5);
    EXPECT_EQ(fireball_RandomSmallExplosion(), draw % 2 ? 1 : 6);
    Vector3 start{0, 0, 0}, end{10, 0, 0}, points[8];
    fireball_JaggedLinePoints(&start, &end, points, 2, 5, false);
    EXPECT_FLOAT_EQ(points[0].x, 0);
    EXPECT_FLOAT_EQ(points[1].x, 10) << "two points: the ends alone";
    // With five points over a length of 10 the step is 10 / 5 = 2, so the inner points sit at 2, 4
    // and 6 and the last gap, from 6 to 10, is 4. The sideways offset stays within the 1 passed
    // in.
    fireball_JaggedLinePoints(&start, &end, points, 5, 1, true);
    for (int k = 1; k < 4; k++) {
        EXPECT_NEAR(points[k].x, 2.0f * k, 1e-4) << "a fifth apart on the spine, the last gap twice";
        EXPECT_LE(std::hypot(points[k].y, points[k].z), 1.0f + 1e-4);
    }
    EXPECT_FLOAT_EQ(points[4].x, 10);
}

// Base for the fireball tests. Loading images changes the global Fireballs table, so the fixture
// saves its image handles and puts them back, and tests can run in any order.
class Fireballs_ : public ObjectWorld {
  protected:
    // Must be filled before a test calls InitFireballs, which overwrites these fields.
    int16_t saved[NUM_FIREBALLS];
    RecordingBackend rec;
    void SetUp() override {
        ObjectWorld::SetUp();
        for (int i = 0; i < NUM_FIREBALLS; i++)
            saved[i] = Fireballs[i].bitmap;
        vclip_Init();
        // The draw times below are copied from the clock, so it must be set first; rooms and
        // terrain then count as drawn at this very moment.
        GameClock = 50.0f;
        // Length of one frame: a delay of 0.06 s survives one call and runs out in the second.
        FrameDuration = 0.05f;
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = GameClock;
        TerrainLastDrawTime = GameClock;
        gameevent_ClearAll();
    }
    // Events and effects live in global tables, so they are cleared here and do not reach the next
    // test.
    void TearDown() override {
        renderer_Reset();
        for (int i = 0; i < NUM_FIREBALLS; i++)
            Fireballs[i].bitmap = saved[i];
        gameevent_ClearAll();
        viseffect_RemoveAll();
        vclip_FreeAllAtExit();
        GameClock = 0;
        FrameDuration = 0;
        ObjectWorld::TearDown();
    }
    // The sample data set's images, written where the file layer looks.
    void WriteSampleImages() {
        for (const h3content::Item &item : h3content::content_Manifest()) {
            std::string name = item.name;
            // The length test also protects the next line, where size() - 4 on a shorter name
            // would wrap round to a huge position and substr would throw.
            if (!item.build || name.size() < 4) continue;
            std::string ext = name.substr(name.size() - 4);
            if (ext != ".kaf" && ext != ".kgf") continue;
            std::vector<uint8_t> bytes = item.build();
            std::ofstream(std::filesystem::path(modelDir) / name, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
    // Sets up a view from 40 units in front of the room's centre with an unrotated camera. The
    // recorder is cleared last, so what it holds afterwards comes from the test's own drawing.
    void View() {
        UseRecorder(rec);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Matrix3 m;
        mat_SetIdentity(&m);
        Vector3 eye = RoomCentre(1);
        eye.z -= 40;
        xform_BeginView(&eye, &m, 1.0f);
        rec.Clear();
    }
};

TEST_F(Fireballs_, TheSampleImagesLoadAndRowFiftyTurnsGrey) {
    WriteSampleImages();
    InitFireballs();
    for (int id = 0; id < NUM_FIREBALLS; id++) {
        if (std::strcmp(Fireballs[id].name, "NOIMAGE") == 0) continue;
        // For a clip row the bitmap field is an index into GameVClips, not a bitmap handle, so the
        // two kinds of row need different tests.
        if (fireball_RowIsClip(id)) {
            ASSERT_TRUE(GameVClips[Fireballs[id].bitmap].used) << Fireballs[id].name;
        } else {
            EXPECT_GT(Fireballs[id].bitmap, 0) << Fireballs[id].name;
        }
    }
    EXPECT_GE(GameVClips[Fireballs[8].bitmap].num_frames, 4) << "black smoke billows";
    BitmapHandle grey = Fireballs[FB_GREY_SPARK].bitmap, cool = Fireballs[16].bitmap;
    // The grey image is derived from row 16's. If both shared one bitmap, greying it would take
    // the colour out of row 16 too.
    ASSERT_NE(grey, cool) << "a copy of its own";
    const uint16_t *px = bitmap_Pixels(grey);
    int opaque = 0;
    // Pixels are 16 bits: the top bit marks an opaque one, then come three channels of five bits.
    // A transparent pixel must be 0 throughout, and an opaque one is grey when its three channels
    // are equal, such as 12, 12, 12.
    for (int i = 0; i < bitmap_Width(grey) * bitmap_Height(grey); i++) {
        if (!(px[i] & 0x8000)) {
            EXPECT_EQ(px[i], 0);
            continue;
        }
        opaque++;
        EXPECT_EQ((px[i] >> 10) & 31, px[i] & 31);
        EXPECT_EQ((px[i] >> 5) & 31, px[i] & 31);
    }
    EXPECT_GT(opaque, 0);
    // The pixels were changed after loading, and this flag marks the bitmap as altered.
    EXPECT_TRUE(Bitmaps[grey].flags & BITMAP_DIRTY);

    // A smoke column shows frame 3 of its clip; a ring is drawn as a ring with its flash.
    View();
    Vector3 at = RoomCentre(1);
    // With true as the last argument the fireball becomes an object and the result is its slot in
    // Objects.
    int column = fireball_Spawn(&at, FB_SMOKE_COLUMN, 1, true);
    ASSERT_GE(column, 0);
    Objects[column].ctl.fireball.value = 20;
    fireball_Render(&Objects[column]);
    ASSERT_EQ(rec.Polygons().size(), 1u);
    EXPECT_EQ(rec.Polygons()[0]->args[0], GameVClips[Fireballs[13].bitmap].frames[3]);
    // Drops the column's polygon so that the ring's can be counted from zero.
    rec.Clear();
    int ring = fireball_Spawn(&at, FB_BLAST_RING, 1, true);
    Objects[ring].ctl.fireball.value = 10;
    Objects[ring].ctl.fireball.image = Fireballs[9].bitmap;
    Objects[ring].life_left = 0.5f;
    fireball_Render(&Objects[ring]);
    auto polys = rec.Polygons();
    // The order matters too: the flash is drawn first, and the quads after it carry the ring's own
    // image.
    ASSERT_EQ(polys.size(), 21u) << "the flash and 20 quads";
    EXPECT_EQ(polys[0]->args[0], Fireballs[FB_RING_FLASH].bitmap);
    EXPECT_EQ(polys[1]->args[0], Fireballs[9].bitmap);
}

TEST_F(Fireballs_, AMissingImageEndsTheProgram) {
    // The call runs in a child process, so its exit does not end the test run. No images were
    // written here, and the load stops at the first one it misses.
    EXPECT_EXIT(InitFireballs(), ::testing::ExitedWithCode(1),
                "Couldn't load fireball ExplosionAA.kaf in InitFireballs.");
}

// A fireball object takes its lifetime from its row in Fireballs. Control leaves it alone while
// life remains and marks it dead once life_left reaches 0.
TEST_F(Fireballs_, FireballObjectsLiveTheirRowsLife) {
    Vector3 at = RoomCentre(1);
    int f = fireball_Spawn(&at, 7, 1, true);
    ASSERT_GE(f, 0);
    EXPECT_EQ(Objects[f].type, OBJ_FIREBALL);
    EXPECT_FLOAT_EQ(Objects[f].lifetime, Fireballs[7].lifetime);
    EXPECT_TRUE(Objects[f].flags & OF_USES_LIFETIME);
    fireball_Control(&Objects[f]);
    EXPECT_FALSE(Objects[f].flags & OF_DEAD);
    Objects[f].life_left = 0;
    fireball_Control(&Objects[f]);
    EXPECT_TRUE(Objects[f].flags & OF_DEAD);
    // With false the fireball goes into the effect table, which is empty here, so 0 is the first
    // effect slot and not an object.
    int e = fireball_Spawn(&at, 7, 1, false);
    EXPECT_EQ(e, 0) << "as an effect";
    // One past the last row is refused with -1.
    EXPECT_EQ(fireball_Spawn(&at, NUM_FIREBALLS, 1, false), -1);
}

// Deaths
// ------------------------------------------------------------------------------------------------------

class Deaths : public Fireballs_ {
  protected:
    // Model numbers: single has one sub-object of 6 faces, many has one sub-object of 12.
    int single = -1, many = -1;
    void SetUp() override {
        Fireballs_::SetUp();
        h3writers::KofModel one;
        one.subobjects.resize(1);
        KofAddBox(one.subobjects[0], {-1, -1, -1}, {1, 1, 1}, -1);
        single = LoadModel(one, "single.kof");
        // Two boxes in the first sub-object: more than nine faces.
        h3writers::KofModel two;
        two.subobjects.resize(1);
        KofAddBox(two.subobjects[0], {-2, -2, -2}, {0, 0, 0}, -1);
        KofAddBox(two.subobjects[0], {0, 0, 0}, {2, 2, 2}, -1);
        many = LoadModel(two, "many.kof");
        ASSERT_GE(single, 0);
        ASSERT_GE(many, 0);
    }
    // Clutter with a model. It has to be placed first, since the model is set on the existing
    // object.
    int Thing(int model, int room = 1) {
        int o = Place(OBJ_CLUTTER, room, 5);
        object_SetModel(&Objects[o], model, -1);
        return o;
    }
    // ObjectHighest is the last slot in use, so the loop includes it.
    int Count(int type) {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == type;
        return n;
    }
};

TEST_F(Deaths, ADelayRunningOutBlowsUpWithSpeedThirty) {
    int o = Thing(hullModel);
    object_ChangeControl(&Objects[o], CT_DYING);
    DyingControl &d = Objects[o].ctl.dying;
    d.death_flags = DF_BREAKS_UP;
    // At 0.05 s a frame the first call leaves 0.01 s and the second takes the delay below zero.
    d.death_delay = 0.06f;
    d.killer_player = -1;
    d.last_arc_time = d.last_flame_time = d.last_smoke_time = -1;
    fireball_DyingControl(&Objects[o]);
    EXPECT_FALSE(Objects[o].flags & OF_DEAD) << "0.01 s left";
    fireball_DyingControl(&Objects[o]);
    EXPECT_TRUE(Objects[o].flags & OF_DEAD);
    ASSERT_EQ(Count(OBJ_DEBRIS), 2) << "every sub-object but the first";
    for (int i = 0; i <= ObjectHighest; i++) {
        if (Objects[i].type != OBJ_DEBRIS) continue;
        float speed = vec_Magnitude(&Objects[i].phys.velocity);
        // 30 give or take a twentieth, along a direction of fast (approximate) unit length.
        EXPECT_GE(speed, 30 * 0.95f * 0.85f);
        EXPECT_LE(speed, 30 * 1.05f * 1.15f);
        EXPECT_EQ(Objects[i].rend.pm.subobj_flags & 1, 0u) << "the first stays with the object";
        EXPECT_EQ(Objects[i].phys.bounces_left, 2);
    }
}

// Debris is made from the sub-objects after the first, so a model with only one has nothing to
// throw; the object still dies.
TEST_F(Deaths, OneSubObjectThrowsNoDebris) {
    int o = Thing(single);
    fireball_BlowUp(&Objects[o], 30, DF_BREAKS_UP);
    EXPECT_EQ(Count(OBJ_DEBRIS), 0);
    EXPECT_TRUE(Objects[o].flags & OF_DEAD);
}

TEST_F(Deaths, DebrisOutOfBouncesEndsAtOnce) {
    int o = Thing(hullModel);
    Vector3 up{0, 1, 0};
    // Sub-object 1 is thrown upwards. Sticking debris gets 8 bounces, against 2 for the pieces of
    // an ordinary break-up.
    Object *d = fireball_MakeDebris(&Objects[o], 1, &up, 10, DF_DEBRIS_STICKS);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->phys.bounces_left, 8);
    EXPECT_FALSE(d->flags & OF_USES_LIFETIME) << "sticking debris stays";
    // Out of bounces, sticking debris loses its control and stays as a plain object that is not
    // dead.
    d->phys.bounces_left = 0;
    fireball_DebrisControl(d);
    EXPECT_EQ(d->control_type, CT_NONE);
    EXPECT_FALSE(d->flags & OF_DEAD);
    Object *e = fireball_MakeDebris(&Objects[o], 2, &up, 10, DF_DEBRIS_EXPLODES);
    ASSERT_NE(e, nullptr);
    // Plenty of life remains, so what ends this piece below is the lack of bounces and not its
    // age.
    e->life_left = 3;
    fireball_DebrisControl(e);
    EXPECT_FALSE(e->flags & OF_DEAD);
    e->phys.bounces_left = 0;
    int before = viseffect_Count();
    fireball_DebrisControl(e);
    EXPECT_TRUE(e->flags & OF_DEAD);
    EXPECT_EQ(viseffect_Count(), before + 1) << "its explosion";
}

TEST_F(Deaths, ManyFacesBreakIntoTenFragments) {
    int o = Thing(many);
    // The two boxes have 12 faces together, but at most 10 fragments are made, which keeps a
    // detailed model from flooding the object table.
    fireball_BreakIntoFragments(&Objects[o], 0, 1.0f);
    EXPECT_EQ(Count(OBJ_FRAGMENT), 10);
    int few = Thing(single);
    fireball_BreakIntoFragments(&Objects[few], 0, 1.0f);
    // A box has 6 faces, below the limit, so each becomes a fragment; the count still includes the
    // 10 from before.
    EXPECT_EQ(Count(OBJ_FRAGMENT), 10 + 6) << "a box: each of its faces";
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_FRAGMENT) {
            EXPECT_EQ(Objects[i].control_type, CT_FRAGMENT);
        }
}

TEST_F(Deaths, SecondaryExplosionsBySizeAndPlace) {
    int o = Thing(single);
    Objects[o].size = 30;
    for (int round = 0; round < 10; round++) {
        // Emptied in each round, so NumGameEvents holds the explosions of this round alone and the
        // bounds apply to a single call.
        gameevent_ClearAll();
        viseffect_RemoveAll();
        fireball_SecondaryExplosions(&Objects[o], 1.0f);
        EXPECT_GE(NumGameEvents, 2);
        EXPECT_LE(NumGameEvents, 5);
    }
    // A building outdoors: a stack of at most 12, rising.
    int b = Place(OBJ_BUILDING, Cell(10, 10), 30);
    ASSERT_GE(b, 0);
    gameevent_ClearAll();
    Objects[b].size = 200;
    fireball_SecondaryExplosions(&Objects[b], 1.0f);
    EXPECT_EQ(NumGameEvents, 12);
    float lastY = -1e9f;
    // After the clearing above, the slots fill in the order the events were added, so walking the
    // table goes up the stack and each height must exceed the last.
    for (const GameEvent &ev : GameEvents) {
        if (!ev.used) continue;
        FireballExplosionEvent data;
        // The event carries its data as raw bytes. Copying them into a typed variable avoids
        // reading the buffer through a pointer of another type.
        std::memcpy(&data, ev.data, sizeof data);
        EXPECT_FLOAT_EQ(data.rise_speed, 60);
        EXPECT_EQ(data.room, Objects[b].room) << "the cell number whole";
        EXPECT_GT(data.point.y, lastY);
        lastY = data.point.y;
        // The same two kinds that fireball_RandomBuildingExplosion can return.
        EXPECT_TRUE(data.kind == 0 || data.kind == 5);
    }
}

TEST_F(Deaths, ModelSparksNeedAModel) {
    int bare = Place(OBJ_CLUTTER, 1, 5);
    fireball_EmitModelSparks(&Objects[bare], 5);
    // Sparks start from the model's vertices, so an object without a model gives none.
    EXPECT_EQ(viseffect_Count(), 0);
    int o = Thing(hullModel);
    fireball_EmitModelSparks(&Objects[o], 5);
    ASSERT_EQ(viseffect_Count(), 5);
    const VisEffect &v = VisEffects[0];
    EXPECT_EQ(v.flags, VF_LIFETIME | VF_RAMP | VF_ATTACHED);
    EXPECT_EQ(v.attach_handle, Objects[o].handle);
    PolyModel *pm = polymodel_Access(hullModel);
    // The attach point is a vertex number within the chosen sub-object, so it must stay below that
    // one's own vertex count and not the whole model's.
    EXPECT_LT(v.attach_point, pm->submodel[v.attach_subobj].nverts);
}

// Blasts --------------------------------------------------------------------------------------------------

class Blasts : public Fireballs_ {
  protected:
    // The blast measures to the target's surface: x = 11 with size 1 is 10 units away. The 1000
    // shields outlast the blasts, and physics with a mass of 1 lets the push appear as a velocity.
    int Target(float x, float size = 1) {
        int o = Place(OBJ_CLUTTER, 1, size);
        Objects[o].pos = RoomCentre(1);
        Objects[o].pos.x += x;
        Objects[o].flags |= OF_DESTROYABLE;
        Objects[o].shields = 1000;
        Objects[o].movement_type = MT_PHYSICS;
        Objects[o].phys.mass = 1;
        return o;
    }
    // The blast takes its values from the source's impact fields. A time of 0 makes it act at
    // once; a longer one makes it grow to its full size over that time.
    int Source(float time, float size) {
        int s = Place(OBJ_CLUTTER, 1, 1);
        Objects[s].pos = RoomCentre(1);
        Objects[s].impact_time = time;
        Objects[s].impact_size = size;
        Objects[s].impact_generic_damage = 50;
        Objects[s].impact_force = 100;
        return s;
    }
};

// The front travels 20 units in 1 s. After 0.45 s it is 9 units out, short of the near target's
// 10; after 0.5 s it gets there. The far target, 15 units away, is still untouched. The last call
// finds the near one within reach again and must not hit it twice.
TEST_F(Blasts, AGrowingBlastReachesEachObjectOnce) {
    int near = Target(11), far = Target(16);
    int s = Source(1.0f, 20);
    fireball_StartBlast(&Objects[s], Objects[s].handle);
    int blast = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_BLAST) blast = i;
    // A blast that takes time lives on as an object of its own, which later calls move forward.
    ASSERT_GE(blast, 0);
    EXPECT_EQ(Objects[blast].movement_type, MT_BLAST);
    EXPECT_FLOAT_EQ(Objects[blast].life_left, 1.0f);
    GameClock += 0.45f;
    fireball_ApplyBlast(&Objects[blast], -1, 1.0f);
    EXPECT_EQ(Objects[near].shields, 1000) << "9 units out, 10 away: not yet";
    GameClock += 0.05f;
    fireball_ApplyBlast(&Objects[blast], -1, 1.0f);
    float once = Objects[near].shields;
    EXPECT_LT(once, 1000) << "half a second: 10 units";
    EXPECT_EQ(Objects[far].shields, 1000);
    GameClock += 0.1f;
    fireball_ApplyBlast(&Objects[blast], -1, 1.0f);
    EXPECT_EQ(Objects[near].shields, once) << "hit once";
}

TEST_F(Blasts, DamageAndPushFallOffToNothingAtTheEdge) {
    // Surface distances of 20 and 10 for a blast of radius 20: one right at the edge, one halfway.
    int edge = Target(21), mid = Target(11);
    int s = Source(0, 20);
    fireball_StartBlast(&Objects[s], -1);
    EXPECT_EQ(Objects[edge].shields, 1000) << "at R: no damage";
    EXPECT_FLOAT_EQ(Objects[edge].phys.velocity.x, 0) << "and a push of 0";
    EXPECT_LT(Objects[mid].shields, 1000);
    EXPECT_GT(Objects[mid].phys.velocity.x, 0) << "pushed away";
    // Another object between does not shield: only walls and doors do.
    int behind = Target(15);
    // The blocker covers x from 5 to 11, squarely between the source and the target at 15.
    int blocker = Target(8, 3);
    (void)blocker;
    // Applies the blast straight from the source, without going through fireball_StartBlast. The
    // new target still has its full 1000 shields, so any loss comes from this call.
    fireball_ApplyBlast(&Objects[s], -1, 1.0f);
    EXPECT_LT(Objects[behind].shields, 1000);
    // Through a wall nothing.
    int other = Place(OBJ_CLUTTER, 2, 1);
    Objects[other].flags |= OF_DESTROYABLE;
    Objects[other].shields = 1000;
    Objects[other].pos = Vector3{150, 150, 50};
    fireball_ApplyBlast(&Objects[s], -1, 1.0f);
    EXPECT_EQ(Objects[other].shields, 1000);
}

TEST_F(Blasts, AClosedDoorShieldsWhatIsBehindItAnOpenOneDoesNot) {
    // A door whose panel fills the room's cross-section at rest and slides 200 units up when open.
    h3writers::KofModel model;
    model.subobjects.resize(2);
    model.subobjects[1].parent = 0;
    KofAddBox(model.subobjects[1], {-1, -60, -60}, {1, 60, 60}, -1);
    // Two keys for the panel: the first leaves it in place, the second lifts it by 200, far more
    // than its height of 120.
    model.subobjects[1].posKeys = {{0, {0, 0, 0}}, {0, {0, 200, 0}}};
    int doorModel = LoadModel(model, "door.kof");
    ASSERT_GE(doorModel, 0);
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        int behind = Target(30);
        int door = Place(OBJ_DOOR, 1, SizeFor(doorModel, OBJ_DOOR));
        // The door stands at 15, between the source at 0 and the target at 30. The blast's radius
        // of 40 would reach the target if nothing stood in the way.
        Objects[door].pos.x += 15;
        Objects[door].flags |= OF_POLYGON_MODEL;
        Objects[door].render_type = RT_POLYOBJ;
        Objects[door].rend.pm.model_num = doorModel;
        Objects[door].rend.pm.subobj_flags = 0xFFFFFFFFu;
        Objects[door].shields = 1000;
        // Frame 0 is the closed pose and the last frame the open one.
        Objects[door].rend.pm.anim_frame = open ? static_cast<float>(PolyModels[doorModel].frame_count) : 0;
        // Must come after the frame is set, since the bounds follow from the pose.
        object_UpdateBounds(&Objects[door]);
        int s = Source(0, 40);
        fireball_StartBlast(&Objects[s], -1);
        if (open) {
            EXPECT_LT(Objects[behind].shields, 1000);
            EXPECT_GT(Objects[behind].phys.velocity.x, 0);
        } else {
            EXPECT_EQ(Objects[behind].shields, 1000) << "not damaged";
            EXPECT_FLOAT_EQ(Objects[behind].phys.velocity.x, 0) << "nor pushed";
        }
        // Both passes use the same spots, so an object left over from the closed pass would get
        // into the open one.
        for (int o : {behind, door, s})
            object_Remove(o);
    }
}

TEST_F(Blasts, RingsAreThreeTimesWiderOutdoors) {
    int viewer = Place(OBJ_CAMERA, 1, 1);
    // A ring is made only when there is a viewer, as the last check shows.
    ViewerObject = &Objects[viewer];
    int out = Place(OBJ_CLUTTER, Cell(20, 20), 10);
    Objects[out].pos.y = 30;
    int ring = fireball_RingAtObject(&Objects[out]);
    ASSERT_GE(ring, 0);
    // The ring's value comes from the object's size of 10: times 3 outdoors, unchanged in a room.
    EXPECT_FLOAT_EQ(Objects[ring].ctl.fireball.value, 30);
    int in = Place(OBJ_CLUTTER, 1, 10);
    ring = fireball_RingAtObject(&Objects[in]);
    ASSERT_GE(ring, 0);
    EXPECT_FLOAT_EQ(Objects[ring].ctl.fireball.value, 10);
    EXPECT_TRUE(Objects[ring].lifetime == 1.5f || Objects[ring].lifetime == 0.75f)
        << "re-oriented rings live half";
    // Serves the check below and also keeps the global from pointing into the object table after
    // the test.
    ViewerObject = nullptr;
    EXPECT_EQ(fireball_RingAtObject(&Objects[in]), -1) << "no viewer, no ring";
}

} // namespace

namespace {

// Reuses the blast targets, since a lightning object ends in a blast.
class Lightning : public Blasts {};

TEST_F(Lightning, BoltsFindAWayOutEvenWhenEveryRayEndsAtOnce) {
    int viewer = Place(OBJ_CAMERA, 1, 1);
    ViewerObject = &Objects[viewer];
    Objects[viewer].pos.x -= 40;
    // A closet one unit wide: every ray ends within a unit.
    Room &closet = Rooms[4];
    room_SetupRoom(&closet, 8, 6, 0);
    // Each bit of i picks a side of the box: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
    // binary 101 and so lies at (501, 0, 1).
    for (int i = 0; i < 8; i++)
        closet.verts[i] = Vector3{i & 1 ? 501.0f : 500.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? 1.0f : 0.0f};
    // Corner numbers for each of the six sides. The first has even numbers only, the side at x =
    // 500; the second odd ones only, the side at x = 501.
    static const int16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 1, 3, 2},
                                        {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}};
    for (int f = 0; f < 6; f++) {
        room_SetupFace(&closet.faces[f], 4);
        for (int k = 0; k < 4; k++)
            closet.faces[f].vertex_indices[k] = quads[f][k];
        // No face leads anywhere, so a ray cannot leave the closet.
        closet.faces[f].portal = -1;
        // The normal comes from the face's corners, so the indices have to be in place first.
        room_ComputeFaceNormal(&closet, f);
    }
    closet.box_min = Vector3{500, 0, 0};
    closet.box_max = Vector3{501, 1, 1};
    closet.last_render_time = GameClock;
    // The new room must be within the count before the room boxes are rebuilt, or it would be left
    // out.
    highest_room = 4;
    boa_RebuildRoomBoxes(1);
    Vector3 at{500.5f, 0.5f, 0.5f};
    int bolt = fireball_CreateLightningObject(&at, 4, 10, 2.0f, -1);
    ASSERT_GE(bolt, 0);
    fireball_LightningObjectFrame(&Objects[bolt]);
    int beams = 0;
    for (int i = 0; i <= VisEffectHighest; i++) {
        const VisEffect &v = VisEffects[i];
        // A freed slot can lie below VisEffectHighest, so in_use is tested before the id.
        if (!v.in_use || v.id != VIS_TEXTURED_BEAM) continue;
        beams++;
        // The closet's corners are less than 0.9 from its centre, so 2 leaves room for an end
        // slightly outside it.
        EXPECT_LT(vec_Distance(&v.end, &at), 2.0f) << "the unchecked ray";
        EXPECT_EQ(v.texture_flag, 1);
        EXPECT_EQ(v.width, 25);
    }
    EXPECT_EQ(beams, 3);
    EXPECT_TRUE(Objects[bolt].flags & OF_CLIENT_MAY_REMOVE) << "bolts only on the first frame";
    ViewerObject = nullptr;
}

TEST_F(Lightning, ItsEndBlastsAndPullsNearThings) {
    int viewer = Place(OBJ_CAMERA, 1, 1);
    ViewerObject = &Objects[viewer];
    Vector3 at = RoomCentre(1);
    int bolt = fireball_CreateLightningObject(&at, 1, 10, 1.0f, -1);
    int near = Target(8);
    // Halfway through its life the object only pulls; the blast comes once life_left has reached
    // 0.
    Objects[bolt].life_left = 0.5f;
    fireball_LightningObjectFrame(&Objects[bolt]);
    // The target stands on the +x side, so a negative velocity leads it back towards the
    // lightning.
    EXPECT_LT(Objects[near].phys.velocity.x, 0) << "pulled in";
    EXPECT_TRUE(Objects[near].phys.flags & PHYS_TO_TARGET);
    Objects[bolt].life_left = 0;
    fireball_Control(&Objects[bolt]);
    EXPECT_TRUE(Objects[bolt].flags & OF_DEAD);
    EXPECT_FLOAT_EQ(Objects[bolt].impact_size, 10);
    EXPECT_LT(Objects[near].shields, 1000) << "a blast of radius R, 3R strong";
    ViewerObject = nullptr;
}

TEST_F(Lightning, ItsEndBlastHurtsPlayersAFifthInANetworkGame) {
    ship_InitTable();
    struct Case {
        const char *mode;
        uint32_t flags;
        // A plain object at the same distance serves as the measure, so the test needs no fixed
        // damage figure.
        float playerShare; // of what the same blast does to anything else at that distance
    } cases[] = {{"single player", 0, 1.0f}, {"network game", GM_MULTI, 0.2f}};
    // Negative until the first pass has stored a loss, as there is nothing to compare with before
    // that.
    float clutterLoss = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        GameModeFlags = c.flags;
        NetIsClient = false;
        Netgame->flags = 0;
        LocalPlayer = 0;
        // The first pass leaves hit data in the player's record, so each pass starts from a
        // cleared one.
        player_ClearRecord(0);
        int ship = Place(OBJ_PLAYER, 1, 1);
        // The ship at -5 and the clutter at +5 have the same size, so the blast reaches both at
        // the same distance and the losses differ only by the player's share.
        Objects[ship].pos.x -= 5;
        Objects[ship].flags |= OF_DESTROYABLE;
        Objects[ship].shields = 1000;
        Players[0].object_index = static_cast<int16_t>(ship);
        int other = Target(5);
        Vector3 at = RoomCentre(1);
        int bolt = fireball_CreateLightningObject(&at, 1, 10, 1.0f, -1);
        ASSERT_GE(bolt, 0);
        Objects[bolt].life_left = 0;
        fireball_Control(&Objects[bolt]);
        float otherLoss = 1000 - Objects[other].shields;
        EXPECT_GT(otherLoss, 0);
        if (clutterLoss >= 0) {
            EXPECT_FLOAT_EQ(otherLoss, clutterLoss) << "only players are scaled";
        }
        clutterLoss = otherLoss;
        EXPECT_NEAR(1000 - Objects[ship].shields, otherLoss * c.playerShare, 1e-3);
        for (int o : {ship, other, bolt})
            object_Remove(o);
        player_ClearRecord(0);
    }
    GameModeFlags = 0;
}

} // namespace

namespace {

// Adds object definitions, because what a robot drops and which wreck it leaves are both looked up
// in Object_info.
class Contents : public Deaths {
  protected:
    void SetUp() override {
        Deaths::SetUp();
        objinfo_InitTable();
    }
    // Undoes SetUp in reverse order: the definitions go first, then the base fixture.
    void TearDown() override {
        objinfo_FreeAllAtExit();
        Deaths::TearDown();
    }
    // Returns the new definition's index. The name must fit the fixed buffer in Object_info, as
    // strcpy does not check its length.
    int Define(int type, const char *name, int model) {
        int d = objinfo_Alloc(type, false, false, false);
        std::strcpy(Object_info[d].name, name);
        Object_info[d].render_handle = model;
        return d;
    }
};

TEST_F(Contents, ADeadRobotDropsWhatItCarriesAndLeavesItsWreck) {
    int orb = Define(OBJ_POWERUP, "Shield orb", single);
    int bot = Define(OBJ_ROBOT, "Swatter", hullModel);
    // The wreck is found by the robot's name with "(deadmodel)" after it; the small s here tests
    // that case is ignored.
    int wreck = Define(OBJ_ROBOT, "swatter(deadmodel)", single);
    ObjectTypeInfo &d = Object_info[bot];
    // Slot 0 asks for 3 orbs with a share of 1.0, which makes the drop certain, so an exact count
    // can be expected. The -1 in the next slot marks it as empty.
    d.dspew[0] = static_cast<int16_t>(orb);
    d.dspew_number[0] = 3;
    d.dspew_percent[0] = 1.0f;
    d.dspew[1] = -1;
    Vector3 at = RoomCentre(1);
    int o = object_New(OBJ_ROBOT, bot, 1, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(o, 0);
    // Flags of 0 ask for no extra effects, so the new objects counted below come from the contents
    // and the wreck.
    fireball_BlowUp(&Objects[o], 30, 0);
    int orbs = 0, wrecks = 0;
    for (int i = 0; i <= ObjectHighest; i++) {
        if (Objects[i].type == OBJ_POWERUP && Objects[i].id == orb) {
            orbs++;
            EXPECT_LE(std::fabs(Objects[i].phys.velocity.x), 17.5f);
        }
        wrecks += Objects[i].type == OBJ_ROBOT && Objects[i].id == wreck;
    }
    EXPECT_EQ(orbs, 3);
    EXPECT_EQ(wrecks, 1) << "the name is matched without regard to case";
    EXPECT_TRUE(Objects[o].flags & OF_DEAD);
    // A client leaves the contents to the server.
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    int other = object_New(OBJ_ROBOT, bot, 1, &at, nullptr, OBJECT_HANDLE_NONE);
    fireball_BlowUp(&Objects[other], 30, 0);
    int more = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        more += Objects[i].type == OBJ_POWERUP;
    // The 3 orbs from the first robot are still there, so an unchanged count means that the client
    // added none.
    EXPECT_EQ(more, 3) << "nothing more";
    GameModeFlags = 0;
    NetIsClient = false;
}

} // namespace
