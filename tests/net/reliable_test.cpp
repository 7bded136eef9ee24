// The reliable layer on the switch: connecting, coalescing, the sequence window, the ping, keep-alives and
// time-outs, strangers, a lossy link across the sequence wrap, and wire data made up by a stranger.
#include <limits>
#include <string>

#include "netfixture.h"

using namespace nettest;

namespace {

// Drives the reliable connection layer inside one process, over an in-memory switch and a clock
// that the tests move by hand. The nw_ calls act on whichever machine was selected last, so a test
// plays both ends by switching between them, and a wrong selection would read the other side's
// tables. Some tests join two full machines through Connect; others use a RawPeer, which sends
// hand-made packets and decodes what comes back. Work that depends on time, such as resends,
// keep-alives and time-outs, happens when the clock is advanced and the layer's work function is
// then called.
class Reliable : public NetTest {
  protected:
    // Connects a client machine to a server machine; the server's frame runs while the client waits.
    void Connect(Machine &server, Machine &client, int *serverSide, int *clientSide) {
        // nw_ConnectReliable does not return until it has an answer or gives up, so the server has
        // to run inside its sleeps. The client is selected again at the end because the
        // interrupted call goes on with the client's state.
        FakeClock::DuringSleep = [&server, &client] {
            server.Select();
            nw_ReceivePackets();
            client.Select();
        };
        client.Select();
        nw_ConnectReliable(clientSide, &server.address);
        // The callback holds references to this call's machines, so it is removed before a later
        // sleep can run it.
        FakeClock::DuringSleep = nullptr;
        server.Select();
        NetworkAddress who{};
        *serverSide = nw_Accept(&who);
        // Lets the client take in whatever the accept sent, and leaves the client selected. A test
        // that wants the server next has to select it.
        client.Select();
        nw_ReceivePackets();
    }
    // Counts packets, not messages: several messages that share a packet count once.
    static int DataPackets(const std::vector<Seen> &seen) {
        int n = 0;
        for (const Seen &s : seen)
            n += s.kind == RELIABLE_DATA;
        return n;
    }
    // Counts the acknowledgements that name this sequence number, so an answer to a packet sent
    // twice shows as 2.
    static int Acks(const std::vector<Seen> &seen, uint32_t number) {
        int n = 0;
        for (const Seen &s : seen)
            n += s.kind == RELIABLE_ACK && s.acknowledged == number;
        return n;
    }
    // Packets received but not yet read. Reading one empties its slot, so the count falls again.
    static int StoredPackets(int connection) {
        const ReliableConnection *c = nw_ReliableConnection(connection);
        int n = 0;
        for (uint8_t *buffer : c->receiveBuffers)
            n += buffer != nullptr;
        return n;
    }
};

TEST_F(Reliable, ClientConnectsServerAcceptsMessagesFlowBothWaysAndCloseFreesTheSlots) {
    Machine &server = Add(), &client = Add();
    int s = -1, c = -1;
    Connect(server, client, &s, &c);
    ASSERT_GT(c, 0);
    ASSERT_GT(s, 0);
    EXPECT_EQ(nw_OwnConnection(), c);
    EXPECT_EQ(nw_ConnectAttempt(), CONNECT_DONE);
    EXPECT_EQ(nw_ReliableConnection(c)->state, RELIABLE_CONNECTED);
    server.Select();
    EXPECT_EQ(nw_ReliableConnection(s)->state, RELIABLE_CONNECTED);
    EXPECT_TRUE(nw_ConnectionAlive(s));

    const uint8_t hello[] = {1, 2, 3}, reply[] = {9, 9};
    EXPECT_EQ(nw_SendReliable(s, reply, 2, true), 2);
    nw_DoNetworkWork(); // urgent: out with the next pass
    client.Select();
    EXPECT_EQ(nw_SendReliable(c, hello, 3, false), 3);
    uint8_t buffer[NW_RELIABLE_DATA];
    // The hello was not urgent, so it waits for others to share its packet. 0.2 s is long enough
    // for the next pass to send it.
    FakeClock::Advance(0.2);
    nw_DoNetworkWork();
    EXPECT_EQ(nw_ReceiveReliable(c, buffer), 2);
    EXPECT_EQ(buffer[0], 9);
    server.Select();
    EXPECT_EQ(nw_ReceiveReliable(s, buffer), 3);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(nw_ReceiveReliable(s, buffer), 0);

    client.Select();
    nw_CloseReliable(c);
    EXPECT_EQ(nw_OwnConnection(), -1);
    // Closing frees the slot at once, without waiting for the other side.
    EXPECT_EQ(nw_ReliableConnection(c)->state, RELIABLE_FREE);
    EXPECT_FALSE(nw_ConnectionAlive(c));
}

TEST_F(Reliable, MessagesShareAPacketWhileTheyFitInSixHundredBytes) {
    // The limit is on the sum: 300 + 300 fills a packet exactly, while 301 more would make 601 and
    // starts a second. A message is not split to fill the space left.
    const struct {
        int first, second, packets;
    } cases[] = {{300, 300, 1}, {300, 301, 2}, {1, 599, 1}, {600, 1, 2}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + "+" + std::to_string(k.second));
        Machine server = StartMachine();
        RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
        int s = ConnectRaw(server, peer);
        ASSERT_GT(s, 0);
        std::vector<uint8_t> a(static_cast<size_t>(k.first), 0xA), b(static_cast<size_t>(k.second), 0xB);
        EXPECT_EQ(nw_SendReliable(s, a.data(), k.first, false), k.first);
        EXPECT_EQ(nw_SendReliable(s, b.data(), k.second, false), k.second);
        // Neither message is urgent, so both are held until this time has passed. That wait is
        // what gives the second one its chance to join the first.
        FakeClock::Advance(0.2);
        nw_ReliableWork();
        std::vector<Seen> seen = Decode(peer.TakeAll());
        EXPECT_EQ(DataPackets(seen), k.packets);
        // However the messages were packed, their bytes must add up, so none is lost or sent
        // twice.
        size_t total = 0;
        for (const Seen &p : seen)
            if (p.kind == RELIABLE_DATA) total += p.data.size();
        EXPECT_EQ(total, static_cast<size_t>(k.first + k.second));
        // The server is local to the loop body, so nothing stays selected when it goes out of
        // scope.
        nw_SelectContext(nullptr);
    }
}

