// Scorch marks: the ring, the face budget, the edge test, the fade with distance and the sizes kept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/errors/error.h"
#include "core/math/fixangle.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/xform.h"
#include "view/render.h"
#include "view/scorch.h"
#include "viewfixture.h"
#include "world/room.h"
#include "world/roomflags.h"

namespace {

class Scorch : public ViewTest {
  protected:
    static constexpr int Boxes = 20;
    void SetUp() override {
        ViewTest::SetUp();
        // The marks' orientations are built from the angle tables.
        angle_InitTables();
        room_Init();
        // Box rooms 100 units on a side; face 0 of each is the wall at z = 0, face 5 the one at x = 100.
        for (int room = 0; room < Boxes; room++) {
            Room &r = Rooms[room];
            room_SetupRoom(&r, 8, 6, 0);
            for (int i = 0; i < 8; i++)
                r.verts[i] = Vector3{i & 1 ? 100.0f : 0.0f, i & 2 ? 100.0f : 0.0f, i & 4 ? 100.0f : 0.0f};
            static const int16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (int f = 0; f < 6; f++) {
                room_SetupFace(&r.faces[f], 4);
                for (int k = 0; k < 4; k++)
                    r.faces[f].vertex_indices[k] = quads[f][k];
                r.faces[f].texture = 1;
                room_ComputeFaceNormal(&r, f);
            }
        }
        highest_room = Boxes - 1;
        GameTextures[1].flags = 0;
        GameTextures[2].flags = TF_LIGHT;
        scorch_Reset();
        scorch_ClearTextures();
        RenderDetail.scorchMarks = 1;
    }
    void TearDown() override {
        scorch_Reset();
        scorch_ClearTextures();
        room_FreeAllRooms();
        GameTextures[1].flags = GameTextures[2].flags = 0;
        RenderDetail.scorchMarks = 0;
        ViewTest::TearDown();
    }
    static int MarksOn(int face) {
        int n = 0;
        if (scorch_Tail() < 0) return 0;
        for (int i = scorch_Tail();; i = (i + 1) % MAX_SCORCHES) {
            n += scorch_Mark(i)->face_key == static_cast<uint32_t>(face);
            if (i == scorch_Head()) break;
        }
        return n;
    }
    static void Add(int face, float x, float y, float radius, int texture = 7, int room = 0) {
        Vector3 p{x, y, 0};
        if (face == 5) p = Vector3{100, x, y};
        scorch_Add(room, face, &p, texture, radius);
    }
};

TEST_F(Scorch, TheFiveHundredAndFirstMarkReplacesTheFirst) {
    Add(5, 50, 50, 1);
    EXPECT_TRUE(Rooms[0].faces[5].flags & FACEF_SCORCHED);
    // 499 more, thirty to a face of the other rooms.
    for (int i = 0; i < MAX_SCORCHES - 1; i++)
        Add(0, 10.0f + static_cast<float>(i % 30) * 2, 50, 0.5f, 7, 1 + i / 30);
    EXPECT_EQ(scorch_Tail(), 0);
    EXPECT_EQ(scorch_Head(), MAX_SCORCHES - 1);
    EXPECT_EQ(MarksOn(5), 1);
    Add(0, 50, 50, 0.5f, 7, Boxes - 1);
    EXPECT_EQ(scorch_Head(), 0);
    EXPECT_EQ(scorch_Tail(), 1);
    EXPECT_EQ(MarksOn(5), 0);
    EXPECT_FALSE(Rooms[0].faces[5].flags & FACEF_SCORCHED) << "its last mark left the ring";
    EXPECT_TRUE(Rooms[Boxes - 1].faces[0].flags & FACEF_SCORCHED);
}

TEST_F(Scorch, AnOverwrittenMarkLeavesItsFaceFlaggedWhileAnotherStays) {
    Add(5, 30, 30, 1);
    Add(5, 70, 70, 1);
    for (int i = 0; i < MAX_SCORCHES - 2; i++)
        Add(0, 10.0f + static_cast<float>(i % 30) * 2, 50, 0.5f, 7, 1 + i / 30);
    Add(0, 50, 50, 0.5f, 7, Boxes - 1);
    EXPECT_EQ(MarksOn(5), 1);
    EXPECT_TRUE(Rooms[0].faces[5].flags & FACEF_SCORCHED) << "the face's second mark is still in the ring";
    Add(0, 50, 20, 0.5f, 7, Boxes - 1);
    EXPECT_EQ(MarksOn(5), 0);
    EXPECT_FALSE(Rooms[0].faces[5].flags & FACEF_SCORCHED);
}

TEST_F(Scorch, AFaceDrawsItsOwnMarksOldestFirstAsTheRingTurns) {
    Matrix3 back{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    Vector3 eye{50, 50, 100};
    xform_BeginView(&eye, &back, 0.726f);
    // The centres across the screen of the marks drawn on face 0 of room 0, in drawing order.
    auto drawn = [&] {
        Rec().Clear();
        scorch_DrawFace(0, 0);
        std::vector<int> xs;
        for (const RecordedCall *p : Rec().Polygons())
            xs.push_back(static_cast<int>((p->points[0].sx + p->points[2].sx) / 2));
        return xs;
    };
    // Face 0's marks between those of other faces, the first of them the oldest in the ring.
    for (float x : {20.0f, 50.0f, 80.0f}) {
        Add(0, x, 50, 1);
        Add(5, x, 50, 1);
        Add(0, x, 50, 1, 7, 1);
    }
    std::vector<int> three = drawn();
    ASSERT_EQ(three.size(), 3u);
    // Looking back along z, larger x lies further left.
    EXPECT_GT(three[0], three[1]);
    EXPECT_GT(three[1], three[2]);
    for (int i = 0; i < MAX_SCORCHES - 9; i++)
        Add(0, 10.0f + static_cast<float>(i % 30) * 2, 50, 0.5f, 7, 2 + i / 30);
    EXPECT_EQ(drawn(), three) << "a full ring";
    Add(0, 50, 50, 0.5f, 7, Boxes - 1);
    EXPECT_EQ(drawn(), std::vector<int>(three.begin() + 1, three.end())) << "the oldest replaced";
    scorch_Reset();
    Add(0, 50, 50, 1);
    EXPECT_EQ(drawn().size(), 1u) << "nothing of the ring before its reset";
}

TEST_F(Scorch, AFaceTakesThirtySmallMarks) {
    for (int i = 0; i < 31; i++)
        Add(0, 10.0f + static_cast<float>(i) * 2, 50, 0.5f);
    EXPECT_EQ(MarksOn(0), 30);
    // A large mark counts its radius: three of 10 fill the face.
    scorch_Reset();
    for (int i = 0; i < 4; i++)
        Add(5, 50, 50, 10.5f);
    EXPECT_EQ(MarksOn(5), 3);
}

TEST_F(Scorch, MarksStayInsideTheFaceAndKeepTheirSize) {
    struct Case {
        float x, radius;
        bool made;
        uint8_t size;
    } cases[] = {
        {10, 10, true, 160},
        {10, 10.5f, false, 0},
        {50, 20, true, 255},
        {50, 15.9f, true, 254},
        {50, 0, false, 0},
        {50, -2, false, 0},
        {95, 4.9f, true, 78},
        {95, 5.01f, false, 0},
        {50, std::numeric_limits<float>::quiet_NaN(), false, 0},
        {50, 1e30f, false, 0},
    };
    for (const Case &c : cases) {
        scorch_Reset();
        Add(0, c.x, 50, c.radius);
        EXPECT_EQ(MarksOn(0), c.made ? 1 : 0) << c.x << " " << c.radius;
        if (c.made) {
            EXPECT_EQ(scorch_Mark(scorch_Head())->size, c.size) << c.radius;
        }
    }
    // Lights and procedural textures take none, nor does the terrain.
    scorch_Reset();
    Rooms[0].faces[0].texture = 2;
    Add(0, 50, 50, 1);
    Vector3 p{50, 50, 0};
    scorch_Add(room_CellPlace(5), 0, &p, 7, 1);
    scorch_Add(0, 99, &p, 7, 1);
    EXPECT_EQ(scorch_Tail(), -1);
}

TEST_F(Scorch, AnEleventhTextureIsRefused) {
    for (int t = 0; t < 11; t++)
        Add(0, 10.0f + static_cast<float>(t) * 5, 50, 1, 100 + t);
    EXPECT_EQ(scorch_TextureCount(), MAX_SCORCH_TEXTURES);
    EXPECT_EQ(MarksOn(0), 10);
    Add(0, 80, 80, 1, 105);
    EXPECT_EQ(MarksOn(0), 11) << "a listed texture still makes marks";
}

TEST_F(Scorch, FarMarksShrinkAndVanish) {
    Add(0, 50, 50, 4);
    Matrix3 back{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    auto drawnWidth = [&](float distance) {
        Vector3 eye{50, 50, distance};
        xform_BeginView(&eye, &back, 0.726f);
        Rec().Clear();
        scorch_DrawFace(0, 0);
        auto polys = Rec().Polygons();
        if (polys.empty()) return 0.0f;
        const ViewPoint &a = polys[0]->points[0], &b = polys[0]->points[1];
        return std::hypot(a.sx - b.sx, a.sy - b.sy);
    };
    // On screen a mark shrinks with its distance, and past 170 units by the fade as well.
    float near = drawnWidth(100), far = drawnWidth(170), half = drawnWidth(185), gone = drawnWidth(201);
    EXPECT_GT(near, 0.0f);
    EXPECT_NEAR(far / near, 100.0f / 170.0f, 0.02f);
    EXPECT_NEAR(half / near, 0.5f * 100.0f / 185.0f, 0.02f);
    EXPECT_EQ(gone, 0.0f);
    // The drawing is multiplied into the wall and set back to depth writes after.
    Vector3 eye{50, 50, 100};
    xform_BeginView(&eye, &back, 0.726f);
    RendererStateLimited = false;
    Rec().Clear();
    scorch_DrawFace(0, 0);
    ASSERT_NE(Rec().Last("SetBlendMode"), nullptr);
    EXPECT_EQ(Rec().Last("SetBlendMode")->args[0], BLEND_MULTIPLY);
    RenderDetail.scorchMarks = 0;
    Rec().Clear();
    scorch_DrawFace(0, 0);
    EXPECT_TRUE(Rec().Polygons().empty());
}

} // namespace
