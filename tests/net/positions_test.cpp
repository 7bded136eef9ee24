// The position and fire messages on the weapon world: the player position reader's refusals and where
// the message fits, the object position's layout, a server-driven object's shot from the server's send
// buffers, the object position's receiver; guided weapons, powerups, the correction on the client and what
// the client is told to draw. What the sample network level shows of them is in levelpositions_test.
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

// Checks the position and fire messages by building them, reading their bytes at fixed offsets and
// handing them to the receivers. The Positions fixture gives each test a cleared multiplayer
// context and a server object map with no entries; Replication adds a recorder and helpers that
// place shots and ships. The receiver tests share one pattern: put an object in a known state,
// make a message, set NetIsClient to the role under test, call the receiver, then compare the
// object with what should have been taken or refused. The role, the local slot and the map are
// globals that outlive a test, so TearDown puts them back.
float FloatAt(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
// Low byte first. The cast brings the sign back: bytes C0 FF join to 65472, which reads as -64. A
// caller that wants the unsigned value masks with 0xFFFF.
int ShortAt(const uint8_t *p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

class Positions : public WeaponWorld {
  protected:
    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        // 0xFFFF marks a server object with no twin here. An entry left at zero would name object
        // 0 instead.
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        GameClock = 12.5f;
    }
    // Runs even when a failed ASSERT ends a test while it plays the client, so the next test still
    // starts in the server role, with slot 0 and an empty map.
    void TearDown() override {
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetIsClient = false;
        LocalPlayer = 0;
        WeaponWorld::TearDown();
    }
    // Returns the object's index. Callers check that it is not negative before they index Objects
    // with it.
    int Robot() {
        Vector3 at = RoomCentre(2);
        return object_New(OBJ_ROBOT, robotDef, 2, &at, nullptr, OBJECT_HANDLE_NONE);
    }
};

TEST_F(Positions, PlayerPositionReaderRefusesWrongLengthsAndBadFloats) {
    uint8_t buffer[MULTI_SEND_BUFFER] = {};
    MultiPlayerPosition p{};
    for (bool rotation : {false, true}) {
        // The flag decides the one length the reader takes: 41 bytes with rotation, 33 without. So
        // the other form's length is among the wrong ones, beside an empty message, a bare header
        // and one byte either side of each form.
        Netgame->flags = rotation ? NF_SENDROTVEL : 0;
        int length = multi_SendPlayerPosition(0, buffer);
        ASSERT_EQ(length, rotation ? 41 : 33);
        for (int wrong : {0, 3, 32, 34, 40, 42, rotation ? 33 : 41}) {
            SCOPED_TRACE(wrong);
            EXPECT_FALSE(multi_ReadPlayerPosition(buffer, wrong, &p));
        }
        EXPECT_TRUE(multi_ReadPlayerPosition(buffer, length, &p));
    }
    // The loop ended with the flag set; the spoilt copies below start from the 33-byte form.
    Netgame->flags = 0;
    int length = multi_SendPlayerPosition(0, buffer);
    float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t bad[MULTI_SEND_BUFFER];
    // Body byte 0 comes before the time, which fills bytes 1 to 4; the position follows with x at
    // 5 and y at 9. Each pass spoils a fresh copy, so a single bad float has to be enough for the
    // refusal.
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
    // 40 bytes are left, enough for the 33-byte form but not for the 41-byte one. The builder adds
    // nothing and leaves count as it was, which is how a caller sees that the message did not go
    // in.
    count = MULTI_SEND_BUFFER - 40;
    multi_BuildPlayerPosition(0, buffer, count);
    EXPECT_EQ(count, MULTI_SEND_BUFFER - 40);
}

TEST_F(Positions, ObjectPositionLayout) {
    int robot = Robot();
    ASSERT_GE(robot, 0);
    Object &obj = Objects[robot];
    // Velocity travels as shorts in steps of 1/128: 1 becomes 128, -0.5 becomes -64, and 255.99 *
    // 128 = 32766.72 loses its fraction and becomes 32766, just inside a signed short.
    obj.phys.velocity = Vector3{1, -0.5f, 255.99f};
    uint8_t buffer[MULTI_SEND_BUFFER];
    // 28 bytes: header 3, object index 2, packed position 14, room 2, one byte that is zero here,
    // and three velocity shorts.
    ASSERT_EQ(multi_BuildObjectPosition(robot, buffer), 28);
    const uint8_t *body = buffer + MULTI_HEADER_SIZE;
    EXPECT_EQ(buffer[0], 45);
    EXPECT_EQ(ShortAt(body), robot);
    int at = 2;
    Vector3 pos;
    multi_UnpackPosition(&pos, body, at);
    EXPECT_FLOAT_EQ(pos.x, obj.pos.x);
    EXPECT_FLOAT_EQ(pos.y, obj.pos.y);
    // Both sides are cut to 16 bits because ShortAt returns a signed value.
    EXPECT_EQ(ShortAt(body + 16) & 0xFFFF, obj.room & 0xFFFF);
    EXPECT_EQ(body[18], 0);
    EXPECT_EQ(ShortAt(body + 19), 128);
    EXPECT_EQ(ShortAt(body + 21), -64);
    EXPECT_EQ(ShortAt(body + 23), 32766);
    // An index outside the object table gives length 0, so there is nothing to send.
    EXPECT_EQ(multi_BuildObjectPosition(-1, buffer), 0);
    EXPECT_EQ(multi_BuildObjectPosition(MAX_OBJECTS, buffer), 0);
}

TEST_F(Positions, ObjectFireGoesToPlayingClientsAndFlushesBeforeReaching508) {
    multi_BuildMatchIds();
    NetIsClient = false;
    LocalPlayer = 0;
    // Slots 1 and 4 alone are due a copy: slot 0 is the server itself, slot 2 is connected but not
    // yet playing, and slot 3 is in the playing state without being connected.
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
    // 33 bytes: header 3, object number at 3, start at 5, direction at 17 with its z at 25, and
    // the weapon's four-byte id at 29.
    const uint8_t *m = Multi->sendBuffers[1];
    EXPECT_EQ(m[0], 46);
    EXPECT_EQ(ShortAt(m + 3), 7);
    EXPECT_FLOAT_EQ(FloatAt(m + 5), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(m + 25), 1.0f);
    uint32_t id;
    std::memcpy(&id, m + 29, 4);
    // The weapon crosses as its match checksum, not as the local LASER index. The check against
    // zero keeps two empty ids from passing as a match.
    EXPECT_EQ(static_cast<int>(id), MultiGetMatchChecksum(5, LASER));
    EXPECT_NE(id, 0u);
    // 475 + 33 would reach 508: the buffer goes out first.
    Multi->sendCounts[1] = 475;
    multi_SendObjectFire(7, &start, &dir, LASER);
    // Just the new message is in the buffer; appending to the 475 bytes would have left 508.
    EXPECT_EQ(Multi->sendCounts[1], 33);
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
        // The previous pass ended in the client role. Each case is set up and its message built as
        // the server, then received as a client.
        NetIsClient = false;
        object_MoveTo(&obj, &home, homeRoom, &obj.orient);
        Vector3 target = RoomCentre(c.room < ROOM_COUNT ? c.room : 2);
        // Setting pos alone leaves obj.room at the home room, so the builder writes that room and
        // the case's own number goes over it below, low byte first.
        obj.pos = target;
        obj.phys.velocity = Vector3{0, 0, 2};
        uint8_t message[MULTI_SEND_BUFFER];
        int length = multi_BuildObjectPosition(robot, message);
        ASSERT_EQ(length, 28);
        message[MULTI_HEADER_SIZE + 16] = static_cast<uint8_t>(c.room);
        message[MULTI_HEADER_SIZE + 17] = static_cast<uint8_t>(c.room >> 8);
        obj.pos = home;
        obj.phys.velocity = Vector3{};
        // The object starts hidden and without collisions, so a message that is taken has
        // something to undo. For cases aimed at room 2 the target is the very point Robot used, so
        // it is the velocity and these two fields that tell taking from refusing.
        obj.render_type = RT_NONE;
        obj.phys.flags |= PHYS_NO_COLLISIONS;
        // The message carries the index robot, so this is the entry the receiver looks up. The
        // entry and OF_SERVER_OBJECT are both needed: an object that is mapped but lacks the flag
        // has to stay put.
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
    // Where multi_StartMessage left room for the length, which End fills in once the size is
    // known.
    int lengthAt;
    // The header goes in first and moves count past itself, so the writer starts at the first body
    // byte.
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
    // Call it after the last field. The length written and returned covers the header too, which
    // is why the sizes the tests expect begin with 3.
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
        // Has to follow the base set-up, which clears Multi.
        Multi->recorder = &recorder;
    }
    void TearDown() override {
        // Multi and Players outlive the fixture, so both pointers are dropped before the recorder
        // is destroyed and the world is torn down.
        Multi->recorder = nullptr;
        Players[0].guided_weapon = nullptr;
        Positions::TearDown();
    }
    // A homing weapon without a parent. It becomes a guided one when a test points
    // Players[0].guided_weapon at it.
    int Shot(int room) {
        Vector3 at = RoomCentre(room);
        return object_New(OBJ_WEAPON, HOMING, room, &at, nullptr, OBJECT_HANDLE_NONE);
    }
    // Another player's ship in the room, in slot s.
    int ShipFor(int s, int room) {
        Vector3 at = RoomCentre(room);
        // Ten units a slot keep ships in one room apart: slots 2 to 5 stand 20 to 50 above the
        // centre.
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
    // Room, height and depth are set apart from the shot's start, so that a move shows in both the
    // room and the position.
    Vector3 target{RoomCentre(3).x, 33.5f, 61.25f};
    object_MoveTo(&guided, &target, 3, &guided.orient);
    guided.phys.velocity = Vector3{0, 0, -20};
    count = 5; // appended after what the datagram holds
    multi_BuildGuidedWeaponPosition(0, buffer, count);
    ASSERT_EQ(count, 5 + 28);
    uint8_t message[MULTI_SEND_BUFFER];
    // The message is cut out from behind the five bytes already there and becomes the good copy
    // that each case below changes in at most one way.
    std::memcpy(message, buffer + 5, 28);
    EXPECT_EQ(message[0], 37);
    EXPECT_EQ(message[1] | (message[2] << 8), 28);
    // The body opens with the pilot's slot and the release byte, so the position starts at body
    // byte 2, as it does in the object message.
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
        // Release does not cancel the move: the shot still reaches room 3, and the slot's
        // guided_weapon ends up null.
        if (c.change == RELEASE) m[4] = 1;
        if (c.change == BAD_ROOM) m[MULTI_HEADER_SIZE + 16] = m[MULTI_HEADER_SIZE + 17] = 0x7F;
        if (c.change == SHORT) n = 27;
        // x fills body bytes 2 to 5, so y starts at 6.
        if (c.change == NAN_Y) {
            float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(m + MULTI_HEADER_SIZE + 6, &nan, 4);
        }
        NetIsClient = c.client;
        // The sending slot is passed apart from the slot named in the message. On the server, a
        // message about slot 0 that comes from slot 1 is refused.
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
        // Starting in motion makes the stop visible: the velocity falls to 0 with a move and stays
        // at 3 on a refusal.
        obj.phys.velocity = Vector3{3, 0, 0};
        // The message names the object by the server's number, 40 here, which need not equal the
        // local index orb. The map entry joins the two, and clearing it makes the "no twin" case.
        ServerObjectMap[40] = c.mapped ? static_cast<uint16_t>(orb) : 0xFFFF;
        Body b(42);
        b.w.Short(40);
        b.Floats(Vector3{c.x, 20, 30});
        b.w.Short(static_cast<uint16_t>(c.room));
        b.w.Byte(0);
        int n = b.End();
        // Header 3, server number 2, position 12, room 2 and a last byte.
        ASSERT_EQ(n, 20);
        NetIsClient = true;
        multi_DoPowerupPosition(b.bytes, n, 0, nullptr);
        NetIsClient = false;
        EXPECT_EQ(obj.room, c.moved ? 2 : 1);
        EXPECT_FLOAT_EQ(obj.pos.y, c.moved ? 20.0f : home.y);
        EXPECT_FLOAT_EQ(obj.phys.velocity.x, c.moved ? 0.0f : 3.0f);
    }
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
        // Record i goes to (98 + i) % MULTI_CONTROL_HISTORY, so a receiver has to start at
        // historyStart and wrap to meet the records in time order.
        for (int i = 0; i < Multi->historyCount; i++)
            Multi->controlHistory[(98 + i) % MULTI_CONTROL_HISTORY] = {c.history[i], {0, 0, 0}, {0, 0, 0}};
        Body b(107);
        // Records later than this time are flown again. With 11.2, those at 11.3 and 11.4 count,
        // while one at exactly 11.2 is already part of the server's answer.
        b.w.Float(c.time);
        b.Floats(there);
        b.Floats(Vector3{0, 0, 10});
        b.w.Int(2);
        int n = b.End();
        // Header 3, time 4, position 12, velocity 12, room 4.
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
        // A replay must leave the ship's thrust and the global FrameDuration as it found them,
        // whatever values it flew with.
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
    // Room 0 replaces the bad number, so the next refusal rests on the length and the one after it
    // on the role.
    std::memset(bad.bytes + n - 4, 0, 4);
    multi_DoPositionCorrection(bad.bytes, n - 1, 0, nullptr);
    NetIsClient = false;
    multi_DoPositionCorrection(bad.bytes, n, 0, nullptr);
    EXPECT_EQ(ship.room, 1);
    Multi->historyCount = 0;
}

