/*
 * Checks what one light does to the faces of a closed room, down to single texel values, and how
 * record borders are padded. RoomLight builds the room and its grey records; most tests on it cast
 * a light, read texels back through the face's record, and compare page checksums around the undo.
 * The padding tests instead number every texel of a page and compare it with a second copy padded
 * by simple code. The last tests show that a dedicated server and unusable input leave texels and
 * objects alone.
 */
#include <functional>

#include "lightfixture.h"

namespace {

// A closed 40-unit box whose six inward faces each have a 10 × 10 record of 4-unit texels on one page.
class RoomLight : public LightTest {
  public:
    LightmapHandle page = LIGHTMAP_NONE;
    int floor = -1, ceiling = -1;

    void SetUp() override {
        LightTest::SetUp();
        InwardBox(0, {0, 0, 0}, {40, 40, 40});
        page = Page();
        LightmapRoom(0, page, 4);
        boa_RebuildRoomBoxes(1);
        Drawn(0);
        floor = FaceFacing(0, {0, 1, 0});
        ceiling = FaceFacing(0, {0, -1, 0});
        // The tests use both numbers as face indices, so a missing face has to stop the test here.
        ASSERT_GE(floor, 0);
        ASSERT_GE(ceiling, 0);
        PadAll();
    }

  public:
    // Looks the record up on each call, so after Name it gives the record the face has been moved
    // to.
    uint16_t Rec(int face) const { return Rooms[0].faces[face].lightmap_info; }
    static void Light(Vector3 p, float radius, Vector3 colour, const Vector3 *dir = nullptr, float cone = 0) {
        lighting_LightRoomFaces(&p, 0, radius, colour.x, colour.y, colour.z, dir, cone);
    }
    // The mask drops bit 15 along with the other channels, so these helpers do not tell whether a
    // texel may be lit.
    static int Red(uint16_t t) { return (t >> 10) & 31; }
    static int Green(uint16_t t) { return (t >> 5) & 31; }
    static int Blue(uint16_t t) { return t & 31; }
};

TEST_F(RoomLight, TheLightmapRuleCases) {
    const Vector3 up{0, 1, 0};
    struct Case {
        const char *what;
        Vector3 pos;
        float radius;
        Vector3 colour;
        const Vector3 *dir;
        float cone;
        std::function<void(RoomLight &)> before, check;
    };
    const Case cases[] = {
        {"a plane distance above the radius changes nothing",
         {20, 30, 20},
         25,
         {1, 1, 1},
         nullptr,
         0,
         nullptr,
         [](RoomLight &t) {
             // The floor's plane is 30 units below the light and the radius is 25, while the
             // ceiling is 10 units above it.
             EXPECT_TRUE(RecordUnchanged(t.Rec(t.floor)));
             EXPECT_FALSE(RecordUnchanged(t.Rec(t.ceiling))) << "the ceiling is within reach";
         }},
        {"a texel without bit 15 is kept",
         {20, 2, 20},
         15,
         {1, 1, 1},
         nullptr,
         0,
         [](RoomLight &t) { Texel(t.Rec(t.floor), 5, 5) = 0x0123; },
         [](RoomLight &t) {
             EXPECT_EQ(Texel(t.Rec(t.floor), 5, 5), 0x0123);
             // The neighbour shows that the light did reach this part of the floor, so the kept
             // texel was passed over and not merely out of range.
             EXPECT_NE(Texel(t.Rec(t.floor), 4, 5), GREY);
         }},
        {"a channel at 31 is not raised and a negative light stops at 0",
         {20, 1, 20},
         15,
         {1, -1, -1},
         nullptr,
         0,
         [](RoomLight &t) { Texel(t.Rec(t.floor), 5, 5) = 0x8000 | 31 << 10 | 31 << 5 | 3; },
         [](RoomLight &t) {
             uint16_t v = Texel(t.Rec(t.floor), 5, 5);
             EXPECT_EQ(Red(v), 31);
             // The texel is about 3 units from a light of radius 15, so each channel moves by
             // roughly 0.8 x 31, or 24 steps. Green has room to fall from 31, but blue starts at 3
             // and must stop at 0 and not wrap.
             EXPECT_LT(Green(v), 31);
             EXPECT_EQ(Blue(v), 0);
             EXPECT_GT(Red(Texel(t.Rec(t.floor), 4, 5)), 8);
         }},
        {"a spot light pointing away from every corner leaves the face unlit",
         {20, 5, 20},
         40,
         {1, 1, 1},
         &up,
         0.5f,
         nullptr,
         [](RoomLight &t) {
             // The floor is only 5 units away, well within the radius of 40, so it is the
             // direction test alone that leaves it out.
             EXPECT_TRUE(RecordUnchanged(t.Rec(t.floor)));
             EXPECT_FALSE(RecordUnchanged(t.Rec(t.ceiling)));
         }},
        {"a point light behind a face within its plane distance lights it",
         {20, -5, 20},
         20,
         {1, 1, 1},
         nullptr,
         0,
         nullptr,
         [](RoomLight &t) {
             // The light is 5 units behind the floor's plane, and the distance counts without its
             // sign. The ceiling is 45 units away, past the radius of 20.
             EXPECT_GT(Red(Texel(t.Rec(t.floor), 5, 5)), 8);
             EXPECT_TRUE(RecordUnchanged(t.Rec(t.ceiling)));
         }},
    };
    const uint64_t before = Checksum();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before(*this);
        // Taken after the case's own edit, because the undo has to bring back the edited texel and
        // not the grey one.
        const uint64_t set = Checksum();
        Light(c.pos, c.radius, c.colour, c.dir, c.cone);
        c.check(*this);
        lighting_UndoDynamicLight();
        EXPECT_EQ(Checksum(), set);
        // Back to the grey room for the next case.
        Texel(Rec(floor), 5, 5) = GREY;
        EXPECT_EQ(Checksum(), before);
    }
}