TEST_F(Reliable, TheSequenceWindowDecidesWhatIsStoredAndWhatIsAcknowledged) {
    const struct {
        // Distance from next decides, modulo 65536. 0 to 148 ahead is stored and acknowledged, so
        // 248 passes for 100 and 249 does not. 1 to 148 behind is acknowledged without being
        // stored, since the sender may have missed the first answer. 149 behind is ignored. Across
        // the wrap, 112 is 148 ahead of 65500.
        uint16_t next, sequence;
        bool stored, acknowledged;
    } cases[] = {
        {100, 100, true, true},   {100, 248, true, true},
        {100, 249, false, false}, {100, 99, false, true},
        {100, 0, false, true},    {200, 51, false, false},
        {65500, 112, true, true}, {65500, 113, false, false},
        {10, 65535, false, true}, {10, static_cast<uint16_t>(10 - 149), false, false},
    };
    Machine &server = Add();
    uint16_t port = 6000;
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.next) + " " + std::to_string(k.sequence));
        // Each case has its own port, so the server sees a new peer and not a leftover of the last
        // one.
        RawPeer peer(IpAddress(127, 0, 0, 2, port++));
        int s = ConnectRaw(server, peer);
        ASSERT_GT(s, 0);
        // Set by hand, so that a case can start anywhere in the number range without sending
        // thousands of packets first.
        nw_ReliableConnection(s)->receiveNext = k.next;
        peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_DATA, k.sequence, 2, 0.5f, {7, 7}),
                  server.address);
        nw_ReceivePackets();
        std::vector<Seen> seen = Decode(peer.TakeAll());
        EXPECT_EQ(StoredPackets(s), k.stored ? 1 : 0);
        EXPECT_EQ(Acks(seen, k.sequence), k.acknowledged ? 1 : 0);
        if (k.acknowledged) {
            for (const Seen &a : seen)
                if (a.kind == RELIABLE_ACK) {
                    EXPECT_EQ(a.time, 0.5f); // the packet's time comes back
                }
        }
        nw_CloseReliable(s);
    }
}

