/*
 * Puts text on the HUD in three ways: a short stack of message lines that age and slide away, one
 * timed text at a time with others waiting behind it, and an input line for chat and marker
 * labels. Formatted messages pass through AddFormatted, which records them for a demo and wraps
 * them to the view before they reach the stack and the HUD log. hud_UpdateMessages draws the stack
 * and advances the timed text by the frame's duration. Keys go through hud_MessageInputKey into
 * HudTypedMessage, which hud_SendTypedMessage addresses and sends. Two logs keep past lines, and
 * their windows build a wrapped copy when opened.
 */
#include "view/hudmessage.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/localization.h"
#include "core/trace.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/simcalls.h"
#include "mission/mission.h"
#include "net/dedicated.h"
#include "net/gamedll.h"
#include "objects/marker.h"
#include "objects/player.h"
#include "view/hud.h"

// Entries 0 to count - 1 are in use, oldest first, and text, kind and color share the index. The
// single oldest_time belongs to entry 0, so lines expire one after another rather than each on its
// own clock.
HudMessageLines HudMessages;
char HudLastMessage[HUD_MESSAGE_FORMAT] = "";
// 0 is no input, 1 a message to everyone or to an addressed player, 2 a team message. Marker input
// also uses 1, so test HudMarkerInput first.
int HudInputMode = 0;
bool HudMarkerInput = false;

HudMessageLog GameMessageLog, HudMessageLogLines;
HudMessageWindow GameMessageWindow, HudLogWindow;

