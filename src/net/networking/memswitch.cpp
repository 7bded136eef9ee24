// The in-memory datagram switch: every endpoint of every machine a test runs lives in this one table, and a
// datagram reaches its receiver's inbox with the faults of its link, to be taken once the timer's clock
// has reached its delivery time.
#include <cstring>
#include <vector>

#include "core/ddio/timer.h"
#include "net/networking/datagram.h"

namespace {

// Lets endpoints in one process exchange datagrams without sockets. SendTo settles everything at
// once: it finds the receiver, draws loss, duplication and reordering, and puts each copy into the
// receiver's inbox with its due time. Readable and Receive then only look for the earliest copy
// already due, so no separate delivery step has to run. All draws come from one generator, which
// makes a run repeatable when the seed, the sends and the clock are the same.
struct InFlight {
    double deliverAt;
    uint64_t order;
    NetworkAddress from;
    std::vector<uint8_t> bytes;
};

class SwitchEndpoint;

struct LinkEntry {
    NetworkAddress from, to;
    SwitchLinkFaults faults;
};

struct Switch {
    // The table does not own the endpoints: Bind enters them, and Close, which the destructor also
    // calls, takes them out.
    std::vector<SwitchEndpoint *> endpoints;
    std::vector<LinkEntry> links;
    SwitchLinkFaults defaults;
    // Must never be 0, because the generator's shifts and exclusive-ors would then yield 0 for
    // ever.
    uint32_t state = 1;
    uint64_t order = 0;
    int64_t sent = 0;
    uint16_t nextPort = 50000;
};

Switch &Net() {
    static Switch s;
    return s;
}

// One xorshift step, whose top 24 bits become a float from 0 up to but not including 1, so a share
// of 1 always hits. State 1 becomes 270369, which shifted right by 8 is 1056 and gives about
// 0.00006.
float Draw() {
    uint32_t &x = Net().state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) / 16777216.0f;
}

bool SameLinkEnd(const NetworkAddress &a, const NetworkAddress &b) {
    return a.kind == b.kind && a.port == b.port && std::memcmp(a.address, b.address, 6) == 0 &&
           std::memcmp(a.network, b.network, 4) == 0;
}

bool AnyAddress(const NetworkAddress &a) {
    static const uint8_t zero[6] = {};
    return std::memcmp(a.address, zero, 6) == 0;
}

class SwitchEndpoint : public DatagramBackend {
  public:
    explicit SwitchEndpoint(uint32_t kind) : Kind(kind) {}
    ~SwitchEndpoint() override { Close(); }

    bool Bind(const NetworkAddress &local) override {
        if (Bound || Closed) return false;
        NetworkAddress want = local;
        want.kind = Kind;
        if (want.port == 0) {
            for (int tries = 0; tries < 65536 && want.port == 0; tries++) {
                uint16_t port = Net().nextPort++;
                // After 65535 the counter wraps to 0 and is put back to 50000, so automatic ports
                // stay within 50000 to 65535.
                if (Net().nextPort < 50000) Net().nextPort = 50000;
                want.port = port;
                // Port 0 marks the candidate as taken and keeps the loop going.
                if (Find(want, false)) want.port = 0;
            }
        } else if (Find(want, false)) {
            return false;
        }
        Local = want;
        Bound = true;
        Net().endpoints.push_back(this);
        return true;
    }
    void SetOptions(int) override {}
    bool Writable() override { return Bound && !Closed; }
    bool SendTo(const uint8_t *data, int length, const NetworkAddress &to) override {
        if (!Bound || Closed || length < 0) return false;
        // Counted before any fault: a lost or undeliverable datagram counts once, and so does a
        // duplicated one.
        Net().sent++;
        NetworkAddress from = Local;
        if (Kind == H3_NET_KIND_IP && AnyAddress(from)) {
            from.address[0] = 127;
            from.address[3] = 1;
        }
        from.kind = 0;
        SwitchEndpoint *peer = Find(to, true);
        if (!peer) return true; // gone into the void, as UDP would
        const SwitchLinkFaults &faults = FaultsOf(from, to);
        // A fault left at 0 takes no draw, so it does not shift the random sequence for the
        // others.
        if (faults.loss > 0 && Draw() < faults.loss) return true;
        int copies = faults.duplicate > 0 && Draw() < faults.duplicate ? 2 : 1;
        double now = timer_Seconds();
        for (int i = 0; i < copies; i++) {
            double at = now + faults.delay;
            // The extra wait is 0.5 to 1.5 times reorderDelay: with 0.05 it lies between 25 and 75
            // milliseconds. Each copy draws its own, so duplicates can arrive apart.
            if (faults.reorder > 0 && Draw() < faults.reorder) at += faults.reorderDelay * (0.5 + Draw());
            peer->Inbox.push_back({at, Net().order++, from, std::vector<uint8_t>(data, data + length)});
        }
        return true;
    }
    bool Readable() override { return Next() >= 0; }
    int Receive(uint8_t *buffer, int size, NetworkAddress *from) override {
        int at = Next();
        if (at < 0) return -1;
        InFlight &got = Inbox[static_cast<size_t>(at)];
        int length = static_cast<int>(got.bytes.size());
        // A datagram longer than the buffer is cut, and its rest is lost with the erase below.
        if (length > size) length = size;
        if (length > 0) std::memcpy(buffer, got.bytes.data(), static_cast<size_t>(length));
        *from = got.from;
        from->kind = Kind;
        // Has to come after the last use of got, which refers into the inbox.
        Inbox.erase(Inbox.begin() + at);
        return length;
    }
    bool LocalAddress(NetworkAddress *out) override {
        if (!Bound || Closed) return false;
        *out = Local;
        return true;
    }
    void Close() override {
        if (Closed) return;
        Closed = true;
        Inbox.clear();
        auto &list = Net().endpoints;
        for (size_t i = 0; i < list.size(); i++)
            if (list[i] == this) {
                list.erase(list.begin() + static_cast<long>(i));
                break;
            }
    }