TEST_F(Reliable, APacketAheadIsReadOnlyAfterAllBeforeItAndDuplicatesAreStoredOnce) {
    Machine &server = Add();
    RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
    int s = ConnectRaw(server, peer);
    ASSERT_GT(s, 0);
    const uint16_t first = 65450; // the window crosses the wrap
    nw_ReliableConnection(s)->receiveNext = first;
    // Message i carries i as its one byte, so the order of reading can be checked against the
    // order of sending.
    auto send = [&](int i) {
        uint16_t sequence = static_cast<uint16_t>(first + i);
        peer.Send(PACKET_CLASS_RELIABLE,
                  ReliablePacket(RELIABLE_DATA, sequence, 1, 0, {static_cast<uint8_t>(i)}), server.address);
        nw_ReceivePackets();
    };
    // The far edge of the window comes first: 65450 + 148 wraps to 62. The second copy is
    // acknowledged again but takes no second slot.
    send(148);
    send(148);
    std::vector<Seen> seen = Decode(peer.TakeAll());
    EXPECT_EQ(Acks(seen, static_cast<uint16_t>(first + 148)), 2);
    EXPECT_EQ(StoredPackets(s), 1);
    uint8_t buffer[NW_RELIABLE_DATA];
    // Packet 148 is held, yet nothing can be read while 0 to 147 have not arrived.
    EXPECT_EQ(nw_ReceiveReliable(s, buffer), 0);
    // Backwards, so that each packet arrives ahead of a gap until 0 closes the last one.
    for (int i = 147; i >= 0; i--)
        send(i);
    EXPECT_EQ(StoredPackets(s), 149);
    for (int i = 0; i <= 148; i++) {
        ASSERT_EQ(nw_ReceiveReliable(s, buffer), 1);
        EXPECT_EQ(buffer[0], i);
    }
    EXPECT_EQ(nw_ReceiveReliable(s, buffer), 0);
    // 65450 + 149 = 65599, which wraps to 63.
    EXPECT_EQ(nw_ReliableConnection(s)->receiveNext, static_cast<uint16_t>(first + 149));
}

TEST_F(Reliable, LengthsFromTheWireAreCheckedBeforeUse) {
    std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    std::vector<uint8_t> full(600, 6);
    const struct {
        const char *what;
        std::vector<uint8_t> payload;
        // The smaller of the header's length and the bytes that came counts: 65535 with five bytes
        // gives 5, and 3 with five bytes gives 3. The nine-byte packet ends inside the ten-byte
        // header, so there is nothing to store.
        int stored; // bytes, -1 nothing stored
    } cases[] = {
        {"header longer than the data", ReliablePacket(RELIABLE_DATA, 0, 65535, 0, five), 5},
        {"header shorter than the data", ReliablePacket(RELIABLE_DATA, 0, 3, 0, five), 3},
        {"six hundred", ReliablePacket(RELIABLE_DATA, 0, 600, 0, full), 600},
        {"shorter than the header", std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 0, 0, 0}, -1},
        {"empty", std::vector<uint8_t>{}, -1},
    };
    Machine &server = Add();
    uint16_t port = 6000;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        RawPeer peer(IpAddress(127, 0, 0, 2, port++));
        int s = ConnectRaw(server, peer);
        ASSERT_GT(s, 0);
        peer.Send(PACKET_CLASS_RELIABLE, k.payload, server.address);
        nw_ReceivePackets();
        uint8_t buffer[NW_RELIABLE_DATA];
        int got = nw_ReceiveReliable(s, buffer);
        EXPECT_EQ(got, k.stored < 0 ? 0 : k.stored);
        // Zero for both kinds of case: what was stored has just been read, and what was refused
        // took no slot.
        EXPECT_EQ(StoredPackets(s), 0);
        nw_CloseReliable(s);
    }
    // An acknowledgement with fewer than four data bytes frees nothing.
    RawPeer peer(IpAddress(127, 0, 0, 2, port++));
    int s = ConnectRaw(server, peer);
    uint8_t one = 1;
    nw_SendReliable(s, &one, 1, true);
    nw_ReliableWork();
    std::vector<Seen> seen = Decode(peer.TakeAll());
    ASSERT_EQ(DataPackets(seen), 1);
    std::vector<uint8_t> shortAck = AckPacket(seen[0].sequence, 0);
    // Ten header bytes and three of the four that hold the acknowledged number. The packet in slot
    // 0 has to stay ready for a resend until the full 14 bytes come.
    shortAck.resize(13);
    peer.Send(PACKET_CLASS_RELIABLE, shortAck, server.address);
    nw_ReceivePackets();
    EXPECT_NE(nw_ReliableConnection(s)->sendBuffers[0], nullptr);
    peer.Send(PACKET_CLASS_RELIABLE, AckPacket(seen[0].sequence, 0), server.address);
    nw_ReceivePackets();
    EXPECT_EQ(nw_ReliableConnection(s)->sendBuffers[0], nullptr);
}

