/*
 * Reads sound pages into the Sounds table and finds sounds by name for the other page kinds. A
 * page carries the name of its sample file; the sample itself is loaded when the page is assigned
 * to a slot. A lookup by name tries the loaded sounds first and searches the table file when that
 * fails.
 */
#include "gamedata/manage/soundpage.h"

#include <cstring>

namespace {

const PageHandlers<SoundPage> Handlers = {PAGETYPE_SOUND, sound_LookupSound, soundpage_AllocAssign,
                                          soundpage_Assign};

bool ReadAny(CFILE *file, void *page) {
    return soundpage_Read(file, *static_cast<SoundPage *>(page));
}
const char *NameOf(const void *page) {
    return static_cast<const SoundPage *>(page)->sound.name;
}

} // namespace

bool soundpage_Read(CFILE *file, SoundPage &page) {
    page = SoundPage{};
    SoundDef &s = page.sound;
    sound_SetDefaults(s);
    // No sample belongs to the sound until soundpage_Assign sets the index.
    s.sample_index = -1;

    cfile_ReadInt16(file); // no field depends on the version
    manage_ReadString(file, s.name, sizeof s.name);
    manage_ReadString(file, page.sample_name, sizeof page.sample_name);
    s.flags = cfile_ReadInt32(file);
    s.loop_start = cfile_ReadInt32(file);
    s.loop_end = cfile_ReadInt32(file);
    s.outer_cone_volume = cfile_ReadFloat32(file);
    s.inner_cone_angle = cfile_ReadInt32(file);
    s.outer_cone_angle = cfile_ReadInt32(file);
    s.max_distance = cfile_ReadFloat32(file);
    s.min_distance = cfile_ReadFloat32(file);
    s.import_volume = cfile_ReadFloat32(file);
    s.used = 1;
    return true;
}

// The page is filled by ReadAny through an untyped pointer, so both callbacks and the buffer must
// agree on SoundPage.
bool soundpage_LoadFromTable(const char *name, SoundPage &page, int offset) {
    return manage_FindPage(PAGETYPE_SOUND, name, offset, ReadAny, NameOf, &page);
}

int soundpage_FindOrLoad(const char *name, CFILE *file) {
    if (!name || !name[0]) return -1;
    int index = sound_LookupSound(name);
    if (index >= 0) return index;
    SoundPage page;
    // With an open file the search begins at its current position; without one it begins at offset
    // 0.
    if (!soundpage_LoadFromTable(name, page, file ? cfile_Position(file) : 0)) return -1;
    index = soundpage_AllocAssign(page, file);
    // The name passed on is the one read from the page, and this runs even when the assignment
    // gave -1.
    manage_RegisterFoundPage(PAGETYPE_SOUND, page.sound.name, sound_LookupSound);
    return index;
}

int soundpage_AllocAssign(SoundPage &page, CFILE *file) {
    int index = sound_TakeSoundSlot();
    if (index < 0) return -1;
    return soundpage_Assign(page, index, file) ? index : -1;
}

bool soundpage_Assign(SoundPage &page, int index, CFILE *) {
    if (index < 0 || index >= MAX_SOUNDS) return false;
    SoundDef &s = Sounds[index];
    s = page.sound;
    // The import volume comes from the page, so the sample is loaded after the copy. The copy also
    // brings in the -1 index, which this line replaces.
    s.sample_index = sound_GetOrLoadFile(page.sample_name, s.import_volume, 0);
    // A sound without its sample counts as failed, and soundpage_AllocAssign passes that on as -1.
    return s.sample_index != -1;
}

void soundpage_HandleMain(CFILE *file, bool overwrite) {
    SoundPage page;
    if (!soundpage_Read(file, page)) return;
    manage_HandleMainPage(Handlers, page, page.sound.name, file, overwrite);
}

void soundpage_HandleLocal(CFILE *file) {
    SoundPage page;
    if (!soundpage_Read(file, page)) return;
    manage_HandleLocalPage(Handlers, page, page.sound.name, file);
}
