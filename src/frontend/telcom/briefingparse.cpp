/*
 * Reads a briefing script line by line and reports its statements through the parser's callbacks.
 * briefing_Parse sends lines that start with $ to HandleStatement, whose handlers walk the
 * parameters with the briefing_Read... functions, passing a position along that turns null on
 * failure. Between $text and $endtext the other lines are gathered in the Parse state, and the
 * text callback waits for the closing statement. An error is recorded in the parser and ends the
 * parse once the current line is done.
 */
#include "frontend/telcom/briefingparse.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cfile/cfile.h"

namespace {

// The index of a name is the keyword value that HandleStatement switches on, so the order must
// agree with the BK_ constants.
const char *const Keywords[] = {"screen", "button", "text",  "endtext", "bitmap", "endscreen", "movie",
                                "poly",   "title",  "sound", "static",  "glitch", "voice"};

// The carriage return counts as blank so that one left at the end of a line does not become part
// of a word.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
// The comma ends a token too, so "10,20" splits without blanks. The readers stop on the ending
// character and leave it unread.
bool Ends(char c) {
    return c == 0 || IsBlank(c) || c == ',';
}

bool WordIs(const char *word, const char *name) {
    return strcasecmp(word, name) == 0;
}

// Compares as far as the prefix reaches, so "lg_briefing" starts with "lg_brief". In a table
// searched this way a longer name must stand before its own prefix.
bool StartsWith(const char *word, const char *prefix) {
    return strncasecmp(word, prefix, strlen(prefix)) == 0;
}

// Names longer than the description's field are cut.
void Copy(char *out, size_t size, const char *text) {
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

// The state of one parse.
struct Parse {
    BriefingParser *p;
    bool inScreen = false;
    // Set by a $voice statement that reached its file name and cleared by the next legal $screen,
    // to report a second voice on one screen.
    bool screenVoice = false;
    bool titleSeen = false;
    bool inText = false;
    std::string text;
    // Tells whether a line break is due before the next line. An empty text could not tell this,
    // since the first line may itself be empty.
    bool textFirstAppended = false;
    // The description outlives the line of $text, because the text callback comes with $endtext.
    TelComTextDesc textDesc{};
    char textDescription[128] = {};
    int textId = -1;
    bool stop = false; // the line's reader failed: the parse ends now
};

// Bit 3 adds 8 to the mask. Numbers outside 0..31 are ignored, as shifting by them would be
// undefined.
void AddMask(uint32_t *mask, int bit) {
    if (bit >= 0 && bit <= 31) *mask |= 1u << bit;
}

// Reads the word at `at`; null after an error.
// A stray comma reads as an empty word and is passed, so that every parameter loop moves on.
const char *Word(Parse &ps, const char *at, char *word, int size) {
    at = briefing_ReadToken(ps.p, at, word, size);
    if (at && !word[0] && *at == ',') at++;
    return at;
}

bool AtEnd(const char *at) {
    return *briefing_SkipSpace(at) == 0;
}

// Reached when a statement runs out of line before its closing word, such as start, show or play.
void MissingClose(Parse &ps, const char *at) {
    briefing_Error(ps.p, "Unexpected end of line", at);
    ps.stop = true;
}

// Reads the number, then parameters up to "start". An illegal number is recorded as an error but
// the line is still read; no screen is opened, and the parse ends after it. Words not known here
// are passed over without an error.
void HandleScreen(Parse &ps, const char *at) {
    int number;
    if (!(at = briefing_ReadInt(ps.p, at, &number))) return void(ps.stop = true);
    bool legal = number >= 0 && number < 20;
    if (!legal) briefing_Error(ps.p, "Illegal Screen number\n", at);
    char description[128] = {}, layout[260] = {};
    bool haveLayout = false;
    uint32_t isset = 0, isnset = 0;
    char word[64];
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        if (WordIs(word, "start")) break;
        if (WordIs(word, "desc")) {
            if (!(at = briefing_ReadString(ps.p, at, description, sizeof description)))
                return void(ps.stop = true);
        } else if (WordIs(word, "layout")) {
            if (!(at = briefing_ReadString(ps.p, at, layout, sizeof layout))) return void(ps.stop = true);
            haveLayout = true;
        } else if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            int bit;
            if (!(at = briefing_ReadInt(ps.p, at, &bit))) return void(ps.stop = true);
            // The masks gather over repeated parameters: "isset 0 isset 2" gives 5, so both flags
            // are required.
            AddMask(WordIs(word, "isset") ? &isset : &isnset, bit);
        }
    }
    if (!legal) return;
    ps.inScreen = true;
    ps.screenVoice = false;
    // Layout names are cut to 31 characters; the larger buffer lets a longer one be read without
    // failing the parse.
    layout[31] = 0;
    // A null layout tells the callback that the script gave none.
    if (ps.p->callbacks.screen)
        ps.p->callbacks.screen(number, description, haveLayout ? layout : nullptr, isset, isnset);
}