namespace {

constexpr uint32_t GREEN = 0x00FF00;
constexpr int KEY_BACKSP = KEY_BACKSPACE;
// A key is refused once the length exceeds this, so a marker label can reach 38 characters.
constexpr int MARKER_LIMIT = 37;
// HudTypedMessage has 80 bytes, so the 79th character fills it beside the terminator. That is the
// moment the message is split and sent.
constexpr int SPLIT_AT = 79;
constexpr float TYPE_STEP = 0.03f;
// Compared for exact equality: TimedStep leaves a text with this time alone, so it stays until
// hud_NextTextItem or a reset removes it.
constexpr float TIME_UNTIL_REPLACED = 10000.0f;

// The message lines, the input line, the timed text and the typing cursor.
HudRect Rects[4][3];
enum { RECT_LINES, RECT_INPUT, RECT_TIMED, RECT_CURSOR };

// The text on screen now. Slot and cursor are HUD item slots, or HUD_SLOT_FREE for none. In flags,
// bit 0 fades the text out at its end and bit 1 types it out character by character.
struct TimedText {
    int slot = HUD_SLOT_FREE;
    float time = 0;
    int flags = 0;
    int cursor = HUD_SLOT_FREE;
    int typed = 0;
    float countdown = 0;
    int sound = 0;
    char full[HUD_MESSAGE_FORMAT] = {};
};
TimedText Timed;

// The arguments of a hud_ShowTextItem call that came while another text was showing, with the text
// already formatted.
struct QueuedText {
    char text[HUD_MESSAGE_FORMAT];
    int color, x, y;
    float time;
    int flags, sound;
};
// First in, first out: entry 0 is shown next, and later ones move down a place.
QueuedText Waiting[HUD_TEXT_QUEUE];
int WaitingCount = 0;

// -1 not looked up yet.
int PlayerMessagesOption = -1;

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

// Measures in the HUD font even while another font is current, so wrapping and centring do not
// depend on what was drawn last.
int TextWidth(const char *text) {
    if (grtext_CurrentFont() != HUD_FONT && HUD_FONT_METRICS.height > 0)
        return grtext_TextWidthFor(&HUD_FONT_METRICS, text);
    return grtext_TextWidth(text);
}

int FontHeight() {
    if (HUD_FONT >= 0) return grfont_LineHeight(HUD_FONT);
    return HUD_FONT_METRICS.height;
}

// Cuts a line to what it may hold; a colour code the cut would split goes with everything after it.
void CutLine(char *text) {
    size_t n = std::strlen(text);
    if (n <= HUD_MESSAGE_LENGTH - 1) return;
    text[HUD_MESSAGE_LENGTH - 1] = 0;
    // A colour code is the byte 1 and three bytes after it. The last kept byte is at
    // HUD_MESSAGE_LENGTH - 2, so a code starting at one of these three positions has lost part of
    // its tail, while one starting a byte earlier still fits.
    for (int i = HUD_MESSAGE_LENGTH - 4; i < HUD_MESSAGE_LENGTH - 1; i++)
        if (text[i] == 1) {
            text[i] = 0;
            break;
        }
}

// Drops entry 0 and moves the rest down; with no lines it does nothing. The caller must reset
// scroll and oldest_time, which still describe the dropped line.
void ShiftLines() {
    for (int i = 1; i < HudMessages.count; i++) {
        std::memcpy(HudMessages.text[i - 1], HudMessages.text[i], HUD_MESSAGE_LENGTH);
        HudMessages.kind[i - 1] = HudMessages.kind[i];
        HudMessages.color[i - 1] = HudMessages.color[i];
    }
    if (HudMessages.count > 0) HudMessages.count--;
}

// Room for the new line: the oldest goes when all three are used.
void MakeRoom() {
    if (HudMessages.count >= HUD_MESSAGE_LINES) {
        ShiftLines();
        // The slide belonged to the line just dropped; the new oldest line must start unmoved.
        HudMessages.scroll = 0;
        // During a pause the start time is left alone, because hud_ResumeMessageTimer moves it by
        // the length of the pause.
        if (!HudMessages.paused) HudMessages.oldest_time = GameClock;
    } else if (HudMessages.count == 0) {
        if (!HudMessages.paused) HudMessages.oldest_time = GameClock;
    }
}

// Looks at the newest line alone, so a text may come back once another has been added after it.
bool SameAsNewest(const char *text) {
    return HudMessages.count > 0 && std::strcmp(HudMessages.text[HudMessages.count - 1], text) == 0;
}

// The argument is looked up once and remembered. When it is given, player messages are refused in
// multiplayer; outside multiplayer they are shown either way.
bool ShowsPlayerMessages() {
    if (PlayerMessagesOption < 0) PlayerMessagesOption = args_Find("-playermessages") ? 1 : 0;
    return !(Multiplayer() && PlayerMessagesOption);
}

// The demo gets the text whole, before wrapping splits it. A dedicated server has no view to wrap
// to and takes it as one line.
bool AddFormatted(const char *text, int color, uint32_t demoColor) {
    if (DemoState == DEMO_RECORDING) SimDemo.putHudText(text, demoColor, 0);
    if (DedicatedServer) return hud_AddMessageLine(text, color);
    return hud_AddWrappedMessage(text, color);
}

// The last whole colour code of a line, or none.
void LastColorCode(const char *line, char code[5]) {
    code[0] = 0;
    size_t n = std::strlen(line);
    // The bound accepts a code only when all four of its bytes are there.
    for (size_t i = 0; i + 3 < n; i++)
        if (line[i] == 1) {
            std::memcpy(code, line + i, 4);
            code[4] = 0;
            // Steps over the colour bytes, since one of them may itself be 1 and would look like
            // the start of another code.
            i += 3;
        }
}

void ShowTextNow(uint32_t color, int x, int y, float time, int flags, int sound, const char *text) {
    if (DemoState == DEMO_RECORDING) SimDemo.putTimedHudText(text, color, x, y, time, flags, sound);
    // Stands in for a screen size that is not set yet, which would otherwise divide by zero below.
    int sw = ScreenWidth > 0 ? ScreenWidth : 640, sh = ScreenHeight > 0 ? ScreenHeight : 480;
    // -1 centres the text in the 3D view, not in the whole screen.
    if (x == -1) x = ViewX + (ViewWidth - TextWidth(text)) / 2;
    if (y == -1) y = ViewY + (ViewHeight - FontHeight()) / 2;
    HudItem d;
    hud_ClearItem(&d);
    d.type = HUD_ITEM_TEXT;
    d.text = const_cast<char *>(text);
    d.color = color;
    d.textcolor = color;
    d.alpha = 192;
    // Items are placed on a 640 by 480 grid, so screen pixels are scaled down: x 400 on a screen
    // 1280 wide becomes 200.
    d.x = static_cast<int16_t>(x * 640 / sw);
    d.y = static_cast<int16_t>(y * 480 / sh);
    d.tx = d.x;
    d.ty = d.y;
    d.stat = STAT_MESSAGES;
    d.flags = HUDF_PERSISTENT | HUDF_SCREEN;
    int slot = hud_AddItem(&d);
    // With no free slot the text is dropped and Timed stays as it was, free for the next one.
    if (slot < 0) return;
    Timed.slot = slot;
    Timed.time = time;
    Timed.flags = flags;
    Timed.cursor = HUD_SLOT_FREE;
    Timed.sound = 0;
    std::snprintf(Timed.full, sizeof Timed.full, "%s", text);
    // Typing uses a second item of one character, drawn brighter, that stands where the next
    // character will go. An empty text has no first character and is not typed.
    if ((flags & 2) && text[0]) {
        char first[2] = {text[0], 0};
        d.text = first;
        d.alpha = 255;
        d.saturation = 2;
        int cursor = hud_AddItem(&d);
        // If there is no slot for the cursor, the text just appears whole.
        if (cursor >= 0) {
            Timed.cursor = cursor;
            // The item's own copy was made from the full text, so emptying it here leaves room for
            // TypeStep to write the characters back in place.
            hud_GetItem(slot)->text[0] = 0;
            Timed.typed = 0;
            Timed.countdown = TYPE_STEP;
            if (sound >= 0) Timed.sound = GameSound.Start2d(sound, 0.5f, 0);
        }
    }
}

void StopTypingSound() {
    if (Timed.sound > 0) GameSound.CutSound(Timed.sound);
    Timed.sound = 0;
}

// Safe to call when nothing is being typed: both the cursor and the sound are checked first.
void EndTyping() {
    if (Timed.cursor != HUD_SLOT_FREE) {
        HudItem *c = hud_GetItem(Timed.cursor);
        // The item is about to go, so its newest rectangle is kept here for hud_ClearMessageRects
        // to clear.
        Rects[RECT_CURSOR][2] = c->rects[2];
        hud_FreeItem(Timed.cursor);
    }
    Timed.cursor = HUD_SLOT_FREE;
    StopTypingSound();
}

// Needs a live text and cursor with at least one character still to type, which ShowTextNow
// ensures by typing only texts that are not empty.
void TypeStep() {
    HudItem *item = hud_GetItem(Timed.slot);
    HudItem *cursor = hud_GetItem(Timed.cursor);
    Timed.countdown -= FrameDuration;
    // A long frame types several characters. With 0.03 left and a frame of 0.1 the countdown goes
    // to -0.07, -0.04, -0.01 and then 0.02, so three are typed.
    while (Timed.countdown < 0) {
        int n = Timed.typed;
        item->text[n] = Timed.full[n];
        Timed.typed = n + 1;
        item->text[n + 1] = 0;
        char next = Timed.full[n + 1];
        // EndTyping frees the cursor item, so the pointer to it must not be used after this.
        if (!next) {
            EndTyping();
            return;
        }
        cursor->text[0] = next;
        cursor->x = static_cast<int16_t>(item->x + hud_TextWidth(item->text));
        Timed.countdown += TYPE_STEP;
    }
}

void TimedStep() {
    // A pause stops the countdown, the fade and the typing together.
    if (HudMessages.paused || Timed.slot == HUD_SLOT_FREE || Timed.time == TIME_UNTIL_REPLACED) return;
    HudItem *item = hud_GetItem(Timed.slot);
    Timed.time -= FrameDuration;
    // Over the last half second alpha falls from 192, the value the item starts with, to 0: at
    // 0.25 seconds left it is 96. The clamp catches a time already below zero.
    if ((Timed.flags & 1) && Timed.time < 0.5f) {
        int a = static_cast<int>(Timed.time * 384.0f);
        item->alpha = static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
    }
    // Converts the item's grid position back to screen pixels for the rectangle, with 10 pixels to
    // spare on the right.
    if (HudFullScreen) {
        int left = item->x * ScreenWidth / 640, top = item->y * ScreenHeight / 480;
        hud_SetRect(item->rects, left, top, left + TextWidth(item->text) + 10, top + FontHeight());
    }
    if (Timed.cursor != HUD_SLOT_FREE) TypeStep();
    // Comes last because it frees the item and may put the next waiting text into Timed; the
    // pointer above is stale afterwards.
    if (Timed.time <= 0) hud_NextTextItem();
}

// Leaves the input without sending. Controls suspended by StartInput are resumed here or in
// hud_SendTypedMessage.
void Cancel() {
    HudInputMode = 0;
    HudMessageTyping = false;
    if (Multiplayer()) SimNet.sendTypingState(false);
    HudMarkerInput = false;
    HudTypedMessage[0] = 0;
    controls_Resume();
}

// Discards any text typed so far, so a caller that wants to keep some must put it back afterwards.
void StartInput(int mode) {
    HudInputMode = mode;
    HudMessageTyping = true;
    HudTypedMessage[0] = 0;
    controls_Suspend();
}

bool AllDigits(const char *s) {
    // An empty address is not a number; without this check it would count as one.
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Teams 0 to 3 become -2 to -5, leaving 0 and up for player slots and -1 for no particular
// recipient. Any other team gives -1.
int TeamTarget(int team) {
    return team >= 0 && team <= 3 ? -2 - team : -1;
}

// Printable ASCII only, which also keeps the byte 1 of a colour code out of typed text.
bool Typable(int c) {
    return c >= 32 && c < 127;
}

void DrawInputLine() {
    char line[160];
    // Tested before the mode, because marker input runs in mode 1 like an ordinary message.
    if (HudMarkerInput)
        loc_Format(line, sizeof line, 556, static_cast<const char *>(HudTypedMessage));
    else if (HudInputMode == 2)
        loc_Format(line, sizeof line, 555, static_cast<const char *>(HudTypedMessage));
    else
        loc_Format(line, sizeof line, 118, static_cast<const char *>(HudTypedMessage));
    int wx, wy, ww, wh;
    hud_Window(&wx, &wy, &ww, &wh);
    int w = grtext_TextWidth(line);
    int x = (ViewWidth - w) / 2;
    // 40 HUD units above the bottom of the full screen, or three fifths of the way down a smaller
    // view.
    int y = HudFullScreen ? ScreenHeight - static_cast<int>(40 * HudScaleY) : ViewHeight * 3 / 5;
    grtext_QueueColor(static_cast<int>(GREEN));
    grtext_QueueAlpha(192);
    grtext_QueueStyle(0);
    grtext_QueueString(x, y, line);
    if (HudFullScreen) hud_SetRect(Rects[RECT_INPUT], x, y, x + w, y + FontHeight());
}

} // namespace

// Takes an index from the RECT_ values; one outside 0 to 3 gives null.
HudRect *hud_MessageRects(int which) {
    return which >= 0 && which < 4 ? Rects[which] : nullptr;
}

// Messages -----------------------------------------------------------------------------------------------

bool hud_AddMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    text_VFormatBounded(HudLastMessage, sizeof HudLastMessage, format, args);
    va_end(args);
    trace_Record("hud_AddMessage");
    // -1 asks for the default green; the demo is given 0 in its place.
    return AddFormatted(HudLastMessage, -1, 0);
}

