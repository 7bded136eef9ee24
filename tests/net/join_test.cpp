// A client's join against a server in the same process, over the switch: the join request and its
// answers, the acceptance with the client's address, the ship request; and the refusals and spoofs.
#include <cstring>
#include <string>

#include "net/clientjoin.h"
#include "net/gamedll.h"
#include "net/joinmsgs.h"
#include "net/multi.h"
#include "netfixture.h"
#include "netroles.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "frontend/pilot.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "mission/mission.h"
#include "restore.h"

using namespace nettest;

namespace {

// Runs both ends of a network join in one thread under a fake clock and checks what each end holds
// afterwards. Selecting a machine makes its state the current one, so each step must select the
// right machine first. The client's calls block by sleeping; a hook on the fake clock's sleep lets
// the server work in the meantime and then selects the client again. Some tests drive the whole
// exchange this way, while others hand crafted messages straight to the handlers. Ships, starts
// and ship choices are shared globals, which the fixture saves before each test and puts back
// after it.
class Join : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        multi_ResetJoinAnswers();
        savedShips = Num_ships;
        // Three ships with different sizes and masses, so that their checksums can be told apart
        // and a ship index in a test names a known entry: 0 is Zivo-VU, 1 Darerev, 2 Custom.
        for (int i = 0; i < 3; i++) {
            saved[i] = Ships[i];
            Ships[i] = ShipInfo{};
            Ships[i].used = 1;
            std::snprintf(Ships[i].name, sizeof Ships[i].name, "%s",
                          i == 0   ? "Zivo-VU"
                          : i == 1 ? "Darerev"
                                   : "Custom");
            Ships[i].size = 4.0f + static_cast<float>(i);
            Ships[i].phys_info.mass = 1.5f * static_cast<float>(i + 1);
        }
        CurrentPilot.ChooseShip("Darerev");
        for (int p = 0; p < MAX_NET_PLAYERS; p++) {
            savedStarts[p] = Players[p].start_index;
            savedPlayerShips[p] = Players[p].ship;
            savedRooms[p] = Players[p].start_room;
            savedAllowed[p] = Players[p].allowed_ships;
            Players[p].start_index = p;
            Players[p].start_room = 0;
            // The mask has one bit for each of the three ships, 0, 1 and 2, so none of them is
            // barred to a player.
            Players[p].allowed_ships = 0x7;
        }
    }
    void TearDown() override {
        // The hook goes first, because the tests' lambdas hold references to machines that the
        // next line destroys.
        FakeClock::DuringSleep = nullptr;
        machines.clear();
        nw_SelectContext(nullptr);
        for (int i = 0; i < 3; i++)
            Ships[i] = saved[i];
        Num_ships = savedShips;
        for (int p = 0; p < MAX_NET_PLAYERS; p++) {
            Players[p].start_index = savedStarts[p];
            Players[p].ship = savedPlayerShips[p];
            Players[p].start_room = savedRooms[p];
            Players[p].allowed_ships = savedAllowed[p];
        }
        // Undoes the choice of Darerev made in SetUp, as the pilot outlives the test.
        CurrentPilot.ChooseShip("Zivo-VU");
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetTest::TearDown();
    }
    // A server playing its level in slot 0.
    Machine &Server() {
        Machine &m = Add();
        BecomePlayingServer(m, NF_DEFAULT_FLAGS | NF_ALLOW_GUIDEBOT);
        return m;
    }
    Machine &Client() {
        Machine &m = Add();
        BecomeJoiningClient(m);
        return m;
    }
    // The server's frame while a client waits: its messages, and new connections given a slot.
    static void RunServer(Machine &server, Machine &client) {
        server.Select();
        multi_ReceiveAll();
        NetworkAddress who{};
        int connection = nw_Accept(&who);
        // A new connection gets the lowest step of the join here: a free slot and the acceptance
        // message. Zero or a negative result means nobody new has connected, which is the usual
        // case on most calls.
        if (connection > 0) multi_SendJoinAccepted(multi_FindFreeSlot(), connection, &who);
        // The hook runs in the middle of a client call, which would carry on with the server's
        // state if the client were not selected again.
        client.Select();
    }
    ShipInfo saved[3];
    int savedShips = 0;
    int32_t savedStarts[MAX_NET_PLAYERS];
    int savedPlayerShips[MAX_NET_PLAYERS];
    int savedRooms[MAX_NET_PLAYERS];
    uint32_t savedAllowed[MAX_NET_PLAYERS];
};

