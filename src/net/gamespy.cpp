/*
 * Sends periodic heartbeats to master servers and answers status queries read from a UDP socket.
 * gspy_Init sets up the socket, the key and the masters, but gspy_DoFrame stays idle until
 * gspy_ForceHeartbeat enables it. A query that passes the rate limit resets the shared reply
 * state; the gspy_Reply functions then append keys to one buffer, which is flushed when it fills
 * and once more at the end. That buffer, the challenge and the packet counters are file-wide, so
 * one query must be finished before the next begins.
 */
#include "net/gamespy.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/trace.h"
#include "core/gamestate.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "net/playerlife.h"
#include "objects/player.h"
#include "platform/sockets.h"

GspyMaster GspyMasters[GSPY_MASTERS];
int GspyLocation = 0;
GspySendHook GspySend = nullptr;

namespace {

constexpr const char *GameName = "halvorn3";
constexpr int QueryBytes = 1399;
constexpr int LineBytes = 299;
// Room kept free in every packet for the validation, "\final\" and the query id.
constexpr int TrailerRoom = 50;
constexpr int Sources = 32;

int Socket = PLAT_NO_SOCKET;
uint16_t QueryPort = 0;
bool Enabled = false;
float LastHeartbeat = 0;
// The validation key comes from the settings: without one no challenge is answered.
char Key[7] = "";

// Holds at most GSPY_PACKET_BYTES - TrailerRoom = 1350 characters of keys, counted by ReplyLength;
// gspy_FlushReply adds the trailer behind them.
char Reply[GSPY_PACKET_BYTES + 1];
int ReplyLength = 0;
int QueryId = 0;
// PacketNumber goes into the query id and advances on every flush, even one that sends nothing;
// PacketsSent counts what went out and enforces the cap.
int PacketNumber = 0;
int PacketsSent = 0;
// Rewritten for every accepted query and empty when it has none, so a challenge never carries over
// into the next answer.
char Challenge[64] = "";

// The last answers' times per source address, so that a flood of queries cannot turn the server into an
// amplifier.
struct SourceRecord {
    uint32_t address;
    float times[GSPY_ANSWERS_PER_SECOND];
};
SourceRecord RecentSources[Sources];
int RecentCount = 0;
// The times of the last answers to anyone, oldest first: a rotation of addresses, each new to the table
// above, still gets no more than the budget.
float RecentAnswers[GSPY_ANSWERS_BUDGET];

// The hook comes first and needs no socket. The send result is dropped: a datagram that fails is
// not tried again.
void Send(const char *data, int length, uint32_t address, uint16_t port) {
    if (GspySend) {
        GspySend(data, length, address, port);
        return;
    }
    if (Socket == PLAT_NO_SOCKET) return;
    PlatSockResult result;
    plat_SockSendTo(Socket, data, length, address, port, &result);
}

// A key and its value built by hand: a full server's status is some two hundred keys, and a formatted
// print for each would cost more than all the rest of the answer.
struct KeyText {
    // Zero-terminated after every call, with length at or below LineBytes; anything beyond is cut
    // without notice.
    char text[LineBytes + 1];
    int length = 0;
    KeyText &Put(const char *s) {
        while (*s && length < LineBytes)
            text[length++] = *s++;
        text[length] = 0;
        return *this;
    }
    // Texts from players and hosts are values: a backslash in one would start a key of its own.
    KeyText &Value(const char *s) {
        // A null text gives an empty value. One value takes at most 255 characters, which leaves
        // 44 of the 299 for its key.
        for (int n = 0; s && s[n] && n < 255 && length < LineBytes; n++)
            text[length++] = s[n] == '\\' ? '/' : s[n];
        text[length] = 0;
        return *this;
    }
    KeyText &Number(long long value) {
        char digits[24];
        int n = 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // counterpart does not fit the signed type.
        unsigned long long u = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                         : static_cast<unsigned long long>(value);
        // Digits come out lowest first and are copied backwards below: 105 is stored as 5, 0, 1.
        // The do loop gives 0 its one digit.
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (value < 0) Put("-");
        while (n > 0 && length < LineBytes)
            text[length++] = digits[--n];
        text[length] = 0;
        return *this;
    }
};

void AppendValue(GspySender sender, const char *key, const char *value) {
    gspy_AppendReply(sender, KeyText().Put(key).Value(value).text);
}

void AppendNumber(GspySender sender, const char *key, long long value) {
    gspy_AppendReply(sender, KeyText().Put(key).Number(value).text);
}

// Whether this source may have another answer now; notes the answer when it may.
bool MayAnswer(uint32_t address) {
    // Two sliding windows decide, one for everybody and one for the source. Both must have room
    // before either notes a time, so a refused query uses up nothing.
    float now = timer_Seconds();
    // RecentAnswers[0] is the oldest of the answers kept.
    if (now - RecentAnswers[0] < 1.0f) return false;
    SourceRecord *record = nullptr;
    for (int i = 0; i < RecentCount; i++)
        if (RecentSources[i].address == address) record = &RecentSources[i];
    if (!record) {
        if (RecentCount < Sources) {
            record = &RecentSources[RecentCount++];
        } else {
            // The source heard from longest ago gives way.
            record = &RecentSources[0];
            for (int i = 1; i < Sources; i++)
                if (RecentSources[i].times[GSPY_ANSWERS_PER_SECOND - 1] <
                    record->times[GSPY_ANSWERS_PER_SECOND - 1])
                    record = &RecentSources[i];
        }
        // Times far in the past let a new or taken-over record pass the check below, so it gets a
        // real time at once.
        record->address = address;
        for (float &t : record->times)
            t = -1e9f;
    }
    // times[0] is the oldest of the answers kept.
    if (now - record->times[0] < 1.0f) return false;
    // The oldest time drops out. With two answers a second, times 10.0 and 10.4 refuse a query at
    // 10.9, 0.9 after the oldest, and accept one at 11.2, leaving 10.4 and 11.2.
    for (int i = 0; i + 1 < GSPY_ANSWERS_PER_SECOND; i++)
        record->times[i] = record->times[i + 1];
    record->times[GSPY_ANSWERS_PER_SECOND - 1] = now;
    for (int i = 0; i + 1 < GSPY_ANSWERS_BUDGET; i++)
        RecentAnswers[i] = RecentAnswers[i + 1];
    RecentAnswers[GSPY_ANSWERS_BUDGET - 1] = now;
    return true;
}

// The times go to the far past rather than to 0, because a timer still below 1 would then refuse
// every query.
void ForgetAnswers() {
    RecentCount = 0;
    for (float &t : RecentAnswers)
        t = -1e9f;
}

// A master line: a dotted address or a host name, with ":port" or without.
void ReadMaster(const char *line, GspyMaster *master) {
    char host[LineBytes + 2];
    std::snprintf(host, sizeof host, "%s", line);
    uint16_t port = GSPY_MASTER_PORT;
    // "host:28000" gives the name and 28000; a port that is zero, out of range or no number leaves
    // the default.
    if (char *colon = std::strchr(host, ':')) {
        *colon = 0;
        long value = std::strtol(colon + 1, nullptr, 10);
        if (value > 0 && value < 65536) port = static_cast<uint16_t>(value);
    }
    // The entry is written only once an address is known, so an empty line or a failed lookup
    // leaves it unused, as ClearMasters made it.
    if (!host[0]) return;
    uint32_t address = plat_SockInetAddr(host);
    // A name is looked up here, once: the start-up may wait for it.
    if (address == PLAT_INADDR_NONE && !plat_SockLookupHost(host, &address)) return;
    master->address = address;
    master->port = port;
}

// The file holds pairs of lines, a location number and then a master, up to GSPY_MASTERS pairs.
// The location is one shared value, so the last one read stands. A missing file is no error:
// queries are still answered, but no master gets a heartbeat.
void ReadConfiguration(const char *name) {
    std::string path = name[0] == '/' ? std::string(name) : std::string(BaseDirectory) + "/" + name;
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file) return;
    char line[LineBytes + 2];
    for (int entry = 0; entry < GSPY_MASTERS; entry++) {
        if (!std::fgets(line, sizeof line, file)) break;
        GspyLocation = std::atoi(line);
        if (!std::fgets(line, sizeof line, file)) break;
        line[std::strcspn(line, "\r\n")] = 0;
        ReadMaster(line, &GspyMasters[entry]);
    }
    std::fclose(file);
}

