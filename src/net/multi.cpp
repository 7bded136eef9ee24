#include "net/multi.h"

#include <cstring>
#include <cctype>

#include "mission/scriptsafe.h"
#include "objects/objinfo.h"
#include "robots/weapon.h"

#include "objects/object.h"
#include "objects/player.h"

#include "game/appstart.h"
#include "game/gameshell.h"
#include "core/trace.h"
#include "net/dedicated.h"
#include "robots/weapon.h"

#include <cctype>
#include "objects/object.h"

// TODO: the message protocol comes with multiplayer and networking.
uint32_t NetGameFlags = 0;
int NetTeamCount = 1;
bool NetIsClient = false;
float NetLocalLatency = 0;
int NetUpdateRate = 10;
void multi_SendObjectDormant(Object *) {
    trace_Record("multi_SendObjectDormant");
}
void multi_SendRemoveObject(Object *, int) {
    trace_Record("multi_SendRemoveObject");
}
int LocalJoinState = JOIN_STATE_PLAYING;

void multi_DoFrame() {
    trace_Record("multi_DoFrame");
    // TODO: the exchange with the other players comes with multiplayer.
    if (DedicatedServer) dedicated_DoFrame();
}
// TODO: the multiplayer powerup list and its respawn queue come with multiplayer.
void multi_RequestPowerupRespawn(int, int, float) {
    trace_Record("multi_RequestPowerupRespawn");
}
void multi_SendEndPlayerDeath() {
    trace_Record("multi_SendEndPlayerDeath");
}

NetPlayer NetPlayers[MAX_NET_PLAYERS];
int MultiNextLevel = -1;
bool MultiMenuReturnRequest = false;

void multi_StartLevel(int) {
    trace_Record("multi_StartLevel");
}
bool multi_ConnectToServer() {
    trace_Record("multi_ConnectToServer");
    return true;
}
void multi_SendEndLevel(int, int) {
    trace_Record("multi_SendEndLevel");
}
void multi_LeaveGame() {
    trace_Record("multi_LeaveGame");
}
void multi_DrainPackets() {
    trace_Record("multi_DrainPackets");
}

void multi_SendAudioTaunt(int taunt) {
    static const char *const names[4] = {"multi_SendAudioTaunt(0)", "multi_SendAudioTaunt(1)",
                                         "multi_SendAudioTaunt(2)", "multi_SendAudioTaunt(3)"};
    if (taunt >= 0 && taunt < 4) trace_Record(names[taunt]);
}

void multi_SendDropMarker(const char *) {
    trace_Record("multi_SendDropMarker");
}

namespace {
int ModuleFlags = MODULE_FLAG_PLAYER_TEXTURES;
}
bool MultiBrightPlayers = false;
float MultiNameCone = -1;
void multi_SetModuleFlag(int flag, bool on) {
    ModuleFlags = on ? ModuleFlags | flag : ModuleFlags & ~flag;
}
bool multi_ModuleFlag(int flag) {
    return (ModuleFlags & flag) != 0;
}

bool multi_InGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool multi_IsServer() {
    return multi_InGame() && !NetIsClient;
}

MultiSendRecord MultiSendLog[MULTI_SEND_LOG];
int MultiSendCount = 0;
namespace {
void LogSend(const char *what, int a, int b, int c, int d, float scale) {
    MultiSendLog[MultiSendCount % MULTI_SEND_LOG] = {what, {a, b, c, d}, scale};
    MultiSendCount++;
}
} // namespace
void multi_ClearSendLog() {
    MultiSendCount = 0;
    MultiReliableCount = 0;
}
// TODO: the fire record and the battery fire message come with multiplayer.
void multi_StoreFireRecord(int player, int battery, int step, bool flag, float damageScale) {
    LogSend("StoreFireRecord", player, battery, step, flag, damageScale);
}
void multi_SendBatteryFire(int sound, int objectNumber) {
    LogSend("BatteryFire", sound, objectNumber, 0, 0, 0);
}
void multi_SendObjectFire(int objectNumber, int weapon) {
    LogSend("ObjectFire", objectNumber, weapon, 0, 0, 0);
}
void multi_SendObjectSound(int sound, int objectNumber, int flag) {
    LogSend("ObjectSound", sound, objectNumber, flag, 0, 0);
}
void multi_SendWeaponsReset(int player) {
    LogSend("WeaponsReset", player, 0, 0, 0, 0);
}
void multi_QueueObjectAnimUpdate(int objectNumber) {
    LogSend("ObjectAnimUpdate", objectNumber, 0, 0, 0, 0);
}
void multi_QueueObjectModelUpdate(int objectNumber) {
    LogSend("ObjectModelUpdate", objectNumber, 0, 0, 0, 0);
}
void multi_SendObjectFireFlags(Object *obj, int flags, int battery) {
    LogSend("ObjectFireFlags", obj ? object_Slot(obj) : -1, flags, battery, 0, 0);
}
void multi_SendItemFire(int objectNumber, int weapon) {
    LogSend("ItemFire", objectNumber, weapon, 0, 0, 0);
}
void multi_SendReleaseControlledWeapon(int player, int kind) {
    LogSend("ReleaseControlledWeapon", player, kind, 0, 0, 0);
}
int IsTeamGame = 0;
void multi_SendChatToServer(int kind, const char *, int target) {
    LogSend("ChatToServer", kind, target, 0, 0, 0);
}
void multi_SendHudMessage(uint32_t color, const char *, int target) {
    LogSend("HudMessage", static_cast<int>(color), target, 0, 0, 0);
}
void multi_SendTypingState(bool on) {
    LogSend("TypingState", on, 0, 0, 0, 0);
}
void multi_SendDetonateRemote() {
    LogSend("DetonateRemote", 0, 0, 0, 0, 0);
}
void multi_SendFireState(int slot, int step, uint8_t damageScale) {
    LogSend("FireState", slot, step, damageScale, 0, 0);
}
void multi_CallGameEvent(int event, int a, int b) {
    LogSend("GameEvent", event, a, b, 0, 0);
}
uint16_t ServerObjectMap[1500];
float ClientConverterTime = 0;
float ClientSelfDamage = 0;
int ClientSelfDamageType = 0;

