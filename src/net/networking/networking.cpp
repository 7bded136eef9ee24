/*
 * Sends and receives datagrams for whichever context Net points at, putting a class byte in front
 * of outgoing payloads and routing incoming ones by it. nw_Init stores settings first,
 * nw_OpenSockets then binds the sockets and registers the handlers, and after that
 * nw_ReceivePackets drives both resending and reading. Game datagrams pass from their handler into
 * a fixed queue and leave it in arrival order. Host names are resolved on worker threads that
 * share a counted record with the poller, and nw_Shutdown joins them before it closes the sockets.
 */
#include "net/networking/networking.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "net/directplay/directplay.h"
#include "net/networking/netcontext.h"
#include "platform/sockets.h"

namespace {

NetContext ProgramContext;

std::unique_ptr<DatagramBackend> SystemSockets(uint32_t kind) {
    // The kernel has no IPX: only IP gets a socket.
    if (kind == H3_NET_KIND_IP) return nw_NewUdpBackend();
    return nullptr;
}

bool SystemResolver(const char *name, uint32_t *address) {
    return plat_SockLookupHost(name, address);
}

HostResolver Resolver = SystemResolver;
bool ShutdownRegistered = false;

std::unique_ptr<DatagramBackend> MakeBackend(uint32_t kind) {
    DatagramFactory factory = Net->factory ? Net->factory : SystemSockets;
    return factory(kind);
}

// The low four bits of the first byte choose the handler, so 0x02 and 0x12 both reach class 2. A
// lone class byte arrives at the handler as length 0, and a class without a handler is dropped.
void Dispatch(const uint8_t *datagram, int length, const NetworkAddress &from) {
    if (length < 1) return;
    PacketHandler handler = Net->handlers[datagram[0] & 0x0F];
    if (handler) handler(datagram + 1, length - 1, &from);
}

void CloseBackend(std::unique_ptr<DatagramBackend> &backend, bool &open) {
    if (backend) backend->Close();
    backend.reset();
    open = false;
}

// Runs on the worker thread. The shared pointer is taken by value so the record outlives a poller
// that lets go, and the resolver is passed in so that a later nw_SetResolver does not touch a
// running lookup.
void HostLookupThread(std::shared_ptr<HostLookup> lookup, HostResolver resolver) {
    uint32_t address = 0;
    if (resolver(lookup->name, &address)) {
        if (!lookup->abandoned.load(std::memory_order_acquire)) {
            // The address is written before done is released. A poller that sees done through its
            // acquire load therefore sees the address too, which is why the address itself can be
            // relaxed.
            lookup->address.store(address, std::memory_order_relaxed);
            lookup->done.store(true, std::memory_order_release);
        }
    } else {
        lookup->failed.store(true, std::memory_order_release);
    }
    // Set last, after the result flags: nw_ReapLookups takes it as the sign that a join will
    // return almost at once.
    lookup->finished.store(true, std::memory_order_release);
    // The record goes with the last of the worker and the poller to let go of it, abandoned or not.
}

} // namespace

NetContext *Net = &ProgramContext;

NetContext::NetContext() {
    // Order -1 marks an entry as free; a zeroed entry would look taken by packet 0.
    for (QueuedPacket &entry : queue) {
        entry.order = -1;
        entry.length = 0;
    }
    std::memset(connections, 0, sizeof connections);
}

NetContext::~NetContext() {
    if (currentLookup) currentLookup->abandoned = true;
    currentLookup.reset();
    nw_ReapLookups(this, true);
    // nw_ResetReliable works on Net, so this context is put there for the call and the former
    // pointer restored. Net is assigned directly, so NetContextSelectHook does not run for a
    // context being destroyed.
    NetContext *previous = Net;
    Net = this;
    nw_ResetReliable();
    Net = previous;
    if (udp) udp->Close();
    if (ipx) ipx->Close();
    if (log) cfile_CloseFile(log);
    if (upper && upperFree) upperFree(upper);
}

// nw_Shutdown works on Net, so the context is selected for it. Afterwards the earlier selection
// returns, unless that was the context being deleted; then null selects the program's own, so Net
// is not left pointing at freed memory.
void NetContextDeleter::operator()(NetContext *context) const {
    if (!context || context == &ProgramContext) return;
    NetContext *previous = nw_SelectContext(context);
    nw_Shutdown();
    nw_SelectContext(previous == context ? nullptr : previous);
    delete context;
}

NetContextPtr nw_NewContext() {
    return NetContextPtr(new NetContext());
}

void (*NetContextSelectHook)(NetContext *from, NetContext *to) = nullptr;