void ReadKey() {
    Key[0] = 0;
    char key[64] = "";
    int size = sizeof key;
    if (!GameSettings || !GameSettings->ReadBytes("GameSpyKey", key, &size)) return;
    // The forced zero bounds strlen whatever bytes the setting holds. A key of any length but 6 is
    // ignored; the 7 bytes copied include the terminator.
    key[sizeof key - 1] = 0;
    if (std::strlen(key) == 6) std::memcpy(Key, key, 7);
}

// Needed before the first use: static storage starts at address 0, which would count as a master,
// since only PLAT_INADDR_NONE marks an entry as free.
void ClearMasters() {
    for (GspyMaster &m : GspyMasters)
        m = {PLAT_INADDR_NONE, GSPY_MASTER_PORT};
    GspyLocation = 0;
}

int PlayersInUse() {
    int count = 0;
    if (!NetPlayers) return 0;
    for (const NetPlayer &p : multi_AllPlayers())
        count += (p.flags & NPF_CONNECTED) != 0;
    return count;
}

} // namespace

bool gspy_Init() {
    trace_Record("gspy_Init");
    // Closes the socket of an earlier call. This must come before ReadKey, because it also clears
    // the key.
    gspy_Shutdown();
    ReadKey();
    uint16_t port = GSPY_QUERY_PORT;
    if (int at = args_Find("-gamespyport")) {
        long value = std::strtol(args_Value(at + 1), nullptr, 10);
        // Port 0 is accepted and lets the system choose; the real number is read back from the
        // socket into QueryPort below.
        if (value >= 0 && value < 65536) port = static_cast<uint16_t>(value);
    }
    const char *file = "gamespy.cfg";
    if (int at = args_Find("-gspyfile"); at && args_Value(at + 1)[0]) file = args_Value(at + 1);
    Socket = plat_SockOpenUdp();
    if (Socket == PLAT_NO_SOCKET) return false;
    uint32_t address = nw_NetworkInitialised() ? nw_GetMyIP() : 0;
    // The machine's own address is tried first, then any address. With address 0 the first attempt
    // already meant any, so it is not repeated.
    if (plat_SockBind(Socket, address, port) != PlatSockResult::Ok &&
        (address == 0 || plat_SockBind(Socket, 0, port) != PlatSockResult::Ok)) {
        plat_SockClose(Socket);
        Socket = PLAT_NO_SOCKET;
        // A player's program leaves the port to a server on the same machine without a word; a server that
        // cannot answer the server browsers says so, or it would stay unlisted with nothing to show why.
        if (DedicatedServer)
            std::fprintf(
                stderr,
                "The status query port %u cannot be bound (another program on this machine may hold "
                "it): this server answers no status queries. -gamespyport N gives it a port of its own.\n",
                static_cast<unsigned>(port));
        return false;
    }
    // gspy_DoFrame reads until nothing is waiting; a blocking socket would stall the frame there.
    plat_SockSetNonBlocking(Socket);
    uint32_t bound = 0;
    if (!plat_SockLocalAddress(Socket, &bound, &QueryPort)) QueryPort = port;
    ReadConfiguration(file);
    return true;
}

