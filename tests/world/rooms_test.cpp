#include <cmath>

#include "objects/objinit.h"
#include "objects/object.h"
#include "worldfixture.h"

namespace {

using Rooms_ = WorldTest;

TEST_F(Rooms_, ReleasingTheHighestRoomLowersPastFreeRecords) {
    for (bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "pool" : "separate blocks");
        if (pool) room_ReservePool(8 * 4, 6 * 4, 24 * 4, 0);
        for (int r : {0, 2, 3, 7})
            MakeBox(r, {0, 0, 0}, {10, 10, 10});
        EXPECT_EQ(Rooms[0].portals, nullptr);
        EXPECT_NE(Rooms[0].faces, nullptr);
        EXPECT_EQ(highest_room, 7);
        room_Release(3);
        EXPECT_EQ(highest_room, 7);
        room_Release(7);
        EXPECT_EQ(highest_room, 2);
        EXPECT_EQ(Rooms[7].used, 0);
        room_Release(0);
        room_Release(2);
        EXPECT_EQ(highest_room, -1);
        room_FreePool();
    }
}

TEST_F(Rooms_, ReleaseRenumbersRegionEdgesAndDropsFaceRecords) {
    MakeBox(0, {0, 0, 0}, {10, 10, 10});
    MakeBox(1, {0, 0, 0}, {10, 10, 10});
    MakeBox(5, {0, 0, 0}, {10, 10, 10});
    // Room 0's node leads to region 2 (5 + 1 + 2) and to room 1.
    NodeGraph &g = Rooms[0].graph;
    g.node_count = 1;
    g.nodes = static_cast<NavNode *>(mem_malloc(sizeof(NavNode)));
    g.nodes[0] = NavNode{{1, 2, 3}, 2, static_cast<NavEdge *>(mem_malloc(2 * sizeof(NavEdge)))};
    g.nodes[0].edges[0] = NavEdge{8, 0, 0, 0, 1, 5.0f};
    g.nodes[0].edges[1] = NavEdge{1, 0, 0, 0, 1, 5.0f};
    GraphsLoaded = true;

    uint16_t info = lightmapinfo_Alloc(4, 4, 0, true);
    Rooms[5].faces[0].lightmap_info = info;
    Rooms[5].faces[0].flags |= FACEF_LIGHTMAP;
    Rooms[5].faces[1].special_face = static_cast<int16_t>(specialface_Alloc(0, 3, true, 3));
    EXPECT_EQ(special_face_used, 1);

    room_Release(5);
    EXPECT_EQ(highest_room, 1);
    EXPECT_EQ(g.nodes[0].edges[0].room, 4) << "region 2 under the new numbering";
    EXPECT_EQ(g.nodes[0].edges[1].room, 1);
    EXPECT_EQ(lightmap_info_used, 0);
    EXPECT_EQ(special_face_used, 0);
}

TEST_F(Rooms_, SetFaceTextureRefusesBadArguments) {
    MakeBox(0, {0, 0, 0}, {10, 10, 10});
    MakeBox(2, {0, 0, 0}, {10, 10, 10});
    GameTextures[5].used = 1;
    struct Case {
        int room, face, texture;
    } refused[] = {
        {static_cast<int>(0x80000000u | 12), 0, 5}, // a terrain cell
        {3, 0, 5},                                  // above highest_room
        {1, 0, 5},                                  // not in use
        {-1, 0, 5},
        {0, 6, 5}, // face == face_count
        {0, -1, 5},
        {0, 0, -1},
        {0, 0, 2800},
        {0, 0, 6}, // a texture slot not in use
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(::testing::Message() << c.room << "/" << c.face << "/" << c.texture);
        EXPECT_FALSE(room_SetFaceTexture(c.room, c.face, c.texture));
        EXPECT_EQ(Rooms[0].change_flags, 0);
        EXPECT_EQ(Rooms[0].faces[0].texture, 0);
    }
    EXPECT_TRUE(room_SetFaceTexture(2, 5, 5));
    EXPECT_EQ(Rooms[2].faces[5].texture, 5);
    EXPECT_TRUE(Rooms[2].faces[5].flags & FACEF_TEXTURE_CHANGED);
    EXPECT_EQ(Rooms[2].change_flags, ROOMCHG_TEXTURE);
}

