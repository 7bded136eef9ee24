#include "core/errors/error.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/errors/debug.h"
#include "core/errors/exithandlers.h"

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
    text_FormatBounded(AppTitle, sizeof AppTitle, "%s", title ? title : "");
    exit_Register(err_ShowPendingAtExit);
    return true;
}

void err_Fatal(const char *format, ...) {
    static const char prefix[] = "Error: ";
    std::memcpy(PendingMessage, prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    text_VFormatBounded(PendingMessage + sizeof prefix - 1, sizeof PendingMessage - (sizeof prefix - 1),
                        format, args);
    va_end(args);
    text_FormatBounded(Caption, sizeof Caption, "%s Error", AppTitle);

    if (TestFatalHook) TestFatalHook(PendingMessage);
    if (!ReportingSetUp) err_ShowPendingAtExit();
    // A fatal error is a failure: the process ends with a non-zero status.
    exit_Program(1);
}

void err_ShowPendingAtExit() {
    if (PendingMessage[0]) dbg_ShowMessage(Caption, PendingMessage);
}

const char *err_PendingMessage() {
    return PendingMessage;
}
const char *err_PendingCaption() {
    return Caption;
}
void err_SetFatalHook(FatalHook hook) {
    TestFatalHook = hook;
}

void err_Reset() {
    AppTitle[0] = PendingMessage[0] = Caption[0] = 0;
    ReportingSetUp = false;
}

void rnd_Seed(int seed) {
    RandomSeed = static_cast<unsigned>(seed);
}

int rnd_Next() {
    RandomSeed = RandomSeed * 214013u + 2531011u;
    return static_cast<int>((RandomSeed >> 16) & 0x7FFF);
}

int text_VFormatBounded(char *buffer, size_t size, const char *format, va_list args) {
    if (!buffer || size == 0) return -1;
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    if (static_cast<size_t>(n) >= size - 1 && static_cast<size_t>(n) != 0) {
        buffer[size - 1] = 0;
        if (static_cast<size_t>(n) > size - 1) return -1;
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
    if (size == 0) return 0;
    // Bytes outside 33..127 (controls, blank, and everything with the top bit set) count as blanks.
    auto word = [](unsigned char c) { return c >= 33 && c <= 127; };
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t len = std::strlen(src), b = 0, e = len;
    while (b < len && !word(s[b]))
        b++;
    while (e > b && !word(s[e - 1]))
        e--;
    size_t o = 0;
    for (size_t i = b; i < e && o + 1 < size; i++)
        if (s[i] != '"') dest[o++] = static_cast<char>(s[i]);
    dest[o] = 0;
    return 0;
}

bool text_HasWildcard(const char *pattern) {
    bool setOpen = false;
    for (const char *p = pattern; *p; p++) {
        switch (*p) {
        case '\\':
            if (!p[1]) return false;
            p++;
            break;
        case '*':
        case '?':
            return true;
        case '[':
            setOpen = true;
            break;
        case ']':
            if (setOpen) return true;
            break;
        }
    }
    return false;
}

namespace {

// Matches the bracket set that starts at set[0] == '[' against c. Sets compare exactly whatever the
// case flag says. Returns the pattern position after the closing ']', or null when c is not in the set
// or the set never closes.
const char *MatchSet(const char *set, unsigned char c) {
    const char *p = set + 1;
    bool negate = false;
    if (*p == '!' || *p == '^') {
        negate = true;
        p++;
    }
    bool found = false;
    bool first = true;
    while (first || *p != ']') {
        if (!*p) return nullptr;
        if (*p == '\\' && p[1]) p++;
        unsigned char lo = static_cast<unsigned char>(*p++), hi = lo;
        if (*p == '-' && p[1] && p[1] != ']') {
            p++;
            if (*p == '\\' && p[1]) p++;
            hi = static_cast<unsigned char>(*p++);
        }
        if (c >= lo && c <= hi) found = true;
        first = false;
    }
    return found != negate ? p + 1 : nullptr;
}

// One pattern element (not a star) against one text character; the pattern position after the
// element when it matches, else null.
const char *MatchOne(const char *p, const char *t, bool caseSensitive) {
    unsigned char c = static_cast<unsigned char>(*t);
    switch (*p) {
    case '?':
        return p + 1;
    case '[':
        return MatchSet(p, c);
    case '\\':
        return p[1] && static_cast<unsigned char>(p[1]) == c ? p + 2 : nullptr;
    default: {
        unsigned char q = static_cast<unsigned char>(*p);
        if (!caseSensitive) {
            q = static_cast<unsigned char>(std::tolower(q));
            c = static_cast<unsigned char>(std::tolower(c));
        }
        return q == c ? p + 1 : nullptr;
    }
    }
}

} // namespace

bool text_WildcardMatch(const char *pattern, const char *text, bool caseSensitive, bool leadingDot) {
    // Every element but the star takes exactly one character, so only the most recent star ever needs
    // to take more: retrying from it alone gives the same answer as trying every star at every position,
    // without the exponential cost of nested stars.
    const char *p = pattern, *t = text;
    const char *starPattern = nullptr, *starText = nullptr;
    while (*t) {
        if (*p == '*') {
            if (leadingDot && t == text && *t == '.') return false;
            while (*p == '*')
                p++;
            if (!*p) return true;
            starPattern = p;
            starText = t;
            continue;
        }
        const char *next = nullptr;
        if (*p && !(leadingDot && t == text && *t == '.' && *p == '?')) next = MatchOne(p, t, caseSensitive);
        if (next) {
            p = next;
            t++;
        } else if (starPattern) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (*p == '*')
        p++;
    return *p == 0;
}
