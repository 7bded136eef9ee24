// Where the network library's datagrams go: a UDP socket, or an endpoint of the in-memory switch that the
// tests and benchmarks run several machines on.
#pragma once

#include <cstdint>
#include <memory>

#include "h3net.h"

class DatagramBackend {
  public:
    virtual ~DatagramBackend() = default;
    // Binds to the address bytes and port of local (port 0 picks a free one); false when it cannot.
    virtual bool Bind(const NetworkAddress &local) = 0;
    // Broadcast, non-blocking and a receive buffer grown towards wantedBuffer bytes.
    virtual void SetOptions(int wantedBuffer) = 0;
    // Whether a datagram could go out now.
    virtual bool Writable() = 0;
    // Sends one datagram; true when it went out.
    virtual bool SendTo(const uint8_t *data, int length, const NetworkAddress &to) = 0;
    // Whether a datagram is waiting.
    virtual bool Readable() = 0;
    // Takes one datagram of at most size bytes without waiting: its length, -1 when none is waiting or on
    // an error (both end a pump).
    virtual int Receive(uint8_t *buffer, int size, NetworkAddress *from) = 0;
    // The bound address and port; false when it cannot be told.
    virtual bool LocalAddress(NetworkAddress *out) = 0;
    // Ends sending and closes; later calls do nothing and send nothing.
    virtual void Close() = 0;
};

// A UDP socket of family AF_INET; null when the system gives none.
std::unique_ptr<DatagramBackend> nw_NewUdpBackend();

// The in-memory switch: endpoints keyed by their address, with per-link faults drawn from a seeded
// generator, delivered on the timer's clock.
struct SwitchLinkFaults {
    float loss = 0;      // share of datagrams lost
    float duplicate = 0; // share delivered twice
    float reorder = 0;   // share held back behind later ones
    float delay = 0;     // seconds every datagram takes
    float reorderDelay = 0.05f;
};

// Forgets every endpoint, datagram and fault, and seeds the generator.
void memswitch_Reset(uint32_t seed);
// Faults of every link not given its own.
void memswitch_SetDefaultFaults(const SwitchLinkFaults &faults);
// Faults of the link from one address (address bytes and port) to another.
void memswitch_SetLinkFaults(const NetworkAddress &from, const NetworkAddress &to,
                             const SwitchLinkFaults &faults);
// A new endpoint of the kind (1 IP, 2 IPX), not yet bound.
std::unique_ptr<DatagramBackend> memswitch_NewEndpoint(uint32_t kind);
// Datagrams in flight (not yet taken by their receiver).
int memswitch_InFlight();
// Datagrams sent through the switch since the reset.
int64_t memswitch_SentCount();
