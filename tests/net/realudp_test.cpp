// The library and the reliable layer over the system's UDP sockets on 127.0.0.1: two machines in one
// process, and a server in a child process of its own.
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "netfixture.h"
#include "platform/sockets.h"

using namespace nettest;

namespace {

constexpr int Messages = 1000;

// Message i of a stream: 1 to 600 bytes that follow from i alone.
std::vector<uint8_t> MessageOf(int i) {
    std::vector<uint8_t> m(static_cast<size_t>(1 + (i * 131) % 600));
    for (size_t k = 0; k < m.size(); k++)
        m[k] = static_cast<uint8_t>(i + k * 3);
    return m;
}
std::vector<uint8_t> StreamOf(int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> m = MessageOf(i);
        all.insert(all.end(), m.begin(), m.end());
    }
    return all;
}

bool AllAcknowledged(int connection) {
    const ReliableConnection *c = nw_ReliableConnection(connection);
    for (uint8_t *buffer : c->sendBuffers)
        if (buffer) return false;
    return true;
}

// One side of the exchange: sends its stream, collects the other's, answers datagrams when asked to.
struct Exchange {
    explicit Exchange(int number) : connection(number) {}
    int connection;
    int sent = 0;
    std::vector<uint8_t> received;
    int datagrams = 0;
    bool echo = false;

    void Step() {
        if (sent < Messages) {
            std::vector<uint8_t> m = MessageOf(sent);
            if (nw_SendReliable(connection, m.data(), static_cast<int>(m.size()), false) ==
                static_cast<int>(m.size()))
                sent++;
        }
        uint8_t buffer[NW_RELIABLE_DATA];
        for (int n; (n = nw_ReceiveReliable(connection, buffer)) > 0;)
            received.insert(received.end(), buffer, buffer + n);
        NetworkAddress from{};
        for (int n; (n = nw_Receive(buffer, &from)) > 0;) {
            datagrams++;
            if (echo) nw_Send(&from, buffer, n);
        }
    }
    bool Done(size_t expected) const {
        return sent == Messages && received.size() >= expected && AllAcknowledged(connection);
    }
};

class RealUdp : public NetTest {};

TEST_F(RealUdp, TwoMachinesInOneProcessConnectExchangeAndClose) {
    Machine &server = Add(true), &client = Add(true);
    ASSERT_NE(server.address.port, 0);
    server.Select();
    ASSERT_TRUE(nw_UdpSocketOpen());
    NetworkAddress bound{};
    nw_GetMyAddress(&bound);
    EXPECT_EQ(bound.address[0], 127); // "-useip 127.0.0.1"

    FakeClock::DuringSleep = [&] {
        server.Select();
        nw_ReceivePackets();
        client.Select();
    };
    client.Select();
    int c = -1;
    nw_ConnectReliable(&c, &server.address);
    FakeClock::DuringSleep = nullptr;
    ASSERT_GT(c, 0);
    server.Select();
    NetworkAddress who{};
    int s = -1;
    for (int i = 0; i < 100 && s < 0; i++)
        s = nw_Accept(&who);
    ASSERT_GT(s, 0);
    EXPECT_TRUE(nw_SameAddress(who, client.address));

    Exchange serverSide{s}, clientSide{c};
    serverSide.echo = true;
    const std::vector<uint8_t> expected = StreamOf(Messages);
    for (int step = 0; step < 100000; step++) {
        client.Select();
        if (step < 10) {
            uint8_t ping[3] = {1, static_cast<uint8_t>(step), 3};
            nw_Send(&server.address, ping, 3);
        }
        clientSide.Step();
        server.Select();
        serverSide.Step();
        if (clientSide.Done(expected.size()) && serverSide.Done(expected.size()) &&
            clientSide.datagrams >= 10)
            break;
        FakeClock::Advance(0.002);
    }
    EXPECT_TRUE(clientSide.received == expected);
    EXPECT_TRUE(serverSide.received == expected);
    EXPECT_EQ(serverSide.datagrams, 10);
    EXPECT_EQ(clientSide.datagrams, 10);

    client.Select();
    nw_CloseReliable(c);
    server.Select();
    nw_CloseReliable(s);
    EXPECT_FALSE(nw_ConnectionAlive(s));
}

