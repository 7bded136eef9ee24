// The drawable items and the drawing primitives on the recording back end.
#include <memory>

#include "frontend/ui/uires.h"
#include "uiharness.h"

namespace {

class UiDrawing : public UiHarness {
  protected:
    // The paint area runs from (0, 0) to (100, 100), and the image test relies on that edge to cut
    // its quad. The record is cleared once painting has begun, so the counts in a test start at
    // zero and hold just its own calls.
    void SetUp() override {
        UiHarness::SetUp();
        ui_BeginPaint(0, 0, 100, 100);
        Rec.Clear();
    }
    void TearDown() override {
        ui_EndPaint();
        UiHarness::TearDown();
    }
    int Drawn() const { return Rec.Count("DrawLine2D") + Rec.Count("DrawPolygon"); }
};

TEST_F(UiDrawing, NoColourDrawsNothingAndABevelDrawsItsOtherHalf) {
    ui_Line(UI_NO_COLOR, 0, 0, 10, 10);
    ui_Outline(UI_NO_COLOR, 0, 0, 10, 10);
    ui_Fill(UI_NO_COLOR, 0, 0, 10, 10);
    ui_Bevel(UI_NO_COLOR, UI_NO_COLOR, 0, 0, 10, 10);
    UIRectItem(UI_NO_COLOR, 255).PaintBox(0, 0, 10, 10);
    EXPECT_EQ(Drawn(), 0);
    EXPECT_EQ(Rec.Count("SetSolidColor"), 0);

    ui_Bevel(UI_NO_COLOR, 0x123456, 0, 0, 10, 20);
    ASSERT_EQ(Rec.Count("DrawLine2D"), 2);
    // The bottom and right lines only, in the second colour.
    std::vector<std::vector<double>> lines;
    for (const RecordedCall &c : Rec.Calls) {
        if (c.op == "SetSolidColor") {
            EXPECT_EQ(c.args[0], 0x123456);
        }
        if (c.op == "DrawLine2D") lines.push_back(c.args);
    }
    // A box from (0, 0) to (10, 20) excludes its far edges, so the last column is 9 and the last
    // row 19. The right line starts at row 1, not 0.
    EXPECT_EQ(lines[0], (std::vector<double>{0, 19, 9, 19}));
    EXPECT_EQ(lines[1], (std::vector<double>{9, 1, 9, 19}));

    Rec.Clear();
    ui_FillAlpha(128);
    ui_Fill(0x00FF01, 2, 3, 12, 13);
    ASSERT_EQ(Rec.Polygons().size(), 1u);
    EXPECT_EQ(Rec.Last("SetConstantAlpha")->args[0], 128);
    EXPECT_EQ(Rec.Last("SetBlendMode")->args[0], BLEND_CONST);
    // Point 2 is the corner opposite the start. A filled polygon takes the far edges as given, 12
    // and 13, where the lines above stop one short.
    EXPECT_EQ(Rec.Polygons()[0]->points[2].sx, 12);
    EXPECT_EQ(Rec.Polygons()[0]->points[2].sy, 13);
}

TEST_F(UiDrawing, EmptyTextsShareOneStringAndMeasureOneLine) {
    // An empty text and a null one both end up on the shared string. EXPECT_EQ on C strings
    // compares addresses, so these checks prove sharing and not just equal contents.
    UITextItem a(""), b(nullptr, 0xFF0000, 10);
    EXPECT_EQ(a.Text(), UITextItem::EmptyText());
    EXPECT_EQ(b.Text(), UITextItem::EmptyText());
    // The caller owns what Clone returns, hence the unique_ptr.
    std::unique_ptr<UIResItem> copy(a.Clone());
    EXPECT_EQ(static_cast<UITextItem *>(copy.get())->Text(), UITextItem::EmptyText());
    EXPECT_EQ(a.PixelWidth(), 0);
    EXPECT_EQ(a.PixelHeight(), grfont_LineHeight(Font));
    // A real text is a copy of its own.
    char source[] = "ABC";
    UITextItem c(source);
    source[0] = 'X';
    EXPECT_STREQ(c.Text(), "ABC");
    EXPECT_GT(c.PixelWidth(), 0);
}

TEST_F(UiDrawing, TextsAreQueuedAsTheyStandNeverAsFormats) {
    grtext_ClearQueue();
    int empty = grtext_QueueLength();
    // The six characters give six polygons below. Read as a format, the text would ask for
    // arguments that nobody passed.
    UITextItem t("%s%n%d", 0x102030, 200);
    EXPECT_TRUE(t.PaintAt(5, 6, UI_DRAW_DIMMED));
    // Drawn at once, one glyph a character: the queue is back to empty.
    EXPECT_EQ(grtext_QueueLength(), empty);
    EXPECT_EQ(Rec.Polygons().size(), 6u);
    // Dimmed: half the item's alpha.
    EXPECT_EQ(Rec.Last("SetConstantAlpha")->args[0], 100);
}

TEST_F(UiDrawing, GlowAtFullLevelRaisesEachChannelTowardsItsTarget) {
    // With no frame time the first paint leaves the level at 1, so the full glow colour can be
    // checked exactly.
    UI.frameTime = 0;
    UIGlowTextItem g(UI_GLOW_ON, Font, "A", 0x20C810, 255);
    EXPECT_EQ(g.GlowLevel(), 1.0f);
    g.PaintAt(0, 0, UI_DRAW_PLAIN);
    // 32 + 96 = 128, 200 is past 160 so 255, 16 + 96 = 112.
    EXPECT_EQ(g.FetchColor(), 0x80FF70u);
    // The level falls by 1.5 a second of frame time, turns at 0 and rises again.
    UI.frameTime = 0.4f;
    // 1 - 1.5 * 0.4 = 0.4. The next paint would reach -0.2, is held at 0 and sets the rising flag;
    // the one after that climbs to 0.6.
    g.PaintAt(0, 0, UI_DRAW_PLAIN);
    EXPECT_NEAR(g.GlowLevel(), 0.4f, 1e-5);
    g.PaintAt(0, 0, UI_DRAW_PLAIN);
    EXPECT_EQ(g.GlowLevel(), 0.0f);
    EXPECT_TRUE(g.GlowFlags() & UI_GLOW_RISING);
    EXPECT_EQ(g.FetchColor(), 0x20C810u);
    g.PaintAt(0, 0, UI_DRAW_PLAIN);
    EXPECT_NEAR(g.GlowLevel(), 0.6f, 1e-5);
    // Turned off, the base colour comes back.
    g.SetGlow(0);
    EXPECT_EQ(g.FetchColor(), 0x20C810u);
}

TEST_F(UiDrawing, ImagesAreCutAtThePaintEdgeWithTheirTextureAndMeasureZeroWithout) {
    UIImageItem none;
    EXPECT_EQ(none.PixelWidth(), 0);
    EXPECT_EQ(none.PixelHeight(), 0);
    none.PaintAt(0, 0, UI_DRAW_PLAIN);
    EXPECT_EQ(Drawn(), 0);

    BitmapHandle b = bitmap_Create(64, 32, 0);
    ASSERT_GT(b, 0);
    UIImageItem img;
    img.SetBitmap(b);
    // The alpha is set on the original but checked on the clone's drawing, so Clone has to carry
    // it along with the bitmap.
    img.StoreAlpha(77);
    EXPECT_EQ(img.PixelWidth(), 64);
    EXPECT_EQ(img.PixelHeight(), 32);
    std::unique_ptr<UIResItem> copy(img.Clone());
    // Uncut, the image would reach (144, 122). The texture coordinates must shrink with the
    // corner, or the whole picture would be squeezed into the visible part.
    copy->PaintAt(80, 90, UI_DRAW_PLAIN);
    ASSERT_EQ(Rec.Polygons().size(), 1u);
    const RecordedCall &q = *Rec.Polygons()[0];
    // 20 of 64 columns and 10 of 32 rows stay inside (100, 100).
    EXPECT_EQ(q.points[2].sx, 100);
    EXPECT_EQ(q.points[2].sy, 100);
    EXPECT_FLOAT_EQ(q.points[2].u, 20.0f / 64);
    EXPECT_FLOAT_EQ(q.points[2].v, 10.0f / 32);
    EXPECT_EQ(Rec.Last("SetConstantAlpha")->args[0], 77);
    EXPECT_EQ(Rec.Last("SetBlendMode")->args[0], BLEND_CONST_TEX);
    bitmap_Release(b);
}

} // namespace