// Starts a text block and reads its parameters up to "show". The description, the id and the
// emptied text are set afresh here, so nothing carries over from the block before; the lines that
// follow supply the body.
void HandleText(Parse &ps, const char *at) {
    ps.inText = true;
    ps.text.clear();
    ps.textFirstAppended = false;
    ps.textDesc = TelComTextDesc{};
    ps.textDescription[0] = 0;
    ps.textId = -1;
    TelComTextDesc &d = ps.textDesc;
    char word[64];
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        if (WordIs(word, "show")) return;
        int n;
        float f;
        if (WordIs(word, "id")) {
            if (!(at = briefing_ReadInt(ps.p, at, &ps.textId))) return void(ps.stop = true);
            d.id = ps.textId;
        } else if (WordIs(word, "desc")) {
            if (!(at = briefing_ReadString(ps.p, at, ps.textDescription, sizeof ps.textDescription)))
                return void(ps.stop = true);
            Copy(d.description, sizeof d.description, ps.textDescription);
        } else if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            if (!(at = briefing_ReadInt(ps.p, at, &n))) return void(ps.stop = true);
            AddMask(WordIs(word, "isset") ? &d.isset : &d.isnset, n);
        } else if (WordIs(word, "tabstop")) {
            d.flags |= TDF_TAB_STOP;
        } else if (WordIs(word, "scroll")) {
            d.flags |= TDF_SCROLL;
        } else if (WordIs(word, "effect")) {
            if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
            static const struct {
                const char *name;
                int style, fade;
            } effects[] = {{"None", TC_TEXT_NONE, 0},
                           {"flash", TC_TEXT_FLASH, 0},
                           {"scroll_l2r", TC_TEXT_SCROLL, 0},
                           {"scroll_r2l", TC_TEXT_SCROLL, 0},
                           {"scroll_t2b", TC_TEXT_SCROLL, 0},
                           {"scroll_b2t", TC_TEXT_SCROLL, 0},
                           {"fade_in_and_out", TC_TEXT_FADE, TC_FADE_IN_OUT},
                           {"fade_in", TC_TEXT_FADE, TC_FADE_IN},
                           {"fade_out", TC_TEXT_FADE, TC_FADE_OUT}};
            // The search takes the first name that the word starts with, so fade_in_and_out must
            // come before fade_in, which would otherwise catch it. An unknown effect leaves style
            // and fade unchanged.
            for (const auto &e : effects)
                if (StartsWith(word, e.name)) {
                    d.style = e.style;
                    d.fade = e.fade;
                    break;
                }
        } else if (WordIs(word, "speed")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.speed = f;
            d.flags |= TDF_SPEED;
        } else if (WordIs(word, "color")) {
            // Red, green and blue with commas between them: "color 200, 100, 50" becomes 0xC86432.
            int r, g, b;
            if (!(at = briefing_ReadInt(ps.p, at, &r)) || !(at = briefing_ExpectComma(ps.p, at)) ||
                !(at = briefing_ReadInt(ps.p, at, &g)) || !(at = briefing_ExpectComma(ps.p, at)) ||
                !(at = briefing_ReadInt(ps.p, at, &b)))
                return void(ps.stop = true);
            // The parts are not held to 0..255: a script's large values wrap in 32 bits instead of
            // overflowing.
            d.color = static_cast<uint32_t>(r) * 65536u + static_cast<uint32_t>(g) * 256u +
                      static_cast<uint32_t>(b);
            d.flags |= TDF_COLOR;
        } else if (WordIs(word, "font")) {
            char font[20];
            if (!(at = Word(ps, at, font, sizeof font))) return void(ps.stop = true);
            // A name that starts with lg_brief selects font 1, and other names select font 0.
            d.font = StartsWith(font, "lg_brief") ? 1 : 0;
            d.flags |= TDF_FONT;
        } else if (WordIs(word, "starttime")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.start = f;
            d.flags |= TDF_START;
        } else if (WordIs(word, "box")) {
            // The order is left, right, top, bottom, not corner by corner: "box 10, 300, 20, 200"
            // spans 10 to 300 across and 20 to 200 down.
            int v[4];
            for (int i = 0; i < 4; i++) {
                if (i > 0 && !(at = briefing_ExpectComma(ps.p, at))) return void(ps.stop = true);
                if (!(at = briefing_ReadInt(ps.p, at, &v[i]))) return void(ps.stop = true);
            }
            d.left = v[0], d.right = v[1], d.top = v[2], d.bottom = v[3];
            d.flags |= TDF_BOX;
        } else {
            // This records the error without setting stop, so the rest of the line is still read
            // before the parse ends.
            briefing_Error(ps.p, "Illegal parameter in $TEXT", at);
        }
    }
}

