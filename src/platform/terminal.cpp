#include "platform/terminal.h"

#include <SDL.h>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/window.h"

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

void term_Open(bool (*registerAtExit)(void (*handler)())) {
    if (Opened) return;
    Opened = true;
    if (!ExitRegistered && registerAtExit) ExitRegistered = registerAtExit(term_Close);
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

namespace {
// Terminal keys as SDL key presses, for the keyboard of a dedicated server.
SDL_Scancode ScancodeOf(int key, bool *shift) {
    static const char *const shifted = "~!@#$%^&*()_+{}|:\"<>?";
    static const char *const plain = "`1234567890-=[]\\;',./";
    *shift = false;
    switch (key) {
    case TERM_KEY_LEFT:
        return SDL_SCANCODE_LEFT;
    case TERM_KEY_RIGHT:
        return SDL_SCANCODE_RIGHT;
    case TERM_KEY_UP:
        return SDL_SCANCODE_UP;
    case TERM_KEY_DOWN:
        return SDL_SCANCODE_DOWN;
    case TERM_KEY_DELETE:
        return SDL_SCANCODE_DELETE;
    case 8:
        return SDL_SCANCODE_BACKSPACE;
    case 9:
        return SDL_SCANCODE_TAB;
    case 13:
        return SDL_SCANCODE_RETURN;
    case 27:
        return SDL_SCANCODE_ESCAPE;
    case ' ':
        return SDL_SCANCODE_SPACE;
    default:
        break;
    }
    if (key >= 'a' && key <= 'z') return SDL_Scancode(SDL_SCANCODE_A + (key - 'a'));
    if (key >= 'A' && key <= 'Z') {
        *shift = true;
        return SDL_Scancode(SDL_SCANCODE_A + (key - 'A'));
    }
    if (key > 0 && key < 128) {
        if (const char *p = std::strchr(shifted, key)) {
            *shift = true;
            key = plain[p - shifted];
        }
        switch (key) {
        case '`':
            return SDL_SCANCODE_GRAVE;
        case '-':
            return SDL_SCANCODE_MINUS;
        case '=':
            return SDL_SCANCODE_EQUALS;
        case '[':
            return SDL_SCANCODE_LEFTBRACKET;
        case ']':
            return SDL_SCANCODE_RIGHTBRACKET;
        case '\\':
            return SDL_SCANCODE_BACKSLASH;
        case ';':
            return SDL_SCANCODE_SEMICOLON;
        case '\'':
            return SDL_SCANCODE_APOSTROPHE;
        case ',':
            return SDL_SCANCODE_COMMA;
        case '.':
            return SDL_SCANCODE_PERIOD;
        case '/':
            return SDL_SCANCODE_SLASH;
        case '0':
            return SDL_SCANCODE_0;
        default:
            if (key >= '1' && key <= '9') return SDL_Scancode(SDL_SCANCODE_1 + (key - '1'));
        }
    }
    return SDL_SCANCODE_UNKNOWN;
}

} // namespace

void term_PressKey(int key) {
    bool shift;
    SDL_Scancode sc = ScancodeOf(key, &shift);
    if (sc == SDL_SCANCODE_UNKNOWN) return;
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.key.timestamp = SDL_GetTicks();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(sc);
        if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) e.key.keysym.sym = 'a' + (sc - SDL_SCANCODE_A);
        e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
        plat_DispatchEvent(&e);
    }
}
