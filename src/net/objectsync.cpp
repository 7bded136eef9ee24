/*
 * Creates, removes, and puts to sleep or wakes the clients' copies of server objects, and handles
 * dropped markers and the chosen deaths of buildings. A create message describes an object by
 * kind, match id and place; the client checks all of it, makes its own object and records the pair
 * in ServerObjectMap and LocalObjectMap, which later messages use to find it. A delete message
 * clears that pair again. A client's marker takes a round trip: it sends the text, the server
 * makes the marker, and the ordinary create message brings it back.
 */
#include "net/objectsync.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "core/math/vecmat.h"
#include "mission/demofile.h"
#include "mission/objscript.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/damage.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

namespace {

constexpr uint8_t MP_OBJECT_CREATE = 2, MP_OBJECT_DEATH_CHOICE = 16, MP_OBJECT_DELETED = 36,
                  MP_OBJECT_DORMANT = 78, MP_DROP_MARKER = 103;
constexpr int SOUND_APPEARANCE = 23, SOUND_REMOVAL = 11;
constexpr uint8_t TOP_FLAG_BYTE = 190;
constexpr uint32_t OF_TOP_FLAG = 0x80000000u;
constexpr int NO_LIFETIME = 255, LONGEST_LIFETIME = 254;

bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A room in use, or a terrain cell inside the grid.
bool PlaceExists(int32_t place) {
    if (room_IsCell(place)) return room_CellOf(place) < TERRAIN_CELLS;
    // The range tests come before the table is read, so an index from a message cannot reach
    // outside Rooms.
    return place >= 0 && place <= highest_room && place < MAX_ROOMS && Rooms[place].used;
}

// The kinds a match id can name: only these can be described to a client.
bool DescribableKind(int kind) {
    switch (kind) {
    case OBJ_ROBOT:
    case OBJ_WEAPON:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_MARKER:
    case OBJ_BUILDING:
        return true;
    default:
        return false;
    }
}

// A dormant object has OBJ_DORMANT as its type and keeps the kind it will wake up as in
// saved_type.
int RealKind(const Object &obj) {
    return obj.type == OBJ_DORMANT ? obj.saved_type : obj.type;
}

// The local twin of a server index; null without one.
Object *Twin(int server) {
    if (server < 0 || server >= MULTI_OBJECT_MAP) return nullptr;
    int local = ServerObjectMap[server];
    if (local >= MAX_OBJECTS) return nullptr;
    // The slot may be free. Callers test for OBJ_NONE themselves, which lets the dormant handler
    // tell a free slot from an index without a twin.
    return &Objects[local];
}

// Clears both directions together: an entry left in one map would tie the index to an object that
// is gone. Indices outside the maps have no entry to clear.
void Unmap(int server, int local) {
    if (server >= 0 && server < MULTI_OBJECT_MAP) ServerObjectMap[server] = 0xFFFF;
    if (local >= 0 && local < MULTI_OBJECT_MAP) LocalObjectMap[local] = 0xFFFF;
}

// Runs on the server when it sends an object and on a client when it receives one, so both show
// the same sound, sparks and flash.
void ShowAppearance(Object *obj) {
    GameSound.Start3dOnObject(SOUND_APPEARANCE, obj->handle, 1.0f, 0, 0);
    viseffect_SpraySparks(20, &obj->pos, obj->room, -1, 1.0f);
    multi_SpawnFlash(obj, obj->size * 3.0f, 0.7f);
}

// Compares handles and not slots, and requires the ship's slot to be in use. It decides whether a
// marker counts towards the local player's own total.
bool LocalShipIsParent(const Object &obj) {
    if (LocalPlayer < 0 || LocalPlayer >= MAX_PLAYERS) return false;
    int ship = Players[LocalPlayer].object_index;
    return ship >= 0 && ship < MAX_OBJECTS && Objects[ship].type != OBJ_NONE &&
           obj.parent_handle == Objects[ship].handle;
}

// What a movement or render kind from the wire may become without leaving the object half set up.
bool PlainMovement(int kind) {
    return kind == MT_NONE || kind == MT_PHYSICS || kind == MT_WALKING;
}
bool DrawableAs(const Object &obj, int kind) {
    switch (kind) {
    case RT_NONE:
    case RT_FIREBALL:
    case RT_WEAPON:
    case RT_EDITOR_SPHERE:
        return true;
    case RT_POLYOBJ:
        return (obj.flags & OF_POLYGON_MODEL) != 0;
    default:
        return false;
    }
}

} // namespace

