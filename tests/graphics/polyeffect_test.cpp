// Model draw effects through a recording back end: glows, thruster trails, fog and specular passes, bump
// coordinates, and the effect stacks.
#include <random>

#include "content/models.h"
#include "modeldrawfixture.h"
#include "objects/fireball.h"
#include "world/lighting.h"

using namespace h3writers;

// Adds to the model fixture a glow image that can be found by name, and helpers that measure
// recorded polygons on the screen. The base SetUp has to run first, since the image is created on
// top of what it prepares.
class ModelEffects : public ModelDraw {
  protected:
    BitmapHandle glowImage = -1;
    void SetUp() override {
        ModelDraw::SetUp();
        // The glow image, 32 x 16.
        glowImage = bitmap_Create(32, 16, 0);
        // The name goes in before the bitmap enters the name hash, because the hash works from the
        // name. The glow code finds the image this way, as the first check of the glow test
        // confirms.
        std::snprintf(Bitmaps[glowImage].name, sizeof Bitmaps[glowImage].name, "thrustball.kgf");
        bitmap_AddToNameHash(glowImage);
    }
    // Takes its record by value, so later edits to a test's own record do not reach the effect: a
    // test has to call this again after each change.
    void Effect(ModelDrawEffect e) { polymodel_SetDrawEffect(&e); }
    // The screen size of a recorded polygon.
    static float Width(const ModelRecorder::Poly &p) {
        float lo = p.points[0].sx, hi = lo;
        for (const ViewPoint &v : p.points) {
            lo = std::min(lo, v.sx);
            hi = std::max(hi, v.sx);
        }
        return hi - lo;
    }
    static float Height(const ModelRecorder::Poly &p) {
        float lo = p.points[0].sy, hi = lo;
        for (const ViewPoint &v : p.points) {
            lo = std::min(lo, v.sy);
            hi = std::max(hi, v.sy);
        }
        return hi - lo;
    }
};

TEST_F(ModelEffects, GlowIsABillboardOfItsSizeAtDepthBias) {
    ASSERT_EQ(fireball_GlowImage(), glowImage);
    Vector3 at{0, 0, 20};
    // The billboard a glow of size 2 must be: half width 2, half height 2 × 16 / 32.
    xform_DrawBillboard(&at, 2, 1, glowImage, 0xFF8000);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    ModelRecorder::Poly want = Rec.Polys[0];
    Clear();
    // Colour 1, 0.5, 0 and size 2 match the billboard drawn above by hand, which serves as the
    // yardstick for the screen size.
    polymodel_DrawGlow(&at, 1, 0.5f, 0, &at, 2);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    const ModelRecorder::Poly &glow = Rec.Polys[0];
    EXPECT_FLOAT_EQ(Width(glow), Width(want));
    EXPECT_FLOAT_EQ(Height(glow), Height(want));
    // The bias equals the glow's size, negated: size 2 gives -2 here, and the trail of size 1
    // below gives -1.
    EXPECT_FLOAT_EQ(glow.bias, -2);
    EXPECT_EQ(glow.blend, BLEND_ADD_CONST_TEX);
    // 0.8 × 255 = 204.
    EXPECT_EQ(glow.alpha, 204);
    // A glow is added light, so it must not write depth; otherwise it would hide translucent
    // things drawn behind it later.
    EXPECT_FALSE(glow.depthWrite);
    EXPECT_FLOAT_EQ(RendererDepthBias, 0);
    // Software back ends draw no glows.
    Clear();
    RendererHardware = false;
    polymodel_DrawGlow(&at, 1, 1, 1, &at, 2);
    EXPECT_TRUE(Rec.Polys.empty());
}

TEST_F(ModelEffects, ThrusterTrailsShrinkAlongTheirLength) {
    Vector3 at{0, 0, 20}, back{0, 0, 1};
    // Same trail as the next one but with a length of only 0.05, too short for a single glow.
    polymodel_DrawThrusterTrail(&at, 1, 1, 1, &back, 1, 0.05f);
    EXPECT_TRUE(Rec.Polys.empty());
    polymodel_DrawThrusterTrail(&at, 1, 1, 1, &back, 1, 50);
    EXPECT_GT(Rec.Polys.size(), 10u);
    EXPECT_LE(Rec.Polys.size(), 100u);
    // Trail glows are fainter than a plain glow's 204: 0.3 × 255 = 76.5, cut to 76.
    EXPECT_EQ(Rec.Polys[0].alpha, 76);
    // Drawn from the far, small end to the near, large one.
    EXPECT_LT(Width(Rec.Polys.front()), Width(Rec.Polys.back()));
    EXPECT_FLOAT_EQ(Rec.Polys.back().bias, -1);
    // A trail whose size shrinks to 0.05 first ends there.
    Clear();
    polymodel_DrawThrusterTrail(&at, 1, 1, 1, &back, 0.1f, 50);
    EXPECT_LE(Rec.Polys.size(), 75u);
}

