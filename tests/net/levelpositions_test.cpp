// Positions, visibility and inventory use on the sample network level: each message sent on the level as
// the server (or as slot 1's client), taken on a fresh load of it by the other side, gives the sender's
// state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "net/inventoryuse.h"
#include "net/positions.h"
#include "netlevel.h"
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
    static inline int Used = 0;
    void SetUp() override {
        NetLevel::SetUp();
        GameClock = 20.0f;
        FrameDuration = 0.05f;
        chip = Def(OBJ_POWERUP, "Chip", -1);
        Object_info[chip].flags |= OIF_INV_USABLE;
        multi_BuildMatchIds();
        Used = 0;
        inventory_UseDispatch = [](int, ScriptEventData *) -> uint8_t { return ++Used, 1; };
    }
    void TearDown() override {
        inventory_UseDispatch = nullptr;
        Players[0].guided_weapon = nullptr;
        Multi->historyCount = 0;
        for (PlayerRecord &p : Players)
            if (p.inventory) p.inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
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

} // namespace
