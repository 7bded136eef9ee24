/*
 * Readies this machine for a network level: it thins out the level's objects, gives object types
 * and weapons ids computed from their names, and resets the multiplayer state kept per level.
 * multi_StartLevel leads the way: it checks that a client has the server's level, clears the
 * object maps, calls multi_PrepareLevelObjects and multi_BuildMatchIds, and calls the game module
 * last. MultiGetMatchChecksum turns a table index into an id and the two find functions turn an id
 * back, so peers can name a definition without agreeing on its index. multi_FindTeamBases works
 * apart from this and repaints the team base rooms.
 */
#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/trace.h"
#include "core/localization.h"
#include "core/ddio/timer.h"
#include "gamedata/gametexture.h"
#include "mission/mission.h"
#include "net/clientupdates.h"
#include "net/gamedll.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/inventory.h"
#include "robots/weapon.h"
#include "world/loadlevel.h"
#include "world/room.h"

namespace {

// Both tables run parallel to Object_info and Weapons. An entry of 0 means no id was given.
uint32_t GenericIds[MULTI_GENERIC_IDS];
uint32_t WeaponIds[MULTI_WEAPON_IDS];

// The first slot holding the id, the slots not yet given an id (0) included.
int FirstHolding(const uint32_t *table, int size, uint32_t id) {
    for (int i = 0; i < size; i++)
        if (table[i] == id) return i;
    return -1;
}

// The zero-filled copy ends the name even when it fills its field to the last byte. A field of 64
// bytes or more is cut at 63 characters, so names alike that far hash alike.
uint32_t HashField(const char *name, size_t size) {
    char copy[64] = {};
    size_t n = strnlen(name, size < sizeof copy ? size : sizeof copy - 1);
    std::memcpy(copy, name, n);
    return multi_HashName(copy);
}

} // namespace

// ServerObjectMap leads from a server object index to this machine's index; 0xFFFF in either map
// means no partner.
uint16_t ServerObjectMap[MULTI_OBJECT_MAP];
uint16_t LocalObjectMap[MULTI_OBJECT_MAP];
uint8_t MultiDestroyedBuildings[MULTI_OBJECT_MAP];
int MultiDestroyedBuildingCount = 0;
float MultiPendingShieldGain[MAX_NET_PLAYERS];
uint16_t MultiKeptObjects[MULTI_KEPT_OBJECTS];
int MultiKeptObjectCount = 0;
MultiPowerupPlacement MultiPowerupPlacements[MULTI_POWERUP_PLACEMENTS];
int MultiPowerupPlacementCount = 0;
int MultiBrokenGlassCount = 0;
const void *MultiDirectPlaySession = nullptr;

uint32_t multi_HashName(const char *name) {
    // The arithmetic is on bytes, as every peer computes it.
    uint8_t bytes[256] = {};
    size_t n = name ? strnlen(name, sizeof bytes - 4) : 0;
    if (n) std::memcpy(bytes, name, n);
    // Short names are padded by position, since the rounds below read bytes 0 to 3. A null or
    // empty name becomes 103, 104, 105, 106; a one-letter name keeps its letter and is followed by
    // 104, 105, 106.
    if (n < 4) {
        for (size_t position = n; position < 4; position++)
            bytes[position] = static_cast<uint8_t>(103 + position);
        n = 4;
    }
    uint32_t hash = 0;
    // Each round walks the whole name and yields one byte, the first ending up highest. Sums and
    // products are cut to 8 bits, and a wider type here would give ids the peers do not have.
    for (size_t i = 0; i < 4; i++) {
        uint8_t a = 0;
        uint8_t b = i == 0 ? 154 : bytes[i - 1];
        for (size_t j = 0; j < n; j++) {
            uint8_t c = bytes[j];
            // The index settles on i once j reaches it: for i = 2 it runs 0, 0, 2, 2 and stays
            // there.
            uint8_t d = bytes[i % (j + 1)];
            a = static_cast<uint8_t>(a + (static_cast<uint8_t>(d * d * d) ^ static_cast<uint8_t>(b + j) ^
                                          static_cast<uint8_t>(c * c)));
        }
        hash = (hash << 8) | a;
    }
    return hash;
}

void multi_BuildMatchIds() {
    std::memset(GenericIds, 0, sizeof GenericIds);
    std::memset(WeaponIds, 0, sizeof WeaponIds);
    for (int i = 0; i < MULTI_GENERIC_IDS && i < MAX_OBJECT_IDS; i++) {
        const ObjectTypeInfo &info = Object_info[i];
        if (info.type == OBJ_TYPE_FREE) continue;
        // Adding the type gives entries that share a name but not a type different starting ids.
        uint32_t id = HashField(info.name, sizeof info.name) + static_cast<uint32_t>(info.type);
        // Slot i still holds 0 here, so an id of 0 counts as taken and moves on to 1. Two entries
        // that both start at 500 get 500 and 501 in index order, so peers agree on them only if
        // their tables list the two in the same order.
        while (FirstHolding(GenericIds, MULTI_GENERIC_IDS, id) >= 0)
            id++;
        GenericIds[i] = id;
    }
    for (int i = 0; i < MULTI_WEAPON_IDS && i < MAX_WEAPONS; i++) {
        const WeaponDef &weapon = Weapons[i];
        if (!weapon.used) continue;
        uint32_t id = HashField(weapon.name, sizeof weapon.name);
        while (FirstHolding(WeaponIds, MULTI_WEAPON_IDS, id) >= 0)
            id++;
        WeaponIds[i] = id;
    }
}

