/*
 * Keeps ships, weapons, powerups and other objects in step between server and clients. A player's
 * ship moves in one of two ways: the receiver takes over a finished position, or the server
 * simulates reported thrust itself and answers with a correction, after which the client replays
 * its recorded controls. In both, lastPositionTime turns away messages older than the slot's last
 * update. Object numbers on the wire are the server's, and clients translate them through
 * ServerObjectMap. Other messages carry ammunition, viewed objects and visibility; what they hide
 * stays in the object table until a later message shows it again.
 */
#include "net/positions.h"

#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/physics.h"
#include "objects/viseffect.h"
#include "robots/launch.h"
#include "robots/weaponflight.h"
#include "mission/demofile.h"
#include "view/smallview.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

namespace {
constexpr uint8_t MP_PLAYER_POSITION = 5, MP_GUIDED_WEAPON_POSITION = 37, MP_POWERUP_POSITIONS = 42,
                  MP_OBJECT_POSITION = 45, MP_OBJECT_FIRE = 46, MP_VISIBLE_PLAYERS = 66, MP_AMMO_REPORT = 92,
                  MP_POSITION_REPORT = 106, MP_POSITION_CORRECTION = 107, MP_HIDDEN_OBJECTS = 108;
// Exact sizes, the 3-byte header included. A player position is 3 + slot 1 + time 4 + position 8 +
// angles 6 + room 2 + velocity 6 + weapons, energy and state 3 = 33, and rotation adds four shorts
// for 41. Readers compare against these, so a change to a builder must be matched here.
constexpr int PLAYER_POSITION_LENGTH = 33, PLAYER_POSITION_ROTATION_LENGTH = 41, OBJECT_POSITION_LENGTH = 28,
              OBJECT_FIRE_LENGTH = 33, GUIDED_POSITION_LENGTH = 28, POWERUP_POSITION_LENGTH = 20,
              VISIBLE_PLAYERS_LENGTH = 7, AMMO_REPORT_LENGTH = 20, POSITION_REPORT_LENGTH = 50,
              POSITION_CORRECTION_LENGTH = 35;
// A report that strays this far from the server's own step of it is corrected at once; one that agrees
// still is, once this long has passed since the last correction.
constexpr float CORRECTION_DISTANCE = 5.0f, CORRECTION_INTERVAL = 0.15f;
// Marks a room number as a terrain cell: 0x80000005 is cell 5, while 5 is room 5. Held in an
// int32_t such a number is negative, so the bit is tested and set through unsigned casts.
constexpr uint32_t ROOM_TERRAIN = 0x80000000u;

// Velocities travel as 1/128 units, truncated toward zero; casting through int32 keeps the sign.
uint16_t Scaled(float v, float scale) {
    // With scale 128, -1.5 becomes -192 and travels as 0xFF40; Signed makes it -192 again and
    // GetVelocity scales it back to -1.5. Sixteen bits hold speeds from -256 to just under 256, in
    // steps of 1/128.
    return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(v * scale)));
}
float Signed(uint16_t v) {
    return static_cast<float>(static_cast<int16_t>(v));
}

