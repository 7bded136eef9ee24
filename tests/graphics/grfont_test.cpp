/*
 * Checks font files from reading to drawing: glyphs are unpacked onto 128 x 128 bitmap pages,
 * looked up by character and drawn as textured quads. The tests build a font in memory, change or
 * damage it, write it to the test directory and open it, then look at page pixels, glyph places
 * and recorded polygons. Metrics can also be read without opening a font, and must agree with the
 * opened one. The later tests cover the game's own set of fonts, where a file that cannot be
 * loaded ends the program rather than returning -1. FatalOf catches that message, and one test
 * runs in a child process so that the program can really end.
 */
#include <gtest/gtest.h>

#include "core/childprocess.h"
#include "core/localization.h"
#include "writers/strwriter.h"

#include <cstdio>

#include "core/ddio/input.h"
#include "fontfixture.h"

namespace {

using h3writers::FontFile;

// FontFile is already the name of the writer's structure in this scope, hence the underscore.
class FontFile_ : public FontTest {};

// One-pixel colour font of the characters 'A' .. 'A' + pixels - 1, each glyph a single pixel.
FontFile Pixels(int flags, std::vector<uint16_t> pixels, int brightness = 0) {
    FontFile f;
    f.flags = 0x01 | flags;
    f.first = 'A';
    f.last = 'A' + static_cast<int>(pixels.size()) - 1;
    f.maxWidth = 1;
    f.height = 1;
    f.brightness = brightness;
    h3writers::AppendColorGlyph(f.glyphs, pixels);
    return f;
}

// Reads the top-left pixel of a glyph, which in a one-pixel font is the whole glyph. The place
// gives a page index that must first be turned into a bitmap handle.
uint16_t PagePixel(FontHandle font, int ch) {
    FontGlyphPlace at;
    EXPECT_TRUE(grfont_GlyphPlace(font, ch, &at));
    return bitmap_GetPixel(grfont_PageBitmap(font, at.page), at.x, at.y);
}

TEST_F(FontFile_, ColourGlyphsBecomePagePixels) {
    // 5-6-5 input becomes 1-5-5-5 with the top bit set for an opaque pixel: red 0xF800 turns into
    // 0x8000 | 0x7C00 = 0xFC00. Pure green is the transparent colour and becomes 0, also in grey
    // fonts. Grey white at 0x0A00 gives level 30 in each channel, 0xFBDE; twice that brightness
    // would pass 31 and is held there, giving 0xFFFF.
    struct Case {
        const char *what;
        int flags, brightness;
        uint16_t in, out;
    } cases[] = {
        {"5-6-5 red", 0, 0, 0xF800, 0xFC00},
        {"5-6-5 green is transparent", 0, 0, 0x07E0, 0x0000},
        {"5-6-5 blue", 0, 0, 0x001F, 0x801F},
        {"5-6-5 white", 0, 0, 0xFFFF, 0xFFFF},
        {"grey of white at factor 1", 0x08, 0x0A00, 0xFFFF, 0xFBDE},
        {"grey keeps green transparent", 0x08, 0x0A00, 0x07E0, 0x0000},
        {"grey saturates above 1", 0x08, 0x1400, 0xFFFF, 0xFFFF},
        {"4-4-4-4 copied", 0x10, 0, 0x7F3C, 0x7F3C},
    };
    for (const Case &c : cases) {
        FontHandle f = Open("c.fnt", Pixels(c.flags, {c.in}, c.brightness));
        ASSERT_GE(f, 0) << c.what;
        EXPECT_EQ(PagePixel(f, 'A'), c.out) << c.what;
        // The page format follows flag 0x10 of the file: with it the texels are kept as 4-4-4-4,
        // without it they are converted.
        EXPECT_EQ(bitmap_Format(grfont_PageBitmap(f, 0)), (c.flags & 0x10) ? PIXFMT_4444 : PIXFMT_1555)
            << c.what;
        grfont_Unload(f);
    }
}

TEST_F(FontFile_, OneBitGlyphsReadTheirBitsLeftmostFirst) {
    FontFile f;
    f.first = f.last = 'A';
    // Nine pixels need a second byte in each row, and the ninth pixel is that byte's highest bit.
    // A reader that takes one byte a row would lose it and shift the second row.
    f.maxWidth = 9;
    f.height = 2;
    h3writers::AppendMonoGlyph(f.glyphs, {"#.......#", ".#......."});
    ASSERT_EQ(f.glyphs.size(), 4u); // two bytes a row
    FontHandle font = Open("m.fnt", f);
    ASSERT_GE(font, 0);
    BitmapHandle page = grfont_PageBitmap(font, 0);
    // The loop goes one column past the glyph, so the unused bits that pad the second byte must
    // not show up as ink.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 10; x++) {
            bool ink = (y == 0 && (x == 0 || x == 8)) || (y == 1 && x == 1);
            EXPECT_EQ(bitmap_GetPixel(page, x, y), ink ? 0xFFFF : 0) << x << "," << y;
        }
}