// Parameters are gathered until "show", which takes the file name, calls the callback and ends the
// statement. Whatever stands after the file name is not read.
void HandleBitmap(Parse &ps, const char *at) {
    TelComBitmapDesc d{};
    char description[128] = {}, word[64];
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        int n;
        float f;
        if (WordIs(word, "show")) {
            char file[40];
            // A name of up to 39 characters is accepted and then cut to 31; a longer one is an
            // error that ends the parse.
            if (!(at = briefing_ReadString(ps.p, at, file, sizeof file))) return void(ps.stop = true);
            file[31] = 0;
            Copy(d.file, sizeof d.file, file);
            if (ps.p->callbacks.bitmap) ps.p->callbacks.bitmap(&d, description);
            return;
        }
        if (WordIs(word, "no_early_rend")) {
            d.effect_flags |= TC_NO_EARLY_RENDER;
        } else if (WordIs(word, "effect")) {
            if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
            // Blur, scan, invert and stretch come in pairs that share a type, with the out flag
            // telling the two apart. Blur_out, for example, is type 1 with TC_BMPF_OUT.
            static const struct {
                const char *name;
                int type;
                bool out;
            } effects[] = {{"None", 0, false},       {"Fade_in", 0, false},   {"Fade_out", 0, false},
                           {"Blur_in", 1, false},    {"Blur_out", 1, true},   {"Scan_in", 2, false},
                           {"Scan_out", 2, true},    {"Invert_in", 3, false}, {"Invert_out", 3, true},
                           {"Stretch_in", 4, false}, {"Stretch_out", 4, true}};
            for (const auto &e : effects)
                if (StartsWith(word, e.name)) {
                    d.type = e.type;
                    if (e.out) d.effect_flags |= TC_BMPF_OUT;
                    break;
                }
        } else if (WordIs(word, "speed")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.speed = f;
            d.given |= TBF_SPEED;
        } else if (WordIs(word, "starttime")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.start = f;
            d.given |= TBF_START;
        } else if (WordIs(word, "position")) {
            if (!(at = briefing_ReadInt(ps.p, at, &d.x)) || !(at = briefing_ExpectComma(ps.p, at)) ||
                !(at = briefing_ReadInt(ps.p, at, &d.y)))
                return void(ps.stop = true);
            // The given bits let a position of 0, 0 be told from one that the script left out.
            d.given |= TBF_POSITION;
        } else if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            if (!(at = briefing_ReadInt(ps.p, at, &n))) return void(ps.stop = true);
            AddMask(WordIs(word, "isset") ? &d.isset : &d.isnset, n);
        } else if (WordIs(word, "desc")) {
            if (!(at = briefing_ReadString(ps.p, at, description, sizeof description)))
                return void(ps.stop = true);
        } else {
            briefing_Error(ps.p, "Illegal parameter in $BITMAP", at);
        }
    }
}

