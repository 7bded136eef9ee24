#include <cstring>

#include "gamedata/gametexture.h"
#include "levelfixture.h"
#include "world/boa.h"
#include "world/fvi.h"

namespace {

// Box rooms built in code, joined portal to portal through whole walls; MakeBox's faces are -z, +z, -y,
// +y, -x, +x.
enum { FZ0 = 0, FZ1 = 1, FY0 = 2, FY1 = 3, FX0 = 4, FX1 = 5 };

class RouteRebuild : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        std::memset(&RouteTable, 0, sizeof RouteTable);
        boa_StoredTablesRead(BOA_TABLES_CHECKED);
    }
    void TearDown() override {
        std::memset(&RouteTable, 0, sizeof RouteTable);
        for (TerrainCell &c : TerrainCells)
            c = TerrainCell{};
        LevelTest::TearDown();
    }

    static void Box(int room, Vector3 lo, Vector3 hi, uint32_t flags = 0) {
        MakeBox(room, lo, hi);
        Room &r = Rooms[room];
        r.portals = static_cast<Portal *>(room_PoolAlloc(6 * static_cast<int>(sizeof(Portal))));
        std::memset(r.portals, 0, 6 * sizeof(Portal));
        r.flags = flags;
    }
    static int AddPortal(int room, int face, int to, int to_portal, uint32_t flags) {
        Room &r = Rooms[room];
        const int p = r.portal_count++;
        r.portals[p] = Portal{flags,
                              static_cast<int16_t>(face),
                              static_cast<int16_t>(to),
                              static_cast<int16_t>(to_portal),
                              -1,
                              0,
                              {}};
        r.faces[face].portal = static_cast<int8_t>(p);
        return p;
    }
    static void Join(int a, int face_a, int b, int face_b, uint32_t flags = 0) {
        const int pa = Rooms[a].portal_count, pb = Rooms[b].portal_count;
        AddPortal(a, face_a, b, pb, flags);
        AddPortal(b, face_b, a, pa, flags);
    }
    static void Rebuild() {
        boa_RebuildRoomBoxes(1);
        boa_RecomputeIfChanged();
    }
    static int Next(int a, int b) { return RouteTable.routes[a][b] & ROUTE_NEXT_MASK; }

    // Two halls with door rooms between them, a small room behind a small portal, a removable block and a
    // forcefield, four equal rooms in a square (two routes of one cost), an outside room whose two walls
    // stand over two terrain regions split by a ridge, an isolated room and one index left unused.
    void BuildLevel() {
        Box(0, {0, 0, 0}, {40, 40, 40});
        Box(1, {40, 0, 0}, {48, 40, 40}, ROOMF_DOOR);
        Box(2, {48, 0, 0}, {88, 40, 40});
        Box(3, {88, 0, 0}, {96, 40, 40}, ROOMF_DOOR);
        Box(4, {96, 0, 0}, {136, 40, 40});
        Box(5, {136, 18, 18}, {140, 22, 22});
        Box(6, {0, 0, 40}, {40, 40, 80});
        Box(7, {0, 0, 80}, {40, 40, 120});
        Box(8, {96, 0, 40}, {136, 40, 1100}, ROOMF_OUTSIDE);
        Box(9, {96, 0, 1100}, {136, 40, 1140});
        Box(11, {500, 0, 500}, {540, 40, 540});
        Box(12, {48, 0, -40}, {88, 40, 0});
        Box(13, {88, 0, -40}, {128, 40, 0});
        Box(14, {48, 0, -80}, {88, 40, -40});
        Box(15, {88, 0, -80}, {128, 40, -40});
        Join(0, FX1, 1, FX0);
        Join(1, FX1, 2, FX0);
        Join(2, FX1, 3, FX0);
        Join(3, FX1, 4, FX0);
        Join(4, FX1, 5, FX0);
        Join(0, FZ1, 6, FZ0, PORTALF_BLOCKED | PORTALF_BLOCK_REMOVABLE);
        Join(6, FZ1, 7, FZ0, PORTALF_DRAWN);
        GameTextures[5].used = 1;
        GameTextures[5].flags = TF_FORCEFIELD;
        Rooms[6].faces[FZ1].texture = 5;
        Rooms[7].faces[FZ0].texture = 5;
        Join(8, FZ1, 9, FZ0);
        Join(8, FZ0, 4, FZ1);
        Join(2, FZ0, 12, FZ1);
        Join(12, FX1, 13, FX0);
        Join(12, FZ0, 14, FZ1);
        Join(13, FZ0, 15, FZ1);
        Join(14, FX1, 15, FX0);
        // A ridge along row 64 parts the low ground into regions 1 (south, by room 4) and 2 (north, by room
        // 9).
        for (int c = 0; c < TERRAIN_CELLS; c++) {
            const bool ridge = c / TERRAIN_WIDTH == 64;
            TerrainCells[c].y = ridge ? 350.0f : 0.0f;
            TerrainCells[c].heightByte = ridge ? 255 : static_cast<uint8_t>(c % 7);
        }
    }
};