TEST_F(Replication, VisiblePlayersDrawsTheSeenAndHidesTheRest) {
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    // Bit 2 stands for slot 2. The mask goes out as 0x4 with bit 0 added, which makes 0x5.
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
        // True where the ship is seen and its player is also connected. Slot 4 is seen but not
        // connected, so it stays hidden.
        bool drawn;
    } cases[] = {
        {2, true, true, true}, {3, false, true, false}, {4, true, false, false}, {5, false, false, false}};
    for (const Case &c : cases) {
        int index = ShipFor(c.slot, 2);
        ASSERT_GE(index, 0);
        // Each ship starts in the opposite of its expected state, so a receiver that did nothing
        // would fail for every slot in the table.
        Objects[index].render_type = c.drawn ? RT_NONE : RT_POLYOBJ;
        Objects[index].phys.flags = c.drawn ? uint32_t(PHYS_NO_COLLISIONS) : 0u;
        Objects[index].weapon_fire_flags = 0x3;
        Players[c.slot].flags = PF_AFTERBURNING | PF_THRUSTING;
        NetPlayers[c.slot] = multi_PlayerRecord(c.playing ? NPF_CONNECTED : 0, JOIN_STATE_PLAYING);
    }
    Players[6].object_index = 1499; // names no object
    // Slots 2 and 4 are seen, which gives 0x14.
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
        // Hiding also clears the firing flags and the player's afterburner and thrust flags; a
        // drawn ship keeps them.
        EXPECT_EQ(ship.weapon_fire_flags, c.drawn ? 0x3 : 0);
        EXPECT_EQ(Players[c.slot].flags != 0, c.drawn);
    }
}