// Works like HandleBitmap, with "show" and the file name at the end. Parameters left out stay zero
// with their given bit clear.
void HandleMovie(Parse &ps, const char *at) {
    TelComMovieDesc d{};
    char description[128] = {}, word[30];
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        int n;
        float f;
        if (WordIs(word, "show")) {
            char file[128];
            if (!(at = briefing_ReadString(ps.p, at, file, sizeof file))) return void(ps.stop = true);
            // Up to 127 characters are read, of which the first 31 are kept.
            file[31] = 0;
            Copy(d.file, sizeof d.file, file);
            d.type = 0;
            if (ps.p->callbacks.movie) ps.p->callbacks.movie(&d, description);
            return;
        }
        if (WordIs(word, "position")) {
            if (!(at = briefing_ReadInt(ps.p, at, &d.x)) || !(at = briefing_ExpectComma(ps.p, at)) ||
                !(at = briefing_ReadInt(ps.p, at, &d.y)))
                return void(ps.stop = true);
            d.given |= TMF_POSITION;
        } else if (WordIs(word, "fps")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.fps = f;
            d.given |= TMF_FPS;
        } else if (WordIs(word, "looping")) {
            d.loop = 1;
            d.given |= TMF_LOOP;
        } else if (WordIs(word, "starttime")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.start = f;
            d.given |= TMF_START;
        } else if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            if (!(at = briefing_ReadInt(ps.p, at, &n))) return void(ps.stop = true);
            AddMask(WordIs(word, "isset") ? &d.isset : &d.isnset, n);
        } else if (WordIs(word, "desc")) {
            if (!(at = briefing_ReadString(ps.p, at, description, sizeof description)))
                return void(ps.stop = true);
        } else {
            briefing_Error(ps.p, "Illegal parameter in $MOVIE", at);
        }
    }
}

// The closing word is "play" instead of "show". The name is read straight into the description, so
// one that does not fit there is an error and is not cut.
void HandleSound(Parse &ps, const char *at) {
    TelComSoundDesc d{};
    char description[128] = {}, word[20];
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        int n;
        float f;
        if (WordIs(word, "play")) {
            if (!(at = briefing_ReadString(ps.p, at, d.name, sizeof d.name))) return void(ps.stop = true);
            d.type = 0;
            if (ps.p->callbacks.sound) ps.p->callbacks.sound(&d, description);
            return;
        }
        if (WordIs(word, "once")) {
            d.once = 1;
            d.given |= TSF_ONCE;
        } else if (WordIs(word, "starttime")) {
            if (!(at = briefing_ReadFloat(ps.p, at, &f))) return void(ps.stop = true);
            d.start = f;
            d.given |= TSF_START;
        } else if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            if (!(at = briefing_ReadInt(ps.p, at, &n))) return void(ps.stop = true);
            AddMask(WordIs(word, "isset") ? &d.isset : &d.isnset, n);
        } else if (WordIs(word, "desc")) {
            if (!(at = briefing_ReadString(ps.p, at, description, sizeof description)))
                return void(ps.stop = true);
        } else {
            briefing_Error(ps.p, "Illegal parameter in $SOUND", at);
        }
    }
}

