#include "net/multi.h"

#include <bit>
#include <cctype>
#include <cstring>

#include "audio/audiotaunts.h"
#include "mission/scriptsafe.h"
#include "objects/objinfo.h"
#include "robots/weapon.h"

#include "objects/object.h"

// The shared state starts the local player as playing.
static_assert(JOIN_STATE_PLAYING == 13);
#include "objects/player.h"

#include "core/gamestate.h"
#include "core/trace.h"
#include "net/customfiles.h"
#include "net/chat.h"
#include "net/clientjoin.h"
#include "net/dedicated.h"
#include "net/discovery.h"
#include "net/download/missiondl.h"
#include "net/joinmsgs.h"
#include "net/gamedll.h"
#include "net/gametime.h"
#include "net/inventoryuse.h"
#include "net/joinobjects.h"
#include "net/objectlinks.h"
#include "net/objectstate.h"
#include "net/objectsync.h"
#include "net/leave.h"
#include "net/moduledata.h"
#include "net/worldstate.h"
#include "net/networking/networking.h"
#include "net/positions.h"
#include "net/playerfire.h"
#include "net/playerlife.h"
#include "net/observer.h"
#include "net/networking/reliable.h"
#include "core/ddio/timer.h"
#include "core/localization.h"
#include "core/math/vecmat.h"
#include "mission/mission.h"
#include "robots/guidebot.h"
#include "robots/weapon.h"

#include <cctype>
#include "objects/object.h"

int MultiNextLevel = -1;
bool MultiMenuReturnRequest = false;

namespace {
int ModuleFlags = MODULE_FLAG_PLAYER_TEXTURES;
}
void multi_SetModuleFlag(int flag, bool on) {
    ModuleFlags = on ? ModuleFlags | flag : ModuleFlags & ~flag;
}
bool multi_ModuleFlag(int flag) {
    return (ModuleFlags & flag) != 0;
}

// A client learns its own ping from the server's ping table; its update rate is its slot's.
float multi_LocalLatency() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? NetPlayers[LocalPlayer].ping : 0.0f;
}
int multi_LocalUpdateRate() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? NetPlayers[LocalPlayer].packetsPerSecond : 0;
}

MultiSendRecord MultiSendLog[MULTI_SEND_LOG];
int MultiSendCount = 0;
void multi_LogSend(const char *what, int a, int b, int c, int d, float scale) {
    MultiSendLog[MultiSendCount % MULTI_SEND_LOG] = {what, {a, b, c, d}, scale};
    MultiSendCount++;
}
namespace {
void LogSend(const char *what, int a, int b, int c, int d, float scale) {
    multi_LogSend(what, a, b, c, d, scale);
}
} // namespace
void multi_NoteSend(const char *what, int a, int b) {
    LogSend(what, a, b, 0, 0, 0);
}
void multi_ClearSendLog() {
    MultiSendCount = 0;
    MultiReliableCount = 0;
}
void multi_CallGameEvent(int event, int subject, int actor, float amount) {
    LogSend("GameEvent", event, subject, actor, 0, amount);
    GameModuleEvent e{};
    e.me_handle = subject;
    e.it_handle = actor;
    e.amount = amount;
    e.weapon = 255;
    gamedll_CallEvent(event, &e);
}

