/*
 * Reads the game's table files page by page, hands pages to the handlers of their kinds and later
 * undoes what a mission's addon tables changed. Control runs from manage_LoadTables or
 * manage_ReadAddonPages through ReadPages, which checks the page frames, and HandlePage to the
 * handlers, which call back into the lookup and registration functions here. CurrentAddonTable,
 * ReadingLocalTable and ReadingExtraTable tell those callbacks which file is being read.
 * manage_Init comes first, since it sets the table names and search directories. Addon tables are
 * registered, read and indexed in that order, then unloaded last to first, so that restoring one
 * uncovers the state the table before it left.
 */
#include "gamedata/manage/manage.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

#include "audio/soundtable.h"
#include "core/ddio/winfile.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/console/dbgcon.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/doorpage.h"
#include "gamedata/manage/gamefilepage.h"
#include "gamedata/manage/generic.h"
#include "gamedata/manage/megacellpage.h"
#include "gamedata/manage/shippage.h"
#include "gamedata/manage/soundpage.h"
#include "gamedata/manage/texpage.h"
#include "gamedata/manage/weaponpage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "net/dedicated.h"
#include "objects/object.h"
#include "world/door.h"

AddonTable AddonTables[MAX_ADDON_TABLES];
// Tables 0 to Num_addon_tables - 1 are registered and used as a stack: adding appends, restoring
// takes the last one off.
int Num_addon_tables = 0;
int CurrentAddonTable = -1;
bool ReadingLocalTable = false;
LocalPageRecord LocalPages[MAX_LOCAL_PAGES];
char TableFilename[260];
char LocalTableFilename[260];

char TableDir[260], GraphicsDir[260], ModelsDir[260], SoundsDir[260], CustomSoundsDir[260],
    CustomGraphicsDir[260], RoomsDir[260], BriefingsDir[260], ScriptsDir[260], MiscDir[260], ArtDir[260],
    MusicDir[260], VoiceDir[260], LevelsDir[260];

