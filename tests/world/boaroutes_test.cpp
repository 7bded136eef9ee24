/*
 * Checks the route queries against a small table filled by hand, without calling the rebuild. The
 * fixture puts three rooms in a row and gives each step its next place and each portal a cost of
 * its own; the tests then change single flags, costs or entries and ask again. What a portal lets
 * through depends on RouteTable.building, route lengths follow the entries and test the portals on
 * the way, and visibility bits count only while vis_valid is set. RouteTable is global, so it is
 * cleared before and after each test.
 */
#include <cstring>

#include "gamedata/gametexture.h"
#include "levelfixture.h"
#include "world/boa.h"

namespace {

// Three boxes in a row along x, each joined to the next through its x faces: 0 - 1 - 2, with a route table
// written by hand.
class Routes : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        // Zeroing also leaves building and vis_valid false, which the tests that never set them
        // rely on.
        std::memset(&RouteTable, 0, sizeof RouteTable);
        for (int i = 0; i < 3; i++)
            MakeBox(i, {40.0f * i, 0, 0}, {40.0f * i + 40, 40, 40});
        Portals(0, 1);
        Portals(1, 2);
        Portals(2, 1);
        Join(0, 0, 1, 0);
        Join(1, 1, 2, 0);
        // Filler for pairs without a route: an entry that names its own row, so going from 0 to
        // the unused room 3 answers 0. It has to run before the 3 by 3 block below, which it would
        // otherwise overwrite.
        for (int a = 0; a < MAX_PLACES; a++)
            for (int b = 0; b < MAX_PLACES; b++)
                RouteTable.routes[a][b] = static_cast<RouteEntry>(a);
        // The row is the place one stands in, the column the goal and the value the next place:
        // from 0 to 2 the entry is 1, and from 1 to 2 it is 2.
        const int next[3][3] = {{0, 1, 1}, {0, 1, 2}, {1, 1, 2}};
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
                RouteTable.routes[a][b] = static_cast<RouteEntry>(next[a][b]);
        // The costs all differ, so a sum shows which portals were counted: 0 to 2 gives 7 + 11 =
        // 18, both from room 1, while the 5 and the 13 at the ends stay out.
        RouteTable.portal_costs[0][0] = 5;
        RouteTable.portal_costs[1][0] = 7;
        RouteTable.portal_costs[1][1] = 11;
        RouteTable.portal_costs[2][0] = 13;
        RouteTable.region_count = 1;
        RouteTable.tables_checksum = 1;
    }
    void TearDown() override {
        std::memset(&RouteTable, 0, sizeof RouteTable);
        LevelTest::TearDown();
    }
    static void Portals(int room, int count) {
        Room &r = Rooms[room];
        r.portals = static_cast<Portal *>(room_PoolAlloc(count * static_cast<int>(sizeof(Portal))));
        std::memset(r.portals, 0, sizeof(Portal) * static_cast<size_t>(count));
        r.portal_count = count;
    }
    // Portal pa of room a through its +x face to portal pb of room b through its -x face.
    static void Join(int a, int pa, int b, int pb) {
        // Only fills slots, so Portals must have run for both rooms. Each side stores the other's
        // room and portal index.
        Portal &p = Rooms[a].portals[pa], &q = Rooms[b].portals[pb];
        p = Portal{0, 5, static_cast<int16_t>(b), static_cast<int16_t>(pb), -1, 0, {}};
        q = Portal{0, 4, static_cast<int16_t>(a), static_cast<int16_t>(pa), -1, 0, {}};
        Rooms[a].faces[5].portal = static_cast<int8_t>(pa);
        Rooms[b].faces[4].portal = static_cast<int8_t>(pb);
    }
};

