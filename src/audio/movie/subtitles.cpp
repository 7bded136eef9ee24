/*
 * Turns a text file of frame ranges into the global Subtitles table and draws the text whose range
 * covers the current frame. Loading empties the table, builds the file's path from the movie name
 * and parses line by line; drawing searches the table for the frame it is given. The table owns
 * its texts as heap copies and only the first SubtitleCount entries are live, so subtitle_Free has
 * to run before the table is refilled.
 */
#include "audio/movie/subtitles.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"

SubtitleEntry Subtitles[MAX_SUBTITLES];
int SubtitleCount = 0;

namespace {
constexpr int LINE = 300;
// The screen the subtitles are placed on: the movie's 640 × 480.
constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;
} // namespace

void subtitle_Free() {
    for (int i = 0; i < SubtitleCount; i++) {
        mem_free(Subtitles[i].text);
        Subtitles[i].text = nullptr;
    }
    SubtitleCount = 0;
}

void subtitle_Close() {
    subtitle_Free();
}

const char *subtitle_SkipSpaces(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        text++;
    return text;
}

const char *subtitle_ReadNumber(const char *text, int32_t *number) {
    const char *p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Stops taking digits once the value reaches the 32-bit maximum, so the 64-bit sum cannot
        // overflow: 99999999999 stops at 9999999999 and is then clamped to 2147483647. The
        // remaining digits are still stepped over.
        if (value < 0x7FFFFFFF) value = value * 10 + (*p - '0');
        p++;
    }
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    *number = static_cast<int32_t>(negative ? -value : value);
    return p;
}

const char *subtitle_IsEndMark(const char *line, const char *endText) {
    const size_t n = std::strlen(endText);
    if (strncasecmp(line, endText, n) != 0) return nullptr;
    return line + n;
}

void subtitle_ReadLine(CFILE *file, char *buffer, int size) {
    buffer[0] = 0;
    while (!cfile_AtEnd(file)) {
        const int n = cfile_ReadLine(buffer, size, file);
        if (n < 0) break;
        // A line that ends in a carriage return (a file from another system) loses it.
        while (n > 0 && (buffer[std::strlen(buffer) - 1] == '\r'))
            buffer[std::strlen(buffer) - 1] = 0;
        if (subtitle_SkipSpaces(buffer)[0]) return;
    }
    buffer[0] = 0;
}

void subtitle_ParseFile(CFILE *file) {
    char line[LINE + 1];
    for (;;) {
        subtitle_ReadLine(file, line, sizeof line);
        const char *p = subtitle_SkipSpaces(line);
        if (!*p) {
            // The end of the file before "#End": nothing of the file is kept.
            subtitle_Free();
            return;
        }
        // Tested before the numbers, since the mark would fail to parse as one and empty the
        // table.
        if (subtitle_IsEndMark(p, "#End")) return;
        int32_t start, end;
        p = subtitle_ReadNumber(p, &start);
        if (p && *p == ',') p++;
        if (p) p = subtitle_SkipSpaces(p);
        if (p) p = subtitle_ReadNumber(p, &end);
        if (!p) {
            subtitle_Free();
            return;
        }
        if (*p == ',') p++;
        p = subtitle_SkipSpaces(p);
        // A full table drops the entry but reading goes on, so a later bad line or a missing end
        // mark still discards everything.
        if (SubtitleCount >= MAX_SUBTITLES) continue;
        Subtitles[SubtitleCount].start = start;
        Subtitles[SubtitleCount].end = end;
        Subtitles[SubtitleCount].text = mem_strdup(p);
        SubtitleCount++;
    }
}

void subtitle_LoadForMovie(const char *movieName) {
    subtitle_Free();
    if (!movieName || !args_Find("-subtitles")) return;
    // The name without its directory and extension, with ".msb".
    const char *base = movieName;
    for (const char *s = movieName; *s; s++)
        if (*s == '/' || *s == '\\') base = s + 1;
    char name[DDIO_MAX_PATH];
    size_t n = 0;
    // Stops at the first dot and keeps five bytes free for ".msb" and its terminator: "intro.mve"
    // gives "intro.msb".
    while (base[n] && base[n] != '.' && n + 5 < sizeof name) {
        name[n] = base[n];
        n++;
    }
    std::memcpy(name + n, ".msb", 5);
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, BaseDirectory, "movies", name, nullptr) != 0) return;
    CFILE *file = cfile_OpenFile(path, "rt");
    if (!file) return;
    subtitle_ParseFile(file);
    cfile_CloseFile(file);
}

// Both ends are inclusive, and where ranges overlap the entry that came first in the file wins.
const SubtitleEntry *subtitle_ForFrame(int frame) {
    for (int i = 0; i < SubtitleCount; i++)
        if (Subtitles[i].start <= frame && frame <= Subtitles[i].end) return &Subtitles[i];
    return nullptr;
}

void subtitle_Draw(int, int, int frame) {
    const SubtitleEntry *entry = subtitle_ForFrame(frame);
    if (!entry || !entry->text[0]) return;
    grtext_QueueFont(SMALL_UI_FONT);
    // Three line heights above the bottom edge: a line height of 12 gives y 444, and a text 200
    // pixels wide starts at x 220.
    const int y = SCREEN_HEIGHT - 3 * grfont_LineHeight(SMALL_UI_FONT);
    grtext_DrawText((SCREEN_WIDTH - grtext_TextWidth(entry->text)) / 2, y, 0xFFFFFF, 255, entry->text);
}
