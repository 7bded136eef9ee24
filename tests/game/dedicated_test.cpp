#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/console/dbgcon.h"
#include "framefixture.h"
#include "net/dedicated.h"
#include "net/netrecords.h"
#include "platform/terminal.h"

namespace {

using frametest::Frame;

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A dedicated server on a terminal: what it prints reaches the terminal through the console, and a line
// typed at the prompt reaches the server's command entry in its frames; "quit" ends the loops.
TEST_F(Frame, DedicatedServerConsoleOnATerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    pid_t child = fork();
    if (child == 0) {
        close(master);
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0) _exit(4);
        dup2(fd, 0);
        dup2(fd, 1);
        close(fd);
        DedicatedServer = true;
        GameModeFlags = GM_MULTI;
        // A server of no players: one an earlier test left would time out and be announced.
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            NetPlayers[i] = NetPlayer{};
        delete GameApp;
        GameApp = new GameAppShell("Halvorn 3", APPFLAG_CONSOLE, nullptr);
        GameApp->CreateMainWindow();
        app_SetMode(APPMODE_NEW_GAME);
        dedicated_PrintF("Server \x01\x7f\x20\x30ready\tnow\n");
        // A level's turns, as the sequencer runs them: the pump, then the frame.
        // The bound only ends a child whose quit never comes; a loaded machine may take seconds.
        for (int64_t end = NowMs() + 60000; app_Mode() == APPMODE_NEW_GAME && NowMs() < end;) {
            GameApp->PumpMessages();
            game_RunFrame();
        }
        term_Close();
        // What the console echoed last waits in the terminal; without the drain it may be lost when the
        // terminal closes before the other end has read it.
        tcdrain(1);
        _exit(app_Mode() == APPMODE_QUIT && std::string(dedicated_LastCommand()) == "quit" ? 0 : 2);
    }
    // Read until the child's end of the terminal closes, which its exit does: what it wrote last (the
    // echoed command) may still wait in the terminal after the exit, and is read before the close shows.
    std::string output;
    bool typed = false, closed = false;
    for (int64_t end = NowMs() + 90000; !closed && NowMs() < end;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            output.append(buf, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            closed = true;
        if (!typed && output.find("ready") != std::string::npos) {
            ASSERT_EQ(write(master, "quit\r", 5), 5);
            typed = true;
        }
    }
    if (!closed) kill(child, SIGKILL);
    int status = -1;
    waitpid(child, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
    EXPECT_NE(output.find("Kestrom PC Console v1.0"), std::string::npos) << output;
    EXPECT_NE(output.find("Server readynow"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x01'), std::string::npos) << output;
    EXPECT_NE(output.find("%quit"), std::string::npos) << output;
}

} // namespace