bool hud_AddColoredMessage(uint32_t color, const char *format, ...) {
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    return AddFormatted(text, static_cast<int>(color), color);
}

bool hud_AddPlayerMessage(const char *format, ...) {
    if (!ShowsPlayerMessages()) return false;
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    return AddFormatted(text, -1, 0);
}

bool hud_AddPlayerColoredMessage(uint32_t color, const char *format, ...) {
    if (!ShowsPlayerMessages()) return false;
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    return AddFormatted(text, static_cast<int>(color), color);
}

bool hud_AddGameMessage(const char *format, ...) {
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    // Recorded before the cut and the repeat check, so the demo holds the text as it was
    // formatted. The last argument is 1 here and 0 for the other messages.
    if (DemoState == DEMO_RECORDING) SimDemo.putHudText(text, 0, 1);
    // Stored lines are already cut, so the new text must be cut before the two are compared.
    CutLine(text);
    if (SameAsNewest(text)) return false;
    MakeRoom();
    int i = HudMessages.count++;
    std::snprintf(HudMessages.text[i], HUD_MESSAGE_LENGTH, "%s", text);
    // Kind 1 blinks in red. hud_DrawMessages works out its colour, so the stored one is not used.
    HudMessages.kind[i] = 1;
    HudMessages.color[i] = 0;
    return true;
}

bool hud_AddMessageLine(const char *text, int color) {
    if (SameAsNewest(text)) return false;
    // The server prints the line and returns before the log and the stack are touched.
    if (DedicatedServer) {
        dedicated_PrintF("*%s\n", text);
        return true;
    }
    // The log gets the line before it is cut to the length the stack can hold.
    hud_LogHudMessage(text);
    uint32_t c = color == -1 ? GREEN : static_cast<uint32_t>(color);
    MakeRoom();
    char line[HUD_MESSAGE_FORMAT];
    std::snprintf(line, sizeof line, "%s", text);
    CutLine(line);
    int i = HudMessages.count++;
    std::snprintf(HudMessages.text[i], HUD_MESSAGE_LENGTH, "%s", line);
    HudMessages.kind[i] = 0;
    HudMessages.color[i] = c;
    return true;
}

