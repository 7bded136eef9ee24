#include <cmath>
#include <limits>

#include "worldfixture.h"

namespace {

class TerrainTest : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        for (TerrainCell &c : TerrainCells)
            c = TerrainCell{};
        heightChecksum = 0;
        Sky = TerrainSky{};
        terrain_Init();
        terrain_ResetForLevel();
    }
    void TearDown() override {
        terrain_FreeAtExit();
        WorldTest::TearDown();
    }
    static void Heights(int (*h)(int column, int row)) {
        for (int i = 0; i < TERRAIN_CELLS; i++)
            TerrainCells[i].heightByte = static_cast<uint8_t>(h(i % 256, i / 256));
        terrain_BuildHeightTree();
        terrain_ComputeNormals();
    }
};

TEST_F(TerrainTest, CellsTruncateTowardZeroAndEndAtTheGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vector3 pos;
        int cell;
    } cases[] = {
        {{-8, 0, 0}, 0},         {{-16, 0, 0}, -1},     {{4096, 0, 5}, -1}, {{5, 0, 4096}, -1},
        {{4095.9f, 0, 17}, 511}, {{nan, 0, 5}, -1},     {{5, 0, nan}, -1},  {{1e30f, 0, 0}, -1},
        {{-1e30f, 0, 0}, -1},    {{32, 0, 16.5f}, 258},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pos.x << "," << c.pos.z);
        EXPECT_EQ(terrain_CellAt(&c.pos), c.cell);
        EXPECT_EQ(terrain_CellRoomAt(&c.pos), c.cell < 0 ? -1 : static_cast<int>(0x80000000u | c.cell));
        Vector3 n{9, 9, 9};
        float h = terrain_GroundHeightAt(&c.pos, &n);
        if (c.cell < 0) {
            EXPECT_EQ(h, 0.0f);
            EXPECT_EQ(n.x, 9.0f) << "the normal is left untouched off the grid";
        }
    }
}

TEST_F(TerrainTest, FlatGroundIsZeroWithUpNormals) {
    Heights([](int, int) { return 0; });
    for (Vector3 p : {Vector3{100.5f, 50, 3000}, Vector3{0, 0, 0}, Vector3{4095, 0, 4095}}) {
        Vector3 n;
        EXPECT_EQ(terrain_GroundHeightAt(&p, &n), 0.0f);
        EXPECT_EQ(n.y, 1.0f);
    }
    EXPECT_EQ(TerrainCells[77].y, 0.0f);
}

TEST_F(TerrainTest, HeightFollowsTheTwoTrianglesAndTheLastColumnIsFlat) {
    // A ramp rising along x and a bump at (11, 9): both triangles of the cells around it slope.
    Heights([](int column, int row) { return column == 11 && row == 9 ? 200 : column; });
    EXPECT_FLOAT_EQ(TerrainCells[5].y, 5 * TERRAIN_HEIGHT_SCALE);
    Vector3 p{10 * 16 + 4, 0, 9 * 16 + 4}; // on the diagonal of cell (10, 9): dx = dz
    Vector3 nFirst, nSecond;
    float onDiagonal = terrain_GroundHeightAt(&p, &nFirst);
    EXPECT_EQ(nFirst.x, TerrainNormals[9 * 256 + 10].first.x) << "a tie takes the first triangle";
    p.x += 0.001f; // just into the second triangle
    float beside = terrain_GroundHeightAt(&p, &nSecond);
    EXPECT_EQ(nSecond.x, TerrainNormals[9 * 256 + 10].second.x);
    EXPECT_NE(nFirst.x, nSecond.x);
    EXPECT_NEAR(onDiagonal, beside, 0.05f) << "both triangles meet on the diagonal";
    // Bilinear corners: the corner vertex itself and the bump's own height.
    Vector3 corner{11 * 16, 0, 9 * 16};
    EXPECT_FLOAT_EQ(terrain_GroundHeightAt(&corner, nullptr), 200 * TERRAIN_HEIGHT_SCALE);

    // The last column has no far corners: the centre height is the cell's own.
    Vector3 centre;
    terrain_CellCenter(&centre, 40 * 256 + 255);
    EXPECT_EQ(centre.x, 255 * 16 + 8.0f);
    EXPECT_EQ(centre.z, 40 * 16 + 8.0f);
    EXPECT_FLOAT_EQ(centre.y, TerrainCells[40 * 256 + 255].y);
    EXPECT_EQ(TerrainNormals[40 * 256 + 255].second.y, 1.0f);
}

