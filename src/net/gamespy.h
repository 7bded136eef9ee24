// The server query responder: heartbeats to the configured master servers while a server runs, and
// answers to status queries in "\key\value" texts on a UDP port of its own.
#pragma once

#include <cstdint>

constexpr int GSPY_MASTERS = 5;
constexpr uint16_t GSPY_QUERY_PORT = 20142;
constexpr uint16_t GSPY_MASTER_PORT = 27900;
// No packet of an answer is longer, its terminating zero included.
constexpr int GSPY_PACKET_BYTES = 1400;
// What a heartbeat period is, in seconds.
constexpr float GSPY_HEARTBEAT_SECONDS = 300.0f;
// An answer is at most this many packets, and one source gets at most this many answers a second.
constexpr int GSPY_MAX_PACKETS = 4;
constexpr int GSPY_ANSWERS_PER_SECOND = 2;
// All sources together get at most this many answers a second (some 220 KB a second at most), however
// many addresses they come from; a server browser asks a server once or twice per refresh.
constexpr int GSPY_ANSWERS_BUDGET = 40;
// Queries read from the socket in one frame; the rest wait in it (or are dropped by the system).
constexpr int GSPY_QUERIES_PER_FRAME = 256;

// A master server; address 0xFFFFFFFF (network order, as every address here) when the entry is not in use.
struct GspyMaster {
    uint32_t address;
    uint16_t port;
};

// Where an answer goes.
struct GspySender {
    uint32_t address;
    uint16_t port;
};

extern GspyMaster GspyMasters[GSPY_MASTERS];
extern int GspyLocation;

// Every datagram the responder sends goes through here; the tests read them. Null sends on the socket.
using GspySendHook = void (*)(const char *data, int length, uint32_t address, uint16_t port);
extern GspySendHook GspySend;

// Reads "-gamespyport" and "-gspyfile", opens the query socket and reads the master servers; false when
// no socket could be bound (the responder then never answers).
bool gspy_Init();
// Closes the socket and forgets the masters, the key and the answers' sources.
void gspy_Shutdown();
// The port the query socket is bound to, 0 without one.
uint16_t gspy_QueryPort();
// Enables the responder with a heartbeat at the next frame; disables it.
void gspy_ForceHeartbeat();
void gspy_Disable();
bool gspy_Enabled();
// Heartbeats when they are due, then an answer to each query waiting on the socket.
void gspy_DoFrame();
void gspy_SendHeartbeat(int master);
// Answers one query (a terminated text of at most 1,399 bytes).
void gspy_HandleQuery(const char *query, GspySender sender);

bool gspy_ContainsKeyword(const char *query, const char *keyword);
// The token after "secure" in the query, into out; false (out empty) without one.
bool gspy_FindSecureChallenge(const char *query, char *out, int size);
// The 8-character answer to a master's challenge, made with the 6-character key.
void gspy_ValidationString(const char *challenge, const char *key, char out[9]);

void gspy_AppendReply(GspySender sender, const char *text);
void gspy_FlushReply(GspySender sender);
void gspy_ReplyBasic(GspySender sender);
void gspy_ReplyInfo(GspySender sender);
void gspy_ReplyRules(GspySender sender);
void gspy_ReplyPlayers(GspySender sender);
void gspy_ReplyStatus(GspySender sender);
void gspy_ReplyEcho(GspySender sender, const char *query);
