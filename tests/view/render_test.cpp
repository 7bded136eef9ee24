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
#include "mutation.h"
#include "world/levelfixture.h"
#include "recording.h"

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

    static h3writers::LevelRoom Box(int n, float x0) {
        h3writers::LevelRoom r;
        r.number = n;
        r.name = "Box " + std::to_string(n);
        Vector3 lo{x0, 0, 0}, hi{x0 + 40, 30, 40};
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
        r.centre = {x0 + 20, 15, 20};
        return r;
    }
    static h3writers::LevelDesc Corridor(int rooms) {
        h3writers::LevelDesc d;
        d.texture_names = {"Maze wall 0", "Maze wall 1"};
        d.door_names = {"Sliding door"};
        for (int i = 0; i < rooms; i++)
            d.rooms.push_back(Box(i, 40.0f * i));
        // Every face lit by one grey lightmap rectangle.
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
        for (int i = 0; i + 1 < rooms; i++) {
            auto &a = d.rooms[static_cast<size_t>(i)], &b = d.rooms[static_cast<size_t>(i + 1)];
            a.faces[5].portal = static_cast<int>(a.portals.size());
            b.faces[4].portal = static_cast<int>(b.portals.size());
            h3writers::LevelPortal p;
            p.face = 5;
            p.connected_room = i + 1;
            p.connected_portal = static_cast<int>(b.portals.size());
            a.portals.push_back(p);
            p.face = 4;
            p.connected_room = i;
            p.connected_portal = static_cast<int>(a.portals.size()) - 1;
            b.portals.push_back(p);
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