TEST_F(Reliable, ThePingIsTheMedianOfTenAndSetsTheResendInterval) {
    Machine &server = Add();
    RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
    int s = ConnectRaw(server, peer);
    ASSERT_GT(s, 0);
    // Sorted, these are four of 0.1, one 0.2, four of 0.3 and one 5.0. The fifth and sixth are 0.2
    // and 0.3, so the median is 0.25. The mean would be 0.68, pulled up by the one late answer.
    const float samples[] = {0.1f, 0.3f, 0.1f, 5.0f, 0.2f, 0.3f, 0.1f, 0.3f, 0.1f, 0.3f};
    for (int i = 0; i < 10; i++) {
        // The ping stays 0 until the tenth sample is in.
        EXPECT_EQ(nw_ReliableConnection(s)->ping, 0.0f);
        float now = timer_Seconds();
        // The echoed time is set back by the sample, so the server measures exactly that round
        // trip. 60000 names no packet the server has sent; the time counts as a sample all the
        // same.
        peer.Send(PACKET_CLASS_RELIABLE, AckPacket(60000, now - samples[i]), server.address);
        nw_ReceivePackets();
    }
    EXPECT_NEAR(nw_ReliableConnection(s)->ping, 0.25f, 1e-4);

    // Resent after 1.25 times the ping.
    uint8_t one = 1;
    nw_SendReliable(s, &one, 1, true);
    nw_ReliableWork();
    EXPECT_EQ(DataPackets(Decode(peer.TakeAll())), 1);
    // 1.25 * 0.25 = 0.3125 s. At 0.30 s nothing goes out, and at 0.32 s the packet is sent again.
    FakeClock::Advance(0.30);
    nw_ReliableWork();
    EXPECT_EQ(DataPackets(Decode(peer.TakeAll())), 0);
    FakeClock::Advance(0.02);
    nw_ReliableWork();
    EXPECT_EQ(DataPackets(Decode(peer.TakeAll())), 1);

    // An echoed time that is no time of ours is no sample.
    const float bogus[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           1e9f};
    // Not a number, infinite, or far in the future. Had one been taken in, the median checked
    // below could have moved.
    for (float time : bogus) {
        peer.Send(PACKET_CLASS_RELIABLE, AckPacket(60000, time), server.address);
        nw_ReceivePackets();
    }
    EXPECT_NEAR(nw_ReliableConnection(s)->ping, 0.25f, 1e-4);
}

TEST_F(Reliable, IdleConnectionsGetKeepAlivesAndSilentOnesBreak) {
    Machine &server = Add();
    RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
    int s = ConnectRaw(server, peer);
    ASSERT_GT(s, 0);
    const ReliableConnection *c = nw_ReliableConnection(s);
    // Kept because the limit for silence runs from here. The peer sends nothing more, and the
    // keep-alives the server sends do not count as hearing from it.
    float heard = c->lastHeard;
    // Nothing was sent yet, so the first keep-alive is due 10 s after the clock's zero, then 10 s later.
    auto at = [](double seconds) { FakeClock::Now = static_cast<int64_t>(seconds * 1e6); };
    // The one at 10.2 starts the next wait, so 20.1 is still too early at 9.9 s and 20.3 is due at
    // 10.1 s. The peer's packets are taken out at each step, so each count covers one step alone.
    const struct {
        double time;
        int keepAlives;
    } steps[] = {{9.9, 0}, {10.2, 1}, {20.1, 0}, {20.3, 1}};
    for (const auto &step : steps) {
        at(step.time);
        nw_ReliableWork();
        int keepAlives = 0;
        for (const Seen &p : Decode(peer.TakeAll()))
            keepAlives += p.kind == RELIABLE_KEEPALIVE;
        EXPECT_EQ(keepAlives, step.keepAlives) << step.time;
    }

    // Silence: alive until 300 s have passed since the peer was last heard.
    FakeClock::Now = static_cast<int64_t>((heard + 299.9) * 1e6);
    nw_ReliableWork();
    EXPECT_TRUE(nw_ConnectionAlive(s));
    FakeClock::Advance(0.2);
    nw_ReliableWork();
    // 300.1 s after the peer was last heard. The slot is broken, not free: it still has to be
    // closed, and sending on it gives -1.
    EXPECT_EQ(c->state, RELIABLE_BROKEN);
    EXPECT_FALSE(nw_ConnectionAlive(s));
    uint8_t one = 1;
    EXPECT_EQ(nw_SendReliable(s, &one, 1, false), -1);
}