namespace {

constexpr const char *ExtraTableName = "extra.gam";
constexpr const char *InvalidTableMessage =
    "Your local table file is invalid.  You must update from the network.";

// Set while "extra.gam" is read: the file LoadFromTable searches then.
const char *ReadingExtraTable = nullptr;

// The pass decides which handler a page gets, whether an existing item is overwritten and which
// tags make the read fail.
enum class Pass { Main, Extra, Local, Addon };

// The accepted tags are 1, 2 and 5 to 10; 3 and 4 fall in the gap and are dealt with separately in
// ReadPages.
bool IsPageKind(int tag) {
    return tag == PAGETYPE_TEXTURE || tag == PAGETYPE_WEAPON ||
           (tag >= PAGETYPE_DOOR && tag <= PAGETYPE_GENERIC);
}

// ReadPages calls this only after IsPageKind has accepted the tag, so the default case can only be
// a generic page.
char KindLetter(int tag) {
    switch (tag) {
    case PAGETYPE_TEXTURE:
        return 'T';
    case PAGETYPE_WEAPON:
        return 'W';
    case PAGETYPE_DOOR:
        return 'D';
    case PAGETYPE_SHIP:
        return 'P';
    case PAGETYPE_SOUND:
        return 'S';
    case PAGETYPE_MEGACELL:
        return 'M';
    case PAGETYPE_GAMEFILE:
        return 'F';
    default:
        return 'G';
    }
}

// Hands one page, its tag and length read, to its kind's handler.
void HandlePage(int tag, CFILE *file, Pass pass) {
    // Local and addon pages share the local handlers, which tell the two apart by
    // CurrentAddonTable. Main and extra pages share the main handlers, where only the extra pass
    // replaces an item that already exists; in the main pass the first page of a name wins.
    bool local = pass == Pass::Local || pass == Pass::Addon;
    bool overwrite = pass == Pass::Extra;
    switch (tag) {
    case PAGETYPE_TEXTURE:
        local ? texpage_HandleLocal(file) : texpage_HandleMain(file, overwrite);
        break;
    case PAGETYPE_WEAPON:
        local ? weaponpage_HandleLocal(file) : weaponpage_HandleMain(file, overwrite);
        break;
    case PAGETYPE_GENERIC:
        local ? generic_HandleLocal(file) : generic_HandleMain(file, overwrite);
        break;
    case PAGETYPE_SOUND:
        local ? soundpage_HandleLocal(file) : soundpage_HandleMain(file, overwrite);
        break;
    case PAGETYPE_DOOR:
        local ? doorpage_HandleLocal(file) : doorpage_HandleMain(file, overwrite);
        break;
    case PAGETYPE_GAMEFILE:
        local ? gamefilepage_HandleLocal(file) : gamefilepage_HandleMain(file, overwrite);
        break;
    case PAGETYPE_MEGACELL:
        local ? megacellpage_HandleLocal(file) : megacellpage_HandleMain(file, overwrite);
        break;
    case PAGETYPE_SHIP:
        local ? shippage_HandleLocal(file) : shippage_HandleMain(file, overwrite);
        break;
    default:
        break;
    }
}

// Reads pages from the current position to the end. False when the read fails: a tag the pass refuses,
// a page whose length disagrees with its body or the file, or a short file.
bool ReadPages(CFILE *file, Pass pass, bool showProgress) {
    int fileLength = cfile_Length(file);
    int lastStep = 0;
    try {
        while (!cfile_AtEnd(file)) {
            int start = cfile_Position(file);
            if (showProgress && fileLength > 0) {
                float fraction = static_cast<float>(start) / static_cast<float>(fileLength);
                // Twentieths of the file, so the screen is redrawn at most once per 5 percent: at
                // byte 120 of 1000 the fraction is 0.12, 0.12 * 20 is 2.4 and the step is 2.
                int step = static_cast<int>(std::floor(fraction * 20.0f));
                if (step > lastStep) {
                    Game.progressScreen(loc_StringById(123), fraction);
                    lastStep = step;
                }
            }
            int tag = cfile_ReadInt8(file);
            int length = cfile_ReadInt32(file);
            // An unknown tag takes up five bytes only: its length is ignored and the next tag is
            // read right behind it.
            if (tag == PAGETYPE_UNKNOWN) continue;
            if (tag == 3 || tag == 4) {
                if (pass == Pass::Extra) return false;
                err_Fatal("%s", InvalidTableMessage);
            }
            if (!IsPageKind(tag)) {
                if (pass == Pass::Addon) continue;
                return false;
            }
            if (pass == Pass::Extra && tag == PAGETYPE_MEGACELL) return false;
            // The length counts its own four bytes but not the tag. A page at 100 with length 50
            // ends at 151, and in a file of 151 bytes the limit is 151 - 100 - 1 = 50, so it just
            // fits. Subtracting from the file length, instead of adding to start, keeps a huge
            // length from overflowing.
            if (length < 4 || length > fileLength - start - 1) return false;
            int end = start + 1 + length;
            if (pass == Pass::Main) dedicated_PrintF("%c", KindLetter(tag));
            HandlePage(tag, file, pass);
            // The handler must stop exactly at the page's end, or the next tag would be read from
            // the middle of a body. The page has already been handed over by now, so a failed read
            // does not take back this page or those before it.
            if (cfile_Position(file) != end) return false;
        }
    } catch (cfile_error *) {
        return false;
    }
    return true;
}

// Linear search that ignores case. A table without an entries array, as after unloading, holds
// nothing. The pointer leads into that array and dies with it.
AddonPageEntry *FindEntry(int table, int kind, const char *name) {
    AddonTable &t = AddonTables[table];
    if (!t.entries) return nullptr;
    for (int i = 0; i < t.count; i++) {
        AddonPageEntry &e = t.entries[i];
        if (e.used && e.kind == kind && strcasecmp(e.name, name) == 0) return &e;
    }
    return nullptr;
}

void CopyName(char *out, size_t size, const char *name) {
    // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand
    // and a longer name is cut.
    std::strncpy(out, name, size - 1);
    out[size - 1] = 0;
}

// Scans one file of level `level` for the pages its entries replaced and records where they begin.
void IndexFile(CFILE *file, int level) {
    int fileLength = cfile_Length(file);
    char name[PAGENAME_LEN] = "";
    try {
        while (!cfile_AtEnd(file)) {
            int start = cfile_Position(file);
            int tag = cfile_ReadInt8(file);
            int length = cfile_ReadInt32(file);
            if (tag == PAGETYPE_TEXTURE || tag == PAGETYPE_WEAPON || tag == PAGETYPE_GAMEFILE ||
                tag == PAGETYPE_DOOR || tag == PAGETYPE_SHIP || tag == PAGETYPE_SOUND) {
                // The name follows the int16 version directly in these kinds; in generic pages one
                // more byte lies between them.
                cfile_ReadInt16(file);
                manage_ReadString(file, name, sizeof name);
            } else if (tag == PAGETYPE_GENERIC) {
                cfile_ReadInt16(file);
                cfile_ReadInt8(file);
                manage_ReadString(file, name, sizeof name);
            }
            // The entry may sit in another table than the file being scanned: an entry of addon
            // table 1 with level 2 points into the file of addon table 0.
            for (int t = 0; t < Num_addon_tables; t++) {
                AddonTable &table = AddonTables[t];
                bool found = false;
                for (int i = 0; i < table.count; i++) {
                    AddonPageEntry &e = table.entries[i];
                    if (e.used && e.level == level && e.kind == tag && strcasecmp(e.name, name) == 0) {
                        e.offset = start;
                        found = true;
                        break;
                    }
                }
                // One match is enough: when a later table replaces the same item,
                // manage_HandleLocalPage gives its entry the level of the earlier addon table, so
                // two tables do not share level, kind and name.
                if (found) break;
            }
            if (tag == PAGETYPE_UNKNOWN) {
                // Steps over the five header bytes, as ReadPages does for this tag, so both walk
                // the file in the same way.
                cfile_Seek(file, start + 5, 0);
                continue;
            }
            // A bad frame ends the scan quietly. Entries not reached keep offset 0, and a restore
            // then searches their file from the start.
            if (length < 4 || length > fileLength - start - 1 || cfile_Seek(file, start + 1 + length, 0) != 0)
                return;
        }
    } catch (cfile_error *) {
    }
}

} // namespace

