/*
 * Carries blocks of bytes and game events between the game-type modules of the server and the
 * clients. The send functions check which side is calling, let BuildModuleData wrap the block into
 * one message and send it reliably. On arrival a MultiReader takes the message apart, the shared
 * GameModuleEventData record is filled, and gamedll_CallEvent passes it to the local module. A
 * relayed event names objects by server index, which TwinHandle turns into this machine's handles.
 */
#include "net/moduledata.h"

#include <cstring>

#include "net/gamedll.h"
#include "net/gamerelay.h"
#include "net/multi.h"
#include "net/networking/reliable.h"
#include "objects/object.h"
#include "objects/player.h"

namespace {

constexpr uint8_t MP_MODULE_DATA = 34, MP_GAME_EVENT = 35;
// A 4-byte length and at most 501 bytes of data leave 3 bytes for the message header.
constexpr int MODULE_BUFFER = 508;
constexpr int EVENT_MODULE_DATA = 1552;

// Where a received block stays for the module to read until the next one.
uint8_t ReceivedData[MODULE_BUFFER];

int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

// The stretches of one event must not add up to more values than this, the size of the array
// multi_DoGameEvent reads them into.
constexpr int MAX_VALUES = 10;

// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0f.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The event record's field at an offset of the module's record.
void StoreAt(GameModuleEvent &e, int offset, uint32_t bits) {
    // The fields lie four bytes apart, so a stretch of three values from offset 32 fills hit_point
    // x, y and z at 32, 36 and 40. An offset not listed is ignored.
    switch (offset) {
    case 24:
        e.amount = AsFloat(bits);
        break;
    case 28:
        e.weapon = static_cast<int32_t>(bits);
        break;
    case 32:
        e.hit_point.x = AsFloat(bits);
        break;
    case 36:
        e.hit_point.y = AsFloat(bits);
        break;
    case 40:
        e.hit_point.z = AsFloat(bits);
        break;
    case 44:
        e.hit_normal.x = AsFloat(bits);
        break;
    case 48:
        e.hit_normal.y = AsFloat(bits);
        break;
    case 52:
        e.hit_normal.z = AsFloat(bits);
        break;
    case 56:
        e.hit_speed = AsFloat(bits);
        break;
    case 60:
        e.hit_cosine = AsFloat(bits);
        break;
    case 64:
        e.hit_place = static_cast<int32_t>(bits);
        break;
    case 68:
        e.hit_face = static_cast<int32_t>(bits);
        break;
    case 72:
        e.old_room = static_cast<int32_t>(bits);
        break;
    case 76:
        e.new_room = static_cast<int32_t>(bits);
        break;
    default:
        break;
    }
}

// The handle of this machine's twin of a server object index; -1 for none.
int TwinHandle(int16_t index) {
    if (index < 0 || index >= MULTI_OBJECT_MAP) return OBJECT_HANDLE_NONE;
    // The server's index is already its own. A client looks it up in ServerObjectMap, where 0xFFFF
    // means no twin.
    int local = NetIsClient ? ServerObjectMap[index] : index;
    if (local == 0xFFFF || local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return OBJECT_HANDLE_NONE;
    return static_cast<int>(Objects[local].handle);
}

int BuildModuleData(uint8_t (&buffer)[MODULE_BUFFER], const void *data, int length) {
    // A result of 0 means the block was refused. A null pointer is accepted for an empty block.
    if (length < 0 || length > MULTI_MODULE_DATA_MAX || (!data && length > 0)) return 0;
    int count = 0;
    int at = multi_StartMessage(MP_MODULE_DATA, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Int(static_cast<uint32_t>(length));
    w.Bytes(data, length);
    if (w.failed) return 0;
    // The full count is known only now, so the message is closed here, using the position
    // multi_StartMessage returned.
    multi_EndMessage(w.count, buffer, at);
    return w.count;
}

} // namespace

bool multi_SendModuleDataToClient(int slot, const void *data, int length) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return false;
    }
    if (slot < 0 || slot >= MAX_NET_PLAYERS || slot == Local() || !(NetPlayers[slot].flags & NPF_CONNECTED))
        return false;
    uint8_t buffer[MODULE_BUFFER];
    int n = BuildModuleData(buffer, data, length);
    if (n == 0) return false;
    // With a sink set, the block goes through multi_SendReliableToPlayer; otherwise it goes
    // straight to the slot's connection if it has one.
    if (MultiReliableSink)
        multi_SendReliableToPlayer(slot, buffer, n);
    else if (NetPlayers[slot].connection > 0)
        nw_SendReliable(NetPlayers[slot].connection, buffer, n, true);
    return true;
}

bool multi_SendModuleDataToServer(const void *data, int length) {
    if (!NetIsClient) {
        multi_ErrorAndLeave();
        return false;
    }
    uint8_t buffer[MODULE_BUFFER];
    int n = BuildModuleData(buffer, data, length);
    if (n == 0) return false;
    multi_SendReliableToServer(buffer, n);
    return true;
}

// A length the buffer cannot hold, or bytes the message does not have, drop the message: one message from
// a client must not end the server's game.
void multi_DoModuleData(const uint8_t *message, int length, int, const NetworkAddress *) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int32_t n = static_cast<int32_t>(r.Int());
    // The length is tested before the copy, so a negative or oversized one never reaches
    // ReceivedData.
    if (r.failed || n < 0 || n >= MODULE_BUFFER || !r.Bytes(ReceivedData, n)) return;
    GameModuleEventData.text = reinterpret_cast<char *>(ReceivedData);
    gamedll_CallEvent(EVENT_MODULE_DATA, &GameModuleEventData);
}

void multi_DoGameEvent(const uint8_t *message, int length, int, const NetworkAddress *) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int event = r.Short();
    // The cast makes 0xFFFF into -1, which TwinHandle answers with no handle.
    int16_t subject = static_cast<int16_t>(r.Short());
    int16_t actor = static_cast<int16_t>(r.Short());
    bool withData = r.Byte() != 0;
    uint32_t first = 0, second = 0;
    MultiEventStretch runs[2];
    int runCount = 0;
    uint32_t values[MAX_VALUES];
    int valueCount = 0;
    if (withData) {
        first = r.Int();
        second = r.Int();
        runCount = multi_EventValueStretches(event, runs);
        for (int k = 0; k < runCount; k++)
            for (int i = 0; i < runs[k].count; i++)
                values[valueCount++] = r.Int();
    }
    // Read whole before anything is stored: a cut message leaves the record as it was.
    if (r.failed) return;
    GameModuleEvent &e = GameModuleEventData;
    for (int k = 0, v = 0; k < runCount; k++)
        for (int i = 0; i < runs[k].count; i++)
            StoreAt(e, runs[k].offset + 4 * i, values[v++]);
    e.me_handle = TwinHandle(subject);
    e.it_handle = TwinHandle(actor);
    // Stored after the stretches, these two win if a stretch also covers 24 or 28. An event
    // without data sets amount and weapon to 0, while the stretch fields keep their earlier
    // values.
    StoreAt(e, 24, first);
    StoreAt(e, 28, second);
    gamedll_CallEvent(event, &e);
}
