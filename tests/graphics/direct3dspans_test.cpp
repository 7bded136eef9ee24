// The Linux Direct3D device's span loops against its plain per-pixel writer: every state combination the
// back end sets, on seeded polygons whose rows give every span length from 1 to 640, over seeded colour and
// depth buffers, must leave the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/direct3d.h"

namespace {

// H is one more than W, so the triangle's lower edge at y = 640 still lies within the surface
// while rows 0 to 639 give the lengths 1 to 640.
constexpr int W = 640, H = 641;

// Apply turns one of these into device states. A zero srcBlend is what switches blending off, so
// destBlend has no effect with it, and texture 0 overrides colorOp.
struct Combination {
    int texture; // 0 none, 1 1-5-5-5, 2 4-4-4-4
    uint32_t colorOp, colorArg1, alphaOp;
    bool alphaTest;
    uint32_t srcBlend, destBlend; // 0: no blending
    uint32_t depth;               // 0 off, 1 tested and written, 2 tested only
};

class D3dSpans : public ::testing::Test {
  protected:
    RecordingD3dDevice Dev;
    D3dSurface *Target = nullptr, *Depth = nullptr, *Tex1555 = nullptr, *Tex4444 = nullptr;
    // The fixed seed makes a failing combination repeat on the next run. Textures, start buffers,
    // per-combination seeds and vertices all draw from this one engine, so an added or moved draw
    // changes the values that follow it.
    std::mt19937 Rng{20260};

    // The descriptor is reused: the depth surface keeps the target's width and height, so one
    // pixel index means the same place in both, which the copies and comparisons in the test rely
    // on.
    void SetUp() override {
        Dev.LogCalls = false;
        D3dSurfaceDesc d;
        d.caps = D3DCAPS_3DDEVICE;
        d.width = W;
        d.height = H;
        d.format = d3d_Format1555();
        Target = Dev.CreateSurface(d);
        d.caps = D3DCAPS_ZBUFFER;
        d.format = d3d_FormatDepth(16);
        Depth = Dev.CreateSurface(d);
        ASSERT_TRUE(Target && Depth);
        Target->AttachDepth(Depth);
        Dev.Target = Target;
        Tex1555 = Texture(d3d_Format1555(), 64, 32);
        Tex4444 = Texture(d3d_Format4444(), 16, 128);
    }

    // Fills every texel with 16 random bits, so the alpha bits of either format vary from texel to
    // texel. The fill treats the surface as w * h contiguous 16-bit values.
    D3dSurface *Texture(const D3dPixelFormat &format, int w, int h) {
        D3dSurfaceDesc d;
        d.caps = D3DCAPS_TEXTURE;
        d.width = w;
        d.height = h;
        d.format = format;
        D3dSurface *s = Dev.CreateSurface(d);
        for (int i = 0; i < w * h; i++)
            s->Pixels()[i] = static_cast<uint16_t>(Rng());
        return s;
    }

    // Every state that varies between combinations is written on each call, even when its feature
    // is off, so nothing is left over from the combination before.
    void Apply(const Combination &c, uint32_t alphaRef, bool fog) {
        Dev.Textures[0] = c.texture == 1 ? Tex1555 : c.texture == 2 ? Tex4444 : nullptr;
        Dev.StageStates[0][D3DTSS_COLOROP] = c.texture ? c.colorOp : D3DTOP_DISABLE;
        Dev.StageStates[0][D3DTSS_COLORARG1] = c.colorArg1;
        Dev.StageStates[0][D3DTSS_ALPHAOP] = c.alphaOp;
        Dev.RenderStates[D3DRS_ALPHATESTENABLE] = c.alphaTest;
        // With GREATER the reference itself fails: a reference of 0 drops only alpha 0, and one of
        // 0x80 drops 0 to 0x80.
        Dev.RenderStates[D3DRS_ALPHAFUNC] = c.alphaTest ? D3DCMP_GREATER : D3DCMP_ALWAYS;
        Dev.RenderStates[D3DRS_ALPHAREF] = alphaRef;
        Dev.RenderStates[D3DRS_ALPHABLENDENABLE] = c.srcBlend != 0;
        Dev.RenderStates[D3DRS_SRCBLEND] = c.srcBlend;
        Dev.RenderStates[D3DRS_DESTBLEND] = c.destBlend;
        // Depth 1 and 2 both test; they differ only in the write flag on the next line.
        Dev.RenderStates[D3DRS_ZENABLE] = c.depth ? D3DZB_USEW : D3DZB_FALSE;
        Dev.RenderStates[D3DRS_ZWRITEENABLE] = c.depth == 1;
        Dev.RenderStates[D3DRS_FOGENABLE] = fog;
    }

    // A seeded vertex colour: white, the extremes, or anything.
    uint32_t Colour(int style) {
        // About a quarter of the colours are forced fully opaque; the rest take any alpha byte, 0
        // and 255 among them.
        uint32_t alpha = (Rng() & 3) == 0 ? 0xFF000000u : static_cast<uint32_t>(Rng() & 0xFF) << 24;
        if (style == 0) return alpha | 0xFFFFFF;
        if (style == 1) return alpha | ((Rng() & 1) ? 0xFFFFFF : 0);
        return alpha | static_cast<uint32_t>(Rng() & 0xFFFFFF);
    }
    float Unit() { return std::uniform_real_distribution<float>(0, 1)(Rng); }

