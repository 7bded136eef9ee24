/*
 * Downloads one file over HTTP or FTP on a thread of its own while the caller polls. FileDownload
 * picks the worker by the URL's scheme; the worker's constructor opens the destination, checks the
 * URL and starts the thread, whose Run resolves, connects, asks and writes the file. Progress
 * comes back through atomic values, and a failure is left in state_. Waits in the worker have no
 * deadline of their own: they watch the abort flag, and the time limits are applied when the
 * caller polls IsError. Abort must have joined the thread before sockets or file are closed from
 * outside.
 */
#include "net/download/filedownload.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <system_error>

#include "core/app/settingsstore.h"
#include "core/ddio/timer.h"
#include "platform/sockets.h"

namespace {

// Worker threads read these plain variables when they connect, so SetServicePorts belongs before
// the first download. A proxy brings its own port instead.
uint16_t HttpServicePort = 80;
uint16_t FtpServicePort = 21;

// Longest run of header or reply bytes taken before the answer counts as broken.
constexpr int MAX_HEADER_BYTES = 65536;
// Limit for the continuation lines of a single FTP reply, so that a reply without an end cannot
// hold the worker.
constexpr int MAX_REPLY_LINES = 1000;
// Waits on a socket are this short, so the abort flag is seen at once.
constexpr int WAIT_MICROSECONDS = 500;
constexpr char DEFAULT_FTP_PASSWORD[] = "guest@h3.player";

// A URL handed out by a server goes nowhere near a request line if it holds a blank, a control
// character or a byte past ASCII: any of them could split the request or smuggle a header.
bool CleanUrl(const char *url, size_t limit) {
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); *p; p++, n++)
        if (*p <= 0x20 || *p >= 0x7F || n >= limit) return false;
    return n > 0;
}

// Copies [from, to) into out (of size bytes); false when it does not fit.
bool CopyPart(char *out, size_t size, const char *from, const char *to) {
    size_t n = static_cast<size_t>(to - from);
    // The closing zero needs a byte too: a field of 8 bytes takes at most 7 characters.
    if (n >= size) return false;
    std::memcpy(out, from, n);
    out[n] = 0;
    return true;
}

// The text after a header's name and its colon, blanks skipped.
const char *HeaderValue(const char *line, const char *name) {
    size_t n = std::strlen(name);
    // The name is passed with its colon, so a longer header name with the same beginning does not
    // match. "content-length:  42" yields "42".
    if (strncasecmp(line, name, n) != 0) return nullptr;
    line += n;
    while (*line == ' ' || *line == '\t')
        line++;
    return line;
}

} // namespace

// ---- the shared part of both workers ----

DownloadWorker::~DownloadWorker() {
    // The derived destructors have already called Abort, as Run uses their members, which are gone
    // by now. This second call then finds no thread to join and returns.
    Abort();
    CloseDestination();
}

// Blocks until the worker has noticed the flag, closed its file and ended; without a running
// thread it returns at once. The worker must not call it itself, for it would wait for its own
// end. state_ is left as it was.
void DownloadWorker::Abort() {
    if (!thread_.joinable()) return;
    abort_.store(true);
    while (!done_.load()) {
        timer_SleepMs(50);
        std::this_thread::yield();
    }
    thread_.join();
}

bool DownloadWorker::OpenDestination(const char *path) {
    // An existing file is emptied here, before anything has been received, and a failed download
    // leaves what was written so far.
    file_ = path ? std::fopen(path, "wb") : nullptr;
    return file_ != nullptr;
}

void DownloadWorker::CloseDestination() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool DownloadWorker::Start() {
    done_.store(false);
    try {
        thread_ = std::thread([this] {
            Run();
            // The file is closed before done_ is set, so whoever sees done_ knows that the worker
            // no longer touches it.
            CloseDestination();
            done_.store(true);
        });
    } catch (const std::system_error &) {
        // With no thread running, done_ must read true, or CheckLimits would go on timing a worker
        // that never began.
        done_.store(true);
        return false;
    }
    return true;
}

