/*
 * Loads fonts into a fixed table and draws their characters from texture pages. grfont_OpenFont
 * reads the header and tables, checks that the glyphs fit, loads their data and lets
 * TranslateToBitmaps paint them onto square pages, noting where each one lies; grfont_DrawChar and
 * the query functions work from those notes. A font handle is an index into the table, and an
 * unused handle draws nothing and yields a default. FontMetrics are read separately, with heap
 * tables of their own that grfont_FreeMetrics must give back. The game functions at the end choose
 * the files and swap the HUD font by screen width.
 */
#include "graphics/grtext/grfont.h"

#include <cctype>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"

FontHandle BRIEFING_FONT = -1;
FontHandle BBRIEFING_FONT = -1;
FontHandle MENU_FONT = -1;
FontHandle SMALL_UI_FONT = -1;
FontHandle LARGE_UI_FONT = -1;
FontHandle HUD_FONT = -1;
// Tells which of the two HUD files HUD_FONT came from, so it must change together with that
// handle.
bool HUD_FONT_LARGE = false;
FontMetrics HUD_FONT_METRICS;

namespace {

constexpr float PageUnit = 1.0f / FONT_PAGE_SIZE;
// Pure green, the 5-6-5 value that stands for a transparent pixel in colour glyphs.
constexpr uint16_t Transparent565 = 0x07E0;
constexpr int TrackingReserved = 62;

// The place of one glyph on its page, in pixels and again as fractions of the page, so that
// drawing needs no division.
struct GlyphInfo {
    int16_t x, y, width, height;
    uint8_t page;
    float u, v, du, dv;
};

// A record owns its pages and heap tables, and FreeRecord gives them all back. A page of -1 means
// none; glyphData points into data and is valid only as long as that block.
struct FontRecord {
    bool used;
    BitmapHandle pages[MAX_FONT_PAGES];
    GlyphInfo *glyphs; // first .. last
    int16_t maxWidth, height, flags, brightness;
    uint8_t first, last;
    uint8_t *data;
    int32_t dataSize;
    uint8_t **glyphData; // into data, first .. last
    uint8_t *widths;     // first .. last, when proportional
    uint8_t *kerning;    // triples ending with 255, 255, 0; null when the file has none
    int tracking;
    uint8_t reserved[TrackingReserved];
    float brightnessFactor;
};

FontRecord Fonts[MAX_FONTS];
// Keeps a second grfont_InitTable from registering the exit handler again.
bool CloseAllRegistered = false;

} // namespace

void *grfont_Table() {
    return Fonts;
}

