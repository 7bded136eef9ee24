// Player weapon fire between machines, on the weapon world: the fire record and PlayerFire with the
// server's checks, the server-fired FireState and its relay from the server's position, the battery flag,
// guided and remote weapons let go by message, and inventory items' shots with the sender's-ship rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/trace.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "net/playerfire.h"
#include "net/positions.h"
#include "objects/player.h"
#include "playerworld.h"
#include "robots/battery.h"

namespace {

using namespace playertest;

// Plays both ends of the weapon-fire messages in one process: a test delivers raw message bytes as
// if they came from a given slot, then looks at the shots in the world, the sounds, the players'
// state and what was sent on. NetIsClient decides which end the process stands for, so tests flip
// it midway and the same bytes meet the other rules. Tables of cases run on one world, which is
// why shots, queues and fire records are cleared before a case is judged. The accepting cases show
// what a valid message changes, and the refusing ones that state and relays stay as they were.
class PlayerFire : public PlayerWorld {
  protected:
    // Builds message 99 by hand, so that a test can send values the server would not. The body is
    // 25 bytes: four single bytes, three floats, three shorts, the room and a closing zero. With
    // the three bytes in front of a body that makes the 28 the server's own relay is measured at
    // below.
    static std::vector<uint8_t> FireRelay(int slot, uint8_t weapon, uint8_t mask, uint8_t charge,
                                          const Vector3 &pos, int room) {
        std::vector<uint8_t> body{static_cast<uint8_t>(slot), weapon, mask, charge};
        PutFloat(body, pos.x);
        PutFloat(body, pos.y);
        PutFloat(body, pos.z);
        PutShort(body, 0);
        PutShort(body, 0x4000);
        PutShort(body, 0);
        // The room travels as 16 bits, so a room number too large for a byte, such as 300, still
        // arrives whole and reaches the receiver's own check.
        PutShort(body, room & 0xFFFF);
        body.push_back(0);
        return Message(99, body);
    }
};

// Follows one shot through its whole path: stored as a record, built into a message, and read back
// by a client. The charge byte is the scale times 64, so 1.5 gives 96, while 9.0 would give 576
// and is held at 255. Quad fire is carried as bit 0x80 of the weapon byte, and a kept shot turns
// the record's kind from 1 to 2.
TEST_F(PlayerFire, RecordFillsFromTheShotAndReadsBackOnAnotherMachine) {
    struct Case {
        const char *name;
        int battery, step;
        bool kept, quad;
        float scale;
        uint8_t kind, weapon, charge;
    } cases[] = {
        {"a plain shot", 3, 2, false, false, 1.0f, 1, 3, 64},
        {"quad lasers", 0, 1, false, true, 1.0f, 1, 0x80, 64},
        {"a kept shot goes reliably", 12, 0, true, false, 1.5f, 2, 12, 96},
        {"a charge past the byte", 1, 0, false, false, 9.0f, 1, 1, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatteryState *s = weapon_BatteryState(&Objects[ships[CLIENT]], c.battery);
        ASSERT_NE(s, nullptr);
        // Set or cleared outright in every case, because the battery state lives on in the ship
        // and the stored weapon byte depends on this flag.
        s->flags = c.quad ? s->flags | BSF_QUAD : s->flags & ~BSF_QUAD;
        multi_StoreFireRecord(CLIENT, c.battery, c.step, c.kept, c.scale);
        const NetFireRecord &r = Multi->fire[CLIENT];
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.data[0], c.weapon);
        EXPECT_EQ(r.data[1], c.step);
        EXPECT_EQ(r.data[2], c.charge);
        EXPECT_EQ(r.data[3], c.kept ? 1 : 0);

        uint8_t buffer[MULTI_SEND_BUFFER];
        // Starting at 5 rather than 0 proves that the builder appends to a buffer already in use:
        // the eight bytes must land at 5 to 12 and leave the count at 13.
        int count = 5;
        multi_BuildPlayerFire(CLIENT, buffer, count);
        ASSERT_EQ(count, 13);
        EXPECT_EQ(buffer[5], 11);
        EXPECT_EQ(buffer[6], 8);
        EXPECT_EQ(buffer[8], CLIENT);
        EXPECT_EQ(std::memcmp(buffer + 9, r.data, 4), 0);
        // Another machine's record of that slot takes the four bytes.
        uint8_t saved[4];
        // r refers to the live record, which is wiped next, so the expected bytes have to be
        // copied out first. Without the wipe the final comparison would pass even if the message
        // were ignored.
        std::memcpy(saved, r.data, 4);
        std::memset(Multi->fire[CLIENT].data, 0, 4);
        NetIsClient = true;
        multi_ProcessMessage(buffer + 5, 8, 0);
        NetIsClient = false;
        EXPECT_EQ(std::memcmp(Multi->fire[CLIENT].data, saved, 4), 0);
        s = weapon_BatteryState(&Objects[ships[CLIENT]], c.battery);
        EXPECT_EQ((s->flags & BSF_QUAD) != 0, c.quad);
        ClearShots();
    }
    // A record that does not fit is not written.
    uint8_t buffer[MULTI_SEND_BUFFER];
    // Seven bytes are left for a message of eight, the closest miss there is. The count must not
    // move, since callers use it as the length of what they send.
    int count = MULTI_SEND_BUFFER - 7;
    multi_BuildPlayerFire(CLIENT, buffer, count);
    EXPECT_EQ(count, MULTI_SEND_BUFFER - 7);
    count = 0;
    // The first slot number past the table: nothing may be built from a record that does not
    // exist.
    multi_BuildPlayerFire(MAX_NET_PLAYERS, buffer, count);
    EXPECT_EQ(count, 0);
}

// Each case is one message 11 with the state the server judges it by. Ownership is a bit per
// battery, so 0x400 stands for battery 10 and 0x1 for battery 0. A refused but well-formed shot
// still makes its sound, whereas a bad battery or a foreign slot leaves no trace at all. The relay
// is read from the kind of the stored record: 0 for none, 1 for plain, 2 for reliable.
TEST_F(PlayerFire, ServerChecksWeaponAndAmmunitionBeforeItFiresAndRelays) {
    struct Case {
        const char *name;
        bool client;
        uint32_t gameFlags;
        int sender;
        uint8_t weapon, shotFlag;
        uint32_t owned;
        int16_t ammo;
        int shots, sounds;
        uint8_t relayKind;
        int16_t ammoAfter;
    } cases[] = {
        {"an owned laser", false, 0, CLIENT, 0, 0, 0x1, 0, 1, 1, 1, 0},
        {"an unowned weapon: sound only, no relay", false, 0, CLIENT, 2, 0, 0x1, 0, 0, 1, 0, 0},
        {"a secondary with ammunition", false, 0, CLIENT, 10, 0, 0x400, 3, 1, 1, 1, 2},
        {"a secondary without", false, 0, CLIENT, 10, 0, 0x400, 0, 0, 1, 0, 0},
        {"the quad bit is not part of the battery", false, 0, CLIENT, 0x80, 0, 0x1, 0, 2, 1, 1, 0},
        {"peers: a plain shot is not relayed", false, NF_PEER_PEER, CLIENT, 0, 0, 0x1, 0, 1, 1, 0, 0},
        {"peers: a kept shot is, reliably", false, NF_PEER_PEER, CLIENT, 0, 1, 0x1, 0, 1, 1, 2, 0},
        {"battery 20 is ignored", false, 0, CLIENT, 20, 0, 0xFFFFFFFF, 5, 0, 0, 0, 5},
        {"another sender's slot is ignored", false, 0, OTHER, 0, 0, 0x1, 0, 0, 0, 0, 0},
        {"a client fires whatever it is told", true, 0, 0, 2, 0, 0x0, 0, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearShots();
        NetIsClient = c.client;
        Netgame->flags = c.gameFlags;
        // An empty record has kind 0, so a kind found after delivery can only come from this
        // case's message.
        Multi->fire[CLIENT] = NetFireRecord{};
        Players[CLIENT].weapon_flags = c.owned;
        // Bit 0x80 marks quad fire and is no part of the number: 0x80 becomes battery 0, which the
        // owned mask 0x1 allows.
        int battery = c.weapon & 0x7F;
        if (battery < MAX_WBS_PER_OBJ) Players[CLIENT].ammo[battery] = c.ammo;
        // The sound count is compared as a difference, so sounds from earlier cases do not matter.
        int sounds = Sounds();
        // The quad case fires on the battery's quad mask: two guns.
        Ships[ship].static_wb[0].gp_quad_fire_mask = 0x03;
        // The body is slot, weapon, firing step, charge and the kept flag, the same order the
        // record test reads back from the builder.
        Deliver(Message(11, {CLIENT, c.weapon, 0, 64, c.shotFlag}), c.sender);
        EXPECT_EQ(Shots(), c.shots);
        EXPECT_EQ(Sounds() - sounds, c.sounds);
        EXPECT_EQ(Multi->fire[CLIENT].kind, c.relayKind);
        if (battery < MAX_WBS_PER_OBJ) {
            EXPECT_EQ(Players[CLIENT].ammo[battery], c.ammoAfter);
        }
    }
    // The last case leaves this process a client, and the flags may still say peer to peer.
    NetIsClient = false;
    Netgame->flags = 0;
}

// Message 98 carries only slot, weapon, mask and charge. The server adds the place from its own
// copy of the ship, so the 99 it sends out never repeats a position claimed by the client.
TEST_F(PlayerFire, FireStateIsCheckedThenRelayedFromTheServersShip) {
    struct Case {
        const char *name;
        int sender;
        uint8_t weapon;
        uint32_t owned;
        int16_t ammo;
        bool relayed;
    } cases[] = {
        {"owned and loaded", CLIENT, 10, 0x400, 2, true},
        {"bit 0x80 is stripped for the checks", CLIENT, 0x80 | 10, 0x400, 2, true},
        {"not owned", CLIENT, 10, 0x1, 2, false},
        {"no ammunition", CLIENT, 10, 0x400, 0, false},
        {"another player's slot", OTHER, 10, 0x400, 2, false},
        {"battery 20", CLIENT, 20, 0xFFFFFFFF, 2, false},
    };
    // One gun in the quad mask keeps the expected count at one shot even for the case that sets
    // bit 0x80.
    Ships[ship].static_wb[10].gp_quad_fire_mask = 0x01;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearShots();
        // Takes and drops whatever the peer has already received, so the count after delivery
        // belongs to this case alone.
        PeerGot();
        Players[CLIENT].weapon_flags = c.owned;
        Players[CLIENT].ammo[10] = c.ammo;
        Deliver(Message(98, {CLIENT, c.weapon, 0, 128}), c.sender);
        auto got = PeerGot();
        ASSERT_EQ(got.size(), c.relayed ? 1u : 0u);
        EXPECT_EQ(Shots(), c.relayed ? 1 : 0) << "the server fires it too";
        EXPECT_EQ(Players[CLIENT].ammo[10], c.relayed ? c.ammo - 1 : c.ammo);
        if (!c.relayed) continue;
        const std::vector<uint8_t> &m = got[0];
        ASSERT_EQ(m.size(), 28u);
        EXPECT_EQ(m[0], 99);
        EXPECT_EQ(m[3], CLIENT);
        // The checks use battery 10, yet the relay keeps the byte as sent, 0x8A for the quad case,
        // so that receivers know to fire quad.
        EXPECT_EQ(m[4], c.weapon);
        EXPECT_EQ(m[5], 0);
        EXPECT_EQ(m[6], 128);
        float x;
        // The float begins at the odd offset 7, so it is copied out rather than read through a
        // cast pointer.
        std::memcpy(&x, &m[7], 4);
        EXPECT_FLOAT_EQ(x, Objects[ships[CLIENT]].pos.x);
        EXPECT_EQ(m[25] | (m[26] << 8), Objects[ships[CLIENT]].room);
        EXPECT_EQ(m[27], 0);
    }
    // A client that is sent a FireState leaves the game.
    NetIsClient = true;
    Deliver(Message(98, {CLIENT, 0, 0, 64}), 0);
    EXPECT_EQ(Leaves(), 1);
}

// To fire a relayed shot a client borrows the ship: it is placed where the message says, fires,
// and must then get back its position, orientation, room, firing step and flags. A leftover would
// show as a ship jumping at each shot.
TEST_F(PlayerFire, RelayFiresFromTheSentPlaceAndPutsTheShipBack) {
    NetIsClient = true;
    Ships[ship].static_wb[0].gp_quad_fire_mask = 0x01;
    Object &s = Objects[ships[CLIENT]];
    BatteryState *state = weapon_BatteryState(&s, 0);
    ASSERT_NE(state, nullptr);
    // Step 0 and no quad flag are chosen to differ from the message, which brings mask 3 and bit
    // 0x80. Had either stayed behind in the battery, the comparisons after the shot would catch
    // it.
    state->firing_step = 0;
    state->flags &= ~BSF_QUAD;
    const uint32_t flags = state->flags;
    const Vector3 pos = s.pos;
    const Matrix3 orient = s.orient;
    const int room = s.room;
    Vector3 there = RoomCentre(2);
    Deliver(FireRelay(CLIENT, 0x80, 3, 64, there, 2), 0);
    ASSERT_EQ(Shots(), 1);
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_WEAPON) {
            EXPECT_EQ(Objects[i].room, 2);
            EXPECT_LT(vec_Distance(&Objects[i].pos, &there), 10.0f);
        }
    EXPECT_EQ(s.room, room);
    EXPECT_FLOAT_EQ(s.pos.x, pos.x);
    EXPECT_FLOAT_EQ(s.pos.z, pos.z);
    EXPECT_FLOAT_EQ(s.orient.f.z, orient.f.z);
    state = weapon_BatteryState(&s, 0);
    EXPECT_EQ(state->firing_step, 0);
    EXPECT_EQ(state->flags, flags);
    EXPECT_EQ(Sounds(), 1);