// The space is tested here because multi_PackPosition writes to the buffer without being told its
// size. The failed mark lets a builder go on writing and look once at the end.
void PutPosition(MultiWriter &w, const Vector3 &pos) {
    if (w.failed || w.count + 8 > w.size) {
        w.failed = true;
        return;
    }
    multi_PackPosition(&pos, w.buffer, w.count);
}
void PutAngles(MultiWriter &w, const Matrix3 &orient) {
    AngleSet a{};
    mat_ToAngles(&a, &orient);
    w.Short(a.p);
    w.Short(a.h);
    w.Short(a.b);
}
void PutVelocity(MultiWriter &w, const Vector3 &v) {
    w.Short(Scaled(v.x, 128));
    w.Short(Scaled(v.y, 128));
    w.Short(Scaled(v.z, 128));
}
// The matching test for reading 8 bytes. False means that the message ran short or that y is not
// finite, and callers then drop the message.
bool GetPosition(MultiReader &r, Vector3 *pos) {
    if (r.failed || r.count + 8 > r.length) {
        r.failed = true;
        return false;
    }
    multi_UnpackPosition(pos, r.buffer, r.count);
    return std::isfinite(pos->y);
}
// Separate statements fix the reading order x, y, z. The scale is 1/128 for velocities and 1 for
// rotation, whose remaining factor of 4 is applied in multi_DoPlayerPosition.
Vector3 GetVelocity(MultiReader &r, float scale) {
    Vector3 v;
    v.x = Signed(r.Short()) * scale;
    v.y = Signed(r.Short()) * scale;
    v.z = Signed(r.Short()) * scale;
    return v;
}
bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// The slot must already be in range. The object may be unused or a ghost, so callers that need a
// live ship test its type.
Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS ? &Objects[index] : nullptr;
}
// A room of the level in use, or a terrain cell the terrain has.
bool Place(int32_t room) {
    if (static_cast<uint32_t>(room) & ROOM_TERRAIN)
        return (static_cast<uint32_t>(room) & ~ROOM_TERRAIN) < TERRAIN_CELLS;
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}
// Joins the two parts a message carries: low 0x012C with the terrain flag gives 0x8000012C, cell
// 300, and without it room 300. The callers then put the result through Place.
int32_t WireRoom(uint16_t low, bool terrain) {
    return terrain ? static_cast<int32_t>(ROOM_TERRAIN | low) : static_cast<int32_t>(low);
}
// The local twin of a server object, null when there is none.
Object *Twin(int server) {
    if (server < 0 || server >= MULTI_OBJECT_MAP) return nullptr;
    // 0xFFFF marks a server number without a local object. The type test also drops an entry whose
    // object has since gone.
    int local = ServerObjectMap[server];
    if (local == 0xFFFF || local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return nullptr;
    return &Objects[local];
}
// The physics flags of an object whose movement record is physics (not a mount or a blast's list).
uint32_t *PhysicsFlags(Object *obj) {
    return obj->movement_type == MT_MOUNTED || obj->movement_type == MT_BLAST ? nullptr : &obj->phys.flags;
}
// The kinds a player's ship object takes while flying, ghosted or observing. multi_SendAmmoReport
// may send such an object's own number when it has no entry in the map.
bool PlayerKind(const Object &obj) {
    return obj.type == OBJ_PLAYER || obj.type == OBJ_GHOST || obj.type == OBJ_OBSERVER;
}
Object *GuidedOf(int slot) {
    // The record keeps a raw pointer, so it is accepted only if it points into Objects and the
    // entry there is a weapon.
    Object *guided = Players[slot].guided_weapon;
    if (!guided || guided < Objects || guided >= Objects + MAX_OBJECTS || guided->type != OBJ_WEAPON)
        return nullptr;
    return guided;
}
Matrix3 FromAngles(int16_t pitch, int16_t heading, int16_t bank) {
    Matrix3 orient;
    mat_FromAngles(&orient, static_cast<Angle16>(pitch), static_cast<Angle16>(heading),
                   static_cast<Angle16>(bank));
    return orient;
}
Vector3 GetFloats(MultiReader &r) {
    Vector3 v;
    v.x = r.Float();
    v.y = r.Float();
    v.z = r.Float();
    return v;
}
void PutFloats(MultiWriter &w, const Vector3 &v) {
    w.Float(v.x);
    w.Float(v.y);
    w.Float(v.z);
}
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}
// Shortens v to the given length and keeps its direction: (30, 40, 0) limited to 10 has length 50,
// so k is 0.2 and the result (6, 8, 0). A limit that is zero, negative or NaN gives the zero
// vector, as the negated test catches all three.
Vector3 Limited(const Vector3 &v, float most) {
    if (!(most > 0)) return Vector3{};
    // In doubles: the squares of a float's range do not overflow there.
    double x = v.x, y = v.y, z = v.z, length = std::sqrt(x * x + y * y + z * z);
    if (length <= most) return v;
    double k = most / length;
    return Vector3{static_cast<float>(x * k), static_cast<float>(y * k), static_cast<float>(z * k)};
}
} // namespace

uint8_t multi_WeaponsByte(int primary, int secondary) {
    // The primary takes the low nibble and the secondary, 10 to 19, the high one as 0 to 9. For 2
    // and 13, (13 + 6) * 16 = 304, whose low byte is 0x30, so the result is 0x32. The receiver
    // adds 10 to the 3 and has 13 again.
    return static_cast<uint8_t>((primary & 0x0F) | (((secondary + 6) * 16) & 0xFF));
}

// A slot out of range reads as 0 here and is ignored by the setter, so callers need no test.
float multi_LastPositionTime(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS ? Multi->lastPositionTime[slot] : 0;
}
void multi_SetLastPositionTime(int slot, float time) {
    if (slot >= 0 && slot < MAX_NET_PLAYERS) Multi->lastPositionTime[slot] = time;
}

