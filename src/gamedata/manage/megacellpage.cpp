/*
 * Loads a megacell page and puts its grid of textures into the Megacells table. Reading fills a
 * temporary page that holds textures by name; assigning copies the cell into a slot and turns the
 * names into handles. The local handler looks for a slot of the same name before it takes a free
 * one.
 */
#include "gamedata/manage/megacellpage.h"

#include <strings.h>

#include "gamedata/manage/texpage.h"

bool megacellpage_Read(CFILE *file, MegacellPage &page) {
    page = MegacellPage{};
    // The version is read and dropped to bring the file to the name.
    cfile_ReadInt16(file);
    manage_ReadString(file, page.cell.name, sizeof page.cell.name);
    for (char *name : page.texture_names)
        manage_ReadString(file, name, PAGENAME_LEN);
    page.cell.width = static_cast<uint8_t>(cfile_ReadInt8(file));
    page.cell.height = static_cast<uint8_t>(cfile_ReadInt8(file));
    page.cell.used = 1;
    return true;
}

int megacellpage_AllocAssign(MegacellPage &page, CFILE *file) {
    int index = megacell_TakeFreeSlot();
    if (index < 0) return -1;
    return megacellpage_Assign(page, index, file) ? index : -1;
}

bool megacellpage_Assign(MegacellPage &page, int index, CFILE *) {
    if (index < 0 || index >= MAX_MEGACELLS) return false;
    MegacellInfo &m = Megacells[index];
    m = page.cell;
    for (int i = 0; i < MEGACELL_CELLS; i++) {
        const char *name = page.texture_names[i];
        // Texture 0 stands in for a missing picture: the placeholder name gives 0 directly, and an
        // empty or unknown name comes back as -1 and becomes 0. The null file makes a table search
        // begin at offset 0.
        int texture = strcasecmp(name, "INVALID IMAGE NAME") == 0 ? 0 : texpage_FindOrLoad(name, nullptr);
        m.texture_handles[i] = static_cast<int16_t>(texture < 0 ? 0 : texture);
    }
    return true;
}

void megacellpage_HandleMain(CFILE *file, bool) {
    MegacellPage page;
    if (!megacellpage_Read(file, page)) return;
    megacellpage_AllocAssign(page, file);
}

void megacellpage_HandleLocal(CFILE *file) {
    MegacellPage page;
    if (!megacellpage_Read(file, page)) return;
    int index = megacell_IndexOfName(page.cell.name);
    if (index >= 0)
        megacellpage_Assign(page, index, file);
    else
        megacellpage_AllocAssign(page, file);
    if (CurrentAddonTable == -1) manage_RecordLocalPage(page.cell.name, PAGETYPE_MEGACELL);
}