    struct Bad {
        const char *name;
        std::vector<uint8_t> message;
        bool client;
    } bad[] = {
        {"battery 20", FireRelay(CLIENT, 20, 0, 64, there, 2), true},
        {"a position not finite", FireRelay(CLIENT, 0, 0, 64, {std::nanf(""), 0, 0}, 2), true},
        {"a room that is not there", FireRelay(CLIENT, 0, 0, 64, there, 300), true},
        {"a slot without a ship", FireRelay(7, 0, 0, 64, there, 2), true},
        {"a server is not told", FireRelay(CLIENT, 0, 0, 64, there, 2), false},
    };
    // After each refused message the ship must stand where it stood, and no weapon may claim the
    // room that is not there.
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        ClearShots();
        NetIsClient = b.client;
        Deliver(b.message, 0);
        EXPECT_EQ(s.room, room);
        EXPECT_FLOAT_EQ(s.pos.x, pos.x);
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_WEAPON) {
                EXPECT_NE(Objects[i].room, 300);
            }
    }
    NetIsClient = false;
}

// The server's player needs no request: the call fires the shot locally and sends 99 at once. On a
// client the same call only produces a 98 to the server, with the local slot in front.
TEST_F(PlayerFire, ServerPlayersOwnFireStateIsAppliedAndRelayedToEveryone) {
    Players[0].weapon_flags = 0x1;
    multi_SendFireState(0, 0, 64);
    auto got = PeerGot();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], 99);
    EXPECT_EQ(got[0][3], 0);
    EXPECT_EQ(Shots(), 1);
    // A client sends it to its server's address.
    NetIsClient = true;
    LocalPlayer = CLIENT;
    // Pointing the server's address at the test's peer lets PeerGot catch what the client sends.
    Netgame->serverAddress = peer->address;
    multi_SendFireState(10, 2, 70);
    got = PeerGot();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Message(98, {CLIENT, 10, 2, 70}));
}

