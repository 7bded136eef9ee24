/*
 * Drives the Glide back end through the renderer's calls and checks what reaches a recording
 * device: the names, order and arguments of the Glide calls and the vertices handed over. A test
 * starts the driver, sets state and draws, often clearing the record first so that just the calls
 * of interest remain, then compares it with exact numbers. Both suite names stand for one fixture,
 * one for state setters and one for drawing. Frame statistics describe the frame the latest flip
 * ended, so the tests flip before reading them. View depths are expected as fractions of 3000
 * spread over 65535.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "glidefixture.h"

namespace {

using GlideStates = GlideTest;
using GlideDrawing = GlideTest;

TEST_F(GlideStates, SettersSendOnlyChanges) {
    ASSERT_EQ(Start(), 1);
    renderer_SetConstantAlpha(128);
    // Alpha is the top byte over the starting colour FF80FF: 128 gives 80FF80FF, and the opaque
    // mode then raises that byte to FF.
    EXPECT_EQ(Args("ConstantColorValue"), std::vector<double>{0x80FF80FF});
    renderer_SetBlendMode(BLEND_OPAQUE);
    EXPECT_EQ(Args("ConstantColorValue"), std::vector<double>{0xFFFF80FF});
    EXPECT_EQ(Args("AlphaCombine"), (std::vector<double>{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, 1, 2, 0}));
    EXPECT_EQ(Args("AlphaBlendFunction"), (std::vector<double>{4, 0, 4, 0}));
    Dev.Clear();
    // All three match what the board already has: the opaque mode left alpha at 255, and the
    // colour is still the starting one.
    renderer_SetConstantAlpha(255);
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetSolidColor(0xFF80FF);
    EXPECT_TRUE(Dev.Calls.empty());

    // The alternate value is stored as the plain vertex mode, so setting the plain one next is no
    // change. 7 is no shade mode and leaves the state alone.
    renderer_SetShadeMode(SHADE_VERTEX_ALT);
    EXPECT_EQ(GlideState.shade_mode, SHADE_VERTEX);
    EXPECT_EQ(Dev.Count("ColorCombine"), 1);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetShadeMode(7);
    EXPECT_EQ(Dev.Count("ColorCombine"), 1);
    EXPECT_EQ(GlideState.shade_mode, SHADE_VERTEX);

    // A mode without a row is recorded and sends nothing; going back sends the row again.
    renderer_SetBlendMode(BLEND_CONST);
    // Cleared once the mode is in force, so the record holds just what mode 20 and the return
    // send. Mode 20 has to be stored, or the return would look like no change and send nothing.
    Dev.Clear();
    renderer_SetBlendMode(20);
    EXPECT_TRUE(Dev.Calls.empty());
    EXPECT_EQ(GlideState.blend_mode, 20);
    renderer_SetBlendMode(BLEND_CONST);
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"AlphaCombine", "AlphaBlendFunction"}));

    Dev.Clear();
    // Each setter runs twice with the same value, so a repeat that got through would lengthen the
    // exact list below.
    renderer_EnableDepthTest(false);
    renderer_EnableDepthTest(false);
    renderer_SetDepthWrite(true);
    renderer_SetDepthWrite(true);
    renderer_SetTextureWrap(WRAP_CLAMP_U);
    renderer_SetTextureWrap(WRAP_CLAMP_U);
    renderer_SetTextureFilter(true);
    renderer_SetTextureFilter(true);
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"DepthBufferMode", "DepthMask", "DepthMask",
                                                   "TexClampMode", "TexFilterMode"}));
    // The unit comes first, then clamping in s and in t: clamping u alone gives 1, 0.
    EXPECT_EQ(Args("TexClampMode"), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(Args("TexFilterMode"), (std::vector<double>{0, 1, 1}));

    // Fog: one table per range, its last four entries rising.
    Dev.Clear();
    renderer_SetFogRange(300, 1500);
    renderer_SetFogRange(300, 1500);
    ASSERT_EQ(Dev.Count("FogTable"), 1);
    std::vector<double> table(64, 0);
    table[60] = 32;
    table[61] = 64;
    table[62] = 96;
    table[63] = 128;
    EXPECT_EQ(Args("FogTable"), table);
    // The start is kept as a fraction of the depth range: 300 / 3000 = 0.1.
    EXPECT_FLOAT_EQ(GlideState.fog_start, 0.1f);
    renderer_SetFogColor(0x102030);
    renderer_EnableFog(true);
    // Listed from the second call on, past the table. The colour was set once but goes out twice
    // before the mode.
    EXPECT_EQ(Dev.Ops(1), (std::vector<std::string>{"FogColorValue", "FogColorValue", "FogMode"}));
    EXPECT_EQ(Args("FogMode"), std::vector<double>{GLIDE_FOG_WITH_TABLE});
}

TEST_F(GlideStates, ColourCombineFollowsTexturingAndShading) {
    ASSERT_EQ(Start(), 1);
    struct Case {
        int texture, shade;
        std::vector<double> row; // function, factor, local, other
    };
    const Case cases[] = {
        {TEXMODE_AFFINE, SHADE_NONE, {3, 8, 1, 1}},        {TEXMODE_AFFINE, SHADE_VERTEX, {3, 1, 0, 1}},
        {TEXMODE_AFFINE, SHADE_SOLID_COLOR, {3, 1, 1, 1}}, {TEXMODE_NONE, SHADE_NONE, {1, 0, 1, 2}},
        {TEXMODE_NONE, SHADE_VERTEX, {1, 0, 0, 2}},        {TEXMODE_NONE, SHADE_SOLID_COLOR, {3, 8, 1, 2}},
    };
    for (const Case &c : cases) {
        // Both modes are first moved off the case's values; otherwise a setter could find nothing
        // changed and the row read back would be an older one. The shade mode is set last, so the
        // row checked is the one a shade change sends.
        renderer_SetTextureMode(c.texture == TEXMODE_NONE ? TEXMODE_AFFINE : TEXMODE_NONE);
        renderer_SetShadeMode(c.shade == SHADE_NONE ? SHADE_VERTEX : SHADE_NONE);
        renderer_SetTextureMode(c.texture);
        renderer_SetShadeMode(c.shade);
        std::vector<double> got = Args("ColorCombine");
        // The fifth argument is not part of the rows.
        got.pop_back();
        EXPECT_EQ(got, c.row) << c.texture << " " << c.shade;
    }
    // The untextured solid-colour row as a texture-mode change sends it.
    renderer_SetTextureMode(TEXMODE_AFFINE);
    // The last case left solid-colour shading on. A shade change sent 3, 8, 1, 2 for this state,
    // the constant as the other colour times one; a texture change sends the constant as the local
    // colour. Both give the same colour.
    renderer_SetTextureMode(TEXMODE_NONE);
    EXPECT_EQ(Args("ColorCombine"), (std::vector<double>{1, 0, 1, 2, 0}));
    EXPECT_EQ(GlideState.texturing, 0);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE_ALT);
    EXPECT_EQ(GlideState.texturing, 2);

    // Blend mode 32 colours by the vertices times the texture's alpha.
    renderer_SetBlendMode(BLEND_ADD_TEXMASK);
    EXPECT_EQ(Args("ColorCombine"), (std::vector<double>{3, 4, 1, 0, 0}));
    EXPECT_EQ(Args("AlphaBlendFunction"), (std::vector<double>{1, 4, 4, 0}));
}

TEST_F(GlideDrawing, TexturedVerticesAndDepth) {
    ASSERT_EQ(Start(), 1);
    // The frame starts at 20, 10 so that the vertex positions show whether its corner is added.
    renderer_BeginFrame(20, 10, 620, 470, 0);
    BitmapHandle b = Bitmap(64, 64);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetBlendMode(BLEND_CONST_VERTEX);
    renderer_SetAlphaScale(0.5f);
    // Point 0 lies at depth 10, so the bias takes it to 0.1, below the nearest depth allowed;
    // point 1 at 1000 ends at 990.1 and is not limited.
    renderer_SetDepthBias(-9.9f);
    Quad q(5, 6, 50, 60, 10.0f);
    q.p[0].r = 0.5f;
    q.p[0].a = 0.8f;
    q.p[0].u = 0.25f;
    q.p[1].z = 1000.0f;
    Dev.Clear();
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    const GlideCall *draw = Dev.Last("DrawPolygonVertexList");
    ASSERT_NE(draw, nullptr);
    const GlideVertex &v = draw->vertices[0];
    EXPECT_EQ(v.x, 20 + 5 + GLIDE_SNAP_BIAS);
    EXPECT_EQ(v.y, 10 + 6 + GLIDE_SNAP_BIAS);
    // View z + bias 0.1 is taken as 0.5.
    float oow = 1.0f / (0.5f / 3000.0f * 65535.0f);
    EXPECT_FLOAT_EQ(v.oow, oow);
    EXPECT_FLOAT_EQ(v.ooz, oow);
    EXPECT_FLOAT_EQ(v.tmu[0].oow, oow);
    // Texture coordinates run to 255 across the bitmap although it is 64 texels wide, and are sent
    // already multiplied by 1/w.
    EXPECT_FLOAT_EQ(v.tmu[0].sow, 0.25f * 255 * oow);
    EXPECT_FLOAT_EQ(v.r, 127.5f);
    // Green is 1 in the point but comes out as red's 0.5 * 255: until the light mode is RGB, the
    // red value lights all three channels.
    EXPECT_FLOAT_EQ(v.g, 127.5f);
    EXPECT_FLOAT_EQ(v.a, 0.8f * 0.5f * 255);
    EXPECT_FLOAT_EQ(draw->vertices[1].oow, 1.0f / ((1000.0f - 9.9f) / 3000.0f * 65535.0f));
    // Without vertex alpha in the blend mode only the multiplier counts.
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    q.p[0].g = 0.25f;
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    EXPECT_FLOAT_EQ(Dev.Last("DrawPolygonVertexList")->vertices[0].a, 127.5f);
    EXPECT_FLOAT_EQ(Dev.Last("DrawPolygonVertexList")->vertices[0].g, 63.75f);

    // A bitmap that cannot be bound draws nothing; so does a polygon of more than 100 points.
    renderer_Flip();
    Dev.Clear();
    renderer_DrawPolygon(Bitmap(16, 16), q.list, 4, TEXKIND_BITMAP);
    ViewPoint many[101];
    ViewPoint *list[101];
    for (int i = 0; i < 101; i++) {
        // The points are valid ones repeated, which leaves the count of 101 as the sole reason for
        // refusal.
        many[i] = q.p[i % 4];
        list[i] = &many[i];
    }
    renderer_DrawPolygon(b, list, 101, TEXKIND_BITMAP);
    EXPECT_EQ(Dev.Count("DrawPolygonVertexList"), 0);
    RendererFrameStats stats{};
    renderer_Flip();
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.polygons, 0);
}

TEST_F(GlideDrawing, UntexturedPolygons) {
    ASSERT_EQ(Start(), 1);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0x102030);
    Quad q(0, 0, 10, 10, 300.0f);
    renderer_DrawPolygon(-1, q.list, 4, TEXKIND_BITMAP);
    const GlideVertex &v = Dev.Last("DrawPolygonVertexList")->vertices[2];
    // The points' own colours are all 1 and would give 255, so these values can come only from the
    // solid colour, whose bytes are passed on unscaled.
    EXPECT_EQ(v.r, 0x10);
    EXPECT_EQ(v.g, 0x20);
    EXPECT_EQ(v.b, 0x30);
    EXPECT_FLOAT_EQ(v.oow, 1.0f / (0.1f * 65535.0f));
    // This blend mode draws through the antialiased call instead of the plain one.
    renderer_SetBlendMode(BLEND_VERTEX_ZERO_ALPHA);
    renderer_DrawPolygon(-1, q.list, 4, TEXKIND_BITMAP);
    EXPECT_EQ(Dev.Count("AADrawPolygonVertexList"), 1);

    // The texture mask of mode 32 needs its texture.
    renderer_SetBlendMode(BLEND_ADD_TEXMASK);
    Dev.Clear();
    // Texturing is still off, yet the blend mode makes the draw bind its bitmap: the 16 x 16 one
    // cannot be bound and the polygon is dropped.
    renderer_DrawPolygon(Bitmap(16, 16), q.list, 4, TEXKIND_BITMAP);
    EXPECT_EQ(Dev.Count("DrawPolygonVertexList"), 0);
    renderer_DrawPolygon(Bitmap(32, 32), q.list, 4, TEXKIND_BITMAP);
    EXPECT_EQ(Dev.Count("TexSource"), 1);
    EXPECT_EQ(Dev.Count("DrawPolygonVertexList"), 1);
}

TEST_F(GlideDrawing, LightmapPassOnOneUnit) {
    // Set before the start, so that the back end comes up on a board with one unit and has to draw
    // the lightmap as a second pass.
    Dev.TexelUnits = 1;
    ASSERT_EQ(Start(), 1);
    BitmapHandle b = Bitmap(64, 64);
    LightmapHandle l = Lightmap(32, 32);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetTextureFilter(false);
    renderer_SetSecondTexture(l);
    renderer_SetOverlayMode(OVERLAY_MULTIPLY);
    Quad q(0, 0, 10, 10);
    // Differs from the point's u of 1, so the second pass shows which pair of coordinates it used.
    q.p[1].lu = 0.5f;
    Dev.Clear();
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    auto draws = Dev.All("DrawPolygonVertexList");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_FLOAT_EQ(draws[1]->vertices[1].tmu[0].sow, 0.5f * 255 * draws[0]->vertices[1].oow);
    // Between the two: the lightmap bound, bilinear filtering, clamping, blend mode 16.
    auto ops = Dev.Ops();
    std::vector<std::string> between(std::find(ops.begin(), ops.end(), "DrawPolygonVertexList") + 1,
                                     ops.end());
    EXPECT_EQ(between, (std::vector<std::string>{"TexDownloadMipMap", "TexSource", "TexFilterMode",
                                                 "TexClampMode", "AlphaCombine", "AlphaBlendFunction",
                                                 "DrawPolygonVertexList", "TexFilterMode", "TexClampMode",
                                                 "AlphaCombine", "AlphaBlendFunction"}));
    EXPECT_EQ(Dev.All("TexFilterMode")[0]->args, (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(Dev.All("TexClampMode")[0]->args, (std::vector<double>{0, 1, 1}));
    // Destination colour times source, plus zero: the pass multiplies the picture already drawn by
    // the lightmap.
    EXPECT_EQ(Dev.All("AlphaBlendFunction")[0]->args, (std::vector<double>{2, 0, 4, 0}));
    // The last calls put back the filtering, wrapping and blend mode set before the draw; without
    // them the next polygon would inherit the pass's states.
    EXPECT_EQ(Args("TexFilterMode"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(Args("TexClampMode"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(GlideState.blend_mode, BLEND_CONST);
    EXPECT_EQ(Bitmaps[b].hw_slot, 0);
    renderer_Flip();
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    // Each pass counts as a polygon of its own, so one quad gives 2 polygons and 8 vertices.
    EXPECT_EQ(stats.polygons, 2);
    EXPECT_EQ(stats.vertices, 8);

    // A terrain lightmap under clamped textures wraps for the pass.
    Lightmaps[l].flags |= LIGHTMAP_TERRAIN;
    renderer_SetTextureWrap(WRAP_CLAMP);
    Dev.Clear();
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    auto clamps = Dev.All("TexClampMode");
    ASSERT_EQ(clamps.size(), 2u);
    EXPECT_EQ(clamps[0]->args, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(clamps[1]->args, (std::vector<double>{0, 1, 1}));
}

TEST_F(GlideDrawing, LightmapInOnePassOnTwoUnits) {
    ASSERT_EQ(Start(), 1);
    BitmapHandle b = Bitmap(64, 64);
    LightmapHandle l = Lightmap(32, 32);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetSecondTexture(l);
    renderer_SetOverlayMode(OVERLAY_ADD);
    Quad q(0, 0, 10, 10);
    q.p[2].lv = 0.75f;
    Dev.Clear();
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    auto draws = Dev.All("DrawPolygonVertexList");
    ASSERT_EQ(draws.size(), 1u);
    const GlideVertex &v = draws[0]->vertices[2];
    // The lightmap's coordinates travel in the second unit's slot of the same vertex, so no second
    // draw is needed.
    EXPECT_FLOAT_EQ(v.tmu[1].tow, 0.75f * 255 * v.oow);
    EXPECT_FLOAT_EQ(v.tmu[1].oow, v.oow);
    auto combines = Dev.All("TexCombine");
    ASSERT_EQ(combines.size(), 2u);
    // Unit 0 adds unit 1's texel to its own (4 with factor 8), while unit 1 passes its texel
    // through unchanged (1 with factor 0).
    EXPECT_EQ(combines[0]->args, (std::vector<double>{0, 4, 8, 4, 8, 0, 0}));
    EXPECT_EQ(combines[1]->args, (std::vector<double>{1, 1, 0, 1, 0, 0, 0}));
    // Drawn in blend mode 1, then mode 0 is back.
    EXPECT_EQ(Dev.All("AlphaCombine")[0]->args, (std::vector<double>{1, 8, 1, 2, 0}));
    EXPECT_EQ(GlideState.blend_mode, BLEND_OPAQUE);
    EXPECT_EQ(Dev.All("TexSource")[1]->args[0], 1);
    renderer_Flip();
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.polygons, 1);

    // Without an overlay the second unit adds nothing; the combine is sent once.
    renderer_SetOverlayMode(OVERLAY_NONE);
    // Clearing after the overlay is set shows that the draw sends the combine, not the setter: one
    // call per unit for the first quad, none for the second.
    Dev.Clear();
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    ASSERT_EQ(Dev.Count("TexCombine"), 2);
    EXPECT_EQ(Args("TexCombine"), (std::vector<double>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Dev.Count("DrawPolygonVertexList"), 2);
}

TEST_F(GlideDrawing, LinesInSpaceStayInTheWindow) {
    ASSERT_EQ(Start(), 1);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_VERTEX);
    ViewPoint a{}, b{};
    a.sx = 700;
    a.sy = 10;
    a.z = 6000;
    a.a = 0.5f;
    b.sx = -3;
    b.sy = 500;
    b.z = 1500;
    b.r = 1;
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_DrawLine3D(&a, &b);
    // The limits of 0 to 639 and 0 to 479 are written back into the caller's own points, so a
    // caller must expect its points to change.
    EXPECT_EQ(a.sx, 639);
    EXPECT_EQ(b.sx, 0);
    EXPECT_EQ(b.sy, 479);
    const GlideCall *line = Dev.Last("DrawLine");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->vertices[0].x, 639 + GLIDE_SNAP_BIAS);
    // Depth 6000 lies past the range and is held at its far end, 65535; 1500 falls halfway.
    EXPECT_FLOAT_EQ(line->vertices[0].oow, 1.0f / 65535.0f);
    EXPECT_FLOAT_EQ(line->vertices[1].oow, 1.0f / (0.5f * 65535.0f));
    EXPECT_FLOAT_EQ(line->vertices[0].a, 127.5f);
    // Only red is set in the second point, and it lights green as well.
    EXPECT_FLOAT_EQ(line->vertices[1].g, 255);
    renderer_Flip();
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    // Lines leave the polygon count alone.
    EXPECT_EQ(stats.polygons, 0);
}

} // namespace
