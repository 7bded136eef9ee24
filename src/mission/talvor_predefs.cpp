// The function table handed to script modules. Every value a script passes is checked before use; a
// failed check gives the slot's failure value and changes nothing. No exception crosses into a module.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/localization.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "mission/mission.h"
#include "mission/scriptsafe.h"
#include "mission/talvor.h"
#include "mission/talvor_predefs.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "robots/weapon.h"
#include "world/fvi.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/trigger.h"

namespace predef {
// highest_room is the last index in play, so it is compared with <=. The MAX_ROOMS test guards the
// array itself, and both range tests must stand before Rooms[room] is read.
bool RoomInUse(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}
// Gives 2 for a room in use, 1 for a number with the top bit set and the rest below 65,536, and 0
// for anything else. 0x80000005 gives 1; 0x80010000 gives 0, because its low part is 65,536.
// Callers here treat 0 as "no such place" and accept both other answers.
uint8_t ClassifyRoom(int room) {
    uint32_t r = static_cast<uint32_t>(room);
    if (room != -1 && (r & 0x80000000u) && (r & 0x7FFFFFFFu) < 65536) return 1;
    return RoomInUse(room) ? 2 : 0;
}
} // namespace predef

namespace {
using namespace predef;

void predef_Empty() {}

// A dead handle answers 0, which differs from the 1 that talvor_RaiseObjectEvent gives for an
// event it did not deliver. Null data may be passed on, since the raise functions put a zeroed
// record in its place.
uint8_t predef_SendObjectEvent(H3ObjectHandle handle, int event, ScriptEventData *data) {
    if (!object_FromHandle(handle)) return 0;
    return talvor_RaiseObjectEvent(handle, event, data);
}

// The number must be below both trigger_count and the array size. A number outside the range
// answers 0 and raises nothing.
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
// A dead handle gives 0, the same answer as an object created at the current GameClock, so a
// script cannot use this slot to test whether an object exists.
float predef_ObjectAge(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    return obj ? GameClock - obj->creation_time : 0.0f;
}

uint8_t predef_ClassifyRoomNumber(int room) {
    return ClassifyRoom(room);
}
// attach_parent is read only while OF_ATTACHED is set. Dead handles and unattached objects both
// give -1.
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
    // A module holds the CFILE pointer under the type H3File. This cast turns it back and checks
    // nothing, so callers test for null first.
    return reinterpret_cast<CFILE *>(file);
}
// Runs fn and turns a thrown cfile_error into the failure value, so the exception stops before
// module code is reached. T comes from the failure argument; callers name it outright where a
// plain 0 would make it int, as in the 16-bit and 8-bit reads.
template <typename T, typename Fn> T Guarded(T failure, Fn fn) {
    try {
        return fn();
    } catch (cfile_error *error) {
        talvor_NoteFileError(error);
        return failure;
    }
}
// The request is cut to what is left in the file, so a script asking for too much still gets the
// tail. With count 100 and 40 bytes left, want is 40, 40 bytes are read and returned, and the
// end-of-file error is noted.
int predef_ReadBytes(void *buffer, int count, H3File *file) {
    if (!file || !buffer || count < 0) return 0;
    CFILE *f = FileOf(file);
    int left = cfile_Length(f) - cfile_Position(f);
    int want = count < left ? count : left;
    int got = Guarded(0, [&] { return cfile_ReadBlock(buffer, want, f); });
    // Only a request reaching past the end counts as a short read. Asking for 40 bytes with
    // exactly 40 left gives got == count, and no error is noted.
    if (got < count && want == left && count > left) {
        // Static, so that the pointer handed to talvor_NoteFileError stays valid after this
        // function returns. The next short read overwrites the same record.
        static cfile_error shortRead;
        shortRead = cfile_error{CFE_READING, "Unexpected end of file", f};
        talvor_NoteFileError(&shortRead);
    }
    return got;
}
// A null file and a failed read both give 0, so the result alone does not tell them from a stored
// 0. The noted error does so for the failed read.
int32_t predef_ReadInt32(H3File *file) {
    return file ? Guarded<int32_t>(0, [&] { return cfile_ReadInt32(FileOf(file)); }) : 0;
}
int16_t predef_ReadInt16(H3File *file) {
    return file ? Guarded<int16_t>(0, [&] { return cfile_ReadInt16(FileOf(file)); }) : 0;
}
// The result is unsigned: a byte of 0xFF reaches the script as 255.
uint8_t predef_ReadInt8(H3File *file) {
    return file ? Guarded<uint8_t>(0, [&] { return static_cast<uint8_t>(cfile_ReadInt8(FileOf(file))); }) : 0;
}
float predef_ReadFloat(H3File *file) {
    return file ? Guarded(0.0f, [&] { return cfile_ReadFloat32(FileOf(file)); }) : 0.0f;
}
double predef_ReadDouble(H3File *file) {
    return file ? Guarded(0.0, [&] { return cfile_ReadFloat64(FileOf(file)); }) : 0.0;
}
// Reads up to and including a zero byte and returns the number of characters kept, without the
// terminator. With size 4 and "HELLO" in the file, the buffer gets "HEL", the result is 3 and six
// bytes are consumed.
int predef_ReadText(void *buffer, int size, H3File *file) {
    if (!file || !buffer || size <= 0) return 0;
    char *out = static_cast<char *>(buffer);
    CFILE *f = FileOf(file);
    return Guarded(0, [&] {
        int n = 0;
        for (;;) {
            int c = cfile_ReadInt8(f);
            if (c == 0) break;
            // Characters that do not fit are dropped, but the loop reads on to the zero byte.
            // Stopping early would leave the next read in the middle of this string.
            if (n < size - 1) out[n++] = static_cast<char>(c);
        }
        // n never exceeds size - 1, so the terminator fits even when size is 1.
        out[n] = 0;
        return n;
    });
}
int predef_WriteBytes(void *buffer, int count, H3File *file) {
    if (!file || !buffer || count < 0) return 0;
    return Guarded(0, [&] { return cfile_WriteBlock(buffer, count, FileOf(file)); });
}
// The length includes the closing zero, which is where predef_ReadText stops: "abc" takes four
// bytes in the file.
void predef_WriteText(const char *text, H3File *file) {
    if (!file || !text) return;
    // Guarded needs a value to return, so the lambda ends with a 0 that nobody uses. The integer
    // writers below do the same with a comma expression.
    Guarded(0, [&] {
        cfile_WriteBlock(text, static_cast<int>(std::strlen(text)) + 1, FileOf(file));
        return 0;
    });
}
void predef_WriteInt32(int value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteInt32(FileOf(file), value), 0; });
}
// Only the low 16 bits are kept: 70,000 is written as 4,464.
void predef_WriteInt16(int value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteInt16(FileOf(file), static_cast<int16_t>(value)), 0; });
}
// The mask reduces the value to one byte, so -1 is written as 255.
void predef_WriteInt8(int value, H3File *file) {
    if (file) Guarded(0, [&] { return cfile_WriteInt8(FileOf(file), value & 0xFF), 0; });
}
// The float travels as its bit pattern, not as a converted number: 1.0 is written as the integer
// 0x3F800000. The null check and the error guard are those of predef_WriteInt32.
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
    // Slashes, backslashes, colons and ".." are refused, so the name cannot carry a directory or
    // drive. The mode must begin with 'r' and hold no 'w', 'a' or '+': "rb" passes, while "r+" and
    // "w" give null.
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
// A null file counts as ended, so a script that loops until the end stops at once after a failed
// open.
uint8_t predef_DataFileEnded(H3File *file) {
    return file ? cfile_AtEnd(FileOf(file)) : 1;
}