// Loss, duplication and reordering at 10 % each make the join depend on resending and on ignoring
// repeats. The server moves on only through the sleep hook while the client's two blocking calls
// run, and through the explicit loop after them.
TEST_F(Join, AClientJoinsAndGetsItsShipOverALossyLink) {
    SwitchLinkFaults faults;
    faults.loss = 0.1f;
    faults.duplicate = 0.1f;
    faults.reorder = 0.1f;
    memswitch_SetDefaultFaults(faults);
    Machine &server = Server(), &client = Client();
    FakeClock::DuringSleep = [&] { RunServer(server, client); };
    client.Select();
    ASSERT_TRUE(multi_TryToJoin(&server.address));
    int slot = LocalPlayer;
    // The server itself holds slot 0, so the first client gets slot 1.
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(NetPlayers[slot].flags, NPF_CONNECTED);
    EXPECT_STREQ(Netgame->missionFile, "sample.mn3");
    EXPECT_STREQ(Netgame->gameName, "Test game");
    EXPECT_STREQ(Netgame->moduleName, "anarchy");
    EXPECT_EQ(Netgame->pps, 12);
    EXPECT_EQ(Netgame->flags, NF_DEFAULT_FLAGS | NF_ALLOW_GUIDEBOT);
    EXPECT_TRUE(nw_SameAddress(Netgame->serverAddress, server.address));

    ASSERT_TRUE(multi_ConnectToServer());
    EXPECT_EQ(Netgame->levelChecksum, 0x1234567); // the same ship data on both ends
    EXPECT_EQ(LocalJoinState, JOIN_STATE_CONNECTING);

    // The level runs: the client introduces itself.
    LocalJoinState = JOIN_STATE_SHIP_ACCEPTED;
    multi_SendMyPlayerInfo();
    // 200 steps of 0.05 s give 10 s of fake time for resends to get through. Nothing blocks here,
    // so the server is run by hand, and RunServer leaves the client selected for the next round of
    // network work.
    for (int i = 0; i < 200; i++) {
        FakeClock::Advance(0.05);
        nw_DoNetworkWork();
        RunServer(server, client);
    }
    FakeClock::DuringSleep = nullptr;
    server.Select();
    EXPECT_EQ(NetPlayers[slot].joinState, JOIN_STATE_INFO_SENT);
    // Twelve is the server's own pps, which the client read at the join, so the rate recorded for
    // its slot may not go above it.
    EXPECT_LE(NetPlayers[slot].packetsPerSecond, 12);
    EXPECT_GE(NetPlayers[slot].packetsPerSecond, 2);
    EXPECT_EQ(Players[slot].ship, 1); // "Darerev"
    // The client's address came back with its serial.
    EXPECT_TRUE(nw_SameAddress(NetPlayers[slot].address, client.address));
    EXPECT_TRUE(Multi->addressTaken[slot]);
}

