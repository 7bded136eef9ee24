// Multiplayer messages: the walk of a datagram, the gate over type, role and join state, the sender and
// direction checks, the packed position, the sends to the others and the records each machine holds.
#include <set>
#include <string>

#include "core/math/vecmat.h"
#include "net/multi.h"
#include "netfixture.h"
#include "objects/player.h"

using namespace nettest;

namespace {

// One call of a receiver: the type byte, the length and the sender's slot, with -1 for a sender
// without one.
struct Heard {
    int type;
    int length;
    int sender;
};
// Global because a receiver is handed only the message, its length, the sender and the address,
// with nothing that could lead it to the fixture.
std::vector<Heard> HeardLog;
void Record(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    HeardLog.push_back({message[0], length, sender});
}

// Every type's receiver replaced by the recorder, and the records of a fresh machine.
class Messages : public NetTest {
  protected:
    // The base fixture comes first. Then each receiver from type 0 to MULTI_MAX_TYPE is swapped
    // for the recorder and the old one kept, so no real handler runs and a test sees exactly which
    // messages got through.
    void SetUp() override {
        NetTest::SetUp();
        for (int type = 0; type <= MULTI_MAX_TYPE; type++)
            saved[type] = multi_SetReceiver(type, Record);
        Fresh();
        HeardLog.clear();
    }
    // The receivers go back first. The machines are dropped next, and only with the null context
    // selected are the records cleared, so the clear does not work on the records of a machine
    // that is gone.
    void TearDown() override {
        for (int type = 0; type <= MULTI_MAX_TYPE; type++)
            multi_SetReceiver(type, saved[type]);
        HeardLog.clear();
        machines.clear();
        nw_SelectContext(nullptr);
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetTest::TearDown();
    }
    // Clears the records of the selected machine only; a test with several machines has to select
    // the right one first.
    static void Fresh() {
        multi_ClearContext(Multi);
        multi_SelectRecords();
    }
    // The selected machine as a client or server whose local slot is in use (or not) at a join state.
    static void Role(bool client, bool joined, int localState) {
        NetIsClient = client;
        // A client sits in slot 2 and a server in slot 0. The tests with two machines use slot 2
        // for the client on the server's side as well.
        LocalPlayer = client ? 2 : 0;
        LocalJoinState = localState;
        // Without joined the slot counts as not in use, whatever join state was set above.
        NetPlayers[LocalPlayer].flags = joined ? NPF_CONNECTED : 0;
    }
    // Builds a message of a 3-byte header and a body of 0xEE bytes. Start puts down the type and
    // returns where the length belongs; End fills the length in there. Message(27, 2) gives the
    // five bytes 27, 5, 0, 0xEE, 0xEE.
    static std::vector<uint8_t> Message(uint8_t type, int bodyLength = 0) {
        std::vector<uint8_t> m(static_cast<size_t>(MULTI_HEADER_SIZE + bodyLength), 0xEE);
        int count = 0;
        int at = multi_StartMessage(type, m.data(), count);
        multi_EndMessage(static_cast<int>(m.size()), m.data(), at);
        return m;
    }
    // One more than MULTI_MAX_TYPE, since type 0 and the highest type both have an entry.
    MultiReceiver saved[MULTI_MAX_TYPE + 1] = {};
};

TEST_F(Messages, TheWalkStopsAtTheFirstBadMessage) {
    Role(true, true, JOIN_STATE_PLAYING);
    Netgame->serverAddress = IpAddress(127, 0, 0, 1, 2092);
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<uint8_t> a = Message(27, 2), b = Message(36, 5);
    std::vector<uint8_t> pastEnd = b;
    // The length is in bytes 1 and 2, low byte first, and covers the header. This message has 8
    // bytes and now claims 9.
    pastEnd[1] = static_cast<uint8_t>(pastEnd.size() + 1);
    std::vector<uint8_t> negative = b;
    // The bytes 00 80 make 0x8000, which is negative when taken as a signed 16-bit number.
    negative[1] = 0x00;
    negative[2] = 0x80;
    std::vector<uint8_t> tooShort = b;
    // A length of 2 is less than the header itself.
    tooShort[1] = 2;
    tooShort[2] = 0;
    std::vector<uint8_t> typeZero = b;
    typeZero[0] = 0;
    // After a bad length or type 0 the walk ends, so the good message behind it is not heard. A
    // type that is merely unknown still has a usable length, so the walk steps over it and reaches
    // the next one.
    const struct {
        const char *what;
        std::vector<uint8_t> datagram;
        std::vector<int> types;
    } cases[] = {
        {"two", join({a, b}), {27, 36}},
        {"second one byte past the end", join({a, pastEnd}), {27}},
        {"length of 0x8000 or more", join({negative, a}), {}},
        {"length under 3", join({a, tooShort, a}), {27}},
        {"type 0", join({a, typeZero, a}), {27}},
        {"two bytes left over", join({a, {36, 3}}), {27}},
        {"meaningless and unknown types are skipped", join({Message(4), Message(123), a}), {27}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HeardLog.clear();
        multi_ProcessDatagram(c.datagram.data(), static_cast<int>(c.datagram.size()),
                              &Netgame->serverAddress);
        std::vector<int> types;
        for (const Heard &h : HeardLog)
            types.push_back(h.type);
        // The whole list is compared, so a missing, extra or reordered message fails the case.
        EXPECT_EQ(types, c.types);
    }
}

// The gate column of the catalogue: join states acted on (low, high); absent types pass in every state.
struct Gate {
    // Both ends are inclusive. A low and high of -1 admits only a sender, or a client, without a
    // slot; {7, 2, 2} admits a single state, and {10, -1, 14} nearly all.
    int type, low, high;
};
const Gate Gates[] = {
    {1, -1, -1},   {2, 10, 13},   {5, 13, 13},   {7, 2, 2},     {10, -1, 14},  {11, 13, 13},  {12, -1, -1},
    {13, -1, -1},  {14, 1, 14},   {16, 9, 14},   {23, 6, 13},   {25, 7, 14},   {26, 6, 13},   {27, 13, 13},
    {29, 6, 13},   {30, -1, -1},  {31, -1, -1},  {33, 13, 13},  {34, 13, 13},  {39, 1, 1},    {40, 1, 1},
    {41, -1, -1},  {42, 10, 13},  {43, 3, 3},    {44, 3, 4},    {45, 13, 13},  {46, 13, 13},  {47, 13, 13},
    {48, 13, 13},  {49, 13, 13},  {50, 13, 13},  {51, 13, 13},  {54, 13, 13},  {56, 13, 13},  {58, 13, 13},
    {66, 13, 13},  {98, 13, 13},  {99, 13, 13},  {101, 13, 13}, {102, 13, 13}, {103, 13, 13}, {104, 13, 13},
    {105, 13, 13}, {106, 13, 13}, {107, 13, 13}, {108, 13, 13}, {110, 13, 13}, {111, 13, 13}, {112, 13, 13},
    {113, 13, 13}, {114, -1, -1}, {115, -1, -1}, {117, 13, 13}, {118, 2, 13},  {121, 13, 13}, {122, 13, 13},
};
// Dropped in each role and state, before any gate is looked at.
const std::set<int> Meaningless = {0, 4, 24, 32, 53, 55, 57, 71, 72, 74, 76, 77, 123, 124, 200, 255};
// What a machine whose own slot is not in use still reads.
const std::set<int> WithoutSlot = {1, 13, 31, 96, 97, 115};

// The order of the tests matters. Meaningless types lose against everything; 119 must come before
// the slot check because it passes even without a slot; the gate table comes last, and a type with
// no row in it passes. Type 115 has no need of a slot, yet its row of -1 to -1 shuts it out once
// there is a join state of 0 or more.
bool Expected(int type, int state, bool joined) {
    if (Meaningless.count(type)) return false;
    if (type == 119) return true; // the server-loading flag has no gate
    if (!joined && !WithoutSlot.count(type)) return false;
    for (const Gate &g : Gates)
        if (g.type == type) return state >= g.low && state <= g.high;
    return true;
}

TEST_F(Messages, TheGateOverEveryTypeRoleAndJoinState) {
    for (int type = 0; type <= 130; type++) {
        // Of the types above 123 the loop takes only those listed as meaningless, which up to 130
        // is 124 alone.
        if (type > 123 && !Meaningless.count(type)) continue;
        for (bool client : {true, false}) {
            for (int state = -1; state <= JOIN_STATE_LEAVING; state++) {
                SCOPED_TRACE(std::to_string(type) + (client ? " client " : " server ") +
                             std::to_string(state));
                Fresh();
                std::vector<uint8_t> m = Message(static_cast<uint8_t>(type), 1);
                int sender = -1;
                if (client) {
                    // The client's own state; -1 is a client without a slot.
                    Role(true, state >= 0, state >= 0 ? state : 0);
                    sender = SERVER_PLAYER_SLOT;
                } else {
                    // The server plays; the sender's slot is at the state, -1 a stranger.
                    Role(false, true, JOIN_STATE_PLAYING);
                    if (state >= 0) {
                        sender = 5;
                        // The server's gate looks at the sender's slot, so the state under test
                        // goes into slot 5 while the server itself stays at playing.
                        NetPlayers[5] = multi_PlayerRecord(NPF_CONNECTED, state);
                    }
                }
                HeardLog.clear();
                // Called directly, past the checks on sender and direction that the datagram path
                // makes. Type 33 at a playing client is therefore heard here, though the next test
                // shows it refused when it arrives in a datagram.
                multi_ProcessMessage(m.data(), static_cast<int>(m.size()), sender);
                // The slot condition concerns only a client's own slot, so for the server the last
                // argument is true in each state.
                EXPECT_EQ(!HeardLog.empty(), Expected(type, state, !client || state >= 0));
            }
        }
    }
    // A server before its first frame of the level reads nothing, nor does one without its slot.
    for (int localState : {0, 12, 14}) {
        Fresh();
        Role(false, true, localState);
        NetPlayers[5] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        HeardLog.clear();
        // Type 35 has no row in the gate table and its sender is playing, so only the server's own
        // state can keep it out.
        std::vector<uint8_t> m = Message(35);
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), 5);
        EXPECT_TRUE(HeardLog.empty()) << localState;
    }
}

