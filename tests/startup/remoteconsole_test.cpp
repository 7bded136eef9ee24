// The real dedicated server with remote consoles allowed: a console on this machine logs in, types lines
// and ends the server; wrong passwords shut its address out.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "runprogram.h"
#include "serverterminal.h"
#include "testdir.h"
#include "writers/servercfgwriter.h"

namespace {

namespace fs = std::filesystem;

// The local addresses (hexadecimal, as the kernel lists them) of the TCP sockets listening on the port.
std::vector<std::string> Listeners(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> found;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string slot, local, remote, state;
        words >> slot >> local >> remote >> state;
        size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == wanted)
            found.push_back(local.substr(0, colon));
    }
    return found;
}

// A remote console: a TCP connection to the server's console port, read while the server's own printing
// is read too (a server whose terminal is full stops).
struct Console {
    ServerTerminal &server;
    int sock = -1;
    std::string received;
    bool closed = false;

    Console(ServerTerminal &s, int port) : server(s) {
        sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(sock, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) closed = true;
    }
    ~Console() {
        if (sock >= 0) close(sock);
    }
    void Type(const std::string &text) {
        ssize_t written = send(sock, text.data(), text.size(), MSG_NOSIGNAL);
        (void)written;
    }
    // Reads until the text has come (an empty text: until the server closes), the connection ends or the
    // seconds pass; true when it came.
    bool WaitFor(const std::string &text, double seconds) {
        double until = MonotonicSeconds() + seconds;
        while (MonotonicSeconds() < until && !closed) {
            if (!text.empty() && received.find(text) != std::string::npos) return true;
            server.Pump(0);
            pollfd p{sock, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[512];
                ssize_t n = recv(sock, buf, sizeof buf, 0);
                if (n <= 0)
                    closed = true;
                else
                    received.append(buf, size_t(n));
            }
        }
        return text.empty() ? closed : received.find(text) != std::string::npos;
    }
};

