/*
 * Runs the game's script modules: native libraries that are opened, checked and bound to slots,
 * and whose instances are tied to the level, its triggers and its objects. The raise functions
 * carry events to those instances, and the answer comes back as a byte that is 1 when no script
 * was asked. Timers, memory blocks and shared pools are kept here for the scripts and share their
 * lifetime with the modules. talvor_StartUp must run first, since it fills the function table that
 * modules receive; a level is then opened before objects are attached. The save section writes all
 * of this in one fixed order and reads it back in the same order.
 */
#include "mission/talvor.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/cfile/cfile.h"
#include "core/modules/moduletrust.h"
#include "core/ddio/winfile.h"
#include "core/errors/exithandlers.h"
#include "core/clock.h"
#include "mission/gamecinematics.h"
#include "core/gamestate.h"
#include "core/localization.h"
#include "core/trace.h"
#include "mission/demofile.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "platform/modules.h"
#include "platform/privatefiles.h"
#include "world/door.h"
#include "world/trigger.h"

// A module is known everywhere by its position in this array, and the position means something
// only while SMF_IN_USE is set there.
ScriptModuleSlot ScriptModules[MAX_SCRIPT_MODULES];
// The custom handle and id lists it points to come from the level module itself, so they must be
// forgotten when that module is dropped.
LevelModuleState LevelModule;
// The position of a copy is also part of its file name and is what talvor_ResolveModuleFile
// returns for it.
ScriptCopy ScriptCopies[MAX_SCRIPT_COPIES];
// The position of a timer is the low byte of its handle, so a timer can't be moved to another
// slot.
ScriptTimer ScriptTimers[MAX_SCRIPT_TIMERS];
// Goes up by one for each timer added and forms the upper part of the handle, which lets an old
// handle be told from the slot's next timer. It is saved and restored with the timers.
int32_t ScriptTimerSerial = 0;
int ScriptStateChanges = 0;
// Filled at start-up and copied into the init block before each module is initialized, so a change
// here reaches modules loaded later.
void *ScriptFunctionTable[H3_FUNCTION_SLOTS];

