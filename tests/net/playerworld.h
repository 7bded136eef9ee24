// The weapon world with three player ships on a server's records: the server in slot 0, a client in slot 1
// reached through a bare peer on the switch and another in slot 2, both playing; reliable sends kept, the
// stages that matter counted, and messages built by hand from their bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/trace.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "netfixture.h"
#include "netroles.h"
#include "objects/player.h"
#include "robots/battery.h"
#include "robots/weaponworld.h"

namespace playertest {

using nettest::Machine;
using nettest::RawPeer;

// The length in bytes 1 and 2 has its low byte first and counts the header too: a 6-byte body
// gives 9, written 09 00.
inline std::vector<uint8_t> Message(uint8_t type, std::vector<uint8_t> body) {
    std::vector<uint8_t> m(body.size() + MULTI_HEADER_SIZE);
    m[0] = type;
    for (size_t i = 0; i < body.size(); i++)
        m[i + MULTI_HEADER_SIZE] = body[i];
    m[1] = static_cast<uint8_t>(m.size());
    m[2] = static_cast<uint8_t>(m.size() >> 8);
    return m;
}
inline void PutFloat(std::vector<uint8_t> &m, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    m.insert(m.end(), b, b + 4);
}
// Low byte first; -1 becomes FF FF.
inline void PutShort(std::vector<uint8_t> &m, int v) {
    m.push_back(static_cast<uint8_t>(v));
    m.push_back(static_cast<uint8_t>(v >> 8));
}

struct Sent {
    int slot;
    std::vector<uint8_t> bytes;
};
// One list for the whole test program, since a static in an inline function is shared between
// source files; it outlives each test and has to be cleared.
inline std::vector<Sent> &Reliable() {
    static std::vector<Sent> sent;
    return sent;
}
// Returns the counter itself, so callers can zero it as well as add to it. Names have to match
// exactly: a misspelt stage lands in the shared last counter without any error.
inline int &Counted(const char *stage) {
    static int starts = 0, leaves = 0, kills = 0, other = 0;
    if (std::strcmp(stage, "SoundManager::Start3dOnObject") == 0) return starts;
    if (std::strcmp(stage, "multi_LeaveGame") == 0) return leaves;
    if (std::strcmp(stage, "multidll_ScoreKill") == 0) return kills;
    return other;
}

// Builds a server in slot 0 with two playing clients, then hooks the reliable sends, the trace and
// the leave. The hooks go in last, so that setup is not recorded, and come out first, so that
// teardown is not either.
class PlayerWorld : public WeaponWorld {
  protected:
    static constexpr int CLIENT = 1, OTHER = 2;
    int ships[3] = {-1, -1, -1};
    std::unique_ptr<Machine> machine;
    std::unique_ptr<RawPeer> peer;

    void SetUp() override {
        WeaponWorld::SetUp();
        nettest::NetStart();
        machine = std::make_unique<Machine>(nettest::StartMachine());
        nettest::BecomePlayingServer(*machine, 0);
        machine->Select();
        peer = std::make_unique<RawPeer>(nettest::IpAddress(127, 0, 0, 1, 4001));
        GameModeFlags = GM_NETWORK;
        ships[0] = player;
        for (int slot : {CLIENT, OTHER}) {
            Vector3 at = RoomCentre(1);
            // Slots 1 and 2 stand 10 and 20 units off the room's centre, so the ships do not start
            // in one spot.
            at.x += 10.0f * slot;
            ships[slot] = object_New(OBJ_PLAYER, slot, 1, &at, nullptr, OBJECT_HANDLE_NONE);
            ASSERT_GE(ships[slot], 0);
            Players[slot].object_index = static_cast<int16_t>(ships[slot]);
            NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        }
        // Has to follow the loop, which replaces the whole record. Only slot 1's address belongs
        // to the peer that PeerGot reads.
        NetPlayers[CLIENT].address = peer->address;
        NetPlayers[OTHER].address = nettest::IpAddress(127, 0, 0, 1, 4002);
        for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
            Ships[ship].firing_sound[b] = fireSound;
        multi_BuildMatchIds();
        Reliable().clear();
        // The lambda captures nothing, so it reaches the list through Reliable(); the bytes are
        // copied out of the sender's buffer.
        MultiReliableSink = [](int slot, const uint8_t *m, int n) {
            Reliable().push_back({slot, {m, m + n}});
        };
        Counted("SoundManager::Start3dOnObject") = Counted("multi_LeaveGame") =
            Counted("multidll_ScoreKill") = 0;
        trace_Sink = [](const char *stage) { Counted(stage)++; };
        // A leave is counted, not carried out: the cases after it play on in the same game.
        MultiLeaveStandIn = [] {};
    }
    void TearDown() override {
        trace_Sink = nullptr;
        MultiLeaveStandIn = nullptr;
        MultiReliableSink = nullptr;
        Reliable().clear();
        multi_ClearContext(Multi);
        // Cases switch these globals, and a failed ASSERT returns before they are switched back.
        NetIsClient = false;
        LocalPlayer = 0;
        // The reverse of SetUp: peer and machine are released before the network they were made on
        // stops.
        peer.reset();
        machine.reset();
        nettest::NetStop();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        WeaponWorld::TearDown();
    }
    static int Shots() {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == OBJ_WEAPON;
        return n;
    }
    static void ClearShots() {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_WEAPON) object_Remove(i);
    }
    // The reliable messages of a type kept since the last clear, in order.
    static std::vector<Sent> ReliableOf(uint8_t type) {
        std::vector<Sent> of;
        for (const Sent &m : Reliable())
            if (!m.bytes.empty() && m.bytes[0] == type) of.push_back(m);
        return of;
    }
    static int Sounds() { return Counted("SoundManager::Start3dOnObject"); }
    static int Leaves() { return Counted("multi_LeaveGame"); }
    static int Kills() { return Counted("multidll_ScoreKill"); }
    // Skips the network and hands the bytes over as if the given slot had sent them.
    static void Deliver(const std::vector<uint8_t> &m, int sender) {
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), sender);
    }
    // The datagrams the client's peer received, each message's type first.
    std::vector<std::vector<uint8_t>> PeerGot() {
        std::vector<std::vector<uint8_t>> got;
        // Takes what is waiting, so a second call returns only newer datagrams; the leading byte
        // is dropped to put the type first.
        for (auto &d : peer->TakeAll())
            if (!d.empty()) got.emplace_back(d.begin() + 1, d.end());
        return got;
    }
};

} // namespace playertest