// Writes the message that multi_DoObject reads. Several fields are present only for some kinds and
// carry no tag, so both functions must use the same order and the same conditions. Returns 0 for a
// free slot, a kind that cannot be described or a message that does not fit.
int multi_BuildObjectCreate(const Object *obj, bool showAppearance, uint8_t *buffer) {
    if (!obj || !buffer || obj->type == OBJ_NONE) return 0;
    int real = RealKind(*obj);
    if (!DescribableKind(real)) return 0;
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_CREATE, buffer, count);
    MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
    int slot = object_Slot(obj);
    w.Byte(showAppearance ? 1 : 0);
    w.Short(static_cast<uint16_t>(slot));
    // The handle is resolved first, so a parent that no longer exists is sent as 0xFFFF and not as
    // a slot that something else may now use.
    Object *parent = object_FromHandle(obj->parent_handle);
    w.Short(parent ? static_cast<uint16_t>(obj->parent_handle & OBJECT_HANDLE_SLOT_MASK) : 0xFFFF);
    w.Byte(obj->type);
    // The id is looked up under the real kind, since a dormant object's definition belongs to the
    // kind it had before.
    w.Int(static_cast<uint32_t>(MultiGetMatchChecksum(real, obj->id)));
    if (obj->type == OBJ_DORMANT) w.Byte(static_cast<uint8_t>(real));
    w.Float(obj->pos.x);
    w.Float(obj->pos.y);
    w.Float(obj->pos.z);
    w.Float(obj->phys.velocity.x);
    w.Float(obj->phys.velocity.y);
    w.Float(obj->phys.velocity.z);
    // Powerups and dormant objects travel without angles; the receiver then passes no orientation
    // to object_New.
    if (obj->type != OBJ_POWERUP && obj->type != OBJ_DORMANT) {
        AngleSet a{};
        mat_ToAngles(&a, &obj->orient);
        w.Short(a.p);
        w.Short(a.h);
        w.Short(a.b);
    }
    w.Byte(obj->movement_type);
    // Rooms and terrain cells share these 16 bits, and the byte that follows tells which of the
    // two the number means.
    w.Short(static_cast<uint16_t>(static_cast<uint32_t>(obj->room) & 0xFFFF));
    w.Byte(room_IsCell(obj->room) ? 1 : 0);
    // A lifetime longer than the byte holds travels as the longest it can say; 255 would mean none.
    int life = NO_LIFETIME;
    if (obj->flags & OF_USES_LIFETIME) {
        float left = obj->life_left;
        // Whole seconds, cut off: 12.9 travels as 12 and 300 as 254. The test is written as !(left
        // > 0) so that NaN gives 0 too, as a negative time does.
        life = !(left > 0) ? 0 : left >= LONGEST_LIFETIME ? LONGEST_LIFETIME : static_cast<int>(left);
    }
    w.Byte(static_cast<uint8_t>(life));
    w.Byte(obj->render_type);
    if (real == OBJ_MARKER) {
        char text[MARKER_MESSAGE_LENGTH] = {};
        // One byte less than the field is copied into a zeroed buffer, so the text ends with a
        // zero whatever the table holds. An id outside the table sends an empty text.
        if (obj->id < MAX_MARKER_MESSAGES)
            std::memcpy(text, MarkerMessages[obj->id], MARKER_MESSAGE_LENGTH - 1);
        w.Text(text);
    }
    w.Byte((obj->flags & OF_TOP_FLAG) ? TOP_FLAG_BYTE : 0);
    if (w.failed) return 0;
    multi_EndMessage(w.count, buffer, lengthAt);
    return w.count;
}

void multi_SendObject(Object *obj, bool showAppearance, bool topFlag) {
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in SendObject!");
        return;
    }
    if (!obj || obj->type == OBJ_NONE) return;
    if (obj->type != OBJ_WEAPON) obj->flags |= OF_DIE_WITH_NOTICE;
    // Must be set before the message is built, because the builder reads this flag for the
    // trailing byte.
    if (topFlag) obj->flags |= OF_TOP_FLAG;
    uint8_t message[MULTI_SEND_BUFFER];
    int length = multi_BuildObjectCreate(obj, showAppearance, message);
    if (length <= 0) return;
    // The server shows the effect only when there is a message to send, so it does not appear here
    // for an object the clients will not hear of.
    if (showAppearance) ShowAppearance(obj);
    multi_SendReliableToOthers(-1, message, length, JOIN_STATE_LEVEL_OBJECTS, true);
}

