// The real dedicated server on a pseudo-terminal of its own: what it prints, and lines typed at its console.
// Needs H3_BINARY from the test folder's extra.cmake.
#pragma once

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline double MonotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct ServerTerminal {
    int master = -1;
    pid_t child = -1;
    std::string output;
    int status = -1;
    bool ended = false;

    // Starts the program with its settings under `config`; false when no terminal or process could be made.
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
