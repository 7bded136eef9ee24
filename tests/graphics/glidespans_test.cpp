// The Linux Glide board's span loops against its plain per-pixel path: every colour combine, alpha combine
// with its blend function and texture combine the back end sends, with seeded alpha tests, depth modes,
// texture formats, clamping and clip windows, on seeded spans of every length from 1 to 640 over seeded
// colour and depth buffers, must leave the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/glidelinux.h"

namespace {

struct Row {
    int function, factor, local, other;
};

// The colour combines of the back end's texture and shade modes.
const Row ColourRows[] = {
    {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE},
    {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_TEXTURE},
    {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE},
    {GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT},
    {GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_CONSTANT},
    {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT},
    {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_TEXTURE_ALPHA, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_ITERATED},
};

// The alpha combines of the blend modes, each with its blend function.
struct Blend {
    Row alpha;
    int src, dst;
};
constexpr int Normal[2] = {GLIDE_BLEND_SRC_ALPHA, GLIDE_BLEND_ONE_MINUS_SRC_ALPHA},
              Additive[2] = {GLIDE_BLEND_SRC_ALPHA, GLIDE_BLEND_ONE},
              Multiply[2] = {GLIDE_BLEND_DST_COLOR, GLIDE_BLEND_ZERO};
const Blend Blends[] = {
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT},
     GLIDE_BLEND_ONE,
     GLIDE_BLEND_ZERO},
    {{GLIDE_FN_LOCAL, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT}, Normal[0], Normal[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE},
     Normal[0],
     Normal[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_TEXTURE_ALPHA, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT},
     Normal[0],
     Normal[1]},
    {{GLIDE_FN_LOCAL, GLIDE_FACTOR_ONE, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_CONSTANT}, Normal[0], Normal[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_ITERATED},
     Normal[0],
     Normal[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_TEXTURE},
     Normal[0],
     Normal[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE},
     Multiply[0],
     Multiply[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_TEXTURE_ALPHA, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT},
     Additive[0],
     Additive[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT},
     Multiply[0],
     Multiply[1]},
    {{GLIDE_FN_LOCAL, GLIDE_FACTOR_ONE, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_CONSTANT},
     Additive[0],
     Additive[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_ITERATED},
     Additive[0],
     Additive[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_TEXTURE_ALPHA, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_ITERATED},
     Additive[0],
     Additive[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_TEXTURE},
     Multiply[0],
     Multiply[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_ITERATED},
     Additive[0],
     Additive[1]},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE},
     Additive[0],
     Additive[1]},
};

// The texture combines of the overlay modes: unit 0's and unit 1's colour and alpha functions and factors.
struct TexCombine {
    int unit0[4], unit1[4];
};
const TexCombine TexCombines[] = {
    {{GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO},
     {GLIDE_FN_ZERO, GLIDE_FACTOR_ZERO, GLIDE_FN_ZERO, GLIDE_FACTOR_ZERO}},
    {{GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL},
     {GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO}},
    {{GLIDE_FN_SCALE_OTHER_ADD_LOCAL, GLIDE_FACTOR_ONE, GLIDE_FN_SCALE_OTHER_ADD_LOCAL, GLIDE_FACTOR_ONE},
     {GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO}},
};

constexpr int W = 1024, H = 768, Rows = 48;

class GlideSpans : public ::testing::Test {
  protected:
    GlideLinuxDevice &Board = *static_cast<GlideLinuxDevice *>(plat_GlideLinuxDevice());
    std::mt19937 Rng{1999};

    void SetUp() override {
        Board.GlideInit();
        ASSERT_TRUE(Board.WinOpen(0, GLIDE_RES_1024x768, 0, 0, 0, 2, 1));
        // The whole chain the download reads, 256 x 256 down to 1 x 1; the smaller levels are left black.
        std::vector<uint16_t> texels(87381);
        for (size_t i = 0; i < 256 * 256; i++)
            texels[i] = static_cast<uint16_t>(Rng());
        for (int tmu = 0; tmu < 2; tmu++) {
            GlideTexInfo info{8, 0, 0, GLIDE_TEXFMT_1555, texels.data()};
            Board.TexDownloadMipMap(tmu, 0, 0, &info);
            // A level that runs past the end of the unit's memory.
            Board.TexDownloadMipMapLevelPartial(tmu, GlideLinuxDevice::MemoryBytes[tmu] - 2048, 2, 2, 0,
                                                GLIDE_TEXFMT_1555, 0, texels.data(), 0, 15);
        }
    }
    void TearDown() override {
        Board.PerPixelSpans = false;
        Board.AnyLanes = false;
        Board.GlideShutdown();
    }
    float Between(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(Rng); }
    int Pick(int n) { return static_cast<int>(Rng() % static_cast<unsigned>(n)); }