// The position comes first, without a keyword, then the parameters, then "show" with the button's
// pictures. How many pictures follow "show" depends on the glow and flash parameters before it.
void HandleButton(Parse &ps, const char *at) {
    TelComButtonDesc d{};
    // A button without type or click parameters goes to the previous page and acts on release; -1
    // stands for no sibling or target.
    d.type = TC_BUT_PREV_PAGE;
    d.click = TC_CLICK_RELEASE;
    d.sibling_id = d.target_id = -1;
    int id = -1;
    bool glow = false, flash = false;
    char description[128] = {}, word[20];
    if (!(at = briefing_ReadInt(ps.p, at, &d.x)) || !(at = briefing_ExpectComma(ps.p, at)) ||
        !(at = briefing_ReadInt(ps.p, at, &d.y)))
        return void(ps.stop = true);
    // Reads the next quoted file name into a picture slot and moves the shared position on. After
    // a failure that position is null, so the caller must return at once.
    auto name = [&](int slot) {
        char file[256];
        if (!(at = briefing_ReadString(ps.p, at, file, sizeof file))) return false;
        file[31] = 0;
        Copy(d.files[slot], sizeof d.files[slot], file);
        return true;
    };
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        int n;
        if (WordIs(word, "show")) {
            if (!name(TCB_NORMAL) || !name(TCB_FOCUSED)) return void(ps.stop = true);
            // With glow alone the two glow pictures follow the normal and focused ones. With flash
            // they were already read beside the flash parameter, so they must not be expected
            // again here.
            if (glow && !flash && (!name(TCB_GLOW) || !name(TCB_FOCUSED_GLOW))) return void(ps.stop = true);
            d.has_glow = glow || flash;
            if (ps.p->callbacks.button) ps.p->callbacks.button(&d, description, id);
            return;
        }
        if (WordIs(word, "id")) {
            if (!(at = briefing_ReadInt(ps.p, at, &id))) return void(ps.stop = true);
        } else if (WordIs(word, "parent_id")) {
            if (!(at = briefing_ReadInt(ps.p, at, &d.target_id))) return void(ps.stop = true);
        } else if (WordIs(word, "sibling_id")) {
            if (!(at = briefing_ReadInt(ps.p, at, &d.sibling_id))) return void(ps.stop = true);
        } else if (WordIs(word, "desc")) {
            if (!(at = briefing_ReadString(ps.p, at, description, sizeof description)))
                return void(ps.stop = true);
        } else if (WordIs(word, "type")) {
            char type[30];
            if (!(at = Word(ps, at, type, sizeof type))) return void(ps.stop = true);
            static const struct {
                const char *name;
                uint8_t type;
            } types[] = {{"Down", TC_BUT_SCROLL_DOWN}, {"Up", TC_BUT_SCROLL_UP},   {"Next", TC_BUT_NEXT_PAGE},
                         {"Prev", TC_BUT_PREV_PAGE},   {"Quit", TC_BUT_MAIN_MENU}, {"Jump", TC_BUT_JUMP}};
            // Matched by prefix, whatever the case. A word that matches none of the names leaves
            // the type as it was.
            for (const auto &t : types)
                if (StartsWith(type, t.name)) {
                    d.type = t.type;
                    break;
                }
            // The page number follows the type directly, as in "type Jump 3".
            if (d.type == TC_BUT_JUMP && !(at = briefing_ReadInt(ps.p, at, &d.jump_page)))
                return void(ps.stop = true);
        } else if (WordIs(word, "click")) {
            char click[30];
            if (!(at = Word(ps, at, click, sizeof click))) return void(ps.stop = true);
            if (StartsWith(click, "HoldDown"))
                d.click = TC_CLICK_HOLD;
            else if (StartsWith(click, "ClickDown"))
                d.click = TC_CLICK_PRESS;
            else if (StartsWith(click, "ClickUp"))
                d.click = TC_CLICK_RELEASE;
        } else if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            if (!(at = briefing_ReadInt(ps.p, at, &n))) return void(ps.stop = true);
            AddMask(WordIs(word, "isset") ? &d.isset : &d.isnset, n);
        } else if (WordIs(word, "glow")) {
            glow = true;
            d.flags |= TC_BUTF_GLOW;
        } else if (WordIs(word, "flash")) {
            flash = true;
            d.flags |= TC_BUTF_FLASH;
            // Flash takes three values in this order: the time, the glow picture and the focused
            // glow picture. The || stops at the first failure, so a null position is not read
            // from.
            if (!(at = briefing_ReadFloat(ps.p, at, &d.flash_time)) || !name(TCB_GLOW) ||
                !name(TCB_FOCUSED_GLOW))
                return void(ps.stop = true);
        } else {
            briefing_Error(ps.p, "Illegal parameter in $BUTTON", at);
        }
    }
}