// Breaks the text at blanks into lines for hud_AddMessageLine and returns true if at least one was
// accepted. Null, empty or all-blank text has no words and returns false. A word wider than the
// limit is not broken but gets a line of its own.
bool hud_AddWrappedMessage(const char *text, int color) {
    char copy[HUD_MESSAGE_FORMAT + 1];
    std::snprintf(copy, sizeof copy, "%s", text ? text : "");
    // The words: runs of characters between blanks; a colour code's bytes stay with their word.
    const char *words[HUD_MESSAGE_FORMAT];
    int lengths[HUD_MESSAGE_FORMAT];
    int count = 0;
    for (size_t i = 0; copy[i];) {
        if (copy[i] == ' ') {
            i++;
            continue;
        }
        size_t start = i;
        while (copy[i] && copy[i] != ' ') {
            if (copy[i] == 1) {
                // A colour byte can have the value of a blank, so the three after the 1 are
                // stepped over unread. The check for the terminator stops a code cut short at the
                // end of the text.
                for (int k = 0; k < 3 && copy[i + 1]; k++)
                    i++;
            }
            i++;
        }
        words[count] = copy + start;
        lengths[count] = static_cast<int>(i - start);
        count++;
    }
    // Lines may take 70 percent of the view: 448 pixels of a view 640 wide.
    float limit = 0.7f * static_cast<float>(ViewWidth);
    char work[HUD_MESSAGE_FORMAT + 1] = "";
    size_t used = 0;
    bool added = false;
    auto append = [&](const char *s, size_t n) {
        // Text beyond the buffer is cut off; work has one byte more than this for the terminator.
        if (used + n > HUD_MESSAGE_FORMAT) n = HUD_MESSAGE_FORMAT - used;
        std::memcpy(work + used, s, n);
        used += n;
        work[used] = 0;
    };
    // Measuring the growing line again for every word made long messages quadratic. A line of plain
    // characters is the sum of its characters (spacing and kerning with the neighbour included), so the
    // line with a word and blank added is the old line, less its last blank alone, plus that blank
    // measured before the new part. Anything that could break the sum (codes, tabs, a width of 0 or less)
    // is measured whole.
    const int blank = TextWidth(" ");
    int workWidth = 0;
    bool plain = true;
    char part[HUD_MESSAGE_FORMAT + 3];
    for (int w = 0; w < count; w++) {
        size_t before = used;
        append(words[w], static_cast<size_t>(lengths[w]));
        append(" ", 1);
        // The sum needs a measured old line that ends in the blank being counted again. The first
        // word of a line has neither and is measured whole.
        bool sum = plain && workWidth > 0 && blank > 0 && before > 0 && work[before - 1] == ' ';
        for (size_t i = before; i < used && sum; i++)
            sum = static_cast<unsigned char>(work[i]) >= 32;
        int width = 0;
        if (sum) {
            part[0] = ' ';
            std::memcpy(part + 1, work + before, used - before + 1);
            int partWidth = TextWidth(part);
            // With "ab " 30 wide, a blank 5 and " cd " 30, the line "ab cd " is 30 - 5 + 30 = 55.
            width = workWidth - blank + partWidth;
            sum = partWidth > 0 && width > 0;
        }
        if (!sum) {
            width = TextWidth(work);
            // A whole measurement also decides anew whether the line is plain, so one with a
            // colour code keeps being measured whole until it is flushed.
            plain = true;
            for (size_t i = 0; i < used && plain; i++)
                plain = static_cast<unsigned char>(work[i]) >= 32;
        }
        workWidth = width;
        if (w + 1 < count) {
            char next[HUD_MESSAGE_FORMAT + 1];
            std::memcpy(next, words[w + 1], static_cast<size_t>(lengths[w + 1]));
            next[lengths[w + 1]] = 0;
            // Looks one word ahead: with a limit of 448, a line of 400 and a next word of 60 the
            // line is flushed before that word is added. Work therefore holds at least one word
            // here.
            if (static_cast<float>(workWidth + TextWidth(next)) > limit) {
                if (used > 0 && work[used - 1] == ' ') work[--used] = 0;
                added |= hud_AddMessageLine(work, color);
                char code[5];
                LastColorCode(work, code);
                used = 0;
                work[0] = 0;
                // The next line starts with the last colour code of this one, so a colour carries
                // over the break.
                append(code, std::strlen(code));
                // Zero makes the next word measure the whole new line, carried code included.
                workWidth = 0;
            }
        }
    }
    if (used > 0 && work[used - 1] == ' ') work[--used] = 0;
    if (used > 0) added |= hud_AddMessageLine(work, color);
    return added;
}

void hud_ResetMessages() {
    trace_Record("hud_ResetMessages");
    HudMessages.count = 0;
    HudMessages.oldest_time = 0;
    HudMessages.scroll = 0;
    // Must come before the rectangles are reset, since it copies the freed items' rectangles into
    // them. It also lets go of the slots in Timed before hud_FreeTextItems releases text items.
    hud_ClearTextItems();
    HudMessages.paused = false;
    for (auto &r : Rects)
        hud_ResetRects(r);
    hud_FreeTextItems();
}

void hud_PauseMessageTimer() {
    // A second call must not move pause_time, or the first part of the pause would count as
    // display time.
    if (HudMessages.paused) return;
    HudMessages.paused = true;
    HudMessages.pause_time = GameClock;
}

void hud_ResumeMessageTimer() {
    if (!HudMessages.paused) return;
    HudMessages.paused = false;
    // Shifts the start by the length of the pause: a line from 10, paused at 12 and resumed at 20,
    // now starts at 18 and is still 2 seconds old.
    HudMessages.oldest_time += GameClock - HudMessages.pause_time;
}

