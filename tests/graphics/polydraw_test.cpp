// Model drawing through a recording back end: which sub-objects and faces are drawn, in what state.
#include "modeldrawfixture.h"
#include "objects/lightmapface.h"
#include "view/render.h"
#include "world/lightmapinfo.h"
#include "graphics/bitmap/lightmap.h"

using namespace h3writers;

namespace {

// The smallest model the tests start from: one sub-object holding one quad. The texture argument
// indexes the model's own textures list, which has a single entry here, so a caller that passes
// anything but 0 must add names to the list.
KofModel OneQuad(int texture = 0) {
    KofModel m;
    m.textures = {"Plain"};
    m.subobjects = {FacingQuad(texture)};
    return m;
}

} // namespace

// The child has a face of its own and still stays undrawn, because its parent has none. Giving the
// parent a quad is the only change between the two draws, so the second one shows that the child
// was fit to be drawn.
TEST_F(ModelDraw, FacelessSubobjectHidesItsChildren) {
    Texture("Plain");
    KofModel m;
    m.textures = {"Plain"};
    KofSubobject empty;
    empty.name = "empty";
    m.subobjects = {empty, FacingQuad(0, 0)};
    DrawUniform(Load(m));
    EXPECT_TRUE(Rec.Polys.empty());
    // The first draw recorded nothing, so the count below belongs to the second draw alone even
    // without a Clear: one polygon for the parent and one for the child.
    m.subobjects[0] = FacingQuad(0);
    DrawUniform(Load(m, "two.kof"));
    EXPECT_EQ(Rec.Polys.size(), 2u);
}

TEST_F(ModelDraw, CustomPartsShowOnlyWithACustomTexture) {
    Texture("Plain");
    int custom = Texture("Pilot logo");
    KofModel m = OneQuad();
    // Child of sub-object 0, set 0.1 nearer the viewer than its parent. The name "$custom" is what
    // makes it a custom part.
    m.subobjects.push_back(FacingQuad(0, 0, "$custom", {0, 0, -0.1f}));
    int model = Load(m);
    DrawUniform(model, 0xFFFFFFFFu, true);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    EXPECT_FLOAT_EQ(Rec.Polys[0].bias, 0);
    Clear();
    ModelDrawEffect e{};
    e.flags = MDE_CUSTOM_TEXTURE;
    e.custom_texture = custom;
    polymodel_SetDrawEffect(&e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    ASSERT_EQ(Rec.Polys.size(), 2u);
    EXPECT_EQ(Rec.Polys[1].handle, GameTextures[custom].image);
    // The custom part is pulled forward by a depth bias while it is drawn. The global bias must be
    // back at 0 afterwards, or whatever is drawn next would inherit it.
    EXPECT_FLOAT_EQ(Rec.Polys[1].bias, -0.5f);
    EXPECT_FLOAT_EQ(RendererDepthBias, 0);
    // The effect's flag matters only with the effect on.
    Clear();
    // The effect record with its custom texture is still set; the only thing that changes is the
    // argument that turns effects off, and the part disappears again.
    DrawUniform(model, 0xFFFFFFFFu, false);
    EXPECT_EQ(Rec.Polys.size(), 1u);
}

// A debris part: sub-object 2 alone, its box centred on the position and not turned by its parents.
TEST_F(ModelDraw, MaskedPartsAreDrawnAloneAndCentred) {
    Texture("Plain");
    KofModel m = OneQuad();
    m.subobjects.push_back(FacingQuad(0, 0, "", {5, 0, 0}));
    KofSubobject part = FacingQuad(0, 1, "", {0, 3, 0});
    for (Vector3 &v : part.verts)
        v.x += 4; // the quad's box centre is (4, 0, 0) in its own frame
    // A turn about z that must not show in the result: the corner check at the end would fail if
    // it were applied.
    part.rotKeys = {{0, {0, 0, 1}, 0x2000}};
    m.subobjects.push_back(part);
    int model = Load(m);
    // Bit n of the mask stands for sub-object n, so 0x4 = 1 << 2 picks the part and leaves out
    // both of its ancestors.
    DrawUniform(model, 0x4, false, false);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    float x = 0, y = 0;
    // Averages the four corners to get the quad's centre. Left at its place in the model and
    // unturned, the part would have its centre at x = 5 + 4 = 9, y = 3, so a mean of 0 proves that
    // both the parents' offsets and the box centre were taken out.
    for (const ViewPoint &p : Rec.Polys[0].points) {
        x += p.x / 4;
        y += p.y / 4;
        EXPECT_NEAR(p.z, 10, 1e-4);
    }
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 0, 1e-4);
    // The corners stay axis-aligned: unrotated.
    EXPECT_NEAR(Rec.Polys[0].points[0].y, Rec.Polys[0].points[1].y, 1e-4);
}

