#include "net/remoteconsole.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "net/dedicated.h"
#include "platform/sockets.h"

RemoteConsole *RemoteConsoles = nullptr;
char DedicatedRemoteConsoleAddress[REMOTE_CONSOLE_ADDRESS_SIZE] = {};

namespace {

constexpr int TEXT_PROMPT = 520, TEXT_REFUSED = 521, TEXT_CONNECTED = 522, TEXT_CLOSED = 523,
              TEXT_LOGGED_IN = 524, TEXT_WRONG_PASSWORD = 525;
constexpr int FailureRecords = REMOTE_CONSOLE_FAILURE_RECORDS;

int Listener = PLAT_NO_SOCKET;
uint16_t ListenPort = 0;

// Wrong passwords by address: when the last few came, and until when the address is shut out.
struct FailureRecord {
    uint32_t address;
    float times[REMOTE_CONSOLE_FAILURES];
    float bannedUntil;
};
FailureRecord Failures[FailureRecords];
int FailureCount = 0;

void AddressText(uint32_t address, char *out, int size) {
    plat_SockAddressText(address, out, size);
}

void SendBytes(const RemoteConsole &c, const void *data, int length) {
    PlatSockResult result;
    plat_SockSend(c.socket, data, length, &result);
}

// A text with its terminating zero, as every server text goes.
void SendText(const RemoteConsole &c, const char *text) {
    SendBytes(c, text, static_cast<int>(std::strlen(text)) + 1);
}

int Count() {
    int n = 0;
    for (RemoteConsole *c = RemoteConsoles; c; c = c->next)
        n++;
    return n;
}

bool BanRuns(const FailureRecord &r, float now) {
    return now < r.bannedUntil;
}

// The address's record; with make, a new one (a free record, else the one not shut out whose last failure
// is oldest); none when every record holds a running ban.
FailureRecord *FailuresOf(uint32_t address, bool make) {
    for (int i = 0; i < FailureCount; i++)
        if (Failures[i].address == address) return &Failures[i];
    if (!make) return nullptr;
    FailureRecord *r = nullptr;
    if (FailureCount < FailureRecords) {
        r = &Failures[FailureCount++];
    } else {
        float now = timer_Seconds();
        for (int i = 0; i < FailureRecords; i++)
            if (!BanRuns(Failures[i], now) && (!r || Failures[i].times[REMOTE_CONSOLE_FAILURES - 1] <
                                                         r->times[REMOTE_CONSOLE_FAILURES - 1]))
                r = &Failures[i];
        if (!r) return nullptr;
    }
    r->address = address;
    for (float &t : r->times)
        t = -1e9f;
    r->bannedUntil = -1e9f;
    return r;
}

// Whether a wrong password of this address could be counted: it has a record, or one could be made.
bool Countable(uint32_t address) {
    if (FailuresOf(address, false) || FailureCount < FailureRecords) return true;
    float now = timer_Seconds();
    for (int i = 0; i < FailureRecords; i++)
        if (!BanRuns(Failures[i], now)) return true;
    return false;
}

bool Banned(uint32_t address) {
    FailureRecord *r = FailuresOf(address, false);
    return r && BanRuns(*r, timer_Seconds());
}

void NoteFailure(uint32_t address) {
    FailureRecord *r = FailuresOf(address, true);
    if (!r) return;
    float now = timer_Seconds();
    for (int i = 0; i + 1 < REMOTE_CONSOLE_FAILURES; i++)
        r->times[i] = r->times[i + 1];
    r->times[REMOTE_CONSOLE_FAILURES - 1] = now;
    if (now - r->times[0] < REMOTE_CONSOLE_BAN_SECONDS) r->bannedUntil = now + REMOTE_CONSOLE_BAN_SECONDS;
}

// The password compared on the bytes typed, control bytes and all, without an early way out, so that the
// time a wrong guess takes tells nothing.
bool PasswordMatches(const char *typed, int length) {
    const char *password = DedicatedConsolePassword;
    size_t a = static_cast<size_t>(length), b = std::strlen(password);
    if (b == 0) return false;
    unsigned diff = static_cast<unsigned>(a != b);
    for (size_t i = 0; i < REMOTE_CONSOLE_LINE; i++) {
        unsigned char x = i < a ? static_cast<unsigned char>(typed[i]) : 0;
        unsigned char y = i < b ? static_cast<unsigned char>(password[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

void PrintAbout(int text, uint32_t address) {
    char who[16], line[256];
    AddressText(address, who, sizeof who);
    dedicated_PrintF("%s\n", loc_Format(line, sizeof line, text, who));
}

// A complete line of a console; false when the rest of its input waits for the next frame (or the console
// is gone, *closed set).
bool TakeLine(RemoteConsole *c, bool *closed) {
    char line[REMOTE_CONSOLE_LINE + 1];
    int length = c->length;
    std::memcpy(line, c->line, static_cast<size_t>(length) + 1);
    c->length = 0;
    c->line[0] = 0;
    SendBytes(*c, "\r\n", 2);
    if (!c->loggedIn) {
        bool matches = PasswordMatches(line, length);
        std::memset(line, 0, sizeof line);
        if (matches) {
            c->loggedIn = true;
            SendText(*c, "\r\n");
            PrintAbout(TEXT_LOGGED_IN, c->address);
            return true;
        }
        PrintAbout(TEXT_WRONG_PASSWORD, c->address);
        NoteFailure(c->address);
        dedicated_CloseRemoteConsole(c);
        *closed = true;
        return false;
    }
    if (strcasecmp(line, "logout") == 0) {
        dedicated_CloseRemoteConsole(c);
        *closed = true;
        return false;
    }
    char who[16];
    AddressText(c->address, who, sizeof who);
    dedicated_PrintF("[%s] %s\n", who, line);
    bool named = dedicated_DoCommand(line);
    // A module command, an empty or an unknown name: the rest waits.
    return named && line[0] != '$';
}

} // namespace

bool dedicated_OpenRemoteConsole(int port) {
    trace_Record("dedicated_OpenRemoteConsole");
    if (Listener != PLAT_NO_SOCKET || port < 0 || port > 65535) return false;
    int sock = plat_SockOpenTcp();
    if (sock == PLAT_NO_SOCKET) return false;
    // Clear text on the wire: it listens only where the operator says, else on this machine alone.
    uint32_t address =
        plat_SockInetAddr(DedicatedRemoteConsoleAddress[0] ? DedicatedRemoteConsoleAddress : "127.0.0.1");
    if (address == PLAT_INADDR_NONE ||
        plat_SockBind(sock, address, static_cast<uint16_t>(port)) != PlatSockResult::Ok ||
        plat_SockListen(sock, 1) != PlatSockResult::Ok) {
        plat_SockClose(sock);
        return false;
    }
    plat_SockSetNonBlocking(sock);
    uint32_t bound = 0;
    if (!plat_SockLocalAddress(sock, &bound, &ListenPort)) ListenPort = static_cast<uint16_t>(port);
    Listener = sock;
    static bool registered = false;
    if (!registered) exit_Register(dedicated_ShutRemoteConsoles);
    registered = true;
    return true;
}

uint16_t dedicated_RemoteConsolePort() {
    return Listener == PLAT_NO_SOCKET ? 0 : ListenPort;
}

void dedicated_AcceptRemoteConsole() {
    if (Listener == PLAT_NO_SOCKET) return;
    uint32_t address = 0;
    uint16_t port = 0;
    int sock = plat_SockAccept(Listener, &address, &port);
    if (sock == PLAT_NO_SOCKET) return;
    plat_SockSetNonBlocking(sock);
    if (!DedicatedAllowRemoteConsole || Banned(address) || !Countable(address) ||
        Count() >= REMOTE_CONSOLES_MAX) {
        PrintAbout(TEXT_REFUSED, address);
        plat_SockShutdownSend(sock);
        plat_SockClose(sock);
        return;
    }
    PrintAbout(TEXT_CONNECTED, address);
    auto *c = static_cast<RemoteConsole *>(mem_malloc(sizeof(RemoteConsole)));
    std::memset(c, 0, sizeof *c);
    c->socket = sock;
    c->address = address;
    c->port = port;
    c->connectedAt = timer_Seconds();
    c->next = RemoteConsoles;
    if (RemoteConsoles) RemoteConsoles->prev = c;
    RemoteConsoles = c;
    SendText(*c, loc_StringById(TEXT_PROMPT));
}

namespace {

// Takes one byte a console typed: false when the rest of its input waits for the next frame (or the
// console is gone, *closed set).
bool TakeByte(RemoteConsole *c, uint8_t byte, bool *closed) {
    if (byte == 8) {
        if (c->length > 0) {
            c->line[--c->length] = 0;
            SendBytes(*c, "\b \b", 3);
        }
    } else if (byte == 10 || byte == 13) {
        if (c->length > 0) return TakeLine(c, closed);
    } else if (!c->loggedIn || byte >= 32 || byte == '\t') {
        // The password is compared on what was typed; once in, control bytes would reach the server's
        // own console and log.
        if (c->length < REMOTE_CONSOLE_LINE) {
            c->line[c->length++] = static_cast<char>(byte);
            c->line[c->length] = 0;
            if (c->loggedIn) SendBytes(*c, &byte, 1);
        }
    }
    return true;
}

// Reads what one console typed, at most a frame's share: false when the console was closed.
bool ReadConsole(RemoteConsole *c) {
    bool closed = false;
    for (int budget = REMOTE_CONSOLE_FRAME_BYTES; !closed;) {
        if (c->pendingStart == c->pendingEnd) {
            if (budget <= 0) break;
            int want =
                budget < static_cast<int>(sizeof c->pending) ? budget : static_cast<int>(sizeof c->pending);
            PlatSockResult result;
            int n = plat_SockReceive(c->socket, c->pending, want, &result);
            if (n == 0 || (n < 0 && result != PlatSockResult::WouldBlock)) {
                dedicated_CloseRemoteConsole(c);
                return false;
            }
            if (n < 0) break;
            budget -= n;
            c->pendingStart = 0;
            c->pendingEnd = n;
        }
        if (!TakeByte(c, c->pending[c->pendingStart++], &closed)) break;
    }
    return !closed;
}

} // namespace

void dedicated_ReadRemoteConsoles() {
    RemoteConsole *c = RemoteConsoles;
    float now = timer_Seconds();
    while (c) {
        RemoteConsole *next = c->next;
        if (!c->loggedIn && now - c->connectedAt >= REMOTE_CONSOLE_LOGIN_SECONDS) {
            // As good as a wrong password: a silent connection only holds a console from the operator.
            char who[16];
            AddressText(c->address, who, sizeof who);
            dedicated_PrintF("The remote console of %s did not log in within %.0f seconds.\n", who,
                             static_cast<double>(REMOTE_CONSOLE_LOGIN_SECONDS));
            NoteFailure(c->address);
            dedicated_CloseRemoteConsole(c);
        } else {
            ReadConsole(c);
        }
        c = next;
    }
}

void dedicated_SendToRemoteConsoles(const char *text) {
    if (!text || !RemoteConsoles) return;
    char out[300];
    int n = 0;
    for (const char *p = text; *p && n < static_cast<int>(sizeof out) - 1; p++) {
        if (*p == '\n') {
            if (n + 2 > static_cast<int>(sizeof out) - 1) break;
            out[n++] = '\r';
        }
        out[n++] = *p;
    }
    out[n] = 0;
    for (RemoteConsole *c = RemoteConsoles; c; c = c->next)
        if (c->loggedIn) SendBytes(*c, out, n + 1);
}

RemoteConsole *dedicated_CloseRemoteConsole(RemoteConsole *console) {
    if (!console) return nullptr;
    console->loggedIn = false;
    PrintAbout(TEXT_CLOSED, console->address);
    plat_SockShutdownSend(console->socket);
    plat_SockClose(console->socket);
    RemoteConsole *prev = console->prev;
    if (prev)
        prev->next = console->next;
    else
        RemoteConsoles = console->next;
    if (console->next) console->next->prev = prev;
    mem_free(console);
    return prev;
}

void dedicated_ShutRemoteConsoles() {
    while (RemoteConsoles) {
        RemoteConsole *c = RemoteConsoles;
        RemoteConsoles = c->next;
        plat_SockClose(c->socket);
        mem_free(c);
    }
    if (Listener != PLAT_NO_SOCKET) plat_SockClose(Listener);
    Listener = PLAT_NO_SOCKET;
    ListenPort = 0;
    FailureCount = 0;
}
