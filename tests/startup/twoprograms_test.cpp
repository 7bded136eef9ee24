// Programs on one machine, as the README starts them: a dedicated server, then two players on the same data
// set, each with its own settings and, being the second and third program, its own -tempdir and -useport.
// Both players come in, the first is told of the second's ship and each has the other in its game; the
// three hold three ports, one socket each.
// A program told nothing stops at the locked temporary directory, naming both options; one started on a
// port that a program holds plays without a network game and names -useport, and takes nobody's
// datagrams: the players stay in the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runprogram.h"
#include "serverterminal.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each row of the system's UDP socket tables: its local address ("ADDR:PORT" in hexadecimal) and inode.
template <class Row> void ForEachUdpSocket(Row row) {
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            row(local, inode);
        }
    }
}

// The UDP ports the process's sockets are bound to, from the system's socket table.
std::multiset<int> UdpPortsOf(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::multiset<int> ports;
    ForEachUdpSocket([&](const std::string &local, const std::string &inode) {
        if (inodes.count(inode)) ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    });
    return ports;
}

// How many of the machine's UDP sockets are bound to the port.
int SocketsOnPort(int port) {
    char tail[8];
    std::snprintf(tail, sizeof tail, ":%04X", port);
    int count = 0;
    ForEachUdpSocket([&](const std::string &local, const std::string &) {
        count += local.size() >= 5 && local.compare(local.size() - 5, 5, tail) == 0;
    });
    return count;
}

// The call signs of the last player list a score log holds (event 3: the record in hexadecimal).
std::set<std::string> LastPlayerList(const fs::path &file) {
    std::set<std::string> names;
    std::istringstream lines(Contents(file));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("3 ", 0) != 0) continue;
        std::vector<uint8_t> bytes;
        for (size_t i = 2; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        if (bytes.size() < 4) continue;
        int count = bytes[0] | bytes[1] << 8;
        names.clear();
        for (int n = 0; n < count && n < 32 && 4 + (n + 1) * 20 <= static_cast<int>(bytes.size()); n++)
            names.insert(std::string(reinterpret_cast<const char *>(&bytes[4 + n * 20]),
                                     strnlen(reinterpret_cast<const char *>(&bytes[4 + n * 20]), 20)));
    }
    return names;
}

// Waits at most the seconds for the file to hold the text, reading the server's console meanwhile.
bool FileShows(ServerTerminal &server, const fs::path &file, const std::string &text, double seconds) {
    for (double until = MonotonicSeconds() + seconds; MonotonicSeconds() < until; server.Pump(50))
        if (Contents(file).find(text) != std::string::npos) return true;
    return Contents(file).find(text) != std::string::npos;
}

// A player's program from the program directory `bin`; what it prints goes to its log.
pid_t StartFrom(const fs::path &bin, const std::string &config, const std::vector<std::string> &args,
                const std::vector<std::string> &env, const std::string &log) {
    return StartPlayerProgram(config, args, env, log, (bin / "halvorn3").string());
}

struct Player {
    std::string name;
    int port = -1;
    fs::path config, temp, log, scores;
    pid_t pid = -1;
    ~Player() { EndOfProcess(pid, 0); }
};