// The second byte switches bit 0x02 of the ship's firing flags on or off, and the third becomes
// the player's primary.
TEST_F(PlayerFire, BatteryFlagSetsTheFiringFlagAndThePrimary) {
    Object &s = Objects[ships[CLIENT]];
    s.weapon_fire_flags = 0;
    Deliver(Message(49, {CLIENT, 1, 4, 0}), CLIENT);
    EXPECT_EQ(s.weapon_fire_flags & 0x02, 0x02);
    EXPECT_EQ(Players[CLIENT].primary, 4);
    ASSERT_EQ(Reliable().size(), 2u) << "to every playing client";
    EXPECT_EQ(Reliable()[0].bytes, Message(49, {CLIENT, 1, 4, 0})) << "relayed unchanged";
    Deliver(Message(49, {CLIENT, 0, 4, 0}), CLIENT);
    EXPECT_EQ(s.weapon_fire_flags & 0x02, 0);
    Reliable().clear();
    // Three messages to refuse: a battery out of range, a slot that is not the sender's, and a
    // body one byte short. The bit was cleared just before, so any of them taking effect would set
    // it again.
    for (const auto &m :
         {Message(49, {CLIENT, 1, 20, 0}), Message(49, {OTHER, 1, 4, 0}), Message(49, {CLIENT, 1, 4})}) {
        Deliver(m, CLIENT);
        EXPECT_EQ(s.weapon_fire_flags & 0x02, 0);
    }
    EXPECT_TRUE(Reliable().empty());
}

