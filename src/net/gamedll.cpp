/*
 * Loads a netgame module, binds its entry points and passes game events to it, or to the
 * GameModuleEvents handler while no module is bound. gamedll_Load brings the module in through
 * gamedll_OpenModuleFile and OpenCandidate, calls its init entry and keeps library and entries in
 * file-wide variables until gamedll_Unload. Events are copied into one shared ModuleRecord, and
 * the answer is read back from its result field. Questions about a module that need not be
 * running, such as its team limits, open it separately and close it again, leaving the bound one
 * alone.
 */
#include "net/gamedll.h"

#include <cstdarg>
#include <cstdint>
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/modules/moduletrust.h"
#include "core/errors/error.h"
#include "core/trace.h"
#include "mission/talvor.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/player.h"
#include "platform/modules.h"
#include "platform/privatefiles.h"

GameModuleEvent GameModuleEventData{};
// Takes events only while GameCall is null; a bound module replaces it completely.
GameModuleEventEntry GameModuleEvents = nullptr;
// When set, it answers gamedll_GetGameInfo in place of any module file and gets the name as given,
// extension included.
bool (*GameInfoStandIn)(const char *name, GameInfoRecord *record) = nullptr;

namespace {
// The module in use. A non-null handle.module is what counts as loaded, for gamedll_Loaded and
// gamedll_Unload alike.
ModuleLibrary Library;
// These pointers are set together by BindEntries and cleared together by ForgetEntries, so testing
// GameCall alone tells whether a module is bound.
DLLGameInitFn GameInit = nullptr;
DLLGameCallFn GameCall = nullptr;
DLLGameCloseFn GameClose = nullptr;
DLLGetGameInfoFn GameInfo = nullptr;
// The module's record, shared by every event.
GameEventRecord ModuleRecord{};

// The slot of the player whose ship (or a shot of whose ship) a handle names; 0xFF none.
unsigned SlotOf(int handle) {
    Object *obj = object_FromHandle(static_cast<ObjectHandle>(handle));
    if (obj) obj = object_GetRootParent(obj);
    if (!obj || obj->type != OBJ_PLAYER || static_cast<int>(obj->id) >= MAX_PLAYERS) return 0xFF;
    return static_cast<unsigned>(obj->id);
}

void PutFloats(uint8_t *at, const float *values, int count) {
    std::memcpy(at, values, sizeof(float) * static_cast<size_t>(count));
}

// The engine's record as the module reads it.
void ToModule(int event, const GameModuleEvent &e, GameEventRecord &r) {
    r.subject = e.me_handle;
    r.acting = e.it_handle;
    unsigned relayed = e.relayed_from >= 0 && e.relayed_from < MAX_NET_PLAYERS ? e.relayed_from + 1 : 0;
    // Packs three numbers: the subject's slot in the low byte, the acting slot in the next, and
    // the relaying player plus one above them, so that 0 means not relayed. Slots 3 and none,
    // relayed from player 2, give 3 | 0xFF00 | 0x30000 = 0x3FF03.
    r.value16 = static_cast<int32_t>(SlotOf(e.me_handle) | SlotOf(e.it_handle) << 8 | relayed << 16);
    switch (event) {
    case EVT_CLIENT_KEYPRESS:
    case EVT_CLIENT_INPUT_STRING:
        r.pointer = nullptr;
        r.datum.i = e.key;
        r.argument = 0;
        break;
    case EVT_CLIENT_COMMAND:
        r.pointer = e.text;
        r.datum.i = 0;
        r.argument = e.length;
        break;
    case H3_EVT_CONTROLS:
        r.pointer = const_cast<PlayerControls *>(e.controls);
        break;
    default:
        r.pointer = e.text;
        r.datum.f = e.amount;
        r.argument = e.weapon;
        break;
    }
    const float hit[8] = {e.hit_point.x,  e.hit_point.y,  e.hit_point.z, e.hit_normal.x,
                          e.hit_normal.y, e.hit_normal.z, e.hit_speed,   e.hit_cosine};
    // The module reads data by position: eight floats fill bytes 0 to 31 and the four integers
    // follow from byte 32. Reordering either array changes what the module sees.
    PutFloats(r.data, hit, 8);
    const int32_t ints[4] = {e.hit_place, e.hit_face, e.old_room, e.new_room};
    std::memcpy(r.data + 32, ints, sizeof ints);
}

struct GameEntries {
    DLLGameInitFn init = nullptr;
    DLLGameCallFn call = nullptr;
    DLLGameCloseFn close = nullptr;
    DLLGetGameInfoFn info = nullptr;
};

// All four, or none: a module that lacks one is refused before any is called.
bool LookupEntries(DllHandle *handle, GameEntries *out) {
    GameEntries e;
    e.init = reinterpret_cast<DLLGameInitFn>(dll_LookupSymbol(handle, H3_ENTRY_GAME_INIT, 12));
    e.call = reinterpret_cast<DLLGameCallFn>(dll_LookupSymbol(handle, H3_ENTRY_GAME_CALL, 8));
    e.close = reinterpret_cast<DLLGameCloseFn>(dll_LookupSymbol(handle, H3_ENTRY_GAME_CLOSE, 0));
    e.info = reinterpret_cast<DLLGetGameInfoFn>(dll_LookupSymbol(handle, H3_ENTRY_GAME_INFO, 4));
    if (!e.init || !e.call || !e.close || !e.info) {
        dll_TakeError();
        *out = GameEntries{};
        return false;
    }
    *out = e;
    return true;
}

void ForgetEntries() {
    GameInit = nullptr;
    GameCall = nullptr;
    GameClose = nullptr;
    GameInfo = nullptr;
}

// A failed lookup also clears the old pointers, which leaves events to GameModuleEvents.
bool BindEntries(DllHandle *handle) {
    GameEntries e;
    if (!LookupEntries(handle, &e)) {
        ForgetEntries();
        return false;
    }
    GameInit = e.init;
    GameCall = e.call;
    GameClose = e.close;
    GameInfo = e.info;
    return true;
}

// Loads a library from one candidate path: an archive through a private copy, else (when allowed) the
// file itself.
bool OpenCandidate(const char *path, const char *name, bool plainAllowed, ModuleLibrary *out, bool *found) {
    *found = false;
    if (cfile_Exists(path) != 1) return false;
    *found = true;
    // A positive handle means the file is an archive holding the library as a member; otherwise
    // the file is taken to be the library itself.
    int archive = cfile_MountArchive(path);
    char load[DDIO_MAX_PATH];
    long length = -1;
    if (archive > 0) {
        int copy = -1;
        for (const char *format : {"%s.so", "%s.dll"}) {
            char member[64];
            // A member name that would be cut short is skipped rather than looked up. With 60
            // characters in name, ".so" makes 63 and fits the 64-byte buffer, while ".dll" makes
            // 64 and does not.
            if (std::snprintf(member, sizeof member, format, name) >= static_cast<int>(sizeof member))
                continue;
            copy = talvor_CopyArchiveMember(archive, member, SCF_MODULE);
            if (copy >= 0) break;
        }
        // The archive is not left among the game's data: only its library was wanted.
        cfile_UnmountArchive(archive);
        if (copy < 0 || !talvor_CopyPath(copy, load, sizeof load)) {
            talvor_DeleteCopy(copy);
            return false;
        }
        // From here on the copy belongs to out, so later failures clean up through
        // gamedll_CloseModuleFile. The file name is kept beside the index to recognise the copy
        // when it is deleted.
        out->copy = copy;
        std::snprintf(out->copyFile, sizeof out->copyFile, "%s", ScriptCopies[copy].file);
        length = ScriptCopies[copy].length;
    } else {
        if (!plainAllowed) return false;
        std::snprintf(load, sizeof load, "%s", path);
    }
    char system[DDIO_MAX_PATH], download[DDIO_MAX_PATH];
    // A downloaded module runs only when the player trusts it.
    bool downloaded = ddio_SystemPath(download, sizeof download, path) && trust_IsDownloaded(download);
    dll_TakeError();
    // The tests run from left to right: the library must be accepted as loadable and, if
    // downloaded, be allowed by the trust check before dll_Open is reached. The trust check gets
    // both the path to be loaded and the path the module was found at, which differ for an
    // archive.
    if (!ddio_SystemPath(system, sizeof system, load) || !plat_IsLoadableLibrary(system, length) ||
        (downloaded && !trust_MayLoadDownloaded(name, system, download)) ||
        !dll_Open(&out->handle, load, 0)) {
        dll_TakeError();
        gamedll_CloseModuleFile(out);
        return false;
    }
    // Only data is read here: a module of another interface version runs none of its code.
    auto *version =
        static_cast<const uint32_t *>(dll_LookupSymbol(&out->handle, H3_ENTRY_NETMODULE_VERSION, 255));
    if (!version || *version != H3_NETMODULE_INTERFACE_VERSION) {
        dll_TakeError();
        gamedll_CloseModuleFile(out);
        return false;
    }
    return true;
}

// The answer of an asking event: the record as the module left it.
int AskModule(int event, const NetworkAddress *address, int slot) {
    // Without a module the built-in handler is asked through a copy of GameModuleEventData, so the
    // shared event stays untouched. It gets the slot in weapon, no address, and can answer only 0
    // or 1; with no handler either, the answer is 0.
    if (!GameCall) {
        if (!GameModuleEvents) return 0;
        GameModuleEvent e = GameModuleEventData;
        e.handled = false;
        e.weapon = slot;
        GameModuleEvents(event, &e);
        return e.handled ? 1 : 0;
    }
    ModuleRecord.pointer = const_cast<NetworkAddress *>(address);
    ModuleRecord.argument = slot;
    // Cleared first, so that a module that ignores the event answers 0 and not what the previous
    // event left.
    ModuleRecord.result = 0;
    GameCall(event, &ModuleRecord);
    return ModuleRecord.result;
}
} // namespace

