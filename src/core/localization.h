// String tables and the language.
#pragma once

// The main table's string; "!!ERROR MISSING STRING!!" outside the table.
const char *loc_StringById(int index);