// Also works with no socket open, as on the first gspy_Init. The responder ends up disabled, so a
// new start needs gspy_ForceHeartbeat again.
void gspy_Shutdown() {
    if (Socket != PLAT_NO_SOCKET) plat_SockClose(Socket);
    Socket = PLAT_NO_SOCKET;
    QueryPort = 0;
    Enabled = false;
    ClearMasters();
    Key[0] = 0;
    ForgetAnswers();
    ReplyLength = 0;
    Reply[0] = 0;
    Challenge[0] = 0;
}

uint16_t gspy_QueryPort() {
    return QueryPort;
}

void gspy_ForceHeartbeat() {
    Enabled = true;
    // Puts the last heartbeat just over one period back: at 1000 it becomes 699, and 301 > 300
    // makes the next frame send.
    LastHeartbeat = timer_Seconds() - GSPY_HEARTBEAT_SECONDS - 1.0f;
}

// The socket stays open, but waiting queries are not read until the responder is enabled again.
void gspy_Disable() {
    Enabled = false;
}

bool gspy_Enabled() {
    return Enabled;
}

void gspy_DoFrame() {
    trace_Record("gspy_DoFrame");
    if (!Enabled) return;
    float now = timer_Seconds();
    // Done before the socket check, since the hook can take heartbeats without a socket. The time
    // is noted even when no master is configured.
    if (now - LastHeartbeat > GSPY_HEARTBEAT_SECONDS) {
        for (int i = 0; i < GSPY_MASTERS; i++)
            if (GspyMasters[i].address != PLAT_INADDR_NONE) gspy_SendHeartbeat(i);
        LastHeartbeat = now;
    }
    if (Socket == PLAT_NO_SOCKET) return;
    // One byte more than is ever received, for the zero that turns the datagram into a text.
    char query[QueryBytes + 1];
    for (int n = 0; n < GSPY_QUERIES_PER_FRAME; n++) {
        uint32_t address = 0;
        uint16_t port = 0;
        PlatSockResult result;
        int length = plat_SockReceiveFrom(Socket, query, QueryBytes, &address, &port, &result);
        if (length < 0) break;
        query[length] = 0;
        gspy_HandleQuery(query, {address, port});
    }
}