MultiReliableMessage MultiReliableLog[MULTI_RELIABLE_LOG];
void (*MultiReliableSink)(int slot, const uint8_t *buffer, int length) = nullptr;
int MultiReliableCount = 0;
namespace {
void KeepReliable(int to, const uint8_t *data, int length) {
    if (!data || length <= 0 || length > MULTI_MAX_MESSAGE) return;
    MultiReliableMessage &m = MultiReliableLog[MultiReliableCount % MULTI_RELIABLE_LOG];
    m.to = to;
    m.length = length;
    std::memcpy(m.bytes, data, length);
    MultiReliableCount++;
}
// Both directions take one path: kept for the tests, then a recorder or sink, then the connection, whose
// urgent flag has the reliable layer send at its next pass instead of at the next flush.
void SendReliable(int to, int recordedAs, int connectionSlot, const uint8_t *data, int length, bool urgent) {
    KeepReliable(to, data, length);
    if (multi_RecordSent(recordedAs, true, data, length)) return;
    if (MultiReliableSink) {
        MultiReliableSink(to, data, length);
        return;
    }
    int connection = NetPlayers[connectionSlot].connection;
    if (connection > 0) nw_SendReliable(connection, data, length, urgent);
}
} // namespace
void multi_SendReliableToServer(const uint8_t *data, int length, bool urgent) {
    int local = LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
    SendReliable(-1, MULTI_TO_SERVER, local, data, length, urgent);
}
void multi_SendReliableToPlayer(int slot, const uint8_t *data, int length, bool urgent) {
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    SendReliable(slot, slot, slot, data, length, urgent);
}

uint16_t SpewerTranslation[MAX_SPEWER_TRANSLATIONS];
void multi_ClearSpewerTranslation() {
    for (uint16_t &entry : SpewerTranslation)
        entry = 0xFFFF;
}

// Message framing and the dispatcher.

int multi_StartMessage(uint8_t type, uint8_t *buffer, int &count) {
    buffer[count] = type;
    int lengthOffset = count + 1;
    buffer[lengthOffset] = 0;
    buffer[lengthOffset + 1] = 0;
    count += MULTI_HEADER_SIZE;
    return lengthOffset;
}
void multi_EndMessage(int count, uint8_t *buffer, int lengthOffset) {
    buffer[lengthOffset] = static_cast<uint8_t>(count & 0xFF);
    buffer[lengthOffset + 1] = static_cast<uint8_t>((count >> 8) & 0xFF);
}
void multi_SkipHeader(int &count) {
    count += MULTI_HEADER_SIZE;
}
int multi_MessageLength(const uint8_t *buffer, int available) {
    if (!buffer || available < MULTI_HEADER_SIZE) return -1;
    return buffer[1] | (buffer[2] << 8);
}

void multi_PackPosition(const Vector3 *position, uint8_t *buffer, int &count) {
    uint16_t x = static_cast<uint16_t>(static_cast<int32_t>(position->x * 16));
    uint16_t z = static_cast<uint16_t>(static_cast<int32_t>(position->z * 16));
    buffer[count++] = static_cast<uint8_t>(x);
    buffer[count++] = static_cast<uint8_t>(x >> 8);
    buffer[count++] = static_cast<uint8_t>(z);
    buffer[count++] = static_cast<uint8_t>(z >> 8);
    std::memcpy(buffer + count, &position->y, 4);
    count += 4;
}
void multi_UnpackPosition(Vector3 *position, const uint8_t *buffer, int &count) {
    uint16_t x = static_cast<uint16_t>(buffer[count] | (buffer[count + 1] << 8));
    uint16_t z = static_cast<uint16_t>(buffer[count + 2] | (buffer[count + 3] << 8));
    position->x = x * 0.0625f;
    position->z = z * 0.0625f;
    std::memcpy(&position->y, buffer + count + 4, 4);
    count += 8;
}

