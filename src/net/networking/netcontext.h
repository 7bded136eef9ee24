// Everything one machine's network library and reliable layer hold. The program has one; a test holds
// several (a server and its clients) and selects the one the nw_ calls act on.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"

struct CFILE;

struct QueuedPacket {
    int32_t order; // -1 free
    int32_t length;
    NetworkAddress from;
    uint8_t data[NW_QUEUE_DATA];
};

// One lookup, shared by the main thread and its worker until both have let go.
struct HostLookup {
    std::atomic<uint32_t> address{0};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> abandoned{false};
    std::atomic<bool> finished{false}; // the worker has returned
    char name[256] = {};
};

struct LookupThread {
    std::shared_ptr<HostLookup> lookup;
    std::thread thread;
};

struct NetContext {
    NetContext();
    ~NetContext();
    NetContext(const NetContext &) = delete;
    NetContext &operator=(const NetContext &) = delete;

    std::unique_ptr<DatagramBackend> udp, ipx;
    bool udpOpen = false, ipxOpen = false;
    uint16_t port = 0;
    bool socketsStarted = false;
    bool initialised = false;
    bool dialup = false;
    uint32_t forcedAddress = NW_INADDR_NONE;
    int wantedBuffer = 32768;
    bool directPlayMode = false;
    CFILE *log = nullptr;
    DatagramFactory factory = nullptr;

    PacketHandler handlers[256] = {};

    QueuedPacket queue[NW_QUEUE_ENTRIES];
    int32_t nextOrder = 0, oldestOrder = -1, newestOrder = -1;

    std::shared_ptr<HostLookup> currentLookup;
    std::vector<LookupThread> lookupThreads;

    ReliableConnection connections[NW_MAX_RELIABLE_CONNECTIONS];
    int ownConnection = -1;
    float ownOpenedAt = 0;
    float heartbeatSentAt = 0;
    int connectAttempt = CONNECT_NONE;
    NetworkAddress connectServer{};
    // A server that takes connections only from the peers it expects: whom, until when, and how many
    // connect requests it turned away since they were last counted.
    bool expectedOnly = false;
    ExpectedConnect expected[NW_EXPECTED_CONNECTS] = {};
    int refusedConnects = 0;

    // What the layers above keep per machine (the multiplayer records), freed with the context.
    void *upper = nullptr;
    void (*upperFree)(void *) = nullptr;
};

extern NetContext *Net;

// Joins every lookup thread that has returned; with wait, every one.
void nw_ReapLookups(NetContext *context, bool wait);
// Writes a line to the trace file when it is open.
void nw_Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
