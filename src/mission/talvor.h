// The script system: script modules (loading, binding, unpacked copies), their events and dispatch,
// their timers and the function table they receive.
#pragma once

#include <cstdint>

#include "core/modules/module.h"
#include "scriptapi.h"

struct Object;
struct CFILE;

constexpr int MAX_SCRIPT_MODULES = 64;
constexpr int MAX_SCRIPT_COPIES = 64;
constexpr int MAX_SCRIPT_TIMERS = 64;
// Raises nested deeper than this answer 1 without running any script.
constexpr int MAX_EVENT_NESTING = 32;
// The largest archive member copied out as a module.
constexpr long MAX_SCRIPT_COPY_BYTES = 64L * 1024 * 1024;

// Module slot flags.
enum : uint8_t {
    SMF_IN_USE = 0x01,
    SMF_LEVEL = 0x02,
    SMF_GAME = 0x04,
    SMF_COPY = 0x08,
    SMF_KEEP = 0x10,
};

struct ScriptModuleSlot {
    uint8_t flags;
    uint8_t copy_index;
    uint16_t refs;
    ScriptInitializeFn initialize;
    ScriptShutdownFn shutdown;
    ScriptGOScriptIdFn go_script_id;
    ScriptCreateInstanceFn create_instance;
    ScriptDestroyInstanceFn destroy_instance;
    ScriptCallEventFn call_event;
    ScriptTriggerScriptIdFn trigger_script_id;
    ScriptCOScriptListFn co_script_list;
    ScriptSaveRestoreFn save_restore;
    DllHandle library;
    char *name;
    char **strings;
    int string_count;
};
extern ScriptModuleSlot ScriptModules[MAX_SCRIPT_MODULES];

// The four script bindings of an object, visited for events in the order custom, level type, game type,
// own.
enum : int { LINK_CUSTOM = 0, LINK_GAME = 1, LINK_LEVEL_TYPE = 2, LINK_OWN = 3, NUM_SCRIPT_LINKS = 4 };
struct ScriptLink {
    uint16_t module;
    uint16_t id;
    void *instance;
};
struct ObjectScriptLinks {
    ScriptLink link[NUM_SCRIPT_LINKS];
};

struct LevelModuleState {
    bool loaded;
    bool live; // level events are delivered
    int index;
    int custom_count;
    const H3ObjectHandle *custom_handles;
    const int *custom_ids;
    void *instance;
};
extern LevelModuleState LevelModule;

// Unpacked copies of modules found in archives.
// SCF_MODULE: a game-type or connection module's copy, which script lookups never find. SCF_DOWNLOADED: a
// copy out of a downloaded archive, loaded only when the player trusts it.
enum : uint8_t { SCF_IN_USE = 0x01, SCF_MISSION = 0x02, SCF_MODULE = 0x04, SCF_DOWNLOADED = 0x08 };
struct ScriptCopy {
    uint8_t flags;
    char file[64];   // the copy's file name inside the private directory
    char member[40]; // the archive member's name without extension
    int32_t length;  // the member's length, which the copy must still have when it is loaded
};
extern ScriptCopy ScriptCopies[MAX_SCRIPT_COPIES];

// Changes of script-visible state since the level started.
extern int ScriptStateChanges;

// Start-up and modules -------------------------------------------------------------------------------
void talvor_StartUp();
// Module index, or -1 not found, -2 refused (by the module, or on a client), -3 not loadable or an entry
// point missing, -4 no free slot.
int talvor_OpenLevelScriptDll(const char *name);
int talvor_OpenObjectScriptDll(const char *name);
int talvor_AdoptGameDll(DllHandle *library, const char *name);
void talvor_ReleaseGameDll();
bool talvor_AttachObjectScript(Object *obj);
void talvor_DetachObjectScript(Object *obj);
void talvor_CloseLevelModule();
void talvor_ReleaseModule(int index);
void talvor_DropModule(int index);
int talvor_LookupModule(const char *name);
// The module whose event handler is running, -1 none.
int talvor_ModuleInCall();
void talvor_FreeAllModules();
// -1 a file in the program's "scripts" directory, 0..63 an unpacked copy, -2 not found. path receives the
// full path to load; base the lower-cased base name.
int talvor_ResolveModuleFile(const char *name, char *path, char *base);
// Copies every "*.dll" member of an archive into the private directory; the number of copies made. The
// archive's file, when given, may be a download (its copies then load only when trusted).
int talvor_UnpackHogDlls(int archive, int fromMission, const char *archivePath = nullptr);
// Copies one member of an archive into the private directory (kind: SCF_MISSION, SCF_MODULE or 0); the
// copy's index, or -1 when the name is not a bare one, the member is missing or unreadable, or the copy
// cannot be made.
int talvor_CopyArchiveMember(int archive, const char *name, uint8_t kind);
// The full path of a copy; false when there is no such copy.
bool talvor_CopyPath(int index, char *path, int size);
// Deletes one copy's file and frees its entry.
void talvor_DeleteCopy(int index);
void talvor_DeleteUnpackedDlls(bool missionOnly);
// The private directory of the copies, empty before the first copy.
const char *talvor_CopyDirectory();

