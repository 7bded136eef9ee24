/*
 * Turns door pages into entries of the Doors table. doorpage_Read fills a DoorPage with plain
 * values and the names of its model and sounds, and doorpage_Assign copies it into a slot and
 * turns those names into indices. The two Handle functions read a page and pass it to the shared
 * page code, with Handlers supplying the door lookup and assignment.
 */
#include "gamedata/manage/doorpage.h"

#include "gamedata/manage/soundpage.h"
#include "gamedata/model/polymodel.h"

namespace {

const PageHandlers<DoorPage> Handlers = {PAGETYPE_DOOR, door_LookupByName, doorpage_AllocAssign,
                                         doorpage_Assign};

// The shared search handles pages as untyped pointers; the one passed in must point to a DoorPage.
bool ReadAny(CFILE *file, void *page) {
    return doorpage_Read(file, *static_cast<DoorPage *>(page));
}
const char *NameOf(const void *page) {
    return static_cast<const DoorPage *>(page)->door.name;
}

} // namespace

bool doorpage_Read(CFILE *file, DoorPage &page) {
    page = DoorPage{};
    DoorInfo &d = page.door;
    d.model = d.open_sound = d.close_sound = -1;

    int version = cfile_ReadInt16(file);
    manage_ReadString(file, d.name, sizeof d.name);
    manage_ReadString(file, page.model_name, sizeof page.model_name);
    d.open_time = cfile_ReadFloat32(file);
    d.close_time = cfile_ReadFloat32(file);
    d.wait_time = cfile_ReadFloat32(file);
    d.flags = static_cast<uint8_t>(cfile_ReadInt8(file));
    // Fields follow each other without markers, so one that an older version lacks must not be
    // read, or everything after it would shift.
    d.hit_points = version >= 3 ? cfile_ReadInt16(file) : 0;
    manage_ReadString(file, page.open_sound_name, sizeof page.open_sound_name);
    manage_ReadString(file, page.close_sound_name, sizeof page.close_sound_name);
    if (version >= 2) manage_ReadString(file, d.script_name, sizeof d.script_name);
    d.used = 1;
    return true;
}

bool doorpage_LoadFromTable(const char *name, DoorPage &page, int offset) {
    return manage_FindPage(PAGETYPE_DOOR, name, offset, ReadAny, NameOf, &page);
}

int doorpage_AllocAssign(DoorPage &page, CFILE *file) {
    int index = door_AllocSlot();
    if (index < 0) return -1;
    return doorpage_Assign(page, index, file) ? index : -1;
}

bool doorpage_Assign(DoorPage &page, int index, CFILE *) {
    if (index < 0 || index >= MAX_DOORS) return false;
    DoorInfo &d = Doors[index];
    // Brings over the -1 that doorpage_Read put in the model and sound fields; the resolved
    // indices must be stored after this copy.
    d = page.door;
    int model = polymodel_LoadByName(page.model_name, 1);
    d.open_sound = soundpage_FindOrLoad(page.open_sound_name, nullptr);
    d.close_sound = soundpage_FindOrLoad(page.close_sound_name, nullptr);
    d.model = model;
    return model >= 0;
}

void doorpage_HandleMain(CFILE *file, bool overwrite) {
    DoorPage page;
    if (!doorpage_Read(file, page)) return;
    manage_HandleMainPage(Handlers, page, page.door.name, file, overwrite);
}

void doorpage_HandleLocal(CFILE *file) {
    DoorPage page;
    if (!doorpage_Read(file, page)) return;
    manage_HandleLocalPage(Handlers, page, page.door.name, file);
}
