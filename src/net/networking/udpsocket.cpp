// The network library's datagrams over a UDP socket of the system.
#include <cstring>

#include "net/networking/datagram.h"
#include "platform/sockets.h"

namespace {

class UdpBackend : public DatagramBackend {
  public:
    explicit UdpBackend(int sock) : Sock(sock) {}
    ~UdpBackend() override { Close(); }

    bool Bind(const NetworkAddress &local) override {
        if (Sock == PLAT_NO_SOCKET) return false;
        uint32_t address;
        std::memcpy(&address, local.address, 4);
        // No address reuse: the system would let a second program bind the port in use and take the
        // datagrams meant for the first. A port in use is refused, and the socket stays closed.
        return plat_SockBind(Sock, address, local.port) == PlatSockResult::Ok;
    }

    void SetOptions(int wantedBuffer) override {
        if (Sock == PLAT_NO_SOCKET) return;
        plat_SockSetBroadcast(Sock, true);
        plat_SockSetNonBlocking(Sock);
        // Grow the receive buffer, never shrink it; a size the system refuses is halved and tried again.
        // The system reports back double what was set (and quietly caps it), so a set that succeeds ends
        // the growing rather than a read-back compared with the wanted size, which would never match.
        int current = plat_SockReceiveBufferSize(Sock);
        int wanted = wantedBuffer;
        while (current >= 0 && wanted > 0 && wanted >= current) {
            PlatSockResult result = plat_SockSetReceiveBufferSize(Sock, wanted);
            if (result == PlatSockResult::Ok || result == PlatSockResult::NoProtoOption ||
                result == PlatSockResult::InvalidOption)
                break;
            wanted /= 2;
        }
    }

    bool Writable() override { return plat_SockWritable(Sock); }

    bool SendTo(const uint8_t *data, int length, const NetworkAddress &to) override {
        if (Sock == PLAT_NO_SOCKET) return false;
        uint32_t address;
        std::memcpy(&address, to.address, 4);
        PlatSockResult result;
        return plat_SockSendTo(Sock, data, length, address, to.port, &result) == length;
    }

    bool Readable() override { return plat_SockReadable(Sock); }

    int Receive(uint8_t *buffer, int size, NetworkAddress *from) override {
        if (Sock == PLAT_NO_SOCKET) return -1;
        uint32_t address = 0;
        uint16_t port = 0;
        PlatSockResult result;
        for (;;) {
            int length = plat_SockReceiveFrom(Sock, buffer, size, &address, &port, &result);
            // A refusal reported for an earlier send to a closed port says nothing of this datagram.
            if (length < 0 && result == PlatSockResult::Refused) continue;
            if (length < 0) return -1;
            *from = NetworkAddress{};
            std::memcpy(from->address, &address, 4);
            from->port = port;
            from->kind = H3_NET_KIND_IP;
            return length;
        }
    }

    bool LocalAddress(NetworkAddress *out) override {
        uint32_t address;
        uint16_t port;
        if (Sock == PLAT_NO_SOCKET || !plat_SockLocalAddress(Sock, &address, &port)) return false;
        *out = NetworkAddress{};
        std::memcpy(out->address, &address, 4);
        out->port = port;
        out->kind = H3_NET_KIND_IP;
        return true;
    }

    void Close() override {
        if (Sock == PLAT_NO_SOCKET) return;
        plat_SockShutdownSend(Sock);
        plat_SockClose(Sock);
        Sock = PLAT_NO_SOCKET;
    }

  private:
    int Sock;
};

} // namespace

std::unique_ptr<DatagramBackend> nw_NewUdpBackend() {
    int sock = plat_SockOpenUdp();
    if (sock == PLAT_NO_SOCKET) return nullptr;
    return std::make_unique<UdpBackend>(sock);
}
