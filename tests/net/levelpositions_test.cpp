// Positions, visibility and inventory use on the sample network level: each message sent on the level as
// the server (or as slot 1's client), taken on a fresh load of it by the other side, gives the sender's
// state. Then what each side writes, refuses or changes of such a message: the player position's fields,
// its reader, ordering, smoothing and dead ships; a sentry's position and shot; guided weapons and
// powerups; the client's position report and the correction; ammunition reports; the players and objects
// the client may draw; and the inventory use asked for, refused and taken on the server's word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "net/inventoryuse.h"
#include "net/positions.h"
#include "netlevel.h"
#include "objects/objinfo.h"
#include "robots/inventory.h"

namespace {

// Where an object stands on one machine: the receiver must show it within the packing's precision.
struct Spot {
    int slot = -1;
    int room = -1;
    Vector3 pos{}, velocity{};
};
Spot PlaceOf(int slot) {
    const Object &o = Objects[slot];
    return {slot, o.room, o.pos, o.phys.velocity};
}

// x and z travel in sixteenths, the height and velocities as floats or in 128ths.
void ExpectAt(const Object &o, const Spot &want, float velocityStep) {
    EXPECT_EQ(o.room, want.room);
    EXPECT_NEAR(o.pos.x, want.pos.x, 1.0f / 16);
    EXPECT_FLOAT_EQ(o.pos.y, want.pos.y);
    EXPECT_NEAR(o.pos.z, want.pos.z, 1.0f / 16);
    EXPECT_NEAR(o.phys.velocity.x, want.velocity.x, velocityStep);
    EXPECT_NEAR(o.phys.velocity.y, want.velocity.y, velocityStep);
    EXPECT_NEAR(o.phys.velocity.z, want.velocity.z, velocityStep);
}

class LevelPositions : public NetLevel {
  protected:
    int chip = -1;
    // The vault key on the store's floor, which a player can carry and use.
    int key = -1;
    static inline int Used = 0;
    // What the item says to its use: 0 refuses it now.
    static inline uint8_t Answer = 1;
    void SetUp() override {
        NetLevel::SetUp();
        GameClock = 20.0f;
        FrameDuration = 0.05f;
        chip = Def(OBJ_POWERUP, "Chip", -1);
        Object_info[chip].flags |= OIF_INV_USABLE;
        multi_BuildMatchIds();
        const int keyDef = objinfo_IndexByName("Vault key");
        ASSERT_GE(keyDef, 0);
        Object_info[keyDef].flags |= OIF_INV_USABLE | OIF_INV_DORMANT;
        for (int i = 0; i <= ObjectHighest && key < 0; i++)
            if (Objects[i].type == OBJ_POWERUP && Objects[i].id == keyDef) key = i;
        ASSERT_GE(key, 0);
        ASSERT_EQ(Objects[key].room, STORE);
        Used = 0;
        Answer = 1;
        inventory_UseDispatch = [](int, ScriptEventData *) -> uint8_t { return ++Used, Answer; };
    }
    void TearDown() override {
        inventory_UseDispatch = nullptr;
        Players[0].guided_weapon = nullptr;
        Multi->historyCount = 0;
        for (PlayerRecord &p : Players) {
            if (p.inventory) p.inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
            if (p.countermeasures)
                p.countermeasures->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
        }
        key = -1;
        NetLevel::TearDown();
    }
    // Moves an object on this machine as the frame would, marking it moved.
    static void MoveTo(int slot, Vector3 to, int room, Vector3 velocity = {}) {
        Object &o = Objects[slot];
        object_MoveTo(&o, &to, room, &o.orient);
        o.phys.velocity = velocity;
        o.flags |= OF_MOVED;
    }
    Vector3 InSide(int room, Vector3 offset = {}) const {
        Vector3 c{};
        room_VertexCentroid(&c, &Rooms[room]);
        return Vector3{c.x + offset.x, c.y + offset.y, c.z + offset.z};
    }
};

// The server's player, its guided weapon and the level's sentries and powerups: what the server sends its
// client in a frame's updates, and what the fresh client makes of i
TEST_F(LevelPositions, WhatTheServerSendsMovesTheClientsTwins) {
    struct Case {
        const char *name;
        // On the server: sets the state up, sends, and says where the object stands there.
        std::function<Spot()> serve;
        // On the fresh client, before the messages arrive; then the object they must move.
        std::function<int(const Spot &)> receive;
        float velocityStep;
        std::function<void(const Object &)> more;
    };
    const Case cases[] = {
        {"the server's ship down the corridor, weapons 3 and 15",
         [&] {
             MoveTo(player, InSide(CORRIDOR, {10, 2.5f, -3}), CORRIDOR, {12, 0, -4});
             Players[0].primary = 3;
             Players[0].secondary = 15;
             Players[0].energy = 77.0f;
             NetPlayers[CLIENT].packetsPerSecond = 10;
             Multi->positionTimers[0][CLIENT] = 1.0f;
             multi_SendPlayerUpdates(CLIENT);
             return PlaceOf(player);
         },
         [&](const Spot &) { return int{player}; }, 1.0f / 128,
         [](const Object &) {
             EXPECT_EQ(Players[0].primary, 3);
             EXPECT_EQ(Players[0].secondary, 15);
             EXPECT_FLOAT_EQ(Players[0].energy, 77.0f);
         }},
        {"the server's guided weapon in the corridor",
         [&] {
             Vector3 at = InSide(CORRIDOR);
             int shot = object_New(OBJ_WEAPON, HOMING, CORRIDOR, &at, nullptr, Objects[player].handle);
             MoveTo(shot, InSide(CORRIDOR, {-15, 4, 2}), CORRIDOR, {0, 0, -20});
             Players[0].guided_weapon = &Objects[shot];
             NetPlayers[CLIENT].packetsPerSecond = 10;
             Multi->positionTimers[0][CLIENT] = 1.0f;
             multi_SendPlayerUpdates(CLIENT);
             Players[0].guided_weapon = nullptr;
             return PlaceOf(shot);
         },
         // The client holds the weapon its fire message made.
         [&](const Spot &) {
             Vector3 at = InSide(CORRIDOR);
             int shot = object_New(OBJ_WEAPON, HOMING, CORRIDOR, &at, nullptr, Objects[player].handle);
             Players[0].guided_weapon = &Objects[shot];
             return shot;
         },
         1.0f / 128, [](const Object &o) { EXPECT_EQ(Players[0].guided_weapon, &o); }},
        {"a sentry the client's ship sees in the reactor hall",
         [&] {
             int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL);
             MoveTo(otherShip, InSide(REACTOR_HALL, {0, 0, 5}), REACTOR_HALL);
             MoveTo(sentry, InSide(REACTOR_HALL, {-12, 3.75f, 8}), REACTOR_HALL, {2.5f, 0, -1});
             multi_CollectMovingObjects(CLIENT);
             multi_SendObjectUpdates(CLIENT);
             return PlaceOf(sentry);
         },
         [&](const Spot &p) { return TwinOf(p.slot); }, 1.0f / 128,
         [](const Object &o) { EXPECT_NE(o.render_type, RT_NONE); }},
        // The sentry stopped dead this frame: the client, last told it flies, must stop it where it
        // stopped.
        {"a sentry stopped dead in the reactor hall",
         [&] {
             int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL);
             MoveTo(otherShip, InSide(REACTOR_HALL, {0, 0, 5}), REACTOR_HALL);
             MoveTo(sentry, InSide(REACTOR_HALL, {6, -2.5f, 4}), REACTOR_HALL);
             // As the physics leaves an object that came to rest in this frame.
             Objects[sentry].flags = (Objects[sentry].flags & ~OF_MOVED) | OF_AT_REST;
             multi_CollectMovingObjects(CLIENT);
             multi_SendObjectUpdates(CLIENT);
             return PlaceOf(sentry);
         },
         [&](const Spot &p) {
             Objects[TwinOf(p.slot)].phys.velocity = Vector3{9, 0, -3};
             return TwinOf(p.slot);
         },
         0.0f, nullptr},
        {"a powerup come to rest in the entry hall",
         [&] {
             int orb = InRoom(OBJ_POWERUP, ENTRY_HALL);
             MoveTo(orb, InSide(ENTRY_HALL, {7.5f, -4, 3}), ENTRY_HALL);
             Objects[orb].flags |= OF_AT_REST;
             multi_SendPowerupPositions();
             return PlaceOf(orb);
         },
         [&](const Spot &p) {
             Objects[TwinOf(p.slot)].phys.velocity = Vector3{3, 0, 0};
             return TwinOf(p.slot);
         },
         0.0f, nullptr},
        {"the client's own ship corrected",
         [&] {
             MoveTo(otherShip, InSide(CORRIDOR, {3, 1, 1}), CORRIDOR, {0, 5, 0});
             multi_SendPositionCorrection(CLIENT, GameClock);
             return PlaceOf(otherShip);
         },
         [&](const Spot &) {
             Multi->historyCount = 0;
             return int{otherShip};
         },
         0.0f, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AsServer();
        sent.Clear();
        Spot there = c.serve();
        ASSERT_GE(there.slot, 0);
        ASSERT_FALSE(sent.Messages(CLIENT).empty());
        Messages toClient = AsFreshClient();
        int local = c.receive(there);
        ASSERT_GE(local, 0);
        Spot before = PlaceOf(local);
        EXPECT_NE(before.room == there.room && before.pos.x == there.pos.x, true) << "already there";
        Deliver(toClient);
        EXPECT_EQ(Leaves(), 0);
        ExpectAt(Objects[local], there, c.velocityStep);
        if (c.more) c.more(Objects[local]);
        Players[0].guided_weapon = nullptr;
        TearDown();
        SetUp();
    }
}