    // A triangle whose row y spans y + 1 pixels, and a quad across the whole width.
    void DrawShapes(int style) {
        // Vertex values are drawn inside braced lists, which C++ evaluates left to right, so a
        // given seed yields the same vertices in both passes.
        D3dVertex tri[3], quad[4];
        const float xs[3] = {0, W, 0}, ys[3] = {0, W, W};
        // The quad runs 5 pixels past the right edge, so its rows have to be cut at W. It covers
        // the rows above y = 9 and is drawn second, so there it meets colour and depth the
        // triangle has already changed.
        const float qx[4] = {0, W + 5.0f, W + 5.0f, 0}, qy[4] = {0, 0, 9, 9};
        // Adding 0.05 keeps the fourth value above zero. The two scaled values run from -2 to just
        // under 2, so negative texture coordinates and ones above 1 both occur.
        for (int i = 0; i < 3; i++)
            tri[i] = D3dVertex{xs[i],
                               ys[i],
                               Unit(),
                               0.05f + Unit(),
                               Colour(style),
                               static_cast<uint32_t>(Rng()),
                               Unit() * 4 - 2,
                               Unit() * 4 - 2,
                               0,
                               0};
        for (int i = 0; i < 4; i++)
            quad[i] = D3dVertex{qx[i],
                                qy[i],
                                Unit(),
                                0.05f + Unit(),
                                Colour(style),
                                static_cast<uint32_t>(Rng()),
                                Unit() * 3,
                                Unit() * 3,
                                0,
                                0};
        Dev.DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TEX1, tri, 3);
        Dev.DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TEX1, quad, 4);
    }
};

TEST_F(D3dSpans, SpanLoopsGiveThePerPixelWritersBytes) {
    std::vector<Combination> all;
    const uint32_t colour[4][2] = {{D3DTOP_MODULATE, D3DTA_TEXTURE},
                                   {D3DTOP_SELECTARG1, D3DTA_TEXTURE},
                                   {D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
                                   {D3DTOP_DISABLE, D3DTA_TEXTURE}};
    const uint32_t alpha[3] = {D3DTOP_DISABLE, D3DTOP_MODULATE, D3DTOP_BLENDTEXTUREALPHA};
    // The back end's blends, and one it never sets.
    const uint32_t blend[5][2] = {{0, 0},
                                  {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                  {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
                                  {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                  {D3DBLEND_ONE, D3DBLEND_SRCALPHA}};
    // With no texture just one operation pair is kept: 2 tests * 5 blends * 3 depth modes = 30.
    // Each texture gives 4 * 3 * 2 * 5 * 3 = 360, so there are 750 in all.
    for (int t = 0; t < 3; t++)
        for (auto &c : colour)
            for (uint32_t a : alpha)
                for (bool test : {false, true})
                    for (auto &b : blend)
                        for (uint32_t depth : {0u, 1u, 2u}) {
                            // Without a texture the stage's operations do not matter.
                            if (t == 0 && (c[0] != D3DTOP_MODULATE || a != D3DTOP_DISABLE)) continue;
                            all.push_back(Combination{t, c[0], c[1], a, test, b[0], b[1], depth});
                        }
    const size_t pixels = static_cast<size_t>(W) * H;
    size_t drawn = 0;
    // The start buffers are filled once and copied back before every pass, so each combination
    // begins from the same noise and not from the previous result.
    std::vector<uint16_t> startColour(pixels), startDepth(pixels), newColour, newDepth;
    for (size_t i = 0; i < pixels; i++) {
        startColour[i] = static_cast<uint16_t>(Rng());
        startDepth[i] = static_cast<uint16_t>(Rng());
    }
    for (size_t k = 0; k < all.size(); k++) {
        const Combination &c = all[k];
        SCOPED_TRACE(testing::Message()
                     << "texture " << c.texture << " colour op " << c.colorOp << " arg " << c.colorArg1
                     << " alpha op " << c.alphaOp << " test " << c.alphaTest << " blend " << c.srcBlend << ","
                     << c.destBlend << " depth " << c.depth);
        // The bits of k spread the remaining settings without multiplying the cases: k = 7 gets a
        // random reference, fog on and colour style 1, while k = 4 gets reference 0, no fog and
        // style 1.
        const uint32_t seed = static_cast<uint32_t>(Rng()),
                       ref = (k & 1) ? static_cast<uint32_t>(Rng() & 0xFF) : 0;
        const int style = static_cast<int>(k % 3);
        for (bool perPixel : {false, true}) {
            std::memcpy(Target->Pixels(), startColour.data(), pixels * 2);
            std::memcpy(Depth->Pixels(), startDepth.data(), pixels * 2);
            // Reseeding inside the loop gives both passes the same vertices. Without it the second
            // pass would draw other shapes and the comparison would mean nothing.
            Rng.seed(seed);
            Apply(c, ref, (k & 2) != 0);
            Dev.PerPixelSpans = perPixel;
            DrawShapes(style);
            // The span result has to be copied out here, because the per-pixel pass overwrites
            // both surfaces. After the loop they hold the per-pixel result.
            if (!perPixel) {
                newColour.assign(Target->Pixels(), Target->Pixels() + pixels);
                newDepth.assign(Depth->Pixels(), Depth->Pixels() + pixels);
            }
        }
        // Whole surfaces are compared, so a span that writes beyond its polygon fails as well as
        // one with a wrong colour.
        ASSERT_EQ(std::memcmp(newColour.data(), Target->Pixels(), pixels * 2), 0);
        ASSERT_EQ(std::memcmp(newDepth.data(), Depth->Pixels(), pixels * 2), 0);
        // Counts the combinations that changed at least one colour pixel. With 750 combinations
        // more than 675 must do so, or the equality above could pass on untouched buffers.
        drawn += std::memcmp(startColour.data(), Target->Pixels(), pixels * 2) != 0;
    }
    // Only a few combinations may test or hide every pixel away.
    EXPECT_GT(drawn, all.size() * 9 / 10);
}

} // namespace
