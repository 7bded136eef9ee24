#include "platform/signals.h"

#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t Asked = 0;   // the signal of the request
volatile sig_atomic_t Pending = 0; // asked and not yet taken
volatile sig_atomic_t Waiting = 0; // a message box is up
void (*volatile ImmediateHook)() = nullptr;
bool Installed = false;
bool AtForkInstalled = false;
pid_t BoxParent = 0;

[[noreturn]] void EndNow(int sig) {
    if (void (*hook)() = ImmediateHook) hook();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnQuitSignal(int sig) {
    if (Waiting || Asked) EndNow(sig);
    Asked = sig;
    Pending = sig;
}

// A process forked while a box waits (the box itself, or a helper the box starts) is ended by the
// system when the program's thread that forked it ends, however the program ends.
void InForkedChild() {
    if (!Waiting) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended between the fork and the line above.
    if (getppid() != BoxParent) _exit(1);
}
} // namespace

void plat_WatchQuitSignals() {
    if (Installed) return;
    Installed = true;
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    // A blocking call that is interrupted carries on where it can: the request is taken by the pump.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int plat_TakeQuitSignal() {
    int sig = Pending;
    Pending = 0;
    return sig;
}

int plat_QuitSignal() {
    return Asked;
}

void plat_EndByQuitSignal() {
    if (int sig = Asked) {
        Waiting = 0;
        ImmediateHook = nullptr;
        EndNow(sig);
    }
}

void plat_BoxWaiting(bool waiting) {
    if (waiting && !AtForkInstalled) AtForkInstalled = pthread_atfork(nullptr, nullptr, InForkedChild) == 0;
    BoxParent = getpid();
    Waiting = waiting;
}

void plat_SetImmediateEndHook(void (*hook)()) {
    ImmediateHook = hook;
}