// FNV-1a over the bytes of every table the rebuild writes.
struct Fnv {
    uint32_t h = 2166136261u;
    void Bytes(const void *p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            h ^= static_cast<const uint8_t *>(p)[i];
            h *= 16777619u;
        }
    }
    template <typename T> void Value(const T &v) { Bytes(&v, sizeof v); }
};

TEST_F(RouteRebuild, TheTablesOfAHandBuiltLevelKeepTheirGoldenValue) {
    BuildLevel();
    Rebuild();
    const int h = highest_room + 8;
    ASSERT_EQ(RouteTable.region_count, 3);
    Fnv f;
    for (int a = 0; a <= h; a++)
        f.Bytes(RouteTable.routes[a], sizeof(RouteEntry) * static_cast<size_t>(h + 1));
    for (int a = 0; a <= h; a++)
        f.Bytes(RouteTable.portal_costs[a], sizeof RouteTable.portal_costs[a]);
    for (int g = 0; g < MAX_TERRAIN_REGIONS; g++) {
        f.Value(RouteTable.region_link_count[g]);
        for (int k = 0; k < RouteTable.region_link_count[g]; k++)
            f.Value(RouteTable.region_links[g][k]);
    }
    for (int i = 0; i <= highest_room; i++)
        f.Value(Rooms[i].flags & ROOMF_GROUP_MASK);
    f.Value(RouteTable.component_count);
    f.Value(boa_LevelChecksum());
    EXPECT_EQ(f.h, 0x44069a62u) << std::hex << f.h;
}

