// The real dedicated server on a pseudo-terminal of its own: what it prints, and lines typed at its console;
// beside it, real player programs started the same way. Needs H3_BINARY from the test folder's extra.cmake.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline double MonotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A port of the given kind (SOCK_STREAM, SOCK_DGRAM) free just now, for a program the test
// starts to bind; -1 when none was found. Between this answer and the program's bind the port must stay
// free: so it lies below the range the system hands out to sockets bound to port 0, and each port given is
// held, for the rest of this process, under a name in the abstract socket space that other test processes
// asking at the same time find taken.
inline int FreePort(int type) {
    constexpr int First = 20000, Count = 12000;
    static int next = static_cast<int>(
        (static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr))) % Count);
    for (int tries = 0; tries < Count; tries++) {
        int port = First + next;
        next = (next + 1) % Count;
        int hold = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (hold < 0) return -1;
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        int length = snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "h3-test-port-%d", port);
        socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
        if (bind(hold, reinterpret_cast<sockaddr *>(&name), size) != 0) {
            close(hold);
            continue;
        }
        int sock = socket(AF_INET, type, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        // The programs bind every address.
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        at.sin_port = htons(static_cast<uint16_t>(port));
        bool free = sock >= 0 && bind(sock, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
        if (sock >= 0) close(sock);
        if (free) return port; // `hold` stays open: the name is given back when this process ends
        close(hold);
    }
    return -1;
}

// In a child about to become the program: its settings under `config`, a headless display with OpenGL, no
// sound device, and the extra "NAME=VALUE" settings (a TMPDIR of its own, say). Then the program's start.
[[noreturn]] inline void ExecProgram(const std::string &config, const std::vector<std::string> &args,
                                     const std::vector<std::string> &env,
                                     const std::string &program = H3_BINARY) {
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const std::string &e : env) {
        size_t equals = e.find('=');
        if (equals != std::string::npos) setenv(e.substr(0, equals).c_str(), e.c_str() + equals + 1, 1);
    }
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
}

// A player's program (the build's, or a copy of it elsewhere): no terminal, what it prints into the log
// file. Its process id, or -1.
inline pid_t StartPlayerProgram(const std::string &config, const std::vector<std::string> &args,
                                const std::vector<std::string> &env, const std::string &log,
                                const std::string &program = H3_BINARY) {
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        ExecProgram(config, args, env, program);
    }
    return child;
}

// Waits at most the seconds for the process to end, then kills it; its exit code, 100 + the signal that
// ended it, or -1 when it had to be killed.
inline int EndOfProcess(pid_t child, double seconds) {
    if (child <= 0) return -1;
    int status = 0;
    for (double until = MonotonicSeconds() + seconds; waitpid(child, &status, WNOHANG) == 0; usleep(20000)) {
        if (MonotonicSeconds() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

struct ServerTerminal {
    int master = -1;
    pid_t child = -1;
    std::string output;
    int status = -1;
    bool ended = false;

    // Starts the program with its settings under `config` and the extra environment (see ExecProgram); false
    // when no terminal or process could be made.
    bool Start(const std::string &config, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {}) {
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
            ExecProgram(config, args, env);
        }
        return child > 0;
    }
    // Reads what the server printed, waiting at most that long for the first of it; notes its end.
    void Pump(int milliseconds) {
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, size_t(n));
            milliseconds = 0;
        }
        if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    }
    // Reads until the text shows, the program ends, or the seconds pass; true when the text showed. An
    // empty text waits for the end.
    bool WaitFor(const std::string &text, double seconds) {
        double until = MonotonicSeconds() + seconds;
        while (MonotonicSeconds() < until) {
            if (!text.empty() && output.find(text) != std::string::npos) return true;
            Pump(50);
            if (ended && text.empty()) return true;
            if (ended) {
                Pump(0);
                break;
            }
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
    ~ServerTerminal() { Stop(); }
};
