#include "gamedata/manage/manage.h"

#include "core/trace.h"

bool manage_Init() {
    trace_Record("manage_Init");
    return true;
}
bool manage_LoadTables() {
    trace_Record("manage_LoadTables");
    return true;
}
void manage_ReadAddonPages() {
    trace_Record("manage_ReadAddonPages");
}
void manage_UnloadAddonTables() {
    trace_Record("manage_UnloadAddonTables");
}