float predef_GameTimeNow() {
    return GameClock;
}
float predef_LastFrameTime() {
    return FrameDuration;
}

// Bits are numbered from 1: number 1 is 0x00000001 and number 32 is 0x80000000. The range check
// also keeps the shift below 32, past which its result is undefined.
void predef_SetMissionBit(int number, uint8_t set) {
    if (number < 1 || number > 32) return;
    uint32_t bit = 1u << (number - 1);
    if (set)
        Current_mission.flags |= bit;
    else
        Current_mission.flags &= ~bit;
}
// Uses the same numbering as predef_SetMissionBit. A number outside 1 to 32 reads as a clear bit.
uint8_t predef_GetMissionBit(int number) {
    if (number < 1 || number > 32) return 0;
    return (Current_mission.flags >> (number - 1)) & 1;
}

// Case is ignored, and the lowest numbered match wins when names are repeated. Unused rooms are
// skipped, so a name left in one cannot be found.
int predef_LookupRoom(const char *name) {
    if (!name) return -1;
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
        if (Rooms[r].used && Rooms[r].name && strcasecmp(Rooms[r].name, name) == 0) return r;
    return -1;
}
// The comparison runs no further than the size of the trigger's name field, so a name that fills
// the field without a terminator is not read past its end.
int predef_LookupTrigger(const char *name) {
    if (!name) return -1;
    for (int t = 0; t < trigger_count && t < MAX_TRIGGERS; t++)
        if (strncasecmp(Triggers[t].name, name, sizeof Triggers[t].name) == 0) return t;
    return -1;
}
// Walks the object slots in order and returns the handle of the first match, not its slot number.
// With doorsOnly set, an object of another type that shares the door's name is passed over instead
// of ending the search.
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
// An unknown or null name gives 255, the same number that predef_AccessObject reports as the type
// of a dead object.
int predef_ObjectTypeClass(const char *name) {
    int index = name ? objinfo_IndexByName(name) : -1;
    return index >= 0 ? Object_info[index].type : 255;
}
// Each of pos, room and orient may be null when the script does not want it. When the path or node
// does not exist, the answer is 0 and none of them is touched.
uint8_t predef_PathNodeInfo(int path, int node, H3Vector *pos, int *room, H3Matrix *orient) {
    if (path < 0 || path >= MAX_NAMED_PATHS || !NamedPaths[path].used || !NamedPaths[path].nodes ||
        node < 0 || node >= NamedPaths[path].node_count)
        return 0;
    const PathNode &n = NamedPaths[path].nodes[node];
    if (pos) *pos = H3Vector{n.position.x, n.position.y, n.position.z};
    if (room) *room = n.room;
    if (orient) {
        Matrix3 m;
        // Nodes store only a forward and an up vector, so the full matrix is built here with no
        // third vector given. The copy below relies on H3Matrix having the layout of Matrix3.
        mat_FromVectors(&m, &n.forward, &n.up, nullptr);
        std::memcpy(orient, &m, sizeof *orient);
    }
    return 1;
}
int predef_LanguageId() {
    return loc_CurrentLanguage();
}