// Fills the buffer and returns the message's length; sending is left to the caller. The buffer
// must hold MULTI_SEND_BUFFER bytes. Zero means there is nothing to send: a bad slot, no ship, or
// a write that failed.
int multi_SendPlayerPosition(int slot, uint8_t *buffer) {
    if (slot < 0 || slot >= MAX_NET_PLAYERS || !buffer) return 0;
    const PlayerRecord &player = Players[slot];
    const Object *ship = ShipOf(slot);
    if (!ship) return 0;
    bool own = slot == LocalPlayer;
    int count = 0;
    int lengthAt = multi_StartMessage(MP_PLAYER_POSITION, buffer, count);
    MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(slot));
    // Relayed positions keep the sender's clock so that every receiver orders them the same way.
    w.Float(own ? GameClock : Multi->lastPositionTime[slot]);
    PutPosition(w, ship->pos);
    PutAngles(w, ship->orient);
    uint32_t room = static_cast<uint32_t>(ship->room);
    w.Short(static_cast<uint16_t>(room & 0xFFFF));
    PutVelocity(w, ship->phys.velocity);
    if (Netgame->flags & NF_SENDROTVEL) {
        // A quarter of each value goes out so that larger turn rates fit into 16 bits, and the
        // receiver multiplies by 4: 1001 goes as 250 and comes back as 1000.
        w.Short(Scaled(ship->phys.angular_velocity.x, 0.25f));
        w.Short(Scaled(ship->phys.angular_velocity.y, 0.25f));
        w.Short(Scaled(ship->phys.angular_velocity.z, 0.25f));
        w.Short(static_cast<uint16_t>(ship->phys.bank_angle));
    }
    w.Byte(multi_WeaponsByte(player.primary, player.secondary));
    w.Byte(static_cast<uint8_t>(static_cast<int>(player.energy)));
    // Most bits copy a flag, but three steer the receiver: 0x02 is the terrain bit cut off the
    // room, 0x04 stops it from moving the ship, and 0x08 turns its smoothing off. Bits 0x30 hold
    // the two low fire flags.
    uint8_t state = 0;
    if (player.flags & PF_AFTERBURNING) state |= 0x01;
    if (room & ROOM_TERRAIN) state |= 0x02;
    if (player.flags & PF_DEAD) state |= 0x04;
    if (own && Multi->fire[slot].kind == 1) state |= 0x08;
    state |= static_cast<uint8_t>((ship->weapon_fire_flags & 0x03) << 4);
    if (player.flags & PF_HEADLIGHT) state |= 0x40;
    if (player.flags & PF_THRUSTING) state |= 0x80;
    w.Byte(state);
    if (w.failed) return 0;
    multi_EndMessage(w.count, buffer, lengthAt);
    return w.count;
}

bool multi_ReadPlayerPosition(const uint8_t *message, int length, MultiPlayerPosition *out) {
    // Nothing in the message says whether rotation is present, so the expected length follows this
    // machine's NF_SENDROTVEL, and both ends must have it set alike. The result is copied out at
    // the very end, so a failed read leaves the caller's record as it was.
    bool rotation = (Netgame->flags & NF_SENDROTVEL) != 0;
    if (!message || !out || length != (rotation ? PLAYER_POSITION_ROTATION_LENGTH : PLAYER_POSITION_LENGTH))
        return false;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    MultiPlayerPosition p{};
    p.slot = r.Byte();
    p.time = r.Float();
    if (!GetPosition(r, &p.pos)) return false;
    p.pitch = static_cast<int16_t>(r.Short());
    p.heading = static_cast<int16_t>(r.Short());
    p.bank = static_cast<int16_t>(r.Short());
    p.room = r.Short();
    p.velocity = GetVelocity(r, 1.0f / 128);
    p.hasRotation = rotation;
    if (rotation) {
        p.rotationalVelocity = GetVelocity(r, 1);
        p.turnRoll = static_cast<int16_t>(r.Short());
    }
    p.weapons = r.Byte();
    p.energy = r.Byte();
    p.state = r.Byte();
    if (r.failed || !std::isfinite(p.time)) return false;
    *out = p;
    return true;
}

void multi_BuildPlayerPosition(int slot, uint8_t *buffer, int &count) {
    trace_Record("multi_BuildPlayerPosition");
    // Space is asked for the longer form even when rotation is off. The message is built apart,
    // because multi_SendPlayerPosition writes from the start of the buffer it is given, and count
    // moves on only after success.
    if (!buffer || count < 0 || count + PLAYER_POSITION_ROTATION_LENGTH > MULTI_SEND_BUFFER) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int n = multi_SendPlayerPosition(slot, message);
    if (n <= 0) return;
    std::memcpy(buffer + count, message, static_cast<size_t>(n));
    count += n;
}
void multi_BuildGuidedWeaponPosition(int slot, uint8_t *buffer, int &count) {
    if (!buffer || slot < 0 || slot >= MAX_NET_PLAYERS || count < 0) return;
    const Object *guided = GuidedOf(slot);
    if (!guided || count + GUIDED_POSITION_LENGTH > MULTI_SEND_BUFFER) return;
    // The write position runs ahead in its own variable while count keeps the old fill, so leaving
    // early drops the unfinished message.
    int at = count;
    int lengthAt = multi_StartMessage(MP_GUIDED_WEAPON_POSITION, buffer, at);
    MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, at);
    w.Byte(static_cast<uint8_t>(slot));
    w.Byte(0); // release: the release message lets the weapon go
    PutPosition(w, guided->pos);
    PutAngles(w, guided->orient);
    uint32_t room = static_cast<uint32_t>(guided->room);
    w.Short(static_cast<uint16_t>(room & 0xFFFF));
    w.Byte((room & ROOM_TERRAIN) ? 1 : 0);
    PutVelocity(w, guided->phys.velocity);
    if (w.failed) return;
    // The length must be this message's own, not the fill of the buffer: with 33 bytes already
    // there, w.count ends at 61 and the length is 28.
    multi_EndMessage(w.count - count, buffer, lengthAt);
    count = w.count;
}

