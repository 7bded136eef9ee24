/*
 * Checks the casts that sweep a point or sphere through rooms and portals, and the face boxes and
 * groups worked out for those rooms. Most tests lay out box rooms with Build, link them with Join,
 * call boa_RebuildRoomBoxes and then compare the outcome with numbers worked out by hand. Rooms,
 * objects, textures and the list of crossed triggers are globals, so the order of building,
 * rebuilding and casting matters. The last test leaves the hand-made layouts and compares casts
 * through generated mazes with a plain search over the faces of the rooms.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/bitmap/bitmain.h"
#include "levelfixture.h"
#include "objects/collide.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/fvi.h"
#include "world/fvicontact.h"

namespace {

using namespace h3writers;

struct Quad {
    Vector3 v[4];
};

class Casts : public LevelTest {
  protected:
    // The next unused portal index of a room. Build sets it to 0 and Join counts it up, so a room
    // must be built with at least as many portals as it has joins.
    int nextPortal[MAX_ROOMS] = {};
    BitmapRecord savedBitmap{};

    void SetUp() override {
        LevelTest::SetUp();
        savedBitmap = Bitmaps[1];
        fvi_ClearVisited();
        // Casts without CQ_NEW_TRIGGER_LIST add to what is there, so a list left by another test
        // would spoil the counts.
        CastTriggerCount = 0;
        // Rooms built here carry no face boxes yet, whatever an earlier level left.
        std::memset(RoomBoxChecksums, 0, sizeof RoomBoxChecksums);
        RouteTable.boxes_checksum = 0;
    }
    void TearDown() override {
        Bitmaps[1] = savedBitmap;
        LevelTest::TearDown();
    }

    // A box room with its six faces turned inwards (-x, +x, -y, +y, -z, +z), free quads after them.
    void Build(int index, Vector3 lo, Vector3 hi, int portals, const std::vector<Quad> &extra = {}) {
        Room &r = Rooms[index];
        const int nx = static_cast<int>(extra.size());
        room_SetupRoom(&r, 8 + 4 * nx, 6 + nx, portals);
        // Bit 0 of the corner's index picks low or high x, bit 1 y and bit 2 z: corner 5, binary
        // 101, is (hi.x, lo.y, hi.z). The slots from 8 on are for the free quads.
        for (int i = 0; i < 8 + 4 * nx; i++)
            r.verts[i] =
                i >= 8 ? Vector3{} : Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        static const int16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                            {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        int used = 8;
        for (int f = 0; f < 6 + nx; f++) {
            room_SetupFace(&r.faces[f], 4);
            for (int k = 0; k < 4; k++) {
                if (f < 6) {
                    r.faces[f].vertex_indices[k] = quads[f][k];
                } else {
                    // Corners at one place are one vertex, so touching quads form one piece.
                    const Vector3 &p = extra[static_cast<size_t>(f - 6)].v[k];
                    // The search starts at 8 and so passes over the room's own corners: a quad
                    // that touches a wall stays a separate piece. If no corner matches, v ends at
                    // used and the corner is added. Equality is exact, which suits corners written
                    // with the same numbers.
                    int v = 8;
                    while (v < used && !(r.verts[v].x == p.x && r.verts[v].y == p.y && r.verts[v].z == p.z))
                        v++;
                    if (v == used) r.verts[used++] = p;
                    r.faces[f].vertex_indices[k] = static_cast<int16_t>(v);
                }
            }
            room_ComputeFaceNormal(&r, f);
        }
        nextPortal[index] = 0;
        if (index > highest_room) highest_room = index;
    }
    // Opens face fa of room a onto face fb of room b.
    void Join(int a, int fa, int b, int fb) {
        // The two sides of a passage name each other: a portal holds its own face, the room beyond
        // and the portal's index there. In Row, the second join takes portal 1 of room 1 and
        // portal 0 of room 2.
        int pa = nextPortal[a]++, pb = nextPortal[b]++;
        Rooms[a].portals[pa] =
            Portal{0, static_cast<int16_t>(fa), static_cast<int16_t>(b), static_cast<int16_t>(pb), -1, 0, {}};
        Rooms[b].portals[pb] =
            Portal{0, static_cast<int16_t>(fb), static_cast<int16_t>(a), static_cast<int16_t>(pa), -1, 0, {}};
        Rooms[a].faces[fa].portal = static_cast<int8_t>(pa);
        Rooms[b].faces[fb].portal = static_cast<int8_t>(pb);
    }
    // Rooms 0, 1 and 2 in a row along x, 40 units each.
    void Row() {
        Build(0, {0, 0, 0}, {40, 40, 40}, 1);
        Build(1, {40, 0, 0}, {80, 40, 40}, 2);
        Build(2, {80, 0, 0}, {120, 40, 40}, 1);
        Join(0, 1, 1, 0);
        Join(1, 1, 2, 0);
        boa_RebuildRoomBoxes(1);
    }

    static CastResult Cast(Vector3 s, Vector3 e, int room, float radius, uint32_t flags, int object = -1,
                           const int32_t *ignore = nullptr) {
        CastQuery q{};
        q.start = &s;
        q.end = &e;
        q.start_room = room;
        q.radius = radius;
        q.this_object = static_cast<int16_t>(object);
        q.ignore_list = ignore;
        q.flags = flags;
        CastResult res;
        // Filling the result with 0xAB first means that a field the cast leaves unwritten cannot
        // pass for a zero or a -1.
        std::memset(&res, 0xAB, sizeof res);
        EXPECT_EQ(fvi_Cast(&q, &res), res.hit_type[0]);
        return res;
    }
};

TEST_F(Casts, NothingTouchedLeavesTheFullMove) {
    Row();
    CastResult r = Cast({10, 20, 20}, {30, 20, 20}, 0, 0, 0);
    EXPECT_EQ(r.hit_type[0], HIT_NONE);
    EXPECT_EQ(r.num_hits, 0);
    EXPECT_EQ(r.hit_point.x, 30);
    // Floats near 20 are about 2e-6 apart, so the added 1e-7 is lost and the comparison is with 20
    // exactly.
    EXPECT_EQ(r.hit_distance, 20.0f + 1e-7f);
    EXPECT_EQ(r.end_room, 0);
    EXPECT_EQ(r.reserved_word, 0);
    EXPECT_EQ(r.hit_object[0], -1);
    EXPECT_EQ(CastCount > 0 && RoomCastCount > 0, true);
}

TEST_F(Casts, SphereStopsRadiusInFrontOfAWallBehindAPortal) {
    Row();
    CastResult r = Cast({20, 20, 20}, {100, 20, 20}, 0, 2, 0);
    ASSERT_EQ(r.hit_type[0], HIT_NONE); // room 2 is still open
    r = Cast({20, 20, 20}, {200, 20, 20}, 0, 2, 0);
    ASSERT_EQ(r.hit_type[0], HIT_WALL);
    EXPECT_EQ(r.hit_room[0], 2);
    EXPECT_EQ(r.hit_face[0], 1);
    // The far wall is at 120, so the centre stops at 120 - 2 = 118, which is 98 units from x = 20.
    // The point on the face keeps the full 120.
    EXPECT_NEAR(r.hit_point.x, 118, 1e-4f);
    EXPECT_NEAR(r.hit_face_point[0].x, 120, 1e-4f);
    EXPECT_NEAR(r.hit_wall_normal[0].x, -1, 1e-6f);
    EXPECT_NEAR(r.hit_distance, 98, 1e-4f);
    EXPECT_EQ(r.end_room, 2);
    EXPECT_EQ(r.num_hits, 1);
    // Without portals the open portal face passes and nothing else is met.
    r = Cast({20, 20, 20}, {200, 20, 20}, 0, 0, CQ_NO_PORTALS);
    EXPECT_EQ(r.hit_type[0], HIT_NONE);
    // The end at x = 200 lies far outside, yet end_room stays the start room because no portal was
    // followed.
    EXPECT_EQ(r.end_room, 0);
}

// Of contacts at the same distance, a single-hit cast keeps the last one met, while
// CQ_MULTIPLE_HITS keeps the first two.
TEST_F(Casts, EqualHitsAreKeptInOrderOrReplaced) {
    // A panel facing +x, detached from the walls: its group is tested after theirs.
    Build(0, {0, 0, 0}, {40, 40, 40}, 0, {Quad{{{10, 0, 25}, {10, 20, 25}, {10, 20, 40}, {10, 0, 40}}}});
    boa_RebuildRoomBoxes(1);
    // A mover with a model meets every wall along its whole move, so equal contacts stay equal.
    Object &m = Objects[9];
    m.type = OBJ_CLUTTER;
    m.flags = OF_POLYGON_MODEL;
    m.size = 2;
    m.pos = {20, 20, 20};
    m.box_min = {18, 18, 18};
    m.box_max = {22, 22, 22};
    ObjectHighest = std::max(ObjectHighest, 9);
    // Into the corner of the -x, -y and -z walls: three contacts at one distance.
    Vector3 s{20, 20, 20}, corner{-20, -20, -20};
    CastResult one = Cast(s, corner, 0, 2, 0, 9);
    ASSERT_EQ(one.num_hits, 1);
    EXPECT_EQ(one.hit_face[0], 4); // the last of the equal contacts
    CastResult two = Cast(s, corner, 0, 2, CQ_MULTIPLE_HITS, 9);
    ASSERT_EQ(two.num_hits, 2);
    EXPECT_EQ(two.hit_face[0], 0);
    EXPECT_EQ(two.hit_face[1], 2);
    EXPECT_EQ(two.hit_type[1], HIT_WALL);
    EXPECT_NEAR(two.hit_point.x, 2, 1e-4f);
    // Into the edge of the -x and -y walls, past the panel: the panel is met later but nearer.
    CastResult panel = Cast(Vector3{20, 20, 30}, Vector3{-20, -20, 30}, 0, 2, CQ_MULTIPLE_HITS, 9);
    // The walls would be reached at x = 2, the panel at 10 + 2 = 12. The nearer contact throws out
    // the equal wall contacts, so the count is 1 although several hits were asked for.
    EXPECT_EQ(panel.num_hits, 1);
    EXPECT_EQ(panel.hit_face[0], 6);
    EXPECT_NEAR(panel.hit_point.x, 12, 1e-4f);
    m.type = OBJ_NONE;
}

TEST_F(Casts, BackFacesCountOnlyWithTheFlagOfTheirRoom) {
    // A free-standing panel facing -x in the middle of room 0.
    Build(0, {0, 0, 0}, {40, 40, 40}, 0, {Quad{{{20, 10, 10}, {20, 10, 30}, {20, 30, 30}, {20, 30, 10}}}});
    boa_RebuildRoomBoxes(1);
    ASSERT_NEAR(Rooms[0].faces[6].normal.x, -1, 1e-6f);
    // The ray comes from x = 30, behind a panel that faces -x, and passes through it unless back
    // faces are asked for.
    EXPECT_EQ(Cast({30, 20, 20}, {10, 20, 20}, 0, 0, 0).hit_type[0], HIT_NONE);
    EXPECT_EQ(Cast({30, 20, 20}, {10, 20, 20}, 0, 0, CQ_BACKFACES_OUTSIDE).hit_type[0], HIT_NONE);
    CastResult r = Cast({30, 20, 20}, {10, 20, 20}, 0, 0, CQ_BACKFACES_INSIDE);
    ASSERT_EQ(r.hit_type[0], HIT_BACKFACE);
    EXPECT_EQ(r.hit_face[0], 6);
    // The face's own normal is -1 in x; the reported one is turned round to point to the side the
    // cast came from.
    EXPECT_NEAR(r.hit_wall_normal[0].x, 1, 1e-6f);
    EXPECT_NEAR(r.hit_point.x, 20, 1e-4f);
    // From the front it is a wall.
    EXPECT_EQ(Cast({10, 20, 20}, {30, 20, 20}, 0, 0, 0).hit_type[0], HIT_WALL);
}

TEST_F(Casts, TriggerFacesTheCentreDoesNotCrossAreDropped) {
    Row();
    Rooms[0].faces[1].flags |= FACEF_TRIGGER;
    // Along the portal, overlapping it with the sphere only.
    Cast({39, 13, 10}, {39, 17, 30}, 0, 2, CQ_RECORD_TRIGGERS | CQ_NEW_TRIGGER_LIST);
    // The centre runs along x = 39. With radius 2 the sphere reaches 41, past the portal at 40,
    // but the centre stays in room 0.
    EXPECT_EQ(CastTriggerCount, 0);
    // Through it: one entry, not repeated by the start room's portal to the end room.
    CastResult r = Cast({20, 17, 23}, {60, 13, 27}, 0, 2, CQ_RECORD_TRIGGERS | CQ_NEW_TRIGGER_LIST);
    EXPECT_EQ(r.end_room, 1);
    ASSERT_EQ(CastTriggerCount, 1);
    EXPECT_EQ(CastTriggerFaces[0].face, 1);
    EXPECT_EQ(CastTriggerFaces[0].room, 0);
    // A later cast without a new list adds on; an untriggered crossing is named by its portal.
    Rooms[0].faces[1].flags &= ~FACEF_TRIGGER;
    Cast({20, 17, 23}, {60, 13, 27}, 0, 2, CQ_RECORD_TRIGGERS);
    // The crossing from room 0 to room 1 is on the list already, so it is not added a second time.
    EXPECT_EQ(CastTriggerCount, 1);
    Cast({60, 13, 27}, {100, 17, 23}, 1, 2, CQ_RECORD_TRIGGERS);
    ASSERT_EQ(CastTriggerCount, 2);
    EXPECT_EQ(CastTriggerFaces[1].room, 1);
    EXPECT_EQ(CastTriggerFaces[1].face, 1);
}

TEST_F(Casts, DoorRoomsAreWalkedUnreachedButRoomZeroIsNot) {
    // Room 1 holds the cast; rooms 0 and 2 are the same box inside it, behind far portals.
    for (int door : {2, 0}) {
        room_FreeAllRooms();
        Build(0, {10, 0, 10}, {30, 40, 30}, 1);
        Build(1, {0, 0, 0}, {40, 40, 40}, 2);
        Build(2, {10, 0, 10}, {30, 40, 30}, 1);
        // The portals sit in room 1's walls at x = 40 and z = 40, which the cast from x = 20 to 38
        // does not reach. A hit in room 2 therefore means that the room was walked for its door
        // flag.
        Join(1, 1, 2, 0);
        Join(1, 5, 0, 0);
        Rooms[door].flags |= ROOMF_DOOR;
        boa_RebuildRoomBoxes(1);
        CastResult r = Cast({20, 20, 20}, {38, 20, 20}, 1, 0, 0);
        if (door == 2) {
            ASSERT_EQ(r.hit_type[0], HIT_WALL);
            EXPECT_EQ(r.hit_room[0], 2);
            EXPECT_NEAR(r.hit_distance, 10, 1e-4f);
        } else {
            // Room 0 has the same wall at x = 30, 10 units from the start, so a miss shows that it
            // was not walked.
            EXPECT_EQ(r.hit_type[0], HIT_NONE);
        }
    }
}

TEST_F(Casts, DrawnPortalFacesStopOrPassByTheirLook) {
    Row();
    Portal &p = Rooms[0].portals[0];
    p.flags = PORTALF_DRAWN;
    RoomFace &face = Rooms[0].faces[1];
    face.texture = 1;
    GameTextures[1].alpha = 1;
    // Image 1 is the bitmap the fixture saved, because its flags change below.
    GameTextures[1].image = 1;
    Vector3 s{20, 20, 20}, e{200, 20, 20};
    // An opaque bitmap: a wall, and nothing behind it is walked.
    CastResult r = Cast(s, e, 0, 0, CQ_OBJECTS);
    ASSERT_EQ(r.hit_type[0], HIT_WALL);
    EXPECT_EQ(r.hit_room[0], 0);
    EXPECT_EQ(r.hit_face[0], 1);

    // Clear texels: still a wall, but the room behind is walked; its object at the portal is met first.
    Bitmaps[1].flags |= BITMAP_HAS_CLEAR_PIXELS;
    // The object belongs to room 1 but reaches back through the portal, from 38 to 44 in x. It is
    // met at 38, 18 units from the start and before the portal face at 40, and this depends on
    // room 1 being walked.
    int slot = 7;
    Object &o = Objects[slot];
    o.type = OBJ_CLUTTER;
    WallCollisionKinds[OBJ_CLUTTER] = 2;
    o.pos = {41, 20, 20};
    o.size = 3;
    o.box_min = {38, 17, 17};
    o.box_max = {44, 23, 23};
    ObjectHighest = std::max(ObjectHighest, slot);
    ASSERT_TRUE(object_LinkToRoom(slot, 1));
    r = Cast(s, e, 0, 0, CQ_OBJECTS);
    ASSERT_EQ(r.hit_type[0], HIT_OBJECT);
    EXPECT_EQ(r.hit_object[0], slot);
    EXPECT_NEAR(r.hit_distance, 18, 1e-4f);
    // Back to an opaque bitmap, so that the next cases turn on alpha and flags alone.
    Bitmaps[1].flags &= ~BITMAP_HAS_CLEAR_PIXELS;
    object_UnlinkFromRoom(slot);
    o.type = OBJ_NONE;
    WallCollisionKinds[OBJ_CLUTTER] = 0;

    // See-through by alpha passes only with CQ_SEE_THROUGH.
    GameTextures[1].alpha = 0.5f;
    // An alpha of 0.5 is not enough by itself: the hit stays on the portal face in room 0.
    EXPECT_EQ(Cast(s, e, 0, 0, 0).hit_room[0], 0);
    r = Cast(s, e, 0, 0, CQ_SEE_THROUGH);
    ASSERT_EQ(r.hit_type[0], HIT_WALL);
    EXPECT_EQ(r.hit_room[0], 2);
    // A texture that never stops casts, and a fly-through face, pass without it.
    GameTextures[1].alpha = 1;
    GameTextures[1].flags = TF_CAST_PASSES;
    EXPECT_EQ(Cast(s, e, 0, 0, 0).hit_room[0], 2);
    GameTextures[1].flags = 0;
    p.flags = PORTALF_DRAWN | PORTALF_FLY_THROUGH;
    EXPECT_EQ(Cast(s, e, 0, 0, 0).hit_room[0], 2);
}

TEST_F(Casts, OpenPassagesOnlyStopAtAClosedDoorRoomAndADrawnSolidPortal) {
    Row();
    // One object in each of rooms 1 and 2, both within reach of the query in room 0.
    for (int slot : {7, 8}) {
        Object &o = Objects[slot];
        o.type = OBJ_CLUTTER;
        // The objects stand 15 and 55 units from the query point at x = 35, both inside its radius
        // of 100, so a missing one was cut off by a passage.
        o.pos = {slot == 7 ? 50.0f : 90.0f, 20, 20};
        o.size = 2;
        o.box_min = {o.pos.x - 2, 18, 18};
        o.box_max = {o.pos.x + 2, 22, 22};
        ObjectHighest = std::max(ObjectHighest, slot);
        ASSERT_TRUE(object_LinkToRoom(slot, slot == 7 ? 1 : 2));
    }
    Vector3 c{35, 20, 20};
    auto Found = [&](bool open) {
        int16_t found[8];
        int n = fvi_ObjectsNearPoint(&c, 0, 100, found, 8, false, false, true, open);
        // A negative count is taken as nothing found, and sorting makes the comparison independent
        // of the order in which rooms are walked.
        std::vector<int> out(found, found + std::max(0, n));
        std::sort(out.begin(), out.end());
        return out;
    };
    // A closed door room is itself searched but not passed: object 7 in room 1 is found, object 8
    // behind it is not. A drawn solid face stops the search before room 1, so nothing is found.
    struct Case {
        const char *name;
        bool doorClosed, drawn, flyThrough;
        std::vector<int> open; // what the open-passages query finds
    } cases[] = {
        {"all open", false, false, false, {7, 8}},
        {"room 1 a closed door", true, false, false, {7}},
        {"a drawn portal face into room 1", false, true, false, {}},
        {"a drawn face one flies through", false, true, true, {7, 8}},
    };
    Doorway *door = doorway_Create(1, 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        door->position = k.doorClosed ? 0.0f : 1.0f;
        Rooms[0].portals[0].flags = static_cast<uint8_t>((k.drawn ? int(PORTALF_DRAWN) : 0) |
                                                         (k.flyThrough ? int(PORTALF_FLY_THROUGH) : 0));
        EXPECT_EQ(Found(false), (std::vector<int>{7, 8})) << "without the flag every passage is open";
        EXPECT_EQ(Found(true), k.open);
    }
    for (int slot : {7, 8}) {
        object_UnlinkFromRoom(slot);
        Objects[slot].type = OBJ_NONE;
    }
}

TEST_F(Casts, PortalsOnlyTestsNoFaceButWalksAndRecordsTriggers) {
    Row();
    Rooms[1].faces[1].flags |= FACEF_TRIGGER;
    CastResult r =
        Cast({20, 17, 23}, {100, 13, 27}, 0, 0, CQ_PORTALS_ONLY | CQ_RECORD_TRIGGERS | CQ_NEW_TRIGGER_LIST);
    EXPECT_EQ(r.hit_type[0], HIT_NONE);
    EXPECT_EQ(r.end_room, 2);
    // Two portals are crossed but one entry is made: room 1's face carries the trigger flag, room
    // 0's does not, and room 0 has no portal straight into the end room.
    ASSERT_EQ(CastTriggerCount, 1);
    EXPECT_EQ(CastTriggerFaces[0].room, 1);
    EXPECT_EQ(CastTriggerFaces[0].face, 1);
    // Past every wall: still nothing hit.
    EXPECT_EQ(Cast({20, 20, 20}, {500, 20, 20}, 0, 0, CQ_PORTALS_ONLY).hit_type[0], HIT_NONE);
    // An opaque portal face is not followed.
    Rooms[0].portals[0].flags = PORTALF_DRAWN;
    r = Cast({20, 17, 23}, {100, 13, 27}, 0, 0, CQ_PORTALS_ONLY);
    EXPECT_EQ(r.end_room, 0);
}

TEST_F(Casts, BadCallsFromModulesLeaveTheResultAlone) {
    Row();
    const float nan = std::nanf("");
    // The list fills its MAX_CAST_IGNORE entries with object 3 and has no end mark, so the call
    // has to be refused.
    std::vector<int32_t> unterminated(MAX_CAST_IGNORE, 3);
    struct Case {
        const char *what;
        Vector3 s, e;
        int room;
        const int32_t *ignore;
    } cases[] = {
        {"no room", {20, 20, 20}, {30, 20, 20}, -1, nullptr},
        {"a free room", {20, 20, 20}, {30, 20, 20}, 17, nullptr},
        {"beyond the table", {20, 20, 20}, {30, 20, 20}, 1000, nullptr},
        {"a negative room", {20, 20, 20}, {30, 20, 20}, -7, nullptr},
        {"a cell off the grid", {20, 20, 20}, {30, 20, 20}, static_cast<int>(0x80000000u | 70000u), nullptr},
        {"a start not a number", {nan, 20, 20}, {30, 20, 20}, 0, nullptr},
        {"an end not finite", {20, 20, 20}, {30, INFINITY, 20}, 0, nullptr},
        {"an unterminated ignore list", {20, 20, 20}, {30, 20, 20}, 0, unterminated.data()},
    };
    for (const Case &c : cases) {
        CastQuery q{};
        q.start = &c.s;
        q.end = &c.e;
        q.start_room = c.room;
        q.this_object = -1;
        q.ignore_list = c.ignore;
        CastResult res, before;
        // The bytes get a known pattern and are compared as raw memory afterwards, so a write to
        // one field by a refused call would show.
        std::memset(&res, 0x5A, sizeof res);
        before = res;
        EXPECT_EQ(fvi_Cast(&q, &res), HIT_NONE) << c.what;
        EXPECT_EQ(std::memcmp(&res, &before, sizeof res), 0) << c.what;
    }
}

TEST_F(Casts, PointInRoomSeesTheFrontOfItsWalls) {
    Row();
    Vector3 mid{20, 17, 23}, outside{-1, 17, 23}, next{60, 13, 27};
    EXPECT_TRUE(fvi_PointInRoom(&mid, 0, false));
    EXPECT_FALSE(fvi_PointInRoom(&outside, 0, false));
    EXPECT_FALSE(fvi_PointInRoom(&next, 0, false));
    EXPECT_TRUE(fvi_PointInRoom(&next, 1, false));
    // The point was accepted a line earlier; with ROOMF_OUTSIDE set on the room, the answer turns
    // to false.
    Rooms[1].flags |= ROOMF_OUTSIDE;
    EXPECT_FALSE(fvi_PointInRoom(&next, 1, false));
}

using FaceBoxes = Casts;

// Six quads of a small box, each with corners of its own.
std::vector<Quad> Pillar(Vector3 lo, Vector3 hi) {
    auto P = [&](int i) { return Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
    // The corners run the other way round from those in Build, so the faces point out of the
    // pillar. Build then merges equal corners, and the six quads become one piece.
    static const int q[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<Quad> out;
    for (const auto &f : q)
        out.push_back(Quad{{P(f[0]), P(f[1]), P(f[2]), P(f[3])}});
    return out;
}

TEST_F(FaceBoxes, ConvexRoomFillsTheSectorsInSlotOrder) {
    Build(0, {0, 0, 0}, {100, 100, 100}, 0);
    boa_RebuildRoomBoxes(1);
    const Room &r = Rooms[0];
    EXPECT_EQ(r.core_box_min.x, 35);
    EXPECT_EQ(r.core_box_max.z, 65);
    EXPECT_EQ(r.faces[1].box_min.x, 100);
    EXPECT_EQ(r.faces[1].box_max.y, 100);
    ASSERT_EQ(r.face_group_count, 6);
    // The groups come low sides first: -x, -y, -z, then +x, +y, +z, with side bits from 1 to 32.
    // Build numbers the walls in pairs, low then high, which gives the face order 0, 2, 4, 1, 3,
    // 5.
    const int sides[6] = {1, 2, 4, 8, 16, 32}, faces[6] = {0, 2, 4, 1, 3, 5};
    for (int g = 0; g < 6; g++) {
        EXPECT_EQ(r.face_group_sides[g], sides[g]);
        ASSERT_EQ(r.face_group_sizes[g], 1);
        EXPECT_EQ(r.face_group_faces[g][0], faces[g]);
    }
    EXPECT_EQ(RoomBoxChecksums[0], boa_RoomChecksum(0));
    // SetUp cleared the stored sums, so a value other than 0 shows that the rebuild wrote one.
    EXPECT_NE(RoomBoxChecksums[0], 0);
}

TEST_F(FaceBoxes, DetachedPillarGetsItsOwnGroupAfterTheSectors) {
    Build(0, {0, 0, 0}, {100, 100, 100}, 0, Pillar({5, 40, 5}, {15, 60, 15}));
    boa_RebuildRoomBoxes(1);
    const Room &r = Rooms[0];
    ASSERT_EQ(r.face_group_count, 7);
    ASSERT_EQ(r.face_group_sizes[6], 6);
    EXPECT_EQ(r.face_group_faces[6][0], 6);
    // The pillar lies below the core box (35 to 65) in x and z and within it in y: bits 1 and 4
    // make 0x5.
    EXPECT_EQ(r.face_group_sides[6], 0x5);
    EXPECT_EQ(r.face_group_min[6].x, 5);
    EXPECT_EQ(r.face_group_max[6].y, 60);
}

TEST_F(FaceBoxes, ThinRoomsShrinkOrKeepTheirExtent) {
    Build(0, {0, 0, 0}, {100, 20, 100}, 0);
    Build(1, {0, 0, 0}, {100, 4, 100}, 0);
    boa_RebuildRoomBoxes(1);
    // A height of 20 loses 2.5 at either end and keeps 15; a height of 4 is left whole. The width
    // of 100 beside it still loses 35.
    EXPECT_EQ(Rooms[0].core_box_min.y, 2.5f);
    EXPECT_EQ(Rooms[0].core_box_max.y, 17.5f);
    EXPECT_EQ(Rooms[1].core_box_min.y, 0);
    EXPECT_EQ(Rooms[1].core_box_max.y, 4);
    EXPECT_EQ(Rooms[1].core_box_min.x, 35);
}

TEST_F(FaceBoxes, GroupsOfSixteenFacesAreHalvedOnce) {
    for (int quads : {16, 15}) {
        room_FreeAllRooms();
        // A floating 4 × 4 panel of quads sharing their corners: one set of its own.
        Room &r = Rooms[0];
        room_SetupRoom(&r, 8 + 25, 6 + quads, 0);
        for (int i = 0; i < 8; i++)
            r.verts[i] = Vector3{i & 1 ? 100.0f : 0.0f, i & 2 ? 100.0f : 0.0f, i & 4 ? 100.0f : 0.0f};
        static const int16_t walls[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                            {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++)
                r.verts[8 + j * 5 + i] = Vector3{10.0f + 10 * i, 50, 10.0f + 10 * j};
        for (int f = 0; f < 6 + quads; f++) {
            room_SetupFace(&r.faces[f], 4);
            for (int k = 0; k < 4; k++) {
                if (f < 6) {
                    r.faces[f].vertex_indices[k] = walls[f][k];
                } else {
                    // Quad q sits in column i and row j: q = 6 gives i = 2 and j = 1. Its first
                    // corner is 8 + 5 + 2 = 15, and the offsets 0, 5, 6, 1 go round it as 15, 20,
                    // 21, 16.
                    int q = f - 6, i = q % 4, j = q / 4;
                    const int corner[4] = {0, 5, 6, 1};
                    r.faces[f].vertex_indices[k] = static_cast<int16_t>(8 + j * 5 + i + corner[k]);
                }
            }
            room_ComputeFaceNormal(&r, f);
        }
        // Build is not used here, so the highest room has to be set by hand.
        highest_room = 0;
        boa_RebuildRoomBoxes(1);
        if (quads == 16) {
            // Split along x: the eight on each side of x = 30 leave, nothing crosses.
            ASSERT_EQ(r.face_group_count, 8) << quads;
            // Six wall groups plus two halves make 8. A half of eight faces is under the limit and
            // is not split again.
            EXPECT_EQ(r.face_group_sizes[6], 8);
            EXPECT_EQ(r.face_group_sizes[7], 8);
            EXPECT_EQ(r.face_group_max[6].x, 30);
            EXPECT_EQ(r.face_group_min[7].x, 30);
        } else {
            ASSERT_EQ(r.face_group_count, 7) << quads;
            EXPECT_EQ(r.face_group_sizes[6], 15);
        }
    }
}

TEST_F(FaceBoxes, MatchingChecksumsKeepGroupsButRefreshBoxesAndObjects) {
    Build(0, {0, 0, 0}, {100, 100, 100}, 0);
    boa_RebuildRoomBoxes(1);
    Room &r = Rooms[0];
    // 0x3F replaces the true value 1 as a mark: while it stays, the groups were not rebuilt. The
    // false box_min is the opposite check and has to be overwritten.
    r.face_group_sides[0] = 0x3F;
    r.box_min = {-5, -5, -5};
    Object &o = Objects[3];
    o.type = OBJ_VIEWER;
    o.pos = {50, 50, 50};
    o.size = 20;
    ObjectHighest = std::max(ObjectHighest, 3);
    boa_RebuildRoomBoxes(0);
    EXPECT_EQ(r.face_group_sides[0], 0x3F);
    EXPECT_EQ(r.box_min.x, 0);
    EXPECT_TRUE(o.flags & OF_IN_BIG_LIST);
    // The object's box is worked out afresh from its position and size: 50 - 20 = 30.
    EXPECT_EQ(o.box_min.x, 30);
    // Forced, a room whose own checksum still matches keeps its groups; moved geometry rebuilds them.
    boa_RebuildRoomBoxes(1);
    EXPECT_EQ(r.face_group_sides[0], 0x3F);
    // (The room checksum is a float sum: it sees a move of a hundred units, not of one.)
    r.verts[0].x = -100;
    // No force is needed now: the changed sum alone makes the rebuild replace the mark.
    boa_RebuildRoomBoxes(0);
    EXPECT_NE(r.face_group_sides[0], 0x3F);
    EXPECT_EQ(r.box_min.x, -100);
    o.type = OBJ_NONE;
}

TEST_F(FaceBoxes, ChecksumsFollowTheGeometry) {
    Row();
    int32_t level = boa_LevelChecksum(), room = boa_RoomChecksum(1);
    EXPECT_EQ(boa_RoomChecksum(5), 0);
    Rooms[1].portals[0].flags = PORTALF_BLOCKED;
    // Portal flags enter the level's sum but not the room's.
    EXPECT_NE(boa_LevelChecksum(), level);
    EXPECT_EQ(boa_RoomChecksum(1), room);
    Rooms[1].portals[0].flags = 0;
    TerrainCells[77].heightByte = 3;
    // The height byte is added as it stands. The expected sum is formed unsigned because it may
    // wrap round, and signed overflow is undefined in C++.
    EXPECT_EQ(boa_LevelChecksum(), static_cast<int32_t>(static_cast<uint32_t>(level) + 3));
    TerrainCells[77].heightByte = 0;
    // A coordinate that is not a number cannot upset the sum.
    Rooms[2].verts[3].x = std::nanf("");
    // Turning a NaN into an integer is undefined in C++. No value is checked here; what matters is
    // that the calls return.
    boa_LevelChecksum();
    boa_RoomChecksum(2);
}

// The nearest contact over every face of every room, as the cast must find it.
struct Brute {
    bool hit = false;
    // The second distance tells whether the nearest face is clear of a tie; 1e30 means there was
    // no second contact.
    float distance = 0, second = 1e30f;
    int room = -1, face = -1;
};
Brute BruteForce(const Vector3 &s, const Vector3 &e, float radius) {
    Brute b;
    const Vector3 *verts[MAX_VERTS_PER_FACE];
    for (int r = 0; r <= highest_room; r++) {
        const Room &room = Rooms[r];
        for (int f = 0; f < room.face_count; f++) {
            const RoomFace &face = room.faces[f];
            // Portal faces that are not drawn are open passages and stop nothing.
            if (face.portal >= 0 && !(room.portals[face.portal].flags & PORTALF_DRAWN)) continue;
            for (int k = 0; k < face.vertex_count; k++)
                verts[k] = &room.verts[face.vertex_indices[k]];
            Vector3 c, p, n;
            float d;
            if (!fvi_FaceSphereHit(&c, &p, &d, &n, &s, &e, &face.normal, verts, face.vertex_count, radius))
                continue;
            // The old nearest becomes the second. Distances 9, 5, 7 leave a nearest of 5 and a
            // second of 7; an equal distance takes the other branch and makes second the same as
            // the nearest.
            if (!b.hit || d < b.distance) {
                b.second = b.hit ? b.distance : b.second;
                b = Brute{true, d, b.second, r, f};
            } else {
                b.second = std::min(b.second, d);
            }
        }
    }
    return b;
}
int RoomHolding(const Vector3 &p) {
    for (int r = 0; r <= highest_room; r++) {
        const Room &room = Rooms[r];
        // Points within 0.01 of a box side belong to no room here, since rounding could put them
        // on either side of a portal. The result is then -1 and the caller skips its check.
        const float m = 1e-2f;
        if (p.x > room.box_min.x + m && p.x < room.box_max.x - m && p.y > room.box_min.y + m &&
            p.y < room.box_max.y - m && p.z > room.box_min.z + m && p.z < room.box_max.z - m)
            return r;
    }
    return -1;
}

TEST_F(Casts, RandomMazesAgreeWithEveryFace) {
    // A fixed seed makes the engine give the same numbers on every run, so a failure named by maze
    // seed and index can be repeated.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0, 1);
    int compared = 0, inside = 0;
    for (uint32_t seed : {3u, 8u, 21u}) {
        // Near the origin, where float coordinates resolve well below the tolerance.
        LevelDesc d = level_Maze(seed, 25);
        for (LevelRoom &room : d.rooms)
            for (Vector3 &v : room.verts)
                v = {v.x - 2048, v.y, v.z - 2048};
        for (LevelObject &o : d.objects)
            o.pos = {o.pos.x - 2048, o.pos.y, o.pos.z - 2048};
        ASSERT_EQ(Read(d), 1);
        for (int i = 0; i < 400; i++) {
            int room = static_cast<int>(rng() % static_cast<uint32_t>(highest_room + 1));
            const Room &r = Rooms[room];
            float radius = (i % 3 == 0) ? 0 : 0.5f + 3 * unit(rng);
            // The start keeps radius + 0.5 from the sides of the room's box, so the sphere begins
            // clear of them.
            const float m = radius + 0.5f;
            Vector3 s{r.box_min.x + m + (r.box_max.x - r.box_min.x - 2 * m) * unit(rng),
                      r.box_min.y + m + (r.box_max.y - r.box_min.y - 2 * m) * unit(rng),
                      r.box_min.z + m + (r.box_max.z - r.box_min.z - 2 * m) * unit(rng)};
            Vector3 dir{unit(rng) - 0.5f, (unit(rng) - 0.5f) * 0.3f, unit(rng) - 0.5f};
            vec_Normalize(&dir);
            float len = 10 + 150 * unit(rng);
            Vector3 e{s.x + dir.x * len, s.y + dir.y * len, s.z + dir.z * len};
            CastResult res = Cast(s, e, room, radius, 0);
            Brute b = BruteForce(s, e, radius);
            ASSERT_EQ(res.hit_type[0], b.hit ? HIT_WALL : HIT_NONE) << seed << " " << i;
            if (b.hit) {
                EXPECT_NEAR(res.hit_distance, b.distance, 1e-4f)
                    << seed << " " << i << " r " << radius << " " << b.room << "/" << b.face << " "
                    << res.hit_room[0] << "/" << res.hit_face[0] << " second " << b.second;
                // When two faces are nearly as close, as at an edge, either may be reported. The
                // face is compared only if the second lies more than 0.001 behind.
                if (b.second > b.distance + 1e-3f) {
                    EXPECT_EQ(res.hit_room[0], b.room) << seed << " " << i;
                    EXPECT_EQ(res.hit_face[0], b.face) << seed << " " << i;
                    compared++;
                }
                // A ray ends on the wall it hits, so both belong to one room. A sphere can touch a
                // face of the next room while its centre has not yet left the first.
                if (radius == 0) {
                    EXPECT_EQ(res.end_room, res.hit_room[0]);
                }
            }
            int holder = RoomHolding(res.hit_point);
            if (holder >= 0) {
                EXPECT_EQ(res.end_room, holder) << seed << " " << i;
                inside++;
            }
        }
    }
    // Three mazes with 400 casts each make 1200. The lower limits keep the test from passing when
    // the checks above were mostly skipped.
    EXPECT_GT(compared, 600);
    EXPECT_GT(inside, 300);
}

} // namespace
