#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

#include "content/art.h"
#include "core/args.h"
#include "core/math/fixangle.h"
#include "content/levels.h"
#include "core/errors/error.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "view/objrender.h"
#include "view/postrender.h"
#include "view/render.h"
#include "world/doorway.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "gamedata/model/polymodel.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "core/mem/mem.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "view/decoration.h"
#include "game/modeloop.h"
#include "objects/objectflags.h"
#include "world/lighting.h"
#include "world/terrain.h"
#include "gamedata/model/polyeffect.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/weapon.h"
#include "mutation.h"
#include "world/levelfixture.h"
#include "recording.h"
#include "core/app/settingsstore.h"
#include "game/appstart.h"
#include "game/config.h"
#include "platform/settings.h"

#include <unistd.h>
#include "restore.h"

namespace {

TransformedPoint At(float x, float y) {
    TransformedPoint p{};
    p.sx = x;
    p.sy = y;
    return p;
}

TEST(RenderEdges, CrossingIsEitherParameterWithinItsEdge) {
    struct Case {
        float ax, ay, bx, by, x1, y1, x2, y2;
        bool cross;
    } cases[] = {
        {0, 5, 10, 5, 5, 0, 5, 10, true}, // an X
        {0, 5, 4, 5, 5, 0, 5, 10, true},  // the window edge reaches the face edge's line
        {0, 5, 4, 5, 6, 7, 6, 10, false}, // neither parameter within its edge
        {-50, -50, -40, -50, 0, 0, 0, 10, false}, {0, 0, 10, 0, 0, 1, 10, 1, false}, // parallel
    };
    for (const Case &c : cases) {
        TransformedPoint a = At(c.ax, c.ay), b = At(c.bx, c.by);
        EXPECT_EQ(render_EdgesCross(&a, &b, c.x1, c.y1, c.x2, c.y2), c.cross) << c.ax << "," << c.ay;
    }
}

TEST(RenderEdges, BoxCornersInTheirOrder) {
    Vector3 a{1, 2, 3}, b{4, 5, 6}, out[8];
    render_MakeBoxCorners(out, &a, &b);
    const float want[8][3] = {{1, 5, 3}, {4, 5, 3}, {4, 2, 3}, {1, 2, 3},
                              {1, 5, 6}, {4, 5, 6}, {4, 2, 6}, {1, 2, 6}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(out[i].x, want[i][0]);
        EXPECT_EQ(out[i].y, want[i][1]);
        EXPECT_EQ(out[i].z, want[i][2]);
    }
}

TEST(RenderSort, PairsSortAsStdSortDoes) {
    std::mt19937 rng(5);
    for (int n : {0, 1, 2, 7, 100, 3000})
        for (int kind = 0; kind < 4; kind++) {
            std::vector<RenderPair> v(static_cast<size_t>(n));
            for (int i = 0; i < n; i++)
                v[static_cast<size_t>(i)] = {i, kind == 0   ? i
                                                : kind == 1 ? n - i
                                                : kind == 2 ? 7
                                                            : static_cast<int>(rng() % 500)};
            std::vector<int> want;
            for (const RenderPair &p : v)
                want.push_back(p.key);
            std::sort(want.begin(), want.end());
            render_SortPairsByKey(v.data(), n);
            std::vector<int> got;
            for (const RenderPair &p : v)
                got.push_back(p.key);
            EXPECT_EQ(got, want) << n << " kind " << kind;
        }
}

// A corridor of box rooms along x, each joined to the next through its whole end wall, viewed from the
// first room looking down it.
class RenderView : public LevelTest {
  protected:
    RecordingBackend Rec;

    // A bare object of a type and render type at a point of a room, one unit across, linked into the room.
    static int Place(uint8_t type, uint8_t renderType, int room, Vector3 pos) {
        int slot = object_AllocSlot();
        Object &o = Objects[slot];
        o = Object{};
        o.type = type;
        o.render_type = renderType;
        o.handle = static_cast<ObjectHandle>(slot | 0x800);
        o.pos = o.last_pos = pos;
        o.orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        o.size = 1;
        o.rend.pm.model_num = -1;
        EXPECT_TRUE(object_LinkToRoom(slot, room));
        return slot;
    }

    void SetUp() override {
        LevelTest::SetUp();
        // The bitmap library starts the lightmaps afresh: the terrain's are made again after it.
        terrain_FreeAtExit();
        lightmap_CloseAll();
        bitmap_InitLibrary();
        terrain_Init();
        // The sphere test's planes are built from the angle tables.
        angle_InitTables();
        args_Reset();
        renderer_Reset();
        for (int i = 0; i < 6; i++)
            GameTextures[i].alpha = 1.0f;
        Doors[0].flags = 0;
        rnd_Seed(1);
        render_SeedRand(1);
        // Back-face stamps live across levels; a frame number no earlier test used marks them afresh.
        static int frames = 0;
        frames += 1000;
        FrameCount = frames;
        Use(DRIVER_OPENGL);
    }
    void TearDown() override {
        renderer_Reset();
        args_Reset();
        GameClock = 0;
        LevelTest::TearDown();
        bitmap_CloseLibrary();
    }

    void Use(int driver) {
        UseRecorder(Rec, driver);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Rec.Clear();
    }

    static h3writers::LevelRoom Box(int n, float x0, float z0 = 0) {
        h3writers::LevelRoom r;
        r.number = n;
        r.name = "Box " + std::to_string(n);
        Vector3 lo{x0, 0, z0}, hi{x0 + 40, 30, z0 + 40};
        for (int i = 0; i < 8; i++)
            r.verts.push_back(Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        static const int16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto &q : quads) {
            h3writers::LevelFace f;
            // Wound so that the faces point into the room.
            for (int k = 0; k < 4; k++) {
                f.verts.push_back(q[3 - k]);
                h3writers::LevelCorner c;
                c.u = static_cast<float>(k & 1);
                c.v = static_cast<float>(k >> 1);
                f.corners.push_back(c);
            }
            f.texture = 0;
            r.faces.push_back(f);
        }
        r.centre = {x0 + 20, 15, z0 + 20};
        return r;
    }
    // Face fa of room a and face fb of room b made one portal.
    static void Join(h3writers::LevelDesc &d, int a, int fa, int b, int fb) {
        auto &ra = d.rooms[static_cast<size_t>(a)], &rb = d.rooms[static_cast<size_t>(b)];
        ra.faces[static_cast<size_t>(fa)].portal = static_cast<int>(ra.portals.size());
        rb.faces[static_cast<size_t>(fb)].portal = static_cast<int>(rb.portals.size());
        h3writers::LevelPortal p;
        p.face = fa;
        p.connected_room = b;
        p.connected_portal = static_cast<int>(rb.portals.size());
        ra.portals.push_back(p);
        p.face = fb;
        p.connected_room = a;
        p.connected_portal = static_cast<int>(ra.portals.size()) - 1;
        rb.portals.push_back(p);
    }
    static h3writers::LevelDesc Corridor(int rooms) {
        std::vector<h3writers::LevelRoom> boxes;
        for (int i = 0; i < rooms; i++)
            boxes.push_back(Box(i, 40.0f * i));
        h3writers::LevelDesc d = Lit(boxes);
        for (int i = 0; i + 1 < rooms; i++)
            Join(d, i, 5, i + 1, 4);
        return d;
    }
    // The rooms, every face lit by one grey lightmap rectangle.
    static h3writers::LevelDesc Lit(const std::vector<h3writers::LevelRoom> &rooms) {
        h3writers::LevelDesc d;
        d.texture_names = {"Maze wall 0", "Maze wall 1"};
        d.door_names = {"Sliding door"};
        d.rooms = rooms;
        h3writers::LevelLightmapPage page;
        page.w = page.h = 128;
        page.texels.assign(128 * 128, 0x8000 | 20 << 10 | 20 << 5 | 20);
        d.lightmap_pages.push_back(page);
        h3writers::LevelLightmapRecord rec;
        rec.w = rec.h = 8;
        d.lightmap_records.push_back(rec);
        for (auto &r : d.rooms)
            for (auto &f : r.faces) {
                f.flags |= 0x1;
                f.lightmap = 0;
                for (auto &c : f.corners) {
                    c.lm_u = c.u * 8 / 128;
                    c.lm_v = c.v * 8 / 128;
                }
            }
        return d;
    }

