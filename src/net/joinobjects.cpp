/*
 * Moves a server's object table to a joining client, with the builders for the sending end and the
 * handlers for the receiving end. The builders write messages from a slot cursor the caller holds,
 * and the client's handlers apply them to Objects. DoJoinObjects makes or matches one local object
 * per entry and records the slot pair in LocalObjectMap and ServerObjectMap. The flag message
 * finds its objects through that map, so it has to follow the entries it refers to. The end
 * message comes last, because it removes the kept objects that no entry has confirmed by then.
 */
#include "net/joinobjects.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/math/vecmat.h"
#include "net/multi.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

// Only the first MultiConfirmedCount elements are valid. They are server slots, which for
// confirmed objects are also the local slots.
uint16_t MultiConfirmedObjects[MAX_OBJECTS];
int MultiConfirmedCount = 0;
bool MultiCreateCarriesFlags = false;

// Zeroing a count is enough to empty the two lists, but the destroyed marks are indexed by slot
// and must be cleared over the whole array.
void multi_ResetJoinObjectLists() {
    MultiKeptObjectCount = 0;
    MultiConfirmedCount = 0;
    std::memset(MultiDestroyedBuildings, 0, sizeof MultiDestroyedBuildings);
    MultiDestroyedBuildingCount = 0;
    MultiCreateCarriesFlags = false;
}