bool DownloadWorker::Resolve(const char *host, uint32_t *address) {
    // A dotted address is used as it is; only a name needs the lookup thread.
    uint32_t dotted = plat_SockInetAddr(host);
    if (dotted != PLAT_INADDR_NONE) {
        *address = dotted;
        return true;
    }
    struct Lookup {
        std::string name;
        uint32_t address = 0;
        std::atomic<int> outcome{0}; // 1 found, -1 none
    };
    // Shared by this function and the lookup thread, so the record outlives whichever of them
    // finishes first.
    auto lookup = std::make_shared<Lookup>();
    lookup->name = host;
    std::thread thread;
    try {
        thread = std::thread([lookup] {
            uint32_t found = 0;
            bool ok = plat_SockLookupHost(lookup->name.c_str(), &found);
            // The address is stored before the outcome, because the waiting side reads it as soon
            // as the outcome is no longer 0.
            lookup->address = found;
            lookup->outcome.store(ok ? 1 : -1);
        });
    } catch (const std::system_error &) {
        return false;
    }
    while (lookup->outcome.load() == 0 && !Aborted())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (lookup->outcome.load() == 0) {
        // The name service cannot be interrupted: the lookup ends on its own, holding only its record.
        thread.detach();
        return false;
    }
    thread.join();
    *address = lookup->address;
    return lookup->outcome.load() == 1;
}

// Waits for a connection that does not complete at once. A socket also becomes writable when the
// connection is refused, hence the question for the outcome. False may mean an abort as well, so
// callers check Aborted before they store an error.
bool DownloadWorker::Connect(int sock, uint32_t address, uint16_t port) {
    PlatSockResult rc = plat_SockConnect(sock, address, port);
    if (rc == PlatSockResult::Ok) return true;
    if (rc != PlatSockResult::InProgress && rc != PlatSockResult::WouldBlock) return false;
    while (!Aborted())
        if (plat_SockWaitWritable(sock, WAIT_MICROSECONDS))
            return plat_SockConnectOutcome(sock) == PlatSockResult::Ok;
    return false;
}

bool DownloadWorker::SendAll(int sock, const char *data, int length) {
    while (length > 0 && !Aborted()) {
        PlatSockResult rc;
        int sent = plat_SockSend(sock, data, length, &rc);
        // A send may take only part of the data; the rest goes out in the next round. A result of
        // 0 counts as failure, which keeps the loop from spinning.
        if (sent > 0) {
            data += sent;
            length -= sent;
        } else if (sent < 0 && rc == PlatSockResult::WouldBlock) {
            plat_SockWaitWritable(sock, WAIT_MICROSECONDS);
        } else {
            return false;
        }
    }
    return length == 0;
}

int DownloadWorker::NextByte(int sock) {
    if (bufferStart_ == bufferEnd_) {
        int got = ReceiveWait(sock, buffer_, sizeof buffer_);
        // The close, an error and an abort all become -1 here, so a line cut off by any of them is
        // never taken as complete.
        if (got <= 0) return -1;
        bufferStart_ = 0;
        bufferEnd_ = got;
    }
    return buffer_[bufferStart_++];
}

// Returns the bytes received, 0 when the other side has closed, and -1 for an error or an abort.
int DownloadWorker::ReceiveWait(int sock, void *buffer, int size) {
    while (!Aborted()) {
        if (!plat_SockWaitReadable(sock, WAIT_MICROSECONDS)) continue;
        PlatSockResult rc;
        int got = plat_SockReceive(sock, buffer, size, &rc);
        // Headers and FTP replies count here too, so a server that is still talking does not look
        // idle to CheckLimits.
        if (got > 0) bytesSeen_.fetch_add(got);
        if (got >= 0) return got;
        if (rc != PlatSockResult::WouldBlock) return -1;
    }
    return -1;
}

// Writes count bytes from reading_, which the caller sets first. Fails on a short write, such as a
// full disk, or when the total would pass what an int holds; the counter moves only after the
// bytes are written.
bool DownloadWorker::AddReceived(int count) {
    int before = bytesReceived_.load();
    if (count > INT32_MAX - before) return false;
    if (std::fwrite(reading_, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count))
        return false;
    bytesReceived_.store(before + count);
    return true;
}

// ---- HTTP ----

