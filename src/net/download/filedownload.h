// Downloads of one file over HTTP or FTP, each on a worker thread of its own. The main thread polls the
// state and the byte counts and may abort; the worker writes everything else. Server replies and the
// URLs they hand out are untrusted: every URL is checked before a connection is made, and every
// length is checked before use.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

// Worker states.
constexpr int DL_NO_THREAD = 0;    // the worker thread could not be started
constexpr int DL_SOCKET_ERROR = 1; // creating, binding or listening; FTP: the data connection
constexpr int DL_BAD_URL = 2;      // a port, a blank or a control character, no "/", too long
constexpr int DL_FTP_RUNNING = 3;  // FTP: the worker thread runs
constexpr int DL_HOST_NOT_FOUND = 4;
constexpr int DL_CONNECT_FAILED = 5;
constexpr int DL_CONNECTED = 6;
constexpr int DL_LOGIN_REFUSED = 7; // FTP
constexpr int DL_LOGGED_IN = 8;     // FTP
constexpr int DL_CWD_REFUSED = 9;   // FTP
constexpr int DL_REFUSED = 10;      // FTP: RETR refused; HTTP: no file for us at that status
constexpr int DL_RECEIVING = 11;
constexpr int DL_RECEIVED = 12;
constexpr int DL_BAD_ANSWER = 13;    // FTP: TYPE or PORT refused; HTTP: no status, or cut in the headers
constexpr int DL_RECEIVE_ERROR = 14; // the body broke off, or came out at another size than announced
constexpr int DL_CANNOT_CREATE = 15; // the destination file
constexpr int DL_CREATED = 16;

// FileDownload error codes.
constexpr int DL_ERROR_NONE = 0;
constexpr int DL_ERROR_MISSING = 1; // no URL or no destination
constexpr int DL_ERROR_SCHEME = 3;  // neither http nor ftp
constexpr int DL_ERROR_NO_WORKER = 7;
constexpr int DL_ERROR_TIMED_OUT = 8; // one of the limits below passed; TimedOut() says which

// A download fails when its server has not connected this long after it began (the host name's lookup
// included), when nothing has come for this long once connected, or when it has not ended this long after
// it began. A mission of a hundred megabytes comes in well under the hour at 30 KB a second.
constexpr float DL_CONNECT_SECONDS = 30.0f;
constexpr float DL_IDLE_SECONDS = 60.0f;
constexpr float DL_DEADLINE_SECONDS = 3600.0f;

// Redirects followed for one download; the next one is refused.
constexpr int DL_MAX_REDIRECTS = 5;

// What both workers share: the published state, the counters and the flags, the destination file and
// the thread.
class DownloadWorker {
  public:
    virtual ~DownloadWorker();
    int State() const { return state_.load(); }
    int BytesReceived() const { return bytesReceived_.load(); }
    // Every byte read from the server, headers and replies included.
    int64_t BytesSeen() const { return bytesSeen_.load(); }
    int TotalBytes() const { return totalBytes_.load(); }
    bool Done() const { return done_.load(); }
    // Sets the abort flag and waits (polling every 50 ms) until the worker has ended; then the thread
    // is joined.
    void Abort();

  protected:
    bool OpenDestination(const char *path);
    void CloseDestination();
    bool Start();
    virtual void Run() = 0;
    bool Aborted() const { return abort_.load(); }
    // Resolves a dotted address or a host name (the name on a short-lived thread of its own, so that an
    // abort need not wait for the name service).
    bool Resolve(const char *host, uint32_t *address);
    // Connects the non-blocking socket; false when it fails or the abort flag is set.
    bool Connect(int sock, uint32_t address, uint16_t port);
    bool SendAll(int sock, const char *data, int length);
    // Waits for bytes (in short waits that watch the abort flag): the count, 0 when the peer closed,
    // -1 on an error or the abort.
    int ReceiveWait(int sock, void *buffer, int size);
    // Writes count bytes from reading_ to the file and counts them; false when the file or the 32-bit
    // counter cannot take them.
    bool AddReceived(int count);
    // The next byte of the socket through the receive buffer (refilled a read at a time); -1 when the
    // peer closed, the read failed or the abort flag is set.
    int NextByte(int sock);