namespace {

// Low byte first, whatever the byte order of the machine. The unsigned cast keeps the shift free
// of sign bits: -2 is 0xFFFE and is stored as FE FF.
void PutShort(uint8_t *at, int16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
// The two bytes join as an int from 0 to 65535 and the cast brings the sign back: FE FF gives
// 65534, which becomes -2.
int16_t GetShort(const uint8_t *at) {
    return static_cast<int16_t>(at[0] | (at[1] << 8));
}
int16_t PackElement(float v) {
    // A value from a damaged matrix must not overflow the 16 bits.
    if (!std::isfinite(v)) return 0;
    float scaled = v * 32767.0f;
    // Rounding can leave an element a little over 1: 1.0001 scales to about 32770 and is held at
    // 32767. The limits are symmetric, so -32768 is never written.
    if (scaled > 32767.0f) scaled = 32767.0f;
    if (scaled < -32767.0f) scaled = -32767.0f;
    return static_cast<int16_t>(scaled);
}

bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A room in use, or a terrain cell inside the grid.
bool PlaceExists(int32_t place) {
    if (room_IsCell(place)) return room_CellOf(place) < TERRAIN_CELLS;
    // The range tests stand before the array read, so a room number taken from a message cannot
    // index outside Rooms.
    return place >= 0 && place <= highest_room && place < MAX_ROOMS && Rooms[place].used;
}

// A dormant object's type field only says that it is dormant. Its own type waits in saved_type,
// and that one decides the entry's layout.
int RealType(const Object &obj) {
    return obj.type == OBJ_DORMANT ? obj.saved_type : obj.type;
}

bool Kept(int definition) {
    return definition >= 0 && definition < MAX_OBJECT_IDS &&
           Object_info[definition].net_handling == NET_HANDLING_KEPT;
}

// A slot confirmed twice is stored twice, which the search in multi_DoJoinObjectsEnd tolerates.
// Once the array is full, further slots are not recorded.
void Confirm(int serverIndex) {
    if (MultiConfirmedCount < MAX_OBJECTS)
        MultiConfirmedObjects[MultiConfirmedCount++] = static_cast<uint16_t>(serverIndex);
}

// Both directions are written together so that they agree. The caller must have checked that both
// slots are below MULTI_OBJECT_MAP.
void Map(int local, int server) {
    LocalObjectMap[local] = static_cast<uint16_t>(server);
    ServerObjectMap[server] = static_cast<uint16_t>(local);
}

} // namespace

// Row i starts at byte 6 * i and each element takes two bytes, so u.y lands at byte 8.
// multi_UnpackMatrix relies on the same layout.
void multi_PackMatrix(const Matrix3 *m, uint8_t out[18]) {
    const Vector3 *rows[3] = {&m->r, &m->u, &m->f};
    for (int i = 0; i < 3; i++) {
        PutShort(out + i * 6, PackElement(rows[i]->x));
        PutShort(out + i * 6 + 2, PackElement(rows[i]->y));
        PutShort(out + i * 6 + 4, PackElement(rows[i]->z));
    }
}

// The cut made in packing is not undone: 0.5 travels as 16383 and returns as about 0.499985, so
// the rows are only nearly unit length.
void multi_UnpackMatrix(const uint8_t in[18], Matrix3 *m) {
    constexpr float scale = 1.0f / 32767.0f;
    Vector3 *rows[3] = {&m->r, &m->u, &m->f};
    for (int i = 0; i < 3; i++) {
        rows[i]->x = GetShort(in + i * 6) * scale;
        rows[i]->y = GetShort(in + i * 6 + 2) * scale;
        rows[i]->z = GetShort(in + i * 6 + 4) * scale;
    }
}

// ReadEntry refuses every type not listed here. A type added to the list also needs matching field
// rules in multi_BuildJoinObject and ReadEntry.
bool multi_IsJoinableType(int type) {
    switch (type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CAMERA:
    case OBJ_CLUTTER:
    case OBJ_MARKER:
    case OBJ_BUILDING:
    case OBJ_DOOR:
        return true;
    default:
        return false;
    }
}

// The real type decides which fields are written, and ReadEntry must read the same ones in the
// same order. Entries carry no length of their own, so one field too many would shift all that
// follow. An awake door takes 3 bytes, an awake robot 2 + 1 + 4 + 18 + 12 + 2 + 1 + 1 = 41.
int multi_BuildJoinObject(const Object *obj, uint8_t *buffer, int size) {
    if (!obj || !buffer) return 0;
    int type = RealType(*obj);
    MultiWriter w = multi_Writer(buffer, size, 0);
    w.Short(static_cast<uint16_t>(object_Slot(obj)));
    // A dormant object sends two type bytes. The first one tells the reader to expect the real
    // type after it.
    if (obj->type == OBJ_DORMANT) w.Byte(OBJ_DORMANT);
    w.Byte(static_cast<uint8_t>(type));
    if (type != OBJ_CAMERA && type != OBJ_DOOR)
        w.Int(static_cast<uint32_t>(type == OBJ_MARKER ? obj->id : MultiGetMatchChecksum(type, obj->id)));
    // Powerups and doors go without an orientation; the reader fills in the identity.
    if (type != OBJ_POWERUP && type != OBJ_DOOR) {
        uint8_t packed[18];
        multi_PackMatrix(&obj->orient, packed);
        w.Bytes(packed, 18);
    }
    if (type != OBJ_DOOR) {
        w.Float(obj->pos.x);
        w.Float(obj->pos.y);
        w.Float(obj->pos.z);
        // Only the low 16 bits of the place are sent. The byte after them says whether they mean a
        // terrain cell, and the reader rebuilds the full place from both.
        w.Short(static_cast<uint16_t>(obj->room & 0xFFFF));
        w.Byte(room_IsCell(obj->room) ? 1 : 0);
        // 255 stands for no lifetime, so a real one stops at 254: 12.7 is sent as 12 and 300 as
        // 254. The negated comparison below also turns a NaN into 0.
        int life = 255;
        if (obj->flags & OF_USES_LIFETIME) {
            float left = obj->life_left;
            life = !(left > 0) ? 0 : left >= 254.0f ? 254 : static_cast<int>(left);
        }
        w.Byte(static_cast<uint8_t>(life));
    }
    if (type == OBJ_MARKER) {
        // The zeroed array and the copy of one byte less keep the text terminated. An id outside
        // the message table sends an empty text.
        char text[MARKER_MESSAGE_LENGTH] = {};
        if (obj->id < MAX_MARKER_MESSAGES)
            std::memcpy(text, MarkerMessages[obj->id], MARKER_MESSAGE_LENGTH - 1);
        w.Text(text);
    }
    return w.failed ? 0 : w.count;
}

// Call again while *from is below MAX_OBJECTS. When the scan stops at a full message, the next
// call goes on just after the last index written, and it may return a message with a count of
// zero.
int multi_BuildObjectList(uint8_t *buffer, int *from) {
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_LIST, buffer, count);
    // The count is known only after the scan, so its place is reserved here. One byte is enough
    // for the limit of 250.
    int countAt = count++;
    int n = 0;
    int i = *from;
    for (; i < MAX_OBJECTS && n < MULTI_OBJECT_LIST_INDICES; i++) {
        if (!MultiDestroyedBuildings[i]) continue;
        buffer[count++] = static_cast<uint8_t>(i);
        buffer[count++] = static_cast<uint8_t>(i >> 8);
        n++;
    }
    *from = i;
    buffer[countAt] = static_cast<uint8_t>(n);
    multi_EndMessage(count, buffer, lengthAt);
    return count;
}

