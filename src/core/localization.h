// String tables and the language. Every text the user sees comes from a table by number. A ".str" file
// holds all languages: each string has one entry per language, starting with its tag line ("!=!" English,
// "!G!" German, "!S!" Spanish, "!I!" Italian, "!F!" French) and running over the continuation lines that
// follow, up to the next tag line or "!/!". Only the selected language's entries are loaded; a file with
// none in it gives its English entries. The main table is "H3.STR".
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

enum : int { LANG_ENGLISH = 0, LANG_GERMAN = 1, LANG_SPANISH = 2, LANG_ITALIAN = 3, LANG_FRENCH = 4 };
constexpr int LANG_COUNT = 5;

// No check: start-up selects only 0..4.
void loc_SelectLanguage(int language);
// -1 until a language is selected.
int loc_CurrentLanguage();

// Loads the main table once per run; the number of strings, or 0 on failure (and on a second call).
int loc_LoadMainTable();
// The main table's string; "!!ERROR MISSING STRING!!" outside the table, an empty text for a string the
// loaded language lacks. The text belongs to the table.
const char *loc_StringById(int index);
// Frees the main table; the next load reads it again (registered at exit).
void loc_FreeMainTable();

// Loads a further table into a new array the caller owns (loc_FreeTableFile). True with the array and
// count; true with a null array and 0 when the file holds no strings even in English; false (null, 0)
// for a null path, a file that cannot be opened or read, or one that changed between the passes.
bool loc_LoadTableFile(const char *path, char ***table, int *count);
void loc_FreeTableFile(char **table, int count);

// The passes over the main files: the number of entries in the current language, and the reading of
// one file into the main table from an index (the number of strings stored, 0 when it cannot be read).
int loc_CountMainStrings();
int loc_ParseTableFile(const char *path, int firstIndex);

// Formatting table texts ------------------------------------------------------------------------------
// A table text is someone else's data: it is used as a format only when its conversions, read whole (flags,
// width, precision, length, positional "%N$", "*"), take exactly the arguments given, kind for kind. "%n" in
// any form never does. The kinds: 'i' int (and what promotes to it), 'l' long-sized, 'L' long long, 'f'
// double, 's' text, 'p' other pointers.
template <class T> constexpr char loc_ArgKind() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, char *> || std::is_same_v<U, const char *>)
        return 's';
    else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>)
        return 'p';
    else if constexpr (std::is_floating_point_v<U>) {
        static_assert(!std::is_same_v<U, long double>, "long double has no kind");
        return 'f';
    } else if constexpr (std::is_enum_v<U> || (std::is_integral_v<U> && sizeof(U) <= sizeof(int)))
        return 'i';
    else if constexpr (std::is_integral_v<U> && sizeof(U) == sizeof(long) && !std::is_same_v<U, long long> &&
                       !std::is_same_v<U, unsigned long long>)
        return 'l';
    else if constexpr (std::is_integral_v<U>)
        return 'L';
    else
        static_assert(sizeof(U) == 0, "no printf kind for this argument");
}

// True when the text's conversions take exactly these kinds (a zero-ended list) in this order.
bool loc_FormatFits(const char *text, const char *kinds);
// The text of string id to format these kinds with: the table's when it fits, else the built-in English text
// of that number when it fits, else null.
const char *loc_FittingText(int id, const char *kinds);

// String id formatted with the arguments into out (always ended); a text that fits no format is shown as it
// stands, no conversion applied. Returns out.
template <class... Args> const char *loc_Format(char *out, size_t size, int id, Args... args) {
    static constexpr char kinds[] = {loc_ArgKind<std::decay_t<Args>>()..., 0};
    if (!out || size == 0) return out;
    if (const char *text = loc_FittingText(id, kinds)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        std::snprintf(out, size, text, args...);
#pragma GCC diagnostic pop
    } else {
        std::snprintf(out, size, "%s", loc_StringById(id));
    }
    return out;
}