TEST_F(Messages, SendersAndDirectionsAreChecked) {
    // Four addresses with different standing: the server's, one that nobody knows, the one held by
    // the player in slot 6, and the one a join was asked of.
    NetworkAddress server = IpAddress(127, 0, 0, 1, 2092), stranger = IpAddress(10, 9, 9, 9, 2092),
                   peer = IpAddress(127, 0, 0, 7, 3000), asked = IpAddress(127, 0, 0, 8, 2092);
    // For a client that has joined, the server's address counts, and in a peer-to-peer game a
    // player's address too for some types: a position passes, a chat relay does not. A client
    // without a slot listens to the asked address instead, so even the server's address is refused
    // there.
    const struct {
        const char *what;
        bool client, joined, peerToPeer;
        uint8_t type;
        const NetworkAddress *from;
        bool heard;
    } cases[] = {
        {"position from the server", true, true, false, 5, &server, true},
        {"position from elsewhere", true, true, false, 5, &stranger, false},
        {"server quit from elsewhere", true, true, false, 14, &stranger, false},
        {"server quit from the server", true, true, false, 14, &server, true},
        {"position from a peer, client-server", true, true, false, 5, &peer, false},
        {"position from a peer, peer-to-peer", true, true, true, 5, &peer, true},
        {"chat relay from a peer, peer-to-peer", true, true, true, 27, &peer, false},
        {"client-only type at the server", false, true, false, 14, &peer, false},
        {"server-only type at a client", true, true, false, 33, &server, false},
        {"player quit both ways: client", true, true, false, 15, &server, true},
        {"player quit both ways: server", false, true, false, 15, &peer, true},
        {"ping at the server, client-server", false, true, false, 79, &peer, false},
        {"ping at the server, peer-to-peer", false, true, true, 79, &peer, true},
        {"stranger's join request", false, true, false, 12, &stranger, true},
        {"stranger's chat", false, true, false, 33, &stranger, false},
        {"stranger's game event", false, true, false, 35, &stranger, false},
        {"join answer from where asked", true, false, false, 13, &asked, true},
        {"join answer from elsewhere", true, false, false, 13, &stranger, false},
        {"game info from elsewhere", true, false, false, 31, &server, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the flags of the case before; otherwise NF_PEER_PEER would carry over into the
        // client-server cases.
        Fresh();
        Role(c.client, c.joined, JOIN_STATE_PLAYING);
        Netgame->serverAddress = server;
        multi_SetAskedAddress(&asked);
        if (c.peerToPeer) Netgame->flags |= NF_PEER_PEER;
        // Makes peer a known player in both roles. In the cases where it is refused, the reason is
        // the type or the kind of game, not an unknown address.
        NetPlayers[6] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[6].address = peer;
        HeardLog.clear();
        std::vector<uint8_t> m = Message(c.type, 1);
        multi_ProcessDatagram(m.data(), static_cast<int>(m.size()), c.from);
        EXPECT_EQ(!HeardLog.empty(), c.heard);
    }
    multi_SetAskedAddress(nullptr);
}

TEST_F(Messages, AKnownPlayersQueryIsIgnoredWhole) {
    Role(false, true, JOIN_STATE_PLAYING);
    NetworkAddress peer = IpAddress(127, 0, 0, 7, 3000);
    NetPlayers[4] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[4].address = peer;
    // Moves the clock off zero, so that a lastHeard of 0 means not stamped and cannot be mistaken
    // for the current time.
    FakeClock::Advance(5);
    // With type 30 or 41 in front, the rest of the datagram is lost too: the chat behind it is not
    // heard, and the player's lastHeard is not refreshed.
    for (uint8_t first : {30, 41}) {
        std::vector<uint8_t> d = Message(first);
        std::vector<uint8_t> chat = Message(35);
        d.insert(d.end(), chat.begin(), chat.end());
        multi_ProcessDatagram(d.data(), static_cast<int>(d.size()), &peer);
        EXPECT_TRUE(HeardLog.empty());
        EXPECT_EQ(NetPlayers[4].lastHeard, 0.0f);
    }
    // The same chat sent alone is heard and stamps the time, which shows that the query in front
    // was what kept it out.
    std::vector<uint8_t> chat = Message(35);
    multi_ProcessDatagram(chat.data(), static_cast<int>(chat.size()), &peer);
    ASSERT_EQ(HeardLog.size(), 1u);
    EXPECT_EQ(HeardLog[0].sender, 4);
    EXPECT_EQ(NetPlayers[4].lastHeard, timer_Seconds());
}

TEST_F(Messages, PackedPositionsKeepXAndZInSixteenthsUpTo4096) {
    // x and z wrap at 4096: 5000 - 4096 = 904, and -1 becomes 4095. Values are cut down to
    // sixteenths, so 0.03 * 16 = 0.48 gives 0. The largest that fits is 4095.9375, which is 65535
    // sixteenths and fills 16 bits.
    const struct {
        float in, out;
    } cases[] = {{5000, 904}, {-1, 4095}, {100.5f, 100.5f}, {0.03f, 0}, {4095.9375f, 4095.9375f}};
    for (const auto &c : cases) {
        Vector3 v{c.in, -12.25f, c.in};
        uint8_t buffer[16];
        // Starting at 2 shows that both calls work from the given offset and move it on. They use
        // 8 bytes: two each for x and z, which leaves four for y.
        int count = 2;
        multi_PackPosition(&v, buffer, count);
        EXPECT_EQ(count, 10);
        Vector3 back{};
        count = 2;
        multi_UnpackPosition(&back, buffer, count);
        EXPECT_EQ(count, 10);
        EXPECT_FLOAT_EQ(back.x, c.out) << c.in;
        EXPECT_FLOAT_EQ(back.z, c.out) << c.in;
        // The height is neither wrapped nor rounded, so a negative value comes back as it was.
        EXPECT_FLOAT_EQ(back.y, -12.25f);
    }
}

TEST_F(Messages, BoundedFieldsNeverPassTheirEnds) {
    uint8_t buffer[8];
    MultiWriter w = multi_Writer(buffer, sizeof buffer, 0);
    // One length byte, five letters and the terminator make the 7. One byte of the 8 is left, so
    // the Short that follows cannot fit and sets failed.
    w.Text("abcde"); // 7 bytes
    EXPECT_FALSE(w.failed);
    w.Short(1);
    EXPECT_TRUE(w.failed);
    MultiReader r = multi_Reader(buffer, 7, 0);
    // Just room for five letters and the terminator.
    char text[6];
    EXPECT_TRUE(r.Text(text, sizeof text));
    EXPECT_STREQ(text, "abcde");
    r = multi_Reader(buffer, 7, 0);
    char small[4];
    // Text that does not fit is refused unless the third argument is true; then it is cut to what
    // fits with a terminator, here three letters.
    EXPECT_FALSE(r.Text(small, sizeof small));
    r = multi_Reader(buffer, 7, 0);
    EXPECT_TRUE(r.Text(small, sizeof small, true));
    EXPECT_STREQ(small, "abc");
    // A length running past the message, or a text without its terminator.
    r = multi_Reader(buffer, 6, 0);
    EXPECT_FALSE(r.Text(text, sizeof text));
    // Overwrites the terminator while the length byte stays correct, so only a check of the
    // terminator itself can catch it.
    buffer[6] = 'x';
    r = multi_Reader(buffer, 7, 0);
    EXPECT_FALSE(r.Text(text, sizeof text));
    // Once a read has failed, later reads give 0 and the failure stays set, so a caller can read
    // several fields and check once at the end.
    EXPECT_EQ(r.Int(), 0u);
    EXPECT_TRUE(r.failed);
}

TEST_F(Messages, SendsToTheOthersPickSlotsByState) {
    Machine &server = Add();
    server.Select();
    Role(false, true, JOIN_STATE_PLAYING);
    std::vector<std::unique_ptr<RawPeer>> peers;
    // Entry i belongs to slot i + 1, since slot 0 is the server.
    const int states[] = {JOIN_STATE_PLAYING, JOIN_STATE_LEAVING, 3, JOIN_STATE_PLAYING};
    for (int i = 0; i < 4; i++) {
        peers.push_back(std::make_unique<RawPeer>(IpAddress(127, 0, 0, static_cast<uint8_t>(10 + i), 4000)));
        NetPlayers[i + 1] = multi_PlayerRecord(NPF_CONNECTED, states[i]);
        NetPlayers[i + 1].address = peers.back()->address;
    }
    NetPlayers[0].address = IpAddress(127, 0, 0, 1, server.address.port);
    std::vector<uint8_t> m = Message(35);
    // A minimum of -1 reaches even the leaving player, while both 3 and playing pass it over. In
    // the last case slot 4 is playing and is left out only because it is the excluded one.
    const struct {
        int minState, excluded;
        std::vector<bool> reached;
    } cases[] = {
        {-1, -1, {true, true, true, true}},
        {JOIN_STATE_PLAYING, -1, {true, false, false, true}},
        {3, 4, {true, false, true, false}},
    };
    for (const auto &c : cases) {
        multi_SendToOthers(c.excluded, m.data(), static_cast<int>(m.size()), c.minState);
        // TakeAll also empties the peer's queue, so each case sees only its own sends.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(!peers[static_cast<size_t>(i)]->TakeAll().empty(), c.reached[static_cast<size_t>(i)])
                << c.minState << " slot " << i + 1;
    }
    // The unreliable send buffer goes out whole before it would overflow.
    std::vector<uint8_t> part = Message(45, 97); // 100 bytes
    // Six parts make 600 bytes. The sixth no longer fits, so the first five leave as one datagram
    // of 500 bytes with one byte in front, and the sixth waits in the buffer until the flush.
    for (int i = 0; i < 6; i++)
        multi_AppendToPacketBuffer(1, part.data(), 100);
    auto first = peers[0]->TakeAll();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].size(), 1u + 500);
    multi_FlushPacketBuffer(1);
    auto second = peers[0]->TakeAll();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].size(), 1u + 100);
}

