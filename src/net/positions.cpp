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
#include "objects/viseffect.h"
#include "robots/launch.h"
#include "mission/demofile.h"
#include "world/room.h"
#include "world/roomflags.h"

namespace {
constexpr uint8_t MP_PLAYER_POSITION = 5, MP_GUIDED_WEAPON_POSITION = 37, MP_OBJECT_POSITION = 45,
                  MP_OBJECT_FIRE = 46;
constexpr int PLAYER_POSITION_LENGTH = 33, PLAYER_POSITION_ROTATION_LENGTH = 41, OBJECT_POSITION_LENGTH = 28,
              OBJECT_FIRE_LENGTH = 33;
constexpr uint32_t ROOM_TERRAIN = 0x80000000u;

void Empty(uint8_t type, uint8_t *buffer, int &count) {
    if (count + MULTI_HEADER_SIZE > MULTI_SEND_BUFFER) return;
    int lengthAt = multi_StartMessage(type, buffer, count);
    multi_EndMessage(MULTI_HEADER_SIZE, buffer, lengthAt);
}

// Velocities travel as 1/128 units, truncated toward zero; casting through int32 keeps the sign.
uint16_t Scaled(float v, float scale) {
    return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(v * scale)));
}
float Signed(uint16_t v) {
    return static_cast<float>(static_cast<int16_t>(v));
}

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
bool GetPosition(MultiReader &r, Vector3 *pos) {
    if (r.failed || r.count + 8 > r.length) {
        r.failed = true;
        return false;
    }
    multi_UnpackPosition(pos, r.buffer, r.count);
    return std::isfinite(pos->y);
}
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
Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS ? &Objects[index] : nullptr;
}
} // namespace

uint8_t multi_WeaponsByte(int primary, int secondary) {
    return static_cast<uint8_t>((primary & 0x0F) | (((secondary + 6) * 16) & 0xFF));
}

float multi_LastPositionTime(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS ? Multi->lastPositionTime[slot] : 0;
}
void multi_SetLastPositionTime(int slot, float time) {
    if (slot >= 0 && slot < MAX_NET_PLAYERS) Multi->lastPositionTime[slot] = time;
}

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
        w.Short(Scaled(ship->phys.angular_velocity.x, 0.25f));
        w.Short(Scaled(ship->phys.angular_velocity.y, 0.25f));
        w.Short(Scaled(ship->phys.angular_velocity.z, 0.25f));
        w.Short(static_cast<uint16_t>(ship->phys.bank_angle));
    }
    w.Byte(multi_WeaponsByte(player.primary, player.secondary));
    w.Byte(static_cast<uint8_t>(static_cast<int>(player.energy)));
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
    if (!buffer || count < 0 || count + PLAYER_POSITION_ROTATION_LENGTH > MULTI_SEND_BUFFER) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int n = multi_SendPlayerPosition(slot, message);
    if (n <= 0) return;
    std::memcpy(buffer + count, message, static_cast<size_t>(n));
    count += n;
}
void multi_BuildGuidedWeaponPosition(int, uint8_t *buffer, int &count) {
    trace_Record("multi_BuildGuidedWeaponPosition");
    Empty(MP_GUIDED_WEAPON_POSITION, buffer, count);
}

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
    w.Int(static_cast<uint32_t>(MultiGetMatchChecksum(5, weapon)));
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (i == LocalPlayer || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
        if (NetPlayers[i].joinState != JOIN_STATE_PLAYING) continue;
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
    int index = viseffect_New(1, 9, obj->room, &obj->pos);
    if (index < 0) return;
    VisEffect &v = VisEffects[index];
    v.size = size;
    v.lifetime = lifetime;
    v.life_left = lifetime;
    v.velocity = Vector3{0, 1, 0};
    v.flags |= 0x18;
}

void multi_DoPlayerPosition(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    MultiPlayerPosition p{};
    if (!multi_ReadPlayerPosition(message, length, &p)) return;
    int slot = p.slot;
    if (slot >= MAX_NET_PLAYERS) return;
    // A client speaks only for its own ship.
    if (!NetIsClient && slot != sender) return;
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
    if (primary < 10) player.primary = primary;
    if (secondary < 20) player.secondary = secondary;
    player.energy = p.energy;
    uint8_t state = p.state;
    if (!NetIsClient && !(player.weapon_flags & (1u << primary))) state &= static_cast<uint8_t>(~0x30);

    bool visible = ship->render_type != RT_NONE;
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
    if (!(state & 0x02) && (room > highest_room || !Rooms[room].used || (Rooms[room].flags & ROOMF_OUTSIDE)))
        return;

    Vector3 pos = p.pos, velocity = p.velocity;
    int pps =
        NetPlayers[LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0].packetsPerSecond;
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
    if (!(obj->flags & OF_SERVER_OBJECT)) return;
    if (!(static_cast<uint32_t>(room) & ROOM_TERRAIN) && (room > highest_room || !Rooms[room].used)) return;
    obj->phys.velocity = velocity;
    obj->render_type = RT_POLYOBJ;
    obj->phys.flags &= ~PHYS_NO_COLLISIONS;
    if (obj->type == OBJ_NONE || (obj->flags & OF_DEAD)) return;
    Matrix3 orient;
    mat_FromAngles(&orient, static_cast<Angle16>(pitch), static_cast<Angle16>(heading),
                   static_cast<Angle16>(bank));
    object_MoveTo(obj, &pos, room, &orient);
}