// Works like multi_BuildObjectList but with a two-byte count, which the receiver reads as a short.
// Past ObjectHighest the cursor jumps to MAX_OBJECTS, so both builders report their end by the
// same value. 600 flagged objects make messages of 250, 250 and 100.
int multi_BuildJoinObjectFlags(uint8_t *buffer, int *from) {
    int count = 0;
    int lengthAt = multi_StartMessage(MP_JOIN_OBJECT_FLAGS, buffer, count);
    int countAt = count;
    count += 2;
    int n = 0;
    int i = *from;
    for (; i <= ObjectHighest && i < MAX_OBJECTS && n < MULTI_OBJECT_LIST_INDICES; i++) {
        if (Objects[i].type == OBJ_NONE || !(Objects[i].flags & 0x80000000u)) continue;
        buffer[count++] = static_cast<uint8_t>(i);
        buffer[count++] = static_cast<uint8_t>(i >> 8);
        n++;
    }
    *from = i > ObjectHighest ? MAX_OBJECTS : i;
    buffer[countAt] = static_cast<uint8_t>(n);
    buffer[countAt + 1] = static_cast<uint8_t>(n >> 8);
    multi_EndMessage(count, buffer, lengthAt);
    return count;
}

void multi_DoObjectList(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int n = r.Byte();
    for (int k = 0; k < n; k++) {
        int slot = r.Short();
        if (r.failed) break;
        // Level-object slots are the same on both machines; anything else than a building is skipped.
        if (slot >= MAX_OBJECTS || Objects[slot].type != OBJ_BUILDING) continue;
        Object &obj = Objects[slot];
        MultiDestroyedBuildings[slot] = 1;
        // -1 means there is no destroyed model to show, and the building is then removed from its
        // slot altogether.
        int model = obj.id < MAX_OBJECT_IDS ? Object_info[obj.id].destroyed_model : -1;
        if (model < 0) {
            obj.flags |= OF_CLIENT_MAY_REMOVE;
            object_Remove(slot);
            continue;
        }
        obj.lighting_type = LT_VERTEX;
        obj.rend.pm.anim_flags |= AIF_DESTROYED;
        obj.rend.pm.model_num = static_cast<int16_t>(model);
        obj.flags |= OF_NO_DAMAGE;
    }
    // The list may come in several messages: the count is every building marked so far.
    int total = 0;
    // Counting the marks afresh, instead of adding n, keeps a slot that is named twice from
    // counting twice.
    for (uint8_t d : MultiDestroyedBuildings)
        total += d != 0;
    MultiDestroyedBuildingCount = total;
}

void multi_DoObjectListEnd(const uint8_t *, int, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    LocalJoinState = JOIN_STATE_LEVEL_OBJECTS_REQUESTED;
    if (LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS)
        NetPlayers[LocalPlayer].joinState = JOIN_STATE_LEVEL_OBJECTS_REQUESTED;
}

namespace {

// One entry as read, before anything is made of it.
struct JoinEntry {
    int server;
    bool dormant;
    int type;
    // The message index for a marker, the value multi_FindGenericById looks up for other types,
    // and 0 for cameras and doors.
    uint32_t matchId;
    Matrix3 orient;
    Vector3 pos;
    int32_t room;
    // Whole units of life_left from 0 to 254, or 255 for an object without a lifetime.
    int life;
    char text[MARKER_MESSAGE_LENGTH];
};

// Reads one entry; false for a bad one (its message ends there).
bool ReadEntry(MultiReader &r, JoinEntry &e) {
    e.server = r.Short();
    e.type = r.Byte();
    e.dormant = e.type == OBJ_DORMANT;
    if (e.dormant) e.type = r.Byte();
    // The type decides which fields follow, so nothing after an unknown type could be read
    // correctly.
    if (r.failed || e.server >= MULTI_OBJECT_MAP || !multi_IsJoinableType(e.type)) return false;
    e.matchId = 0;
    if (e.type != OBJ_CAMERA && e.type != OBJ_DOOR) e.matchId = r.Int();
    mat_SetIdentity(&e.orient);
    if (e.type != OBJ_POWERUP && e.type != OBJ_DOOR) {
        uint8_t packed[18];
        if (!r.Bytes(packed, 18)) return false;
        multi_UnpackMatrix(packed, &e.orient);
    }
    e.pos = {};
    e.room = -1;
    e.life = 255;
    if (e.type != OBJ_DOOR) {
        e.pos.x = r.Float();
        e.pos.y = r.Float();
        e.pos.z = r.Float();
        int room = r.Short();
        int outdoor = r.Byte();
        e.life = r.Byte();
        if (r.failed || !Finite(e.pos)) return false;
        e.room = outdoor ? room_CellPlace(room) : room;
        if (!PlaceExists(e.room)) return false;
    }
    e.text[0] = 0;
    if (e.type == OBJ_MARKER) {
        if (!r.Text(e.text, sizeof e.text, true)) return false;
        // PlaceEntry uses this value as an index into MarkerMessages, so it is bounded here.
        if (e.matchId >= MAX_MARKER_MESSAGES) return false;
    }
    return !r.failed;
}

// Makes or finds the local twin of one entry; -1 ends the message.
int PlaceEntry(const JoinEntry &e) {
    int definition = 0;
    if (e.type == OBJ_MARKER) {
        definition = static_cast<int>(e.matchId);
    } else if (e.type != OBJ_CAMERA && e.type != OBJ_DOOR) {
        definition = multi_FindGenericById(static_cast<int>(e.matchId));
        // Without the server's definition the client cannot show the same level, so it leaves the
        // game instead of skipping the object.
        if (definition < 0) {
            multi_ErrorAndLeave("Server data doesn't match!");
            return -1;
        }
        if (Object_info[definition].type != e.type) {
            multi_ErrorAndLeave("DoJoinObjects type mismatch!");
            return -1;
        }
    }
    if (e.type == OBJ_MARKER) std::memcpy(MarkerMessages[definition], e.text, MARKER_MESSAGE_LENGTH);

    if (e.type == OBJ_DOOR) {
        // The level's own door stands at the same slot; it never moves for the join.
        if (Objects[e.server].type != OBJ_DOOR) return -1;
        Confirm(e.server);
        return e.server;
    }
    if (e.type != OBJ_CAMERA && e.type != OBJ_MARKER && Kept(definition)) {
        // A kept object already stands at the server's slot in the client's own level, so it is
        // moved and not made anew. If the slot holds another type or definition, the message ends.
        Object &obj = Objects[e.server];
        if (RealType(obj) != e.type || obj.id != definition) return -1;
        object_MoveTo(&obj, &e.pos, e.room, &e.orient, 0);
        Confirm(e.server);
        return e.server;
    }
    // The new object may get a different slot than it has on the server, which is why
    // DoJoinObjects records the pair.
    int local = object_New(e.type, definition, e.room, &e.pos, &e.orient, OBJECT_HANDLE_NONE);
    if (local < 0) {
        // A full table is fatal; an entry the object code refuses (a bad place or definition) is only bad.
        bool full = true;
        for (int i = 0; i < MAX_OBJECTS && full; i++)
            full = Objects[i].type != OBJ_NONE;
        if (full) err_Fatal("Ran out of objects!");
    }
    return local;
}

} // namespace

