// The position and fire messages on the weapon world: a player's position as it leaves and as it reads
// back, the object position's layout, and a server-driven object's shot from the server's send buffers to
// the client's weapon.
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

} // namespace