MultiWriter multi_Writer(uint8_t *buffer, int size, int count) {
    return MultiWriter{buffer, size, count, false};
}
MultiReader multi_Reader(const uint8_t *message, int length, int count) {
    return MultiReader{message, length, count, false};
}
void MultiWriter::Bytes(const void *data, int length) {
    if (failed || length < 0 || count + length > size) {
        failed = true;
        return;
    }
    if (length > 0) std::memcpy(buffer + count, data, static_cast<size_t>(length));
    count += length;
}
void MultiWriter::Byte(uint8_t v) {
    Bytes(&v, 1);
}
void MultiWriter::Short(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
}
void MultiWriter::Int(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
}
void MultiWriter::Float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Int(bits);
}
void MultiWriter::Text(const char *text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > 254) {
        failed = true;
        return;
    }
    Byte(static_cast<uint8_t>(n + 1));
    Bytes(text ? text : "", static_cast<int>(n));
    Byte(0);
}
bool MultiReader::Bytes(void *out, int size) {
    if (failed || size < 0 || count + size > length) {
        failed = true;
        return false;
    }
    if (out && size > 0) std::memcpy(out, buffer + count, static_cast<size_t>(size));
    count += size;
    return true;
}
bool MultiReader::Skip(int size) {
    return Bytes(nullptr, size);
}
uint8_t MultiReader::Byte() {
    uint8_t v = 0;
    Bytes(&v, 1);
    return v;
}
uint16_t MultiReader::Short() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t MultiReader::Int() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
float MultiReader::Float() {
    uint32_t bits = Int();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
bool MultiReader::Text(char *out, int size, bool cut) {
    int n = Byte();
    if (failed) return false;
    if (n < 1 || count + n > length || buffer[count + n - 1] != 0) {
        failed = true;
        return false;
    }
    if (n > size && !cut) {
        failed = true;
        return false;
    }
    int keep = n > size ? size : n;
    if (out && size > 0) {
        std::memcpy(out, buffer + count, static_cast<size_t>(keep));
        out[keep - 1] = 0;
    }
    count += n;
    return true;
}

namespace {

void ReceiveServerLoading(const uint8_t *, int, int, const NetworkAddress *) {
    if (NetIsClient) Multi->serverLoading = true;
}
void ReceiveScriptState(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    scriptsafe_ReceivePerform(message, length, sender);
}
void ReceivePickup(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    scriptsafe_ReceivePowerup(message, length, sender);
}
void ReceiveGuideBotRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    guidebot_HandleClientPacket(message, length, sender);
}
void ReceiveGuideBotMenu(const uint8_t *message, int length, int, const NetworkAddress *) {
    guidebot_ReceiveMenu(message, length);
}

constexpr int8_t NONE = -1;
constexpr MultiDirection SC = MD_TO_CLIENT, CS = MD_TO_SERVER, BOTH = MD_BOTH, QH = MD_QUERY_TO_HOST,
                         QC = MD_QUERY_TO_CLIENT;
constexpr MultiDelivery R = MV_RELIABLE, U = MV_UNRELIABLE, UR = MV_EITHER, UB = MV_BUFFERED, NS = MV_NONE;

struct Row {
    int type;
    const char *name;
    MultiDirection direction;
    MultiDelivery delivery;
    int8_t low, high; // both 0 and any set: any state
    bool any;
    MultiReceiver receiver;
};
#define ANY 0, 0, true
#define ONLY(s) s, s, false
#define RANGE(a, b) a, b, false

// Every type has its receiver; a null one (a test's) lets its messages pass the gate and go nowhere.
const Row Catalogue[] = {
    {1, "JoinAccepted", SC, R, ONLY(NONE), multi_DoJoinAccepted},
    {2, "ObjectCreate", SC, R, RANGE(10, 13), multi_DoObject},
    {3, "PlayerInfo", SC, R, ANY, multi_DoPlayerInfo},
    {5, "PlayerPosition", BOTH, U, ONLY(13), multi_DoPlayerPosition},
    {6, "RequestPlayers", CS, R, ANY, multi_DoStepRequest},
    {7, "MyPlayerInfo", CS, R, ONLY(2), multi_DoMyPlayerInfo},
    {8, "PlayerListEnd", SC, R, ANY, multi_DoPlayerListEnd},
    {9, "PlayerEntered", CS, R, ANY, multi_DoPlayerEntered},
    {10, "PlayerRemoved", SC, R, RANGE(-1, 127), multi_DoPlayerRemoved},
    {11, "PlayerFire", BOTH, UR, ONLY(13), multi_DoPlayerFire},
    {12, "JoinRequest", CS, U, ONLY(NONE), multi_DoJoinRequest},
    {13, "JoinResponse", SC, U, ONLY(NONE), multi_DoJoinResponse},
    {14, "ServerQuit", SC, R, RANGE(1, 127), multi_DoServerQuit},
    {15, "PlayerQuit", BOTH, R, ANY, multi_DoPlayerQuit},
    {16, "ObjectDeathChoice", SC, NS, RANGE(9, 127), multi_DoObjectDeathChoice},
    {17, "ObjectListEnd", SC, R, ANY, multi_DoObjectListEnd},
    {18, "RequestObjectList", CS, R, ANY, multi_DoStepRequest},
    {19, "ObjectList", SC, R, ANY, multi_DoObjectList},
    {20, "JoinObjectsEnd", SC, R, ANY, multi_DoJoinObjectsEnd},
    {21, "RequestJoinObjects", CS, R, ANY, multi_DoStepRequest},
    {22, "JoinObjects", SC, R, ANY, DoJoinObjects},
    {23, "PlayerDead", SC, R, RANGE(6, 13), multi_DoPlayerDead},
    {25, "NewPlayer", SC, R, RANGE(7, 127), multi_DoNewPlayer},
    {26, "PlayerDamage", SC, R, RANGE(6, 13), multi_DoPlayerDamage},
    {27, "ServerMessage", SC, R, ONLY(13), multi_DoHudMessage},
    {28, "EndPlayerDeath", CS, R, ANY, DoEndPlayerDeath},
    {29, "RenewPlayer", SC, R, RANGE(6, 13), multi_DoRenewPlayer},
    {30, "FindGames", QH, U, ONLY(NONE), multi_DoFindGames},
    {31, "GameInfo", QC, U, ONLY(NONE), multi_DoGameInfo},
    {33, "ClientMessage", CS, R, ONLY(13), multi_DoClientMessage},
    {34, "ModuleData", BOTH, R, ONLY(13), multi_DoModuleData},
    {35, "GameEvent", BOTH, R, ANY, multi_DoGameEvent},
    {36, "ObjectDeleted", SC, R, ANY, multi_DoObjectDeleted},
    {37, "GuidedWeaponPosition", BOTH, U, ANY, multi_DoGuidedWeaponPosition},
    {38, "EndLevel", SC, R, ANY, multi_DoEndLevel},
    {39, "ShipRequest", CS, R, ONLY(1), multi_DoShipRequest},
    {40, "ShipReply", SC, R, ONLY(1), multi_DoShipReply},
    {41, "GameInfoRequest", QH, U, ONLY(NONE), multi_DoGameInfoRequest},
    {42, "PowerupPositions", SC, R, RANGE(10, 13), multi_DoPowerupPosition},
    {43, "GameTimeRequest", CS, U, ONLY(3), multi_DoGameTimeRequest},
    {44, "GameTime", SC, U, RANGE(3, 4), multi_DoGameTime},
    {45, "ObjectPosition", SC, UB, ONLY(13), multi_DoObjectPosition},
    {46, "ObjectFire", SC, UB, ONLY(13), multi_DoObjectFire},
    {47, "ObjectDamage", SC, R, ONLY(13), multi_DoObjectDamage},
    {48, "ObjectDeath", SC, R, ONLY(13), multi_DoObjectDeath},
    {49, "BatteryFlag", BOTH, NS, ONLY(13), multi_DoBatteryFlag},
    {50, "ShieldChange", SC, R, ONLY(13), multi_DoShieldChange},
    {51, "ObjectAnimState", SC, UB, ONLY(13), multi_DoObjectAnimState},
    {52, "ItemFire", BOTH, R, ANY, multi_DoItemFire},
    {54, "ObjectSound", SC, UB, ONLY(13), multi_DoObjectSound},
    {56, "BatteryFire", SC, UB, ONLY(13), multi_DoBatteryFire},
    {58, "ObjectModelState", SC, UB, ONLY(13), multi_DoObjectModelState},
    {59, "InventoryUseRequest", CS, R, ANY, multi_DoInventoryUseRequest},
    {60, "InventoryUsed", SC, R, ANY, multi_DoInventoryUsed},
    {61, "ConnectionSpeedRequest", SC, R, ANY, multi_DoConnectionSpeedRequest},
    {62, "ConnectionSpeed", CS, R, ANY, multi_DoConnectionSpeed},
    {63, "ClientAddress", CS, U, ANY, multi_DoClientAddress},
    {64, "ObserverRequest", CS, R, ANY, multi_DoObserverRequest},
    {65, "ObserverChange", SC, R, ANY, multi_DoObserverChange},
    {66, "VisiblePlayers", SC, U, ONLY(13), multi_DoVisiblePlayers},
    {67, "FileRequest", BOTH, R, ANY, multi_DoFileRequest},
    {68, "FileDenied", BOTH, R, ANY, multi_DoFileDenied},
    {69, "FileData", BOTH, R, ANY, multi_DoFileData},
    {70, "FileDataAck", BOTH, R, ANY, multi_DoFileDataAck},
    {73, "FileCancel", BOTH, R, ANY, multi_DoFileCancel},
    {75, "PlayerFileNames", BOTH, R, ANY, multi_DoPlayerFileNames},
    {78, "ObjectDormant", SC, R, ANY, multi_DoObjectDormant},
    {79, "Ping", SC, U, ANY, multi_DoPing},
    {80, "Pong", CS, U, ANY, multi_DoPong},
    {81, "PingTable", SC, U, ANY, multi_DoPingTable},
    {82, "DamageTaken", CS, R, ANY, multi_DoDamageTaken},
    {83, "EnergyToShields", CS, R, ANY, multi_DoEnergyToShields},
    {84, "RequestWorldStates", CS, R, ANY, multi_DoStepRequest},
    {85, "WorldStatesEnd", SC, R, ANY, multi_DoWorldStatesEnd},
    {86, "WorldState", SC, R, ANY, multi_DoWorldState},
    {87, "ObjectAttach", SC, R, ANY, multi_DoObjectAttach},
    {88, "ObjectDetach", SC, R, ANY, multi_DoObjectDetach},
    {89, "ObjectFireFlags", SC, U, ANY, multi_DoObjectFireFlags},
    {90, "ObjectAttachRadius", SC, R, ANY, multi_DoObjectAttachRadius},
    {91, "DetonateRemote", BOTH, R, ANY, multi_DoDetonateRemote},
    {92, "AmmoReport", CS, U, ANY, multi_DoAmmoReport},
    {93, "PlayerDamageReport", CS, R, ANY, multi_DoPlayerDamageReport},
    {94, "ScriptStateChange", SC, R, ANY, ReceiveScriptState},
    {95, "ItemPickup", SC, R, ANY, ReceivePickup},
    {96, "MissionLocationsRequest", CS, U, ANY, missiondl_DoLocationsRequest},
    {97, "MissionLocations", SC, U, ANY, missiondl_DoLocations},
    {98, "FireState", CS, U, ONLY(13), multi_DoFireState},
    {99, "FireStateRelay", SC, U, ONLY(13), multi_DoFireStateRelay},
    {100, "Disconnect", SC, R, ANY, multi_DoDisconnect},
    {101, "AudioTaunt", CS, R, ONLY(13), multi_DoAudioTaunt},
    {102, "AudioTauntRelay", SC, R, ONLY(13), multi_DoAudioTauntRelay},
    {103, "DropMarker", CS, R, ONLY(13), multi_DoDropMarker},
    {104, "TypingState", CS, R, ONLY(13), multi_DoTypingState},
    {105, "TypingStateRelay", SC, R, ONLY(13), multi_DoTypingStateRelay},
    {106, "PositionReport", CS, NS, ONLY(13), multi_DoPositionReport},
    {107, "PositionCorrection", SC, U, ONLY(13), multi_DoPositionCorrection},
    {108, "HiddenObjects", SC, R, ONLY(13), multi_DoHiddenObjects},
    {109, "JoinObjectFlags", SC, R, ANY, multi_DoJoinObjectFlags},
    {110, "GuideBotMenuRequest", CS, R, ONLY(13), ReceiveGuideBotRequest},
    {111, "GuideBotMenu", SC, R, ONLY(13), ReceiveGuideBotMenu},
    {112, "BreakGlass", SC, R, ONLY(13), multi_DoBreakGlass},
    {113, "RemoveSpecial", SC, R, ONLY(13), multi_DoRemoveSpecial},
    {114, "LobbyInfoRequest", CS, U, ONLY(NONE), multi_DoLobbyInfoRequest},
    {115, "LobbyInfo", SC, U, ONLY(NONE), multi_DoLobbyInfo},
    {116, "TauntDelay", SC, R, ANY, multi_DoTauntDelay},
    {117, "RankChange", SC, R, ONLY(13), multi_DoRankChange},
    {118, "ShipChange", SC, R, RANGE(2, 13), multi_DoShipChange},
    {119, "ServerLoading", SC, U, ANY, ReceiveServerLoading},
    {120, "PlayerRating", SC, R, ANY, multi_DoPlayerRating},
    {121, "ReleaseControlledWeapon", BOTH, R, ONLY(13), multi_DoReleaseControlledWeapon},
    {122, "InventoryItemByName", SC, R, ONLY(13), multi_DoInventoryItemByName},
};
#undef ANY
#undef ONLY
#undef RANGE

struct Table {
    // Every byte value has an entry, so that a type read from the wire indexes it directly.
    MultiMessageInfo entries[256];
    // Whether a type has a meaning and a receiver: the one byte the walk reads for a message it skips.
    uint8_t live[256];
    Table() {
        for (MultiMessageInfo &e : entries)
            e = MultiMessageInfo{nullptr, MD_NONE, MV_NONE, 0, 0, false, nullptr};
        for (const Row &r : Catalogue)
            entries[r.type] =
                MultiMessageInfo{r.name, r.direction, r.delivery, r.low, r.high, r.any, r.receiver};
        for (int i = 0; i < 256; i++)
            Refresh(i);
    }
    void Refresh(int type) { live[type] = entries[type].name && entries[type].receiver; }
};
Table MessageTable;
Table &Messages() {
    return MessageTable;
}

NetworkAddress AskedAddress{};

bool PeerToPeerType(int type) {
    return type == 5 || type == 11 || type == 37 || type == 79 || type == 80;
}

// Whether this side may receive the type at all. The catalogue's direction, widened where the message
// Parts send a type the other way too.
bool RightDirection(int type, const MultiMessageInfo &info) {
    bool server = !NetIsClient;
    bool p2p = (Netgame->flags & NF_PEER_PEER) != 0;
    if (type == 15) return true;        // the server relays a player's quit
    if (type == 79 && p2p) return true; // peers ping each other
    if (type == 80 && p2p) return true;
    switch (info.direction) {
    case MD_TO_CLIENT:
    case MD_QUERY_TO_CLIENT:
        return !server;
    case MD_TO_SERVER:
    case MD_QUERY_TO_HOST:
        return server;
    case MD_BOTH:
        return true;
    default:
        return false;
    }
}

// Types a server takes from an address that holds no slot.
bool StrangerType(int type) {
    return type == 12 || type == 63 || type == 30 || type == 41 || type == 114 || type == 96;
}

int LocalSlot() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

bool BroadcastAsked() {
    const uint8_t *a = AskedAddress.address;
    bool ip = AskedAddress.kind == H3_NET_KIND_IP && a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255;
    bool ipx = AskedAddress.kind == H3_NET_KIND_IPX && a[0] == 255 && a[1] == 255 && a[2] == 255 &&
               a[3] == 255 && a[4] == 255 && a[5] == 255;
    return ip || ipx;
}

bool FromServer(const NetworkAddress *from) {
    return from && nw_SameAddress(*from, Netgame->serverAddress);
}

} // namespace

