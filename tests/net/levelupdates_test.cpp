// The server's per-client updates on the sample network level, with some of its rooms put out of each
// other's sight: which players' positions a client is sent, from its ship's room and its small views; the
// object update lists with their hiding and revealing of what the client cannot see; the powerups at
// rest, and the taken powerups that come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/errors/error.h"
#include "net/clientupdates.h"
#include "net/netflags.h"
#include "net/positions.h"
#include "netlevel.h"
#include "objects/objinfo.h"

namespace {

int ShortAt(const uint8_t *p) {
    return p[0] | (p[1] << 8);
}

class LevelUpdates : public NetLevel {
  protected:
    void SetUp() override {
        NetLevel::SetUp();
        GameClock = 20.0f;
        FrameDuration = 1.0f / 60;
        AsServer();
        NetPlayers[CLIENT].packetsPerSecond = 20;
        // The level's own objects rest this frame: what moves is made below.
        for (int i = 0; i <= ObjectHighest; i++)
            Objects[i].flags &= ~OF_MOVED;
        MultiPendingRespawnCount = 0;
        MultiPowerupPlacementCount = 0;
    }
    void TearDown() override {
        MultiPendingRespawnCount = 0;
        MultiPowerupPlacementCount = 0;
        NetLevel::TearDown();
    }
    // The level's first powerup of the definition; -1 none.
    static int Powerup(const char *name) {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_POWERUP && std::strcmp(Object_info[Objects[i].id].name, name) == 0)
                return i;
        return -1;
    }
    Vector3 InSide(int room, Vector3 offset = {}) const {
        Vector3 c{};
        room_VertexCentroid(&c, &Rooms[room]);
        return Vector3{c.x + offset.x, c.y + offset.y, c.z + offset.z};
    }
    // Slot s playing, its ship moved into the room. Every slot has a ship on the level: the starts are
    // shared out among the slots past them.
    int Join(int s, int room) {
        NetPlayers[s] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[s].packetsPerSecond = 20;
        const int index = Players[s].object_index;
        if (index < 0 || Objects[index].type != OBJ_PLAYER) return -1;
        Vector3 at = InSide(room, {0, 2.0f * s, 0});
        object_MoveTo(&Objects[index], &at, room, &Objects[index].orient);
        return index;
    }
    // A sentry made on the server, known to its clients and moving this frame.
    int MovingSentry(int room) {
        Vector3 at = InSide(room);
        int index = object_New(OBJ_ROBOT, robotDef, room, &at, nullptr, OBJECT_HANDLE_NONE);
        if (index < 0) return index;
        Objects[index].flags |= OF_DIE_WITH_NOTICE | OF_MOVED;
        Objects[index].movement_type = MT_PHYSICS;
        return index;
    }
    std::vector<int> PositionSlots(int client) const {
        std::vector<int> slots;
        for (const auto &m : sent.Messages(client, 5))
            slots.push_back(m[3]);
        return slots;
    }
    std::vector<int> HiddenCounts(int client) const {
        std::vector<int> counts;
        for (const auto &m : sent.Messages(client, 108))
            counts.push_back(ShortAt(m.data() + 3));
        return counts;
    }
};

