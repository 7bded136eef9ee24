/*
 * Formats and shows the fatal message, and supplies random numbers and bounded text helpers.
 * err_SetupReporting stores the title and registers err_ShowPendingAtExit; err_Fatal then fills
 * the shared message and caption buffers and ends the program, leaving the display to that exit
 * handler. An empty message buffer means that nothing is pending. The text helpers keep no state,
 * while rnd_Next advances one shared seed.
 */
#include "core/misc/error.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/misc/debug.h"
#include "core/misc/exithandlers.h"

namespace {
char AppTitle[32];
char PendingMessage[2000];
char Caption[64];
bool ReportingSetUp = false;
FatalHook TestFatalHook = nullptr;
unsigned RandomSeed = 1;
} // namespace

bool err_SetupReporting(int, int, const char *title) {
    dbg_CheckWindowsVersion();
    ReportingSetUp = true;
    PendingMessage[0] = 0;
    std::snprintf(AppTitle, sizeof AppTitle, "%s", title ? title : "");
    exit_Register(err_ShowPendingAtExit);
    return true;
}

void err_Fatal(const char *format, ...) {
    static const char prefix[] = "Error: ";
    // Copies 8 bytes, terminator included; the formatted text then starts at offset 7, over that
    // terminator, with 1993 of the 2000 bytes left.
    std::memcpy(PendingMessage, prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    text_VFormatBounded(PendingMessage + sizeof prefix - 1, sizeof PendingMessage - (sizeof prefix - 1), format,
                        args);
    va_end(args);
    text_FormatBounded(Caption, sizeof Caption, "%s Error", AppTitle);

    if (TestFatalHook)
        TestFatalHook(PendingMessage);
    // Without setup no exit handler was registered, so the message has to be shown here.
    if (!ReportingSetUp)
        err_ShowPendingAtExit();
    // A fatal error is a failure: the process ends with a non-zero status.
    exit_Program(1);
}

void err_ShowPendingAtExit() {
    if (PendingMessage[0])
        dbg_ShowMessage(Caption, PendingMessage);
}

const char *err_PendingMessage() { return PendingMessage; }
const char *err_PendingCaption() { return Caption; }
void err_SetFatalHook(FatalHook hook) { TestFatalHook = hook; }

// With the message emptied, an exit handler that is still registered shows nothing. The hook and
// the random seed are kept.
void err_Reset() {
    AppTitle[0] = PendingMessage[0] = Caption[0] = 0;
    ReportingSetUp = false;
}

void rnd_Seed(int seed) { RandomSeed = static_cast<unsigned>(seed); }

// The seed wraps modulo 2^32 and bits 16 to 30 are returned, so the range is 0 to 32767. Seed 1
// becomes 2745024 and gives 41.
int rnd_Next() {
    RandomSeed = RandomSeed * 214013u + 2531011u;
    return static_cast<int>((RandomSeed >> 16) & 0x7FFF);
}

// Returns the text's length, or -1 when it was cut or could not be formatted; a buffer with room
// is terminated either way. With size 8, 7 characters return 7, while 8 characters keep the first
// 7 and return -1.
int text_VFormatBounded(char *buffer, size_t size, const char *format, va_list args) {
    if (!buffer || size == 0)
        return -1;
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    if (static_cast<size_t>(n) >= size - 1 && static_cast<size_t>(n) != 0) {
        buffer[size - 1] = 0;
        if (static_cast<size_t>(n) > size - 1)
            return -1;
    }
    return n;
}

int text_FormatBounded(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = text_VFormatBounded(buffer, size, format, args);
    va_end(args);
    return n;
}

int text_TrimCopy(char *dest, const char *src, size_t size) {
    // TODO: the full trimming rules (quotes dropped, bytes 128..255 as blanks) come with the text utilities.
    if (size == 0)
        return 0;
    // Blanks, control characters and bytes above 127 are trimmed at both ends only; between words
    // they stay. Quotes are dropped everywhere, so a quoted "a b" with blanks around it becomes a
    // b.
    auto word = [](unsigned char c) { return c >= 33 && c <= 127; };
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t len = std::strlen(src), b = 0, e = len;
    while (b < len && !word(s[b]))
        b++;
    while (e > b && !word(s[e - 1]))
        e--;
    size_t o = 0;
    for (size_t i = b; i < e && o + 1 < size; i++)
        if (s[i] != '"')
            dest[o++] = static_cast<char>(s[i]);
    dest[o] = 0;
    return 0;
}

bool text_HasWildcard(const char *pattern) {
    // TODO: escapes and bracket sets come with the text utilities.
    return std::strpbrk(pattern, "*?") != nullptr;
}

bool text_WildcardMatch(const char *pattern, const char *text, bool caseSensitive, bool leadingDot) {
    // TODO: bracket sets, escapes and the star's look-ahead rules come with the text utilities.
    (void)leadingDot;
    if (*pattern == 0)
        return *text == 0;
    if (*pattern == '*') {
        // The star tries every tail of the text, the empty one at the terminator included, so it
        // can also stand for nothing. For "a*c" and "abc" it tries "bc", then "c", which matches.
        for (const char *t = text;; t++) {
            if (text_WildcardMatch(pattern + 1, t, caseSensitive, false))
                return true;
            if (*t == 0)
                return false;
        }
    }
    if (*text == 0)
        return false;
    if (*pattern == '?')
        return text_WildcardMatch(pattern + 1, text + 1, caseSensitive, false);
    bool same = caseSensitive ? *pattern == *text
                              : std::tolower((unsigned char)*pattern) == std::tolower((unsigned char)*text);
    return same && text_WildcardMatch(pattern + 1, text + 1, caseSensitive, false);
}
