// Small scripted TCP servers on 127.0.0.1 (and 127.0.0.2 for a second host) for the download tests:
// each accepted connection is handed to a script, and nothing waits longer than its limit.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/sockets.h"

namespace nettest {

using Clock = std::chrono::steady_clock;

// Nothing here waits longer than this for a peer.
constexpr auto Limit = std::chrono::seconds(10);

// One accepted connection of a scripted server.
struct Conn {
    int sock = PLAT_NO_SOCKET;
    uint32_t peer = 0;
    const std::atomic<bool> *stop = nullptr;
    Clock::time_point deadline;
    std::string pending;

    bool Live() const { return !stop->load() && Clock::now() < deadline; }
    // Reads until the text holds `end`; what came after it stays pending. False on a close or time-out.
    bool ReadUntil(const std::string &end, std::string *out, std::chrono::milliseconds idle = Limit) {
        auto idleEnd = Clock::now() + idle;
        for (;;) {
            size_t at = pending.find(end);
            if (at != std::string::npos) {
                *out = pending.substr(0, at + end.size());
                pending.erase(0, at + end.size());
                return true;
            }
            if (!Live() || Clock::now() > idleEnd) return false;
            if (!plat_SockWaitReadable(sock, 1000)) continue;
            char buf[2048];
            PlatSockResult rc;
            int n = plat_SockReceive(sock, buf, sizeof buf, &rc);
            if (n == 0 || (n < 0 && rc != PlatSockResult::WouldBlock)) return false;
            if (n > 0) pending.append(buf, static_cast<size_t>(n));
        }
    }
    void Send(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size() && Live()) {
            PlatSockResult rc;
            int n = plat_SockSend(sock, bytes.data() + done, static_cast<int>(bytes.size() - done), &rc);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && rc == PlatSockResult::WouldBlock)
                plat_SockWaitWritable(sock, 1000);
            else
                return;
        }
    }
    // Holds the connection open, sending nothing, until the client goes or the test ends.
    void Stall() {
        std::string ignored;
        ReadUntil(std::string(1, '\0') + "never", &ignored);
    }
};

// A TCP server on one address that hands each accepted connection to the script, one after another.
class ScriptServer {
  public:
    explicit ScriptServer(const char *address, uint16_t port = 0) {
        sock_ = plat_SockOpenTcp();
        plat_SockSetReuseAddress(sock_, true);
        ok_ = plat_SockBind(sock_, plat_SockInetAddr(address), port) == PlatSockResult::Ok &&
              plat_SockListen(sock_, 8) == PlatSockResult::Ok;
        uint32_t a;
        plat_SockLocalAddress(sock_, &a, &port_);
    }
    ~ScriptServer() { Stop(); }
    bool Ok() const { return ok_; }
    uint16_t Port() const { return port_; }
    void Serve(std::function<void(Conn &)> script, int connections = 1) {
        thread_ = std::thread([this, script, connections] {
            auto deadline = Clock::now() + Limit;
            for (int served = 0; served < connections && !stop_ && Clock::now() < deadline;) {
                if (!plat_SockWaitReadable(sock_, 1000)) continue;
                Conn c;
                uint16_t peerPort;
                c.sock = plat_SockAccept(sock_, &c.peer, &peerPort);
                if (c.sock == PLAT_NO_SOCKET) continue;
                c.stop = &stop_;
                c.deadline = deadline;
                accepted_++;
                script(c);
                plat_SockClose(c.sock);
                served++;
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (sock_ != PLAT_NO_SOCKET) plat_SockClose(sock_);
        sock_ = PLAT_NO_SOCKET;
    }
    // The connections the script has run or runs.
    int Accepted() const { return accepted_; }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    int sock_ = PLAT_NO_SOCKET;
    bool ok_ = false;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
};

} // namespace nettest