namespace {
// One block serves all loads. Its module-specific fields are written again before each initialize
// call, and keep is read back right after it.
ScriptInitBlock InitBlock;
bool GameAdopted = false;
int GameIndex = -1;
// An empty string means that no directory has been made yet; talvor_ResolveModuleFile then doesn't
// look at the copies at all.
char CopyDir[DDIO_MAX_PATH];
// Stays false when the registration fails, so the next copy tries again.
bool CopyCleanupRegistered = false;
bool ExitRegistered = false;

uint8_t EventMask = EVENTS_OBJECT | EVENTS_TRIGGER | EVENTS_LEVEL;
// While this is set, EVT_CREATED and EVT_AI_INIT are held back, because objects rebuilt from a
// save are not new ones.
bool Restoring = false;
// Counts raises that are inside one another, since a script may cause further events while it
// handles one. Gate compares it with MAX_EVENT_NESTING.
int RaiseDepth = 0;

// Module calls on the stack. A library dropped meanwhile is closed only when the outermost returns, so no
// module's code is unmapped under its own feet.
int CallDepth = 0;
// A slot can be dropped, filled again and dropped once more during one outer call, so more
// libraries than slots can be waiting.
DllHandle PendingClose[MAX_SCRIPT_MODULES * 2];
int PendingCount = 0;

// Put on the stack around each call into a module. Its scope should end before code that wants the
// library closed at once, as in LoadModule after a refused initialize.
struct CallGuard {
    CallGuard() { ++CallDepth; }
    ~CallGuard() {
        if (--CallDepth == 0)
            while (PendingCount > 0)
                dll_Close(&PendingClose[--PendingCount]);
    }
    // A copy would lower CallDepth a second time, and libraries would be closed while a module is
    // still running.
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;
};

// A client in a multiplayer game loads no modules, attaches no scripts and raises no events.
// NetIsClient counts only together with GM_MULTI, so a value left from an earlier network game has
// no effect in single player.
bool IsClient() {
    return (GameModeFlags & GM_MULTI) && NetIsClient;
}

// The range is tested before the flag, so an index of -1 from a failed open may be passed in.
bool ValidIndex(int i) {
    return i >= 0 && i < MAX_SCRIPT_MODULES && (ScriptModules[i].flags & SMF_IN_USE);
}

// During a module call the handle is moved to PendingClose and cleared here, so the slot can be
// used again at once while the code stays mapped until the last CallGuard ends.
void CloseLibrary(DllHandle *library) {
    if (!library->module) return;
    if (CallDepth > 0 && PendingCount < static_cast<int>(sizeof PendingClose / sizeof PendingClose[0])) {
        PendingClose[PendingCount++] = *library;
        library->module = nullptr;
        return;
    }
    dll_Close(library);
}

// The last step of giving up a slot. Shutdown and FreeStrings must come before it, because the
// reset loses the string table pointer and the entry points. The library and the name are released
// first, as their pointers live in the slot too.
void ClearSlot(ScriptModuleSlot &slot) {
    CloseLibrary(&slot.library);
    std::free(slot.name);
    slot = ScriptModuleSlot{};
}

// The table can only be freed with the count it was loaded with, so both are cleared together.
void FreeStrings(ScriptModuleSlot &slot) {
    if (slot.strings) loc_FreeTableFile(slot.strings, slot.string_count);
    slot.strings = nullptr;
    slot.string_count = 0;
}

// The lower-cased base name of a requested name: no directory, no extension.
void BaseName(const char *name, char *base) {
    // The caller checks that the name is shorter than DDIO_MAX_PATH, and base must have that size
    // too. A request for "scripts/Level1.dll" becomes "level1".
    char file[DDIO_MAX_PATH];
    ddio_SplitFullPath(name, nullptr, file, nullptr);
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    for (char *c = file; *c; c++)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    std::strcpy(base, file);
}

// Stores the entry point in the slot and reports whether it was found. Callers chain these with
// &&, so the first missing entry ends the search and later fields stay null.
template <typename Fn> bool Bind(ScriptModuleSlot &slot, Fn &fn, const char *name, int bytes) {
    fn = reinterpret_cast<Fn>(dll_LookupSymbol(&slot.library, name, bytes));
    return fn != nullptr;
}

// Asked before any other entry point is looked up, so a library without the version entry or built
// for another interface is refused before its other functions are used.
bool VersionMatches(DllHandle *library) {
    auto version = reinterpret_cast<ScriptVersionFn>(dll_LookupSymbol(library, H3_ENTRY_VERSION, 255));
    if (!version) return false;
    CallGuard guard;
    return version() == H3_SCRIPT_INTERFACE_VERSION;
}

// Steps shared by the level and object modules: a free slot, the file, the library, the entry points,
// the string table and InitializeDLL.
int LoadModule(const char *name, bool level) {
    // Returns the slot index, or -1 when there is no such file, -2 when the module refused to
    // initialize, -3 when it can't be loaded or bound, and -4 when the slots are full. The slot
    // isn't marked as used until binding has worked, so the earlier failures leave it free.
    int index = -1;
    for (int i = 0; i < MAX_SCRIPT_MODULES; i++)
        if (!(ScriptModules[i].flags & SMF_IN_USE)) {
            index = i;
            break;
        }
    if (index < 0) return -4;
    char path[DDIO_MAX_PATH], base[DDIO_MAX_PATH];
    int found = talvor_ResolveModuleFile(name, path, base);
    // The resolver has its own codes: -1 there means an installed file and is a success, while -2
    // means that nothing was found.
    if (found == -2) return -1;
    // A copy's length was noted when it was written and goes into the check below. An installed
    // file has none on record, so -1 is passed.
    long length = found >= 0 ? ScriptCopies[found].length : -1;
    char system[DDIO_MAX_PATH];
    // These checks must come before dll_Open, because opening a library already runs its static
    // initializers.
    if (!ddio_SystemPath(system, sizeof system, path) || !plat_IsLoadableLibrary(system, length)) return -3;
    // A copy from a downloaded archive needs permission as well. The flag was set by
    // talvor_UnpackHogDlls for all copies of that archive.
    if (found >= 0 && (ScriptCopies[found].flags & SCF_DOWNLOADED) &&
        !trust_MayLoadDownloaded(base, system, nullptr))
        return -3;
    ScriptModuleSlot &slot = ScriptModules[index];
    slot = ScriptModuleSlot{};
    if (found >= 0) {
        slot.flags |= SMF_COPY;
        slot.copy_index = static_cast<uint8_t>(found);
    }
    if (!dll_Open(&slot.library, path, 0)) {
        slot = ScriptModuleSlot{};
        return -3;
    }
    // The version is tested first. The last two entries are demanded of a level module only, since
    // no other kind is asked for trigger scripts or a custom list.
    bool bound = VersionMatches(&slot.library) && Bind(slot, slot.initialize, H3_ENTRY_INITIALIZE, 4) &&
                 Bind(slot, slot.shutdown, H3_ENTRY_SHUTDOWN, 0) &&
                 Bind(slot, slot.go_script_id, H3_ENTRY_GO_SCRIPT_ID, 8) &&
                 Bind(slot, slot.create_instance, H3_ENTRY_CREATE_INSTANCE, 4) &&
                 Bind(slot, slot.destroy_instance, H3_ENTRY_DESTROY_INSTANCE, 8) &&
                 Bind(slot, slot.call_event, H3_ENTRY_CALL_EVENT, 16) &&
                 Bind(slot, slot.save_restore, H3_ENTRY_SAVE_RESTORE, 8) &&
                 (!level || (Bind(slot, slot.trigger_script_id, H3_ENTRY_TRIGGER_SCRIPT_ID, 8) &&
                             Bind(slot, slot.co_script_list, H3_ENTRY_CO_SCRIPT_LIST, 8)));
    // The library is open from here on, so failures go through ClearSlot, which closes it, and not
    // through a plain reset.
    if (!bound) {
        dll_TakeError();
        ClearSlot(slot);
        return -3;
    }
    // The slot owns this copy of the name, and ClearSlot frees it.
    slot.name = strdup(base);
    if (!slot.name) {
        ClearSlot(slot);
        return -3;
    }
    // Set before initialize runs, so that a module opened from within that call can't be given the
    // same slot.
    slot.flags |= SMF_IN_USE | (level ? SMF_LEVEL : 0);
    slot.refs = 1;

    char table[DDIO_MAX_PATH];
    // Five more bytes are needed: four for ".str" and one for the end of the string. The module
    // "level1" gets its texts from "level1.str"; without such a file it runs with no table.
    if (std::strlen(base) + 5 < sizeof table) {
        std::strcpy(table, base);
        std::strcat(table, ".str");
        if (cfile_Exists(table) && !loc_LoadTableFile(table, &slot.strings, &slot.string_count)) {
            slot.strings = nullptr;
            slot.string_count = 0;
        }
    }

    // The table as it stands now: tests put hooks of their own past the filled slots.
    std::memcpy(InitBlock.functions, ScriptFunctionTable, sizeof InitBlock.functions);
    // The module only borrows the table and the name. They stay the slot's and are freed when the
    // module is dropped.
    InitBlock.strings = slot.strings;
    InitBlock.string_count = slot.string_count;
    InitBlock.module_index = index;
    // An answer field: the module may set it during initialize. It is cleared first so that the
    // previous module's answer isn't taken for this one's.
    InitBlock.keep = 0;
    InitBlock.name = slot.name;
    InitBlock.stamp = H3_SCRIPT_INTERFACE_VERSION;
    bool ready;
    {
        // The guard ends with this block, so that after a refusal ClearSlot can close the library
        // at once if no other module call is running.
        CallGuard guard;
        ready = slot.initialize(&InitBlock) != 0;
    }
    // A module that refused to start gets no shutdown call; only what was loaded for it is
    // released.
    if (!ready) {
        FreeStrings(slot);
        ClearSlot(slot);
        return -2;
    }
    // A kept module stays loaded when its last user lets go, until it is dropped directly. The
    // wish is ignored for a level module.
    if (!level && InitBlock.keep) slot.flags |= SMF_KEEP;
    return index;
}

// The zeroed allocation leaves all links without an instance, which is how an unused link is
// recognized. Returns null when memory runs out; talvor_DetachObjectScript frees the links.
ObjectScriptLinks *LinksOf(Object *obj) {
    if (!obj->scripts) {
        obj->scripts = static_cast<ObjectScriptLinks *>(std::calloc(1, sizeof(ObjectScriptLinks)));
    }
    return obj->scripts;
}

// The caller must pass a valid module index. A null result means that there is no instance, and
// callers then bind nothing.
void *CreateInstance(int module, int id) {
    CallGuard guard;
    return ScriptModules[module].create_instance(id);
}

// The index is tested again because a link held by an object can outlast the module it names.
void DestroyInstance(int module, int id, void *instance) {
    if (!ValidIndex(module) || !ScriptModules[module].destroy_instance) return;
    CallGuard guard;
    ScriptModules[module].destroy_instance(id, instance);
}

// Returns the module's id for a script name, or -1 if it has none. The flag tells the module that
// the name is a door's.
int GoScriptId(int module, const char *name, bool door) {
    CallGuard guard;
    return ScriptModules[module].go_script_id(name, door ? 1 : 0);
}

// The module whose event is running, so that what it starts (a cinematic) can end before it goes.
int ModuleInCall = -1;

// The running module is saved and put back because events nest. If module 0 handles an event and
// causes one for module 1, ModuleInCall goes from -1 to 0, to 1, back to 0 and then to -1.
int16_t CallEvent(int module, int id, void *instance, int event, ScriptEventData *data) {
    CallGuard guard;
    int outer = ModuleInCall;
    ModuleInCall = module;
    int16_t answer = ScriptModules[module].call_event(id, instance, event, data);
    ModuleInCall = outer;
    return answer;
}

// The types that may be given scripts. Raising an event accepts a few more, because an object can
// change its type after its scripts were attached.
bool ScriptableType(int type) {
    return type == OBJ_ROBOT || type == OBJ_BUILDING || type == OBJ_POWERUP || type == OBJ_CLUTTER ||
           type == OBJ_DOOR || type == OBJ_CAMERA;
}

// The refined event of an AI notification: [0] for objects, [1] for the level and triggers; 0 none.
void RefinedEvents(const ScriptEventData *data, int out[2]) {
    // Cleared first, so a code not listed below yields no extra event. Code 9 fills both entries
    // and reaches objects, level and triggers; code 2 fills the first and reaches objects only.
    out[0] = out[1] = 0;
    switch (data->u.ai.code) {
    case 2:
        out[0] = EVT_AIN_OBJKILLED;
        break;
    case 4:
        out[0] = EVT_AIN_SEEPLAYER;
        break;
    case 6:
        out[0] = EVT_AIN_WHITOBJECT;
        break;
    case 9:
        out[0] = out[1] = EVT_AIN_GOALCOMPLETE;
        break;
    case 10:
    case 11:
    case 18:
        out[0] = out[1] = EVT_AIN_GOALFAIL;
        break;
    case 23:
        out[0] = EVT_AIN_MELEE_HIT;
        break;
    case 24:
        out[0] = EVT_AIN_MELEE_ATTACK_FRAME;
        break;
    case 27:
        out[0] = EVT_AIN_MOVIE_START;
        break;
    case 28:
        out[0] = EVT_AIN_MOVIE_END;
        break;
    default:
        break;
    }
}

// The test that all three raise functions share; when it fails they return 1 without calling a
// script. The depth limit stops scripts whose events cause one another without end.
bool Gate(uint8_t kind, int event) {
    return !IsClient() && (EventMask & kind) && talvor_IsEventAllowed(event) &&
           RaiseDepth < MAX_EVENT_NESTING;
}

// Made after Gate has passed, so refused events don't count, and lowered again on each way out of
// the raise.
struct DepthGuard {
    DepthGuard() { ++RaiseDepth; }
    ~DepthGuard() { --RaiseDepth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

void DeleteCopiesAtExit() {
    talvor_DeleteUnpackedDlls(false);
}

// Modules go first, because their destroy and shutdown calls may still touch memory blocks and
// shared pools.
void FreeEverythingAtExit() {
    talvor_FreeAllModules();
    talvor_FreeAllMemory();
    talvor_FreeSharedPools();
}
} // namespace

// Start-up and modules ---------------------------------------------------------------------------------

void talvor_StartUp() {
    // Slots are overwritten here and not released, and CopyDir is forgotten without removing the
    // directory. Modules must therefore be dropped and copies deleted before this is called a
    // second time.
    trace_Record("talvor_StartUp");
    for (ScriptModuleSlot &slot : ScriptModules)
        slot = ScriptModuleSlot{};
    std::memset(&InitBlock, 0, sizeof InitBlock);
    talvor_FillFunctionTable(ScriptFunctionTable);
    std::memcpy(InitBlock.functions, ScriptFunctionTable, sizeof InitBlock.functions);
    InitBlock.stamp = H3_SCRIPT_INTERFACE_VERSION;
    std::memset(&LevelModule, 0, sizeof LevelModule);
    // Zero would be a valid slot, so the cleared state needs -1 as its index.
    LevelModule.index = -1;
    GameAdopted = false;
    GameIndex = -1;
    talvor_FreeAllMemory();
    talvor_FreeSharedPools();
    CopyDir[0] = 0;
    EventMask = EVENTS_OBJECT | EVENTS_TRIGGER | EVENTS_LEVEL;
    Restoring = false;
    RaiseDepth = 0;
    talvor_ResetTimers();
    ScriptTimerSerial = 0;
    // Registered once per run, however often start-up is called; a failed registration is tried
    // again next time.
    if (!ExitRegistered) ExitRegistered = exit_Register(FreeEverythingAtExit);
    // Copies a crashed run left behind.
    char temp[DDIO_MAX_PATH];
    // The prefix must be the one MakeCopyDirectory uses, or directories left behind would not be
    // found.
    if (TempDirectory[0] && ddio_SystemPath(temp, sizeof temp, TempDirectory))
        plat_RemoveLeftoverDirs(temp, "h3s");
}

// Returns -1 for a module installed with the program, the copy's index for an unpacked one, and -2
// if there is neither or the name is unusable. Both buffers must hold DDIO_MAX_PATH characters and
// are emptied first.
int talvor_ResolveModuleFile(const char *name, char *path, char *base) {
    path[0] = 0;
    base[0] = 0;
    if (!name || !name[0] || std::strlen(name) >= DDIO_MAX_PATH) return -2;
    BaseName(name, base);
    if (!base[0]) return -2;
    char file[DDIO_MAX_PATH], directory[DDIO_MAX_PATH], candidate[DDIO_MAX_PATH];
    // The program's own scripts directory is searched first, so an archive can't replace an
    // installed module by carrying one of the same name.
    if (dll_MakeFileName(base, file, sizeof file) && plat_ProgramDirectory(directory, sizeof directory) &&
        ddio_JoinPath(candidate, directory, "scripts", file, nullptr) == 0 && cfile_Exists(candidate) == 1) {
        std::strcpy(path, candidate);
        return -1;
    }
    if (!CopyDir[0]) return -2;
    for (int i = 0; i < MAX_SCRIPT_COPIES; i++) {
        const ScriptCopy &copy = ScriptCopies[i];
        // Copies marked SCF_MODULE are passed over: they can't be opened as scripts by name and
        // are reached by index through talvor_CopyPath.
        if ((copy.flags & SCF_IN_USE) && !(copy.flags & SCF_MODULE) && strcasecmp(copy.member, base) == 0) {
            if (ddio_JoinPath(path, CopyDir, copy.file, nullptr) != 0) return -2;
            return i;
        }
    }
    return -2;
}

// Expects a base name, as BaseName makes it. Case is ignored because the adopted game module keeps
// its name as it was given.
int talvor_LookupModule(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < MAX_SCRIPT_MODULES; i++)
        if ((ScriptModules[i].flags & SMF_IN_USE) && ScriptModules[i].name &&
            strcasecmp(ScriptModules[i].name, name) == 0)
            return i;
    return -1;
}

// Returns the module's index, -2 on a client, or a negative code as from LoadModule.
int talvor_OpenLevelScriptDll(const char *name) {
    if (IsClient()) return -2;
    // Asking again while the level is loaded gives the same index and takes no further reference.
    if (LevelModule.loaded) return LevelModule.index;
    if (!name || !name[0]) return -1;
    char base[DDIO_MAX_PATH];
    if (std::strlen(name) >= DDIO_MAX_PATH) return -1;
    BaseName(name, base);
    int existing = talvor_LookupModule(base);
    if (existing >= 0) {
        ScriptModules[existing].refs++;
        return existing;
    }
    int index = LoadModule(name, true);
    if (index < 0) return index;
    ScriptModuleSlot &slot = ScriptModules[index];
    // The triggers get their instances before LevelModule.loaded is set. Until then
    // talvor_RaiseTriggerEvent turns events away, so no trigger script runs while others are still
    // being made.
    for (int t = 0; t < trigger_count && t < MAX_TRIGGERS; t++) {
        FaceTrigger &trigger = Triggers[t];
        trigger.script_id = -1;
        trigger.script_instance = nullptr;
        int id;
        {
            CallGuard guard;
            id = slot.trigger_script_id(trigger.room, trigger.face);
        }
        // The module has no script for this room and face. The trigger keeps a null instance,
        // which the raise function takes as nothing to call.
        if (id == -1) continue;
        if (void *instance = CreateInstance(index, id)) {
            trigger.script_id = id;
            trigger.script_instance = instance;
        }
    }
    LevelModule.loaded = true;
    LevelModule.index = index;
    H3ObjectHandle *handles = nullptr;
    int *ids = nullptr;
    int count;
    {
        CallGuard guard;
        // Only the low 16 bits are the count: an answer of 0x10003 means 3 entries. Both lists
        // stay the module's own, and just their addresses are kept.
        count = slot.co_script_list(&handles, &ids) & 0xFFFF;
    }
    // If either list is missing the count is set to zero, so the loop in talvor_AttachObjectScript
    // never follows a null pointer.
    if (!handles || !ids) count = 0;
    LevelModule.custom_count = count;
    LevelModule.custom_handles = handles;
    LevelModule.custom_ids = ids;
    // Script id 0 stands for the level itself; talvor_RaiseLevelEvent and talvor_DropModule pass
    // the same 0.
    LevelModule.instance = CreateInstance(index, 0);
    // Set last, so level events are delivered only once the instance and the custom lists are in
    // place.
    LevelModule.live = true;
    return index;
}

// A successful open takes one reference, which the caller gives back with talvor_ReleaseModule.
// Opening a loaded module again only raises the count.
int talvor_OpenObjectScriptDll(const char *name) {
    if (IsClient()) return -2;
    if (!name || !name[0] || std::strlen(name) >= DDIO_MAX_PATH) return -1;
    char base[DDIO_MAX_PATH];
    BaseName(name, base);
    int existing = talvor_LookupModule(base);
    if (existing >= 0) {
        ScriptModules[existing].refs++;
        return existing;
    }
    return LoadModule(name, false);
}

// Makes a slot for a library that the game-module loader has already opened. No version check and
// no initialize call happen here, and the loader remains the owner of the library.
int talvor_AdoptGameDll(DllHandle *library, const char *name) {
    if (IsClient() || !library || !library->module) return -1;
    int index = -1;
    for (int i = 0; i < MAX_SCRIPT_MODULES; i++)
        if (!(ScriptModules[i].flags & SMF_IN_USE)) {
            index = i;
            break;
        }
    if (index < 0) return -4;
    ScriptModuleSlot &slot = ScriptModules[index];
    slot = ScriptModuleSlot{};
    slot.library = *library;
    // The slot's shutdown entry stays null, as starting and ending this module isn't done here.
    bool bound = Bind(slot, slot.go_script_id, H3_ENTRY_GO_SCRIPT_ID, 8) &&
                 Bind(slot, slot.create_instance, H3_ENTRY_CREATE_INSTANCE, 4) &&
                 Bind(slot, slot.destroy_instance, H3_ENTRY_DESTROY_INSTANCE, 8) &&
                 Bind(slot, slot.call_event, H3_ENTRY_CALL_EVENT, 16) &&
                 Bind(slot, slot.save_restore, H3_ENTRY_SAVE_RESTORE, 8);
    slot.name = bound ? strdup(name ? name : "") : nullptr;
    if (!bound || !slot.name) {
        dll_TakeError();
        std::free(slot.name);
        slot = ScriptModuleSlot{}; // the library is the game-module loader's
        GameAdopted = false;
        GameIndex = -1;
        return -3;
    }
    slot.flags = SMF_IN_USE | SMF_GAME;
    slot.refs = 1;
    GameAdopted = true;
    GameIndex = index;
    return index;
}

// Drops the module whatever its reference count; talvor_DropModule also resets GameAdopted and
// GameIndex.
void talvor_ReleaseGameDll() {
    if (IsClient() || !GameAdopted) return;
    talvor_DropModule(GameIndex);
}

// Unloads a module without looking at its references or SMF_KEEP. The order matters: cinematics,
// instances, shutdown, texts and then the library, because each step may need what a later one
// takes away.
void talvor_DropModule(int index) {
    if (!ValidIndex(index)) return;
    // Ends what the module started while its code can still be called.
    gamecine_ModuleGoing(index);
    ScriptModuleSlot &slot = ScriptModules[index];
    if (slot.flags & SMF_LEVEL) {
        // The level's instances go with their module, which is the only one that can free them.
        for (int t = 0; t < trigger_count && t < MAX_TRIGGERS; t++) {
            FaceTrigger &trigger = Triggers[t];
            if (trigger.script_instance) DestroyInstance(index, trigger.script_id, trigger.script_instance);
            trigger.script_id = -1;
            trigger.script_instance = nullptr;
        }
        if (LevelModule.instance) DestroyInstance(index, 0, LevelModule.instance);
        // The custom lists lie in the module's memory, so their addresses and count must go before
        // the library does.
        LevelModule.loaded = false;
        LevelModule.live = false;
        LevelModule.index = -1;
        LevelModule.instance = nullptr;
        LevelModule.custom_count = 0;
        LevelModule.custom_handles = nullptr;
        LevelModule.custom_ids = nullptr;
    }
    if (!(slot.flags & SMF_GAME)) {
        if (slot.shutdown) {
            CallGuard guard;
            slot.shutdown();
        }
        FreeStrings(slot);
    } else {
        // With the handle cleared, CloseLibrary finds nothing to do and ClearSlot frees just the
        // slot and its name.
        slot.library.module = nullptr; // the game-module loader's to unload
    }
    if (GameAdopted && GameIndex == index) {
        GameAdopted = false;
        GameIndex = -1;
    }
    ClearSlot(slot);
}

// Returns -1 outside events. Other calls into a module, such as initialize or shutdown, don't
// change it.
int talvor_ModuleInCall() {
    return ModuleInCall;
}

// With two references the first release brings the count to 1 and nothing else happens; the second
// brings it to 0 and drops the module unless it asked to be kept.
void talvor_ReleaseModule(int index) {
    if (!ValidIndex(index)) return;
    ScriptModuleSlot &slot = ScriptModules[index];
    if (slot.refs > 0) slot.refs--;
    if (slot.refs == 0 && !(slot.flags & SMF_KEEP)) talvor_DropModule(index);
}

// Free slots are included in the sweep, since talvor_DropModule returns at once for them.
void talvor_FreeAllModules() {
    for (int i = 0; i < MAX_SCRIPT_MODULES; i++)
        talvor_DropModule(i);
}

void talvor_CloseLevelModule() {
    // Level events stop before anything is taken apart, so scripts torn down below can't receive
    // one.
    LevelModule.live = false;
    if (IsClient()) return;
    // A destroy call below may still ask to free its block. That does no harm, because
    // talvor_FreeMemBlock only compares addresses and ignores one it doesn't find.
    talvor_FreeAllMemory();
    if (LevelModule.loaded) {
        int index = LevelModule.index;
        // The instances are destroyed and cleared here because the release may leave the module
        // loaded. When it is dropped, talvor_DropModule finds null pointers and doesn't destroy
        // them twice.
        for (int t = 0; t < trigger_count && t < MAX_TRIGGERS; t++) {
            FaceTrigger &trigger = Triggers[t];
            if (trigger.script_instance) DestroyInstance(index, trigger.script_id, trigger.script_instance);
            trigger.script_id = -1;
            trigger.script_instance = nullptr;
        }
        talvor_ReleaseModule(index);
    }
    for (int i = 0; i < MAX_SCRIPT_MODULES; i++) {
        // Ends kept modules and those whose references were never given back. The game module
        // stays, since it outlives the level.
        uint8_t flags = ScriptModules[i].flags;
        if ((flags & SMF_IN_USE) && ((flags & SMF_KEEP) || !(flags & SMF_GAME))) talvor_DropModule(i);
    }
}

// Makes up to four links: the object's own module, the level by type, the level by handle, and the
// game module. True also covers an object that was bound before or for which no module has a
// script; false means a client, an unsuitable type or a lack of memory.
bool talvor_AttachObjectScript(Object *obj) {
    if (!obj) return false;
    if (obj->scripts) return true;
    if (IsClient()) return false;
    // A dormant object is judged by the type it had before, or it would never get its scripts.
    int type = obj->type == OBJ_DORMANT ? obj->saved_type : obj->type;
    if (!ScriptableType(type)) return false;
    // Cameras have no type-wide script. They are bound only when the level's custom list names
    // their handle.
    bool camera = type == OBJ_CAMERA;
    char name[64] = "";
    const char *module = "";
    bool door = false;
    if (!camera) {
        if (type == OBJ_DOOR) {
            if (obj->id < MAX_DOORS) {
                // A door takes module and name from its door type. With an id out of range both
                // stay empty, the open below fails, and no link of its own is made.
                module = Doors[obj->id].script_name;
                std::snprintf(name, sizeof name, "%s", Doors[obj->id].name);
            }
            door = true;
        } else if (obj->id < MAX_OBJECT_IDS) {
            const ObjectTypeInfo &info = Object_info[obj->id];
            // An object's own module and script name go before those of its type. If neither names
            // a script, the type's own name is used.
            module = obj->custom_module && obj->custom_module[0] ? obj->custom_module : info.module_name;
            const char *script = obj->custom_script && obj->custom_script[0] ? obj->custom_script
                                 : info.script_name[0]                       ? info.script_name
                                                                             : info.name;
            std::snprintf(name, sizeof name, "%s", script);
        }
        // The reference taken here belongs to LINK_OWN. Whenever that link isn't made, it must be
        // given back below.
        int index = talvor_OpenObjectScriptDll(module);
        if (index >= 0) {
            int id = GoScriptId(index, name, door);
            void *instance = id == -1 ? nullptr : CreateInstance(index, id);
            ObjectScriptLinks *links = instance ? LinksOf(obj) : nullptr;
            if (!links) {
                if (instance) DestroyInstance(index, id, instance);
                talvor_ReleaseModule(index);
                // An instance without links means that memory ran out, so the attach fails. No
                // instance just means that this module has no such script, and the level and game
                // modules are still asked.
                if (instance) return false;
            } else {
                links->link[LINK_OWN] = {static_cast<uint16_t>(index), static_cast<uint16_t>(id), instance};
            }
        }
    }
    // Makes one link to the level or game module. Having no script counts as success. These links
    // take no reference, which is why talvor_DetachObjectScript releases a module for LINK_OWN
    // only.
    auto fill = [&](int slotIndex, int module, int id) -> bool {
        if (id == -1) return true;
        void *instance = CreateInstance(module, id);
        if (!instance) return true;
        ObjectScriptLinks *links = LinksOf(obj);
        if (!links) {
            DestroyInstance(module, id, instance);
            return false;
        }
        ScriptLink &link = links->link[slotIndex];
        // Happens when the custom list names the same handle twice: the earlier instance is
        // destroyed and the last one stands.
        if (link.instance) DestroyInstance(link.module, link.id, link.instance);
        link = {static_cast<uint16_t>(module), static_cast<uint16_t>(id), instance};
        return true;
    };
    if (LevelModule.loaded && ValidIndex(LevelModule.index)) {
        int level = LevelModule.index;
        if (!camera && !fill(LINK_LEVEL_TYPE, level, GoScriptId(level, name, door))) return false;
        for (int i = 0; i < LevelModule.custom_count; i++)
            if (LevelModule.custom_handles[i] == obj->handle && LevelModule.custom_ids[i] != -1 &&
                !fill(LINK_CUSTOM, level, LevelModule.custom_ids[i]))
                return false;
    }
    if (!camera && GameAdopted && ValidIndex(GameIndex) &&
        !fill(LINK_GAME, GameIndex, GoScriptId(GameIndex, name, door)))
        return false;
    return true;
}

// Needs the object's handle as it was when the memory was requested, because the blocks are found
// by it.
void talvor_DetachObjectScript(Object *obj) {
    if (!obj || !obj->scripts || IsClient()) return;
    talvor_FreeOwnerMemory(MEM_OWNER_OBJECT, obj->handle);
    ObjectScriptLinks *links = obj->scripts;
    for (int which : {LINK_OWN, LINK_LEVEL_TYPE, LINK_CUSTOM, LINK_GAME}) {
        // The link is copied and cleared before the destroy call, so an event caused from inside
        // it can't reach the instance that is going away.
        ScriptLink link = links->link[which];
        links->link[which] = {0, 0, nullptr};
        if (!link.instance) continue;
        DestroyInstance(link.module, link.id, link.instance);
        // Released after its instance is destroyed, because the last release unloads the code that
        // destroys it.
        if (which == LINK_OWN) talvor_ReleaseModule(link.module);
    }
    std::free(obj->scripts);
    obj->scripts = nullptr;
}

namespace {
// Made when first needed and then used by all copies.
bool MakeCopyDirectory() {
    if (!CopyDir[0]) {
        char temp[DDIO_MAX_PATH];
        if (!TempDirectory[0] || !ddio_SystemPath(temp, sizeof temp, TempDirectory) ||
            !plat_MakePrivateDir(temp, "h3s", CopyDir, sizeof CopyDir)) {
            // The name is emptied again on failure, so the next call starts afresh and no path is
            // built from half a name.
            CopyDir[0] = 0;
            return false;
        }
    }
    if (!CopyCleanupRegistered) CopyCleanupRegistered = exit_Register(DeleteCopiesAtExit);
    return true;
}
} // namespace

// Writes one archive member to the private directory and returns its copy index, or -1. On success
// the slot stays taken until the copy is deleted.
int talvor_CopyArchiveMember(int archive, const char *name, uint8_t kind) {
    if (archive <= 0 || !name || !MakeCopyDirectory()) return -1;
    // Bare member names only: the copy's name is built from it.
    bool plain = name[0] != 0;
    for (const char *c = name; *c && plain; c++)
        plain = std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '-' || *c == '.' ||
                *c == ' ' || *c == '~';
    // Single dots are allowed above, so a pair has to be refused separately.
    if (!plain || std::strstr(name, "..")) return -1;
    int free = -1;
    for (int i = 0; i < MAX_SCRIPT_COPIES; i++)
        if (!(ScriptCopies[i].flags & SCF_IN_USE)) {
            free = i;
            break;
        }
    if (free < 0) return -1;
    CFILE *file = cfile_OpenInArchive(name, archive);
    if (!file) return -1;
    int length = cfile_Length(file);
    // An empty or oversized member gets no buffer. The read is then skipped, and the code below
    // closes the file and clears the slot as for any other failure.
    void *bytes = length > 0 && length <= MAX_SCRIPT_COPY_BYTES ? std::malloc(length) : nullptr;
    bool read = false;
    if (bytes) {
        try {
            read = cfile_ReadBlock(bytes, length, file) == length;
        } catch (cfile_error *) {
            // The error is swallowed here so that the file is still closed and the buffer freed.
            read = false;
        }
    }
    cfile_CloseFile(file);
    ScriptCopy &copy = ScriptCopies[free];
    char stem[DDIO_MAX_PATH];
    ddio_SplitFullPath(name, nullptr, stem, nullptr);
    // Only the stem is kept, since talvor_ResolveModuleFile compares it with a base name. Member
    // "foo.dll" in slot 3 has member "foo" and file "h3s03_foo.so"; the slot number keeps equal
    // stems apart.
    std::snprintf(copy.member, sizeof copy.member, "%.39s", stem);
    // The loader's own extension, which it would put in place of any other.
    std::snprintf(copy.file, sizeof copy.file, "h3s%02d_%.39s.so", free, stem);
    char path[DDIO_MAX_PATH];
    char system[DDIO_MAX_PATH];
    bool written = read && ddio_JoinPath(path, CopyDir, copy.file, nullptr) == 0 &&
                   ddio_SystemPath(system, sizeof system, path) &&
                   plat_WritePrivateFile(system, bytes, static_cast<size_t>(length));
    std::free(bytes);
    if (!written) {
        // The names were already filled in, so the entry is wiped to leave no trace of a file that
        // wasn't written.
        std::memset(&copy, 0, sizeof copy);
        return -1;
    }
    copy.length = length;
    // Marked as used only after the file has been written. Of the caller's bits, just SCF_MISSION
    // and SCF_MODULE are let through.
    copy.flags = static_cast<uint8_t>(SCF_IN_USE | (kind & (SCF_MISSION | SCF_MODULE)));
    return free;
}

// The buffer must have at least DDIO_MAX_PATH characters, whatever the length of the real path. A
// free slot or an unmade directory gives false.
bool talvor_CopyPath(int index, char *path, int size) {
    if (index < 0 || index >= MAX_SCRIPT_COPIES || !(ScriptCopies[index].flags & SCF_IN_USE) || !CopyDir[0] ||
        size < DDIO_MAX_PATH)
        return false;
    return ddio_JoinPath(path, CopyDir, ScriptCopies[index].file, nullptr) == 0;
}

// The slot is freed even when the file can't be removed.
void talvor_DeleteCopy(int index) {
    if (index < 0 || index >= MAX_SCRIPT_COPIES || !(ScriptCopies[index].flags & SCF_IN_USE)) return;
    char path[DDIO_MAX_PATH];
    if (talvor_CopyPath(index, path, sizeof path)) ddio_RemoveFile(path);
    std::memset(&ScriptCopies[index], 0, sizeof ScriptCopies[index]);
}

// Copies the archive's libraries and returns how many copies were made. One that fails is left out
// and the others go on.
int talvor_UnpackHogDlls(int archive, int fromMission, const char *archivePath) {
    trace_Record("talvor_UnpackHogDlls");
    if (archive <= 0) return 0;
    char archiveSystem[DDIO_MAX_PATH];
    // Decided once for the archive and then marked on its copies, as the copies themselves no
    // longer show where they came from.
    bool downloaded = archivePath && ddio_SystemPath(archiveSystem, sizeof archiveSystem, archivePath) &&
                      trust_IsDownloaded(archiveSystem);
    char member[40];
    if (!cfile_ArchiveFindFirst(archive, "*.dll", member)) {
        cfile_ArchiveFindEnd();
        return 0;
    }
    // The members are listed first: copying opens the archive, which may end the listing.
    char names[MAX_SCRIPT_COPIES][40];
    int listed = 0;
    do {
        // Names beyond the number of copy slots are dropped, since there would be no slot for
        // them.
        if (listed < MAX_SCRIPT_COPIES) std::snprintf(names[listed++], sizeof names[0], "%s", member);
    } while (cfile_ArchiveFindNext(member));
    cfile_ArchiveFindEnd();
    if (!MakeCopyDirectory()) return 0;
    int made = 0;
    for (int n = 0; n < listed; n++) {
        int copy = talvor_CopyArchiveMember(archive, names[n], fromMission ? SCF_MISSION : 0);
        if (copy < 0) continue;
        if (downloaded) ScriptCopies[copy].flags |= SCF_DOWNLOADED;
        made++;
    }
    return made;
}

// With missionOnly the other copies and the directory stay; otherwise all copies go, followed by
// the directory.
void talvor_DeleteUnpackedDlls(bool missionOnly) {
    for (ScriptCopy &copy : ScriptCopies) {
        if (!(copy.flags & SCF_IN_USE) || (missionOnly && !(copy.flags & SCF_MISSION))) continue;
        char path[DDIO_MAX_PATH];
        if (CopyDir[0] && ddio_JoinPath(path, CopyDir, copy.file, nullptr) == 0) ddio_RemoveFile(path);
        std::memset(&copy, 0, sizeof copy);
    }
    char system[DDIO_MAX_PATH];
    if (!missionOnly && CopyDir[0]) {
        if (ddio_SystemPath(system, sizeof system, CopyDir)) plat_RemoveDir(system);
        // Emptied so that the next copy makes a new directory.
        CopyDir[0] = 0;
    }
}

const char *talvor_CopyDirectory() {
    return CopyDir;
}

// Events ---------------------------------------------------------------------------------------------

void talvor_EnableEvents(uint8_t bits) {
    // Adds to the kinds already on, so separate callers can switch single kinds without knowing
    // the rest.
    EventMask |= bits;
}
void talvor_DisableEvents(uint8_t bits) {
    EventMask &= static_cast<uint8_t>(~bits);
}
// Must be paired with talvor_EndRestore, or objects made later would never hear of their creation.
void talvor_BeginRestore() {
    Restoring = true;
}
void talvor_EndRestore() {
    Restoring = false;
}
bool talvor_IsRestoring() {
    return Restoring;
}
bool talvor_IsEventAllowed(int event) {
    return !(Restoring && (event == EVT_CREATED || event == EVT_AI_INIT));
}

// Asks the object's scripts in the order custom, level type, game, own, until one leaves out
// H3_EVENT_CONTINUE. The last script asked decides the answer. With no scripts to ask, the answer
// is 1.
uint8_t talvor_RaiseObjectEvent(int handle, int event, ScriptEventData *data) {
    trace_Record("talvor_RaiseObjectEvent");
    if (!Gate(EVENTS_OBJECT, event)) return 1;
    Object *obj = object_FromHandle(handle);
    if (!obj || !obj->scripts) return 1;
    int type = obj->type;
    if (!ScriptableType(type) && type != OBJ_DORMANT && type != OBJ_DEBRIS && type != OBJ_GHOST) return 1;
    ScriptEventData blank{};
    // Lets scripts count on a data block, even for events that carry nothing.
    if (!data) data = &blank;
    data->me = handle;
    int refined[2] = {0, 0};
    if (event == EVT_AI_NOTIFY) RefinedEvents(data, refined);
    DepthGuard depth;
    int answer = H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
    for (int which : {LINK_CUSTOM, LINK_LEVEL_TYPE, LINK_GAME, LINK_OWN}) {
        if (!(answer & H3_EVENT_CONTINUE)) break;
        // A script may unbind the object while it runs.
        if (!obj->scripts || obj->handle != handle) break;
        // Copied, because the object's links may be freed while the script runs.
        ScriptLink link = obj->scripts->link[which];
        if (!link.instance || !ValidIndex(link.module)) continue;
        // An object gets the refined event before the general one, and the answer to the refined
        // one is ignored.
        if (refined[0]) CallEvent(link.module, link.id, link.instance, refined[0], data);
        // The refined event may have unbound the object, bound another instance or dropped the
        // module, so all of it is checked again before the second call.
        if (!obj->scripts || obj->handle != handle || obj->scripts->link[which].instance != link.instance ||
            !ValidIndex(link.module))
            break;
        answer = CallEvent(link.module, link.id, link.instance, event, data);
    }
    return static_cast<uint8_t>(answer & H3_EVENT_ANSWER);
}

// The level gets the general event first and the refined one second, the reverse of objects, and
// the second answer replaces the first.
uint8_t talvor_RaiseLevelEvent(int event, ScriptEventData *data) {
    trace_Record("talvor_RaiseLevelEvent");
    if (!Gate(EVENTS_LEVEL, event)) return 1;
    if (!LevelModule.live || !LevelModule.loaded || !LevelModule.instance || !ValidIndex(LevelModule.index))
        return 1;
    ScriptEventData blank{};
    if (!data) data = &blank;
    // The level has no object handle, so a script sees -1 here.
    data->me = -1;
    int refined[2] = {0, 0};
    if (event == EVT_AI_NOTIFY) RefinedEvents(data, refined);
    DepthGuard depth;
    int index = LevelModule.index;
    void *instance = LevelModule.instance;
    int answer = CallEvent(index, 0, instance, event, data);
    // The first call may have closed the level or opened another, so the instance must still be
    // the same one.
    if (refined[1] && LevelModule.loaded && LevelModule.index == index && LevelModule.instance == instance)
        answer = CallEvent(index, 0, instance, refined[1], data);
    return static_cast<uint8_t>(answer & H3_EVENT_ANSWER);
}

// Works like the level event, but with the trigger's own instance and id. The me field is left as
// the caller set it.
uint8_t talvor_RaiseTriggerEvent(int trigger, int event, ScriptEventData *data) {
    trace_Record("talvor_RaiseTriggerEvent");
    if (!Gate(EVENTS_TRIGGER, event)) return 1;
    if (trigger < 0 || trigger >= trigger_count || trigger >= MAX_TRIGGERS || !LevelModule.loaded ||
        !ValidIndex(LevelModule.index))
        return 1;
    FaceTrigger &t = Triggers[trigger];
    void *instance = t.script_instance;
    if (!instance) return 1;
    ScriptEventData blank{};
    if (!data) data = &blank;
    int refined[2] = {0, 0};
    if (event == EVT_AI_NOTIFY) RefinedEvents(data, refined);
    DepthGuard depth;
    int index = LevelModule.index;
    int answer = CallEvent(index, t.script_id, instance, event, data);
    // The first call may have ended the level, which clears the trigger's instance.
    if (refined[1] && LevelModule.loaded && t.script_instance == instance)
        answer = CallEvent(index, t.script_id, instance, refined[1], data);
    return static_cast<uint8_t>(answer & H3_EVENT_ANSWER);
}

// Timers ---------------------------------------------------------------------------------------------

namespace {
// The flags decide how owner is read: as a trigger number, not at all for the level, or as an
// object handle. An object that no longer exists gets nothing.
void SendToOwner(const ScriptTimer &timer, int event, ScriptEventData *data) {
    if (timer.flags & STF_TRIGGER)
        talvor_RaiseTriggerEvent(timer.owner, event, data);
    else if (timer.flags & STF_LEVEL)
        talvor_RaiseLevelEvent(event, data);
    else if (object_FromHandle(timer.owner))
        talvor_RaiseObjectEvent(timer.owner, event, data);
}

// Reason 1 means that the watched object is gone, 0 that the timer was killed.
void SendCancel(const ScriptTimer &timer, uint8_t reason) {
    ScriptEventData data{};
    data.u.cancel.handle = timer.handle;
    data.u.cancel.reason = reason;
    SendToOwner(timer, EVT_TIMERCANCEL, &data);
}

// A dying or dead player counts as gone although the object still exists, so the flags have to be
// asked as well.
bool WatchedGone(const ScriptTimer &timer) {
    Object *watched = object_FromHandle(timer.watched);
    if (!watched || watched->type == OBJ_GHOST) return true;
    return watched->type == OBJ_PLAYER && watched->id < MAX_PLAYERS &&
           (Players[watched->id].flags & (PF_DYING | PF_DEAD));
}

// The low byte names the slot, but the whole handle must match. A handle kept from an earlier
// timer therefore fails when the slot has been used again.
bool LiveSlot(int handle) {
    int slot = handle & 0xFF;
    return handle >= 0 && slot < MAX_SCRIPT_TIMERS && (ScriptTimers[slot].flags & STF_IN_USE) &&
           ScriptTimers[slot].handle == handle;
}
} // namespace

void talvor_ResetTimers() {
    // Timers end silently here, with no cancel event to their owners.
    trace_Record("talvor_ResetTimers");
    for (ScriptTimer &timer : ScriptTimers)
        timer.flags &= static_cast<uint16_t>(~STF_IN_USE);
}

// Returns the new timer's handle, or -1 when there is no request or no free slot.
int talvor_AddTimer(const ScriptTimerRequest *request) {
    if (!request) return -1;
    int slot = -1;
    for (int i = 0; i < MAX_SCRIPT_TIMERS; i++)
        if (!(ScriptTimers[i].flags & STF_IN_USE)) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    float interval = request->interval;
    // An interval that is negative, infinite or not a number becomes 0, and the timer fires at the
    // next tick.
    if (!std::isfinite(interval) || interval < 0) interval = 0;
    ScriptTimer &timer = ScriptTimers[slot];
    timer = ScriptTimer{};
    timer.flags = STF_IN_USE;
    timer.id = request->id;
    timer.interval = interval;
    timer.next_time = GameClock + interval;
    timer.end_time = GameClock + interval;
    timer.watched = -1;
    if (request->flags & TIMER_REQ_TRIGGER) {
        timer.owner = request->owner;
        timer.flags |= STF_TRIGGER;
    } else if (request->flags & TIMER_REQ_LEVEL) {
        timer.flags |= STF_LEVEL;
        timer.owner = 0;
    } else {
        timer.owner = request->owner;
    }
    if (request->flags & TIMER_REQ_REPEAT) {
        timer.flags |= STF_REPEAT;
        timer.repeat_count = request->repeat_count;
        // A count of -1 repeats without end. With the clock at 10, an interval of 2 and a count of
        // 3, the end time is 16 and the timer fires at 12, 14 and 16.
        if (timer.repeat_count != -1)
            timer.end_time = GameClock + static_cast<float>(timer.repeat_count) * interval;
    }
    if (request->flags & TIMER_REQ_WATCH) {
        timer.flags |= STF_WATCH;
        timer.watched = request->watched;
    }
    ScriptTimerSerial++;
    // Serial 5 in slot 3 gives 0x503. The mask keeps the handle from turning negative, which is
    // kept for failure, and the low byte stays free for the slot, so slot numbers must fit in 8
    // bits.
    timer.handle = static_cast<int32_t>((static_cast<uint32_t>(ScriptTimerSerial) << 8) & 0x7FFFFF00u) | slot;
    return timer.handle;
}

// A timer fires at most once per tick, even if several of its shots are overdue. Slots are freed
// before their events go out, so a script may start a new timer in the same place.
void talvor_TickTimers() {
    trace_Record("talvor_TickTimers");
    for (int i = 0; i < MAX_SCRIPT_TIMERS; i++) {
        ScriptTimer &timer = ScriptTimers[i];
        if (!(timer.flags & STF_IN_USE)) continue;
        if ((timer.flags & STF_WATCH) && WatchedGone(timer)) {
            timer.flags &= static_cast<uint16_t>(~STF_IN_USE);
            timer.repeat_count = 0;
            // Sent from a copy, because the owner's script may fill the slot with another timer
            // while it runs.
            ScriptTimer sent = timer;
            SendCancel(sent, 1);
            continue;
        }
        bool fired = false, finished = false;
        bool repeating = timer.flags & STF_REPEAT;
        if (timer.next_time <= GameClock) {
            fired = true;
            if (repeating) {
                // The count holds the shots still to come, so one left means that this is the
                // last.
                if (timer.repeat_count == -1 || timer.repeat_count - 1 > 0) {
                    if (timer.repeat_count != -1) timer.repeat_count--;
                    // Counted from the time it was due and not from the clock, so late ticks don't
                    // add up. Due at 12 and ticked at 12.3 with an interval of 2, it is next due
                    // at 14.
                    timer.next_time += timer.interval;
                } else {
                    finished = true;
                    timer.repeat_count = 0;
                }
            }
        }
        // Ends single timers, whose end time is their due time, and counted ones that fell behind.
        // With an end time of 16 and the first tick at 20, the timer fires once and the missed
        // shots are dropped.
        if (!(repeating && timer.repeat_count == -1) && !(GameClock < timer.end_time))
            finished = fired = true;
        ScriptTimer sent = timer;
        if (finished) timer.flags &= static_cast<uint16_t>(~STF_IN_USE);
        if (fired) {
            // The owner is gone, so the timer is dropped without an event. Trigger and level
            // timers have no object to lose.
            if (!(sent.flags & (STF_TRIGGER | STF_LEVEL)) && !object_FromHandle(sent.owner)) {
                timer.flags &= static_cast<uint16_t>(~STF_IN_USE);
                continue;
            }
            ScriptEventData data{};
            data.u.timer.id = sent.id;
            data.u.timer.game_time = GameClock;
            SendToOwner(sent, EVT_TIMER, &data);
        }
    }
}

void talvor_KillTimer(int handle) {
    if (handle < 0 || (handle & 0xFF) >= MAX_SCRIPT_TIMERS) return;
    ScriptTimer &timer = ScriptTimers[handle & 0xFF];
    // The slot may belong to a newer timer by now, which an old handle must not kill.
    if (timer.handle != handle) return;
    timer.flags &= static_cast<uint16_t>(~STF_IN_USE);
    ScriptTimer sent = timer;
    SendCancel(sent, 0);
}

uint8_t talvor_IsTimerLive(int handle) {
    return LiveSlot(handle) ? 1 : 0;
}

// Kills the first match in slot order; further timers with the same id go on running.
void talvor_KillTimerById(int id) {
    for (ScriptTimer &timer : ScriptTimers)
        if ((timer.flags & STF_IN_USE) && timer.id == id) {
            talvor_KillTimer(timer.handle);
            return;
        }
}

// Returns 0 when there is none, unlike talvor_AddTimer, which reports failure as -1.
int talvor_TimerHandleForId(int id) {
    for (const ScriptTimer &timer : ScriptTimers)
        if ((timer.flags & STF_IN_USE) && timer.id == id) return timer.handle;
    return 0;
}

// Returns -1 for a handle that is no longer live. For a counted timer this is the time to its last
// shot: with an end time of 16, it is 4 at clock 12, though the next shot is due at 14.
float talvor_TimerRemaining(int handle) {
    if (!LiveSlot(handle)) return -1.0f;
    return ScriptTimers[handle & 0xFF].end_time - GameClock;
}

// Memory blocks --------------------------------------------------------------------------------------

namespace {
// Scripts get the address in data and never see the block itself. The data comes from malloc and
// the block from new, so each needs its own way of being freed.
struct ScriptMemBlock {
    int32_t owner_kind;
    int32_t owner;
    uint16_t id;
    int32_t size;
    void *data;
    ScriptMemBlock *next;
};
// Kept oldest first. UndoRead relies on new blocks being added at the end.
ScriptMemBlock *MemBlocks = nullptr;

// There is one level, so its blocks match whatever owner number they carry.
bool SameOwner(const ScriptMemBlock &block, int kind, int owner) {
    return block.owner_kind == kind && (kind == MEM_OWNER_LEVEL || block.owner == owner);
}

// Walks over the pointers that lead to the blocks, so the first block is unlinked in the same way
// as the others. After a removal the pointer stays where it is, because it now leads to the next
// block.
template <typename Match> void FreeBlocks(Match match) {
    ScriptMemBlock **link = &MemBlocks;
    while (*link) {
        ScriptMemBlock *block = *link;
        if (match(*block)) {
            *link = block->next;
            std::free(block->data);
            delete block;
        } else {
            link = &block->next;
        }
    }
}

// Leaves the list unchanged and returns null when memory runs out. The size must be positive, the
// contents start out undefined, and the id is cut to 16 bits, so 65537 is kept as 1.
ScriptMemBlock *AppendBlock(int kind, int owner, int id, int size) {
    auto *block = new (std::nothrow) ScriptMemBlock{};
    if (!block) return nullptr;
    block->data = std::malloc(static_cast<size_t>(size));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    block->owner_kind = kind;
    block->owner = owner;
    block->id = static_cast<uint16_t>(id);
    block->size = size;
    ScriptMemBlock **tail = &MemBlocks;
    while (*tail)
        tail = &(*tail)->next;
    *tail = block;
    return block;
}
} // namespace

// The memory belongs to the named owner and goes with it if it isn't freed before. Detaching an
// object frees the object's blocks, and closing the level frees them all.
void *talvor_NewMemBlock(const ScriptMemRequest *request) {
    if (!request || request->size <= 0 || request->owner_kind < MEM_OWNER_OBJECT ||
        request->owner_kind > MEM_OWNER_LEVEL)
        return nullptr;
    ScriptMemBlock *block = AppendBlock(request->owner_kind, request->owner, request->id, request->size);
    return block ? block->data : nullptr;
}

// Looks the address up in the list, so one that was freed already or never came from here is
// ignored.
void talvor_FreeMemBlock(void *data) {
    if (!data) return;
    bool done = false;
    FreeBlocks([&](const ScriptMemBlock &block) {
        if (done || block.data != data) return false;
        done = true;
        return true;
    });
}

void talvor_FreeOwnerMemory(int ownerKind, int owner) {
    FreeBlocks([&](const ScriptMemBlock &block) { return SameOwner(block, ownerKind, owner); });
}

void talvor_FreeAllMemory() {
    FreeBlocks([](const ScriptMemBlock &) { return true; });
}

int talvor_MemBlockCount() {
    int n = 0;
    for (const ScriptMemBlock *b = MemBlocks; b; b = b->next)
        n++;
    return n;
}

// Shared pools ---------------------------------------------------------------------------------------

namespace {
// The number is part of the handle, while id is the name the scripts chose. A block may exist
// without data after a failed allocation; locking it or looking it up then fails.
struct SharedScriptBlock {
    uint16_t number;
    int32_t size;
    int32_t id;
    uint16_t refs;
    uint8_t discard;
    void *data;
    SharedScriptBlock *next;
};
struct SharedScriptData {
    char *name;
    uint16_t number;
    SharedScriptBlock *first;
    SharedScriptData *next;
};
SharedScriptData *Pools = nullptr;
// Raised before use, so numbers start at 1. Both counters are saved, so that blocks made after a
// restore don't repeat the numbers of restored ones.
uint16_t PoolCounter = 0, BlockCounter = 0;

// Pool number in the high half, block number in the low half: pool 2 and block 5 give 0x20005.
int HandleOf(const SharedScriptData &pool, const SharedScriptBlock &block) {
    return static_cast<int>((static_cast<uint32_t>(pool.number) << 16) | block.number);
}

// Takes any list of pools, as it is also used for lists read from a save that never became the
// current one.
void FreePools(SharedScriptData *pool) {
    while (pool) {
        SharedScriptData *next = pool->next;
        for (SharedScriptBlock *b = pool->first; b;) {
            SharedScriptBlock *after = b->next;
            std::free(b->data);
            delete b;
            b = after;
        }
        std::free(pool->name);
        delete pool;
        pool = next;
    }
}

// A null name and an empty one mean the same pool, and case is ignored.
SharedScriptData *FindPool(const char *name) {
    for (SharedScriptData *p = Pools; p; p = p->next)
        if (strcasecmp(p->name ? p->name : "", name ? name : "") == 0) return p;
    return nullptr;
}

// The output pointers are set only when the result is true.
bool FindBlock(int handle, SharedScriptData **poolOut, SharedScriptBlock **blockOut) {
    uint32_t h = static_cast<uint32_t>(handle);
    for (SharedScriptData *p = Pools; p; p = p->next) {
        if (p->number != (h >> 16)) continue;
        for (SharedScriptBlock *b = p->first; b; b = b->next)
            if (b->number == (h & 0xFFFF)) {
                *poolOut = p;
                *blockOut = b;
                return true;
            }
    }
    return false;
}

// The pool stays even when its last block goes, and keeps its number.
void RemoveBlock(SharedScriptData *pool, SharedScriptBlock *block) {
    for (SharedScriptBlock **link = &pool->first; *link; link = &(*link)->next)
        if (*link == block) {
            *link = block->next;
            std::free(block->data);
            delete block;
            return;
        }
}
} // namespace

// Returns a handle, -1 for a bad size or a lack of memory, and -2 when the block exists with
// another size.
int talvor_SharedCreateBlock(int size, int id, const char *poolName) {
    if (size <= 0) return -1;
    SharedScriptData *pool = FindPool(poolName);
    if (!pool) {
        pool = new (std::nothrow) SharedScriptData{};
        if (!pool) return -1;
        pool->name = strdup(poolName ? poolName : "");
        if (!pool->name) {
            delete pool;
            return -1;
        }
        pool->number = ++PoolCounter;
        pool->next = Pools;
        Pools = pool;
    }
    SharedScriptBlock *block = pool->first;
    while (block && block->id != id)
        block = block->next;
    if (!block) {
        block = new (std::nothrow) SharedScriptBlock{};
        if (!block) return -1;
        block->number = ++BlockCounter;
        block->id = id;
        block->next = pool->first;
        pool->first = block;
    }
    // This is how scripts share a block: the second one to ask with the same pool, id and size
    // gets the same handle, with the contents untouched.
    if (block->data) return block->size == size ? HandleOf(*pool, *block) : -2;
    block->data = std::malloc(static_cast<size_t>(size));
    // The block stays in the pool without data, and the next request with the same id tries to
    // allocate it again.
    if (!block->data) return -1;
    block->size = size;
    block->id = id;
    return HandleOf(*pool, *block);
}

void *talvor_SharedLockBlock(int handle) {
    SharedScriptData *pool;
    SharedScriptBlock *block;
    if (!FindBlock(handle, &pool, &block) || !block->data) return nullptr;
    // Each lock needs its own unlock, since a discarded block is held only by this count.
    block->refs++;
    return block->data;
}

void talvor_SharedUnlockBlock(int handle) {
    SharedScriptData *pool;
    SharedScriptBlock *block;
    if (!FindBlock(handle, &pool, &block)) return;
    // An unlock too many stops at zero; the unsigned count would otherwise wrap to 65535 and the
    // block could never be discarded.
    if (block->refs > 0) block->refs--;
    if (block->refs == 0 && block->discard) RemoveBlock(pool, block);
}

void talvor_SharedDiscardBlock(int handle) {
    SharedScriptData *pool;
    SharedScriptBlock *block;
    if (!FindBlock(handle, &pool, &block)) return;
    // A locked block is only marked and stays usable. The unlock that brings the count to zero
    // removes it.
    block->discard = 1;
    if (block->refs == 0) RemoveBlock(pool, block);
}

// Finds a block without creating or locking it.
int talvor_SharedBlockHandle(int id, const char *poolName) {
    SharedScriptData *pool = FindPool(poolName);
    if (!pool) return -1;
    for (SharedScriptBlock *b = pool->first; b; b = b->next)
        if (b->id == id) return b->data ? HandleOf(*pool, *b) : -1;
    return -1;
}

int talvor_SharedBlockInfo(int handle, int *size, int *id, int *refs, uint8_t *discard) {
    // Cleared first, so an unknown handle leaves zeros and not old values. Any of the pointers may
    // be null.
    if (size) *size = 0;
    if (id) *id = 0;
    if (refs) *refs = 0;
    if (discard) *discard = 0;
    SharedScriptData *pool;
    SharedScriptBlock *block;
    if (!FindBlock(handle, &pool, &block)) return 0;
    if (size) *size = block->size;
    if (id) *id = block->id;
    if (refs) *refs = block->refs;
    if (discard) *discard = block->discard;
    return 1;
}

void talvor_FreeSharedPools() {
    FreePools(Pools);
    Pools = nullptr;
    // Numbers start again at 1, so a handle from before this call could match a new block and must
    // not be used any more.
    PoolCounter = BlockCounter = 0;
}

// The saved script section ---------------------------------------------------------------------------

namespace {
// A file error a script's file slot caught: raised again in the engine's own frame once the module call
// has returned.
bool FileErrorPending = false;
// A copy, because the error caught in the script's file call needn't live until it is raised
// again.
cfile_error PendingError;

// Thrown as a pointer, as the handlers expect it, so the object must be static to outlive this
// frame. The pending mark is cleared first, or the same error would be raised twice.
void RaisePendingFileError() {
    if (!FileErrorPending) return;
    FileErrorPending = false;
    static cfile_error raised;
    raised = PendingError;
    throw &raised;
}

// The result is the module's own count of the bytes it wrote. Modules see the same file under
// another type.
int SaveRestore(int index, CFILE *file, bool saving) {
    CallGuard guard;
    return ScriptModules[index].save_restore(reinterpret_cast<H3File *>(file), saving ? 1 : 0);
}

// Level, triggers, then objects. Saving and restoring both go through here, so each script finds
// its data at the place where it wrote it; a new order would break existing saves.
void SendToEveryone(int event, CFILE *file) {
    ScriptEventData data{};
    data.pointer = file;
    talvor_RaiseLevelEvent(event, &data);
    for (int t = 0; t < trigger_count && t < MAX_TRIGGERS; t++) {
        // Rebuilt for each receiver, because the previous script may have changed it.
        data = ScriptEventData{};
        data.pointer = file;
        talvor_RaiseTriggerEvent(t, event, &data);
    }
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type != OBJ_NONE && Objects[i].scripts) {
            data = ScriptEventData{};
            data.pointer = file;
            talvor_RaiseObjectEvent(Objects[i].handle, event, &data);
        }
}

const char SectionTag[] = "TALVOR";

} // namespace

