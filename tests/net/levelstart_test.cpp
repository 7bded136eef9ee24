// The network level start on a world of box rooms: the client's level check, the object pass on both
// ends, the players' ships and join states; the team bases' paint; the player table's reset.
#include <cstring>

#include "gamedata/gametexture.h"
#include "mission/mission.h"
#include "networld.h"
#include "objects/objectflags.h"
#include "world/loadlevel.h"

using namespace nettest;

namespace {

// Runs the level start code on simulated machines and checks the global state it leaves behind.
// The fixture gives four object definitions known settings before each test and puts them back
// afterwards, along with the current level number and the level file's checksum. The tests set up
// player records, objects or room faces, make one of the multi_ calls and read the results from
// the same globals. Where a test loops over cases, it resets those globals on each pass, because
// an earlier case has already changed them.
class LevelStart : public NetWorld {
  protected:
    void SetUp() override {
        NetWorld::SetUp();
        savedLevel = Current_mission.cur_level;
        savedChecksum = level_file_checksum;
        // All four definitions allow network play except hidden, and only kept has net_handling 2.
        // Comparing kept with powerup therefore isolates the effect of net_handling, and comparing
        // hidden with powerup that of multi_allowed.
        for (int d : {robot, powerup, kept, hidden}) {
            savedInfo[d] = Object_info[d];
            Object_info[d].type = d == robot ? OBJ_ROBOT : OBJ_POWERUP;
            Object_info[d].multi_allowed = d != hidden;
            Object_info[d].net_handling = d == kept ? 2 : 0;
        }
    }
    void TearDown() override {
        for (int d : {robot, powerup, kept, hidden})
            Object_info[d] = savedInfo[d];
        Current_mission.cur_level = savedLevel;
        level_file_checksum = savedChecksum;
        NetWorld::TearDown();
    }
    static constexpr int robot = 20, powerup = 21, kept = 22, hidden = 23;
    // Indexed directly by definition number, so the four constants must stay below 32. Only their
    // entries are filled.
    ObjectTypeInfo savedInfo[32];
    int savedLevel = 0;
    int32_t savedChecksum = 0;
};

TEST_F(LevelStart, AClientWhoseLevelIsNotTheServersLeaves) {
    const struct {
        const char *what;
        int loaded;
        int32_t checksum;
        bool starts;
    } cases[] = {
        {"the same level and data", 3, 99, true},
        {"another level", 4, 99, false},
        {"another checksum (a ship the server lacks)", 3, 98, false},
    };
    Machine &client = Client();
    client.Select();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The slot and join state are set again for each case, because an accepted start moves
        // LocalJoinState on to JOIN_STATE_SHIP_ACCEPTED.
        LocalPlayer = 1;
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_CONNECTING);
        LocalJoinState = JOIN_STATE_CONNECTING;
        // The level the client loaded is compared with this 3 and its checksum with the server's
        // 99. The second case fails on 4 against 3, the third on 98 against 99.
        Current_mission.cur_level = 3;
        Netgame->levelChecksum = 99;
        level_file_checksum = c.checksum;
        // The trace accumulates, so without this a leave from an earlier case would be counted
        // again.
        Traced().clear();
        EXPECT_EQ(multi_StartLevel(c.loaded), c.starts);
        EXPECT_EQ(TraceCount("multi_LeaveGame"), c.starts ? 0 : 1);
        EXPECT_EQ(LocalJoinState, c.starts ? JOIN_STATE_SHIP_ACCEPTED : JOIN_STATE_CONNECTING);
    }
}