TEST(RemoteConsoleServer, AConsoleOnThisMachineLogsInSpeaksAndEndsTheServer) {
    fs::path root = TestDirectory("h3rconsole");
    fs::create_directories(root);
    fs::path data = root / "data";
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'").status, 0);
    ASSERT_EQ(
        RunCommand(root, "XDG_CONFIG_HOME='" + (root / "config").string() + "' " + H3_SEED + " >/dev/null")
            .status,
        0);
    int consolePort = FreePort(SOCK_STREAM), gamePort = FreePort(SOCK_DGRAM);
    ASSERT_GT(consolePort, 0);
    ASSERT_GT(gamePort, 0);
    fs::path config = root / "console.cfg";
    {
        std::vector<uint8_t> bytes = h3writers::servercfg_Build({
            {"GameName", "Console test"},
            {"MissionName", "netarena.mn3"},
            {"Scriptname", "Anarchy"},
            {"ConnectionName", "Direct TCP~IP"},
            {"MaxPlayers", "4"},
            {"AllowRemoteConsole", "1"},
            {"RemoteConsolePort", std::to_string(consolePort)},
            {"ConsolePassword", "sesame"},
        });
        std::ofstream(config, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    ServerTerminal server;
    ASSERT_TRUE(server.Start((root / "config").string(),
                             {"-dedicated", config.string(), "-setdir", data.string(), "-useport",
                              std::to_string(gamePort), "-gamespyport", "0"}));
    ASSERT_TRUE(server.WaitFor("You are now an observer.", 90)) << server.output;
    EXPECT_EQ(server.output.find("sesame"), std::string::npos) << "the password is never printed";
    EXPECT_EQ(Listeners(consolePort), std::vector<std::string>{"0100007F"}) << "on 127.0.0.1 alone";

    Console operatorConsole(server, consolePort);
    ASSERT_TRUE(operatorConsole.WaitFor(std::string("Password:") + '\0', 20)) << server.output;
    operatorConsole.Type("sesame\r\n");
    EXPECT_TRUE(server.WaitFor("The remote console of 127.0.0.1 is logged in.", 20)) << server.output;
    operatorConsole.Type("Say hello\r\n");
    EXPECT_TRUE(operatorConsole.WaitFor("[127.0.0.1] Say hello\r\n", 20)) << operatorConsole.received;
    EXPECT_TRUE(server.WaitFor("[127.0.0.1] Say hello", 20)) << server.output;

    // Three wrong passwords within the minute: each closes its connection, and the fourth connection is
    // turned away at the door, before any prompt.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Console guess(server, consolePort);
        ASSERT_TRUE(guess.WaitFor(std::string("Password:") + '\0', 20));
        guess.Type("open sesame\n");
        EXPECT_TRUE(guess.WaitFor("", 20)) << "closed after the wrong password";
    }
    {
        Console late(server, consolePort);
        EXPECT_TRUE(late.WaitFor("", 20));
        EXPECT_EQ(late.received.find("Password:"), std::string::npos) << late.received;
        EXPECT_TRUE(server.WaitFor("The remote console from 127.0.0.1 is refused.", 20)) << server.output;
    }

    // The console logged in before stays in, and its "Quit" ends the server cleanly.
    operatorConsole.Type("Quit\r\n");
    server.WaitFor("", 60);
    EXPECT_TRUE(server.ended) << server.output;
    EXPECT_TRUE(WIFEXITED(server.status) && WEXITSTATUS(server.status) == 0)
        << server.status << server.output;
    server.Stop();
    fs::remove_all(root);
}

// The seconds a status query from 127.0.0.1 to the port takes to be answered (its first packet), with
// every packet of the answer appended to `answer`; a negative number when none came within two seconds.
double StatusAnswer(int port, std::string *answer) {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    const char query[] = "\\status\\";
    double asked = MonotonicSeconds(), answered = -1;
    sendto(sock, query, sizeof query, 0, reinterpret_cast<sockaddr *>(&at), sizeof at);
    for (double until = asked + 2;;) {
        double left = until - MonotonicSeconds();
        pollfd p{sock, POLLIN, 0};
        if (answered >= 0) left = 0.05; // the rest of the answer's packets
        if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        char packet[1500];
        ssize_t n = recv(sock, packet, sizeof packet - 1, 0);
        if (n <= 0) break;
        if (answered < 0) answered = MonotonicSeconds();
        answer->append(packet, size_t(n));
    }
    close(sock);
    return answered < 0 ? -1 : answered - asked;
}

// A dedicated server with a player in its game, and one remote console that streams 20 MB without a line
// end, first before it logs in, then after: the status answers keep coming within 100 ms all the while,
// and the player stays in the game. All on 127.0.0.1, every wait with its deadline.
TEST(RemoteConsoleServer, AConsoleStreamingWithoutALineEndHoldsUpNeitherAnswersNorPlayers) {
    fs::path root = TestDirectory("h3rconsoleflood");
    fs::create_directories(root / "ctmp");
    fs::path data = root / "data";
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'").status, 0);
    for (const char *config : {"config", "config2"})
        ASSERT_EQ(
            RunCommand(root, "XDG_CONFIG_HOME='" + (root / config).string() + "' " + H3_SEED + " >/dev/null")
                .status,
            0);
    int consolePort = FreePort(SOCK_STREAM), gamePort = FreePort(SOCK_DGRAM),
        queryPort = FreePort(SOCK_DGRAM), clientPort = FreePort(SOCK_DGRAM);
    ASSERT_GT(consolePort, 0);
    ASSERT_GT(gamePort, 0);
    ASSERT_GT(queryPort, 0);
    ASSERT_GT(clientPort, 0);
    fs::path config = root / "console.cfg";
    {
        std::vector<uint8_t> bytes = h3writers::servercfg_Build({
            {"GameName", "Flood test"},
            {"MissionName", "netarena.mn3"},
            {"Scriptname", "Anarchy"},
            {"ConnectionName", "Direct TCP~IP"},
            {"MaxPlayers", "4"},
            {"AllowRemoteConsole", "1"},
            {"RemoteConsolePort", std::to_string(consolePort)},
            {"ConsolePassword", "sesame"},
        });
        std::ofstream(config, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ServerTerminal server;
    ASSERT_TRUE(server.Start((root / "config").string(),
                             {"-dedicated", config.string(), "-setdir", data.string(), "-useport",
                              std::to_string(gamePort), "-gamespyport", std::to_string(queryPort)}));
    ASSERT_TRUE(server.WaitFor("You are now an observer.", 90)) << server.output;
    pid_t client = StartPlayerProgram((root / "config2").string(),
                                      {"-launched", "-setdir", data.string(), "-pilot", "tester", "-directip",
                                       "127.0.0.1:" + std::to_string(gamePort), "-useport",
                                       std::to_string(clientPort), "-tempdir", (root / "ctmp").string()},
                                      {}, (root / "client.log").string());
    bool entered = server.WaitFor("tester has entered the anarchy", 90);
    EXPECT_TRUE(entered) << server.output;

    for (bool loggedIn : {false, true}) {
        if (!entered) break;
        SCOPED_TRACE(loggedIn ? "logged in" : "before the log-in");
        // This address has two answers a second: the first phase's last two may lie within the second
        // before the second phase's first query, which would then go unanswered by design.
        if (loggedIn)
            for (double until = MonotonicSeconds() + 1.1; MonotonicSeconds() < until;)
                server.Pump(50);
        const size_t total = 20u << 20;
        std::atomic<size_t> sent{0};
        std::atomic<bool> done{false}, streaming{false};
        std::thread flood([&] {
            Console c(server, consolePort);
            // Only this thread reads the console; the server's terminal is read by the main thread.
            auto readUntil = [&](const std::string &text) {
                for (double until = MonotonicSeconds() + 20; MonotonicSeconds() < until;) {
                    if (c.received.find(text) != std::string::npos) return true;
                    pollfd p{c.sock, POLLIN, 0};
                    char buf[512];
                    ssize_t n = poll(&p, 1, 50) > 0 ? recv(c.sock, buf, sizeof buf, 0) : 1;
                    if (n <= 0) return false;
                    if (p.revents & POLLIN) c.received.append(buf, size_t(n));
                }
                return false;
            };
            if (readUntil(std::string("Password:") + '\0') &&
                (!loggedIn || (c.Type("sesame\r\n"), readUntil(std::string("\r\n\r\n") + '\0')))) {
                streaming = true;
                std::string block(65536, 'x');
                while (sent < total) {
                    ssize_t n = send(c.sock, block.data(), block.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += size_t(n);
                }
            }
            done = true;
        });
        int asked = 0, slow = 0;
        double slowest = 0;
        for (double until = MonotonicSeconds() + 120; !done && MonotonicSeconds() < until;) {
            server.Pump(0);
            if (!streaming) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Two answers a second is one address's share: ask a little less often.
            double next = MonotonicSeconds() + 0.6;
            std::string answer;
            double took = StatusAnswer(queryPort, &answer);
            asked++;
            EXPECT_GE(took, 0) << "query " << asked << " was not answered";
            // A loaded machine may hold the server back now and then; a console that stops the frame holds
            // every answer back, for as long as the stream lasts.
            slow += took >= 0.1;
            slowest = std::max(slowest, took);
            while (!done && MonotonicSeconds() < next) {
                server.Pump(10);
            }
        }
        flood.join();
        EXPECT_EQ(sent, total) << "the whole stream went in";
        EXPECT_GE(asked, 3) << "the stream lasted long enough to ask during it";
        EXPECT_LE(slow * 5, asked) << slow << " of " << asked << " answers took 100 ms or more";
        EXPECT_LT(slowest, 1.0);
    }
    if (entered) {
        // A second after the last query, so that this address may ask again.
        for (double until = MonotonicSeconds() + 1.1; MonotonicSeconds() < until;)
            server.Pump(50);
        std::string answer;
        EXPECT_GE(StatusAnswer(queryPort, &answer), 0);
        EXPECT_NE(answer.find("\\tester\\"), std::string::npos)
            << "the player is still in the game: " << answer;
        EXPECT_EQ(server.output.find("tester has left"), std::string::npos) << server.output;
    }
    if (client > 0) {
        kill(client, SIGTERM);
        EXPECT_NE(EndOfProcess(client, 30), -1) << "the client did not end";
    }
    server.Type("quit");
    server.WaitFor("", 60);
    EXPECT_TRUE(server.ended) << server.output;
    server.Stop();
    fs::remove_all(root);
}

} // namespace
