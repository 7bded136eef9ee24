// The network library: class handlers, sends that must not go out, the game packet queue, the local
// address, address texts, the connection speed, the trace file and host-name lookups.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/app/settingsstore.h"
#include "net/networking/netcontext.h"
#include "netfixture.h"
#include "platform/sockets.h"
#include "testdir.h"

using namespace nettest;

namespace {

// What the handlers of a machine were given.
struct Handled {
    int handler;
    std::vector<uint8_t> payload;
    NetworkAddress from;
};
std::vector<Handled> Log;
template <int N> void Record(const uint8_t *payload, int length, const NetworkAddress *from) {
    Log.push_back({N, std::vector<uint8_t>(payload, payload + length), *from});
}

// Answers the two texts the network reads; everything else is missing.
class TextStore : public SettingsStore {
  public:
    std::string connection, speed;
    bool CreateKey(const char *) override { return true; }
    bool OpenKey(const char *) override { return true; }
    bool ReadFlag(const char *, bool *) override { return false; }
    bool ReadNumber(const char *, void *, int) override { return false; }
    bool ReadBytes(const char *name, void *buffer, int *size) override {
        const std::string *value = std::string(name) == "NetworkConnection" ? &connection
                                   : std::string(name) == "ConnectionSpeed" ? &speed
                                                                            : nullptr;
        if (!value || value->empty() || static_cast<int>(value->size()) + 1 > *size) return false;
        std::memcpy(buffer, value->c_str(), value->size() + 1);
        *size = static_cast<int>(value->size()) + 1;
        return true;
    }
    bool WriteNumber(const char *, int32_t) override { return true; }
    bool WriteText(const char *, const char *, int) override { return true; }
    int UserName(char *, uint32_t *) override { return 0; }
};

class Library : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        Log.clear();
        savedSettings = GameSettings;
    }
    void TearDown() override {
        GameSettings = savedSettings;
        Log.clear();
        NetTest::TearDown();
    }
    SettingsStore *savedSettings = nullptr;
};

TEST_F(Library, LowFourBitsOfTheClassByteChooseTheHandler) {
    Machine &a = Add(), &b = Add();
    b.Select();
    nw_RegisterHandler(Record<1>, 1);
    nw_RegisterHandler(Record<3>, 3);
    // Entries above 15 are never reached by incoming data.
    nw_RegisterHandler(Record<0x21>, 0x21);
    const struct {
        uint8_t classByte;
        int handler; // 0 dropped
    } cases[] = {{0x01, 1}, {0x21, 1}, {0xF1, 1}, {0x03, 3}, {0x13, 3}, {0x05, 0}, {0x20, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.classByte);
        Log.clear();
        a.Select();
        uint8_t payload[3] = {9, 8, 7};
        ASSERT_EQ(nw_SendPacket(c.classByte, payload, 3, &b.address), 1);
        b.Select();
        nw_ReceivePackets();
        // Class 1 goes to the handler registered last for it; the queue's handler was replaced.
        if (c.handler == 0) {
            EXPECT_TRUE(Log.empty());
            continue;
        }
        ASSERT_EQ(Log.size(), 1u);
        EXPECT_EQ(Log[0].handler, c.handler);
        EXPECT_EQ(Log[0].payload, std::vector<uint8_t>({9, 8, 7}));
        EXPECT_TRUE(nw_SameAddress(Log[0].from, a.address));
    }
    EXPECT_EQ(nw_UnregisterHandler(3), &Record<3>);
    EXPECT_EQ(nw_UnregisterHandler(3), nullptr);
}