TEST_F(LevelStart, EachEndKeepsWhatItOwnsOfTheLevel) {
    const struct {
        const char *what;
        bool client;
        bool robotsAllowed;
    } cases[] = {
        {"server, robots allowed", false, true},
        {"server, no robots", false, false},
        {"client", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        machines.clear();
        Machine &m = c.client ? Client() : Server();
        m.Select();
        LocalPlayer = c.client ? 1 : 0;
        NetPlayers[LocalPlayer] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_CONNECTING);
        if (c.client) NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        // A bystander in slot 3: the client drops its connected flag at the start, while the
        // server keeps it.
        NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        Current_mission.cur_level = 1;
        // Equal checksums get the client past the level check, so the object pass is reached.
        Netgame->levelChecksum = level_file_checksum;
        Netgame->flags = c.robotsAllowed ? NF_ROBOTS : 0;
        int r = Place(OBJ_ROBOT, 1, 1.0f, robot);
        int p = Place(OBJ_POWERUP, 1, 1.0f, powerup);
        int k = Place(OBJ_POWERUP, 2, 1.0f, kept);
        int h = Place(OBJ_POWERUP, 2, 1.0f, hidden);
        int d = Place(OBJ_DOOR, 2, 1.0f, 0);
        // Converter time and self-damage the last level left unsent.
        ClientConverterTime = 2.5f;
        ClientSelfDamage = 7.0f;
        ASSERT_TRUE(multi_StartLevel(1));
        EXPECT_EQ(ClientConverterTime, 0.0f);
        EXPECT_EQ(ClientSelfDamage, 0.0f);
        // A removed object is recognised by its slot's type going back to OBJ_NONE.
        auto alive = [](int slot) { return Objects[slot].type != OBJ_NONE; };
        if (c.client) {
            EXPECT_FALSE(alive(r));
            EXPECT_FALSE(alive(p));
            EXPECT_FALSE(alive(h));
            EXPECT_TRUE(alive(k)) << "a definition matched by slot";
            EXPECT_TRUE(alive(d));
            // Of the five objects placed, the kept powerup and the door survive on the client,
            // which gives 2.
            EXPECT_EQ(MultiKeptObjectCount, 2);
            EXPECT_EQ(LocalJoinState, JOIN_STATE_SHIP_ACCEPTED);
            EXPECT_FALSE(NetPlayers[3].flags & NPF_CONNECTED) << "the server describes the others anew";
            EXPECT_TRUE(NetPlayers[0].flags & NPF_CONNECTED);
            // Every ship becomes a ghost on the client, its own included. On the server, slot 0
            // stays a player.
            for (int s = 0; s < SHIPS; s++)
                EXPECT_EQ(Objects[Players[s].object_index].type, OBJ_GHOST) << s;
        } else {
            EXPECT_EQ(alive(r), c.robotsAllowed);
            EXPECT_TRUE(alive(p));
            EXPECT_FALSE(alive(h)) << "not placed in network games";
            EXPECT_TRUE(Objects[p].flags & OF_DIE_WITH_NOTICE);
            // The plain and the kept powerup are recorded. The hidden one is removed and takes no
            // record.
            EXPECT_EQ(MultiPowerupPlacementCount, 2);
            EXPECT_EQ(LocalJoinState, JOIN_STATE_NONE);
            EXPECT_TRUE(NetPlayers[3].flags & NPF_CONNECTED);
            EXPECT_EQ(Objects[Players[0].object_index].type, OBJ_PLAYER);
            EXPECT_EQ(Objects[Players[1].object_index].type, OBJ_GHOST);
        }
        // On both ends each ship maps to its own object number, so ships need no translation
        // between server and client.
        for (int s = 0; s < SHIPS; s++) {
            int ship = Players[s].object_index;
            EXPECT_EQ(ServerObjectMap[ship], ship);
            EXPECT_EQ(LocalObjectMap[ship], ship);
            EXPECT_TRUE(Objects[ship].flags & OF_SERVER_OBJECT);
        }
        EXPECT_EQ(ServerObjectMap[p], 0xFFFF);
        // Which objects are left depends on the case, so only live slots are removed.
        for (int slot : {r, p, k, h, d})
            if (alive(slot)) object_Remove(slot);
        // The start turned ships into ghosts; they become players again so that the next case
        // begins with the same ships.
        for (int s = 0; s < SHIPS; s++)
            Objects[Players[s].object_index].type = OBJ_PLAYER;
    }
}

TEST_F(LevelStart, TheServerRecordsThreeHundredPowerupsAndLeavesTheRestUnrecorded) {
    Machine &server = Server();
    server.Select();
    std::vector<int> placed;
    // One powerup more than the table holds, spread over the rooms in turn.
    for (int i = 0; i < 301; i++)
        placed.push_back(Place(OBJ_POWERUP, i % ROOM_COUNT, 1.0f, powerup));
    multi_PrepareLevelObjects(false, false);
    EXPECT_EQ(MultiPowerupPlacementCount, MULTI_POWERUP_PLACEMENTS);
    // The 301st powerup has no record but stays in the level: a full table only stops the
    // recording.
    EXPECT_NE(Objects[placed.back()].type, OBJ_NONE);
    EXPECT_EQ(MultiPowerupPlacements[0].object, placed[0]);
    EXPECT_EQ(MultiPowerupPlacements[0].definition, powerup);
    // With the first argument true the same powerups are removed and the count drops to 0, as on a
    // client.
    multi_PrepareLevelObjects(true, false);
    EXPECT_EQ(MultiPowerupPlacementCount, 0);
    EXPECT_EQ(Objects[placed.back()].type, OBJ_NONE);
}

