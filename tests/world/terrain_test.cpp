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

TEST_F(TerrainTest, TreeAndErrorsAreRebuiltOnlyForOtherHeights) {
    Heights([](int column, int row) { return (column * 7 + row * 3) % 40; });
    blockError[0][0] = -5;
    terrain_BuildHeightTree();
    EXPECT_EQ(blockError[0][0], -5) << "the same terrain again is not rebuilt";
    // Swapping two heights keeps the checksum but is another terrain.
    std::swap(TerrainCells[3].heightByte, TerrainCells[700].heightByte);
    ASSERT_EQ(terrain_HeightChecksum(), heightChecksum);
    terrain_BuildHeightTree();
    EXPECT_NE(blockError[0][0], -5);
}

TEST_F(TerrainTest, HiddenCellsMarkTheirBlocksUpTheLevels) {
    Heights([](int, int) { return 10; });
    auto hide = [](int x0, int z0, int size) {
        for (int z = z0; z < z0 + size; z++)
            for (int x = x0; x < x0 + size; x++)
                TerrainCells[z * 256 + x].flags |= TCF_HIDDEN;
    };
    hide(0, 0, 2);
    TerrainCells[2 * 256 + 2].flags |= TCF_HIDDEN; // one cell of the next 2 × 2 block
    terrain_BuildBlockErrors();
    EXPECT_EQ(blockError[2][0], TERRAIN_ERROR_NO_CELLS);
    EXPECT_EQ(blockError[2][1 * 128 + 1], TERRAIN_ERROR_FULL_DETAIL);
    EXPECT_EQ(blockError[1][0], TERRAIN_ERROR_FULL_DETAIL) << "siblings still show";
    EXPECT_EQ(blockError[0][0], TERRAIN_ERROR_FULL_DETAIL);
    EXPECT_EQ(blockError[2][5], 0.0f) << "flat ground has no error";
    hide(0, 0, 4);
    terrain_BuildBlockErrors();
    EXPECT_EQ(blockError[1][0], TERRAIN_ERROR_NO_CELLS);
    EXPECT_EQ(blockError[0][0], TERRAIN_ERROR_FULL_DETAIL);
    hide(0, 0, 8);
    terrain_BuildBlockErrors();
    EXPECT_EQ(blockError[0][0], TERRAIN_ERROR_NO_CELLS);
    // A raised centre is the error of its blocks; the last column uses column 255 for its far edge.
    TerrainCells[4 * 256 + 252].y = 40;
    terrain_BuildBlockErrors();
    EXPECT_FLOAT_EQ(blockError[0][31], 40 - 10 * TERRAIN_HEIGHT_SCALE);
    EXPECT_EQ(terrain_MaxIndex(nullptr, 0), -999);
    float equal[3] = {2, 5, 5};
    EXPECT_EQ(terrain_MaxIndex(equal, 3), 1);
}

TEST_F(TerrainTest, CratersSinkAndDarkenLevelGroundOnly) {
    // A flat plateau, a steep wall from column 60 and level ground to the last column.
    Heights([](int column, int) { return column >= 60 && column < 70 ? (column - 60) * 25 : 100; });
    for (TerrainCell &c : TerrainCells)
        c.r = c.g = c.b = 100;
    Vector3 steep{65 * 16, 0, 50 * 16};
    terrain_BlastDarken(&steep, 10, 20);
    EXPECT_EQ(TerrainCells[50 * 256 + 65].heightByte, 125) << "cells on a steep slope are left alone";
    EXPECT_EQ(TerrainCells[50 * 256 + 65].r, 100);

    Vector3 flat{30 * 16, 0, 30 * 16};
    terrain_BlastDarken(&flat, 10, 40);
    EXPECT_EQ(TerrainCells[30 * 256 + 30].heightByte, 90);
    EXPECT_EQ(TerrainCells[30 * 256 + 30].r, 80);
    EXPECT_FLOAT_EQ(TerrainCells[30 * 256 + 30].y, 90 * TERRAIN_HEIGHT_SCALE);
    EXPECT_LE(minHeight[6][7 * 64 + 7], 90) << "the tree ranges widen";
    for (int row = 27; row <= 33; row++)
        for (int column = 27; column <= 33; column++) {
            const TerrainCell &c = TerrainCells[row * 256 + column];
            EXPECT_LE(c.heightByte, 100) << "never raised";
            EXPECT_LE(c.r, 100) << "never brightened or wrapped";
        }
    EXPECT_NE(blockError[2][15 * 128 + 15], 0.0f) << "the crater's blocks have their errors again";

    // At the last column the vertex sinks but the cells keep the flat normal.
    Vector3 edge{255 * 16, 0, 100 * 16};
    terrain_BlastDarken(&edge, 10, 40);
    EXPECT_LT(TerrainCells[100 * 256 + 255].heightByte, 100);
    EXPECT_EQ(TerrainNormals[100 * 256 + 255].first.y, 1.0f);
    EXPECT_EQ(TerrainNormals[100 * 256 + 255].second.y, 1.0f);

    // A crater of no reach does nothing.
    Vector3 corner{0, 0, 0};
    terrain_BlastDarken(&corner, 50, 0.1f);
    EXPECT_EQ(TerrainCells[0].heightByte, 100);
}