// Start-up ---------------------------------------------------------------------------------------------

void manage_BuildDataPaths() {
    struct Dir {
        char *out;
        const char *first, *second;
    };
    const Dir dirs[] = {
        {TableDir, "data", "tables"},
        {GraphicsDir, "data", "graphics"},
        {ModelsDir, "data", "models"},
        {SoundsDir, "data", "sounds"},
        {CustomSoundsDir, "custom", "sounds"},
        {CustomGraphicsDir, "custom", "graphics"},
        {RoomsDir, "data", "rooms"},
        {BriefingsDir, "data", "briefings"},
        {ScriptsDir, "data", "scripts"},
        {MiscDir, "data", "misc"},
        {ArtDir, "data", "art"},
        {MusicDir, "data", "music"},
        {VoiceDir, "data", "voice"},
        {LevelsDir, "data", "levels"},
    };
    // BaseDirectory must be set by now, as the paths are joined once here and not followed up if
    // it changes. The null ends the list of path parts.
    for (const Dir &d : dirs)
        ddio_JoinPath(d.out, BaseDirectory, d.first, d.second, nullptr);
}

void manage_MakeCustomDirs() {
    // "custom" comes first so that the parent is there when its subdirectories are made. Its null
    // second part ends the path list early.
    const char *const dirs[][2] = {
        {"custom", nullptr}, {"custom", "graphics"}, {"custom", "sounds"},
        {"custom", "cache"}, {"custom", "settings"},
    };
    for (const auto &d : dirs) {
        char path[DDIO_MAX_PATH];
        if (ddio_JoinPath(path, BaseDirectory, d[0], d[1], nullptr) != 0) continue;
        if (!ddio_DirExists(path)) ddio_MakeDir(path);
    }
}

void manage_ClearLocalPageList() {
    std::memset(LocalPages, 0, sizeof LocalPages);
}

// Takes the first free record and does not look for duplicates, so a name that occurs twice in the
// local table uses two records.
void manage_RecordLocalPage(const char *name, int kind) {
    for (LocalPageRecord &r : LocalPages) {
        if (r.used) continue;
        r.used = 1;
        r.kind = static_cast<uint8_t>(kind);
        CopyName(r.name, sizeof r.name, name);
        return;
    }
    err_Fatal("Couldn't get a free tracklock!");
}