    // The view from inside a room looking down +x.
    void Look(float x, int room) {
        Vector3 eye{x, 15, 20};
        Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
        xform_BeginView(&eye, &m, 1.0f);
        postrender_Reset();
        render_DrawMineFromRoom(room, true, false);
    }
    std::vector<int> Listed() { return std::vector<int>(RenderRoomList, RenderRoomList + RenderRoomCount); }
};

TEST_F(RenderView, CorridorRoomsListedInOrderAndDrawn) {
    ASSERT_EQ(Read(Corridor(5)), 1);
    Look(10, 0);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_GT(static_cast<int>(Rec.Polygons().size()), 5);
    for (int r = 0; r < 5; r++)
        EXPECT_EQ(RenderRoomListed[r], 255);
    // The face pass leaves every face clean for the next view.
    for (int r = 0; r < 5; r++)
        for (int f = 0; f < Rooms[r].face_count; f++)
            EXPECT_FALSE(Rooms[r].faces[f].flags & (FACEF_IN_WINDOW | FACEF_BACKFACE));
}

TEST_F(RenderView, ClosedDoorsStopTheWalkUnlessSeeThroughOrStoodIn) {
    h3writers::LevelDesc d = Corridor(5);
    d.rooms[2].flags |= ROOMF_DOOR;
    d.rooms[2].door = h3writers::LevelDoor{0, 0, 0, 0};
    ASSERT_EQ(Read(d), 1);
    ASSERT_NE(Rooms[2].doorway, nullptr);
    Look(10, 0);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1, 2}));
    FrameCount++;
    Doors[0].flags = 0x2;
    Look(10, 0);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1, 2, 3, 4}));
    FrameCount++;
    Doors[0].flags = 0;
    Look(90, 2);
    EXPECT_EQ(Listed(), (std::vector<int>{2, 3, 4}));
    FrameCount++;
    Rooms[2].doorway->position = 0.5f;
    Look(10, 0);
    EXPECT_EQ(Listed().size(), 5u);
}

TEST_F(RenderView, NoHundredAndFirstRoom) {
    ASSERT_EQ(Read(Corridor(120)), 1);
    Look(10, 0);
    EXPECT_EQ(RenderRoomCount, MAX_RENDER_ROOMS);
    EXPECT_EQ(RenderRoomList[99], 99);
    // Each reached room's vertices are transformed once.
    EXPECT_LE(RenderTransforms, 8 * 100);
}

// Objects are marked by their boxes, which are kept in world coordinates: one far down the corridor lies
// inside its room's window, and one behind the wall beside the window's room does not.
TEST_F(RenderView, ObjectsInsideAWindowAreMarkedByTheirWorldBoxes) {
    h3writers::LevelDesc d = Corridor(5);
    d.rooms.push_back(Lit({Box(5, 40, 40)}).rooms[0]);
    Join(d, 1, 1, 5, 0);
    ASSERT_EQ(Read(d), 1);
    auto place = [](Vector3 pos, int room) {
        int slot = object_AllocSlot();
        Object &o = Objects[slot];
        o = Object{};
        o.type = OBJ_CLUTTER;
        o.render_type = RT_POLYOBJ;
        o.pos = o.last_pos = pos;
        o.size = 1;
        o.rend.pm.model_num = -1;
        object_UpdateBounds(&o);
        EXPECT_TRUE(object_LinkToRoom(slot, room));
        return slot;
    };
    const int ahead = place({60, 15, 20}, 1), aside = place({60, 15, 75}, 5);
    // From the corridor's far end looking back down it.
    Vector3 eye{190, 15, 20};
    Matrix3 back{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    xform_BeginView(&eye, &back, 1.0f);
    render_BuildVisibleRooms(4);
    EXPECT_EQ(Listed(), (std::vector<int>{4, 3, 2, 1, 0, 5}));
    EXPECT_TRUE(Objects[ahead].flags & OF_VISIBLE);
    EXPECT_FALSE(Objects[aside].flags & OF_VISIBLE);
}

// Looking across the doorway at a slant, the next room's floor reaches behind the eye at its near corner
// and lies in the window: it is marked as in view, not judged from a corner that has no screen position.
TEST_F(RenderView, AFaceReachingBehindTheEyeIsInTheWindow) {
    ASSERT_EQ(Read(Corridor(2)), 1);
    Vector3 eye{30, 15, 20};
    Matrix3 slant{{0.8660254f, 0, -0.5f}, {0, 1, 0}, {0.5f, 0, 0.8660254f}};
    xform_BeginView(&eye, &slant, 1.0f);
    render_BuildVisibleRooms(0);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1}));
    const RoomFace &floor = Rooms[1].faces[2];
    int behind = 0;
    for (int i = 0; i < floor.vertex_count; i++)
        behind += (RenderPoints[Rooms[1].first_point + floor.vertex_indices[i]].codes & OUT_BEHIND) != 0;
    ASSERT_EQ(behind, 1) << "the floor's near corner lies behind the eye";
    EXPECT_TRUE(floor.flags & FACEF_IN_WINDOW);
}

TEST_F(RenderView, BackFacesMarkedOncePerFrameAndAfterAStampReset) {
    ASSERT_EQ(Read(Corridor(2)), 1);
    Vector3 eye{10, 15, 20};
    Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    xform_BeginView(&eye, &m, 1.0f);
    render_BuildVisibleRooms(0);
    // The wall between the rooms faces into room 1, away from an eye in room 0.
    RoomFace &wall = Rooms[1].faces[4];
    EXPECT_TRUE(wall.flags & FACEF_BACKFACE);
    EXPECT_FALSE(Rooms[1].faces[5].flags & FACEF_BACKFACE);
    wall.flags &= static_cast<uint16_t>(~FACEF_BACKFACE);
    render_MarkBackFaces(1, Rooms[1].verts);
    EXPECT_FALSE(wall.flags & FACEF_BACKFACE) << "marked once a frame";
    render_ResetRoomFrameStamps();
    render_MarkBackFaces(1, Rooms[1].verts);
    EXPECT_TRUE(wall.flags & FACEF_BACKFACE) << "marked again for another eye";
}

TEST_F(RenderView, WindowPortalsFollowedByRendererAndTexture) {
    h3writers::LevelDesc d = Corridor(3);
    d.rooms[0].portals[0].flags |= PORTALF_DRAWN;
    d.rooms[0].faces[5].texture = 1;
    ASSERT_EQ(Read(d), 1);
    int t = Rooms[0].faces[5].texture;
    BitmapHandle b1555 = bitmap_Create(32, 32, 0), b4444 = bitmap_Create(32, 32, 0);
    Bitmaps[b4444].format = PIXFMT_4444;
    struct Case {
        const char *name;
        int driver;
        uint32_t flags;
        float alpha;
        BitmapHandle bitmap;
        bool followed;
    } cases[] = {
        {"software", DRIVER_SOFTWARE16, 0x200000, 0.5f, b1555, false},
        {"opaque", DRIVER_OPENGL, 0, 1.0f, b1555, false},
        {"alpha 0.5", DRIVER_OPENGL, 0, 0.5f, b1555, true},
        {"additive", DRIVER_OPENGL, 0x200000, 1.0f, b1555, true},
        {"procedural", DRIVER_OPENGL, 0x1000000, 1.0f, b1555, true},
        {"0x4000 over 1-5-5-5", DRIVER_OPENGL, 0x4000, 1.0f, b1555, true},
        {"0x4000 over 4-4-4-4", DRIVER_OPENGL, 0x4000, 1.0f, b4444, false},
    };
    for (const Case &c : cases) {
        Use(c.driver);
        GameTextures[t].flags = c.flags;
        GameTextures[t].alpha = c.alpha;
        GameTextures[t].image = c.bitmap;
        FrameCount++;
        Look(10, 0);
        EXPECT_EQ(RenderRoomCount, c.followed ? 3 : 1) << c.name;
    }
    // Drawing the procedural window made its picture.
    gametexture_FreeProcedural(t);
}

TEST_F(RenderView, AnEmptyWindowIsNotFollowed) {
    ASSERT_EQ(Read(Corridor(3)), 1);
    Vector3 eye{10, 15, 20};
    Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    xform_BeginView(&eye, &m, 1.0f);
    render_BuildVisibleRooms(0);
    RenderRoomCount = 0;
    for (int r = 0; r < 3; r++) {
        RenderRoomListed[r] = 0;
        RenderRoomDepth[r] = 255;
    }
    PortalWindow empty{300, 200, 299, 260};
    render_TraversePortals(0, &empty, 0);
    EXPECT_EQ(Listed(), (std::vector<int>{0}));
}

TEST_F(RenderView, AGrateIsFollowedOnlyWhenAMemberFacesTheEye) {
    h3writers::LevelDesc d = Corridor(3);
    d.rooms[0].portals[0].flags |= PORTALF_COMBINED;
    d.rooms[0].portals[0].combine_key = 0;
    ASSERT_EQ(Read(d), 1);
    Look(10, 0);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1, 2})) << "the grate faces the eye";
    // From beyond the grate looking back, the grate shows its back: the walk from room 0 stops there,
    // although its points lie in front of the eye.
    FrameCount++;
    Vector3 eye{50, 15, 20};
    Matrix3 back{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    xform_BeginView(&eye, &back, 1.0f);
    postrender_Reset();
    render_DrawMineFromRoom(0, true, false);
    EXPECT_EQ(Listed(), (std::vector<int>{0}));
}