// The state each kind of face is drawn in.
TEST_F(ModelDraw, FaceKindsAndTheirStates) {
    int plain = Texture("Plain");
    Texture("Glass", TF_ALPHA, 0.5f);
    Texture("Glow", TF_SATURATE);
    int team = Texture("MultiColor");
    KofModel m;
    m.textures = {"Plain", "Glass", "Glow", "MultiColor"};
    KofSubobject s = FacingQuad(0);
    // The quads are added as plain, glass, glow, untextured, team colour, deliberately mixing
    // opaque and translucent ones. They must come out as plain, untextured, team colour, glass,
    // glow: each group keeps its own order.
    KofAddQuad(s, {0, 0, 0.5f}, 1, 1, 1);
    KofAddQuad(s, {0, 0, 0.6f}, 1, 1, 2);
    // Texture -1 makes the face untextured; it is then filled with the face's own colour, which
    // the check on its solid colour looks for.
    KofAddQuad(s, {0, 0, 0.7f}, 1, 1, -1);
    s.faces.back().color = 0x204080;
    KofAddQuad(s, {0, 0, 0.8f}, 1, 1, 3);
    m.subobjects = {s};
    int model = Load(m);
    ModelDrawEffect e{};
    e.flags = MDE_TEAM_COLOR;
    e.team_color = 0x10FF20;
    polymodel_SetDrawEffect(&e);
    DrawUniform(model, 0xFFFFFFFFu, true);
    ASSERT_EQ(Rec.Polys.size(), 5u);
    // Opaque faces in order, then the translucent ones.
    const auto &textured = Rec.Polys[0], &untextured = Rec.Polys[1], &teamFace = Rec.Polys[2];
    const auto &glass = Rec.Polys[3], &glow = Rec.Polys[4];
    EXPECT_EQ(textured.handle, GameTextures[plain].image);
    EXPECT_EQ(textured.blend, BLEND_TEX_VERTEX);
    EXPECT_EQ(textured.texmode, TEXMODE_AFFINE);
    EXPECT_EQ(textured.alpha, 255);
    EXPECT_EQ(untextured.handle, 0);
    EXPECT_EQ(untextured.blend, BLEND_CONST_VERTEX);
    EXPECT_EQ(untextured.shade, SHADE_NONE);
    EXPECT_EQ(untextured.texmode, TEXMODE_NONE);
    EXPECT_EQ(untextured.solid, 0x204080u);
    EXPECT_EQ(teamFace.handle, GameTextures[team].image);
    // A face with the MultiColor texture keeps its texture but takes the effect's team colour as
    // its solid colour in place of vertex shading.
    EXPECT_EQ(teamFace.shade, SHADE_SOLID_COLOR);
    EXPECT_EQ(teamFace.solid, 0x10FF20u);
    EXPECT_EQ(glass.blend, BLEND_CONST_VERTEX);
    // The texture's alpha of 0.5 becomes a constant alpha: 0.5 × 255 = 127.5, cut to 127.
    EXPECT_EQ(glass.alpha, 127);
    EXPECT_EQ(glow.blend, BLEND_ADD_CONST_VERTEX);
}