HttpWorker::HttpWorker(const char *url, const char *destination, const char *proxyHost, uint16_t proxyPort) {
    // Each early return leaves its reason in state_ and starts no thread. The socket opened below
    // serves the first request only; Run opens a new one for each redirect.
    if (!OpenDestination(destination)) {
        state_.store(DL_CANNOT_CREATE);
        return;
    }
    sock_ = plat_SockOpenTcp();
    if (sock_ == PLAT_NO_SOCKET) {
        state_.store(DL_SOCKET_ERROR);
        CloseDestination();
        return;
    }
    if (!ParseUrl(url)) {
        state_.store(DL_BAD_URL);
        CloseDestination();
        return;
    }
    if (proxyHost && *proxyHost) {
        useProxy_ = std::strlen(proxyHost) < sizeof proxyHost_;
        if (!useProxy_ || !CleanUrl(proxyHost, sizeof proxyHost_)) {
            state_.store(DL_BAD_URL);
            CloseDestination();
            return;
        }
        std::strcpy(proxyHost_, proxyHost);
        // A port of 0 is kept and becomes 80 in Request.
        proxyPort_ = proxyPort;
    }
    if (!Start()) state_.store(DL_NO_THREAD);
}

HttpWorker::~HttpWorker() {
    Abort();
    if (sock_ != PLAT_NO_SOCKET) plat_SockClose(sock_);
}

// Splits the URL into host_ and path_, for the first URL and for redirects alike. After "http:"
// and the slashes, "host/maps/a.zip" gives "host" and "maps/a.zip". An "https:" prefix is not
// removed, so its colon has the URL refused.
bool HttpWorker::ParseUrl(const char *url) {
    if (!url || !CleanUrl(url, sizeof url_)) return false;
    const char *rest = url;
    if (strncasecmp(rest, "http:", 5) == 0) rest += 5;
    while (*rest == '/')
        rest++;
    // No port, no user name: the host stands alone before the first "/".
    const char *slash = std::strchr(rest, '/');
    if (std::strchr(rest, ':') || !slash || slash == rest) return false;
    if (!CopyPart(host_, sizeof host_, rest, slash) ||
        !CopyPart(path_, sizeof path_, slash + 1, slash + std::strlen(slash)))
        return false;
    std::strcpy(url_, url);
    return true;
}

// Makes one request per connection and goes round again only after a redirect. Any other end has
// its result in state_ already, or was an abort.
void HttpWorker::Run() {
    char next[sizeof url_];
    for (int redirects = 0;; redirects++) {
        bool again = Request(next, sizeof next);
        plat_SockClose(sock_);
        sock_ = PLAT_NO_SOCKET;
        if (!again || Aborted()) return;
        // Checked after the request: DL_MAX_REDIRECTS redirects are followed, and the next one is
        // refused.
        if (redirects == DL_MAX_REDIRECTS) {
            state_.store(DL_REFUSED);
            return;
        }
        if (!ParseUrl(next)) {
            state_.store(DL_BAD_URL);
            return;
        }
        sock_ = plat_SockOpenTcp();
        if (sock_ == PLAT_NO_SOCKET) {
            state_.store(DL_SOCKET_ERROR);
            return;
        }
    }
}