void hud_DrawMessages() {
    // If the clock has gone back, the oldest line would otherwise stay until it caught up again.
    if (!HudMessages.paused && GameClock < HudMessages.oldest_time) HudMessages.oldest_time = GameClock;
    int lineHeight = FontHeight() + static_cast<int>(3 * HudScaleY);
    // The height divides the fade below, so it must not be zero.
    if (lineHeight <= 0) lineHeight = 1;
    if (HudMessageTyping) DrawInputLine();
    int wx, wy, ww, wh;
    hud_Window(&wx, &wy, &ww, &wh);
    int left = ww, right = 0;
    // Blinking lines are visible for the first half of each second of the game clock.
    bool blinkOn = GameClock - std::floor(GameClock) < 0.5f;
    for (int i = 0; i < HudMessages.count; i++) {
        const char *text = HudMessages.text[i];
        int w = grtext_TextWidth(text);
        int x = (ww - w) / 2, y = i * lineHeight + HudMessages.scroll;
        if (x < left) left = x;
        if (x + w > right) right = x + w;
        // Skipped only after its width is taken into left and right, so the covered rectangle does
        // not change with the blinking.
        if (HudMessages.kind[i] == 1 && !blinkOn) continue;
        uint32_t color = HudMessages.color[i];
        if (HudMessages.kind[i] == 1) {
            int v = 255;
            // The top line darkens as it slides out: with a line height of 15 and a scroll of -5
            // the red is 10 * 255 / 15 = 170.
            if (i == 0 && HudMessages.scroll != 0) v = (HudMessages.scroll + lineHeight) * 255 / lineHeight;
            if (v < 0) v = 0;
            color = static_cast<uint32_t>(v) << 16;
        }
        grtext_QueueColor(static_cast<int>(color));
        grtext_QueueAlpha(192);
        grtext_QueueStyle(0);
        grtext_QueueString(x, y, text);
    }
    if (HudFullScreen && HudMessages.count > 0)
        hud_SetRect(Rects[RECT_LINES], left, 0, right, HudMessages.count * lineHeight);
    if (HudMessages.paused || HudMessages.count == 0) return;
    float elapsed = GameClock - HudMessages.oldest_time;
    if (elapsed > 5.0f) {
        ShiftLines();
        // The next line gets its own full five seconds from now, however long it has already been
        // on screen.
        HudMessages.oldest_time = GameClock;
        HudMessages.scroll = 0;
    } else if (elapsed > 4.5f) {
        // In the last half second the stack slides up by one line height: at 4.75 seconds a height
        // of 16 gives -8. Dropping the line then leaves the others where they already appear.
        HudMessages.scroll = -static_cast<int>((elapsed - 4.5f) * 2.0f * static_cast<float>(lineHeight));
    }
}

// To be called once a frame, because TimedStep takes a whole FrameDuration off the timed text at
// each call.
void hud_UpdateMessages() {
    hud_DrawMessages();
    TimedStep();
}

void hud_ClearMessageRects() {
    for (auto &r : Rects)
        hud_ClearRects(r, 0);
}

// Timed texts --------------------------------------------------------------------------------------------

void hud_ShowTextItem(uint32_t color, int x, int y, float time, int flags, int sound, const char *format,
                      ...) {
    trace_Record("hud_ShowTextItem");
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    if (Timed.slot == HUD_SLOT_FREE) {
        ShowTextNow(color, x, y, time, flags, sound, text);
        return;
    }
    // When the queue is full the new text is dropped and those already waiting keep their places.
    if (WaitingCount >= HUD_TEXT_QUEUE) return;
    QueuedText &q = Waiting[WaitingCount++];
    std::snprintf(q.text, sizeof q.text, "%s", text);
    q.color = static_cast<int>(color);
    q.x = x;
    q.y = y;
    q.time = time;
    q.flags = flags;
    q.sound = sound;
}

// Ends the current text, if there is one, and shows the first waiting one.
void hud_NextTextItem() {
    if (Timed.slot != HUD_SLOT_FREE) {
        Rects[RECT_TIMED][2] = hud_GetItem(Timed.slot)->rects[2];
        hud_FreeItem(Timed.slot);
        Timed.slot = HUD_SLOT_FREE;
    }
    // Must run before ShowTextNow, which overwrites the cursor slot and sound without freeing
    // them.
    EndTyping();
    if (WaitingCount > 0) {
        // A copy, because the shift below overwrites entry 0.
        QueuedText q = Waiting[0];
        for (int i = 1; i < WaitingCount; i++)
            Waiting[i - 1] = Waiting[i];
        WaitingCount--;
        ShowTextNow(static_cast<uint32_t>(q.color), q.x, q.y, q.time, q.flags, q.sound, q.text);
    }
}

void hud_ClearTextItems() {
    trace_Record("hud_ClearTextItems");
    // Emptied first, otherwise hud_NextTextItem would bring up the next waiting text.
    WaitingCount = 0;
    hud_NextTextItem();
}

int hud_TimedTextSlot() {
    return Timed.slot;
}
int hud_TimedCursorSlot() {
    return Timed.cursor;
}
int hud_TimedTextsWaiting() {
    return WaitingCount;
}

// Message input ------------------------------------------------------------------------------------------

void hud_StartMessageInput() {
    trace_Record("hud_StartMessageInput");
    HudMarkerInput = false;
    StartInput(1);
    // Other players are told about typing for this kind of input; team and marker input send no
    // such notice at their start.
    if (Multiplayer()) SimNet.sendTypingState(true);
}

void hud_StartTeamMessageInput() {
    trace_Record("hud_StartTeamMessageInput");
    // Without teams this becomes an ordinary message.
    if (!IsTeamGame) {
        hud_StartMessageInput();
        return;
    }
    HudMarkerInput = false;
    StartInput(2);
}

void hud_StartMarkerMessageInput() {
    trace_Record("hud_StartMarkerMessageInput");
    HudMarkerInput = true;
    StartInput(1);
}