TEST_F(Reliable, AFullSendTableBreaksTheConnectionCountingPacketsNotSends) {
    const struct {
        // The table holds 150 packets of up to 600 bytes. One message of 600 fills a packet, two
        // of 300 share one and so do three of 200, which gives 150, 300 and 450 messages.
        int size, accepted; // messages taken before the 151st packet is needed
    } cases[] = {{600, 150}, {300, 300}, {200, 450}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.size);
        Machine server = StartMachine();
        RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
        int s = ConnectRaw(server, peer);
        ASSERT_GT(s, 0);
        std::vector<uint8_t> message(static_cast<size_t>(k.size), 1);
        // The peer acknowledges nothing, so no slot is freed while the table fills.
        for (int i = 0; i < k.accepted; i++)
            ASSERT_EQ(nw_SendReliable(s, message.data(), k.size, false), k.size) << i;
        EXPECT_TRUE(nw_ConnectionAlive(s));
        // The send that finds the table full returns 0 and breaks the connection. That differs
        // from the -1 given for a connection that was already broken or invalid.
        EXPECT_EQ(nw_SendReliable(s, message.data(), k.size, false), 0);
        EXPECT_EQ(nw_ReliableConnection(s)->state, RELIABLE_BROKEN);
        nw_SelectContext(nullptr);
    }
}

TEST_F(Reliable, InvalidConnectionsAreRefused) {
    Machine &m = Add();
    m.Select();
    uint8_t buffer[NW_RELIABLE_DATA] = {1};
    // 0, 5 and 39 lie inside the table but are free; 40, -1 and 1000 lie outside it. Sending
    // refuses both kinds with -1, while receiving gives 0 for a free slot and -1 outside the
    // table.
    for (int connection : {0, 5, 39, 40, -1, 1000}) {
        SCOPED_TRACE(connection);
        EXPECT_EQ(nw_SendReliable(connection, buffer, 1, false), -1);
        EXPECT_FALSE(nw_ConnectionAlive(connection));
        EXPECT_EQ(nw_ReceiveReliable(connection, buffer), connection >= 0 && connection < 40 ? 0 : -1);
        nw_CloseReliable(connection);
    }
    NetworkAddress who{};
    EXPECT_EQ(nw_Accept(&who), -1);
    // A message longer than a buffer or empty is no message.
    RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
    int s = ConnectRaw(m, peer);
    std::vector<uint8_t> big(601, 1);
    // A refused length leaves the connection usable, as the 600-byte send after it shows.
    EXPECT_EQ(nw_SendReliable(s, big.data(), 601, false), -1);
    EXPECT_EQ(nw_SendReliable(s, big.data(), 0, false), -1);
    EXPECT_EQ(nw_SendReliable(s, big.data(), 600, false), 600);
}

TEST_F(Reliable, AHeartbeatForASlotWaitingToBeAcceptedIsNotAcknowledgedAgain) {
    Machine &server = Add();
    RawPeer peer(IpAddress(127, 0, 0, 2, 6000));
    peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
              server.address);
    server.Select();
    nw_ReceivePackets();
    EXPECT_EQ(Acks(Decode(peer.TakeAll()), RELIABLE_CONNECT_SEQUENCE), 1);
    // The first heartbeat moves the slot on to waiting for the accept and is answered. The second
    // finds it there already and gets no answer, and the state stays the same.
    for (int expected : {1, 0}) {
        peer.Send(PACKET_CLASS_RELIABLE,
                  ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0), server.address);
        nw_ReceivePackets();
        EXPECT_EQ(Acks(Decode(peer.TakeAll()), RELIABLE_HEARTBEAT_SEQUENCE), expected);
        EXPECT_EQ(nw_ReliableConnection(1)->state, RELIABLE_WAITING_ACCEPT);
    }
    // Data before the accept is dropped unacknowledged.
    peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_DATA, 0, 1, 0, {1}), server.address);
    nw_ReceivePackets();
    EXPECT_TRUE(Decode(peer.TakeAll()).empty());
    NetworkAddress who{};
    // The only request took slot 1, and the accept hands over that number together with the peer's
    // address.
    EXPECT_EQ(nw_Accept(&who), 1);
    EXPECT_TRUE(nw_SameAddress(who, peer.address));
}