TEST(TwoPrograms, TwoPlayersOnOneMachineMeetOnADedicatedServerAndKeepTheirPorts) {
    fs::path root = TestDirectory("h3twoprograms");
    struct Cleanup {
        fs::path root;
        ~Cleanup() { fs::remove_all(root); }
    } cleanup{root};
    fs::path data = root / "data", bin = root / "bin";
    fs::create_directories(root);
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'").status, 0);
    // The program beside its modules, the connection module being the tests' build that writes down each
    // score event it gets: a player is told of another's ship and name as it joins.
    fs::create_directories(bin / "online");
    fs::copy_file(H3_BINARY, bin / "halvorn3");
    fs::copy(fs::path(H3_BINARY).parent_path() / "netgames", bin / "netgames", fs::copy_options::recursive);
    fs::copy_file(std::string(H3_NETMODULE_TEST_DIR) + "/directip_score.so",
                  bin / "online" / "Direct TCP~IP.h3c");

    Player players[2];
    const char *names[2] = {"alpha", "bravo"};
    for (int i = 0; i < 2; i++) {
        Player &p = players[i];
        p.name = names[i];
        p.config = root / (p.name + "config");
        p.temp = root / (p.name + "tmp");
        p.log = root / (p.name + ".log");
        p.scores = root / (p.name + ".scores");
        fs::create_directories(p.temp);
    }
    for (const fs::path &config :
         {root / "serverconfig", root / "intruderconfig", players[0].config, players[1].config})
        ASSERT_EQ(
            RunCommand(root, "XDG_CONFIG_HOME='" + config.string() + "' " + H3_SEED + " >/dev/null").status,
            0);

    // The first program takes the data set's temporary directory; its port is one free on this machine
    // (2092 in the README), as the others' are.
    int gamePort = FreePort(SOCK_DGRAM);
    players[0].port = FreePort(SOCK_DGRAM);
    players[1].port = FreePort(SOCK_DGRAM);
    ASSERT_EQ(std::set<int>({gamePort, players[0].port, players[1].port}).size(), 3u);
    ServerTerminal server;
    ASSERT_TRUE(server.Start((root / "serverconfig").string(),
                             {"-dedicated", "server.cfg", "-setdir", data.string(), "-useport",
                              std::to_string(gamePort), "-gamespyport", "0"}));
    ASSERT_TRUE(server.WaitFor("You are now an observer.", 90)) << server.output;

    auto logs = [&] {
        auto tail = [](const std::string &text) {
            return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
        };
        std::string all = tail(server.output);
        for (const Player &p : players)
            all += "\n--- " + p.name + ":\n" + tail(Contents(p.log)) + "\n--- its score events:\n" +
                   tail(Contents(p.scores));
        return all;
    };

    // A program told nothing: the temporary directory is in use, and both options are named.
    ProgramRun refused = RunCommand(root, ProgramEnvironment(root) + H3_BINARY +
                                              " -launched -nointro -setdir '" + data.string() + "'");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("The directory is in use, please use -tempdir"), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("-useport"), std::string::npos) << refused.output;

    for (Player &p : players) {
        p.pid = StartFrom(bin, p.config.string(),
                          {"-launched", "-nointro", "-setdir", data.string(), "-pilot", p.name, "-directip",
                           "127.0.0.1:" + std::to_string(gamePort), "-tempdir", p.temp.string(), "-useport",
                           std::to_string(p.port)},
                          {"H3_SCORE_LOG=" + p.scores.string()}, p.log.string());
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(server.WaitFor(p.name + " has entered", 90)) << logs();
    }
    // The first is told of the second as it comes in, with its ship: the announcement is taken only when
    // the ship it names is there.
    EXPECT_TRUE(FileShows(server, players[0].scores, "7 bravo", 30)) << logs();

    // The ports: each program holds its own, and no other socket of the machine is bound to it.
    const struct {
        pid_t pid;
        int port;
    } holders[] = {
        {server.child, gamePort}, {players[0].pid, players[0].port}, {players[1].pid, players[1].port}};
    for (const auto &h : holders) {
        EXPECT_EQ(UdpPortsOf(h.pid).count(h.port), 1u) << h.port;
        EXPECT_EQ(SocketsOnPort(h.port), 1) << h.port;
    }

    // A fourth program on the server's port: refused the port, it says so and plays alone.
    Player intruder;
    intruder.name = "intruder";
    intruder.config = root / "intruderconfig";
    intruder.temp = root / "intrudertmp";
    intruder.log = root / "intruder.log";
    fs::create_directories(intruder.temp);
    intruder.pid = StartFrom(bin, intruder.config.string(),
                             {"-launched", "-nointro", "-setdir", data.string(), "-pilot", "intruder",
                              "-tempdir", intruder.temp.string(), "-useport", std::to_string(gamePort)},
                             {}, intruder.log.string());
    EXPECT_TRUE(
        FileShows(server, intruder.log, "The game port " + std::to_string(gamePort) + " cannot be bound", 60))
        << Contents(intruder.log);
    EXPECT_NE(Contents(intruder.log).find("-useport N gives it a port of its own"), std::string::npos);
    EXPECT_EQ(SocketsOnPort(gamePort), 1);

    // A line said to everybody, and the players are still in the game: nobody was dropped.
    server.Type("Say hello from the server");
    EXPECT_TRUE(server.WaitFor("hello from the server", 20)) << logs();
    server.Type("$scores");
    EXPECT_TRUE(server.WaitFor("Scores (Anarchy) 3 players", 20)) << logs();
    server.WaitFor("bravo ", 5);
    EXPECT_EQ(server.output.find("has left"), std::string::npos) << logs();

    kill(intruder.pid, SIGTERM);
    EXPECT_NE(EndOfProcess(intruder.pid, 30), -1);
    intruder.pid = -1;
    // The level's end gives each player the list of the players in its game: each has the other, the
    // second as it learnt of the first while joining. Both come into the next level.
    server.Type("EndLevel");
    for (Player &p : players) {
        std::set<std::string> names;
        for (double until = MonotonicSeconds() + 60; MonotonicSeconds() < until; server.Pump(50))
            if ((names = LastPlayerList(p.scores)).size() >= 2) break;
        EXPECT_TRUE(names.count("alpha") && names.count("bravo")) << p.name << "\n" << logs();
    }
    auto entries = [&](const std::string &name) {
        int n = 0;
        for (size_t at = server.output.find(name + " has entered"); at != std::string::npos;
             at = server.output.find(name + " has entered", at + 1))
            n++;
        return n;
    };
    for (double until = MonotonicSeconds() + 90;
         MonotonicSeconds() < until && (entries("alpha") < 2 || entries("bravo") < 2); server.Pump(50)) {
    }
    EXPECT_EQ(entries("alpha"), 2) << logs();
    EXPECT_EQ(entries("bravo"), 2) << logs();

    for (Player &p : players) {
        kill(p.pid, SIGTERM);
        EXPECT_TRUE(server.WaitFor(p.name + " has left", 30)) << logs();
        EXPECT_NE(EndOfProcess(p.pid, 30), -1) << p.name << " did not end";
        p.pid = -1;
    }
    server.Type("quit");
    server.WaitFor("", 60);
    EXPECT_TRUE(server.ended) << server.output;
    server.Stop();
}

} // namespace
