// The function table handed to script modules. Every value a script passes is checked before use; a
// failed check gives the slot's failure value and changes nothing. No exception crosses into a module.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/gameframe.h"
#include "core/localization.h"
#include "gamedata/gametexture.h"
#include "mission/mission.h"
#include "mission/scriptsafe.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "robots/weapon.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/trigger.h"

namespace {
void predef_Empty() {}

uint8_t predef_SendObjectEvent(H3ObjectHandle handle, int event, ScriptEventData *data) {
    if (!object_FromHandle(handle)) return 0;
    return talvor_RaiseObjectEvent(handle, event, data);
}

uint8_t predef_SendTriggerEvent(int trigger, int event, ScriptEventData *data) {
    if (trigger < 0 || trigger >= trigger_count || trigger >= MAX_TRIGGERS) return 0;
    return talvor_RaiseTriggerEvent(trigger, event, data);
}

int predef_LookupObjectType(const char *name) {
    return name ? objinfo_IndexByName(name) : -1;
}
int predef_LookupWeapon(const char *name) {
    return name ? weapon_IndexOfName(name) : -1;
}
float predef_ObjectAge(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    return obj ? GameClock - obj->creation_time : 0.0f;
}

bool RoomInUse(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}
uint8_t predef_ClassifyRoomNumber(int room) {
    uint32_t r = static_cast<uint32_t>(room);
    if (room != -1 && (r & 0x80000000u) && (r & 0x7FFFFFFFu) < 65536) return 1;
    return RoomInUse(room) ? 2 : 0;
}
H3ObjectHandle predef_AttachedParentOf(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    return obj && (obj->flags & OF_ATTACHED) ? obj->attach_parent : -1;
}
int predef_LookupPath(const char *name) {
    return name ? namedpath_LookupByName(name) : -1;
}

// Files: a short read or failed write inside a module is caught here, answered with the failure value
// and raised again once the module call has returned.
CFILE *FileOf(H3File *file) {
    return reinterpret_cast<CFILE *>(file);
}
template <typename T, typename Fn> T Guarded(T failure, Fn fn) {
    try {
        return fn();
    } catch (cfile_error *error) {
        talvor_NoteFileError(error);
        return failure;
    }
}
int predef_ReadBytes(void *buffer, int count, H3File *file) {
    if (!file || !buffer || count < 0) return 0;
    CFILE *f = FileOf(file);
    int left = cfile_Length(f) - cfile_Position(f);
    int want = count < left ? count : left;
    int got = Guarded(0, [&] { return cfile_ReadBlock(buffer, want, f); });
    if (got < count && want == left && count > left) {
        static cfile_error shortRead;
        shortRead = cfile_error{CFE_READING, "Unexpected end of file", f};
        talvor_NoteFileError(&shortRead);
    }
    return got;
}
int32_t predef_ReadInt32(H3File *file) {
    return file ? Guarded<int32_t>(0, [&] { return cfile_ReadInt32(FileOf(file)); }) : 0;
}
int16_t predef_ReadInt16(H3File *file) {
    return file ? Guarded<int16_t>(0, [&] { return cfile_ReadInt16(FileOf(file)); }) : 0;
}
uint8_t predef_ReadInt8(H3File *file) {
    return file ? Guarded<uint8_t>(0, [&] { return static_cast<uint8_t>(cfile_ReadInt8(FileOf(file))); }) : 0;
}
float predef_ReadFloat(H3File *file) {
    return file ? Guarded(0.0f, [&] { return cfile_ReadFloat32(FileOf(file)); }) : 0.0f;
}
double predef_ReadDouble(H3File *file) {
    return file ? Guarded(0.0, [&] { return cfile_ReadFloat64(FileOf(file)); }) : 0.0;
}
int predef_ReadText(void *buffer, int size, H3File *file) {
    if (!file || !buffer || size <= 0) return 0;
    char *out = static_cast<char *>(buffer);
    CFILE *f = FileOf(file);
    return Guarded(0, [&] {
        int n = 0;
        for (;;) {
            int c = cfile_ReadInt8(f);
            if (c == 0) break;
            if (n < size - 1) out[n++] = static_cast<char>(c);
        }
        out[n] = 0;
        return n;
    });
}
int predef_WriteBytes(void *buffer, int count, H3File *file) {
    if (!file || !buffer || count < 0) return 0;
    return Guarded(0, [&] { return cfile_WriteBlock(buffer, count, FileOf(file)); });
}
void predef_WriteText(const char *text, H3File *file) {
    if (!file || !text) return;
    Guarded(0, [&] {
        cfile_WriteBlock(text, static_cast<int>(std::strlen(text)) + 1, FileOf(file));
        return 0;
    });
}
void predef_WriteInt32(int value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteInt32(FileOf(file), value), 0; });
}
void predef_WriteInt16(int value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteInt16(FileOf(file), static_cast<int16_t>(value)), 0; });
}
void predef_WriteInt8(int value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteInt8(FileOf(file), value & 0xFF), 0; });
}
void predef_WriteFloat(float value, H3File *file) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    predef_WriteInt32(bits, file);
}
void predef_WriteDouble(double value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteFloat64(FileOf(file), value), 0; });
}