// Reads everything first, then checks it, and creates the object last, so a refused message leaves
// no half-made object. Bad values drop the message, while a definition that does not match the
// local data ends the game for this client.
void multi_DoObject(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    bool appearance = r.Byte() != 0;
    int server = r.Short();
    int parentIndex = r.Short();
    int kind = r.Byte();
    int matchId = static_cast<int>(r.Int());
    int real = kind == OBJ_DORMANT ? r.Byte() : kind;
    Vector3 pos, velocity;
    pos.x = r.Float();
    pos.y = r.Float();
    pos.z = r.Float();
    velocity.x = r.Float();
    velocity.y = r.Float();
    velocity.z = r.Float();
    bool oriented = kind != OBJ_POWERUP && kind != OBJ_DORMANT;
    Matrix3 orient;
    if (oriented) {
        Angle16 p = r.Short(), h = r.Short(), b = r.Short();
        mat_FromAngles(&orient, p, h, b);
    }
    int movement = r.Byte();
    int room = r.Short();
    bool outdoor = r.Byte() != 0;
    int life = r.Byte();
    int render = r.Byte();
    char text[MARKER_MESSAGE_LENGTH] = {};
    // The text is in the message only for markers; reading it for another kind would swallow the
    // byte after it.
    if (real == OBJ_MARKER) r.Text(text, sizeof text, true);
    if (r.failed || server >= MULTI_OBJECT_MAP || !Finite(pos) || !Finite(velocity)) return;
    if (real == OBJ_DORMANT) {
        multi_ErrorAndLeave("Dormant object of dormant kind!");
        return;
    }
    if (!DescribableKind(real)) return;
    int32_t place = outdoor ? room_CellPlace(room) : room;
    if (!PlaceExists(place)) return;

    ObjectHandle parent = OBJECT_HANDLE_NONE;
    // An object naming itself as its parent is created without one. A parent other than that must
    // already have a twin in use, or the object is not created.
    if (parentIndex != 0xFFFF && parentIndex != server) {
        Object *twin = Twin(parentIndex);
        if (!twin || twin->type == OBJ_NONE) return;
        parent = twin->handle;
    }

    int definition;
    if (real == OBJ_WEAPON) {
        definition = multi_FindWeaponById(matchId);
    } else if (real == OBJ_MARKER) {
        // A marker names its index, which must be one of the text table's.
        if (matchId < 0 || matchId >= MAX_MARKER_MESSAGES) return;
        definition = matchId;
    } else {
        definition = multi_FindGenericById(matchId);
    }
    if (definition < 0) {
        multi_ErrorAndLeave("Server data doesn't match!");
        return;
    }
    // The id was found, but under another kind than the server named, so the two sides' object
    // tables disagree. Weapons and markers are left out because their numbers do not index
    // Object_info.
    if (real != OBJ_WEAPON && real != OBJ_MARKER && Object_info[definition].type != real) {
        multi_ErrorAndLeave(loc_StringById(580));
        return;
    }

    int local = object_New(real, definition, place, &pos, oriented ? &orient : nullptr, parent);
    if (local < 0) return;
    Object &obj = Objects[local];
    // The object is made under its real kind and only then put to sleep, since the definition
    // found above belongs to the real kind.
    if (kind == OBJ_DORMANT) object_MakeDormant(local);
    // Weapons get neither this flag nor an entry in the maps below.
    if (real != OBJ_WEAPON) obj.flags |= OF_SERVER_OBJECT;
    // A movement kind outside the plain ones is ignored, and the object keeps what object_New gave
    // it. The render kind is treated the same way further down.
    if (PlainMovement(movement)) obj.movement_type = static_cast<uint8_t>(movement);
    obj.phys.velocity = velocity;
    if (life != NO_LIFETIME) {
        obj.flags |= OF_USES_LIFETIME;
        obj.life_left = static_cast<float>(life);
    }
    // Comes after the lifetime has been set, so that the recording takes in the server's value.
    if (DemoState == DEMO_RECORDING) demo_PutObjTimer(&obj);
    if (DrawableAs(obj, render)) obj.render_type = static_cast<uint8_t>(render);
    if (real == OBJ_MARKER) std::memcpy(MarkerMessages[definition], text, MARKER_MESSAGE_LENGTH);
    // The trailing byte means something only once the join has told which objects carry the flag.
    bool topFlag = false;
    if (MultiCreateCarriesFlags && r.count < length) topFlag = r.Byte() == TOP_FLAG_BYTE;
    if (real != OBJ_WEAPON && local < MULTI_OBJECT_MAP) {
        // A twin left over from a removal this client never heard of gives up the index.
        int before = ServerObjectMap[server];
        // Say server index 12 had twin 40 and the new object is 57. LocalObjectMap[40] is cleared
        // only if it still says 12, as slot 40 may by now stand for another server object; then 12
        // and 57 are tied to each other.
        if (before < MULTI_OBJECT_MAP && LocalObjectMap[before] == server) LocalObjectMap[before] = 0xFFFF;
        ServerObjectMap[server] = static_cast<uint16_t>(local);
        LocalObjectMap[local] = static_cast<uint16_t>(server);
    }
    if (appearance) ShowAppearance(&obj);
    objscript_Bind(&obj, true);
    // Keeps the client's count of its own markers in step with the server; multi_DoObjectDeleted
    // takes it down again.
    if (real == OBJ_MARKER && LocalShipIsParent(obj)) Players[LocalPlayer].marker_count++;
    if (topFlag) obj.flags |= OF_TOP_FLAG;
}