    uint32_t Kind;
    NetworkAddress Local{};
    bool Bound = false;
    bool Closed = false;
    std::vector<InFlight> Inbox;

  private:
    // The first datagram due: earliest delivery time, then order of sending.
    int Next() const {
        double now = timer_Seconds();
        int best = -1;
        for (size_t i = 0; i < Inbox.size(); i++) {
            const InFlight &f = Inbox[i];
            // A datagram held back does not block the others: at time 2.00 one due at 2.05 is
            // passed over and one due at 2.00 is taken, even if it was sent later.
            if (f.deliverAt > now) continue;
            if (best < 0) {
                best = static_cast<int>(i);
                continue;
            }
            const InFlight &b = Inbox[static_cast<size_t>(best)];
            if (f.deliverAt < b.deliverAt || (f.deliverAt == b.deliverAt && f.order < b.order))
                best = static_cast<int>(i);
        }
        return best;
    }
    // The endpoint a datagram to the address reaches; one bound to any address takes every address of
    // its port.
    SwitchEndpoint *Find(const NetworkAddress &to, bool wildcard) const {
        for (SwitchEndpoint *e : Net().endpoints) {
            // Compares this endpoint's own kind and ignores the one in the address, so IP and IPX
            // endpoints never reach each other, even on the same port.
            if (e->Kind != Kind || e->Local.port != to.port) continue;
            if (std::memcmp(e->Local.address, to.address, 6) == 0 &&
                std::memcmp(e->Local.network, to.network, 4) == 0)
                return e;
            // Bind passes wildcard false, so asking for the zero address also clashes with any
            // specific address on that port. SendTo passes true, and a datagram to the zero
            // address then reaches only an endpoint bound to it.
            if (AnyAddress(e->Local) || (!wildcard && AnyAddress(to))) return e;
        }
        return nullptr;
    }
    static const SwitchLinkFaults &FaultsOf(const NetworkAddress &from, const NetworkAddress &to) {
        for (const LinkEntry &l : Net().links) {
            NetworkAddress f = l.from, t = l.to;
            // Kinds are made equal first, so a link matches by address, network and port alone,
            // and in one direction only.
            f.kind = from.kind;
            t.kind = to.kind;
            if (SameLinkEnd(f, from) && SameLinkEnd(t, to)) return l.faults;
        }
        return Net().defaults;
    }
};

} // namespace

void memswitch_Reset(uint32_t seed) {
    Switch &s = Net();
    for (SwitchEndpoint *e : s.endpoints) {
        e->Inbox.clear();
        // The endpoints belong to their holders and live on. Marked closed, they refuse every
        // later call, and their destructors leave the new table alone.
        e->Closed = true;
    }
    s.endpoints.clear();
    s.links.clear();
    s.defaults = SwitchLinkFaults{};
    s.state = seed ? seed : 1;
    s.order = 0;
    s.sent = 0;
    s.nextPort = 50000;
}

void memswitch_SetDefaultFaults(const SwitchLinkFaults &faults) {
    // Faults are read at sending time, so datagrams already in an inbox keep their delivery times.
    Net().defaults = faults;
}

void memswitch_SetLinkFaults(const NetworkAddress &from, const NetworkAddress &to,
                             const SwitchLinkFaults &faults) {
    Net().links.push_back({from, to, faults});
}

std::unique_ptr<DatagramBackend> memswitch_NewEndpoint(uint32_t kind) {
    // It enters the table only with Bind, and until then it can neither send nor be found.
    return std::make_unique<SwitchEndpoint>(kind);
}

int memswitch_InFlight() {
    size_t n = 0;
    for (SwitchEndpoint *e : Net().endpoints)
        n += e->Inbox.size();
    return static_cast<int>(n);
}

int64_t memswitch_SentCount() {
    return Net().sent;
}