// Entries applied before a bad one stay. The rest of the message is dropped, since there is no
// length by which to skip to the next entry.
void DoJoinObjects(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int n = r.Byte();
    for (int k = 0; k < n && !r.failed; k++) {
        JoinEntry e;
        if (!ReadEntry(r, e)) break;
        int local = PlaceEntry(e);
        if (local < 0 || local >= MULTI_OBJECT_MAP) break;
        Object &obj = Objects[local];
        if (e.life != 255) {
            obj.flags |= OF_USES_LIFETIME;
            obj.life_left = static_cast<float>(e.life);
        }
        Map(local, e.server);
        if (e.dormant) object_MakeDormant(local);
        // Set on matched and new objects alike. It protects a server object in a reused kept slot
        // from the sweep in multi_DoJoinObjectsEnd.
        obj.flags |= OF_SERVER_OBJECT;
    }
}

void multi_DoJoinObjectFlags(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int n = r.Short();
    for (int k = 0; k < n; k++) {
        int server = r.Short();
        if (r.failed) break;
        if (server >= MULTI_OBJECT_MAP) break;
        // The message names server slots. One whose local object is gone is skipped, and the rest
        // still get their flag.
        int local = ServerObjectMap[server];
        if (local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) continue;
        Objects[local].flags |= 0x80000000u;
    }
    // An empty list sets this too, while a message cut short leaves it as it was.
    if (!r.failed) MultiCreateCarriesFlags = true;
}

void multi_DoJoinObjectsEnd(const uint8_t *, int, int, const NetworkAddress *) {
    if (!NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    LocalJoinState = JOIN_STATE_WORLD_REQUESTED;
    if (LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS)
        NetPlayers[LocalPlayer].joinState = JOIN_STATE_WORLD_REQUESTED;
    // Kept and confirmed slots compare directly, because Confirm is called only where the local
    // slot equals the server's. With 3, 7 and 9 kept and 3 and 9 confirmed, the object in slot 7
    // is removed unless the server has put its own there.
    for (int k = 0; k < MultiKeptObjectCount; k++) {
        int slot = MultiKeptObjects[k];
        bool confirmed = false;
        for (int c = 0; c < MultiConfirmedCount && !confirmed; c++)
            confirmed = MultiConfirmedObjects[c] == slot;
        // A kept slot freed earlier (a destroyed building) may hold an object the server has just made.
        if (confirmed || slot >= MAX_OBJECTS || Objects[slot].type == OBJ_NONE ||
            (Objects[slot].flags & OF_SERVER_OBJECT))
            continue;
        Objects[slot].flags |= OF_CLIENT_MAY_REMOVE;
        object_Remove(slot);
    }
}