// Data files: bare names, for reading only, so that a script cannot write into the data directory.
H3File *predef_OpenDataFile(const char *name, const char *mode) {
    if (!name || !name[0] || !mode || std::strchr(name, '/') || std::strchr(name, '\\') ||
        std::strchr(name, ':') || std::strstr(name, "..") || (mode[0] != 'r') || std::strpbrk(mode, "wa+"))
        return nullptr;
    return reinterpret_cast<H3File *>(cfile_OpenFile(name, mode));
}
void predef_CloseDataFile(H3File *file) {
    if (file) cfile_CloseFile(FileOf(file));
}
int predef_DataFileTell(H3File *file) {
    return file ? cfile_Position(FileOf(file)) : 0;
}
uint8_t predef_DataFileEnded(H3File *file) {
    return file ? cfile_AtEnd(FileOf(file)) : 1;
}

float predef_GameTimeNow() {
    return GameClock;
}
float predef_LastFrameTime() {
    return FrameDuration;
}

void predef_SetMissionBit(int number, uint8_t set) {
    if (number < 1 || number > 32) return;
    uint32_t bit = 1u << (number - 1);
    if (set)
        Current_mission.flags |= bit;
    else
        Current_mission.flags &= ~bit;
}
uint8_t predef_GetMissionBit(int number) {
    if (number < 1 || number > 32) return 0;
    return (Current_mission.flags >> (number - 1)) & 1;
}

int predef_LookupRoom(const char *name) {
    if (!name) return -1;
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
        if (Rooms[r].used && Rooms[r].name && strcasecmp(Rooms[r].name, name) == 0) return r;
    return -1;
}
int predef_LookupTrigger(const char *name) {
    if (!name) return -1;
    for (int t = 0; t < trigger_count && t < MAX_TRIGGERS; t++)
        if (strncasecmp(Triggers[t].name, name, sizeof Triggers[t].name) == 0) return t;
    return -1;
}
H3ObjectHandle LookupNamed(const char *name, bool doorsOnly) {
    if (!name) return -1;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        if (obj.type == OBJ_NONE || !obj.name || (doorsOnly && obj.type != OBJ_DOOR)) continue;
        if (strcasecmp(obj.name, name) == 0) return obj.handle;
    }
    return -1;
}
H3ObjectHandle predef_LookupObjectByName(const char *name) {
    return LookupNamed(name, false);
}
H3ObjectHandle predef_LookupDoor(const char *name) {
    return LookupNamed(name, true);
}
int predef_TriggerRoom(int trigger) {
    return trigger >= 0 && trigger < trigger_count && trigger < MAX_TRIGGERS ? Triggers[trigger].room : -1;
}
int predef_TriggerFace(int trigger) {
    return trigger >= 0 && trigger < trigger_count && trigger < MAX_TRIGGERS ? Triggers[trigger].face : -1;
}
int predef_LookupTexture(const char *name) {
    return name ? gametexture_LookupByName(name) : -1;
}
int predef_ObjectTypeClass(const char *name) {
    int index = name ? objinfo_IndexByName(name) : -1;
    return index >= 0 ? Object_info[index].type : 255;
}
uint8_t predef_PathNodeInfo(int path, int node, H3Vector *pos, int *room, H3Matrix *orient) {
    if (path < 0 || path >= MAX_NAMED_PATHS || !NamedPaths[path].used || !NamedPaths[path].nodes ||
        node < 0 || node >= NamedPaths[path].node_count)
        return 0;
    const PathNode &n = NamedPaths[path].nodes[node];
    if (pos) *pos = H3Vector{n.position.x, n.position.y, n.position.z};
    if (room) *room = n.room;
    if (orient) {
        Matrix3 m;
        mat_FromVectors(&m, &n.forward, &n.up, nullptr);
        std::memcpy(orient, &m, sizeof *orient);
    }
    return 1;
}
int predef_LanguageId() {
    return loc_CurrentLanguage();
}

