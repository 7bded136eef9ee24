// The server's per-client updates on the weapon world's four box rooms, with the level's stored
// visibility set by hand: which players' positions a client is sent, the object update lists with their
// hiding and revealing, the resting powerups and the powerups that come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/errors/error.h"
#include "net/clientupdates.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "net/positions.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/weaponworld.h"
#include "world/boa.h"

namespace {

int ShortAt(const uint8_t *p) {
    return p[0] | (p[1] << 8);
}

class ClientUpdates : public WeaponWorld {
  protected:
    MultiRecorder recorder;
    bool savedVisValid = false;
    RouteEntry savedRoutes[ROOM_COUNT][ROOM_COUNT];

    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        Multi->recorder = &recorder;
        NetIsClient = false;
        LocalPlayer = 0;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        savedVisValid = RouteTable.vis_valid;
        std::memcpy(savedRoutes, RouteTable.routes, sizeof savedRoutes);
        // Rooms 0 and 1 see each other; 2 and 3 see only themselves.
        RouteTable.vis_valid = true;
        for (int a = 0; a < ROOM_COUNT; a++)
            for (int b = 0; b < ROOM_COUNT; b++) {
                bool seen = a == b || (a < 2 && b < 2);
                RouteTable.routes[a][b] =
                    static_cast<RouteEntry>(seen ? RouteTable.routes[a][b] | ROUTE_VISIBLE
                                                 : RouteTable.routes[a][b] & ~ROUTE_VISIBLE);
            }
        MultiPendingRespawnCount = 0;
        MultiPowerupPlacementCount = 0;
        GameClock = 20.0f;
        FrameDuration = 1.0f / 60;
    }
    void TearDown() override {
        RouteTable.vis_valid = savedVisValid;
        std::memcpy(RouteTable.routes, savedRoutes, sizeof savedRoutes);
        MultiPendingRespawnCount = 0;
        MultiPowerupPlacementCount = 0;
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetIsClient = false;
        LocalPlayer = 0;
        WeaponWorld::TearDown();
    }
    // A playing client in slot s, its ship in the room.
    int Join(int s, int room, int pps = 20) {
        NetPlayers[s] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[s].packetsPerSecond = static_cast<uint8_t>(pps);
        Vector3 at = RoomCentre(room);
        at.y += 5.0f * s;
        int index = object_New(OBJ_PLAYER, s, room, &at, nullptr, OBJECT_HANDLE_NONE);
        Players[s].object_index = static_cast<int16_t>(index);
        return index;
    }
    // A server robot the clients know, moving this frame.
    int MovingRobot(int room) {
        int index = Place(OBJ_ROBOT, room, 2.0f);
        if (index < 0) return index;
        Objects[index].flags |= OF_DIE_WITH_NOTICE | OF_MOVED;
        Objects[index].movement_type = MT_PHYSICS;
        return index;
    }
    std::vector<int> PositionSlots(int client) {
        std::vector<int> slots;
        for (const auto &m : recorder.Messages(client, 5))
            slots.push_back(m[3]);
        return slots;
    }
    std::vector<int> HiddenCounts(int client) {
        std::vector<int> counts;
        for (const auto &m : recorder.Messages(client, 108))
            counts.push_back(ShortAt(m.data() + 3));
        return counts;
    }
};

TEST_F(ClientUpdates, PlayersAreSentToAClientThatSeesThemOrTheirShot) {
    Join(1, 0); // the client, in room 0
    struct Case {
        int slot, room;
        int fireKind, weapon;
        int fireRoom;
        bool playing;
        bool sent;
    } cases[] = {
        {2, 1, 0, 0, 0, true, true},        // in a room the client sees
        {3, 3, 0, 0, 0, true, false},       // out of sight
        {4, 3, 1, 10, 3, true, true},       // a secondary weapon is heard everywhere
        {5, 3, 1, 0x80 | 2, 0, true, true}, // a primary shot that lands in sight
        {6, 2, 1, 2, 3, true, false},       // a primary shot out of sight
        {7, 0, 0, 0, 0, false, false},      // in sight, but not playing
    };
    for (const Case &c : cases) {
        Join(c.slot, c.room);
        if (!c.playing) NetPlayers[c.slot].joinState = JOIN_STATE_WORLD;
        Multi->fire[c.slot].kind = static_cast<uint8_t>(c.fireKind);
        Multi->fire[c.slot].data[0] = static_cast<uint8_t>(c.weapon);
        Multi->fireRooms[c.slot] = c.fireRoom;
        Multi->visibleMask[c.slot] = 0xFFFFFFFFu;
    }
    Multi->visibleMask[1] = 0xFFFFFFFFu;
    // Not due yet: only a shot goes.
    multi_SendPlayerUpdates(1);
    EXPECT_EQ(PositionSlots(1), (std::vector<int>{4, 5}));
    EXPECT_EQ(recorder.Messages(1, 11).size(), 2u) << "the shots ride with the positions";
    recorder.Clear();
    for (int s = 0; s < MAX_NET_PLAYERS; s++)
        Multi->positionTimers[s][1] = 1.0f;
    multi_SendPlayerUpdates(1);
    std::vector<int> expected{0}; // the server's own ship, in room 1
    for (const Case &c : cases)
        if (c.sent) expected.push_back(c.slot);
    EXPECT_EQ(PositionSlots(1), expected);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ((Multi->visibleMask[1] >> c.slot) & 1, c.sent ? 1u : 0u);
        if (!c.playing) {
            EXPECT_EQ((Multi->visibleMask[c.slot] >> 1) & 1, 0u);
        }
    }
    EXPECT_FLOAT_EQ(Multi->positionTimers[2][1], 0.0f);
    EXPECT_GT(NetPlayers[1].positionBytesSent, 0);
}

