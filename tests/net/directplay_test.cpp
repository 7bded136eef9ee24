// The DirectPlay stand-in, and the DirectPlay branches of the library and the reliable layer run on a
// recording fake in the place of the DirectPlay object.
#include <deque>

#include "netfixture.h"

using namespace nettest;

namespace {

// Messages to hand to dp_Receive, and what was sent and destroyed.
struct FakeDirectPlay {
    // One queued message, with the id that the read will report as its sender.
    struct Message {
        uint32_t from;
        std::vector<uint8_t> bytes;
    };
    // The bytes are copied, so a test can still check them after the caller's buffer has changed
    // or gone.
    struct Sent {
        uint32_t from, to;
        std::vector<uint8_t> bytes;
        bool guaranteed;
    };
    // The functions in Driver capture nothing, so the lists they work on are static. They outlive
    // a test, which is why the fixture clears them both before and after it.
    static inline std::deque<Message> Waiting;
    static inline std::vector<Sent> Sends;
    static inline std::vector<uint32_t> Destroyed;

    static void Clear() {
        Waiting.clear();
        Sends.clear();
        Destroyed.clear();
    }
    static void PlayerMessage(uint32_t from, size_t size, uint8_t fill) {
        Waiting.push_back({from, std::vector<uint8_t>(size, fill)});
    }
    // Queues the system message for a new player: eight bytes, the type in the first four and the
    // player's id in the next four, both in the machine's own byte order. Sender 0 marks it as
    // coming from DirectPlay itself and not from a player.
    static void CreatePlayer(uint32_t id) {
        std::vector<uint8_t> body(8);
        uint32_t type = DPSYS_CREATEPLAYERORGROUP;
        std::memcpy(body.data(), &type, 4);
        std::memcpy(body.data() + 4, &id, 4);
        Waiting.push_back({0, body});
    }
    // The entries go by position: send, receive, destroy a player. Sending reports success without
    // delivering anything, as a sent message lands in Sends and not in Waiting.
    static inline const DirectPlayDriver Driver = {
        [](uint32_t from, uint32_t to, const uint8_t *data, int size, bool guaranteed) {
            Sends.push_back({from, to, std::vector<uint8_t>(data, data + size), guaranteed});
            return true;
        },
        [](uint32_t *from, uint8_t *buffer, int size, int *length) {
            // An empty queue leaves the sender, the buffer and the length as they were.
            if (Waiting.empty()) return false;
            // Copied out first, because popping destroys the element that front() refers to.
            Message m = Waiting.front();
            Waiting.pop_front();
            *from = m.from;
            *length = static_cast<int>(m.bytes.size()) < size ? static_cast<int>(m.bytes.size()) : size;
            // The length is already clipped to the buffer and the message is off the queue, so the
            // tail of a longer one is lost: 600 bytes read into a buffer of 512 give 512.
            std::memcpy(buffer, m.bytes.data(), static_cast<size_t>(*length));
            return true;
        },
        [](uint32_t id) { Destroyed.push_back(id); },
    };
};

class DirectPlay : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        FakeDirectPlay::Clear();
    }
    void TearDown() override {
        FakeDirectPlay::Clear();
        NetTest::TearDown();
    }
    // A machine in DirectPlay mode on the fake.
    Machine &DirectPlayMachine() {
        // The machine is still selected on return, so a test can call the library straight away.
        // The mode is switched on directly, without a lobby launch.
        Machine &m = Add();
        m.Select();
        dp_SetDriver(&FakeDirectPlay::Driver);
        nw_SetDirectPlayMode(true);
        return m;
    }
};

TEST_F(DirectPlay, WithoutALobbyOrDirectPlayEverythingFailsAndTheModeStaysOff) {
    EXPECT_EQ(dp_EnumSessions(), DPERR_EXCEPTION);
    Machine &m = Add();
    m.Select();
    EXPECT_FALSE(nw_DirectPlayMode());
    EXPECT_FALSE(dp_ReadLobbySettings());
    EXPECT_FALSE(dp_CheckLobbyLaunch());
    EXPECT_FALSE(nw_DirectPlayMode());
    EXPECT_FALSE(dp_Init("Modem Connection For DirectPlay", nullptr, 0));
    EXPECT_FALSE(dp_Initialised());
    EXPECT_EQ(dp_EnumSessions(), DPERR_EXCEPTION);
    EXPECT_FALSE(dp_CreateSession("game"));
    EXPECT_FALSE(dp_JoinSession(nullptr));
    int size = 100;
    char modems[100];
    EXPECT_FALSE(dp_GetModemNames(modems, &size));
    EXPECT_EQ(DpModemCount, 0);
    NetworkAddress to{};
    to.kind = H3_NET_KIND_DIRECTPLAY;
    uint8_t byte = 1;
    EXPECT_FALSE(dp_Send(&to, &byte, 1, true));
    // With an object in place the enumeration finds no connection.
    dp_SetDriver(&FakeDirectPlay::Driver);
    // The error code tells two states apart: DPERR_EXCEPTION without an object, DPERR_NOCONNECTION
    // with an object but no connection.
    EXPECT_EQ(dp_EnumSessions(), DPERR_NOCONNECTION);
}

