// Bitmap fonts: ".fnt" files read into a fixed table of 16 slots, their glyphs packed into 128 × 128
// glyph-page bitmaps so that every character draws as one textured quad cut from a page. A light-weight
// metrics reader gives the sizes of a font without loading its glyphs.
#pragma once

#include <cstdint>

// The slot of a loaded font, 0..15; -1 none.
using FontHandle = int;

constexpr int MAX_FONTS = 16;
constexpr int MAX_FONT_PAGES = 32;
constexpr int FONT_PAGE_SIZE = 128;
constexpr uint32_t FONT_MAGIC = 0xFEEDBABA;

// Header flags; FONT_UPPERCASE is added when the font is loaded.
enum : int {
    FONT_COLOR = 0x01,        // 16-bit pixels, else 1 bit per pixel
    FONT_PROPORTIONAL = 0x02, // a width table follows the header
    FONT_KERNED = 0x04,       // a kerning table follows
    FONT_GREYSCALE = 0x08,    // colour glyphs are turned grey when loaded
    FONT_4444 = 0x10,         // colour glyphs are 4-4-4-4 and so are the pages (else 5-6-5)
    FONT_TRACKING = 0x20,     // a 64-byte tracking block follows the name
    FONT_UPPERCASE = 0x80,    // no lower case: lower-case characters use their upper-case forms
};

// The sizes of a font, for code that measures text without drawing it. Owned by the caller; its tables
// come from the heap (grfont_FreeMetrics).
struct FontMetrics {
    int16_t first = 0, last = -1;
    uint8_t *widths = nullptr;  // last - first + 1 entries, when proportional
    uint8_t *kerning = nullptr; // triples {left, right, signed offset} ending with 255, 255, 0
    uint8_t height = 0;
    uint8_t maxWidth = 0;
    bool proportional = false;
    bool upperCaseOnly = false;
    bool oneBit = false;
    bool is4444 = false;
    bool hasTracking = false;
    uint8_t tracking = 0;
};

// One character to draw. A whole glyph is drawn at its size times the scales; a cut glyph draws the part
// of it that starts at the offsets, at its own pixel size.
struct GlyphDraw {
    uint16_t character = 0;
    bool cut = false;
    int x = 0, y = 0;
    float xScale = 1.0f, yScale = 1.0f;
    int xOffset = 0, yOffset = 0;
    int width = 0, height = 0;
};

// The game's fonts.
extern FontHandle BRIEFING_FONT;
extern FontHandle BBRIEFING_FONT;
extern FontHandle MENU_FONT;
extern FontHandle SMALL_UI_FONT;
extern FontHandle LARGE_UI_FONT;
// "lohud.fnt", or "hihud.fnt" while HUD_FONT_LARGE (screens 1,024 wide and more).
extern FontHandle HUD_FONT;
// The font table, opaque outside this module: game-type modules are handed its address.
void *grfont_Table();
extern bool HUD_FONT_LARGE;
// The sizes of "lohud.fnt".
extern FontMetrics HUD_FONT_METRICS;

// The table -------------------------------------------------------------------------------------------
void grfont_InitTable();
void grfont_CloseAll();
// The first free slot with the font loaded and its pages built; -1 when no slot is free or the file
// cannot be opened, is not a font, holds sizes, counts or lengths that do not fit, or has glyphs that need
// more than 32 pages (the slot stays free and no page is kept). A page the bitmap table has no room for
// ends the program ("TranslateToBitmaps <Bitmap allocation error>").
FontHandle grfont_OpenFont(const char *path);
void grfont_Unload(FontHandle font);
// Builds the glyph pages of a freshly read font; false when its glyphs need more than 32 pages.
bool TranslateToBitmaps(FontHandle font);

// Metrics: ends the program on a file that cannot be opened or read, so it returns true when it returns.
bool grfont_ReadMetrics(const char *path, FontMetrics *metrics);
void grfont_FreeMetrics(FontMetrics *metrics);

// Drawing and sizes -------------------------------------------------------------------------------------
// Draws one character; the x where the next one starts.
int grfont_DrawChar(FontHandle font, GlyphDraw *request);
int grfont_GlyphWidth(FontHandle font, int character);
int grfont_LineHeight(FontHandle font);
int grfont_Tracking(FontHandle font);
int grfont_Kerning(FontHandle font, int left, int right);
int grfont_KerningFor(const FontMetrics *metrics, int left, int right);
int grfont_KeyToChar(FontHandle font, int key);

// Where a character of a loaded font sits in its pages, and the font's header (tests, the drawing code).
struct FontGlyphPlace {
    int page, x, y, width, height;
    float u, v, du, dv;
};
// False for a free slot or a character outside the font.
bool grfont_GlyphPlace(FontHandle font, int character, FontGlyphPlace *place);
// The bitmap of a page, -1 when the slot or page is unused.
int grfont_PageBitmap(FontHandle font, int page);
// The header flags as loaded (FONT_UPPERCASE included); 0 for a free slot.
int grfont_Flags(FontHandle font);

// The game's fonts ------------------------------------------------------------------------------------
void game_LoadFonts();
FontHandle game_LoadFont(const char *path);
void game_FreeFonts();
void game_SelectFontSize(int screenWidth);