TEST_F(ClientUpdates, ASmallViewLetsTheClientSeeFromAnotherRoom) {
    Join(1, 0);
    Join(3, 3);
    Multi->positionTimers[3][1] = 1.0f;
    multi_SendPlayerUpdates(1);
    EXPECT_TRUE(PositionSlots(1).empty());
    int camera = Place(OBJ_CAMERA, 3);
    Multi->viewObjects[1][0] = static_cast<int16_t>(camera);
    Multi->positionTimers[3][1] = 1.0f;
    multi_SendPlayerUpdates(1);
    EXPECT_EQ(PositionSlots(1), (std::vector<int>{3}));
    // A shot in the second or third view is not a viewpoint, and is forgotten.
    int shot = Place(OBJ_WEAPON, 3);
    Multi->viewObjects[1][0] = -1;
    Multi->viewObjects[1][2] = static_cast<int16_t>(shot);
    EXPECT_FALSE(multi_ObjectVisibleToClient(&Objects[Players[3].object_index], 1));
    EXPECT_EQ(Multi->viewObjects[1][2], -1);
}

TEST_F(ClientUpdates, ObjectsOutOfSightAreHiddenOnceAndRevealedWhenSeen) {
    Join(1, 0);
    std::vector<int> seen, unseen;
    for (int i = 0; i < 3; i++)
        seen.push_back(MovingRobot(1));
    for (int i = 0; i < 250; i++)
        unseen.push_back(MovingRobot(3));
    multi_CollectMovingObjects(1);
    EXPECT_EQ(Multi->updateCounts[1][NET_LIST_POSITION], 253);
    multi_CollectMovingObjects(1); // already listed
    EXPECT_EQ(Multi->updateCounts[1][NET_LIST_POSITION], 253);
    multi_SendObjectUpdates(1);
    std::sort(seen.begin(), seen.end());
    std::sort(unseen.begin(), unseen.end());
    std::vector<std::vector<uint8_t>> positions = recorder.Messages(1, 45);
    ASSERT_EQ(positions.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(ShortAt(positions[i].data() + 3), seen[i]);
    EXPECT_EQ(HiddenCounts(1), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(recorder.Packets(1, true), 3);
    EXPECT_EQ(ShortAt(recorder.Messages(1, 108)[0].data() + 5), unseen[0]);
    EXPECT_EQ(ShortAt(recorder.Messages(1, 108)[2].data() + 5 + 2 * 49), unseen[249]);
    for (int r : unseen)
        EXPECT_TRUE(Objects[r].net_masks[1] & 0x2);
    // Tried again at the next update, but not hidden again.
    for (int list = 0; list < NET_UPDATE_LISTS; list++)
        EXPECT_EQ(Multi->updateCounts[1][list], 250);
    recorder.Clear();
    multi_SendObjectUpdates(1);
    EXPECT_TRUE(recorder.Messages(1, 108).empty());
    EXPECT_TRUE(recorder.Messages(1, 45).empty());
    // Its room comes into sight: the next update reaches the client and the hidden bit goes.
    RouteTable.routes[0][3] |= ROUTE_VISIBLE;
    recorder.Clear();
    multi_SendObjectUpdates(1);
    EXPECT_EQ(recorder.Messages(1, 45).size(), 250u);
    for (int r : unseen)
        EXPECT_FALSE(Objects[r].net_masks[1] & 0x2);
    // Every datagram stays under 508 bytes and is filled until the next message would reach it.
    size_t bytes = 0, largest = 0;
    for (const auto &m : recorder.Messages(1))
        largest = std::max(largest, m.size());
    for (const MultiSentPacket &p : recorder.slots[1]) {
        EXPECT_LT(p.bytes.size(), 508u);
        bytes += p.bytes.size();
    }
    EXPECT_LE(static_cast<size_t>(recorder.Packets(1, false)), bytes / (508 - largest) + 1);
}

TEST_F(ClientUpdates, AListHoldsSevenHundredAndTheRestWait) {
    Join(1, 0);
    std::vector<int> robots;
    for (int i = 0; i < 701; i++)
        robots.push_back(MovingRobot(1));
    ASSERT_GE(robots.back(), 0);
    multi_CollectMovingObjects(1);
    EXPECT_EQ(Multi->updateCounts[1][NET_LIST_POSITION], 700);
    EXPECT_FALSE(multi_QueueUpdate(1, NET_LIST_POSITION, &Objects[robots.back()]));
    multi_SendObjectUpdates(1);
    EXPECT_EQ(recorder.Messages(1, 45).size(), 700u);
    EXPECT_EQ(Multi->updateCounts[1][NET_LIST_POSITION], 0);
    // A removed object's handle stays on the list but sends nothing.
    recorder.Clear();
    EXPECT_TRUE(multi_QueueUpdate(1, NET_LIST_POSITION, &Objects[robots[0]]));
    object_Remove(robots[0]);
    multi_SendObjectUpdates(1);
    EXPECT_TRUE(recorder.Messages(1, 45).empty());
}

TEST_F(ClientUpdates, PowerupsAtRestGoToClientsThatHaveTheirObjects) {
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_LEVEL_OBJECTS);
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_OBJECTS);
    int invisible = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    std::strcpy(Object_info[invisible].name, "InvisiblePowerup");
    int shield = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    std::strcpy(Object_info[shield].name, "Shield");
    int resting = Place(OBJ_POWERUP, 2, 1.0f, shield), moving = Place(OBJ_POWERUP, 2, 1.0f, shield),
        dead = Place(OBJ_POWERUP, 2, 1.0f, shield), hidden = Place(OBJ_POWERUP, 2, 1.0f, invisible);
    Objects[resting].flags |= OF_AT_REST;
    Objects[dead].flags |= OF_AT_REST | OF_DEAD;
    Objects[hidden].flags |= OF_AT_REST;
    (void)moving;
    multi_SendPowerupPositions();
    std::vector<std::vector<uint8_t>> sent = recorder.Messages(1, 42);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 20u);
    EXPECT_EQ(ShortAt(sent[0].data() + 3), resting);
    EXPECT_EQ(ShortAt(sent[0].data() + 17), 2);
    EXPECT_EQ(recorder.Packets(1, true), 1);
    EXPECT_TRUE(recorder.Messages(2).empty()) << "before the level's objects";
}