TEST_F(FontFile_, GlyphsArePackedInRowsAndPages) {
    FontHandle font = Open("p.fnt", Solid('A', 'A' + 25, 30, 20));
    ASSERT_GE(font, 0);
    // A page holds four glyphs across (4 * 30 = 120 of 128) and six down (6 * 20 = 120), so 24 in
    // all. Index 23 is the last on page 0, at 90,100, and index 24 opens page 1.
    struct Case {
        int index, page, x, y;
    } cases[] = {{0, 0, 0, 0},     {1, 0, 30, 0}, {3, 0, 90, 0}, {4, 0, 0, 20},
                 {23, 0, 90, 100}, {24, 1, 0, 0}, {25, 1, 30, 0}};
    for (const Case &c : cases) {
        FontGlyphPlace at;
        ASSERT_TRUE(grfont_GlyphPlace(font, 'A' + c.index, &at));
        EXPECT_EQ(at.page, c.page) << c.index;
        EXPECT_EQ(at.x, c.x) << c.index;
        EXPECT_EQ(at.y, c.y) << c.index;
        EXPECT_FLOAT_EQ(at.u, c.x / 128.0f);
        EXPECT_FLOAT_EQ(at.v, c.y / 128.0f);
        EXPECT_FLOAT_EQ(at.du, 30 / 128.0f);
        EXPECT_FLOAT_EQ(at.dv, 20 / 128.0f);
    }
    EXPECT_EQ(grfont_PageBitmap(font, 2), -1);

    // The handles are taken before the unload, because the font cannot be asked for its pages
    // afterwards. Unloading must give up the font's reference to each page.
    BitmapHandle pages[2] = {grfont_PageBitmap(font, 0), grfont_PageBitmap(font, 1)};
    grfont_Unload(font);
    for (BitmapHandle p : pages)
        EXPECT_EQ(bitmap_RefCount(p), 0);
    // A handle whose font is gone reads as height 0.
    EXPECT_EQ(grfont_LineHeight(font), 0);
}

TEST_F(FontFile_, FontWithoutLowerCaseUsesUpperCase) {
    // Each letter is as wide as its place in the alphabet, A 1 to Z 26, so the width alone tells
    // which glyph was picked. The glyph data is built anew because its rows must match those
    // widths.
    FontFile f = Solid('A', 'Z', 0, 8, {});
    f.flags |= 0x02;
    for (int ch = 'A'; ch <= 'Z'; ch++)
        f.widths.push_back(ch - 'A' + 1);
    f.glyphs.clear();
    for (int ch = 'A'; ch <= 'Z'; ch++)
        h3writers::AppendMonoGlyph(f.glyphs, std::vector<std::string>(8, std::string(ch - 'A' + 1, '#')));
    FontHandle font = Open("u.fnt", f);
    ASSERT_GE(font, 0);
    EXPECT_TRUE(grfont_Flags(font) & FONT_UPPERCASE);
    EXPECT_EQ(grfont_GlyphWidth(font, 'c'), 3);
    EXPECT_EQ(grfont_GlyphWidth(font, 'C'), 3);
    // A character outside the font has width 0.
    EXPECT_EQ(grfont_GlyphWidth(font, '0'), 0);
    EXPECT_EQ(grfont_KeyToChar(font, ddio_AsciiToKey('c')), 'C');

    GlyphDraw lower, upper;
    lower.character = 'a';
    upper.character = 'A';
    grfont_DrawChar(font, &lower);
    grfont_DrawChar(font, &upper);
    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 2u);
    // Equal texture coordinates mean that both characters were drawn from the same glyph image.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(polys[0]->points[i].u, polys[1]->points[i].u);
        EXPECT_EQ(polys[0]->points[i].v, polys[1]->points[i].v);
    }

    // A font with lower case keeps it.
    FontHandle full = Open("l.fnt", Solid('A', 'z', 4, 4));
    EXPECT_FALSE(grfont_Flags(full) & FONT_UPPERCASE);
    EXPECT_EQ(grfont_KeyToChar(full, ddio_AsciiToKey('c')), 'c');
}