// The end of the world states lets the client play: its ship enters at the start the server gave it,
// wherever the lists left it, and the server hears that it entered.
TEST_F(LevelPositions, TheWorldStatesEndPutsTheShipAtItsStart) {
    AsFreshClient();
    LocalJoinState = JOIN_STATE_WORLD;
    NetPlayers[CLIENT].joinState = JOIN_STATE_WORLD;
    Players[CLIENT].start_index = THIRD;
    ASSERT_NE(Players[THIRD].start_room, -1);
    MoveTo(otherShip, InSide(CORRIDOR, {4, 1, 2}), CORRIDOR, {0, 3, 0});
    sent.Clear();
    Deliver(std::vector<uint8_t>{85, MULTI_HEADER_SIZE, 0});
    EXPECT_EQ(LocalJoinState, JOIN_STATE_PLAYING);
    const Object &ship = Objects[otherShip];
    EXPECT_EQ(ship.room, Players[THIRD].start_room);
    EXPECT_FLOAT_EQ(ship.pos.x, Players[THIRD].start_pos.x);
    EXPECT_FLOAT_EQ(ship.pos.y, Players[THIRD].start_pos.y);
    EXPECT_FLOAT_EQ(ship.pos.z, Players[THIRD].start_pos.z);
    EXPECT_EQ(sent.Messages(MULTI_TO_SERVER, 9).size(), 1u) << "PlayerEntered";
}

// What the client may not see: a sentry out of its sight is hidden, a player out of its sight is not
// drawn, and the server's own ship always is.
TEST_F(LevelPositions, WhatTheClientCannotSeeIsHiddenThere) {
    AsServer();
    // The client's ship waits in the entry hall, which does not see the store.
    int sentry = InRoom(OBJ_ROBOT, STORE);
    ASSERT_GE(sentry, 0);
    Unseen(ENTRY_HALL, STORE);
    ASSERT_FALSE(boa_RoomVisibleFrom(Objects[otherShip].room, STORE));
    MoveTo(sentry, InSide(STORE, {1, 0, 0}), STORE);
    MoveTo(third, InSide(STORE), STORE);
    NetPlayers[CLIENT].packetsPerSecond = 10;
    for (int j : {0, THIRD})
        Multi->positionTimers[j][CLIENT] = 1.0f;
    multi_SendPlayerUpdates(CLIENT);
    multi_CollectMovingObjects(CLIENT);
    multi_SendObjectUpdates(CLIENT);
    multi_SendVisiblePlayers(CLIENT);
    EXPECT_EQ(sent.Messages(CLIENT, 108).size(), 1u);
    EXPECT_EQ(sent.Messages(CLIENT, 45).size(), 0u) << "no position of what it cannot see";

    Messages toClient = AsFreshClient();
    Objects[third].render_type = RT_POLYOBJ;
    Deliver(toClient);
    EXPECT_EQ(Leaves(), 0);
    const Object &twin = Objects[TwinOf(sentry)];
    EXPECT_EQ(twin.render_type, RT_NONE);
    EXPECT_TRUE(twin.phys.flags & PHYS_NO_COLLISIONS);
    EXPECT_EQ(Objects[third].render_type, RT_NONE);
    EXPECT_NE(Objects[player].render_type, RT_NONE);
}

// What the client tells the server: the ammunition it has left and the inventory entry it uses; and the
// server's word of the use, back on a fresh clien
TEST_F(LevelPositions, WhatTheClientReportsReachesAFreshServer) {
    auto stock = [&](int ammo) {
        GameModeFlags = GM_NETWORK | GM_MULTI;
        Players[CLIENT].ammo[12] = static_cast<uint16_t>(ammo);
        for (int k = 0; k < 2; k++)
            Players[CLIENT].inventory->AddEntry(OBJ_POWERUP, chip);
    };
    AsFreshClient();
    stock(6);
    multi_SendAmmoReport();
    multi_SendInventoryUseRequest(OBJ_POWERUP, chip);
    ASSERT_EQ(sent.Messages(MULTI_TO_SERVER).size(), 2u);

    Messages toServer = AsFreshServer();
    stock(9);
    DeliverFromClient(toServer);
    EXPECT_EQ(Leaves(), 0);
    EXPECT_EQ(Players[CLIENT].ammo[12], 6);
    EXPECT_EQ(Used, 1);
    EXPECT_EQ(Players[CLIENT].inventory->AmountOf(OBJ_POWERUP, chip), 1);
    Messages told = sent.Messages(CLIENT, 60);
    ASSERT_EQ(told.size(), 1u);

    AsFreshClient();
    stock(9);
    Deliver(told);
    EXPECT_EQ(Leaves(), 0);
    EXPECT_EQ(Players[CLIENT].inventory->AmountOf(OBJ_POWERUP, chip), 1);
}