TEST_F(ModelDraw, VertexAndEffectAlpha) {
    Texture("Plain");
    Texture("Half", 0, 0.5f);
    KofModel m = OneQuad();
    m.version = 2300;
    m.subobjects[0].alphas = {0.5f, 0.5f, 0.5f, 0.5f};
    DrawUniform(Load(m));
    ASSERT_EQ(Rec.Polys.size(), 1u);
    // Vertex alphas travel in the points and leave the constant alpha at 255. The blend mode
    // therefore has to be one that uses vertex alpha; with BLEND_CONST_VERTEX missing here, a
    // mix-up with the second half of the test would show.
    EXPECT_EQ(Rec.Polys[0].alpha, 255);
    EXPECT_EQ(Rec.Polys[0].blend, BLEND_TEX_VERTEX);
    EXPECT_FLOAT_EQ(Rec.Polys[0].points[0].a, 0.5f);

    Clear();
    KofModel half = OneQuad();
    half.textures = {"Half"};
    ModelDrawEffect e{};
    e.flags = MDE_ALPHA;
    e.alpha = 0.3f;
    polymodel_SetDrawEffect(&e);
    DrawUniform(Load(half, "half.kof"), 0xFFFFFFFFu, true);
    ASSERT_EQ(Rec.Polys.size(), 1u);
    // The texture's alpha and the effect's alpha multiply: 0.5 × 0.3 × 255 = 38.25, cut to 38.
    EXPECT_EQ(Rec.Polys[0].alpha, 38);
    EXPECT_EQ(Rec.Polys[0].blend, BLEND_CONST_VERTEX);
}

TEST_F(ModelDraw, DirectionalLightAndLightEmittingTextures) {
    Texture("Plain");
    Texture("Lamp", TF_LIGHT);
    KofModel m = OneQuad();
    m.textures = {"Plain", "Lamp"};
    KofAddQuad(m.subobjects[0], {0, 0, 0.5f}, 1, 1, 1);
    // One normal for each vertex: two quads of four corners make 8. They point back at the viewer,
    // against the light.
    m.subobjects[0].normals.assign(8, Vector3{0, 0, -1});
    DrawLit(Load(m));
    ASSERT_EQ(Rec.Polys.size(), 2u);
    // Facing the light: (1 - n · L) / 2 = 1, times the light's colour.
    EXPECT_EQ(Rec.Polys[0].shade, SHADE_VERTEX);
    EXPECT_FLOAT_EQ(Rec.Polys[0].points[0].r, 1);
    EXPECT_FLOAT_EQ(Rec.Polys[0].points[0].g, 0.5f);
    EXPECT_FLOAT_EQ(Rec.Polys[0].points[0].b, 0.25f);
    // The face with the TF_LIGHT texture takes no part in the lighting: it is drawn in solid
    // white, whatever the light's colour and direction.
    EXPECT_EQ(Rec.Polys[1].shade, SHADE_SOLID_COLOR);
    EXPECT_EQ(Rec.Polys[1].solid, 0xFFFFFFu);
}

TEST_F(ModelDraw, EdgeOnFacesOnlyOnHardware) {
    Texture("Plain");
    KofModel m = OneQuad();
    // Two faces whose normals are at right angles to the line of sight.
    KofSubobject &s = m.subobjects[0];
    s.faces.clear();
    // The two normals are opposite, so the faces differ only in which side they show. Both lie
    // exactly on the border between facing the viewer and facing away.
    for (int side : {-1, 1}) {
        KofFace f;
        f.normal = {float(side), 0, 0};
        f.verts = {0, 1, 2};
        f.u = f.v = {0, 0, 0};
        f.texture = 0;
        s.faces.push_back(f);
    }
    // Flattens the vertices into the plane x = 0, which also holds the viewer. Otherwise the line
    // of sight would lean to one side of the faces and one of them would count as front-facing.
    for (Vector3 &v : s.verts)
        v.x = 0;
    int model = Load(m);
    DrawUniform(model);
    EXPECT_EQ(Rec.Polys.size(), 2u);
    Clear();
    RendererHardware = false;
    DrawUniform(model);
    EXPECT_TRUE(Rec.Polys.empty());
}