// Returns true only for a redirect, with its target in the buffer. For everything else, a finished
// download included, it returns false and state_ tells the result.
bool HttpWorker::Request(char *redirect, int redirectSize) {
    uint32_t address = 0;
    const char *server = useProxy_ ? proxyHost_ : host_;
    uint16_t port = useProxy_ ? (proxyPort_ ? proxyPort_ : 80) : FileDownload::HttpPort();
    if (!Resolve(server, &address)) {
        if (!Aborted()) state_.store(DL_HOST_NOT_FOUND);
        return false;
    }
    if (!Connect(sock_, address, port)) {
        if (!Aborted()) state_.store(DL_CONNECT_FAILED);
        return false;
    }
    state_.store(DL_CONNECTED);

    // HTTP/1.0 without an encoding asked for: the body comes as the file itself and ends at its length
    // or at the close, never chunked or compressed.
    char request[sizeof url_ + sizeof host_ + 64];
    // A proxy needs the whole URL, the server itself only the path, whose leading slash ParseUrl
    // removed: "maps/a.zip" is asked for as "GET /maps/a.zip". The Host line names the target
    // server in both cases.
    int length =
        std::snprintf(request, sizeof request, "GET %s%s HTTP/1.0\r\nAccept: */*\r\nHost: %s\r\n\r\n",
                      useProxy_ ? "" : "/", useProxy_ ? url_ : path_, host_);
    if (!SendAll(sock_, request, length)) {
        if (!Aborted()) state_.store(DL_CONNECT_FAILED);
        return false;
    }

    // Bytes left over from the answer before a redirect would otherwise be read as the start of
    // this one.
    bufferStart_ = bufferEnd_ = 0;
    headerBytes_ = 0;
    char line[1000];
    bool clean = true;
    if (!ReadLine(line, sizeof line, &clean)) {
        if (!Aborted()) state_.store(DL_BAD_ANSWER);
        return false;
    }
    const char *blank = std::strchr(line, ' ');
    if (strncasecmp(line, "HTTP/", 5) != 0 || !blank) {
        state_.store(DL_BAD_ANSWER);
        return false;
    }
    const char *status = blank + 1;
    // 301 is the only redirect followed; other codes such as 302 end as refused in the test for
    // 200 below.
    if (std::strncmp(status, "301", 3) == 0) {
        for (;;) {
            if (!ReadLine(line, sizeof line, &clean)) {
                if (!Aborted()) state_.store(DL_BAD_ANSWER);
                return false;
            }
            if (!line[0]) {
                state_.store(DL_REFUSED);
                return false;
            }
            if (const char *location = HeaderValue(line, "Location:")) {
                if (!clean || static_cast<int>(std::strlen(location)) >= redirectSize) {
                    state_.store(DL_BAD_URL);
                    return false;
                }
                std::strcpy(redirect, location);
                return true;
            }
        }
    }
    if (std::strncmp(status, "200", 3) != 0) {
        state_.store(DL_REFUSED);
        return false;
    }
    // 0 stands for an unknown length; the body then runs until the server closes.
    int64_t contentLength = 0;
    for (;;) {
        if (!ReadLine(line, sizeof line, &clean)) {
            if (!Aborted()) state_.store(DL_BAD_ANSWER);
            return false;
        }
        if (!line[0]) break;
        if (const char *value = HeaderValue(line, "Content-Length:")) {
            contentLength = 0;
            // Stopping at the first value past INT32_MAX keeps the sum far from overflowing 64
            // bits: of "99999999999" ten digits are taken, and the file is refused as too large.
            for (; std::isdigit(static_cast<unsigned char>(*value)) && contentLength <= INT32_MAX; value++)
                contentLength = contentLength * 10 + (*value - '0');
            if (contentLength > INT32_MAX) {
                state_.store(DL_REFUSED);
                return false;
            }
        }
        // A body in any coding but the file's own bytes would be saved as garbage: refuse it.
        const char *coding = HeaderValue(line, "Transfer-Encoding:");
        if (!coding) coding = HeaderValue(line, "Content-Encoding:");
        if (coding && strncasecmp(coding, "identity", 8) != 0) {
            state_.store(DL_REFUSED);
            return false;
        }
    }
    totalBytes_.store(static_cast<int>(contentLength));
    ReceiveBody();
    return false;
}

// Reads one header line without its line end. Text past the buffer is dropped but still read, so
// the next call starts at the next line. Dropped bytes count against MAX_HEADER_BYTES, which
// covers all headers of a request together. clean tells whether the line is fit to be used as a
// URL.
bool HttpWorker::ReadLine(char *line, int size, bool *clean) {
    int kept = 0;
    for (;;) {
        int next = NextByte(sock_);
        if (next < 0) return false;
        uint8_t c = static_cast<uint8_t>(next);
        if (++headerBytes_ > MAX_HEADER_BYTES) return false;
        if (c == '\n') break;
        if (kept < size - 1) line[kept++] = static_cast<char>(c);
    }
    if (kept > 0 && line[kept - 1] == '\r') kept--;
    line[kept] = 0;
    *clean = true;
    for (int i = 0; i < kept; i++)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F) *clean = false;
    // A NUL cut the text short of what was kept: that is no clean line either.
    if (static_cast<int>(std::strlen(line)) != kept) *clean = false;
    return true;
}

// Writes the body, beginning with the part that NextByte received along with the headers and left
// in buffer_. Without that step the start of the file would be missing.
void HttpWorker::ReceiveBody() {
    state_.store(DL_RECEIVING);
    const int64_t length = totalBytes_.load();
    for (;;) {
        int64_t received = bytesReceived_.load();
        // A stated length ends the download by itself, without waiting for the server to close.
        if (length && received == length) {
            state_.store(DL_RECEIVED);
            return;
        }
        if (Aborted()) return;
        int count;
        if (bufferStart_ < bufferEnd_) {
            // What came with the headers.
            count = bufferEnd_ - bufferStart_;
            reading_ = buffer_ + bufferStart_;
            bufferStart_ = bufferEnd_;
        } else {
            count = ReceiveWait(sock_, buffer_, sizeof buffer_);
            reading_ = buffer_;
            if (count < 0) {
                if (!Aborted()) state_.store(DL_RECEIVE_ERROR);
                return;
            }
            if (count == 0) {
                // The close ends a body of no stated length; one cut short of its length is broken.
                state_.store(length && received < length ? DL_RECEIVE_ERROR : DL_RECEIVED);
                return;
            }
        }
        // Bytes past the stated length are not part of the file: if 3800 are missing and 4000
        // arrive, 3800 are written.
        if (length && count > length - received) count = static_cast<int>(length - received);
        if (!AddReceived(count)) {
            state_.store(DL_RECEIVE_ERROR);
            return;
        }
    }
}

