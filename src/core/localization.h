// String tables and the language. Every text the user sees comes from a table by number. A ".str" file
// holds all languages: each string has one entry per language, starting with its tag line ("!=!" English,
// "!G!" German, "!S!" Spanish, "!I!" Italian, "!F!" French) and running over the continuation lines that
// follow, up to the next tag line or "!/!". Only the selected language's entries are loaded; a file with
// none in it gives its English entries. The main table is "H3.STR".
#pragma once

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