// The software path sorts a sub-object's faces far to near.
TEST_F(ModelDraw, SoftwareDrawsFarFacesFirst) {
    Texture("Plain");
    KofModel m = OneQuad();
    // The depths are added as 0, 2, 1, which is neither sorted nor reversed. Keeping the file's
    // order or simply walking it backwards would both fail the checks; only a real sort gives 2,
    // 1, 0.
    KofAddQuad(m.subobjects[0], {0, 0, 2}, 1, 1, 0);
    KofAddQuad(m.subobjects[0], {0, 0, 1}, 1, 1, 0);
    RendererHardware = false;
    DrawUniform(Load(m));
    ASSERT_EQ(Rec.Polys.size(), 3u);
    EXPECT_GT(Rec.Polys[0].points[0].z, Rec.Polys[1].points[0].z);
    EXPECT_GT(Rec.Polys[1].points[0].z, Rec.Polys[2].points[0].z);
}

TEST_F(ModelDraw, StateLimitedBackEndsBatchByTextureAndPassLightmaps) {
    int a = Texture("A"), b = Texture("B");
    KofModel m;
    // Model index 0 is B and index 1 is A. A sort on these indices, drawn from the last pair,
    // would put A first; the test wants B first, so the sort has to go by the game's textures. The
    // faces run B, A, B, so batching must also move one of them.
    m.textures = {"B", "A"};
    m.subobjects = {FacingQuad(0)};
    KofAddQuad(m.subobjects[0], {0, 0, 0.5f}, 1, 1, 1);
    KofAddQuad(m.subobjects[0], {0, 0, 0.7f}, 1, 1, 0);
    int model = Load(m);
    lightmap_Init();
    lightmapinfo_Init();
    uint16_t info = lightmapinfo_Alloc(16, 8, 0, true);
    ASSERT_NE(info, LIGHTMAP_INFO_NONE);
    int handle = LightmapInfos[info].lightmap;
    float u[4] = {0, 0.5f, 0.5f, 0}, v[4] = {0, 0, 1, 1};
    ObjectLightmapFace faces[3] = {{info, u, v, 4, {}, {}}, {info, u, v, 4, {}, {}}, {info, u, v, 4, {}, {}}};
    // One pointer for each sub-object and, behind it, one entry for each face. The model has just
    // one sub-object, so the remaining pointers stay null. The entries point at the u and v arrays
    // above, which must live until the last draw.
    ObjectLightmapFace *set[MAX_SUBOBJECTS] = {faces};
    RendererStateLimited = true;
    polymodel_DrawLightmapped(&Ahead, &Identity, model, nullptr, 0, set, 0xFFFFFFFFu, false, true);
    // Three faces in the base pass and the same three again in the lightmap pass.
    ASSERT_EQ(Rec.Polys.size(), 6u);
    // Sorted by texture and drawn from the last pair: texture B's faces before A's.
    int order[3];
    for (int i = 0; i < 3; i++)
        order[i] = Rec.Polys[i].handle;
    EXPECT_EQ(order[0], GameTextures[b].image);
    EXPECT_EQ(order[2], GameTextures[a].image);
    EXPECT_EQ(Rec.Polys[0].second, handle);
    EXPECT_TRUE(Rec.Polys[0].points[0].flags & VP_TEXCOORD2);
    EXPECT_FLOAT_EQ(Rec.Polys[0].points[1].lu, 0.5f);
    // The lightmap pass: one polygon per face, the lightmap as texture, multiplied in.
    for (int i = 3; i < 6; i++) {
        const ModelRecorder::Poly &p = Rec.Polys[i];
        EXPECT_EQ(p.kind, TEXKIND_LIGHTMAP);
        EXPECT_EQ(p.handle, handle);
        EXPECT_EQ(p.blend, BLEND_MULTIPLY);
        EXPECT_EQ(p.shade, SHADE_VERTEX);
        EXPECT_EQ(p.texmode, TEXMODE_PERSPECTIVE);
        EXPECT_FLOAT_EQ(p.points[0].r, 1);
        // Lightmap coordinates are scaled from the used part to the square texture that holds it.
        // With a square of 16, for example, a 16 x 8 lightmap would turn u = 0.5 into 0.5 × 16 /
        // 16 = 0.5 and v = 1 into 1 × 8 / 16 = 0.5. A square size of 0 counts as 1, which avoids
        // dividing by zero.
        float square = Lightmaps[handle].square_size ? Lightmaps[handle].square_size : 1.0f;
        EXPECT_FLOAT_EQ(p.points[1].u, 0.5f * Lightmaps[handle].width / square);
        EXPECT_FLOAT_EQ(p.points[2].v, 1.0f * Lightmaps[handle].height / square);
    }
    ASSERT_NE(Rec.Last("SetTextureWrap"), nullptr);
    // The lightmap pass must leave wrapping and overlay mode at their usual values, since later
    // faces do not expect a lightmap's state.
    EXPECT_EQ(Rec.Last("SetTextureWrap")->args[0], WRAP_REPEAT);
    EXPECT_EQ(RendererOverlayMode, OVERLAY_NONE);
    // With multitexture the lightmaps go on with the faces: no pass of their own.
    Clear();
    RendererMultitexture = true;
    polymodel_DrawLightmapped(&Ahead, &Identity, model, nullptr, 0, set, 0xFFFFFFFFu, false, true);
    EXPECT_EQ(Rec.Polys.size(), 3u);
    EXPECT_EQ(Rec.Polys[0].overlay, OVERLAY_MULTIPLY);
    lightmapinfo_Release(info);
    lightmap_CloseAll();
}