    // The seeded states that are not the case's own.
    void SeededStates() {
        static const int tests[3] = {-1, GLIDE_CMP_GREATER, GLIDE_CMP_LEQUAL};
        Board.AlphaTestFunction(tests[Pick(3)]);
        Board.AlphaTestReferenceValue(static_cast<uint8_t>(Pick(4) == 0 ? 0 : Rng()));
        int depth = Pick(4);
        Board.DepthBufferMode(depth ? GLIDE_DEPTH_WBUFFER : GLIDE_DEPTH_DISABLE);
        Board.DepthBufferFunction(depth == 3 ? GLIDE_CMP_GREATER : GLIDE_CMP_LEQUAL);
        Board.DepthMask(depth != 2);
        Board.ColorMask(Pick(8) != 0, false);
        Board.FogMode(Pick(2) ? GLIDE_FOG_WITH_TABLE : GLIDE_FOG_DISABLE);
        // An opaque constant alpha often, as the back end's blend modes set it.
        Board.ConstantColorValue(static_cast<uint32_t>(Rng()) | (Pick(3) ? 0 : 0xFF000000u));
        for (int tmu = 0; tmu < 2; tmu++) {
            int lod = Pick(6);
            bool pastTheEnd = Pick(6) == 0;
            GlideTexInfo info{lod, lod, 0, Pick(3) ? GLIDE_TEXFMT_1555 : GLIDE_TEXFMT_4444, nullptr};
            Board.TexSource(tmu, pastTheEnd ? GlideLinuxDevice::MemoryBytes[tmu] - 2048 : 0, 0, &info);
            Board.TexClampMode(tmu, Pick(2), Pick(2));
        }
        if (Pick(4) == 0)
            Board.ClipWindow(Pick(200), Pick(10), W - Pick(400), H - Pick(10));
        else
            Board.ClipWindow(0, 0, W, H);
    }

    GlideVertex Vertex(float x, float y) {
        GlideVertex v{};
        v.x = x;
        v.y = y;
        bool outside = Pick(8) == 0;
        v.r = outside ? Between(-20, 300) : Between(0, 255);
        v.g = Between(0, 255);
        v.b = Pick(4) ? Between(0, 255) : 255;
        v.a = Pick(4) ? Between(0, 255) : 255;
        v.oow = Pick(16) ? Between(1.0f / 65535, 0.05f) : Between(-0.001f, 0.001f);
        for (auto &t : v.tmu) {
            t.oow = Pick(16) ? Between(0.001f, 1) : 0;
            t.sow = Between(-300, 600) * t.oow;
            t.tow = Between(-300, 600) * t.oow;
        }
        return v;
    }

    // One-row quads, their span lengths `first` onwards in turn, and a quad across the whole width.
    void DrawSpans(int first) {
        for (int i = 0; i < Rows; i++) {
            int length = (first + i) % 640 + 1;
            float x0 = static_cast<float>(Pick(8)), y = static_cast<float>(i * 2 + 1);
            float x1 = x0 + static_cast<float>(length - 1);
            GlideVertex quad[4] = {Vertex(x0, y), Vertex(x1, y), Vertex(x1, y + 1), Vertex(x0, y + 1)};
            Board.DrawPolygonVertexList(4, quad);
        }
        GlideVertex wide[4] = {Vertex(-5, 100), Vertex(W + 5, 100), Vertex(W + 5, 106), Vertex(-5, 104)};
        Board.DrawPolygonVertexList(4, wide);
    }
};

TEST_F(GlideSpans, SpanLoopsGiveThePerPixelPathsBytes) {
    const size_t pixels = static_cast<size_t>(W) * H;
    std::vector<uint16_t> colour(pixels), depth(pixels), newColour, newDepth;
    for (size_t i = 0; i < pixels; i++) {
        colour[i] = static_cast<uint16_t>(Rng());
        depth[i] = static_cast<uint16_t>(Rng());
    }
    int first = 0, drawn = 0, cases = 0;
    for (const Row &c : ColourRows)
        for (const Blend &b : Blends)
            for (const TexCombine &t : TexCombines) {
                SCOPED_TRACE(testing::Message() << "case " << cases);
                Board.ColorCombine(c.function, c.factor, c.local, c.other, false);
                Board.AlphaCombine(b.alpha.function, b.alpha.factor, b.alpha.local, b.alpha.other, false);
                Board.AlphaBlendFunction(b.src, b.dst, GLIDE_BLEND_ONE, GLIDE_BLEND_ZERO);
                for (int tmu = 0; tmu < 2; tmu++) {
                    const int *f = tmu ? t.unit1 : t.unit0;
                    Board.TexCombine(tmu, f[0], f[1], f[2], f[3], false, false);
                }
                SeededStates();
                const uint32_t seed = static_cast<uint32_t>(Rng());
                // Every other case runs the lanes as any processor does, not in this one's widest registers.
                Board.AnyLanes = (cases & 1) != 0;
                for (bool perPixel : {false, true}) {
                    std::memcpy(const_cast<uint16_t *>(Board.Back()), colour.data(), pixels * 2);
                    std::memcpy(const_cast<uint16_t *>(Board.Depth()), depth.data(), pixels * 2);
                    Board.PerPixelSpans = perPixel;
                    Rng.seed(seed);
                    DrawSpans(first);
                    if (!perPixel) {
                        newColour.assign(Board.Back(), Board.Back() + pixels);
                        newDepth.assign(Board.Depth(), Board.Depth() + pixels);
                    }
                }
                ASSERT_EQ(std::memcmp(newColour.data(), Board.Back(), pixels * 2), 0);
                ASSERT_EQ(std::memcmp(newDepth.data(), Board.Depth(), pixels * 2), 0);
                drawn += std::memcmp(colour.data(), Board.Back(), pixels * 2) != 0;
                first += Rows;
                cases++;
            }
    // Every length came round more than once, and most cases drew.
    EXPECT_GT(first, 640 * 2);
    EXPECT_GT(drawn, cases / 2);
}

} // namespace
