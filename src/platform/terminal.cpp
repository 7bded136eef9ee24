#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "core/errors/exithandlers.h"
#include "platform/signals.h"

namespace {
int InputFd = STDIN_FILENO;
bool Opened = false;
bool Raw = false;
bool ExitRegistered = false;
// The input is at its end (a closed pipe, /dev/null): waits sleep instead of returning at once.
bool Ended = false;
termios Saved;
// Bytes read but not yet handed out (an escape sequence read in one go).
unsigned char Pending[16];
int PendingCount = 0;

void Restore() {
    if (Raw) {
        tcsetattr(InputFd, TCSANOW, &Saved);
        Raw = false;
    }
}

void RestoreFromSignal() {
    if (Raw) tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
}

void OnSignal(int sig) {
    // Only async-signal-safe calls here.
    if (Raw) tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

bool ReadByte(int timeoutMs, unsigned char *out) {
    if (PendingCount > 0) {
        *out = Pending[0];
        for (int i = 1; i < PendingCount; i++)
            Pending[i - 1] = Pending[i];
        PendingCount--;
        return true;
    }
    if (Ended) return false;
    pollfd p{InputFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    if (!(p.revents & POLLIN)) {
        Ended = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return false;
    }
    ssize_t n = read(InputFd, out, 1);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) Ended = true;
    return n == 1;
}

void Unread(unsigned char c) {
    if (PendingCount < int(sizeof Pending)) {
        for (int i = PendingCount; i > 0; i--)
            Pending[i] = Pending[i - 1];
        Pending[0] = c;
        PendingCount++;
    }
}
} // namespace

void term_Open() {
    if (Opened) return;
    Opened = true;
    if (!ExitRegistered) ExitRegistered = exit_Register(term_Close);
    if (InputFd == STDIN_FILENO && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved) == 0) {
        termios t = Saved;
        // Keys one at a time and no echo: the console draws what is typed. Ctrl+C still interrupts.
        t.c_lflag &= ~tcflag_t(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) {
            Raw = true;
            // SIGINT and SIGTERM ask the program to quit (platform/signals.h): the terminal is restored on
            // the way out, or here when they end the program at once.
            plat_SetImmediateEndHook(RestoreFromSignal);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                struct sigaction old;
                if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(sig, OnSignal);
            }
        }
    }
}

void term_Close() {
    if (!Opened) return;
    Restore();
    Opened = false;
    PendingCount = 0;
}

int term_ReadKey() {
    unsigned char c;
    if (!ReadByte(0, &c)) return TERM_KEY_NONE;
    if (c == '\n' || c == '\r') return 13;
    if (c == 127) return 8;
    if (c != 27) return c;
    // A cursor key arrives as ESC [ X (or ESC O X) in one write; a lone ESC is the Escape key.
    unsigned char b1;
    if (!ReadByte(5, &b1)) return 27;
    if (b1 != '[' && b1 != 'O') {
        Unread(b1);
        return 27;
    }
    unsigned char b2;
    if (!ReadByte(5, &b2)) return 27;
    switch (b2) {
    case 'A':
        return TERM_KEY_UP;
    case 'B':
        return TERM_KEY_DOWN;
    case 'C':
        return TERM_KEY_RIGHT;
    case 'D':
        return TERM_KEY_LEFT;
    default:
        break;
    }
    // ESC [ digits ~ (3 is Delete); the rest of an unknown sequence is swallowed.
    int number = 0;
    for (unsigned char d = b2; d >= '0' && d <= '9';) {
        number = number * 10 + (d - '0');
        if (!ReadByte(5, &d)) return TERM_KEY_NONE;
        if (d == '~') return number == 3 ? TERM_KEY_DELETE : TERM_KEY_NONE;
    }
    return TERM_KEY_NONE;
}

bool term_Wait(int milliseconds) {
    if (PendingCount > 0) return true;
    if (Ended) {
        poll(nullptr, 0, milliseconds);
        return false;
    }
    pollfd p{InputFd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return false;
    // A hang-up with nothing left to read ends the input; the next read finds out.
    return true;
}

void term_Write(const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        length -= size_t(n);
    }
}

bool term_OutputIsTerminal() {
    return isatty(STDOUT_FILENO);
}

void term_SetInput(int fd) {
    Restore();
    InputFd = fd < 0 ? STDIN_FILENO : fd;
    PendingCount = 0;
    Ended = false;
}