TEST_F(FontFile_, DrawCharQuadsWholeAndCut) {
    FontHandle font = Open("d.fnt", Solid('A', 'B', 10, 12));
    ASSERT_GE(font, 0);
    BitmapHandle page = grfont_PageBitmap(font, 0);

    // B is the second glyph and starts at x 10 on the page. Scaled, it measures 10 * 2 = 20 by 12
    // * 1.5 = 18 pixels and covers 100,50 to 120,68. The call returns the right edge, 120, and
    // writes the unscaled size back into the structure.
    GlyphDraw whole;
    whole.character = 'B';
    whole.x = 100;
    whole.y = 50;
    whole.xScale = 2.0f;
    whole.yScale = 1.5f;
    EXPECT_EQ(grfont_DrawChar(font, &whole), 120);
    EXPECT_EQ(whole.width, 10);
    EXPECT_EQ(whole.height, 12);

    // With cut set, the caller chooses the part: the offset 2,3 moves the start inside the glyph
    // and 7 x 8 is the size taken. In the texture that is x 10 + 2 = 12 to 19 and y 3 to 11; on
    // screen it ends at 5 + 7 = 12, the value returned.
    GlyphDraw cut;
    cut.character = 'B';
    cut.cut = true;
    cut.x = 5;
    cut.y = 6;
    cut.xOffset = 2;
    cut.yOffset = 3;
    cut.width = 7;
    cut.height = 8;
    EXPECT_EQ(grfont_DrawChar(font, &cut), 12);

    // A character the font lacks draws nothing and moves on by one pixel, from 40 to 41. The
    // polygon count of two below confirms that no quad came from it.
    GlyphDraw outside;
    outside.character = 'Q';
    outside.x = 40;
    EXPECT_EQ(grfont_DrawChar(font, &outside), 41);

    auto polys = Gl().Polygons();
    ASSERT_EQ(polys.size(), 2u);
    struct Quad {
        float x1, y1, x2, y2, u, v, u2, v2;
    } expected[] = {
        {100, 50, 120, 68, 10 / 128.0f, 0, 20 / 128.0f, 12 / 128.0f},
        {5, 6, 12, 14, 12 / 128.0f, 3 / 128.0f, 19 / 128.0f, 11 / 128.0f},
    };
    for (int i = 0; i < 2; i++) {
        const auto &p = polys[i]->points;
        EXPECT_EQ(polys[i]->args[0], page);
        // Point 0 is the top-left corner of the quad and point 2 the bottom-right one.
        EXPECT_EQ(p[0].sx, expected[i].x1);
        EXPECT_EQ(p[0].sy, expected[i].y1);
        EXPECT_EQ(p[2].sx, expected[i].x2);
        EXPECT_EQ(p[2].sy, expected[i].y2);
        EXPECT_FLOAT_EQ(p[0].u, expected[i].u);
        EXPECT_FLOAT_EQ(p[0].v, expected[i].v);
        EXPECT_FLOAT_EQ(p[2].u, expected[i].u2);
        EXPECT_FLOAT_EQ(p[2].v, expected[i].v2);
    }
}