TEST_F(TerrainTest, LightAtPointBlendsCornersAndLayers) {
    std::memset(lightLayers, 0, sizeof lightLayers);
    lightLayers[10 * 256 + 11] = 0x01; // only the +x corner is lit, in layer 0
    struct Case {
        Vector3 pos;
        float light;
    } cases[] = {
        {{-4, 0, 160}, 0.5f},                   // negative x
        {{10 * 16 + 8, 0, 10 * 16}, 0.5f},      // halfway to the lit corner
        {{10 * 16 + 8, -100, 10 * 16}, 0.5f},   // below the ground: layer 0 alone
        {{10 * 16 + 8, 21.5f, 10 * 16}, 0.25f}, // half a layer up: layer 1 is dark
        {{10 * 16, 500, 10 * 16}, 1.0f},        // above the eighth layer
    };
    for (const Case &c : cases) {
        int cell = c.pos.x < 0 ? 0 : terrain_CellAt(&c.pos);
        EXPECT_FLOAT_EQ(terrain_LightAtPoint(&c.pos, cell), c.light) << c.pos.x << " " << c.pos.y;
    }
    // The last row's far corners lie beyond the grid and count as lit.
    Vector3 last{3 * 16, 0, 255 * 16 + 8};
    EXPECT_FLOAT_EQ(terrain_LightAtPoint(&last, 255 * 256 + 3), 0.5f);
    EXPECT_EQ(terrain_LayerLit(-1, 0), 1);
    EXPECT_EQ(terrain_LayerLit(5, 8), 1);
}

TEST_F(TerrainTest, ForcedDetailIsRestoredInReverse) {
    Heights([](int column, int row) { return (column * row) % 50; });
    float before[3] = {blockError[0][0], blockError[1][0], blockError[2][0]};
    terrain_ForceCellDetail(0);
    terrain_ForceCellDetail(1); // the same blocks at every level
    EXPECT_EQ(blockError[0][0], TERRAIN_ERROR_FULL_DETAIL);
    EXPECT_EQ(blockError[2][0], TERRAIN_ERROR_FULL_DETAIL);
    for (int i = 0; i < 200; i++)
        terrain_ForceCellDetail(20 * 256 + 20);
    EXPECT_EQ(ForcedDetailCount, MAX_FORCED_DETAIL) << "calls beyond the list are ignored";
    terrain_RestoreCellDetail();
    EXPECT_EQ(blockError[0][0], before[0]);
    EXPECT_EQ(blockError[1][0], before[1]);
    EXPECT_EQ(blockError[2][0], before[2]);
    EXPECT_EQ(ForcedDetailCount, 0);
}

TEST_F(TerrainTest, SunShadingLightsSlopesFacingAwayFromTheLight) {
    Heights([](int column, int) { return column < 128 ? column : 255 - column; });
    angle_InitTables();
    Sky.lightAngle = 0; // light travelling along +x
    terrain_LightFromSun();
    EXPECT_EQ(Sky.lightDirection.x, 1.0f);
    const TerrainCell &rising = TerrainCells[5 * 256 + 20], &falling = TerrainCells[5 * 256 + 200];
    EXPECT_GT(rising.l, falling.l) << "a slope rising against the light faces it";
    EXPECT_EQ(rising.r, rising.l);
    EXPECT_EQ(rising.b, rising.l);
}

} // namespace
