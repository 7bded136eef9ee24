/*
 * Turns a text file into a linked list of coloured lines and scrolls that list up the screen.
 * credits_Run loads the picture, starts the music and calls credits_ReadFile, which builds
 * CreditsList through credits_ParseLine and Append; each frame then hands credits_DrawLines the
 * top visible entry and a pixel offset below one line height. The two colour variables are parser
 * state: a colour line changes the lines after it, not those already read. The list lives in
 * globals, so reading a file first frees the previous list.
 */
#include "frontend/credits.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/trace.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"

// An entry of kind CREDIT_END marks the end, so this starting value is an empty list and code that
// walks it stops at once.
CreditEntry CreditsList = {0, CREDIT_END, nullptr, nullptr};
uint32_t CreditsNormalColor = 0x0080FF, CreditsHighlightColor = 0xFFFFFF;

namespace {

constexpr uint32_t DefaultNormal = 0x0080FF, DefaultHighlight = 0xFFFFFF;
constexpr int ScreenLines = 480;

// Reads up to count whole numbers separated by blanks; how many were read. A value outside an int is held
// at its end, so a line of huge numbers is still a line of numbers.
int ReadNumbers(const char *text, long *values, int count) {
    int n = 0;
    while (n < count) {
        while (*text == ' ' || *text == '\t')
            text++;
        char *end = nullptr;
        errno = 0;
        long v = std::strtol(text, &end, 10);
        // strtol leaves end at the start when it finds no digits, which covers both the end of the
        // line and a word.
        if (end == text) break;
        values[n++] = v;
        text = end;
    }
    return n;
}

// A colour line: three numbers, each held to 0..255; fewer leave the colour as it was.
void ReadColor(const char *text, uint32_t *color) {
    // The first number lands in the highest byte: "255 128 0" builds 0xFF, then 0xFF80, then
    // 0xFF8000.
    long v[3];
    if (ReadNumbers(text, v, 3) < 3) return;
    uint32_t c = 0;
    for (long part : v)
        c = (c << 8) | static_cast<uint32_t>(part < 0 ? 0 : part > 255 ? 255 : part);
    *color = c;
}

char *CopyText(const char *text) {
    size_t n = std::strlen(text);
    // The copy belongs to the entry and is released by credits_FreeList. When memory runs out the
    // text is null, which credits_DrawLines draws as an empty string.
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Appends an entry after the tail (the static first entry when the list is empty); the new tail.
CreditEntry *Append(CreditEntry **tail, bool *first, const CreditEntry &entry) {
    // The static entry is overwritten in place and never allocated, which is why credits_FreeList
    // frees its text but not the entry itself.
    if (*first) {
        CreditsList = entry;
        CreditsList.next = nullptr;
        *first = false;
        *tail = &CreditsList;
        return *tail;
    }
    auto *e = static_cast<CreditEntry *>(std::malloc(sizeof(CreditEntry)));
    if (!e) return *tail;
    *e = entry;
    e->next = nullptr;
    (*tail)->next = e;
    *tail = e;
    return e;
}

bool StartsWithEnd(const char *line) {
    // Upper and lower case both match, and whatever follows the three letters is ignored. The
    // tests stop at the first mismatch, so a shorter line is not read past its terminator.
    return std::toupper(static_cast<unsigned char>(line[0])) == 'E' &&
           std::toupper(static_cast<unsigned char>(line[1])) == 'N' &&
           std::toupper(static_cast<unsigned char>(line[2])) == 'D';
}

} // namespace

void credits_FreeList() {
    std::free(CreditsList.text);
    for (CreditEntry *e = CreditsList.next; e;) {
        // The link has to be read before the entry that holds it is freed.
        CreditEntry *next = e->next;
        std::free(e->text);
        std::free(e);
        e = next;
    }
    // Going back to the empty list leaves no stale pointers, so a second call finds nothing to
    // free.
    CreditsList = {0, CREDIT_END, nullptr, nullptr};
}

bool credits_ParseLine(const char *line, CreditEntry *entry) {
    *entry = {CreditsNormalColor, CREDIT_NORMAL, nullptr, nullptr};
    switch (line[0]) {
    case 0:
        entry->kind = CREDIT_BLANK;
        return true;
    case '!':
        entry->kind = CREDIT_HIGHLIGHT;
        entry->color = CreditsHighlightColor;
        entry->text = CopyText(line + 1);
        return true;
    case '$':
        // The new colour goes to the global, so it holds until the next "$" line or the next
        // credits_ReadFile.
        ReadColor(line + 1, &CreditsNormalColor);
        return false;
    case '^':
        ReadColor(line + 1, &CreditsHighlightColor);
        return false;
    case '*': // timing values of another screen; nothing here
    case ';':
        return false;
    default:
        entry->text = CopyText(line);
        return true;
    }
}

bool credits_ReadFile(const char *name) {
    credits_FreeList();
    // Colour lines of a file read earlier would otherwise still tint this one.
    CreditsNormalColor = DefaultNormal;
    CreditsHighlightColor = DefaultHighlight;
    CFILE *file = cfile_OpenFile(name, "rt");
    if (!file) return false;
    CreditEntry *tail = nullptr;
    bool first = true;
    for (int i = 0; i < CREDITS_LEAD_IN; i++)
        Append(&tail, &first, {0, CREDIT_BLANK, nullptr, nullptr});
    char line[CREDITS_LINE_LENGTH + 1];
    while (!cfile_AtEnd(file)) {
        cfile_ReadLine(line, sizeof line, file);
        if (StartsWithEnd(line)) break;
        CreditEntry entry;
        if (credits_ParseLine(line, &entry)) Append(&tail, &first, entry);
    }
    cfile_CloseFile(file);
    Append(&tail, &first, {0, CREDIT_END, nullptr, nullptr});
    return true;
}

void credits_DrawLines(const CreditEntry *top, float scroll) {
    grtext_ClearQueue();
    grtext_QueueFont(BBRIEFING_FONT);
    grtext_QueueScale(1.0f);
    int h = grfont_LineHeight(BBRIEFING_FONT);
    if (h <= 0) h = 1;
    // The top line starts up to one line height above the screen, by the part already scrolled
    // away.
    int y = -static_cast<int>(scroll);
    int walked = 0;
    // One line more than the screen holds is walked, because the cut-off top line leaves room for
    // another at the bottom.
    for (const CreditEntry *e = top; e && e->kind != CREDIT_END && walked < ScreenLines + h; e = e->next) {
        if (e->kind != CREDIT_BLANK) {
            // Lines fade in proportion to how much of them is off the screen. With a height of 20,
            // y = -5 gives 0.75 * 255, drawn as 191, and y = 470 gives 0.5 * 255, drawn as 127.
            float alpha = 255.0f;
            if (y < 0)
                alpha = (1.0f - static_cast<float>(-y) / h) * 255.0f;
            else if (y + h > ScreenLines)
                alpha = (1.0f - static_cast<float>(y + h - ScreenLines) / h) * 255.0f;
            grtext_QueueColor(static_cast<int>(e->color));
            grtext_QueueAlpha(static_cast<int>(alpha < 0 ? 0 : alpha));
            grtext_FormatCentered(0, y, "%s", e->text ? e->text : "");
        }
        y += h;
        walked += h;
    }
    grtext_DrawAll();
}

bool credits_KeyPressed() {
    return ddio_NextQueuedKey() != 0;
}

void credits_Run() {
    trace_Record("credits_Run");
    BitmapHandle picture = bitmap_LoadFile("CreditsBackground.tga", false, 0);
    if (picture <= 0) return;
    ChunkedBitmap chunks{};
    if (!bitmap_MakeChunked(picture, &chunks)) err_Fatal("Failed to slice up credits screen!");
    bitmap_Release(picture);

    music_BeginTheme("credits.kmf");
    music_RequestRegion(0, false);

    if (credits_ReadFile("GameCredits.txt")) {
        int total = 0;
        for (const CreditEntry *e = &CreditsList; e && e->kind != CREDIT_END; e = e->next)
            total++;
        int h = grfont_LineHeight(BBRIEFING_FONT);
        // The same fallback as in credits_DrawLines, so scrolling and drawing agree on the height;
        // a zero would also keep the loop below from ending.
        if (h <= 0) h = 1;
        float scroll = 0;
        // The clock starts after the file is read, so loading time does not become a jump in the
        // first step.
        float t = timer_Seconds();
        const CreditEntry *top = &CreditsList;
        int gone = 0;
        while (gone < total) {
            Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, true, true);
            renderer_DrawChunked(&chunks, 0, 0, 255);
            credits_DrawLines(top, scroll);
            Game.endFrame();
            renderer_Flip();

            float now = timer_Seconds();
            scroll += (now - t) * CREDITS_PIXELS_PER_SECOND;
            bool ended = false;
            // A slow frame may pass several lines: with a height of 20, a scroll of 45 drops two
            // entries and keeps 5 pixels.
            while (scroll >= h) {
                top = top->next;
                scroll -= h;
                gone++;
                // Leaving here keeps the inner loop from following a null link after the last
                // entry.
                if (!top || top->kind == CREDIT_END) {
                    ended = true;
                    break;
                }
            }
            if (ended) break;
            GameSound.FrameStart(0);
            MusicMoodRecord music{};
            music.frameTime = now - t;
            music_Tick(&music);
            GameSound.FrameFinish();
            if (GameApp) GameApp->PumpMessages();
            // A closed window or the program's end ends the scroll as a key does.
            if (AppQuitRequested || credits_KeyPressed()) break;
            t = now;
            // The scroll is a slow one: a short rest between frames keeps it off the processor.
            timer_SleepMs(10);
        }
    }

    credits_FreeList();
    bitmap_FreeChunked(&chunks);
    music_FinishTheme();
    // Keys still queued from the scroll would otherwise reach the next screen.
    ddio_FlushKeys();
}
