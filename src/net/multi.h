// The multiplayer game: its frame and messages.
#pragma once

#include <cstdint>

#include "core/gamestate.h"
#include "net/netflags.h"
#include "net/netrecords.h"

#include "core/math/vecmat.h"

struct Object;

constexpr int MULTI_OBJECT_MAP = 1500;

// The local player's ping as last measured (seconds), and its network updates a second (mirrored
// robots' turrets blend over one interval); 0 outside a network game's slots.
float multi_LocalLatency();
int multi_LocalUpdateRate();
// The server tells the clients that an object fell asleep (dormant) or woke; a client's call sends
// nothing, a null object leaves the game. And of an object removed at the end of the object pass, with
// the removal sound or without.
void multi_SendObjectDormant(Object *obj, bool dormant);
void multi_SendObjectDeleted(Object *obj, bool playSound);
// What the game-type module sets for the drawing of players through its function table.
// TODO: the module's function table does not offer it yet; until then the default holds.
constexpr int MODULE_FLAG_PLAYER_TEXTURES = 0x1;
void multi_SetModuleFlag(int flag, bool on);
bool multi_ModuleFlag(int flag);

void multi_DoFrame();
// The server releases a removed powerup's place in the powerup list and queues its respawn after the
// respawn interval times the definition's factor.
void multi_RequestPowerupRespawn(int slot, int definition, float factor);
// A client asks the server to end the local player's death.
void multi_SendEndPlayerDeath();

// The next level the server chose at the end of a level; -1 none.
extern int MultiNextLevel;
// The multiplayer menu asked to be shown again when the game ends.
extern bool MultiMenuReturnRequest;

// The network side of a level start: the level check on a client, the per-level tables cleared, the
// level's objects sorted, the match ids, the players' ships and the module's event. False when a client's
// level is not the server's (the game has been left).
bool multi_StartLevel(int level);
// The level-start object pass: a client keeps only what the server will not send; the server drops what
// the game does not allow and records its powerups.
void multi_PrepareLevelObjects(bool removeAllPowerups, bool removeRobots);
// Paints the bases of the four teams with the texture of each (null: "RedBase" and the rest; -1 leaves
// that team alone).
void multi_FindTeamBases(const int *textures);
// Clears the player table before a client joins and selects the game-type module.
void multi_ResetPlayerTable(const char *moduleName);

// Per-level tables of the network level start, filled by the join lists and the object messages.
// Buildings whose death this machine has replayed (1 each), and how many.
extern uint8_t MultiDestroyedBuildings[MULTI_OBJECT_MAP];
extern int MultiDestroyedBuildingCount;
// Shield gain waiting for each player.
extern float MultiPendingShieldGain[MAX_NET_PLAYERS];
// A client's level objects kept until the server's join lists confirm them.
constexpr int MULTI_KEPT_OBJECTS = MULTI_OBJECT_MAP;
extern uint16_t MultiKeptObjects[MULTI_KEPT_OBJECTS];
extern int MultiKeptObjectCount;
// The server's powerups as the level placed them, to put taken ones back.
constexpr int MULTI_POWERUP_PLACEMENTS = 300;
struct MultiPowerupPlacement {
    Vector3 pos;
    int32_t room;
    int32_t object;
    uint8_t placed;
    int16_t definition;
};
extern MultiPowerupPlacement MultiPowerupPlacements[MULTI_POWERUP_PLACEMENTS];
extern int MultiPowerupPlacementCount;
// Glass faces broken this level, for joining clients.
extern int MultiBrokenGlassCount;
// The DirectPlay session the game list chose; the DirectPlay join opens it.
extern const void *MultiDirectPlaySession;
// A client asks for its ship and waits until the server accepts.
bool multi_ConnectToServer();
// The server tells every client that the level ends (kind LEVEL_END_DONE: completed) and which level comes
// next (-1 none); clients still joining are dropped.
void multi_SendEndLevel(int kind, int nextLevel);
// The one way out of a network game, on every machine.
void multi_LeaveGame();
// Reads and drops every pending network message.
void multi_DrainPackets();

// In a multiplayer game, when taunts are on and their delay has passed, the local player's taunt 0..3.
void multi_SendAudioTaunt(int taunt);
// The local player drops a marker with the text: a client asks the server, the server drops it itself.
void multi_SendDropMarker(const char *text);