// An index out of range gives 0, like one without an id. Ids above 0x7FFFFFFF come out negative,
// and the find functions cast them back to the same bits.
int MultiGetMatchChecksum(int kind, int index) {
    switch (kind) {
    case 2:
    case 7:
    case 11:
    case 16:
        return index >= 0 && index < MULTI_GENERIC_IDS ? static_cast<int>(GenericIds[index]) : 0;
    case 5:
        return index >= 0 && index < MULTI_WEAPON_IDS ? static_cast<int>(WeaponIds[index]) : 0;
    case 15:
        return index;
    default:
        err_Fatal("Invalid type/id combo in MultiGetMatchChecksum");
    }
}

int multi_FindGenericById(int id) {
    // FirstHolding would match 0 with the first index that has no id, so it is turned away
    // beforehand.
    if (id == 0) return -1;
    return FirstHolding(GenericIds, MULTI_GENERIC_IDS, static_cast<uint32_t>(id));
}

int multi_FindWeaponById(int id) {
    if (id == 0) return -1;
    return FirstHolding(WeaponIds, MULTI_WEAPON_IDS, static_cast<uint32_t>(id));
}

namespace {

// Object flags the level start gives: known to the clients, and made by the server.
constexpr uint32_t KNOWN_TO_CLIENTS = OF_DIE_WITH_NOTICE;
// A texture drawn see-through is never a base's paint.
constexpr uint32_t TEXTURE_TRANSLUCENT = 0x400000;

bool SentByServer(int type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

// Falls back to slot 0, so the result can index the per-player arrays.
int LocalSlot() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

const ObjectTypeInfo *DefinitionOf(const Object &obj) {
    return obj.id < MAX_OBJECT_IDS ? &Object_info[obj.id] : nullptr;
}

} // namespace

// The client drops what the server will send it; the server drops what the game's settings forbid
// and notes where the remaining powerups lie. Runs once per level, before play, since it restarts
// the kept, confirmed, placement and respawn lists.
void multi_PrepareLevelObjects(bool removeAllPowerups, bool removeRobots) {
    MultiKeptObjectCount = 0;
    MultiConfirmedCount = 0;
    MultiCreateCarriesFlags = false;
    MultiPowerupPlacementCount = 0;
    MultiPendingRespawnCount = 0;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &obj = Objects[i];
        if (obj.type == OBJ_NONE) continue;
        if (NetIsClient) {
            if (SentByServer(obj.type) || obj.type == OBJ_DOOR) {
                const ObjectTypeInfo *info = DefinitionOf(obj);
                // Doors stay, and so do objects whose definition has net_handling 2. With a full
                // list the object still stays but is not noted.
                bool kept = obj.type == OBJ_DOOR || (info && info->net_handling == 2);
                if (kept) {
                    if (MultiKeptObjectCount < MULTI_KEPT_OBJECTS)
                        MultiKeptObjects[MultiKeptObjectCount++] = static_cast<uint16_t>(i);
                } else {
                    // The flag has to go on while the object still exists, ahead of the removal.
                    obj.flags |= OF_CLIENT_MAY_REMOVE;
                    object_Remove(i);
                    continue;
                }
            }
        } else {
            // A building counts as a robot here when it has an AI.
            bool thinks = obj.type == OBJ_ROBOT || (obj.type == OBJ_BUILDING && obj.ai);
            if (thinks && removeRobots) {
                object_Remove(i);
                continue;
            }
            if (obj.type == OBJ_POWERUP) {
                const ObjectTypeInfo *info = DefinitionOf(obj);
                // A powerup without a definition is treated like one not allowed in multiplayer.
                if (removeAllPowerups || !info || info->multi_allowed == 0) {
                    object_Remove(i);
                    continue;
                }
                if (MultiPowerupPlacementCount < MULTI_POWERUP_PLACEMENTS)
                    MultiPowerupPlacements[MultiPowerupPlacementCount++] = {obj.pos, obj.room, i, 1,
                                                                            static_cast<int16_t>(obj.id)};
            }
            obj.flags |= KNOWN_TO_CLIENTS;
        }
        // For a player object the id is its slot. A client ghosts every ship, its own included;
        // the server spares its own.
        if (obj.type == OBJ_PLAYER && (NetIsClient || obj.id != LocalSlot())) multi_GhostPlayerObject(&obj);
    }
}

