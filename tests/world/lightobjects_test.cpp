#include <vector>

#include "gamedata/model/polymodel.h"
#include "lightfixture.h"
#include "objects/lightmapface.h"

namespace {

// A box room with objects in it, and a hand-made model whose sub-objects hang in a chain, each with one
// lightmapped square facing +z.
class ObjectLight : public LightTest {
  protected:
    static constexpr int MODEL = MAX_POLY_MODELS - 1;
    std::vector<PolySubobject> subs;
    std::vector<PolyFace> faces;
    std::vector<Vector3> verts{{-5, 5, 0}, {5, 5, 0}, {5, -5, 0}, {-5, -5, 0}};
    std::vector<int16_t> vertnums{0, 1, 2, 3};
    Vector3 faceMin{-5, -5, 0}, faceMax{5, 5, 0};

    void SetUp() override {
        LightTest::SetUp();
        InwardBox(0, {0, 0, 0}, {40, 40, 40});
        boa_RebuildRoomBoxes(1);
    }
    void TearDown() override {
        std::memset(&PolyModels[MODEL], 0, sizeof(PolyModel));
        Object_info[0].lighting_info.flags = 0;
        LightTest::TearDown();
    }
    static void Light(Vector3 p, float radius, Vector3 colour, const Vector3 *dir = nullptr, float cone = 0) {
        lighting_LightRoomFaces(&p, 0, radius, colour.x, colour.y, colour.z, dir, cone);
    }

    // A chain of count sub-objects; the first has no faces (and is not drawn) when rootDrawn is false.
    void Chain(int count, bool rootDrawn) {
        subs.assign(static_cast<size_t>(count), PolySubobject{});
        faces.assign(1, PolyFace{});
        faces[0].nverts = 4;
        faces[0].vertnums = vertnums.data();
        faces[0].normal = {0, 0, 1};
        for (int s = 0; s < count; s++) {
            PolySubobject &p = subs[static_cast<size_t>(s)];
            p.parent = s - 1;
            p.num_children = s + 1 < count ? 1 : 0;
            p.children[0] = static_cast<uint8_t>(s + 1);
            p.verts = verts.data();
            p.nverts = 4;
            p.faces = faces.data();
            p.num_faces = s == 0 && !rootDrawn ? 0 : 1;
            p.face_min = &faceMin;
            p.face_max = &faceMax;
        }
        PolyModel &pm = PolyModels[MODEL];
        std::memset(&pm, 0, sizeof pm);
        pm.used = 1;
        pm.new_style = 1;
        pm.subobject_count = count;
        pm.submodel = subs.data();
    }