TEST_F(Rooms_, ProjectionAxesFollowTheLargestNormalComponent) {
    struct Case {
        Vector3 n;
        int a, b;
    } cases[] = {
        {{1, 0.5f, 0.5f}, 2, 1},     {{-1, 0.5f, 0.5f}, 1, 2},    {{0.6f, 0.1f, 0.8f}, 1, 0},
        {{0.6f, 0.1f, -0.8f}, 0, 1}, {{0.5f, 0.5f, 0.5f}, 1, 0}, // |x| = |z|: the z rows
        {{0.1f, 1, 0.2f}, 0, 2},     {{0.1f, -1, 0.2f}, 2, 0},    {{0.1f, 0.5f, 0.9f}, 1, 0},
        {{0.1f, 0.5f, -0.9f}, 0, 1}, {{0.3f, 0.5f, -0.5f}, 0, 1}, // |z| = |y|: the z rows
    };
    for (const Case &c : cases) {
        int a = -1, b = -1;
        room_FaceProjectionAxes(&c.n, &a, &b);
        EXPECT_EQ(a, c.a) << c.n.x << " " << c.n.y << " " << c.n.z;
        EXPECT_EQ(b, c.b) << c.n.x << " " << c.n.y << " " << c.n.z;
    }
}

TEST_F(Rooms_, FaceNormalTakesTheBestTripleAndFlagsDegenerateFaces) {
    MakeBox(0, {0, 0, 0}, {10, 10, 10});
    const Vector3 &n = Rooms[0].faces[0].normal; // the z = 0 face, wound to face +z (inwards)
    EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-6f);
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);

    Room &r = Rooms[0];
    // A sliver: three corners almost in a line give magnitudes below 0.035.
    r.verts[0] = {0, 0, 0};
    r.verts[1] = {1, 0.01f, 0};
    r.verts[2] = {2, 0, 0};
    RoomFace &f = r.faces[2];
    f.vertex_count = 3;
    f.vertex_indices[0] = 0;
    f.vertex_indices[1] = 1;
    f.vertex_indices[2] = 2;
    EXPECT_FALSE(room_ComputeFaceNormal(&r, 2));
    // A face whose corners coincide keeps the normal it had.
    f.normal = {0, 1, 0};
    r.verts[1] = r.verts[2] = r.verts[0];
    EXPECT_FALSE(room_ComputeFaceNormal(&r, 2));
    EXPECT_EQ(f.normal.y, 1.0f);
}

TEST_F(Rooms_, BoundingSphereTiesAndGrowth) {
    Room &r = Rooms[0];
    room_SetupRoom(&r, 6, 0, 0);
    highest_room = 0;
    auto sphere = [&](std::initializer_list<Vector3> points, Vector3 *c) {
        int i = 0;
        for (const Vector3 &p : points)
            r.verts[i++] = p;
        return room_BoundingSphere(c, &r);
    };
    Vector3 c;
    // x and y pairs both 10 long, z shorter: the y pair, its centre at z = 1, before growing.
    float radius = sphere({{-5, 0, 0}, {5, 0, 0}, {0, -5, 1}, {0, 5, 1}, {0, 5, 1}, {0, 5, 1}}, &c);
    EXPECT_NEAR(c.z, 0.98112f, 1e-4f);
    EXPECT_NEAR(radius, 5.09713f, 1e-4f);
    // All three 10 long: the z pair, centred at x = 1.
    radius = sphere({{-5, 0, 0}, {5, 0, 0}, {0, -5, 1}, {0, 5, 1}, {1, 0, -5}, {1, 0, 5}}, &c);
    EXPECT_NEAR(c.x, 0.5f, 1e-5f);
    EXPECT_NEAR(radius, 5.5f, 1e-5f);
    // A vertex outside the first sphere grows it to (r + d) / 2 and moves the centre towards it.
    radius = sphere({{-5, 0, 0}, {5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 8, 0}}, &c);
    EXPECT_FLOAT_EQ(radius, 6.5f);
    EXPECT_FLOAT_EQ(c.y, 1.5f);
}