TEST_F(Join, TheServerAnswersByTheStateOfItsSlots) {
    Machine &server = Server();
    server.Select();
    // Static, because the hook below has no captures and can reach such variables without one.
    static bool Refuse;
    static int AskedSlot;
    GameModuleEvents = [](int event, GameModuleEvent *record) {
        if (event != H3_EVT_ASK_JOIN) return;
        // For this event the weapon field carries the number of the slot the player would get.
        AskedSlot = record->weapon;
        record->handled = Refuse;
    };
    // In use slots come first, then the kept ones, then free ones. A noStartAt of -1 leaves every
    // slot with a start. The refusing rows pair the refusal with another obstacle to pin down
    // which answer wins.
    const struct {
        const char *what;
        int inUse, kept, maxPlayers, noStartAt;
        bool refuse;
        int answer;
    } cases[] = {
        {"room", 1, 0, 8, -1, false, JOIN_ACCEPTED},
        {"full", 8, 0, 8, -1, false, JOIN_FULL},
        {"kept online slots do not count", 3, 5, 8, -1, false, JOIN_ACCEPTED},
        {"the free slot has no start", 1, 0, 8, 1, false, JOIN_NO_START},
        {"every slot in use or kept, below the maximum", 20, 12, 32, -1, false, JOIN_FULL},
        {"the game type refuses", 1, 0, 8, -1, true, JOIN_REFUSED},
        {"the game type's refusal comes before full", 8, 0, 8, -1, true, JOIN_REFUSED},
        {"and before the missing start", 1, 0, 8, 1, true, JOIN_REFUSED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Refuse = c.refuse;
        AskedSlot = -1;
        for (int i = 0; i < MAX_NET_PLAYERS; i++) {
            // With 3 in use and 5 kept, slots 0 to 2 are connected and 3 to 7 kept; 3 is below the
            // maximum of 8, so the answer is yes and slot 8 is asked about. With 20 and 12 no slot
            // of the 32 is free, so the answer is full although only 20 play.
            NetPlayers[i] = multi_PlayerRecord(i < c.inUse            ? NPF_CONNECTED
                                               : i < c.inUse + c.kept ? NPF_ONLINE_LEFT
                                                                      : 0,
                                               JOIN_STATE_PLAYING);
            Players[i].start_index = i == c.noStartAt ? -1 : i;
        }
        Netgame->maxPlayers = c.maxPlayers;
        EXPECT_EQ(multi_JoinAnswer(nullptr), c.answer);
        // The game type is asked about the slot the player would get, and only when there is one.
        EXPECT_EQ(AskedSlot, c.inUse + c.kept >= MAX_NET_PLAYERS ? -1 : c.inUse + c.kept);
    }
    GameModuleEvents = nullptr;
    // The slots still hold the last case, yet a client answers that it is no server, whatever they
    // look like.
    NetIsClient = true;
    EXPECT_EQ(multi_JoinAnswer(nullptr), JOIN_NOT_SERVER);
}

// The client sends at most five requests. An acceptance after the fourth still counts, but one
// sent after the fifth comes too late and the call fails as if nobody had answered.
TEST_F(Join, AnAcceptanceAfterTheFifthRequestIsSilence) {
    Machine &client = Client();
    RawPeer fake(IpAddress(127, 0, 0, 9, 2092));
    for (int answerAfter : {4, 5}) {
        SCOPED_TRACE(answerAfter);
        int requests = 0;
        FakeClock::DuringSleep = [&] {
            // Byte 0 of a raw datagram is the packet class, so the message type is found at byte
            // 1.
            for (const auto &d : fake.TakeAll())
                if (d.size() >= 4 && d[1] == MP_JOIN_REQUEST) requests++;
            // The static outlives each pass of the loop and holds the last count answered, so the
            // acceptance goes out once per pass: at 4 in the first and at 5 in the second.
            static int answered = -1;
            if (requests == answerAfter && answered != requests) {
                answered = requests;
                fake.Send(1, {MP_JOIN_RESPONSE, 4, 0, JOIN_ACCEPTED}, client.address);
            }
        };
        client.Select();
        EXPECT_EQ(multi_SendJoinRequest(&fake.address), answerAfter < 5);
        EXPECT_EQ(requests, answerAfter);
        FakeClock::DuringSleep = nullptr;
    }
}

TEST_F(Join, JoinAcceptedIsReadOnlyWhenWhole) {
    Machine &client = Client();
    client.Select();
    // Builds an acceptance with the fields in the order the client reads them; version, mission
    // and slot are the ones the cases vary.
    auto accepted = [](uint16_t version, const char *mission, int slot) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        int at = multi_StartMessage(MP_JOIN_ACCEPTED, buffer, count);
        MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
        w.Short(version);
        w.Text(mission);
        w.Text("game");
        w.Text("module");
        w.Byte(static_cast<uint8_t>(slot));
        w.Byte(10);
        w.Int(77);
        w.Int(NF_PEER_PEER);
        multi_EndMessage(w.count, buffer, at);
        return std::vector<uint8_t>(buffer, buffer + w.count);
    };
    const std::vector<uint8_t> whole = accepted(9, "m.mn3", 3);
    // Each refused row departs from the whole message in one respect, so a wrong result points at
    // one check. The short row loses the last byte of the flags.
    const struct {
        const char *what;
        std::vector<uint8_t> message;
        bool taken;
    } cases[] = {
        {"protocol 8", accepted(8, "m.mn3", 3), false},
        {"protocol 10", accepted(10, "m.mn3", 3), false},
        {"a mission name longer than its field", accepted(9, std::string(40, 'm').c_str(), 3), false},
        {"slot 0, the server's", accepted(9, "m.mn3", 0), false},
        {"slot 32", accepted(9, "m.mn3", 32), false},
        {"cut short", whole.size() > 1 ? std::vector<uint8_t>(whole.begin(), whole.end() - 1) : whole, false},
        {"whole", whole, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Slots 0 and 3 are reset before each case, so that a slot of 3 with the connected flag
        // can come from this message alone.
        LocalPlayer = 0;
        NetPlayers[0] = multi_PlayerRecord(0, JOIN_STATE_NONE);
        NetPlayers[3] = multi_PlayerRecord(0, JOIN_STATE_NONE);
        std::vector<uint8_t> m = c.message;
        int length = static_cast<int>(m.size());
        // The length field, low byte first, is set to the real size. The shortened message thus
        // has a matching header and must be refused for its missing field.
        m[1] = static_cast<uint8_t>(length);
        m[2] = static_cast<uint8_t>(length >> 8);
        multi_DoJoinAccepted(m.data(), length, 0, nullptr);
        EXPECT_EQ(LocalPlayer == 3 && (NetPlayers[3].flags & NPF_CONNECTED), c.taken);
        if (c.taken) {
            EXPECT_EQ(Netgame->flags, NF_PEER_PEER);
        }
    }
    // "-usesmoothing" adds position smoothing to the server's flags.
    LocalPlayer = 0;
    NetPlayers[0] = multi_PlayerRecord(0, JOIN_STATE_NONE);
    std::vector<uint8_t> m = whole;
    m[1] = static_cast<uint8_t>(m.size());
    m[2] = static_cast<uint8_t>(m.size() >> 8);
    // The option is read when the acceptance is handled, so it has to be set before the call and
    // is dropped again right after it.
    args_Gather("-usesmoothing");
    multi_DoJoinAccepted(m.data(), static_cast<int>(m.size()), 0, nullptr);
    args_Reset();
    EXPECT_EQ(Netgame->flags, NF_PEER_PEER | NF_USE_SMOOTHING);
}

// The new address counts when it comes from the same IP address as the connection and carries the
// serial handed out at the acceptance. The port may differ, as 6002 does from 6000, but after one
// success the slot keeps its address.
TEST_F(Join, TheClientAddressIsTakenOnceFromTheSlotsOwnMachine) {
    Machine &server = Server();
    RawPeer peer(IpAddress(127, 0, 0, 5, 6000));
    int connection = ConnectRaw(server, peer);
    ASSERT_GT(connection, 0);
    multi_SendJoinAccepted(1, connection, &peer.address);
    uint32_t serial = NetPlayers[1].joinSerial;
    auto send = [&](uint32_t value, const NetworkAddress &from) {
        // Seven bytes: the type, the length of 7 in two bytes and the four bytes of the serial.
        std::vector<uint8_t> m = {MP_CLIENT_ADDRESS, 7, 0, 0, 0, 0, 0};
        std::memcpy(&m[3], &value, 4);
        multi_ProcessDatagram(m.data(), 7, &from);
    };
    NetworkAddress elsewhere = IpAddress(127, 0, 0, 6, 6001),
                   samePlaceOtherPort = IpAddress(127, 0, 0, 5, 6002), later = IpAddress(127, 0, 0, 5, 6003);
    send(serial, elsewhere);
    EXPECT_TRUE(nw_SameAddress(NetPlayers[1].address, peer.address)) << "another machine's claim";
    send(serial + 1, samePlaceOtherPort);
    EXPECT_TRUE(nw_SameAddress(NetPlayers[1].address, peer.address)) << "a wrong serial";
    send(serial, samePlaceOtherPort);
    EXPECT_TRUE(nw_SameAddress(NetPlayers[1].address, samePlaceOtherPort));
    send(serial, later);
    EXPECT_TRUE(nw_SameAddress(NetPlayers[1].address, samePlaceOtherPort)) << "a second time";

    // Two servers started in the same second hand out different serials.
    Machine &other = Server();
    other.Select();
    multi_SendJoinAccepted(1, connection, &peer.address);
    EXPECT_NE(NetPlayers[1].joinSerial, serial);
}

TEST_F(Join, AShipTheServerLacksIsShipZeroAndTheChecksumsDiffer) {
    Machine &server = Server();
    server.Select();
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_CONNECTING);
    uint8_t buffer[64];
    int count = 0;
    int at = multi_StartMessage(MP_SHIP_REQUEST, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    // The request names its slot in its first field, and the handler is also told which slot sent
    // it; the two must agree.
    w.Byte(2);
    w.Text("Unknown ship");
    multi_EndMessage(w.count, buffer, at);
    // Starts at ship 2, so that the fallback to ship 0 shows as a change.
    Players[2].ship = 2;
    multi_DoShipRequest(buffer, w.count, 2, nullptr);
    EXPECT_EQ(Players[2].ship, 0);
    EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_SHIP_ACCEPTED);
    // The server answers for ship 0 while the client holds another ship, and unequal sums are what
    // lets the client see it.
    EXPECT_NE(multi_ShipChecksum(0), multi_ShipChecksum(1));
    // Another slot's request, or the request of a slot that is not its sender, changes nothing.
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_CONNECTING);
    // The buffer still names slot 2 while the sender is now slot 3, so the mismatch leaves slot 3
    // connecting.
    multi_DoShipRequest(buffer, w.count, 3, nullptr);
    EXPECT_EQ(NetPlayers[3].joinState, JOIN_STATE_CONNECTING);
}