NetContext *nw_SelectContext(NetContext *context) {
    NetContext *previous = Net;
    Net = context ? context : &ProgramContext;
    if (NetContextSelectHook && Net != previous) NetContextSelectHook(previous, Net);
    return previous;
}

void *nw_ContextUpper(NetContext *context) {
    return context ? context->upper : nullptr;
}

void nw_AttachContextUpper(NetContext *context, void *upper, void (*free)(void *)) {
    if (!context) return;
    if (context->upper && context->upperFree) context->upperFree(context->upper);
    context->upper = upper;
    context->upperFree = free;
}

NetContext *nw_ProgramContext() {
    return &ProgramContext;
}

NetContext *nw_CurrentContext() {
    return Net;
}

void nw_SetDatagramFactory(DatagramFactory factory) {
    Net->factory = factory;
}

bool nw_AttachIpxBackend(std::unique_ptr<DatagramBackend> backend) {
    if (!backend) return false;
    NetworkAddress local{};
    local.kind = H3_NET_KIND_IPX;
    local.port = Net->port;
    // Binding comes before the old socket is closed, so a failed bind leaves the present one in
    // use.
    if (!backend->Bind(local)) return false;
    CloseBackend(Net->ipx, Net->ipxOpen);
    Net->ipx = std::move(backend);
    Net->ipxOpen = true;
    return true;
}