void gspy_SendHeartbeat(int master) {
    if (master < 0 || master >= GSPY_MASTERS || GspyMasters[master].address == PLAT_INADDR_NONE) return;
    char text[128];
    // Carries the port actually bound, so a master learns it even when it is not the default. The
    // terminating zero is sent too.
    int length = std::snprintf(text, sizeof text, "\\heartbeat\\%d\\gamename\\%s", QueryPort, GameName);
    Send(text, length + 1, GspyMasters[master].address, GspyMasters[master].port);
}

void gspy_HandleQuery(const char *query, GspySender sender) {
    if (!query) return;
    // Comes before the reply state is touched or the text searched, so a refused query costs
    // little.
    if (!MayAnswer(sender.address)) return;
    PacketNumber = 0;
    PacketsSent = 0;
    QueryId++;
    ReplyLength = 0;
    Reply[0] = 0;
    // Must precede the replies, since any of them may flush a packet that needs the challenge. The
    // keywords are tested independently and match anywhere in the text: "status" together with
    // "basic" brings the basic keys twice.
    gspy_FindSecureChallenge(query, Challenge, sizeof Challenge);
    if (gspy_ContainsKeyword(query, "basic")) gspy_ReplyBasic(sender);
    if (gspy_ContainsKeyword(query, "info")) gspy_ReplyInfo(sender);
    if (gspy_ContainsKeyword(query, "rules")) gspy_ReplyRules(sender);
    if (gspy_ContainsKeyword(query, "players")) gspy_ReplyPlayers(sender);
    if (gspy_ContainsKeyword(query, "status")) gspy_ReplyStatus(sender);
    if (gspy_ContainsKeyword(query, "echo")) gspy_ReplyEcho(sender, query);
    gspy_FlushReply(sender);
}

bool gspy_ContainsKeyword(const char *query, const char *keyword) {
    if (!query || !query[0] || !keyword || !keyword[0]) return false;
    size_t n = std::strlen(keyword);
    for (const char *p = query; *p; p++)
        if (strncasecmp(p, keyword, n) == 0) return true;
    return false;
}

bool gspy_FindSecureChallenge(const char *query, char *out, int size) {
    if (!out || size <= 0) return false;
    out[0] = 0;
    if (!query) return false;
    const char *p = query;
    bool afterSecure = false;
    // Walks the tokens between backslashes without telling keys from values: in "\secure\ABCDEF"
    // the first token sets afterSecure and the second is copied, cut to fit out. Runs of
    // backslashes are skipped, so an empty value vanishes and the next token is taken in its
    // place.
    while (*p) {
        while (*p == '\\')
            p++;
        const char *end = std::strchr(p, '\\');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length == 0) break;
        if (afterSecure) {
            std::snprintf(out, static_cast<size_t>(size), "%.*s", static_cast<int>(length), p);
            return true;
        }
        afterSecure = length == 6 && strncasecmp(p, "secure", 6) == 0;
        p += length;
    }
    return false;
}