    std::atomic<int> state_{DL_CREATED};
    std::atomic<int> bytesReceived_{0};
    std::atomic<int64_t> bytesSeen_{0};
    std::atomic<int> totalBytes_{0};
    std::atomic<bool> abort_{false};
    std::atomic<bool> done_{true};
    FILE *file_ = nullptr;
    const uint8_t *reading_ = nullptr;
    uint8_t buffer_[4096] = {};
    int bufferStart_ = 0;
    int bufferEnd_ = 0;
    std::thread thread_;
};

class HttpWorker : public DownloadWorker {
  public:
    HttpWorker(const char *url, const char *destination, const char *proxyHost = nullptr,
               uint16_t proxyPort = 0);
    ~HttpWorker() override;

  private:
    void Run() override;
    // Splits the URL into host and path; false (state 2) for anything a server should not have sent.
    bool ParseUrl(const char *url);
    // Makes the request for the current URL and reads the answer: true with a new URL to fetch after a
    // redirect, false when the download has ended (its state says how).
    bool Request(char *redirect, int redirectSize);
    void ReceiveBody();
    // Whole lines of the answer (the line end taken off, at most 999 characters kept); false when the
    // connection ends, fails or is aborted first.
    bool ReadLine(char *line, int size, bool *clean);
    // More bytes into the receive buffer: false on close, error or abort.
    bool Fill(bool *closed);

    int sock_ = -1;
    bool useProxy_ = false;
    char url_[300] = {};
    char proxyHost_[200] = {};
    uint16_t proxyPort_ = 0;
    char host_[200] = {};
    char path_[200] = {};
    int headerBytes_ = 0;
};

class FtpWorker : public DownloadWorker {
  public:
    // User and password may be null: "anonymous" and the "FtpPassword" setting (or its default).
    FtpWorker(const char *url, const char *destination, const char *user = nullptr,
              const char *password = nullptr);
    ~FtpWorker() override;

  private:
    void Run() override;
    bool ParseUrl(const char *url);
    // Sends one command (after throwing away whatever the server sent unasked) and reads its reply code;
    // 999 when the reply is missing or malformed.
    int Command(const char *format, const char *argument);
    int ReadReply();
    // A non-empty line up to a CR or LF; replyBytes counts the bytes taken for one reply.
    bool ReadLine(char *line, int size, int *replyBytes);
    bool AcceptData();
    void ReceiveData();

    char user_[100] = {};
    char password_[100] = {};
    char host_[200] = {};
    char directory_[200] = {};
    char fileName_[200] = {};
    uint32_t serverAddress_ = 0;
    int control_ = -1;
    int listener_ = -1;
    int data_ = -1;
    char reply_[1000] = {};
};

class FileDownload {
  public:
    FileDownload(const char *url, const char *destination);
    FileDownload(const char *url, const char *destination, const char *proxyHost, uint16_t proxyPort);
    // Stops the worker (as Abort does) and joins its thread before the record goes.
    ~FileDownload();
    FileDownload(const FileDownload &) = delete;
    FileDownload &operator=(const FileDownload &) = delete;

    bool IsReceived() const;
    // Also where the time limits are kept (on the clock's time, by whoever polls): one that has passed
    // aborts the worker and sets DL_ERROR_TIMED_OUT.
    bool IsError() const;
    // The limit that ended the download, as a sentence; null when none did.
    const char *TimedOut() const { return timedOut_; }
    int64_t BytesSeen() const;
    int BytesReceived() const;
    int TotalBytes() const;
    void Abort();
    int ErrorCode() const { return error_; }
    // The worker's state; DL_NO_THREAD without a worker.
    int State() const;

    // The ports of the "http" and "ftp" services (80 and 21); tests point them at their own servers.
    static void SetServicePorts(uint16_t http, uint16_t ftp);
    static uint16_t HttpPort();
    static uint16_t FtpPort();

  private:
    void Create(const char *url, const char *destination, const char *proxyHost, uint16_t proxyPort);
    DownloadWorker *Worker() const;
    void CheckLimits() const;

    std::unique_ptr<HttpWorker> http_;
    std::unique_ptr<FtpWorker> ftp_;
    bool isHttp_ = false;
    mutable int error_ = DL_ERROR_NONE;
    // When it began, when the connection was first seen, and when the last bytes were.
    float started_ = 0;
    mutable float connectedAt_ = -1;
    mutable float lastBytesAt_ = 0;
    mutable int64_t lastSeen_ = 0;
    mutable const char *timedOut_ = nullptr;
};
