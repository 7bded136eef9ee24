// The network library: the only place the game touches datagram sockets. One UDP socket and one IPX
// socket on the game port; every datagram starts with its packet class byte, which picks its handler;
// game datagrams wait in a queue for the multiplayer code. Also the address helpers, the local address,
// host-name lookups on a worker thread and the "netdebug.log" trace. The reliable layer (reliable.h) is
// the handler of class 2.
#pragma once

#include <cstdint>
#include <memory>

#include "h3net.h"

class DatagramBackend;
struct NetContext;

// The first byte of every datagram.
enum PacketClass : uint8_t { PACKET_CLASS_GAME = 1, PACKET_CLASS_RELIABLE = 2 };

constexpr int NW_MAX_DATAGRAM = 1500;
constexpr int NW_MAX_PAYLOAD = NW_MAX_DATAGRAM - 1;
constexpr int NW_QUEUE_ENTRIES = 96;
constexpr int NW_QUEUE_DATA = 512;
constexpr uint32_t NW_INADDR_NONE = 0xFFFFFFFFu;
// The port the IPX socket reports as the game's, whatever it was bound to.
constexpr uint16_t NW_IPX_REPORTED_PORT = 2092;
// Room nw_AddressToText needs.
constexpr int NW_ADDRESS_TEXT_SIZE = 64;

// A handler of one packet class: the bytes after the class byte, their count, the sender.
using PacketHandler = void (*)(const uint8_t *payload, int length, const NetworkAddress *from);

// The machine the nw_ calls act on: a test process holds a server and its clients, each a context.
// Null selects the program's own. Returns the one selected before.
NetContext *nw_SelectContext(NetContext *context);
NetContext *nw_CurrentContext();
// The program's own context, selected by null.
NetContext *nw_ProgramContext();
// Called after every change of the selected context, so that the layers above switch their own
// per-machine state with it.
extern void (*NetContextSelectHook)(NetContext *from, NetContext *to);
// The upper layers' state of a context (null until they attach theirs), and attaching it.
void *nw_ContextUpper(NetContext *context);
void nw_AttachContextUpper(NetContext *context, void *upper, void (*free)(void *));
// A fresh context (all closed); freeing it shuts it down.
struct NetContextDeleter {
    void operator()(NetContext *context) const;
};
using NetContextPtr = std::unique_ptr<NetContext, NetContextDeleter>;
NetContextPtr nw_NewContext();
// Where the selected context's sockets come from: kind 1 (IP) or 2 (IPX); null gives none. The default
// makes UDP sockets for IP and nothing for IPX, which the system does not have.
using DatagramFactory = std::unique_ptr<DatagramBackend> (*)(uint32_t kind);
void nw_SetDatagramFactory(DatagramFactory factory);
// Puts a backend in the place of the IPX socket, opened on the game port (tests).
bool nw_AttachIpxBackend(std::unique_ptr<DatagramBackend> backend);

bool nw_Init(int wantedBufferSize);
void nw_OpenSockets(uint16_t port);
void nw_SetSocketOptions(DatagramBackend *socket);
void nw_Shutdown();

int nw_SendPacket(uint8_t packetClass, const uint8_t *payload, int length, const NetworkAddress *to);
int nw_Send(const NetworkAddress *to, const uint8_t *payload, int length);
void nw_ReceivePackets();
void nw_RegisterHandler(PacketHandler handler, int packetClass);
PacketHandler nw_UnregisterHandler(int packetClass);

void nw_QueueGamePacket(const uint8_t *payload, int length, const NetworkAddress *from);
void nw_QueuePacket(const uint8_t *payload, int length, const NetworkAddress *from);
// buffer holds at least NW_QUEUE_DATA bytes.
bool nw_TakePacket(uint8_t *buffer, int *length, NetworkAddress *from);
bool nw_TakePacketFrom(uint8_t *buffer, int *length, uint32_t playerId);
// One game datagram into buffer (at least NW_QUEUE_DATA bytes): its length, 0 when none is waiting.
int nw_Receive(uint8_t *buffer, NetworkAddress *from);
void nw_ClearPacketQueue();

void nw_GetMyAddress(NetworkAddress *out);
uint32_t nw_GetMyIP();
uint32_t nw_GetDialupIP();
uint32_t nw_InetAddr(const char *text);
// text holds at least NW_ADDRESS_TEXT_SIZE bytes.
void nw_AddressToText(const NetworkAddress *address, char *text);
// Commands: 1 cancel, 2 start, 3 poll. Results: start 1; cancel -2; poll -1 no lookup or it failed, 0
// still working, 1 found (the address is stored); any other command -2.
constexpr int NW_LOOKUP_CANCEL = 1;
constexpr int NW_LOOKUP_START = 2;
constexpr int NW_LOOKUP_POLL = 3;
int nw_AsyncGetHostByName(uint32_t *address, int command, const char *hostName);
// The lookup a worker thread runs: the first IPv4 address of the name, false when there is none. The
// seam lets tests answer without a name service; null goes back to the system's.
using HostResolver = bool (*)(const char *name, uint32_t *address);
void nw_SetResolver(HostResolver resolver);
// Lookup threads still running (tests).
int nw_LookupsRunning();
int nw_GetConnectionSpeed();

// The state a connection module is handed.
uint16_t nw_GamePort();
bool nw_UdpSocketOpen();
bool nw_IpxSocketOpen();
bool nw_NetworkInitialised();
bool nw_DirectPlayMode();
void nw_SetDirectPlayMode(bool on);
// The selected context's DirectPlay-mode flag itself, which a connection module may switch on.
bool *nw_DirectPlayModeFlag();
// The trace file is open ("-netdebug").
bool nw_TraceOpen();

// True when the two addresses are the same peer (all 16 bytes).
bool nw_SameAddress(const NetworkAddress &a, const NetworkAddress &b);