// Returns the key it was given, whether or not it used it, except for 0 when the key filled the
// line and the message was split.
int hud_MessageInputKey(int key) {
    trace_Record("hud_MessageInputKey");
    // Works whether or not the input is open; when it is, the text typed so far is discarded.
    if (key == KEY_F8) {
        hud_StartMessageInput();
        return key;
    }
    if (!HudMessageTyping) return key;
    size_t length = std::strlen(HudTypedMessage);
    if (key == KEY_BACKSP || key == KEY_DELETE) {
        if (length > 0) HudTypedMessage[length - 1] = 0;
        return key;
    }
    if (key == KEY_ENTER) {
        if (HudMarkerInput) {
            marker_Place(HudTypedMessage);
            Cancel();
        } else {
            hud_SendTypedMessage();
        }
        return key;
    }
    if (key == KEY_ESC) {
        Cancel();
        return key;
    }
    int c = ddio_KeyToAscii(static_cast<KeyCode>(key));
    if (!Typable(c)) return key;
    if (HudMarkerInput && length > MARKER_LIMIT) return key;
    if (length + 1 >= sizeof HudTypedMessage) return key;
    HudTypedMessage[length] = static_cast<char>(c);
    HudTypedMessage[length + 1] = 0;
    if (!HudMarkerInput && length + 1 >= SPLIT_AT) {
        char rest[HUD_INPUT_LENGTH];
        // The remainder must be taken before sending, which clears the typed text.
        hud_SplitTypedMessage(rest, sizeof rest);
        // Saved because hud_SendTypedMessage sets the mode to 0, and the remainder has to continue
        // as the same kind of message.
        int mode = HudInputMode;
        hud_SendTypedMessage();
        if (mode == 2)
            hud_StartTeamMessageInput();
        else
            hud_StartMessageInput();
        // Put back after the restart, since StartInput empties the text.
        std::snprintf(HudTypedMessage, sizeof HudTypedMessage, "%s", rest);
        return 0;
    }
    return key;
}

// Returns the message behind the first colon, or the whole text if there is none. The recipient
// becomes a player slot, a team as -2 to -5, or -1 when the address names nobody. "3:hi" gives
// slot 3 and "hi".
const char *hud_FindMessageRecipient(const char *text, int *recipient) {
    *recipient = -1;
    const char *colon = std::strchr(text, ':');
    if (!colon) return text;
    char address[HUD_INPUT_LENGTH];
    size_t n = static_cast<size_t>(colon - text);
    if (n >= sizeof address) n = sizeof address - 1;
    std::memcpy(address, text, n);
    address[n] = 0;
    if (AllDigits(address)) {
        // More digits than a slot number has is no slot.
        if (n <= 2) {
            int slot = std::atoi(address);
            if (slot >= 0 && slot < MAX_PLAYERS) *recipient = slot;
        }
        return colon + 1;
    }
    // A full callsign wins over a beginning, so the search goes on after a prefix match. Of
    // several players matching by prefix the last one is taken.
    int exact = -1, prefix = -1;
    for (int i = 0; i < MAX_PLAYERS; i++) {
        if (!(NetPlayers[i].flags & NPF_CONNECTED) || NetPlayers[i].joinState != JOIN_STATE_PLAYING) continue;
        const char *callsign = Players[i].callsign;
        if (!strcasecmp(callsign, address)) {
            exact = i;
            break;
        }
        // An empty address would match the beginning of any callsign, so it is left out.
        if (n > 0 && !strncasecmp(callsign, address, n)) prefix = i;
    }
    // Players come before the word "team", so a callsign that starts with it takes the message.
    if (exact >= 0)
        *recipient = exact;
    else if (prefix >= 0)
        *recipient = prefix;
    else if (!strcasecmp(address, "team"))
        *recipient = TeamTarget(Players[LocalPlayer].team);
    // The address is dropped even when it matched nobody; the caller then sends its own full text
    // instead, so a colon in ordinary chat loses nothing.
    return colon + 1;
}

// Cuts HudTypedMessage at its last blank, puts the rest into out and returns its length.
// "bob:hello wor" becomes "bob:hello" with "bob:wor" left over. Without a blank the message stays
// whole and nothing is left over.
int hud_SplitTypedMessage(char *out, int size) {
    if (size > 0) out[0] = 0;
    char *blank = std::strrchr(HudTypedMessage, ' ');
    if (!blank) return 0;
    *blank = 0;
    const char *rest = blank + 1;
    if (!*rest || size <= 0) return 0;
    char remainder[HUD_INPUT_LENGTH];
    std::snprintf(remainder, sizeof remainder, "%s", rest);
    // Searched after the cut, so a colon in the last word is not taken for the end of an address.
    const char *colon = std::strchr(HudTypedMessage, ':');
    // The remainder keeps the address, and is cut to what the input holds.
    if (colon) {
        char address[HUD_INPUT_LENGTH];
        size_t n = static_cast<size_t>(colon - HudTypedMessage);
        std::memcpy(address, HudTypedMessage, n);
        address[n] = 0;
        char joined[2 * HUD_INPUT_LENGTH];
        std::snprintf(joined, sizeof joined, "%s:%s", address, remainder);
        joined[SPLIT_AT] = 0;
        std::snprintf(out, static_cast<size_t>(size), "%s", joined);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s", remainder);
    }
    return static_cast<int>(std::strlen(out));
}