bool multi_SpeaksFor(int slot, int sender) {
    return slot == sender || (NetIsClient && sender == SERVER_PLAYER_SLOT);
}

const MultiMessageInfo *multi_MessageInfo(int type) {
    if (type < 0 || type > MULTI_MAX_TYPE) return nullptr;
    return &Messages().entries[type];
}

MultiReceiver multi_SetReceiver(int type, MultiReceiver receiver) {
    if (type < 0 || type > MULTI_MAX_TYPE) return nullptr;
    MultiReceiver previous = Messages().entries[type].receiver;
    Messages().entries[type].receiver = receiver;
    Messages().Refresh(type);
    return previous;
}

void multi_SetAskedAddress(const NetworkAddress *address) {
    AskedAddress = address ? *address : NetworkAddress{};
}

namespace {

// The gate's view of one sender, the same for every message of a datagram.
struct GateState {
    bool joined; // the local slot is in use
    bool closed; // a server before its own first frame of the level
    int state;   // the join state the gate compares
};

GateState GateFor(int sender) {
    GateState g{(NetPlayers[LocalSlot()].flags & NPF_CONNECTED) != 0, false, -1};
    if (!g.joined) return g;
    if (NetIsClient) {
        g.state = LocalJoinState;
    } else {
        g.closed = LocalJoinState != JOIN_STATE_PLAYING;
        g.state = sender >= 0 && sender < MAX_NET_PLAYERS ? NetPlayers[sender].joinState : -1;
    }
    return g;
}

inline bool Passes(int type, const MultiMessageInfo &info, const GateState &g) {
    // The server-loading flag has no gate: a loading server is heard whatever the join's state.
    if (type == 119) return true;
    if (!g.joined) {
        if (type != 1 && type != 13 && type != 31 && type != 115 && type != 96 && type != 97) return false;
    } else if (g.closed) {
        return false;
    }
    return info.gateAny || (g.state >= info.gateLow && g.state <= info.gateHigh);
}

} // namespace