void multi_SendObjectDeleted(Object *obj, bool playSound) {
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in SendObjectDeleted!");
        return;
    }
    if (!obj) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_DELETED, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(object_Slot(obj)));
    w.Byte(obj->type);
    w.Byte(playSound ? 1 : 0);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_LEVEL_OBJECTS);
}

void multi_DoObjectDeleted(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    // The object's type, which is not used here but has to be read to reach the sound byte behind
    // it.
    r.Byte();
    bool sound = r.Byte() != 0;
    if (r.failed) return;
    Object *obj = Twin(server);
    // Ships belong to their players: the server removes them by other messages.
    if (!obj || obj->type == OBJ_NONE || obj->type == OBJ_PLAYER || obj->type == OBJ_GHOST ||
        obj->type == OBJ_OBSERVER)
        return;
    int local = object_Slot(obj);
    obj->flags |= OF_SERVER_OBJECT;
    // Started while the object is still in its slot, because the sound is placed by the object's
    // handle.
    if (sound) GameSound.Start3dOnObject(SOUND_REMOVAL, obj->handle, 1.0f, 0, 0);
    if ((obj->flags & OF_TOP_FLAG) && DemoState == DEMO_RECORDING) demo_PutObjRemoved(local);
    // The object is only marked here, and its slot is not freed in this function. The maps are
    // cleared at once all the same, so the server can use the index for a new object straight
    // away.
    obj->flags |= OF_CLIENT_MAY_REMOVE | OF_DEAD;
    Unmap(server, local);
    if (obj->type == OBJ_MARKER && LocalShipIsParent(*obj) && Players[LocalPlayer].marker_count > 0)
        Players[LocalPlayer].marker_count--;
}

// A client calling this with an object just returns, as only the server announces the change. A
// null object makes either side leave the game.
void multi_SendObjectDormant(Object *obj, bool dormant) {
    if (!obj) {
        multi_ErrorAndLeave("No object in SendObjectDormant!");
        return;
    }
    if (NetIsClient) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_DORMANT, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(object_Slot(obj)));
    w.Byte(dormant ? 1 : 0);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_LEVEL_OBJECTS);
}

void multi_DoObjectDormant(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    int dormant = r.Byte();
    if (r.failed) return;
    Object *obj = Twin(server);
    if (!obj) return;
    // The map points at a slot with nothing in it, so this client's objects are out of step with
    // the server's and it leaves.
    if (obj->type == OBJ_NONE) {
        multi_ErrorAndLeave("Dormant change of a free object!");
        return;
    }
    if (dormant)
        object_MakeDormant(object_Slot(obj));
    else
        object_WakeDormant(object_Slot(obj));
}