// The model number is checked before it indexes PolyModels. Each failure gives 0, which also makes
// predef_AttachedChildAt refuse every point of such an object.
int predef_AttachPointCount(H3ObjectHandle handle) {
    Object *obj = object_FromHandle(handle);
    if (!obj || !(obj->flags & OF_POLYGON_MODEL)) return 0;
    int model = obj->rend.pm.model_num;
    return model >= 0 && model < MAX_POLY_MODELS && PolyModels[model].used
               ? PolyModels[model].attach_point_count
               : 0;
}
// The point is checked against the model's count, and the child array separately, because it can
// be null even where the model has attach points.
H3ObjectHandle predef_AttachedChildAt(H3ObjectHandle handle, int8_t point) {
    Object *obj = object_FromHandle(handle);
    if (!obj || point < 0 || point >= predef_AttachPointCount(handle) || !obj->attach_children) return -1;
    return obj->attach_children[point];
}
// One matching bit is enough. A mask of 0 and an object without effect data both give 0.
uint8_t predef_TestEffectFlags(H3ObjectHandle handle, uint32_t mask) {
    Object *obj = object_FromHandle(handle);
    return obj && obj->effect && (obj->effect->flags & mask) ? 1 : 0;
}
// Fills handles with the objects of the given type and returns how many were written, with no end
// marker. An id or parent of -1 matches any, and skipOwnRoom leaves out objects in the room of the
// object asked about, which is itself never listed. A dead handle gives -1, so that it differs
// from an empty result.
int predef_ListObjectsOfType(H3ObjectHandle handle, int type, int id, uint8_t skipOwnRoom,
                             H3ObjectHandle parent, int max, H3ObjectHandle *handles) {
    Object *self = object_FromHandle(handle);
    if (!self) return -1;
    if (!handles || max <= 0) return 0;
    if (max > MAX_OBJECTS) max = MAX_OBJECTS;
    int count = 0;
    // The scan stops once max handles are stored, so with more matches than space the lowest slots
    // win.
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS && count < max; i++) {
        const Object &obj = Objects[i];
        if (&obj == self || obj.type == OBJ_NONE || obj.type != type) continue;
        if (id != -1 && obj.id != id) continue;
        if (parent != -1 && obj.parent_handle != parent) continue;
        if (skipOwnRoom && obj.room == self->room) continue;
        handles[count++] = obj.handle;
    }
    return count;
}