    // A lightmapped object at pos with the model: one 10 × 10 record per sub-object face, on one page.
    int Lightmapped(int slot, Vector3 pos) {
        Object &o = Objects[Lamp(slot, pos)];
        o.type = OBJ_DOOR;
        o.lighting_type = LT_LIGHTMAPS;
        mat_SetIdentity(&o.orient);
        o.rend.pm.model_num = MODEL;
        o.has_lightmaps = 1;
        const int count = PolyModels[MODEL].subobject_count;
        o.lm_subobj_count = static_cast<uint8_t>(count);
        const LightmapHandle page = Page();
        for (int s = 0; s < count; s++) {
            auto *f = static_cast<ObjectLightmapFace *>(mem_malloc(sizeof(ObjectLightmapFace)));
            *f = ObjectLightmapFace{};
            uint16_t m = lightmapinfo_Alloc(10, 10, 0, false);
            LightmapInfo &info = LightmapInfos[m];
            info.lightmap = page;
            Lightmaps[page].ref_count++;
            info.x = static_cast<uint8_t>(1 + (s % 10) * 12);
            info.y = static_cast<uint8_t>(1 + (s / 10) * 12);
            info.texel_size_x = info.texel_size_y = 1;
            info.normal = {0, 0, 1};
            // The upper-left corner along the texel axes the light uses for a face looking down +z.
            const Vector3 back{0, 0, -1};
            Matrix3 axes;
            mat_FromVectors(&axes, &back, nullptr, nullptr);
            info.upper_left = {axes.r.x + axes.u.x > 0 ? -5.0f : 5.0f, axes.r.y + axes.u.y > 0 ? 5.0f : -5.0f,
                               0};
            f->lmi_handle = m;
            f->vertex_count = 4;
            o.lm_faces[s] = f;
            o.lm_face_count[s] = 1;
        }
        return slot;
    }
    static uint16_t RecordOf(int slot, int s) {
        return static_cast<ObjectLightmapFace *>(Objects[slot].lm_faces[s])->lmi_handle;
    }
};

TEST_F(ObjectLight, OnlyObjectsDrawnLastFrameOrTheViewerAreLit) {
    const struct {
        bool drawn, viewer, lit;
    } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.drawn << c.viewer);
        Object &o = Objects[Lamp(5, {20, 20, 20})];
        o.last_drawn_frame = static_cast<int16_t>(c.drawn ? FrameCount - 1 : FrameCount - 2);
        ViewerObject = c.viewer ? &o : nullptr;
        Light({20, 22, 20}, 10, {1, 1, 1});
        EXPECT_EQ(lit_object_count, c.lit ? 1 : 0);
        EXPECT_EQ(o.effect->light_sum[0] > 0, c.lit);
        lighting_UndoDynamicLight();
        object_Remove(5);
    }
    // The frame number of objects wraps at 65,536.
    FrameCount = 65536;
    Objects[Lamp(5, {20, 20, 20})].last_drawn_frame = -1;
    Light({20, 22, 20}, 10, {1, 1, 1});
    EXPECT_EQ(lit_object_count, 1);
}

TEST_F(ObjectLight, ASpotLightTestsDirectionOnlyAwayFromTheObjectsCentre) {
    const Vector3 away{-1, 0, 0};
    const struct {
        Vector3 light;
        bool listed;
    } cases[] = {{{15, 20, 20}, false}, {{20.5f, 20, 20}, true}, {{25, 20, 20}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.light.x);
        Lamp(5, {20, 20, 20});
        Light(c.light, 10, {1, 1, 1}, &away, 0.5f);
        EXPECT_EQ(lit_object_count, c.listed ? 1 : 0);
        EXPECT_EQ(Objects[5].effect->light_listed, c.listed ? 1 : 0);
        lighting_UndoDynamicLight();
        object_Remove(5);
    }
}

TEST_F(ObjectLight, TheStrongestLightIsKeptOnlyWithSpecularMapping) {
    // R - distance: 10 - 5 = 5 for the first light, 20 - 2 = 18 for the second, 12 - 1 = 11 for the third.
    for (uint8_t spec : {1, 0}) {
        SCOPED_TRACE(int(spec));
        RenderDetail.specularMapping = spec;
        const int lamp = Lamp(5, {20, 20, 20});
        Light({20, 25, 20}, 10, {1, 0, 0});
        Light({20, 22, 20}, 20, {0, 1, 0});
        Light({21, 20, 20}, 12, {0, 0, 1});
        const EffectInfo &e = *Objects[lamp].effect;
        if (spec) {
            EXPECT_TRUE(e.flags & EF_LIT);
            EXPECT_FLOAT_EQ(e.light_strength, 18);
            EXPECT_FLOAT_EQ(e.light_pos.y, 22);
            EXPECT_FLOAT_EQ(e.light_color[1], 1);
            EXPECT_FLOAT_EQ(e.light_color[2], 0);
        } else {
            EXPECT_FALSE(e.flags & EF_LIT);
            EXPECT_FLOAT_EQ(e.light_strength, -100000);
        }
        lighting_UndoDynamicLight();
        object_Remove(5);
    }
}