// Makes a marker at the player's ship and sends it to the clients. Returns the marker's object
// slot, or -1 if there is no ship, no index to use or no free object.
int multi_DropMarkerFor(int slot, const char *text) {
    if (slot < 0 || slot >= MAX_NET_PLAYERS || !text) return -1;
    PlayerRecord &player = Players[slot];
    int shipSlot = player.object_index;
    if (shipSlot < 0 || shipSlot >= MAX_OBJECTS || Objects[shipSlot].type == OBJ_NONE) return -1;
    Object &ship = Objects[shipSlot];
    int index;
    if (player.marker_count < MULTI_MARKERS_PER_PLAYER) {
        int n = player.marker_count < 0 ? 0 : player.marker_count;
        // Each player owns a run of indices into MarkerMessages. With 2 markers per player, slot 3
        // has 6 and 7, and with one marker standing the next gets 2 * 3 + 1 = 7.
        index = MULTI_MARKERS_PER_PLAYER * slot + n;
        player.marker_count = static_cast<int16_t>(n + 1);
    } else {
        // The oldest marker still standing gives up its index; one already on its way out does not count.
        int oldest = -1;
        for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
            const Object &o = Objects[i];
            if (o.type != OBJ_MARKER || o.parent_handle != ship.handle || (o.flags & OF_DEAD)) continue;
            if (oldest < 0 || o.creation_time < Objects[oldest].creation_time) oldest = i;
        }
        if (oldest < 0) return -1;
        Objects[oldest].flags |= OF_NOTIFY_DELETE | OF_DEAD;
        // The new marker takes over the old one's text entry, and the player's count stays as it
        // is because one replaces the other.
        index = Objects[oldest].id;
    }
    if (index < 0 || index >= MAX_MARKER_MESSAGES) return -1;
    int marker = object_New(OBJ_MARKER, index, ship.room, &ship.pos, &ship.orient, ship.handle);
    if (marker < 0) return -1;
    // The text must be in the table before multi_SendObject runs, as the create message copies it
    // from there. strncpy adds no zero when the text fills the field, so the last byte is set by
    // hand.
    std::strncpy(MarkerMessages[index], text, MARKER_MESSAGE_LENGTH - 1);
    MarkerMessages[index][MARKER_MESSAGE_LENGTH - 1] = 0;
    multi_SendObject(&Objects[marker], false);
    return marker;
}

// The server drops the marker directly. A client only asks for it and makes nothing itself; the
// marker appears when the server's create message arrives.
void multi_SendDropMarker(const char *text) {
    if (!text || LocalPlayer < 0 || LocalPlayer >= MAX_NET_PLAYERS) return;
    char kept[MULTI_MARKER_TEXT_MAX + 1];
    // Cut to the length the server's buffer takes, because a longer text would be refused there
    // and no marker would appear.
    std::strncpy(kept, text, MULTI_MARKER_TEXT_MAX);
    kept[MULTI_MARKER_TEXT_MAX] = 0;
    if (!NetIsClient) {
        multi_DropMarkerFor(LocalPlayer, kept);
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_DROP_MARKER, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(LocalPlayer));
    w.Text(kept);
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToServer(message, w.count);
}

void multi_DoDropMarker(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    // The slot must equal the sender's, so a client can drop markers for its own ship and no
    // other.
    int slot = r.Byte();
    char text[MULTI_MARKER_TEXT_MAX + 1];
    // A text longer than the field allows is refused whole.
    if (!r.Text(text, sizeof text) || slot != sender) return;
    multi_DropMarkerFor(slot, text);
}

// Replays a building's death from the given damage value and seed, and notes the building as
// destroyed.
void multi_DoObjectDeathChoice(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int index = r.Short();
    int killerIndex = r.Short();
    int value = r.Short();
    int seed = r.Short();
    // The indices are this machine's own: they are checked against the table, not the maps.
    if (r.failed || index >= MAX_OBJECTS || Objects[index].type != OBJ_BUILDING) return;
    Object *killer = nullptr;
    if (killerIndex != 0xFFFF) {
        if (killerIndex >= MAX_OBJECTS) return;
        // A killer whose slot is free does not stop the death; it goes on without a killer. An
        // index outside the table refuses the message.
        if (Objects[killerIndex].type != OBJ_NONE) killer = &Objects[killerIndex];
    }
    // Has to come right before the choice: a random draw in between would shift the sequence and
    // could lead to another death.
    rnd_Seed(seed);
    damage_ChooseDeath(&Objects[index], killer, static_cast<float>(value));
    // A building is counted once, so a second message for the same index leaves
    // MultiDestroyedBuildingCount equal to the number of marks set here.
    if (index < MULTI_OBJECT_MAP && !MultiDestroyedBuildings[index]) {
        MultiDestroyedBuildings[index] = 1;
        MultiDestroyedBuildingCount++;
    }
}
