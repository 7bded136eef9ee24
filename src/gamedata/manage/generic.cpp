#include "gamedata/manage/generic.h"

#include "objects/objinfo.h"

// TODO: reading generic object pages (and loading the one named here) comes with the generic object
// pages; until then only definitions already in the table are found.
int generic_FindOrLoad(const char *name, CFILE *) {
    if (!name || !name[0]) return -1;
    return objinfo_IndexByName(name);
}
