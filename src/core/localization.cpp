#include "core/localization.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"

namespace {

const char *const MissingString = "!!ERROR MISSING STRING!!";
const char *const Tags[LANG_COUNT] = {"!=!", "!G!", "!S!", "!I!", "!F!"};
const char *const MainFiles[] = {"H3.STR"};

constexpr int LineLength = 8192;  // 8,191 characters and the zero; the rest of a line is dropped
constexpr int CountLength = 1024; // while counting, only the tag matters

int CurrentLanguage = -1;
char **MainTable = nullptr;
int MainCount = 0;    // strings the table holds
int MainCapacity = 0; // entries allocated
bool MainLoaded = false;
bool ExitRegistered = false;

enum LineKind { LINE_TEXT = -1, LINE_END = LANG_COUNT, LINE_EMPTY = LANG_COUNT + 1 };

// Whether a line of this kind starts an entry of the language; a language without a tag has no entries.
bool StartsEntryOf(int kind, int language) {
    return language >= 0 && language < LANG_COUNT && kind == language;
}

int Classify(const char *line) {
    if (!line[0]) return LINE_EMPTY;
    if (std::strncmp(line, "!/!", 3) == 0) return LINE_END;
    for (int i = 0; i < LANG_COUNT; i++)
        if (std::strncmp(line, Tags[i], 3) == 0) return i;
    return LINE_TEXT;
}

// Appends the unescaped text. A zero byte written as an escape ends the string: ended is set.
void Unescape(const char *s, std::string &out, bool &ended) {
    for (; *s; s++) {
        if (*s != '\\') {
            out += *s;
            continue;
        }
        char c = s[1];
        if (!c) {
            out += '\\';
            return;
        }
        s++;
        if (c >= '0' && c <= '9') {
            // Every digit that follows belongs to the number; only its value modulo 256 counts.
            unsigned value = 0;
            while (*s >= '0' && *s <= '9')
                value = (value * 10 + unsigned(*s++ - '0')) % 256;
            s--;
            if (value == 0) {
                ended = true;
                return;
            }
            out += char(value);
            continue;
        }
        switch (c) {
        case 'n':
        case 'N':
            out += '\n';
            break;
        case 'r':
        case 'R':
            out += '\r';
            break;
        case 't':
        case 'T':
            out += '\t';
            break;
        // A double quote, a backslash, and anything else, stand for themselves.
        default:
            out += c;
            break;
        }
    }
}

// The file's name and extension lowered (the directory part is left as it is).
CFILE *OpenLowered(const char *path) {
    char dir[DDIO_MAX_PATH + 1] = "", name[DDIO_MAX_PATH + 1] = "", ext[DDIO_MAX_PATH + 1] = "";
    ddio_SplitFullPath(path, dir, name, ext);
    std::string file = std::string(name) + ext;
    for (char &ch : file)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    char full[DDIO_MAX_PATH + 1];
    if (ddio_JoinPath(full, dir, file.c_str(), nullptr) != 0) return nullptr;
    return cfile_OpenFile(full, "rt");
}

// The entries of a language in a file; -1 when it cannot be opened or read.
int CountInFile(const char *path, int language) {
    CFILE *f = OpenLowered(path);
    if (!f) return -1;
    int count = 0;
    try {
        char line[CountLength];
        while (!cfile_AtEnd(f)) {
            cfile_ReadLine(line, sizeof line, f);
            if (StartsEntryOf(Classify(line), language)) count++;
        }
    } catch (cfile_error *) {
        count = -1;
    }
    cfile_CloseFile(f);
    return count;
}

// The strings of a language in file order. False when the file cannot be opened or read.
bool ReadStrings(const char *path, int language, std::vector<std::string> &out) {
    out.clear();
    CFILE *f = OpenLowered(path);
    if (!f) return false;
    bool ok = true;
    std::string current;
    bool collecting = false, ended = false;
    try {
        std::vector<char> line(LineLength);
        while (!cfile_AtEnd(f)) {
            cfile_ReadLine(line.data(), LineLength, f);
            int kind = Classify(line.data());
            if (kind == LINE_EMPTY) continue;
            if (kind == LINE_TEXT) {
                if (collecting && !ended) {
                    current += '\n';
                    Unescape(line.data(), current, ended);
                }
                continue;
            }
            if (collecting) out.push_back(current);
            collecting = false;
            if (StartsEntryOf(kind, language)) {
                current.clear();
                ended = false;
                Unescape(line.data() + 3, current, ended);
                collecting = true;
            }
        }
        if (collecting) out.push_back(current);
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(f);
    return ok;
}

// The argument kinds a text's conversions take, in order, so that two texts can be checked to take
// the same arguments. An incomplete or unknown conversion counts as a kind of its own.
std::string ConversionKinds(const char *s) {
    std::string kinds;
    for (; *s; s++) {
        if (*s != '%') continue;
        s++;
        if (*s == '%') continue;
        while (*s && std::strchr("-+ #0'", *s))
            s++;
        auto number = [&] {
            if (*s == '*') {
                kinds += 'i';
                s++;
            } else {
                while (*s >= '0' && *s <= '9')
                    s++;
            }
        };
        number();
        if (*s == '.') {
            s++;
            number();
        }
        std::string length;
        while (*s && std::strchr("hlLqjzt", *s))
            length += *s++;
        char c = *s;
        if (!c) {
            kinds += '?';
            break;
        }
        if (std::strchr("diouxXc", c))
            kinds += "i" + length;
        else if (std::strchr("fFeEgGaA", c))
            kinds += "f" + length;
        else if (c == 's' || c == 'p' || c == 'n')
            kinds += std::string(1, c) + length;
        else
            kinds += std::string("?") + c; // each unknown conversion by its letter: "%S" is not "%!"
        kinds += ',';
    }
    return kinds;
}

char *HeapCopy(const std::string &s) {
    char *p = static_cast<char *>(mem_malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// A localized text that takes other arguments than the English one would be handed to printf with the
// English arguments: the English text is used in its place.
void CheckAgainstEnglish(const char *path, char **table, int first, int count) {
    std::vector<std::string> english;
    if (!ReadStrings(path, LANG_ENGLISH, english)) return;
    for (int i = 0; i < count && i < int(english.size()); i++) {
        char *&entry = table[first + i];
        if (entry && ConversionKinds(entry) != ConversionKinds(english[size_t(i)].c_str())) {
            mem_free(entry);
            entry = HeapCopy(english[size_t(i)]);
        }
    }
}

} // namespace

void loc_SelectLanguage(int language) {
    trace_Record("loc_SelectLanguage");
    CurrentLanguage = language;
}
int loc_CurrentLanguage() {
    return CurrentLanguage;
}

int loc_CountMainStrings() {
    int total = 0;
    for (const char *file : MainFiles) {
        int n = CountInFile(file, CurrentLanguage);
        if (n < 0) return 0;
        total += n;
    }
    return total;
}

int loc_ParseTableFile(const char *path, int firstIndex) {
    std::vector<std::string> strings;
    if (!ReadStrings(path, CurrentLanguage, strings)) return 0;
    int stored = 0;
    for (const std::string &s : strings) {
        // More strings than were counted: the file changed; what fits is kept, the caller fails the load.
        if (firstIndex + stored >= MainCapacity) return stored + 1;
        MainTable[firstIndex + stored] = HeapCopy(s);
        stored++;
    }
    return stored;
}

int loc_LoadMainTable() {
    trace_Record("loc_LoadMainTable");
    if (MainLoaded) return 0;
    MainLoaded = true;
    int language = CurrentLanguage;
    int count = loc_CountMainStrings();
    if (count == 0) {
        if (language == LANG_ENGLISH) return 0;
        CurrentLanguage = LANG_ENGLISH;
        count = loc_CountMainStrings();
        if (count == 0) {
            CurrentLanguage = language;
            return 0;
        }
    }
    MainTable = static_cast<char **>(mem_malloc(sizeof(char *) * size_t(count)));
    for (int i = 0; i < count; i++)
        MainTable[i] = nullptr;
    MainCapacity = count;
    if (!ExitRegistered) ExitRegistered = exit_Register(loc_FreeMainTable);
    int total = 0;
    bool ok = true;
    for (const char *file : MainFiles) {
        int n = loc_ParseTableFile(file, total);
        if (n == 0 || total + n > count) {
            ok = false;
            break;
        }
        if (CurrentLanguage != LANG_ENGLISH) CheckAgainstEnglish(file, MainTable, total, n);
        total += n;
    }
    CurrentLanguage = language;
    if (!ok) {
        loc_FreeMainTable();
        MainLoaded = true;
        return 0;
    }
    MainCount = total;
    return total;
}

const char *loc_StringById(int index) {
    if (index < 0 || index >= MainCount) return MissingString;
    return MainTable[index] ? MainTable[index] : "";
}

void loc_FreeMainTable() {
    if (MainTable) {
        for (int i = 0; i < MainCapacity; i++)
            if (MainTable[i]) mem_free(MainTable[i]);
        mem_free(MainTable);
    }
    MainTable = nullptr;
    MainCount = MainCapacity = 0;
    MainLoaded = false;
}

bool loc_LoadTableFile(const char *path, char ***table, int *count) {
    *table = nullptr;
    *count = 0;
    if (!path) return false;
    int language = CurrentLanguage;
    int n = CountInFile(path, language);
    if (n < 0) return false;
    if (n == 0 && language != LANG_ENGLISH) {
        language = LANG_ENGLISH;
        n = CountInFile(path, language);
        if (n < 0) return false;
    }
    if (n == 0) return true;
    std::vector<std::string> strings;
    if (!ReadStrings(path, language, strings) || int(strings.size()) != n) return false;
    char **out = static_cast<char **>(mem_malloc(sizeof(char *) * size_t(n)));
    for (int i = 0; i < n; i++)
        out[i] = HeapCopy(strings[size_t(i)]);
    if (language != LANG_ENGLISH) CheckAgainstEnglish(path, out, 0, n);
    *table = out;
    *count = n;
    return true;
}

void loc_FreeTableFile(char **table, int count) {
    if (!table) return;
    for (int i = 0; i < count; i++)
        if (table[i]) mem_free(table[i]);
    mem_free(table);
}

namespace {

// The engine's own English texts of the numbers it formats, for a table whose text does not fit.
struct BuiltInText {
    int id;
    const char *text;
};
constexpr BuiltInText BuiltInEnglish[] = {
    {86, "A %s error occurred in the file \"%s\":\n%s"},
    {91, "The font %s is missing or damaged."},
    {93, "Screenshot saved as %s"},
    {242, "%s selected"},
    {500, "Energy converter %s"},
    {560, "Loading level %s\n"},
    {562, "Start at a level from 1 to %d"},
    {564, "Levels in this mission: %d"},
    {566, "Enter a level from 1 to %d"},
    {770, "Marker %d"},
};

// The kind a conversion takes from its length and letter; 0 for one no argument may meet.
char KindOfConversion(const char *length, char letter) {
    bool none = !*length, h = !std::strcmp(length, "h") || !std::strcmp(length, "hh");
    bool l = !std::strcmp(length, "l"), ll = !std::strcmp(length, "ll") || !std::strcmp(length, "q");
    bool sized = !std::strcmp(length, "z") || !std::strcmp(length, "j") || !std::strcmp(length, "t");
    if (std::strchr("diouxX", letter)) {
        if (none || h) return 'i';
        if (l || sized) return 'l';
        if (ll) return 'L';
        return 0;
    }
    if (letter == 'c') return none ? 'i' : 0;
    if (std::strchr("eEfFgGaA", letter)) return (none || l) ? 'f' : 0;
    if (letter == 's') return none ? 's' : 0;
    if (letter == 'p') return none ? 'p' : 0;
    return 0; // n in every form, S, m, C, and letters printf does not know
}

// A run of digits as a number (at most 99), -1 when there is none.
int ReadNumber(const char *&s) {
    if (*s < '0' || *s > '9') return -1;
    int n = 0;
    while (*s >= '0' && *s <= '9') {
        if (n < 100) n = n * 10 + (*s - '0');
        s++;
    }
    return n;
}

} // namespace

bool loc_FormatFits(const char *text, const char *kinds) {
    if (!text || !kinds) return false;
    const int count = int(std::strlen(kinds));
    // What each argument is taken as, in order (plain) or by position ("%N$"); a text uses one way only.
    char taken[100] = {};
    int next = 0, positional = -1;
    auto take = [&](int position, char kind) {
        if (position < 0 || position >= count || kind != kinds[position]) return false;
        if (taken[position] && taken[position] != kind) return false;
        taken[position] = kind;
        return true;
    };
    for (const char *s = text; *s; s++) {
        if (*s != '%') continue;
        s++;
        if (*s == '%') continue;
        // "%N$": the argument by its position.
        const char *start = s;
        int position = ReadNumber(s);
        bool isPositional = position > 0 && *s == '$';
        if (isPositional)
            s++;
        else
            s = start;
        if (positional < 0) positional = isPositional ? 1 : 0;
        if ((positional == 1) != isPositional) return false;
        while (*s && std::strchr("-+ #0'", *s))
            s++;
        // Width and precision: digits, or "*" (an int argument, "*N$" by position).
        for (int part = 0; part < 2; part++) {
            if (part == 1) {
                if (*s != '.') break;
                s++;
            }
            if (*s == '*') {
                s++;
                if (isPositional) {
                    int p = ReadNumber(s);
                    if (p <= 0 || *s != '$') return false;
                    s++;
                    if (!take(p - 1, 'i')) return false;
                } else if (!take(next++, 'i')) {
                    return false;
                }
            } else {
                ReadNumber(s);
            }
        }
        char length[3] = {};
        int n = 0;
        while (*s && std::strchr("hlLqjzt", *s)) {
            if (n == 2) return false;
            length[n++] = *s++;
        }
        if (!*s) return false; // a conversion cut off at the end of the text
        char kind = KindOfConversion(length, *s);
        if (!kind) return false;
        if (!take(isPositional ? position - 1 : next++, kind)) return false;
    }
    // Every argument is taken: printf cannot skip one by position, and an unused one is a text that differs.
    for (int i = 0; i < count; i++)
        if (!taken[i]) return false;
    return positional == 1 || next == count;
}

const char *loc_FittingText(int id, const char *kinds) {
    const char *text = loc_StringById(id);
    if (loc_FormatFits(text, kinds)) return text;
    for (const BuiltInText &b : BuiltInEnglish)
        if (b.id == id && loc_FormatFits(b.text, kinds)) return b.text;
    return nullptr;
}