TEST_F(RenderView, AnOutsideRoomTurnsTheTerrainOnUnlessTheTerrainItselfIsDrawingBuildings) {
    h3writers::LevelDesc d = Corridor(3);
    d.rooms[2].flags |= ROOMF_OUTSIDE;
    ASSERT_EQ(Read(d), 1);
    Look(10, 0);
    EXPECT_TRUE(RenderTerrainSeen);
    EXPECT_LT(RenderTerrainWindow[0], RenderTerrainWindow[2]) << "the outside portal's window";
    EXPECT_LT(RenderTerrainWindow[1], RenderTerrainWindow[3]);
    // The terrain renderer walks a building from its outside room with the flag on: the walk goes in
    // but never out into another outside room.
    FrameCount++;
    Vector3 eye{10, 15, 20};
    Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    xform_BeginView(&eye, &m, 1.0f);
    postrender_Reset();
    render_DrawMineFromRoom(0, true, true);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(RenderTerrainSeen);
}

TEST_F(RenderView, AHitOnTheViewerShakesTheRoomsByItsStrengthAndTimeLeft) {
    ASSERT_EQ(Read(Corridor(1)), 1);
    int viewer = Place(OBJ_PLAYER, 0, 0, Vector3{20, 15, 20});
    object_AllocEffectInfo(&Objects[viewer]);
    ASSERT_NE(Objects[viewer].effect, nullptr);
    ViewerObject = &Objects[viewer];
    Vector3 eye{20, 15, 20};
    Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    xform_BeginView(&eye, &m, 1.0f);
    Room *room = &Rooms[0];
    room->first_point = 0;
    // The view x of every vertex, with the hit's time left.
    auto shaken = [&](uint32_t flags, float time) {
        EffectInfo &e = *Objects[viewer].effect;
        e.flags = flags;
        e.hit_value = 0.3f;
        e.hit_time = time;
        render_SeedRand(5);
        render_TransformRoomVertices(room, room->verts);
        std::vector<float> x;
        for (int i = 0; i < room->vertex_count; i++)
            x.push_back(RenderPoints[i].x);
        return x;
    };
    std::vector<float> still = shaken(0, 1), full = shaken(EF_HIT_EFFECT, 1),
                       half = shaken(EF_HIT_EFFECT, 0.5f);
    EXPECT_EQ(shaken(EF_HIT_EFFECT, 0), still) << "nothing left of the hit";
    bool moved = false;
    for (size_t i = 0; i < still.size(); i++) {
        moved |= std::fabs(full[i] - still[i]) > 0.01f;
        EXPECT_NEAR(full[i] - still[i], 2 * (half[i] - still[i]), 1e-3) << i;
        // At most 19 × 500 × 0.002 × 0.3 along each axis.
        EXPECT_LE(std::fabs(full[i] - still[i]), 5.7f * 1.75f) << i;
    }
    EXPECT_TRUE(moved);
    ViewerObject = nullptr;
    mem_free(Objects[viewer].effect);
    Objects[viewer].effect = nullptr;
}

TEST_F(RenderView, PulseBlinkAndFlicker) {
    h3writers::LevelDesc d = Corridor(1);
    d.rooms[0].pulse_time = 100;
    ASSERT_EQ(Read(d), 1);
    Room *room = &Rooms[0];
    for (auto [t, want] :
         std::vector<std::pair<float, float>>{{0.25f, 0.25f}, {1.0f, 1}, {1.5f, 0.5f}, {2.0f, 0}}) {
        GameClock = t;
        render_RoomPulse(room);
        EXPECT_NEAR(RenderRoomPulse, want, 1e-4) << t;
    }
    room->pulse_time = 0;
    room->flags |= ROOMF_STROBE;
    GameClock = 0.15f; // tenth 1: odd
    render_RoomPulse(room);
    EXPECT_EQ(RenderRoomPulse, 0);
    GameClock = 0.25f;
    render_RoomPulse(room);
    EXPECT_EQ(RenderRoomPulse, 1);
    room->flags = (room->flags & ~ROOMF_STROBE) | ROOMF_FLICKER;
    rnd_Seed(77);
    for (float t : {0.0f, 0.4f, 1.234f, 7.5f}) {
        GameClock = t;
        render_RoomPulse(room);
        unsigned seed = static_cast<unsigned>(static_cast<int>(t * 1000));
        seed = seed * 214013u + 2531011u;
        bool odd = ((seed >> 16) & 0x7FFF) & 1;
        EXPECT_EQ(RenderRoomPulse, odd ? 0.0f : 1.0f) << t;
    }
    int next = rnd_Next();
    rnd_Seed(77);
    EXPECT_EQ(next, rnd_Next()) << "the game's generator is untouched by drawing";
}

TEST_F(RenderView, TranslucentFacesQueuedAndDestroyedVariantsKeptInRange) {
    ASSERT_EQ(Read(Corridor(1)), 1);
    int t = Rooms[0].faces[0].texture;
    GameTextures[t].alpha = 1.0f;
    Look(10, 0);
    EXPECT_EQ(PostRenderCount, 0);
    GameTextures[t].alpha = 0.99f;
    FrameCount++;
    Look(10, 0);
    EXPECT_GT(PostRenderCount, 0);
    GameTextures[t].alpha = 1.0f;
    // A destroyed face whose texture has no variant, or one outside the table, keeps its texture.
    Rooms[0].faces[0].flags |= FACEF_DESTROYED;
    for (int variant : {-1, 99999}) {
        GameTextures[t].flags = variant < 0 ? 0 : 0x80;
        GameTextures[t].destroyed = variant;
        GameTextures[t].image = 7;
        FrameCount++;
        Rec.Clear();
        Look(10, 0);
        bool seen = false;
        for (const RecordedCall *p : Rec.Polygons())
            seen |= p->args[0] == gametexture_CurrentBitmap(t, 0, false);
        EXPECT_TRUE(seen) << variant;
    }
}

TEST_F(RenderView, WithoutLightmapsATexelColoursTheFace) {
    ASSERT_EQ(Read(Corridor(1)), 1);
    RoomFace &face = Rooms[0].faces[0];
    ASSERT_TRUE(face.flags & FACEF_LIGHTMAP);
    int lm = LightmapInfos[face.lightmap_info].lightmap;
    uint16_t *px = lightmap_Pixels(static_cast<LightmapHandle>(lm));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < lightmap_Width(static_cast<LightmapHandle>(lm)) *
                            lightmap_Height(static_cast<LightmapHandle>(lm));
         i++)
        px[i] = 0x8000 | 31 << 5;
    Use(DRIVER_GLIDE);
    RendererNoLightmaps = true;
    Look(10, 0);
    bool green = false;
    for (const RecordedCall *p : Rec.Polygons())
        for (const ViewPoint &v : p->points)
            if (v.g > 0.99f && v.r == 0 && v.b == 0) green = true;
    EXPECT_TRUE(green);
}

TEST_F(RenderView, StateLimitedFacesByKeyThenTheLightmapPass) {
    ASSERT_EQ(Read(Corridor(1)), 1);
    RendererMultitexture = false;
    Look(10, 0);
    int lightmaps = 0, bitmaps = 0;
    bool lightmapAfterBitmaps = true;
    for (const RecordedCall *p : Rec.Polygons()) {
        if (static_cast<int>(p->args[2]) == TEXKIND_LIGHTMAP) {
            lightmaps++;
        } else {
            bitmaps++;
            if (lightmaps) lightmapAfterBitmaps = false;
        }
    }
    EXPECT_EQ(bitmaps, 5) << "the wall behind the eye is not drawn";
    EXPECT_EQ(lightmaps, bitmaps);
    EXPECT_TRUE(lightmapAfterBitmaps);
    ASSERT_NE(Rec.Last("SetTextureWrap"), nullptr);
    EXPECT_EQ(Rec.Last("SetTextureWrap")->args[0], WRAP_REPEAT);
}

// Damaged copies of the sample mine that still load are drawn from every player start on both kinds of
// back end, the software one with lightmaps off, without reading outside the level's arrays.
TEST_F(RenderView, DamagedLevelsThatLoadDrawFromEveryStart) {
    h3writers::LevelDesc d = h3content::content_Level1Desc();
    for (size_t i = 0; i < d.texture_names.size(); i++) {
        std::snprintf(GameTextures[i + 1].name, sizeof GameTextures[i + 1].name, "%s",
                      d.texture_names[i].c_str());
        GameTextures[i + 1].used = 1;
        GameTextures[i + 1].alpha = i == 5 ? 0.5f : 1.0f;
    }
    MutationSample sample;
    sample.bytes = h3writers::level_Write(d);
    for (size_t at = 8; at + 8 <= sample.bytes.size();) {
        sample.fields.push_back(at + 4);
        sample.fields.push_back(at + 8);
        uint32_t length;
        std::memcpy(&length, &sample.bytes[at + 4], 4);
        at += 4 + length;
    }
    std::mt19937 rng(48);
    int drawn = 0;
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        if (loadlevel_ReadLevelFile(Put(bytes).c_str()) != 1) continue;
        SCOPED_TRACE(round);
        for (int o = 0; o <= ObjectHighest; o++) {
            const Object &obj = Objects[o];
            if (obj.type != OBJ_PLAYER || obj.room < 0 || obj.room > highest_room) continue;
            Use(round % 2 ? DRIVER_OPENGL : DRIVER_SOFTWARE16);
            RendererNoLightmaps = round % 2 == 0;
            FrameCount++;
            xform_BeginView(&obj.pos, &obj.orient, 1.0f);
            postrender_Reset();
            render_DrawMineFromRoom(obj.room, true, false);
            postrender_Draw(obj.room);
            drawn++;
        }
    }
    EXPECT_GT(drawn, 0);
}