// A second program told to open the port a first one holds gets no game socket, and a socket that asks
// the system for address reuse is refused the port as well: had the first shared it, the datagrams sent
// to it would go to whichever bound last. The first keeps getting what is sent to it.
TEST_F(RealUdp, APortInUseIsRefusedNotShared) {
    Machine &first = Add(true), &sender = Add(true);
    const uint16_t port = first.address.port;
    ASSERT_NE(port, 0);

    NetContextPtr second = nw_NewContext();
    nw_SelectContext(second.get());
    args_Gather("-useip 127.0.0.1");
    nw_Init(-1);
    nw_OpenSockets(port);
    args_Reset();
    EXPECT_FALSE(nw_UdpSocketOpen());
    nw_SelectContext(nullptr);

    const uint8_t loopback[4] = {127, 0, 0, 1};
    uint32_t address;
    std::memcpy(&address, loopback, 4);
    for (uint32_t at : {address, 0u}) {
        int intruder = plat_SockOpenUdp();
        ASSERT_NE(intruder, PLAT_NO_SOCKET);
        plat_SockSetReuseAddress(intruder, true);
        EXPECT_EQ(plat_SockBind(intruder, at, port), PlatSockResult::AddressInUse) << at;
        plat_SockClose(intruder);
    }

    sender.Select();
    const uint8_t hello[3] = {7, 8, 9};
    ASSERT_EQ(nw_Send(&first.address, hello, 3), 1);
    first.Select();
    uint8_t buffer[NW_QUEUE_DATA];
    NetworkAddress from{};
    int length = 0;
    // Loopback delivers at once; the bound is for a loaded machine.
    for (int i = 0; i < 2000 && (length = nw_Receive(buffer, &from)) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(length, 3);
    nw_SelectContext(nullptr);
}

TEST_F(RealUdp, AServerInAChildProcess) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // A peer in another process answers in real time: each wait gives it a moment. Each process's clock
    // moves by the real time that passed, twice over: with a fixed step a turn, a process that the machine
    // held back fell behind the other's clock, and the other gave the connection up; at ten times over, a
    // client held back for a second looked silent for the ten seconds after which the server drops a
    // connection whose heartbeat has not followed.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    auto tick = [pause, last = std::chrono::steady_clock::now()]() mutable {
        pause();
        auto now = std::chrono::steady_clock::now();
        FakeClock::Advance(2 * std::chrono::duration<double>(now - last).count());
        last = now;
    };
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Machine server = StartMachine(true);
        uint16_t port = server.address.port;
        if (write(pipeEnds[1], &port, sizeof port) != sizeof port) _exit(2);
        close(pipeEnds[1]);
        server.Select();
        NetworkAddress who{};
        int s = -1;
        for (int i = 0; i < 200000 && s < 0; i++) {
            s = nw_Accept(&who);
            tick();
        }
        if (s < 0) _exit(3);
        Exchange side{s};
        side.echo = true;
        size_t expected = StreamOf(Messages).size();
        for (int i = 0; i < 200000 && !side.Done(expected); i++) {
            side.Step();
            tick();
        }
        if (!side.Done(expected) || side.received != StreamOf(Messages)) _exit(4);
        // Stay to acknowledge whatever the parent still resends, then close.
        for (int i = 0; i < 2000; i++) {
            side.Step();
            tick();
        }
        nw_CloseReliable(s);
        _exit(0);
    }
    close(pipeEnds[1]);
    uint16_t port = 0;
    ASSERT_EQ(read(pipeEnds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(pipeEnds[0]);

    Machine &client = Add(true);
    client.Select();
    NetworkAddress server = IpAddress(127, 0, 0, 1, port);
    FakeClock::DuringSleep = pause;
    int c = -1;
    nw_ConnectReliable(&c, &server);
    FakeClock::DuringSleep = nullptr;
    ASSERT_GT(c, 0);
    Exchange side{c};
    const std::vector<uint8_t> expected = StreamOf(Messages);
    for (int i = 0; i < 200000 && !(side.Done(expected.size()) && side.datagrams >= 10); i++) {
        if (i < 10) {
            uint8_t ping[2] = {1, static_cast<uint8_t>(i)};
            nw_Send(&server, ping, 2);
        }
        side.Step();
        tick();
    }
    EXPECT_TRUE(side.received == expected);
    EXPECT_EQ(side.datagrams, 10);
    nw_CloseReliable(c);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