TEST_F(ClientUpdates, ATakenPowerupComesBackAtAFreePlaceOfItsKind) {
    int shield = objinfo_Alloc(OBJ_POWERUP, false, false, false),
        energy = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    std::strcpy(Object_info[shield].name, "Shield");
    std::strcpy(Object_info[energy].name, "Energy");
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    Netgame->respawnTime = 30;
    int taken = Place(OBJ_POWERUP, 1, 1.0f, shield);
    MultiPowerupPlacements[0] = {RoomCentre(1), 1, taken, 1, static_cast<int16_t>(shield)};
    MultiPowerupPlacements[1] = {RoomCentre(2), 2, -1, 0, static_cast<int16_t>(energy)};
    MultiPowerupPlacementCount = 2;
    struct Case {
        const char *name;
        uint32_t flags;
        int placement; // where it comes back; -1 nowhere yet
    } cases[] = {
        {"a place of its kind", 0, 0},
        {"randomised: any free place", NF_RANDOMIZE_RESPAWN, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Netgame->flags = c.flags;
        MultiPowerupPlacements[0].placed = 1;
        MultiPowerupPlacements[1].placed = 0;
        MultiPowerupPlacements[0].object = taken;
        MultiPendingRespawnCount = 0;
        GameClock = 20.0f;
        multi_RequestPowerupRespawn(taken, shield, 0.5f);
        EXPECT_EQ(MultiPowerupPlacements[0].placed, 0);
        ASSERT_EQ(MultiPendingRespawnCount, 1);
        EXPECT_FLOAT_EQ(MultiPendingRespawns[0].due, 35.0f);
        int before = ObjectHighest;
        multi_RespawnPowerups();
        EXPECT_EQ(MultiPendingRespawnCount, 1) << "not due";
        GameClock = 35.01f;
        rnd_Seed(7);
        multi_RespawnPowerups();
        EXPECT_EQ(MultiPendingRespawnCount, 0);
        EXPECT_GT(ObjectHighest, before);
        int at = MultiPowerupPlacements[0].placed && MultiPowerupPlacements[0].object != taken ? 0 : 1;
        if (c.placement >= 0) {
            EXPECT_EQ(at, c.placement);
        }
        const Object &back = Objects[MultiPowerupPlacements[at].object];
        EXPECT_EQ(back.type, OBJ_POWERUP);
        EXPECT_EQ(back.id, shield);
        EXPECT_EQ(back.room, MultiPowerupPlacements[at].room);
        object_Remove(MultiPowerupPlacements[at].object);
    }
    // No free place: the request waits.
    Netgame->flags = 0;
    MultiPowerupPlacements[0].placed = MultiPowerupPlacements[1].placed = 1;
    MultiPendingRespawns[0] = {static_cast<int16_t>(shield), 1.0f};
    MultiPendingRespawnCount = 1;
    multi_RespawnPowerups();
    EXPECT_EQ(MultiPendingRespawnCount, 1);
}

} // namespace