// The access families -----------------------------------------------------------------------------
void predef_AccessRoom(int room, uint8_t op, int code, void *value, int index) {
    // The code picks the field and op says whether value is read from, written to or merged into
    // it. The size and type behind value depend on the code. Codes without a case, and operations
    // a case does not support, leave both room and value unchanged.
    if (!value) return;
    if (!RoomInUse(room)) {
        // Code 2 asks whether the room exists, so it is the one read answered for a room not in
        // use: 0 here, 1 in the switch below.
        if (code == 2 && op == OP_READ) Put<uint8_t>(value, 0);
        return;
    }
    Room &r = Rooms[room];
    // The index means a face or a portal depending on the code. Both tests are made once here, and
    // the cases that index either array rely on them.
    bool face = index >= 0 && index < r.face_count && r.faces;
    bool portal = index >= 0 && index < r.portal_count && r.portals;
    bool read = op == OP_READ;
    switch (code) {
    case 0:
        // Reads are handled first, so the second branch takes the writing and bit operations up to
        // OP_CLEAR_BITS. A larger op changes nothing.
        if (read)
            Put<uint32_t>(value, r.flags);
        else if (op <= OP_CLEAR_BITS)
            r.flags = Combine(r.flags, op, Get<uint32_t>(value));
        break;
    case 1:
    case 4: {
        // Codes 1 and 4 differ only in the vector they refer to. One component that is not finite
        // rejects the whole write, so a vector is never half changed.
        Vector3 &v = code == 1 ? r.wind : r.centre;
        if (read)
            std::memcpy(value, &v, sizeof v);
        else if (op == OP_WRITE && Finite(static_cast<const float *>(value), 3))
            std::memcpy(&v, value, sizeof v);
        break;
    }
    case 2:
        if (read) Put<uint8_t>(value, 1);
        break;
    case 3:
        if (read) Put<int32_t>(value, 1);
        break;
    case 5:
        if (read) Put<int32_t>(value, r.face_count);
        break;
    case 6:
        if (!face) break;
        // The two directions differ in width: a read stores 32 bits and a write takes 16. A buffer
        // used for both must have room for the larger.
        if (read)
            Put<int32_t>(value, r.faces[index].texture);
        else if (op == OP_WRITE)
            r.faces[index].texture = Get<int16_t>(value);
        break;
    case 7:
        if (!face) break;
        // Face flags are 16 bits wide but are read out as 32. A write takes 16 bits from value,
        // and the merged result is cut back to that width.
        if (read)
            Put<uint32_t>(value, r.faces[index].flags);
        else if (op <= OP_CLEAR_BITS)
            r.faces[index].flags =
                static_cast<uint16_t>(Combine(r.faces[index].flags, op, Get<uint16_t>(value)));
        break;
    case 8:
        if (face && read) std::memcpy(value, &r.faces[index].normal, sizeof(Vector3));
        break;
    case 9:
        if (read) Put<int32_t>(value, r.portal_count);
        break;
    case 10:
        if (!portal) break;
        if (read)
            std::memcpy(value, &r.portals[index].centre, sizeof(Vector3));
        else if (op == OP_WRITE && Finite(static_cast<const float *>(value), 3))
            std::memcpy(&r.portals[index].centre, value, sizeof(Vector3));
        break;
    case 11:
    case 12:
    case 13:
        // The links between portals and the portal's face are read-only.
        if (!portal || !read) break;
        Put<int32_t>(value, code == 11   ? r.portals[index].connected_room
                            : code == 12 ? r.portals[index].connected_portal
                                         : r.portals[index].face);
        break;
    case 14: {
        if (!read) break;
        // The room's centre is the fallback when the index is no face or the face has no usable
        // vertex. Otherwise the answer is the mean of the face's vertices: (0,0,0), (4,0,0),
        // (4,2,0) and (0,2,0) sum to (8,4,0), which divided by 4 gives (2,1,0).
        Vector3 centre = r.centre;
        if (face && r.faces[index].vertex_count > 0 && r.faces[index].vertex_indices && r.verts) {
            const RoomFace &f = r.faces[index];
            Vector3 sum{};
            int used = 0;
            for (int k = 0; k < f.vertex_count; k++) {
                int v = f.vertex_indices[k];
                // A vertex index outside the room's list is skipped and not counted, so the mean
                // covers only the vertices actually added.
                if (v < 0 || v >= r.vertex_count) continue;
                sum.x += r.verts[v].x;
                sum.y += r.verts[v].y;
                sum.z += r.verts[v].z;
                used++;
            }
            if (used) centre = Vector3{sum.x / used, sum.y / used, sum.z / used};
        }
        std::memcpy(value, &centre, sizeof centre);
        break;
    }
    case 16:
        if (read) Put<float>(value, r.damage);
        break;
    default:
        break;
    }
}

// The cast ignore list of slot 20, as handles ending in -1.
constexpr int MAX_IGNORE = 100;
// Only the first entry needs to be -1, because reading stops there. The list is set through code
// 28 of predef_AccessObject and stays in force for later casts until it is replaced.
H3ObjectHandle IgnoreList[MAX_IGNORE] = {-1};