TEST_F(FontFile_, KerningAndTracking) {
    FontFile f = Solid('A', 'C', 4, 4);
    f.flags |= 0x04 | 0x20;
    // The adjustment is a signed byte, so 0xFE means -2. The second A, B entry is there to show
    // that the search stops at the first match.
    f.kerning = {{'A', 'B', 0xFE}, {'B', 'A', 3}, {'A', 'B', 5}};
    f.tracking = 2;
    FontHandle font = Open("k.fnt", f);
    ASSERT_GE(font, 0);
    EXPECT_EQ(grfont_Kerning(font, 'A', 'B'), -2); // the first match
    EXPECT_EQ(grfont_Kerning(font, 'B', 'A'), 3);
    EXPECT_EQ(grfont_Kerning(font, 'A', 'C'), 0);
    // Codes beyond the font's range are looked up like others and give 0 when no pair matches.
    EXPECT_EQ(grfont_Kerning(font, 255, 255), 0);
    EXPECT_EQ(grfont_Tracking(font), 2);

    // These values come straight from the file, with no font slot or page involved. The structure
    // must be given back with grfont_FreeMetrics.
    FontMetrics m;
    ASSERT_TRUE(grfont_ReadMetrics((dir_ + "/k.fnt").c_str(), &m));
    EXPECT_EQ(grfont_KerningFor(&m, 'A', 'B'), -2);
    EXPECT_EQ(grfont_KerningFor(&m, 'C', 'A'), 0);
    EXPECT_EQ(m.first, 'A');
    EXPECT_EQ(m.last, 'C');
    EXPECT_EQ(m.height, 4);
    EXPECT_EQ(m.maxWidth, 4);
    EXPECT_TRUE(m.upperCaseOnly);
    EXPECT_TRUE(m.oneBit);
    EXPECT_TRUE(m.hasTracking);
    EXPECT_EQ(m.tracking, 2);
    EXPECT_FALSE(m.proportional);
    grfont_FreeMetrics(&m);

    // Without the two flags the file has neither table, and both values read as 0.
    FontHandle plain = Open("n.fnt", Solid('A', 'C', 4, 4));
    EXPECT_EQ(grfont_Kerning(plain, 'A', 'B'), 0);
    EXPECT_EQ(grfont_Tracking(plain), 0);
}

// Opening a damaged font returns -1, but reading its metrics ends the program with a message that
// names the path. Flipping a bit of the first byte spoils the mark at the start of the file.
TEST_F(FontFile_, MetricsFailuresAreFatal) {
    EXPECT_EQ(FatalOf([&] {
                  FontMetrics m;
                  grfont_ReadMetrics((dir_ + "/none.fnt").c_str(), &m);
              }),
              "Error: Unable to open font " + dir_ + "/none.fnt.\n");
    std::vector<uint8_t> bytes = h3writers::WriteFont(Solid('A', 'B', 4, 4));
    bytes[0] ^= 1;
    std::string bad = Put("bad.fnt", bytes);
    EXPECT_EQ(FatalOf([&] {
                  FontMetrics m;
                  grfont_ReadMetrics(bad.c_str(), &m);
              }),
              "Error: Illegal font file: " + bad + ".\n");
}

// A damaged or hostile file is refused without taking a slot (the sanitizer build sees what it would leak).
TEST_F(FontFile_, BadFilesAreRefused) {
    // Returns a new good font on each call, so every case below has one fault of its own and must
    // be refused for that one.
    auto base = [] { return Solid('A', 'C', 4, 4, {4, 5, 6}); };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char *what, FontFile f) { cases.push_back({what, h3writers::WriteFont(f)}); };
    {
        std::vector<uint8_t> b = h3writers::WriteFont(base());
        b[3] = 0;
        cases.push_back({"wrong magic", b});
    }
    {
        FontFile f = base();
        f.first = 'C';
        f.last = 'A';
        add("last below first", f);
    }
    {
        FontFile f = Solid('A', 'A', 4, 0);
        add("height 0", f);
    }
    {
        FontFile f = Solid('A', 'A', 4, 129);
        add("taller than a page", f);
    }
    {
        FontFile f = Solid('A', 'A', 200, 1);
        add("wider than a page", f);
    }
    {
        // The font's maximum width of 4 is fine here; it is the entry of 200 in the width table
        // that would not fit a 128 page. Both have to be checked.
        FontFile f = Solid('A', 'A', 4, 1, {200});
        add("width table wider than a page", f);
    }
    {
        FontFile f = Solid('A', 'A', 4, 1);
        f.maxWidth = -3;
        add("negative width", f);
    }
    {
        FontFile f = base();
        // glyphSize replaces the size the writer would put in the file, while the glyph bytes stay
        // as they are.
        f.glyphSize = static_cast<int64_t>(f.glyphs.size()) - 1;
        add("glyph data shorter than the glyphs", f);
    }
    {
        FontFile f = base();
        f.glyphSize = static_cast<int64_t>(f.glyphs.size()) + 1;
        add("glyph data beyond the file", f);
    }
    {
        FontFile f = base();
        // Read as a signed 32-bit number this is -16, which a check against an upper limit alone
        // would let through.
        f.glyphSize = 0xFFFFFFF0;
        add("negative glyph data size", f);
    }
    {
        std::vector<uint8_t> b = h3writers::WriteFont(base());
        b.resize(30);
        cases.push_back({"cut in the header", b});
    }
    {
        FontFile f = base();
        f.glyphs.clear();
        f.glyphSize = 0;
        std::vector<uint8_t> b = h3writers::WriteFont(f);
        b.resize(b.size() - 6); // into the width table
        cases.push_back({"cut in the width table", b});
    }
    {
        FontFile f = base();
        f.flags |= 0x04;
        f.kerning = {{'A', 'B', 1}};
        std::vector<uint8_t> b = h3writers::WriteFont(f);
        // The header takes 46 bytes and three widths of two bytes follow, so the count lies at
        // offset 52. It is a signed little-endian 16-bit number: 00 80 is -32768, and FF 7F is
        // 32767 pairs, far more than the file holds.
        size_t count = 46 + 6; // the kerning count after the width table
        b[count] = 0x00;
        b[count + 1] = 0x80;
        cases.push_back({"negative kerning count", b});
        b[count] = 0xFF;
        b[count + 1] = 0x7F;
        cases.push_back({"kerning beyond the file", b});
    }
    {
        FontFile f = base();
        f.flags |= 0x20;
        std::vector<uint8_t> b = h3writers::WriteFont(f);
        // Sixty bytes keep the header and the whole width table, which ends at 52, so reading gets
        // past them before the data runs out.
        b.resize(60);
        cases.push_back({"cut in the tracking block", b});
    }

    for (const Case &c : cases) {
        std::string path = Put("bad.fnt", c.bytes);
        EXPECT_EQ(grfont_OpenFont(path.c_str()), -1) << c.what;
    }
    EXPECT_EQ(grfont_OpenFont((dir_ + "/missing.fnt").c_str()), -1);
    // Every slot is still free.
    std::string good = Put("good.fnt", h3writers::WriteFont(base()));
    // Handles are given out from 0 upwards. A refused file that had kept its slot would make one
    // of these numbers skip, and the table would be full too early.
    for (int i = 0; i < MAX_FONTS; i++)
        EXPECT_EQ(grfont_OpenFont(good.c_str()), i);
    EXPECT_EQ(grfont_OpenFont(good.c_str()), -1);
}