// The index goes out untranslated and the receiver looks it up in ServerObjectMap, so it has to be
// the server's number. The object's type is not checked here; the caller must pick one that is in
// use.
int multi_BuildObjectPosition(int objectIndex, uint8_t *buffer) {
    if (objectIndex < 0 || objectIndex >= MAX_OBJECTS || !buffer) return 0;
    const Object &obj = Objects[objectIndex];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_POSITION, buffer, count);
    MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(objectIndex));
    PutPosition(w, obj.pos);
    PutAngles(w, obj.orient);
    uint32_t room = static_cast<uint32_t>(obj.room);
    w.Short(static_cast<uint16_t>(room & 0xFFFF));
    w.Byte((room & ROOM_TERRAIN) ? 1 : 0);
    PutVelocity(w, obj.phys.velocity);
    if (w.failed) return 0;
    multi_EndMessage(w.count, buffer, lengthAt);
    return w.count;
}

void multi_SendObjectFire(int objectIndex, const Vector3 *startPoint, const Vector3 *direction, int weapon) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (objectIndex < 0 || objectIndex >= MAX_OBJECTS || !startPoint || !direction) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_FIRE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(objectIndex));
    w.Float(startPoint->x);
    w.Float(startPoint->y);
    w.Float(startPoint->z);
    w.Float(direction->x);
    w.Float(direction->y);
    w.Float(direction->z);
    // The weapon travels as a match checksum, which the receiver turns into its own index with
    // multi_FindWeaponById. The two machines therefore need not number their weapons alike.
    w.Int(static_cast<uint32_t>(MultiGetMatchChecksum(5, weapon)));
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (i == LocalPlayer || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
        if (NetPlayers[i].joinState != JOIN_STATE_PLAYING) continue;
        // Appended to the player's packet buffer instead of going out as a datagram of its own.
        multi_AppendToPacketBuffer(i, message, w.count);
    }
}

void multi_DoObjectFire(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != OBJECT_FIRE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    Vector3 start, dir;
    start.x = r.Float();
    start.y = r.Float();
    start.z = r.Float();
    dir.x = r.Float();
    dir.y = r.Float();
    dir.z = r.Float();
    int id = static_cast<int>(r.Int());
    if (r.failed || !Finite(start) || !Finite(dir) || server >= MULTI_OBJECT_MAP) return;
    // The server's number must lead to a local object that came from the server and is still in
    // use, since the shot is launched as that object's. A weapon this machine cannot find gives no
    // shot.
    int local = ServerObjectMap[server];
    if (local == 0xFFFF || local >= MAX_OBJECTS) return;
    Object *obj = &Objects[local];
    if (!(obj->flags & OF_SERVER_OBJECT) || obj->type == OBJ_NONE) return;
    int weapon = multi_FindWeaponById(id);
    if (weapon < 0) return;
    weapon_LaunchShot(&start, &dir, obj, weapon);
}

void multi_SpawnFlash(Object *obj, float size, float lifetime) {
    if (!obj) return;
    // A negative index means no effect was made, and the flash is then simply left out.
    int index = viseffect_New(1, 9, obj->room, &obj->pos);
    if (index < 0) return;
    VisEffect &v = VisEffects[index];
    v.size = size;
    v.lifetime = lifetime;
    v.life_left = lifetime;
    v.velocity = Vector3{0, 1, 0};
    v.flags |= 0x18;
}