TEST_F(Messages, ARecordingMachineKeepsEachSendUnderItsSlotAndSendsNothing) {
    Machine &server = Add();
    server.Select();
    Role(false, true, JOIN_STATE_PLAYING);
    RawPeer peer(IpAddress(127, 0, 0, 10, 4000));
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[1].address = peer.address;
    // Slot 2 gets no address: the recorder takes its sends before one would be needed.
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    MultiRecorder recorder;
    // Hooks the recorder to the selected machine only; the second machine below sends as usual.
    Multi->recorder = &recorder;
    std::vector<uint8_t> a = Message(35, 2), b = Message(47, 5);
    multi_SendToOthers(-1, a.data(), static_cast<int>(a.size()), -1);
    // Slot 2 is excluded, so this reliable send reaches slot 1 alone; hence one reliable packet
    // there and none for slot 2.
    multi_SendReliableToOthers(2, b.data(), static_cast<int>(b.size()), JOIN_STATE_PLAYING, true);
    // Two messages gathered into one buffer and flushed together, so slot 2 gets a single packet
    // holding both.
    multi_AppendToPacketBuffer(2, a.data(), static_cast<int>(a.size()));
    multi_AppendToPacketBuffer(2, b.data(), static_cast<int>(b.size()));
    multi_FlushPacketBuffer(2);
    EXPECT_TRUE(peer.TakeAll().empty());
    EXPECT_EQ(recorder.Packets(1, false), 1);
    EXPECT_EQ(recorder.Packets(1, true), 1);
    EXPECT_EQ(recorder.Packets(2, true), 0);
    // Slot 2's datagram carried both messages; they come apart again.
    EXPECT_EQ(recorder.Packets(2, false), 2);
    // Three messages from two packets: a from the send to all, then a and b from the flushed
    // buffer.
    EXPECT_EQ(recorder.Messages(2).size(), 3u);
    ASSERT_EQ(recorder.Messages(2, 47).size(), 1u);
    EXPECT_EQ(recorder.Messages(2, 47)[0], b);
    EXPECT_TRUE(recorder.Messages(3).empty());
    // Another machine has no recorder and sends on the wire.
    Machine &other = Add();
    other.Select();
    Role(false, true, JOIN_STATE_PLAYING);
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[1].address = peer.address;
    multi_SendToOthers(-1, a.data(), static_cast<int>(a.size()), -1);
    EXPECT_EQ(peer.TakeAll().size(), 1u);
    // The first machine's count has not moved, so the other machine's send did not reach its
    // recorder.
    EXPECT_EQ(recorder.Packets(1, false), 1);
    nw_SelectContext(nullptr);
}