TEST_F(RouteRebuild, RoutesCostsAndTheirBits) {
    BuildLevel();
    Rebuild();
    EXPECT_FALSE(RouteTable.building);
    EXPECT_EQ(RouteTable.component_count, 2);
    EXPECT_EQ((Rooms[11].flags & ROOMF_GROUP_MASK) >> ROOMF_GROUP_SHIFT, 1u);
    EXPECT_EQ((Rooms[9].flags & ROOMF_GROUP_MASK) >> ROOMF_GROUP_SHIFT, 0u) << "the outside room joins them";
    // Every hop of a route leads on toward its end.
    EXPECT_EQ(Next(0, 4), 1);
    EXPECT_EQ(Next(1, 4), 2);
    EXPECT_EQ(Next(3, 4), 4);
    EXPECT_EQ(Next(4, 0), 3);
    EXPECT_EQ(Next(0, 11), boa_NoRoute());
    EXPECT_EQ(Next(0, 10), 0) << "an unused room is never a destination";
    float length = -1;
    ASSERT_TRUE(boa_RouteLength(0, 1, 0, &length, nullptr));
    EXPECT_EQ(length, 0) << "neighbours";
    ASSERT_TRUE(boa_RouteLength(0, 2, 0, &length, nullptr));
    EXPECT_FLOAT_EQ(length, 4 + 4) << "the door room's two portals, 4 from its middle each";
    const int region1 = highest_room + 2, region2 = highest_room + 3;
    EXPECT_TRUE(boa_RouteLength(highest_room + 1, region2, 0, &length, nullptr));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Next(highest_room + 1, region1), region1);
    // The outside: room 4 opens onto region 1, room 9 onto region 2, and the ridge parts them.
    EXPECT_EQ(Next(9, region2), region2);
    EXPECT_EQ(Next(region2, 9), 9);
    EXPECT_EQ(Next(4, region1), region1);
    EXPECT_EQ(Next(0, region1), 1);
    EXPECT_EQ(Next(9, 0), boa_NoRoute());
    EXPECT_EQ(RouteTable.portal_costs[region1][0], 100000);
    ASSERT_EQ(RouteTable.region_link_count[1], 1);
    EXPECT_EQ(RouteTable.region_links[1][0].room, 4);
    EXPECT_EQ(RouteTable.region_links[1][0].portal, 2);

    const struct {
        const char *what;
        int a, b;
        RouteEntry bits;
    } cases[] = {
        {"through a door room", 0, 2, ROUTE_DOOR},
        {"out of a door room: the start counts", 1, 0, ROUTE_DOOR},
        {"into a door room: the end does not", 0, 1, 0},
        {"through a removable block", 0, 6, ROUTE_DOOR},
        {"through a drawn forcefield", 6, 7, ROUTE_DOOR},
        {"out across the small portal", 5, 4, ROUTE_SMALL_PORTAL},
        {"in through the large side of it", 4, 5, 0},
        {"between two halls", 12, 15, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RouteTable.routes[c.a][c.b] & (ROUTE_DOOR | ROUTE_SMALL_PORTAL), c.bits);
    }
    EXPECT_TRUE(Rooms[5].portals[0].flags & PORTALF_SMALL);
    EXPECT_FALSE(Rooms[4].portals[1].flags & PORTALF_SMALL);
    // Hearing: within 400 along the route, never between a room and a region it does not hear.
    EXPECT_TRUE(boa_RoomInHearingRange(0, 15));
    EXPECT_FALSE(boa_RoomInHearingRange(0, 11));
    EXPECT_TRUE(boa_RoomInHearingRange(region2, 9));
    EXPECT_FALSE(boa_RoomInHearingRange(region2, 0));
    EXPECT_TRUE(boa_RoomInHearingRange(region1, 0));
    // Run time: the block and the forcefield stop a mover the tables let through.
    EXPECT_EQ(boa_PortalLeadingTo(0, 6, false, false), -1);
    EXPECT_EQ(boa_PortalLeadingTo(6, 7, false, false), -1);
}

TEST_F(RouteRebuild, AMatchingChecksumKeepsTheTablesWhileVisibilityFollowsItsOwn) {
    BuildLevel();
    Rebuild();
    const int32_t checksum = boa_LevelChecksum();
    EXPECT_EQ(RouteTable.tables_checksum, checksum);
    RouteTable.routes[0][4] = 0x1002;
    RouteTable.vis_checksum = checksum;
    boa_RecomputeIfChanged();
    EXPECT_EQ(RouteTable.routes[0][4], 0x1002) << "not rebuilt";
    EXPECT_TRUE(RouteTable.vis_valid);
    RouteTable.vis_checksum = checksum + 1;
    boa_RecomputeIfChanged();
    EXPECT_FALSE(RouteTable.vis_valid);

    // Moved geometry: rebuilt, and no entry keeps a visibility bit.
    for (int a = 0; a < MAX_PLACES; a++)
        for (int b = 0; b < MAX_PLACES; b++)
            RouteTable.routes[a][b] |= ROUTE_VISIBLE;
    Rooms[2].verts[0].x += 1;
    RouteTable.vis_checksum = boa_LevelChecksum();
    boa_RecomputeIfChanged();
    EXPECT_EQ(RouteTable.routes[0][4] & ROUTE_NEXT_MASK, 1);
    EXPECT_TRUE(RouteTable.vis_valid);
    for (int a = 0; a <= highest_room; a++)
        for (int b = 0; b <= highest_room; b++) {
            EXPECT_FALSE(RouteTable.routes[a][b] & ROUTE_VISIBLE) << a << "," << b;
            EXPECT_EQ(boa_RoomVisibleFrom(a, b), a == b) << a << "," << b;
        }
}

