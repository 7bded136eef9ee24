// The table manager: the table files that hold every texture, weapon, door, ship, sound, megacell, game
// file and generic object definition, read page by page into the tables that own those items.
//
// A table file is a sequence of pages {tag uint8, length int32 (4 + body), body}; every body begins with an
// int16 version. Table files are untrusted: a page whose length does not match what its reader consumed,
// that runs past the end of the file, or a short file, fails the read.
#pragma once

#include <cstdint>

#include "core/cfile/cfile.h"

enum PageKind : int {
    PAGETYPE_UNKNOWN = 0,
    PAGETYPE_TEXTURE = 1,
    PAGETYPE_WEAPON = 2,
    PAGETYPE_DOOR = 5,
    PAGETYPE_SHIP = 6,
    PAGETYPE_SOUND = 7,
    PAGETYPE_MEGACELL = 8,
    PAGETYPE_GAMEFILE = 9,
    PAGETYPE_GENERIC = 10,
};

// Names in pages are kept in 35-byte fields.
constexpr int PAGENAME_LEN = 35;
constexpr int MAX_ADDON_TABLES = 2;
constexpr int MAX_ADDON_TRACKED_PAGES = 1000;
constexpr int MAX_LOCAL_PAGES = 5000;

struct AddonPageEntry {
    uint8_t used;
    // 0 the page made a new item; 1 it replaced an item of the main table; k + 2 one first brought by
    // addon table k.
    uint8_t level;
    uint8_t kind;
    int32_t offset; // of the replaced page's tag byte in the file of its level; 0 until indexed
    char name[36];
};

struct AddonTable {
    char file_name[512];
    int32_t count;
    AddonPageEntry *entries; // MAX_ADDON_TRACKED_PAGES while registered
};

struct LocalPageRecord {
    uint8_t used;
    uint8_t kind;
    char name[36];
};

extern AddonTable AddonTables[MAX_ADDON_TABLES];
extern int Num_addon_tables;
// -1 none, else the addon table whose pages are being read (the page handlers register in it).
extern int CurrentAddonTable;
extern bool ReadingLocalTable;
extern LocalPageRecord LocalPages[MAX_LOCAL_PAGES];
extern char TableFilename[260];
extern char LocalTableFilename[260];

// The data directories under the base directory.
extern char TableDir[260], GraphicsDir[260], ModelsDir[260], SoundsDir[260], CustomSoundsDir[260],
    CustomGraphicsDir[260], RoomsDir[260], BriefingsDir[260], ScriptsDir[260], MiscDir[260], ArtDir[260],
    MusicDir[260], VoiceDir[260], LevelsDir[260];

// Start-up ---------------------------------------------------------------------------------------------
bool manage_Init();
void manage_BuildDataPaths();
void manage_MakeCustomDirs();
void manage_ClearLocalPageList();
// Fatal when all 5,000 records are taken.
void manage_RecordLocalPage(const char *name, int kind);

// Reading ----------------------------------------------------------------------------------------------
// The main table, "extra.gam" and the local table, then the fixed numbers. False when a read failed.
bool manage_LoadTables(bool showProgress = true);
bool manage_ReadMainTable(bool showProgress);
bool manage_ReadLocalTable();

// Addon tables of a mission -------------------------------------------------------------------------
bool manage_AddAddonTable(const char *fileName);
void manage_ReadAddonPages();
void manage_UnloadAddonTables();
void manage_RegisterAddonPage(int kind, const char *name, int level);
// A used entry of addon table `table` has this kind and name.
bool manage_AddonTableHasPage(int table, int kind, const char *name);
void manage_IndexAddonPages();
// Restores what the last registered table replaced and forgets it.
void manage_RestoreAddonPage();

// Releases what an item's page loaded; with freeSlot also the item's slot. Nothing when no item of that
// kind has the name.
void manage_FreePageItem(int kind, const char *name, bool freeSlot);

// For the page kinds ------------------------------------------------------------------------------------
// Reads a zero-terminated string, keeping at most size - 1 characters; the whole string is consumed.
void manage_ReadString(CFILE *file, char *out, int size);
// The file LoadFromTable searches now: the local table, the current addon table, "extra.gam" or the main
// table. Null when it cannot be opened.
CFILE *manage_OpenSearchedTable();
// Scans the searched table from offset for a page of `kind` that `read` fills and whose name (given by
// `nameOf`) equals `name`. Pages are framed-checked; a bad page or a short file ends the search unfound.
bool manage_FindPage(int kind, const char *name, int offset, bool (*read)(CFILE *, void *),
                     const char *(*nameOf)(const void *), void *page);

// Registers a page that FindOrLoad brought in while an addon table is read, when it took a slot under its
// name (`lookup` finds it): what it took goes with the mission.
void manage_RegisterFoundPage(int kind, const char *name, int (*lookup)(const char *));

// The handler protocol shared by the page kinds but megacells: what HandleMain and HandleLocal do once the
// page is read. `lookup` finds the item by name; `allocAssign` and `assign` are the kind's.
template <class Page> struct PageHandlers {
    int kind;
    int (*lookup)(const char *name);
    int (*allocAssign)(Page &page, CFILE *file);
    bool (*assign)(Page &page, int index, CFILE *file);
};

template <class Page>
void manage_HandleMainPage(const PageHandlers<Page> &h, Page &page, const char *name, CFILE *file,
                           bool overwrite) {
    int index = h.lookup(name);
    if (index < 0) {
        h.allocAssign(page, file);
    } else if (overwrite) {
        manage_FreePageItem(h.kind, name, false);
        h.assign(page, index, nullptr);
    }
}

template <class Page>
void manage_HandleLocalPage(const PageHandlers<Page> &h, Page &page, const char *name, CFILE *file) {
    int index = h.lookup(name);
    if (index < 0) {
        h.allocAssign(page, file);
        // An Assign that fails leaves its slot taken under the name: the addon table owns it all the same,
        // or a later page of the name would take it for an item of an earlier table.
        if (CurrentAddonTable != -1 && h.lookup(name) >= 0) manage_RegisterAddonPage(h.kind, name, 0);
    } else if (CurrentAddonTable == -1 || !manage_AddonTableHasPage(CurrentAddonTable, h.kind, name)) {
        manage_FreePageItem(h.kind, name, false);
        h.assign(page, index, nullptr);
        if (CurrentAddonTable != -1) {
            int level = 1;
            for (int k = Num_addon_tables - 1; k >= 0; k--) {
                if (k != CurrentAddonTable && manage_AddonTableHasPage(k, h.kind, name)) {
                    level = k + 2;
                    break;
                }
            }
            manage_RegisterAddonPage(h.kind, name, level);
        }
    }
    if (CurrentAddonTable == -1) manage_RecordLocalPage(name, h.kind);
}
