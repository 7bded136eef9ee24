#include "core/localization.h"

#include "core/trace.h"

// TODO: the tables and languages come with the string tables.
const char *loc_StringById(int) { return "!!ERROR MISSING STRING!!"; }
namespace {
int Language = 0;
}

void loc_SelectLanguage(int language) {
    trace_Record("loc_SelectLanguage");
    Language = language;
}
int loc_Language() { return Language; }
int loc_LoadMainTable() {
    trace_Record("loc_LoadMainTable");
    return 1;
}
