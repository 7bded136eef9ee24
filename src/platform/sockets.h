// Datagram and stream sockets over POSIX, in place of Winsock 1.1. Every socket is non-blocking; readiness
// is asked with a zero time-out, so nothing here waits (but the two calls for worker threads below). IPv4
// addresses are 32-bit numbers in network byte order (as they travel), ports are in host byte order.
#pragma once

#include <cstdint>

constexpr int PLAT_NO_SOCKET = -1;
// What inet_addr answers for a text that is no address.
constexpr uint32_t PLAT_INADDR_NONE = 0xFFFFFFFFu;

// The outcomes callers tell apart; the system's error numbers fold into these.
enum class PlatSockResult {
    Ok,
    WouldBlock,    // nothing to read, or no room to send: the normal end of a pump
    Refused,       // the peer's port is closed (an earlier datagram came back refused)
    NoProtoOption, // the option is not known for this kind of socket
    InvalidOption, // the value is not accepted
    AddressInUse,  // bind: the port is taken
    NotConnected,  // stream: the connection is gone
    InProgress,    // stream: the connect goes on in the background
    Failed,        // anything else
};

// A non-blocking UDP socket of family AF_INET; PLAT_NO_SOCKET when none can be made.
int plat_SockOpenUdp();
// A non-blocking TCP socket of family AF_INET; PLAT_NO_SOCKET when none can be made.
int plat_SockOpenTcp();
void plat_SockClose(int sock);
// Ends sending on the socket (before a close).
void plat_SockShutdownSend(int sock);

PlatSockResult plat_SockSetBroadcast(int sock, bool on);
PlatSockResult plat_SockSetReuseAddress(int sock, bool on);
PlatSockResult plat_SockSetNonBlocking(int sock);
// The receive buffer size as the system reports it; -1 on failure.
int plat_SockReceiveBufferSize(int sock);
PlatSockResult plat_SockSetReceiveBufferSize(int sock, int bytes);

PlatSockResult plat_SockBind(int sock, uint32_t address, uint16_t port);
// The address and port the socket is bound to; false when the system cannot tell.
bool plat_SockLocalAddress(int sock, uint32_t *address, uint16_t *port);

// Sends one datagram; the bytes sent, or -1 with the outcome in *result.
int plat_SockSendTo(int sock, const void *data, int length, uint32_t address, uint16_t port,
                    PlatSockResult *result);
// Takes one datagram of at most size bytes (a longer one is cut); its length (0 for an empty one), or -1
// with the outcome in *result.
int plat_SockReceiveFrom(int sock, void *buffer, int size, uint32_t *address, uint16_t *port,
                         PlatSockResult *result);

// Readiness with a zero time-out.
bool plat_SockReadable(int sock);
bool plat_SockWritable(int sock);
// Readiness, waiting at most the given microseconds. The only calls here that wait: for worker threads,
// never the frame.
bool plat_SockWaitReadable(int sock, int microseconds);
bool plat_SockWaitWritable(int sock, int microseconds);

// Streams, for the downloads.
PlatSockResult plat_SockConnect(int sock, uint32_t address, uint16_t port);
PlatSockResult plat_SockListen(int sock, int backlog);
// A new non-blocking socket of a waiting connection, or PLAT_NO_SOCKET.
int plat_SockAccept(int sock, uint32_t *address, uint16_t *port);
// Bytes sent or received, or -1 with the outcome; a receive of 0 is the peer's orderly close.
int plat_SockSend(int sock, const void *data, int length, PlatSockResult *result);
int plat_SockReceive(int sock, void *buffer, int size, PlatSockResult *result);
// The outcome of a connect that went on in the background, once the socket is writable.
PlatSockResult plat_SockConnectOutcome(int sock);

// inet_addr of a dotted IPv4 text; PLAT_INADDR_NONE when it is none.
uint32_t plat_SockInetAddr(const char *text);
// The dotted text of an address into out (at least 16 bytes).
void plat_SockAddressText(uint32_t address, char *out, int size);
// The first IPv4 address of a host name (getaddrinfo); false when it has none. Blocks: call it only from
// a worker thread.
bool plat_SockLookupHost(const char *name, uint32_t *address);
