/*
 * Collects text commands in a byte queue and replays them in order through the renderer. Queueing
 * also keeps the newest font, scale, spacing and alpha in shared variables, so text can be
 * measured before it is drawn; replay then sets font, scale and spacing again as it meets their
 * commands. Each queued string is split into lines, and a line that touches the clip window goes
 * to a fast or a clipping routine. Measuring and drawing read the same shared state, so the font
 * and scale must be queued before a text is measured. The word filter changes strings as they are
 * queued and has no effect until its list is prepared.
 */
#include "graphics/grtext/grtext.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "core/errors/error.h"
#include "core/trace.h"
#include "graphics/renderer/renderer.h"

namespace {

// Commands lie back to back with no alignment: most take 8 bytes, alpha takes 2 and a string 7
// plus its length. Multi-byte values are therefore written and read one byte at a time.
uint8_t Queue[GRTEXT_QUEUE_SIZE];
int QueueLength = 0;

// The window is not a queue command. Drawing reads it during replay, so the window set last before
// the queue is drawn applies to every string in it.
int ClipLeft = 0, ClipTop = 0, ClipRight = 0, ClipBottom = 0, TabMultiple = 4;

FontHandle CurrentFont = 0;
int CharSpacing = 1;
constexpr int LineSpacing = 1;
float Scale = 1.0f;
uint8_t Alpha = 255;
int CurrentColor = 0;
// The colour of the last colour command replayed, kept so that it can be set again after a shadow
// was drawn in black. CurrentColor, in contrast, follows queueing.
int DrawColor = 0;
bool Shadow = false;

// The word filter. The list is kept obscured (each byte combined with FilterKey) so that the words do not
// stand readable in the program; grtext_PrepareWordFilter turns it back once.
constexpr int FilterWordCount = 10;
constexpr int FilterWordSize = 10;
constexpr uint8_t FilterKey = 0xA5;
constexpr char FilterReplacements[] = "#!&@&#%*";

struct FilterList {
    char words[FilterWordCount][FilterWordSize];
};

// At most nine characters of a word are copied, so at least one padding byte follows. Padding is
// the key itself, which turns into zero when the key is applied again and so ends the word.
constexpr FilterList Obscure(const char *const (&plain)[FilterWordCount]) {
    FilterList list{};
    for (int i = 0; i < FilterWordCount; i++) {
        int j = 0;
        for (; plain[i][j] && j < FilterWordSize - 1; j++)
            list.words[i][j] = static_cast<char>(plain[i][j] ^ FilterKey);
        for (; j < FilterWordSize; j++)
            list.words[i][j] = static_cast<char>(FilterKey);
    }
    return list;
}

// Built at compile time, but not const, because grtext_PrepareWordFilter decodes the list in
// place.
constinit FilterList FilterWords =
    Obscure({"fuck", "shit", "bitch", "bastard", "asshole", "cunt", "dickhead", "wanker", "piss", "twat"});
bool FilterPrepared = false;
bool FilterOn = false;

bool Fits(int bytes) {
    return QueueLength + bytes <= GRTEXT_QUEUE_SIZE;
}

// Writes the command byte, three zero bytes and the value with its low byte first. When the 8
// bytes do not fit, nothing is written, though the callers still update their own state variables.
void PutWordCommand(uint8_t command, uint32_t value) {
    if (!Fits(8)) return;
    uint8_t *p = Queue + QueueLength;
    p[0] = command;
    p[1] = p[2] = p[3] = 0;
    for (int i = 0; i < 4; i++)
        p[4 + i] = static_cast<uint8_t>(value >> (8 * i));
    QueueLength += 8;
}

uint32_t Le32(const uint8_t *p) {
    // The top byte is widened to unsigned before its shift, as a value of 128 or more would
    // otherwise reach the sign bit of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Searches a lower-case copy and changes the original at the same index, which works because
// lowering keeps one byte per character. Replacements are one for one, so the length the caller
// has measured stays right. The copy holds 127 characters, which bounds the search.
void ApplyWordFilter(char *text) {
    char lower[128];
    size_t n = std::min<size_t>(std::strlen(text), sizeof lower - 1);
    for (size_t i = 0; i < n; i++)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    lower[n] = 0;
    for (const auto &word : FilterWords.words) {
        size_t len = strnlen(word, FilterWordSize);
        // In a list not yet prepared no byte is zero, so strnlen gives the full 10 and each word
        // is passed over.
        if (len == 0 || len == FilterWordSize) continue;
        for (char *hit; (hit = std::strstr(lower, word)) != nullptr;) {
            size_t at = static_cast<size_t>(hit - lower);
            // The low three bits of a character choose one of the eight replacements: 's' is 0x73,
            // which gives index 3 and '@'.
            for (size_t i = 0; i < len; i++)
                text[at + i] = FilterReplacements[text[at + i] & 7];
            // Puts the replacement, which is not a letter, over the first letter in the search
            // copy. Without this strstr would find the same hit again and the loop would not end.
            lower[at] = text[at];
        }
    }
}

// What a text is measured in: a loaded font at the current scale, or a metrics record at scale 1.
struct Measure {
    FontHandle font;
    const FontMetrics *metrics;
    float scale;

    int Width(int ch) const {
        if (!metrics) return grfont_GlyphWidth(font, ch);
        // Lower case is folded only when the font stops before the character. The range test has
        // to come after this, or folded letters would count as outside and get width 0.
        if (metrics->upperCaseOnly && ch > metrics->last && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
        if (ch < metrics->first || ch > metrics->last) return 0;
        return metrics->proportional && metrics->widths ? metrics->widths[ch - metrics->first]
                                                        : metrics->maxWidth;
    }
    int Kerning(int left, int right) const {
        return metrics ? grfont_KerningFor(metrics, left, right) : grfont_Kerning(font, left, right);
    }
    // The fraction is dropped for each character, not for the whole line: a width of 7 at scale
    // 1.5 gives 10.
    int Scaled(int ch) const { return static_cast<int>(Width(ch) * scale); }
    // The next tab stop after x, counted from screen x 0.
    int Tab(int x) const {
        // With a space 5 wide, spacing 1 and multiple 4, a stop comes every 24 pixels: x 30 moves
        // to 48, and x 24, already on a stop, also moves to 48. A step of zero or less leaves x
        // alone and avoids a division by zero.
        int t = (Scaled(' ') + CharSpacing) * TabMultiple;
        return t > 0 ? t * ((x + t) / t) : x;
    }
};

Measure Current() {
    return {CurrentFont, nullptr, Scale};
}

// The width of the line at s up to its break or end, before the last spacing is taken off; s ends on the
// break or the terminating zero. Code parameters are skipped, but never past the end of the text.
int LineWidth(const Measure &m, const uint8_t *&s) {
    int x = 0;
    while (*s && *s != 10) {
        uint8_t c = *s;
        if (c == 1) {
            s++;
            // Parameter bytes are stepped over unseen, so a colour byte of 10 does not end the
            // line here.
            for (int i = 0; i < 3 && *s; i++)
                s++;
        } else if (c == 2) {
            s++;
            if (*s) x = static_cast<int8_t>(*s++) * 4;
        } else if (c == 9) {
            x = m.Tab(x);
            s++;
        } else {
            x += m.Scaled(c) + m.Kerning(c, s[1]) + CharSpacing;
            s++;
        }
    }
    return x;
}

int WidthOf(const Measure &m, const char *text) {
    if (!text || !*text) return 0;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    int widest = 0;
    for (;;) {
        widest = std::max(widest, LineWidth(m, s));
        if (!*s) break;
        s++;
    }
    // Every character adds spacing after itself, so the last one is taken off once. Glyphs 6 and 7
    // wide with spacing 1 and no kerning sum to 15 and measure 14.
    return std::max(0, widest - CharSpacing);
}

int HeightOf(const char *text, int lineHeight) {
    if (!text || !*text) return 0;
    int lines = 1;
    for (const char *p = text; *p; p++)
        if (*p == 10) lines++;
    return lines * (lineHeight + LineSpacing);
}

// A colour code's three bytes; false when the text ends inside them.
bool ColorCode(const uint8_t *&s) {
    // A zero byte ends the text, so colour parts run from 1 to 255: 1, 255, 128, 1 sets
    // 0x00FF8001. On false s has not moved, and callers must stop the line there. The colour goes
    // straight to the renderer and leaves DrawColor alone.
    if (!s[1] || !s[2] || !s[3]) return false;
    renderer_SetSolidColor(static_cast<uint32_t>(s[1] << 16 | s[2] << 8 | s[3]));
    s += 4;
    return true;
}

int LineHeightScaled() {
    return static_cast<int>(grfont_LineHeight(CurrentFont) * Scale);
}

} // namespace

// Queueing -------------------------------------------------------------------------------------------------

void grtext_ClearQueue() {
    // A cleared queue is not empty: the style and colour commands queued below take its first 16
    // bytes. The current font and the clip window are kept.
    QueueLength = 0;
    Alpha = 255;
    Scale = 1.0f;
    CharSpacing = 1;
    grtext_QueueStyle(0);
    grtext_QueueColor(0);
}

void grtext_QueueColor(int color) {
    PutWordCommand(GRTEXT_COLOR, static_cast<uint32_t>(color));
    CurrentColor = color;
}

// Replays exactly like grtext_QueueColor but leaves the value of grtext_CurrentColor unchanged.
void grtext_QueueColorOnly(int color) {
    PutWordCommand(GRTEXT_COLOR_ONLY, static_cast<uint32_t>(color));
}

int grtext_CurrentColor() {
    return CurrentColor;
}

void grtext_QueueAlpha(int alpha) {
    Alpha = static_cast<uint8_t>(alpha);
    if (!Fits(2)) return;
    Queue[QueueLength] = GRTEXT_ALPHA;
    Queue[QueueLength + 1] = Alpha;
    QueueLength += 2;
}

uint8_t grtext_CurrentAlpha() {
    return Alpha;
}

void grtext_QueueFont(FontHandle font) {
    CurrentFont = font;
    CharSpacing = grfont_Tracking(font) + 1;
    PutWordCommand(GRTEXT_FONT, static_cast<uint32_t>(font));
}

FontHandle grtext_CurrentFont() {
    return CurrentFont;
}

void grtext_QueueScale(float scale) {
    Scale = scale;
    uint32_t bits;
    std::memcpy(&bits, &scale, sizeof bits);
    PutWordCommand(GRTEXT_SCALE, bits);
}

void grtext_QueueStyle(int flags) {
    PutWordCommand(GRTEXT_STYLE, static_cast<uint32_t>(flags));
}

void grtext_QueueString(int x, int y, const char *text) {
    if (!text) return;
    size_t size = std::strlen(text);
    // Checked while still a size_t, so that the cast to int and the sum in Fits cannot overflow.
    if (size > GRTEXT_QUEUE_SIZE) return;
    int len = static_cast<int>(size);
    if (!Fits(6 + len + 1)) return;
    uint8_t *p = Queue + QueueLength;
    p[0] = GRTEXT_STRING;
    p[1] = 0;
    // Coordinates keep their low 16 bits. Replay reads them back as signed, so -3 survives as the
    // bytes FD FF.
    p[2] = static_cast<uint8_t>(x);
    p[3] = static_cast<uint8_t>(x >> 8);
    p[4] = static_cast<uint8_t>(y);
    p[5] = static_cast<uint8_t>(y >> 8);
    char *copy = reinterpret_cast<char *>(p + 6);
    std::memcpy(copy, text, len + 1);
    // Filters the copy in the queue, so the caller's text is not changed.
    if (FilterOn) ApplyWordFilter(copy);
    QueueLength += 6 + len + 1;
}

void grtext_FormatAt(int x, int y, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    if (n >= 0) grtext_QueueString(x, y, text);
}

void grtext_FormatCentered(int xOffset, int y, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // Uses the window, font and scale in force now, not those at replay. For a window from 0 to
    // 640 and a text 101 wide, x is 320 - 50 = 270 plus the offset.
    int x = ClipLeft + (ClipRight - ClipLeft) / 2 - grtext_TextWidth(text) / 2 + xOffset;
    grtext_QueueString(x, y, text);
}

void grtext_SetClipWindow(int left, int top, int right, int bottom, int tabMultiple) {
    ClipLeft = left;
    ClipTop = top;
    ClipRight = right;
    ClipBottom = bottom;
    TabMultiple = tabMultiple;
}

void grtext_GetClipWindow(int *left, int *top, int *right, int *bottom, int *tabMultiple) {
    if (left) *left = ClipLeft;
    if (top) *top = ClipTop;
    if (right) *right = ClipRight;
    if (bottom) *bottom = ClipBottom;
    if (tabMultiple) *tabMultiple = TabMultiple;
}

void grtext_EnableWordFilter(bool on) {
    FilterOn = on;
}

void grtext_PrepareWordFilter() {
    // Applying the key a second time would obscure the words again, so the work is done once.
    if (FilterPrepared) return;
    for (auto &word : FilterWords.words)
        for (char &ch : word)
            ch = static_cast<char>(ch ^ FilterKey);
    FilterPrepared = true;
}

const uint8_t *grtext_QueueBytes() {
    return Queue;
}

int grtext_QueueLength() {
    return QueueLength;
}

// Drawing --------------------------------------------------------------------------------------------------

void grtext_DrawAll() {
    grtext_RunQueue();
    grtext_ClearQueue();
}

void grtext_RunQueue() {
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureFilter(false);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_EnableDepthTest(false);
    renderer_SetConstantAlpha(Alpha);
    Shadow = false;

    for (int at = 0; at < QueueLength;) {
        const uint8_t *p = Queue + at;
        switch (p[0]) {
        case GRTEXT_STRING: {
            int x = static_cast<int16_t>(p[2] | p[3] << 8);
            int y = static_cast<int16_t>(p[4] | p[5] << 8);
            const char *text = reinterpret_cast<const char *>(p + 6);
            // The shadow is the same text drawn first in black, one pixel right and down, so that
            // the real text covers it.
            if (Shadow) {
                renderer_SetSolidColor(0);
                grtext_DrawLines(x + 1, y + 1, text);
                renderer_SetSolidColor(static_cast<uint32_t>(DrawColor));
            }
            grtext_DrawLines(x, y, text);
            at += 6 + static_cast<int>(std::strlen(text)) + 1;
            break;
        }
        case GRTEXT_COLOR:
        case GRTEXT_COLOR_ONLY:
            DrawColor = static_cast<int>(Le32(p + 4));
            renderer_SetSolidColor(static_cast<uint32_t>(DrawColor));
            at += 8;
            break;
        case GRTEXT_FONT:
            CurrentFont = static_cast<FontHandle>(Le32(p + 4));
            CharSpacing = grfont_Tracking(CurrentFont) + 1;
            at += 8;
            break;
        case GRTEXT_ALPHA:
            renderer_SetConstantAlpha(p[1]);
            at += 2;
            break;
        case GRTEXT_STYLE: {
            uint32_t flags = Le32(p + 4);
            renderer_SetBlendMode((flags & GRTEXT_STYLE_ADDITIVE) ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
            Shadow = (flags & GRTEXT_STYLE_SHADOW) != 0;
            at += 8;
            break;
        }
        case GRTEXT_SCALE: {
            uint32_t bits = Le32(p + 4);
            std::memcpy(&Scale, &bits, sizeof Scale);
            at += 8;
            break;
        }
        default:
            // Commands carry no common length field, so there is no way to step over an unknown
            // one.
            err_Fatal("grtext_RunQueue: unknown text command %d at %d.", p[0], at);
        }
    }

    renderer_SetTextureFilter(true);
    renderer_EnableDepthTest(true);
}

void grtext_DrawText(int x, int y, uint32_t color, int alpha, const char *text) {
    trace_Record("grtext_DrawText");
    grtext_QueueColor(static_cast<int>(color));
    grtext_QueueAlpha(alpha);
    grtext_QueueString(x, y, text);
    // Draws whatever was queued before as well, and resets the queue state afterwards.
    grtext_DrawAll();
}

void grtext_DrawLines(int x, int y, const char *text) {
    if (!text) return;
    Measure m = Current();
    int h = LineHeightScaled();
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    for (;;) {
        const char *line = reinterpret_cast<const char *>(s);
        // LineWidth moves s to the line's break or end, which is why the start was saved in line
        // first.
        int w = std::max(0, LineWidth(m, s) - CharSpacing);
        bool outside = y + h < ClipTop || ClipBottom < y || x + w < ClipLeft || ClipRight < x;
        if (!outside) {
            if (x >= ClipLeft && x + w <= ClipRight && y >= ClipTop && y + h <= ClipBottom)
                grtext_DrawLineFast(x, y, line);
            else
                grtext_DrawLineClipped(x, y, line);
        }
        if (!*s) break;
        s++;
        // Lines after the first start at the left edge of the window, not at the x passed in.
        x = ClipLeft;
        y += h + LineSpacing;
    }
}

int grtext_DrawLineFast(int x, int y, const char *line) {
    Measure m = Current();
    int lineX = x;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(line);
    while (*s && *s != 10) {
        uint8_t c = *s;
        if (c == 1) {
            if (!ColorCode(s)) break;
        } else if (c == 2) {
            if (!s[1]) break;
            // Columns count from where the line began, and the byte is signed: 10 moves to 40
            // pixels right of the start, 0xFE to 8 pixels left of it.
            x = lineX + static_cast<int8_t>(s[1]) * 4;
            s += 2;
        } else if (c == 9) {
            x = m.Tab(x);
            s++;
        } else if (c == ' ') {
            x += m.Scaled(' ') + CharSpacing;
            s++;
        } else {
            GlyphDraw request;
            request.character = c;
            request.x = x;
            request.y = y;
            request.xScale = request.yScale = Scale;
            x = grfont_DrawChar(CurrentFont, &request) + m.Kerning(c, s[1]) + CharSpacing;
            s++;
        }
    }
    return x;
}

int grtext_DrawLineClipped(int x, int y, const char *line) {
    Measure m = Current();
    int h = LineHeightScaled();
    // Both cuts are measured from the glyph's top. With y -3, a window top of 0 and height 10,
    // cutTop is 3, drawing starts at 0 and 10 - 3 = 7 rows remain.
    int cutTop = y < ClipTop ? ClipTop - y : 0;
    int drawY = std::max(y, ClipTop);
    int visible = ClipBottom < y + h ? ClipBottom - y : h;
    int lineX = x;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(line);
    while (*s && *s != 10) {
        uint8_t c = *s;
        if (c == 1) {
            if (!ColorCode(s)) break;
            continue;
        }
        if (c == 2) {
            if (!s[1]) break;
            x = lineX + static_cast<int8_t>(s[1]) * 4;
            s += 2;
            continue;
        }
        if (c == 9) {
            x = m.Tab(x);
            s++;
            continue;
        }
        if (c == ' ') {
            x += m.Scaled(' ') + m.Kerning(' ', s[1]) + CharSpacing;
            s++;
            continue;
        }
        int u = m.Scaled(c);
        if (x + u < ClipLeft || ClipRight < x) {
            x += u + CharSpacing;
            s++;
            continue;
        }
        // The same sideways, measured from x: a glyph 8 wide at x -2 in a window starting at 0 has
        // cutLeft 2 and right 8, leaving 6 columns.
        int cutLeft = x < ClipLeft ? ClipLeft - x : 0;
        int right = ClipRight < x + u ? ClipRight - x : u;
        GlyphDraw request;
        request.character = c;
        request.x = std::max(x, ClipLeft);
        request.y = drawY;
        request.xScale = request.yScale = Scale;
        // A glyph wholly inside the window stays uncut and is drawn with the scales.
        if (cutLeft != 0 || right - cutLeft != u || cutTop != 0 || visible - cutTop != h) {
            request.cut = true;
            request.xOffset = cutLeft;
            request.yOffset = cutTop;
            request.width = right - cutLeft;
            request.height = visible - cutTop;
        }
        x = grfont_DrawChar(CurrentFont, &request) + m.Kerning(c, s[1]) + CharSpacing;
        s++;
    }
    return x;
}

// Measuring ------------------------------------------------------------------------------------------------

int grtext_TextWidth(const char *text) {
    return WidthOf(Current(), text);
}

int grtext_TextWidthFor(const FontMetrics *metrics, const char *text) {
    if (!metrics) return 0;
    return WidthOf({-1, metrics, 1.0f}, text);
}

int grtext_TextHeight(const char *text) {
    return HeightOf(text, LineHeightScaled());
}

int grtext_TextHeightFor(const FontMetrics *metrics, const char *text) {
    return metrics ? HeightOf(text, metrics->height) : 0;
}

void grtext_WrapText(const char *source, char *destination, int width, FontHandle font) {
    if (!source || !*source || !destination) return;
    // Breaks replace spaces in the copy, so it never grows beyond the source. An empty source
    // returns above without touching destination.
    std::strcpy(destination, source);
    char *line = destination;
    for (;;) {
        int sum = 0;
        char *breakAt = nullptr;
        for (char *p = line;; p++) {
            if (*p == 0 || *p == 10) {
                breakAt = p;
                break;
            }
            // A code's parameter bytes are not characters: they neither take width nor break a line.
            if (*p == 1 || *p == 2) {
                int skip = *p == 1 ? 3 : 1;
                for (int i = 0; i < skip && p[1]; i++)
                    p++;
                continue;
            }
            if (*p == ' ') breakAt = p;
            sum += grfont_GlyphWidth(font, static_cast<unsigned char>(*p)) + CharSpacing;
            // Breaks at the last space seen. With glyphs 5 wide, spacing 1 and width 30, "ab cd
            // ef" reaches 36 at the second space and breaks there. A word wider than the limit has
            // no space yet, so it runs on whole to the next space or the end.
            if (sum > width && breakAt) break;
        }
        if (*breakAt == 0) return;
        *breakAt = 10;
        line = breakAt + 1;
    }
}

const char *grtext_NextLine(const char *text, char *buffer) {
    if (!text || !*text) {
        if (buffer) buffer[0] = 0;
        return nullptr;
    }
    // The break itself is not copied, and buffer must have room for the line and its zero. A text
    // ending in a break returns a pointer to an empty string, and the call after that gives an
    // empty line and null.
    const char *end = std::strchr(text, 10);
    size_t n = end ? static_cast<size_t>(end - text) : std::strlen(text);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return end ? end + 1 : nullptr;
}
