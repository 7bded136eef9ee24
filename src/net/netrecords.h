// The network game's records: one per player slot and one for the game, with the per-slot side tables the
// multiplayer code shares. They belong to a machine: each network context holds its own, and selecting a
// context (nw_SelectContext) selects them, so one process can run a server and its clients.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "h3net.h"
#include "h3netmodule.h"
#include "net/netflags.h"

struct CFILE;

constexpr int MAX_NET_PLAYERS = H3_MAX_NET_PLAYERS;
constexpr int NET_CUSTOM_FILES = H3_NET_CUSTOM_FILES;
constexpr int NET_PATH_SIZE = H3_NET_PATH_SIZE;
constexpr uint16_t NET_PROTOCOL_VERSION = 9;

// NetPlayer flags.
constexpr uint32_t NPF_CONNECTED = 0x01;
constexpr uint32_t NPF_SERVER = 0x02;
constexpr uint32_t NPF_ONLINE = 0x08;
constexpr uint32_t NPF_ONLINE_LEFT = 0x10;
constexpr uint32_t NPF_RATING_SENT = 0x40;

// A slot's progress through the join; -1 is the gate's value for no slot.
enum JoinState : uint8_t {
    JOIN_STATE_NONE = 0,
    JOIN_STATE_CONNECTING = 1,
    JOIN_STATE_SHIP_ACCEPTED = 2,
    JOIN_STATE_INFO_SENT = 3,
    JOIN_STATE_WAIT_GAME_TIME = 4,
    JOIN_STATE_PLAYERS_REQUESTED = 5,
    JOIN_STATE_PLAYERS = 6,
    JOIN_STATE_OBJECTS_REQUESTED = 7,
    JOIN_STATE_OBJECTS = 8,
    JOIN_STATE_LEVEL_OBJECTS_REQUESTED = 9,
    JOIN_STATE_LEVEL_OBJECTS = 10,
    JOIN_STATE_WORLD_REQUESTED = 11,
    JOIN_STATE_WORLD = 12,
    JOIN_STATE_PLAYING = 13,
    JOIN_STATE_LEAVING = 14,
};
constexpr int JOIN_STATE_NO_SLOT = -1;

// NetPlayer and NetGame are the records the modules see.

constexpr int NET_SEND_BUFFER = 508;
constexpr int NET_UPDATE_LISTS = 4;
// The four update lists of a client, in the order the server drains them.
enum : int { NET_LIST_POSITION = 0, NET_LIST_ANIM = 1, NET_LIST_MODEL = 2, NET_LIST_BATTERY = 3 };
constexpr int NET_UPDATE_LIST_SIZE = 700;
// Words of one bit per object slot.
constexpr int NET_OBJECT_WORDS = (1500 + 31) / 32;

// A weapon shot of the local player waiting to be sent: 0 nothing, 1 with the next position datagram,
// 2 reliably.
struct NetFireRecord {
    uint8_t kind;
    uint8_t data[4];
};

// A test's record of what one machine sent: each datagram or reliable packet under the slot it went to,
// MULTI_TO_SERVER for a client's to its server. While a machine has one, its sends go here instead of on
// the wire.
constexpr int MULTI_TO_SERVER = MAX_NET_PLAYERS;
struct MultiSentPacket {
    bool reliable;
    std::vector<uint8_t> bytes;
};
struct MultiRecorder {
    std::vector<MultiSentPacket> slots[MAX_NET_PLAYERS + 1];
    // The messages sent to the slot in order, taken out of their packets; type -1 every type. A packet
    // whose framing is broken yields what lies before the break.
    std::vector<std::vector<uint8_t>> Messages(int slot, int type = -1) const;
    // Packets of one delivery sent to the slot.
    int Packets(int slot, bool reliable) const;
    void Clear();
};

// One thrust step of the local ship, for replaying after a correction.
struct MultiControlRecord {
    float time;
    float thrust[3];
    float torque[3];
};
constexpr int MULTI_CONTROL_HISTORY = 100;

// Everything above, for one machine.
struct MultiContext {
    NetPlayer players[MAX_NET_PLAYERS];
    NetGame game;
    // Scalars the rest of the program reads as globals; saved here while another machine is selected.
    bool isClient;
    int localJoinState;
    int localPlayer;
    int teamCount;

