// Damaged replication messages, seeded: every position, visibility and inventory message, cut short, with
// bytes overwritten, object numbers, rooms and ids blown up and floats made NaN, handed to its receiver in
// the role that takes it. Nothing may crash, no object may be made or removed, and nothing may leave an
// object where no room is or at a position that is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/clock.h"
#include "mutation.h"
#include "net/inventoryuse.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "net/positions.h"
#include "objects/player.h"
#include "robots/inventory.h"
#include "robots/weaponworld.h"

namespace {

// One intact message with all the loop needs to deliver it: the receiver, the role, the sender and
// the map entry. The loop treats every row alike, so a new message needs only a new row.
struct Sample {
    const char *name;
    MultiReceiver receiver;
    // True runs the receiver as a client whose LocalPlayer is 1; false runs it as the server,
    // player 0.
    bool client; // the role that takes it
    int sender;
    // The loop enters this index under its own number in ServerObjectMap, so the server's and the
    // client's object numbers agree and the intact message would resolve.
    int mapped; // the one object the client's map knows, -1 none
    MutationSample bytes;
};

class DamagedMessages : public WeaponWorld {
  protected:
    MultiRecorder recorder;
    // The recorder goes in after the context is cleared, and both object maps start with 0xFFFF in
    // every entry, so nothing resolves until the loop maps an object.
    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        Multi->recorder = &recorder;
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        multi_BuildMatchIds();
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[1].packetsPerSecond = 10;
    }
    // guided_weapon points into Objects, so it is dropped before the base class takes the world
    // down. The role globals go back to server and player 0 for the tests that follow.
    void TearDown() override {
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        Players[0].guided_weapon = nullptr;
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetIsClient = false;
        LocalPlayer = 0;
        WeaponWorld::TearDown();
    }
    // The bytes are copied because every message is built in the same buffer m. The fields are
    // byte offsets into the message, header included.
    static MutationSample Of(const uint8_t *bytes, int length, std::vector<size_t> fields) {
        return {std::vector<uint8_t>(bytes, bytes + length), fields};
    }
    // Counts occupied slots up to ObjectHighest. Compared before and after each message, it shows
    // whether a receiver changed the number of objects.
    static int Used() {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type != OBJ_NONE;
        return n;
    }
    static bool Sound() {
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            if (o.type == OBJ_NONE) continue;
            if (!std::isfinite(o.pos.x) || !std::isfinite(o.pos.y) || !std::isfinite(o.pos.z)) return false;
            if (!std::isfinite(o.phys.velocity.x) || !std::isfinite(o.phys.velocity.y)) return false;
            // A room number with its top bit set names a cell and is no index into Rooms. As an
            // int it is negative, so without this test the range check below would reject it.
            bool cell = (static_cast<uint32_t>(o.room) & 0x80000000u) != 0;
            // The range is tested first, so Rooms is indexed only with a number from 0 to
            // highest_room.
            if (!cell && (o.room < 0 || o.room > highest_room || !Rooms[o.room].used)) return false;
        }
        return true;
    }
};