// The room is 40 units wide with 4-unit texels, so texel centres lie at 2, 6, 10 and so on. The
// light at 20 falls on a corner shared by four texels, 2 units from each centre on both axes.
TEST_F(RoomLight, EachTexelTakesTheLightAtItsCentre) {
    // On the floor under (20, 0, 20) the four middle texels lie 2.75 away by the fast distance, and the
    // texels two out along a row 6.75: 8 + (1 - 2.75 / 10) x 31 and 8 + (1 - 6.75 / 10) x 31.
    Light({20, 0, 20}, 10, {1, 0, -0.1f});
    const uint16_t rec = Rec(floor);
    for (auto [i, j] : {std::pair{4, 4}, {5, 4}, {4, 5}, {5, 5}}) {
        EXPECT_EQ(Red(Texel(rec, i, j)), 30) << i << "," << j;
        EXPECT_EQ(Green(Texel(rec, i, j)), 8);
        // The sum is what gets cut: 8 - 2.2475 = 5.7525 becomes 5. Cutting the change first would
        // give 8 - 2 = 6.
        EXPECT_EQ(Blue(Texel(rec, i, j)), 5) << "8 - 0.725 x 3.1, toward zero";
    }
    // These texels tell the fast distance from the exact one. The centre is 6 and 2 units off,
    // exactly 6.32 away, which would give 8 + 11 = 19 and not 18.
    for (auto [i, j] : {std::pair{3, 4}, {6, 5}, {4, 3}, {5, 6}})
        EXPECT_EQ(Red(Texel(rec, i, j)), 18) << i << "," << j;
    EXPECT_EQ(Texel(rec, 0, 0), GREY) << "beyond the radius";
    EXPECT_EQ(Texel(rec, 9, 9), GREY);
}