// ---- FTP ----

FtpWorker::FtpWorker(const char *url, const char *destination, const char *user, const char *password) {
    if (!OpenDestination(destination)) {
        state_.store(DL_CANNOT_CREATE);
        return;
    }
    // A user name too long for its field is cut. The password comes from the argument, else from
    // the settings, else from the default; an empty argument counts as given.
    std::snprintf(user_, sizeof user_, "%s", user ? user : "anonymous");
    if (password) {
        std::snprintf(password_, sizeof password_, "%s", password);
    } else {
        int size = static_cast<int>(sizeof password_) - 1;
        if (!GameSettings || !GameSettings->ReadBytes("FtpPassword", password_, &size) || size <= 1 ||
            !password_[0])
            std::snprintf(password_, sizeof password_, "%s", DEFAULT_FTP_PASSWORD);
        // The settings hold plain bytes, which need not end in a zero.
        password_[sizeof password_ - 1] = 0;
    }
    control_ = plat_SockOpenTcp();
    if (control_ == PLAT_NO_SOCKET) {
        state_.store(DL_SOCKET_ERROR);
        CloseDestination();
        return;
    }
    if (!ParseUrl(url)) {
        state_.store(DL_BAD_URL);
        CloseDestination();
        return;
    }
    // Set before the thread starts, since storing it afterwards could overwrite a state the worker
    // has already reached.
    state_.store(DL_FTP_RUNNING);
    if (!Start()) state_.store(DL_NO_THREAD);
}

FtpWorker::~FtpWorker() {
    // The worker uses all three sockets, so they are closed only after it has ended.
    Abort();
    for (int sock : {control_, listener_, data_})
        if (sock != PLAT_NO_SOCKET) plat_SockClose(sock);
}

// Splits the URL at its first and last slash: after "ftp:" and the slashes, "host/a/b/file.zip"
// gives "host", "a/b" and "file.zip". With a single slash the directory is empty and Run sends no
// CWD. An empty file name is refused.
bool FtpWorker::ParseUrl(const char *url) {
    if (!url || !CleanUrl(url, 300)) return false;
    const char *rest = url;
    if (strncasecmp(rest, "ftp:", 4) == 0) rest += 4;
    while (*rest == '/')
        rest++;
    const char *first = std::strchr(rest, '/');
    const char *last = std::strrchr(rest, '/');
    if (std::strchr(rest, ':') || !first || first == rest || !last[1]) return false;
    return CopyPart(host_, sizeof host_, rest, first) &&
           CopyPart(directory_, sizeof directory_, first + 1, last > first ? last : first + 1) &&
           CopyPart(fileName_, sizeof fileName_, last + 1, last + std::strlen(last));
}