// The first error is kept and later ones are ignored until it has been raised or dropped.
void talvor_NoteFileError(const cfile_error *error) {
    if (!error || FileErrorPending) return;
    PendingError = *error;
    FileErrorPending = true;
}

// Returns 1 when written. A file error leaves as an exception, including one that a script's own
// writing met.
int talvor_WriteSaveBlock(CFILE *file) {
    if (!file) return 0;
    FileErrorPending = false;
    int start = cfile_Position(file);
    cfile_WriteBlock(SectionTag, sizeof SectionTag, file);
    cfile_WriteInt8(file, 1);
    cfile_WriteInt32(file, 0); // the length, once known
    cfile_WriteInt32(file, ScriptTimerSerial);
    for (const ScriptTimer &t : ScriptTimers) {
        // A free slot takes a single 0 byte, so the place in the list gives the slot number when
        // it is read back.
        if (!(t.flags & STF_IN_USE)) {
            cfile_WriteInt8(file, 0);
            continue;
        }
        cfile_WriteInt8(file, 1);
        cfile_WriteInt16(file, static_cast<int16_t>(t.flags));
        cfile_WriteInt32(file, t.id);
        cfile_WriteInt32(file, t.repeat_count);
        cfile_WriteFloat32(file, t.interval);
        cfile_WriteFloat32(file, t.next_time);
        cfile_WriteFloat32(file, t.end_time);
        cfile_WriteInt32(file, t.owner);
        cfile_WriteInt32(file, t.watched);
        cfile_WriteInt32(file, t.handle);
    }
    // The size comes first and a size of 0 ends the list, which works because no block has that
    // size. Level blocks carry no owner.
    for (const ScriptMemBlock *b = MemBlocks; b; b = b->next) {
        cfile_WriteInt32(file, b->size);
        cfile_WriteInt8(file, b->owner_kind);
        if (b->owner_kind != MEM_OWNER_LEVEL) cfile_WriteInt32(file, b->owner);
        cfile_WriteInt32(file, b->id);
        cfile_WriteBlock(b->data, b->size, file);
    }
    cfile_WriteInt32(file, 0);
    int modules = 0;
    for (const ScriptModuleSlot &m : ScriptModules)
        modules += (m.flags & SMF_IN_USE) != 0;
    cfile_WriteInt8(file, modules);
    for (int i = 0; i < MAX_SCRIPT_MODULES; i++) {
        ScriptModuleSlot &m = ScriptModules[i];
        if (!(m.flags & SMF_IN_USE)) continue;
        const char *name = m.name ? m.name : "";
        size_t length = std::strlen(name);
        // The length byte counts the closing zero too: "abc" is written as 4, the three letters
        // and 0. The limit of 254 keeps it within one byte.
        if (length > 254) length = 254;
        cfile_WriteInt8(file, static_cast<int>(length + 1));
        cfile_WriteBlock(name, static_cast<int>(length), file);
        cfile_WriteInt8(file, 0);
        // The module's length is known only after it has written, so a zero is put here and
        // overwritten afterwards.
        int placeholder = cfile_Position(file);
        cfile_WriteInt32(file, 0);
        int written = m.save_restore ? SaveRestore(i, file, true) : 0;
        RaisePendingFileError();
        int end = cfile_Position(file);
        cfile_Seek(file, placeholder, 0);
        // This is the count the module returned, and reading skips by it. A module must therefore
        // return exactly the number of bytes it wrote.
        cfile_WriteInt32(file, written);
        cfile_Seek(file, end, 0);
    }
    cfile_WriteInt16(file, static_cast<int16_t>(PoolCounter));
    cfile_WriteInt16(file, static_cast<int16_t>(BlockCounter));
    for (const SharedScriptData *p = Pools; p; p = p->next) {
        // A 1 goes before each pool and each block, and a 0 after the last, which
        // SectionReader::More reads back.
        cfile_WriteInt8(file, 1);
        cfile_WriteInt16(file, static_cast<int16_t>(p->number));
        size_t length = p->name ? std::strlen(p->name) : 0;
        if (length > 255) length = 255;
        cfile_WriteInt8(file, static_cast<int>(length));
        if (length) cfile_WriteBlock(p->name, static_cast<int>(length), file);
        for (const SharedScriptBlock *b = p->first; b; b = b->next) {
            cfile_WriteInt8(file, 1);
            cfile_WriteInt16(file, static_cast<int16_t>(b->number));
            cfile_WriteInt8(file, b->discard);
            // The locks are saved too, so the unlocks that follow a restore still match.
            cfile_WriteInt16(file, static_cast<int16_t>(b->refs));
            cfile_WriteInt32(file, b->id);
            cfile_WriteInt32(file, b->data ? b->size : 0);
            if (b->data) cfile_WriteBlock(b->data, b->size, file);
        }
        cfile_WriteInt8(file, 0);
    }
    cfile_WriteInt8(file, 0);
    // The scripts' own data comes last and has no lengths. Reading can only check that they end
    // exactly where the section does.
    SendToEveryone(EVT_SAVESTATE, file);
    RaisePendingFileError();
    int end = cfile_Position(file);
    // The tag takes 7 bytes with its closing zero and the version 1, which puts the length at byte
    // 8. It counts from the start of the tag.
    cfile_Seek(file, start + 8, 0);
    cfile_WriteInt32(file, end - start);
    cfile_Seek(file, end, 0);
    return 1;
}