TEST_F(LevelStart, TeamBasesArePaintedWhereTheirRoomsAllow) {
    int plain = gametexture_AllocSlot(), sliding = gametexture_AllocSlot(), glass = gametexture_AllocSlot();
    int red = gametexture_AllocSlot(), given = gametexture_AllocSlot();
    ASSERT_GE(given, 0);
    // With no texture list passed, red's paint is found by this name.
    std::strcpy(GameTextures[red].name, "RedBase");
    GameTextures[sliding].slide_u = 0.5f;
    GameTextures[glass].flags |= 0x400000;
    // Room 0 is red's base with every face a candidate, room 1 blue's with one marked face.
    Rooms[0].flags |= ROOMF_TEAM0_BASE;
    Rooms[1].flags |= ROOMF_TEAM1_BASE;
    for (int room : {0, 1})
        for (int f = 0; f < Rooms[room].face_count; f++) {
            // Face 2 slides and face 3 has the glass texture; neither may be painted, even in a
            // room where every face is a candidate.
            Rooms[room].faces[f].texture = static_cast<int16_t>(f == 2 ? sliding : f == 3 ? glass : plain);
            // With no face marked, the whole room is open to paint. Clearing the changed flag
            // ensures that any found later was set by the call.
            Rooms[room].faces[f].flags &= ~(FACEF_TEAM_BASE | FACEF_TEXTURE_CHANGED);
        }
    // One marked face restricts the painting to marked faces, so the rest of room 1 keeps its
    // textures.
    Rooms[1].faces[4].flags |= FACEF_TEAM_BASE;
    multi_FindTeamBases(nullptr);
    for (int f = 0; f < Rooms[0].face_count; f++) {
        SCOPED_TRACE(f);
        bool paintable = f != 2 && f != 3;
        EXPECT_EQ(Rooms[0].faces[f].texture, paintable ? red : (f == 2 ? sliding : glass));
        EXPECT_EQ((Rooms[0].faces[f].flags & FACEF_TEXTURE_CHANGED) != 0, paintable);
    }
    EXPECT_TRUE(Rooms[0].change_flags & ROOMCHG_TEXTURE);
    // No "BlueBase": texture 0, on the marked face only.
    for (int f = 0; f < Rooms[1].face_count; f++)
        EXPECT_EQ(Rooms[1].faces[f].texture, f == 4 ? 0 : (f == 2 ? sliding : f == 3 ? glass : plain)) << f;

    // Given textures; -1 leaves red alone but still marks its room.
    for (int f = 0; f < Rooms[0].face_count; f++)
        Rooms[0].faces[f].texture = static_cast<int16_t>(plain);
    // Cleared so that the check below sees only what the second call sets.
    Rooms[0].change_flags = 0;
    // Indexed by team: red's entry is -1 and blue's is the given texture.
    const int textures[4] = {-1, given, given, given};
    multi_FindTeamBases(textures);
    EXPECT_EQ(Rooms[0].faces[0].texture, plain);
    EXPECT_TRUE(Rooms[0].change_flags & ROOMCHG_TEXTURE);
    EXPECT_EQ(Rooms[1].faces[4].texture, given);
    Rooms[0].flags &= ~ROOMF_TEAM0_BASE;
    Rooms[1].flags &= ~ROOMF_TEAM1_BASE;
}

TEST_F(LevelStart, TheResetPlayerTableMakesAClientOfANetworkGame) {
    // Starting as the server makes the later NetIsClient check meaningful.
    Machine &m = Server();
    m.Select();
    NetPlayers[5] = multi_PlayerRecord(NPF_CONNECTED | NPF_ONLINE, JOIN_STATE_PLAYING);
    Multi->sendCounts[0] = 40;
    GameModeFlags = GM_NORMAL;
    char saved[20];
    // The pilot is shared state, so its name is saved here and restored straight after the reset.
    CurrentPilot.PilotName(saved, sizeof saved);
    CurrentPilot.RenamePilot("Net Pilot");
    multi_ResetPlayerTable("anarchy");
    CurrentPilot.RenamePilot(saved);
    // The pilot already has its old name back, so this also shows that the player table holds its
    // own copy.
    EXPECT_STREQ(Players[0].callsign, "Net Pilot");
    EXPECT_TRUE(NetIsClient);
    EXPECT_EQ(GameModeFlags, GM_NETWORK);
    EXPECT_STREQ(GameModuleName, "anarchy");
    EXPECT_EQ(Multi->sendCounts[0], 0);
    // Slot 5 was connected and playing beforehand; after the reset it must look like every other
    // empty slot, with connection -1.
    for (const NetPlayer &p : multi_AllPlayers()) {
        EXPECT_EQ(p.flags, 0u);
        EXPECT_EQ(p.joinState, JOIN_STATE_NONE);
        EXPECT_EQ(p.connection, -1);
    }
    game_SelectGameModule("", -1);
}

} // namespace
