#include "core/localization.h"

// TODO: the tables and languages come with the string tables.
const char *loc_StringById(int) { return "!!ERROR MISSING STRING!!"; }