int predef_CastRay(H3ObjectHandle mover, const H3Vector *start, const H3Vector *end, int room, float radius,
                   int flags, ScriptCastResult *result) {
    // Bad input returns 0 before result is touched, so the caller's record keeps its old contents.
    // The start room may be of either kind that ClassifyRoom accepts.
    if (!start || !end || !result || !Finite(&start->x, 3) || !Finite(&end->x, 3) || !std::isfinite(radius) ||
        radius < 0 || ClassifyRoom(room) == 0)
        return 0;
    int moverSlot = -1;
    // A mover of -1 means the cast has none. Any other handle must belong to a live object, or the
    // cast is refused.
    if (mover != -1) {
        Object *obj = object_FromHandle(mover);
        if (!obj) return 0;
        moverSlot = object_Slot(obj);
    }
    int32_t ignore[MAX_IGNORE];
    int n = 0;
    // The stored handles are turned into slot numbers afresh for each cast. Objects that have died
    // since the list was set drop out here, so a reused slot is not ignored by mistake. At most 99
    // entries are taken, which leaves room for the closing -1.
    for (int i = 0; i < MAX_IGNORE - 1 && IgnoreList[i] != -1; i++)
        if (Object *o = object_FromHandle(IgnoreList[i])) ignore[n++] = object_Slot(o);
    ignore[n] = -1;
    Vector3 from{start->x, start->y, start->z}, to{end->x, end->y, end->z};
    CastQuery query = fvi_Query(&from, &to, room, radius, moverSlot, ignore, static_cast<uint32_t>(flags));
    CastResult hit{};
    int kind = fvi_Cast(&query, &hit);
    // The caller's hit_object survives the clearing of the record. When the cast hits something
    // other than an object, the field still holds what the script put there, such as a -1 set
    // beforehand.
    H3ObjectHandle keep = result->hit_object;
    std::memset(result, 0, sizeof *result);
    result->hit_object = keep;
    result->hit_kind = kind;
    result->end_room = hit.end_room;
    result->hit_point = H3Vector{hit.hit_point.x, hit.hit_point.y, hit.hit_point.z};
    if (kind == HIT_OBJECT || kind == HIT_MODEL_FACE) {
        int slot = hit.hit_object[0];
        // The cast reports a slot number, while scripts work with handles, so the slot is
        // translated. One outside the object array becomes -1.
        result->hit_object = slot >= 0 && slot < MAX_OBJECTS ? Objects[slot].handle : -1;
    }
    // The cast result keeps arrays of hits. The script receives the first entry of each, and
    // hit_count tells how many hits there were.
    const Vector3 &normal = hit.hit_wall_normal[0];
    result->hit_normal = H3Vector{normal.x, normal.y, normal.z};
    result->hit_face = hit.hit_face[0];
    result->hit_face_room = hit.hit_room[0];
    result->hit_distance = hit.hit_distance;
    result->hit_count = hit.num_hits;
    return kind;
}

// Writes that clients must see go through the gate.
void Perform(int action, Object *obj, void (*fill)(ScriptSafeRecord &, const void *), const void *value) {
    // The record starts zeroed and gets the object's handle, then fill sets the one field the
    // action needs. fill is a plain function pointer, so its lambdas cannot capture anything and
    // the value is passed alongside.
    ScriptSafeRecord record{};
    record.object = obj->handle;
    fill(record, value);
    scriptsafe_Perform(action, &record);
}