// What the weapon senders were given, newest last, for the tests.
struct MultiSendRecord {
    const char *what;
    int values[4];
    float scale;
};
constexpr int MULTI_SEND_LOG = 64;
extern MultiSendRecord MultiSendLog[MULTI_SEND_LOG];
extern int MultiSendCount;
void multi_ClearSendLog();
// Notes a call in the log: the chat senders keep noting theirs, for the tests of their callers, which run
// without a network.
void multi_NoteSend(const char *what, int a, int b);
void multi_LogSend(const char *what, int a, int b, int c, int d, float scale);
struct Vector3;
// The player's fire record for sending: battery, firing step, kept-shot flag (such a shot goes reliably),
// damage scale.
void multi_StoreFireRecord(int player, int battery, int step, bool flag, float damageScale);
// The server plays an AI object's battery shot sound on every playing client, at once.
void multi_SendBatteryFire(int sound, int objectNumber);
// Server: a server-driven object fired the weapon from the point in the direction; every playing client
// gets ObjectFire in its send buffer. A client calling it leaves the game.
void multi_SendObjectFire(int objectIndex, const Vector3 *startPoint, const Vector3 *direction, int weapon);
// The server plays a sound on an object for every playing client, at once; the level is the priority the
// server played it with (1, 2 or 4).
void multi_SendObjectSound(int sound, int objectNumber, int level);
// The player (-1 every player) loses every weapon and its ammunition but the starting ones, on every machine.
void multi_SendWeaponsReset(int player);
// The server lists an object's animation (or its turret angles) for every playing client's next update;
// an object already listed, or a full list, changes nothing.
void multi_QueueObjectAnimUpdate(int objectNumber);
void multi_QueueObjectModelUpdate(int objectNumber);
struct Object;
// The server tells the clients an AI object's fire flags and current battery, unreliably.
void multi_SendObjectFireFlags(Object *obj, int flags, int battery);
// A countermeasure asked of the server (ItemFire).
void multi_SendItemFire(int objectNumber, int weapon);
// The local player lets go its guided weapon (kind 1) or detonates its remote weapon (kind 0).
void multi_SendReleaseControlledWeapon(int player, int kind);
void multi_SendDetonateRemote();
// The local player's shot of the battery slot, fired by the server under the "Permissable" rule (FireState).
void multi_SendFireState(int slot, int step, uint8_t damageScale);
// Raises a game-type module event about an object (its handle), with the acting object's handle (-1 none)
// and an amount.
void multi_CallGameEvent(int event, int subject, int actor, float amount = 0);
// The object maps: the local object of each server object, and the server object of each local one
// (0xFFFF none). A player ship has the same index everywhere.
extern uint16_t ServerObjectMap[MULTI_OBJECT_MAP];
extern uint16_t LocalObjectMap[MULTI_OBJECT_MAP];

struct Object;
// The server's damage to an object and the start of its death, reliably to the clients; the death carries
// the seed the server draws it from.
void multi_SendObjectDamage(Object *obj, int killerHandle, float amount, int weapon);
void multi_SendObjectDeath(Object *obj, int killerHandle, float amount, uint32_t flags, float delay,
                           int seed);
// The server mirrors attachments, detachments, broken glass and a player's lost special ability on its
// clients, reliably. A client's attachment calls send nothing; a client breaking glass or taking an
// ability, or an ability of a slot past the table, leaves the game.
void multi_SendObjectAttach(Object *parent, int parentPoint, Object *child, int childPoint, bool flag);
void multi_SendObjectAttachRadius(Object *parent, int parentPoint, Object *child, float ratio);
void multi_SendObjectDetach(Object *obj);
void multi_SendBreakGlass(int room, int face);
void multi_SendRemoveSpecial(int player, int kind);
// A client reports damage its own ship took from the object (by handle); the server tells every playing
// client of damage it applied to a player.
void multi_SendPlayerDamageReport(int killerHandle, int weapon, int damageType, float amount);
void multi_SendPlayerDamage(int player, int weapon, int damageType, float amount);
// Server: a player's death, announced and applied with the score kept.
void SendPlayerDead(int player, int deathKind);
void multi_UpdateRanking(Object *victim, Object *killer);
// Chat: a client's line to the server (kind 0, the only one; target 255 everyone, 254..251 a team, or a
// slot), the server's coloured HUD message (target -1 everyone, -2..-5 team 0..3, 0..31 a slot; a client
// calling it leaves the game), and this player's typing state. Texts are cut to 254 characters and shown
// as they stand.
void multi_SendChatToServer(int kind, const char *text, int target);
void multi_SendHudMessage(uint32_t color, const char *text, int target);
void multi_SendTypingState(bool on);
// A ship whose player is away (dead, not joined, gone) becomes a ghost, neither drawn nor moved nor hit,
// and back. The ship must be its slot's own (its id the slot): otherwise a network game is left.
void multi_GhostPlayerObject(Object *ship);
void multi_UnghostPlayerObject(int player);
// The server describes a new object to the clients, with the appearance effects on every machine when
// asked, setting the object's top flag when asked; a client's call leaves the game.
void multi_SendObject(Object *obj, bool showAppearance = false, bool topFlag = false);
// The server tells a client the ship it flies instead of the one it asked for.
void multi_SendShipChange(int slot, const char *ship);
// The server sets the least seconds between audio taunts for every client (-1) or one slot that plays; any
// other target leaves the game.
void multi_SendTauntDelay(float seconds, int target);
// The flash of an appearing object: size and seconds.
void multi_SpawnFlash(Object *obj, float size, float lifetime);
// A client asks the server to use one of its inventory entries; the server tells every client of a use
// it completed.
void multi_SendInventoryUseRequest(int keyType, int keyId);
void multi_SendInventoryUsed(int player, int keyType, int keyId);