// Checks the statement and notes in screenVoice that the screen has a voice; no callback is
// called. A voice outside a screen, or a second one in the same screen, records an error, yet the
// line is still read to its end.
void HandleVoice(Parse &ps, const char *at) {
    if (!ps.inScreen)
        briefing_Error(ps.p, "Voice keyword found outside a $screen block\n", at);
    else if (ps.screenVoice)
        briefing_Error(ps.p, "A Voice is already defined for screen\n", at);
    char word[30];
    for (;;) {
        if (AtEnd(at)) return MissingClose(ps, at);
        if (!(at = Word(ps, at, word, sizeof word))) return void(ps.stop = true);
        int n;
        if (WordIs(word, "play")) {
            char file[260];
            if (!(at = briefing_ReadString(ps.p, at, file, sizeof file))) return void(ps.stop = true);
            ps.screenVoice = true;
            return;
        }
        // These words stand alone and take no value.
        if (WordIs(word, "8bit") || WordIs(word, "compressed") || WordIs(word, "stereo")) continue;
        if (WordIs(word, "isset") || WordIs(word, "isnset")) {
            if (!(at = briefing_ReadInt(ps.p, at, &n))) return void(ps.stop = true);
        } else if (WordIs(word, "desc")) {
            char description[128];
            if (!(at = briefing_ReadString(ps.p, at, description, sizeof description)))
                return void(ps.stop = true);
        } else {
            briefing_Error(ps.p, "Illegal parameter in $VOICE", at);
        }
    }
}

// Reads nine numbers in three groups of three and then a quoted name. There is no closing word.
void HandlePoly(Parse &ps, const char *at) {
    BriefingPolyDesc d{};
    for (int i = 0; i < 9; i++) {
        // Commas stand inside a group and blanks between groups, as in "1,2,3 4,5,6 7,8,9". A
        // comma after the 3 would fail, since a number is expected there.
        if (i % 3 != 0 && !(at = briefing_ExpectComma(ps.p, at))) return void(ps.stop = true);
        if (!(at = briefing_ReadFloat(ps.p, at, &d.values[i]))) return void(ps.stop = true);
    }
    if (!(at = briefing_ReadString(ps.p, at, d.name, sizeof d.name))) return void(ps.stop = true);
    if (ps.p->callbacks.poly) ps.p->callbacks.poly(&d);
}

// Sends a statement to its handler with the position just after the keyword. The short statements
// are handled here directly.
void HandleStatement(Parse &ps, int keyword, const char *at) {
    BriefingCallbacks &cb = ps.p->callbacks;
    switch (keyword) {
    case BK_SCREEN:
        HandleScreen(ps, at);
        break;
    case BK_BUTTON:
        HandleButton(ps, at);
        break;
    case BK_TEXT:
        HandleText(ps, at);
        break;
    case BK_ENDTEXT:
        if (!ps.inText) {
            briefing_Error(ps.p, "Found $ENDTEXT without $TEXT", at);
            break;
        }
        // The body is complete at this point. The text pointer belongs to the parse state and
        // changes with the next $text, so a callback that needs it later must copy it.
        if (cb.text) cb.text(&ps.textDesc, ps.text.c_str(), ps.textDescription, ps.textId);
        ps.inText = false;
        break;
    case BK_BITMAP:
        HandleBitmap(ps, at);
        break;
    case BK_ENDSCREEN:
        if (!ps.inScreen) {
            briefing_Error(ps.p, "Illegal screen number or missing $SCREEN\n", at);
            break;
        }
        if (cb.end_screen) cb.end_screen();
        // Effects that follow outside a screen are still passed to their callbacks; of the
        // statements with parameters, $voice is the one that checks this.
        ps.inScreen = false;
        break;
    case BK_MOVIE:
        HandleMovie(ps, at);
        break;
    case BK_POLY:
        HandlePoly(ps, at);
        break;
    case BK_TITLE: {
        // A second title is an error, but it is still read and handed to the callback before the
        // parse ends.
        if (ps.titleSeen) briefing_Error(ps.p, "$TITLE already defined\n", at);
        char title[100];
        if (!(at = briefing_ReadString(ps.p, at, title, sizeof title))) return void(ps.stop = true);
        ps.titleSeen = true;
        if (cb.title) cb.title(title);
        break;
    }
    case BK_STATIC:
    case BK_GLITCH: {
        float amount;
        if (!(at = briefing_ReadFloat(ps.p, at, &amount))) return void(ps.stop = true);
        if (keyword == BK_STATIC && cb.static_on) cb.static_on(amount);
        if (keyword == BK_GLITCH && cb.glitch) cb.glitch(amount);
        break;
    }
    case BK_SOUND:
        HandleSound(ps, at);
        break;
    case BK_VOICE:
        HandleVoice(ps, at);
        break;
    default:
        // The -1 that briefing_MatchKeyword gives for an unknown word arrives here.
        briefing_Error(ps.p, "Unknown keyword", at);
        break;
    }
}

} // namespace

