// The world-state bundle: what changed in the server's world since the level started (rooms, faces,
// portals, doors, weather, lights, spewers, attachments, goals, guide-bots), as entries of a kind byte
// and its fields, ended by the end kind.
#pragma once

#include <cstdint>

#include "h3net.h"

enum : uint8_t {
    WS_ROOM_WIND = 0,
    WS_ROOM_FOG = 1,
    WS_ROOM_SETTINGS = 2,
    WS_FACE_TEXTURE = 3,
    WS_PORTAL_FLAGS = 4,
    WS_WEATHER = 5,
    WS_DEFAULT_PLACEMENT = 6,
    WS_DOOR = 7,
    WS_LIGHT_DISTANCE = 8,
    WS_SPEWER = 9,
    WS_TYPING = 10,
    WS_ROOM_DAMAGE = 11,
    WS_ROOM_REFUEL = 12,
    WS_LIGHT_COLOR = 13,
    WS_BREAK_GLASS = 14,
    WS_GUIDEBOT_ITEM = 15,
    WS_GUIDEBOT = 16,
    WS_PORTAL_FLAGS_ALT = 17,
    WS_GOAL = 18,
    WS_ROOM_FLAGS = 19,
    WS_ATTACHMENTS = 20,
    WS_NOT_DRAWN = 21,
    WS_PHYSICS_FLAGS = 22,
    WS_MOTD = 23,
    WS_END = 100,
};
// Room flags a kind-19 entry replaces; the others it can only set.
constexpr uint32_t WS_ROOM_FLAGS_KEPT = 0xFFFF0267u;
// The longest MOTD text: its length byte counts the terminator.
constexpr int WS_MOTD_LENGTH = 254;
// A WorldState message is closed and sent before it would pass this many bytes.
constexpr int WS_MESSAGE_LIMIT = 504;

// A WorldState message being filled for one slot: entries go in until the next would pass the limit,
// then the message is closed with the end kind, sent and begun again.
struct WorldStateMessage {
    int slot;
    uint8_t buffer[512];
    int count;
    int lengthAt;
    int entries;
};
void multi_BeginWorldState(WorldStateMessage *m, int slot);
// Appends one entry (its kind byte first); an entry longer than a message can hold is dropped.
void multi_AppendWorldState(WorldStateMessage *m, const uint8_t *entry, int entryLength);
// Closes and sends what is in the message (nothing when it holds no entry, unless always).
void multi_FlushWorldState(WorldStateMessage *m, bool always = false);

// One entry of each kind into out (at least 300 bytes); its length, 0 when there is nothing to write.
// Object indices are this machine's.
int multi_WorldStateRoom(uint8_t kind, int room, uint8_t *out);
int multi_WorldStateFace(int room, int face, uint8_t *out);
int multi_WorldStatePortal(uint8_t kind, int room, int portal, uint8_t *out);
int multi_WorldStateWeather(uint8_t *out);
int multi_WorldStatePlacement(uint8_t *out);
int multi_WorldStateTyping(uint8_t *out);
int multi_WorldStateGlass(int room, int face, uint8_t *out);
int multi_WorldStateDoor(int object, uint8_t *out);
int multi_WorldStateObject(uint8_t kind, int object, uint8_t *out);
int multi_WorldStateAttachments(int object, uint8_t *out);
int multi_WorldStateSpewer(int spewer, uint8_t *out);
int multi_WorldStateGuideBot(uint8_t kind, int slot, int object, uint8_t *out);
int multi_WorldStateGoal(int goal, uint8_t *out);
int multi_WorldStateMotd(const char *text, uint8_t *out);

// The server's whole bundle for a joining client, in messages that each end with the end kind.
void multi_SendWorldStates(int slot);
// The client applies a WorldState message's entries in order.
void multi_DoWorldState(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoWorldStateBody(const uint8_t *body, int length);
// The server gives the slot's player a new guide-bot and tells every client.
void multi_RecreateGuideBot(int slot);
