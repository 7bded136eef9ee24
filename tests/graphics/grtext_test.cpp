/*
 * Checks text output, which works in two steps: strings, colours, fonts, alpha, style and scale
 * are appended as bytes to a queue, and grtext_DrawAll replays that queue as renderer calls and
 * resets it. Some tests compare the queued bytes, others the recorded calls and the corners of the
 * glyph quads. Measuring and wrapping draw nothing; measuring follows the font and scale queued
 * last, even before a replay. Clipping, shadows, colour codes, tabs and the word filter are
 * checked with one simple font, so the expected positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontfixture.h"

namespace {

// Text over a font whose every character, the space included, is 5 × 7 pixels.
class Text : public FontTest {
  protected:
    FontHandle font = -1;

    void SetUp() override {
        FontTest::SetUp();
        font = Open("t.fnt", Solid(32, 'z', 5, 7));
        ASSERT_GE(font, 0);
        // Measuring uses the current font, so it is queued before a test body runs.
        grtext_QueueFont(font);
        grtext_PrepareWordFilter();
    }

    // Take the queue length before queueing and pass it here to get just the bytes added since.
    std::vector<uint8_t> QueueTail(int from) {
        return {grtext_QueueBytes() + from, grtext_QueueBytes() + grtext_QueueLength()};
    }
    // The top-left corners of the glyphs drawn, in order.
    std::vector<std::pair<int, int>> Corners() {
        std::vector<std::pair<int, int>> out;
        for (auto *p : Gl().Polygons())
            out.push_back({static_cast<int>(p->points[0].sx), static_cast<int>(p->points[0].sy)});
        return out;
    }
    // Forgets the earlier renderer calls first, so the recorded glyphs belong to this string.
    // Style or colour queued before the call is replayed with it.
    void Draw(int x, int y, const char *text) {
        Gl().Clear();
        grtext_QueueString(x, y, text);
        grtext_DrawAll();
    }
    // The queued copy of the last string.
    std::string LastQueuedText(int from) {
        // The text begins after six bytes, two each for the command, x and y, and ends with a zero
        // byte.
        return reinterpret_cast<const char *>(grtext_QueueBytes() + from + 6);
    }
};

using Bytes = std::vector<uint8_t>;

TEST_F(Text, CommandsAreQueuedByteExact) {
    grtext_ClearQueue();
    // A cleared queue is not empty: it begins with style 0 and colour 0, eight bytes each. That is
    // the length of 16 seen after every replay.
    EXPECT_EQ(QueueTail(0), (Bytes{7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    // Numbers are stored low byte first: -300 is 0xFED4 and goes in as D4 FE, and 2.0f is
    // 0x40000000, so its last byte is 0x40. A string takes 6 bytes plus its text and the zero,
    // alpha takes 2 and the other commands take 8.
    struct Case {
        const char *what;
        void (*queue)();
        Bytes bytes;
    } cases[] = {
        {"string", [] { grtext_QueueString(10, 20, "AB"); }, {1, 0, 10, 0, 20, 0, 'A', 'B', 0}},
        {"negative position", [] { grtext_QueueString(-2, -300, ""); }, {1, 0, 0xFE, 0xFF, 0xD4, 0xFE, 0}},
        {"colour", [] { grtext_QueueColor(0x123456); }, {2, 0, 0, 0, 0x56, 0x34, 0x12, 0}},
        {"colour only", [] { grtext_QueueColorOnly(0xFF); }, {3, 0, 0, 0, 0xFF, 0, 0, 0}},
        {"font", [] { grtext_QueueFont(3); }, {4, 0, 0, 0, 3, 0, 0, 0}},
        {"alpha", [] { grtext_QueueAlpha(128); }, {5, 128}},
        {"style", [] { grtext_QueueStyle(3); }, {7, 0, 0, 0, 3, 0, 0, 0}},
        {"scale", [] { grtext_QueueScale(2.0f); }, {8, 0, 0, 0, 0, 0, 0, 0x40}},
    };
    for (const Case &c : cases) {
        int from = grtext_QueueLength();
        c.queue();
        EXPECT_EQ(QueueTail(from), c.bytes) << c.what;
    }
    // The current values change when a command is queued, not when it is replayed. The colour is
    // still 0x123456 although 0xFF was queued after it, because the colour-only command leaves the
    // current colour alone.
    EXPECT_EQ(grtext_CurrentColor(), 0x123456);
    EXPECT_EQ(grtext_CurrentAlpha(), 128);
    EXPECT_EQ(grtext_CurrentFont(), 3);
}

TEST_F(Text, FullQueueDropsWhatDoesNotFit) {
    std::string line(100, 'x');
    // One such string takes 6 + 100 + 1 = 107 bytes.
    while (grtext_QueueLength() + 107 <= GRTEXT_QUEUE_SIZE)
        grtext_QueueString(0, 0, line.c_str());
    int left = GRTEXT_QUEUE_SIZE - grtext_QueueLength();
    ASSERT_LT(left, 107);
    // A string that does not fit is dropped whole. The length must not move, since half a command
    // would derail the replay.
    grtext_QueueString(0, 0, line.c_str());
    EXPECT_EQ(grtext_QueueLength(), GRTEXT_QUEUE_SIZE - left);
    std::string big(GRTEXT_QUEUE_SIZE * 2, 'y');
    grtext_QueueString(0, 0, big.c_str());
    EXPECT_EQ(grtext_QueueLength(), GRTEXT_QUEUE_SIZE - left);
    // Two-byte alpha commands fill the remaining gap, so that at most one byte is left and neither
    // command after the loop can fit.
    while (grtext_QueueLength() + 2 <= GRTEXT_QUEUE_SIZE)
        grtext_QueueAlpha(1);
    grtext_QueueColor(1);
    grtext_QueueAlpha(1);
    EXPECT_LE(grtext_QueueLength(), GRTEXT_QUEUE_SIZE);
    grtext_DrawAll(); // the queue still replays
    EXPECT_EQ(grtext_QueueLength(), 16);
}

TEST_F(Text, FormatQueuesAtMost511Characters) {
    int from = grtext_QueueLength();
    // Text of 600 characters is not shortened to 511 but left out altogether. The 511 that do fit
    // take 6 bytes, the text and its zero.
    grtext_FormatAt(1, 2, "%s", std::string(600, 'a').c_str());
    EXPECT_EQ(grtext_QueueLength(), from);
    grtext_FormatAt(1, 2, "%s", std::string(511, 'a').c_str());
    EXPECT_EQ(grtext_QueueLength(), from + 6 + 512);
    EXPECT_EQ(LastQueuedText(from), std::string(511, 'a'));

    // Centred in the window 100 .. 300: the text "AB" is 5 + 1 + 5 = 11 wide.
    grtext_SetClipWindow(100, 0, 300, 200, 4);
    from = grtext_QueueLength();
    grtext_FormatCentered(3, 9, "%s", "AB");
    const uint8_t *q = grtext_QueueBytes() + from;
    // The middle of the window is 100 + 200 / 2 = 200. Half of 11, rounded down, is 5, and the
    // offset 3 is added: 198.
    EXPECT_EQ(static_cast<int16_t>(q[2] | q[3] << 8), 100 + 100 - 5 + 3);
    EXPECT_EQ(q[4], 9);
}

TEST_F(Text, ReplaySetsTheRendererUpOnceAndRestoresIt) {
    grtext_QueueAlpha(77);
    grtext_QueueColor(0x00FF00);
    grtext_QueueString(0, 0, "A");
    grtext_QueueStyle(GRTEXT_STYLE_ADDITIVE);
    grtext_QueueString(0, 10, "A");
    Gl().Clear();
    grtext_DrawAll();
    std::vector<std::string> ops;
    for (const auto &c : Gl().Calls)
        if (c.op != "DrawPolygon" && c.op != "SetTextureMode") ops.push_back(c.op);
    // The first six calls set the renderer up. The next two come from the style 0 and colour 0
    // that open a cleared queue, followed by the queued alpha, colour and additive style. The last
    // two switch the texture filter and the depth test back on. The font command makes no call of
    // its own.
    std::vector<std::string> expected = {
        "SetTextureFilter", "SetShadeMode",     "SetBlendMode",   "SetLightColorMode", "EnableDepthTest",
        "SetConstantAlpha", "SetBlendMode",     "SetSolidColor",  "SetConstantAlpha",  "SetSolidColor",
        "SetBlendMode",     "SetTextureFilter", "EnableDepthTest"};
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(Gl().Calls[0].op, "SetTextureMode");
    EXPECT_EQ(Gl().Calls[0].args[0], TEXMODE_AFFINE);
    EXPECT_EQ(Gl().Last("SetBlendMode")->args[0], BLEND_ADD_CONST_TEX);
    EXPECT_EQ(Gl().Last("SetTextureFilter")->args[0], 1);
    EXPECT_EQ(Gl().Last("EnableDepthTest")->args[0], 1);
    EXPECT_EQ(Gl().Polygons().size(), 2u);
    EXPECT_EQ(Gl().Polygons()[0]->args[0], grfont_PageBitmap(font, 0));
    // The first alpha the renderer gets is the last one queued; then the queue's own alpha command.
    std::vector<double> alphas;
    for (const auto &c : Gl().Calls)
        if (c.op == "SetConstantAlpha") alphas.push_back(c.args[0]);
    EXPECT_EQ(alphas, (std::vector<double>{77, 77}));
    EXPECT_EQ(grtext_QueueLength(), 16);
    // The replay also puts the current alpha back to 255, so the 77 does not carry over into later
    // text.
    EXPECT_EQ(grtext_CurrentAlpha(), 255);
}

TEST_F(Text, ColourCodesChangeTheColourAndTakeNoWidth) {
    // Code 1 is followed by three bytes for red, green and blue. None of them may be 0, as that
    // would end the string.
    const char text[] = {'a', 1, '\xFF', 16, 16, 'b', 0};
    EXPECT_EQ(grtext_TextWidth(text), grtext_TextWidth("ab"));
    grtext_QueueColor(0x0000FF);
    Draw(0, 0, text);
    std::vector<std::string> seq;
    for (const auto &c : Gl().Calls) {
        if (c.op == "SetSolidColor") seq.push_back(std::to_string(static_cast<uint32_t>(c.args[0])));
        if (c.op == "DrawPolygon") seq.push_back("glyph");
    }
    // The first 0 is the colour command that opens every cleared queue and 255 is the colour
    // queued above. The code inside the text then switches to 0xFF1010 between the two glyphs.
    EXPECT_EQ(seq, (std::vector<std::string>{"0", "255", "glyph", std::to_string(0xFF1010), "glyph"}));
    // A text that ends inside a colour code is read no further.
    const char cut[] = {'a', 1, 5, 0};
    Draw(0, 0, cut);
    EXPECT_EQ(Gl().Polygons().size(), 1u);
    EXPECT_EQ(grtext_TextWidth(cut), 5);
}

TEST_F(Text, LinesColumnsAndTabs) {
    // Code 2 moves to a column counted in steps of four pixels from the line's start: 10 + 5 * 4 =
    // 30. A tab goes to the next multiple of 24, and to the one after when x is already on a
    // multiple. The literal is split before B because B would otherwise be read as part of the hex
    // escape.
    struct Case {
        const char *what;
        int x;
        std::string text;
        std::vector<std::pair<int, int>> corners;
    } cases[] = {
        {"spacing 1", 10, "AB", {{10, 0}, {16, 0}}},
        {"space advances", 10, "A B", {{10, 0}, {22, 0}}},
        {"next line starts at the window's left", 100, "A\nB", {{100, 0}, {0, 8}}},
        {"column from the line's start",
         10,
         "A\x02\x05"
         "B",
         {{10, 0}, {30, 0}}},
        {"tab from 0 goes to 24", 0, "\tA", {{24, 0}}},
        {"tab from 24 goes to 48", 24, "\tA", {{48, 0}}},
        {"tab from 23 goes to 24", 23, "\tA", {{24, 0}}},
    };
    for (const Case &c : cases) {
        Draw(c.x, 0, c.text.c_str());
        EXPECT_EQ(Corners(), c.corners) << c.what;
    }
}

TEST_F(Text, ClippingCutsGlyphsAtTheWindow) {
    grtext_SetClipWindow(10, 20, 100, 60, 4);
    // The window spans x 10 to 100 and y 20 to 60. At x 7 the first glyph covers 7 to 12, so three
    // columns are cut and its texture starts 3 pixels in. At x 0 it ends at 5 and is dropped,
    // while the second covers 6 to 11 and keeps one column.
    struct Case {
        const char *what;
        int x, y;
        std::vector<std::array<float, 6>> quads; // x1, y1, x2, y2, v offset (pixels), u offset (pixels)
    } cases[] = {
        {"inside", 20, 30, {{20, 30, 25, 37, 0, 0}, {26, 30, 31, 37, 0, 0}}},
        {"cut at the top", 20, 17, {{20, 20, 25, 24, 3, 0}, {26, 20, 31, 24, 3, 0}}},
        {"cut at the bottom", 20, 57, {{20, 57, 25, 60, 0, 0}, {26, 57, 31, 60, 0, 0}}},
        {"cut at the left", 7, 30, {{10, 30, 12, 37, 0, 3}, {13, 30, 18, 37, 0, 0}}},
        {"first glyph left of the window", 0, 30, {{10, 30, 11, 37, 0, 4}}},
        {"cut at the right", 93, 30, {{93, 30, 98, 37, 0, 0}, {99, 30, 100, 37, 0, 0}}},
        {"wholly below", 20, 61, {}},
        {"wholly above", 20, 12, {}},
        {"wholly right", 101, 30, {}},
    };
    // Page coordinates of the uncut glyph, to which the expected offsets are added.
    FontGlyphPlace a;
    ASSERT_TRUE(grfont_GlyphPlace(font, 'A', &a));
    for (const Case &c : cases) {
        Draw(c.x, c.y, "AA");
        auto polys = Gl().Polygons();
        ASSERT_EQ(polys.size(), c.quads.size()) << c.what;
        for (size_t i = 0; i < polys.size(); i++) {
            const auto &p = polys[i]->points;
            const auto &q = c.quads[i];
            EXPECT_EQ(p[0].sx, q[0]) << c.what << " " << i;
            EXPECT_EQ(p[0].sy, q[1]) << c.what << " " << i;
            EXPECT_EQ(p[2].sx, q[2]) << c.what << " " << i;
            EXPECT_EQ(p[2].sy, q[3]) << c.what << " " << i;
            EXPECT_FLOAT_EQ(p[0].v, a.v + q[4] / 128.0f) << c.what << " " << i;
            EXPECT_FLOAT_EQ(p[0].u, a.u + q[5] / 128.0f) << c.what << " " << i;
            // The texture width must shrink with the quad; otherwise the glyph would be squeezed
            // instead of cut.
            EXPECT_FLOAT_EQ(p[2].u - p[0].u, (q[2] - q[0]) / 128.0f) << c.what << " " << i;
        }
    }
}

TEST_F(Text, ShadowDrawsBlackOneDownRightFirst) {
    grtext_QueueStyle(GRTEXT_STYLE_SHADOW);
    grtext_QueueColor(0x336699);
    Draw(10, 10, "A");
    std::vector<std::string> seq;
    for (const auto &c : Gl().Calls) {
        if (c.op == "SetSolidColor") seq.push_back("colour " + std::to_string(static_cast<int>(c.args[0])));
        if (c.op == "DrawPolygon")
            seq.push_back("at " + std::to_string(static_cast<int>(c.points[0].sx)) + "," +
                          std::to_string(static_cast<int>(c.points[0].sy)));
    }
    // The first two colours are the one that opens the queue and the queued 0x336699, which is
    // 3368601. The glyph is then drawn in black at 11,11 and again in its own colour at 10,10, in
    // this order so that the text covers its shadow.
    EXPECT_EQ(seq, (std::vector<std::string>{"colour 0", "colour 3368601", "colour 0", "at 11,11",
                                             "colour 3368601", "at 10,10"}));
}

TEST_F(Text, MeasuringFollowsFontScaleAndSpacing) {
    EXPECT_EQ(grtext_TextWidth(""), 0);
    EXPECT_EQ(grtext_TextWidth("A"), 5);
    // The widest line counts: three characters and two gaps, 3 * 5 + 2 = 17.
    EXPECT_EQ(grtext_TextWidth("AB\nABC"), 17);
    EXPECT_EQ(grtext_TextWidth("\x02\x0A"
                               "A"),
              45);
    // Each line counts its 7 pixels and the gap below, the last line too.
    EXPECT_EQ(grtext_TextHeight("A"), 8);
    EXPECT_EQ(grtext_TextHeight("A\nB\nC"), 24);

    FontMetrics m;
    ASSERT_TRUE(grfont_ReadMetrics((dir_ + "/t.fnt").c_str(), &m));
    // Measuring from file metrics must match measuring with the opened font, line breaks, spaces
    // and tabs included.
    for (const char *text : {"A", "AB\nABC", "A B\tC"}) {
        EXPECT_EQ(grtext_TextWidthFor(&m, text), grtext_TextWidth(text)) << text;
        EXPECT_EQ(grtext_TextHeightFor(&m, text), grtext_TextHeight(text)) << text;
    }
    grfont_FreeMetrics(&m);

    grtext_QueueScale(1.5f);
    // The scaled size is rounded down, 7.5 to 7 and 10.5 to 10, while the spacing of one pixel is
    // not scaled.
    EXPECT_EQ(grtext_TextWidth("AB"), 7 + 1 + 7);
    EXPECT_EQ(grtext_TextHeight("A\nB"), 2 * (10 + 1));
    grtext_QueueScale(1.0f);

    // Kerning and the font's tracking.
    {
        h3writers::FontFile f = Solid('A', 'B', 5, 7);
        f.flags |= 0x04 | 0x20;
        // 0xFD is -3 as a signed byte, and the gap is the usual 1 plus the tracking of 2. So B
        // starts at 5 - 3 + 3 = 5, and the second A at 5 + 5 + 3 = 13, as there is no pair for B,
        // A.
        f.kerning = {{'A', 'B', 0xFD}};
        f.tracking = 2;
        FontHandle k = Open("k.fnt", f);
        grtext_QueueFont(k);
        EXPECT_EQ(grtext_TextWidth("AB"), 5 - 3 + 3 + 5);
        EXPECT_EQ(grtext_TextWidth("BA"), 5 + 3 + 5);
        Draw(0, 0, "ABA");
        EXPECT_EQ(Corners(), (std::vector<std::pair<int, int>>{{0, 0}, {5, 0}, {13, 0}}));
    }
}

TEST_F(Text, WrapAndNextLine) {
    // At 30 pixels "aa bb" fits, and at 36 the next word still does not. A word longer than the
    // line is left whole on a line of its own, and line breaks in the source start the count
    // again.
    struct Case {
        const char *source;
        int width;
        const char *wrapped;
    } cases[] = {
        {"aa bb cc", 5 * 6, "aa bb\ncc"},
        {"aa bb cc", 6 * 6, "aa bb\ncc"},
        {"aa bb cc", 100, "aa bb cc"},
        {"aaaaaaaa bb", 3 * 6, "aaaaaaaa\nbb"},
        {"aa\nbb cc dd", 5 * 6, "aa\nbb cc\ndd"},
        {"a\x01   bbbbbb", 2 * 6, "a\x01   bbbbbb"}, // a colour code's bytes are no break points
    };
    for (const Case &c : cases) {
        char out[64];
        grtext_WrapText(c.source, out, c.width, font);
        EXPECT_STREQ(out, c.wrapped) << c.source << " / " << c.width;
    }
    char untouched[4] = "xyz";
    // An empty or null source leaves the output buffer as it was, so a caller cannot count on
    // finding an empty string there.
    grtext_WrapText("", untouched, 10, font);
    grtext_WrapText(nullptr, untouched, 10, font);
    EXPECT_STREQ(untouched, "xyz");

    char line[16];
    // Copies up to the line break and returns the text behind it, or null once the last line has
    // been copied. A caller must therefore use the line before testing the result.
    const char *rest = grtext_NextLine("one\ntwo", line);
    EXPECT_STREQ(line, "one");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "two");
    EXPECT_EQ(grtext_NextLine(rest, line), nullptr);
    EXPECT_STREQ(line, "two");
    EXPECT_EQ(grtext_NextLine("", line), nullptr);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(grtext_NextLine(nullptr, line), nullptr);
}

TEST_F(Text, WordFilterBlanksListedWords) {
    // Case does not matter, and each letter is replaced by a sign of its own, so the length stays
    // the same: both s of the third word become @. Punctuation and the text around the word are
    // kept.
    struct Case {
        const char *text;
        const char *queued;
    } cases[] = {
        {"Oh SHIT, shit!", "Oh @#!&, @#!&!"},
        {"no bad words", "no bad words"},
        {"piss", "#!@@"},
    };
    grtext_EnableWordFilter(true);
    for (const Case &c : cases) {
        // The filter works while the string is queued, so the queued copy already shows the result
        // without a replay.
        int from = grtext_QueueLength();
        grtext_QueueString(0, 0, c.text);
        EXPECT_EQ(LastQueuedText(from), c.queued) << c.text;
    }
    // Only the first 127 characters are looked at.
    std::string lateWord = std::string(125, ' ') + "shit";
    int from = grtext_QueueLength();
    grtext_QueueString(0, 0, lateWord.c_str());
    EXPECT_EQ(LastQueuedText(from), lateWord);

    grtext_EnableWordFilter(false);
    from = grtext_QueueLength();
    grtext_QueueString(0, 0, "shit");
    EXPECT_EQ(LastQueuedText(from), "shit");
}

} // namespace
