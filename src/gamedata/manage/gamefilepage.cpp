/*
 * Reads pages that pair a name with a file name and stores them in the Gamefiles table. A page has
 * the same type as a table entry, so assigning is a plain copy with no names to resolve.
 */
#include "gamedata/manage/gamefilepage.h"

#include "gamedata/manage/manage.h"

namespace {
const PageHandlers<GameFilePage> Handlers = {PAGETYPE_GAMEFILE, gamefile_Find, gamefilepage_AllocAssign,
                                             gamefilepage_Assign};
}

bool gamefilepage_Read(CFILE *file, GameFilePage &page) {
    page = GameFilePage{};
    // The version is read only to move past it; nothing below depends on it.
    cfile_ReadInt16(file);
    manage_ReadString(file, page.name, sizeof page.name);
    manage_ReadString(file, page.file_name, sizeof page.file_name);
    // gamefilepage_Assign copies the whole page over the entry, so without this the entry would
    // count as free again.
    page.used = 1;
    return true;
}

int gamefilepage_AllocAssign(GameFilePage &page, CFILE *file) {
    int index = gamefile_Alloc();
    if (index < 0) return -1;
    return gamefilepage_Assign(page, index, file) ? index : -1;
}

bool gamefilepage_Assign(GameFilePage &page, int index, CFILE *) {
    if (index < 0 || index >= MAX_GAMEFILES) return false;
    Gamefiles[index] = page;
    return true;
}

void gamefilepage_HandleMain(CFILE *file, bool overwrite) {
    GameFilePage page;
    if (!gamefilepage_Read(file, page)) return;
    manage_HandleMainPage(Handlers, page, page.name, file, overwrite);
}

void gamefilepage_HandleLocal(CFILE *file) {
    GameFilePage page;
    if (!gamefilepage_Read(file, page)) return;
    manage_HandleLocalPage(Handlers, page, page.name, file);
}