void nw_Trace(const char *format, ...) {
    if (!Net->log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    cfile_Printf(Net->log, "%s", line);
}

bool nw_Init(int wantedBufferSize) {
    Net->wantedBuffer = wantedBufferSize == -1 || wantedBufferSize <= 0 ? 32768 : wantedBufferSize;

    char connection[99] = {};
    int size = static_cast<int>(sizeof connection);
    if (GameSettings) GameSettings->ReadBytes("NetworkConnection", connection, &size);
    connection[sizeof connection - 1] = 0;
    Net->dialup = strcasecmp(connection, "DIALUP") == 0;

    if (args_Find("-netdebug") && !Net->log) {
        Net->log = cfile_OpenFile("netdebug.log", "wa");
        nw_Trace("NetDebug.log opened at %f seconds\n", static_cast<double>(timer_Seconds()));
    }

    Net->forcedAddress = NW_INADDR_NONE;
    int at = args_Find("-useip");
    if (!at) at = args_Find("+ip");
    if (at && at + 1 < args_Count()) Net->forcedAddress = nw_InetAddr(args_Value(at + 1));

    dp_ReadLobbySettings();

    Net->socketsStarted = true;
    // Registered for the program's context alone, because NetContextDeleter shuts down the others.
    // A false result is kept, so the next nw_Init tries again.
    if (Net == &ProgramContext && !ShutdownRegistered) ShutdownRegistered = exit_Register(nw_Shutdown);
    return true;
}

void nw_SetSocketOptions(DatagramBackend *socket) {
    if (socket) socket->SetOptions(Net->wantedBuffer);
}

// Closes both sockets before binding, so it can be called again to move to another port. A kind
// whose backend is missing or fails to bind stays closed, yet the context still counts as
// initialised; nw_SendPacket tests the open flag separately.
void nw_OpenSockets(uint16_t port) {
    CloseBackend(Net->ipx, Net->ipxOpen);
    CloseBackend(Net->udp, Net->udpOpen);
    Net->port = port;

    if (std::unique_ptr<DatagramBackend> ipx = MakeBackend(H3_NET_KIND_IPX)) {
        NetworkAddress local{};
        local.kind = H3_NET_KIND_IPX;
        local.port = port;
        if (ipx->Bind(local)) {
            nw_SetSocketOptions(ipx.get());
            Net->ipx = std::move(ipx);
            Net->ipxOpen = true;
        }
    }

    if (std::unique_ptr<DatagramBackend> udp = MakeBackend(H3_NET_KIND_IP)) {
        nw_InitReliable();
        NetworkAddress local{};
        local.kind = H3_NET_KIND_IP;
        uint32_t ip = nw_GetMyIP();
        std::memcpy(local.address, &ip, 4);
        local.port = port;
        if (udp->Bind(local)) {
            nw_SetSocketOptions(udp.get());
            Net->udp = std::move(udp);
            Net->udpOpen = true;
        }
    }

    Net->initialised = true;
    nw_ClearPacketQueue();
    nw_RegisterHandler(nw_QueueGamePacket, PACKET_CLASS_GAME);
}

void nw_Shutdown() {
    // No lookup outlives the library: the poller lets go and every worker is waited for.
    if (Net->currentLookup) Net->currentLookup->abandoned = true;
    Net->currentLookup.reset();
    nw_ReapLookups(Net, true);
    if (Net->log) {
        nw_Trace("NetDebug.log closed at %f seconds.\n", static_cast<double>(timer_Seconds()));
        cfile_CloseFile(Net->log);
        Net->log = nullptr;
    }
    // Lookups and the trace file can exist after nw_Init alone, so they are dealt with above. The
    // rest is needed only if nw_OpenSockets ran, and a second call stops here.
    if (!Net->initialised) return;
    dp_FreeBuffers();
    CloseBackend(Net->ipx, Net->ipxOpen);
    CloseBackend(Net->udp, Net->udpOpen);
    // With the sockets gone no connection can go on; their buffers go back to the heap.
    nw_ResetReliable();
    Net->socketsStarted = false;
    Net->initialised = false;
}

// Returns 1 when the datagram was handed over and 0 otherwise; nothing is kept for a retry, which
// is left to the reliable layer. In DirectPlay mode the payload goes out without the class byte
// and before the size limit is applied.
int nw_SendPacket(uint8_t packetClass, const uint8_t *payload, int length, const NetworkAddress *to) {
    if (!to || length < 0 || (length > 0 && !payload)) return 0;
    if (Net->directPlayMode) return dp_Send(to, payload, length, false) ? 1 : 0;
    if (length > NW_MAX_PAYLOAD) return 0;
    DatagramBackend *socket = nullptr;
    bool open = false;
    if (to->kind == H3_NET_KIND_IP) {
        socket = Net->udp.get();
        open = Net->udpOpen;
    } else if (to->kind == H3_NET_KIND_IPX) {
        socket = Net->ipx.get();
        open = Net->ipxOpen;
    } else {
        return 0;
    }
    if (!socket || !open || !Net->initialised || to->port == 0) return 0;
    // A socket that cannot take the datagram now drops it rather than making the caller wait.
    if (!socket->Writable()) return 0;
    // The largest payload, 1499 bytes, and the class byte fill these 1500 bytes exactly.
    uint8_t datagram[NW_MAX_DATAGRAM];
    datagram[0] = packetClass;
    if (length > 0) std::memcpy(datagram + 1, payload, static_cast<size_t>(length));
    return socket->SendTo(datagram, length + 1, *to) ? 1 : 0;
}

int nw_Send(const NetworkAddress *to, const uint8_t *payload, int length) {
    if (Net->log && payload && length > 0)
        nw_Trace("nw_Send packet of type %d at %f seconds.\n", payload[0],
                 static_cast<double>(timer_Seconds()));
    return nw_SendPacket(PACKET_CLASS_GAME, payload, length, to) ? 1 : 0;
}

// Resends and timeouts run first, so polling for input also keeps the reliable connections going.
// A negative length ends the reading of a socket; a datagram of length 0 does not, as Dispatch
// ignores it and the loop goes on.
void nw_ReceivePackets() {
    nw_ReliableWork();
    uint8_t datagram[NW_MAX_DATAGRAM];
    while (Net->udpOpen && Net->udp) {
        // Cleared for each datagram because nw_SameAddress compares the whole struct, and leftover
        // bytes would make one peer look like two.
        NetworkAddress from{};
        int length = Net->udp->Receive(datagram, NW_MAX_DATAGRAM, &from);
        if (length < 0) break;
        from.kind = H3_NET_KIND_IP;
        Dispatch(datagram, length, from);
    }
    while (Net->ipxOpen && Net->ipx && Net->ipx->Readable()) {
        NetworkAddress from{};
        int length = Net->ipx->Receive(datagram, NW_MAX_DATAGRAM, &from);
        if (length < 0) break;
        from.kind = H3_NET_KIND_IPX;
        Dispatch(datagram, length, from);
    }
}

void nw_RegisterHandler(PacketHandler handler, int packetClass) {
    if (packetClass < 0 || packetClass > 255) return;
    Net->handlers[packetClass] = handler;
}

PacketHandler nw_UnregisterHandler(int packetClass) {
    if (packetClass < 0 || packetClass > 255) return nullptr;
    PacketHandler previous = Net->handlers[packetClass];
    Net->handlers[packetClass] = nullptr;
    return previous;
}

void nw_QueueGamePacket(const uint8_t *payload, int length, const NetworkAddress *from) {
    nw_QueuePacket(payload, length, from);
}

// Copies the datagram into the first free entry, so its place says nothing of its age; order does.
// Datagrams over 512 bytes, or arriving when 96 are waiting, are dropped without using a number,
// which keeps the queued orders contiguous.
void nw_QueuePacket(const uint8_t *payload, int length, const NetworkAddress *from) {
    if (length < 0 || length > NW_QUEUE_DATA || (length > 0 && !payload)) return;
    for (QueuedPacket &entry : Net->queue) {
        if (entry.order != -1) continue;
        entry.order = Net->nextOrder++;
        entry.length = length;
        entry.from = from ? *from : NetworkAddress{};
        if (length > 0) std::memcpy(entry.data, payload, static_cast<size_t>(length));
        Net->newestOrder = entry.order;
        if (Net->oldestOrder == -1) Net->oldestOrder = entry.order;
        return;
    }
}

namespace {
// Finds the next datagram by its order. After packets 0, 1 and 2 are queued and taken, oldestOrder
// is 3 and newestOrder 2, which means empty; the next one queued gets 3 and is found again.
QueuedPacket *Oldest() {
    if (Net->oldestOrder == -1 || Net->oldestOrder > Net->newestOrder) return nullptr;
    for (QueuedPacket &entry : Net->queue)
        if (entry.order == Net->oldestOrder) return &entry;
    return nullptr;
}
void Take(QueuedPacket &entry, uint8_t *buffer, int *length) {
    if (entry.length > 0) std::memcpy(buffer, entry.data, static_cast<size_t>(entry.length));
    if (length) *length = entry.length;
    entry.order = -1;
    Net->oldestOrder++;
}
} // namespace

bool nw_TakePacket(uint8_t *buffer, int *length, NetworkAddress *from) {
    QueuedPacket *entry = Oldest();
    if (!entry || !buffer) return false;
    if (from) *from = entry->from;
    Take(*entry, buffer, length);
    return true;
}

// Looks at the oldest datagram alone. One from another player stays at the head and gives false
// until it is taken. The player id is kept in the first four address bytes.
bool nw_TakePacketFrom(uint8_t *buffer, int *length, uint32_t playerId) {
    QueuedPacket *entry = Oldest();
    if (!entry || !buffer) return false;
    uint32_t sender;
    std::memcpy(&sender, entry->from.address, 4);
    if (sender != playerId) return false;
    Take(*entry, buffer, length);
    return true;
}

int nw_Receive(uint8_t *buffer, NetworkAddress *from) {
    if (Net->directPlayMode)
        dp_Receive();
    else
        nw_ReceivePackets();
    int length = 0;
    if (nw_TakePacket(buffer, &length, from)) return length;
    return 0;
}

void nw_ClearPacketQueue() {
    for (QueuedPacket &entry : Net->queue)
        entry.order = -1;
    Net->nextOrder = 0;
    Net->oldestOrder = -1;
    Net->newestOrder = -1;
}

// UDP goes before IPX when both are open. The output is left as it was when no socket is open or
// the backend cannot tell its address. In the result, kind stays zero.
void nw_GetMyAddress(NetworkAddress *out) {
    if (!out) return;
    NetworkAddress local{};
    if (Net->udpOpen && Net->udp) {
        if (!Net->udp->LocalAddress(&local)) return;
        NetworkAddress mine{};
        std::memcpy(mine.address, local.address, 4);
        mine.port = local.port;
        *out = mine;
    } else if (Net->ipxOpen && Net->ipx) {
        if (!Net->ipx->LocalAddress(&local)) return;
        NetworkAddress mine{};
        std::memcpy(mine.address, local.address, 6);
        std::memcpy(mine.network, local.network, 4);
        mine.port = NW_IPX_REPORTED_PORT;
        *out = mine;
    }
}

uint32_t nw_GetMyIP() {
    if (Net->forcedAddress != NW_INADDR_NONE) return Net->forcedAddress;
    if (Net->dialup) {
        uint32_t dialup = nw_GetDialupIP();
        if (dialup != 0) return dialup;
    }
    return 0;
}

uint32_t nw_GetDialupIP() {
    // There is no remote-access layer to ask.
    return 0;
}

uint32_t nw_InetAddr(const char *text) {
    return plat_SockInetAddr(text);
}

// Other kinds, and a DirectPlay address outside DirectPlay mode, leave the text untouched. IPX
// network 00000001, node 0A0B0C0D0E0F and port 2092 give "IPX: 00000001:0A0B0C0D0E0F:2092".
void nw_AddressToText(const NetworkAddress *address, char *text) {
    if (!address || !text) return;
    const uint8_t *a = address->address;
    const uint8_t *n = address->network;
    if (address->kind == H3_NET_KIND_IP) {
        uint32_t ip;
        std::memcpy(&ip, a, 4);
        char dotted[16];
        plat_SockAddressText(ip, dotted, sizeof dotted);
        std::snprintf(text, NW_ADDRESS_TEXT_SIZE, "IP: %s:%d", dotted, address->port);
    } else if (address->kind == H3_NET_KIND_IPX) {
        std::snprintf(text, NW_ADDRESS_TEXT_SIZE, "IPX: %.2X%.2X%.2X%.2X:%.2X%.2X%.2X%.2X%.2X%.2X:%d", n[0],
                      n[1], n[2], n[3], a[0], a[1], a[2], a[3], a[4], a[5], address->port);
    } else if (address->kind == H3_NET_KIND_DIRECTPLAY && Net->directPlayMode) {
        uint32_t id;
        std::memcpy(&id, a, 4);
        std::snprintf(text, NW_ADDRESS_TEXT_SIZE, "DirectPlay: 0x%x", id);
    }
}

void nw_ReapLookups(NetContext *context, bool wait) {
    auto &threads = context->lookupThreads;
    for (size_t i = 0; i < threads.size();) {
        if (wait || threads[i].lookup->finished.load(std::memory_order_acquire)) {
            if (threads[i].thread.joinable()) threads[i].thread.join();
            // Erasing moves the later entries down one, so the index stays put; it advances only
            // past threads still running.
            threads.erase(threads.begin() + static_cast<long>(i));
        } else {
            i++;
        }
    }
}

// One lookup is current per context. Starting or cancelling does not stop a running worker; it
// marks the record abandoned and lets go, and the thread stays in the list until a later call
// reaps it.
int nw_AsyncGetHostByName(uint32_t *address, int command, const char *hostName) {
    nw_ReapLookups(Net, false);
    switch (command) {
    case NW_LOOKUP_START: {
        if (Net->currentLookup) Net->currentLookup->abandoned = true;
        auto lookup = std::make_shared<HostLookup>();
        // The name is copied before the thread starts, so the caller's string need not outlive the
        // call. Names over 255 characters are cut.
        if (hostName) std::snprintf(lookup->name, sizeof lookup->name, "%s", hostName);
        Net->currentLookup = lookup;
        Net->lookupThreads.push_back({lookup, std::thread(HostLookupThread, lookup, Resolver)});
        return 1;
    }
    case NW_LOOKUP_CANCEL:
        if (Net->currentLookup) Net->currentLookup->abandoned = true;
        Net->currentLookup.reset();
        return -2;
    case NW_LOOKUP_POLL: {
        HostLookup *lookup = Net->currentLookup.get();
        if (!lookup) return -1;
        if (lookup->done.load(std::memory_order_acquire)) {
            if (address) *address = lookup->address.load(std::memory_order_relaxed);
            // The result is handed out once; a further poll finds no lookup and returns -1.
            Net->currentLookup.reset();
            return 1;
        }
        if (lookup->failed.load(std::memory_order_acquire)) {
            Net->currentLookup.reset();
            return -1;
        }
        return 0;
    }
    default:
        return -2;
    }
}

void nw_SetResolver(HostResolver resolver) {
    Resolver = resolver ? resolver : SystemResolver;
}

int nw_LookupsRunning() {
    nw_ReapLookups(Net, false);
    return static_cast<int>(Net->lookupThreads.size());
}

int nw_GetConnectionSpeed() {
    char speed[99] = {};
    int size = static_cast<int>(sizeof speed);
    if (GameSettings) GameSettings->ReadBytes("ConnectionSpeed", speed, &size);
    speed[sizeof speed - 1] = 0;
    static const struct {
        const char *name;
        int value;
    } speeds[] = {{"28K", 5}, {"33K", 6}, {"56K", 7}, {"ISDN", 8}, {"Cable", 9}, {"Fast", 12}};
    // Case does not matter; an absent or unknown setting counts as 56K, value 7.
    for (const auto &s : speeds)
        if (strcasecmp(speed, s.name) == 0) return s.value;
    return 7;
}

uint16_t nw_GamePort() {
    return Net->port;
}
bool nw_UdpSocketOpen() {
    return Net->udpOpen;
}
bool nw_IpxSocketOpen() {
    return Net->ipxOpen;
}
bool nw_NetworkInitialised() {
    return Net->initialised;
}
bool nw_DirectPlayMode() {
    return Net->directPlayMode;
}
bool *nw_DirectPlayModeFlag() {
    return &Net->directPlayMode;
}
void nw_SetDirectPlayMode(bool on) {
    Net->directPlayMode = on;
}
bool nw_TraceOpen() {
    return Net->log != nullptr;
}

// Compares raw bytes, including kind, port and network, so both addresses should be built from a
// zeroed struct.
bool nw_SameAddress(const NetworkAddress &a, const NetworkAddress &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
