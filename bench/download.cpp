// The download path against its floors: extracting a deflated ZIP entry against zlib's raw inflate of
// the same stream, and an HTTP download on 127.0.0.1 against a bare TCP copy of the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "core/ddio/timer.h"
#include "net/download/filedownload.h"
#include "net/download/zip.h"
#include "platform/sockets.h"
#include "writers/zipwriter.h"

namespace fs = std::filesystem;

namespace {

// Mission-like bytes: text and tables that deflate to about a third.
std::vector<uint8_t> Payload(size_t n) {
    // The fixed seed gives the same bytes on every call, so a benchmark and its floor work on
    // equal data. About one byte in three is random; the others come from the 18-character text by
    // position, so byte 20 is the 'v' at index 2.
    std::mt19937 rng(92);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (rng() % 3 == 0) ? static_cast<uint8_t>(rng())
                                : static_cast<uint8_t>("level room portal "[i % 18]);
    return v;
}

// A random number in the name separates the benchmarks' directories; each caller removes its own
// at the end.
fs::path Scratch() {
    fs::path dir = fs::temp_directory_path() / ("h3bench_download" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    return dir;
}

constexpr size_t ZIP_BYTES = 8u << 20;

void BM_ZipExtract(benchmark::State &state) {
    fs::path dir = Scratch();
    h3writers::ZipSpec spec;
    spec.entries.emplace_back("levels/big.d3l", Payload(ZIP_BYTES));
    std::string zip = (dir / "a.zip").string(), out = (dir / "out.bin").string();
    h3writers::zip_Write(zip, spec);
    ZipArchive archive;
    archive.Open(zip.c_str());
    // The entry is copied out once, so the loop extracts the same one again and again without
    // walking the archive.
    ZipEntry entry = *archive.NextEntry();
    for (auto _ : state)
        if (archive.ExtractEntry(&entry, out.c_str()) != ZIP_OK) state.SkipWithError("extract failed");
    // Counts the unpacked bytes, 8 MiB per iteration, as BM_RawInflate does, so the two rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ZIP_BYTES));
    archive.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_ZipExtract)->Unit(benchmark::kMillisecond);

// The floor: the same raw stream inflated from memory in one call, its output written in one piece.
void BM_RawInflate(benchmark::State &state) {
    fs::path dir = Scratch();
    std::vector<uint8_t> stream = h3writers::zip_Deflate(Payload(ZIP_BYTES));
    std::vector<uint8_t> out(ZIP_BYTES);
    std::string path = (dir / "out.bin").string();
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits tell zlib to expect a bare deflate stream without its own header
        // and checksum, the form a ZIP entry holds; 15 is the largest window, 32 KiB.
        inflateInit2(&z, -15);
        z.next_in = stream.data();
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The output buffer has room for the whole payload, so one Z_FINISH call must reach the
        // end of the stream; any other result is a failure.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ZIP_BYTES));
    fs::remove_all(dir);
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

constexpr size_t HTTP_BYTES = 16u << 20;

// A server on 127.0.0.1 that answers each connection with the head (maybe empty) and the bytes.
class Sender {
  public:
    // Port 0 lets the system pick a free port, which is read back after the bind. The thread
    // starts last because Run needs the listening socket. The bytes are kept by reference, so the
    // caller's vector must outlive the Sender.
    Sender(std::string head, const std::vector<uint8_t> &bytes) : head_(std::move(head)), bytes_(bytes) {
        listener_ = plat_SockOpenTcp();
        plat_SockBind(listener_, plat_SockInetAddr("127.0.0.1"), 0);
        plat_SockListen(listener_, 4);
        uint32_t a;
        plat_SockLocalAddress(listener_, &a, &port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~Sender() {
        // The flag comes first, then the join, and the listener closes only when the thread can no
        // longer use it. Run's waits are bounded, so it gets to see the flag even when no client
        // connects.
        stop_ = true;
        thread_.join();
        plat_SockClose(listener_);
    }
    uint16_t Port() const { return port_; }

  private:
    void Run() {
        // Connections are served one after another on this single thread; a timed-out wait or a
        // failed accept just goes round again to check stop_.
        while (!stop_) {
            if (!plat_SockWaitReadable(listener_, 1000)) continue;
            uint32_t peer;
            uint16_t peerPort;
            int s = plat_SockAccept(listener_, &peer, &peerPort);
            if (s == PLAT_NO_SOCKET) continue;
            // The raw copy's client sends nothing, so with an empty head there is no request to
            // wait for, and waiting would stall both sides.
            if (!head_.empty()) {
                // The request first, as a server would.
                char buf[1024];
                PlatSockResult rc;
                while (!stop_ && !plat_SockWaitReadable(s, 1000)) {
                }
                // One receive is enough, as the request's text is ignored and each client gets the
                // same answer.
                plat_SockReceive(s, buf, sizeof buf, &rc);
                Send(s, reinterpret_cast<const uint8_t *>(head_.data()), head_.size());
            }
            Send(s, bytes_.data(), bytes_.size());
            // The close marks the end of the data for BM_RawTcpCopy, which has no length to go by
            // and reads until it receives 0.
            plat_SockClose(s);
        }
    }
    // Sends pieces of at most 65536 bytes and moves on by what the socket really took: of 100000
    // bytes, a full first send leaves 34464. A full socket buffer is waited out; any other error
    // drops the rest of this connection.
    void Send(int s, const uint8_t *p, size_t n) {
        while (n > 0 && !stop_) {
            PlatSockResult rc;
            int sent = plat_SockSend(s, p, static_cast<int>(n < 65536 ? n : 65536), &rc);
            if (sent > 0) {
                p += sent;
                n -= static_cast<size_t>(sent);
            } else if (rc == PlatSockResult::WouldBlock) {
                plat_SockWaitWritable(s, 1000);
            } else {
                return;
            }
        }
    }
    std::string head_;
    const std::vector<uint8_t> &bytes_;
    int listener_ = PLAT_NO_SOCKET;
    uint16_t port_ = 0;
    // Atomic because the destructor sets it on one thread while Run and Send read it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The constructor's start-up wait costs nothing on a clock whose sleeps return at once.
const TimerSource SleeplessClock = {[](int64_t *perSecond) {
                                        *perSecond = 1000000;
                                        return true;
                                    },
                                    [] {
                                        return static_cast<int64_t>(
                                            std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
                                    },
                                    [] { return uint32_t(0); }, [] { return uint32_t(1); }, nullptr};

void BM_HttpDownload(benchmark::State &state) {
    fs::path dir = Scratch();
    std::vector<uint8_t> bytes = Payload(HTTP_BYTES);
    // Declared after bytes, so it is destroyed first and its thread has ended before the vector it
    // sends from is freed.
    Sender server("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(HTTP_BYTES) + "\r\n\r\n", bytes);
    // The URL names no port, so the HTTP service port is pointed at the server's; the usual 80 is
    // put back at the end, since this setting and the timer source outlast the function.
    FileDownload::SetServicePorts(server.Port(), 21);
    timer_SetSource(&SleeplessClock);
    std::string dest = (dir / "file.bin").string();
    for (auto _ : state) {
        FileDownload d("http://127.0.0.1/big.zip", dest.c_str());
        // The download is polled from here, so up to about one sleep of 100 microseconds, or a
        // little more, is part of each measured time.
        while (!d.IsReceived() && !d.IsError())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!d.IsReceived()) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * HTTP_BYTES));
    timer_SetSource(nullptr);
    FileDownload::SetServicePorts(80, 21);
    fs::remove_all(dir);
}
// Wall time, because much of the work runs on other threads or is spent waiting, which this
// thread's processor time would leave out.
BENCHMARK(BM_HttpDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes over a bare connection, written to a file as they come.
void BM_RawTcpCopy(benchmark::State &state) {
    fs::path dir = Scratch();
    std::vector<uint8_t> bytes = Payload(HTTP_BYTES);
    Sender server("", bytes);
    std::string dest = (dir / "file.bin").string();
    std::vector<uint8_t> block(4096);
    for (auto _ : state) {
        int s = plat_SockOpenTcp();
        plat_SockConnect(s, plat_SockInetAddr("127.0.0.1"), server.Port());
        FILE *f = std::fopen(dest.c_str(), "wb");
        for (;;) {
            if (!plat_SockWaitReadable(s, 1000)) continue;
            PlatSockResult rc;
            int n = plat_SockReceive(s, block.data(), static_cast<int>(block.size()), &rc);
            // Data is written as it arrives; 0 means the server has closed and the copy is
            // complete. WouldBlock goes back to the wait, and other errors end the loop.
            if (n > 0)
                std::fwrite(block.data(), 1, static_cast<size_t>(n), f);
            else if (n == 0 || rc != PlatSockResult::WouldBlock)
                break;
        }
        std::fclose(f);
        plat_SockClose(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * HTTP_BYTES));
    fs::remove_all(dir);
}
BENCHMARK(BM_RawTcpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