// A font from a stranger that needs a 33rd page is refused like any other bad font, keeping no page.
TEST_F(FontFile_, MoreThan32PagesIsRefused) {
    // Counts the bitmaps that somebody still refers to. Equal counts before and after the refusal
    // show that the pages already made were given back.
    auto bitmapsInUse = [] {
        int n = 0;
        for (int h = 0; h < MAX_BITMAPS; h++)
            n += bitmap_RefCount(h) > 0 ? 1 : 0;
        return n;
    };
    const int before = bitmapsInUse();
    // A glyph of 128 x 128 fills a page by itself, so the characters 1 to 33 need 33 pages. An
    // empty result from FatalOf means that no fatal error was raised.
    std::string path = Put("big.fnt", h3writers::WriteFont(Solid(1, 33, 128, 128)));
    EXPECT_EQ(FatalOf([&] { EXPECT_EQ(grfont_OpenFont(path.c_str()), -1); }), "");
    EXPECT_EQ(bitmapsInUse(), before);
    EXPECT_EQ(grfont_Flags(0), 0) << "the slot stays free";
    // One character less needs exactly 32 pages and is accepted; page 31 is the last of them.
    std::string fits = Put("fits.fnt", h3writers::WriteFont(Solid(1, 32, 128, 128)));
    FontHandle font = grfont_OpenFont(fits.c_str());
    ASSERT_GE(font, 0);
    EXPECT_GE(grfont_PageBitmap(font, 31), 0);
}

// Writes the seven font files the game loads into the test directory. The HUD font exists in two
// sizes: lohud has a line height of 8 and hihud, drawn at scale 2, one of 16.
class GameFonts : public FontTest {
  protected:
    void SetUp() override {
        FontTest::SetUp();
        // This is a global, and an earlier test may have left it set.
        HUD_FONT_LARGE = false;
        for (const char *name : {"briefing", "bbriefing", "newmenu", "smallui", "largeui", "lohud"})
            PutPattern(name, 1);
        PutPattern("hihud", 2);
    }
    void TearDown() override {
        // The game's fonts go first, while the base fixture they were loaded under is still up.
        game_FreeFonts();
        FontTest::TearDown();
    }
    void PutPattern(const char *name, int scale) {
        h3writers::PatternFontStyle style;
        style.scale = scale;
        style.proportional = true;
        Put(std::string(name) + ".fnt", h3writers::WriteFont(h3writers::PatternFont(name, style)));
    }
};