// Runs on the server and on clients alike. Weapons, energy and flags are taken first and the
// movement last, so the returns further down give up the move but keep what was already applied.
void multi_DoPlayerPosition(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    MultiPlayerPosition p{};
    if (!multi_ReadPlayerPosition(message, length, &p)) return;
    int slot = p.slot;
    if (slot >= MAX_NET_PLAYERS) return;
    // A player speaks only for its own ship.
    if (!multi_SpeaksFor(slot, sender)) return;
    // Datagrams can arrive out of order, so anything older than the last one taken is dropped. An
    // equal time still passes.
    if (p.time < Multi->lastPositionTime[slot]) return;
    Multi->lastPositionTime[slot] = p.time;
    Object *ship = ShipOf(slot);
    if (!ship || ship->type == OBJ_NONE) return;
    PlayerRecord &player = Players[slot];

    Matrix3 orient;
    mat_FromAngles(&orient, static_cast<Angle16>(p.pitch), static_cast<Angle16>(p.heading),
                   static_cast<Angle16>(p.bank));
    if (p.hasRotation) {
        ship->phys.angular_velocity =
            Vector3{p.rotationalVelocity.x * 4, p.rotationalVelocity.y * 4, p.rotationalVelocity.z * 4};
        ship->phys.bank_angle = p.turnRoll;
    }
    int primary = p.weapons & 0x0F, secondary = (p.weapons >> 4) + 10;
    // A nibble can hold 10 to 15, which name no weapon; the earlier choice then stays.
    if (primary < 10) player.primary = primary;
    if (secondary < 20) player.secondary = secondary;
    player.energy = p.energy;
    uint8_t state = p.state;
    // On the server, a ship does not fire a primary that the player's record lacks. Only the two
    // fire bits are cleared; the weapon choice above stands.
    if (!NetIsClient && !(player.weapon_flags & (1u << primary))) state &= static_cast<uint8_t>(~0x30);

    bool visible = ship->render_type != RT_NONE;
    // A hidden ship takes no fire or thrust flags from the message. multi_DoVisiblePlayers clears
    // them when it hides a ship, and this keeps them cleared.
    if (visible) {
        ship->weapon_fire_flags =
            static_cast<uint8_t>((ship->weapon_fire_flags & ~0x03) | ((state >> 4) & 0x03));
        if (DemoState == DEMO_RECORDING) demo_PutFireFlags(object_Slot(ship), ship->weapon_fire_flags);
    }
    bool dead = (player.flags & PF_DEAD) != 0;
    auto follow = [&](uint32_t flag, bool on) {
        player.flags = on ? player.flags | flag : player.flags & ~flag;
    };
    if (!dead && visible) {
        follow(PF_AFTERBURNING, state & 0x01);
        follow(PF_THRUSTING, state & 0x80);
    }
    if (!dead) follow(PF_HEADLIGHT, state & 0x40);

    int32_t room = p.room;
    if (state & 0x02) room = static_cast<int32_t>(static_cast<uint32_t>(room) | ROOM_TERRAIN);
    if (state & 0x04) return;
    // An indoor room must exist, be in use and not be flagged as outside. It comes from 16 bits,
    // so it cannot be negative and needs no lower bound.
    if (!(state & 0x02) && (room > highest_room || !Rooms[room].used || (Rooms[room].flags & ROOMF_OUTSIDE)))
        return;

    Vector3 pos = p.pos, velocity = p.velocity;
    int pps =
        NetPlayers[LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0].packetsPerSecond;
    // Smooths on clients when the game asks for it and the gap is under 8 units; otherwise the
    // ship goes straight to the reported place. At 10 packets a second k is 0.1: with the ship at
    // x 100 and a report of x 102 at speed 30, the next place is 105, so the velocity becomes (105
    // - 100) / 0.1 = 50. The rate must be above zero because k divides by it.
    if (NetIsClient && (Netgame->flags & NF_USE_SMOOTHING) && !(state & 0x08) && pps > 0) {
        Vector3 d{pos.x - ship->pos.x, pos.y - ship->pos.y, pos.z - ship->pos.z};
        if (vec_Magnitude(&d) < 8.0f) {
            // Keep drawing the ship where it is and let it drift to where it will be by the next packet.
            float k = 1.0f / static_cast<float>(pps);
            velocity = Vector3{(pos.x + velocity.x * k - ship->pos.x) / k,
                               (pos.y + velocity.y * k - ship->pos.y) / k,
                               (pos.z + velocity.z * k - ship->pos.z) / k};
            pos = ship->pos;
        }
    }
    ship->phys.velocity = velocity;
    object_MoveTo(ship, &pos, room, &orient);
    if (!NetIsClient) player.last_update_room = room;
}

void multi_DoObjectPosition(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != OBJECT_POSITION_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    Vector3 pos;
    if (!GetPosition(r, &pos)) return;
    int16_t pitch = static_cast<int16_t>(r.Short()), heading = static_cast<int16_t>(r.Short()),
            bank = static_cast<int16_t>(r.Short());
    int32_t room = r.Short();
    if (r.Byte()) room = static_cast<int32_t>(static_cast<uint32_t>(room) | ROOM_TERRAIN);
    Vector3 velocity = GetVelocity(r, 1.0f / 128);
    if (r.failed || server >= MULTI_OBJECT_MAP) return;
    int local = ServerObjectMap[server];
    if (local == 0xFFFF || local >= MAX_OBJECTS) return;
    Object *obj = &Objects[local];
    if (!(obj->flags & OF_SERVER_OBJECT) || !Place(room)) return;
    // A position also means that the object is to be seen again, so drawing and collisions come
    // back here, undoing multi_DoHiddenObjects. An unused or dead object is not moved.
    obj->phys.velocity = velocity;
    obj->render_type = RT_POLYOBJ;
    if (uint32_t *flags = PhysicsFlags(obj)) *flags &= ~PHYS_NO_COLLISIONS;
    if (obj->type == OBJ_NONE || (obj->flags & OF_DEAD)) return;
    Matrix3 orient;
    mat_FromAngles(&orient, static_cast<Angle16>(pitch), static_cast<Angle16>(heading),
                   static_cast<Angle16>(bank));
    object_MoveTo(obj, &pos, room, &orient);
}