// The terminating zero is not a blank, so the walk stops at the end of the line.
const char *briefing_SkipSpace(const char *at) {
    while (IsBlank(*at))
        at++;
    return at;
}

// Expects the text after the $ and returns the position behind the keyword. Without a match the
// keyword is -1 and the position is unchanged.
const char *briefing_MatchKeyword(const char *line, int *keyword) {
    *keyword = -1;
    // The count must follow the length of Keywords.
    for (int k = 0; k < 13; k++) {
        size_t n = strlen(Keywords[k]);
        if (strncasecmp(line, Keywords[k], n) != 0) continue;
        // A letter or digit right after the name means a longer word, so "$texture" is not taken
        // for $text.
        if (isalnum(static_cast<unsigned char>(line[n]))) continue;
        *keyword = k;
        return line + n;
    }
    return line;
}

// Keeps the pointer and not a copy, so the message must outlive the parser; the callers here pass
// literals. A later error on the same line replaces the message of an earlier one.
void briefing_Error(BriefingParser *parser, const char *message, const char *) {
    parser->error = true;
    parser->message = message;
}

// Reads up to size - 1 characters and returns the position of the character that ended the token.
// At a comma or the end of the line the token is empty, which is no error; a token that does not
// fit gives null.
const char *briefing_ReadToken(BriefingParser *parser, const char *at, char *out, int size) {
    at = briefing_SkipSpace(at);
    int n = 0;
    while (!Ends(*at)) {
        if (n >= size - 1) {
            briefing_Error(parser, "Token too long", at);
            return nullptr;
        }
        out[n++] = *at++;
    }
    out[n] = 0;
    return at;
}

// Copies what stands between two quotes, blanks and commas included. There is no escape, so a
// string cannot hold a quote. The returned position is past the closing quote, and null means a
// missing quote or a string too long for out.
const char *briefing_ReadString(BriefingParser *parser, const char *at, char *out, int size) {
    at = briefing_SkipSpace(at);
    if (*at != '"') {
        briefing_Error(parser, "Missing quote", at);
        return nullptr;
    }
    at++;
    int n = 0;
    while (*at != '"') {
        if (*at == 0) {
            briefing_Error(parser, "Missing endquote", at);
            return nullptr;
        }
        if (n >= size - 1) {
            briefing_Error(parser, "String too long", at);
            return nullptr;
        }
        out[n++] = *at++;
    }
    out[n] = 0;
    return at + 1;
}

// Accepts an optional minus and decimal digits, which must be followed by a blank, a comma or the
// end of the line: "12," gives 12, while "12x" and "1.5" fail.
const char *briefing_ReadInt(BriefingParser *parser, const char *at, int *out) {
    at = briefing_SkipSpace(at);
    bool negative = *at == '-';
    if (negative) at++;
    if (!isdigit(static_cast<unsigned char>(*at))) {
        briefing_Error(parser, "Expecting digit", at);
        // Nothing where a number belongs reads as 0 and the line goes on; the parse stops after it.
        if (!Ends(*at)) return nullptr;
        *out = 0;
        return at;
    }
    long long value = 0;
    while (isdigit(static_cast<unsigned char>(*at))) {
        // Further digits are passed but no longer added once the value reaches this limit, so a
        // number of whatever length cannot overflow 64 bits.
        if (value < 100000000000LL) value = value * 10 + (*at - '0');
        at++;
    }
    if (!Ends(*at)) {
        briefing_Error(parser, "Invalid character in integer", at);
        return nullptr;
    }
    // Large values are held to the int range: 99999999999 reads as 2147483647 and -99999999999 as
    // -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
    *out = static_cast<int>(negative ? -value : value);
    return at;
}