TEST_F(Reliable, StrangersCannotHoldTheServersSlots) {
    Machine &server = Add();
    server.Select();
    // One request: the slot is freed 10 s later unless the heartbeat comes.
    RawPeer lone(IpAddress(127, 0, 0, 3, 6000));
    lone.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
              server.address);
    nw_ReceivePackets();
    // An unanswered request already holds a slot, though nothing has yet shown that its sender can
    // hear the server.
    ASSERT_EQ(nw_ReliableConnection(1)->state, RELIABLE_CONNECTING);
    FakeClock::Advance(9.9);
    // Asking again keeps nothing longer.
    lone.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
              server.address);
    nw_ReceivePackets();
    EXPECT_EQ(nw_ReliableConnection(1)->state, RELIABLE_CONNECTING);
    // 10.1 s after the first request but 0.2 s after the second. The slot is freed, so the limit
    // runs from the first one.
    FakeClock::Advance(0.2);
    nw_ReliableWork();
    EXPECT_EQ(nw_ReliableConnection(1)->state, RELIABLE_FREE);

    // 39 requests from one address on as many ports take two slots; another address still gets one.
    std::vector<std::unique_ptr<RawPeer>> crowd;
    // 39 requests would fill slots 1 to 39 if each were given one.
    for (uint16_t i = 0; i < 39; i++) {
        crowd.push_back(std::make_unique<RawPeer>(IpAddress(127, 0, 0, 9, static_cast<uint16_t>(7000 + i))));
        crowd.back()->Send(PACKET_CLASS_RELIABLE,
                           ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0), server.address);
    }
    nw_ReceivePackets();
    auto held = [] {
        int n = 0;
        for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS; i++)
            n += nw_ReliableConnection(i)->state != RELIABLE_FREE;
        return n;
    };
    EXPECT_EQ(held(), 2);
    RawPeer other(IpAddress(127, 0, 0, 4, 6000));
    other.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
               server.address);
    nw_ReceivePackets();
    // The two slots held by the first address plus one for this one: the limit is counted by
    // address, without the port.
    EXPECT_EQ(held(), 3);
}

TEST_F(Reliable, AConnectToASilentServerGivesUpAfterThreeHundredSeconds) {
    Machine &client = Add();
    client.Select();
    NetworkAddress nobody = IpAddress(127, 0, 0, 1, 9);
    int64_t sentBefore = memswitch_SentCount();
    int64_t start = FakeClock::Now;
    // Starts as a number that looks usable, so the -1 below has to come from the call.
    int connection = 5;
    nw_ConnectReliable(&connection, &nobody);
    EXPECT_EQ(connection, -1);
    EXPECT_EQ(nw_ConnectAttempt(), CONNECT_FAILED);
    double waited = static_cast<double>(FakeClock::Now - start) / 1e6;
    EXPECT_GE(waited, 300.0);
    EXPECT_LT(waited, 301.0);
    // The request went out again every two seconds or so.
    EXPECT_GT(memswitch_SentCount() - sentBefore, 140);
    // 300 s at one request every two seconds is about 150. The range leaves room for the steps in
    // which the wait moves the clock.
    EXPECT_LT(memswitch_SentCount() - sentBefore, 160);

    // Nothing to connect over: at once.
    NetworkAddress ipx = nobody;
    ipx.kind = H3_NET_KIND_IPX;
    start = FakeClock::Now;
    nw_ConnectReliable(&connection, &ipx);
    EXPECT_EQ(connection, -1);
    // The clock has not moved, so the call failed without a single wait.
    EXPECT_EQ(FakeClock::Now, start);
}

// The bytes of message i: its length and contents follow from i alone.
int MessageLength(int i) {
    // Ranges from 1 to 600, the most a packet takes. Message 0 has 14 bytes, and message 1 has 1 +
    // 7932 % 600 = 133.
    return 1 + (i * 7919 + 13) % 600;
}
// i * 31 alone repeats its low byte every 256 messages. Mixing in i >> 8 makes message i differ
// from message i + 256, so a swap of the two would show.
void AppendMessage(std::vector<uint8_t> &out, int i) {
    int n = MessageLength(i);
    for (int k = 0; k < n; k++)
        out.push_back(static_cast<uint8_t>((i * 31 + k * 7) ^ (i >> 8)));
}