void multi_DoGuidedWeaponPosition(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || length != GUIDED_POSITION_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    bool release = r.Byte() != 0;
    Vector3 pos;
    if (!GetPosition(r, &pos)) return;
    int16_t pitch = static_cast<int16_t>(r.Short()), heading = static_cast<int16_t>(r.Short()),
            bank = static_cast<int16_t>(r.Short());
    // Read in a statement of its own: C++ does not fix the order in which arguments are evaluated,
    // and two reads inside one call could come off the wire swapped.
    uint16_t low = r.Short();
    int32_t room = WireRoom(low, r.Byte() != 0);
    Vector3 velocity = GetVelocity(r, 1.0f / 128);
    if (r.failed || slot >= MAX_NET_PLAYERS || !Place(room)) return;
    // A player steers only its own weapon.
    if (!multi_SpeaksFor(slot, sender)) return;
    Object *guided = GuidedOf(slot);
    if (!guided) return;
    guided->phys.velocity = velocity;
    Matrix3 orient = FromAngles(pitch, heading, bank);
    object_MoveTo(guided, &pos, room, &orient, 1);
    // The release comes after the move, so the weapon is let go from its last reported place and
    // heading.
    if (release) weapon_LetGoGuided(slot);
}

void multi_DoPowerupPosition(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != POWERUP_POSITION_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    Vector3 pos = GetFloats(r);
    uint16_t low = r.Short();
    int32_t room = WireRoom(low, r.Byte() != 0);
    if (r.failed || !Finite(pos) || !Place(room)) return;
    Object *obj = Twin(server);
    if (!obj) return;
    // A twin of another kind means the object maps of the two machines disagree, and this machine
    // leaves the game instead of moving the wrong object.
    if (obj->type != OBJ_POWERUP) {
        multi_ErrorAndLeave();
        return;
    }
    // The message has no velocity, so the powerup is set down at rest and does not drift away from
    // the server's place.
    obj->phys.velocity = Vector3{};
    object_MoveTo(obj, &pos, room, nullptr, 1);
}

// The time is the client's own stamp from the report being answered; multi_DoPositionCorrection
// uses it to find the controls flown since. Position and velocity go as full floats and the room
// as 32 bits, terrain bit included, so the replay starts from the server's exact state.
void multi_SendPositionCorrection(int slot, float time) {
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in SendPositionCorrection!");
        return;
    }
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    const Object *ship = ShipOf(slot);
    if (!ship || ship->type == OBJ_NONE) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_POSITION_CORRECTION, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Float(time);
    PutFloats(w, ship->pos);
    PutFloats(w, ship->phys.velocity);
    w.Int(static_cast<uint32_t>(ship->room));
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendDatagram(slot, message, w.count);
}

