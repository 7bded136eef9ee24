/*
 * Casts rays and spheres over the terrain and checks what stops them: ground triangles, the grid's
 * edge, the ceiling or objects. The fixture starts with flat ground, zeroed collision tables and
 * no ceiling; a test switches on what it needs, places balls and casts through one helper that
 * fills the query and returns the result. Two tests compare random casts with a plain search over
 * every candidate, and the last two query spheres for cells, objects and room faces. Tables and
 * counters are globals, so changes made within a test carry on to its later casts.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "levelfixture.h"
#include "objects/collide.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/fvicontact.h"

namespace {

class Outdoor : public LevelTest {
  protected:
    // The base goes first because it resets the terrain cells from which the normals are then
    // computed. With both collision tables zero, a test must set an entry before a cast can hit
    // its balls.
    void SetUp() override {
        LevelTest::SetUp();
        fvi_ClearVisited();
        terrain_ComputeNormals();
        std::memset(WallCollisionKinds, 0, sizeof WallCollisionKinds);
        std::memset(CollisionKindTable, 0, sizeof CollisionKindTable);
        CeilingEnabled = false;
        CeilingHeight = 350;
    }
    // These globals outlive the fixture object, so they are cleared for whatever test runs next.
    void TearDown() override {
        std::memset(WallCollisionKinds, 0, sizeof WallCollisionKinds);
        std::memset(CollisionKindTable, 0, sizeof CollisionKindTable);
        CeilingEnabled = false;
        LevelTest::TearDown();
    }
    // A room of −2 means the ground cell at the start is looked up, and an object of −1 means the
    // cast has no mover. The result is zeroed first, so fields the cast does not write read as 0.
    static CastResult Cast(Vector3 s, Vector3 e, float radius, uint32_t flags, int object = -1,
                           const int32_t *ignore = nullptr, int32_t room = -2) {
        CastQuery q =
            fvi_Query(&s, &e, room == -2 ? terrain_CellRoomAt(&s) : room, radius, object, ignore, flags);
        CastResult res;
        std::memset(&res, 0, sizeof res);
        fvi_Cast(&q, &res);
        return res;
    }
    // A sphere object of the given type on the ground's cell list.
    static int Ball(int slot, uint8_t type, Vector3 pos, float size) {
        Object &o = Objects[slot];
        // What an earlier test left in the slot does not carry over.
        o.flags = 0;
        o.type = type;
        o.pos = pos;
        o.size = size;
        o.box_min = {pos.x - size, pos.y - size, pos.z - size};
        o.box_max = {pos.x + size, pos.y + size, pos.z + size};
        if (slot > ObjectHighest) ObjectHighest = slot;
        // A slot linked here must be unlinked before it is placed again, as the random ball test
        // does between rounds.
        EXPECT_TRUE(object_LinkToRoom(slot, terrain_CellRoomAt(&pos)));
        return slot;
    }
};

TEST_F(Outdoor, TerrainStopsRaysAndSpheresOnItsTriangles) {
    // x 1000 and z 1003 lie 8 and 11 into a 16-wide cell, so the ray meets the inside of one
    // triangle, not the diagonal the two share.
    CastResult r = Cast({1000, 50, 1003}, {1000, -50, 1003}, 0, 0);
    ASSERT_EQ(r.hit_type[0], HIT_TERRAIN);
    EXPECT_NEAR(r.hit_point.y, 0, 1e-4f);
    EXPECT_TRUE(room_IsCell(r.hit_room[0]));
    EXPECT_EQ(room_CellOf(r.hit_room[0]), terrain_CellAt(&r.hit_point));
    EXPECT_NEAR(r.hit_wall_normal[0].y, 1, 1e-6f);
    EXPECT_EQ(r.end_room, r.hit_room[0]);
    r = Cast({1000, 50, 1003}, {1030, -50, 1040}, 4, 0);
    ASSERT_EQ(r.hit_type[0], HIT_TERRAIN);
    // The hit point is the sphere's centre, so over flat ground it stops its radius, 4, above.
    EXPECT_NEAR(r.hit_point.y, 4, 1e-3f);
    // A hidden cell is passed.
    Vector3 p{1000, 0, 1003};
    TerrainCells[terrain_CellAt(&p)].flags |= TCF_HIDDEN;
    EXPECT_EQ(Cast({1000, 50, 1003}, {1000, -50, 1003}, 0, 0).hit_type[0], HIT_NONE);
    // Cleared so that the next miss is due to CQ_NO_TERRAIN alone.
    TerrainCells[terrain_CellAt(&p)].flags = 0;
    // Without terrain triangles the ground is passed too.
    EXPECT_EQ(Cast({1000, 50, 1003}, {1000, -50, 1003}, 0, CQ_NO_TERRAIN).hit_type[0], HIT_NONE);
}

TEST_F(Outdoor, RaysAboveTheBlocksTestNoTriangle) {
    // Zeroed to count the next cast alone. A level ray at 50 stays clear of the ground at 0, while
    // the second one dips to −1 and has to test triangles.
    CastFaceTests = 0;
    EXPECT_EQ(Cast({1000, 50, 1003}, {1200, 50, 1100}, 0, 0).hit_type[0], HIT_NONE);
    EXPECT_EQ(CastFaceTests, 0);
    Cast({1000, 50, 1003}, {1200, -1, 1100}, 0, 0);
    EXPECT_GT(CastFaceTests, 0);
}

TEST_F(Outdoor, LongCastsGoInPiecesOf320) {
    // The counter is not reset, so differences are taken. A move of exactly 320 is not cut and
    // counts once.
    int before = CastCount;
    Cast({500, 20, 1000}, {830, 20, 1000}, 0, 0);
    EXPECT_EQ(CastCount - before, 3) << "the cast, a piece of 320 and one of 10";
    before = CastCount;
    CastResult r = Cast({500, 20, 1000}, {820, 20, 1000}, 0, 0);
    EXPECT_EQ(CastCount - before, 1);
    EXPECT_EQ(r.hit_type[0], HIT_NONE);
    EXPECT_EQ(r.end_room, terrain_CellRoomAt(&r.hit_point));
    // A long cast that hits in its second piece reports that piece's hit.
    r = Cast({500, 20, 1000}, {1500, -20, 1000}, 0, 0);
    ASSERT_EQ(r.hit_type[0], HIT_TERRAIN);
    // The height falls from 20 to −20 between x 500 and 1500, so the ground is met halfway, about
    // 500 along, which lies in the piece from 320 to 640.
    EXPECT_NEAR(r.hit_point.x, 1000, 1e-2f);
}

TEST_F(Outdoor, EndsOffTheGridClipInsideTheEdge) {
    CastResult r = Cast({4000, 20, 1000}, {4200, 20, 1000}, 2, 0);
    EXPECT_EQ(r.hit_type[0], HIT_OUTSIDE_WORLD);
    // The centre stops at 4078; with the radius of 2 that reaches 4080 = 255 × 16, the last column
    // of grid corners. The distance is 4078 − 4000 = 78.
    EXPECT_NEAR(r.hit_point.x, 4078, 1e-3f);
    EXPECT_TRUE(room_IsCell(r.end_room));
    EXPECT_NEAR(r.hit_distance, 78, 1e-3f);
}

TEST_F(Outdoor, CeilingStopsARisingSphereItsRadiusBelow) {
    CeilingEnabled = true;
    CeilingHeight = 300;
    CastResult r = Cast({1000, 100, 1003}, {1000, 400, 1003}, 3, CQ_CEILING);
    ASSERT_EQ(r.hit_type[0], HIT_CEILING);
    // The centre stops at 300 − 3 = 297. The last cast below shows that CeilingEnabled does not
    // stop a move that lacks CQ_CEILING.
    EXPECT_NEAR(r.hit_point.y, 297, 1e-3f);
    EXPECT_NEAR(r.hit_wall_normal[0].y, -1, 1e-6f);
    EXPECT_EQ(r.hit_room[0], 0);
    EXPECT_EQ(Cast({1000, 100, 1003}, {1000, 400, 1003}, 3, 0).hit_type[0], HIT_NONE);
}

TEST_F(Outdoor, ObjectsAreHitByTheirSpheresUnlessPassedOver) {
    WallCollisionKinds[OBJ_CLUTTER] = 2;
    int a = Ball(10, OBJ_CLUTTER, {1000, 20, 1050}, 5);
    const Vector3 s{1000, 20, 1003}, e{1000, 20, 1100};
    CastResult r = Cast(s, e, 1, CQ_OBJECTS);
    ASSERT_EQ(r.hit_type[0], HIT_OBJECT);
    EXPECT_EQ(r.hit_object[0], a);
    // The centre stops at 1050 − 5 − 1 = 1044, while the face point lies on the ball itself at
    // 1050 − 5 = 1045.
    EXPECT_NEAR(r.hit_point.z, 1044, 1e-3f);
    EXPECT_NEAR(r.hit_face_point[0].z, 1045, 1e-3f);
    EXPECT_NEAR(r.hit_wall_normal[0].z, -1, 1e-5f);
    EXPECT_EQ(r.num_hits, 1);

    // −1 ends the list, since no length is passed along with it.
    const int32_t ignore[] = {a, -1};
    struct Case {
        const char *what;
        uint32_t flags, objectFlags;
        const int32_t *ignore;
        int mover;
    } cases[] = {
        {"without CQ_OBJECTS", 0, 0, nullptr, -1},
        {"in the ignore list", CQ_OBJECTS, 0, ignore, -1},
        {"dead", CQ_OBJECTS, OF_DEAD, nullptr, -1},
        {"never hit by casts", CQ_OBJECTS, OF_IGNORES_OBJECTS, nullptr, -1},
        {"the mover itself", CQ_OBJECTS, 0, nullptr, a},
        {"only players", CQ_OBJECTS | CQ_ONLY_PLAYERS, 0, nullptr, -1},
    };
    // Each row differs in one respect from the cast that hit above, so the miss can be put down to
    // it.
    for (const Case &c : cases) {
        Objects[a].flags = c.objectFlags;
        EXPECT_EQ(Cast(s, e, 1, c.flags, c.mover, c.ignore).hit_type[0], HIT_NONE) << c.what;
    }
    Objects[a].flags = 0;
    // A type no cast without a mover hits.
    WallCollisionKinds[OBJ_CLUTTER] = 0;
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS).hit_type[0], HIT_NONE);
    WallCollisionKinds[OBJ_CLUTTER] = 2;

    // Starting inside the sphere and moving on: hit at once.
    r = Cast({1000, 20, 1048}, e, 1, CQ_OBJECTS);
    ASSERT_EQ(r.hit_type[0], HIT_OBJECT);
    EXPECT_EQ(r.hit_distance, 0);
    // An equal distance is not taken: the first of two balls in one place stays.
    int b = Ball(11, OBJ_CLUTTER, {1000, 20, 1050}, 5);
    r = Cast(s, e, 1, CQ_OBJECTS);
    ASSERT_EQ(r.hit_type[0], HIT_OBJECT);
    int first = r.hit_object[0];
    // Either ball may be looked at first, so both answers are accepted; num_hits stays 1 because
    // the tie adds no second hit.
    EXPECT_TRUE(first == a || first == b);
    EXPECT_EQ(r.num_hits, 1);
    Objects[b].flags = OF_DEAD;
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS).hit_object[0], a);
}

// Seeded rough ground: every ray and sphere meets what a test of every triangle near its path finds.
TEST_F(Outdoor, RandomHeightFieldsAgreeWithEveryTriangle) {
    // The seed fixes the generator's numbers, but uniform_real_distribution may turn them into
    // different floats on another standard library, so a failing trace number need not carry over
    // between platforms.
    std::mt19937 rng(1226);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int field = 0; field < 3; field++) {
        for (TerrainCell &c : TerrainCells)
            c.heightByte = static_cast<uint8_t>(rng() % 60);
        // The heights have just changed, so the height tree and normals are rebuilt before
        // casting; stale ones would describe the earlier ground.
        terrain_BuildHeightTree();
        terrain_ComputeNormals();
        for (int k = 0; k < 60; k++) {
            SCOPED_TRACE(field * 100 + k);
            Vector3 s{uniform(400, 3600), uniform(90, 140), uniform(400, 3600)};
            float a = uniform(0, 6.2831853f), len = uniform(10, 300);
            Vector3 e{s.x + std::cos(a) * len, uniform(-20, 140), s.z + std::sin(a) * len};
            float radius = k % 3 == 0 ? 0.0f : uniform(0.5f, 6);
            CastResult r = Cast(s, e, radius, 0);
            // Every triangle of every cell the path's box (widened by the radius) covers.
            float best = 1e30f;
            Vector3 bestCentre{};
            // Starts lie in 400 to 3600, paths reach at most 300 sideways and the radius is at
            // most 6, so the box spans 94 to 3906. The indices then stay within 4 to 245, and the
            // corners one row and column further still exist.
            int x0 = static_cast<int>((std::min(s.x, e.x) - radius) / 16) - 1,
                x1 = static_cast<int>((std::max(s.x, e.x) + radius) / 16) + 1,
                z0 = static_cast<int>((std::min(s.z, e.z) - radius) / 16) - 1,
                z1 = static_cast<int>((std::max(s.z, e.z) + radius) / 16) + 1;
            for (int z = z0; z <= z1; z++)
                for (int x = x0; x <= x1; x++) {
                    int cell = z * TERRAIN_WIDTH + x;
                    auto corner = [](int c) {
                        return Vector3{static_cast<float>(c % TERRAIN_WIDTH) * 16, TerrainCells[c].y,
                                       static_cast<float>(c / TERRAIN_WIDTH) * 16};
                    };
                    // Adding 1 steps along x, 256 steps one row along z, and 257 does both. The
                    // two triangles share the diagonal from own to far.
                    Vector3 own = corner(cell), far = corner(cell + 257), alongX = corner(cell + 1),
                            alongZ = corner(cell + 256);
                    const Vector3 *tri[2][3] = {{&own, &far, &alongX}, {&own, &alongZ, &far}};
                    // The order is crossed: second belongs to the triangle with alongX and first
                    // to the one with alongZ. Exchanged, each triangle would be tested against the
                    // other's plane.
                    const Vector3 *normals[2] = {&TerrainNormals[cell].second, &TerrainNormals[cell].first};
                    for (int t = 0; t < 2; t++) {
                        Vector3 centre, point, normal;
                        float dist;
                        if (fvi_FaceSphereHit(&centre, &point, &dist, &normal, &s, &e, normals[t], tri[t], 3,
                                              radius) &&
                            dist < best) {
                            best = dist;
                            bestCentre = centre;
                        }
                    }
                }
            if (best < 1e30f) {
                ASSERT_EQ(r.hit_type[0], HIT_TERRAIN);
                // Places are compared, not distances: a path can go 300 across and 160 down, which
                // is 340 long, so it may be cast in pieces.
                EXPECT_NEAR(r.hit_point.x, bestCentre.x, 1e-3f);
                EXPECT_NEAR(r.hit_point.y, bestCentre.y, 1e-3f);
                EXPECT_NEAR(r.hit_point.z, bestCentre.z, 1e-3f);
            } else {
                EXPECT_EQ(r.hit_type[0], HIT_NONE);
            }
        }
    }
}

// Seeded sets of balls over the ground: the first ball a path meets is the nearest of every ball's sphere.
TEST_F(Outdoor, RandomObjectSetsAgreeWithEveryObjectSphere) {
    WallCollisionKinds[OBJ_CLUTTER] = 2;
    std::mt19937 rng(61);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const int first = 10, count = 60;
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < count; i++)
            Ball(first + i, OBJ_CLUTTER, {uniform(900, 1300), uniform(40, 120), uniform(900, 1300)},
                 uniform(1, 12));
        for (int k = 0; k < 60; k++) {
            SCOPED_TRACE(round * 100 + k);
            Vector3 s{uniform(900, 1300), uniform(40, 120), uniform(900, 1300)};
            Vector3 e{uniform(900, 1300), uniform(40, 120), uniform(900, 1300)};
            float radius = k % 2 ? 0.0f : uniform(0.5f, 4);
            // The earliest entry of the path into a sphere grown by the cast's radius; a start inside one
            // meets it at once when the path heads towards its centre.
            double best = 2;
            int bestObject = -1;
            const double dx = e.x - s.x, dy = e.y - s.y, dz = e.z - s.z;
            for (int i = 0; i < count; i++) {
                const Object &o = Objects[first + i];
                const double mx = s.x - o.pos.x, my = s.y - o.pos.y, mz = s.z - o.pos.z, R = o.size + radius;
                // Solves |m + t·d|² = R² for the smaller root. Take a start 47 short of a ball's
                // centre, a move of 97 and R = 6: A = 9409, B = −9118, C = 2173, the root of disc
                // is 1164 and t = 7954 / 18818 ≈ 0.4227, which is 41 along the path, or 47 − 6.
                const double A = dx * dx + dy * dy + dz * dz, B = 2 * (mx * dx + my * dy + mz * dz),
                             C = mx * mx + my * my + mz * mz - R * R;
                double t;
                if (C <= 0) {
                    // B is twice m·d, so a value of 0 or more means the path leaves the centre or
                    // runs square to it.
                    if (B >= 0) continue;
                    t = 0;
                } else {
                    double disc = B * B - 4 * A * C;
                    // A negative disc means the line passes wide; B of 0 or more puts the sphere
                    // behind the start.
                    if (disc < 0 || B >= 0) continue;
                    t = (-B - std::sqrt(disc)) / (2 * A);
                    if (t > 1) continue;
                }
                if (t < best) {
                    best = t;
                    bestObject = first + i;
                }
            }
            CastResult r = Cast(s, e, radius, CQ_OBJECTS | CQ_NO_TERRAIN);
            if (bestObject < 0) {
                EXPECT_EQ(r.hit_type[0], HIT_NONE);
                continue;
            }
            ASSERT_EQ(r.hit_type[0], HIT_OBJECT);
            // Compared by place: a cast cut into pieces counts its distance from the last piece's start.
            EXPECT_NEAR(r.hit_point.x, s.x + best * dx, 2e-3);
            EXPECT_NEAR(r.hit_point.y, s.y + best * dy, 2e-3);
            EXPECT_NEAR(r.hit_point.z, s.z + best * dz, 2e-3);
            // Two balls met at one distance (within float error) may come in either order.
            if (r.hit_object[0] != bestObject) {
                const Object &o = Objects[r.hit_object[0]];
                Vector3 m{r.hit_point.x - o.pos.x, r.hit_point.y - o.pos.y, r.hit_point.z - o.pos.z};
                EXPECT_NEAR(std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z), o.size + radius, 1e-2f);
            }
        }
        // The next round links the same slots again, so they are taken off their lists first.
        for (int i = 0; i < count; i++) {
            object_UnlinkFromRoom(first + i);
            Objects[first + i].type = OBJ_NONE;
        }
    }
}

TEST_F(Outdoor, KindsDecideWhatAMoverMeets) {
    // WallCollisionKinds stays zero from SetUp, so the hits here come from the pair table, indexed
    // by the mover's type and then the target's.
    int target = Ball(10, OBJ_CLUTTER, {1000, 20, 1050}, 5);
    int mover = Ball(12, OBJ_ROBOT, {1000, 20, 1003}, 1);
    Objects[mover].movement_type = MT_PHYSICS;
    Objects[target].movement_type = MT_PHYSICS;
    Objects[mover].phys.velocity = {0, 0, 10};
    const Vector3 s{1000, 20, 1003}, e{1000, 20, 1100};
    // Both entries 0: never tested.
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS, mover).hit_type[0], HIT_NONE);
    // Only the mirrored entry: the pair is looked at, but kind 0 tests nothing.
    CollisionKindTable[OBJ_CLUTTER][OBJ_ROBOT] = 1;
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS, mover).hit_type[0], HIT_NONE);
    CollisionKindTable[OBJ_ROBOT][OBJ_CLUTTER] = 1;
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS, mover).hit_type[0], HIT_OBJECT);
    // Moving apart: the target runs away faster than the mover comes.
    Objects[target].phys.velocity = {0, 0, 20};
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS, mover).hit_type[0], HIT_NONE);
    Objects[target].phys.velocity = {0, 0, 0};
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS, mover).hit_type[0], HIT_OBJECT);
    // A mover that passes robots and clutter.
    Objects[mover].phys.flags = PHYS_PASSES_ROBOTS;
    EXPECT_EQ(Cast(s, e, 1, CQ_OBJECTS, mover).hit_type[0], HIT_NONE);
}

TEST_F(Outdoor, SphereQueriesFindFacesCellsAndObjects) {
    std::vector<int32_t> cells(64);
    Vector3 ground{1000, 0, 1003}, high{1000, 500, 1003};
    int cell = terrain_CellAt(&ground);
    EXPECT_EQ(fvi_CellsInSphere(cell, &high, 10, cells.data(), 64), 0);
    // A radius of 0 still yields 9 cells, and a list of 4 cuts that to 4. 70000 is no cell of the
    // grid and yields none.
    EXPECT_EQ(fvi_CellsInSphere(cell, &ground, 0, cells.data(), 64), 9);
    EXPECT_EQ(fvi_CellsInSphere(cell, &ground, 0, cells.data(), 4), 4);
    EXPECT_EQ(fvi_CellsInSphere(70000, &ground, 0, cells.data(), 4), 0);

    WallCollisionKinds[OBJ_CLUTTER] = 2;
    Ball(10, OBJ_CLUTTER, {1000, 20, 1050}, 5);
    std::vector<int16_t> found(8);
    // The ball's centre is √(20² + 47²) ≈ 51 from the point, so a radius of 60 finds it and 10
    // does not, even allowing for its size of 5.
    EXPECT_EQ(
        fvi_ObjectsNearPoint(&ground, room_CellPlace(cell), 60, found.data(), 8, false, false, false, false),
        1);
    EXPECT_EQ(found[0], 10);
    EXPECT_EQ(
        fvi_ObjectsNearPoint(&ground, room_CellPlace(cell), 10, found.data(), 8, false, false, false, false),
        0);
    EXPECT_EQ(
        fvi_ObjectsNearPoint(&ground, room_CellPlace(cell), 60, found.data(), 0, false, false, false, false),
        0);
    // Every ordered comparison with NaN is false, so a plain "too far" test would let such a point
    // through; the queries must return 0 for it.
    const float nan = std::nanf("");
    Vector3 bad{nan, 0, 0};
    EXPECT_EQ(
        fvi_ObjectsNearPoint(&bad, room_CellPlace(cell), 60, found.data(), 8, false, false, false, false), 0);
    EXPECT_EQ(fvi_CellsInSphere(cell, &bad, 10, cells.data(), 64), 0);
    // This test reads no level, so there is no room 5 to search.
    EXPECT_EQ(fvi_RoomsInSphere(5, &ground, 10, nullptr, 8), 0);
}

TEST_F(Outdoor, RoomsInSphereStopsAtMaxWithAList) {
    h3writers::LevelDesc d = h3writers::level_Maze(5, 6);
    ASSERT_EQ(Read(d), 1);
    // Rooms is filled by the read, which therefore has to succeed first. The centre is 20 in from
    // the low x and z sides, so a radius of 30 reaches past both.
    Vector3 c{Rooms[0].box_min.x + 20, 15, Rooms[0].box_min.z + 20};
    FaceRoomPair pairs[64];
    int all = fvi_RoomsInSphere(0, &c, 30, pairs, 64);
    EXPECT_GE(all, 6);
    EXPECT_TRUE(Rooms[pairs[0].room].faces[pairs[0].face].flags & FACEF_SPHERE_FOUND);
    // Marks left on faces by the query before do not keep them from being found again.
    EXPECT_EQ(fvi_RoomsInSphere(0, &c, 30, pairs, 3), 3);
    EXPECT_GE(fvi_RoomsInSphere(0, &c, 30, nullptr, 3), 6) << "without a list the whole room counts";
}

} // namespace