TEST_F(Reliable, TenThousandMessagesEachWayArriveOnceInOrderOverALossyLinkAcrossTheWrap) {
    Machine &server = Add(), &client = Add();
    int s = -1, c = -1;
    Connect(server, client, &s, &c);
    ASSERT_GT(s, 0);
    ASSERT_GT(c, 0);
    // Start near the wrap so the streams cross it.
    for (Machine *m : {&server, &client}) {
        // Both numbers are set on both machines, because what one sends next must be what the
        // other expects next.
        m->Select();
        ReliableConnection *rc = nw_ReliableConnection(m == &server ? s : c);
        rc->sendNext = 62000;
        rc->receiveNext = 62000;
    }
    // Set after the connection is made, so the faults touch the streams and not the handshake.
    SwitchLinkFaults faults;
    faults.loss = 0.2f;
    faults.duplicate = 0.1f;
    faults.reorder = 0.1f;
    memswitch_SetDefaultFaults(faults);

    constexpr int Count = 10000;
    struct Side {
        Side(Machine *m, int number) : machine(m), connection(number) {}
        Machine *machine;
        int connection;
        int sent = 0;
        std::vector<uint8_t> expected, received;
    } sides[2] = {{&server, s}, {&client, c}};
    for (Side &side : sides)
        for (int i = 0; i < Count; i++)
            AppendMessage(side.expected, i);

    uint8_t buffer[NW_RELIABLE_DATA];
    // One message a side and 0.01 s a step. The 10000 messages need at least 100 s on the clock,
    // and the limit of 60000 steps allows 600 s for the resends.
    for (int step = 0; step < 60000; step++) {
        bool done = true;
        for (Side &side : sides) {
            side.machine->Select();
            if (side.sent < Count) {
                std::vector<uint8_t> message;
                AppendMessage(message, side.sent);
                // A full send table would return 0 here. So this also checks that acknowledgements
                // come back fast enough through the loss to keep fewer than 150 packets waiting.
                ASSERT_EQ(
                    nw_SendReliable(side.connection, message.data(), static_cast<int>(message.size()), false),
                    static_cast<int>(message.size()))
                    << "message " << side.sent;
                side.sent++;
            }
            for (int n; (n = nw_ReceiveReliable(side.connection, buffer)) > 0;)
                side.received.insert(side.received.end(), buffer, buffer + n);
            // At least the expected size, not exactly it: a byte too many also ends the loop, and
            // the size check below then reports it.
            done = done && side.received.size() >= side.expected.size();
        }
        if (done) break;
        FakeClock::Advance(0.01);
    }
    for (Side &side : sides) {
        ASSERT_EQ(side.received.size(), side.expected.size());
        EXPECT_TRUE(side.received == side.expected);
        side.machine->Select();
        EXPECT_TRUE(nw_ConnectionAlive(side.connection));
    }
    // Each side read the other's stream: its receive numbers crossed the wrap.
    client.Select();
    // About three million bytes need some 5000 packets or more, and 3536 numbers are left from
    // 62000 to the wrap. At most 10000 packets are sent, which ends at 6464, so the number cannot
    // climb back to 62000.
    EXPECT_LT(nw_ReliableConnection(c)->receiveNext, 62000);
}