// Holds the whole FTP dialogue in its fixed order: greeting, USER, PASS, TYPE, CWD, PORT, RETR.
// The server then opens the data connection to us, so the listener has to be ready before PORT
// names it.
void FtpWorker::Run() {
    uint32_t address = 0;
    if (!Resolve(host_, &address)) {
        if (!Aborted()) state_.store(DL_HOST_NOT_FOUND);
        return;
    }
    serverAddress_ = address;
    if (!Connect(control_, address, FileDownload::FtpPort())) {
        if (!Aborted()) state_.store(DL_CONNECT_FAILED);
        return;
    }
    state_.store(DL_CONNECTED);
    // The greeting first, so that it is not taken for the answer to USER.
    if (ReadReply() >= 400) {
        if (!Aborted()) state_.store(DL_CONNECT_FAILED);
        return;
    }

    // A negative code is the abort: the state stays where it was.
    int code = Command("USER %s\r\n", user_);
    if (code < 0) return;
    if (code < 400) code = Command("PASS %s\r\n", password_);
    if (code < 0) return;
    if (code >= 400) {
        state_.store(DL_LOGIN_REFUSED);
        return;
    }
    state_.store(DL_LOGGED_IN);
    // Binary transfer: in FTP's default text type the line ends could be converted and the file
    // damaged.
    code = Command("TYPE I\r\n", nullptr);
    if (code < 0) return;
    if (code >= 400) {
        state_.store(DL_BAD_ANSWER);
        return;
    }
    if (directory_[0]) {
        code = Command("CWD %s\r\n", directory_);
        if (code < 0) return;
        if (code >= 400) {
            state_.store(DL_CWD_REFUSED);
            return;
        }
    }

    // The data connection is listened for on the address the server already talks to, nowhere else.
    uint32_t local = 0, listenAddress = 0;
    uint16_t localPort = 0, port = 0;
    // Binding to port 0 lets the system choose a free port, which the last call reads back for the
    // PORT command.
    listener_ = plat_SockOpenTcp();
    if (listener_ == PLAT_NO_SOCKET || !plat_SockLocalAddress(control_, &local, &localPort) ||
        plat_SockBind(listener_, local, 0) != PlatSockResult::Ok ||
        plat_SockListen(listener_, 1) != PlatSockResult::Ok ||
        !plat_SockLocalAddress(listener_, &listenAddress, &port)) {
        state_.store(DL_SOCKET_ERROR);
        return;
    }
    const auto *b = reinterpret_cast<const uint8_t *>(&local);
    char portCommand[64];
    // The port is sent as its high and low byte: 5001 becomes 19,137, as 19 * 256 + 137 = 5001.
    std::snprintf(portCommand, sizeof portCommand, "PORT %d,%d,%d,%d,%d,%d\r\n", b[0], b[1], b[2], b[3],
                  port >> 8, port & 0xFF);
    code = Command(portCommand, nullptr);
    if (code < 0) return;
    if (code != 200) {
        state_.store(DL_BAD_ANSWER);
        return;
    }
    code = Command("RETR %s\r\n", fileName_);
    if (code < 0) return;
    if (code >= 400) {
        state_.store(DL_REFUSED);
        return;
    }
    // Many servers state the size in the reply to RETR: "(48213 bytes)" sets the total to 48213.
    // Without digits after the bracket the total is 0, which ReceiveData takes as unknown.
    if (const char *open = std::strchr(reply_, '(')) {
        int64_t size = 0;
        for (const char *p = open + 1; std::isdigit(static_cast<unsigned char>(*p)) && size <= INT32_MAX; p++)
            size = size * 10 + (*p - '0');
        if (size <= INT32_MAX) totalBytes_.store(static_cast<int>(size));
    }
    if (!AcceptData()) {
        if (!Aborted()) state_.store(DL_SOCKET_ERROR);
        return;
    }
    ReceiveData();
}

// Sends one command and returns the code of its reply. -1 means an abort, and 999 a command that
// could not be sent or a reply that could not be read, so callers test for a negative code first
// and then treat 999 like any refusal.
int FtpWorker::Command(const char *format, const char *argument) {
    if (Aborted()) return -1;
    // Whatever the server said unasked is not the answer to this command.
    bufferStart_ = bufferEnd_ = 0;
    while (plat_SockReadable(control_)) {
        PlatSockResult rc;
        if (plat_SockReceive(control_, buffer_, sizeof buffer_, &rc) <= 0) break;
    }
    char command[320];
    // Without an argument the text goes through "%s", so nothing in it is taken as a format.
    int length = argument ? std::snprintf(command, sizeof command, format, argument)
                          : std::snprintf(command, sizeof command, "%s", format);
    if (length <= 0 || length >= static_cast<int>(sizeof command)) return 999;
    // A line end inside an argument would be a second command.
    if (argument && std::strpbrk(argument, "\r\n")) return 999;
    if (!SendAll(control_, command, length)) return Aborted() ? -1 : 999;
    int code = ReadReply();
    // An abort makes ReadReply return 999; turning that into -1 keeps the caller from reporting a
    // refusal.
    return Aborted() ? -1 : code;
}