// Turns a name into one that cannot lead out of its folder. With ".h3m", "CTF.H3M" gives "CTF";
// "...h3m" is refused because ".." remains, and ".h3m" because nothing does. A name that does not
// fit with its terminator is refused, not shortened, and base is already empty by then.
bool gamedll_BareName(const char *name, const char *extension, char *base, int size) {
    if (!name || !base || size <= 0) return false;
    base[0] = 0;
    size_t length = std::strlen(name);
    size_t ext = extension ? std::strlen(extension) : 0;
    if (ext && length >= ext && strcasecmp(name + length - ext, extension) == 0) length -= ext;
    if (length == 0 || length >= static_cast<size_t>(size)) return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
    for (size_t i = 0; i < length; i++)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') return false;
    std::memcpy(base, name, length);
    base[length] = 0;
    return true;
}

// Looks in the program's directory first, then in the data directory. The extension must not be
// null here, although gamedll_BareName allows that, because it is also used to build the file
// name.
bool gamedll_OpenModuleFile(const char *folder, const char *name, const char *extension, ModuleLibrary *out) {
    if (!out) return false;
    *out = ModuleLibrary{};
    char base[64], file[80];
    if (!gamedll_BareName(name, extension, base, sizeof base)) return false;
    std::snprintf(file, sizeof file, "%s%s", base, extension);
    char program[DDIO_MAX_PATH], path[DDIO_MAX_PATH];
    bool found = false;
    if (plat_ProgramDirectory(program, sizeof program) &&
        ddio_JoinPath(path, program, folder, file, nullptr) == 0) {
        if (OpenCandidate(path, base, true, out, &found)) return true;
        // A file that exists beside the program but was refused ends the search; the data
        // directory is not tried as a substitute.
        if (found) return false;
    }
    // The data directory can be filled by downloads: only an archive's library, through a private copy.
    if (BaseDirectory[0] && ddio_JoinPath(path, BaseDirectory, folder, file, nullptr) == 0 &&
        OpenCandidate(path, base, false, out, &found))
        return true;
    return false;
}

