// Robot routes through a real level: a route of three rooms laid by portals and by node graphs in the sample
// mine, a long route across a maze that spans several pooled routes, and the pool's saved form read back
// whole or refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "core/cfile/cfile.h"
#include "levelfixture.h"
#include "content/levels.h"
#include "mutation.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "world/bnode.h"

using namespace h3writers;

namespace {

// Room indices of the mine's description; the same numbers index Rooms once the level is read.
constexpr int PILLAR_HALL = 9, ENTRY = 0, CORRIDOR = 1;

// The routes built here live in the global AiRoutePool, and the record only holds indices into it.
// The pool is therefore reset around each test, or one test's routes would show up in the next.
class RobotRoutes : public LevelTest {
  protected:
    AiRecord record;
    AiGoal goal;
    void SetUp() override {
        LevelTest::SetUp();
        airoute_ResetPool();
        goal.unique = 77;
    }
    // The route goes first, while its indices still refer to the pool as it was filled, then the
    // pool, then the level.
    void TearDown() override {
        airoute_ClearRouteState(&record.route);
        airoute_ResetPool();
        LevelTest::TearDown();
    }
    // Puts the description's first seven texture names in slots 1 to 7 of the game's table,
    // leaving slot 0 alone, before the level is read. True only when Read returns 1.
    bool ReadMine(LevelDesc d) {
        for (int i = 0; i < 7; i++) {
            std::snprintf(GameTextures[i + 1].name, sizeof GameTextures[i + 1].name, "%s",
                          d.texture_names[static_cast<size_t>(i)].c_str());
            GameTextures[i + 1].used = 1;
        }
        return Read(d) == 1;
    }
    // The first player's ship stands in for the robot, in the pillar hall looking east.
    Object *Mover(const Vector3 &at, int room) {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_PLAYER) {
                object_MoveTo(&Objects[i], &at, room, nullptr);
                // The third row is the forward vector, here +x. The mine's route runs towards
                // greater x, so the mover faces along it.
                Objects[i].orient = Matrix3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
                Objects[i].size = 4.0f;
                // Handle 0 names nothing: a route owned by it would count as abandoned.
                if (Objects[i].handle == 0) Objects[i].handle += OBJECT_HANDLE_STEP;
                return &Objects[i];
            }
        return nullptr;
    }
    // Rooms of all route points in walking order: the segments in turn, each looked up in the pool
    // through its source index and read up to that entry's own count.
    std::vector<int> PointRooms() {
        std::vector<int> rooms;
        for (int s = 0; s < record.route.segment_count; s++) {
            const AiDynamicRoute &r = AiRoutePool[record.route.source[s]];
            for (int i = 0; i < r.count; i++)
                rooms.push_back(r.rooms[i]);
        }
        return rooms;
    }
    // Gives -1 when the rooms are not joined. The callers index with the result directly, so ask
    // only for rooms that share a portal.
    static int PortalTo(const LevelRoom &room, int to) {
        for (size_t p = 0; p < room.portals.size(); p++)
            if (room.portals[p].connected_room == to) return static_cast<int>(p);
        return -1;
    }
};