TEST_F(Rooms_, TimedChangesReplaceMoveAndEnd) {
    MakeBox(0, {0, 0, 0}, {10, 10, 10});
    room_ClearTimedChanges();
    Room &r = Rooms[0];
    Vector3 grey{0.5f, 0.5f, 0.5f};
    int first = room_StartTimedChange(0, 1, &grey, 40.0f, 4.0f);
    ASSERT_GE(first, 0);
    EXPECT_EQ(r.change_flags, ROOMCHG_TIMED);
    GameClock = 2.0f;
    room_AdvanceTimedChanges();
    EXPECT_FLOAT_EQ(r.fog_r, 0.75f);
    EXPECT_FLOAT_EQ(r.fog_depth, 70.0f);
    EXPECT_TRUE(r.flags & ROOMF_FOG);

    // A second fog change takes the same record and starts from the fog as it is now.
    Vector3 black{0, 0, 0};
    EXPECT_EQ(room_StartTimedChange(0, 2, &black, 10.0f, 1.0f), first);
    EXPECT_FLOAT_EQ(RoomChanges[first].start.x, 0.75f);
    EXPECT_FLOAT_EQ(RoomChanges[first].start_depth, 70.0f);
    // A wind change is a record of its own; one of no duration ends in its first frame.
    Vector3 gust{3, 0, -1};
    int wind = room_StartTimedChange(0, 0, &gust, 0, 0);
    EXPECT_NE(wind, first);

    GameClock = 2.0f + 1.7f; // t = 1.7 for the fog: exactly the target, and the end
    room_AdvanceTimedChanges();
    EXPECT_EQ(r.fog_r, 0.0f);
    EXPECT_EQ(r.fog_depth, 10.0f);
    EXPECT_EQ(r.wind.x, 3.0f);
    EXPECT_EQ(r.wind.z, -1.0f);
    EXPECT_FALSE(RoomChanges[first].active);
    EXPECT_FALSE(RoomChanges[wind].active);
    EXPECT_EQ(r.change_flags, ROOMCHG_FOG | ROOMCHG_WIND);

    for (int i = 0; i < MAX_ROOM_CHANGES; i++)
        ASSERT_GE(room_AllocTimedChange(), 0);
    EXPECT_EQ(room_StartTimedChange(0, 1, &grey, 1, 1), -1);
}

TEST_F(Rooms_, OutsideRoomsGetRoomObjectsAndLargeOnesJoinTheList) {
    terrain_Init();
    terrain_ResetForLevel();
    terrain_BuildHeightTree();
    terrain_ComputeNormals();
    // Flat along x: diameters 31.8 and 32, every vertex on the first sphere.
    MakeBox(0, {100, 0, 100}, {131.8f, 0, 100});
    MakeBox(1, {0, 0, 0}, {5, 5, 5});
    MakeBox(2, {200, 0, 200}, {232, 0, 200});
    Rooms[0].flags = Rooms[2].flags = ROOMF_OUTSIDE;
    int stale = object_New(OBJ_ROOM, 1, static_cast<int>(0x80000000u | 5), &Rooms[1].verts[0], nullptr, -1);
    ASSERT_GE(stale, 0);

    room_SpawnOutsideRoomObjects();
    int small = -1, large = -1, count = 0;
    for (int i = 0; i <= ObjectHighest; i++) {
        if (Objects[i].type != OBJ_ROOM) continue;
        count++;
        if (Objects[i].id == 0) small = i;
        if (Objects[i].id == 2) large = i;
    }
    EXPECT_EQ(count, 2) << "the old room object is gone";
    ASSERT_GE(small, 0);
    ASSERT_GE(large, 0);
    EXPECT_NEAR(Objects[small].size, 15.9f, 1e-4f);
    EXPECT_FALSE(Objects[small].flags & OF_IN_BIG_LIST);
    EXPECT_FLOAT_EQ(Objects[large].size, 16.0f);
    EXPECT_TRUE(Objects[large].flags & OF_IN_BIG_LIST);
    EXPECT_EQ(Objects[large].room, static_cast<int>(0x80000000u | (12 * 256 + 13)));
    EXPECT_EQ(Objects[large].box_max.x, 232.0f) << "a room object takes its room's box";
    terrain_FreeAtExit();
}

} // namespace