TEST_F(RenderView, FogFromInsideAndThroughTheNearestEntry) {
    h3writers::LevelDesc d = Corridor(3);
    d.rooms[0].flags |= ROOMF_FOG;
    d.rooms[1].flags |= ROOMF_FOG;
    d.rooms[0].fog_depth = d.rooms[1].fog_depth = 20;
    ASSERT_EQ(Read(d), 1);
    render_ResetFogList();
    Look(10, 0);
    // Inside: by depth along the view from the eye.
    render_SetupRoomFog(&Rooms[0]);
    EXPECT_EQ(render_FogMode(), 1);
    Vector3 at0{10, 15, 20}, at20{30, 15, 20};
    EXPECT_NEAR(render_FogAlpha(&Rooms[0], &at0), 0, 1e-5);
    EXPECT_NEAR(render_FogAlpha(&Rooms[0], &at20), 1, 1e-5);
    // Seen through its entry: from the plane the line of sight crosses.
    render_SetupRoomFog(&Rooms[1]);
    EXPECT_EQ(render_FogMode(), 0);
    Vector3 in10{50, 15, 20};
    EXPECT_NEAR(render_FogAlpha(&Rooms[1], &in10), 0.5f, 1e-4);
    // Of two entries the nearer plane is kept.
    render_NoteFogPortal(1, 1);
    render_SetupRoomFog(&Rooms[1]);
    EXPECT_NEAR(render_FogAlpha(&Rooms[1], &in10), 0.5f, 1e-4);
    // Fog detail off: no fog.
    RenderDetail.fog = 0;
    render_SetupRoomFog(&Rooms[1]);
    EXPECT_EQ(render_FogMode(), -1);
    RenderDetail.fog = 1;
    // A room with no entry noted has no fog plane.
    render_ResetFogList();
    render_SetupRoomFog(&Rooms[1]);
    EXPECT_EQ(render_FogMode(), -1);
}

TEST_F(RenderView, FogOfObjectsDarkRoomsAndTheNinthRoom) {
    h3writers::LevelDesc d = Corridor(11);
    for (int r = 1; r < 11; r++) {
        d.rooms[static_cast<size_t>(r)].flags |= ROOMF_FOG;
        d.rooms[static_cast<size_t>(r)].fog_depth = 30;
    }
    ASSERT_EQ(Read(d), 1);
    render_ResetFogList();
    Look(10, 0);
    // Eight entries are kept; the ninth fog room seen has no plane and is drawn clear.
    render_SetupRoomFog(&Rooms[8]);
    EXPECT_EQ(render_FogMode(), 0);
    render_SetupRoomFog(&Rooms[9]);
    EXPECT_EQ(render_FogMode(), -1);
    // An object in a fog room takes its fog, unless fog is off.
    Object obj{};
    obj.type = OBJ_CLUTTER;
    obj.room = 1;
    obj.rend.pm.model_num = -1;
    obj.pos = {60, 15, 20};
    for (uint8_t on : {uint8_t{1}, uint8_t{0}}) {
        RenderDetail.fog = on;
        render_SetupRoomFog(&Rooms[1]);
        std::memset(&ModelEffect, 0, sizeof ModelEffect);
        render_DrawModelObject(&obj, nullptr);
        EXPECT_EQ((ModelEffect.flags & MDE_FOG) != 0, on == 1) << int(on);
    }
    RenderDetail.fog = 1;
    // A room blinking off draws its fog clear.
    render_SetupRoomFog(&Rooms[1]);
    render_QueueFogFace(&Rooms[1], 5);
    RenderRoomPulse = 0;
    Rec.Clear();
    render_DrawRoomQueues(&Rooms[1]);
    ASSERT_FALSE(Rec.Polygons().empty());
    for (const RecordedCall *p : Rec.Polygons())
        for (const ViewPoint &v : p->points)
            EXPECT_EQ(v.a, 0);
    RenderRoomPulse = 1;
}

// The post-render list of a view: deepest first, a beam behind the eye kept, an observer's target left
// out; with nothing queued only the glows are drawn.
class PostRenderView : public RenderView {
  protected:
    void SetUp() override {
        RenderView::SetUp();
        ASSERT_EQ(Read(Corridor(3)), 1);
        object_InitTable();
        for (int r = 0; r < 3; r++)
            Rooms[r].first_object = -1;
        viseffect_SetupPool();
    }
    void TearDown() override {
        viseffect_RemoveAll();
        object_InitTable();
        for (int r = 0; r < 3; r++)
            Rooms[r].first_object = -1;
        ViewerObject = nullptr;
        Players[0].observe_object = -1;
        for (FaceGlow &g : FaceGlows)
            g = FaceGlow{};
        FaceGlowCount = 0;
        RenderView::TearDown();
    }
    bool Queued(int slot) {
        for (int i = 0; i < PostRenderCount; i++)
            if (PostRenderList[i].kind == PRK_OBJECT && PostRenderList[i].index == slot) return true;
        return false;
    }
};

TEST_F(PostRenderView, DeepestFirstWithTheFaceBetween) {
    int shard = Place(OBJ_SHARD, RT_SHARD, 2, {100, 15, 20});
    ShardRender &s = Objects[shard].rend.shard;
    s.points[0] = {0, -3, 0};
    s.points[1] = {0, 3, 0};
    s.points[2] = {0, 0, 3};
    s.normal = {-1, 0, 0};
    int e = viseffect_AllocIndex();
    ASSERT_GE(e, 0);
    VisEffect &v = VisEffects[e];
    viseffect_SetDefaults(&v);
    v.in_use = 1;
    v.id = VIS_COLORED_LINE;
    v.pos = {30, 15, 20};
    v.end = {30, 15, 30};
    v.velocity = {0, 1, 0};
    v.size = 5;
    v.light_color = 0x7FFF;
    viseffect_LinkToRoom(e, 0);
    Look(10, 0);
    postrender_AddFace(1, 5, 70);
    Rec.Clear();
    postrender_Draw(0);
    int shardAt = -1, faceAt = -1, lineAt = -1;
    for (int i = 0; i < static_cast<int>(Rec.Calls.size()); i++) {
        const RecordedCall &c = Rec.Calls[static_cast<size_t>(i)];
        if (c.op == "DrawPolygon" && c.points.size() == 3 && shardAt < 0) shardAt = i;
        if (c.op == "DrawPolygon" && c.points.size() == 4 && faceAt < 0) faceAt = i;
        if ((c.op == "DrawLine3D" || (c.op == "DrawPolygon" && faceAt >= 0 && i > faceAt)) && lineAt < 0)
            lineAt = i;
    }
    ASSERT_GE(shardAt, 0);
    ASSERT_GE(faceAt, 0);
    ASSERT_GE(lineAt, 0);
    EXPECT_LT(shardAt, faceAt);
    EXPECT_LT(faceAt, lineAt);
    EXPECT_EQ(PostRenderCount, 0);
}

TEST_F(PostRenderView, ABeamBehindTheEyeIsQueuedAndAnObserverMissesItsTarget) {
    const int beamId = MAX_WEAPONS - 1;
    Restore keepFlags(Weapons[beamId].flags);
    Weapons[beamId].flags = WF_BEAM;
    int beam = Place(OBJ_WEAPON, RT_WEAPON, 0, {2, 15, 20});
    Objects[beam].id = beamId;
    int other = Place(OBJ_WEAPON, RT_WEAPON, 0, {2, 15, 20});
    Objects[other].id = beamId - 1;
    int target = Place(OBJ_ROBOT, RT_POLYOBJ, 0, {30, 15, 20});
    int observer = Place(OBJ_OBSERVER, RT_NONE, 0, {10, 15, 20});
    Objects[observer].id = 0;
    Look(10, 0);
    EXPECT_TRUE(Queued(beam));
    EXPECT_FALSE(Queued(other)) << "a shot behind the eye that is no beam";
    EXPECT_TRUE(Queued(target));
    postrender_Reset();
    ViewerObject = &Objects[observer];
    Players[0].observe_object = target;
    FrameCount++;
    Look(10, 0);
    EXPECT_FALSE(Queued(target));
    EXPECT_FALSE(Queued(observer));
}

TEST_F(PostRenderView, AnEmptyListDrawsOnlyTheGlows) {
    Look(10, 0);
    postrender_Reset();
    FaceGlows[0] = FaceGlow{1, 5, 2, {79.75f, 15, 20}, 1, FGF_IN_USE};
    FaceGlowCount = 1;
    Rec.Clear();
    postrender_Draw(0);
    EXPECT_EQ(Rec.Polygons().size(), 1u);
    // The software renderer draws no glows.
    Use(DRIVER_SOFTWARE16);
    postrender_Draw(0);
    EXPECT_TRUE(Rec.Polygons().empty());
}