TEST_F(DirectPlay, PlayerMessagesShorterThan512BytesAreQueuedWithTheirSender) {
    DirectPlayMachine();
    // The sizes straddle the limit. A refused message must also leave the queue: the one-byte
    // message sent after the 512-byte one is read in its own round, so nothing blocks it.
    const struct {
        size_t size;
        bool queued;
    } cases[] = {{511, true}, {512, false}, {1, true}, {31999, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.size);
        FakeDirectPlay::PlayerMessage(0x1234, k.size, 0x5A);
        uint8_t buffer[NW_QUEUE_DATA];
        NetworkAddress from{};
        int length = nw_Receive(buffer, &from);
        EXPECT_EQ(length, k.queued ? static_cast<int>(k.size) : 0);
        if (!k.queued) continue;
        EXPECT_EQ(from.kind, static_cast<uint32_t>(H3_NET_KIND_DIRECTPLAY));
        uint32_t id;
        std::memcpy(&id, from.address, 4);
        EXPECT_EQ(id, 0x1234u);
        EXPECT_EQ(buffer[length - 1], 0x5A);
    }
}

TEST_F(DirectPlay, NewPlayersAreAcceptedInOrderAndTheEleventhIsForgotten) {
    DirectPlayMachine();
    for (uint32_t id = 100; id < 111; id++)
        FakeDirectPlay::CreatePlayer(id);
    uint8_t buffer[NW_QUEUE_DATA];
    NetworkAddress from{};
    // A create-player message has no data for the caller, hence 0, but reading it notes the player
    // for nw_Accept.
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(nw_Receive(buffer, &from), 0);
    for (int32_t id = 100; id < 110; id++) {
        NetworkAddress who{};
        EXPECT_EQ(nw_Accept(&who), id);
        EXPECT_EQ(who.kind, static_cast<uint32_t>(H3_NET_KIND_DIRECTPLAY));
        int32_t inAddress;
        std::memcpy(&inAddress, who.address, 4);
        EXPECT_EQ(inAddress, id);
    }
    NetworkAddress who{};
    // Ids 100 to 109 took the ten places, so 110 was dropped and nobody is left to accept.
    EXPECT_EQ(nw_Accept(&who), -1);
}

TEST_F(DirectPlay, ReliableCallsGoToDirectPlay) {
    DirectPlayMachine();
    // This id must appear as the sender of outgoing messages, which the check of Sends[0].from
    // confirms.
    DpLocalPlayerId = 7;
    // A reliable read takes the oldest message only when it came from that player.
    FakeDirectPlay::PlayerMessage(200, 3, 1);
    uint8_t buffer[NW_RELIABLE_DATA];
    // Asked twice to show that a mismatch leaves the message in place; the read for player 200
    // below still gets its 3 bytes.
    EXPECT_EQ(nw_ReceiveReliable(201, buffer), 0);
    EXPECT_EQ(nw_ReceiveReliable(201, buffer), 0);
    int length = 0;
    EXPECT_FALSE(nw_TakePacketFrom(buffer, &length, 201));
    EXPECT_EQ(nw_ReceiveReliable(200, buffer), 3);

    uint8_t message[4] = {5, 6, 7, 8};
    EXPECT_EQ(nw_SendReliable(200, message, 4, false), 1);
    NetworkAddress to{};
    to.kind = H3_NET_KIND_DIRECTPLAY;
    uint32_t id = 201;
    std::memcpy(to.address, &id, 4);
    EXPECT_EQ(nw_Send(&to, message, 2), 1);
    ASSERT_EQ(FakeDirectPlay::Sends.size(), 2u);
    EXPECT_EQ(FakeDirectPlay::Sends[0].to, 200u);
    EXPECT_EQ(FakeDirectPlay::Sends[0].from, 7u);
    EXPECT_TRUE(FakeDirectPlay::Sends[0].guaranteed);
    EXPECT_EQ(FakeDirectPlay::Sends[0].bytes, std::vector<uint8_t>({5, 6, 7, 8}));
    EXPECT_EQ(FakeDirectPlay::Sends[1].to, 201u);
    EXPECT_FALSE(FakeDirectPlay::Sends[1].guaranteed);
    // The class byte stays behind.
    EXPECT_EQ(FakeDirectPlay::Sends[1].bytes, std::vector<uint8_t>({5, 6}));

    // Nobody announced a player 12345, yet in this mode the connection counts as alive.
    EXPECT_TRUE(nw_ConnectionAlive(12345));
    nw_CloseReliable(200);
    EXPECT_EQ(FakeDirectPlay::Destroyed, std::vector<uint32_t>({200}));
    // Starting from 3 makes the -1 below proof that the call wrote it. The unchanged clock shows
    // that the attempt ended without waiting for a reply.
    int connection = 3;
    NetworkAddress server = IpAddress(127, 0, 0, 1, 2092);
    int64_t start = FakeClock::Now;
    nw_ConnectReliable(&connection, &server);
    EXPECT_EQ(connection, -1);
    EXPECT_EQ(FakeClock::Now, start);
    char text[NW_ADDRESS_TEXT_SIZE];
    // The address still holds player 201, which is 0xc9.
    nw_AddressToText(&to, text);
    EXPECT_STREQ(text, "DirectPlay: 0xc9");
}

} // namespace
