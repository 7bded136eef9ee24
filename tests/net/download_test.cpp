// HTTP and FTP downloads against small scripted servers on 127.0.0.1 (and 127.0.0.2 for a second host),
// each bounded in time. The clock is the fake one, so the downloads' own waits cost nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "core/app/settingsstore.h"
#include "mutation.h"
#include "net/download/filedownload.h"
#include "netfixture.h"
#include "platform/sockets.h"
#include "scriptserver.h"
#include "testdir.h"

namespace fs = std::filesystem;
using nettest::Clock;
using nettest::Conn;
using nettest::Limit;
using nettest::ScriptServer;

namespace {

// The bytes come from a seeded mt19937, whose sequence the standard fixes, so the same size and
// seed give the same body on every platform. They span the whole byte range, zeros and line ends
// included, which shows up any transfer that handles the body as text.
std::string Body(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so comparing with "" does not tell an empty file from an absent one.
std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test its own directory and destination file, a null GameSettings and, afterwards, the
// ordinary service ports. The tests differ in how they script the server and in what they expect
// of the download's state and file.
class DownloadTest : public nettest::NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        // The global pointer is put aside for the length of the test and the same pointer goes
        // back in TearDown, so a test neither depends on a settings store set up elsewhere nor
        // loses it.
        savedSettings_ = GameSettings;
        GameSettings = nullptr;
        fs::create_directories(dir_ = TestDirectory("dl"));
        dest_ = (dir_ / "file.bin").string();
    }
    void TearDown() override {
        // The ports are static and outlive the test that set them. Without this reset the next
        // test would start with the port of a server that is gone.
        FileDownload::SetServicePorts(80, 21);
        GameSettings = savedSettings_;
        fs::remove_all(dir_);
        NetTest::TearDown();
    }
    // Polls until the download has received its file or failed (the server's own limit bounds it).
    static void Finish(FileDownload &d) {
        // Reaching the limit is not reported here: the function just returns, and the caller's
        // check of the state is what fails. The bound is on Clock, not on the fake clock that the
        // downloads wait on.
        auto end = Clock::now() + Limit;
        while (!d.IsReceived() && !d.IsError() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The request a server got, kept for the test to look at.
    std::function<void(Conn &)> Answer(const std::string &reply, std::string *request) {
        // The reply is copied into the handler, but the request is written through the caller's
        // pointer, so that string must outlive the server's work and be read after Join. What
        // ReadUntil returns is ignored: the reply goes out even when the request was incomplete.
        return [reply, request](Conn &c) {
            std::string got;
            c.ReadUntil("\r\n\r\n", &got);
            if (request) *request = got;
            c.Send(reply);
        };
    }
    SettingsStore *savedSettings_ = nullptr;
    fs::path dir_;
    std::string dest_;
};

// Each row gives a whole reply, after which the server closes, and the outcome: final state, bytes
// left in the file and announced total. A reply cut short keeps what arrived (20000 of 30000
// bytes) but ends in an error, while surplus bytes are dropped (3 of 6 kept) and count as success.
TEST_F(DownloadTest, HttpAnswersAndWhatBecomesOfThem) {
    const std::string body = Body(20000, 1);
    const struct {
        const char *what;
        std::string reply;
        int state;
        std::string file;
        // Stays 0 when the body is delimited by the close, and also when the reply is turned down:
        // the 404 row announces 9 bytes and still expects 0.
        int total;
    } cases[] = {
        {"with a length", "HTTP/1.0 200 OK\r\nContent-Length: 20000\r\n\r\n" + body, DL_RECEIVED, body,
         20000},
        {"to the close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n" + body, DL_RECEIVED, body, 0},
        {"status in lower case", "http/1.0 200 fine\r\ncontent-length: 5\r\n\r\nabcde", DL_RECEIVED, "abcde",
         5},
        {"more bytes than its length", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", DL_RECEIVED,
         "abc", 3},
        {"cut short of its length", "HTTP/1.0 200 OK\r\nContent-Length: 30000\r\n\r\n" + body,
         DL_RECEIVE_ERROR, body, 30000},
        {"404", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", DL_REFUSED, "", 0},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
         DL_REFUSED, "", 0},
        {"compressed", "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\nxyz", DL_REFUSED, "", 0},
        {"a length past 32 bits", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc", DL_REFUSED, "",
         0},
        {"301 without a location", "HTTP/1.0 301 Moved\r\nServer: x\r\n\r\n", DL_REFUSED, "", 0},
        {"no status line", "SSH-2.0-OpenSSH\r\n\r\n", DL_BAD_ANSWER, "", 0},
        {"closed inside the headers", "HTTP/1.0 200 OK\r\nContent-Le", DL_BAD_ANSWER, "", 0},
        {"closed at once", "", DL_BAD_ANSWER, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        std::string request;
        server.Serve(Answer(c.reply, &request));
        FileDownload::SetServicePorts(server.Port(), 21);
        {
            // The inner block destroys the download before its file is read back, so the
            // comparison cannot overlap with a write.
            FileDownload d("http://127.0.0.1/missions/pack.zip", dest_.c_str());
            Finish(d);
            EXPECT_EQ(d.State(), c.state);
            EXPECT_EQ(d.IsReceived(), c.state == DL_RECEIVED);
            EXPECT_EQ(d.IsError(), c.state != DL_RECEIVED);
            EXPECT_EQ(d.TotalBytes(), c.total);
            // Counts the body bytes kept, not those sent: 3 in the row that sends "abcdef" with a
            // length of 3.
            EXPECT_EQ(d.BytesReceived(), static_cast<int>(c.file.size()));
        }
        // The handler writes the request on the server's side, so it may be looked at only once
        // the server has finished.
        server.Join();
        EXPECT_EQ(ReadFile(dest_), c.file);
        // The request is compared byte for byte. The Host line carries no port, although the
        // server listens on one of its own choosing: SetServicePorts changes where the download
        // connects, not what it says.
        EXPECT_EQ(request, "GET /missions/pack.zip HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n\r\n");
    }
}

// Both service ports lead to one live server, so a connection made for any of these URLs would be
// counted and fail the last check.
TEST_F(DownloadTest, UrlsRefusedBeforeAnyConnection) {
    ScriptServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    server.Serve(Answer("HTTP/1.0 200 OK\r\n\r\nx", nullptr));
    FileDownload::SetServicePorts(server.Port(), server.Port());
    const struct {
        const char *url;
        // Two kinds of refusal: a malformed URL leaves the error code at 0 and shows in the state,
        // while an unknown scheme sets an error code and leaves the state at DL_NO_THREAD. "Http"
        // in mixed case counts as unknown.
        int error, state;
    } cases[] = {
        {"http://127.0.0.1:80/file.zip", 0, DL_BAD_URL},
        {"ftp://127.0.0.1:21/file.zip", 0, DL_BAD_URL},
        {"http://127.0.0.1/a\r\nHost: elsewhere\r\n\r\nGET /b", 0, DL_BAD_URL},
        {"http://127.0.0.1/a b.zip", 0, DL_BAD_URL},
        {"http://127.0.0.1/a\tb.zip", 0, DL_BAD_URL},
        {"http://127.0.0.1", 0, DL_BAD_URL},
        {"http:///file.zip", 0, DL_BAD_URL},
        {"ftp://127.0.0.1/dir/", 0, DL_BAD_URL},
        {"ftp://127.0.0.1/a\r\nDELE x", 0, DL_BAD_URL},
        {"Http://127.0.0.1/file.zip", DL_ERROR_SCHEME, DL_NO_THREAD},
        {"gopher://127.0.0.1/file.zip", DL_ERROR_SCHEME, DL_NO_THREAD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        FileDownload d(c.url, dest_.c_str());
        // Nothing is waited for: the verdict has to be there as soon as the constructor returns.
        EXPECT_EQ(d.ErrorCode(), c.error);
        EXPECT_EQ(d.State(), c.state);
        EXPECT_TRUE(d.IsError());
        d.Abort(); // returns at once: no worker runs
    }
    // 17 characters of prefix and 300 of path make 317, well formed apart from the length, so the
    // length alone causes the refusal.
    std::string longUrl = "http://127.0.0.1/" + std::string(300, 'a');
    FileDownload tooLong(longUrl.c_str(), dest_.c_str());
    EXPECT_EQ(tooLong.State(), DL_BAD_URL);
    FileDownload noUrl(nullptr, dest_.c_str());
    EXPECT_EQ(noUrl.ErrorCode(), DL_ERROR_MISSING);
    FileDownload noFile("http://127.0.0.1/x.zip", nullptr);
    EXPECT_EQ(noFile.ErrorCode(), DL_ERROR_MISSING);
    // The directory "none" does not exist, so the destination cannot be created. This too must
    // come out before any connection, as the count below includes it.
    FileDownload badDest("http://127.0.0.1/x.zip", (dir_ / "none" / "x.zip").string().c_str());
    EXPECT_EQ(badDest.State(), DL_CANNOT_CREATE);
    EXPECT_TRUE(badDest.IsError());
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(DownloadTest, RedirectsAreFollowedToAnotherHostAndStopAfterFive) {
    ScriptServer first("127.0.0.1");
    ASSERT_TRUE(first.Ok());
    // The second server takes the first one's port on another loopback address, because one HTTP
    // service port applies to every host a download visits.
    ScriptServer second("127.0.0.2", first.Port());
    ASSERT_TRUE(second.Ok());
    FileDownload::SetServicePorts(first.Port(), 21);
    std::string request;
    first.Serve(Answer("HTTP/1.0 301 Moved\r\nServer: x\r\nLocation: http://127.0.0.2/other/new.zip\r\n\r\n",
                       nullptr));
    second.Serve(Answer("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nPK56", &request));
    {
        FileDownload d("http://127.0.0.1/old.zip", dest_.c_str());
        Finish(d);
        EXPECT_TRUE(d.IsReceived());
    }
    first.Join();
    second.Join();
    EXPECT_EQ(ReadFile(dest_), "PK56");
    // After the redirect both the path and the Host line must come from the new location.
    EXPECT_EQ(request, "GET /other/new.zip HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.2\r\n\r\n");

    // A chain that never ends: five redirects are followed, the sixth location is never asked for.
    ScriptServer chain("127.0.0.1");
    ASSERT_TRUE(chain.Ok());
    FileDownload::SetServicePorts(chain.Port(), 21);
    // Guards the list, which the handler fills on the server's side, one entry for each
    // connection.
    std::mutex m;
    std::vector<std::string> asked;
    // The server is given room for ten requests, more than the six expected, so that one redirect
    // too many would be recorded and not merely fail to connect.
    chain.Serve(
        [&](Conn &c) {
            std::string got;
            c.ReadUntil("\r\n\r\n", &got);
            std::lock_guard<std::mutex> lock(m);
            // The search starts at 4, past the blank after "GET", and so finds the one that ends
            // the path: "GET /r0 HTTP/1.0" is kept as "GET /r0".
            asked.push_back(got.substr(0, got.find(' ', 4)));
            // The size is taken after the push, so each answer points one further: the request for
            // /r0 is sent to /r1, the one for /r1 to /r2.
            c.Send("HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1/r" + std::to_string(asked.size()) +
                   "\r\n\r\n");
        },
        10);
    {
        FileDownload d("http://127.0.0.1/r0", dest_.c_str());
        Finish(d);
        EXPECT_EQ(d.State(), DL_REFUSED);
    }
    // Stop and not Join, since fewer than the ten requests allowed for will come. Once it returns,
    // the list can be read without the lock.
    chain.Stop();
    // The first request and five followed redirects make six. The answer to /r5 names /r6, which
    // must not appear here.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"GET /r0", "GET /r1", "GET /r2", "GET /r3", "GET /r4", "GET /r5"}));

    // Locations that may not be followed: a blank, a control character, a port.
    for (const char *location : {"http://127.0.0.1/a b", "http://127.0.0.1/a\rb", "http://127.0.0.1:99/a",
                                 "ftp://127.0.0.1/a", "http://127.0.0.1/a\x7F"}) {
        SCOPED_TRACE(location);
        ScriptServer once("127.0.0.1");
        ASSERT_TRUE(once.Ok());
        FileDownload::SetServicePorts(once.Port(), 21);
        // A second connection is allowed for, so a location wrongly followed back to this server
        // would raise the count to 2 instead of going unseen.
        once.Serve(Answer(std::string("HTTP/1.0 301 Moved\r\nLocation: ") + location + "\r\n\r\n", nullptr),
                   2);
        {
            FileDownload d("http://127.0.0.1/x", dest_.c_str());
            Finish(d);
            // A location that may not be followed is a bad URL, unlike a chain that is too long or
            // a redirect without a location, which both end as DL_REFUSED.
            EXPECT_EQ(d.State(), DL_BAD_URL);
        }
        once.Stop();
        EXPECT_EQ(once.Accepted(), 1);
    }
}

// The proxy's address and port go to the constructor, so no service port is set. The request line
// must then carry the absolute URL, while the Host line still names the origin and not the proxy.
// The .invalid domain is reserved and does not resolve, so any lookup of it would make the
// download fail.
TEST_F(DownloadTest, ProxyGetsTheWholeUrlAndNamesTheHost) {
    ScriptServer proxy("127.0.0.1");
    ASSERT_TRUE(proxy.Ok());
    std::string request;
    proxy.Serve(Answer("HTTP/1.0 200 OK\r\n\r\nvia proxy", &request));
    {
        // The host is never looked up: only the proxy is reached.
        FileDownload d("http://files.h3.invalid/dir/m.zip", dest_.c_str(), "127.0.0.1", proxy.Port());
        Finish(d);
        EXPECT_TRUE(d.IsReceived());
    }
    proxy.Join();
    EXPECT_EQ(ReadFile(dest_), "via proxy");
    EXPECT_EQ(
        request,
        "GET http://files.h3.invalid/dir/m.zip HTTP/1.0\r\nAccept: */*\r\nHost: files.h3.invalid\r\n\r\n");
}

TEST_F(DownloadTest, HostNamesAreLookedUp) {
    ScriptServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    server.Serve(Answer("HTTP/1.0 200 OK\r\n\r\nnamed", nullptr));
    FileDownload::SetServicePorts(server.Port(), 21);
    {
        FileDownload d("http://localhost/x.zip", dest_.c_str());
        Finish(d);
        EXPECT_TRUE(d.IsReceived());
    }
    server.Join();
    EXPECT_EQ(ReadFile(dest_), "named");
}

TEST_F(DownloadTest, AbortMidBodyOrOnAStalledServer) {
    const struct {
        const char *what;
        std::string before; // sent, then the server stalls
        // Abort is expected to leave the state where it was: the download is then neither received
        // nor moved to a state of its own for aborts.
        int stateAfter;
    } cases[] = {
        {"mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" + Body(3000, 2), DL_RECEIVING},
        {"inside the headers", "HTTP/1.0 200 OK\r\n", DL_CONNECTED},
        {"before a byte", "", DL_CONNECTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        // Set by the server's handler and polled by the test, hence atomic. The handler holds
        // references to this flag and to the row, so the Join below must come before the loop body
        // ends.
        std::atomic<bool> sent{false};
        server.Serve([&](Conn &conn) {
            std::string got;
            conn.ReadUntil("\r\n\r\n", &got);
            conn.Send(c.before);
            sent = true;
            conn.Stall();
        });
        FileDownload::SetServicePorts(server.Port(), 21);
        {
            FileDownload d("http://127.0.0.1/big.zip", dest_.c_str());
            auto end = Clock::now() + Limit;
            // Both conditions are needed: the server may have sent its part before the download
            // has noted that it is connected, and aborting then would find DL_CREATED.
            while ((!sent || d.State() == DL_CREATED) && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Sent is not yet received. Waiting for all 3000 bytes is what makes the exact file
            // size below dependable.
            if (c.stateAfter == DL_RECEIVING)
                while (d.BytesReceived() < 3000 && Clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            d.Abort();
            EXPECT_EQ(d.State(), c.stateAfter);
            EXPECT_FALSE(d.IsReceived());
        }
        server.Join(); // the stall ends when the download's socket closes
        // Asking the size of a missing file would throw, so the 0 also shows that the destination
        // exists before any body byte has come.
        EXPECT_EQ(fs::file_size(dest_), c.stateAfter == DL_RECEIVING ? 3000u : 0u);
    }
}

// A server that never completes the connection, one that says nothing (HTTP and FTP), a body that stalls,
// a header sent a byte every half second: each download fails at its time limit, on the clock the test
// drives, saying which limit it was. The clock stands still until the server has done its part and the
// download has read it.
TEST_F(DownloadTest, TimeLimitsEndDownloadsThatHang) {
    enum Kind { Unconnected, Silent, SilentFtp, StalledBody, TrickledHeader };
    const struct {
        const char *what;
        Kind kind;
        const char *reason;
        float limit; // seconds from the start, or from the last bytes
    } cases[] = {
        {"a server that never completes the connection", Unconnected, "did not connect", DL_CONNECT_SECONDS},
        {"a silent server", Silent, "sent nothing", DL_IDLE_SECONDS},
        {"a silent FTP server", SilentFtp, "sent nothing", DL_IDLE_SECONDS},
        {"a stalled body", StalledBody, "sent nothing", DL_IDLE_SECONDS},
        {"a header a byte every half second", TrickledHeader, "did not end", DL_DEADLINE_SECONDS},
    };
    // Promises 100000 bytes. The stalled body case sends 3000 of them, so the download keeps
    // waiting for more.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
    // Ends inside a header value. Each "a" added later lengthens that value, and the blank line
    // that would end the headers does not come.
    const std::string slow = "HTTP/1.0 200 OK\r\nX-Slow: ";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        std::atomic<bool> ready{false};
        // The test raises this by one for each step of the fake clock, and the handler sends bytes
        // until it has caught up, which ties the trickle to the fake time.
        std::atomic<int> wanted{0};
        // The listener and its fillers stay open until the download has failed. Closing them
        // earlier would free the queue or turn the hanging connection into a refused one.
        std::vector<int> held;
        uint16_t port = server.Port();
        if (c.kind == Unconnected) {
            // A listener with a full backlog that never accepts: the next connection hangs half made.
            int listener = plat_SockOpenTcp();
            // Port 0 lets the system choose, and the address is read back below to learn which
            // port the download must be sent to.
            ASSERT_EQ(plat_SockBind(listener, plat_SockInetAddr("127.0.0.1"), 0), PlatSockResult::Ok);
            ASSERT_EQ(plat_SockListen(listener, 0), PlatSockResult::Ok);
            uint32_t a = 0;
            ASSERT_TRUE(plat_SockLocalAddress(listener, &a, &port));
            held.push_back(listener);
            // A backlog of 0 may still take a connection, so two are made to fill it. They are
            // non-blocking, and the wait for them is bounded, because a filler may itself hang;
            // its outcome does not matter.
            for (int i = 0; i < 2; i++) {
                int filler = plat_SockOpenTcp();
                plat_SockSetNonBlocking(filler);
                plat_SockConnect(filler, plat_SockInetAddr("127.0.0.1"), port);
                plat_SockWaitWritable(filler, 200000);
                held.push_back(filler);
            }
            ready = true;
        } else {
            server.Serve([&](Conn &conn) {
                std::string got;
                // An FTP client waits for the greeting before it speaks, so waiting for a request
                // here would be waiting for nothing. The handler goes straight on to the stall
                // without greeting it.
                if (c.kind != SilentFtp) conn.ReadUntil("\r\n\r\n", &got);
                if (c.kind == StalledBody) conn.Send(head + Body(3000, 7));
                if (c.kind == TrickledHeader) conn.Send(slow);
                ready = true;
                if (c.kind != TrickledHeader) return conn.Stall();
                for (int sent = 0; conn.Live();) {
                    if (sent < wanted) {
                        conn.Send("a");
                        // The connection lives as long as the bytes are asked for, each within its own bound.
                        conn.deadline = nettest::Clock::now() + nettest::Limit;
                        sent++;
                    } else {
                        std::this_thread::yield();
                    }
                }
            });
        }
        FileDownload::SetServicePorts(port, port);
        // Taken before the download exists, because the connect limit and the overall deadline run
        // from its start. The fake clock counts in microseconds, as the division by 1e6 below
        // shows.
        const int64_t begun = nettest::FakeClock::Now;
        FileDownload d(c.kind == SilentFtp ? "ftp://127.0.0.1/pub/x.zip" : "http://127.0.0.1/x.zip",
                       dest_.c_str());
        // The trickled header takes one real round trip for each half second of its hour: a loaded
        // machine needs longer than the other cases' bound for its 7,200 of them.
        auto end = Clock::now() + (c.kind == TrickledHeader ? Limit * 12 : Limit);
        // What the download must have read before the clock may move. BytesSeen includes header
        // bytes, so the stalled body case counts the head as well as its 3000 body bytes, and the
        // trickle starts from the 25 bytes of its unfinished header.
        size_t before = c.kind == StalledBody      ? head.size() + 3000
                        : c.kind == TrickledHeader ? slow.size()
                                                   : 0;
        while ((!ready || d.BytesSeen() < static_cast<int64_t>(before)) && Clock::now() < end)
            std::this_thread::yield();
        // The server has taken the connection; the download sees itself connected a moment later, and
        // only from then does the idle limit run.
        if (c.kind != Unconnected)
            while ((d.State() == DL_CREATED || d.State() == DL_FTP_RUNNING) && Clock::now() < end)
                std::this_thread::yield();
        // Stops here if the setup did not finish in time, so that a slow start is not mistaken for
        // a wrong time limit.
        ASSERT_LT(Clock::now(), end);
        // The idle limit is measured from the last bytes or the connection, the other two limits
        // from the start.
        const int64_t from =
            c.kind == Unconnected || c.kind == TrickledHeader ? begun : nettest::FakeClock::Now;
        // The time the limit was found at (the abort that follows waits on the clock too).
        int64_t at = 0;
        // The comma expression notes the time before it asks for the error, so the loop ends with
        // the time of the step that found it. 8000 half seconds are 4000 seconds, enough to pass
        // the one-hour deadline, and they keep the loop finite if no limit strikes.
        for (int step = 0; step < 8000 && (at = nettest::FakeClock::Now, !d.IsError()); step++) {
            if (c.kind == TrickledHeader) {
                // One more byte is requested and seen before the clock moves half a second. The
                // idle limit therefore keeps starting afresh, and the overall deadline is left to
                // end the download. At step 0 the count waited for is 25 + 1 = 26.
                wanted++;
                // Each byte has a bound of its own: thousands of them pass on a loaded machine too.
                int64_t want = static_cast<int64_t>(before) + step + 1;
                const auto byteEnd = Clock::now() + Limit;
                while (d.BytesSeen() < want && Clock::now() < byteEnd)
                    std::this_thread::yield();
            }
            nettest::FakeClock::Advance(0.5);
        }
        ASSERT_TRUE(d.IsError());
        EXPECT_EQ(d.ErrorCode(), DL_ERROR_TIMED_OUT);
        // Must be an assertion that ends the test: the next line builds a std::string from this
        // pointer, which is undefined for null.
        ASSERT_NE(d.TimedOut(), nullptr);
        EXPECT_NE(std::string(d.TimedOut()).find(c.reason), std::string::npos) << d.TimedOut();
        double waited = static_cast<double>(at - from) / 1e6;
        EXPECT_GE(waited, c.limit);
        // The clock moves in steps of 0.5, so the limit is noticed somewhat after it has passed.
        // One second allows for two steps.
        EXPECT_LE(waited, c.limit + 1.0);
        EXPECT_FALSE(d.IsReceived());
        d.Abort(); // already ended: at once
        // The handler refers to variables of this loop body and may still be sending or stalling,
        // so it has to be ended before they go.
        server.Stop();
        for (int sock : held)
            plat_SockClose(sock);
    }
}

TEST_F(DownloadTest, ConnectionRefusedAndAbortAfterIt) {
    // Opening a server and stopping it yields a port that was free a moment ago and where a
    // connection is now refused.
    ScriptServer closed("127.0.0.1");
    uint16_t port = closed.Port();
    closed.Stop(); // nothing listens there any more
    FileDownload::SetServicePorts(port, port);
    for (const char *url : {"http://127.0.0.1/x.zip", "ftp://127.0.0.1/x.zip"}) {
        SCOPED_TRACE(url);
        FileDownload d(url, dest_.c_str());
        Finish(d);
        EXPECT_EQ(d.State(), DL_CONNECT_FAILED);
        EXPECT_TRUE(d.IsError());
        // Abort has to be harmless on a download that has already failed, and when repeated.
        d.Abort();
        d.Abort();
    }
}

// An FTP server: a reply for each command (the defaults of a willing server, or the case's own), the
// file sent over a data connection to the PORT address, from the given source address.
struct FtpScript {
    // Keyed by the command's first word and sent as written, so an entry brings its own line ends
    // and may hold several lines. Commands without an entry get the default reply.
    std::map<std::string, std::string> replies;
    std::string file;
    const char *dataFrom = "127.0.0.1";
    std::string greeting = "220 ready\r\n";
    // How long the server waits for the next command before it gives up and leaves the session.
    std::chrono::milliseconds idle = Limit;
};

// Builds the handler for one control connection: it greets, then records and answers each command
// until ReadUntil fails. The script is copied in, but the command list and its mutex are the
// caller's and must outlive the server's work.
std::function<void(Conn &)> FtpServe(const FtpScript &script, std::vector<std::string> *commands,
                                     std::mutex *m) {
    return [script, commands, m](Conn &c) {
        c.Send(script.greeting);
        uint32_t dataAddress = 0;
        uint16_t dataPort = 0;
        std::string line;
        while (c.ReadUntil("\r\n", &line, script.idle)) {
            // A successful ReadUntil leaves the line end in the string, so there are at least two
            // characters to cut off.
            line.resize(line.size() - 2);
            // For a command without arguments find returns npos, and substr then takes the whole
            // line.
            std::string verb = line.substr(0, line.find(' '));
            {
                // The lock has a block of its own, so it is not held while the reply or the file
                // is sent.
                std::lock_guard<std::mutex> lock(*m);
                commands->push_back(line);
            }
            auto own = script.replies.find(verb);
            static const std::map<std::string, std::string> defaults = {
                {"USER", "331 Password required\r\n"},
                {"PASS", "230 Logged in\r\n"},
                {"TYPE", "200 Type I\r\n"},
                {"CWD", "250 Okay\r\n"},
                {"PORT", "200 PORT okay\r\n"},
                {"RETR", "150 Opening BINARY connection for file (500 bytes)\r\n"}};
            auto def = defaults.find(verb);
            // The case's own reply comes first, then the default, and 502 for a command that
            // neither knows.
            c.Send(own != script.replies.end() ? own->second
                   : def != defaults.end()     ? def->second
                                               : "502 No\r\n");
            if (verb == "PORT") {
                unsigned a, b, cc, d, hi, lo;
                if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &hi, &lo) == 6) {
                    std::string text = std::to_string(a) + "." + std::to_string(b) + "." +
                                       std::to_string(cc) + "." + std::to_string(d);
                    dataAddress = plat_SockInetAddr(text.c_str());
                    dataPort = static_cast<uint16_t>(hi << 8 | lo);
                }
            }
            // The file is sent only after a usable PORT and a RETR reply that starts with 1, the
            // preliminary class. An empty reply is covered too: element 0 of an empty string is
            // the null character, so nothing is sent.
            if (verb == "RETR" && dataPort && (own == script.replies.end() || own->second[0] == '1')) {
                Conn data;
                data.sock = plat_SockOpenTcp();
                // The data connection shares the control connection's stop signal and deadline, so
                // it cannot hold the server up beyond them.
                data.stop = c.stop;
                data.deadline = c.deadline;
                // Binding before the connect fixes the source address, which lets a case send its
                // data from a host other than the one the download is talking to.
                plat_SockBind(data.sock, plat_SockInetAddr(script.dataFrom), 0);
                plat_SockConnect(data.sock, dataAddress, dataPort);
                data.Send(script.file);
                // The close is what marks the end of the file for the receiver. The 226 follows on
                // the control connection.
                plat_SockClose(data.sock);
                c.Send("226 Transfer complete\r\n");
            }
        }
    };
}

// Each row changes at most a reply or two of a willing server, then checks the final state and the
// exact list of commands. The list shows that the download stops at the refused step: after a
// refused CWD, for instance, no PORT is sent.
TEST_F(DownloadTest, FtpSessionsAndTheirRefusals) {
    const std::string file = Body(500, 3);
    const char *user = "USER anonymous";
    const char *pass = "PASS guest@h3.player";
    const struct {
        const char *what;
        const char *url;
        // Empty for a session that runs on the defaults. In the row with replies of many lines,
        // "331-" marks a line with more to follow, and the reply ends only at the line where a
        // blank follows the code.
        std::map<std::string, std::string> replies;
        const char *dataFrom;
        int state;
        std::vector<std::string> commands; // PORT stands for any PORT command
    } cases[] = {
        {"331 and 230, a directory",
         "ftp://127.0.0.1/missions/pack/level.zip",
         {},
         "127.0.0.1",
         DL_RECEIVED,
         {user, pass, "TYPE I", "CWD missions/pack", "PORT", "RETR level.zip"}},
        {"no directory",
         "ftp://127.0.0.1/level.zip",
         {},
         "127.0.0.1",
         DL_RECEIVED,
         {user, pass, "TYPE I", "PORT", "RETR level.zip"}},
        {"replies of many lines",
         "FTP://127.0.0.1/level.zip",
         {{"USER", "331-Hello\r\n there\r\n331-more\r\n331 Password\r\n"},
          {"PASS", "230-Welcome\r\n230 In\r\n"}},
         "127.0.0.1",
         DL_RECEIVED,
         {user, pass, "TYPE I", "PORT", "RETR level.zip"}},
        {"USER refused",
         "ftp://127.0.0.1/level.zip",
         {{"USER", "530 No\r\n"}},
         "127.0.0.1",
         DL_LOGIN_REFUSED,
         {user}},
        {"PASS refused",
         "ftp://127.0.0.1/level.zip",
         {{"PASS", "530 No\r\n"}},
         "127.0.0.1",
         DL_LOGIN_REFUSED,
         {user, pass}},
        {"TYPE refused",
         "ftp://127.0.0.1/level.zip",
         {{"TYPE", "504 No\r\n"}},
         "127.0.0.1",
         DL_BAD_ANSWER,
         {user, pass, "TYPE I"}},
        {"CWD refused",
         "ftp://127.0.0.1/d/level.zip",
         {{"CWD", "550 No\r\n"}},
         "127.0.0.1",
         DL_CWD_REFUSED,
         {user, pass, "TYPE I", "CWD d"}},
        {"PORT refused",
         "ftp://127.0.0.1/level.zip",
         {{"PORT", "500 No\r\n"}},
         "127.0.0.1",
         DL_BAD_ANSWER,
         {user, pass, "TYPE I", "PORT"}},
        {"RETR refused",
         "ftp://127.0.0.1/level.zip",
         {{"RETR", "550 No such file\r\n"}},
         "127.0.0.1",
         DL_REFUSED,
         {user, pass, "TYPE I", "PORT", "RETR level.zip"}},
        {"a reply without a code",
         "ftp://127.0.0.1/level.zip",
         {{"TYPE", "okay\r\n"}},
         "127.0.0.1",
         DL_BAD_ANSWER,
         {user, pass, "TYPE I"}},
        {"a size that lies",
         "ftp://127.0.0.1/level.zip",
         {{"RETR", "150 Opening (600 bytes)\r\n"}},
         "127.0.0.1",
         DL_RECEIVE_ERROR,
         {user, pass, "TYPE I", "PORT", "RETR level.zip"}},
        {"data from another address",
         "ftp://127.0.0.1/level.zip",
         {},
         "127.0.0.2",
         DL_SOCKET_ERROR,
         {user, pass, "TYPE I", "PORT", "RETR level.zip"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        std::vector<std::string> commands;
        std::mutex m;
        FtpScript script;
        script.replies = c.replies;
        script.file = file;
        script.dataFrom = c.dataFrom;
        server.Serve(FtpServe(script, &commands, &m));
        FileDownload::SetServicePorts(80, server.Port());
        {
            FileDownload d(c.url, dest_.c_str());
            Finish(d);
            EXPECT_EQ(d.State(), c.state);
            EXPECT_EQ(d.IsReceived(), c.state == DL_RECEIVED);
            EXPECT_EQ(d.IsError(), c.state != DL_RECEIVED);
            if (c.state == DL_RECEIVED) {
                // The size comes from the "(500 bytes)" in the RETR reply, as nothing else in the
                // session states it. The row that claims 600 gets the same 500 bytes and so ends
                // as a receive error.
                EXPECT_EQ(d.TotalBytes(), 500);
            }
        }
        // Ends the handler first, so the command list can be copied below without its lock.
        server.Stop();
        // A transfer that falls short of the announced size keeps the bytes it got, so the whole
        // file is expected there as well. The other failures leave the file empty.
        EXPECT_EQ(ReadFile(dest_), c.state == DL_RECEIVED || c.state == DL_RECEIVE_ERROR ? file : "");
        std::vector<std::string> seen = commands;
        // The port differs from run to run, so a PORT command is cut down to its verb, but only if
        // it announces 127.0.0.1. With another address it stays whole and fails the comparison.
        for (std::string &s : seen)
            if (s.rfind("PORT 127,0,0,1,", 0) == 0) s = "PORT";
        EXPECT_EQ(seen, c.commands);
    }
}

TEST_F(DownloadTest, SeededCorruptHttpAndFtpRepliesEndInAState) {
    // A fixed seed makes the damage the same on every run. The rounds share one generator, so a
    // given round comes out the same only if those before it run too.
    std::mt19937 rng(1411);
    const std::string body = Body(3000, 4);
    MutationSample http{};
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\nServer: x\r\n\r\n" + body;
    http.bytes.assign(reply.begin(), reply.end());
    // Offsets into the reply above: 9 is the status code, 33 the value of Content-Length, 50 the
    // blank line that ends the headers. They have to be worked out again if the reply's text
    // changes.
    http.fields = {9, 33, 50};
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> bad = mutation_Damage(http, rng);
        ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        server.Serve(Answer(std::string(bad.begin(), bad.end()), nullptr));
        FileDownload::SetServicePorts(server.Port(), 21);
        {
            FileDownload d("http://127.0.0.1/x.zip", dest_.c_str());
            Finish(d);
            // Damage may leave a reply usable or not, so either outcome will do. What fails is a
            // download that is still undecided when Finish gives up.
            ASSERT_TRUE(d.IsReceived() || d.IsError()) << "round " << round << " state " << d.State();
            // Whatever length a damaged header claims, the download cannot have received more than
            // the server sent.
            EXPECT_LE(d.BytesReceived(), static_cast<int>(bad.size()));
        }
        server.Stop();
        EXPECT_LE(fs::file_size(dest_), bad.size());
    }

    // FTP: one reply of the session damaged per round; a server that gets no command for a while ends.
    static const char *verbs[] = {"USER", "PASS", "TYPE", "PORT", "RETR"};
    // Runs parallel to the verbs, one reply for each in the same order, because one index picks
    // from both.
    static const char *good[] = {"331 Password required\r\n", "230 Logged in\r\n", "200 Type I\r\n",
                                 "200 PORT okay\r\n",
                                 "150 Opening BINARY connection for file (500 bytes)\r\n"};
    for (int round = 0; round < 40; round++) {
        size_t which = rng() % std::size(verbs);
        MutationSample s{};
        s.bytes.assign(good[which], good[which] + std::strlen(good[which]));
        // Offsets of the reply code and of the character after it, which decides whether more
        // lines follow.
        s.fields = {0, 3};
        std::vector<uint8_t> bad = mutation_Damage(s, rng);
        FtpScript script;
        // Just the chosen verb is overridden. The others, CWD for the directory in the URL
        // included, get the default replies.
        script.replies[verbs[which]] = std::string(bad.begin(), bad.end());
        script.file = Body(500, 5);
        // A damaged reply can leave the download waiting for the rest of it while the server waits
        // for a command. After 200 ms the server gives up, which ends that standstill.
        script.idle = std::chrono::milliseconds(200);
        std::vector<std::string> commands;
        std::mutex m;
        ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        server.Serve(FtpServe(script, &commands, &m));
        FileDownload::SetServicePorts(80, server.Port());
        {
            FileDownload d("ftp://127.0.0.1/d/x.zip", dest_.c_str());
            Finish(d);
            ASSERT_TRUE(d.IsReceived() || d.IsError()) << "round " << round << " state " << d.State();
        }
        server.Stop();
        // The server sends 500 bytes at most, so a larger file would hold something that did not
        // come from it.
        EXPECT_LE(fs::file_size(dest_), 500u);
    }
}

} // namespace
