// The real dedicated server with remote consoles allowed: a console on this machine logs in, types lines
// and ends the server; wrong passwords shut its address out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>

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

} // namespace