TEST_F(Replication, HiddenObjectsHidesOnlyTheServersTwinsUntilTheirNextPosition) {
    int robot = Robot(), mine = Robot();
    ASSERT_GE(robot, 0);
    ASSERT_GE(mine, 0);
    // Both objects are in the map, so this flag is the one thing that decides which of them may be
    // hidden.
    Objects[robot].flags |= OF_SERVER_OBJECT;
    Objects[mine].flags &= ~OF_SERVER_OBJECT;
    Objects[robot].render_type = Objects[mine].render_type = RT_POLYOBJ;
    ServerObjectMap[10] = static_cast<uint16_t>(robot);
    ServerObjectMap[11] = static_cast<uint16_t>(mine);
    auto hide = [](std::vector<uint16_t> indices, int extra) {
        Body b(108);
        // A nonzero extra makes the count disagree with the indices that follow. With {10, 11} and
        // 1 it says three, and the whole message is dropped, including the two indices that are
        // there.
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
    // 12 and 1499 have no entry in the map, and 0xFFFF is the map's own mark for none. They are
    // passed over and do not stop index 10 from being hidden.
    hide({10, 11, 12, 1499, 0xFFFF}, 0);
    EXPECT_EQ(Objects[robot].render_type, RT_NONE);
    EXPECT_TRUE(Objects[robot].phys.flags & PHYS_NO_COLLISIONS);
    EXPECT_EQ(Objects[mine].render_type, RT_POLYOBJ) << "not created on the server's word";
    uint8_t position[MULTI_SEND_BUFFER];
    int n = multi_BuildObjectPosition(robot, position);
    // The builder wrote the local index, but the receiver looks up the server's number. 10 is the
    // entry that leads to robot, so it goes in low byte first.
    position[MULTI_HEADER_SIZE] = 10;
    position[MULTI_HEADER_SIZE + 1] = 0;
    NetIsClient = true;
    multi_DoObjectPosition(position, n, 0, nullptr);
    NetIsClient = false;
    EXPECT_EQ(Objects[robot].render_type, RT_POLYOBJ);
    EXPECT_FALSE(Objects[robot].phys.flags & PHYS_NO_COLLISIONS);
}

} // namespace