void multi_ProcessMessage(const uint8_t *message, int length, int sender, const NetworkAddress *from) {
    if (!message || length < MULTI_HEADER_SIZE) return;
    int type = message[0];
    const MultiMessageInfo &info = Messages().entries[type];
    if (!info.name || !Passes(type, info, GateFor(sender))) return;
    if (info.receiver) info.receiver(message, length, sender, from);
}

void multi_ProcessDatagram(const uint8_t *data, int length, const NetworkAddress *from) {
    if (!data || length <= 0) return;
    bool fromServer = FromServer(from);
    int sender;
    if (NetIsClient) {
        Netgame->serverLastHeard = timer_Seconds();
        // A peer's own traffic in a peer-to-peer game is its own, not the server's: the receivers hold it
        // to the peer's slot as the server holds a client's.
        sender = fromServer ? SERVER_PLAYER_SLOT : multi_FindSlotByAddress(from);
    } else {
        sender = multi_FindSlotByAddress(from);
        if (sender >= 0) {
            if (data[0] == 41 || data[0] == 30) return;
            NetPlayers[sender].lastHeard = timer_Seconds();
        }
    }
    bool fromAsked = from && nw_SameAddress(*from, AskedAddress);
    bool p2p = (Netgame->flags & NF_PEER_PEER) != 0;
    GateState gate = GateFor(sender);
    const Table &table = Messages();
    // The only chain from one message to the next is its length field; everything else is a
    // well-predicted branch off it.
    const uint8_t *next = data, *end = data + length;
    while (end - next >= MULTI_HEADER_SIZE) {
        const uint8_t *here = next;
        int type = here[0];
        uint16_t raw;
        std::memcpy(&raw, here + 1, 2);
        if constexpr (std::endian::native == std::endian::big)
            raw = static_cast<uint16_t>(raw << 8 | raw >> 8);
        int declared = static_cast<int16_t>(raw);
        // Under 3 (a negative length included) or past the end, in one unsigned comparison.
        if (static_cast<unsigned>(declared - MULTI_HEADER_SIZE) >
                static_cast<unsigned>(end - here - MULTI_HEADER_SIZE) ||
            type == 0)
            break;
        next = here + declared;
        if (!table.live[type]) continue;
        const MultiMessageInfo &info = table.entries[type];
        if (!RightDirection(type, info)) continue;
        if (NetIsClient) {
            // A client takes the game from its server, the join's answers from where it asked, and in
            // peer-to-peer games the peers' own traffic from the players it knows.
            // A query sent to a broadcast address is answered by every server it reached.
            bool take = gate.joined ? fromServer || (p2p && PeerToPeerType(type) && sender >= 0)
                                    : fromAsked || (type == MP_GAME_INFO && BroadcastAsked());
            if (!take) continue;
        } else if (sender < 0 && !StrangerType(type)) {
            continue;
        }
        if (!Passes(type, info, gate)) continue;
        info.receiver(here, declared, sender, from);
        // A receiver may have moved the join on.
        gate = GateFor(sender);
    }
}