TEST_F(RobotRoutes, ThreeRoomsOfTheMineByPortals) {
    LevelDesc d = h3content::content_Level1Desc();
    // Without graphs the route has to be laid by portals and room centres.
    d.has_graphs = false;
    ASSERT_TRUE(ReadMine(d));
    Vector3 from{-80, 20, 16}, to{120, 20, 40};
    Object *mover = Mover(from, PILLAR_HALL);
    ASSERT_NE(mover, nullptr);
    ASSERT_TRUE(
        airoute_BuildRoute(mover, &record, &goal, 3, PILLAR_HALL, &from, CORRIDOR, &to, mover->handle, -1));
    EXPECT_EQ(record.route.goal_slot, 3);
    EXPECT_EQ(record.route.goal_number, 77);
    // Three rooms give six points: the hall's centre, then a portal and the centre for the entry
    // and again for the corridor, then the destination. In general n rooms give 2n points.
    EXPECT_EQ(PointRooms(), (std::vector<int>{PILLAR_HALL, ENTRY, ENTRY, CORRIDOR, CORRIDOR, CORRIDOR}));
    const AiDynamicRoute &r = AiRoutePool[record.route.source[0]];
    // The middle of the hall's box lies in its pillar: the route tables' rebuild moves the centre to where
    // it sees the portal.
    EXPECT_FLOAT_EQ(r.points[0].x, Rooms[PILLAR_HALL].centre.x) << "the pillar hall's centre";
    EXPECT_LT(r.points[0].x, -56.0f);
    EXPECT_FLOAT_EQ(r.points[1].x, 0.0f) << "the entry's portal back into the hall";
    EXPECT_FLOAT_EQ(r.points[3].x, 80.0f) << "the corridor's portal back into the entry";
    EXPECT_FLOAT_EQ(r.points[5].x, 120.0f) << "the destination";
    // The index is inclusive: six points end at 5.
    EXPECT_EQ(record.route.last_node[0], 5);

    // In plain sight the route is the destination alone.
    Vector3 near{-20, 20, 16};
    // The same record is built again without clearing it first, so the single point also shows
    // that the six old ones are gone.
    ASSERT_TRUE(airoute_BuildRoute(mover, &record, &goal, 3, PILLAR_HALL, &from, PILLAR_HALL, &near,
                                   mover->handle, -1));
    EXPECT_EQ(PointRooms(), (std::vector<int>{PILLAR_HALL}));
}

TEST_F(RobotRoutes, ThreeRoomsOfTheMineByNodeGraphs) {
    LevelDesc d = h3content::content_Level1Desc();
    d.has_graphs = true;
    // Links each node to its neighbours in both directions: in a chain of three, node 1 gets edges
    // to 0 and 2, while the end nodes get one edge each. Node indices are stored in a byte, so a
    // chain must stay within 256 nodes.
    auto chain = [](int place, std::vector<Vector3> points) {
        LevelGraph g;
        g.place = place;
        for (size_t i = 0; i < points.size(); i++) {
            LevelNode n;
            n.pos = points[i];
            if (i > 0) n.edges.push_back(LevelEdge{int16_t(place), uint8_t(i - 1), 0, 10, 20});
            if (i + 1 < points.size())
                n.edges.push_back(LevelEdge{int16_t(place), uint8_t(i + 1), 0, 10, 20});
            g.nodes.push_back(n);
        }
        return g;
    };
    d.graphs = {chain(PILLAR_HALL, {{-80, 20, 16}, {-20, 20, 16}, {-5, 20, 40}}),
                chain(ENTRY, {{5, 20, 40}, {40, 20, 40}, {75, 20, 40}}),
                chain(CORRIDOR, {{85, 20, 40}, {120, 20, 40}})};
    // Each portal is given the node nearest to it on its own side: the hall's node at x = -5 and
    // the entry's at 5 flank the portal at 0, and the nodes at 75 and 85 flank the one at 80.
    d.rooms[PILLAR_HALL].portals[static_cast<size_t>(PortalTo(d.rooms[PILLAR_HALL], ENTRY))].bnode_index = 2;
    d.rooms[ENTRY].portals[static_cast<size_t>(PortalTo(d.rooms[ENTRY], PILLAR_HALL))].bnode_index = 0;
    d.rooms[ENTRY].portals[static_cast<size_t>(PortalTo(d.rooms[ENTRY], CORRIDOR))].bnode_index = 2;
    d.rooms[CORRIDOR].portals[static_cast<size_t>(PortalTo(d.rooms[CORRIDOR], ENTRY))].bnode_index = 0;
    ASSERT_TRUE(ReadMine(d));
    // If the graphs were not accepted, the checks below would not be testing a route by nodes.
    ASSERT_TRUE(GraphsLoaded && GraphsUsable);
    // Both ends lie two units outside the outermost nodes, so the destination at 122 is a point
    // apart from the last node at 120.
    Vector3 from{-82, 20, 16}, to{122, 20, 40};
    Object *mover = Mover(from, PILLAR_HALL);
    ASSERT_NE(mover, nullptr);
    ASSERT_TRUE(
        airoute_BuildRoute(mover, &record, &goal, 0, PILLAR_HALL, &from, CORRIDOR, &to, mover->handle, -1));
    // The hall's nodes from the one picked ahead to its portal node, then the entry's three and the
    // corridor's two node points, then the destination.
    std::vector<int> rooms = PointRooms();
    // Six points lie past the hall and at least one in it. How many hall nodes come before the
    // portal node depends on the node picked ahead, so the checks count from the end.
    ASSERT_GE(rooms.size(), 7u);
    std::vector<int> tail(rooms.end() - 6, rooms.end());
    EXPECT_EQ(tail, (std::vector<int>{ENTRY, ENTRY, ENTRY, CORRIDOR, CORRIDOR, CORRIDOR}));
    for (size_t i = 0; i + 6 < rooms.size(); i++)
        EXPECT_EQ(rooms[i], PILLAR_HALL);
    const AiDynamicRoute &r = AiRoutePool[record.route.source[0]];
    int n = r.count;
    // The last seven points: the hall's portal node, three entry nodes, two corridor nodes and the
    // destination.
    const float xs[] = {-5, 5, 40, 75, 85, 120, 122};
    for (int i = 0; i < 7; i++)
        EXPECT_FLOAT_EQ(r.points[n - 7 + i].x, xs[i]) << i;
}