void predef_AccessObject(H3ObjectHandle handle, uint8_t op, int code, void *value, int index) {
    // Writing code 28 with a null value empties the ignore list, so it alone may pass null. It
    // still needs a live object's handle, because the lookup below comes first.
    if (!value && !(code == 28 && op == OP_WRITE)) return;
    Object *obj = object_FromHandle(handle);
    if (!obj) {
        // Reading the type of a dead object gives 255, which lets a script test a handle. Other
        // reads leave value as it was.
        if (code == 1 && op == OP_READ) Put<int32_t>(value, 255);
        return;
    }
    bool read = op == OP_READ;
    // Used after each move made here, so that changes of position, orientation and room all mark
    // the object in the same way.
    auto moved = [obj] {
        obj->flags &= ~static_cast<uint32_t>(0x08);
        obj->flags |= OF_MOVED;
    };
    switch (code) {
    case 0:
        // Reads come straight from the object, while the write goes through Perform. The number
        // passed, here 20, is the gate's action, not the access code. The other writes using
        // Perform follow the same pattern.
        if (read)
            Put<float>(value, obj->shields);
        else if (op == OP_WRITE && std::isfinite(Get<float>(value)))
            Perform(
                20, obj, [](ScriptSafeRecord &r, const void *v) { r.shields = Get<float>(v); }, value);
        break;
    case 1:
        if (read)
            Put<int32_t>(value, obj->type);
        else if (op == OP_WRITE)
            Perform(
                30, obj, [](ScriptSafeRecord &r, const void *v) { r.type = Get<int32_t>(v); }, value);
        break;
    case 2:
        if (read)
            Put<uint16_t>(value, obj->id);
        else if (op == OP_WRITE)
            Perform(
                31, obj, [](ScriptSafeRecord &r, const void *v) { r.id = Get<uint16_t>(v); }, value);
        break;
    case 3:
        if (read) {
            std::memcpy(value, &obj->pos, sizeof obj->pos);
        } else if (op == OP_WRITE && Finite(static_cast<const float *>(value), 3)) {
            // The object's current room is passed along with the new position. Code 5 does the
            // reverse and keeps the position while changing the room.
            Vector3 pos = Get<Vector3>(value);
            object_MoveTo(obj, &pos, obj->room, nullptr);
            moved();
        }
        break;
    case 4:
        if (read) {
            std::memcpy(value, &obj->orient, sizeof obj->orient);
        } else if (op == OP_WRITE && Finite(static_cast<const float *>(value), 9)) {
            Matrix3 m = Get<Matrix3>(value);
            // The position is copied first, so object_MoveTo is not handed a pointer into the
            // object it is changing.
            Vector3 pos = obj->pos;
            object_MoveTo(obj, &pos, obj->room, &m);
            moved();
        }
        break;
    case 5:
        if (read) {
            Put<int32_t>(value, obj->room);
        } else if (op == OP_WRITE) {
            int room = Get<int32_t>(value);
            // The room is checked before the move, so an unknown number leaves the object where it
            // is and unmarked.
            if (predef_ClassifyRoomNumber(room) == 0) break;
            Vector3 pos = obj->pos;
            object_MoveTo(obj, &pos, room, nullptr);
            moved();
        }
        break;
    case 6:
    case 7:
    case 8:
    case 9: {
        // These four vectors are offered only for the two movement types tested here. For other
        // objects a read gives a zero vector and a write is ignored.
        if (obj->movement_type != MT_PHYSICS && obj->movement_type != MT_WALKING) {
            if (read) std::memset(value, 0, sizeof(Vector3));
            break;
        }
        Vector3 &v = code == 6   ? obj->phys.velocity
                     : code == 7 ? obj->phys.angular_velocity
                     : code == 8 ? obj->phys.thrust
                                 : obj->phys.torque;
        if (read)
            std::memcpy(value, &v, sizeof v);
        else if (op == OP_WRITE && Finite(static_cast<const float *>(value), 3))
            std::memcpy(&v, value, sizeof v);
        break;
    }
    case 10:
        if (read) {
            Put<uint32_t>(value, obj->flags);
        } else if (op <= OP_CLEAR_BITS) {
            // The bit operation is worked out here, because the gate's record carries the finished
            // flag word and not the operation. The local word lives until Perform returns, so
            // passing its address is enough.
            uint32_t word = Combine(obj->flags, op, Get<uint32_t>(value));
            Perform(
                45, obj, [](ScriptSafeRecord &r, const void *v) { r.flags = Get<uint32_t>(v); }, &word);
        }
        break;
    case 11:
        if (read) Put<float>(value, obj->size);
        break;
    case 12:
        if (read)
            Put<uint8_t>(value, obj->control_type);
        else if (op == OP_WRITE)
            Perform(
                47, obj, [](ScriptSafeRecord &r, const void *v) { r.control_type = Get<uint8_t>(v); }, value);
        break;
    case 13:
        if (read)
            Put<uint8_t>(value, obj->movement_type);
        else if (op == OP_WRITE)
            Perform(
                48, obj, [](ScriptSafeRecord &r, const void *v) { r.movement_type = Get<uint8_t>(v); },
                value);
        break;
    case 14:
        if (read)
            Put<float>(value, obj->creation_time);
        else if (op == OP_WRITE && std::isfinite(Get<float>(value)))
            Perform(
                49, obj, [](ScriptSafeRecord &r, const void *v) { r.creation_time = Get<float>(v); }, value);
        break;
    case 15:
        // The record calls this field rot_drag, while the object calls it angular_drag.
        if (read)
            Put<float>(value, obj->phys.angular_drag);
        else if (op == OP_WRITE && std::isfinite(Get<float>(value)))
            Perform(
                53, obj, [](ScriptSafeRecord &r, const void *v) { r.rot_drag = Get<float>(v); }, value);
        break;
    case 16:
        if (read) {
            Put<uint32_t>(value, obj->phys.flags);
        } else if (op <= OP_CLEAR_BITS) {
            // As with the object flags, the merged word is computed first and the gate receives
            // the result.
            uint32_t word = Combine(obj->phys.flags, op, Get<uint32_t>(value));
            Perform(
                51, obj, [](ScriptSafeRecord &r, const void *v) { r.physics_flags = Get<uint32_t>(v); },
                &word);
        }
        break;
    case 17:
        if (read)
            Put<int32_t>(value, obj->parent_handle);
        else if (op == OP_WRITE)
            Perform(
                52, obj, [](ScriptSafeRecord &r, const void *v) { r.other = Get<int32_t>(v); }, value);
        break;
    case 18:
        // rend.pm is read only for polygon objects. Other render types report frame 0.
        if (read) Put<float>(value, obj->render_type == RT_POLYOBJ ? obj->rend.pm.anim_frame : 0.0f);
        break;
    case 19:
        if (read) {
            // The full shield value. Players, ghosts and observers get a fixed 200, without
            // consulting their id. Other objects take hit_points from their Object_info entry, or
            // 0 when the id lies outside that table.
            bool ship = obj->type == OBJ_PLAYER || obj->type == OBJ_GHOST || obj->type == OBJ_OBSERVER;
            float full = ship                       ? 200.0f
                         : obj->id < MAX_OBJECT_IDS ? static_cast<float>(Object_info[obj->id].hit_points)
                                                    : 0.0f;
            Put<float>(value, full);
        }
        break;
    case 20:
        if (read)
            PutText(value,
                    obj->type == OBJ_MARKER && obj->id < MAX_MARKER_MESSAGES ? MarkerMessages[obj->id] : "",
                    H3_MARKER_TEXT);
        break;
    case 24:
        if (read) PutText(value, obj->name, H3_OBJECT_NAME);
        break;
    case 25:
    case 26:
    case 27: {
        // Three codes share one path and differ in the effect bit they test. Code 27 can only be
        // read. An object without effect data reads as 0 and ignores writes.
        uint32_t bit = code == 25 ? 0x10000u : code == 26 ? 0x8000u : 0x01u;
        if (read)
            Put<uint8_t>(value, obj->effect && (obj->effect->flags & bit) ? 1 : 0);
        else if (op == OP_WRITE && obj->effect && code != 27) {
            if (Get<uint8_t>(value))
                obj->effect->flags |= bit;
            else
                obj->effect->flags &= ~bit;
        }
        break;
    }
    case 28:
        if (op != OP_WRITE) break;
        // The list is emptied first, so a null value simply leaves it empty.
        IgnoreList[0] = -1;
        if (value) {
            const auto *handles = static_cast<const H3ObjectHandle *>(value);
            int n = 0;
            // Copies up to the script's closing -1 or 99 handles, whichever comes first; later
            // ones are dropped. The handles are stored unchecked, because predef_CastRay looks
            // each one up when it uses the list.
            while (n < MAX_IGNORE - 1 && handles[n] != -1) {
                IgnoreList[n] = handles[n];
                n++;
            }
            IgnoreList[n] = -1;
        }
        break;
    case 21:
    case 22:
    case 23:
        predef_AccessAnimState(obj, op, code, value, index);
        break;
    default:
        break;
    }
}