TEST_F(TerrainTest, HeightTreeLevelsCoverTheirBlocksPlusTheFarEdge) {
    Heights([](int column, int row) { return column == 64 && row == 0 ? 250 : (row == 255 ? 7 : 3); });
    EXPECT_EQ(minHeight[0][0], 3);
    EXPECT_EQ(maxHeight[0][0], 250);
    // Level 2 blocks are 64 cells: the block left of column 64 still takes column 64's vertex.
    EXPECT_EQ(maxHeight[2][0], 250);
    EXPECT_EQ(maxHeight[2][1], 250);
    EXPECT_EQ(maxHeight[2][2], 3);
    // The last row of blocks reaches row 255.
    EXPECT_EQ(maxHeight[6][63 * 64], 7);
    EXPECT_EQ(minHeight[6][62 * 64], 3);
    EXPECT_EQ(maxHeight[6][62 * 64], 3);
    int before = heightChecksum;
    EXPECT_EQ(before, terrain_HeightChecksum());
    // The same heights again leave the tree as it is.
    maxHeight[0][0] = 17;
    terrain_BuildHeightTree();
    EXPECT_EQ(maxHeight[0][0], 17);
}

TEST_F(TerrainTest, DefaultSkyColourFollowsThePreviousLevel) {
    Sky.textured = 0;
    terrain_Init();
    terrain_ResetForLevel();
    EXPECT_EQ(Sky.skyColor, 0x080020u);
    EXPECT_EQ(Sky.textured, 1);
    terrain_ResetForLevel();
    EXPECT_EQ(Sky.skyColor, 0x0000FFu);
    EXPECT_EQ(Sky.fogColor, 0x040010u);
    EXPECT_EQ(Sky.horizonColor, 0x802020u);
    EXPECT_FLOAT_EQ(Sky.fogScale, 0.85f);
    EXPECT_EQ(Sky.satelliteTextures[4], 111);
    EXPECT_EQ(TerrainTiles[1023].texture, 4) << "no RainbowTexture";
    EXPECT_EQ(TerrainTiles[1023].flags, 0x10);
    EXPECT_EQ(TerrainCells[200 * 256 + 150].lightmapQuadrant, 3);
    EXPECT_EQ(TerrainCells[200 * 256 + 150].tile, 25 * 32 + 18);
    EXPECT_EQ(lightLayers[999], 255);
}

TEST_F(TerrainTest, LightmapsTakeCellColoursBottomUpWithMatchingSeams) {
    for (int i = 0; i < TERRAIN_CELLS; i++) {
        TerrainCells[i].r = static_cast<uint8_t>(i % 256);
        TerrainCells[i].g = static_cast<uint8_t>(i / 256);
        TerrainCells[i].b = 0xF8;
    }
    terrain_RebuildLightmaps();
    auto texel = [](int q, int x, int y) { return lightmap_Pixels(TerrainLightmaps[q])[y * 128 + x]; };
    auto expect = [](int column, int row) {
        const TerrainCell &c = TerrainCells[row * 256 + column];
        return static_cast<uint16_t>(0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    };
    // Cell (column 40, row 10) is texel (40, 117) of quadrant 0; (200, 130) is (72, 125) of quadrant 3.
    EXPECT_EQ(texel(0, 40, 117), expect(40, 10));
    EXPECT_EQ(texel(3, 72, 125), expect(200, 130));
    EXPECT_EQ(texel(3, 72, 125) & 0x1F, 0x1F);
    // Seams: column 0 took column 128's colour, column 255 took column 127's.
    EXPECT_EQ(TerrainCells[10 * 256 + 0].r, 128);
    EXPECT_EQ(TerrainCells[10 * 256 + 255].r, 127);
    EXPECT_EQ(TerrainCells[255 * 256 + 20].g, 127);
    EXPECT_EQ(TerrainCells[0 * 256 + 20].g, 128);
    for (uint16_t lm : TerrainLightmaps) {
        EXPECT_TRUE(Lightmaps[lm].flags & LIGHTMAP_DIRTY);
        EXPECT_FALSE(Lightmaps[lm].flags & LIGHTMAP_DIRTY_RECT);
        EXPECT_TRUE(Lightmaps[lm].flags & LIGHTMAP_TERRAIN);
    }
    // One quadrant rebuilt alone after a change.
    TerrainCells[130 * 256 + 5].r = 0;
    Lightmaps[TerrainLightmaps[2]].flags = 0;
    terrain_RebuildLightmapQuadrant(2);
    EXPECT_EQ(texel(2, 5, 125), expect(5, 130));
    EXPECT_EQ(Lightmaps[TerrainLightmaps[2]].flags, LIGHTMAP_DIRTY);
}

TEST_F(TerrainTest, DedicatedServerMakesNoTerrainLightmaps) {
    DedicatedServer = true;
    terrain_Init();
    for (uint16_t lm : TerrainLightmaps)
        EXPECT_EQ(lm, LIGHTMAP_NONE);
    EXPECT_EQ(blockError[0], nullptr);
    terrain_ResetForLevel();
    terrain_BuildHeightTree();
    Vector3 p{100, 0, 100};
    EXPECT_EQ(terrain_GroundHeightAt(&p, nullptr), 0.0f);
}

} // namespace