    uint8_t sendBuffers[MAX_NET_PLAYERS][NET_SEND_BUFFER];
    int sendCounts[MAX_NET_PLAYERS];
    NetFireRecord fire[MAX_NET_PLAYERS];
    float positionTimers[MAX_NET_PLAYERS][MAX_NET_PLAYERS];
    float lastSpeedRequest[MAX_NET_PLAYERS];
    float lastVisiblePlayers[MAX_NET_PLAYERS];
    // The time stamp last received in each slot's PlayerPosition.
    float lastPositionTime[MAX_NET_PLAYERS];
    uint32_t visibleMask[MAX_NET_PLAYERS];
    float shieldChangeAmount[MAX_NET_PLAYERS];
    int shieldChangeKind[MAX_NET_PLAYERS];
    // Object handles waiting to be sent to each client, and which object slots each list holds.
    uint32_t updateLists[MAX_NET_PLAYERS][NET_UPDATE_LISTS][NET_UPDATE_LIST_SIZE];
    int updateCounts[MAX_NET_PLAYERS][NET_UPDATE_LISTS];
    uint32_t updateQueued[MAX_NET_PLAYERS][NET_UPDATE_LISTS][NET_OBJECT_WORDS];
    // The room each slot's pending shot reaches.
    int32_t fireRooms[MAX_NET_PLAYERS];

    // The client's join: the last JoinResponse code (-1 none), the ship request's result (0 none, 1
    // accepted, negative a refusal), and the server-is-loading flag.
    int joinResponse;
    int shipResult;
    bool serverLoading;
    // The server's next join serial, when the system gives no random ones.
    uint32_t nextJoinSerial;
    // The client's join: the server it asked. The server: the slots whose ClientAddress came.
    NetworkAddress joinServer;
    bool addressTaken[MAX_NET_PLAYERS];
    // The connection module plays through the online service: join messages carry the service's fields.
    bool onlineService;
    // The client's seconds toward its next ammunition report.
    float ammoReportTimer;
    // The client's count toward a change of its packets a second (up: fewer, down: more).
    int speedCounter;
    // The game time of the local player's last audio taunt.
    float lastTauntTime;
    // Set by a test that reads what this machine sends; the test owns it.
    MultiRecorder *recorder;
    // Server: the game time of each slot's last position correction, and the objects each client shows in
    // its small views (-1 none), which it sees from as from its ship.
    float lastCorrectionTime[MAX_NET_PLAYERS];
    int16_t viewObjects[MAX_NET_PLAYERS][3];
    // Server: the slots given to a new connection that has not yet asked for its ship, and since when.
    bool newcomer[MAX_NET_PLAYERS];
    float acceptedAt[MAX_NET_PLAYERS];
    // Client: the local ship's recent thrust, oldest first from historyStart.
    MultiControlRecord controlHistory[MULTI_CONTROL_HISTORY];
    int historyStart, historyCount;
};

// The selected machine's records.
extern NetPlayer *NetPlayers;
extern NetGame *Netgame;
extern MultiContext *Multi;
// The selected machine's 32 slots, for walking them all.
inline std::span<NetPlayer> multi_AllPlayers() {
    return {NetPlayers, MAX_NET_PLAYERS};
}
// A cleared record with these flags and join state.
inline NetPlayer multi_PlayerRecord(uint32_t flags, int joinState) {
    NetPlayer p{};
    p.connection = -1;
    p.flags = flags;
    p.joinState = static_cast<uint8_t>(joinState);
    p.pictureId = 0xFFFF;
    return p;
}

// Back to the state of a machine that never played (tests, and every new context).
void multi_ClearContext(MultiContext *context);
// Selects the records that belong to the selected network context (done by nw_SelectContext itself).
void multi_SelectRecords();

// Records a packet for the slot (MULTI_TO_SERVER the server) when the selected machine has a recorder;
// false when it has none and the caller sends it.
bool multi_RecordSent(int slot, bool reliable, const uint8_t *bytes, int length);
// An unreliable datagram to a slot's address (MULTI_TO_SERVER the server's), or to the recorder.
void multi_SendDatagram(int slot, const uint8_t *bytes, int length);

// A client's unreliable packet buffer (kept with the object state messages that ride in it): the flush
// sends what it holds as one datagram to the slot's address and empties it; a message appended that
// would make the fill reach the buffer's size flushes it first.
void multi_FlushPacketBuffer(int slot);
void multi_AppendToPacketBuffer(int slot, const uint8_t *message, int length);
// Copies an address into the game record's server address.
void multi_SetServerAddress(const NetworkAddress *address);
// The first used slot whose address is this one, else -1.
int multi_FindSlotByAddress(const NetworkAddress *address);
// Server: the first slot neither in use nor kept for an online player; -1 on a client or when none.
int multi_FindFreeSlot();
// Slots in use.
int multi_CountPlayers();