// The library is closed before its private copy is deleted. The final reset makes the structure
// reusable and forgets the copy, so a second call does not delete it again.
void gamedll_CloseModuleFile(ModuleLibrary *library) {
    if (!library) return;
    if (library->handle.module) dll_Close(&library->handle);
    int copy = library->copy;
    // A slot of ScriptCopies may have come to hold another file, so the copy is deleted only if
    // the slot still names the one recorded at loading.
    if (copy >= 0 && copy < MAX_SCRIPT_COPIES && std::strcmp(ScriptCopies[copy].file, library->copyFile) == 0)
        talvor_DeleteCopy(copy);
    *library = ModuleLibrary{};
}

// A bound module gets a translated record, and only handled, plus key for the view query, comes
// back; other changes it makes to the record are dropped. A null record is not sent to a module,
// but the built-in handler does receive it.
void gamedll_CallEvent(int event, GameModuleEvent *record) {
    trace_Record("gamedll_CallEvent");
    if (GameCall) {
        if (!record) return;
        ToModule(event, *record, ModuleRecord);
        ModuleRecord.result = 0;
        GameCall(event, &ModuleRecord);
        record->handled = ModuleRecord.result != 0;
        // The view's query is answered by the result itself (a name's colour), which its caller reads
        // from the key as a module built into the program leaves it there.
        if (event == H3_EVT_VIEW_QUERY) record->key = ModuleRecord.result;
        return;
    }
    if (GameModuleEvents) GameModuleEvents(event, record);
}

bool gamedll_AskJoin(const NetworkAddress *address, int slot) {
    return AskModule(H3_EVT_ASK_JOIN, address, slot) != 0;
}

int gamedll_AskTeam(int slot) {
    // The -1 keeps having nobody to ask apart from an answer of 0.
    if (!GameCall && !GameModuleEvents) return -1;
    return AskModule(H3_EVT_ASK_TEAM, nullptr, slot);
}

// The pointer is never null, even with nothing loaded; gamedll_Loaded tells the two apart.
DllHandle *gamedll_Library() {
    return &Library.handle;
}

bool gamedll_Loaded() {
    return Library.handle.module != nullptr;
}