TEST_F(RouteRebuild, TerrainRegionsFillTheLowGroundUpToSeven) {
    highest_room = -1;
    // Everything high, but one cell at 344 (it seeds a region) beside one a little higher (never).
    for (TerrainCell &c : TerrainCells)
        c.y = 400;
    TerrainCells[1000].y = 344;
    TerrainCells[1001].y = 344.5f;
    boa_RecomputeIfChanged();
    auto region = [](int c) { return (TerrainCells[c].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT; };
    EXPECT_EQ(RouteTable.region_count, 2);
    EXPECT_EQ(region(1000), 1);
    EXPECT_EQ(region(1001), 0);
    EXPECT_EQ(region(999), 0);

    // Eight low areas parted by ridges: the eighth (and the ridges) stay in region 0.
    for (int c = 0; c < TERRAIN_CELLS; c++)
        TerrainCells[c].y = (c % TERRAIN_WIDTH) % 32 == 31 ? 345.0f : 0.0f;
    TerrainCells[10].heightByte = 1; // a new checksum
    boa_RecomputeIfChanged();
    EXPECT_EQ(RouteTable.region_count, 8);
    EXPECT_EQ(region(0), 1);
    EXPECT_EQ(region(40), 2);
    EXPECT_EQ(region(70), 3);
    EXPECT_EQ(region(31), 0);
    EXPECT_EQ(region(7 * 32 + 5), 0) << "the eighth area";
    EXPECT_EQ(region(6 * 32 + 5), 7);
}

// A room whose middle is hidden from its portal: the centre moves to the first point of the grid, x
// outermost, that sees it. The portal is the +x wall; a wall across z 0..45 at x = 50 hides the low-x,
// low-z corner, and a plate at x = 90 hides the middle.
TEST_F(RouteRebuild, AHiddenCentreMovesToTheFirstGridPointThatSeesThePortals) {
    Room &r = Rooms[0];
    room_SetupRoom(&r, 16, 8, 0);
    const Vector3 lo{0, 0, 0}, hi{120, 120, 120};
    for (int i = 0; i < 8; i++)
        r.verts[i] = Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    const Vector3 extra[8] = {{50, 0, 0},   {50, 120, 0}, {50, 120, 45}, {50, 0, 45},
                              {90, 55, 55}, {90, 65, 55}, {90, 65, 65},  {90, 55, 65}};
    for (int i = 0; i < 8; i++)
        r.verts[8 + i] = extra[i];
    static const int16_t quads[8][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},   {2, 6, 7, 3},
                                        {0, 4, 6, 2}, {1, 3, 7, 5}, {8, 9, 10, 11}, {12, 13, 14, 15}};
    for (int f = 0; f < 8; f++) {
        room_SetupFace(&r.faces[f], 4);
        for (int k = 0; k < 4; k++)
            r.faces[f].vertex_indices[k] = quads[f][k];
        room_ComputeFaceNormal(&r, f);
    }
    highest_room = 0;
    r.portals = static_cast<Portal *>(room_PoolAlloc(static_cast<int>(sizeof(Portal))));
    std::memset(r.portals, 0, sizeof(Portal));
    Box(1, {120, 0, 0}, {160, 120, 120});
    Join(0, FX1, 1, FX0);
    // Both stand facing the portal.
    ASSERT_GT(r.faces[6].normal.x, 0.9f);
    ASSERT_GT(r.faces[7].normal.x, 0.9f);
    Rebuild();
    EXPECT_FLOAT_EQ(r.portals[0].centre.x, 120);
    EXPECT_FLOAT_EQ(r.centre.x, 10);
    EXPECT_FLOAT_EQ(r.centre.y, 10);
    EXPECT_FLOAT_EQ(r.centre.z, 50);
    // The open room keeps the middle of its box, and a room that says so keeps the centre it has.
    EXPECT_FLOAT_EQ(Rooms[1].centre.x, 140);
    EXPECT_FLOAT_EQ(Rooms[1].centre.y, 60);
    Rooms[1].flags |= ROOMF_KEEP_CENTRE;
    Rooms[1].centre = {1, 2, 3};
    Rooms[1].verts[0].y -= 1;
    Rebuild();
    EXPECT_EQ(Rooms[1].centre.x, 1);
}

} // namespace