namespace {
// Reads of the section, each checked against the bytes the section has left.
struct SectionReader {
    CFILE *file;
    int end; // the section's last byte + 1, within the file
    // Stays false after the first failure. Later reads then return 0 without touching the file, so
    // a group of reads needs one check at its end.
    bool ok = true;

    int Left() const { return end - cfile_Position(file); }
    bool Need(int bytes) {
        // A negative count can come from a damaged length and fails like one that is too large.
        if (!ok || bytes < 0 || Left() < bytes) ok = false;
        return ok;
    }
    int Int8() { return Need(1) ? cfile_ReadInt8(file) : 0; }
    // Read as unsigned, so a stored 0xFFFF comes back as 65535 and not as -1.
    int Int16() { return Need(2) ? static_cast<uint16_t>(cfile_ReadInt16(file)) : 0; }
    int32_t Int32() { return Need(4) ? cfile_ReadInt32(file) : 0; }
    float Float() { return Need(4) ? cfile_ReadFloat32(file) : 0; }
    // A short read returns false but leaves ok as it was, so callers set ok themselves.
    bool Bytes(void *out, int count) { return Need(count) && cfile_ReadBlock(out, count, file) == count; }
    // Whether another entry of a list follows: a flag of 1 before each, 0 after the last; any other flag
    // fails the read.
    bool More() {
        int flag = Int8();
        if (!ok || flag == 0) return false;
        if (flag != 1) ok = false;
        return ok;
    }
};

// Blocks that were read stand after lastBefore, and everything from there on is freed; null means
// that the list was empty before. Timers are cleared and not put back, as the read ones have
// overwritten them. The pools passed in must not be the current ones.
void UndoRead(ScriptMemBlock *lastBefore, SharedScriptData *readPools) {
    FreePools(readPools);
    ScriptMemBlock **link = lastBefore ? &lastBefore->next : &MemBlocks;
    while (*link) {
        ScriptMemBlock *b = *link;
        *link = b->next;
        std::free(b->data);
        delete b;
    }
    talvor_ResetTimers();
}
} // namespace