// Returns the three-digit code and keeps the last line in reply_, where Run looks for the size.
// After "230-Welcome" it reads on until a line such as "230 Logged in". A lost connection or a
// line without a code gives 999.
int FtpWorker::ReadReply() {
    char line[sizeof reply_];
    int replyBytes = 0;
    if (!ReadLine(line, sizeof line, &replyBytes)) return 999;
    auto codeOf = [](const char *l) {
        return std::isdigit(static_cast<unsigned char>(l[0])) &&
                       std::isdigit(static_cast<unsigned char>(l[1])) &&
                       std::isdigit(static_cast<unsigned char>(l[2]))
                   ? (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0')
                   : -1;
    };
    int code = codeOf(line);
    // Three digits in front prove that the line reaches index 3, at least as its closing zero, so
    // this read stays inside the text.
    if (code < 0 || (line[3] != ' ' && line[3] != '-')) return 999;
    if (line[3] == '-') {
        // A reply of many lines ends at the line of the same code and a blank.
        for (int n = 0;; n++) {
            if (n == MAX_REPLY_LINES || !ReadLine(line, sizeof line, &replyBytes)) return 999;
            if (codeOf(line) == code && line[3] == ' ') break;
        }
    }
    std::snprintf(reply_, sizeof reply_, "%s", line);
    return code;
}

// Either CR or LF ends a line. Of a CR LF pair the LF stays behind and is skipped as an empty line
// by the next call; replyBytes adds up over all lines of one reply.
bool FtpWorker::ReadLine(char *line, int size, int *replyBytes) {
    int kept = 0;
    for (;;) {
        int next = NextByte(control_);
        if (next < 0) return false;
        char c = static_cast<char>(next);
        if (++*replyBytes > MAX_HEADER_BYTES) return false;
        if (c == '\r' || c == '\n') {
            if (kept == 0) continue; // empty lines are skipped
            break;
        }
        if (kept < size - 1) line[kept++] = c;
    }
    line[kept] = 0;
    return true;
}

bool FtpWorker::AcceptData() {
    while (!Aborted()) {
        if (plat_SockWaitReadable(listener_, WAIT_MICROSECONDS)) {
            uint32_t peer = 0;
            uint16_t peerPort = 0;
            int sock = plat_SockAccept(listener_, &peer, &peerPort);
            if (sock == PLAT_NO_SOCKET) continue;
            // One connection is all that is taken: the listener closes whoever has connected, and
            // a stranger ends the download.
            plat_SockClose(listener_);
            listener_ = PLAT_NO_SOCKET;
            // Only the server we logged in to may deliver the file.
            if (peer != serverAddress_) {
                plat_SockClose(sock);
                return false;
            }
            data_ = sock;
            return true;
        }
        // The server may give up instead of connecting: a refusal or a close on the control connection.
        if (plat_SockReadable(control_)) {
            // A control connection that was closed gives 999 here and so ends the wait as a
            // refusal does.
            int code = ReadReply();
            if (code >= 400) return false;
        }
    }
    return false;
}

void FtpWorker::ReceiveData() {
    state_.store(DL_RECEIVING);
    // A block of its own, as buffer_ may still hold replies from the control connection.
    uint8_t block[4096];
    for (;;) {
        int count = ReceiveWait(data_, block, sizeof block);
        if (count < 0) {
            if (!Aborted()) state_.store(DL_RECEIVE_ERROR);
            return;
        }
        // The server marks the end of the file by closing the data connection. A stated size must
        // then match exactly; with none, whatever arrived counts as complete.
        if (count == 0) {
            int total = totalBytes_.load();
            state_.store(total && bytesReceived_.load() != total ? DL_RECEIVE_ERROR : DL_RECEIVED);
            return;
        }
        reading_ = block;
        if (!AddReceived(count)) {
            state_.store(DL_RECEIVE_ERROR);
            return;
        }
    }
}

// ---- the download ----

void FileDownload::SetServicePorts(uint16_t http, uint16_t ftp) {
    HttpServicePort = http;
    FtpServicePort = ftp;
}
uint16_t FileDownload::HttpPort() {
    return HttpServicePort;
}
uint16_t FileDownload::FtpPort() {
    return FtpServicePort;
}

FileDownload::FileDownload(const char *url, const char *destination) {
    Create(url, destination, nullptr, 0);
}

FileDownload::FileDownload(const char *url, const char *destination, const char *proxyHost,
                           uint16_t proxyPort) {
    Create(url, destination, proxyHost, proxyPort);
}

void FileDownload::Create(const char *url, const char *destination, const char *proxyHost,
                          uint16_t proxyPort) {
    // The connect limit and the limit for the whole download run from here, so the pause at the
    // end of this function counts as well.
    started_ = lastBytesAt_ = timer_Seconds();
    if (!url || !destination) {
        error_ = DL_ERROR_MISSING;
    } else {
        // The scheme is looked for in these spellings only; "Http:" is none of them.
        int scheme = 0; // 1 http, 2 ftp
        if (std::strstr(url, "http:"))
            scheme = 1;
        else if (std::strstr(url, "ftp:"))
            scheme = 2;
        else if (std::strstr(url, "HTTP:"))
            scheme = 1;
        else if (std::strstr(url, "FTP:"))
            scheme = 2;
        isHttp_ = scheme == 1;
        try {
            if (scheme == 1)
                http_ = std::make_unique<HttpWorker>(url, destination, proxyHost, proxyPort);
            else if (scheme == 2)
                ftp_ = std::make_unique<FtpWorker>(url, destination);
            else
                error_ = DL_ERROR_SCHEME;
        } catch (const std::bad_alloc &) {
            error_ = DL_ERROR_NO_WORKER;
        }
    }
    // Give the worker its start before the caller polls.
    timer_SleepMs(1000);
}

FileDownload::~FileDownload() {
    Abort();
}

DownloadWorker *FileDownload::Worker() const {
    if (http_) return http_.get();
    return ftp_.get();
}

int FileDownload::State() const {
    DownloadWorker *w = Worker();
    return w ? w->State() : DL_NO_THREAD;
}

bool FileDownload::IsReceived() const {
    return Worker() && State() == DL_RECEIVED;
}

// Applies the time limits from the polling thread and needs a worker to exist. A download that has
// ended is left alone, however long ago that was.
void FileDownload::CheckLimits() const {
    DownloadWorker *w = Worker();
    int state = w->State();
    if (state == DL_RECEIVED || w->Done()) return;
    float now = timer_Seconds();
    if (int64_t seen = w->BytesSeen(); seen != lastSeen_) {
        lastSeen_ = seen;
        lastBytesAt_ = now;
    }
    bool connected = state != DL_CREATED && state != DL_FTP_RUNNING;
    // The idle time runs from the later of the connection and the last byte. If connecting took 25
    // seconds and nothing has arrived, the 60 seconds end at 85, not at 60.
    if (connected && connectedAt_ < 0) connectedAt_ = now;
    if (!connected && now - started_ >= DL_CONNECT_SECONDS)
        timedOut_ = "The server did not connect within 30 seconds.";
    else if (connected && now - std::max(lastBytesAt_, connectedAt_) >= DL_IDLE_SECONDS)
        timedOut_ = "The server sent nothing for 60 seconds.";
    else if (now - started_ >= DL_DEADLINE_SECONDS)
        timedOut_ = "The download did not end within an hour.";
    if (!timedOut_) return;
    // Waits for the thread to end. The worker's state does not change through this, so error_ is
    // what reports the timeout.
    w->Abort();
    error_ = DL_ERROR_TIMED_OUT;
}

// Polling this is what keeps the time limits working; a caller that asks only for State or
// IsReceived would never see a timeout.
bool FileDownload::IsError() const {
    if (error_ == DL_ERROR_NONE && Worker()) CheckLimits();
    if (error_ != DL_ERROR_NONE) return true;
    if (!Worker()) return true;
    int state = State();
    // Relies on the numeric order of the states: a new one at or below DL_CANNOT_CREATE counts as
    // an error unless it is excluded here by name.
    return state <= DL_CANNOT_CREATE && state != DL_FTP_RUNNING && state != DL_CONNECTED &&
           state != DL_LOGGED_IN && state != DL_RECEIVING && state != DL_RECEIVED;
}

// Everything received through ReceiveWait, headers and replies included, whereas BytesReceived
// counts only what was written to the file.
int64_t FileDownload::BytesSeen() const {
    DownloadWorker *w = Worker();
    return w ? w->BytesSeen() : 0;
}

int FileDownload::BytesReceived() const {
    DownloadWorker *w = Worker();
    return w ? w->BytesReceived() : 0;
}

int FileDownload::TotalBytes() const {
    DownloadWorker *w = Worker();
    // 0 means that there is no worker or that the size is not known, so it must not be used as a
    // divisor unchecked.
    return w ? w->TotalBytes() : 0;
}

void FileDownload::Abort() {
    // Returns once the worker has ended. An abort sets no error of its own.
    if (DownloadWorker *w = Worker()) w->Abort();
}
