#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

double Seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string FileText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The dedicated server on a terminal of its own: what it prints, and lines typed at its console.
struct ServerTerminal {
    int master = -1;
    pid_t child = -1;
    std::string output;
    int status = -1;
    bool ended = false;

    bool Start(const std::string &config, const std::vector<std::string> &args) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        std::string slave = ptsname(master);
        child = fork();
        if (child == 0) {
            close(master);
            setsid();
            int fd = open(slave.c_str(), O_RDWR);
            if (fd < 0) _exit(120);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<char *> argv{const_cast<char *>(H3_BINARY)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(H3_BINARY, argv.data());
            _exit(121);
        }
        return child > 0;
    }
    // Reads until the text shows, the program ends, or the seconds pass; true when the text showed.
    bool WaitFor(const std::string &text, double seconds) {
        double until = Seconds() + seconds;
        while (Seconds() < until) {
            if (!text.empty() && output.find(text) != std::string::npos) return true;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buf[512];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) output.append(buf, size_t(n));
            }
            if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
            if (ended && text.empty()) return true;
        }
        return !text.empty() && output.find(text) != std::string::npos;
    }
    void Type(const std::string &line) {
        std::string typed = line + "\n";
        ssize_t written = write(master, typed.data(), typed.size());
        (void)written;
    }
    void Stop() {
        if (child > 0 && !ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        if (master >= 0) close(master);
        master = -1;
        child = -1;
    }
};

// A dedicated server hosts Anarchy on the network mission; a client started with "-directip" finds it
// with FindGames, asks to join and is accepted; "$scores" answers on the console, and a typed "quit"
// ends the server cleanly. Both on 127.0.0.1, on ports of this process's own.
TEST(DirectStart, AClientFindsAndJoinsADedicatedServerAtItsAddress) {
    fs::path root = TestDirectory("h3directip");
    fs::create_directories(root / "ctmp");
    fs::path data = root / "data";
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'").status, 0);
    for (const char *config : {"config", "config2"})
        ASSERT_EQ(
            RunCommand(root, "XDG_CONFIG_HOME='" + (root / config).string() + "' " + H3_SEED + " >/dev/null")
                .status,
            0);
    int port = 20000 + static_cast<int>(getpid() % 10000) * 2;
    std::string address = "127.0.0.1:" + std::to_string(port);

    ServerTerminal server;
    ASSERT_TRUE(
        server.Start((root / "config").string(), {"-dedicated", "server.cfg", "-setdir", data.string(),
                                                  "-useport", std::to_string(port), "-netdebug"}));
    bool hosting = server.WaitFor("You are now an observer.", 90);
    EXPECT_TRUE(hosting) << server.output;

    pid_t client = -1;
    if (hosting) {
        client = fork();
        if (client == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("XDG_CONFIG_HOME", (root / "config2").c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::string setdir = data.string(), own = std::to_string(port + 1),
                        temp = (root / "ctmp").string();
            execl(H3_BINARY, H3_BINARY, "-launched", "-setdir", setdir.c_str(), "-pilot", "tester",
                  "-directip", address.c_str(), "-useport", own.c_str(), "-tempdir", temp.c_str(),
                  "-netdebug", (char *)nullptr);
            _exit(121);
        }
    }
    // The client's start, search and join: bounded, with room for a loaded machine.
    server.WaitFor("", 25);
    server.Type("$scores");
    EXPECT_TRUE(server.WaitFor("Scores (Anarchy)", 20)) << server.output;
    if (client > 0) {
        kill(client, SIGTERM);
        int status = 0;
        waitpid(client, &status, 0);
    }
    server.Type("quit");
    server.WaitFor("", 60);
    EXPECT_TRUE(server.ended) << server.output;
    EXPECT_TRUE(WIFEXITED(server.status) && WEXITSTATUS(server.status) == 0)
        << server.status << server.output;
    server.Stop();
    // Both machines trace what they sent into the data directory's network log, written as they end.
    std::string trace = FileText(data / "netdebug.log");
    EXPECT_NE(trace.find("packet of type 30 "), std::string::npos) << "the client asked with FindGames\n"
                                                                   << trace;
    EXPECT_NE(trace.find("packet of type 31 "), std::string::npos) << "the server answered with GameInfo";
    EXPECT_NE(trace.find("packet of type 12 "), std::string::npos) << "the client asked to join";
    EXPECT_NE(trace.find("packet of type 13 "), std::string::npos) << "and was accepted";
    fs::remove_all(root);
}

} // namespace