bool manage_Init() {
    // The paths have to be built before the custom directories are added to the search below,
    // which reads them.
    manage_BuildDataPaths();
    if (BaseDirectory[0]) cfile_AddSearchDir(BaseDirectory, nullptr);
    manage_MakeCustomDirs();
    cfile_AddSearchDir(CustomGraphicsDir, nullptr);
    cfile_AddSearchDir(CustomSoundsDir, nullptr);
    std::strcpy(TableFilename, "Table.gam");
    std::strcpy(LocalTableFilename, "Table.loc");
    manage_ClearLocalPageList();
    return true;
}

// Reading ----------------------------------------------------------------------------------------------

namespace {
// A fatal error met while a table is read ends the program; where the fatal hook throws instead, the table
// is still closed on the way out.
struct OpenTable {
    CFILE *file;
    ~OpenTable() { cfile_CloseFile(file); }
};
} // namespace

bool manage_ReadMainTable(bool showProgress) {
    bool ok;
    {
        OpenTable main{cfile_OpenFile(TableFilename, "rb")};
        if (!main.file) err_Fatal("Cannot open table file <%s>", TableFilename);
        // Progress is shown only for this file and not on a dedicated server, which gets the kind
        // letters on its console instead.
        ok = ReadPages(main.file, Pass::Main, showProgress && !DedicatedServer);
    }
    if (!ok) return false;
    dedicated_PrintF("\nPage reading completed.\n");

    OpenTable extra{cfile_OpenFile(ExtraTableName, "rb")};
    // The extra table is optional: without it the result is that of the main table.
    if (!extra.file) return true;
    dedicated_PrintF("\nLoading extra.gam.....\n");
    // Must be set for the whole read, so that a handler looking for a page not loaded yet searches
    // this file and not the main table.
    ReadingExtraTable = ExtraTableName;
    ok = ReadPages(extra.file, Pass::Extra, false);
    ReadingExtraTable = nullptr;
    return ok;
}

bool manage_ReadLocalTable() {
    OpenTable local{cfile_OpenFile(LocalTableFilename, "rb")};
    // A missing local table counts as success.
    if (!local.file) return true;
    ReadingLocalTable = true;
    bool ok = ReadPages(local.file, Pass::Local, false);
    ReadingLocalTable = false;
    return ok;
}

bool manage_LoadTables(bool showProgress) {
    bool main = manage_ReadMainTable(showProgress);
    // Both results are kept in variables so that the local table is read, and the objects
    // remapped, even when the main table failed.
    bool local = manage_ReadLocalTable();
    object_RemapAfterTableLoad();
    return main && local;
}

// Addon tables -----------------------------------------------------------------------------------------

bool manage_AddAddonTable(const char *fileName) {
    // Registering only notes the file and makes room for its entries; its pages are read later by
    // manage_ReadAddonPages.
    if (Num_addon_tables >= MAX_ADDON_TABLES || !cfile_Exists(fileName)) return false;
    AddonTable &t = AddonTables[Num_addon_tables];
    CopyName(t.file_name, sizeof t.file_name, fileName);
    t.entries = static_cast<AddonPageEntry *>(mem_malloc(MAX_ADDON_TRACKED_PAGES * sizeof(AddonPageEntry)));
    // Zeroing marks every entry as unused.
    std::memset(t.entries, 0, MAX_ADDON_TRACKED_PAGES * sizeof(AddonPageEntry));
    t.count = 0;
    Num_addon_tables++;
    return true;
}

void manage_ReadAddonPages() {
    if (Num_addon_tables == 0) return;
    // manage_OpenSearchedTable tests this flag before CurrentAddonTable, so left set it would send
    // lookups to the local table.
    ReadingLocalTable = false;
    for (int i = 0; i < Num_addon_tables; i++) {
        bool ok;
        {
            OpenTable addon{cfile_OpenFile(AddonTables[i].file_name, "rb")};
            if (!addon.file) {
                CurrentAddonTable = -1;
                return;
            }
            // From here the handlers register what they add or replace under this table. Tables
            // are read in the order they were added, so a later one can replace items of an
            // earlier one.
            CurrentAddonTable = i;
            ok = ReadPages(addon.file, Pass::Addon, false);
        }
        if (!ok) {
            // A damaged addon table brings what it had before the damage and nothing is indexed.
            CurrentAddonTable = -1;
            return;
        }
    }
    CurrentAddonTable = -1;
    // Offsets are looked up only after every table has been read, when all entries exist and their
    // levels are known.
    manage_IndexAddonPages();
}

