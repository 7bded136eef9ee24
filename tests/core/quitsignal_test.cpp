#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/app/appshell.h"
#include "core/errors/debug.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "platform/signals.h"
#include "platform/window.h"

namespace {

int BoxPidPipe = -1;

// A box that waits as SDL's does: in a process of its own, which the caller waits for whatever signals come.
bool WaitingBox(const char *, const char *) {
    pid_t box = fork();
    if (box == 0) {
        pid_t self = getpid();
        (void)!write(BoxPidPipe, &self, sizeof self);
        for (;;)
            pause();
    }
    int status;
    while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A process that is gone, or a zombie nobody reaped yet, no longer shows anything.
bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    char path[64], state = 0;
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return true;
    char buf[512] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    if (const char *paren = std::strrchr(buf, ')')) state = paren[2];
    return state == 'Z' || state == 'X';
}

// Polls until the test holds or a second has passed: the processes watched here are not the game's.
template <class F> bool WithinASecond(F holds) {
    for (int64_t end = NowMs() + 1000; NowMs() < end;) {
        if (holds()) return true;
        poll(nullptr, 0, 5);
    }
    return holds();
}

TEST(QuitSignal, WaitingBoxEndsOnTermAndTakesItsProcessAlong) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t game = fork();
        if (game == 0) {
            close(p[0]);
            BoxPidPipe = p[1];
            plat_WatchQuitSignals();
            plat_SetMessageBoxBackend(WaitingBox);
            dbg_ShowMessage("Halvorn 3 Error", "Error: the box waits");
            _exit(0);
        }
        close(p[1]);
        pid_t box = 0;
        ASSERT_EQ(read(p[0], &box, sizeof box), ssize_t(sizeof box));
        close(p[0]);
        ASSERT_EQ(kill(game, sig), 0);
        int status = 0;
        bool ended = WithinASecond([&] { return waitpid(game, &status, WNOHANG) == game; });
        if (!ended) {
            kill(game, SIGKILL);
            waitpid(game, &status, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        bool boxGone = WithinASecond([&] { return Gone(box); });
        if (!boxGone) kill(box, SIGKILL);
        EXPECT_TRUE(boxGone);
    }
}

// A quit asked for outside a box waits for the pump; a second one does not wait.
TEST(QuitSignal, RequestIsTakenOnceAndASecondOneEndsAtOnce) {
    pid_t child = fork();
    if (child == 0) {
        plat_WatchQuitSignals();
        raise(SIGINT);
        if (plat_TakeQuitSignal() != SIGINT || plat_TakeQuitSignal() != 0 || plat_QuitSignal() != SIGINT)
            _exit(2);
        raise(SIGINT);
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// A quit from the system that comes while nothing pumps (a long load) is seen by the mode loop's next look:
// no menu or game is started after it.
TEST(QuitSignal, ModeLoopLooksForARequestNoPumpTook) {
    pid_t child = fork();
    if (child == 0) {
        plat_WatchQuitSignals();
        static bool menuRan = false;
        trace_Sink = [](const char *stage) { menuRan = menuRan || std::string(stage) == "menu_RunMain"; };
        raise(SIGTERM);
        app_SetMode(APPMODE_MAIN_MENU);
        app_ModeLoop();
        bool ok = !menuRan && AppQuitRequested && app_Mode() == APPMODE_QUIT;
        app_SetMode(APPMODE_MAIN_MENU);
        _exit(ok && app_Mode() == APPMODE_QUIT ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