TEST_F(ModelDraw, RenderPairsSortByKey) {
    // Each pair is value first, then key. Ordered by rising key, {2, 9} ends up last. Keys 2 and 2
    // tie, and the test leaves their order open.
    RenderPair pairs[] = {{0, 5}, {1, 2}, {2, 9}, {3, 2}};
    render_SortPairsByKey(pairs, 4);
    EXPECT_EQ(pairs[0].key, 2);
    EXPECT_EQ(pairs[1].key, 2);
    EXPECT_EQ(pairs[3].value, 2);
}

TEST_F(ModelDraw, OffsetStack) {
    Vector3 a{1, 0, 0}, b{0, 2, 0};
    polymodel_PushOffset(&a);
    polymodel_PushOffset(&b);
    // The latest push is the one seen; each pop brings back the offset below it, and with nothing
    // left the offset is zero.
    EXPECT_FLOAT_EQ(polymodel_CurrentOffset().y, 2);
    polymodel_PopOffset();
    EXPECT_FLOAT_EQ(polymodel_CurrentOffset().x, 1);
    polymodel_PopOffset();
    EXPECT_FLOAT_EQ(polymodel_CurrentOffset().x, 0);
    polymodel_PopOffset(); // an empty stack stays empty
    EXPECT_FLOAT_EQ(polymodel_CurrentOffset().x, 0);
}

TEST_F(ModelDraw, NotLoadedModelsDrawNothing) {
    Texture("Plain");
    int model = Load(OneQuad());
    // A model whose new_style is 0 counts as not loaded. The model is loaded properly first, so
    // this field alone is what stops the draw.
    PolyModels[model].new_style = 0;
    DrawUniform(model);
    EXPECT_TRUE(Rec.Polys.empty());
}