bool manage_AddonTableHasPage(int table, int kind, const char *name) {
    if (table < 0 || table >= Num_addon_tables) return false;
    return FindEntry(table, kind, name) != nullptr;
}

void manage_RegisterAddonPage(int kind, const char *name, int level) {
    // Outside an addon read there is no table to register in, and the call does nothing.
    if (CurrentAddonTable < 0 || CurrentAddonTable >= Num_addon_tables) return;
    AddonTable &t = AddonTables[CurrentAddonTable];
    // A second entry would restore the same item twice, so callers test manage_AddonTableHasPage
    // first.
    if (FindEntry(CurrentAddonTable, kind, name)) err_Fatal("Redundant addon page '%s' loaded...", name);
    if (t.count >= MAX_ADDON_TRACKED_PAGES) err_Fatal("Too many pages in addon table %s", t.file_name);
    AddonPageEntry &e = t.entries[t.count++];
    e.used = 1;
    e.level = static_cast<uint8_t>(level);
    e.kind = static_cast<uint8_t>(kind);
    e.offset = 0;
    CopyName(e.name, sizeof e.name, name);
}

void manage_RegisterFoundPage(int kind, const char *name, int (*lookup)(const char *)) {
    // A name already listed is left alone, because registering it again is fatal. A negative
    // lookup means the page took no slot, so there is nothing to give back later.
    if (CurrentAddonTable == -1 || lookup(name) < 0 ||
        manage_AddonTableHasPage(CurrentAddonTable, kind, name))
        return;
    manage_RegisterAddonPage(kind, name, 0);
}

void manage_IndexAddonPages() {
    // Level 1 is the main table and level k + 2 addon table k, so with two addon tables level 2
    // reads AddonTables[0] and level 3 AddonTables[1].
    for (int level = 1; level <= Num_addon_tables; level++) {
        const char *name = level == 1 ? TableFilename : AddonTables[level - 2].file_name;
        CFILE *file = cfile_OpenFile(name, "rb");
        if (!file) continue;
        IndexFile(file, level);
        cfile_CloseFile(file);
    }
}

namespace {

// NoOriginal means the item or its page was not found, and the caller removes the item.
// NotAssigned means the page was found but its assignment failed, and the item stays.
enum RestoreResult { Restored, NoOriginal, NotAssigned };

// Reads the item's original page from the file of the entry's level and assigns it into the item's slot.
template <class Page>
RestoreResult RestoreItem(const AddonPageEntry &e, int index, bool (*load)(const char *, Page &, int),
                          bool (*assign)(Page &, int, CFILE *)) {
    auto page = std::make_unique<Page>();
    // The slot was kept when the item's contents were freed, so the name still finds it and the
    // original returns under the same index.
    if (index < 0 || !load(e.name, *page, e.offset)) return NoOriginal;
    return assign(*page, index, nullptr) ? Restored : NotAssigned;
}

} // namespace