// The server answers the ship request with a ship it has paged in for the level, the client reads the
// answer before its level is loaded: what paging changes must not enter the sum.
TEST_F(Join, TheShipChecksumIsTheSameBeforeAndAfterTheShipIsPagedIn) {
    int32_t fromTable = multi_ShipChecksum(1);
    // SetUp gave this ship a size of 5, so the sum would move here if the size were part of it.
    Ships[1].size = 4.667081f; // its model's radius
    EXPECT_EQ(multi_ShipChecksum(1), fromTable);
    Ships[1].phys_info.max_thrust += 1.0f;
    EXPECT_NE(multi_ShipChecksum(1), fromTable) << "flight values do count";
}

// Feeds 3000 random datagrams to either end in varied join states. No particular answer is
// expected, only that slot flags and the local slot number stay within their legal values.
TEST_F(Join, MadeUpJoinMessagesAreReadOrRefusedWhole) {
    Machine &server = Server(), &client = Client();
    uint32_t seed = 4242;
    // The fixed seed makes a failing round repeatable. The low eight bits are dropped because in a
    // generator of this kind they repeat after short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const uint8_t types[] = {1, 6, 7, 8, 9, 12, 13, 18, 21, 39, 40, 63, 84, 85, 114, 115, 119};
    for (int round = 0; round < 3000; round++) {
        Machine &m = next() % 2 ? server : client;
        m.Select();
        // Gives -1 to 14. On a client -1 stands for not connected at all, with state 0 and no
        // flags; on a server slot 4 stays connected and gets state 0.
        int state = static_cast<int>(next() % 16) - 1;
        if (NetIsClient) {
            LocalJoinState = state < 0 ? 0 : state;
            NetPlayers[LocalPlayer].flags = state < 0 ? 0 : NPF_CONNECTED;
        } else {
            NetPlayers[4] = multi_PlayerRecord(NPF_CONNECTED, state < 0 ? 0 : state);
        }
        std::vector<uint8_t> d(1 + next() % 80);
        d[0] = types[next() % sizeof types];
        for (size_t i = 1; i < d.size(); i++)
            d[i] = static_cast<uint8_t>(next());
        // Random length bytes would rarely match, so about half of the messages get the true
        // length and reach the reading of their fields. Sizes run from 1 to 80, so the high byte
        // is zero.
        if (next() % 2 && d.size() >= 3) {
            d[1] = static_cast<uint8_t>(d.size());
            d[2] = 0;
        }
        NetworkAddress from =
            next() % 2 ? server.address : IpAddress(127, 0, 0, 4, static_cast<uint16_t>(next()));
        multi_ProcessDatagram(d.data(), static_cast<int>(d.size()), &from);
        // Any flag besides these two would mean that a message's random bytes had leaked into a
        // slot's flags.
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            ASSERT_EQ(NetPlayers[i].flags & ~(NPF_CONNECTED | NPF_SERVER), 0u) << round;
        if (NetIsClient) {
            ASSERT_TRUE(LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS);
        }
    }
}