namespace {
// The one gate for font handles: out of range and closed slots both give null, which the public
// functions turn into their default result.
FontRecord *Used(FontHandle font) {
    if (font < 0 || font >= MAX_FONTS || !Fonts[font].used) return nullptr;
    return &Fonts[font];
}

// The character a font draws for a code: its upper-case form when the font has no lower case.
int Substitute(const FontRecord &f, int ch) {
    // Only codes past the font's last one are replaced, so with a last code of 96 an 'a' (97) is
    // drawn as 'A' (65).
    if ((f.flags & FONT_UPPERCASE) && ch > f.last && ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
    return ch;
}

// The size check, the glyph offsets, the packing and the drawing all take widths from here, so
// they agree on where each glyph's data starts and ends.
int WidthOf(const FontRecord &f, int ch) {
    if (ch < f.first || ch > f.last) return 0;
    return (f.flags & FONT_PROPORTIONAL) ? f.widths[ch - f.first] : f.maxWidth;
}

int KerningIn(const uint8_t *table, int left, int right) {
    if (!table) return 0;
    // The loop has no length and relies on the terminator that ReadHeader appends. The pair is
    // compared first, yet a search for 255, 255 still gives 0 there. The adjustment is signed: a
    // byte of 254 moves the pair two pixels closer.
    for (const uint8_t *t = table;; t += 3) {
        if (t[0] == left && t[1] == right) return static_cast<int8_t>(t[2]);
        if (t[0] == 255 && t[1] == 255 && t[2] == 0) return 0;
    }
}

void FreeBlock(void *&block) {
    if (block) mem_free(block);
    block = nullptr;
}

// A typed pointer cannot bind to a void pointer reference, so it goes through a copy and is
// cleared here. A cleared table can be freed again without effect.
template <typename T> void FreeTable(T *&table) {
    void *block = table;
    FreeBlock(block);
    table = nullptr;
}

// The header and tables both readers share. Sizes that no page could hold, or counts that the rest of
// the file cannot hold, make it a bad file. The widths and the kerning table (terminated) come from the
// heap and belong to the caller, also when the read fails.
struct FontHeader {
    int16_t maxWidth, height, flags, brightness;
    uint8_t first, last;
    int tracking;
    uint8_t reserved[TrackingReserved];
    uint8_t *widths;
    uint8_t *kerning;
};

enum class ReadResult { Ok, BadMagic, BadFile };

// Counts from the file are compared with this before memory is taken for them.
int Remaining(CFILE *file) {
    return cfile_Length(file) - cfile_Position(file);
}

ReadResult ReadHeader(CFILE *file, FontHeader *h) {
    *h = FontHeader{};
    try {
        if (static_cast<uint32_t>(cfile_ReadInt32(file)) != FONT_MAGIC) return ReadResult::BadMagic;
        h->maxWidth = cfile_ReadInt16(file);
        h->height = cfile_ReadInt16(file);
        h->flags = cfile_ReadInt16(file);
        h->brightness = cfile_ReadInt16(file);
        h->first = static_cast<uint8_t>(cfile_ReadInt8(file));
        h->last = static_cast<uint8_t>(cfile_ReadInt8(file));
        // The name is read only to step over it.
        char name[32];
        if (cfile_ReadBlock(name, sizeof name, file) != sizeof name) return ReadResult::BadFile;
        // After this test the font has 1 to 256 characters, so n below is never zero or negative.
        if (h->last < h->first) return ReadResult::BadFile;
        if (h->flags & FONT_TRACKING) {
            h->tracking = cfile_ReadInt16(file);
            if (cfile_ReadBlock(h->reserved, TrackingReserved, file) != TrackingReserved)
                return ReadResult::BadFile;
        }
        int n = h->last - h->first + 1;
        if (h->flags & FONT_PROPORTIONAL) {
            // Each width takes two bytes in the file, of which the low one is kept.
            if (Remaining(file) < 2 * n) return ReadResult::BadFile;
            h->widths = static_cast<uint8_t *>(mem_malloc(n));
            for (int i = 0; i < n; i++)
                h->widths[i] = static_cast<uint8_t>(cfile_ReadInt16(file) & 0xFF);
        }
        if (h->flags & FONT_KERNED) {
            int k = cfile_ReadInt16(file);
            if (k < 0 || Remaining(file) < 3 * k) return ReadResult::BadFile;
            // Three extra bytes hold the terminator, so a file with zero pairs still gives a table
            // that KerningIn can walk.
            h->kerning = static_cast<uint8_t *>(mem_malloc(3 * k + 3));
            if (cfile_ReadBlock(h->kerning, 3 * k, file) != 3 * k) return ReadResult::BadFile;
            h->kerning[3 * k] = 255;
            h->kerning[3 * k + 1] = 255;
            h->kerning[3 * k + 2] = 0;
        }
    } catch (cfile_error *) {
        // Read errors become a plain result, so the callers have one failure path that frees the
        // tables read so far.
        return ReadResult::BadFile;
    }
    return ReadResult::Ok;
}

// The glyph sizes must fit a page: that is what the page packing can place.
bool SizesFit(const FontHeader &h) {
    if (h.height < 1 || h.height > FONT_PAGE_SIZE) return false;
    int n = h.last - h.first + 1;
    // maxWidth is the real width only in fonts of fixed width; the others are judged by their
    // table.
    if (h.flags & FONT_PROPORTIONAL) {
        for (int i = 0; i < n; i++)
            if (h.widths[i] > FONT_PAGE_SIZE) return false;
    } else if (h.maxWidth < 0 || h.maxWidth > FONT_PAGE_SIZE) {
        return false;
    }
    return true;
}

// For headers whose tables were not passed on. Once a font record or a FontMetrics has taken the
// pointers, that one must free them.
void FreeHeader(FontHeader *h) {
    FreeTable(h->widths);
    FreeTable(h->kerning);
}

// Works on a record that is only partly built, since null tables and pages of -1 are skipped. That
// needs the pages set to -1 beforehand, because 0 would be released as a real handle.
void FreeRecord(FontRecord &f) {
    FreeTable(f.glyphs);
    for (BitmapHandle &page : f.pages) {
        if (page >= 0) bitmap_Release(page);
        page = -1;
    }
    FreeTable(f.kerning);
    FreeTable(f.widths);
    FreeTable(f.data);
    FreeTable(f.glyphData);
    f.used = false;
}

uint16_t Le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint16_t GreyPixel(uint16_t p, float factor) {
    if (p == Transparent565) return 0;
    int r = (p >> 11) & 31, g = (p >> 6) & 31, b = p & 31;
    // The weights add up to 1 and 0.03125 is 1/32, so white at factor 1 gives 31/32, which the
    // next line turns into grey 30. Brighter results are held at 31.
    float level = factor * (0.3f * r + 0.59f * g + 0.11f * b) * 0.03125f;
    int grey = level > 1.0f ? 31 : (static_cast<int>(level * 255) >> 3) & 31;
    // Multiplying by 1057 (1024 + 32 + 1) copies the grey into red, green and blue at once: 30
    // gives 0xFBDE.
    return static_cast<uint16_t>(0x8000 + grey * 1057);
}

uint16_t Pixel565To1555(uint16_t p) {
    if (p == Transparent565) return 0;
    // The shift moves red and green down one bit and the mask drops green's lowest bit, while blue
    // stays in place: 0x8410 becomes 0xC210.
    return static_cast<uint16_t>(0x8000 | ((p >> 1) & 0x7FE0) | (p & 0x1F));
}

BitmapHandle NewPage(const FontRecord &f) {
    BitmapHandle page = bitmap_Create(FONT_PAGE_SIZE, FONT_PAGE_SIZE, 0);
    if (page < 0) err_Fatal("TranslateToBitmaps <Bitmap allocation error>");
    if (f.flags & FONT_4444) Bitmaps[page].format = PIXFMT_4444;
    // One-bit glyphs write only their set pixels, so the page has to be cleared before anything is
    // drawn on it.
    bitmap_Clear(page);
    return page;
}

void DrawGlyph(const FontRecord &f, int ch, uint16_t *page, int px, int py) {
    int w = WidthOf(f, ch), h = f.height;
    const uint8_t *src = f.glyphData[ch - f.first];
    for (int row = 0; row < h; row++) {
        uint16_t *dst = page + (py + row) * FONT_PAGE_SIZE + px;
        if (!(f.flags & FONT_COLOR)) {
            // Rows are padded to whole bytes with the leftmost pixel in the highest bit, so a
            // glyph 10 wide uses two bytes a row. 0xFFFF is opaque white in both page formats.
            const uint8_t *bits = src + row * ((w + 7) / 8);
            for (int col = 0; col < w; col++)
                if (bits[col / 8] & (0x80 >> (col % 8))) dst[col] = 0xFFFF;
            continue;
        }
        const uint8_t *pixels = src + row * w * 2;
        for (int col = 0; col < w; col++) {
            uint16_t p = Le16(pixels + col * 2);
            // Pixels marked 4444 are copied unchanged because NewPage gave the page that format;
            // the other two branches produce 1-5-5-5.
            if (f.flags & FONT_GREYSCALE)
                dst[col] = GreyPixel(p, f.brightnessFactor);
            else if (f.flags & FONT_4444)
                dst[col] = p;
            else
                dst[col] = Pixel565To1555(p);
        }
    }
}

} // namespace

void grfont_InitTable() {
    if (!CloseAllRegistered) {
        exit_Register(grfont_CloseAll);
        CloseAllRegistered = true;
    } else {
        // Open fonts must be closed before the records are wiped below, or their pages and tables
        // would be lost.
        grfont_CloseAll();
    }
    for (FontRecord &f : Fonts) {
        f = FontRecord{};
        for (BitmapHandle &page : f.pages)
            page = -1;
    }
}

void grfont_CloseAll() {
    for (int i = 0; i < MAX_FONTS; i++)
        if (Fonts[i].used) grfont_Unload(i);
}

FontHandle grfont_OpenFont(const char *path) {
    int slot = 0;
    while (slot < MAX_FONTS && Fonts[slot].used)
        slot++;
    if (slot == MAX_FONTS) return -1;

    CFILE *file = cfile_OpenFile(path, "rb");
    if (!file) return -1;
    FontHeader h;
    if (ReadHeader(file, &h) != ReadResult::Ok || !SizesFit(h)) {
        // The header's tables belong to the caller even after a failed read.
        FreeHeader(&h);
        cfile_CloseFile(file);
        return -1;
    }

    FontRecord &f = Fonts[slot];
    f = FontRecord{};
    for (BitmapHandle &page : f.pages)
        page = -1;
    f.maxWidth = h.maxWidth;
    f.height = h.height;
    f.flags = h.flags;
    f.brightness = h.brightness;
    f.first = h.first;
    f.last = h.last;
    // The record takes over both tables here, so later failures go through FreeRecord and not
    // FreeHeader.
    f.widths = h.widths;
    f.kerning = h.kerning;
    f.tracking = h.tracking;
    std::memcpy(f.reserved, h.reserved, TrackingReserved);
    // The high byte counts tenths: 0x0A00 gives a factor of 1.0.
    f.brightnessFactor = static_cast<float>(h.brightness >> 8) * 0.1f;
    // A font that ends before 'a' has no lower case, whatever the file's flags say.
    if (f.last < 'a') f.flags |= FONT_UPPERCASE;

    // Every glyph must lie inside the data the file says it holds, and that data inside the file.
    int n = f.last - f.first + 1;
    int64_t need = 0;
    for (int ch = f.first; ch <= f.last; ch++) {
        int w = WidthOf(f, ch);
        // A glyph 10 wide and 12 high takes 240 bytes in colour (two a pixel) and 24 as one-bit
        // rows.
        need += (f.flags & FONT_COLOR) ? int64_t{w} * f.height * 2 : int64_t{f.height} * ((w + 7) / 8);
    }
    bool ok = false;
    try {
        f.dataSize = cfile_ReadInt32(file);
        // need is never negative, so this also refuses a negative size before it reaches the
        // allocation.
        if (f.dataSize >= need && f.dataSize <= Remaining(file)) {
            f.data = static_cast<uint8_t *>(mem_malloc(f.dataSize));
            ok = cfile_ReadBlock(f.data, f.dataSize, file) == f.dataSize;
        }
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(file);
    if (!ok) {
        FreeRecord(f);
        return -1;
    }

    f.glyphData = static_cast<uint8_t **>(mem_malloc(sizeof(uint8_t *) * n));
    // The offsets follow the same size formula as need above; the two must change together or the
    // last glyphs would point past the data.
    uint8_t *at = f.data;
    for (int ch = f.first; ch <= f.last; ch++) {
        int w = WidthOf(f, ch);
        f.glyphData[ch - f.first] = at;
        at += (f.flags & FONT_COLOR) ? w * f.height * 2 : f.height * ((w + 7) / 8);
    }
    // TranslateToBitmaps finds the record through Used, so the slot must be marked first. If it
    // fails, FreeRecord clears the mark again.
    f.used = true;
    if (!TranslateToBitmaps(slot)) {
        FreeRecord(f);
        return -1;
    }
    return slot;
}

bool TranslateToBitmaps(FontHandle font) {
    FontRecord *f = Used(font);
    if (!f) return false;
    int n = f->last - f->first + 1;
    f->glyphs = static_cast<GlyphInfo *>(mem_malloc(sizeof(GlyphInfo) * n));
    int page = 0, x = 0, y = 0;
    f->pages[0] = NewPage(*f);
    for (int ch = f->first; ch <= f->last; ch++) {
        int w = WidthOf(*f, ch);
        // Glyphs fill a row from left to right. One that does not fit starts the next row, and a
        // row that would cross the bottom edge starts a new page. SizesFit has made sure that an
        // empty page can take any glyph.
        if (x + w > FONT_PAGE_SIZE) {
            x = 0;
            y += f->height;
            if (y + f->height > FONT_PAGE_SIZE) {
                // A font that needs more pages than a font holds is refused; the caller frees its pages.
                if (++page == MAX_FONT_PAGES) return false;
                f->pages[page] = NewPage(*f);
                y = 0;
            }
        }
        DrawGlyph(*f, ch, bitmap_Pixels(f->pages[page]), x, y);
        GlyphInfo &g = f->glyphs[ch - f->first];
        g.page = static_cast<uint8_t>(page);
        g.x = static_cast<int16_t>(x);
        g.y = static_cast<int16_t>(y);
        g.width = static_cast<int16_t>(w);
        g.height = f->height;
        g.u = x * PageUnit;
        g.v = y * PageUnit;
        g.du = w * PageUnit;
        g.dv = f->height * PageUnit;
        x += w;
    }
    return true;
}

void grfont_Unload(FontHandle font) {
    if (FontRecord *f = Used(font)) FreeRecord(*f);
}

// Reads only the header part and needs no slot in the font table. The old contents of metrics are
// overwritten without being freed, so free them first; afterwards the widths and kerning belong to
// metrics.
bool grfont_ReadMetrics(const char *path, FontMetrics *metrics) {
    CFILE *file = cfile_OpenFile(path, "rb");
    if (!file) err_Fatal("Unable to open font %s.\n", path);
    FontHeader h;
    ReadResult result = ReadHeader(file, &h);
    cfile_CloseFile(file);
    if (result != ReadResult::Ok) {
        FreeHeader(&h);
        err_Fatal("Illegal font file: %s.\n", path);
    }
    *metrics = FontMetrics{};
    metrics->first = h.first;
    metrics->last = h.last;
    metrics->widths = h.widths;
    metrics->kerning = h.kerning;
    metrics->height = static_cast<uint8_t>(h.height);
    metrics->maxWidth = static_cast<uint8_t>(h.maxWidth);
    metrics->proportional = (h.flags & FONT_PROPORTIONAL) != 0;
    // The same limit as in grfont_OpenFont, since 'a' is 97.
    metrics->upperCaseOnly = h.last <= 96;
    metrics->oneBit = !(h.flags & FONT_COLOR);
    metrics->is4444 = (h.flags & FONT_4444) != 0;
    metrics->hasTracking = (h.flags & FONT_TRACKING) != 0;
    metrics->tracking = static_cast<uint8_t>(h.tracking & 0xFF);
    return true;
}

void grfont_FreeMetrics(FontMetrics *metrics) {
    FreeTable(metrics->kerning);
    FreeTable(metrics->widths);
}

int grfont_DrawChar(FontHandle font, GlyphDraw *request) {
    FontRecord *f = Used(font);
    int ch = f ? Substitute(*f, request->character) : request->character;
    // A character the font lacks, or an unused font, draws nothing and moves the pen by one pixel.
    if (!f || ch < f->first || ch > f->last) return request->x + 1;
    const GlyphInfo &g = f->glyphs[ch - f->first];
    BitmapHandle page = f->pages[g.page];
    // The whole glyph is scaled, and its unscaled size is written back to the request. Ten pixels
    // at x 100 with xScale 1.5 return 115 as the next position.
    if (!request->cut) {
        int sw = static_cast<int>(g.width * request->xScale);
        int sh = static_cast<int>(f->height * request->yScale);
        request->width = g.width;
        request->height = f->height;
        renderer_DrawBitmapUV(page, request->x, request->y, request->x + sw, request->y + sh, g.u, g.v, g.du,
                              g.dv);
        return request->x + sw;
    }
    // A cut draws only the piece given by the request's offset and size, at its own size: the
    // scales are not applied.
    renderer_DrawBitmapUV(page, request->x, request->y, request->x + request->width,
                          request->y + request->height, g.u + request->xOffset * PageUnit,
                          g.v + request->yOffset * PageUnit, request->width * PageUnit,
                          request->height * PageUnit);
    return request->x + request->width;
}

int grfont_GlyphWidth(FontHandle font, int character) {
    FontRecord *f = Used(font);
    // Measures the substituted character, so the width matches what grfont_DrawChar draws.
    return f ? WidthOf(*f, Substitute(*f, character)) : 0;
}

int grfont_LineHeight(FontHandle font) {
    FontRecord *f = Used(font);
    return f ? f->height : 0;
}

int grfont_Tracking(FontHandle font) {
    FontRecord *f = Used(font);
    return f ? f->tracking : 0;
}

int grfont_Kerning(FontHandle font, int left, int right) {
    FontRecord *f = Used(font);
    return f ? KerningIn(f->kerning, left, right) : 0;
}

int grfont_KerningFor(const FontMetrics *metrics, int left, int right) {
    return metrics ? KerningIn(metrics->kerning, left, right) : 0;
}

int grfont_KeyToChar(FontHandle font, int key) {
    int ch = ddio_KeyToAscii(key);
    FontRecord *f = Used(font);
    // The same replacement as Substitute makes, so a typed letter is the one the font shows;
    // without a valid font the key's plain character is returned.
    if (f && (f->flags & FONT_UPPERCASE) && ch > f->last && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    return ch;
}

bool grfont_GlyphPlace(FontHandle font, int character, FontGlyphPlace *place) {
    FontRecord *f = Used(font);
    if (!f) return false;
    // On false, place is left as it was.
    int ch = Substitute(*f, character);
    if (ch < f->first || ch > f->last) return false;
    const GlyphInfo &g = f->glyphs[ch - f->first];
    *place = {g.page, g.x, g.y, g.width, g.height, g.u, g.v, g.du, g.dv};
    return true;
}

int grfont_PageBitmap(FontHandle font, int page) {
    FontRecord *f = Used(font);
    if (!f || page < 0 || page >= MAX_FONT_PAGES) return -1;
    // A page the font does not use gives -1 too, as pages start out that way.
    return f->pages[page];
}

int grfont_Flags(FontHandle font) {
    FontRecord *f = Used(font);
    // Without the cast a set top bit would come out negative: 0x8000 is returned as 32768.
    return f ? static_cast<uint16_t>(f->flags) : 0;
}

// The game's fonts ------------------------------------------------------------------------------------

FontHandle game_LoadFont(const char *path) {
    FontHandle font = grfont_OpenFont(path);
    if (font < 0) {
        char message[600];
        // The finished message goes in as an argument, so percent signs in the path are not taken
        // for format codes.
        err_Fatal("%s", loc_Format(message, sizeof message, 91, path));
    }
    return font;
}

// Frees just the HUD metrics; the fonts themselves go through grfont_CloseAll, which has its own
// exit registration.
void game_FreeFonts() {
    grfont_FreeMetrics(&HUD_FONT_METRICS);
}

void game_LoadFonts() {
    trace_Record("game_LoadFonts");
    grfont_InitTable();
    exit_Register(game_FreeFonts);
    BRIEFING_FONT = game_LoadFont("briefing.fnt");
    BBRIEFING_FONT = game_LoadFont("bbriefing.fnt");
    MENU_FONT = game_LoadFont("newmenu.fnt");
    SMALL_UI_FONT = game_LoadFont("smallui.fnt");
    LARGE_UI_FONT = game_LoadFont("largeui.fnt");
    // Set along with the small font, so that game_SelectFontSize compares against what is really
    // loaded.
    HUD_FONT_LARGE = false;
    HUD_FONT = game_LoadFont("lohud.fnt");
    // On a repeated call the old tables must go before their pointers are overwritten.
    grfont_FreeMetrics(&HUD_FONT_METRICS);
    grfont_ReadMetrics("lohud.fnt", &HUD_FONT_METRICS);
}

void game_SelectFontSize(int screenWidth) {
    // Before the fonts are loaded there is no HUD font to replace; game_LoadFonts starts from the small one.
    if (!Used(HUD_FONT)) return;
    bool large = screenWidth >= 1024;
    // Reload only when the class changes: going from 800 to 1280 swaps the font, from 1280 to 1600
    // does nothing.
    if (large == HUD_FONT_LARGE) return;
    HUD_FONT_LARGE = large;
    // Unloading first frees the slot, so the swap works even when the table is full.
    grfont_Unload(HUD_FONT);
    HUD_FONT = game_LoadFont(large ? "hihud.fnt" : "lohud.fnt");
}