// The client waits in the entry hall, which does not see the reactor hall or the store.
TEST_F(LevelUpdates, PlayersAreSentToAClientThatSeesThemOrTheirShot) {
    Unseen(ENTRY_HALL, REACTOR_HALL);
    Unseen(ENTRY_HALL, STORE);
    Join(CLIENT, ENTRY_HALL);
    struct Case {
        const char *name;
        int slot, room;
        int fireKind, weapon;
        int fireRoom;
        bool playing;
        bool sent;
    } cases[] = {
        {"in a room the client sees", THIRD, CORRIDOR, 0, 0, 0, true, true},
        {"out of sight", 3, STORE, 0, 0, 0, true, false},
        {"a secondary weapon is heard everywhere", 4, STORE, 1, 10, STORE, true, true},
        {"a primary shot that lands in sight", 5, STORE, 1, 0x80 | 2, CORRIDOR, true, true},
        {"a primary shot out of sight", 6, REACTOR_HALL, 1, 2, STORE, true, false},
        {"in sight, but not playing", 7, ENTRY_HALL, 0, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        ASSERT_GE(Join(c.slot, c.room), 0);
        if (!c.playing) NetPlayers[c.slot].joinState = JOIN_STATE_WORLD;
        Multi->fire[c.slot].kind = static_cast<uint8_t>(c.fireKind);
        Multi->fire[c.slot].data[0] = static_cast<uint8_t>(c.weapon);
        Multi->fireRooms[c.slot] = c.fireRoom;
        Multi->visibleMask[c.slot] = 0xFFFFFFFFu;
    }
    Multi->visibleMask[CLIENT] = 0xFFFFFFFFu;
    // Not due yet: only a shot goes.
    multi_SendPlayerUpdates(CLIENT);
    EXPECT_EQ(PositionSlots(CLIENT), (std::vector<int>{4, 5}));
    EXPECT_EQ(sent.Messages(CLIENT, 11).size(), 2u) << "the shots ride with the positions";
    sent.Clear();
    for (int s = 0; s < MAX_NET_PLAYERS; s++)
        Multi->positionTimers[s][CLIENT] = 1.0f;
    multi_SendPlayerUpdates(CLIENT);
    std::vector<int> expected{0}; // the server's own ship, in the entry hall
    for (const Case &c : cases)
        if (c.sent) expected.push_back(c.slot);
    EXPECT_EQ(PositionSlots(CLIENT), expected);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((Multi->visibleMask[CLIENT] >> c.slot) & 1, c.sent ? 1u : 0u);
        if (!c.playing) {
            EXPECT_EQ((Multi->visibleMask[c.slot] >> CLIENT) & 1, 0u);
        }
    }
    EXPECT_FLOAT_EQ(Multi->positionTimers[THIRD][CLIENT], 0.0f);
    EXPECT_GT(NetPlayers[CLIENT].positionBytesSent, 0);
}