// First builds each message intact from a live world, then delivers 150 differently damaged copies
// of each. The world is not rebuilt in between, so an object spoiled by one message would still
// show after the next.
TEST_F(DamagedMessages, AreRefusedOrReadAndNeverBreakTheWorld) {
    Vector3 at = RoomCentre(2);
    int robot = object_New(OBJ_ROBOT, robotDef, 2, &at, nullptr, OBJECT_HANDLE_NONE);
    int shot = object_New(OBJ_WEAPON, HOMING, 2, &at, nullptr, OBJECT_HANDLE_NONE);
    int orb = Place(OBJ_POWERUP, 2);
    ASSERT_GE(robot, 0);
    ASSERT_GE(shot, 0);
    ASSERT_GE(orb, 0);
    Objects[robot].flags |= OF_SERVER_OBJECT;
    Objects[orb].flags |= OF_SERVER_OBJECT;
    // Set before the messages are built, because the GuidedWeaponPosition sample is made for
    // player 0.
    Players[0].guided_weapon = &Objects[shot];
    Players[1].object_index = static_cast<int16_t>(robot); // any object will do for the views

    std::vector<Sample> samples;
    uint8_t m[MULTI_SEND_BUFFER];
    int n = multi_SendPlayerPosition(0, m);
    samples.push_back(
        {"PlayerPosition", multi_DoPlayerPosition, true, 0, -1, Of(m, n, {3, 4, 8, 16, 22, 24, 30, 32})});
    // The same bytes again, handed to the other role, so the receiver's server side sees damage
    // too.
    samples.push_back(
        {"PlayerPosition to the server", multi_DoPlayerPosition, false, 0, -1, Of(m, n, {3, 4, 22})});
    n = multi_BuildObjectPosition(robot, m);
    samples.push_back({"ObjectPosition", multi_DoObjectPosition, true, 0, robot, Of(m, n, {3, 9, 19, 21})});
    n = 0;
    multi_BuildGuidedWeaponPosition(0, m, n);
    samples.push_back(
        {"GuidedWeaponPosition", multi_DoGuidedWeaponPosition, true, 0, -1, Of(m, n, {3, 9, 19, 21})});
    // Builds a whole message in m. The start call writes the header and returns where the length
    // belongs, fill appends the fields, and the end call needs the final count to complete that
    // length.
    auto body = [&](uint8_t type, auto fill) {
        int count = 0;
        int lengthAt = multi_StartMessage(type, m, count);
        MultiWriter w = multi_Writer(m, MULTI_SEND_BUFFER, count);
        fill(w);
        multi_EndMessage(w.count, m, lengthAt);
        return w.count;
    };
    auto floats = [](MultiWriter &w, Vector3 v) {
        w.Float(v.x);
        w.Float(v.y);
        w.Float(v.z);
    };
    n = body(42, [&](MultiWriter &w) {
        w.Short(static_cast<uint16_t>(orb));
        floats(w, RoomCentre(1));
        w.Short(1);
        w.Byte(0);
    });
    // The offsets follow from the writes above: after a 3-byte header the object number is at 3,
    // the floats at 5, 9 and 13, the room at 17 and the last byte at 19.
    samples.push_back({"PowerupPositions", multi_DoPowerupPosition, true, 0, orb, Of(m, n, {3, 9, 17, 19})});
    n = body(106, [&](MultiWriter &w) {
        w.Byte(0);
        w.Float(GameClock);
        floats(w, Objects[player].pos);
        floats(w, Vector3{1, 0, 0});
        floats(w, Vector3{0, 1, 0});
        w.Short(1);
        w.Short(2);
        w.Short(3);
    });
    samples.push_back({"PositionReport", multi_DoPositionReport, false, 0, -1, Of(m, n, {3, 4, 8, 20, 32})});
    n = body(107, [&](MultiWriter &w) {
        w.Float(GameClock);
        floats(w, RoomCentre(3));
        floats(w, Vector3{0, 0, 5});
        w.Int(3);
    });
    samples.push_back(
        {"PositionCorrection", multi_DoPositionCorrection, true, 0, -1, Of(m, n, {3, 7, 19, 31})});
    n = body(92, [&](MultiWriter &w) {
        w.Byte(1);
        for (int i = 0; i < 10; i++)
            w.Byte(3);
        w.Short(static_cast<uint16_t>(robot));
        w.Short(static_cast<uint16_t>(shot));
        w.Short(0xFFFF);
    });
    samples.push_back({"AmmoReport", multi_DoAmmoReport, false, 1, -1, Of(m, n, {3, 14, 16, 18})});
    n = body(66, [&](MultiWriter &w) { w.Int(0xFFFFFFFFu); });
    samples.push_back({"VisiblePlayers", multi_DoVisiblePlayers, true, 0, -1, Of(m, n, {3})});
    n = body(108, [&](MultiWriter &w) {
        // This number matches the count of object numbers after it, so damage at offset 3 makes
        // the two disagree.
        w.Short(3);
        w.Short(static_cast<uint16_t>(robot));
        w.Short(static_cast<uint16_t>(orb));
        w.Short(7);
    });
    samples.push_back({"HiddenObjects", multi_DoHiddenObjects, true, 0, robot, Of(m, n, {3, 5, 7})});
    n = body(59, [&](MultiWriter &w) {
        w.Short(OBJ_POWERUP);
        w.Int(static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_POWERUP, robotDef)));
    });
    samples.push_back({"InventoryUseRequest", multi_DoInventoryUseRequest, false, 1, -1, Of(m, n, {3, 5})});
    n = body(60, [&](MultiWriter &w) {
        w.Short(static_cast<uint16_t>(orb));
        w.Int(0xFFFFFFFFu);
        w.Byte(1);
    });
    samples.push_back({"InventoryUsed", multi_DoInventoryUsed, true, 0, orb, Of(m, n, {3, 5, 9})});

    // Taken after the three objects are made, so a later difference comes from a receiver.
    const int before = Used();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t seed = 1; seed <= 150; seed++) {
        // One generator serves all samples of a seed in turn, so a sample's damage depends on the
        // samples before it. To repeat a failure, run the seed's samples in the same order.
        std::mt19937 rng(seed);
        for (const Sample &s : samples) {
            SCOPED_TRACE(testing::Message() << s.name << " seed " << seed);
            std::vector<uint8_t> bytes = mutation_Damage(s.bytes, rng);
            // A float made NaN where one lies, now and then.
            if (seed % 7 == 0 && bytes.size() >= 8) {
                // The subtraction keeps all four bytes inside the message. With 8 bytes and a
                // 3-byte header the remainder is taken by 2, so the float starts at 3 or 4 and
                // ends at byte 7 at the latest.
                size_t at = MULTI_HEADER_SIZE + rng() % (bytes.size() - MULTI_HEADER_SIZE - 3);
                std::memcpy(&bytes[at], &nan, 4);
            }
            for (uint16_t &e : ServerObjectMap)
                e = 0xFFFF;
            // The map was just emptied, so an entry left by the previous message cannot help this
            // one resolve.
            if (s.mapped >= 0) ServerObjectMap[s.mapped] = static_cast<uint16_t>(s.mapped);
            NetIsClient = s.client;
            LocalPlayer = s.client ? 1 : 0;
            // Odd seeds set both flags and even seeds none, so each receiver runs with and without
            // them.
            Netgame->flags = seed % 2 ? NF_SENDROTVEL | NF_USE_SMOOTHING : 0;
            // A time left by one message must not affect how the next is taken.
            Multi->lastPositionTime[0] = Multi->lastPositionTime[1] = 0;
            // The length passed is that of the damaged bytes, which may differ from the length
            // written in the header.
            s.receiver(bytes.data(), static_cast<int>(bytes.size()), s.sender, nullptr);
            NetIsClient = false;
            LocalPlayer = 0;
            // An assertion, not an expectation: once the world is broken, results from later
            // messages would mean nothing.
            ASSERT_EQ(Used(), before);
            ASSERT_TRUE(Sound());
        }
    }
}

} // namespace