TEST_F(ModelEffects, PlainGlowsGoWithFlag4000TrailsStay) {
    Texture("Plain");
    KofModel m;
    m.textures = {"Plain"};
    // The second sub-object's name makes it a glow. Its own quad is not drawn: the second recorded
    // polygon carries the glow image instead.
    m.subobjects = {FacingQuad(0), FacingQuad(0, 0, "$glow=1, 0.5, 0.25, 2", {0, 0, -1})};
    int model = Load(m);
    DrawUniform(model, 0xFFFFFFFFu, true);
    ASSERT_EQ(Rec.Polys.size(), 2u);
    EXPECT_EQ(Rec.Polys[1].handle, glowImage);
    Clear();
    ModelDrawEffect e{};
    e.flags = MDE_NO_GLOWS;
    Effect(e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    EXPECT_EQ(Rec.Polys.size(), 1u);
    Clear();
    // The flag that drops plain glows is still set, but with a thruster in the effect the same
    // sub-object draws a trail, which the flag leaves alone.
    e.flags = MDE_NO_GLOWS | MDE_THRUSTER;
    e.thruster_length = 2;
    e.thruster_size = 1;
    Effect(e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    EXPECT_GT(Rec.Polys.size(), 1u);
}

TEST_F(ModelEffects, FogAlphaFromTheDepthInsideTheFog) {
    Texture("Plain");
    int model = Load([] {
        KofModel m;
        m.textures = {"Plain"};
        m.subobjects = {FacingQuad(0)};
        return m;
    }());
    ModelDrawEffect e{};
    e.flags = MDE_FOG;
    // Fog alpha is the depth travelled inside the fog divided by this value.
    e.fog_depth = 40;
    e.viewer_in_fog = 1;
    e.fog_color[0] = 1;
    Effect(e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    // The face itself, then the same face again as a fog layer over it, blended by the alpha in
    // its points.
    ASSERT_EQ(Rec.Polys.size(), 2u);
    const ModelRecorder::Poly &fog = Rec.Polys[1];
    EXPECT_EQ(fog.blend, BLEND_VERTEX);
    // Only the first fog component is set, and it lands in the red byte.
    EXPECT_EQ(fog.solid, 0xFF0000u);
    EXPECT_FALSE(fog.depthWrite);
    for (const ViewPoint &p : fog.points)
        EXPECT_NEAR(p.a, 10.0f / 40, 1e-5);
    // The fog begins at a plane 4 ahead of the viewer: only the 6 beyond it count.
    Clear();
    e.viewer_in_fog = 0;
    // The plane faces the viewer and lies at z = 4, while the model is at z = 10. The distance
    // beyond the plane is 10 - 4 = 6, so the alpha falls from 0.25 to 6 / 40 = 0.15.
    e.fog_normal = {0, 0, -1};
    e.fog_point = {0, 0, 4};
    Effect(e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    ASSERT_EQ(Rec.Polys.size(), 2u);
    for (const ViewPoint &p : Rec.Polys[1].points)
        EXPECT_NEAR(p.a, 6.0f / 40, 1e-4);
}

TEST_F(ModelEffects, SpecularOnShinyTexturesOnlyWithoutFlag200) {
    lighting_Init();
    Texture("Dull");
    // Flag 0x08 is what MDE_SPECULAR_SHINY looks for; the Dull texture lacks it and gets no
    // highlight.
    Texture("Shiny", 0x08);
    KofModel m;
    m.textures = {"Dull", "Shiny"};
    m.subobjects = {FacingQuad(0)};
    KofAddQuad(m.subobjects[0], {0, 0, 0.5f}, 1, 1, 1);
    int model = Load(m);
    ModelDrawEffect e{};
    e.flags = MDE_SPECULAR_SHINY;
    e.spec_color[1] = 1;
    e.spec_intensity = 1;
    e.spec_point = {0, 0, 0}; // at the viewer: the highlight looks straight back
    Effect(e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    // Two base faces and one highlight, for the shiny face only.
    ASSERT_EQ(Rec.Polys.size(), 3u);
    const ModelRecorder::Poly &spec = Rec.Polys[2];
    EXPECT_EQ(spec.blend, BLEND_ADD_VERTEX);
    EXPECT_EQ(spec.solid, 0x00FF00u);
    // The strength of the highlight travels in each point's alpha, and its colour in the solid
    // colour.
    EXPECT_GT(spec.points[0].a, 0.5f);
    Clear();
    e.flags = MDE_SPECULAR;
    Effect(e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    // MDE_SPECULAR does not ask for a shiny texture, so both faces get a highlight: 2 + 2
    // polygons.
    EXPECT_EQ(Rec.Polys.size(), 4u);
}

TEST_F(ModelEffects, BumpCoordinatesOnlyWithTheEffectOn) {
    int t = Texture("Rough");
    GameTextures[t].bumpmap = 3;
    KofModel m;
    m.textures = {"Rough"};
    m.subobjects = {FacingQuad(0)};
    int model = Load(m);
    ModelDrawEffect e{};
    e.flags = MDE_BUMP;
    e.bump_point = {0, 0, 0};
    Effect(e);
    // The effect record with MDE_BUMP is already set, so the draw with effects off shows that the
    // record alone does not add bump coordinates.
    DrawLit(model, false);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    EXPECT_FALSE(Rec.Polys[0].points[0].flags & VP_TEXCOORD2);
    Clear();
    DrawLit(model, true);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    EXPECT_TRUE(Rec.Polys[0].points[0].flags & VP_TEXCOORD2);
    // The light at the viewer reflects almost straight back: c = 98 / 102 (with the fast square roots a few
    // percent off), coordinates half of it.
    EXPECT_NEAR(Rec.Polys[0].points[0].lu, 0.5f * 98 / 102, 0.06f);
    // GameTextures is global and outlives the test, so the bump map is taken off again.
    GameTextures[t].bumpmap = -1;
}

// The light direction and the effect points come back to the model's values after each sub-object.
TEST_F(ModelEffects, EffectFramesRestoreWhatTheyMoved) {
    ModelLightKind = MODEL_LIGHT_DIRECTIONAL;
    ModelEffectOn = true;
    ModelDrawEffect e{};
    e.flags = MDE_FOG | MDE_SPECULAR | MDE_BUMP;
    e.fog_point = {1, 2, 3};
    e.spec_point = {4, 5, 6};
    e.bump_point = {7, 8, 9};
    e.fog_normal = {0, 0, 1};
    Effect(e);
    // Copies the record's points and normal into the working globals that entering a frame then
    // moves.
    polymodel_LoadEffectPoints();
    ModelLightDirection = {0, 0, 1};
    Matrix3 turn{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    Vector3 at{1, 1, 1};
    polymodel_EnterEffectFrame(&at, &turn);
    // A direction is turned but not shifted by the frame's position: (0, 0, 1) against the
    // matrix's first row (0, 0, -1) gives x = -1.
    EXPECT_FLOAT_EQ(ModelLightDirection.x, -1);
    EXPECT_FLOAT_EQ(ModelSpecularPoint.x, -5); // (3, 4, 5) in the turned frame
    // The point is first made relative to the frame, (4, 5, 6) - (1, 1, 1) = (3, 4, 5), then
    // turned row by row: x = -5, y = 4, z = 3.
    EXPECT_FLOAT_EQ(ModelSpecularPoint.z, 3);
    // A second, nested frame makes sure that leaving brings back the values of the frame outside
    // it, not just one saved copy. Enters and leaves must pair up.
    polymodel_EnterEffectFrame(&at, &turn);
    polymodel_LeaveEffectFrame();
    polymodel_LeaveEffectFrame();
    EXPECT_FLOAT_EQ(ModelLightDirection.z, 1);
    EXPECT_FLOAT_EQ(ModelFogPoint.y, 2);
    EXPECT_FLOAT_EQ(ModelBumpPoint.x, 7);
    EXPECT_FLOAT_EQ(ModelFogNormal.z, 1);
    ModelEffectOn = false;
}

// Random effect records, masks, light kinds and animation values over the sample models: every draw stays
// inside its arrays (run under ASan) and leaves the effect and instance stacks empty.
TEST_F(ModelEffects, RandomEffectsOverTheSampleModelsKeepTheStacksBalanced) {
    // Registers textures under names for the sample models to use, so that they are drawn with
    // real slots.
    for (const char *name :
         {"Metal floor", "Light panel", "LightFlare", "Ceiling panel", "Stone wall", "Crate side"})
        Texture(name, 0x08 | 0x80000000u);
    // Gives one texture a bump map, so that random MDE_BUMP flags have something to work on.
    GameTextures[1].bumpmap = 2;
    std::vector<int> slots = {Load(h3content::content_ShipModelDesc(), "pyrogl.kof"),
                              Load(h3content::content_RobotModelDesc(), "sentry.kof"),
                              Load(h3content::content_PowerupModelDesc(), "orb.kof"),
                              Load(h3content::content_DoorModelDesc(), "door01.kof"),
                              Load(h3content::content_MarkerModelDesc(), "marker.kof"),
                              Load(h3content::content_CrateModelDesc(), "crate.kof"),
                              Load(h3content::content_LaserBoltModelDesc(), "laserbolt.kof")};
    // The fixed seed gives the same sequence of random numbers on each run.
    std::mt19937 rng(1226);
    // Spreads 0 to 20000 evenly over -range to +range: 0 gives -range, 10000 gives 0 and 20000
    // gives +range.
    auto real = [&](float range) { return (static_cast<float>(rng() % 20001) / 10000.0f - 1) * range; };
    for (int i = 0; i < 400; i++) {
        ModelDrawEffect e{};
        e.flags = static_cast<int32_t>(rng());
        e.alpha = real(2);
        e.jitter = real(3);
        for (int k = 0; k < 3; k++) {
            e.color_scale[k] = real(4);
            e.fog_color[k] = real(2);
            e.spec_color[k] = real(2);
            e.glow_color[k] = real(2);
        }
        // Runs from -100 to 3899, so negative texture numbers are tried as well as large ones.
        e.custom_texture = static_cast<int32_t>(rng() % 4000) - 100;
        e.team_color = rng();
        e.spec_point = {real(100), real(100), real(100)};
        e.spec_intensity = real(5);
        e.bump_point = {real(100), real(100), real(100)};
        // About one record in four gets a fog depth of exactly 0, the case where dividing by the
        // depth would go wrong.
        e.fog_depth = rng() % 4 ? real(100) : 0;
        e.fog_normal = {real(1), real(1), real(1)};
        e.fog_point = {real(50), real(50), real(50)};
        e.viewer_in_fog = static_cast<int32_t>(rng() % 3);
        e.thruster_length = real(200);
        e.thruster_size = real(5);
        polymodel_SetDrawEffect(&e);
        float values[MAX_SUBOBJECTS];
        // Roughly one animation value in eight is not a number, which the draw must survive
        // without using it as an index.
        for (float &v : values)
            v = rng() % 8 ? real(3) : NAN;
        uint32_t mask = rng() % 3 ? rng() : 0xFFFFFFFFu;
        bool effectOn = rng() % 4 != 0, whole = rng() % 2;
        RendererHardware = rng() % 2;
        RendererStateLimited = rng() % 2;
        RendererMultitexture = rng() % 2;
        RendererNoLightmaps = rng() % 2;
        GameClock = real(1000);
        int model = slots[rng() % slots.size()];
        // Depth 5 ± 4 keeps the model's origin between 1 and 9 ahead, near enough for large models
        // to reach past the viewer.
        Vector3 at{real(5), real(5), 5 + real(4)}, light{real(1), real(1), real(1)};
        Matrix3 orient;
        mat_FromAngles(&orient, static_cast<Angle16>(rng()), static_cast<Angle16>(rng()),
                       static_cast<Angle16>(rng()));
        switch (rng() % 3) {
        case 0:
            polymodel_DrawUniformLit(&at, &orient, model, values, 0, 1, 1, 1, mask, effectOn, whole);
            break;
        case 1:
            polymodel_DrawDirectionalLit(&at, &orient, model, values, 0, &light, real(2), real(2), real(2),
                                         mask, effectOn, whole);
            break;
        default:
            // The lightmapped path is run without any lightmap set, so it has to cope with a null
            // pointer.
            polymodel_DrawLightmapped(&at, &orient, model, values, 0, nullptr, mask, effectOn, whole);
            break;
        }
        // Checked after each draw, so a push without its pop stops the test at the first record
        // that causes it.
        ASSERT_EQ(polymodel_EffectDepth(), 0);
        ASSERT_EQ(xform_InstanceDepth(), 0);
        ASSERT_FLOAT_EQ(polymodel_CurrentOffset().x, 0);
        // Empties the recording, which would otherwise grow over all 400 draws.
        Clear();
    }
}