// Mixes six challenge bytes with a stream made from the key and writes the 48 bits as 8 characters
// of 6 bits. A shorter challenge is padded with zero bytes; characters after the sixth are
// ignored.
void gspy_ValidationString(const char *challenge, const char *key, char out[9]) {
    uint8_t bytes[6] = {};
    for (int i = 0; i < 6 && challenge && challenge[i]; i++)
        bytes[i] = static_cast<uint8_t>(challenge[i]);
    uint8_t s[256];
    for (int i = 0; i < 256; i++)
        s[i] = static_cast<uint8_t>(i);
    size_t keyLength = key ? std::strlen(key) : 0;
    // This is RC4's key schedule; swaps keep the table a permutation of 0..255. Without a key it
    // stays in order, and the modulo by a zero length is avoided.
    if (keyLength) {
        int j = 0;
        for (int i = 0; i < 256; i++) {
            j = (j + static_cast<uint8_t>(key[i % keyLength]) + s[i]) & 0xFF;
            std::swap(s[i], s[j]);
        }
    }
    int x = 0, y = 0;
    for (uint8_t &b : bytes) {
        // Unlike plain RC4, x advances by the challenge byte plus one, so the byte must be read
        // here before the XOR below replaces it.
        x = (x + b + 1) & 0xFF;
        y = (y + s[x]) & 0xFF;
        std::swap(s[x], s[y]);
        b ^= s[(s[x] + s[y]) & 0xFF];
    }
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int group = 0; group < 2; group++) {
        // Three bytes make four characters, highest bits first: 1, 2, 3 give 0x010203, which
        // splits into 0, 16, 8, 3 and reads "AQID".
        uint32_t v =
            uint32_t(bytes[3 * group]) << 16 | uint32_t(bytes[3 * group + 1]) << 8 | bytes[3 * group + 2];
        for (int k = 0; k < 4; k++)
            out[4 * group + k] = alphabet[(v >> (18 - 6 * k)) & 0x3F];
    }
    out[8] = 0;
}

// Flushes first when the text would not fit before the trailer, so a text is not split over two
// packets. With 1300 characters held, 50 more still fit (1300 + 50 + 50 = 1400), while 51 start a
// new packet.
void gspy_AppendReply(GspySender sender, const char *text) {
    if (!text) return;
    int length = static_cast<int>(std::strlen(text));
    if (ReplyLength + length + TrailerRoom >= GSPY_PACKET_BYTES + 1) gspy_FlushReply(sender);
    // A text longer than a packet holds (an echo) is cut to what one packet can carry.
    int room = GSPY_PACKET_BYTES - TrailerRoom - ReplyLength;
    if (length > room) length = room > 0 ? room : 0;
    std::memcpy(Reply + ReplyLength, text, static_cast<size_t>(length));
    ReplyLength += length;
    Reply[ReplyLength] = 0;
}

void gspy_FlushReply(GspySender sender) {
    PacketNumber++;
    if (ReplyLength == 0) return;
    // The fixed parts take 10 + 8 + 7 + 9 = 34 characters, which leaves 16 for the query number,
    // the dot and the packet number.
    char trailer[TrailerRoom + 1];
    int used = 0;
    if (Challenge[0] && Key[0]) {
        char validation[9];
        gspy_ValidationString(Challenge, Key, validation);
        used += std::snprintf(trailer + used, sizeof trailer - static_cast<size_t>(used), "\\validate\\%s",
                              validation);
    }
    used += std::snprintf(trailer + used, sizeof trailer - static_cast<size_t>(used), "\\final\\");
    std::snprintf(trailer + used, sizeof trailer - static_cast<size_t>(used), "\\queryid\\%d.%d", QueryId,
                  PacketNumber);
    std::snprintf(Reply + ReplyLength, sizeof Reply - static_cast<size_t>(ReplyLength), "%s", trailer);
    int length = static_cast<int>(std::strlen(Reply));
    // One query never brings more than a few packets, whatever it asks for.
    if (PacketsSent < GSPY_MAX_PACKETS) {
        Send(Reply, length + 1, sender.address, sender.port);
        PacketsSent++;
    }
    // Emptied even when the cap held the packet back, or later appends would find no room.
    ReplyLength = 0;
    Reply[0] = 0;
}