// Closes the input in any case once it is open; outside multiplayer the text is simply discarded.
void hud_SendTypedMessage() {
    trace_Record("hud_SendTypedMessage");
    if (!HudMessageTyping) return;
    if (Multiplayer()) {
        const PlayerRecord &me = Players[LocalPlayer];
        // A leading $ makes the text a command for the game module, and it is not sent as chat.
        if (HudTypedMessage[0] == '$') {
            GameModuleEventData.text = HudTypedMessage;
            GameModuleEventData.length = static_cast<int>(std::strlen(HudTypedMessage));
            gamedll_CallEvent(EVT_CLIENT_COMMAND, &GameModuleEventData);
        } else {
            char line[HUD_MESSAGE_FORMAT];
            int target = -1;
            if (HudInputMode == 2) {
                std::snprintf(line, sizeof line, "[%s]: %s", me.callsign, HudTypedMessage);
                target = TeamTarget(me.team);
            } else {
                const char *message = hud_FindMessageRecipient(HudTypedMessage, &target);
                // Team messages show the sender in square brackets and private ones in angle
                // brackets. With no recipient the typed text is used whole, address included.
                if (target <= -2)
                    std::snprintf(line, sizeof line, "[%s]: %s", me.callsign, message);
                else if (target >= 0)
                    std::snprintf(line, sizeof line, "<%s>:%s", me.callsign, message);
                else
                    loc_Format(line, sizeof line, 117, static_cast<const char *>(me.callsign),
                               static_cast<const char *>(HudTypedMessage));
            }
            // A server sends the line out itself, while a client hands it to the server, where 255
            // takes the place of -1 for everyone.
            if (multi_IsServer())
                SimNet.sendHudMessage(0x0080FF, line, target);
            else
                SimNet.sendChatToServer(0, line, target == -1 ? 255 : target);
        }
    }
    HudTypedMessage[0] = 0;
    // Flushed before the controls resume, so keys left from typing do not act on the game.
    ddio_FlushKeys();
    controls_Resume();
    HudInputMode = 0;
    HudMessageTyping = false;
    HudMarkerInput = false;
    if (Multiplayer()) SimNet.sendTypingState(false);
}

// Message logs -------------------------------------------------------------------------------------------

bool HudMessageLog::Add(const char *text, int level, int hours, int minutes, int seconds) {
    // The array is made at the first line, and again at the first line after Clear.
    if (!lines_) lines_ = new char *[static_cast<size_t>(capacity_)]();
    // A full log drops its oldest line to make room.
    if (count_ >= capacity_) {
        delete[] lines_[0];
        for (int i = 1; i < count_; i++)
            lines_[i - 1] = lines_[i];
        count_--;
    }
    char line[2048];
    if (static_cast<uint8_t>(level) != 0)
        std::snprintf(line, sizeof line, "[%d.%d.%d.%d] %s", static_cast<uint8_t>(level),
                      static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes),
                      static_cast<uint8_t>(seconds), text);
    else
        std::snprintf(line, sizeof line, "%s", text);
    size_t n = std::strlen(line);
    char *copy = new char[n + 1];
    std::memcpy(copy, line, n + 1);
    lines_[count_++] = copy;
    return true;
}

void HudMessageLog::Clear() {
    for (int i = 0; i < count_; i++)
        delete[] lines_[i];
    delete[] lines_;
    lines_ = nullptr;
    count_ = 0;
}

// The pointer belongs to the log and is good until that line is dropped or the log is cleared.
const char *HudMessageLog::GetLine(int index) const {
    if (index < 0 || index >= count_ || !lines_) return nullptr;
    return lines_[index];
}

void HudMessageWindow::Build() {
    text_size_ = 2048;
    int wrap = width_ - 8;
    // Joins all log lines into one text; if they do not fit, it starts over with twice the buffer.
    for (;;) {
        text_ = new char[static_cast<size_t>(text_size_)];
        text_[0] = 0;
        size_t used = 0;
        bool fits = true;
        for (int i = 0; i < log_->Count() && fits; i++) {
            const char *line = log_->GetLine(i);
            size_t n = std::strlen(line);
            char *wrapped = new char[n + 1];
            std::memcpy(wrapped, line, n + 1);
            if (n > 0) grtext_WrapText(line, wrapped, wrap, HUD_FONT);
            // Uses the length from before wrapping, so the code depends on grtext_WrapText leaving
            // the length unchanged.
            size_t need = n + (used > 0 ? 1 : 0);
            if (used + need + 1 > static_cast<size_t>(text_size_)) {
                fits = false;
            } else {
                if (used > 0) text_[used++] = '\n';
                std::memcpy(text_ + used, wrapped, n + 1);
                used += n;
            }
            delete[] wrapped;
        }
        if (fits) break;
        delete[] text_;
        text_ = nullptr;
        text_size_ *= 2;
    }
    int fh = FontHeight();
    row_count_ = 0;
    // Counts the rows below the title: with a font height of 12 and a window height of 256 the
    // steps run from 19 by 13 while below 240, which makes 17 rows.
    for (int h = fh + 7; h < height_ - fh - 4; h += fh + 1)
        row_count_++;
    total_ = 0;
    for (const char *p = text_;; p++) {
        if (*p == '\n' || *p == 0) total_++;
        if (*p == 0) break;
    }
    // The loop counts one line even in an empty text.
    if (text_[0] == 0) total_ = 0;
    rows_ = new const char *[static_cast<size_t>(row_count_ > 0 ? row_count_ : 1)]();
    // Opens on the newest lines.
    LinesStart(total_);
    scroll_ = 0;
    built_count_ = log_->Count();
}

// The rows become the row-count lines that end with line `bottom` (counted from 1).
void HudMessageWindow::LinesStart(int bottom) {
    bottom_ = bottom;
    for (int r = 0; r < row_count_; r++)
        rows_[r] = nullptr;
    if (total_ == 0) return;
    // With 30 lines, 17 rows and bottom 30 the first shown is index 13. With fewer lines than rows
    // the spare rows stay null.
    int first = bottom - row_count_ > 0 ? bottom - row_count_ : 0;
    const char *p = text_;
    for (int line = 0, row = 0; line < bottom && row < row_count_; line++) {
        // Rows point into text_ and run to the next newline, so they are valid only as long as
        // that buffer.
        if (line >= first) rows_[row++] = p;
        const char *next = std::strchr(p, '\n');
        if (!next) break;
        p = next + 1;
    }
}