// Match ids: messages name a definition by a 32-bit id made from its name, so that machines that loaded
// their tables in different orders understand each other. Built at every network level start.
constexpr int MULTI_GENERIC_IDS = 810;
constexpr int MULTI_WEAPON_IDS = 200;
uint32_t multi_HashName(const char *name);
void multi_BuildMatchIds();
// The id to send for a definition: kinds 2, 7, 11 and 16 generic, 5 weapon, 15 (marker) the index itself;
// any other kind is fatal. 0 for an index outside its table or a definition not in use.
int MultiGetMatchChecksum(int kind, int index);
// The weapon whose match id this is; -1 none (0 is never an id).
int multi_FindWeaponById(int id);
// Reliable messages: a client's to the server, the server's to one player's slot, over the slot's
// connection; the last ones sent are also kept, for the tests.
constexpr int MULTI_MAX_MESSAGE = 512;
constexpr int MULTI_RELIABLE_LOG = 8;
struct MultiReliableMessage {
    int to; // -1 the server
    int length;
    uint8_t bytes[MULTI_MAX_MESSAGE];
};
extern MultiReliableMessage MultiReliableLog[MULTI_RELIABLE_LOG];
extern int MultiReliableCount;
void multi_SendReliableToServer(const uint8_t *data, int length, bool urgent = false);
void multi_SendReliableToPlayer(int slot, const uint8_t *data, int length, bool urgent = false);

// On the server: ends the running level for everyone (a client calling it leaves the game).
void multi_EndLevel();
// Message framing: a type byte, then the 16-bit total length with the 3-byte header, then the body.
// A datagram or a reliable packet carries messages back to back.
enum : uint8_t {
    MP_JOIN_ACCEPTED = 1,
    MP_PLAYER_INFO = 3,
    MP_REQUEST_PLAYERS = 6,
    MP_MY_PLAYER_INFO = 7,
    MP_PLAYER_LIST_END = 8,
    MP_PLAYER_ENTERED = 9,
    MP_PLAYER_REMOVED = 10,
    MP_JOIN_REQUEST = 12,
    MP_JOIN_RESPONSE = 13,
    MP_OBJECT_LIST_END = 17,
    MP_REQUEST_OBJECT_LIST = 18,
    MP_OBJECT_LIST = 19,
    MP_JOIN_OBJECTS_END = 20,
    MP_REQUEST_JOIN_OBJECTS = 21,
    MP_JOIN_OBJECTS = 22,
    MP_NEW_PLAYER = 25,
    MP_SHIP_REQUEST = 39,
    MP_SHIP_REPLY = 40,
    MP_CLIENT_ADDRESS = 63,
    MP_REQUEST_WORLD_STATES = 84,
    MP_WORLD_STATES_END = 85,
    MP_WORLD_STATE = 86,
    MP_SCRIPT_STATE_CHANGE = 94,
    MP_ITEM_PICKUP = 95,
    MP_JOIN_OBJECT_FLAGS = 109,
    MP_LOBBY_INFO_REQUEST = 114,
    MP_LOBBY_INFO = 115,
    MP_SERVER_LOADING = 119,
};
constexpr int MULTI_HEADER_SIZE = 3;
constexpr int MULTI_MAX_TYPE = 122;
// Senders build their messages in a buffer of this size; datagrams are read into the larger one.
constexpr int MULTI_SEND_BUFFER = 512;
constexpr int MULTI_RECEIVE_BUFFER = 4096;
// Writes the type and reserves the length at count; the length field's offset. count moves past the header.
int multi_StartMessage(uint8_t type, uint8_t *buffer, int &count);
// Stores the total length count at the length field.
void multi_EndMessage(int count, uint8_t *buffer, int lengthOffset);
void multi_SkipHeader(int &count);
// A message's total length from its header; -1 when the buffer is too short to hold one.
int multi_MessageLength(const uint8_t *buffer, int available);
struct Vector3;
// x and z as 16-bit sixteenths of a unit (so only 0 to 4,095.9375 survive), y as a float; 8 bytes.
void multi_PackPosition(const Vector3 *position, uint8_t *buffer, int &count);
void multi_UnpackPosition(Vector3 *position, const uint8_t *buffer, int &count);