bool multi_StartLevel(int level) {
    trace_Record("multi_StartLevel");
    Multi->lastTauntTime = 0;
    // Checked before the level state is touched: a client with another level number or level file
    // shows a message, leaves the game and gets false.
    if (NetIsClient &&
        (level != Current_mission.cur_level || Netgame->levelChecksum != level_file_checksum)) {
        mission_InfoScreen(nullptr, loc_StringById(150), 1);
        multi_LeaveGame();
        timer_SleepMs(2000);
        return false;
    }
    std::memset(MultiDestroyedBuildings, 0, sizeof MultiDestroyedBuildings);
    MultiDestroyedBuildingCount = 0;
    for (float &gain : MultiPendingShieldGain)
        gain = 0;
    for (uint16_t &entry : ServerObjectMap)
        entry = 0xFFFF;
    for (uint16_t &entry : LocalObjectMap)
        entry = 0xFFFF;
    MultiNextLevel = -1;
    // What the client still owed the server of the last level (converter time, self-inflicted damage) is
    // not sent into this one.
    ClientConverterTime = 0;
    ClientSelfDamage = 0;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        Objects[i].net_masks[0] = 0;
    multi_ClearSpewerTranslation();

    // Robots are removed unless the game has NF_ROBOTS set.
    multi_PrepareLevelObjects(false, !(Netgame->flags & NF_ROBOTS));
    multi_BuildMatchIds();
    MultiBrokenGlassCount = 0;

    int local = LocalSlot();
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        PlayerRecord &player = Players[slot];
        if (player.start_index != -1) {
            int ship = player.object_index;
            if (ship >= 0 && ship < MULTI_OBJECT_MAP && ship < MAX_OBJECTS) {
                // Ships have the same index on every machine, so they map to themselves. This must
                // follow the 0xFFFF fill above, which would wipe it.
                ServerObjectMap[ship] = LocalObjectMap[ship] = static_cast<uint16_t>(ship);
                Objects[ship].flags |= KNOWN_TO_CLIENTS | OF_SERVER_OBJECT;
            }
        }
        player_ResetWeapons(slot);
        // A client starts out seeing just itself and the server as connected.
        if (NetIsClient && slot != local && !(NetPlayers[slot].flags & NPF_SERVER))
            NetPlayers[slot].flags &= ~NPF_CONNECTED;
    }
    LocalJoinState = NetIsClient ? JOIN_STATE_SHIP_ACCEPTED : JOIN_STATE_NONE;
    NetPlayers[local].joinState = static_cast<uint8_t>(LocalJoinState);

    player_ClearTeamScores();
    player_ResetState(local);
    if (!NetIsClient && (Netgame->flags & NF_ALLOW_GUIDEBOT)) {
        Inventory *inventory = Players[local].inventory;
        Object *bot = object_FromHandle(GuideBotHandles[local]);
        if (inventory && !inventory->HasEntry(OBJ_ROBOT, 0) && bot && bot->type != OBJ_ROBOT)
            inventory->AddEntry(OBJ_ROBOT, 0);
    }
    // The module is called last, when the maps, ids and player state are in place.
    gamedll_CallEvent(1288, &GameModuleEventData);
    return true;
}

// With no list given, textures are looked up by name, and a failed lookup falls back to texture 0.
// In a given list, -1 leaves that team's faces unpainted.
void multi_FindTeamBases(const int *textures) {
    static const char *const names[4] = {"RedBase", "BlueBase", "GreenBase", "YellowBase"};
    for (int team = 0; team < 4; team++) {
        int r = player_FindTeamBaseRoom(team);
        if (r < 0 || r >= MAX_ROOMS) continue;
        Room &room = Rooms[r];
        room.change_flags |= ROOMCHG_TEXTURE;
        int texture;
        if (textures) {
            texture = textures[team];
            if (texture == -1) continue;
        } else {
            texture = gametexture_LookupByName(names[team]);
            if (texture < 0) texture = 0;
        }
        if (texture < 0 || texture >= MAX_TEXTURES || !room.faces) continue;
        // If at least one face is marked as team base, only marked faces are painted; in a room
        // without marks every face is a candidate.
        bool marked = false;
        for (int f = 0; f < room.face_count; f++)
            marked |= (room.faces[f].flags & FACEF_TEAM_BASE) != 0;
        for (int f = 0; f < room.face_count; f++) {
            RoomFace &face = room.faces[f];
            if (marked && !(face.flags & FACEF_TEAM_BASE)) continue;
            if (face.texture < 0 || face.texture >= MAX_TEXTURES) continue;
            const TextureInfo &current = GameTextures[face.texture];
            // A sliding or see-through surface keeps its own look.
            if ((current.flags & TEXTURE_TRANSLUCENT) || std::fabs(current.slide_u) >= 0.01f ||
                std::fabs(current.slide_v) >= 0.01f)
                continue;
            face.texture = static_cast<int16_t>(texture);
            face.flags |= FACEF_TEXTURE_CHANGED;
        }
    }
}