TEST_F(RoomLight, SharedRecordsAreLitOnceAndSavedOnce) {
    const Vector3 centre{20, 20, 20};
    // A faint light keeps red well below 31, so the second light further down still has room to
    // raise it.
    Light(centre, 30, {0.3f, 0.3f, 0.3f});
    const uint16_t once = Texel(Rec(floor), 5, 5);
    // All six planes are 20 units from the centre and the radius is 30, so each face saves its own
    // record.
    EXPECT_EQ(light_undo_count, 6);
    lighting_UndoDynamicLight();

    // The ceiling now names the floor's record: one light still lights it once.
    Name(0, ceiling, Rec(floor));
    Light(centre, 30, {0.3f, 0.3f, 0.3f});
    EXPECT_EQ(Texel(Rec(floor), 5, 5), once);
    EXPECT_EQ(light_undo_count, 5);
    EXPECT_EQ(changed_lightmap_count, 5);
    // A second light adds on top and saves nothing again.
    const int used = light_undo_used;
    Light(centre, 30, {0.3f, 0.3f, 0.3f});
    EXPECT_GT(Red(Texel(Rec(floor), 5, 5)), Red(once));
    EXPECT_EQ(light_undo_count, 5);
    // Saving again would store texels that are already lit, and the undo would then bring back the
    // first light and not the baked grey.
    EXPECT_EQ(light_undo_used, used);
    EXPECT_EQ(changed_lightmap_count, 5);
    lighting_UndoDynamicLight();
    EXPECT_TRUE(RecordUnchanged(Rec(floor)));
    ExpectAllUndone();
}

TEST_F(RoomLight, OnlyFacesDrawnInThePreviousFrameAreLit) {
    Rooms[0].faces[floor].last_drawn_frame = static_cast<uint8_t>(LastFrame() - 1);
    // With a radius of 15 the floor is the one face in reach, the walls being 20 units away and
    // the ceiling 38.
    Light({20, 2, 20}, 15, {1, 1, 1});
    EXPECT_TRUE(RecordUnchanged(Rec(floor)));
    // The frame number wraps at 256 for faces.
    lighting_UndoDynamicLight();
    FrameCount = 256;
    // FrameCount 256 makes the previous frame 255, the highest number that fits in eight bits.
    Rooms[0].faces[floor].last_drawn_frame = 255;
    Light({20, 2, 20}, 15, {1, 1, 1});
    EXPECT_FALSE(RecordUnchanged(Rec(floor)));
}

TEST_F(RoomLight, ChangedRectanglesCoverEveryLitTexelOfThePage) {
    // Cleared again because SetUp padded the borders after Page had reset the flags.
    Lightmaps[page].flags = 0;
    Light({20, 2, 20}, 10, {1, 1, 1});
    const LightmapRecord &lm = Lightmaps[page];
    ASSERT_EQ(lm.flags & (LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT), LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT);
    const LightmapInfo &m = LightmapInfos[Rec(floor)];
    for (int j = 0; j < m.height; j++)
        for (int i = 0; i < m.width; i++)
            if (Texel(Rec(floor), i, j) != GREY) {
                // Left and top are inside the rectangle, right and bottom lie one past its last
                // texel.
                EXPECT_GE(m.x + i, lm.rect_left);
                EXPECT_LT(m.x + i, lm.rect_right);
                EXPECT_GE(m.y + j, lm.rect_top);
                EXPECT_LT(m.y + j, lm.rect_bottom);
            }
    // A second light elsewhere widens the rectangle and never narrows it.
    const int right = lm.rect_right;
    Light({38, 2, 20}, 10, {1, 1, 1});
    EXPECT_GE(lm.rect_right, right);
}