TEST_F(Library, SendsThatCannotGoOutReturnZeroAndSendNothing) {
    Machine &a = Add(), &b = Add();
    NetworkAddress noPort = b.address;
    noPort.port = 0;
    NetworkAddress directPlay = b.address;
    directPlay.kind = H3_NET_KIND_DIRECTPLAY;
    NetworkAddress ipx = b.address;
    ipx.kind = H3_NET_KIND_IPX;
    std::vector<uint8_t> big(NW_MAX_PAYLOAD + 1, 1);
    const struct {
        const char *what;
        const NetworkAddress *to;
        int length;
        int result;
    } cases[] = {
        {"port 0", &noPort, 10, 0},
        {"kind 3 outside DirectPlay", &directPlay, 10, 0},
        {"IPX socket closed", &ipx, 10, 0},
        {"1,500 bytes with the class", &b.address, NW_MAX_PAYLOAD, 1},
        {"one byte more", &b.address, NW_MAX_PAYLOAD + 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        a.Select();
        int64_t before = memswitch_SentCount();
        EXPECT_EQ(nw_SendPacket(1, big.data(), c.length, c.to), c.result);
        EXPECT_EQ(memswitch_SentCount() - before, c.result);
    }
    a.Select();
    EXPECT_EQ(nw_Send(&noPort, big.data(), 10), 0);
    // Shut down, nothing goes.
    nw_Shutdown();
    EXPECT_EQ(nw_Send(&b.address, big.data(), 10), 0);
    EXPECT_FALSE(nw_NetworkInitialised());
}

TEST_F(Library, TheQueueHoldsNinetySixInArrivalOrderAndDropsWhatDoesNotFit) {
    Machine &a = Add(), &b = Add();
    a.Select();
    for (int i = 0; i < NW_QUEUE_ENTRIES + 1; i++) {
        uint8_t payload[2] = {static_cast<uint8_t>(i), 0};
        ASSERT_EQ(nw_Send(&b.address, payload, 2), 1);
    }
    b.Select();
    nw_ReceivePackets();
    uint8_t buffer[NW_QUEUE_DATA];
    NetworkAddress from{};
    ASSERT_EQ(nw_Receive(buffer, &from), 2);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(nw_SameAddress(from, a.address));
    // Room again: the next one queues behind the 95 waiting.
    a.Select();
    uint8_t late[2] = {200, 0};
    nw_Send(&b.address, late, 2);
    b.Select();
    std::vector<int> order;
    for (int n; (n = nw_Receive(buffer, &from)) > 0;)
        order.push_back(buffer[0]);
    ASSERT_EQ(order.size(), 96u);
    for (int i = 0; i < 95; i++)
        EXPECT_EQ(order[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(order.back(), 200); // the 97th (96) was dropped
    EXPECT_EQ(nw_Receive(buffer, &from), 0);

    // 512 bytes of payload queue, 513 do not.
    std::vector<uint8_t> data(NW_QUEUE_DATA + 1, 5);
    nw_QueuePacket(data.data(), NW_QUEUE_DATA + 1, &a.address);
    nw_QueuePacket(data.data(), NW_QUEUE_DATA, &a.address);
    int length = 0;
    EXPECT_TRUE(nw_TakePacket(buffer, &length, &from));
    EXPECT_EQ(length, NW_QUEUE_DATA);
    EXPECT_FALSE(nw_TakePacket(buffer, &length, &from));
    nw_QueuePacket(data.data(), 4, &a.address);
    nw_ClearPacketQueue();
    EXPECT_FALSE(nw_TakePacket(buffer, &length, &from));
}

TEST_F(Library, TheForcedAddressIsWhereTheSocketIsBound) {
    const struct {
        const char *line;
        uint8_t reported[4];
    } cases[] = {
        {"-useip 10.1.2.3", {10, 1, 2, 3}},
        {"+ip 10.1.2.3", {10, 1, 2, 3}},
        {"-useip notanaddress", {0, 0, 0, 0}},
        {"-useip", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Machine m = StartMachine(false, c.line);
        m.Select();
        NetworkAddress mine{};
        mine.kind = 77;
        nw_GetMyAddress(&mine);
        EXPECT_EQ(std::memcmp(mine.address, c.reported, 4), 0);
        EXPECT_NE(mine.port, 0);
        EXPECT_EQ(mine.kind, 0u);
        uint32_t ip;
        std::memcpy(&ip, c.reported, 4);
        EXPECT_EQ(nw_GetMyIP(), ip);
        nw_SelectContext(nullptr);
    }
}

TEST_F(Library, TheIpxSocketReadsEveryDatagramAndReportsTheGamePort) {
    Machine &m = Add();
    m.Select();
    EXPECT_FALSE(nw_IpxSocketOpen()); // the system has no IPX
    // Only IPX: close the UDP socket by opening on a factory that gives none.
    nw_SetDatagramFactory([](uint32_t) { return std::unique_ptr<DatagramBackend>(); });
    nw_OpenSockets(4000);
    EXPECT_FALSE(nw_UdpSocketOpen());
    ASSERT_TRUE(nw_AttachIpxBackend(memswitch_NewEndpoint(H3_NET_KIND_IPX)));
    nw_RegisterHandler(Record<1>, 1);
    NetworkAddress mine{};
    nw_GetMyAddress(&mine);
    EXPECT_EQ(mine.port, NW_IPX_REPORTED_PORT);
    EXPECT_EQ(mine.kind, 0u);

    NetworkAddress peerAt{};
    peerAt.kind = H3_NET_KIND_IPX;
    const uint8_t node[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x05};
    const uint8_t network[4] = {0xA, 0, 0, 1};
    std::memcpy(peerAt.address, node, 6);
    std::memcpy(peerAt.network, network, 4);
    peerAt.port = 5000;
    RawPeer peer(peerAt);
    NetworkAddress to{};
    to.kind = H3_NET_KIND_IPX;
    to.port = 4000;
    for (uint8_t i = 0; i < 3; i++)
        peer.Send(1, {i}, to);
    nw_ReceivePackets();
    ASSERT_EQ(Log.size(), 3u);
    for (uint8_t i = 0; i < 3; i++) {
        EXPECT_EQ(Log[i].payload, std::vector<uint8_t>({i}));
        EXPECT_EQ(Log[i].from.kind, static_cast<uint32_t>(H3_NET_KIND_IPX));
        EXPECT_EQ(std::memcmp(Log[i].from.address, node, 6), 0);
        EXPECT_EQ(std::memcmp(Log[i].from.network, network, 4), 0);
    }
    // A kind-2 address goes out of the IPX socket.
    uint8_t byte = 42;
    EXPECT_EQ(nw_SendPacket(1, &byte, 1, &Log[0].from), 1);
    auto got = peer.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<uint8_t>({1, 42}));
}

TEST_F(Library, AddressTexts) {
    NetworkAddress ip = IpAddress(192, 168, 0, 7, 2092);
    NetworkAddress ipx{};
    ipx.kind = H3_NET_KIND_IPX;
    const uint8_t node[6] = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2};
    const uint8_t network[4] = {0x01, 0x00, 0xAB, 0x0F};
    std::memcpy(ipx.address, node, 6);
    std::memcpy(ipx.network, network, 4);
    ipx.port = 16;
    NetworkAddress dp{};
    dp.kind = H3_NET_KIND_DIRECTPLAY;
    uint32_t id = 0xBEEF01;
    std::memcpy(dp.address, &id, 4);
    NetworkAddress other = ip;
    other.kind = 9;
    const struct {
        const NetworkAddress *address;
        bool directPlay;
        const char *text;
    } cases[] = {
        {&ip, false, "IP: 192.168.0.7:2092"}, {&ipx, false, "IPX: 0100AB0F:000AFF1001B2:16"},
        {&dp, true, "DirectPlay: 0xbeef01"},  {&dp, false, "untouched"},
        {&other, false, "untouched"},
    };
    for (const auto &c : cases) {
        nw_SetDirectPlayMode(c.directPlay);
        char text[NW_ADDRESS_TEXT_SIZE] = "untouched";
        nw_AddressToText(c.address, text);
        EXPECT_STREQ(text, c.text);
    }
    nw_SetDirectPlayMode(false);
    EXPECT_EQ(nw_InetAddr("1.2.3.4"), 0x04030201u);
    EXPECT_EQ(nw_InetAddr("nonsense"), NW_INADDR_NONE);
}

TEST_F(Library, SettingsChooseTheSpeedAndTheDialUpMode) {
    TextStore store;
    GameSettings = &store;
    const struct {
        const char *speed;
        int value;
    } cases[] = {{"28K", 5},   {"33k", 6},   {"56K", 7}, {"isdn", 8},
                 {"cable", 9}, {"FAST", 12}, {"", 7},    {"T1", 7}};
    for (const auto &c : cases) {
        store.speed = c.speed;
        EXPECT_EQ(nw_GetConnectionSpeed(), c.value) << c.speed;
    }
    // Dial-up has no remote-access layer to ask, so the address stays any.
    store.connection = "dialup";
    Machine m = StartMachine();
    m.Select();
    EXPECT_EQ(nw_GetDialupIP(), 0u);
    EXPECT_EQ(nw_GetMyIP(), 0u);
    nw_SelectContext(nullptr);
}

TEST_F(Library, TheTraceFileRecordsOpeningSendsAndClosing) {
    // The trace goes to the working directory, which only a process of its own may change.
    std::string dir = MakeScratchDir("nettrace");
    ASSERT_FALSE(dir.empty());
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(2);
        Machine a = StartMachine(false, "-netdebug");
        Machine b = StartMachine();
        a.Select();
        uint8_t message[2] = {33, 0};
        nw_Send(&b.address, message, 2);
        nw_Shutdown();
        _exit(nw_TraceOpen() ? 3 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(std::filesystem::path(dir) / "netdebug.log");
    std::stringstream text;
    text << in.rdbuf();
    std::string log = text.str();
    EXPECT_NE(log.find("NetDebug.log opened at 1.000000 seconds\n"), std::string::npos) << log;
    EXPECT_NE(log.find("nw_Send packet of type 33 at 1.000000 seconds.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("NetDebug.log closed at 1.000000 seconds.\n"), std::string::npos) << log;
    std::filesystem::remove_all(dir);
}

// A resolver that holds its answer until the test lets it go (or a moment has passed, so that a shut-down
// that waits for it is never stuck).
std::atomic<bool> Release{false};
bool HeldResolver(const char *name, uint32_t *address) {
    for (int i = 0; i < 5000 && !Release.load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::string(name) == "localhost") return plat_SockLookupHost(name, address);
    return false;
}
bool FailingResolver(const char *, uint32_t *) {
    return false;
}

// Polls until the lookup is no longer working; a bounded number of polls.
int PollUntilDone(uint32_t *address) {
    int result = 0;
    for (int i = 0; i < 20000 && (result = nw_AsyncGetHostByName(address, NW_LOOKUP_POLL, nullptr)) == 0; i++)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return result;
}

TEST_F(Library, HostLookupsRunOnAWorkerAndArePolled) {
    Release = false;
    nw_SetResolver(HeldResolver);
    uint32_t address = 0;
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_POLL, nullptr), -1); // none yet
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_START, "localhost"), 1);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_POLL, nullptr), 0);
    Release = true;
    EXPECT_EQ(PollUntilDone(&address), 1);
    EXPECT_EQ(address, nw_InetAddr("127.0.0.1"));
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_POLL, nullptr), -1);

    nw_SetResolver(FailingResolver);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_START, "nowhere.invalid"), 1);
    EXPECT_EQ(PollUntilDone(&address), -1);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_POLL, nullptr), -1);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, 7, nullptr), -2);
    nw_Shutdown();
    EXPECT_EQ(nw_LookupsRunning(), 0);
}

TEST_F(Library, LookupsCancelledOrCutShortByShutdownLeaveNothing) {
    Release = false;
    nw_SetResolver(HeldResolver);
    Machine m = StartMachine();
    m.Select();
    uint32_t address = 0;
    // A lookup replaced while running, one cancelled, one running at shutdown; both names fail and succeed.
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_START, "localhost"), 1);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_START, "nowhere.invalid"), 1);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_CANCEL, nullptr), -2);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_POLL, nullptr), -1);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_START, "localhost"), 1);
    EXPECT_EQ(nw_LookupsRunning(), 3);
    // Still working when the library shuts down; the answers come while it waits for them.
    Release = true;
    nw_Shutdown();
    EXPECT_EQ(nw_LookupsRunning(), 0);
    EXPECT_EQ(nw_AsyncGetHostByName(&address, NW_LOOKUP_POLL, nullptr), -1);
    EXPECT_EQ(address, 0u);
    nw_SelectContext(nullptr);
}

} // namespace