// Flies a client's ship on the server. The controls and the heading come from the report, but the
// place results from simulating the server's own copy; the reported place only serves to measure
// how far the two have drifted apart.
void multi_DoPositionReport(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient || !message || length != POSITION_REPORT_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    float time = r.Float();
    // Declarators in one declaration are evaluated from left to right, so this reads place, thrust
    // and torque in the order they were sent. Reordering the names would mix up the fields.
    Vector3 reported = GetFloats(r), thrust = GetFloats(r), torque = GetFloats(r);
    int16_t pitch = static_cast<int16_t>(r.Short()), heading = static_cast<int16_t>(r.Short()),
            bank = static_cast<int16_t>(r.Short());
    if (r.failed || !std::isfinite(time) || !Finite(reported) || !Finite(thrust) || !Finite(torque)) return;
    if (slot >= MAX_NET_PLAYERS || slot != sender) return;
    Object *ship = ShipOf(slot);
    if (!ship || ship->type != OBJ_PLAYER) return;
    if (time < Multi->lastPositionTime[slot] || (Players[slot].flags & (PF_DYING | PF_DEAD))) return;
    // The step's length comes from the server's own clock, not from the report. If no time has
    // passed, the simulation below is skipped.
    float frame = GameClock - Multi->lastPositionTime[slot];
    Multi->lastPositionTime[slot] = GameClock;

    // The step length reaches physics_Simulate through the global FrameDuration, which is borrowed
    // here and put back at the end. A return added in between would leave the wrong value behind.
    float savedFrame = FrameDuration;
    // A pilot pushes no harder than the ship can.
    ship->phys.thrust = Limited(thrust, ship->phys.max_thrust);
    ship->phys.torque = Limited(torque, ship->phys.max_torque);
    ship->movement_type = MT_PHYSICS;
    // Ends the coasting that multi_UnghostPlayerObject sets for another player's ship, so that the
    // reported thrust drives it.
    ship->phys.flags = (ship->phys.flags & ~PHYS_FIXED_VELOCITY) | PHYS_THRUST_DRIVEN;
    FrameDuration = frame;
    if (frame > 0) physics_Simulate(ship);
    // Cleared after the step so that the same push is not applied again before the next report.
    ship->phys.thrust = Vector3{};
    ship->phys.torque = Vector3{};
    // The reported heading replaces whatever the torque did to the orientation, so only the place
    // and the velocity can differ from the client's.
    Matrix3 orient = FromAngles(pitch, heading, bank);
    object_SetMatrix(ship, &orient);

    Vector3 d{ship->pos.x - reported.x, ship->pos.y - reported.y, ship->pos.z - reported.z};
    // A ship 3 units off, last corrected 0.1 seconds ago, is left alone. One 6 units off is
    // corrected, and so is one last corrected 0.2 seconds ago.
    if (vec_Magnitude(&d) > CORRECTION_DISTANCE ||
        GameClock - Multi->lastCorrectionTime[slot] > CORRECTION_INTERVAL) {
        multi_SendPositionCorrection(slot, time);
        Multi->lastCorrectionTime[slot] = GameClock;
    }
    FrameDuration = savedFrame;
}

void multi_DoPositionCorrection(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != POSITION_CORRECTION_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    float time = r.Float();
    Vector3 pos = GetFloats(r), velocity = GetFloats(r);
    int32_t room = static_cast<int32_t>(r.Int());
    if (r.failed || !std::isfinite(time) || !Finite(pos) || !Finite(velocity) || !Place(room)) return;
    Object *ship = ShipOf(Local());
    if (!ship || ship->type != OBJ_PLAYER) return;
    object_MoveTo(ship, &pos, room, nullptr, 1);
    // If the move did not end in the room asked for, neither the velocity nor the replay is
    // applied.
    if (ship->room != room) return;
    ship->phys.velocity = velocity;

    // Fly again what the pilot did since the server's moment, one recorded step at a time.
    Vector3 savedThrust = ship->phys.thrust, savedTorque = ship->phys.torque;
    float savedFrame = FrameDuration;
    const int n = Multi->historyCount;
    // Counts from the oldest record: the history is a ring that begins at historyStart, and the
    // remainder wraps the index round its end.
    auto at = [&](int i) -> const MultiControlRecord & {
        return Multi->controlHistory[(Multi->historyStart + i) % MULTI_CONTROL_HISTORY];
    };
    int first = 0;
    // Skips what the server has already flown, a record of exactly that time included. This relies
    // on the records being in order of time.
    while (first < n && !(at(first).time > time))
        first++;
    for (int i = first; i < n; i++) {
        const MultiControlRecord &c = at(i);
        ship->phys.thrust = Vector3{c.thrust[0], c.thrust[1], c.thrust[2]};
        ship->phys.torque = Vector3{c.torque[0], c.torque[1], c.torque[2]};
        // A record lasts until the next one begins, and the newest, having none after it, gets 0.1
        // seconds. With records at 1.00, 1.05 and 1.10 and a correction for 1.00, the replay flies
        // the second for 0.05 seconds and the third for 0.1.
        FrameDuration = i + 1 < n ? at(i + 1).time - c.time : 0.1f;
        physics_Simulate(ship);
    }
    // The replay overwrote the live controls and the frame length, so the rest of the frame gets
    // back what it had.
    ship->phys.thrust = savedThrust;
    ship->phys.torque = savedTorque;
    FrameDuration = savedFrame;
}

void multi_SendAmmoReport() {
    if (!NetIsClient) return;
    int me = Local();
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_AMMO_REPORT, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(me));
    for (int i = 10; i < 20; i++) {
        int ammo = Players[me].ammo[i];
        // Each secondary weapon has one byte, so the count is held within 0 to 255 instead of
        // being cut to its low bits.
        w.Byte(static_cast<uint8_t>(ammo < 0 ? 0 : ammo > 255 ? 255 : ammo));
    }
    // The left view, then the right and the centre ones unless they follow a shot.
    for (int view : {0, 2, 1}) {
        int server = -1;
        if (const Object *obj = object_FromHandle(static_cast<ObjectHandle>(smallview_GetObject(view)));
            obj && !(view != 0 && obj->type == OBJ_WEAPON)) {
            int local = object_Slot(obj);
            // An object with an entry in the map goes by the server's number and a player's ship
            // otherwise by its own. Anything else goes as -1, as the server would have no number
            // for it.
            server = local < MULTI_OBJECT_MAP && LocalObjectMap[local] != 0xFFFF ? LocalObjectMap[local]
                     : PlayerKind(*obj)                                          ? local
                                                                                 : -1;
        }
        w.Short(static_cast<uint16_t>(static_cast<int16_t>(server)));
    }
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendDatagram(MULTI_TO_SERVER, message, w.count);
}