// A client's report of its controls (no part of the game sends one: it is written here as a client would):
// the fresh server flies the client's ship with that thrust and turns it to the reported angles, then sends
// where the ship got to; a fresh client puts its ship there.
TEST_F(LevelPositions, AReportedThrustFliesOnTheServerAndItsCorrectionPlacesTheClient) {
    AsFreshClient();
    const Object &mine = Objects[otherShip];
    uint8_t report[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(106, report, count);
    MultiWriter w = multi_Writer(report, MULTI_SEND_BUFFER, count);
    w.Byte(CLIENT);
    w.Float(GameClock);
    for (float f : {mine.pos.x, mine.pos.y, mine.pos.z, 0.0f, 0.0f, 40.0f, 0.0f, 0.0f, 0.0f})
        w.Float(f);
    for (int angle : {0, 0x2000, 0})
        w.Short(static_cast<uint16_t>(angle));
    multi_EndMessage(w.count, report, lengthAt);
    Messages toServer = {std::vector<uint8_t>(report, report + w.count)};

    AsFreshServer();
    Object &ship = Objects[otherShip];
    ship.phys.max_thrust = 40.0f;
    ship.phys.drag = 0.5f;
    Multi->lastPositionTime[CLIENT] = GameClock - 0.1f;
    Vector3 from = ship.pos;
    DeliverFromClient(toServer);
    EXPECT_EQ(Leaves(), 0);
    Spot there = PlaceOf(otherShip);
    EXPECT_GT(std::fabs(there.pos.z - from.z) + std::fabs(there.pos.x - from.x), 0.01f) << "flown";
    Matrix3 turned;
    mat_FromAngles(&turned, 0, 0x2000, 0);
    EXPECT_NEAR(ship.orient.f.x, turned.f.x, 1e-4f);
    EXPECT_NEAR(ship.orient.f.z, turned.f.z, 1e-4f);
    Messages correction = sent.Messages(CLIENT, 107);
    ASSERT_EQ(correction.size(), 1u);

    AsFreshClient();
    Multi->historyCount = 0;
    Deliver(correction);
    EXPECT_EQ(Leaves(), 0);
    const Object &placed = Objects[otherShip];
    EXPECT_EQ(placed.room, there.room);
    EXPECT_FLOAT_EQ(placed.pos.x, there.pos.x);
    EXPECT_FLOAT_EQ(placed.pos.y, there.pos.y);
    EXPECT_FLOAT_EQ(placed.pos.z, there.pos.z);
    EXPECT_FLOAT_EQ(placed.phys.velocity.z, there.velocity.z);
    EXPECT_FLOAT_EQ(placed.phys.velocity.x, there.velocity.x);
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
    Messages End() {
        multi_EndMessage(w.count, bytes, lengthAt);
        return {std::vector<uint8_t>(bytes, bytes + w.count)};
    }
};

float FloatAt(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int ShortAt(const uint8_t *p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
int32_t IntAt(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The server's ship, and the client's as the server relays it, as PlayerPosition carries them.
TEST_F(LevelPositions, ThePlayerPositionCarriesTheShipAndThePlayersState) {
    struct Case {
        const char *name;
        bool rotation;
        int slot;
        int primary, secondary;
        uint32_t playerFlags;
        int fireKind;
        uint8_t shipFireFlags;
        bool terrain;
        int length;
        uint8_t weapons, state;
    } cases[] = {
        {"plain", false, 0, 0, 10, 0, 0, 0, false, 33, 0x00, 0x00},
        {"weapons 3 and 15", false, 0, 3, 15, 0, 0, 0, false, 33, 0x53, 0x00},
        {"with rotation", true, 0, 9, 19, 0, 0, 0, false, 41, 0x99, 0x00},
        {"afterburner, dead, headlight, thrust", false, 0, 0, 10,
         PF_AFTERBURNING | PF_DEAD | PF_HEADLIGHT | PF_THRUSTING, 0, 0, false, 33, 0x00, 0xC5},
        {"fired this update", false, 0, 0, 10, 0, 1, 0, false, 33, 0x00, 0x08},
        // Relayed: the time stamp is the one last heard from the client, and its fire is not the server's.
        {"the client's ship relayed", false, CLIENT, 0, 10, 0, 1, 0, false, 33, 0x00, 0x00},
        {"firing bits", false, 0, 0, 10, 0, 0, 0x03, false, 33, 0x00, 0x30},
        {"terrain cell", false, 0, 0, 10, 0, 2, 0x01, true, 33, 0x00, 0x12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AsServer();
        GameClock = 12.5f;
        int index = Players[c.slot].object_index;
        Object &ship = Objects[index];
        PlayerRecord &p = Players[c.slot];
        Netgame->flags = c.rotation ? NF_SENDROTVEL : 0;
        Multi->lastPositionTime[c.slot] = 7.25f;
        p.primary = c.primary;
        p.secondary = c.secondary;
        p.flags = c.playerFlags;
        p.energy = 57.9f;
        Multi->fire[c.slot].kind = static_cast<uint8_t>(c.fireKind);
        ship.weapon_fire_flags = c.shipFireFlags;
        // A thirty-second past the corridor's sixteenths: the packing keeps the sixteenth below.
        Vector3 mid = InSide(CORRIDOR);
        Vector3 at{std::floor(mid.x) + 1.0f / 32, mid.y - 0.5f, std::floor(mid.z) + 0.9375f};
        MoveTo(index, at, CORRIDOR, {-2.0039f, 3.5f, 0.004f});
        ship.phys.angular_velocity = Vector3{-403, 800, 3};
        ship.phys.bank_angle = -1200;
        if (c.terrain) ship.room = static_cast<int32_t>(0x80000000u | 0x1234u);

        uint8_t buffer[MULTI_SEND_BUFFER];
        int length = multi_SendPlayerPosition(c.slot, buffer);
        ship.room = CORRIDOR;
        ASSERT_EQ(length, c.length);
        EXPECT_EQ(buffer[0], 5);
        EXPECT_EQ(buffer[1] | (buffer[2] << 8), c.length);
        // The tail sits where the layout puts it whichever the length.
        EXPECT_EQ(buffer[length - 3], c.weapons);
        EXPECT_EQ(buffer[length - 2], 57);
        EXPECT_EQ(buffer[length - 1], c.state);

        MultiPlayerPosition read{};
        ASSERT_TRUE(multi_ReadPlayerPosition(buffer, length, &read));
        EXPECT_EQ(read.slot, c.slot);
        EXPECT_FLOAT_EQ(read.time, c.slot == 0 ? 12.5f : 7.25f);
        EXPECT_FLOAT_EQ(read.pos.x, std::floor(mid.x));
        EXPECT_FLOAT_EQ(read.pos.y, at.y);
        EXPECT_FLOAT_EQ(read.pos.z, at.z);
        EXPECT_FLOAT_EQ(read.velocity.x, -256.0f / 128); // toward zero
        EXPECT_FLOAT_EQ(read.velocity.y, 3.5f);
        EXPECT_FLOAT_EQ(read.velocity.z, 0.0f);
        EXPECT_EQ(read.room, c.terrain ? 0x1234 : CORRIDOR);
        EXPECT_EQ(read.hasRotation, c.rotation);
        if (c.rotation) {
            EXPECT_FLOAT_EQ(read.rotationalVelocity.x, -100.0f);
            EXPECT_FLOAT_EQ(read.rotationalVelocity.y, 200.0f);
            EXPECT_FLOAT_EQ(read.rotationalVelocity.z, 0.0f);
            EXPECT_EQ(read.turnRoll, -1200);
        }
        EXPECT_EQ(read.weapons, c.weapons);
        EXPECT_EQ(read.state, c.state);
        TearDown();
        SetUp();
    }
}

// A PlayerPosition sent on the level, taken on a fresh load of it: by the client for the server's ship,
// by the server for the client's.
TEST_F(LevelPositions, APlayerPositionIsOrderedSmoothedAndSparesTheDead) {
    enum Side { ON_CLIENT, ON_SERVER };
    struct Case {
        const char *name;
        Side side;
        int sender;
        float lastTime, time;
        float up; // the sent position's height above the receiver's ship
        uint8_t state;
        bool moved, smoothed;
    } cases[] = {
        {"older time dropped", ON_CLIENT, 0, 5.0f, 4.9f, 2.0f, 0x00, false, false},
        {"equal time applied, smoothed", ON_CLIENT, 0, 5.0f, 5.0f, 2.0f, 0x00, false, true},
        {"7.9 units smoothed", ON_CLIENT, 0, 0, 5.0f, 7.9f, 0x00, false, true},
        {"8 units taken", ON_CLIENT, 0, 0, 5.0f, 8.0f, 0x00, true, false},
        {"fired this update taken", ON_CLIENT, 0, 0, 5.0f, 2.0f, 0x08, true, false},
        {"dead: flags and weapons only", ON_CLIENT, 0, 0, 5.0f, 8.0f, 0x04 | 0x40, false, false},
        {"the server takes the sender's own slot", ON_SERVER, CLIENT, 0, 5.0f, 2.0f, 0x00, true, false},
        {"the server ignores another slot's", ON_SERVER, THIRD, 0, 5.0f, 2.0f, 0x00, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sender's ship raised, weapons 3 and 15.
        const int slot = c.side == ON_CLIENT ? 0 : CLIENT;
        AsServer();
        const int index = Players[slot].object_index;
        const Object &ship = Objects[index];
        const Vector3 home = ship.pos;
        const int homeRoom = ship.room;
        MoveTo(index, Vector3{home.x, home.y + c.up, home.z}, homeRoom);
        Players[slot].primary = 3;
        Players[slot].secondary = 15;
        uint8_t message[MULTI_SEND_BUFFER];
        int length = multi_SendPlayerPosition(slot, message);
        ASSERT_EQ(length, 33);
        std::memcpy(message + 4, &c.time, 4);
        message[length - 1] = c.state;
        Messages toReceiver = {std::vector<uint8_t>(message, message + length)};

        if (c.side == ON_CLIENT) {
            AsFreshClient();
        } else {
            TearDown();
            SetUp();
            AsServer();
        }
        Netgame->flags = NF_USE_SMOOTHING;
        NetPlayers[LocalPlayer].packetsPerSecond = 10;
        Players[slot].weapon_flags = 0x1;
        Multi->lastPositionTime[slot] = c.lastTime;
        ASSERT_FLOAT_EQ(ship.pos.y, home.y);
        for (const auto &m : toReceiver)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), c.sender);
        EXPECT_EQ(Leaves(), 0);
        bool applied = !(c.time < c.lastTime) && (c.side == ON_CLIENT || c.sender == slot);
        EXPECT_FLOAT_EQ(Multi->lastPositionTime[slot], applied ? c.time : c.lastTime);
        EXPECT_FLOAT_EQ(ship.pos.y, c.moved ? home.y + c.up : home.y);
        EXPECT_EQ(ship.room, homeRoom);
        EXPECT_FLOAT_EQ(ship.phys.velocity.y, c.smoothed ? c.up * 10 : 0.0f);
        EXPECT_EQ(Players[slot].primary, applied ? 3 : 0);
        EXPECT_EQ(Players[slot].secondary, applied ? 15 : 10);
        EXPECT_EQ((Players[slot].flags & PF_HEADLIGHT) != 0, applied && (c.state & 0x40));
        TearDown();
        SetUp();
    }
}

// A sentry's shot on the server, on a fresh client: fired only from the server's sentry, with a known
// weapon, by a whole and finite message.
TEST_F(LevelPositions, AnObjectFireFiresOnlyFromTheServersObjectWithAKnownWeapon) {
    AsServer();
    const int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL);
    ASSERT_GE(sentry, 0);
    Vector3 start = Objects[sentry].pos, dir{0, 0, 1};
    multi_SendObjectFire(sentry, &start, &dir, LASER);
    multi_FlushPacketBuffer(CLIENT);
    Messages fired = sent.Messages(CLIENT, 46);
    ASSERT_EQ(fired.size(), 1u);
    ASSERT_EQ(fired[0].size(), 33u);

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
    auto shots = [] {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == OBJ_WEAPON;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> m = fired[0];
        if (c.change == ON_SERVER) {
            TearDown();
            SetUp();
            AsServer();
        } else {
            AsFreshClient();
        }
        if (c.change == UNMAPPED) ServerObjectMap[sentry] = 0xFFFF;
        if (c.change == NOT_SERVER_OBJECT) Objects[sentry].flags &= ~OF_SERVER_OBJECT;
        if (c.change == UNKNOWN_WEAPON) std::memset(m.data() + 29, 0x5A, 4);
        if (c.change == SHORT) m.pop_back();
        if (c.change == NAN_DIRECTION) {
            float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(m.data() + 17, &nan, 4);
        }
        if (c.change == FAR_INDEX) m[3] = m[4] = 0xFF;
        int before = shots();
        if (c.change == ON_SERVER)
            DeliverFromClient({m});
        else
            Deliver(m);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(shots() - before, c.shots);
        TearDown();
        SetUp();
    }
}

// The client's report of its ship, on the server: stepped when it is the sender's own and not older than
// the last, corrected when it strays or once the interval has passed.
TEST_F(LevelPositions, APositionReportIsCorrectedWhenItStraysOrOnceTheIntervalHasPassed) {
    GameClock = 12.5f;
    AsServer();
    Object &ship = Objects[otherShip];
    const Vector3 home = ship.pos;
    const int homeRoom = ship.room;
    struct Case {
        const char *name;
        int sender;
        float lastTime, time;
        float lastCorrection;
        float off; // how far the report lies from the ship
        uint32_t playerFlags;
        bool stepped, corrected;
    } cases[] = {
        {"agrees, corrected a moment ago", CLIENT, 11.0f, 11.5f, 12.45f, 4.9f, 0, true, false},
        {"agrees, 0.15 s not passed", CLIENT, 11.0f, 11.5f, 12.35f, 0.0f, 0, true, false},
        {"agrees, but 0.16 s since the last correction", CLIENT, 11.0f, 11.5f, 12.34f, 0.0f, 0, true, true},
        {"strays over 5 units", CLIENT, 11.0f, 11.5f, 12.45f, 5.1f, 0, true, true},
        {"an equal time is taken", CLIENT, 11.5f, 11.5f, 12.45f, 5.1f, 0, true, true},
        {"an older time is dropped", CLIENT, 11.6f, 11.5f, 12.45f, 5.1f, 0, false, false},
        {"another slot's report", THIRD, 11.0f, 11.5f, 12.45f, 5.1f, 0, false, false},
        {"the dead are not flown", CLIENT, 11.0f, 11.5f, 12.45f, 5.1f, PF_DEAD, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent.Clear();
        object_MoveTo(&ship, &home, homeRoom, &ship.orient);
        ship.phys.velocity = Vector3{};
        ship.movement_type = MT_NONE;
        ship.phys.flags = PHYS_FIXED_VELOCITY;
        Players[CLIENT].flags = c.playerFlags;
        Multi->lastPositionTime[CLIENT] = c.lastTime;
        Multi->lastCorrectionTime[CLIENT] = c.lastCorrection;
        Body b(106);
        b.w.Byte(CLIENT);
        b.w.Float(c.time);
        b.Floats(Vector3{home.x + c.off, home.y, home.z});
        b.Floats(Vector3{});
        b.Floats(Vector3{});
        b.w.Short(0);
        b.w.Short(0x4000);
        b.w.Short(0);
        Messages report = b.End();
        ASSERT_EQ(report[0].size(), 50u);
        FrameDuration = 0.05f;
        for (const auto &m : report)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), c.sender);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_FLOAT_EQ(FrameDuration, 0.05f);
        EXPECT_FLOAT_EQ(Multi->lastPositionTime[CLIENT], c.stepped ? GameClock : c.lastTime);
        EXPECT_EQ(ship.movement_type, c.stepped ? MT_PHYSICS : MT_NONE);
        EXPECT_EQ(ship.phys.flags & (PHYS_FIXED_VELOCITY | PHYS_THRUST_DRIVEN),
                  c.stepped ? PHYS_THRUST_DRIVEN : PHYS_FIXED_VELOCITY);
        Messages corrections = sent.Messages(CLIENT, 107);
        ASSERT_EQ(corrections.size(), c.corrected ? 1u : 0u);
        EXPECT_EQ(sent.Packets(CLIENT, false), c.corrected ? 1 : 0);
        EXPECT_FLOAT_EQ(Multi->lastCorrectionTime[CLIENT], c.corrected ? GameClock : c.lastCorrection);
        if (!c.corrected) continue;
        ASSERT_EQ(corrections[0].size(), 35u);
        const uint8_t *body = corrections[0].data() + MULTI_HEADER_SIZE;
        EXPECT_FLOAT_EQ(FloatAt(body), c.time);
        EXPECT_FLOAT_EQ(FloatAt(body + 4), ship.pos.x);
        uint32_t room;
        std::memcpy(&room, body + 28, 4);
        EXPECT_EQ(room, static_cast<uint32_t>(homeRoom));
    }
    Players[CLIENT].flags = 0;

    // Thrust past what the ship has is flown as the ship's most.
    object_MoveTo(&ship, &home, homeRoom, &ship.orient);
    ship.phys.velocity = Vector3{};
    ship.phys.drag = 0.5f;
    ship.phys.mass = 2.0f;
    ship.phys.max_thrust = 10.0f;
    ship.phys.max_torque = 0.0f;
    Multi->lastPositionTime[CLIENT] = GameClock - 0.5f;
    Body b(106);
    b.w.Byte(CLIENT);
    b.w.Float(GameClock);
    b.Floats(home);
    b.Floats(Vector3{1e30f, 0, 0});
    b.Floats(Vector3{0, 1e30f, 0});
    for (int k = 0; k < 3; k++)
        b.w.Short(0);
    DeliverFromClient(b.End());
    EXPECT_GT(ship.phys.velocity.x, 0.0f);
    EXPECT_LT(ship.phys.velocity.x, 10.0f);
    EXPECT_LT(ship.pos.x - home.x, 5.0f);
    EXPECT_FLOAT_EQ(ship.phys.angular_velocity.y, 0.0f);
}

// The client's ammunition and small views as it reports them, and what a fresh server keeps of a report:
// only lower counts, views of objects it has, and only from the sender's own slot.
TEST_F(LevelPositions, AnAmmoReportOnlyLowersAndKeepsTheViewsTheServerKnows) {
    AsFreshClient();
    Players[CLIENT].ammo[10] = 300;
    Players[CLIENT].ammo[11] = 4;
    Players[CLIENT].ammo[19] = 7;
    multi_SendAmmoReport();
    Messages reports = sent.Messages(MULTI_TO_SERVER, 92);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(sent.Packets(MULTI_TO_SERVER, false), 1);
    ASSERT_EQ(reports[0].size(), 20u);
    const uint8_t *body = reports[0].data() + MULTI_HEADER_SIZE;
    EXPECT_EQ(body[0], CLIENT);
    EXPECT_EQ(body[1], 255) << "more than a byte holds";
    EXPECT_EQ(body[2], 4);
    EXPECT_EQ(body[10], 7);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(ShortAt(body + 11 + 2 * k), -1) << "no small views open";

    AsFreshServer();
    const int16_t sentry = static_cast<int16_t>(InRoom(OBJ_ROBOT, REACTOR_HALL));
    ASSERT_GE(sentry, 0);
    struct Case {
        const char *name;
        int sender;
        uint8_t reported;
        int16_t view;
        int ammo;
        int16_t stored;
    } cases[] = {
        {"lower count taken", CLIENT, 3, sentry, 3, sentry},
        {"higher count changes nothing", CLIENT, 9, sentry, 5, sentry},
        {"view above the highest object", CLIENT, 5, int16_t(ObjectHighest + 1), 5, -1},
        {"view below none", CLIENT, 5, -7, 5, -1},
        {"another slot's report", THIRD, 1, sentry, 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Players[CLIENT].ammo[12] = 5;
        for (int16_t &v : Multi->viewObjects[CLIENT])
            v = -1;
        Body b(92);
        b.w.Byte(CLIENT);
        for (int i = 0; i < 10; i++)
            b.w.Byte(i == 2 ? c.reported : 255);
        for (int k = 0; k < 3; k++)
            b.w.Short(static_cast<uint16_t>(c.view));
        Messages report = b.End();
        ASSERT_EQ(report[0].size(), 20u);
        for (const auto &m : report)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), c.sender);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(Players[CLIENT].ammo[12], c.ammo);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(Multi->viewObjects[CLIENT][k], c.stored);
    }
}

// The client's request names a stack by its kind and match id, and a carried object by the server's index
// of it: nothing goes for an object the server does not know.
TEST_F(LevelPositions, TheRequestNamesTheEntryByMatchIdAndACarriedObjectByTheServersIndex) {
    AsFreshClient();
    Vector3 at = InSide(STORE);
    const int made = object_New(OBJ_POWERUP, chip, STORE, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(made, 0);
    const int handle = static_cast<int>(Objects[made].handle);
    multi_SendInventoryUseRequest(OBJ_POWERUP, chip);
    multi_SendInventoryUseRequest(INVENTORY_WEAPON_CHARGE, LASER);
    multi_SendInventoryUseRequest(handle, -1); // made here: unknown to the server
    // As the server's word of an object made after the join maps it: in another slot there than here.
    const uint16_t there = 1200;
    LocalObjectMap[made] = there;
    ServerObjectMap[there] = static_cast<uint16_t>(made);
    multi_SendInventoryUseRequest(handle, -1);
    multi_SendInventoryUseRequest(static_cast<int>(OBJECT_HANDLE_NONE), -1);
    const Messages asked = sent.Messages(MULTI_TO_SERVER, 59);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(sent.Packets(MULTI_TO_SERVER, true), 3);
    for (const auto &m : asked)
        ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(ShortAt(&asked[0][3]), OBJ_POWERUP);
    EXPECT_EQ(IntAt(&asked[0][5]), MultiGetMatchChecksum(OBJ_POWERUP, chip));
    EXPECT_EQ(ShortAt(&asked[1][3]), INVENTORY_WEAPON_CHARGE);
    EXPECT_EQ(IntAt(&asked[1][5]), MultiGetMatchChecksum(5, LASER));
    EXPECT_EQ(ShortAt(&asked[2][3]), there);
    EXPECT_EQ(IntAt(&asked[2][5]), -1);
}

// The client asks to use an entry; a fresh server uses only what the sender has there and what the item
// lets it use now, and tells every client of a use.
TEST_F(LevelPositions, TheServerUsesOnlyWhatTheSenderHasAndTellsEveryClientOfAUse) {
    enum Kind { STACK, CARRIED };
    struct Case {
        const char *name;
        Kind kind;
        bool held;
        uint8_t answer;
        bool farIndex;
        bool used;
    } cases[] = {
        {"a stack's unit used", STACK, true, 1, false, true},
        {"an entry the player lacks", STACK, false, 1, false, false},
        {"the item refuses its use now", STACK, true, 0, false, false},
        {"the carried vault key used", CARRIED, true, 1, false, true},
        {"an index beyond the objects", CARRIED, true, 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stock = [&](bool held) {
            GameModeFlags = GM_NETWORK | GM_MULTI;
            Inventory &items = *Players[CLIENT].inventory;
            if (held && c.kind == STACK) items.AddEntry(OBJ_POWERUP, chip);
            if (held && c.kind == CARRIED) {
                EXPECT_TRUE(items.AddCarriedObject(static_cast<int>(Objects[key].handle), 0, "Vault key"));
            }
        };
        auto holds = [&] {
            return c.kind == STACK
                       ? Players[CLIENT].inventory->HasEntry(OBJ_POWERUP, chip)
                       : Players[CLIENT].inventory->HasEntry(static_cast<int>(Objects[key].handle), -1);
        };
        AsFreshClient();
        stock(true);
        if (c.kind == STACK)
            multi_SendInventoryUseRequest(OBJ_POWERUP, chip);
        else
            multi_SendInventoryUseRequest(static_cast<int>(Objects[key].handle), -1);
        Messages toServer = AsFreshServer();
        ASSERT_EQ(toServer.size(), 1u);
        ASSERT_EQ(toServer[0].size(), 9u);
        EXPECT_EQ(ShortAt(toServer[0].data() + 3), c.kind == STACK ? OBJ_POWERUP : key);
        if (c.farIndex) toServer[0][3] = toServer[0][4] = 0x05; // 1285, past the level's objects
        ASSERT_LT(ObjectHighest, 0x0505);
        stock(c.held);
        Answer = c.answer;
        const bool before = holds();
        DeliverFromClient(toServer);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(before && !holds(), c.used);
        for (int s : {CLIENT, THIRD}) {
            Messages told = sent.Messages(s, 60);
            ASSERT_EQ(told.size(), c.used ? 1u : 0u);
            if (!c.used) continue;
            ASSERT_EQ(told[0].size(), 10u);
            EXPECT_EQ(ShortAt(told[0].data() + 3), c.kind == STACK ? OBJ_POWERUP : key);
            EXPECT_EQ(told[0][9], CLIENT);
        }
        TearDown();
        SetUp();
    }
}

// The server's word of a use of the third player's entries, on a fresh client: one unit off what it
// has of that player, nothing for a message it cannot place.
TEST_F(LevelPositions, AClientTakesOneUnitOffWhatItHasOfThatPlayer) {
    AsServer();
    multi_SendInventoryUsed(THIRD, OBJ_POWERUP, chip);
    multi_SendInventoryUsed(THIRD, INVENTORY_WEAPON_CHARGE, LASER);
    multi_SendInventoryUsed(THIRD, static_cast<int>(Objects[key].handle), -1);
    const Messages told = sent.Messages(CLIENT, 60);
    ASSERT_EQ(told.size(), 3u);
    enum Edit { NONE, SHORT, NO_SLOT, NO_DEFINITION, NO_TWIN };
    struct Case {
        const char *name;
        size_t message;
        Edit edit;
        int chips;
        bool charge, carried;
    } cases[] = {
        {"a stack's unit", 0, NONE, 1, true, true},
        {"short", 0, SHORT, 2, true, true},
        {"no such slot", 0, NO_SLOT, 2, true, true},
        {"no such definition", 0, NO_DEFINITION, 2, true, true},
        {"a weapon charge", 1, NONE, 2, false, true},
        {"the carried key", 2, NONE, 2, true, false},
        {"the carried key without a twin here stays", 2, NO_TWIN, 2, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AsFreshClient();
        PlayerRecord &third = Players[THIRD];
        third.inventory->AddEntry(OBJ_POWERUP, chip);
        third.inventory->AddEntry(OBJ_POWERUP, chip);
        ASSERT_TRUE(third.countermeasures->AddWeaponCharge(LASER, OBJ_WEAPON, LASER, "Laser"));
        const int handle = static_cast<int>(Objects[key].handle);
        ASSERT_TRUE(third.inventory->AddCarriedObject(handle, 0, "Vault key"));
        std::vector<uint8_t> m = told[c.message];
        if (c.edit == SHORT) m.pop_back();
        if (c.edit == NO_SLOT) m[9] = 40;
        if (c.edit == NO_DEFINITION) {
            const int32_t unknown = 0x1234567;
            std::memcpy(m.data() + 5, &unknown, 4);
        }
        if (c.edit == NO_TWIN) ServerObjectMap[key] = 0xFFFF;
        Deliver(m);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(third.inventory->AmountOf(OBJ_POWERUP, chip), c.chips);
        EXPECT_EQ(third.countermeasures->HasEntry(INVENTORY_WEAPON_CHARGE, LASER), c.charge);
        EXPECT_EQ(third.inventory->HasEntry(handle, -1), c.carried);
        TearDown();
        SetUp();
    }
}

// A sentry's position on the server, on a fresh client: only the server's twin moves, into a room of the
// level, and it is drawn again.
TEST_F(LevelPositions, AnObjectPositionMovesOnlyAServerObjectIntoARealRoom) {
    enum Edit { NONE, UNMAPPED, NOT_SERVER_OBJECT, BAD_ROOM };
    struct Case {
        const char *name;
        int room;
        Edit edit;
        bool moved;
    } cases[] = {
        {"moved", REACTOR_HALL, NONE, true},
        {"into another room", CORRIDOR, NONE, true},
        {"never received", REACTOR_HALL, UNMAPPED, false},
        {"not the server's", REACTOR_HALL, NOT_SERVER_OBJECT, false},
        {"room beyond the level", REACTOR_HALL, BAD_ROOM, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AsServer();
        const int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL);
        ASSERT_GE(sentry, 0);
        const Vector3 target = InSide(c.room, {4, 2.5f, -6});
        MoveTo(sentry, target, c.room, {0, 0, 2});
        uint8_t message[MULTI_SEND_BUFFER];
        const int length = multi_BuildObjectPosition(sentry, message);
        ASSERT_EQ(length, 28);
        std::vector<uint8_t> m(message, message + length);
        if (c.edit == BAD_ROOM) m[MULTI_HEADER_SIZE + 16] = m[MULTI_HEADER_SIZE + 17] = 0x7F;

        AsFreshClient();
        Object &twin = Objects[sentry];
        const Vector3 home = twin.pos;
        const int homeRoom = twin.room;
        twin.render_type = RT_NONE;
        twin.phys.flags |= PHYS_NO_COLLISIONS;
        if (c.edit == UNMAPPED) ServerObjectMap[sentry] = 0xFFFF;
        if (c.edit == NOT_SERVER_OBJECT) twin.flags &= ~OF_SERVER_OBJECT;
        Deliver(m);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(twin.room, c.moved ? c.room : homeRoom);
        EXPECT_NEAR(twin.pos.z, c.moved ? target.z : home.z, 1.0f / 16);
        EXPECT_FLOAT_EQ(twin.phys.velocity.z, c.moved ? 2.0f : 0.0f);
        EXPECT_EQ(twin.render_type, c.moved ? RT_POLYOBJ : RT_NONE);
        EXPECT_EQ((twin.phys.flags & PHYS_NO_COLLISIONS) == 0, c.moved);
        TearDown();
        SetUp();
    }
}

// A guided weapon's flight as its pilot's machine sends it, on a fresh load of the level: the client
// follows the server's word for the server's player, the server follows the client's own pilot.
TEST_F(LevelPositions, AGuidedWeaponFliesWhereItsPilotSteersIt) {
    // The pilot's weapon, launched in the corridor from the slot's ship.
    auto launch = [&](int slot) {
        Vector3 at = InSide(CORRIDOR);
        int shot = object_New(OBJ_WEAPON, HOMING, CORRIDOR, &at, nullptr,
                              Objects[Players[slot].object_index].handle);
        if (shot >= 0) Players[slot].guided_weapon = &Objects[shot];
        return shot;
    };
    AsServer();
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    multi_BuildGuidedWeaponPosition(0, buffer, count);
    EXPECT_EQ(count, 0) << "no guided weapon, no message";
    ASSERT_GE(launch(0), 0);
    count = 5; // appended after what the datagram holds
    multi_BuildGuidedWeaponPosition(0, buffer, count);
    ASSERT_EQ(count, 5 + 28);
    EXPECT_EQ(buffer[5], 37);
    EXPECT_EQ(buffer[6] | (buffer[7] << 8), 28);
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[9], 0) << "release is never sent set";
    Players[0].guided_weapon = nullptr;

    enum Change { NONE, RELEASE, OTHER_SLOT, NO_WEAPON, BAD_ROOM, SHORT, NAN_Y };
    struct Case {
        const char *name;
        Change change;
        bool toClient, moved;
    } cases[] = {
        {"the client follows the server's word", NONE, true, true},
        {"the server follows the client's pilot", NONE, false, true},
        {"release lets it go after the move", RELEASE, true, true},
        {"the server refuses another slot's", OTHER_SLOT, false, false},
        {"no guided weapon here", NO_WEAPON, true, false},
        {"room beyond the level", BAD_ROOM, true, false},
        {"short", SHORT, true, false},
        {"height not finite", NAN_Y, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = c.toClient ? 0 : CLIENT;
        if (c.toClient)
            AsServer();
        else
            AsFreshClient();
        int shot = launch(slot);
        ASSERT_GE(shot, 0);
        const Vector3 target = InSide(REACTOR_HALL, {3, 3.5f, 1.25f});
        MoveTo(shot, target, REACTOR_HALL, {0, 0, -20});
        count = 0;
        multi_BuildGuidedWeaponPosition(slot, buffer, count);
        ASSERT_EQ(count, 28);
        std::vector<uint8_t> m(buffer, buffer + count);
        Players[slot].guided_weapon = nullptr;
        if (c.change == RELEASE) m[4] = 1;
        if (c.change == BAD_ROOM) m[MULTI_HEADER_SIZE + 16] = m[MULTI_HEADER_SIZE + 17] = 0x7F;
        if (c.change == SHORT) m.pop_back();
        if (c.change == NAN_Y) {
            float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(m.data() + MULTI_HEADER_SIZE + 6, &nan, 4);
        }

        if (c.toClient)
            AsFreshClient();
        else
            AsFreshServer();
        // The receiver's copy of the weapon, where the last word left it.
        shot = launch(slot);
        ASSERT_GE(shot, 0);
        const Object &guided = Objects[shot];
        const Vector3 home = guided.pos;
        if (c.change == NO_WEAPON) Players[slot].guided_weapon = nullptr;
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()),
                             c.toClient               ? SERVER_PLAYER_SLOT
                             : c.change == OTHER_SLOT ? THIRD
                                                      : CLIENT);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(guided.room, c.moved ? REACTOR_HALL : CORRIDOR);
        EXPECT_NEAR(guided.pos.z, c.moved ? target.z : home.z, 1.0f / 16);
        EXPECT_FLOAT_EQ(guided.pos.y, c.moved ? target.y : home.y);
        EXPECT_FLOAT_EQ(guided.phys.velocity.z, c.moved ? -20.0f : 0.0f);
        EXPECT_EQ(Players[slot].guided_weapon == nullptr, c.change == RELEASE || c.change == NO_WEAPON);
        Players[slot].guided_weapon = nullptr;
        TearDown();
        SetUp();
    }
}

// A powerup come to rest in the corridor on the server, on a fresh client: its twin moves there and
// stops; nothing moves for a message the client cannot place.
TEST_F(LevelPositions, APowerupPositionMovesTheTwinAndStopsIt) {
    AsServer();
    const int orb = InRoom(OBJ_POWERUP, ENTRY_HALL);
    ASSERT_GE(orb, 0);
    const Vector3 to = InSide(CORRIDOR, {2, -3, 1});
    MoveTo(orb, to, CORRIDOR);
    Objects[orb].flags |= OF_AT_REST;
    multi_SendPowerupPositions();
    std::vector<uint8_t> rest;
    for (const auto &m : sent.Messages(CLIENT, 42))
        if (ShortAt(m.data() + MULTI_HEADER_SIZE) == orb) rest = m;
    ASSERT_EQ(rest.size(), 20u);
    enum Edit { NONE, NO_TWIN, ROOM_NOT_IN_USE, NOT_FINITE };
    struct Case {
        const char *name;
        Edit edit;
        bool moved;
    } cases[] = {
        {"moved into the corridor", NONE, true},
        {"no twin", NO_TWIN, false},
        {"room not in use", ROOM_NOT_IN_USE, false},
        {"not finite", NOT_FINITE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> m = rest;
        AsFreshClient();
        Object &twin = Objects[orb];
        const Vector3 home = twin.pos;
        const int homeRoom = twin.room;
        twin.phys.velocity = Vector3{3, 0, 0};
        if (c.edit == NO_TWIN) ServerObjectMap[orb] = 0xFFFF;
        if (c.edit == ROOM_NOT_IN_USE) {
            m[MULTI_HEADER_SIZE + 14] = 0xFF;
            m[MULTI_HEADER_SIZE + 15] = 0x01;
        }
        if (c.edit == NOT_FINITE) {
            const float inf = std::numeric_limits<float>::infinity();
            std::memcpy(m.data() + MULTI_HEADER_SIZE + 2, &inf, 4);
        }
        Deliver(m);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(twin.room, c.moved ? CORRIDOR : homeRoom);
        EXPECT_FLOAT_EQ(twin.pos.y, c.moved ? to.y : home.y);
        EXPECT_FLOAT_EQ(twin.phys.velocity.x, c.moved ? 0.0f : 3.0f);
        TearDown();
        SetUp();
    }
}

// The server's correction of the client's ship, on a fresh client: the ship is placed where the server
// has it and flies again the thrust recorded since the report's time; nothing for a message it cannot
// place, nor on a server.
TEST_F(LevelPositions, ACorrectionPlacesTheShipAndFliesTheNewerThrustAgain) {
    AsServer();
    const Vector3 there = InSide(REACTOR_HALL, {0, 4, -8});
    MoveTo(otherShip, there, REACTOR_HALL, {0, 0, 10});
    multi_SendPositionCorrection(CLIENT, 11.2f);
    const Messages correction = sent.Messages(CLIENT, 107);
    ASSERT_EQ(correction.size(), 1u);
    enum Edit { NONE, NO_ROOM, SHORT, ON_SERVER };
    struct Case {
        const char *name;
        std::vector<float> history; // record times
        Edit edit;
        bool placed, flown;
    } cases[] = {
        {"nothing newer", {11.0f, 11.2f}, NONE, true, false},
        {"the newer records replayed", {11.0f, 11.3f, 11.4f}, NONE, true, true},
        {"an empty history", {}, NONE, true, false},
        {"a room the level lacks", {}, NO_ROOM, false, false},
        {"short", {}, SHORT, false, false},
        {"on the server", {}, ON_SERVER, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> m = correction[0];
        if (c.edit == ON_SERVER) {
            TearDown();
            SetUp();
            AsServer();
        } else {
            AsFreshClient();
        }
        Object &ship = Objects[otherShip];
        const Vector3 home = ship.pos;
        const int homeRoom = ship.room;
        ship.phys.thrust = Vector3{1, 2, 3};
        Multi->historyStart = 98; // the ring wraps
        Multi->historyCount = static_cast<int>(c.history.size());
        for (int i = 0; i < Multi->historyCount; i++)
            Multi->controlHistory[(98 + i) % MULTI_CONTROL_HISTORY] = {c.history[i], {0, 0, 0}, {0, 0, 0}};
        if (c.edit == NO_ROOM) {
            const int32_t room = 0x7777;
            std::memcpy(m.data() + MULTI_HEADER_SIZE + 28, &room, 4);
        }
        if (c.edit == SHORT) m.pop_back();
        FrameDuration = 0.05f;
        if (c.edit == ON_SERVER)
            DeliverFromClient({m});
        else
            Deliver(m);
        EXPECT_EQ(Leaves(), 0);
        EXPECT_EQ(ship.room, c.placed ? REACTOR_HALL : homeRoom);
        EXPECT_FLOAT_EQ(ship.pos.y, c.placed ? there.y : home.y);
        if (c.flown)
            EXPECT_GT(ship.pos.z, there.z + 1.0f); // 0.1 s and the last record's 0.1 s at 10 units a second
        else
            EXPECT_FLOAT_EQ(ship.pos.z, c.placed ? there.z : home.z);
        EXPECT_FLOAT_EQ(ship.phys.thrust.y, 2.0f);
        EXPECT_FLOAT_EQ(FrameDuration, 0.05f);
        Multi->historyCount = 0;
        TearDown();
        SetUp();
    }
}

// Which ships the client draws: the server keeps its own slot in the mask it sends, and a fresh client
// draws the playing ships of the slots set and hides the rest.
TEST_F(LevelPositions, VisiblePlayersDrawsTheSeenAndHidesTheRest) {
    struct Case {
        int slot;
        bool seen, playing;
        bool drawn;
    } cases[] = {{THIRD, true, true, true},
                 {3, false, true, false},
                 {4, true, false, false},
                 {5, false, false, false}};
    AsServer();
    uint32_t seen = 0;
    for (const Case &c : cases)
        seen |= c.seen ? 1u << c.slot : 0;
    Multi->visibleMask[CLIENT] = seen;
    multi_SendVisiblePlayers(CLIENT);
    const Messages told = sent.Messages(CLIENT, 66);
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].size(), 7u);
    uint32_t mask;
    std::memcpy(&mask, told[0].data() + MULTI_HEADER_SIZE, 4);
    EXPECT_EQ(mask, seen | 1u) << "the server's own slot is always seen";

    AsFreshClient();
    for (const Case &c : cases) {
        // Every slot has a ship on the level: the starts are shared out among the slots past them.
        const int index = Players[c.slot].object_index;
        ASSERT_GE(index, 0);
        ASSERT_EQ(Objects[index].type, OBJ_PLAYER);
        Objects[index].render_type = c.drawn ? RT_NONE : RT_POLYOBJ;
        Objects[index].phys.flags = c.drawn ? uint32_t(PHYS_NO_COLLISIONS) : 0u;
        Objects[index].weapon_fire_flags = 0x3;
        Players[c.slot].flags = PF_AFTERBURNING | PF_THRUSTING;
        NetPlayers[c.slot] = multi_PlayerRecord(c.playing ? NPF_CONNECTED : 0, JOIN_STATE_PLAYING);
    }
    Players[6].object_index = MAX_OBJECTS - 1; // names no object
    Objects[player].render_type = RT_NONE;
    std::vector<uint8_t> shortened = told[0];
    shortened.pop_back();
    Deliver(shortened);
    EXPECT_EQ(Objects[player].render_type, RT_NONE) << "a short message changes nothing";
    Deliver(told);
    EXPECT_EQ(Leaves(), 0);
    EXPECT_EQ(Objects[player].render_type, RT_POLYOBJ);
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

// The objects the client must not draw, on a fresh client: only the server's twins are hidden, until
// their next position shows them again.
TEST_F(LevelPositions, HiddenObjectsHidesOnlyTheServersTwinsUntilTheirNextPosition) {
    AsServer();
    const int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL), stored = InRoom(OBJ_ROBOT, STORE);
    ASSERT_GE(sentry, 0);
    ASSERT_GE(stored, 0);
    // The two sentries, an index with no twin, one past the objects and none.
    const uint16_t hidden[] = {static_cast<uint16_t>(sentry), static_cast<uint16_t>(stored),
                               static_cast<uint16_t>(ObjectHighest + 1), MAX_OBJECTS - 1, 0xFFFF};
    multi_SendHiddenObjects(CLIENT, hidden, 5);
    const Messages told = sent.Messages(CLIENT, 108);
    ASSERT_EQ(told.size(), 1u);
    uint8_t position[MULTI_SEND_BUFFER];
    const int n = multi_BuildObjectPosition(sentry, position);
    ASSERT_EQ(n, 28);
    const std::vector<uint8_t> shown(position, position + n);

    AsFreshClient();
    // The store's sentry is one this client made itself.
    Objects[stored].flags &= ~OF_SERVER_OBJECT;
    Objects[sentry].render_type = Objects[stored].render_type = RT_POLYOBJ;
    std::vector<uint8_t> overstated = told[0];
    overstated[MULTI_HEADER_SIZE] += 1; // the count says more than it carries
    Deliver(overstated);
    EXPECT_EQ(Objects[sentry].render_type, RT_POLYOBJ);
    Deliver(told);
    EXPECT_EQ(Leaves(), 0);
    EXPECT_EQ(Objects[sentry].render_type, RT_NONE);
    EXPECT_TRUE(Objects[sentry].phys.flags & PHYS_NO_COLLISIONS);
    EXPECT_EQ(Objects[stored].render_type, RT_POLYOBJ) << "not created on the server's word";
    Deliver(shown);
    EXPECT_EQ(Objects[sentry].render_type, RT_POLYOBJ);
    EXPECT_FALSE(Objects[sentry].phys.flags & PHYS_NO_COLLISIONS);
}

// The player position reader takes only whole messages of the length the game's flags give, with finite
// floats; a slot without a ship, or out of range, writes nothing.
TEST_F(LevelPositions, ThePlayerPositionReaderRefusesWrongLengthsAndBadFloats) {
    AsServer();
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
    // A slot whose ship is gone, or out of range, writes nothing.
    Players[8].object_index = -1;
    EXPECT_EQ(multi_SendPlayerPosition(8, buffer), 0);
    EXPECT_EQ(multi_SendPlayerPosition(-1, buffer), 0);
    EXPECT_EQ(multi_SendPlayerPosition(MAX_NET_PLAYERS, buffer), 0);
}

// The server's ship's position joins a datagram only where the longer form would still fit.
TEST_F(LevelPositions, ThePlayerPositionIsAppendedOnlyWhereItFits) {
    AsServer();
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    multi_BuildPlayerPosition(0, buffer, count);
    EXPECT_EQ(count, 33);
    count = MULTI_SEND_BUFFER - 40;
    multi_BuildPlayerPosition(0, buffer, count);
    EXPECT_EQ(count, MULTI_SEND_BUFFER - 40);
}

// A sentry's position as the server writes it.
TEST_F(LevelPositions, TheObjectPositionLayout) {
    AsServer();
    const int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL);
    ASSERT_GE(sentry, 0);
    Object &obj = Objects[sentry];
    obj.phys.velocity = Vector3{1, -0.5f, 255.99f};
    uint8_t buffer[MULTI_SEND_BUFFER];
    ASSERT_EQ(multi_BuildObjectPosition(sentry, buffer), 28);
    const uint8_t *body = buffer + MULTI_HEADER_SIZE;
    EXPECT_EQ(buffer[0], 45);
    EXPECT_EQ(ShortAt(body), sentry);
    int at = 2;
    Vector3 pos;
    multi_UnpackPosition(&pos, body, at);
    EXPECT_NEAR(pos.x, obj.pos.x, 1.0f / 16);
    EXPECT_FLOAT_EQ(pos.y, obj.pos.y);
    EXPECT_NEAR(pos.z, obj.pos.z, 1.0f / 16);
    EXPECT_EQ(ShortAt(body + 16), REACTOR_HALL);
    EXPECT_EQ(body[18], 0);
    EXPECT_EQ(ShortAt(body + 19), 128);
    EXPECT_EQ(ShortAt(body + 21), -64);
    EXPECT_EQ(ShortAt(body + 23), 32766);
    EXPECT_EQ(multi_BuildObjectPosition(-1, buffer), 0);
    EXPECT_EQ(multi_BuildObjectPosition(MAX_OBJECTS, buffer), 0);
}

// A sentry's shot goes into the send buffer of every playing client, and a buffer it would fill to 508
// bytes goes out first.
TEST_F(LevelPositions, AnObjectFireGoesToPlayingClientsAndFlushesBeforeReaching508) {
    AsServer();
    NetPlayers[THIRD] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_WORLD);
    NetPlayers[3] = multi_PlayerRecord(0, JOIN_STATE_PLAYING);
    NetPlayers[4] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    const int sentry = InRoom(OBJ_ROBOT, REACTOR_HALL);
    ASSERT_GE(sentry, 0);
    Vector3 start = InSide(REACTOR_HALL, {1, 2, 3}), dir{0, 0, 1};
    Multi->sendCounts[4] = 474; // 474 + 33 stays under 508
    Multi->sendCounts[CLIENT] = 0;
    multi_SendObjectFire(sentry, &start, &dir, LASER);
    EXPECT_EQ(Multi->sendCounts[0], 0);
    EXPECT_EQ(Multi->sendCounts[CLIENT], 33);
    EXPECT_EQ(Multi->sendCounts[THIRD], 0);
    EXPECT_EQ(Multi->sendCounts[3], 0);
    EXPECT_EQ(Multi->sendCounts[4], 507);
    const uint8_t *m = Multi->sendBuffers[CLIENT];
    EXPECT_EQ(m[0], 46);
    EXPECT_EQ(ShortAt(m + 3), sentry);
    EXPECT_FLOAT_EQ(FloatAt(m + 5), start.x);
    EXPECT_FLOAT_EQ(FloatAt(m + 25), 1.0f);
    uint32_t id;
    std::memcpy(&id, m + 29, 4);
    EXPECT_EQ(static_cast<int>(id), MultiGetMatchChecksum(5, LASER));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(sent.Messages(CLIENT).empty());
    // 475 + 33 would reach 508: the buffer goes out first.
    Multi->sendCounts[CLIENT] = 475;
    multi_SendObjectFire(sentry, &start, &dir, LASER);
    EXPECT_EQ(Multi->sendCounts[CLIENT], 33);
    EXPECT_EQ(sent.Packets(CLIENT, false), 1);
}

} // namespace
