/*
 * Carries five world events from the server to the other machines: two ways of attaching objects,
 * detaching, shattered glass and a special taken from a player. Each event has a sender, which
 * does its work only off a client and packs a message for reliable sending, and a handler, which
 * runs only on a client, checks what it read and then makes the matching object-code call. The two
 * must agree on field order and width, as no field is labelled. Objects travel as the sender's
 * slot numbers, which the handler maps to local objects through ServerObjectMap.
 */
#include "net/objectlinks.h"

#include <cmath>

#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/room.h"

namespace {

constexpr uint8_t MP_OBJECT_ATTACH = 87, MP_OBJECT_DETACH = 88, MP_OBJECT_ATTACH_RADIUS = 90,
                  MP_BREAK_GLASS = 112, MP_REMOVE_SPECIAL = 113;

// The twin of a server index that is not a free slot; null without one.
Object *Twin(int server) {
    // The range test must come first, since the index comes straight from a message and is used to
    // subscript ServerObjectMap.
    if (server < 0 || server >= MULTI_OBJECT_MAP) return nullptr;
    int local = ServerObjectMap[server];
    if (local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return nullptr;
    return &Objects[local];
}

uint16_t Index(const Object *obj) {
    return static_cast<uint16_t>(object_Slot(obj));
}

// A point byte names a point only below the invalid bit; the object code checks it against the model.
bool PointByte(int point) {
    return point >= 0 && point < ATTACH_POINT_INVALID_BIT;
}

// Common exit of the senders; they differ in minJoin, the join state they pass for the recipients.
void Send(const uint8_t *message, int length, int minJoin) {
    multi_SendReliableToOthers(-1, message, length, minJoin);
}

} // namespace

// On a client this returns silently, so code shared by both sides may call it without first asking
// which side it runs on.
void multi_SendObjectAttach(Object *parent, int parentPoint, Object *child, int childPoint, bool flag) {
    if (NetIsClient || !parent || !child) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_ATTACH, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(Index(parent));
    w.Byte(static_cast<uint8_t>(parentPoint));
    w.Short(Index(child));
    w.Byte(static_cast<uint8_t>(childPoint));
    w.Byte(flag ? 1 : 0);
    // The length comes from w.count, which has moved past the fields; count still serves as the
    // start position given to the writer.
    multi_EndMessage(w.count, message, lengthAt);
    Send(message, w.count, JOIN_STATE_WORLD);
}

void multi_DoObjectAttach(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int parent = r.Short();
    int parentPoint = r.Byte();
    int child = r.Short();
    int childPoint = r.Byte();
    int flag = r.Byte();
    // The sender writes the flag as 0 or 1, so a larger value marks a malformed message and the
    // whole of it is dropped.
    if (r.failed || !PointByte(parentPoint) || !PointByte(childPoint) || flag > 1) return;
    Object *p = Twin(parent), *c = Twin(child);
    // Either object may have no local twin, and both indexes may lead to the same one; an object
    // is never attached to itself here.
    if (!p || !c || p == c) return;
    attach_ByPoints(p, parentPoint, c, childPoint, flag);
}

void multi_SendObjectAttachRadius(Object *parent, int parentPoint, Object *child, float ratio) {
    if (NetIsClient || !parent || !child) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_ATTACH_RADIUS, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(Index(parent));
    w.Byte(static_cast<uint8_t>(parentPoint));
    w.Short(Index(child));
    w.Float(ratio);
    multi_EndMessage(w.count, message, lengthAt);
    Send(message, w.count, JOIN_STATE_WORLD);
}

void multi_DoObjectAttachRadius(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int parent = r.Short();
    int point = r.Byte();
    int child = r.Short();
    float ratio = r.Float();
    // The finite test is needed beside the sign test: NaN < 0 is false, so NaN would otherwise
    // pass.
    if (r.failed || !PointByte(point) || !std::isfinite(ratio) || ratio < 0) return;
    Object *p = Twin(parent), *c = Twin(child);
    if (!p || !c || p == c) return;
    attach_ByRadius(p, point, c, ratio);
}

void multi_SendObjectDetach(Object *obj) {
    if (NetIsClient || !obj) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_DETACH, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(Index(obj));
    multi_EndMessage(w.count, message, lengthAt);
    Send(message, w.count, JOIN_STATE_LEVEL_OBJECTS);
}

void multi_DoObjectDetach(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    // Looking up before testing r.failed does no harm, because Twin range-checks any value and the
    // result is dropped if the read failed.
    Object *obj = Twin(server);
    if (r.failed || !obj) return;
    attach_Detach(obj);
}

// Unlike the attach and detach senders, a call on a client is treated as an error and leaves the
// game.
void multi_SendBreakGlass(int room, int face) {
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in SendBreakGlass!");
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_BREAK_GLASS, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(room));
    w.Short(static_cast<uint16_t>(face));
    multi_EndMessage(w.count, message, lengthAt);
    Send(message, w.count, JOIN_STATE_PLAYING);
}

void multi_DoBreakGlass(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int room = r.Short();
    int face = r.Short();
    // The level's own rooms and faces, the same on every machine: checked against this level.
    if (r.failed || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used ||
        face >= Rooms[room].face_count)
        return;
    damage_ShatterGlass(room, face, nullptr, nullptr);
}

// A player number out of range takes the same error path as a call on a client, even on the
// server.
void multi_SendRemoveSpecial(int player, int kind) {
    if (NetIsClient || player < 0 || player >= MAX_NET_PLAYERS) {
        multi_ErrorAndLeave("Bad SendRemoveSpecial!");
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_REMOVE_SPECIAL, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Int(static_cast<uint32_t>(kind));
    w.Int(static_cast<uint32_t>(player));
    multi_EndMessage(w.count, message, lengthAt);
    Send(message, w.count, JOIN_STATE_LEVEL_OBJECTS);
}

void multi_DoRemoveSpecial(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    uint32_t kind = r.Int();
    uint32_t slot = r.Int();
    // The slot is unsigned, so this one comparison also rejects negatives: -1 would arrive as
    // 4294967295.
    if (r.failed || slot >= MAX_NET_PLAYERS) return;
    // The message names a player slot, not an object, so the ship is found through the local
    // Players entry rather than Twin, and its local handle is passed on.
    int ship = Players[slot].object_index;
    if (ship < 0 || ship >= MAX_OBJECTS || Objects[ship].type == OBJ_NONE) return;
    // The kind is checked by the player code, which ignores one it does not know.
    player_RemoveSpecial(Objects[ship].handle, static_cast<int>(kind));
}