TEST_F(RobotRoutes, ALongRouteSpansSeveralPooledRoutes) {
    LevelDesc d = level_Maze(11, 400);
    ASSERT_EQ(Read(d), 1);
    // The two rooms farthest apart by the search.
    int best = 0, bestFrom = 0, bestTo = 0;
    // The start stays room 0, so only the far end is sought. AiRoomRouteCount is left by the
    // search and read only after it succeeds; on a tie the first room found is kept.
    for (int to = 1; to <= highest_room; to++)
        if (airoute_SearchRoomGraph(nullptr, 0, to, nullptr) && AiRoomRouteCount > best) {
            best = AiRoomRouteCount;
            bestTo = to;
        }
    ASSERT_GE(best, 27) << "a route of more than 50 points";
    Vector3 from = Rooms[bestFrom].centre, to = Rooms[bestTo].centre;
    Object *mover = Mover(from, bestFrom);
    ASSERT_NE(mover, nullptr);
    ASSERT_TRUE(
        airoute_BuildRoute(mover, &record, &goal, 0, bestFrom, &from, bestTo, &to, mover->handle, -1));
    ASSERT_GE(record.route.segment_count, 2);
    EXPECT_EQ(AiRoutePool[record.route.source[0]].count, AI_ROUTE_POINTS);
    EXPECT_EQ(record.route.last_node[0], AI_ROUTE_POINTS - 1);
    // At two points a room, 27 rooms make 54 points. The sum over the segments shows that none is
    // lost or doubled where one pooled route ends and the next begins.
    EXPECT_EQ(static_cast<int>(PointRooms().size()), 2 * best);
    // Walking it: segment by segment, point by point, to the destination.
    int steps = 0;
    // The step fails at the last point, so 54 points take 53 steps.
    while (airoute_StepForward(&record.route))
        steps++;
    EXPECT_EQ(steps, 2 * best - 1);
    Vector3 last;
    ASSERT_TRUE(airoute_NodePoint(&record.route, &last, nullptr));
    EXPECT_FLOAT_EQ(last.x, to.x);
}