template <typename Fn> void *Slot(Fn fn) {
    return reinterpret_cast<void *>(fn);
}
} // namespace

// TODO: the slots over robots, matter centres, batteries, the world's access families, casts, spawning,
// sounds, cinematics and goals come with their own subsystems.
void talvor_FillFunctionTable(void **table) {
    for (int i = 0; i < H3_FUNCTION_SLOTS; i++)
        table[i] = nullptr;
    table[SLOT_EMPTY] = Slot(predef_Empty);
    table[SLOT_EMPTY_79] = Slot(predef_Empty);
    table[SLOT_PERFORM] = Slot(static_cast<fn_ScriptSafe>(scriptsafe_Perform));
    table[SLOT_QUERY] = Slot(static_cast<fn_ScriptSafe>(scriptsafe_Query));
    table[SLOT_SEND_OBJECT_EVENT] = Slot(static_cast<fn_SendObjectEvent>(predef_SendObjectEvent));
    table[SLOT_SEND_TRIGGER_EVENT] = Slot(static_cast<fn_SendTriggerEvent>(predef_SendTriggerEvent));
    table[SLOT_LOOKUP_OBJECT_TYPE] = Slot(static_cast<fn_NameToInt>(predef_LookupObjectType));
    table[SLOT_LOOKUP_WEAPON] = Slot(static_cast<fn_NameToInt>(predef_LookupWeapon));
    table[SLOT_OBJECT_AGE] = Slot(static_cast<fn_HandleToFloat>(predef_ObjectAge));
    table[SLOT_CLASSIFY_ROOM] = Slot(static_cast<fn_IntToByte>(predef_ClassifyRoomNumber));
    table[SLOT_ATTACHED_PARENT] = Slot(static_cast<fn_HandleToHandle>(predef_AttachedParentOf));
    table[SLOT_LOOKUP_PATH] = Slot(static_cast<fn_NameToInt>(predef_LookupPath));
    table[SLOT_READ_BYTES] = Slot(static_cast<fn_FileBytes>(predef_ReadBytes));
    table[SLOT_READ_INT32] = Slot(static_cast<fn_ReadInt32>(predef_ReadInt32));
    table[SLOT_READ_INT16] = Slot(static_cast<fn_ReadInt16>(predef_ReadInt16));
    table[SLOT_READ_INT8] = Slot(static_cast<fn_ReadInt8>(predef_ReadInt8));
    table[SLOT_READ_FLOAT] = Slot(static_cast<fn_ReadFloat>(predef_ReadFloat));
    table[SLOT_READ_DOUBLE] = Slot(static_cast<fn_ReadDouble>(predef_ReadDouble));
    table[SLOT_READ_TEXT] = Slot(static_cast<fn_FileBytes>(predef_ReadText));
    table[SLOT_WRITE_BYTES] = Slot(static_cast<fn_FileBytes>(predef_WriteBytes));
    table[SLOT_WRITE_TEXT] = Slot(static_cast<fn_WriteText>(predef_WriteText));
    table[SLOT_WRITE_INT32] = Slot(static_cast<fn_WriteInt>(predef_WriteInt32));
    table[SLOT_WRITE_INT16] = Slot(static_cast<fn_WriteInt>(predef_WriteInt16));
    table[SLOT_WRITE_INT8] = Slot(static_cast<fn_WriteInt>(predef_WriteInt8));
    table[SLOT_WRITE_FLOAT] = Slot(static_cast<fn_WriteFloat>(predef_WriteFloat));
    table[SLOT_WRITE_DOUBLE] = Slot(static_cast<fn_WriteDouble>(predef_WriteDouble));
    table[SLOT_NEW_MEM_BLOCK] = Slot(static_cast<fn_NewMemBlock>(talvor_NewMemBlock));
    table[SLOT_FREE_MEM_BLOCK] = Slot(static_cast<fn_FreeMemBlock>(talvor_FreeMemBlock));
    table[SLOT_KILL_TIMER] = Slot(static_cast<fn_Handle>(talvor_KillTimer));
    table[SLOT_ADD_TIMER] = Slot(static_cast<fn_AddTimer>(talvor_AddTimer));
    table[SLOT_GAME_TIME] = Slot(static_cast<fn_Float>(predef_GameTimeNow));
    table[SLOT_FRAME_TIME] = Slot(static_cast<fn_Float>(predef_LastFrameTime));
    table[SLOT_IS_TIMER_LIVE] = Slot(static_cast<fn_IsTimerLive>(talvor_IsTimerLive));
    table[SLOT_SET_MISSION_BIT] = Slot(static_cast<fn_SetMissionBit>(predef_SetMissionBit));
    table[SLOT_GET_MISSION_BIT] = Slot(static_cast<fn_IntToByte>(predef_GetMissionBit));
    table[SLOT_OPEN_DATA_FILE] = Slot(static_cast<fn_OpenDataFile>(predef_OpenDataFile));
    table[SLOT_CLOSE_DATA_FILE] = Slot(static_cast<fn_CloseDataFile>(predef_CloseDataFile));
    table[SLOT_DATA_FILE_TELL] = Slot(static_cast<fn_DataFileTell>(predef_DataFileTell));
    table[SLOT_DATA_FILE_ENDED] = Slot(static_cast<fn_DataFileEnded>(predef_DataFileEnded));
    table[SLOT_SHARED_CREATE] = Slot(static_cast<fn_SharedCreateBlock>(talvor_SharedCreateBlock));
    table[SLOT_SHARED_LOCK] = Slot(static_cast<fn_SharedLockBlock>(talvor_SharedLockBlock));
    table[SLOT_SHARED_UNLOCK] = Slot(static_cast<fn_SharedHandle>(talvor_SharedUnlockBlock));
    table[SLOT_SHARED_DISCARD] = Slot(static_cast<fn_SharedHandle>(talvor_SharedDiscardBlock));
    table[SLOT_SHARED_HANDLE] = Slot(static_cast<fn_SharedBlockHandle>(talvor_SharedBlockHandle));
    table[SLOT_SHARED_INFO] = Slot(static_cast<fn_SharedBlockInfo>(talvor_SharedBlockInfo));
    table[SLOT_LOOKUP_ROOM] = Slot(static_cast<fn_NameToInt>(predef_LookupRoom));
    table[SLOT_LOOKUP_TRIGGER] = Slot(static_cast<fn_NameToInt>(predef_LookupTrigger));
    table[SLOT_LOOKUP_OBJECT] = Slot(static_cast<fn_NameToInt>(predef_LookupObjectByName));
    table[SLOT_TRIGGER_ROOM] = Slot(static_cast<fn_TriggerToInt>(predef_TriggerRoom));
    table[SLOT_TRIGGER_FACE] = Slot(static_cast<fn_TriggerToInt>(predef_TriggerFace));
    table[SLOT_LOOKUP_DOOR] = Slot(static_cast<fn_NameToInt>(predef_LookupDoor));
    table[SLOT_LOOKUP_TEXTURE] = Slot(static_cast<fn_NameToInt>(predef_LookupTexture));
    table[SLOT_KILL_TIMER_BY_ID] = Slot(static_cast<fn_Int>(talvor_KillTimerById));
    table[SLOT_PATH_NODE_INFO] = Slot(static_cast<fn_PathNodeInfo>(predef_PathNodeInfo));
    table[SLOT_LOOKUP_PATH_2] = Slot(static_cast<fn_NameToInt>(predef_LookupPath));
    table[SLOT_OBJECT_TYPE_CLASS] = Slot(static_cast<fn_NameToInt>(predef_ObjectTypeClass));
    table[SLOT_LANGUAGE] = Slot(static_cast<fn_IntResult>(predef_LanguageId));
}