void multi_SendRemoveSpecial(int, int) {
    trace_Record("multi_SendRemoveSpecial");
}
void multi_SendPlayerDamageReport(int, int, int, float) {
    trace_Record("multi_SendPlayerDamageReport");
}
void multi_SendPlayerDamage(int, int, int, float) {
    trace_Record("multi_SendPlayerDamage");
}
void multi_SendObjectDamage(Object *, int, float, int) {
    trace_Record("multi_SendObjectDamage");
}
void multi_SendObjectDeath(Object *, int, float, uint32_t, float, int) {
    trace_Record("multi_SendObjectDeath");
}
void SendPlayerDead(int, int) {
    trace_Record("SendPlayerDead");
}
void multi_UpdateRanking(Object *, Object *) {
    trace_Record("multi_UpdateRanking");
}
void multi_SendBreakGlass(int, int) {
    trace_Record("multi_SendBreakGlass");
}
void multi_SendAttach(int, int, int, int, bool, float) {
    trace_Record("multi_SendAttach");
}
void multi_GhostPlayerObject(Object *ship) {
    if (!ship) return;
    LogSend("GhostPlayer", ship->id, 0, 0, 0, 0);
    ship->type = OBJ_GHOST;
}
void multi_UnghostPlayerObject(int player) {
    LogSend("UnghostPlayer", player, 0, 0, 0, 0);
    if (player < 0 || player >= MAX_NET_PLAYERS) return;
    int slot = Players[player].object_index;
    if (slot >= 0 && slot < MAX_OBJECTS && Objects[slot].type == OBJ_GHOST) Objects[slot].type = OBJ_PLAYER;
}
void multi_SendObject(Object *obj) {
    LogSend("Object", obj ? object_Slot(obj) : -1, 0, 0, 0, 0);
}
void multi_SendInventoryUseRequest(int keyType, int keyId) {
    LogSend("InventoryUseRequest", keyType, keyId, 0, 0, 0);
}
void multi_SendInventoryUsed(int player, int keyType, int keyId) {
    LogSend("InventoryUsed", player, keyType, keyId, 0, 0);
}
MultiReliableMessage MultiReliableLog[MULTI_RELIABLE_LOG];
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
} // namespace
void multi_SendReliableToServer(const uint8_t *data, int length) {
    KeepReliable(-1, data, length);
}
void (*MultiReliableSink)(int slot, const uint8_t *buffer, int length) = nullptr;
void multi_SendReliableToPlayer(int slot, const uint8_t *data, int length) {
    if (slot >= 0 && slot < MAX_NET_PLAYERS) KeepReliable(slot, data, length);
    if (MultiReliableSink) MultiReliableSink(slot, data, length);
}
void multi_SendDetach(int) {
    trace_Record("multi_SendDetach");
}

namespace {
int32_t NameId(int kind, const char *name, size_t size) {
    // FNV-1a over the kind and the name, without regard to case.
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(kind);
    h *= 16777619u;
    for (size_t i = 0; i < size && name[i]; i++) {
        h ^= static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(name[i])));
        h *= 16777619u;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFF);
}
} // namespace

int MultiGetMatchChecksum(int kind, int index) {
    if (kind != 5) {
        if (index < 0 || index >= MAX_OBJECT_IDS || Object_info[index].type == OBJ_TYPE_FREE) return -1;
        return NameId(0, Object_info[index].name, sizeof Object_info[index].name);
    }
    if (index < 0 || index >= MAX_WEAPONS || !Weapons[index].used) return -1;
    return NameId(kind, Weapons[index].name, sizeof Weapons[index].name);
}

void multi_BuildMatchIds() {
    // Ids follow from the names, so there is nothing to build yet.
    trace_Record("multi_BuildMatchIds");
}

int multi_FindWeaponById(int id) {
    if (id < 0) return -1;
    for (int i = 0; i < MAX_WEAPONS; i++)
        if (MultiGetMatchChecksum(5, i) == id) return i;
    return -1;
}

void multi_EndLevel() {
    trace_Record("multi_EndLevel");
}
int multi_StartMessage(uint8_t type, uint8_t *buffer, int &count) {
    buffer[count] = type;
    int lengthOffset = count + 1;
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

void multi_SendReliableToOthers(int excluded, const uint8_t *buffer, int length, int minJoin) {
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (i == excluded || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
        if (NetPlayers[i].sequence < minJoin) continue;
        multi_SendReliableToPlayer(i, buffer, length);
    }
}

void multi_ProcessMessage(const uint8_t *buffer, int length, int sender) {
    if (!buffer || length < MULTI_HEADER_SIZE) return;
    switch (buffer[0]) {
    case MP_SCRIPT_STATE_CHANGE:
        scriptsafe_ReceivePerform(buffer, length, sender);
        break;
    case MP_ITEM_PICKUP:
        scriptsafe_ReceivePowerup(buffer, length, sender);
        break;
    default:
        break;
    }
}

uint16_t SpewerTranslation[MAX_SPEWER_TRANSLATIONS];
void multi_ClearSpewerTranslation() {
    for (uint16_t &entry : SpewerTranslation)
        entry = 0xFFFF;
}

int multi_FindGenericById(int id) {
    if (id < 0) return -1;
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        if (MultiGetMatchChecksum(0, i) == id) return i;
    return -1;
}
