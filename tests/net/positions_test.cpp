// The position and fire messages on the weapon world: a player's position as it leaves and as it reads
// back, the object position's layout, a server-driven object's shot from the server's send buffers to
// the client's weapon; guided weapons, powerups, the server's check of a client's thrust with its
// correction, the ammunition report and what the client is told to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/clock.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "net/positions.h"
#include "objects/player.h"
#include "robots/weaponworld.h"
#include "world/boa.h"

namespace {

float FloatAt(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int ShortAt(const uint8_t *p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

class Positions : public WeaponWorld {
  protected:
    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        GameClock = 12.5f;
    }
    void TearDown() override {
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetIsClient = false;
        LocalPlayer = 0;
        WeaponWorld::TearDown();
    }
    int Robot() {
        Vector3 at = RoomCentre(2);
        return object_New(OBJ_ROBOT, robotDef, 2, &at, nullptr, OBJECT_HANDLE_NONE);
    }
    static int Shots() {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == OBJ_WEAPON;
        return n;
    }
};

TEST_F(Positions, PlayerPositionReadsBackWhatTheShipAndPlayerHold) {
    struct Case {
        const char *name;
        bool rotation, own;
        int primary, secondary;
        uint32_t playerFlags;
        int fireKind;
        uint8_t shipFireFlags;
        bool terrain;
        int length;
        uint8_t weapons, state;
    } cases[] = {
        {"plain, own", false, true, 0, 10, 0, 0, 0, false, 33, 0x00, 0x00},
        {"weapons 3 and 15", false, true, 3, 15, 0, 0, 0, false, 33, 0x53, 0x00},
        {"with rotation", true, true, 9, 19, 0, 0, 0, false, 41, 0x99, 0x00},
        {"afterburner, dead, headlight, thrust", false, true, 0, 10,
         PF_AFTERBURNING | PF_DEAD | PF_HEADLIGHT | PF_THRUSTING, 0, 0, false, 33, 0x00, 0xC5},
        {"fired this update", false, true, 0, 10, 0, 1, 0, false, 33, 0x00, 0x08},
        {"a relayed slot's fire record is not its own", false, false, 0, 10, 0, 1, 0, false, 33, 0x00, 0x00},
        {"firing bits", false, true, 0, 10, 0, 0, 0x03, false, 33, 0x00, 0x30},
        {"terrain cell", false, true, 0, 10, 0, 2, 0x01, true, 33, 0x00, 0x12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Object &ship = Objects[player];
        int savedRoom = ship.room;
        Netgame->flags = c.rotation ? NF_SENDROTVEL : 0;
        LocalPlayer = c.own ? 0 : 1;
        Multi->lastPositionTime[0] = 7.25f;
        Players[0].primary = c.primary;
        Players[0].secondary = c.secondary;
        Players[0].flags = c.playerFlags;
        Players[0].energy = 57.9f;
        Multi->fire[0].kind = static_cast<uint8_t>(c.fireKind);
        ship.weapon_fire_flags = c.shipFireFlags;
        ship.pos = Vector3{100.03125f, -12.5f, 4095.9375f};
        ship.phys.velocity = Vector3{-2.0039f, 3.5f, 0.004f};
        ship.phys.angular_velocity = Vector3{-403, 800, 3};
        ship.phys.bank_angle = -1200;
        if (c.terrain) ship.room = static_cast<int32_t>(0x80000000u | 0x1234u);

        uint8_t buffer[MULTI_SEND_BUFFER];
        int length = multi_SendPlayerPosition(0, buffer);
        ship.room = savedRoom;
        ASSERT_EQ(length, c.length);
        EXPECT_EQ(buffer[0], 5);
        EXPECT_EQ(buffer[1] | (buffer[2] << 8), c.length);
        // The tail sits where the layout puts it whichever the length.
        EXPECT_EQ(buffer[length - 3], c.weapons);
        EXPECT_EQ(buffer[length - 2], 57);
        EXPECT_EQ(buffer[length - 1], c.state);

        MultiPlayerPosition p{};
        ASSERT_TRUE(multi_ReadPlayerPosition(buffer, length, &p));
        EXPECT_EQ(p.slot, 0);
        EXPECT_FLOAT_EQ(p.time, c.own ? 12.5f : 7.25f);
        EXPECT_FLOAT_EQ(p.pos.x, 100.0f); // sixteenths, truncated
        EXPECT_FLOAT_EQ(p.pos.y, -12.5f);
        EXPECT_FLOAT_EQ(p.pos.z, 4095.9375f);
        EXPECT_FLOAT_EQ(p.velocity.x, -256.0f / 128); // toward zero
        EXPECT_FLOAT_EQ(p.velocity.y, 3.5f);
        EXPECT_FLOAT_EQ(p.velocity.z, 0.0f);
        EXPECT_EQ(p.room, c.terrain ? 0x1234 : savedRoom & 0xFFFF);
        EXPECT_EQ(p.hasRotation, c.rotation);
        if (c.rotation) {
            EXPECT_FLOAT_EQ(p.rotationalVelocity.x, -100.0f);
            EXPECT_FLOAT_EQ(p.rotationalVelocity.y, 200.0f);
            EXPECT_FLOAT_EQ(p.rotationalVelocity.z, 0.0f);
            EXPECT_EQ(p.turnRoll, -1200);
        }
        EXPECT_EQ(p.weapons, c.weapons);
        EXPECT_EQ(p.state, c.state);
    }
}

TEST_F(Positions, PlayerPositionReaderRefusesWrongLengthsAndBadFloats) {
    uint8_t buffer[MULTI_SEND_BUFFER] = {};
    MultiPlayerPosition p{};
    for (bool rotation : {false, true}) {
        Netgame->flags = rotation ? NF_SENDROTVEL : 0;
        int length = multi_SendPlayerPosition(0, buffer);
        ASSERT_EQ(length, rotation ? 41 : 33);
        for (int wrong : {0, 3, 32, 34, 40, 42, rotation ? 33 : 41}) {
            SCOPED_TRACE(wrong);
            EXPECT_FALSE(multi_ReadPlayerPosition(buffer, wrong, &p));
        }
        EXPECT_TRUE(multi_ReadPlayerPosition(buffer, length, &p));
    }
    Netgame->flags = 0;
    int length = multi_SendPlayerPosition(0, buffer);
    float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t bad[MULTI_SEND_BUFFER];
    for (int at : {MULTI_HEADER_SIZE + 1, MULTI_HEADER_SIZE + 9}) { // the time, the position's y
        SCOPED_TRACE(at);
        std::memcpy(bad, buffer, MULTI_SEND_BUFFER);
        std::memcpy(bad + at, &nan, 4);
        EXPECT_FALSE(multi_ReadPlayerPosition(bad, length, &p));
    }
    // A slot without a ship, or out of range, writes nothing.
    EXPECT_EQ(multi_SendPlayerPosition(1, buffer), 0);
    EXPECT_EQ(multi_SendPlayerPosition(-1, buffer), 0);
    EXPECT_EQ(multi_SendPlayerPosition(MAX_NET_PLAYERS, buffer), 0);
}

TEST_F(Positions, PlayerPositionAppendsOnlyWhereItFits) {
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    multi_BuildPlayerPosition(0, buffer, count);
    EXPECT_EQ(count, 33);
    count = MULTI_SEND_BUFFER - 40;
    multi_BuildPlayerPosition(0, buffer, count);
    EXPECT_EQ(count, MULTI_SEND_BUFFER - 40);
}

TEST_F(Positions, ObjectPositionLayout) {
    int robot = Robot();
    ASSERT_GE(robot, 0);
    Object &obj = Objects[robot];
    obj.phys.velocity = Vector3{1, -0.5f, 255.99f};
    uint8_t buffer[MULTI_SEND_BUFFER];
    ASSERT_EQ(multi_BuildObjectPosition(robot, buffer), 28);
    const uint8_t *body = buffer + MULTI_HEADER_SIZE;
    EXPECT_EQ(buffer[0], 45);
    EXPECT_EQ(ShortAt(body), robot);
    int at = 2;
    Vector3 pos;
    multi_UnpackPosition(&pos, body, at);
    EXPECT_FLOAT_EQ(pos.x, obj.pos.x);
    EXPECT_FLOAT_EQ(pos.y, obj.pos.y);
    EXPECT_EQ(ShortAt(body + 16) & 0xFFFF, obj.room & 0xFFFF);
    EXPECT_EQ(body[18], 0);
    EXPECT_EQ(ShortAt(body + 19), 128);
    EXPECT_EQ(ShortAt(body + 21), -64);
    EXPECT_EQ(ShortAt(body + 23), 32766);
    EXPECT_EQ(multi_BuildObjectPosition(-1, buffer), 0);
    EXPECT_EQ(multi_BuildObjectPosition(MAX_OBJECTS, buffer), 0);
}

TEST_F(Positions, ObjectFireGoesToPlayingClientsAndFlushesBeforeReaching508) {
    multi_BuildMatchIds();
    NetIsClient = false;
    LocalPlayer = 0;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_WORLD);
    NetPlayers[3] = multi_PlayerRecord(0, JOIN_STATE_PLAYING);
    NetPlayers[4] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    Vector3 start{1, 2, 3}, dir{0, 0, 1};
    Multi->sendCounts[4] = 474; // 474 + 33 stays under 508
    Multi->sendCounts[1] = 0;
    multi_SendObjectFire(7, &start, &dir, LASER);
    EXPECT_EQ(Multi->sendCounts[0], 0);
    EXPECT_EQ(Multi->sendCounts[1], 33);
    EXPECT_EQ(Multi->sendCounts[2], 0);
    EXPECT_EQ(Multi->sendCounts[3], 0);
    EXPECT_EQ(Multi->sendCounts[4], 507);
    const uint8_t *m = Multi->sendBuffers[1];
    EXPECT_EQ(m[0], 46);
    EXPECT_EQ(ShortAt(m + 3), 7);
    EXPECT_FLOAT_EQ(FloatAt(m + 5), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(m + 25), 1.0f);
    uint32_t id;
    std::memcpy(&id, m + 29, 4);
    EXPECT_EQ(static_cast<int>(id), MultiGetMatchChecksum(5, LASER));
    EXPECT_NE(id, 0u);
    // 475 + 33 would reach 508: the buffer goes out first.
    Multi->sendCounts[1] = 475;
    multi_SendObjectFire(7, &start, &dir, LASER);
    EXPECT_EQ(Multi->sendCounts[1], 33);
}

TEST_F(Positions, ObjectFireOnTheClientFiresOnlyFromAServerObjectWithAKnownWeapon) {
    multi_BuildMatchIds();
    int robot = Robot();
    ASSERT_GE(robot, 0);
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    Vector3 start = Objects[robot].pos, dir{0, 0, 1};
    multi_SendObjectFire(robot, &start, &dir, LASER);
    uint8_t message[MULTI_SEND_BUFFER];
    int length = Multi->sendCounts[1];
    ASSERT_EQ(length, 33);
    std::memcpy(message, Multi->sendBuffers[1], static_cast<size_t>(length));

    enum Change {
        NONE,
        UNMAPPED,
        NOT_SERVER_OBJECT,
        UNKNOWN_WEAPON,
        SHORT,
        ON_SERVER,
        NAN_DIRECTION,
        FAR_INDEX
    };
    struct Case {
        const char *name;
        Change change;
        int shots;
    } cases[] = {
        {"fired", NONE, 1},
        {"never received", UNMAPPED, 0},
        {"not created on the server's word", NOT_SERVER_OBJECT, 0},
        {"weapon without a match id", UNKNOWN_WEAPON, 0},
        {"short message", SHORT, 0},
        {"on the server", ON_SERVER, 0},
        {"direction not finite", NAN_DIRECTION, 0},
        {"index beyond the map", FAR_INDEX, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t m[MULTI_SEND_BUFFER];
        std::memcpy(m, message, sizeof m);
        int n = length;
        NetIsClient = c.change != ON_SERVER;
        ServerObjectMap[robot] = c.change == UNMAPPED ? 0xFFFF : static_cast<uint16_t>(robot);
        Objects[robot].flags = c.change == NOT_SERVER_OBJECT ? Objects[robot].flags & ~OF_SERVER_OBJECT
                                                             : Objects[robot].flags | OF_SERVER_OBJECT;
        if (c.change == UNKNOWN_WEAPON) std::memset(m + 29, 0x5A, 4);
        if (c.change == SHORT) n = 32;
        if (c.change == NAN_DIRECTION) {
            float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(m + 17, &nan, 4);
        }
        if (c.change == FAR_INDEX) m[3] = m[4] = 0xFF;
        int before = Shots();
        multi_DoObjectFire(m, n, 0, nullptr);
        EXPECT_EQ(Shots() - before, c.shots);
    }
    NetIsClient = false;
}

TEST_F(Positions, PlayerPositionReceiverOrdersSmoothsAndSparesTheDead) {
    enum Side { CLIENT, SERVER };
    struct Case {
        const char *name;
        Side side;
        int sender;
        float lastTime, time;
        float up; // the received position's height above the ship's
        uint8_t state;
        bool moved, smoothed;
    } cases[] = {
        {"older time dropped", CLIENT, 0, 5.0f, 4.9f, 2.0f, 0x00, false, false},
        {"equal time applied, smoothed", CLIENT, 0, 5.0f, 5.0f, 2.0f, 0x00, false, true},
        {"7.9 units smoothed", CLIENT, 0, 0, 5.0f, 7.9f, 0x00, false, true},
        {"8 units taken", CLIENT, 0, 0, 5.0f, 8.0f, 0x00, true, false},
        {"fired this update taken", CLIENT, 0, 0, 5.0f, 2.0f, 0x08, true, false},
        {"dead: flags and weapons only", CLIENT, 0, 0, 5.0f, 8.0f, 0x04 | 0x40, false, false},
        {"server takes the sender's own slot", SERVER, 0, 0, 5.0f, 2.0f, 0x00, true, false},
        {"server ignores another slot's", SERVER, 2, 0, 5.0f, 2.0f, 0x00, false, false},
    };
    Object &ship = Objects[player];
    Vector3 home = ship.pos;
    int homeRoom = ship.room;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Netgame->flags = NF_USE_SMOOTHING;
        NetIsClient = c.side == CLIENT;
        LocalPlayer = 1;
        NetPlayers[1].packetsPerSecond = 10;
        Players[0].flags = 0;
        Players[0].primary = 0;
        Players[0].secondary = 10;
        Players[0].weapon_flags = 0x1;
        Multi->lastPositionTime[0] = 0;
        // What the sender flies: the ship raised, still, weapons 3 and 15.
        object_MoveTo(&ship, &home, homeRoom, &ship.orient);
        ship.phys.velocity = Vector3{};
        Vector3 sent{home.x, home.y + c.up, home.z};
        uint8_t message[MULTI_SEND_BUFFER];
        Players[0].primary = 3;
        Players[0].secondary = 15;
        ship.pos = sent;
        int length = multi_SendPlayerPosition(0, message);
        ship.pos = home;
        Players[0].primary = 0;
        Players[0].secondary = 10;
        ASSERT_EQ(length, 33);
        std::memcpy(message + 4, &c.time, 4);
        message[length - 1] = c.state;
        Multi->lastPositionTime[0] = c.lastTime;

        multi_DoPlayerPosition(message, length, c.sender, nullptr);
        bool applied = !(c.time < c.lastTime) && (c.side == CLIENT || c.sender == 0);
        EXPECT_FLOAT_EQ(Multi->lastPositionTime[0], applied ? c.time : c.lastTime);
        EXPECT_FLOAT_EQ(ship.pos.y, c.moved ? sent.y : home.y);
        EXPECT_FLOAT_EQ(ship.phys.velocity.y, c.smoothed ? c.up * 10 : 0.0f);
        EXPECT_EQ(Players[0].primary, applied ? 3 : 0);
        EXPECT_EQ(Players[0].secondary, applied ? 15 : 10);
        EXPECT_EQ((Players[0].flags & PF_HEADLIGHT) != 0, applied && (c.state & 0x40));
    }
    object_MoveTo(&ship, &home, homeRoom, &ship.orient);
}

TEST_F(Positions, ObjectPositionMovesOnlyAServerObjectIntoARealRoom) {
    int robot = Robot();
    ASSERT_GE(robot, 0);
    Object &obj = Objects[robot];
    Vector3 home = obj.pos;
    int homeRoom = obj.room;
    struct Case {
        const char *name;
        bool mapped, serverObject;
        int room;
        bool moved;
    } cases[] = {
        {"moved", true, true, 2, true},
        {"into another room", true, true, 1, true},
        {"never received", false, true, 2, false},
        {"not the server's", true, false, 2, false},
        {"room beyond the level", true, true, 0x7FFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetIsClient = false;
        object_MoveTo(&obj, &home, homeRoom, &obj.orient);
        Vector3 target = RoomCentre(c.room < ROOM_COUNT ? c.room : 2);
        obj.pos = target;
        obj.phys.velocity = Vector3{0, 0, 2};
        uint8_t message[MULTI_SEND_BUFFER];
        int length = multi_BuildObjectPosition(robot, message);
        ASSERT_EQ(length, 28);
        message[MULTI_HEADER_SIZE + 16] = static_cast<uint8_t>(c.room);
        message[MULTI_HEADER_SIZE + 17] = static_cast<uint8_t>(c.room >> 8);
        obj.pos = home;
        obj.phys.velocity = Vector3{};
        obj.render_type = RT_NONE;
        obj.phys.flags |= PHYS_NO_COLLISIONS;
        ServerObjectMap[robot] = c.mapped ? static_cast<uint16_t>(robot) : 0xFFFF;
        obj.flags = c.serverObject ? obj.flags | OF_SERVER_OBJECT : obj.flags & ~OF_SERVER_OBJECT;
        NetIsClient = true;
        multi_DoObjectPosition(message, length, 0, nullptr);
        EXPECT_EQ(obj.room, c.moved ? c.room : homeRoom);
        EXPECT_FLOAT_EQ(obj.pos.z, c.moved ? target.z : home.z);
        EXPECT_FLOAT_EQ(obj.phys.velocity.z, c.moved ? 2.0f : 0.0f);
        EXPECT_EQ(obj.render_type, c.moved ? RT_POLYOBJ : RT_NONE);
        EXPECT_EQ((obj.phys.flags & PHYS_NO_COLLISIONS) == 0, c.moved);
    }
    NetIsClient = false;
    object_MoveTo(&obj, &home, homeRoom, &obj.orient);
}

// A message body written field by field, for the messages no part of the program builds.
struct Body {
    uint8_t bytes[MULTI_SEND_BUFFER] = {};
    MultiWriter w;
    int lengthAt;
    explicit Body(uint8_t type) {
        int count = 0;
        lengthAt = multi_StartMessage(type, bytes, count);
        w = multi_Writer(bytes, MULTI_SEND_BUFFER, count);
    }
    void Floats(const Vector3 &v) {
        w.Float(v.x);
        w.Float(v.y);
        w.Float(v.z);
    }
    int End() {
        multi_EndMessage(w.count, bytes, lengthAt);
        return w.count;
    }
};

class Replication : public Positions {
  protected:
    MultiRecorder recorder;
    void SetUp() override {
        Positions::SetUp();
        Multi->recorder = &recorder;
    }
    void TearDown() override {
        Multi->recorder = nullptr;
        Players[0].guided_weapon = nullptr;
        Positions::TearDown();
    }
    int Shot(int room) {
        Vector3 at = RoomCentre(room);
        return object_New(OBJ_WEAPON, HOMING, room, &at, nullptr, OBJECT_HANDLE_NONE);
    }
    // Another player's ship in the room, in slot s.
    int ShipFor(int s, int room) {
        Vector3 at = RoomCentre(room);
        at.y += 10.0f * s;
        int index = object_New(OBJ_PLAYER, s, room, &at, nullptr, OBJECT_HANDLE_NONE);
        Players[s].object_index = static_cast<int16_t>(index);
        return index;
    }
};

TEST_F(Replication, GuidedWeaponFliesWhereItsPilotSteersIt) {
    int shot = Shot(2);
    ASSERT_GE(shot, 0);
    Object &guided = Objects[shot];
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    multi_BuildGuidedWeaponPosition(0, buffer, count);
    EXPECT_EQ(count, 0) << "no guided weapon, no message";
    Players[0].guided_weapon = &guided;
    Vector3 target{RoomCentre(3).x, 33.5f, 61.25f};
    object_MoveTo(&guided, &target, 3, &guided.orient);
    guided.phys.velocity = Vector3{0, 0, -20};
    count = 5; // appended after what the datagram holds
    multi_BuildGuidedWeaponPosition(0, buffer, count);
    ASSERT_EQ(count, 5 + 28);
    uint8_t message[MULTI_SEND_BUFFER];
    std::memcpy(message, buffer + 5, 28);
    EXPECT_EQ(message[0], 37);
    EXPECT_EQ(message[1] | (message[2] << 8), 28);
    EXPECT_EQ(message[3], 0);
    EXPECT_EQ(message[4], 0) << "release is never sent set";
    Vector3 home = RoomCentre(2);
    enum Change { NONE, RELEASE, OTHER_SLOT_ON_SERVER, NO_WEAPON, BAD_ROOM, SHORT, NAN_Y };
    struct Case {
        const char *name;
        Change change;
        bool client, moved;
    } cases[] = {
        {"client follows the server's word", NONE, true, true},
        {"server follows the pilot", NONE, false, true},
        {"release lets it go after the move", RELEASE, true, true},
        {"server refuses another slot's", OTHER_SLOT_ON_SERVER, false, false},
        {"no guided weapon here", NO_WEAPON, true, false},
        {"room beyond the level", BAD_ROOM, true, false},
        {"short", SHORT, true, false},
        {"height not finite", NAN_Y, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        object_MoveTo(&guided, &home, 2, &guided.orient);
        guided.phys.velocity = Vector3{};
        Players[0].guided_weapon = c.change == NO_WEAPON ? nullptr : &guided;
        uint8_t m[MULTI_SEND_BUFFER];
        std::memcpy(m, message, sizeof m);
        int n = 28;
        if (c.change == RELEASE) m[4] = 1;
        if (c.change == BAD_ROOM) m[MULTI_HEADER_SIZE + 16] = m[MULTI_HEADER_SIZE + 17] = 0x7F;
        if (c.change == SHORT) n = 27;
        if (c.change == NAN_Y) {
            float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(m + MULTI_HEADER_SIZE + 6, &nan, 4);
        }
        NetIsClient = c.client;
        multi_DoGuidedWeaponPosition(m, n, c.change == OTHER_SLOT_ON_SERVER ? 1 : 0, nullptr);
        NetIsClient = false;
        EXPECT_EQ(guided.room, c.moved ? 3 : 2);
        EXPECT_FLOAT_EQ(guided.pos.z, c.moved ? target.z : home.z);
        EXPECT_FLOAT_EQ(guided.phys.velocity.z, c.moved ? -20.0f : 0.0f);
        EXPECT_EQ(Players[0].guided_weapon == nullptr, c.change == RELEASE || c.change == NO_WEAPON);
    }
}

TEST_F(Replication, PowerupPositionMovesTheTwinAndStopsIt) {
    int orb = Place(OBJ_POWERUP, 1);
    ASSERT_GE(orb, 0);
    Object &obj = Objects[orb];
    Vector3 home = obj.pos;
    struct Case {
        const char *name;
        bool mapped;
        int room;
        float x;
        bool moved;
    } cases[] = {
        {"moved into the next room", true, 2, RoomCentre(2).x, true},
        {"no twin", false, 2, RoomCentre(2).x, false},
        {"room not in use", true, 0x1FF, RoomCentre(2).x, false},
        {"not finite", true, 2, std::numeric_limits<float>::infinity(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        object_MoveTo(&obj, &home, 1, &obj.orient);
        obj.phys.velocity = Vector3{3, 0, 0};
        ServerObjectMap[40] = c.mapped ? static_cast<uint16_t>(orb) : 0xFFFF;
        Body b(42);
        b.w.Short(40);
        b.Floats(Vector3{c.x, 20, 30});
        b.w.Short(static_cast<uint16_t>(c.room));
        b.w.Byte(0);
        int n = b.End();
        ASSERT_EQ(n, 20);
        NetIsClient = true;
        multi_DoPowerupPosition(b.bytes, n, 0, nullptr);
        NetIsClient = false;
        EXPECT_EQ(obj.room, c.moved ? 2 : 1);
        EXPECT_FLOAT_EQ(obj.pos.y, c.moved ? 20.0f : home.y);
        EXPECT_FLOAT_EQ(obj.phys.velocity.x, c.moved ? 0.0f : 3.0f);
    }
}

TEST_F(Replication, PositionReportIsCorrectedWhenItStraysOrOnceTheIntervalHasPassed) {
    Object &ship = Objects[player];
    Vector3 home = ship.pos;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    struct Case {
        const char *name;
        int sender;
        float lastTime, time;
        float lastCorrection;
        float off; // how far the report lies from the ship
        uint32_t playerFlags;
        bool stepped, corrected;
    } cases[] = {
        {"agrees, corrected a moment ago", 0, 11.0f, 11.5f, 12.45f, 4.9f, 0, true, false},
        {"agrees, 0.15 s not passed", 0, 11.0f, 11.5f, 12.35f, 0.0f, 0, true, false},
        {"agrees, but 0.16 s since the last correction", 0, 11.0f, 11.5f, 12.34f, 0.0f, 0, true, true},
        {"strays over 5 units", 0, 11.0f, 11.5f, 12.45f, 5.1f, 0, true, true},
        {"an equal time is taken", 0, 11.5f, 11.5f, 12.45f, 5.1f, 0, true, true},
        {"an older time is dropped", 0, 11.6f, 11.5f, 12.45f, 5.1f, 0, false, false},
        {"another slot's report", 3, 11.0f, 11.5f, 12.45f, 5.1f, 0, false, false},
        {"the dead are not flown", 0, 11.0f, 11.5f, 12.45f, 5.1f, PF_DEAD, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        object_MoveTo(&ship, &home, 1, &ship.orient);
        ship.phys.velocity = Vector3{};
        ship.movement_type = MT_NONE;
        ship.phys.flags = PHYS_FIXED_VELOCITY;
        Players[0].flags = c.playerFlags;
        Multi->lastPositionTime[0] = c.lastTime;
        Multi->lastCorrectionTime[0] = c.lastCorrection;
        Body b(106);
        b.w.Byte(0);
        b.w.Float(c.time);
        b.Floats(Vector3{home.x + c.off, home.y, home.z});
        b.Floats(Vector3{});
        b.Floats(Vector3{});
        b.w.Short(0);
        b.w.Short(0x4000);
        b.w.Short(0);
        int n = b.End();
        ASSERT_EQ(n, 50);
        FrameDuration = 0.05f;
        multi_DoPositionReport(b.bytes, n, c.sender, nullptr);
        EXPECT_FLOAT_EQ(FrameDuration, 0.05f);
        EXPECT_FLOAT_EQ(Multi->lastPositionTime[0], c.stepped ? GameClock : c.lastTime);
        EXPECT_EQ(ship.movement_type, c.stepped ? MT_PHYSICS : MT_NONE);
        EXPECT_EQ(ship.phys.flags & (PHYS_FIXED_VELOCITY | PHYS_THRUST_DRIVEN),
                  c.stepped ? PHYS_THRUST_DRIVEN : PHYS_FIXED_VELOCITY);
        std::vector<std::vector<uint8_t>> sent = recorder.Messages(0, 107);
        ASSERT_EQ(sent.size(), c.corrected ? 1u : 0u);
        EXPECT_EQ(recorder.Packets(0, false), c.corrected ? 1 : 0);
        EXPECT_FLOAT_EQ(Multi->lastCorrectionTime[0], c.corrected ? GameClock : c.lastCorrection);
        if (!c.corrected) continue;
        ASSERT_EQ(sent[0].size(), 35u);
        const uint8_t *body = sent[0].data() + MULTI_HEADER_SIZE;
        EXPECT_FLOAT_EQ(FloatAt(body), c.time);
        EXPECT_FLOAT_EQ(FloatAt(body + 4), ship.pos.x);
        uint32_t room;
        std::memcpy(&room, body + 28, 4);
        EXPECT_EQ(room, 1u);
    }
    Players[0].flags = 0;

    // Thrust past what the ship has is flown as the ship's most.
    object_MoveTo(&ship, &home, 1, &ship.orient);
    ship.phys.velocity = Vector3{};
    ship.phys.drag = 0.5f;
    ship.phys.mass = 2.0f;
    ship.phys.max_thrust = 10.0f;
    ship.phys.max_torque = 0.0f;
    Multi->lastPositionTime[0] = GameClock - 0.5f;
    Body b(106);
    b.w.Byte(0);
    b.w.Float(GameClock);
    b.Floats(home);
    b.Floats(Vector3{1e30f, 0, 0});
    b.Floats(Vector3{0, 1e30f, 0});
    for (int k = 0; k < 3; k++)
        b.w.Short(0);
    int n = b.End();
    multi_DoPositionReport(b.bytes, n, 0, nullptr);
    EXPECT_GT(ship.phys.velocity.x, 0.0f);
    EXPECT_LT(ship.phys.velocity.x, 10.0f);
    EXPECT_LT(ship.pos.x - home.x, 5.0f);
    EXPECT_FLOAT_EQ(ship.phys.angular_velocity.y, 0.0f);
}

TEST_F(Replication, CorrectionPlacesTheShipAndFliesTheNewerThrustAgain) {
    Object &ship = Objects[player];
    Vector3 home = ship.pos;
    Vector3 there{RoomCentre(2).x, 40, 20};
    struct Case {
        const char *name;
        std::vector<float> history; // record times
        float time;
        bool flown;
    } cases[] = {
        {"nothing newer", {11.0f, 11.2f}, 11.2f, false},
        {"the newer records replayed", {11.0f, 11.3f, 11.4f}, 11.2f, true},
        {"an empty history", {}, 11.2f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        object_MoveTo(&ship, &home, 1, &ship.orient);
        ship.phys.thrust = Vector3{1, 2, 3};
        Multi->historyStart = 98; // the ring wraps
        Multi->historyCount = static_cast<int>(c.history.size());
        for (int i = 0; i < Multi->historyCount; i++)
            Multi->controlHistory[(98 + i) % MULTI_CONTROL_HISTORY] = {c.history[i], {0, 0, 0}, {0, 0, 0}};
        Body b(107);
        b.w.Float(c.time);
        b.Floats(there);
        b.Floats(Vector3{0, 0, 10});
        b.w.Int(2);
        int n = b.End();
        ASSERT_EQ(n, 35);
        NetIsClient = true;
        FrameDuration = 0.05f;
        multi_DoPositionCorrection(b.bytes, n, 0, nullptr);
        NetIsClient = false;
        EXPECT_EQ(ship.room, 2);
        EXPECT_FLOAT_EQ(ship.pos.y, there.y);
        if (c.flown)
            EXPECT_GT(ship.pos.z, there.z + 1.0f); // 0.1 s and the last record's 0.1 s at 10 units a second
        else
            EXPECT_FLOAT_EQ(ship.pos.z, there.z);
        EXPECT_FLOAT_EQ(ship.phys.thrust.y, 2.0f);
        EXPECT_FLOAT_EQ(FrameDuration, 0.05f);
    }
    // What a client does not take: a room the level lacks, the server's own role, a short message.
    object_MoveTo(&ship, &home, 1, &ship.orient);
    Body bad(107);
    bad.w.Float(1);
    bad.Floats(there);
    bad.Floats(Vector3{});
    bad.w.Int(0x7777);
    int n = bad.End();
    NetIsClient = true;
    multi_DoPositionCorrection(bad.bytes, n, 0, nullptr);
    EXPECT_EQ(ship.room, 1);
    std::memset(bad.bytes + n - 4, 0, 4);
    multi_DoPositionCorrection(bad.bytes, n - 1, 0, nullptr);
    NetIsClient = false;
    multi_DoPositionCorrection(bad.bytes, n, 0, nullptr);
    EXPECT_EQ(ship.room, 1);
    Multi->historyCount = 0;
}

TEST_F(Replication, AmmoReportOnlyLowersAndKeepsTheViewsTheServerKnows) {
    NetIsClient = true;
    Players[0].ammo[10] = 300;
    Players[0].ammo[11] = 4;
    Players[0].ammo[19] = 7;
    multi_SendAmmoReport();
    NetIsClient = false;
    std::vector<std::vector<uint8_t>> sent = recorder.Messages(MULTI_TO_SERVER, 92);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(recorder.Packets(MULTI_TO_SERVER, false), 1);
    ASSERT_EQ(sent[0].size(), 20u);
    const uint8_t *body = sent[0].data() + MULTI_HEADER_SIZE;
    EXPECT_EQ(body[0], 0);
    EXPECT_EQ(body[1], 255) << "more than a byte holds";
    EXPECT_EQ(body[2], 4);
    EXPECT_EQ(body[10], 7);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(ShortAt(body + 11 + 2 * k), -1) << "no small views open";

    struct Case {
        const char *name;
        int sender;
        uint8_t reported;
        int16_t view;
        int ammo;
        int16_t stored;
    } cases[] = {
        {"lower count taken", 0, 3, int16_t(player), 3, int16_t(player)},
        {"higher count changes nothing", 0, 9, int16_t(player), 5, int16_t(player)},
        {"view above the highest object", 0, 5, 1499, 5, -1},
        {"view below none", 0, 5, -7, 5, -1},
        {"another slot's report", 2, 1, int16_t(player), 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Players[0].ammo[12] = 5;
        for (int16_t &v : Multi->viewObjects[0])
            v = -1;
        Body b(92);
        b.w.Byte(0);
        for (int i = 0; i < 10; i++)
            b.w.Byte(i == 2 ? c.reported : 255);
        for (int k = 0; k < 3; k++)
            b.w.Short(static_cast<uint16_t>(c.view));
        int n = b.End();
        ASSERT_EQ(n, 20);
        multi_DoAmmoReport(b.bytes, n, c.sender, nullptr);
        EXPECT_EQ(Players[0].ammo[12], c.ammo);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(Multi->viewObjects[0][k], c.stored);
    }
}

TEST_F(Replication, VisiblePlayersDrawsTheSeenAndHidesTheRest) {
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    Multi->visibleMask[3] = 0x4;
    multi_SendVisiblePlayers(3);
    std::vector<std::vector<uint8_t>> sent = recorder.Messages(3, 66);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 7u);
    uint32_t mask;
    std::memcpy(&mask, sent[0].data() + MULTI_HEADER_SIZE, 4);
    EXPECT_EQ(mask, 0x5u) << "the server's own slot is always seen";

    // The client in slot 1 hears which of the ships of slots 2..5 to draw.
    struct Case {
        int slot;
        bool seen, playing;
        bool drawn;
    } cases[] = {
        {2, true, true, true}, {3, false, true, false}, {4, true, false, false}, {5, false, false, false}};
    for (const Case &c : cases) {
        int index = ShipFor(c.slot, 2);
        ASSERT_GE(index, 0);
        Objects[index].render_type = c.drawn ? RT_NONE : RT_POLYOBJ;
        Objects[index].phys.flags = c.drawn ? uint32_t(PHYS_NO_COLLISIONS) : 0u;
        Objects[index].weapon_fire_flags = 0x3;
        Players[c.slot].flags = PF_AFTERBURNING | PF_THRUSTING;
        NetPlayers[c.slot] = multi_PlayerRecord(c.playing ? NPF_CONNECTED : 0, JOIN_STATE_PLAYING);
    }
    Players[6].object_index = 1499; // names no object
    uint32_t seen = 0;
    for (const Case &c : cases)
        seen |= c.seen ? 1u << c.slot : 0;
    uint8_t message[8];
    int count = 0;
    int lengthAt = multi_StartMessage(66, message, count);
    std::memcpy(message + count, &seen, 4);
    multi_EndMessage(count + 4, message, lengthAt);
    LocalPlayer = 1;
    NetIsClient = true;
    multi_DoVisiblePlayers(message, 7, 0, nullptr);
    multi_DoVisiblePlayers(message, 6, 0, nullptr); // short: nothing
    NetIsClient = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        const Object &ship = Objects[Players[c.slot].object_index];
        EXPECT_EQ(ship.render_type, c.drawn ? RT_POLYOBJ : RT_NONE);
        EXPECT_EQ(ship.movement_type, c.drawn ? MT_PHYSICS : MT_NONE);
        EXPECT_EQ((ship.phys.flags & PHYS_NO_COLLISIONS) != 0, !c.drawn);
        EXPECT_EQ(ship.weapon_fire_flags, c.drawn ? 0x3 : 0);
        EXPECT_EQ(Players[c.slot].flags != 0, c.drawn);
    }
}

TEST_F(Replication, HiddenObjectsHidesOnlyTheServersTwinsUntilTheirNextPosition) {
    int robot = Robot(), mine = Robot();
    ASSERT_GE(robot, 0);
    ASSERT_GE(mine, 0);
    Objects[robot].flags |= OF_SERVER_OBJECT;
    Objects[mine].flags &= ~OF_SERVER_OBJECT;
    Objects[robot].render_type = Objects[mine].render_type = RT_POLYOBJ;
    ServerObjectMap[10] = static_cast<uint16_t>(robot);
    ServerObjectMap[11] = static_cast<uint16_t>(mine);
    auto hide = [](std::vector<uint16_t> indices, int extra) {
        Body b(108);
        b.w.Short(static_cast<uint16_t>(indices.size() + extra));
        for (uint16_t i : indices)
            b.w.Short(i);
        int n = b.End();
        NetIsClient = true;
        multi_DoHiddenObjects(b.bytes, n, 0, nullptr);
        NetIsClient = false;
    };
    hide({10, 11}, 1); // the count says more than it carries: nothing
    EXPECT_EQ(Objects[robot].render_type, RT_POLYOBJ);
    hide({10, 11, 12, 1499, 0xFFFF}, 0);
    EXPECT_EQ(Objects[robot].render_type, RT_NONE);
    EXPECT_TRUE(Objects[robot].phys.flags & PHYS_NO_COLLISIONS);
    EXPECT_EQ(Objects[mine].render_type, RT_POLYOBJ) << "not created on the server's word";
    uint8_t position[MULTI_SEND_BUFFER];
    int n = multi_BuildObjectPosition(robot, position);
    position[MULTI_HEADER_SIZE] = 10;
    position[MULTI_HEADER_SIZE + 1] = 0;
    NetIsClient = true;
    multi_DoObjectPosition(position, n, 0, nullptr);
    NetIsClient = false;
    EXPECT_EQ(Objects[robot].render_type, RT_POLYOBJ);
    EXPECT_FALSE(Objects[robot].phys.flags & PHYS_NO_COLLISIONS);
}

} // namespace
