#include "gamedata/manage/weaponpage.h"

#include "robots/weapon.h"

// TODO: reading weapon pages (and loading the one named here) comes with the weapon pages; until then
// only weapons already in the table are found.
int weaponpage_FindOrLoad(const char *name, CFILE *) {
    if (!name || !name[0]) return -1;
    return weapon_IndexOfName(name);
}
