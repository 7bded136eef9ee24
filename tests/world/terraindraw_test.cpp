/*
 * Draws the terrain, the sky and what stands on the ground through recording renderers, then
 * checks the polygons, patch lists and view state left behind. The fixture builds one hilly height
 * map, and a test points the view with LookDown or its own matrix before drawing. Some tests call
 * terrain_DrawVisible and read the recorded calls, while others collect patches directly and
 * compare them as sets. Terrain, sky, objects and render settings are globals shared between
 * tests, so they are set again before a test, and changes to block errors must come after the
 * heights are built.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "../graphics/view3dfixture.h"
#include "game/appstart.h"
#include "game/gameframe.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/weapon.h"
#include "view/postrender.h"
#include "objects/weather.h"
#include "view/render.h"
#include "world/lighting.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrainrender.h"

namespace {

// Fixture that gives a test known hills, empty game textures and a far distance beyond the grid's
// size. The static helpers work on the global terrain arrays, so they need SetUp to have run
// first.
class TerrainDrawTest : public View3DTest {
  protected:
    // Copy of the global detail settings, put back in TearDown. Tests change them directly, and
    // collecting too many patches also lowers terrainDistance.
    DetailSettings savedDetail{};

    // The order matters: lightmaps are started before terrain_Init, which creates the terrain's
    // own, and Heights comes last because it needs the arrays terrain_Init sets up.
    void SetUp() override {
        View3DTest::SetUp();
        savedDetail = RenderDetail;
        // A dedicated server gets no terrain lightmaps and no block error arrays, and these tests
        // need both.
        DedicatedServer = false;
        RenderingMainView = false;
        GameClock = 0;
        std::memset(GameTextures, 0, sizeof GameTextures);
        lightmap_Init();
        lighting_Init();
        object_InitSystem();
        ViewerObject = nullptr;
        weather_flags = 0;
        lightning_state = 0;
        TerrainView = TerrainViewState{};
        for (TerrainCell &c : TerrainCells)
            c = TerrainCell{};
        // terrain_BuildHeightTree leaves the tree alone when the heights are the ones it last
        // built from. Clearing the checksum here makes Heights start from a new state instead of
        // keeping block errors that an earlier test overwrote.
        heightChecksum = 0;
        occlusionChecksum = 0;
        Sky = TerrainSky{};
        terrain_Init();
        terrain_ResetForLevel();
        RenderDetail.terrainDistance = 100000;
        RenderDetail.pixelError = 8;
        RendererStateLimited = false;
        RendererMultitexture = false;
        Heights();
    }
    // Undoes SetUp in reverse: the terrain is freed while the lightmap system is still open, and
    // the base fixture goes last.
    void TearDown() override {
        RenderDetail = savedDetail;
        RendererStateLimited = false;
        RendererMultitexture = false;
        terrain_FreeAtExit();
        lightmap_CloseAll();
        View3DTest::TearDown();
    }
    // Fills the grid with hills and builds the height tree and normals from them. The bytes stay
    // between 10 (40 - 30 + 0) and 74 (40 + 30 + 4), so the cast never wraps. The small (column *
    // row) % 5 term roughens the slopes.
    static void Heights() {
        for (int i = 0; i < TERRAIN_CELLS; i++) {
            int column = i % 256, row = i / 256;
            // Hills gentle enough that every triangle faces a viewer high above.
            TerrainCells[i].heightByte = static_cast<uint8_t>(
                40 + 30 * std::sin(column / 5.0f) * std::cos(row / 7.0f) + (column * row) % 5);
        }
        terrain_BuildHeightTree();
        terrain_ComputeNormals();
    }
    // Looking straight down on the middle of the grid from high enough to see all of it.
    void LookDown(float height = 3000) {
        // The matrix rows are right, up and forward, so forward is -y and the view's up is world
        // +z. In the recorded points view x therefore follows world x and view y follows world z,
        // which the tests use to turn points back into cells.
        Vector3 eye{2048, height, 2048};
        Matrix3 down{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
        xform_BeginView(&eye, &down, 1.0f);
    }
    // The patches collected for the current view, as (cell, level).
    static std::set<std::pair<int, int>> Collect() {
        // Works on copies of the current view, so a Begin call such as LookDown must come first.
        // The far distance is set by hand because terrain_DrawVisible, which otherwise derives it
        // from the detail setting and the zoom, is bypassed; LookDown's zoom of 1 needs no
        // scaling.
        Vector3 eye = XformViewPosition;
        Matrix3 m = XformScaledMatrix;
        TerrainView.farDistance = RenderDetail.terrainDistance;
        xform_SetFarDistance(TerrainView.farDistance);
        int n = terrain_CollectVisibleCells(&eye, &m);
        std::set<std::pair<int, int>> out;
        for (int i = 0; i < n; i++)
            out.insert({TerrainPatches[i].cell, TerrainPatches[i].level});
        // A set drops the drawing order, so two collections can be compared whatever order their
        // patches came in. A patch listed twice would count once.
        return out;
    }
    // A mix of every level: by block, fine (0) or forced down (800,000).
    static void MixedErrors() {
        // The levels have 32, 64 and 128 blocks a side, 8, 4 and 2 cells wide. Shifting the bounds
        // 12 and 20 by the level keeps the same area, cells 96 to 159, at each level.
        for (int level = 0; level < 3; level++) {
            int side = 32 << level;
            for (int row = 0; row < side; row++)
                for (int column = 0; column < side; column++) {
                    bool inside = column >= (12 << level) && column < (20 << level) && row >= (12 << level) &&
                                  row < (20 << level);
                    // Leaves about one block in three coarse. At level 0, block (12, 12) gives 84
                    // + 156 = 240, remainder 0, and stays whole; block (13, 12) gives 247,
                    // remainder 1, and is split, so different patch sizes end up side by side.
                    int hash = (column * 7 + row * 13 + level * 5) % 3;
                    blockError[level][row * side + column] =
                        inside && hash != 0 ? TERRAIN_ERROR_FULL_DETAIL : 0.0f;
                }
        }
    }
};

using Key = std::tuple<float, float, float>;

// Looks for cracks between patches of different detail. With all triangles wound the same way, two
// that share an edge run along it in opposite directions, so a missing reverse edge means the
// neighbour has a vertex more or less there.
TEST_F(TerrainDrawTest, NeighbouringPatchesShareEveryEdgeVertex) {
    MixedErrors();
    Sky.textured = 0;
    Sky.flags = 0;
    Sky.skyColor = Sky.horizonColor; // no dome: only the ground draws
    LookDown();
    terrain_DrawVisible(false, -1, -1, -1, -1);
    auto polys = Gl().Polygons();
    ASSERT_GT(polys.size(), 100u);

    // Every inner edge drawn one way is drawn back the other way by a neighbour, point for point.
    std::map<std::pair<Key, Key>, int> edges;
    std::set<std::pair<int, int>> pairs;
    // Compares the floats exactly, with no tolerance. Neighbours must arrive at bit-identical
    // vertices, since even a tiny difference could leave a gap.
    auto key = [](const ViewPoint &p) { return Key{p.x, p.y, p.z}; };
    for (const RecordedCall *c : polys)
        for (size_t i = 0; i < c->points.size(); i++)
            edges[{key(c->points[i]), key(c->points[(i + 1) % c->points.size()])}]++;
    // Undoes the view for messages and the border test: LookDown puts the eye at 2048, 2048, so
    // dividing by the view scale and adding 2048 gives world coordinates, with view y standing for
    // world z.
    Vector3 scale = XformScale;
    auto worldX = [&](const ViewPoint &p) { return p.x / scale.x + 2048; };
    auto worldZ = [&](const ViewPoint &p) { return p.y / scale.y + 2048; };
    int inner = 0;
    for (const auto &[e, n] : edges) {
        ViewPoint a{}, b{};
        std::tie(a.x, a.y, a.z) = e.first;
        std::tie(b.x, b.y, b.z) = e.second;
        // An edge at the rim of the grid has no neighbour to draw it back. It is skipped if either
        // end lies below 20 or above 254 * 16 - 4 = 4060, which covers the outermost cells.
        bool border = false;
        for (const ViewPoint *p : {&a, &b})
            border |=
                worldX(*p) < 20 || worldZ(*p) < 20 || worldX(*p) > 254 * 16 - 4 || worldZ(*p) > 254 * 16 - 4;
        if (border) continue;
        inner++;
        EXPECT_TRUE(edges.count({e.second, e.first})) << "a crack at (" << worldX(a) << ", " << worldZ(a)
                                                      << ")-(" << worldX(b) << ", " << worldZ(b) << ")";
        // One crack is enough to fail, and stopping here keeps thousands of further messages out
        // of the log.
        if (HasFailure()) break;
    }
    EXPECT_GT(inner, 1000);
    // Every pair of levels met somewhere.
    for (int i = 0; i < TERRAIN_MAX_PATCHES && i < TerrainPatchListCounts[0] + TerrainPatchListCounts[1] +
                                                       TerrainPatchListCounts[2] + TerrainPatchListCounts[3];
         i++) {
        // Checks that the mix really brought the levels together; otherwise the crack test could
        // pass without meeting a hard case.
        const TerrainPatch &p = TerrainPatches[i];
        // A patch covers 8, 4, 2 or 1 cells a side for levels 0 to 3. Adding that size to its cell
        // gives the cell just past its +x side, and the check on x below keeps this from wrapping
        // into the next row.
        int size = p.level == 3 ? 1 : 8 >> p.level, x = p.cell % 256, z = p.cell / 256;
        if (x + size < 256)
            pairs.insert({std::min<int>(p.level, cellLevel[p.cell + size]),
                          std::max<int>(p.level, cellLevel[p.cell + size])});
        (void)z;
    }
    // The pairs were stored smaller level first, so looking up a < b covers the six possible
    // meetings, 0-1 up to 2-3.
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++)
            EXPECT_TRUE(pairs.count({a, b})) << a << "-" << b;
}

// Draws the same view with no hit, with a hit under way and with a hit whose time has run out,
// then compares the corners one by one.
TEST_F(TerrainDrawTest, AShakenViewShakesTheGround) {
    Sky.textured = 0;
    Sky.flags = 0;
    Sky.skyColor = Sky.horizonColor;
    Object viewer{};
    EffectInfo effect{};
    viewer.effect = &effect;
    // The viewer is a local object, so the global pointer is cleared again at the end of the test
    // before it goes out of scope.
    ViewerObject = &viewer;
    // The view x of every drawn polygon corner, in drawing order.
    auto corners = [&](uint32_t flags, float timeLeft) {
        effect.flags = flags;
        effect.hit_value = 0.3f;
        effect.hit_time = timeLeft;
        Gl().Clear();
        // The same seed and a newly begun view for each run leave the hit effect as the one
        // difference, so corner i of one run matches corner i of another.
        render_SeedRand(9);
        LookDown();
        terrain_DrawVisible(false, -1, -1, -1, -1);
        std::vector<float> x;
        for (const RecordedCall *c : Gl().Polygons())
            for (const ViewPoint &p : c->points)
                x.push_back(p.x);
        return x;
    };
    std::vector<float> still = corners(0, 1), shaken = corners(EF_HIT_EFFECT, 1),
                       done = corners(EF_HIT_EFFECT, 0);
    ASSERT_FALSE(still.empty());
    // The comparison below goes by index, so a shake that added or removed polygons must stop the
    // test here.
    ASSERT_EQ(shaken.size(), still.size());
    EXPECT_EQ(done, still) << "a hit with no time left shakes nothing";
    int moved = 0;
    for (size_t i = 0; i < still.size(); i++) {
        float d = std::fabs(shaken[i] - still[i]);
        // The shake is random and may come out near zero for some corners, so more than half have
        // to move rather than the whole lot.
        moved += d > 0.01f;
        // At most 19 × 500 × 0.002 × 0.3 in view space.
        EXPECT_LE(d, 5.7f + 1e-3f) << i;
    }
    EXPECT_GT(moved, static_cast<int>(still.size()) / 2);
    ViewerObject = nullptr;
}

// Zoom 1 must give a far distance of 1000 and zoom 0.5 one of 500, from the same detail setting.
TEST_F(TerrainDrawTest, TheFarDistanceScalesWithTheViewsZoom) {
    RenderDetail.terrainDistance = 1000;
    Vector3 eye{2048, 300, 2048};
    for (float zoom : {1.0f, 0.5f}) {
        xform_BeginView(&eye, &Identity, zoom);
        terrain_DrawVisible(false, -1, -1, -1, -1);
        EXPECT_FLOAT_EQ(TerrainView.farDistance, 1000 * zoom) << zoom;
    }
}

// Draws the same view without and then with one object, so the difference in polygon count is the
// object's own.
TEST_F(TerrainDrawTest, TheSoftwareRendererDrawsWhatStandsOnDrawnGround) {
    Sky.textured = 0;
    Sky.flags = 0;
    Sky.skyColor = Sky.horizonColor;
    Start(DRIVER_SOFTWARE16);
    // A glass shard lying on the ground below the eye: one triangle of its own.
    Object &shard = Objects[1];
    shard = Object{};
    shard.type = OBJ_SHARD;
    shard.render_type = RT_SHARD;
    shard.pos = Vector3{2048, 200, 2048};
    // A room number with the top bit set means a terrain cell. Position (2048, 2048) is cell 128 *
    // 256 + 128 = 0x8080, so the room is 0x80008080, negative as an int32_t.
    shard.room = static_cast<int32_t>(0x80000000u | terrain_CellAt(&shard.pos));
    shard.size = 10;
    shard.orient = Identity;
    shard.rend.shard.points[0] = Vector3{-10, 0, -10};
    shard.rend.shard.points[1] = Vector3{10, 0, -10};
    shard.rend.shard.points[2] = Vector3{0, 0, 10};
    shard.rend.shard.texture = 0;
    // Slot 1 is filled by hand instead of through an allocation, so the highest used slot has to
    // be raised to include it.
    ObjectHighest = std::max(ObjectHighest, 1);
    auto triangles = [&](bool withShard) {
        shard.type = withShard ? OBJ_SHARD : OBJ_NONE;
        Of(DRIVER_SOFTWARE16).Clear();
        LookDown(1000);
        terrain_DrawVisible(false, -1, -1, -1, -1);
        return Of(DRIVER_SOFTWARE16).Polygons().size();
    };
    size_t ground = triangles(false);
    ASSERT_GT(ground, 0u) << "the ground is drawn";
    // Exactly one more: the shard is a single triangle, so a larger rise would mean it was drawn
    // twice.
    EXPECT_EQ(triangles(true), ground + 1) << "and the shard over it";
    // Objects is global, so the slot is given back for later tests.
    shard.type = OBJ_NONE;
}

TEST_F(TerrainDrawTest, OcclusionDropsOnlyTheHiddenBlocks) {
    LookDown();
    std::memset(terrainOcclusion, 0xFF, sizeof terrainOcclusion);
    // The table divides the grid into 16 × 16 blocks of 16 cells and holds 256 bits, 32 bytes, for
    // each viewer block. The eye is in block 8 * 16 + 8 = 136 and the hidden one is 3 * 16 + 5 =
    // 53, so the cleared bit is bit 5 of byte 136 * 32 + 6. A set bit means visible.
    int viewerBlock = 8 * 16 + 8, hidden = 3 * 16 + 5;
    terrainOcclusion[viewerBlock * 32 + hidden / 8] &= static_cast<uint8_t>(~(1 << (hidden % 8)));
    occlusionChecksum = heightChecksum; // no table for these heights
    auto without = Collect();
    // The table counts as made for these heights when its checksum is the height checksum plus
    // one.
    occlusionChecksum = heightChecksum + 1;
    auto with = Collect();
    std::set<std::pair<int, int>> lost;
    // set_difference needs sorted input, which std::set gives. An empty result would make the loop
    // below pass without checking a thing, hence the assertion.
    std::set_difference(without.begin(), without.end(), with.begin(), with.end(),
                        std::inserter(lost, lost.begin()));
    ASSERT_FALSE(lost.empty());
    for (auto [cell, level] : lost) {
        int x = cell % 256, z = cell / 256;
        EXPECT_EQ((z / 16) * 16 + x / 16, hidden);
    }
    for (auto p : with)
        EXPECT_TRUE(without.count(p)) << "occlusion only removes";
    // Drawn from inside a room the table is not used.
    TerrainView.fromInside = true;
    EXPECT_EQ(Collect(), without);
    TerrainView.fromInside = false;
}

TEST_F(TerrainDrawTest, HiddenAndPartlyHiddenBlocksAndThePatchLimit) {
    // These 64 cells are exactly one level 0 block, so it holds nothing to draw. The lone cell at
    // (80, 80) leaves its blocks partly hidden, which forces them to full detail at each level.
    for (int z = 64; z < 72; z++)
        for (int x = 64; x < 72; x++)
            TerrainCells[z * 256 + x].flags |= TCF_HIDDEN;
    TerrainCells[80 * 256 + 80].flags |= TCF_HIDDEN;
    // Flags are not part of the heights, so the errors are rebuilt directly;
    // terrain_BuildHeightTree would see unchanged heights and do nothing.
    terrain_BuildBlockErrors();
    LookDown();
    auto patches = Collect();
    bool partlyRefined = false;
    for (auto [cell, level] : patches) {
        int x = cell % 256, z = cell / 256;
        EXPECT_FALSE(x >= 64 && x < 72 && z >= 64 && z < 72) << "an all-hidden block is never drawn";
        // Every block holding the hidden cell refines down to single cells.
        int size = level == 3 ? 1 : 8 >> level;
        if (x <= 80 && x + size > 80 && z <= 80 && z + size > 80)
            ADD_FAILURE() << "a patch over the hidden cell";
        if (x >= 80 && x < 82 && z >= 80 && z < 82) {
            // The hidden cell shares its 2 × 2 block with three visible ones, and those can be
            // drawn only as single cells.
            EXPECT_EQ(level, 3);
            partlyRefined = true;
        }
    }
    EXPECT_TRUE(partlyRefined);

    // Everything at full detail is more than the frame may hold.
    for (int level = 0; level < 3; level++)
        std::fill(blockError[level], blockError[level] + (1024 << (2 * level)), TERRAIN_ERROR_FULL_DETAIL);
    // Full detail would need up to 65536 single cells. Collection stops at the patch limit and
    // pulls the detail distance down from the 100000 of SetUp to 1280, or 80 cells.
    auto all = Collect();
    EXPECT_EQ(all.size(), static_cast<size_t>(TERRAIN_MAX_PATCHES));
    EXPECT_EQ(RenderDetail.terrainDistance, 1280.0f);
}

// A window of 320 × 480 is exactly half of the 640 × 480 viewport and still counts as small; one
// column more does not. Coordinates of -1 stand for the whole viewport and are stored as its last
// pixel, 639 and 479.
TEST_F(TerrainDrawTest, HalfTheViewportIsASmallWindow) {
    LookDown();
    struct Case {
        float x1, y1, x2, y2;
        bool small;
    } cases[] = {
        {-1, -1, -1, -1, false}, {0, 0, 320, 480, true}, {0, 0, 321, 480, false}, {10, 10, 20, 20, true}};
    for (const Case &c : cases) {
        terrain_DrawVisible(false, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(TerrainView.smallWindow, c.small) << c.x2;
    }
    EXPECT_EQ(TerrainView.x2, 20.0f);
    terrain_DrawVisible(false, -1, -1, -1, -1);
    EXPECT_EQ(TerrainView.x2, 639.0f);
    EXPECT_EQ(TerrainView.y2, 479.0f);
}

TEST_F(TerrainDrawTest, TileRotationRepeatAndLightmapFarEdge) {
    // With no error anywhere the terrain draws as whole 8 × 8 patches, each matching one tile.
    // Tile 47 is column 15 of tile row 1, which is where cells 120 to 127 on rows 8 to 15 come
    // from.
    std::fill(blockError[0], blockError[0] + 1024, 0.0f);
    // The tile of cells 120..127 on rows 8..15 turned once and repeated twice.
    TerrainTiles[47].flags = 0x21;
    LookDown();
    terrain_DrawVisible(false, -1, -1, -1, -1);
    Vector3 scale = XformScale;
    bool sawTile = false, sawEdge = false;
    for (const RecordedCall *c : Gl().Polygons())
        for (const ViewPoint &p : c->points) {
            // Rounds to a whole unit before the integer division by 16. A point that came back as
            // 1919.9998 would otherwise land in column 119 instead of 120.
            int x = static_cast<int>(std::lround(p.x / scale.x + 2048) / 16);
            int z = static_cast<int>(std::lround(p.y / scale.y + 2048) / 16);
            // Tile-local (0, 8): rotation 1 is (rz / 8, cx / 8), times the repeat of 2.
            if (z == 16 && x == 120 && p.u == 2.0f && p.v == 0.0f) sawTile = true;
            // Column 128 seen from quadrant 0 is its far edge: 128 / 128, not 0.
            if (x == 128 && z < 120 && p.lu == 1.0f) sawEdge = true;
        }
    EXPECT_TRUE(sawTile);
    EXPECT_TRUE(sawEdge);
}

// Without multitexturing the ground takes two passes: the bitmaps first, then the same polygons
// again with the lightmap multiplied over them. Equal counts show that no patch missed its light.
TEST_F(TerrainDrawTest, StateLimitedRenderersLightInASecondPass) {
    std::fill(blockError[0], blockError[0] + 1024, 0.0f);
    LookDown();
    RendererStateLimited = true;
    terrain_DrawVisible(false, -1, -1, -1, -1);
    int lightmapped = 0, textured = 0;
    bool bitmapsFirst = true;
    for (const RecordedCall *c : Gl().Polygons()) {
        if (c->args[2] == double(TEXKIND_LIGHTMAP))
            lightmapped++;
        else if (c->points.size() >= 3 && c->points[0].flags & VP_TEXCOORD2) {
            textured++;
            // A bitmap drawn after the first lightmap would cover ground that was already lit.
            if (lightmapped) bitmapsFirst = false;
        }
    }
    EXPECT_GT(lightmapped, 0);
    EXPECT_EQ(lightmapped, textured);
    EXPECT_TRUE(bitmapsFirst);
    bool multiply = false;
    for (const RecordedCall &c : Gl().Calls)
        if (c.op == "SetBlendMode" && c.args[0] == double(BLEND_MULTIPLY)) multiply = true;
    EXPECT_TRUE(multiply);
    // The bias must be back at zero, or it would shift the depth of whatever is drawn next.
    EXPECT_EQ(RendererDepthBias, 0.0f);

    // With multitexturing the lightmap goes with each patch.
    Gl().Clear();
    // RendererStateLimited stays on, so this also shows that multitexturing takes precedence over
    // the second pass.
    RendererMultitexture = true;
    terrain_DrawVisible(false, -1, -1, -1, -1);
    for (const RecordedCall *c : Gl().Polygons())
        EXPECT_NE(c->args[2], double(TEXKIND_LIGHTMAP));
}

TEST_F(TerrainDrawTest, SkyDomeStarsAndSatellites) {
    LookDown(100);
    Sky.textured = 0;
    Sky.skyColor = Sky.horizonColor = 0x102030;
    Sky.flags = 0;
    Sky.satelliteCount = 0;
    terrain_DrawSky(&XformViewPosition, &XformScaledMatrix);
    EXPECT_EQ(Gl().Polygons().size(), 0u) << "the window fill already shows one colour";

    // A glowing satellite's colour is brought into range by its largest component.
    Vector3 eye{2048, 100, 2048};
    Matrix3 ahead{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    xform_BeginView(&eye, &ahead, 1.0f);
    Gl().Clear();
    Sky.flags = TSF_SATELLITES;
    Sky.satelliteCount = 1;
    Sky.satellitePositions[0] = Vector3{2048, 200, 9000};
    Sky.satelliteFlags[0] = 0x01;
    Sky.satelliteSizes[0] = 100;
    // The largest component is 2, so dividing by it turns (2, 1, 0.5) into (1, 0.5, 0.25) and
    // keeps the hue, where clamping would change it. The equal sky colours still suppress the
    // dome, so the first polygon is the satellite's.
    Sky.satelliteRed[0] = 2, Sky.satelliteGreen[0] = 1, Sky.satelliteBlue[0] = 0.5f;
    terrain_DrawSky(&XformViewPosition, &XformScaledMatrix);
    auto polys = Gl().Polygons();
    ASSERT_FALSE(polys.empty());
    const ViewPoint &glow = polys[0]->points[0];
    EXPECT_FLOAT_EQ(glow.r, 1.0f);
    EXPECT_FLOAT_EQ(glow.g, 0.5f);
    EXPECT_FLOAT_EQ(glow.b, 0.25f);
}

TEST_F(TerrainDrawTest, LightningFlashesThenStrikes) {
    Vector3 eye{2048, 100, 2048};
    Matrix3 up;
    // A full turn is 65536, so 0x2000 is 45 degrees, and a negative pitch looks up.
    mat_FromAngles(&up, static_cast<Angle16>(-0x2000), 0, 0); // looking 45 degrees up
    xform_BeginView(&eye, &up, 1.0f);
    Sky.flags = 0;
    Sky.textured = 0;
    Sky.skyColor = Sky.horizonColor;
    weather_flags = WEATHER_LIGHTNING;
    // Each sky drawn moves the state on: 1 draws the flash and becomes 2, 2 becomes 0, and 0
    // stays.
    lightning_state = 1;
    terrain_DrawSky(&XformViewPosition, &XformScaledMatrix);
    EXPECT_EQ(lightning_state, 2);
    EXPECT_GT(Gl().Polygons().size(), 0u) << "the flash over the dome";
    Gl().Clear();
    terrain_DrawSky(&XformViewPosition, &XformScaledMatrix);
    EXPECT_EQ(lightning_state, 0);
    terrain_DrawSky(&XformViewPosition, &XformScaledMatrix);
    EXPECT_EQ(lightning_state, 0) << "nothing pending draws nothing";
    weather_flags = 0;
}

TEST_F(TerrainDrawTest, StarsFromAFixedSeed) {
    Sky.horizonColor = 0x806040;
    // The golden values below depend on this seed and on the order in which terrain_BuildSky draws
    // its random numbers, so reordering those draws changes them.
    rnd_Seed(1234);
    terrain_BuildSky(2500, TSF_STARS, true);
    int cap = 0;
    double sum = 0;
    uint32_t colours = 0;
    for (int i = 0; i < MAX_STARS; i++) {
        // The top cap: pitch below 6000 past straight up.
        if (Sky.starPositions[i].y > 2500 * 500 * std::sin((16384 - 6000) * 3.14159265 / 32768)) cap++;
        // The unequal weights catch swapped axes, which a plain sum would miss. The colour hash
        // depends on order and wraps as unsigned arithmetic.
        sum +=
            Sky.starPositions[i].x * 0.001 + Sky.starPositions[i].y * 0.002 + Sky.starPositions[i].z * 0.003;
        colours = colours * 31 + Sky.starColors[i];
    }
    EXPECT_LE(cap, 76);
    EXPECT_GT(cap, 40);
    EXPECT_NEAR(sum, 797708.0, 1.0) << "golden";
    EXPECT_EQ(colours, 879024039u) << "golden";
    // Without randomising the stars and satellites stay.
    Vector3 first = Sky.starPositions[0], sat = Sky.satellitePositions[2];
    terrain_BuildSky(3000, TSF_STARS, false);
    EXPECT_EQ(Sky.starPositions[0].x, first.x);
    EXPECT_EQ(Sky.satellitePositions[2].z, sat.z);
    EXPECT_EQ(Sky.radius, 3000.0f);
    // The dome: ring 0 straight up, rings lowered with a larger radius.
    EXPECT_NEAR(Sky.domePoints[0].y, 1250 - 350 + 125, 0.5f);
    EXPECT_FLOAT_EQ(Sky.domeU[0], 0.5f);
    EXPECT_FLOAT_EQ(Sky.domeU[4 * 16], 1.0f);
}

TEST_F(TerrainDrawTest, WhatStandsOnTheTerrain) {
    LookDown();
    std::memset(terrainOcclusion, 0xFF, sizeof terrainOcclusion);
    // Block 137 is just +x of the viewer's, covering x 2304 to 2559 and z 2048 to 2303, so objects
    // 1 and 2 at (2400, 2100) stand in it.
    int viewerBlock = 8 * 16 + 8, hidden = 8 * 16 + 9;
    terrainOcclusion[viewerBlock * 32 + hidden / 8] &= static_cast<uint8_t>(~(1 << (hidden % 8)));
    occlusionChecksum = heightChecksum + 1;
    // terrain_DrawOutsideRooms is called on its own here, so the viewer position is filled in by
    // hand.
    TerrainView.viewer = XformViewPosition;
    Rooms[3].used = 1;
    Rooms[3].box_min = Vector3{2300 - 50, 0, 2100 - 50};
    Rooms[3].box_max = Vector3{2300 + 50, 100, 2100 + 50};
    auto place = [](int slot, int type, Vector3 pos, bool onTerrain) {
        Object &o = Objects[slot];
        o.type = static_cast<uint8_t>(type);
        o.render_type = 1;
        o.pos = pos;
        o.size = 10;
        o.id = 3;
        o.flags = 0;
        o.room = onTerrain ? static_cast<int32_t>(0x80000000u | terrain_CellAt(&pos)) : 0;
        o.box_min = Vector3{pos.x - 10, pos.y - 10, pos.z - 10};
        o.box_max = Vector3{pos.x + 10, pos.y + 10, pos.z + 10};
        ObjectHighest = std::max(ObjectHighest, slot);
    };
    place(1, OBJ_ROOM, {2400, 50, 2100}, true);   // hidden block, low: culled
    place(2, OBJ_ROOM, {2400, 350, 2100}, true);  // hidden block but high: kept
    place(3, OBJ_ROOM, {1900, 10, 1900}, true);   // nearer
    place(4, OBJ_ROOM, {1900, 10, 1900}, false);  // in a room: never here
    place(5, OBJ_ROOM, {1500, 1400, 1500}, true); // high up: nearest
    terrain_DrawOutsideRooms();
    // The list runs nearest first. The eye looks down from 3000, so height decides: objects 5, 2
    // and 3 at heights 1400, 350 and 10 come in that order.
    ASSERT_EQ(TerrainOutsideRoomCount, 3);
    EXPECT_EQ(TerrainOutsideRooms[0].index, 5);
    EXPECT_EQ(TerrainOutsideRooms[1].index, 2);
    EXPECT_EQ(TerrainOutsideRooms[2].index, 3);
    for (int i = 1; i < TerrainOutsideRoomCount; i++)
        EXPECT_LE(TerrainOutsideRooms[i - 1].depth, TerrainOutsideRooms[i].depth);
    std::set<int> drawn;
    for (int i = 0; i < TerrainOutsideRoomCount; i++)
        drawn.insert(TerrainOutsideRooms[i].index);
    EXPECT_FALSE(drawn.count(1));
    EXPECT_FALSE(drawn.count(4));

    // In a small window a box with a corner behind the viewer stays.
    TerrainView.smallWindow = true;
    TerrainView.x1 = 0, TerrainView.y1 = 0, TerrainView.x2 = 1, TerrainView.y2 = 1;
    Object &o = Objects[6];
    place(6, OBJ_ROBOT, {2600, 10, 2600}, true);
    EXPECT_TRUE(terrain_ObjectOutsideWindow(&o));
    // The eye is at 3000 looking down, so a box reaching 5000 has corners behind it. Those have no
    // usable place on the screen, and the object is kept rather than wrongly dropped.
    o.box_max.y = 5000; // above the eye: behind it
    EXPECT_FALSE(terrain_ObjectOutsideWindow(&o));
}

TEST_F(TerrainDrawTest, ShotsOverTheTerrainAreCulledByTheirOwnRules) {
    LookDown(1000);
    TerrainView.smallWindow = false;
    postrender_Reset();
    int tracer = weapon_TakeFreeSlot(), beam = weapon_TakeFreeSlot();
    ASSERT_GE(tracer, 0);
    ASSERT_GE(beam, 0);
    Weapons[tracer].flags = WF_TRACER;
    // The objects set aside are 1952 units from the eye in x. A reach of 3000 covers that, while
    // the robot at the same spot with size 1 is culled.
    Weapons[tracer].phys.velocity.z = 3000;
    Weapons[beam].flags = WF_BEAM;
    auto place = [](int slot, int type, int id, Vector3 pos) {
        Object &o = Objects[slot];
        o = Object{};
        o.type = static_cast<uint8_t>(type);
        // For a weapon object the id is its index in Weapons, which is how the drawing code finds
        // the tracer and beam flags.
        o.id = static_cast<uint16_t>(id);
        o.render_type = 1;
        o.pos = pos;
        o.size = 1;
        o.room = static_cast<int32_t>(0x80000000u | terrain_CellAt(&pos));
        ObjectHighest = std::max(ObjectHighest, slot);
    };
    // Far outside the view: a tracer reaches as far as its launch speed, a beam is never tested.
    Vector3 aside{4000, 10, 2048};
    place(1, OBJ_WEAPON, tracer, aside);
    place(2, OBJ_WEAPON, beam, aside);
    place(3, OBJ_ROBOT, 0, aside);
    place(4, OBJ_ROBOT, 0, Vector3{2048, 10, 2048});
    // An observer does not see its own ship.
    place(5, OBJ_OBSERVER, 0, Vector3{2048, 990, 2048});
    place(6, OBJ_PLAYER, 0, Vector3{2060, 10, 2048});
    // The observer's id 0 names player 0, whose ship is object 6. That ship is placed almost
    // straight below the eye, so its absence comes from the observer rule and not from culling.
    Players[0].object_index = 6;
    ViewerObject = &Objects[5];
    terrain_DrawObjectsOver();
    std::map<int, float> listed;
    // The list can hold other kinds whose index means something else, so only objects are
    // gathered.
    for (int i = 0; i < PostRenderCount; i++)
        if (PostRenderList[i].kind == PRK_OBJECT) listed[PostRenderList[i].index] = PostRenderList[i].depth;
    EXPECT_TRUE(listed.count(1)) << "the tracer";
    ASSERT_TRUE(listed.count(2)) << "the beam";
    EXPECT_EQ(listed[2], 0.0f);
    EXPECT_FALSE(listed.count(3)) << "a robot out of view";
    EXPECT_TRUE(listed.count(4));
    EXPECT_FALSE(listed.count(5)) << "the viewer";
    EXPECT_FALSE(listed.count(6)) << "the observer's own ship";
    postrender_Reset();
    ViewerObject = nullptr;
    Players[0].object_index = -1;
    Weapons[tracer] = WeaponDef{};
    Weapons[beam] = WeaponDef{};
    for (int i = 1; i <= 6; i++)
        Objects[i].type = OBJ_NONE;
}

} // namespace