void gspy_ReplyBasic(GspySender sender) {
    AppendValue(sender, "\\gamename\\", GameName);
    char version[64];
    std::snprintf(version, sizeof version, "\\gamever\\Retail %.1d.%.1d.%.1d", ProgramVersion.major,
                  ProgramVersion.minor, ProgramVersion.build);
    gspy_AppendReply(sender, version);
    AppendNumber(sender, "\\location\\", GspyLocation);
}

void gspy_ReplyInfo(GspySender sender) {
    if (!Netgame) return;
    AppendValue(sender, "\\hostname\\", Netgame->gameName);
    // The game's own port; the query port is what the heartbeat carries.
    AppendNumber(sender, "\\hostport\\", nw_GamePort());
    AppendValue(sender, "\\mapname\\", Netgame->missionFile);
    AppendValue(sender, "\\gametype\\", Netgame->moduleName);
    AppendNumber(sender, "\\numplayers\\", PlayersInUse());
    AppendNumber(sender, "\\maxplayers\\", Netgame->maxPlayers);
    gspy_AppendReply(sender, "\\gamemode\\openplaying");
}

void gspy_ReplyRules(GspySender sender) {
    if (!Netgame) return;
    uint32_t f = Netgame->flags;
    AppendNumber(sender, "\\teamplay\\", NetTeamCount);
    // A limit in the record counts only while its flag is set; otherwise 0 goes out.
    AppendNumber(sender, "\\timelimit\\", (f & H3_NETGAME_TIME_LIMIT) ? Netgame->timeLimit : 0);
    AppendNumber(sender, "\\fraglimit\\", (f & H3_NETGAME_KILL_GOAL) ? Netgame->killGoal : 0);
    AppendNumber(sender, "\\cl_qmotrack\\", multidll_OnlineService() ? 1 : 0);
    AppendNumber(sender, "\\mouselook\\", (f & 0x10000) != 0);
    AppendNumber(sender, "\\permissable\\", (f & 0x2000) != 0);
    AppendNumber(sender, "\\brightships\\", (f & 0x1000) != 0);
    AppendNumber(sender, "\\acccollisions\\", (f & 0x400) != 0);
    AppendNumber(sender, "\\randpowerup\\", (f & 0x8000) != 0);
}

void gspy_ReplyPlayers(GspySender sender) {
    if (!NetPlayers) return;
    // Numbers the connected players without gaps: with slots 0 and 3 in use, the keys end in _0
    // and _1.
    int n = 0;
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        if (!(NetPlayers[slot].flags & NPF_CONNECTED)) continue;
        const PlayerRecord &p = Players[slot];
        // The extra byte guarantees a terminator even when the callsign fills its whole field.
        char callsign[sizeof p.callsign + 1];
        std::memcpy(callsign, p.callsign, sizeof p.callsign);
        callsign[sizeof p.callsign] = 0;
        // The temporary KeyText lives until the end of this statement, so its text is still valid
        // inside the call.
        AppendValue(sender, KeyText().Put("\\player_").Number(n).Put("\\").text, callsign);
        // These four keys go in as one append and so share a packet; the name, appended
        // separately, may end the packet before.
        KeyText t;
        t.Put("\\frags_").Number(n).Put("\\").Number(p.net_counters[QUERY_KILLS]);
        t.Put("\\deaths_").Number(n).Put("\\").Number(p.net_counters[QUERY_DEATHS]);
        t.Put("\\team_").Number(n).Put("\\").Number(p.team);
        // Seconds become whole milliseconds: 0.085 goes out as 85.
        t.Put("\\ping_").Number(n).Put("\\").Number(std::llround(NetPlayers[slot].ping * 1000.0));
        gspy_AppendReply(sender, t.text);
        n++;
    }
}

// The players come last, so they are the first to be lost when the answer exceeds
// GSPY_MAX_PACKETS.
void gspy_ReplyStatus(GspySender sender) {
    gspy_ReplyBasic(sender);
    gspy_ReplyInfo(sender);
    gspy_ReplyRules(sender);
    gspy_ReplyPlayers(sender);
}

void gspy_ReplyEcho(GspySender sender, const char *query) {
    // Stricter than the keyword test that led here: without a backslash on both sides nothing is
    // echoed. Everything from there to the end of the query goes back, later keys included.
    const char *echo = query ? strcasestr(query, "\\echo\\") : nullptr;
    if (echo) gspy_AppendReply(sender, echo);
}