void predef_AccessPath(int path, int node, uint8_t op, int selector, void *record) {
    // What record points to depends on the selector: a 32-bit count, a text buffer or a
    // ScriptPathNode.
    if (!record) return;
    // The number of paths belongs to no single path, so it is answered before path, node and op
    // are looked at, and it overrides the other selector bits.
    if (selector & PATH_SEL_PATH_COUNT) {
        Put<int32_t>(record, named_path_count);
        return;
    }
    if (path < 0 || path >= MAX_NAMED_PATHS || path >= named_path_count || !NamedPaths[path].used) return;
    NamedPath &p = NamedPaths[path];
    // The low five bits choose fields of a node; a selector without them asks about the path as a
    // whole. Such a query must equal one of the two constants exactly, so combining them gives
    // nothing.
    int nodeBits = selector & 0x1F;
    if (!nodeBits) {
        if (op != OP_READ) return;
        if (selector == PATH_SEL_NODE_COUNT) Put<int32_t>(record, p.node_count);
        if (selector == PATH_SEL_NAME) PutText(record, p.name, sizeof p.name);
        return;
    }
    // The node number matters only from here on, so the path's name and node count can be read
    // with any value in it.
    if (node < 0 || node >= p.node_count || !p.nodes) return;
    PathNode &n = p.nodes[node];
    auto *r = static_cast<ScriptPathNode *>(record);
    if (op == OP_READ) {
        // Several fields can be fetched in one call. Those not selected keep what the script had
        // in the record.
        if (nodeBits & PATH_SEL_POSITION) std::memcpy(&r->position, &n.position, sizeof r->position);
        if (nodeBits & PATH_SEL_ROOM) r->room = n.room;
        if (nodeBits & PATH_SEL_FLAGS) r->flags = n.flags;
        if (nodeBits & PATH_SEL_FORWARD) std::memcpy(&r->forward, &n.forward, sizeof r->forward);
        if (nodeBits & PATH_SEL_UP) std::memcpy(&r->up, &n.up, sizeof r->up);
    } else if (op == OP_WRITE) {
        // All selected fields are checked before the first one is stored. A valid position sent
        // together with an unknown room therefore changes neither, and the node is never left half
        // written.
        if (((nodeBits & PATH_SEL_POSITION) && !Finite(&r->position.x, 3)) ||
            ((nodeBits & PATH_SEL_FORWARD) && !Finite(&r->forward.x, 3)) ||
            ((nodeBits & PATH_SEL_UP) && !Finite(&r->up.x, 3)) ||
            ((nodeBits & PATH_SEL_ROOM) && predef_ClassifyRoomNumber(r->room) == 0))
            return;
        if (nodeBits & PATH_SEL_POSITION) std::memcpy(&n.position, &r->position, sizeof n.position);
        if (nodeBits & PATH_SEL_ROOM) n.room = r->room;
        if (nodeBits & PATH_SEL_FLAGS) n.flags = r->flags;
        if (nodeBits & PATH_SEL_FORWARD) std::memcpy(&n.forward, &r->forward, sizeof n.forward);
        if (nodeBits & PATH_SEL_UP) std::memcpy(&n.up, &r->up, sizeof n.up);
    }
}

} // namespace