// The old module goes first, so a failed load leaves none bound. Ownership of the library stays in
// Library, whose address is handed on at the end.
bool gamedll_Load(const char *name, int teams) {
    trace_Record("gamedll_Load");
    gamedll_Unload();
    char base[64];
    if (!gamedll_BareName(name, ".h3m", base, sizeof base)) return false;
    // With -1 the module's own minimum is used. This opens and closes the module once for the
    // query, before it is opened to stay. A module with at most 3 teams and no stated minimum
    // starts with 2, one without teams with 1.
    if (teams == -1) {
        int minimum = 1, maximum = 1;
        teams = gamedll_GetTeamLimits(base, &minimum, &maximum) ? minimum : 1;
    }
    if (!gamedll_OpenModuleFile("netgames", base, ".h3m", &Library)) return false;
    if (!BindEntries(&Library.handle)) {
        gamedll_CloseModuleFile(&Library);
        return false;
    }
    // Preset to 1, so a module that does not write it counts as started; any other value refuses
    // the load.
    uint8_t ok = 1;
    ModuleRecord = GameEventRecord{};
    GameInit(gamedll_FillApiTable, &ok, teams);
    if (ok != 1) {
        // This calls the module's close entry as well, so that entry has to cope with an init that
        // refused.
        gamedll_Unload();
        return false;
    }
    talvor_AdoptGameDll(&Library.handle, base);
    return true;
}

void gamedll_Unload() {
    trace_Record("gamedll_Unload");
    if (!Library.handle.module) return;
    // The order matters: the close entry needs the library still mapped, and the entry pointers,
    // which point into it, are cleared before it goes.
    if (GameClose) GameClose();
    talvor_ReleaseGameDll();
    ForgetEntries();
    gamedll_CloseModuleFile(&Library);
}

// Opens the module into a local library and calls only its info entry, without init, so the bound
// module and its entries are not replaced. The record is zeroed first and stays so when the module
// cannot be opened.
bool gamedll_GetGameInfo(const char *name, GameInfoRecord *record) {
    if (!record) return false;
    std::memset(record, 0, sizeof *record);
    if (GameInfoStandIn) return GameInfoStandIn(name, record);
    char base[64];
    if (!gamedll_BareName(name, ".h3m", base, sizeof base)) return false;
    ModuleLibrary library;
    if (!gamedll_OpenModuleFile("netgames", base, ".h3m", &library)) return false;
    GameEntries entries;
    bool bound = LookupEntries(&library.handle, &entries);
    if (bound) entries.info(record);
    gamedll_CloseModuleFile(&library);
    record->keywords[sizeof record->keywords - 1] = 0;
    return bound;
}

// Returns the number of comma-separated keywords written to out, 0 for an empty list and -1 when
// the module gives no information.
int gamedll_GetRequirementList(const char *name, char *out, int size) {
    if (!out || size <= 0) return -1;
    out[0] = 0;
    GameInfoRecord record;
    if (!gamedll_GetGameInfo(name, &record)) return -1;
    const char *text = record.keywords;
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(size)) {
        // Cut back to the last whole keyword.
        length = static_cast<size_t>(size) - 1;
        // Looks at the character just after the cut: a comma there means the last keyword is
        // whole. "CTF,GOAL1" into 8 bytes starts at 7 and backs up to 3, leaving "CTF"; into 4
        // bytes it stops at 3 at once. If the first keyword does not fit, the result is empty.
        while (length > 0 && text[length] != ',')
            length--;
    }
    std::memcpy(out, text, length);
    out[length] = 0;
    if (!out[0]) return 0;
    int count = 1;
    for (const char *c = out; *c; c++)
        if (*c == ',') count++;
    return count;
}

// Without a stated maximum both limits are 1 and the result is false. A maximum of 6 is cut to 4
// with a minimum of 2; a stated minimum of 0 is raised to 1, and one of 5 is lowered to that
// maximum. Either pointer may be null.
bool gamedll_GetTeamLimits(const char *name, int *minimum, int *maximum) {
    int low = 1, high = 1;
    GameInfoRecord record;
    if (gamedll_GetGameInfo(name, &record) && (record.flags & H3_GAMEINFO_MAX_TEAMS)) {
        high = record.maxTeams <= 1 ? 1 : record.maxTeams >= 4 ? 4 : record.maxTeams;
        low = high != 1 ? 2 : 1;
        if ((record.flags & H3_GAMEINFO_MIN_TEAMS) && record.minTeams >= 0) {
            low = record.minTeams <= 1 ? 1 : record.minTeams;
            if (low > high) low = high;
        }
    }
    if (minimum) *minimum = low;
    if (maximum) *maximum = high;
    return high != 1;
}

void gamedll_ApiSetGameFlag8() {
    Netgame->flags |= H3_NETGAME_LEAVE;
}