// Bounded field access for message bodies: a writer never passes its buffer's size, a reader never the
// message's length. A failed read leaves the reader failed; every later read fails too.
struct MultiWriter {
    uint8_t *buffer;
    int size;
    int count;
    bool failed;
    void Byte(uint8_t v);
    void Short(uint16_t v);
    void Int(uint32_t v);
    void Float(float v);
    void Bytes(const void *data, int length);
    // A length byte counting the terminator, the characters and the terminator.
    void Text(const char *text);
};
struct MultiReader {
    const uint8_t *buffer;
    int length;
    int count;
    bool failed;
    uint8_t Byte();
    uint16_t Short();
    uint32_t Int();
    float Float();
    bool Bytes(void *out, int size);
    // A text into out (size bytes with its terminator); false, and the reader failed, when it does not fit
    // or is not terminated. With cut, a longer text is cut to fit instead.
    bool Text(char *out, int size, bool cut = false);
    bool Skip(int size);
};
MultiWriter multi_Writer(uint8_t *buffer, int size, int count);
MultiReader multi_Reader(const uint8_t *message, int length, int count);

// The catalogue: who sends each type, how, and in which join state a receiver acts on it.
enum MultiDirection : uint8_t {
    MD_NONE,
    MD_TO_CLIENT,
    MD_TO_SERVER,
    MD_BOTH,
    MD_QUERY_TO_HOST,
    MD_QUERY_TO_CLIENT
};
enum MultiDelivery : uint8_t { MV_NONE, MV_RELIABLE, MV_UNRELIABLE, MV_EITHER, MV_BUFFERED };
// A receiver: the message, its length, the sender slot (-1 none) and the sender address.
using MultiReceiver = void (*)(const uint8_t *message, int length, int sender, const NetworkAddress *from);
struct MultiMessageInfo {
    const char *name; // null: the type has no meaning
    MultiDirection direction;
    MultiDelivery delivery;
    int8_t gateLow, gateHigh; // join states acted on; -1..-1 no slot; 0..0 with gateAny
    bool gateAny;
    MultiReceiver receiver;
};
// Entry 0 to 122; null for any other type.
const MultiMessageInfo *multi_MessageInfo(int type);
// Puts a receiver in the place of a type's (tests); returns the one before.
MultiReceiver multi_SetReceiver(int type, MultiReceiver receiver);

// Takes a datagram or a reliable packet apart and hands each message on.
void multi_ProcessDatagram(const uint8_t *data, int length, const NetworkAddress *from);
// The gate, then the receiver of the type.
void multi_ProcessMessage(const uint8_t *message, int length, int sender,
                          const NetworkAddress *from = nullptr);
// Empties every receive queue into multi_ProcessDatagram, each frame.
void multi_ReceiveAll();
// Unreliable to every used slot but the excluded and the local one: with a minimum state other than -1
// only to slots at least that far and not leaving.
void multi_SendToOthers(int excluded, const uint8_t *buffer, int length, int minState);
// Reliable sends to every used slot but the excluded and the local one whose join state is at least
// minJoin and not leaving.
void multi_SendReliableToOthers(int excluded, const uint8_t *buffer, int length, int minJoin,
                                bool urgent = false);
// Shows the text (string 576 when none), leaves the network game and waits 2 s.
void multi_ErrorAndLeave(const char *text = nullptr);
// Where reliable sends go while a test listens: (slot, message, length), slot -1 for a client's to its
// server; null sends them on the connections.
extern void (*MultiReliableSink)(int slot, const uint8_t *buffer, int length);
// Called in place of leaving while a test walks a join through a world that has no ships for the joining
// players (whose arrival would end the game); null leaves.
extern void (*MultiLeaveStandIn)();
// The address the client asked (JoinRequest, game and lobby queries); answers come only from there.
void multi_SetAskedAddress(const NetworkAddress *address);

// The player slot of the server in a network game.
constexpr int SERVER_PLAYER_SLOT = 0;
// Whether a message from the sender's slot may speak for the slot its body names: a player only for
// its own; on a client the server also for the others, whose messages it relays.
bool multi_SpeaksFor(int slot, int sender);
// On a client, the client's spewer for each server spewer number (0xFFFF empty).
constexpr int MAX_SPEWER_TRANSLATIONS = 50;
extern uint16_t SpewerTranslation[MAX_SPEWER_TRANSLATIONS];
void multi_ClearSpewerTranslation();

// The object definition whose match id this is; -1 none (0 is never an id).
int multi_FindGenericById(int id);