// table must have room for H3_FUNCTION_SLOTS entries. Clearing comes first because it would wipe
// anything already entered, and it leaves the slots without a function as null.
void talvor_FillFunctionTable(void **table) {
    for (int i = 0; i < H3_FUNCTION_SLOTS; i++)
        table[i] = nullptr;
    table[SLOT_EMPTY] = Slot(predef_Empty);
    table[SLOT_EMPTY_79] = Slot(predef_Empty);
    // The cast to the slot's function type makes the compiler compare the signature with the one
    // declared for that slot. Without it, a changed parameter would show up only when a module
    // makes the call.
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
    // Reading bytes, reading text and writing bytes share one function type, so the compiler does
    // not notice if these three are swapped. The same goes for the many name lookups.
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
    // The memory, timer and shared pool slots lead straight to the script system's own functions,
    // so checks on their arguments belong there and not in this file.
    table[SLOT_NEW_MEM_BLOCK] = Slot(static_cast<fn_NewMemBlock>(talvor_NewMemBlock));
    table[SLOT_FREE_MEM_BLOCK] = Slot(static_cast<fn_FreeMemBlock>(talvor_FreeMemBlock));
    table[SLOT_KILL_TIMER] = Slot(static_cast<fn_Handle>(talvor_KillTimer));
    table[SLOT_ADD_TIMER] = Slot(static_cast<fn_AddTimer>(talvor_AddTimer));
    table[SLOT_GIVE_POWERUP] = Slot(static_cast<fn_GivePowerup>(scriptsafe_GivePowerup));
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
    // A second slot for the same lookup as SLOT_LOOKUP_PATH, so a change to predef_LookupPath
    // affects both.
    table[SLOT_LOOKUP_PATH_2] = Slot(static_cast<fn_NameToInt>(predef_LookupPath));
    table[SLOT_OBJECT_TYPE_CLASS] = Slot(static_cast<fn_NameToInt>(predef_ObjectTypeClass));
    table[SLOT_LANGUAGE] = Slot(static_cast<fn_IntResult>(predef_LanguageId));
    table[SLOT_ATTACH_POINT_COUNT] = Slot(static_cast<fn_HandleToInt>(predef_AttachPointCount));
    table[SLOT_ATTACHED_CHILD] = Slot(static_cast<fn_ChildAt>(predef_AttachedChildAt));
    table[SLOT_TEST_EFFECT_FLAGS] = Slot(static_cast<fn_TestEffectFlags>(predef_TestEffectFlags));
    table[SLOT_LIST_OBJECTS] = Slot(static_cast<fn_ListObjectsOfType>(predef_ListObjectsOfType));
    table[SLOT_ACCESS_ROOM] = Slot(static_cast<fn_AccessRoom>(predef_AccessRoom));
    table[SLOT_ACCESS_OBJECT] = Slot(static_cast<fn_AccessObject>(predef_AccessObject));
    table[SLOT_ACCESS_PATH] = Slot(static_cast<fn_AccessPath>(predef_AccessPath));
    table[SLOT_CAST_RAY] = Slot(static_cast<fn_CastRay>(predef_CastRay));
    // The remaining groups add their own entries to the same table, so they must run after the
    // clearing loop above.
    predef_FillRobotSlots(table);
    predef_FillWorldSlots(table);
    predef_FillMatcenSlots(table);
}
