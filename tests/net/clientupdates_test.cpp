// The server's per-client updates on the weapon world's four box rooms, with the level's stored
// visibility set by hand: a small view that lets the client see from another room, the resting powerups
// and the powerups that come back. Which players and objects a client is sent, hidden and shown again is
// on the sample network level, in levelupdates_test.
#include <gtest/gtest.h>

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

// Joins two bytes low byte first, so 0x02 0x01 reads as 0x0102 = 258. The result runs from 0 to
// 65535 and is never negative, so it compares directly with an object index or a room number.
int ShortAt(const uint8_t *p) {
    return p[0] | (p[1] << 8);
}

// The test plays the server from slot 0, and the recorder collects what would go to each client.
// The route table, clock and multiplayer state are globals, so SetUp puts them in a known state
// and TearDown puts back the routes and empties the powerup lists.
class ClientUpdates : public WeaponWorld {
  protected:
    MultiRecorder recorder;
    bool savedVisValid = false;
    RouteEntry savedRoutes[ROOM_COUNT][ROOM_COUNT];

    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        // Attached after the context is cleared, so that the clearing cannot undo it. The pointer
        // leads into this fixture, which is why TearDown clears the context again before the
        // fixture goes away.
        Multi->recorder = &recorder;
        NetIsClient = false;
        LocalPlayer = 0;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        // Saved before the loop below edits the table in place; TearDown copies both back.
        savedVisValid = RouteTable.vis_valid;
        std::memcpy(savedRoutes, RouteTable.routes, sizeof savedRoutes);
        // Rooms 0 and 1 see each other; 2 and 3 see only themselves.
        RouteTable.vis_valid = true;
        for (int a = 0; a < ROOM_COUNT; a++)
            for (int b = 0; b < ROOM_COUNT; b++) {
                bool seen = a == b || (a < 2 && b < 2);
                // Only the visible bit changes and the rest of each route entry stays. Pair (0, 1)
                // gets the bit, pair (1, 2) loses it, and a room keeps sight of itself.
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
        // Ships are raised by slot so that two in one room do not share a point: slot 3 sits 15
        // units above the centre.
        at.y += 5.0f * s;
        int index = object_New(OBJ_PLAYER, s, room, &at, nullptr, OBJECT_HANDLE_NONE);
        Players[s].object_index = static_cast<int16_t>(index);
        return index;
    }
    // Byte 3 is the first after the message header and holds the slot of the player whose position
    // was sent. The list keeps the order of sending.
    std::vector<int> PositionSlots(int client) {
        std::vector<int> slots;
        for (const auto &m : recorder.Messages(client, 5))
            slots.push_back(m[3]);
        return slots;
    }
};

TEST_F(ClientUpdates, ASmallViewLetsTheClientSeeFromAnotherRoom) {
    Join(1, 0);
    Join(3, 3);
    // Indexed by the moving player first and the client second, the reverse of viewObjects. Both
    // calls start from the same timer value, so the camera is the only thing that can change the
    // result.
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
    // With the camera's view emptied, only the shot in the third view could still show room 3 to
    // the client.
    Multi->viewObjects[1][0] = -1;
    Multi->viewObjects[1][2] = static_cast<int16_t>(shot);
    EXPECT_FALSE(multi_ObjectVisibleToClient(&Objects[Players[3].object_index], 1));
    // The visibility query itself writes this -1, so it has to run before this check.
    EXPECT_EQ(Multi->viewObjects[1][2], -1);
}

TEST_F(ClientUpdates, PowerupsAtRestGoToClientsThatHaveTheirObjects) {
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_LEVEL_OBJECTS);
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_OBJECTS);
    int invisible = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    // The two powerup types are set up alike except for the name, so the name is what keeps the
    // hidden one from being sent.
    std::strcpy(Object_info[invisible].name, "InvisiblePowerup");
    int shield = objinfo_Alloc(OBJ_POWERUP, false, false, false);
    std::strcpy(Object_info[shield].name, "Shield");
    int resting = Place(OBJ_POWERUP, 2, 1.0f, shield), moving = Place(OBJ_POWERUP, 2, 1.0f, shield),
        dead = Place(OBJ_POWERUP, 2, 1.0f, shield), hidden = Place(OBJ_POWERUP, 2, 1.0f, invisible);
    // Of the four, only this one is at rest, alive and of a visible type. Each of the others
    // misses one of these conditions.
    Objects[resting].flags |= OF_AT_REST;
    Objects[dead].flags |= OF_AT_REST | OF_DEAD;
    Objects[hidden].flags |= OF_AT_REST;
    (void)moving;
    multi_SendPowerupPositions();
    std::vector<std::vector<uint8_t>> sent = recorder.Messages(1, 42);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 20u);
    // The object index fills bytes 3 and 4 and the room bytes 17 and 18, with twelve bytes between
    // them and one after.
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
    // The first place holds the powerup about to be taken; the second is free but belongs to the
    // other type, so it is open only when respawns are randomised.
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
        // Each case starts from the same two places, because the one before it moved a powerup and
        // the clock.
        MultiPowerupPlacements[0].placed = 1;
        MultiPowerupPlacements[1].placed = 0;
        MultiPowerupPlacements[0].object = taken;
        MultiPendingRespawnCount = 0;
        GameClock = 20.0f;
        // The request frees the place that held the taken object and queues its type for later;
        // the object itself stays in the world.
        multi_RequestPowerupRespawn(taken, shield, 0.5f);
        EXPECT_EQ(MultiPowerupPlacements[0].placed, 0);
        ASSERT_EQ(MultiPendingRespawnCount, 1);
        // The respawn time is scaled by the factor passed in and added to the clock: 20 + 30 * 0.5
        // = 35.
        EXPECT_FLOAT_EQ(MultiPendingRespawns[0].due, 35.0f);
        int before = ObjectHighest;
        multi_RespawnPowerups();
        EXPECT_EQ(MultiPendingRespawnCount, 1) << "not due";
        GameClock = 35.01f;
        // A fixed seed makes the random choice of place the same on every run.
        rnd_Seed(7);
        multi_RespawnPowerups();
        EXPECT_EQ(MultiPendingRespawnCount, 0);
        EXPECT_GT(ObjectHighest, before);
        // Place 0 counts only if it is filled by an object other than the taken one; otherwise the
        // powerup must be at place 1.
        int at = MultiPowerupPlacements[0].placed && MultiPowerupPlacements[0].object != taken ? 0 : 1;
        // The randomised case carries -2 and skips this check, since either place is right.
        if (c.placement >= 0) {
            EXPECT_EQ(at, c.placement);
        }
        const Object &back = Objects[MultiPowerupPlacements[at].object];
        EXPECT_EQ(back.type, OBJ_POWERUP);
        // The type follows the request, not the place: a shield stays a shield even where energy
        // used to lie.
        EXPECT_EQ(back.id, shield);
        EXPECT_EQ(back.room, MultiPowerupPlacements[at].room);
        // Removed so that the next case does not begin with this powerup still in the world.
        object_Remove(MultiPowerupPlacements[at].object);
    }
    // No free place: the request waits.
    Netgame->flags = 0;
    MultiPowerupPlacements[0].placed = MultiPowerupPlacements[1].placed = 1;
    // Due at 1 while the clock stands at 35.01, so the lack of a free place is all that holds it
    // back.
    MultiPendingRespawns[0] = {static_cast<int16_t>(shield), 1.0f};
    MultiPendingRespawnCount = 1;
    multi_RespawnPowerups();
    EXPECT_EQ(MultiPendingRespawnCount, 1);
}

} // namespace
