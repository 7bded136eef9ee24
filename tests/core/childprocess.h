// Runs a function in a forked child, for tests of what ends the process (exit paths, crash handlers).
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct ChildResult {
    int status = -1; // as waitpid reports it
    std::string err; // everything the child wrote to stderr
    bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool Killed(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

template <class F> ChildResult RunInChild(F body) {
    ChildResult r;
    int p[2];
    if (pipe(p) != 0) return r;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 2);
        close(p[0]);
        close(p[1]);
        body();
        _exit(0);
    }
    close(p[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        r.err.append(buf, size_t(n));
    close(p[0]);
    waitpid(pid, &r.status, 0);
    return r;
}