// Message 121 packs two things into one byte: bit 0x80 picks the guided weapon over the remote
// one, and the rest is the slot. Message 91 holds the slot alone and always means the remote
// weapon. A server accepts either only from the slot it names, while a client takes the server's
// word.
TEST_F(PlayerFire, GuidedAndRemoteWeaponsAreLetGoOnlyForTheSendersSlot) {
    auto Arm = [&](int slot) {
        Vector3 at = RoomCentre(1);
        at.y += 20;
        int g = object_New(OBJ_WEAPON, LASER, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        int r = object_New(OBJ_WEAPON, LASER, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        Players[slot].guided_weapon = &Objects[g];
        Players[slot].remote_weapon = &Objects[r];
    };
    struct Case {
        const char *name;
        bool client;
        uint8_t type, body;
        int sender;
        bool guidedGone, remoteGone;
        size_t relays;
    } cases[] = {
        {"release from its owner", false, 121, 0x80 | CLIENT, CLIENT, true, false, 1},
        {"detonate from its owner", false, 121, CLIENT, CLIENT, false, true, 1},
        {"release naming another slot", false, 121, 0x80 | CLIENT, OTHER, false, false, 0},
        {"the server's word on a client", true, 121, CLIENT, 0, false, true, 0},
        {"DetonateRemote from its owner", false, 91, CLIENT, CLIENT, false, true, 3},
        {"DetonateRemote for another slot", false, 91, CLIENT, OTHER, false, false, 0},
        {"DetonateRemote on a client", true, 91, CLIENT, 0, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetIsClient = c.client;
        Arm(CLIENT);
        // A third playing client makes the two relay rules tell apart: without the owner two
        // copies go out, with the owner three.
        NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        Reliable().clear();
        Deliver(Message(c.type, {c.body}), c.sender);
        EXPECT_EQ(Players[CLIENT].guided_weapon == nullptr, c.guidedGone);
        EXPECT_EQ(Players[CLIENT].remote_weapon == nullptr, c.remoteGone);
        // ReleaseControlledWeapon goes to every playing slot but the server's and the owner's; DetonateRemote
        // to every playing client, the owner included.
        EXPECT_EQ(Reliable().size(), c.relays * (c.type == 121 ? 2 : 1));
        for (const Sent &s : Reliable())
            EXPECT_EQ(s.bytes, Message(c.type, {c.body}));
        // Drops the pointer a case did not clear, so the next case and the sender checks below
        // start with no weapon held.
        Players[CLIENT].guided_weapon = Players[CLIENT].remote_weapon = nullptr;
    }
    NetIsClient = false;
    // The sender asks only while the weapon exists and the slot plays.
    Reliable().clear();
    multi_SendReleaseControlledWeapon(CLIENT, 1);
    EXPECT_TRUE(Reliable().empty());
    Arm(CLIENT);
    NetPlayers[CLIENT].joinState = JOIN_STATE_WORLD;
    multi_SendReleaseControlledWeapon(CLIENT, 1);
    EXPECT_TRUE(Reliable().empty());
    NetPlayers[CLIENT].joinState = JOIN_STATE_PLAYING;
    multi_SendReleaseControlledWeapon(CLIENT, 1);
    ASSERT_EQ(Reliable().size(), 2u);
    EXPECT_EQ(Reliable()[0].slot, OTHER);
    EXPECT_EQ(Reliable()[1].slot, 3);
    Players[CLIENT].guided_weapon = Players[CLIENT].remote_weapon = nullptr;
}

// An item's shot names an object, not a player, so the server follows the object's parents up to a
// root and compares that with the sender's ship.
TEST_F(PlayerFire, ItemFireNeedsTheSendersShipAsTheItemsRoot) {
    Vector3 at = RoomCentre(1);
    int child = object_New(OBJ_ROBOT, robotDef, 1, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(child, 0);
    Objects[child].parent_handle = Objects[ships[CLIENT]].handle;
    // Weapons are named between machines by a checksum instead of a table index, so an id that
    // matches no weapon can be refused.
    const int laserId = MultiGetMatchChecksum(5, LASER);
    // Index in two bytes, then the id in four, lowest byte first. The id is made unsigned before
    // the shifts so that a negative checksum splits into plain bytes.
    auto Item = [](int index, int id) {
        std::vector<uint8_t> b;
        PutShort(b, index);
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i)));
        return Message(52, b);
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> message;
        int shots;
    } cases[] = {
        {"the sender's own ship", Item(ships[CLIENT], laserId), 1},
        {"an object the sender's ship carries", Item(child, laserId), 1},
        {"another player's ship", Item(ships[OTHER], laserId), 0},
        {"an unknown weapon", Item(ships[CLIENT], 0x5A5A5A5A), 0},
        {"past the highest object", Item(ObjectHighest + 1, laserId), 0},
        {"an index past the table", Item(0xFFFF, laserId), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearShots();
        Reliable().clear();
        Deliver(c.message, CLIENT);
        EXPECT_EQ(Shots(), c.shots);
        EXPECT_EQ(Reliable().size(), c.shots ? 2u : 0u) << "relayed to every client on success";
    }
    // A client maps the server's index, and leaves when there is no twin.
    NetIsClient = true;
    // 0xFFFF means that a server index has no object here. With the whole map emptied, only 700
    // leads to a ship, and 701 must make the client leave.
    for (uint16_t &m : ServerObjectMap)
        m = 0xFFFF;
    ServerObjectMap[700] = static_cast<uint16_t>(ships[OTHER]);
    ClearShots();
    Deliver(Item(700, laserId), 0);
    EXPECT_EQ(Shots(), 1);
    Deliver(Item(701, laserId), 0);
    EXPECT_EQ(Leaves(), 1);
    // The map is global, so the entry for 700 is wiped again before other tests use it.
    for (uint16_t &m : ServerObjectMap)
        m = 0xFFFF;
    NetIsClient = false;
}

} // namespace