// Objects of every drawn render type with seeded values in the fields the object renderer reads are queued
// and drawn without reading outside their tables.
TEST_F(RenderView, ObjectsWithSeededFieldsDraw) {
    ASSERT_EQ(Read(Corridor(2)), 1);
    std::mt19937 rng(49);
    static EffectInfo effects[40];
    const uint8_t types[] = {RT_NONE,     RT_POLYOBJ,       RT_FIREBALL, RT_WEAPON,
                             RT_FRAGMENT, RT_EDITOR_SPHERE, RT_SHARD};
    const uint8_t kinds[] = {OBJ_ROBOT,  OBJ_PLAYER, OBJ_POWERUP, OBJ_CLUTTER,
                             OBJ_WEAPON, OBJ_DEBRIS, OBJ_BUILDING};
    for (int round = 0; round < 10; round++) {
        object_InitTable();
        // The table starts afresh: so do the rooms' lists.
        Rooms[0].first_object = Rooms[1].first_object = -1;
        for (int i = 0; i < 40; i++) {
            int slot = object_AllocSlot();
            ASSERT_GE(slot, 0);
            Object &o = Objects[slot];
            o.type = kinds[rng() % 7];
            o.render_type = types[rng() % 7];
            o.id = static_cast<uint16_t>(rng());
            o.flags = rng() & (OF_ATTACHED | OF_USES_LIFETIME | OF_NO_DAMAGE);
            o.attach_root = static_cast<ObjectHandle>(rng());
            o.lighting_type = static_cast<uint8_t>(rng() % 4);
            o.control_type = static_cast<uint8_t>(rng() % 3);
            o.pos = {static_cast<float>(rng() % 80), static_cast<float>(rng() % 30),
                     static_cast<float>(rng() % 40)};
            o.size = static_cast<float>(rng() % 20) * 0.5f;
            o.life_left = static_cast<float>(rng() % 10);
            o.phys.velocity = {static_cast<float>(rng() % 500), 0, 0};
            o.rend.pm.model_num = static_cast<int16_t>(rng());
            o.rend.pm.anim_frame = static_cast<float>(rng() % 3);
            EffectInfo &e = effects[i];
            std::memset(&e, 0, sizeof e);
            e.flags = static_cast<uint32_t>(rng());
            e.blend_room = static_cast<int32_t>(rng());
            e.blend = static_cast<float>(rng() % 100) / 100;
            e.cloak_fade_time = static_cast<float>(rng() % 3);
            e.cloak_fade_left = static_cast<float>(rng() % 3);
            o.effect = rng() % 2 ? &e : nullptr;
            o.rend.shard.texture = static_cast<int16_t>(rng());
            ASSERT_TRUE(object_LinkToRoom(slot, static_cast<int>(rng() % 2)));
        }
        MotionBlurOn = round % 2;
        Use(round % 3 ? DRIVER_OPENGL : DRIVER_SOFTWARE16);
        FrameCount++;
        Vector3 eye{10, 15, 20};
        Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
        xform_BeginView(&eye, &m, 1.0f);
        postrender_Reset();
        render_DrawMineFromRoom(0, true, false);
        postrender_Draw(0);
    }
    MotionBlurOn = false;
    object_InitTable();
    Rooms[0].first_object = Rooms[1].first_object = -1;
}

} // namespace

