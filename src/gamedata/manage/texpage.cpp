#include "gamedata/manage/texpage.h"

#include "gamedata/gametexture.h"

// TODO: reading texture pages (and loading the one named here) comes with game textures; until then only
// textures already in the table are found.
int texpage_FindOrLoad(const char *name, CFILE *) {
    if (!name || !name[0]) return -1;
    return gametexture_FindByName(name);
}