// Wire data made up by a stranger or a broken peer, at both ends of a connection: nothing crashes, nothing
// hangs, and once every connection is closed no buffer is left.
TEST_F(Reliable, MadeUpWireDataIsSurvivedAndClosingLeavesNothing) {
    Machine &server = Add(), &client = Add();
    int s = -1, c = -1;
    Connect(server, client, &s, &c);
    ASSERT_GT(s, 0);
    // A fixed seed makes a failing round come out the same on the next run.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this generator repeat after a few steps, so they are dropped before the
        // tests take small remainders of the result.
        return seed >> 8;
    };
    std::vector<uint8_t> packet(65535);
    uint8_t buffer[NW_RELIABLE_DATA];
    for (int round = 0; round < 4000; round++) {
        bool toServer = next() & 1;
        Machine &target = toServer ? server : client;
        Machine &source = toServer ? client : server;
        target.Select();
        int connection = toServer ? s : c;
        // Read while the target is selected. The sequence numbers below are built around the
        // target's own counters, so that many packets get past the window check.
        const ReliableConnection *rc = nw_ReliableConnection(connection);
        // A packet near what the connection expects, then spoilt.
        uint8_t kinds[] = {RELIABLE_ACK,
                           RELIABLE_DATA,
                           RELIABLE_DATA_OTHER,
                           RELIABLE_CONNECT,
                           RELIABLE_DISCONNECT,
                           RELIABLE_KEEPALIVE,
                           RELIABLE_HEARTBEAT,
                           0,
                           8,
                           255};
        uint8_t kind = kinds[next() % 10];
        uint16_t sequence;
        // Up to 199 ahead or behind covers both edges of the 149-packet window. Up to 159 below
        // sendNext covers the packets that may still wait for an acknowledgement, and the last
        // choice is any number at all.
        switch (next() % 4) {
        case 0:
            sequence = static_cast<uint16_t>(rc->receiveNext + next() % 200);
            break;
        case 1:
            sequence = static_cast<uint16_t>(rc->receiveNext - next() % 200);
            break;
        case 2:
            sequence = static_cast<uint16_t>(rc->sendNext - next() % 160);
            break;
        default:
            sequence = static_cast<uint16_t>(next());
        }
        // Two times in three a length under 700, around the 600 limit; otherwise any 16-bit value,
        // whatever the packet really holds.
        uint16_t length = next() % 3 ? static_cast<uint16_t>(next() % 700) : static_cast<uint16_t>(next());
        // Three times in four a time from the last second, which can pass as a ping sample;
        // otherwise a number with no relation to the clock.
        float time = (next() % 4) ? timer_Seconds() - static_cast<float>(next() % 1000) / 1000.0f
                                  : static_cast<float>(static_cast<int32_t>(next()));
        std::vector<uint8_t> base = ReliablePacket(kind, sequence, length, time);
        int size;
        // Shorter than or just as long as the header, a header with up to 600 bytes of data, any
        // size up to 65535, or the 14 bytes of an acknowledgement.
        switch (next() % 4) {
        case 0:
            size = static_cast<int>(next() % 11); // truncated
            break;
        case 1:
            size = 10 + static_cast<int>(next() % 601);
            break;
        case 2:
            size = static_cast<int>(next() % 65536);
            break;
        default:
            size = 14;
        }
        // The ten header bytes are copied even when size is smaller; the size passed on is what
        // tells the layer how much arrived.
        std::memcpy(packet.data(), base.data(), 10);
        for (int i = 10; i < size; i++)
            packet[static_cast<size_t>(i)] = static_cast<uint8_t>(next());
        if (kind == RELIABLE_ACK && size >= 14) {
            // Half the time the number lies near the connection's counters, so some
            // acknowledgements may free packets that are really waiting.
            uint32_t number = next() % 2 ? sequence : next();
            std::memcpy(&packet[10], &number, 4);
        }
        NetworkAddress from = source.address;
        // About one packet in eight comes from a random address, so the layer also meets senders
        // that do not match the connection.
        if (next() % 8 == 0)
            from = IpAddress(127, 0, 0, static_cast<uint8_t>(next()), static_cast<uint16_t>(next()));
        // Three ways in: straight to the reliable layer, into the queue of plain datagrams, or out
        // through the source's socket. The target is selected again after the last, because the
        // calls that follow are on its connection.
        switch (next() % 3) {
        case 0:
            nw_HandleReliablePacket(packet.data(), size, &from);
            break;
        case 1:
            nw_QueuePacket(packet.data(), size, &from);
            break;
        default: {
            // Through the sockets, as class 1 or 2 (or another class) from the peer itself.
            source.Select();
            uint8_t classes[] = {1, 2, 0x12, 7};
            nw_SendPacket(classes[next() % 4], packet.data(), size < NW_MAX_PAYLOAD ? size : NW_MAX_PAYLOAD,
                          &target.address);
            target.Select();
        }
        }
        // The connection's own traffic goes on meanwhile.
        uint8_t message[40] = {static_cast<uint8_t>(round)};
        // The result is not checked: a made-up disconnect may already have broken or freed the
        // connection, and sending has to cope with that too.
        nw_SendReliable(connection, message, 1 + static_cast<int>(next() % 40), next() % 2);
        while (nw_ReceiveReliable(connection, buffer) > 0) {
        }
        NetworkAddress who;
        while (nw_Receive(buffer, &who) > 0) {
        }
        // Takes up any connection the made-up requests got as far as waiting, so that slots beyond
        // the first are in use as well.
        nw_Accept(&who);
        FakeClock::Advance(static_cast<double>(next() % 50) / 1000.0);
    }
    for (Machine *m : {&server, &client}) {
        m->Select();
        // Closes every slot, free ones included, before any is checked. Each must then be free
        // with no send or receive buffer left in it.
        for (int i = 0; i < NW_MAX_RELIABLE_CONNECTIONS; i++)
            nw_CloseReliable(i);
        for (int i = 0; i < NW_MAX_RELIABLE_CONNECTIONS; i++) {
            const ReliableConnection *rc = nw_ReliableConnection(i);
            EXPECT_EQ(rc->state, RELIABLE_FREE);
            for (int k = 0; k < NW_RELIABLE_SLOTS; k++) {
                EXPECT_EQ(rc->sendBuffers[k], nullptr);
                EXPECT_EQ(rc->receiveBuffers[k], nullptr);
            }
        }
    }
}

} // namespace