TEST_F(ObjectLight, OnlyDefinitionsAskForNoStrongestLight) {
    // Definition 0 asks for none: robots, powerups, clutter and buildings of it obey; a player's id is no
    // definition's.
    Object_info[0].lighting_info.flags = 0x40;
    const struct {
        uint8_t type;
        bool lit;
    } cases[] = {{OBJ_ROBOT, false},
                 {OBJ_POWERUP, false},
                 {OBJ_CLUTTER, false},
                 {OBJ_PLAYER, true},
                 {OBJ_DEBRIS, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        Lamp(5, {20, 20, 20}, c.type);
        Light({20, 22, 20}, 10, {1, 1, 1});
        EXPECT_EQ((Objects[5].effect->flags & EF_LIT) != 0, c.lit);
        lighting_UndoDynamicLight();
        object_Remove(5);
    }
}

TEST_F(ObjectLight, TheSummedLightNeverPassesOne) {
    const int lamp = Lamp(5, {20, 20, 20});
    for (int i = 0; i < 12; i++)
        Light({20, 21, 20}, 10, {0.4f, 1, -0.3f});
    const EffectInfo &e = *Objects[lamp].effect;
    EXPECT_FLOAT_EQ(e.light_sum[0], 1);
    EXPECT_FLOAT_EQ(e.light_sum[1], 1);
    EXPECT_LT(e.light_sum[2], -1) << "darkness has no floor";
    // A powerup without room blending is listed, but sums nothing.
    const int powerup = Lamp(6, {20, 20, 20}, OBJ_POWERUP);
    Objects[powerup].effect->flags = 0;
    Light({20, 21, 20}, 10, {1, 1, 1});
    EXPECT_EQ(Objects[powerup].effect->light_listed, 1);
    EXPECT_EQ(Objects[powerup].effect->light_sum[0], 0);
}

TEST_F(ObjectLight, LightmappedModelsAreLitSubObjectBySubObject) {
    const struct {
        const char *what;
        int chain;
        bool rootDrawn;
        int lit; // the first sub-objects lit, the rest not
    } cases[] = {
        {"a drawn chain of 3", 3, true, 3},
        {"a skipped root leaves every sub-object unlit", 3, false, 0},
        {"sub-objects nested past 28 levels stay unlit", 30, true, 28},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Chain(c.chain, c.rootDrawn);
        // Every sub-object sits at the object's centre: the light 4 units ahead of the faces.
        const int door = Lightmapped(5, {20, 20, 20});
        const uint64_t before = Checksum();
        Light({20, 20, 24}, 10, {1, 1, 1});
        for (int s = 0; s < c.chain; s++) {
            if (s == 0 && !c.rootDrawn) continue;
            EXPECT_EQ(RecordUnchanged(RecordOf(door, s)), s >= c.lit) << "sub-object " << s;
        }
        EXPECT_EQ(changed_lightmap_count, c.lit);
        EXPECT_EQ(lit_object_count, 0) << "a lightmapped object takes no light values";
        if (c.lit > 0) {
            // The light fell at the face's centre: texel (5, 5) of 10 × 10 one-unit texels is brighter than
            // a corner's.
            const uint16_t centre = Texel(RecordOf(door, 0), 5, 5), corner = Texel(RecordOf(door, 0), 0, 0);
            EXPECT_GT((centre >> 10) & 31, (corner >> 10) & 31);
        }
        lighting_UndoDynamicLight();
        EXPECT_EQ(Checksum(), before);
        ExpectAllUndone();
        object_Remove(5);
    }
}

TEST_F(ObjectLight, ObjectsLightInTheirOwnFrame) {
    Chain(1, true);
    const int door = Lightmapped(5, {20, 20, 20});
    // Turned half round: its faces look down -z, and a light in front of them now stands at z < 20.
    mat_FromAngles(&Objects[door].orient, 0, 0x8000, 0);
    const Vector3 toward{0, 0, 1};
    Light({20, 20, 16}, 10, {1, 1, 1}, &toward, 0.2f);
    EXPECT_FALSE(RecordUnchanged(RecordOf(door, 0)));
    lighting_UndoDynamicLight();
    // A spot from behind the faces, pointing away from them, lights nothing.
    const Vector3 away{0, 0, -1};
    Light({20, 20, 24}, 10, {1, 1, 1}, &away, 0.2f);
    EXPECT_TRUE(RecordUnchanged(RecordOf(door, 0)));
}

} // namespace