void manage_RestoreAddonPage() {
    if (Num_addon_tables <= 0) return;
    // Taken off the count first, so that lookups during the restore no longer see this table. Its
    // entries array stays allocated for the loop below; manage_UnloadAddonTables frees it.
    Num_addon_tables--;
    ReadingLocalTable = false;
    AddonTable &t = AddonTables[Num_addon_tables];
    for (int i = 0; i < t.count; i++) {
        const AddonPageEntry &e = t.entries[i];
        // Points manage_OpenSearchedTable at the file that holds the original: level 2 gives addon
        // table 0, level 1 gives -1 and so the main table.
        CurrentAddonTable = e.level >= 2 ? e.level - 2 : -1;
        // An item the addon brought in has no earlier form, so its slot goes too.
        if (e.level == 0) {
            manage_FreePageItem(e.kind, e.name, true);
            continue;
        }
        // What the addon's page loaded is released before the original is assigned, which would
        // otherwise overwrite the handles and lose them.
        manage_FreePageItem(e.kind, e.name, false);
        RestoreResult result = Restored;
        switch (e.kind) {
        case PAGETYPE_TEXTURE:
            result = RestoreItem<TexturePage>(e, gametexture_LookupByName(e.name), texpage_LoadFromTable,
                                              texpage_Assign);
            break;
        case PAGETYPE_WEAPON:
            result = RestoreItem<WeaponPage>(e, weapon_IndexOfName(e.name), weaponpage_LoadFromTable,
                                             weaponpage_Assign);
            break;
        case PAGETYPE_GENERIC:
            result = RestoreItem<GenericPage>(e, objinfo_IndexByName(e.name), generic_LoadFromTable,
                                              generic_AssignPage);
            break;
        case PAGETYPE_SOUND:
            result = RestoreItem<SoundPage>(e, sound_LookupSound(e.name), soundpage_LoadFromTable,
                                            soundpage_Assign);
            break;
        case PAGETYPE_DOOR:
            result =
                RestoreItem<DoorPage>(e, door_LookupByName(e.name), doorpage_LoadFromTable, doorpage_Assign);
            break;
        case PAGETYPE_SHIP:
            result =
                RestoreItem<ShipPage>(e, ship_IndexByName(e.name), shippage_LoadFromTable, shippage_Assign);
            break;
        default:
            // Megacells and game files are not restored.
            break;
        }
        // A mission's damaged table can name as replaced an item that no earlier table holds: the item
        // goes with the mission. One whose original cannot be assigned again comes back as the earlier
        // table left it, its missing parts unresolved there too.
        if (result == NoOriginal) {
            dbgcon_Print("Page %s of the addon data has no original to restore; it is removed.\n", e.name);
            manage_FreePageItem(e.kind, e.name, true);
        } else if (result == NotAssigned) {
            dbgcon_Print("Page %s restored from addon data without all its parts.\n", e.name);
        }
    }
    CurrentAddonTable = -1;
}

void manage_UnloadAddonTables() {
    // Last to first matters when both tables replaced one item: undoing table 1 brings back table
    // 0's version, and undoing table 0 then brings back the main table's. The index is taken
    // beforehand because the restore lowers the count.
    while (Num_addon_tables > 0) {
        int last = Num_addon_tables - 1;
        manage_RestoreAddonPage();
        AddonTable &t = AddonTables[last];
        mem_free(t.entries);
        t.entries = nullptr;
        t.count = 0;
    }
}

// Every handle released is set to none, so that releasing an item twice releases nothing twice.
void manage_FreePageItem(int kind, const char *name, bool freeSlot) {
    // Takes the handle by reference so that the item's own field becomes -1 and a second call
    // skips it.
    auto releaseModel = [](int32_t &model) {
        if (model >= 0) polymodel_Release(model);
        model = -1;
    };
    switch (kind) {
    case PAGETYPE_TEXTURE: {
        int index = gametexture_LookupByName(name);
        if (index < 0) return;
        TextureInfo &t = GameTextures[index];
        // Only the texture's own image: its destroyed form is a texture of its own, which releases its
        // image when it goes.
        if (t.flags & TF_ANIMATED)
            vclip_Release(t.image);
        else if (t.image > 0)
            bitmap_Release(t.image);
        // Textures use 0 for no image, not -1. The animated flag has to go as well: a second
        // release then takes the bitmap branch, where image 0 is skipped, and not the clip branch,
        // which does not test the handle.
        t.image = 0;
        t.flags &= ~TF_ANIMATED;
        if (freeSlot) gametexture_FreeSlot(index);
        break;
    }
    case PAGETYPE_WEAPON: {
        int index = weapon_IndexOfName(name);
        if (index < 0) return;
        WeaponDef &w = Weapons[index];
        if (w.icon_handle >= 0)
            (w.flags & WF_ICON_IS_CLIP) ? vclip_Release(w.icon_handle) : bitmap_Release(w.icon_handle);
        // One handle field serves three kinds of image, and the flags say which release fits:
        // bitmap, clip or, with neither flag, a model. They must still be those of the page that
        // loaded the image.
        if (w.fire_image_handle >= 0) {
            if (w.flags & WF_IMAGE_BITMAP)
                bitmap_Release(w.fire_image_handle);
            else if (w.flags & WF_IMAGE_VCLIP)
                vclip_Release(w.fire_image_handle);
            else
                polymodel_Release(w.fire_image_handle);
        }
        w.icon_handle = w.fire_image_handle = -1;
        if (freeSlot) weapon_ReleaseSlot(index);
        break;
    }
    case PAGETYPE_GENERIC: {
        int index = objinfo_IndexByName(name);
        if (index < 0) return;
        ObjectTypeInfo &o = Object_info[index];
        releaseModel(o.render_handle);
        releaseModel(o.med_render_handle);
        releaseModel(o.lo_render_handle);
        if (freeSlot) objinfo_Free(index);
        break;
    }
    case PAGETYPE_DOOR: {
        int index = door_LookupByName(name);
        if (index < 0) return;
        releaseModel(Doors[index].model);
        if (freeSlot) door_FreeSlot(index);
        break;
    }
    case PAGETYPE_SOUND: {
        int index = sound_LookupSound(name);
        if (index < 0) return;
        // The sample goes in either case but the sound's slot only with freeSlot, so a replaced
        // sound keeps its index.
        if (Sounds[index].sample_index >= 0) sound_ReleaseFileSlot(Sounds[index].sample_index);
        Sounds[index].sample_index = -1;
        if (freeSlot) sound_ReleaseSoundSlot(index);
        break;
    }
    case PAGETYPE_SHIP: {
        int index = ship_IndexByName(name);
        if (index < 0) return;
        ShipInfo &s = Ships[index];
        for (int32_t *model :
             {&s.model_handle, &s.dying_model_handle, &s.med_render_handle, &s.lo_render_handle})
            releaseModel(*model);
        if (freeSlot) ship_Free(index);
        break;
    }
    default:
        // Megacells and game files hold nothing to release.
        break;
    }
}

