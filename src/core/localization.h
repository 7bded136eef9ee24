// String tables and the language.
#pragma once

// The main table's string; "!!ERROR MISSING STRING!!" outside the table.
const char *loc_StringById(int index);
void loc_SelectLanguage(int language);
int loc_Language();
// The number of strings of the main table, 0 when it cannot be loaded.
int loc_LoadMainTable();