TEST_F(GameFonts, HudFontFollowsTheScreenWidth) {
    // A screen mode set before the fonts are loaded has no HUD font to replace.
    std::remove((dir_ + "/hihud.fnt").c_str());
    EXPECT_EQ(FatalOf([] { game_SelectFontSize(1280); }), "");
    EXPECT_FALSE(HUD_FONT_LARGE);
    PutPattern("hihud", 2);

    game_LoadFonts();
    EXPECT_FALSE(HUD_FONT_LARGE);
    EXPECT_EQ(grfont_LineHeight(HUD_FONT), 8);
    EXPECT_EQ(HUD_FONT_METRICS.height, 8);
    EXPECT_TRUE(HUD_FONT_METRICS.proportional);
    for (FontHandle f : {BRIEFING_FONT, BBRIEFING_FONT, MENU_FONT, SMALL_UI_FONT, LARGE_UI_FONT})
        EXPECT_GT(grfont_LineHeight(f), 0);

    // A font file is read only when the width crosses 1,024: one that is gone is not missed otherwise.
    std::string lo = dir_ + "/lohud.fnt", hi = dir_ + "/hihud.fnt";
    // The small font is away while 800 is chosen, which stays below the limit, and while 1280 is
    // chosen, which needs the large file alone.
    std::rename(lo.c_str(), (lo + ".away").c_str());
    EXPECT_EQ(FatalOf([] { game_SelectFontSize(800); }), "");
    EXPECT_EQ(FatalOf([] { game_SelectFontSize(1280); }), "");
    EXPECT_TRUE(HUD_FONT_LARGE);
    EXPECT_EQ(grfont_LineHeight(HUD_FONT), 16);
    std::rename((lo + ".away").c_str(), lo.c_str());
    // Now the large file is the missing one. 1024 already counts as wide, so the large font stays
    // and nothing is read; 640 then goes back to the small file.
    std::rename(hi.c_str(), (hi + ".away").c_str());
    EXPECT_EQ(FatalOf([] { game_SelectFontSize(1024); }), "");
    EXPECT_EQ(grfont_LineHeight(HUD_FONT), 16);
    EXPECT_EQ(FatalOf([] { game_SelectFontSize(640); }), "");
    EXPECT_FALSE(HUD_FONT_LARGE);
    EXPECT_EQ(grfont_LineHeight(HUD_FONT), 8);

    // A game font that cannot be loaded ends the program.
    EXPECT_NE(FatalOf([] { game_SelectFontSize(1024); }), "");
}

TEST_F(GameFonts, MissingGameFontIsFatal) {
    // One missing file out of the seven is enough.
    std::remove((dir_ + "/largeui.fnt").c_str());
    EXPECT_NE(FatalOf([] { game_LoadFonts(); }), "");
}

// A string table is a stranger's file: its font message, "%1$n" in both languages, would have printf write
// through an argument. The program ends with its own message and the path instead.
TEST_F(GameFonts, AFontMessageThatWouldWriteMemoryIsNotUsedAsAFormat) {
    // Entry 91 is the font message, so the table must have at least 92 entries; the rest is
    // filler.
    std::vector<h3writers::StrString> strings = h3writers::str_English(std::vector<std::string>(100, "x"));
    strings[91].texts[LANG_ENGLISH] = "%1$n";
    strings[91].texts[LANG_ITALIAN] = "%1$n";
    ASSERT_TRUE(h3writers::str_Write(dir_ + "/h3.str", strings));
    std::string missing = dir_ + "/gone.fnt";
    // The exit codes tell the outcomes apart: 3 if the table did not load far enough, 4 if
    // game_LoadFont came back, and 1 for the fatal error that is wanted. The child is needed
    // because without the hook the error really ends its process.
    ChildResult r = RunInChild([&] {
        err_SetFatalHook(nullptr);
        // The table loaded earlier has to go and the language be chosen before the prepared table
        // is read.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ITALIAN);
        if (loc_LoadMainTable() < 92) _exit(3);
        game_LoadFont(missing.c_str());
        _exit(4);
    });
    EXPECT_TRUE(r.Exited(1)) << r.status << r.err;
    EXPECT_NE(r.err.find("The font " + missing + " is missing or damaged."), std::string::npos) << r.err;
}

} // namespace