namespace {

// A room whose far wall, ceiling and back wall share a shiny texture lit by special lights, drawn on the
// recording back end as a hardware back end that is not OpenGL.
class SpecularView : public RenderView {
  protected:
    void SetUp() override {
        RenderView::SetUp();
        lighting_Init();
        Use(DRIVER_DIRECT3D);
        Shiny = bitmap_Create(32, 32, 0);
        Bitmaps[Shiny].format = PIXFMT_4444;
        RenderDetail.specularMapping = 1;
        Satellites = Sky.satelliteCount;
    }
    void TearDown() override {
        RenderDetail.specularMapping = 0;
        Sky.satelliteCount = Satellites;
        RenderView::TearDown();
    }
    // Faces 3 (ceiling), 4 (the wall behind the eye) and 5 (the far wall) take texture 1, each with the
    // lights given.
    void Load(const std::vector<std::pair<Vector3, int16_t>> &lights, uint32_t roomFlags = 0) {
        h3writers::LevelDesc d = Corridor(1);
        d.rooms[0].flags |= roomFlags;
        for (int f : {3, 4, 5}) {
            h3writers::LevelFace &face = d.rooms[0].faces[static_cast<size_t>(f)];
            face.texture = 1;
            if (lights.empty()) continue;
            face.special = true;
            for (const auto &[pos, colour] : lights) {
                face.special_face.points.push_back(pos);
                face.special_face.colours.push_back(colour);
            }
        }
        ASSERT_EQ(Read(d), 1);
        Tex = Rooms[0].faces[5].texture;
        GameTextures[Tex].image = Shiny;
        GameTextures[Tex].flags = 0x8;
        GameTextures[Tex].alpha = 1;
    }
    // The highlight polygons of a view from x = 1: each with its points.
    std::vector<const RecordedCall *> Highlights() {
        FrameCount++;
        Rec.Clear();
        Look(1, 0);
        std::vector<const RecordedCall *> out;
        int blend = -1;
        for (const RecordedCall &c : Rec.Calls) {
            if (c.op == "SetBlendMode") blend = static_cast<int>(c.args[0]);
            if (c.op == "DrawPolygon" && blend == BLEND_ADD_TEXMASK) out.push_back(&c);
        }
        return out;
    }
    static float Brightest(const std::vector<const RecordedCall *> &polys) {
        float most = 0;
        for (const RecordedCall *p : polys)
            for (const ViewPoint &v : p->points)
                most = std::max({most, v.r, v.g, v.b});
        return most;
    }
    BitmapHandle Shiny = 0;
    int Tex = 0;
    uint8_t Satellites = 0;
};

const Vector3 Lamp{8, 15, 20};

TEST_F(SpecularView, OnlyShinyAlphaMaskedLightmappedFacesAndNeverOnOpenGl) {
    Load({{Lamp, 0x7FFF}});
    // The far wall, and the ceiling across the view's edge in two triangles; the wall behind is not drawn.
    EXPECT_EQ(Highlights().size(), 3u);
    BitmapHandle plain = bitmap_Create(32, 32, 0);
    GameTextures[Tex].image = plain;
    EXPECT_TRUE(Highlights().empty()) << "no alpha mask";
    GameTextures[Tex].image = Shiny;
    GameTextures[Tex].flags = 0;
    EXPECT_TRUE(Highlights().empty()) << "not shiny";
    GameTextures[Tex].flags = 0x8;
    Rooms[0].faces[5].flags &= static_cast<uint16_t>(~FACEF_LIGHTMAP);
    EXPECT_EQ(Highlights().size(), 2u) << "no lightmap";
    Rooms[0].faces[5].flags |= FACEF_LIGHTMAP;
    Use(DRIVER_OPENGL);
    EXPECT_TRUE(Highlights().empty());
    Look(1, 0);
    EXPECT_EQ(render_SpecularQueued(), 0);
    Use(DRIVER_DIRECT3D);
    // The kind by the flags: power 4 (0x8) shines widest, then power 6 (0x4), then power 14 (0x10).
    float widest = Brightest(Highlights());
    GameTextures[Tex].flags = 0x4;
    float middle = Brightest(Highlights());
    GameTextures[Tex].flags = 0x10;
    float tightest = Brightest(Highlights());
    EXPECT_GT(widest, middle);
    EXPECT_GT(middle, tightest);
    EXPECT_GT(tightest, 0);
}

TEST_F(SpecularView, ADarkLightKeepsItsWeightSlot) {
    Load({{Lamp, 0x7FFF}, {Lamp, 0x7FFF}});
    SpecialPoint *lights = SpecialFaces[Rooms[0].faces[5].special_face].points;
    lights[1].color = 0;
    float alone = Brightest(Highlights());
    lights[0].color = 0;
    lights[1].color = 0x7FFF;
    float second = Brightest(Highlights());
    ASSERT_GT(alone, 0);
    EXPECT_NEAR(second / alone, 0.66f, 0.02f);
}

TEST_F(SpecularView, TheSunShinesInOutsideRooms) {
    Load({}, ROOMF_OUTSIDE);
    Sky.satelliteCount = 0;
    EXPECT_EQ(Brightest(Highlights()), 0) << "no sun";
    Sky.satelliteCount = 1;
    Sky.satellitePositions[0] = Lamp;
    std::vector<const RecordedCall *> lit = Highlights();
    ASSERT_FALSE(lit.empty());
    for (const RecordedCall *p : lit)
        for (const ViewPoint &v : p->points)
            EXPECT_TRUE(v.r == v.g && v.g == v.b) << "white";
    EXPECT_GT(Brightest(lit), 0);
}

TEST_F(SpecularView, SmoothFacesShareTheirVerticesAndHiddenOnesOnlyLend) {
    Load({{Lamp, 0x7FFF}});
    GameTextures[Tex].flags = 0x8 | 0x80000000u;
    GameTextures[Tex].light_factor = 0.6f;
    std::vector<const RecordedCall *> lit = Highlights();
    // The far wall and the two halves of the ceiling; the wall behind the eye lends its light and is not
    // drawn.
    ASSERT_EQ(lit.size(), 3u);
    // The ceiling and the far wall meet along the edge x = 40, y = 30: one colour per shared vertex.
    int shared = 0;
    const RecordedCall *wall = nullptr;
    for (const RecordedCall *p : lit)
        if (p->points.size() == 4) wall = p;
    ASSERT_NE(wall, nullptr);
    for (const RecordedCall *p : lit) {
        if (p == wall) continue;
        for (const ViewPoint &a : wall->points)
            for (const ViewPoint &b : p->points)
                if (std::fabs(a.sx - b.sx) < 0.01f && std::fabs(a.sy - b.sy) < 0.01f) {
                    shared++;
                    EXPECT_FLOAT_EQ(a.r, b.r);
                    EXPECT_FLOAT_EQ(a.g, b.g);
                }
    }
    EXPECT_GT(Brightest(lit), 0);
    EXPECT_GT(shared, 0);
    for (int f = 0; f < Rooms[0].face_count; f++)
        EXPECT_FALSE(Rooms[0].faces[f].flags & FACEF_SPECULAR_HIDDEN) << f;
}

// Face glows on the far wall of a corridor of ten rooms.
class GlowView : public RenderView {
  protected:
    void SetUp() override {
        RenderView::SetUp();
        h3writers::LevelDesc d = Corridor(10);
        d.rooms[9].faces[5].texture = 1;
        d.rooms[9].faces[5].flags |= FACEF_GLOW;
        ASSERT_EQ(Read(d), 1);
        Tex = Rooms[9].faces[5].texture;
        GameTextures[Tex].flags |= TF_LIGHT;
        GameTextures[Tex].r = 2;
        GameTextures[Tex].g = 1;
        GameTextures[Tex].b = 0.5f;
        render_ResetGlows();
        RenderingMainView = true;
        // The wall's glow: 0.25 in front of its centre, twice the root of its area across.
        Size = 2 * std::sqrt(40.0f * 30.0f);
        Pos = Vector3{399.75f, 15, 20};
    }
    void TearDown() override {
        RenderingMainView = false;
        render_ResetGlows();
        ViewerObject = nullptr;
        object_InitTable();
        for (int r = 0; r < 10; r++)
            Rooms[r].first_object = -1;
        RenderView::TearDown();
    }
    void LookFrom(float x) {
        FrameCount++;
        int room = static_cast<int>(x / 40);
        Look(x, room);
    }
    int Tex = 0;
    float Size = 0;
    Vector3 Pos{};
};

TEST_F(GlowView, AtFiveSizesAGlowNearerNone) {
    LookFrom(Pos.x - 5 * Size - 0.05f);
    EXPECT_EQ(FaceGlowCount, 1) << "just beyond five sizes";
    render_ResetGlows();
    LookFrom(Pos.x - 5 * Size + 0.05f);
    EXPECT_EQ(FaceGlowCount, 0) << "just within";
    // Small views add none.
    RenderingMainView = false;
    LookFrom(10);
    EXPECT_EQ(FaceGlowCount, 0);
}

TEST_F(GlowView, SomethingInTheCastsWayHidesIt) {
    object_InitTable();
    for (int r = 0; r < 10; r++)
        Rooms[r].first_object = -1;
    int slot = object_AllocSlot();
    Object &o = Objects[slot];
    o = Object{};
    o.type = OBJ_ROBOT;
    o.render_type = RT_NONE;
    o.handle = static_cast<ObjectHandle>(slot | 0x800);
    o.pos = {220, 15, 20};
    o.size = 10;
    object_UpdateBounds(&o);
    ASSERT_TRUE(object_LinkToRoom(slot, 5));
    LookFrom(10);
    EXPECT_EQ(FaceGlowCount, 0);
}

TEST_F(GlowView, FadesTakeAQuarterSecondAndTheColourIsScaledDown) {
    FrameDuration = 0.05f;
    for (int frame = 0; frame < 5; frame++) {
        render_BeginGlowFrame();
        LookFrom(10);
        render_FadeGlows();
    }
    ASSERT_EQ(FaceGlowCount, 1);
    EXPECT_NEAR(FaceGlows[0].fade, 1, 1e-5);
    Rec.Clear();
    postrender_Draw(0);
    ASSERT_EQ(Rec.Polygons().size(), 1u);
    const ViewPoint &v = Rec.Polygons()[0]->points[0];
    EXPECT_NEAR(v.r, 1, 0.01f);
    EXPECT_NEAR(v.g, 0.5f, 0.01f);
    EXPECT_NEAR(v.b, 0.25f, 0.01f);
    // Out of sight it fades out over the same time, then its record is freed.
    for (int frame = 0; frame < 4; frame++) {
        render_BeginGlowFrame();
        render_FadeGlows();
    }
    EXPECT_EQ(FaceGlowCount, 1);
    render_BeginGlowFrame();
    render_FadeGlows();
    render_BeginGlowFrame();
    render_FadeGlows();
    EXPECT_EQ(FaceGlowCount, 0);
    FrameDuration = 0;
}

TEST_F(GlowView, FacingAwayDrawsNothingButKeepsTheRecordAndTheTableHoldsAHundred) {
    LookFrom(10);
    ASSERT_EQ(FaceGlowCount, 1);
    FaceGlows[0].fade = 1;
    // Seen from behind the wall.
    Vector3 eye{420, 15, 20};
    Matrix3 back{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    xform_BeginView(&eye, &back, 1.0f);
    Rec.Clear();
    render_DrawFaceGlows();
    EXPECT_TRUE(Rec.Polygons().empty());
    EXPECT_TRUE(FaceGlows[0].flags & FGF_IN_USE);
    // A hundred records; the hundred and first is dropped; the same face is found again.
    for (int i = 1; i < 101; i++)
        render_AddFaceGlow(9, 100 + i, &Pos, Size);
    EXPECT_EQ(FaceGlowCount, MAX_FACE_GLOWS);
    for (const FaceGlow &g : FaceGlows)
        EXPECT_NE(g.face, 200);
    render_AddFaceGlow(9, 5, &Pos, Size);
    EXPECT_EQ(FaceGlowCount, MAX_FACE_GLOWS);
    // A freed record is taken again before the end of the table.
    FaceGlows[3].flags = 0;
    FaceGlowCount--;
    render_AddFaceGlow(9, 300, &Pos, Size);
    EXPECT_EQ(FaceGlows[3].face, 300);
    // A corona type beyond the fireball table names no image.
    render_ResetGlows();
    LookFrom(10);
    FaceGlows[0].fade = 1;
    GameTextures[Tex].glow_image = 200;
    Rec.Clear();
    render_DrawFaceGlows();
    EXPECT_TRUE(Rec.Polygons().empty());
    GameTextures[Tex].glow_image = 0;
}

} // namespace

namespace {

// A corridor of three rooms whose first room's back wall (x = 0) is a mirror, seen from inside the first
// room looking at it.
class MirrorView : public RenderView {
  protected:
    void SetUp() override {
        RenderView::SetUp();
        RenderDetail.mirrorSurfaces = 1;
    }
    void TearDown() override {
        RenderDetail.mirrorSurfaces = 1;
        // Tests that walk or reflect without drawing a whole view leave the mirror lists filled.
        RenderMirrorRoomCount = 0;
        MirrorRoomListCount = 0;
        ViewerObject = nullptr;
        object_InitTable();
        for (int r = 0; r <= highest_room; r++)
            Rooms[r].first_object = -1;
        app_SetMode(APPMODE_MAIN_MENU);
        RenderView::TearDown();
    }
    void Load(h3writers::LevelDesc d, std::vector<int> mirrorFaces = {4}) {
        d.rooms[0].mirror_face = mirrorFaces[0];
        for (int f : mirrorFaces)
            d.rooms[0].faces[static_cast<size_t>(f)].texture = 1;
        ASSERT_EQ(Read(d), 1);
        Tex = Rooms[0].faces[4].texture;
        GameTextures[Tex].flags = 0x400000;
        GameTextures[Tex].alpha = 0.5f;
        Glass = bitmap_Create(32, 32, 0);
        GameTextures[Tex].image = Glass;
        object_InitTable();
        for (int r = 0; r <= highest_room; r++)
            Rooms[r].first_object = -1;
    }
    void LookBack() {
        FrameCount++;
        Rec.Clear();
        Vector3 eye{30, 15, 20};
        xform_BeginView(&eye, &Back, 1.0f);
        postrender_Reset();
        render_DrawMineFromRoom(0, true, false);
    }
    std::vector<int> Reflected() {
        return std::vector<int>(MirrorRoomList, MirrorRoomList + MirrorRoomListCount);
    }
    // Polygons of the mirror's own bitmap after the depth buffer was cleared, and the constant alpha each
    // was drawn with.
    std::vector<int> MirrorFacesOverTheReflection() {
        std::vector<int> alphas;
        bool cleared = false;
        int alpha = -1;
        for (const RecordedCall &c : Rec.Calls) {
            if (c.op == "ClearDepth") cleared = true;
            if (c.op == "SetConstantAlpha") alpha = static_cast<int>(c.args[0]);
            if (cleared && c.op == "DrawPolygon" && static_cast<int>(c.args[0]) == Glass)
                alphas.push_back(alpha);
        }
        return alphas;
    }
    int Place(uint8_t type, uint8_t renderType, Vector3 pos) {
        return RenderView::Place(type, renderType, 0, pos);
    }
    const Matrix3 Back{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    int Tex = 0;
    BitmapHandle Glass = 0;
};

TEST_F(MirrorView, TheReflectionWalksThroughTheMirrorRoomsPortals) {
    Load(Corridor(3));
    LookBack();
    EXPECT_EQ(Reflected(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(MirrorFacesOverTheReflection(), (std::vector<int>{127})) << "drawn once, as the mirror";
    // Off, or on the software rasterizer: no reflection, the mirror drawn opaque.
    for (int driver : {DRIVER_OPENGL, DRIVER_SOFTWARE16}) {
        Use(driver);
        RenderDetail.mirrorSurfaces = driver == DRIVER_SOFTWARE16;
        MirrorRoomListCount = 0;
        LookBack();
        postrender_Draw(0);
        EXPECT_EQ(MirrorRoomListCount, 0) << driver;
        EXPECT_EQ(Rec.Count("ClearDepth"), 0) << driver;
        int alpha = -1;
        bool opaque = false;
        for (const RecordedCall &c : Rec.Calls) {
            if (c.op == "SetConstantAlpha") alpha = static_cast<int>(c.args[0]);
            if (c.op == "DrawPolygon" && static_cast<int>(c.args[0]) == Glass) opaque = alpha == 255;
        }
        if (driver == DRIVER_OPENGL) {
            EXPECT_TRUE(opaque);
        }
    }
}

TEST_F(MirrorView, EveryMirrorFaceOnceAndAMirrorInTheReflectionOpaque) {
    h3writers::LevelDesc d = Corridor(3);
    // The far room's end wall is a mirror too: in the first room's reflection it is a plain wall.
    d.rooms[2].mirror_face = 5;
    d.rooms[2].faces[5].texture = 1;
    Load(d, {4, 0});
    LookBack();
    EXPECT_EQ(MirrorFacesOverTheReflection(), (std::vector<int>{127, 127}));
    int alpha = -1;
    bool opaqueInside = false;
    for (const RecordedCall &c : Rec.Calls) {
        if (c.op == "ClearDepth") break;
        if (c.op == "SetConstantAlpha") alpha = static_cast<int>(c.args[0]);
        if (c.op == "DrawPolygon" && static_cast<int>(c.args[0]) == Glass) opaqueInside |= alpha == 255;
    }
    EXPECT_TRUE(opaqueInside);
}

TEST_F(MirrorView, AClosedDoorStopsTheReflectionEvenAsTheMirrorRoom) {
    h3writers::LevelDesc d = Corridor(3);
    d.rooms[1].flags |= ROOMF_DOOR;
    d.rooms[1].door = h3writers::LevelDoor{0, 0, 0, 0};
    Load(d);
    LookBack();
    EXPECT_EQ(Reflected(), (std::vector<int>{0, 1}));
    d.rooms[1].flags &= ~ROOMF_DOOR;
    d.rooms[0].flags |= ROOMF_DOOR;
    d.rooms[0].door = h3writers::LevelDoor{0, 0, 0, 0};
    Load(d);
    LookBack();
    EXPECT_EQ(Reflected(), (std::vector<int>{0}));
}

// Beyond the mirror room's far wall and beyond its side two rooms, both open into a corner room, which
// opens on into one more room past it. Seen through the far wall's window the corner room's way on lies
// outside the window; seen through the side room's window it is inside.
TEST_F(MirrorView, ARoomOnTwoPathsIsReflectedOnceWithTheFirstWindow) {
    for (bool sideFirst : {false, true}) {
        SCOPED_TRACE(sideFirst ? "the side room's portal first" : "the far wall's portal first");
        h3writers::LevelDesc d = Lit({Box(0, 0), Box(1, 40), Box(2, 0, 40), Box(3, 40, 40), Box(4, 40, 80)});
        if (sideFirst) Join(d, 0, 1, 2, 0);
        Join(d, 0, 5, 1, 4);
        if (!sideFirst) Join(d, 0, 1, 2, 0);
        Join(d, 1, 1, 3, 0);
        Join(d, 2, 5, 3, 4);
        Join(d, 3, 1, 4, 0);
        Load(d);
        LookBack();
        EXPECT_EQ(Reflected(),
                  sideFirst ? (std::vector<int>{0, 2, 3, 4, 1}) : (std::vector<int>{0, 1, 3, 2}));
    }
}

TEST_F(MirrorView, TheOwnShipShowsTheRightWayAndARobotIsListedTwice) {
    Load(Corridor(3));
    int ship = Place(OBJ_PLAYER, RT_SHARD, {20, 15, 20});
    Objects[ship].id = 0;
    ShardRender &s = Objects[ship].rend.shard;
    s.points[0] = {0, 0, 0};
    s.points[1] = {0, 3, 0};
    s.points[2] = {0, 0, 3};
    s.normal = {1, 0, 0};
    ViewerObject = &Objects[ship];
    auto shipTriangle = [&] {
        for (const RecordedCall &c : Rec.Calls)
            if (c.op == "DrawPolygon" && c.points.size() == 3) return c.points;
        return std::vector<ViewPoint>{};
    };
    LookBack();
    std::vector<ViewPoint> ahead = shipTriangle();
    ASSERT_EQ(ahead.size(), 3u) << "the own ship in the mirror";
    // The rear view turned the ship's axes round: the reflection turns them back.
    Players[0].flags |= PF_REAR_VIEW;
    Matrix3 &o = Objects[ship].orient;
    o.r = Vector3{-o.r.x, -o.r.y, -o.r.z};
    o.f = Vector3{-o.f.x, -o.f.y, -o.f.z};
    LookBack();
    std::vector<ViewPoint> rear = shipTriangle();
    ASSERT_EQ(rear.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(rear[static_cast<size_t>(i)].sx, ahead[static_cast<size_t>(i)].sx, 0.01f) << i;
        EXPECT_NEAR(rear[static_cast<size_t>(i)].sy, ahead[static_cast<size_t>(i)].sy, 0.01f) << i;
    }
    Players[0].flags &= ~PF_REAR_VIEW;
    // A robot seen in the mirror and directly is listed for the AI twice.
    int robot = Place(OBJ_ROBOT, RT_POLYOBJ, {10, 15, 20});
    Objects[robot].control_type = CT_AI;
    app_SetMode(APPMODE_NEW_GAME);
    render_ClearActiveRobots();
    LookBack();
    postrender_Draw(0);
    int listed = 0;
    for (int i = 0; i < ActiveRobotCount; i++)
        listed += ActiveRobots[i] == robot;
    EXPECT_EQ(listed, 2);
}

TEST_F(MirrorView, ThePassPutsBackWhatItChanged) {
    Load(Corridor(3));
    int robot = Place(OBJ_ROBOT, RT_POLYOBJ, {10, 15, 20});
    Vector3 eye{30, 15, 20};
    FrameCount++;
    xform_BeginView(&eye, &Back, 1.0f);
    render_BuildVisibleRooms(0);
    ASSERT_GT(RenderMirrorRoomCount, 0);
    std::vector<uint16_t> flags;
    std::vector<uint16_t> firsts;
    std::vector<uint32_t> stamps;
    for (int r = 0; r <= highest_room; r++) {
        firsts.push_back(Rooms[r].first_point);
        stamps.push_back(RenderRoomStamp[r]);
        for (int f = 0; f < Rooms[r].face_count; f++)
            flags.push_back(Rooms[r].faces[f].flags);
    }
    std::vector<TransformedPoint> pool(RenderPoints, RenderPoints + RenderPointCount);
    Object before = Objects[robot];
    render_DrawMirrors();
    ASSERT_GT(MirrorRoomListCount, 1);
    size_t k = 0;
    for (int r = 0; r <= highest_room; r++) {
        EXPECT_EQ(Rooms[r].first_point, firsts[static_cast<size_t>(r)]) << r;
        EXPECT_EQ(RenderRoomStamp[r], stamps[static_cast<size_t>(r)]) << r;
        for (int f = 0; f < Rooms[r].face_count; f++)
            EXPECT_EQ(Rooms[r].faces[f].flags & ~FACEF_TRIANGULATE, flags[k++] & ~FACEF_TRIANGULATE)
                << r << " " << f;
    }
    for (size_t i = 0; i < pool.size(); i++) {
        EXPECT_EQ(RenderPoints[i].sx, pool[i].sx) << i;
        EXPECT_EQ(RenderPoints[i].z, pool[i].z) << i;
    }
    const Object &after = Objects[robot];
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.pos.x, before.pos.x);
    EXPECT_EQ(after.orient.f.z, before.orient.f.z);
    EXPECT_EQ(after.orient.r.x, before.orient.r.x);
    EXPECT_FALSE(RenderMirrorPass);
}

// A walk that is never drawn (as the pass above, or a view given up) leaves its mirrors behind: the next
// view reflects only the mirrors its own walk found.
TEST_F(MirrorView, AWalkNotDrawnLeavesNoMirrorForTheNextView) {
    Load(Corridor(3));
    Vector3 eye{30, 15, 20};
    xform_BeginView(&eye, &Back, 1.0f);
    render_BuildVisibleRooms(0);
    ASSERT_GT(RenderMirrorRoomCount, 0);
    LookBack();
    EXPECT_EQ(MirrorFacesOverTheReflection(), (std::vector<int>{127})) << "reflected once";
}

} // namespace

namespace {

// Decorations around objects in a single room, seen from its middle.
class DecorationView : public RenderView {
  protected:
    void SetUp() override {
        RenderView::SetUp();
        ASSERT_EQ(Read(Corridor(1)), 1);
        object_InitTable();
        Rooms[0].first_object = -1;
        viseffect_SetupPool();
        viseffect_RemoveAll();
        GameClock = 100;
        Rooms[0].last_render_time = GameClock;
        Vector3 eye{20, 15, 20};
        Matrix3 m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
        xform_BeginView(&eye, &m, 1.0f);
        Viewer = Place(OBJ_PLAYER, RT_NONE, eye);
        ViewerObject = &Objects[Viewer];
    }
    void TearDown() override {
        viseffect_RemoveAll();
        ViewerObject = nullptr;
        object_InitTable();
        Rooms[0].first_object = -1;
        PolyModels[SparkModel] = PolyModel{};
        GameModeFlags = GM_NORMAL;
        GameModuleEvents = nullptr;
        MultiNameCone = -1;
        PlayerTypingMask = 0;
        SparklesOn = false;
        GlowTimer = 0;
        RenderView::TearDown();
    }
    // Facing +x, four units across.
    int Place(uint8_t type, uint8_t renderType, Vector3 pos) {
        int slot = RenderView::Place(type, renderType, 0, pos);
        Objects[slot].orient = Matrix3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
        Objects[slot].size = 4;
        return slot;
    }
    // A model of one sub-object with one triangle, for sparks to crawl over.
    void SparkableModel(Object &o) {
        Face.nverts = 3;
        Face.vertnums = Verts;
        Sub.num_faces = 1;
        Sub.faces = &Face;
        Sub.nverts = 3;
        Sub.verts = Points;
        PolyModels[SparkModel] = PolyModel{};
        PolyModels[SparkModel].used = 1;
        PolyModels[SparkModel].subobject_count = 1;
        PolyModels[SparkModel].submodel = &Sub;
        o.rend.pm.model_num = SparkModel;
    }
    static constexpr int SparkModel = MAX_POLY_MODELS - 2;
    int Viewer = -1;
    PolySubobject Sub{};
    PolyFace Face{};
    int16_t Verts[3] = {0, 1, 2};
    Vector3 Points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
};

TEST_F(DecorationView, APowerupsHaloByDistanceAndLifeLeft) {
    int p = Place(OBJ_POWERUP, RT_POLYOBJ, {20, 15, 20});
    Object &powerup = Objects[p];
    struct Case {
        float distance, life;
        float strength; // -1 none
    } cases[] = {{39, 10, -1}, {55, 10, 0.5f}, {80, 10, 1}, {80, 1, 0.2f}};
    for (const Case &c : cases) {
        powerup.pos = {20 + c.distance, 15, 20};
        powerup.flags = c.life < 5 ? static_cast<uint32_t>(OF_USES_LIFETIME) : 0u;
        powerup.life_left = c.life;
        Rec.Clear();
        render_PowerupHalo(&powerup);
        float centre = -1;
        for (const RecordedCall *poly : Rec.Polygons())
            centre = std::max(centre, poly->points[2].a);
        if (c.strength < 0)
            EXPECT_TRUE(Rec.Polygons().empty()) << c.distance;
        else
            EXPECT_NEAR(centre, c.strength * 0.3f, 1e-4) << c.distance << " " << c.life;
    }
}

TEST_F(DecorationView, DamagedModelsSparkByTheirShieldsAndSparklesNeedTheSwitch) {
    const int id = MAX_OBJECT_IDS - 1;
    {
        Restore keepInfo(Object_info[id]);
        Object_info[id].hit_points = 100;
        int r = Place(OBJ_ROBOT, RT_POLYOBJ, {40, 15, 20});
        Object &robot = Objects[r];
        robot.id = id;
        SparkableModel(robot);
        render_SeedRand(5);
        for (float shields : {100.0f, 30.0f}) {
            robot.shields = shields;
            for (int i = 0; i < 400; i++)
                render_DamageSparks(&robot);
            EXPECT_EQ(viseffect_Count(), 0) << shields;
        }
        robot.shields = 0;
        for (int i = 0; i < 800; i++)
            render_DamageSparks(&robot);
        EXPECT_NEAR(viseffect_Count(), 100, 30) << "one frame in eight";
        viseffect_RemoveAll();
        // A model without sub-objects throws none.
        PolyModels[SparkModel].subobject_count = 0;
        for (int i = 0; i < 100; i++)
            render_DamageSparks(&robot);
        EXPECT_EQ(viseffect_Count(), 0);
    }
    // Sparkles: only with the switch on, and once the frame's timer has reached a thirtieth of a second.
    int p = Place(OBJ_POWERUP, RT_POLYOBJ, {40, 15, 20});
    GlowTimer = 0.05f;
    for (int i = 0; i < 50; i++)
        render_PowerupSparkles(&Objects[p]);
    EXPECT_EQ(viseffect_Count(), 0);
    SparklesOn = true;
    for (int i = 0; i < 50; i++)
        render_PowerupSparkles(&Objects[p]);
    EXPECT_GT(viseffect_Count(), 0);
}

// The program given "-nosparkles" on a processor with the streaming extensions: its start-up turns the
// sparkles off, and a powerup drawn in many frames throws none; without the argument it throws some. Each
// runs in a process of its own, since the start-up's settings are the whole program's.
TEST_F(DecorationView, TheNoSparklesArgumentStopsThePowerupsSparkles) {
    int p = Place(OBJ_POWERUP, RT_POLYOBJ, {40, 15, 20});
    auto run = [p](const char *arguments) {
        settings_UseMemoryStore();
        GameSettingsStore store;
        KatmaiPresent = true;
        args_Reset();
        args_Gather(arguments);
        init_LoadSettings();
        GlowTimer = 0.05f;
        for (int frame = 0; frame < 50; frame++) {
            Objects[p].flags |= OF_VISIBLE;
            render_DrawObject(&Objects[p]);
        }
        _exit(viseffect_Count() > 0 ? 3 : 0);
    };
    EXPECT_EXIT(run("-nosparkles"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run("-window"), ::testing::ExitedWithCode(3), "");
}

int NameAsks = 0;
void NameModule(int event, GameModuleEvent *record) {
    if (event != 1571) return;
    NameAsks++;
    record->key = 0xFFFFFF;
}

TEST_F(DecorationView, TypingBehindAWallAndNamesWithoutACone) {
    GameModeFlags = GM_MULTI;
    LocalPlayer = 0;
    Objects[Viewer].id = 0;
    Players[0].object_index = static_cast<int16_t>(Viewer);
    int other = Place(OBJ_PLAYER, RT_POLYOBJ, {35, 15, 20});
    Objects[other].id = 1;
    NetPlayers[1].joinState = JOIN_STATE_PLAYING;
    PlayerTypingMask = 0x2;
    int t = 3;
    std::snprintf(GameTextures[t].name, sizeof GameTextures[t].name, "TypingIndicator");
    GameTextures[t].used = 1;
    GameTextures[t].image = bitmap_Create(16, 16, 0);
    render_ResetDecorations();
    Rec.Clear();
    render_TypingIndicator(&Objects[other]);
    EXPECT_EQ(Rec.Polygons().size(), 1u) << "in sight";
    // Behind the wall at the room's end.
    Objects[other].pos = {60, 15, 20};
    Rec.Clear();
    render_TypingIndicator(&Objects[other]);
    EXPECT_TRUE(Rec.Polygons().empty());
    // Names: none while the cone is -1; with a cone the module names the colour.
    Objects[other].pos = {35, 15, 20};
    GameModuleEvents = NameModule;
    NameAsks = 0;
    render_PlayerName(&Objects[other]);
    EXPECT_EQ(NameAsks, 0);
    MultiNameCone = 0.5f;
    render_PlayerName(&Objects[other]);
    EXPECT_EQ(NameAsks, 1);
    NetPlayers[1].joinState = 0;
    Players[0].object_index = -1;
    std::memset(GameTextures[t].name, 0, sizeof GameTextures[t].name);
    render_ResetDecorations();
}

} // namespace