TEST_F(RobotRoutes, ThePoolsSavedFormReadsBackOrIsRefused) {
    LevelDesc d = level_Maze(3, 4);
    ASSERT_EQ(Read(d), 1);
    // Entry 3 is filled by hand, so its place in the saved file can be computed.
    AiRoutePool[3].count = 2;
    AiRoutePool[3].refs = 1;
    AiRoutePool[3].owner = 0x0801;
    AiRoutePool[3].points[1] = Vector3{5, 6, 7};
    AiRoutePool[3].rooms[0] = 1;
    AiRoutePool[3].rooms[1] = 2;
    AiRoomRouteCount = 2;
    AiRoomRoute[0] = 1;
    AiRoomRoute[1] = 3;
    std::string path = (dir / "pool.bin").string();
    CFILE *f = cfile_OpenFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    airoute_WritePool(f);
    airoute_WriteRoomRoute(f);
    cfile_CloseFile(f);
    std::ifstream in(path, std::ios::binary);
    MutationSample sample;
    sample.bytes.assign(std::istreambuf_iterator<char>(in), {});
    // Two 4-byte counts come first, then the pool's records: 8 bytes of head and 16 per point, the
    // point's room in the last four. With 50 points a record takes 808 bytes, and entry 3 starts
    // at 8 + 3 × 808 = 2432. The room buffer follows the pool.
    const size_t record = 8 + AI_ROUTE_POINTS * 16, buffer = 8 + AI_ROUTE_POOL * record;
    sample.fields = {0, 4, 8 + 3 * record, 8 + 3 * record + 8 + 12, buffer, buffer + 4, buffer + 8};

    // The unnamed stream is closed at the end of its statement, so the bytes are in the file
    // before it is opened for reading. The two parts are read in the order they were written, and
    // the file is closed on refusal too.
    auto readBack = [&](const std::vector<uint8_t> &bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CFILE *g = cfile_OpenFile(path.c_str(), "rb");
        bool ok = g && airoute_ReadPool(g) && airoute_ReadRoomRoute(g);
        if (g) cfile_CloseFile(g);
        return ok;
    };
    // Emptied first, so the pool values checked below must come from the file.
    airoute_ResetPool();
    ASSERT_TRUE(readBack(sample.bytes));
    EXPECT_EQ(AiRoutePool[3].count, 2);
    EXPECT_EQ(AiRoutePool[3].owner, 0x0801);
    EXPECT_FLOAT_EQ(AiRoutePool[3].points[1].z, 7.0f);
    EXPECT_EQ(AiRoomRouteCount, 2);
    EXPECT_EQ(AiRoomRoute[1], 3);

    struct Case {
        const char *what;
        size_t at;
        int32_t value;
    } cases[] = {{"51 points", 8 + 3 * record, 51},
                 {"a point's room names nothing", 8 + 3 * record + 8 + 12, 40},
                 {"401 rooms in the buffer", buffer + 4, 401},
                 {"a buffer room names nothing", buffer + 8, 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = sample.bytes;
        // An entry's point count takes two bytes; copying four would also overwrite the field
        // behind it.
        std::memcpy(&bytes[c.at], &c.value, c.at == 8 + 3 * record ? 2 : 4);
        EXPECT_FALSE(readBack(bytes));
    }
    // Route and point counts near 2^31: their product with the record size wraps 64 bits; 2^30 routes of
    // 1,610,612,736 points wrap to a negative size that a check of the product alone lets through.
    const int32_t counts[][2] = {
        {0x7FFFFFF0, 0x7FFFFFF0}, {1073741824, 1610612736}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}};
    // Traced for the second pair: a record is 1,610,612,736 × 16 + 8 bytes, about 24 × 2^30. Times
    // 2^30 that is 1.5 × 2^64 and a little more, which wraps to just over 2^63, negative when
    // signed. The last two pairs have only one huge count each.
    for (const auto &c : counts) {
        SCOPED_TRACE(std::to_string(c[0]) + " routes of " + std::to_string(c[1]) + " points");
        std::vector<uint8_t> bytes = sample.bytes;
        std::memcpy(&bytes[0], &c[0], 4);
        std::memcpy(&bytes[4], &c[1], 4);
        EXPECT_FALSE(readBack(bytes));
    }
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 rng(46);
    for (int round = 0; round < 200; round++) {
        if (!readBack(mutation_Damage(sample, rng))) {
            // Damage may leave a readable file, so only refusals are checked. A refused read may
            // have filled part of the pool, and the counts left behind must still fit their
            // arrays, because loops over points and rooms trust them.
            for (const AiDynamicRoute &r : AiRoutePool)
                ASSERT_LE(r.count, AI_ROUTE_POINTS);
            ASSERT_LE(AiRoomRouteCount, AI_ROOM_ROUTE_MAX);
        }
    }
}

} // namespace