// The client in the entry hall sees the corridor but not the store.
TEST_F(LevelUpdates, ObjectsOutOfSightAreHiddenOnceAndRevealedWhenSeen) {
    Unseen(ENTRY_HALL, STORE);
    std::vector<int> seen, unseen;
    for (int i = 0; i < 3; i++)
        seen.push_back(MovingSentry(CORRIDOR));
    for (int i = 0; i < 250; i++)
        unseen.push_back(MovingSentry(STORE));
    ASSERT_GE(unseen.back(), 0);
    multi_CollectMovingObjects(CLIENT);
    EXPECT_EQ(Multi->updateCounts[CLIENT][NET_LIST_POSITION], 253);
    multi_CollectMovingObjects(CLIENT); // already listed
    EXPECT_EQ(Multi->updateCounts[CLIENT][NET_LIST_POSITION], 253);
    multi_SendObjectUpdates(CLIENT);
    std::sort(seen.begin(), seen.end());
    std::sort(unseen.begin(), unseen.end());
    Messages positions = sent.Messages(CLIENT, 45);
    ASSERT_EQ(positions.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(ShortAt(positions[i].data() + 3), seen[i]);
    EXPECT_EQ(HiddenCounts(CLIENT), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(sent.Packets(CLIENT, true), 3);
    EXPECT_EQ(ShortAt(sent.Messages(CLIENT, 108)[0].data() + 5), unseen[0]);
    EXPECT_EQ(ShortAt(sent.Messages(CLIENT, 108)[2].data() + 5 + 2 * 49), unseen[249]);
    for (int r : unseen)
        EXPECT_TRUE(Objects[r].net_masks[CLIENT] & 0x2);
    // Tried again at the next update, but not hidden again.
    for (int list = 0; list < NET_UPDATE_LISTS; list++)
        EXPECT_EQ(Multi->updateCounts[CLIENT][list], 250);
    sent.Clear();
    multi_SendObjectUpdates(CLIENT);
    EXPECT_TRUE(sent.Messages(CLIENT, 108).empty());
    EXPECT_TRUE(sent.Messages(CLIENT, 45).empty());
    // The store comes into sight: the next update reaches the client and the hidden bit goes.
    RouteTable.routes[ENTRY_HALL][STORE] =
        static_cast<RouteEntry>(RouteTable.routes[ENTRY_HALL][STORE] | ROUTE_VISIBLE);
    sent.Clear();
    multi_SendObjectUpdates(CLIENT);
    EXPECT_EQ(sent.Messages(CLIENT, 45).size(), 250u);
    for (int r : unseen)
        EXPECT_FALSE(Objects[r].net_masks[CLIENT] & 0x2);
    // Every datagram stays under 508 bytes and is filled until the next message would reach it.
    size_t bytes = 0, largest = 0;
    for (const auto &m : sent.Messages(CLIENT))
        largest = std::max(largest, m.size());
    for (const MultiSentPacket &p : sent.slots[CLIENT]) {
        EXPECT_LT(p.bytes.size(), 508u);
        bytes += p.bytes.size();
    }
    EXPECT_LE(static_cast<size_t>(sent.Packets(CLIENT, false)), bytes / (508 - largest) + 1);
}

TEST_F(LevelUpdates, AListHoldsSevenHundredAndTheRestWait) {
    std::vector<int> sentries;
    for (int i = 0; i < 701; i++)
        sentries.push_back(MovingSentry(i % 2 ? CORRIDOR : REACTOR_HALL));
    ASSERT_GE(sentries.back(), 0);
    multi_CollectMovingObjects(CLIENT);
    EXPECT_EQ(Multi->updateCounts[CLIENT][NET_LIST_POSITION], 700);
    EXPECT_FALSE(multi_QueueUpdate(CLIENT, NET_LIST_POSITION, &Objects[sentries.back()]));
    multi_SendObjectUpdates(CLIENT);
    EXPECT_EQ(sent.Messages(CLIENT, 45).size(), 700u);
    EXPECT_EQ(Multi->updateCounts[CLIENT][NET_LIST_POSITION], 0);
    // A removed object's handle stays on the list but sends nothing.
    sent.Clear();
    EXPECT_TRUE(multi_QueueUpdate(CLIENT, NET_LIST_POSITION, &Objects[sentries[0]]));
    object_Remove(sentries[0]);
    multi_SendObjectUpdates(CLIENT);
    EXPECT_TRUE(sent.Messages(CLIENT, 45).empty());
}

// The client in the entry hall watches the store through a camera in its first small view.
TEST_F(LevelUpdates, ASmallViewLetsTheClientSeeFromAnotherRoom) {
    Unseen(ENTRY_HALL, STORE);
    Join(CLIENT, ENTRY_HALL);
    const int watched = Join(3, STORE);
    ASSERT_GE(watched, 0);
    Multi->positionTimers[3][CLIENT] = 1.0f;
    multi_SendPlayerUpdates(CLIENT);
    EXPECT_TRUE(PositionSlots(CLIENT).empty());
    Vector3 at = InSide(STORE, {0, 4, 0});
    const int camera = object_New(OBJ_CAMERA, 0, STORE, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(camera, 0);
    Multi->viewObjects[CLIENT][0] = static_cast<int16_t>(camera);
    Multi->positionTimers[3][CLIENT] = 1.0f;
    multi_SendPlayerUpdates(CLIENT);
    EXPECT_EQ(PositionSlots(CLIENT), (std::vector<int>{3}));
    // A shot in the second or third view is not a viewpoint, and is forgotten.
    const int shot = object_New(OBJ_WEAPON, HOMING, STORE, &at, nullptr, Objects[watched].handle);
    ASSERT_GE(shot, 0);
    Multi->viewObjects[CLIENT][0] = -1;
    Multi->viewObjects[CLIENT][2] = static_cast<int16_t>(shot);
    EXPECT_FALSE(multi_ObjectVisibleToClient(&Objects[watched], CLIENT));
    EXPECT_EQ(Multi->viewObjects[CLIENT][2], -1);
}

// The entry hall's powerups: only one at rest, alive and not the invisible kind is sent, and only to a
// client that has the level's objects.
TEST_F(LevelUpdates, PowerupsAtRestGoToClientsThatHaveTheirObjects) {
    NetPlayers[CLIENT].joinState = JOIN_STATE_LEVEL_OBJECTS;
    NetPlayers[THIRD].joinState = JOIN_STATE_OBJECTS;
    for (int i = 0; i <= ObjectHighest; i++)
        Objects[i].flags &= ~OF_AT_REST;
    const int invisible = Def(OBJ_POWERUP, "InvisiblePowerup", -1);
    const int vauss = Powerup("Vauss"), conc = Powerup("4PackConc"), orb = Powerup("Shield");
    ASSERT_TRUE(vauss >= 0 && conc >= 0 && orb >= 0);
    Vector3 at = InSide(ENTRY_HALL, {0, -2, 0});
    const int hidden = object_New(OBJ_POWERUP, invisible, ENTRY_HALL, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(hidden, 0);
    Objects[vauss].flags |= OF_AT_REST;
    Objects[orb].flags |= OF_AT_REST | OF_DEAD;
    Objects[hidden].flags |= OF_AT_REST;
    (void)conc; // rolling
    multi_SendPowerupPositions();
    Messages told = sent.Messages(CLIENT, 42);
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].size(), 20u);
    EXPECT_EQ(ShortAt(told[0].data() + 3), vauss);
    EXPECT_EQ(ShortAt(told[0].data() + 17), Objects[vauss].room);
    EXPECT_EQ(sent.Packets(CLIENT, true), 1);
    EXPECT_TRUE(sent.Messages(THIRD).empty()) << "before the level's objects";
}

// The Vauss cannon taken from the entry hall comes back at a free place of its kind, or with randomised
// respawns at any free place; with no free place the request waits.
TEST_F(LevelUpdates, ATakenPowerupComesBackAtAFreePlaceOfItsKind) {
    const int taken = Powerup("Vauss"), conc = Powerup("4PackConc");
    ASSERT_TRUE(taken >= 0 && conc >= 0);
    const int vaussDef = Objects[taken].id, concDef = Objects[conc].id;
    Netgame->respawnTime = 30;
    // The two places the level start records: the Vauss cannon's, and the concussion pack's, already
    // taken and not yet back.
    MultiPowerupPlacements[0] = {Objects[taken].pos, Objects[taken].room, taken, 1,
                                 static_cast<int16_t>(vaussDef)};
    MultiPowerupPlacements[1] = {Objects[conc].pos, Objects[conc].room, -1, 0, static_cast<int16_t>(concDef)};
    MultiPowerupPlacementCount = 2;
    object_Remove(conc);
    struct Case {
        const char *name;
        uint32_t flags;
        int placement; // where it comes back; -1 either
    } cases[] = {
        {"a place of its kind", 0, 0},
        {"randomised: any free place", NF_RANDOMIZE_RESPAWN, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent.Clear();
        Netgame->flags = c.flags;
        MultiPowerupPlacements[0].placed = 1;
        MultiPowerupPlacements[1].placed = 0;
        MultiPowerupPlacements[0].object = taken;
        MultiPendingRespawnCount = 0;
        GameClock = 20.0f;
        multi_RequestPowerupRespawn(taken, vaussDef, 0.5f);
        EXPECT_EQ(MultiPowerupPlacements[0].placed, 0);
        ASSERT_EQ(MultiPendingRespawnCount, 1);
        EXPECT_FLOAT_EQ(MultiPendingRespawns[0].due, 35.0f);
        multi_RespawnPowerups();
        EXPECT_EQ(MultiPendingRespawnCount, 1) << "not due";
        GameClock = 35.01f;
        rnd_Seed(7);
        multi_RespawnPowerups();
        EXPECT_EQ(MultiPendingRespawnCount, 0);
        const int at = MultiPowerupPlacements[0].placed && MultiPowerupPlacements[0].object != taken ? 0 : 1;
        if (c.placement >= 0) {
            EXPECT_EQ(at, c.placement);
        }
        const int back = MultiPowerupPlacements[at].object;
        ASSERT_TRUE(back >= 0 && back != taken) << "a new powerup";
        EXPECT_EQ(Objects[back].type, OBJ_POWERUP);
        EXPECT_EQ(Objects[back].id, vaussDef);
        EXPECT_EQ(Objects[back].room, MultiPowerupPlacements[at].room);
        EXPECT_EQ(sent.Messages(CLIENT, 2).size(), 1u) << "announced to the client";
        object_Remove(back);
    }
    // No free place: the request waits.
    Netgame->flags = 0;
    MultiPowerupPlacements[0].placed = MultiPowerupPlacements[1].placed = 1;
    MultiPendingRespawns[0] = {static_cast<int16_t>(vaussDef), 1.0f};
    MultiPendingRespawnCount = 1;
    multi_RespawnPowerups();
    EXPECT_EQ(MultiPendingRespawnCount, 1);
}

} // namespace