TEST_F(Routes, PortalRulesForBuildingTheTablesAndForRunTime) {
    GameTextures[5].used = 1;
    GameTextures[5].flags = TF_FORCEFIELD;
    GameTextures[6].used = 1;
    GameTextures[6].flags = TF_BREAKABLE;
    const struct {
        const char *what;
        uint32_t flags;
        int texture;
        bool build, buildRefusingSmall, run, runAllowingSmall;
    } cases[] = {
        {"an open portal", 0, 0, true, true, true, true},
        {"a removable block", PORTALF_BLOCKED | PORTALF_BLOCK_REMOVABLE, 0, true, true, false, false},
        {"a fixed block", PORTALF_BLOCKED, 0, false, false, false, false},
        {"a drawn forcefield", PORTALF_DRAWN, 5, true, true, false, false},
        {"drawn breakable glass", PORTALF_DRAWN, 6, true, true, false, false},
        {"a drawn wall", PORTALF_DRAWN, 0, false, false, false, false},
        {"a drawn face one flies through", PORTALF_DRAWN | PORTALF_FLY_THROUGH, 0, true, true, true, true},
        {"a small portal", PORTALF_SMALL, 0, true, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rooms[0].portals[0].flags = c.flags;
        // The texture goes on face 5, the one portal 0 names, because it decides for a drawn
        // portal: with PORTALF_DRAWN alone, texture 0 stops even the building of the tables, while
        // 5 and 6 stop only run time.
        Rooms[0].faces[5].texture = static_cast<int16_t>(c.texture);
        // While building, small portals pass unless the fourth argument refuses them; at run time
        // they are refused unless the third allows them.
        RouteTable.building = true;
        EXPECT_EQ(boa_CanPassPortal(0, 0, false, false), c.build);
        EXPECT_EQ(boa_CanPassPortal(0, 0, false, true), c.buildRefusingSmall);
        RouteTable.building = false;
        EXPECT_EQ(boa_CanPassPortal(0, 0, false, false), c.run);
        EXPECT_EQ(boa_CanPassPortal(0, 0, true, false), c.runAllowingSmall);
    }
    Rooms[0].portals[0].flags = 0;
    // The flags are clear and building is still false, so only the negative cost can close this
    // portal.
    RouteTable.portal_costs[0][0] = -1;
    EXPECT_FALSE(boa_CanPassPortal(0, 0, false, false)) << "impassable for the tables";
    Rooms[0].flags |= ROOMF_OUTSIDE;
    EXPECT_TRUE(boa_CanPassPortal(0, 0, false, false)) << "except out of an outside room";
    // No room, a portal index past room 0's only one, a negative index, a room not in use and a
    // place beyond the table.
    for (auto [place, portal] : {std::pair{-1, 0}, {0, 1}, {0, -1}, {5, 0}, {MAX_PLACES + 3, 0}})
        EXPECT_FALSE(boa_CanPassPortal(place, portal, true, false)) << place << "/" << portal;
    Rooms[0].portals[0].connected_room = -1;
    EXPECT_FALSE(boa_CanPassPortal(0, 0, true, false));
}

TEST_F(Routes, PortalsLeadingToAPlace) {
    // The result is an index into the asking room's portals, not a room number, and -1 means none.
    EXPECT_EQ(boa_PortalLeadingTo(1, 2, false, false), 1);
    EXPECT_EQ(boa_PortalLeadingTo(1, 0, false, false), 0);
    EXPECT_EQ(boa_PortalLeadingTo(0, 2, false, false), -1) << "not a neighbour";
    Rooms[1].portals[1].flags = PORTALF_BLOCKED;
    EXPECT_EQ(boa_PortalLeadingTo(1, 2, false, false), -1);
    // A portal into its own room is passed over.
    Rooms[1].portals[0].connected_room = 1;
    EXPECT_EQ(boa_PortalLeadingTo(1, 1, false, false), -1);
}

TEST_F(Routes, RouteLengthsSumThePortalsOfThePlacesBetween) {
    // A max of 0 means no limit: the length 18 is found with 0 and with 20, but not with 10.
    const struct {
        const char *what;
        int from, to, max;
        bool found;
        float length;
    } cases[] = {
        {"one room to itself", 1, 1, 0, true, 0},
        {"neighbours are 0 apart", 0, 1, 0, true, 0},
        {"one room between gives its two portal costs", 0, 2, 0, true, 7 + 11},
        {"and back", 2, 0, 0, true, 7 + 11},
        {"a limit below the length", 0, 2, 10, false, 0},
        {"a limit above it", 0, 2, 20, true, 18},
        {"a room not in use", 0, 3, 0, false, 0},
        {"no place", -1, 2, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1 shows that a length of 0 was really written by the call.
        float length = -1;
        int hops = -1;
        EXPECT_EQ(boa_RouteLength(c.from, c.to, c.max, &length, &hops), c.found);
        if (c.found) {
            EXPECT_FLOAT_EQ(length, c.length);
        }
    }
    // Either result pointer may be null. Hops count steps, here 0 to 1 and 1 to 2.
    int hops = 0;
    ASSERT_TRUE(boa_RouteLength(0, 2, 0, nullptr, &hops));
    EXPECT_EQ(hops, 2);
    // Region 0 and any region are joined directly.
    RouteTable.region_count = 3;
    float length = -1;
    EXPECT_TRUE(boa_RouteLength(highest_room + 1, highest_room + 3, 0, &length, nullptr));
    EXPECT_EQ(length, 0);
}

TEST_F(Routes, DamagedTablesEndTheWalkFalse) {
    // A cycle: from 2 toward 0 the table says 1, and from 1 toward 0 it says 2.
    RouteTable.routes[1][0] = 2;
    // The walk runs from the far end back, which is why entries toward 0 matter for a length from
    // 0 to 2. This cycle would lead 2, 1, 2 and so on, so the walk must give up by itself.
    EXPECT_FALSE(boa_RouteLength(0, 2, 0, nullptr, nullptr));
    // Each damage is undone before the next, so a false answer has one cause.
    RouteTable.routes[1][0] = 0;
    // No route, and a next place past the table.
    RouteTable.routes[2][0] = static_cast<RouteEntry>(boa_NoRoute());
    EXPECT_FALSE(boa_RouteLength(0, 2, 0, nullptr, nullptr));
    RouteTable.routes[2][0] = 0x3FF;
    EXPECT_FALSE(boa_RouteLength(0, 2, 0, nullptr, nullptr));
    RouteTable.routes[2][0] = 1;
    // A step whose portal back is blocked at run time.
    Rooms[1].portals[1].flags = PORTALF_BLOCKED;
    EXPECT_FALSE(boa_RouteLength(0, 2, 0, nullptr, nullptr));
}

TEST_F(Routes, TheEntryQueries) {
    // The bits share the entry with the next place, so the next room must still read as 1. The way
    // back from 2 to 0 is a separate entry and stays without them.
    RouteTable.routes[0][2] |= ROUTE_DOOR | ROUTE_HEARING;
    EXPECT_EQ(boa_NextRoomOnRoute(0, 2), 1);
    EXPECT_TRUE(boa_RouteHasDoor(0, 2));
    EXPECT_TRUE(boa_RoomInHearingRange(0, 2));
    EXPECT_FALSE(boa_RouteHasDoor(2, 0));
    EXPECT_FALSE(boa_RoomInHearingRange(2, 0));
    for (int none : {-1, 3, MAX_PLACES}) {
        EXPECT_EQ(boa_NextRoomOnRoute(0, none), 0) << none;
        EXPECT_FALSE(boa_RouteHasDoor(none, 0));
        EXPECT_FALSE(boa_RoomInHearingRange(0, none));
    }
    // A terrain cell folds into its region's place.
    TerrainCells[300].flags = 2 << TCF_REGION_SHIFT;
    // Region g has the place highest_room + 1 + g, so region 2 is at highest_room + 3.
    RouteTable.routes[highest_room + 3][1] = 2;
    EXPECT_EQ(boa_NextRoomOnRoute(room_CellPlace(300), 1), 2);
}

TEST_F(Routes, VisibilityHoldsOnlyWhileTheStoredBitsAreValid) {
    EXPECT_TRUE(boa_RoomVisibleFrom(0, 2)) << "no valid visibility: every room sees every other";
    // From here on the stored bit decides, and the entry from 0 to 2 does not have it yet.
    RouteTable.vis_valid = true;
    EXPECT_FALSE(boa_RoomVisibleFrom(0, 2));
    RouteTable.routes[0][2] |= ROUTE_VISIBLE;
    EXPECT_TRUE(boa_RoomVisibleFrom(0, 2));
    EXPECT_TRUE(boa_RoomVisibleFrom(3, 3)) << "a room sees itself, used or not";
    EXPECT_TRUE(boa_RoomVisibleFrom(-1, -1));
    EXPECT_FALSE(boa_RoomVisibleFrom(-1, 2));
    EXPECT_FALSE(boa_RoomVisibleFrom(0, 3));
}

} // namespace
