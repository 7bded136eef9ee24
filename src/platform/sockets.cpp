/*
 * Wraps the POSIX socket calls so that callers get a small result enum instead of errno. Calls
 * that answer 0 on success go through Outcome, which reads errno through Fold; the send and
 * receive calls retry after a signal, then return a byte count with the outcome beside it. Open
 * and plat_SockAccept make each socket non-blocking at birth. A TCP connect usually takes three
 * steps: plat_SockConnect, a wait until the socket is writable, then plat_SockConnectOutcome. No
 * state is kept between calls except in the sockets themselves.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

PlatSockResult Fold(int error) {
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two numbers differ; equal ones would be a duplicate case label,
    // which is a compile error.
    case EWOULDBLOCK:
#endif
        return PlatSockResult::WouldBlock;
    case ECONNREFUSED:
        return PlatSockResult::Refused;
    case ENOPROTOOPT:
        return PlatSockResult::NoProtoOption;
    case EINVAL:
        return PlatSockResult::InvalidOption;
    case EADDRINUSE:
        return PlatSockResult::AddressInUse;
    case ENOTCONN:
    case ECONNRESET:
    case EPIPE:
        return PlatSockResult::NotConnected;
    case EINPROGRESS:
        return PlatSockResult::InProgress;
    default:
        return PlatSockResult::Failed;
    }
}

// For calls that answer 0 on success. It must directly follow the system call, since another
// library call in between could change errno.
PlatSockResult Outcome(int rc) {
    return rc == 0 ? PlatSockResult::Ok : Fold(errno);
}

// The address is stored as it comes because it is already in network order; only the port is
// swapped. Port 80 (0x0050) ends up as the bytes 00 50 in memory.
sockaddr_in Inet(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

// Both flags are given to socket() itself, so there is no moment in which another thread could
// start a program that inherits the descriptor.
int Open(int type, int protocol) {
    int sock = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    return sock < 0 ? PLAT_NO_SOCKET : sock;
}

PlatSockResult SetInt(int sock, int level, int option, int value) {
    return Outcome(setsockopt(sock, level, option, &value, sizeof value));
}

bool Ready(int sock, short events) {
    if (sock < 0) return false;
    pollfd fd{sock, events, 0};
    int rc;
    do
        rc = poll(&fd, 1, 0);
    while (rc < 0 && errno == EINTR);
    // An error or a hang-up counts as ready: the caller then goes on to its read or send and
    // learns the outcome there. A descriptor that is not open (POLLNVAL alone) counts as not
    // ready.
    return rc > 0 && (fd.revents & (events | POLLERR | POLLHUP));
}

bool Wait(int sock, short events, int microseconds) {
    // poll skips a negative descriptor and would sleep out the whole time-out, so the answer is
    // given before it.
    if (sock < 0) return false;
    pollfd fd{sock, events, 0};
    // poll counts in milliseconds: a shorter wait still rounds up to one, never down to a busy spin.
    int ms = microseconds <= 0 ? 0 : (microseconds + 999) / 1000;
    // Rounding up by adding 999: 1 and 1000 microseconds both give 1 ms, 1001 gives 2. Zero or
    // less only looks, as Ready does.
    int rc;
    do
        rc = poll(&fd, 1, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (fd.revents & (events | POLLERR | POLLHUP));
}

} // namespace

int plat_SockOpenUdp() {
    return Open(SOCK_DGRAM, IPPROTO_UDP);
}
int plat_SockOpenTcp() {
    return Open(SOCK_STREAM, IPPROTO_TCP);
}
void plat_SockClose(int sock) {
    if (sock >= 0) close(sock);
}
// The peer reads the end of the stream after the data already queued; receiving on this side still
// works.
void plat_SockShutdownSend(int sock) {
    if (sock >= 0) shutdown(sock, SHUT_WR);
}

PlatSockResult plat_SockSetBroadcast(int sock, bool on) {
    return SetInt(sock, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}
PlatSockResult plat_SockSetReuseAddress(int sock, bool on) {
    return SetInt(sock, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}
PlatSockResult plat_SockSetNonBlocking(int sock) {
    // The flags are read first and added to, so that other status flags on the descriptor survive.
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) return Fold(errno);
    return Outcome(fcntl(sock, F_SETFL, flags | O_NONBLOCK));
}
// Linux doubles a size that is set, to cover its own bookkeeping, so the value read here can
// differ from the one given to plat_SockSetReceiveBufferSize.
int plat_SockReceiveBufferSize(int sock) {
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &value, &size) != 0) return -1;
    return value;
}
PlatSockResult plat_SockSetReceiveBufferSize(int sock, int bytes) {
    return SetInt(sock, SOL_SOCKET, SO_RCVBUF, bytes);
}

// Port 0 lets the system choose a free one; plat_SockLocalAddress then tells which.
PlatSockResult plat_SockBind(int sock, uint32_t address, uint16_t port) {
    sockaddr_in sa = Inet(address, port);
    return Outcome(bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
}

bool plat_SockLocalAddress(int sock, uint32_t *address, uint16_t *port) {
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    // The family is checked because the fields below only have meaning for an IPv4 address. On
    // failure the caller's variables keep their values.
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &size) != 0 || sa.sin_family != AF_INET)
        return false;
    *address = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    return true;
}

// length must not be negative, as it is cast to an unsigned size. A signal that interrupts the
// call is retried here and never reaches the caller as a failure.
int plat_SockSendTo(int sock, const void *data, int length, uint32_t address, uint16_t port,
                    PlatSockResult *result) {
    sockaddr_in sa = Inet(address, port);
    ssize_t sent;
    do
        sent = sendto(sock, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                      reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        *result = Fold(errno);
        return -1;
    }
    *result = PlatSockResult::Ok;
    return static_cast<int>(sent);
}

int plat_SockReceiveFrom(int sock, void *buffer, int size, uint32_t *address, uint16_t *port,
                         PlatSockResult *result) {
    sockaddr_in sa{};
    socklen_t salen = sizeof sa;
    ssize_t got;
    do
        got = recvfrom(sock, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr *>(&sa), &salen);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        *result = Fold(errno);
        // The sender's address and port are written only when a datagram was taken.
        return -1;
    }
    *address = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    *result = PlatSockResult::Ok;
    return static_cast<int>(got);
}

bool plat_SockReadable(int sock) {
    return Ready(sock, POLLIN);
}
bool plat_SockWritable(int sock) {
    return Ready(sock, POLLOUT);
}

bool plat_SockWaitReadable(int sock, int microseconds) {
    return Wait(sock, POLLIN, microseconds);
}
bool plat_SockWaitWritable(int sock, int microseconds) {
    return Wait(sock, POLLOUT, microseconds);
}

// On a non-blocking stream InProgress is the usual answer, not a failure; Ok can come at once, for
// instance from a local peer.
PlatSockResult plat_SockConnect(int sock, uint32_t address, uint16_t port) {
    sockaddr_in sa = Inet(address, port);
    return Outcome(connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
}
PlatSockResult plat_SockListen(int sock, int backlog) {
    return Outcome(listen(sock, backlog));
}
int plat_SockAccept(int sock, uint32_t *address, uint16_t *port) {
    sockaddr_in sa{};
    socklen_t salen = sizeof sa;
    // Linux does not pass the listening socket's non-blocking flag on to the accepted one, so the
    // flags are given again.
    int got = accept4(sock, reinterpret_cast<sockaddr *>(&sa), &salen, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // An empty queue and a real error look the same to the caller, and neither writes the address
    // or port.
    if (got < 0) return PLAT_NO_SOCKET;
    *address = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    return got;
}
// May send fewer bytes than asked when the buffer is nearly full; the caller must send the rest.
// MSG_NOSIGNAL turns a write to a closed connection into EPIPE, and so NotConnected, where SIGPIPE
// would by default end the process.
int plat_SockSend(int sock, const void *data, int length, PlatSockResult *result) {
    ssize_t sent;
    do
        sent = send(sock, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        *result = Fold(errno);
        return -1;
    }
    *result = PlatSockResult::Ok;
    return static_cast<int>(sent);
}
int plat_SockReceive(int sock, void *buffer, int size, PlatSockResult *result) {
    ssize_t got;
    do
        got = recv(sock, buffer, static_cast<size_t>(size), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        *result = Fold(errno);
        return -1;
    }
    *result = PlatSockResult::Ok;
    return static_cast<int>(got);
}
// SO_ERROR hands over the socket's pending error and clears it, so the outcome should be asked
// once and kept. The connect's error arrives in the variable, while errno only tells why
// getsockopt itself failed.
PlatSockResult plat_SockConnectOutcome(int sock) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Fold(errno);
    return error == 0 ? PlatSockResult::Ok : Fold(error);
}

uint32_t plat_SockInetAddr(const char *text) {
    if (!text) return PLAT_INADDR_NONE;
    return inet_addr(text);
}

void plat_SockAddressText(uint32_t address, char *out, int size) {
    if (!out || size <= 0) return;
    const auto *b = reinterpret_cast<const uint8_t *>(&address);
    std::snprintf(out, static_cast<size_t>(size), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

bool plat_SockLookupHost(const char *name, uint32_t *address) {
    if (!name || !*name) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type;
    // the address found serves streams as well.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (addrinfo *at = found; at; at = at->ai_next) {
        if (at->ai_family == AF_INET && at->ai_addr) {
            *address = reinterpret_cast<const sockaddr_in *>(at->ai_addr)->sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    // Reached with or without a match, so the list is freed either way; the address was copied out
    // before.
    freeaddrinfo(found);
    return ok;
}