// Takes a client's ammunition and the objects in its small views. With 5 on record, a count of 3
// sets 3 while a count of 9 changes nothing.
void multi_DoAmmoReport(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient || !message || length != AMMO_REPORT_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    uint8_t ammo[10];
    r.Bytes(ammo, 10);
    int16_t views[3];
    for (int16_t &v : views)
        v = static_cast<int16_t>(r.Short());
    if (r.failed || slot >= MAX_NET_PLAYERS || slot != sender) return;
    // A client may only report that it has fewer.
    for (int i = 0; i < 10; i++)
        if (ammo[i] < Players[slot].ammo[10 + i]) Players[slot].ammo[10 + i] = ammo[i];
    // Stored in the order sent, not by view number: index 1 holds view 2 and index 2 holds view 1.
    // A number beyond ObjectHighest becomes -1, no object.
    for (int k = 0; k < 3; k++)
        Multi->viewObjects[slot][k] = views[k] < -1 || views[k] > ObjectHighest ? int16_t(-1) : views[k];
}

void multi_SendVisiblePlayers(int slot) {
    if (NetIsClient || slot < 0 || slot >= MAX_NET_PLAYERS) return;
    // Bit s stands for slot s, so slot 3 is 0x8. The server's own bit is added on each call, which
    // keeps its player's ship shown to the client.
    Multi->visibleMask[slot] |= 1u << Local();
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_VISIBLE_PLAYERS, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Int(Multi->visibleMask[slot]);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendDatagram(slot, message, w.count);
}

void multi_DoVisiblePlayers(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != VISIBLE_PLAYERS_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    uint32_t mask = r.Int();
    if (r.failed) return;
    for (int s = 0; s < MAX_NET_PLAYERS; s++) {
        if (s == Local()) continue;
        int index = Players[s].object_index;
        if (index < 0 || index > ObjectHighest || index >= MAX_OBJECTS) continue;
        Object &ship = Objects[index];
        // Only a player's own kinds of object: a stale index of a slot that left may name anything.
        if (!PlayerKind(ship)) continue;
        bool playing = (NetPlayers[s].flags & NPF_CONNECTED) && NetPlayers[s].joinState == JOIN_STATE_PLAYING;
        bool seen = (mask >> s) & 1;
        // A ship in play that the server counts as seen is shown again, but a ghost or observer is
        // left as it is; bringing a ghost back is the work of multi_UnghostPlayerObject.
        if (seen && playing) {
            if (ship.type != OBJ_PLAYER) continue;
            ship.render_type = RT_POLYOBJ;
            ship.movement_type = MT_PHYSICS;
            ship.phys.flags &= ~PHYS_NO_COLLISIONS;
        } else if (!playing || ship.type == OBJ_PLAYER) {
            // Reached by an unseen ship and by the object of a slot that is not playing, whatever
            // its kind. An unseen ghost or observer of a slot in play is left alone.
            ship.render_type = RT_NONE;
            ship.movement_type = MT_NONE;
            ship.phys.flags |= PHYS_NO_COLLISIONS;
            // Ended here because multi_DoPlayerPosition does not update these flags on a hidden
            // ship; firing or thrust that was on would otherwise stay on.
            ship.weapon_fire_flags &= static_cast<uint8_t>(~0x03);
            Players[s].flags &= ~(PF_AFTERBURNING | PF_THRUSTING);
            player_StopSounds(s);
        }
    }
}

void multi_DoHiddenObjects(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length < MULTI_HEADER_SIZE + 2) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int n = r.Short();
    // The count must fit the length exactly: 3 objects need 3 + 2 + 2 * 3 = 11 bytes. This keeps
    // the loop within the message.
    if (length != MULTI_HEADER_SIZE + 2 + 2 * n) return;
    for (int i = 0; i < n; i++) {
        // The number is read before the object is tested, so skipping an unknown one does not put
        // the following entries out of step.
        Object *obj = Twin(r.Short());
        if (!obj || !(obj->flags & OF_SERVER_OBJECT)) continue;
        // The object is hidden, not removed: it keeps its entry in the map, and the next
        // multi_DoObjectPosition for it brings it back.
        obj->render_type = RT_NONE;
        if (uint32_t *flags = PhysicsFlags(obj)) *flags |= PHYS_NO_COLLISIONS;
    }
}