// Takes plain decimals such as "2", "-.5" and "5.". An exponent as in "1e3" fails on the e.
const char *briefing_ReadFloat(BriefingParser *parser, const char *at, float *out) {
    at = briefing_SkipSpace(at);
    const char *start = at;
    if (*at == '-') at++;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*at))) {
        at++;
        digits++;
    }
    if (*at == '.') {
        at++;
        while (isdigit(static_cast<unsigned char>(*at))) {
            at++;
            digits++;
        }
    }
    // Digits on either side of the point count, so a lone "-" or "." is refused. Unlike
    // briefing_ReadInt, an empty place gives null here.
    if (digits == 0) {
        briefing_Error(parser, "Expecting digit", at);
        return nullptr;
    }
    if (!Ends(*at)) {
        briefing_Error(parser, "Invalid character in floating-point number", at);
        return nullptr;
    }
    *out = strtof(std::string(start, at).c_str(), nullptr);
    return at;
}

// Blanks before the comma are skipped here, and those after it by the next reader.
const char *briefing_ExpectComma(BriefingParser *parser, const char *at) {
    at = briefing_SkipSpace(at);
    if (*at != ',') {
        briefing_Error(parser, "Comma expected", at);
        return nullptr;
    }
    return at + 1;
}

// Returns a heap text that the caller frees with delete[]. An empty line gives an empty text; null
// means that the file ended before a single character was read. A last line without an end mark is
// still returned.
char *briefing_ReadLine(CFILE *file) {
    std::string line;
    bool text = file->flags & CF_TEXT;
    int c = cfile_GetChar(file);
    if (c < 0) return nullptr;
    for (; c >= 0; c = cfile_GetChar(file)) {
        // Lines end at a newline in text files and at a zero byte in others; a byte of 255 ends
        // the line in both.
        if ((text && c == '\n') || (!text && c == 0) || c == 255) break;
        line += static_cast<char>(c);
    }
    char *out = new char[line.size() + 1];
    memcpy(out, line.c_str(), line.size() + 1);
    return out;
}

void briefing_ClearCallbacks(BriefingCallbacks *callbacks) {
    *callbacks = BriefingCallbacks{};
}

void briefing_CopyCallbacks(BriefingParser *parser, const BriefingCallbacks *callbacks) {
    parser->callbacks = *callbacks;
}

// Returns -1 when the file cannot be opened and 0 otherwise, even after a faulty line; error,
// message and line in the parser tell about that. The callbacks must be set beforehand, since they
// are left as they are here.
int briefing_Parse(BriefingParser *parser, const char *file) {
    CFILE *in = cfile_OpenFile(file, "rt");
    if (!in) return -1;
    parser->line = 0;
    parser->error = false;
    parser->message = nullptr;
    Parse ps;
    ps.p = parser;
    bool aborted = false;
    while (!parser->error && !ps.stop) {
        if (aborted) break;
        // Progress runs before the read, so the line read after a request to abort is still
        // handled, and the loop ends ahead of the next one.
        if (parser->callbacks.progress && parser->callbacks.progress()) aborted = true;
        char *line = briefing_ReadLine(in);
        if (!line) break;
        parser->line++;
        // This test comes first, so a line that starts with $ is a statement even inside a text
        // block.
        if (line[0] == '$') {
            int keyword;
            const char *at = briefing_MatchKeyword(line + 1, &keyword);
            HandleStatement(ps, keyword, at);
        } else if (ps.inText) {
            // The line break counts towards the limit: 5 characters gathered and a line of 3 make
            // 9. The first line has no break before it.
            size_t extra = strlen(line) + (ps.textFirstAppended ? 1 : 0);
            if (ps.text.size() + extra > BRIEFING_TEXT_SIZE) {
                briefing_Error(parser, "Text buffer overflow", line);
            } else {
                if (ps.textFirstAppended) ps.text += '\n';
                ps.text += line;
                ps.textFirstAppended = true;
            }
        } else if (line[0] != ';' && line[0] != 0) {
            // Outside a text block, empty lines and lines that start with a semicolon are passed
            // over. Inside one they belong to the body.
            briefing_Error(parser, "Unexpected text on line", line);
        }
        delete[] line;
    }
    // Reported when the file simply ran out. After an earlier error it would replace the message
    // that names the cause, and an abort leaves a block open without a mistake in the script.
    if (ps.inText && !parser->error && !ps.stop && !aborted)
        briefing_Error(parser, "Missing '$endtext'", nullptr);
    cfile_CloseFile(in);
    return 0;
}