// Events ---------------------------------------------------------------------------------------------
enum : uint8_t { EVENTS_OBJECT = 0x01, EVENTS_TRIGGER = 0x02, EVENTS_LEVEL = 0x04 };
// Each answers 1 when the event was not delivered at all. A null data pointer gets a zeroed record.
uint8_t talvor_RaiseObjectEvent(int handle, int event, ScriptEventData *data);
uint8_t talvor_RaiseLevelEvent(int event, ScriptEventData *data);
uint8_t talvor_RaiseTriggerEvent(int trigger, int event, ScriptEventData *data);
void talvor_EnableEvents(uint8_t bits);
void talvor_DisableEvents(uint8_t bits);
void talvor_BeginRestore();
void talvor_EndRestore();
bool talvor_IsRestoring();
bool talvor_IsEventAllowed(int event);

// Timers ---------------------------------------------------------------------------------------------
enum : uint16_t {
    STF_IN_USE = 0x01,
    STF_REPEAT = 0x02,
    STF_TRIGGER = 0x04,
    STF_LEVEL = 0x08,
    STF_WATCH = 0x10
};
struct ScriptTimer {
    uint16_t flags;
    int32_t owner;
    int32_t id;
    int32_t repeat_count;
    int32_t watched;
    int32_t handle;
    float interval;
    float next_time;
    float end_time;
};
extern ScriptTimer ScriptTimers[MAX_SCRIPT_TIMERS];
extern int32_t ScriptTimerSerial;

void talvor_ResetTimers();
void talvor_TickTimers();
int talvor_AddTimer(const ScriptTimerRequest *request);
void talvor_KillTimer(int handle);
uint8_t talvor_IsTimerLive(int handle);
void talvor_KillTimerById(int id);
int talvor_TimerHandleForId(int id);
float talvor_TimerRemaining(int handle);

// Memory blocks --------------------------------------------------------------------------------------
void *talvor_NewMemBlock(const ScriptMemRequest *request);
void talvor_FreeMemBlock(void *data);
void talvor_FreeOwnerMemory(int ownerKind, int owner);
void talvor_FreeAllMemory();
int talvor_MemBlockCount();

// Shared pools: named sets of blocks several scripts use, kept for the whole run. A block's handle is
// its pool's number x 65,536 + its own.
int talvor_SharedCreateBlock(int size, int id, const char *pool);
void *talvor_SharedLockBlock(int handle);
void talvor_SharedUnlockBlock(int handle);
void talvor_SharedDiscardBlock(int handle);
int talvor_SharedBlockHandle(int id, const char *pool);
int talvor_SharedBlockInfo(int handle, int *size, int *id, int *refs, uint8_t *discard);
void talvor_FreeSharedPools();

// The script section of saved games and demos: timers, memory blocks, the modules' own data, the shared
// pools and what scripts write on event 279. Writing raises the file layer's error; reading gives 1, or
// 0 (every check made, nothing it read kept) for a bad section.
int talvor_WriteSaveBlock(CFILE *file);
int talvor_ReadSaveBlock(CFILE *file);
// A file slot caught this error inside a module call; it is raised again once the call has returned.
struct cfile_error;
void talvor_NoteFileError(const cfile_error *error);

// The function table ---------------------------------------------------------------------------------
// The table every module receives; slots 0-122 filled at start-up, the rest null.
extern void *ScriptFunctionTable[H3_FUNCTION_SLOTS];
void talvor_FillFunctionTable(void **table);