TEST_F(RoomLight, ARecordOffItsPageIsClippedToThePage) {
    // Placed from a damaged saved game or message: the rectangle runs past the page's edge.
    LightmapInfo &m = LightmapInfos[Rec(floor)];
    // A 10 x 10 record at 124 would end at 134 on a 128-texel page, so just its first 4 x 4 texels
    // are on the page.
    m.x = 124;
    m.y = 124;
    const uint64_t before = Checksum();
    Light({20, 2, 20}, 30, {1, 1, 1});
    lighting_PadChangedLightmaps();
    lighting_UndoDynamicLight();
    EXPECT_EQ(Checksum(), before);
    ExpectAllUndone();
}

// Inputs outside 0 to 1 give 0 and are not clamped to the nearer end, so 1.1 gives 0 and not 255,
// while 0.0 itself gives 1. Without the fixture, the test has to start the heap before
// lighting_Init itself.
TEST(LightBytes, FloatToByte) {
    mem_StartHeap();
    lighting_Init();
    const struct {
        float in;
        int out;
    } cases[] = {{-0.1f, 0}, {0.0f, 1}, {0.5f, 128}, {1.0f, 255}, {1.1f, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(lighting_FloatToByte(c.in), c.out) << c.in;
    exit_Reset();
}

TEST_F(LightTest, PaddingFillsTheBorderAndCornersAndStaysOnThePage) {
    const LightmapHandle page = Page(16, 16);
    uint16_t *t = lightmap_Pixels(page);
    // Each texel holds its own index, so a wrong value in the result names the place it was copied
    // from.
    for (int i = 0; i < 256; i++)
        t[i] = static_cast<uint16_t>(0x8000 | i);
    std::vector<uint16_t> expect(t, t + 256);
    auto at = [](int x, int y) { return static_cast<size_t>(y * 16 + x); };
    // One record in the page's top-left corner, one in its bottom-right corner, one inside.
    struct Rect {
        int x, y, w, h;
    } rects[] = {{0, 0, 4, 4}, {12, 12, 4, 4}, {6, 6, 3, 2}};
    for (const Rect &r : rects) {
        uint16_t m = lightmapinfo_Alloc(r.w, r.h, 0, false);
        LightmapInfos[m].lightmap = page;
        Lightmaps[page].ref_count++;
        LightmapInfos[m].x = static_cast<uint8_t>(r.x);
        LightmapInfos[m].y = static_cast<uint8_t>(r.y);
        lighting_PadLightmapBorder(m);
        auto copy = [&](int tx, int ty, int fx, int fy) {
            // Targets off the page are dropped and not moved to its edge, which is what the
            // padding has to do for the two corner records.
            if (tx >= 0 && ty >= 0 && tx < 16 && ty < 16) expect[at(tx, ty)] = expect[at(fx, fy)];
        };
        for (int j = 0; j < r.h; j++) {
            copy(r.x - 1, r.y + j, r.x, r.y + j);
            copy(r.x + r.w, r.y + j, r.x + r.w - 1, r.y + j);
        }
        for (int i = 0; i < r.w; i++) {
            copy(r.x + i, r.y - 1, r.x + i, r.y);
            copy(r.x + i, r.y + r.h, r.x + i, r.y + r.h - 1);
        }
        copy(r.x - 1, r.y - 1, r.x, r.y);
        copy(r.x + r.w, r.y - 1, r.x + r.w - 1, r.y);
        copy(r.x - 1, r.y + r.h, r.x, r.y + r.h - 1);
        copy(r.x + r.w, r.y + r.h, r.x + r.w - 1, r.y + r.h - 1);
    }
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(t[i], expect[static_cast<size_t>(i)]) << "texel " << i % 16 << ", " << i / 16;
    // The inner record's corners took its corner texels; the wrap into the previous row did not happen.
    EXPECT_EQ(t[at(5, 5)], 0x8000 | at(6, 6));
    EXPECT_EQ(t[at(9, 8)], 0x8000 | at(8, 7));
    // These are the texels an unchecked write would hit. Column -1 of row 1 is index 15, the end
    // of row 0, and column 16 of row 12 is index 208, the start of row 13.
    for (auto [x, y] : {std::pair{15, 0}, {15, 1}, {0, 13}, {0, 15}})
        EXPECT_EQ(t[at(x, y)], 0x8000 | at(x, y)) << x << "," << y;
}

// Rings of records of every width the copies treat differently, one record to a band of rows.
TEST_F(LightTest, PaddingCopiesRowsOfEveryLength) {
    const int widths[] = {1, 2, 3, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 30, 37};
    // Each record takes four rows, a border above, two rows of texels and a border below. The
    // widest, 37 texels from column 1, has its right border in column 38 of 40.
    const int pw = 40, ph = 4 * static_cast<int>(std::size(widths)) + 1;
    const LightmapHandle page = Page(pw, ph);
    uint16_t *t = lightmap_Pixels(page);
    for (int i = 0; i < pw * ph; i++)
        t[i] = static_cast<uint16_t>(0x8000 | i);
    std::vector<uint16_t> expect(t, t + pw * ph);
    int y = 1;
    for (int w : widths) {
        uint16_t m = lightmapinfo_Alloc(w, 2, 0, false);
        LightmapInfos[m].lightmap = page;
        Lightmaps[page].ref_count++;
        LightmapInfos[m].x = 1;
        LightmapInfos[m].y = static_cast<uint8_t>(y);
        lighting_PadLightmapBorder(m);
        auto at = [&](int x, int yy) { return static_cast<size_t>(yy * pw + x); };
        for (int j = y - 1; j <= y + 2; j++)
            for (int x = 0; x <= w + 1; x++)
                expect[at(x, j)] = expect[at(std::clamp(x, 1, w), std::clamp(j, y, y + 1))];
        y += 4;
    }
    for (int i = 0; i < pw * ph; i++)
        ASSERT_EQ(t[i], expect[static_cast<size_t>(i)]) << "texel " << i % pw << ", " << i / pw;
}

TEST_F(RoomLight, ADedicatedServerLightsNothing) {
    // The lamp stands where the light is cast, so its zero values below are due to the server flag
    // and not to distance.
    Lamp(5, {20, 20, 20});
    DedicatedServer = true;
    const uint64_t before = Checksum();
    Vector3 p{20, 20, 20};
    lighting_LightRoomFaces(&p, 0, 30, 1, 1, 1, nullptr, 0);
    lighting_LightTerrainCells(&p, 0, 30, 1, 1, 1, nullptr, 0);
    EXPECT_EQ(Checksum(), before);
    EXPECT_EQ(lit_object_count, 0);
    EXPECT_EQ(Objects[5].effect->light_listed, 0);
    EXPECT_EQ(Objects[5].effect->light_sum[0], 0);
}

TEST_F(RoomLight, UnusableLightsDoNothing) {
    Lamp(5, {20, 20, 20});
    const uint64_t before = Checksum();
    // Comparisons with NaN are false, so a check such as radius <= 0 does not catch it.
    const float nan = std::nanf("");
    const struct {
        Vector3 p;
        float radius, red;
        int room;
    } cases[] = {{{20, 20, 20}, 0, 1, 0},   {{20, 20, 20}, -5, 1, 0},   {{nan, 20, 20}, 30, 1, 0},
                 {{20, 20, 20}, nan, 1, 0}, {{20, 20, 20}, 30, nan, 0}, {{20, 20, 20}, 30, 1, 7},
                 {{20, 20, 20}, 30, 1, -3}};
    // There is no undo between the cases, since each must leave the texels and the changed list as
    // it found them.
    for (const auto &c : cases) {
        lighting_LightRoomFaces(&c.p, c.room, c.radius, c.red, 1, 1, nullptr, 0);
        EXPECT_EQ(Checksum(), before);
        EXPECT_EQ(changed_lightmap_count, 0);
    }
    EXPECT_EQ(lit_object_count, 0);
}

} // namespace