// Each loading message restarts a wait of 60 s, but the whole wait ends at 300 s. A server that
// speaks for 100 s is therefore given up at about 160 s, and one that never stops at 300 s.
TEST_F(Join, AServerStillLoadingKeepsTheShipWaitUpToItsLimit) {
    const struct {
        const char *what;
        double loadingFor; // seconds the server keeps saying it loads
        double gaveUpAfter;
    } cases[] = {
        {"a silent server", 0, 60},
        {"loading for 100 s", 100, 160},
        {"loading without end", 1e9, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        machines.clear();
        Machine &server = Server(), &client = Client();
        FakeClock::DuringSleep = [&] { RunServer(server, client); };
        client.Select();
        ASSERT_TRUE(multi_TryToJoin(&server.address));
        int slot = LocalPlayer;
        // From now on the server only says that it loads, every 5 s, and answers nothing.
        const int64_t start = FakeClock::Now;
        int64_t lastSaid = start;
        // Replaces the hook that ran the server, so from here on the ship request goes unanswered.
        FakeClock::DuringSleep = [&] {
            // The clock counts microseconds: 5000000 is the 5 s between messages, and loadingFor
            // is scaled to match.
            if (FakeClock::Now - lastSaid < 5000000 || FakeClock::Now - start > c.loadingFor * 1e6) return;
            lastSaid = FakeClock::Now;
            server.Select();
            const uint8_t loading[] = {MP_SERVER_LOADING, 3, 0};
            // The client's slot number also indexes the server's own table, where the join stored
            // the client's address.
            nw_Send(&NetPlayers[slot].address, loading, 3);
            client.Select();
        };
        EXPECT_FALSE(multi_ConnectToServer());
        double waited = static_cast<double>(FakeClock::Now - start) / 1e6;
        // The margin of 6 s covers the 5 s spacing, since the last message can fall that much
        // before the loading ends.
        EXPECT_NEAR(waited, c.gaveUpAfter + 2, 6) << "the wait, then the 2 s after the text";
        FakeClock::DuringSleep = nullptr;
    }
}

// The server's loading screen says so to the waiting client as it goes, which keeps the ship waiting
// until the level is read.
TEST_F(Join, TheServersLoadingScreenKeepsTheShipWaiting) {
    Machine &server = Server(), &client = Client();
    FakeClock::DuringSleep = [&] { RunServer(server, client); };
    client.Select();
    ASSERT_TRUE(multi_TryToJoin(&server.address));
    // The server reads its level for 100 s, its loading screen updated as it goes, and answers nothing.
    Restore keepFlags(GameModeFlags);
    // The loading screen is drawn as in a network game, which is the mode in which it has clients
    // to tell.
    GameModeFlags = GM_NETWORK;
    const int64_t start = FakeClock::Now;
    FakeClock::DuringSleep = [&] {
        // After 100 s in microseconds the server falls silent, and the client's 60 s wait runs out
        // from its last word.
        if (FakeClock::Now - start > 100000000) return;
        server.Select();
        mission_LoadingScreen(2, 0.5f, nullptr);
        client.Select();
    };
    EXPECT_FALSE(multi_ConnectToServer());
    double waited = static_cast<double>(FakeClock::Now - start) / 1e6;
    EXPECT_NEAR(waited, 160 + 2, 6) << "the 100 s of loading, the 60 s wait, then the 2 s after the text";
    FakeClock::DuringSleep = nullptr;
}

// In DirectPlay mode the server address is replaced by one of the DirectPlay kind, so the host's
// socket address passed in is not used and its peer must receive nothing.
TEST_F(Join, ADirectPlayJoinAsksNoServerAndEndsWithTheSession) {
    Machine &client = Client();
    RawPeer host(IpAddress(127, 0, 0, 9, 2092));
    client.Select();
    nw_SetDirectPlayMode(true);
    // The session the game list chose refuses the join: nothing was asked over the sockets.
    EXPECT_FALSE(multi_TryToJoin(&host.address));
    EXPECT_EQ(Netgame->serverAddress.kind, static_cast<uint32_t>(H3_NET_KIND_DIRECTPLAY));
    EXPECT_EQ(Netgame->serverAddress.address[0], 1);
    EXPECT_TRUE(host.TakeAll().empty());
    EXPECT_FALSE(NetPlayers[LocalPlayer].flags & NPF_CONNECTED);
    // The mode is global and TearDown does not reset it, so it is switched off here for the tests
    // that follow.
    nw_SetDirectPlayMode(false);
}

TEST_F(Join, TheLobbyHearsTheCallsignsOfThePlayers) {
    Machine &server = Server(), &client = Client();
    Restore keepCallsign0(Players[0].callsign);
    Restore keepCallsign1(Players[1].callsign);
    Restore keepCallsign2(Players[2].callsign);
    std::strcpy(Players[0].callsign, "Host");
    // An empty callsign, though connected, must be left out of the answer, as an empty string
    // would end the list early.
    std::strcpy(Players[1].callsign, "");
    std::strcpy(Players[2].callsign, "Guest");
    server.Select();
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    char lobby[MULTI_LOBBY_INFO];
    bool ready = false;
    multi_SetLobbyBuffer(lobby, &ready);
    const struct {
        const char *what;
        bool dedicated;
        int asks;
        std::vector<std::string> names; // empty: no answer
    } cases[] = {
        {"a playing server", false, 1, {"Host", "Guest"}},
        {"a dedicated server", true, 1, {"Guest"}},
        {"the sixth ask in a second", false, 6, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Two seconds pass between cases, so the asks of one case do not count towards the limit
        // of five a second in the next.
        FakeClock::Advance(2.0);
        DedicatedServer = c.dedicated;
        for (int i = 0; i < c.asks; i++) {
            client.Select();
            multi_SendLobbyInfoRequest(&server.address);
            server.Select();
            multi_ReceiveAll();
        }
        client.Select();
        // The filler is not zero, so a list without its closing empty string would show up as
        // extra text in the names.
        std::memset(lobby, 0x55, sizeof lobby);
        ready = false;
        if (c.asks > 1) {
            multi_ReceiveAll(); // the first five answers
            // Cleared again after the first five answers, so that an answer to the sixth ask alone
            // could set it.
            ready = false;
        }
        multi_ReceiveAll();
        EXPECT_EQ(ready, !c.names.empty());
        if (!ready) continue;
        std::vector<std::string> got;
        // The names lie one after another, each with its terminator, and an empty string closes
        // the list.
        for (const char *at = lobby; *at && at < lobby + sizeof lobby; at += std::strlen(at) + 1)
            got.emplace_back(at);
        EXPECT_EQ(got, c.names);
    }
    DedicatedServer = false;
    // The buffer and the flag are locals of this test, so the receiver must let go of them before
    // they go out of scope.
    multi_SetLobbyBuffer(nullptr, nullptr);
}

} // namespace