// An urgent reliable message leaves with the sender's next network pass, a client's to its server as the
// server's to a client; one that is not waits for the reliable layer's flush.
TEST_F(Messages, AnUrgentReliableSendLeavesWithTheNextPassInBothDirections) {
    const struct {
        bool toServer, urgent;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.toServer ? "to the server" : "to a client") +
                     (k.urgent ? ", urgent" : ""));
        machines.clear();
        Machine &server = Add(), &client = Add();
        // nw_ConnectReliable sleeps while it waits for an answer, and the server can only act
        // during those sleeps. The client is selected again at the end because the connecting call
        // goes on as the client.
        FakeClock::DuringSleep = [&server, &client] {
            server.Select();
            nw_ReceivePackets();
            client.Select();
        };
        client.Select();
        int clientSide = -1, serverSide = -1;
        nw_ConnectReliable(&clientSide, &server.address);
        // The hook holds references to this pass's machines and must not outlive the connection
        // set-up.
        FakeClock::DuringSleep = nullptr;
        server.Select();
        NetworkAddress who{};
        serverSide = nw_Accept(&who);
        ASSERT_GT(clientSide, 0);
        ASSERT_GT(serverSide, 0);
        Role(false, true, JOIN_STATE_PLAYING);
        // Both sides keep the connection in slot 2, but each under its own number: the server has
        // the one from nw_Accept, the client the one from nw_ConnectReliable.
        NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[2].connection = serverSide;
        client.Select();
        // Lets the client take in what the server sent on accepting before the message under test
        // goes out.
        nw_ReceivePackets();
        Role(true, true, JOIN_STATE_PLAYING);
        NetPlayers[2].connection = clientSide;

        std::vector<uint8_t> m = Message(70, 6);
        Machine &sender = k.toServer ? client : server, &receiver = k.toServer ? server : client;
        sender.Select();
        if (k.toServer)
            multi_SendReliableToServer(m.data(), static_cast<int>(m.size()), k.urgent);
        else
            multi_SendReliableToPlayer(2, m.data(), static_cast<int>(m.size()), k.urgent);
        // The clock has not moved since the send, so only an urgent message leaves in this pass.
        nw_DoNetworkWork();
        receiver.Select();
        nw_ReceivePackets();
        uint8_t buffer[NW_RELIABLE_DATA];
        int connection = k.toServer ? serverSide : clientSide;
        EXPECT_EQ(nw_ReceiveReliable(connection, buffer), k.urgent ? static_cast<int>(m.size()) : 0);
        // Past the flush it goes either way.
        FakeClock::Advance(0.2);
        sender.Select();
        nw_DoNetworkWork();
        receiver.Select();
        nw_ReceivePackets();
        // The reverse of the first check: the urgent message was delivered once and must not come
        // again, while the other arrives only now.
        EXPECT_EQ(nw_ReceiveReliable(connection, buffer), k.urgent ? 0 : static_cast<int>(m.size()));
        nw_SelectContext(nullptr);
    }
}

TEST_F(Messages, EachMachineKeepsItsOwnRecords) {
    Machine &a = Add(), &b = Add();
    a.Select();
    // Each value set here differs from what a fresh machine holds, so anything leaking into the
    // second machine would show.
    NetIsClient = true;
    LocalPlayer = 4;
    NetPlayers[3].flags = NPF_CONNECTED;
    Netgame->flags = NF_PEER_PEER;
    b.Select();
    EXPECT_FALSE(NetIsClient);
    EXPECT_EQ(LocalPlayer, 0);
    EXPECT_EQ(NetPlayers[3].flags, 0u);
    EXPECT_EQ(Netgame->flags, NF_DEFAULT_FLAGS);
    // Selecting the first machine again brings its values back, so switching neither shares nor
    // loses records.
    a.Select();
    EXPECT_TRUE(NetIsClient);
    EXPECT_EQ(LocalPlayer, 4);
    EXPECT_EQ(NetPlayers[3].flags, NPF_CONNECTED);
    EXPECT_EQ(Netgame->role, 0); // the role byte follows the client flag
    nw_SelectContext(nullptr);
    // With no machine selected, the default records are in use again, untouched by what was set on
    // the first machine.
    EXPECT_FALSE(NetIsClient);
}

} // namespace
