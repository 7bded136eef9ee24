// The player messages on the wire, on the weapon world: what each sender writes reaches its receiver on
// the other side and does its work there, and a seeded stream of damaged messages of every type, for
// either role at the join states that matter, is refused or read without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "net/multi.h"
#include "net/observer.h"
#include "net/playerfire.h"
#include "net/playerlife.h"
#include "net/positions.h"
#include "objects/player.h"
#include "playerworld.h"

namespace {

using namespace playertest;

// Sender and receiver run in one process on the same Players and Objects, so a round trip takes
// two steps: send in one role and keep the bytes, then switch NetIsClient and deliver them. State
// that the sending step changed has to be put back in between, or a check could pass before the
// receiver did anything.
class PlayerWire : public PlayerWorld {
  protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        for (int slot : {0, CLIENT, OTHER})
            Objects[ships[slot]].flags |= OF_DESTROYABLE;
    }
    static std::vector<uint8_t> LastSent() {
        return Reliable().empty() ? std::vector<uint8_t>{} : Reliable().back().bytes;
    }
};

// Each case sends as slot 1, checks that a single reliable message went to the server, and
// delivers it in the server's role. The fields that the done functions read are reset for each
// case, so one case's result does not carry into the next.
TEST_F(PlayerWire, WhatAClientSendsTheServerActsOn) {
    LocalPlayer = CLIENT;
    struct Case {
        const char *name;
        void (*send)(PlayerWire &);
        bool (*done)(PlayerWire &);
    } cases[] = {
        {"ItemFire from the client's ship",
         [](PlayerWire &) { multi_SendItemFire(Players[CLIENT].object_index, LASER); },
         [](PlayerWire &) { return Shots() == 1; }},
        {"DetonateRemote",
         [](PlayerWire &) {
             Vector3 at = RoomCentre(1);
             int r = object_New(OBJ_WEAPON, LASER, 1, &at, nullptr, OBJECT_HANDLE_NONE);
             Players[CLIENT].remote_weapon = &Objects[r];
             multi_SendDetonateRemote();
         },
         [](PlayerWire &) { return Players[CLIENT].remote_weapon == nullptr; }},
        {"EndPlayerDeath of a dead player",
         [](PlayerWire &) {
             Players[CLIENT].flags = PF_DEAD;
             multi_SendEndPlayerDeath();
         },
         [](PlayerWire &) { return (Players[CLIENT].flags & PF_DEAD) == 0; }},
        {"DamageTaken", [](PlayerWire &) { multi_SendDamageTaken(0, 7.0f); },
         [](PlayerWire &) { return Objects[Players[CLIENT].object_index].shields == 83.0f; }},
        {"PlayerDamageReport",
         [](PlayerWire &) { multi_SendPlayerDamageReport(OBJECT_HANDLE_NONE, 255, 0, 9.0f); },
         [](PlayerWire &) { return Objects[Players[CLIENT].object_index].shields == 81.0f; }},
        {"EnergyToShields", [](PlayerWire &) { multi_SendEnergyToShields(0, 0.5f); },
         [](PlayerWire &) { return Multi->shieldChangeAmount[CLIENT] == -5.0f; }},
        {"ObserverRequest", [](PlayerWire &) { multi_RequestObserverMode(0, true, -1); },
         [](PlayerWire &) { return Objects[Players[CLIENT].object_index].type == OBJ_OBSERVER; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearShots();
        Players[CLIENT].flags = 0;
        Objects[ships[CLIENT]].shields = 95;
        Players[CLIENT].energy = 100;
        Multi->shieldChangeAmount[CLIENT] = 0;
        Reliable().clear();
        NetIsClient = true;
        c.send(*this);
        NetIsClient = false;
        ASSERT_EQ(Reliable().size(), 1u);
        EXPECT_EQ(Reliable()[0].slot, -1) << "to the server";
        // Shields go from 95 to 90 for the delivery, and the expected values count from there: 7
        // damage leaves 83, 9 leaves 81. Half a second of energy asks for 5, which fits below 100
        // and gives a pending -5.
        Objects[ships[CLIENT]].shields = 90;
        // A copy, because the server may send replies while it handles the message, and those grow
        // the vector that holds the original.
        std::vector<uint8_t> m = Reliable()[0].bytes;
        // Removes any shot made while sending, so that the one counted is the server's.
        ClearShots();
        Deliver(m, CLIENT);
        EXPECT_TRUE(c.done(*this));
        if (Objects[ships[CLIENT]].type == OBJ_OBSERVER) player_StopObserving(CLIENT);
    }
    LocalPlayer = 0;
}

TEST_F(PlayerWire, WhatTheServerSendsAClientActsOn) {
    // The server fires a client's battery from where its ship is; a client fires it from there too.
    Players[CLIENT].weapon_flags = 0x1;
    Deliver(Message(98, {CLIENT, 0, 0, 64}), CLIENT);
    // Fire reaches the clients as datagrams, so it is read from the peer in slot 1 and not from
    // Reliable().
    std::vector<std::vector<uint8_t>> got = PeerGot();
    ASSERT_EQ(got.size(), 1u);
    ClearShots();
    NetIsClient = true;
    Deliver(got[0], 0);
    EXPECT_EQ(Shots(), 1);
    // A fire record as the per-frame sends write it.
    ClearShots();
    // Storing comes first: building writes the slot's stored record into the buffer and leaves its
    // length in count, and only that many bytes are delivered.
    multi_StoreFireRecord(OTHER, 0, 0, false, 1.0f);
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    multi_BuildPlayerFire(OTHER, buffer, count);
    Deliver(std::vector<uint8_t>(buffer, buffer + count), 0);
    EXPECT_EQ(Shots(), 1);
    NetIsClient = false;
    // Renewal, death and shield changes as the server writes them.
    struct Case {
        const char *name;
        void (*send)();
        bool (*done)(PlayerWire &);
    } cases[] = {
        {"ShieldChange", [] { multi_SendShieldChange(CLIENT, 0, -20.0f); },
         [](PlayerWire &) { return Objects[Players[CLIENT].object_index].shields == 120.0f; }},
        {"PlayerDead", [] { SendPlayerDead(OTHER, 0); },
         [](PlayerWire &) { return (Players[OTHER].flags & PF_DYING) != 0; }},
        {"ObserverChange",
         [] {
             // The request acts for LocalPlayer, so slot 2 is borrowed while the server makes the
             // change and given back before the delivery.
             LocalPlayer = OTHER;
             multi_RequestObserverMode(0, true, -1);
             LocalPlayer = 0;
         },
         [](PlayerWire &) { return Objects[Players[OTHER].object_index].type == OBJ_OBSERVER; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Players[OTHER].flags = 0;
        // A change of -20 from 100 shows as 120: this path has the limit of 200, not the 100 of
        // energy turned into shields.
        Objects[ships[CLIENT]].shields = Objects[ships[OTHER]].shields = 100;
        Reliable().clear();
        c.send();
        ASSERT_FALSE(Reliable().empty());
        std::vector<uint8_t> m = Reliable()[0].bytes;
        // Back as the client saw it before.
        Players[OTHER].flags = 0;
        // The server has already applied the death or the observer change to these shared records;
        // without undoing that, done would hold before the client read a byte.
        if (Objects[ships[OTHER]].type == OBJ_OBSERVER) player_StopObserving(OTHER);
        NetIsClient = true;
        Deliver(m, 0);
        NetIsClient = false;
        EXPECT_TRUE(c.done(*this));
    }
}

// One seed message per type is damaged in one of five ways and handled in both roles and three
// join states: 40 rounds of 2 x 3 x 19 make 4560 messages, each handled once directly and once as
// a datagram. Harm shows as a crash or in the checks that end a round.
TEST_F(PlayerWire, DamagedMessagesAreRefusedOrReadWithoutHarm) {
    multi_BuildMatchIds();
    auto f = [](float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        return std::vector<uint8_t>(b, b + 4);
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::vector<uint8_t>> seeds = {
        Message(11, {CLIENT, 0, 0, 64, 1}),
        Message(98, {CLIENT, 10, 0, 64}),
        Message(99, join(join(join(join({CLIENT, 0, 0, 64}, f(150)), f(50)), f(50)),
                         {0, 0, 0, 0, 0, 0, 1, 0, 0})),
        Message(49, {CLIENT, 1, 3, 0}),
        Message(121, {0x80 | CLIENT}),
        Message(91, {CLIENT}),
        Message(52, join({static_cast<uint8_t>(ships[CLIENT]), 0}, {1, 2, 3, 4})),
        Message(23, {CLIENT, 1}),
        Message(26, join({CLIENT, 255, 0}, f(10))),
        Message(28, {CLIENT}),
        Message(29, {CLIENT, 1, 0, 1}),
        Message(50, join({CLIENT, 0}, f(-10))),
        Message(82, join({CLIENT, 0}, f(5))),
        Message(83, join({CLIENT, 0}, f(1))),
        Message(93, join({CLIENT, 0xFF, 0xFF, 255, 0}, f(3))),
        Message(64, {CLIENT, 1, 1, 0, 0, 0, 0}),
        Message(65, {CLIENT, 0, 1, 0, 0}),
        Message(118, {'P', 'y', 'r', 'o', 0}),
        Message(122, {CLIENT}),
    };
    for (uint16_t &e : ServerObjectMap)
        e = 0xFFFF;
    // Both roles use one object table, so a ship's number on the server is its own index; the
    // other entries stay 0xFFFF.
    for (int i = 0; i < 3; i++)
        ServerObjectMap[ships[i]] = static_cast<uint16_t>(ships[i]);
    // A fixed seed repeats the same damage on each run. The draws form one sequence, so adding a
    // seed message or a draw changes everything after it.
    std::mt19937 random(0x5EED);
    auto rnd_Next = [&random] { return static_cast<size_t>(random() & 0x7FFF); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int senders[] = {-1, 0, CLIENT, OTHER, 31};
    const uint8_t joinStates[] = {JOIN_STATE_PLAYERS, JOIN_STATE_WORLD, JOIN_STATE_PLAYING};
    for (int round = 0; round < 40; round++) {
        for (bool client : {false, true}) {
            for (uint8_t state : joinStates) {
                for (const std::vector<uint8_t> &seed : seeds) {
                    std::vector<uint8_t> m = seed;
                    switch (rnd_Next() % 5) {
                    case 0: // truncated, the length field saying so
                        // Keeps at least the header: a 7-byte message has 4 body bytes, so the
                        // draw modulo 5 gives a length from 3 to 7, the last leaving it whole.
                        m.resize(MULTI_HEADER_SIZE + rnd_Next() % (m.size() - MULTI_HEADER_SIZE + 1));
                        break;
                    case 1: // a byte anywhere in the body
                        if (m.size() > MULTI_HEADER_SIZE)
                            m[MULTI_HEADER_SIZE + rnd_Next() % (m.size() - MULTI_HEADER_SIZE)] =
                                static_cast<uint8_t>(rnd_Next());
                        break;
                    case 2: // a bad slot
                        // Sets the first body byte to 0 to 63. Types 52 and 118 do not start with
                        // a slot, so there it only alters the object or the text.
                        if (m.size() > MULTI_HEADER_SIZE)
                            m[MULTI_HEADER_SIZE] = static_cast<uint8_t>(rnd_Next() % 64);
                        break;
                    case 3: // a float that is not a number
                        if (m.size() >= MULTI_HEADER_SIZE + 4) {
                            // The last start leaves room for four bytes: a 9-byte message gives
                            // offsets 0 to 2 after the header, and the latest write covers bytes 5
                            // to 8.
                            size_t at = MULTI_HEADER_SIZE + rnd_Next() % (m.size() - MULTI_HEADER_SIZE - 3);
                            std::memcpy(&m[at], &nan, 4);
                        }
                        break;
                    default: // longer than the message should be
                        m.push_back(static_cast<uint8_t>(rnd_Next()));
                        break;
                    }
                    // The length is made true again after the damage, so that the body itself is
                    // tested and not only a length check.
                    m[1] = static_cast<uint8_t>(m.size());
                    m[2] = static_cast<uint8_t>(m.size() >> 8);
                    NetIsClient = client;
                    LocalJoinState = state;
                    for (int s : {CLIENT, OTHER})
                        NetPlayers[s].joinState = state;
                    Deliver(m, senders[rnd_Next() % 5]);
                    // The same bytes as a datagram whose length field may lie.
                    std::vector<uint8_t> d = m;
                    // Only the low length byte is replaced; the address passed below is the one
                    // recorded for slot 1.
                    d[1] = static_cast<uint8_t>(rnd_Next());
                    multi_ProcessDatagram(d.data(), static_cast<int>(d.size()), &peer->address);
                }
            }
        }
        // Nothing is left half-changed: every slot keeps its own ship, of a kind a ship can be.
        NetIsClient = false;
        LocalJoinState = JOIN_STATE_PLAYING;
        for (int s = 0; s < 3; s++) {
            SCOPED_TRACE(s);
            ASSERT_EQ(Players[s].object_index, ships[s]);
            const Object &ship = Objects[ships[s]];
            EXPECT_EQ(ship.id, s);
            EXPECT_TRUE(ship.type == OBJ_PLAYER || ship.type == OBJ_GHOST || ship.type == OBJ_OBSERVER)
                << ship.type;
            EXPECT_TRUE(std::isfinite(ship.pos.x) && std::isfinite(ship.pos.y) && std::isfinite(ship.pos.z));
            EXPECT_TRUE(std::isfinite(ship.shields));
        }
        EXPECT_TRUE(std::isfinite(Players[CLIENT].energy));
        // Shots from accepted fire messages would otherwise pile up in the object table over the
        // 40 rounds.
        ClearShots();
    }
    for (uint16_t &e : ServerObjectMap)
        e = 0xFFFF;
}

} // namespace