// For the page kinds ------------------------------------------------------------------------------------

void manage_ReadString(CFILE *file, char *out, int size) {
    // With size 35 and a string of 40 characters, 34 are kept, the terminator goes to out[34] and
    // 41 bytes are read, which leaves the file at the field that follows.
    int n = 0;
    for (;;) {
        int c = cfile_ReadInt8(file);
        if (c == 0) break;
        if (n < size - 1) out[n++] = static_cast<char>(c);
    }
    if (size > 0) out[n] = 0;
}

// Opens a handle of its own, so the position of the table being read is not disturbed; the caller
// closes it. The order of the tests is the precedence: local, addon, extra, main.
CFILE *manage_OpenSearchedTable() {
    if (ReadingLocalTable) return cfile_OpenFile(LocalTableFilename, "rb");
    if (CurrentAddonTable >= 0 && CurrentAddonTable < Num_addon_tables)
        return cfile_OpenFile(AddonTables[CurrentAddonTable].file_name, "rb");
    if (ReadingExtraTable) {
        if (CFILE *extra = cfile_OpenFile(ReadingExtraTable, "rb")) return extra;
    }
    return cfile_OpenFile(TableFilename, "rb");
}

bool manage_FindPage(int kind, const char *name, int offset, bool (*read)(CFILE *, void *),
                     const char *(*nameOf)(const void *), void *page) {
    CFILE *file = manage_OpenSearchedTable();
    if (!file) return false;
    bool found = false;
    try {
        int fileLength = cfile_Length(file);
        // Offset 0 is both the start of the file and the value of an entry never indexed; either
        // way the whole file is searched.
        if (offset == 0 || cfile_Seek(file, offset, 0) == 0) {
            while (!found && !cfile_AtEnd(file)) {
                int start = cfile_Position(file);
                int tag = cfile_ReadInt8(file);
                int length = cfile_ReadInt32(file);
                if (length < 4 || length > fileLength - start - 1) break;
                int end = start + 1 + length;
                // Pages of other kinds are skipped by their length without reading their bodies.
                if (tag != kind) {
                    if (cfile_Seek(file, end, 0) != 0) break;
                    continue;
                }
                // Each page of the kind is read into the same object, so after a failed search it
                // can hold another item's data; use it only when the result is true.
                if (!read(file, page) || cfile_Position(file) != end) break;
                // The first page of that name ends the search, ignoring case.
                found = strcasecmp(nameOf(page), name) == 0;
            }
        }
    } catch (cfile_error *) {
        found = false;
    }
    cfile_CloseFile(file);
    return found;
}