// Returns 1 when the whole section was read, 0 otherwise. Objects, triggers and the level must
// have their scripts attached before this, because their events are raised while it reads.
int talvor_ReadSaveBlock(CFILE *file) {
    if (!file) return 0;
    int start = cfile_Position(file);
    ScriptMemBlock *lastBefore = MemBlocks;
    while (lastBefore && lastBefore->next)
        lastBefore = lastBefore->next;
    SharedScriptData *readPools = nullptr;
    SharedScriptData **poolTail = &readPools;
    int length = 0;
    try {
        char tag[8] = {};
        int got = 0;
        for (;; got++) {
            // Limits the search for the closing zero, so a file that isn't a save doesn't get read
            // to its end.
            if (got >= 256) return 0;
            int c = cfile_ReadInt8(file);
            if (c == 0) break;
            if (got < 7) tag[got] = static_cast<char>(c);
        }
        if (got != 6 || std::strcmp(tag, SectionTag) != 0) return 0;
        cfile_ReadInt8(file); // the version
        length = cfile_ReadInt32(file);
        // The other reads are checked against this length, so it must not reach past the end of
        // the file.
        if (length < 90 || length > cfile_Length(file) - start) return 0;
        SectionReader in{file, start + length};
        int32_t serial = in.Int32();
        // Read into a local array first, so a damaged entry leaves the running timers as they were
        // and nothing has to be undone yet.
        ScriptTimer timers[MAX_SCRIPT_TIMERS] = {};
        for (int i = 0; i < MAX_SCRIPT_TIMERS && in.ok; i++) {
            if (in.Int8() == 0) continue;
            ScriptTimer &t = timers[i];
            t.flags = static_cast<uint16_t>(in.Int16());
            t.id = in.Int32();
            t.repeat_count = in.Int32();
            t.interval = in.Float();
            t.next_time = in.Float();
            t.end_time = in.Float();
            t.owner = in.Int32();
            t.watched = in.Int32();
            t.handle = in.Int32();
            // The low byte of a handle must name the slot it is stored in, or LiveSlot and
            // talvor_KillTimer would look in the wrong place.
            if (!std::isfinite(t.interval) || !std::isfinite(t.next_time) || !std::isfinite(t.end_time) ||
                t.handle < 0 || (t.handle & 0xFF) != i)
                in.ok = false;
        }
        if (!in.ok) return 0;
        std::memcpy(ScriptTimers, timers, sizeof timers);
        ScriptTimerSerial = serial;

        for (;;) {
            int32_t size = in.Int32();
            if (!in.ok || size == 0) break;
            int kind = in.Int8();
            int owner = kind == MEM_OWNER_LEVEL ? 0 : in.Int32();
            int id = in.Int32();
            // The room left in the section is tested before memory is taken, so a damaged size
            // can't ask for more than the file holds.
            if (size < 0 || kind < 0 || kind > MEM_OWNER_LEVEL || !in.Need(size)) {
                in.ok = false;
                break;
            }
            ScriptMemBlock *block = AppendBlock(kind, owner, id, size);
            if (!block || !in.Bytes(block->data, size)) {
                in.ok = false;
                break;
            }
            // The block has a new address, and pointers the scripts kept from before are of no
            // use. The event gives the owner the id and the new address.
            ScriptEventData data{};
            data.u.timer.id = block->id;
            data.pointer = block->data;
            if (kind == MEM_OWNER_OBJECT) {
                if (object_FromHandle(owner)) talvor_RaiseObjectEvent(owner, EVT_MEMRESTORE, &data);
            } else if (kind == MEM_OWNER_TRIGGER) {
                talvor_RaiseTriggerEvent(owner, EVT_MEMRESTORE, &data);
            } else {
                talvor_RaiseLevelEvent(EVT_MEMRESTORE, &data);
            }
        }
        if (!in.ok) {
            // No pools have been read at this point, so there are none to free.
            UndoRead(lastBefore, nullptr);
            return 0;
        }

        int modules = in.Int8();
        for (int m = 0; m < modules && in.ok; m++) {
            int nameLength = in.Int8();
            char name[256] = {};
            if (nameLength < 1 || !in.Bytes(name, nameLength)) {
                in.ok = false;
                break;
            }
            // The closing zero is in the file, but it is set again so that a damaged name still
            // ends.
            name[nameLength - 1] = 0;
            int32_t dataLength = in.Int32();
            if (!in.Need(dataLength)) break;
            int position = cfile_Position(file);
            // Data of a module that isn't loaded now is passed over by the seek below.
            int index = talvor_LookupModule(name);
            if (index >= 0 && ScriptModules[index].save_restore) {
                FileErrorPending = false;
                SaveRestore(index, file, false);
                FileErrorPending = false; // a module that read too far loses only its own data
            }
            // Goes to the recorded end however much the module read, so its mistake doesn't shift
            // what follows.
            if (cfile_Seek(file, position + dataLength, 0) != 0) in.ok = false;
        }

        uint16_t readPoolCounter = static_cast<uint16_t>(in.Int16());
        uint16_t readBlockCounter = static_cast<uint16_t>(in.Int16());
        while (in.More()) {
            auto *pool = new (std::nothrow) SharedScriptData{};
            if (!pool) {
                in.ok = false;
                break;
            }
            *poolTail = pool;
            // The pool is linked in before its fields are read, so UndoRead also frees one that
            // was only half read.
            poolTail = &pool->next;
            pool->number = static_cast<uint16_t>(in.Int16());
            int nameLength = in.Int8();
            // One byte more than the name and all zero, so the name ends properly without a zero
            // in the file.
            pool->name = static_cast<char *>(std::calloc(static_cast<size_t>(nameLength) + 1, 1));
            if (!pool->name || !in.Bytes(pool->name, nameLength)) {
                in.ok = false;
                break;
            }
            SharedScriptBlock **blockTail = &pool->first;
            while (in.More()) {
                auto *block = new (std::nothrow) SharedScriptBlock{};
                if (!block) {
                    in.ok = false;
                    break;
                }
                *blockTail = block;
                blockTail = &block->next;
                block->number = static_cast<uint16_t>(in.Int16());
                block->discard = static_cast<uint8_t>(in.Int8());
                block->refs = static_cast<uint16_t>(in.Int16());
                block->id = in.Int32();
                block->size = in.Int32();
                if (block->size < 0 || !in.Need(block->size)) {
                    in.ok = false;
                    break;
                }
                // A size of 0 stands for a block that had no data when it was saved; its data
                // stays null.
                if (block->size > 0) {
                    block->data = std::malloc(static_cast<size_t>(block->size));
                    if (!block->data || !in.Bytes(block->data, block->size)) in.ok = false;
                }
            }
        }
        if (!in.ok) {
            UndoRead(lastBefore, readPools);
            return 0;
        }
        // The read pools stand in for the old ones while the scripts read the rest; the old ones come back
        // when the section turns out bad after all.
        SharedScriptData *oldPools = Pools;
        uint16_t oldPoolCounter = PoolCounter, oldBlockCounter = BlockCounter;
        PoolCounter = readPoolCounter;
        BlockCounter = readBlockCounter;
        // A section without pools leaves the present ones in place.
        if (readPools) Pools = readPools;
        bool restored = false;
        try {
            SendToEveryone(EVT_RESTORESTATE, file);
            // The scripts must have read exactly as much as was written. In demo playback a
            // difference is accepted and the rest is skipped.
            restored = cfile_Position(file) == start + length;
            if (!restored && DemoState == DEMO_PLAYBACK) restored = cfile_Seek(file, start + length, 0) == 0;
        } catch (cfile_error *) {
            restored = false;
        }
        // A read error noted for a script isn't raised here; the position check above decides
        // whether the restore worked.
        FileErrorPending = false;
        if (!restored) {
            // The old pools must be current again before UndoRead frees the read ones, or Pools
            // would point to freed memory.
            Pools = oldPools;
            PoolCounter = oldPoolCounter;
            BlockCounter = oldBlockCounter;
            UndoRead(lastBefore, readPools);
            return 0;
        }
        // The old pools are freed only now, because until the restore had succeeded they might
        // still have been needed.
        if (readPools) FreePools(oldPools);
        return 1;
    } catch (cfile_error *) {
        // Errors from before the swap end up here, so the old pools are still the current ones and
        // only the read data has to go.
        UndoRead(lastBefore, readPools);
        return 0;
    }
}