namespace {
uint8_t ReceiveBuffer[MULTI_RECEIVE_BUFFER];

void Pump(bool dispatch) {
    NetworkAddress from{};
    for (int n; (n = nw_Receive(ReceiveBuffer, &from)) > 0;)
        if (dispatch) multi_ProcessDatagram(ReceiveBuffer, n, &from);
    if (!NetIsClient) {
        for (int i = 0; i < MAX_NET_PLAYERS; i++) {
            if (i == LocalSlot() || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
            int connection = NetPlayers[i].connection;
            if (connection <= 0) continue;
            for (int n; (n = nw_ReceiveReliable(connection, ReceiveBuffer)) > 0;) {
                if (!dispatch) continue;
                NetworkAddress address = NetPlayers[i].address;
                multi_ProcessDatagram(ReceiveBuffer, n, &address);
                // A receiver may have freed the slot.
                if (!(NetPlayers[i].flags & NPF_CONNECTED) || NetPlayers[i].connection != connection) break;
            }
        }
    } else {
        int connection = NetPlayers[LocalSlot()].connection;
        if (connection > 0)
            for (int n; (n = nw_ReceiveReliable(connection, ReceiveBuffer)) > 0;) {
                NetworkAddress server = Netgame->serverAddress;
                if (dispatch) multi_ProcessDatagram(ReceiveBuffer, n, &server);
            }
    }
}
} // namespace

void multi_ReceiveAll() {
    Pump(true);
}

void multi_DrainPackets() {
    trace_Record("multi_DrainPackets");
    Pump(false);
}

void multi_SendToOthers(int excluded, const uint8_t *buffer, int length, int minState) {
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (i == excluded || i == LocalSlot() || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
        if (minState != -1 &&
            (NetPlayers[i].joinState < minState || NetPlayers[i].joinState == JOIN_STATE_LEAVING))
            continue;
        multi_SendDatagram(i, buffer, length);
    }
}

void multi_SendReliableToOthers(int excluded, const uint8_t *buffer, int length, int minJoin, bool urgent) {
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (i == excluded || i == LocalSlot() || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
        if (NetPlayers[i].joinState < minJoin || NetPlayers[i].joinState == JOIN_STATE_LEAVING) continue;
        multi_SendReliableToPlayer(i, buffer, length, urgent);
    }
}

void multi_ErrorAndLeave(const char *text) {
    mission_InfoScreen(nullptr, text ? text : loc_StringById(576), 1);
    multi_LeaveGame();
    timer_SleepMs(2000);
}