bool HudMessageWindow::Open(const char *title, int x, int y, int width, int height) {
    std::snprintf(title_, sizeof title_, "%s", title ? title : "");
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (!log_) return false;
    // Frees the old text and rows before Build allocates new ones, and resumes the controls so
    // that suspending them below stays paired.
    if (open_) Close();
    Build();
    controls_Suspend();
    open_ = true;
    return true;
}

// May be called on a closed window; the controls are resumed only if it was open.
void HudMessageWindow::Close() {
    delete[] rows_;
    rows_ = nullptr;
    delete[] text_;
    text_ = nullptr;
    row_count_ = 0;
    if (open_) {
        open_ = false;
        controls_Resume();
    }
}

void HudMessageWindow::Draw() {
    if (!open_) return;
    if (log_->Count() != built_count_) {
        char title[32];
        // Open writes into title_, so it must be given a copy and not title_ itself.
        std::memcpy(title, title_, sizeof title);
        Open(title, x_, y_, width_, height_);
    }
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(192);
    renderer_EnableDepthTest(false);
    renderer_FillRectangle(0, x_, y_, x_ + width_, y_ + height_);
    int fh = FontHeight();
    int l, t, r, b, tab;
    grtext_GetClipWindow(&l, &t, &r, &b, &tab);
    grtext_SetClipWindow(x_ + 4, y_ + 3, x_ + width_ - 4, y_ + height_ - 4, tab);
    grtext_ClearQueue();
    grtext_QueueFont(HUD_FONT);
    grtext_QueueColor(static_cast<int>(GREEN));
    grtext_QueueString(x_ + 8, y_ + 3, title_);
    int ry = y_ + fh + 7;
    for (int i = 0; i < row_count_; i++) {
        if (!rows_[i]) continue;
        const char *end = std::strchr(rows_[i], '\n');
        size_t n = end ? static_cast<size_t>(end - rows_[i]) : std::strlen(rows_[i]);
        char row[512];
        if (n >= sizeof row) n = sizeof row - 1;
        std::memcpy(row, rows_[i], n);
        row[n] = 0;
        grtext_QueueString(x_ + 4, ry + i * (fh + 1), row);
    }
    // The queued text has to be drawn while the window's clipping is still set; the former clip
    // window is put back at the end.
    grtext_DrawAll();
    renderer_SetSolidColor(GREEN);
    renderer_DrawLine2D(x_ + 4, y_ + fh + 5, x_ + width_ - 4, y_ + fh + 5);
    grtext_SetClipWindow(l, t, r, b, tab);
}

void HudMessageWindow::ScrollStep() {
    if (!open_) return;
    float d = ddio_KeyHeldTime(KEY_DOWN) - ddio_KeyHeldTime(KEY_UP);
    // With neither key held, or both equally, the collected time is discarded, so a new press
    // starts from zero.
    if (d == 0)
        scroll_ = 0;
    else
        scroll_ += d;
    if (scroll_ > 0.1f) {
        scroll_ = 0;
        if (bottom_ < total_) LinesStart(bottom_ + 1);
    } else if (scroll_ < -0.1f) {
        scroll_ = 0;
        // Stops when the first line of the text is in the top row.
        if (bottom_ > row_count_) LinesStart(bottom_ - 1);
    }
}

void hud_LogHudMessage(const char *text) {
    HudMessageLogLines.Add(text);
}

void hud_LogGameMessage(const char *text) {
    int whole = static_cast<int>(GameClock);
    // The clock is split into hours, minutes and seconds: 3725 gives 1, 2 and 5.
    GameMessageLog.Add(text, Current_mission.cur_level, whole / 3600, (whole / 60) % 60, whole % 60);
}

void hud_ClearMessageLogs() {
    trace_Record("hud_ClearMessageLogs");
    GameMessageLog.Clear();
    HudMessageLogLines.Clear();
    // Binding belongs here too, because a window without a log refuses to open.
    GameMessageWindow.Bind(&GameMessageLog);
    HudLogWindow.Bind(&HudMessageLogLines);
}

void hud_ToggleMessageLogWindow() {
    trace_Record("hud_ToggleMessageLogWindow");
    if (HudLogWindow.IsOpen()) {
        HudLogWindow.Close();
        return;
    }
    // Closing the other window keeps these toggles from showing both at once.
    GameMessageWindow.Close();
    HudLogWindow.Open(loc_StringById(779), (ScreenWidth - 416) / 2, (ScreenHeight - 256) / 2, 416, 256);
}

void hud_ToggleGameMessageWindow() {
    trace_Record("hud_ToggleGameMessageWindow");
    if (GameMessageWindow.IsOpen()) {
        GameMessageWindow.Close();
        return;
    }
    HudLogWindow.Close();
    GameMessageWindow.Open(loc_StringById(557), (ScreenWidth - 416) / 2, (ScreenHeight - 256) / 2, 416, 256);
}

void hud_CloseGameLogWindow() {
    GameMessageWindow.Close();
}
void hud_CloseHudLogWindow() {
    HudLogWindow.Close();
}

void hud_SaveMessageLog(CFILE *file) {
    int n = GameMessageLog.Count();
    cfile_WriteInt16(file, static_cast<int16_t>(n));
    for (int i = 0; i < n; i++)
        cfile_WriteLine(file, GameMessageLog.GetLine(i));
}

bool hud_LoadMessageLog(CFILE *file) {
    // The old log goes first, so a failed load leaves just the lines read up to that point.
    GameMessageLog.Clear();
    int16_t n = cfile_ReadInt16(file);
    if (n < 0) return false;
    char line[512];
    for (int i = 0; i < n; i++) {
        // Fewer lines than counted: the file layer reads nothing more at the end, without an error.
        if (cfile_AtEnd(file)) return false;
        cfile_ReadLine(line, sizeof line, file);
        // Saved lines already contain their level and time prefix, so none is passed here.
        GameMessageLog.Add(line);
    }
    return true;
}
