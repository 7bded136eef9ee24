// The join lists on the sample network level: written by the server on the level as it plays it, and
// taken in by the same level loaded afresh as a client, which then holds the server's objects, doors and
// rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "content/missions.h"
#include "game/gameshell.h"
#include "mission/samplemission.h"
#include "net/gamedll.h"
#include "netfixture.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/server.h"
#include "net/worldstate.h"
#include "objects/player.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/loadlevel.h"
#include "world/roomflags.h"
#include "restore.h"

namespace {

// The list sits in a function-local static, so the captureless sink set in SetUp and the static
// helpers can all reach it without a fixture pointer. It therefore outlives a single test, which
// is why SetUp and TearDown both clear it.
std::vector<std::vector<uint8_t>> &Outbox() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}

class ArenaJoin : public SampleMissionTest {
  protected:
    void SetUp() override {
        SampleMissionTest::SetUp();
        // The base SetUp has to run first, as `dir` comes from it. The stream is a temporary that
        // ends with its statement, so the mission file is flushed and closed before
        // mission_ParseMsn opens it by name.
        std::vector<uint8_t> arena = h3content::content_NetMission();
        std::ofstream(dir / "missions" / "netarena.mn3", std::ios::binary)
            .write(reinterpret_cast<const char *>(arena.data()), std::streamsize(arena.size()));
        ASSERT_TRUE(mission_ParseMsn("netarena.mn3"));
        Outbox().clear();
        // Each reliable message becomes one entry, whatever slot it was addressed to. The bytes
        // are copied, so a message stays readable after the sender's buffer is reused and after
        // the level is read again as the client.
        MultiReliableSink = [](int, const uint8_t *bytes, int length) {
            Outbox().emplace_back(bytes, bytes + length);
        };
    }
    // Puts back the process-wide state a test changed, since the next test shares it. gtest also
    // runs this when an ASSERT ended the test early, so the definitions are restored on that path
    // too.
    void TearDown() override {
        for (const SavedDefinition &d : savedDefinitions) {
            Object_info[d.id].net_handling = d.handling;
            Object_info[d.id].destroyed_model = d.wreck;
        }
        savedDefinitions.clear();
        MultiReliableSink = nullptr;
        Outbox().clear();
        ClearMaps();
        multi_ResetJoinObjectLists();
        for (int p = 0; p < MAX_NET_PLAYERS; p++)
            NetPlayers[p] = NetPlayer{};
        GameModeFlags = 0;
        NetIsClient = false;
        LocalJoinState = JOIN_STATE_PLAYING;
        LocalPlayer = 0;
        object_RemoveAllAtExit();
        SampleMissionTest::TearDown();
    }
    static void ClearMaps() {
        // 0 is a real object slot, so the maps are emptied with 0xFFFF. An object nobody mapped
        // then shows up in Joinable(true) under the key 65535, sorts to the end and fails the slot
        // comparison.
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
    }
    // The network level read as this machine's side of the game and set up for it, as the level start
    // does: a client keeps only its doors and kept objects, the server sends it the rest.
    static bool Load(bool client) {
        // One set of globals plays both sides in turn, so every call wipes the maps and sets the
        // role before the level is read. Whatever a test still needs from the other side must be
        // copied out before it calls this.
        ClearMaps();
        GameModeFlags = GM_NETWORK;
        NetIsClient = client;
        // Slot 1 is the client throughout: it is the slot the send functions are given as their
        // recipient.
        LocalPlayer = client ? 1 : 0;
        // The level read before goes first, with what its objects hold.
        object_RemoveAllAtExit();
        if (!loadlevel_ReadLevelFile("netlevel.h3l")) return false;
        multi_BuildMatchIds();
        multi_ResetJoinObjectLists();
        // Only the two machines of the exchange are entered, the server in slot 0 and the client
        // in slot 1. Both start as playing, and the client's state is corrected just below.
        for (int p = 0; p < 2; p++)
            NetPlayers[p] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        if (client) {
            // This must follow the loop above, which writes slot 1 as playing. Both the local
            // state and the slot's own record are set, so the two agree that the client is still
            // waiting for its level objects.
            LocalJoinState = JOIN_STATE_LEVEL_OBJECTS;
            NetPlayers[1].joinState = JOIN_STATE_LEVEL_OBJECTS;
        }
        multi_PrepareLevelObjects(false, false);
        // Both sides read the same file, so a player's ship has the same slot on each and maps to
        // itself, slot 5 to slot 5. This runs after the preparation, so the types it looks at are
        // the ones that remain.
        for (int i = 0; i < MULTI_OBJECT_MAP; i++)
            if (Objects[i].type == OBJ_PLAYER)
                ServerObjectMap[i] = LocalObjectMap[i] = static_cast<uint16_t>(i);
        return true;
    }
    // The table's pages say nothing of how a network game treats a definition or of a wreck's model: a
    // test gives them to the definitions it plays, and the tear-down puts them back.
    struct SavedDefinition {
        int id;
        uint8_t handling;
        int16_t wreck;
    };
    std::vector<SavedDefinition> savedDefinitions;
    // Call this before Load, so the marks are in place when the level is read and prepared. Mark a
    // definition only once between restores: a second call would save the already changed values,
    // and as the entries are put back in order, those would win.
    void MarkKept(int definition, int wreck = -1) {
        savedDefinitions.push_back(
            {definition, Object_info[definition].net_handling, Object_info[definition].destroyed_model});
        Object_info[definition].net_handling = NET_HANDLING_KEPT;
        Object_info[definition].destroyed_model = static_cast<int16_t>(wreck);
    }
    // Runs the whole join sequence towards slot 1 in order: object list, join objects, world
    // states, each closed by its end message. The outbox is cleared first, and the result is
    // returned as a copy, so it holds just this sequence and survives the next Load.
    static std::vector<std::vector<uint8_t>> SendLists() {
        Outbox().clear();
        multi_SendObjectList(1);
        multi_SendObjectListEnd(1);
        multi_SendJoinObjects(1);
        multi_SendJoinObjectsEnd(1);
        multi_SendWorldStates(1);
        multi_SendWorldStatesEnd(1);
        return Outbox();
    }
    // Replays the messages in the order they were sent, as coming from the server's slot. The
    // client side must be loaded by then, since they act on the current globals.
    static void Deliver(const std::vector<std::vector<uint8_t>> &messages) {
        for (const auto &m : messages)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);
    }
    // Returns the lowest matching slot, or -1. The name is compared with that of the object's
    // definition, and a null name accepts any object of the type. ObjectHighest is itself a slot
    // in use, hence the inclusive bound.
    static int FirstOf(int type, const char *name = nullptr) {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == type && (!name || std::strcmp(Object_info[Objects[i].id].name, name) == 0))
                return i;
        return -1;
    }

    // A joinable object as the comparison sees it, by the server's slot.
    struct Seen {
        int type, id, room;
        Vector3 pos;
        Vector3 forward;
    };
    // Lists the joinable objects keyed by server slot. On the server the key is the object's own
    // slot; on the client `mapped` looks it up, so an object in local slot 7 that mirrors the
    // server's 12 is keyed 12. Values are copied, so a server list stays valid after the client's
    // Load.
    static std::vector<std::pair<int, Seen>> Joinable(bool mapped) {
        std::vector<std::pair<int, Seen>> out;
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            // A dormant object's current type only says that it is dormant, so the type it had
            // before decides whether it counts. The type recorded below is still the dormant one,
            // so both sides must agree on that as well.
            if (o.type == OBJ_NONE || !multi_IsJoinableType(o.type == OBJ_DORMANT ? o.saved_type : o.type))
                continue;
            out.push_back({mapped ? LocalObjectMap[i] : i, {o.type, o.id, o.room, o.pos, o.orient.f}});
        }
        // The client may hold the same objects in other slots. Sorting by the server's slot lets
        // the tests compare the two lists index by index.
        std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.first < b.first; });
        return out;
    }
};

// Plays the server, records its objects and messages, then loads the level again over it as the
// client and feeds the messages in. What the client shows afterwards comes from its own file plus
// the lists.
TEST_F(ArenaJoin, AFreshClientHoldsTheServersObjectsDoorsAndRoomsAfterTheLists) {
    ASSERT_TRUE(Load(false));
    // The game as the server played it: the sentry killed, the orb moved, enough powerups dropped for
    // several JoinObjects messages, one door closing from 0.7 and locked, the other untouched, a room's fog
    // and another's wind changed.
    const int sentry = FirstOf(OBJ_ROBOT, "Sentry");
    const int orb = FirstOf(OBJ_POWERUP, "Shield");
    ASSERT_GE(sentry, 0);
    ASSERT_GE(orb, 0);
    object_Remove(sentry);
    Vector3 moved = Objects[orb].pos;
    moved.x += 3;
    object_MoveTo(&Objects[orb], &moved, Objects[orb].room, nullptr, 0);
    const int orbDef = Objects[orb].id;
    const int orbRoom = Objects[orb].room;
    // The drops form a grid of half-unit steps, ten along y and twelve along z: number 37 lies 3.5
    // up and 1.5 along. Each creation is asserted, so running out of slots cannot quietly shrink
    // the load.
    for (int n = 0; n < 120; n++) {
        Vector3 at = Objects[orb].pos;
        at.y += static_cast<float>(n % 10) * 0.5f;
        at.z += static_cast<float>(n / 10) * 0.5f;
        ASSERT_GE(object_New(OBJ_POWERUP, orbDef, orbRoom, &at, nullptr, OBJECT_HANDLE_NONE), 0);
    }
    std::vector<int> doors;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_DOOR) doors.push_back(i);
    ASSERT_GE(doors.size(), 2u) << "the arena has two doors";
    const int closing = doors[0], untouched = doors[1];
    const int closingRoom = Objects[closing].room, untouchedRoom = Objects[untouched].room;
    Doorway &shut = *Rooms[closingRoom].doorway;
    shut.state = DOORWAY_CLOSING;
    shut.position = 0.7f;
    shut.target = 0;
    shut.flags |= DF_LOCKED;
    // A copy, not a reference: the level is read again before the comparison, and what is needed
    // then is the server's state.
    const Doorway wasUntouched = *Rooms[untouchedRoom].doorway;
    const int fogRoom = 3, windRoom = 0;
    // The room fields are written directly here, so the test sets the matching change bits itself.
    Rooms[fogRoom].fog_depth = 90;
    Rooms[fogRoom].fog_r = 1;
    Rooms[fogRoom].flags |= ROOMF_FOG;
    Rooms[fogRoom].change_flags |= ROOMCHG_FOG;
    Rooms[windRoom].wind = {0, 0, 4};
    Rooms[windRoom].change_flags |= ROOMCHG_WIND;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type != OBJ_NONE) Objects[i].flags |= OF_DIE_WITH_NOTICE;
    // Taken after the last change and before anything is sent, so it describes the state the lists
    // are written from.
    const auto server = Joinable(false);
    // 120 drops and the orb they were copied from make at least 121.
    ASSERT_GT(server.size(), 120u);

    multi_SendObjectList(1);
    multi_SendObjectListEnd(1);
    multi_SendJoinObjects(1);
    multi_SendJoinObjectsEnd(1);
    multi_SendWorldStates(1);
    multi_SendWorldStatesEnd(1);
    const auto messages = Outbox();
    // The first byte of a message is its type. Requiring three messages makes sure the list really
    // was split, so the client has to join the parts.
    EXPECT_GE(
        std::count_if(messages.begin(), messages.end(), [](auto &m) { return m[0] == MP_JOIN_OBJECTS; }), 3);

    ASSERT_TRUE(Load(true));
    // The client has its doors from its own file, in the same slots as the server, before any
    // message arrives.
    ASSERT_EQ(Objects[untouched].type, OBJ_DOOR);
    EXPECT_EQ(FirstOf(OBJ_ROBOT), -1) << "a client's robots come from the server";
    for (const auto &m : messages)
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);

    const auto client = Joinable(true);
    // This has to be an ASSERT, because the loop below indexes both lists with the same k.
    ASSERT_EQ(client.size(), server.size());
    for (size_t k = 0; k < server.size(); k++) {
        const Seen &s = server[k].second, &c = client[k].second;
        SCOPED_TRACE(server[k].first);
        EXPECT_EQ(client[k].first, server[k].first);
        EXPECT_EQ(c.type, s.type);
        EXPECT_EQ(c.id, s.id);
        EXPECT_EQ(c.room, s.room);
        EXPECT_NEAR(c.pos.x, s.pos.x, 1e-3);
        EXPECT_NEAR(c.pos.y, s.pos.y, 1e-3);
        EXPECT_NEAR(c.pos.z, s.pos.z, 1e-3);
        EXPECT_NEAR(c.forward.x, s.forward.x, 1.0 / 1024);
        EXPECT_NEAR(c.forward.z, s.forward.z, 1.0 / 1024);
    }
    // The closing door is not started open: it only moves to where the server's door stood, locked. The
    // other stands as it was.
    const Doorway &c = *Rooms[closingRoom].doorway, &u = *Rooms[untouchedRoom].doorway;
    EXPECT_FLOAT_EQ(c.target, 0.7f);
    EXPECT_TRUE(c.flags & DF_LOCKED);
    EXPECT_EQ(u.state, wasUntouched.state);
    EXPECT_EQ(u.flags, wasUntouched.flags);
    EXPECT_FLOAT_EQ(u.position, wasUntouched.position);
    EXPECT_FLOAT_EQ(u.target, wasUntouched.target);
    // The rooms were read again from the file, so the fog and wind changed on the server have to
    // arrive through the world state messages.
    EXPECT_FLOAT_EQ(Rooms[fogRoom].fog_depth, 90);
    EXPECT_TRUE(Rooms[fogRoom].flags & ROOMF_FOG);
    EXPECT_FLOAT_EQ(Rooms[windRoom].wind.z, 4);
}

// The level objects a client keeps in place (the pylons and, marked so, the sentry) follow what the
// server's game did to them before the join; the rest of the lists still mirror the server's objects.
TEST_F(ArenaJoin, KeptLevelObjectsFollowTheServersGame) {
    // This first load only serves to find slots, definitions and positions. They hold for the
    // later loads too, since each reads the same file into an emptied level.
    ASSERT_TRUE(Load(false));
    const int sentry = FirstOf(OBJ_ROBOT, "Sentry");
    const int pylon = FirstOf(OBJ_BUILDING, "Pylon");
    ASSERT_GE(sentry, 0);
    ASSERT_GE(pylon, 0) << "the arena has pylons";
    int other = -1;
    for (int i = pylon + 1; i <= ObjectHighest && other < 0; i++)
        if (Objects[i].type == OBJ_BUILDING) other = i;
    ASSERT_GE(other, 0) << "the arena has two pylons";
    const int sentryDef = Objects[sentry].id, pylonDef = Objects[pylon].id;
    // The sentry's model serves as the pylon's wreck. It must differ from the pylon's own, or the
    // later check of model_num would pass without any change.
    const int wreckModel = Objects[sentry].rend.pm.model_num;
    ASSERT_NE(wreckModel, Objects[pylon].rend.pm.model_num);
    const Vector3 sentryAt = Objects[sentry].pos;
    const int sentryRoom = Objects[sentry].room;
    // A quarter turn about y: elements of exactly 1 and -1, which the packing must not wrap.
    const Matrix3 quarter{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};

    // For each case, `wreck` goes into the pylon's definition, `play` runs on the server before
    // the lists are written, and `check` runs on the client after they are delivered. An ASSERT
    // inside `check` ends only that lambda, so the list comparison still follows.
    const struct {
        const char *what;
        int wreck;
        std::function<void()> play;
        std::function<void()> check;
    } cases[] = {
        {"a pylon destroyed without a wreck is gone, the other stands", -1,
         [&] {
             MultiDestroyedBuildings[pylon] = 1;
             MultiDestroyedBuildingCount = 1;
             object_Remove(pylon);
         },
         [&] {
             // Its slot is free for what the server sends.
             EXPECT_NE(Objects[pylon].type, OBJ_BUILDING);
             EXPECT_EQ(Objects[other].type, OBJ_BUILDING);
             EXPECT_FALSE(Objects[other].rend.pm.anim_flags & AIF_DESTROYED);
             EXPECT_EQ(MultiDestroyedBuildingCount, 1);
         }},
        {"a pylon destroyed with a wreck stays, drawn destroyed and immune", wreckModel,
         [&] {
             // Unlike the case before, the object is not removed: with a wreck model the destroyed
             // pylon stays in the level, and only the record says what happened to it.
             MultiDestroyedBuildings[pylon] = 1;
             MultiDestroyedBuildingCount = 1;
         },
         [&] {
             ASSERT_EQ(Objects[pylon].type, OBJ_BUILDING);
             EXPECT_TRUE(Objects[pylon].rend.pm.anim_flags & AIF_DESTROYED);
             EXPECT_EQ(Objects[pylon].rend.pm.model_num, wreckModel);
             EXPECT_TRUE(Objects[pylon].flags & OF_NO_DAMAGE);
             EXPECT_FALSE(Objects[other].flags & OF_NO_DAMAGE);
             EXPECT_EQ(MultiDestroyedBuildingCount, 1);
         }},
        {"the kept sentry killed before the join is swept", -1, [&] { object_Remove(sentry); },
         [&] { EXPECT_FALSE(Objects[sentry].type == OBJ_ROBOT && Objects[sentry].id == sentryDef); }},
        {"the kept sentry moved and turned stands where the server's does, turned exactly", -1,
         [&] {
             Vector3 moved = sentryAt;
             // 5.0625 is 81/16, which a float holds exactly, so the offset itself adds no rounding
             // error.
             moved.x += 5.0625f;
             moved.y -= 2;
             object_MoveTo(&Objects[sentry], &moved, sentryRoom, &quarter, 0);
         },
         [&] {
             ASSERT_EQ(Objects[sentry].type, OBJ_ROBOT);
             EXPECT_FLOAT_EQ(Objects[sentry].pos.x, sentryAt.x + 5.0625f);
             const Matrix3 &m = Objects[sentry].orient;
             const float got[9] = {m.r.x, m.r.y, m.r.z, m.u.x, m.u.y, m.u.z, m.f.x, m.f.y, m.f.z};
             // Same row order as `quarter`: right, up, forward. The elements are compared exactly,
             // since a 1 that came back as -1, or only close to 1, is what this case looks for.
             const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
             for (int k = 0; k < 9; k++)
                 EXPECT_EQ(got[k], want[k]) << "element " << k;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's marks are undone before new ones are made. Otherwise MarkKept would
        // record them as the originals, for example the wreck model of the second case as the
        // pylon's own.
        for (const SavedDefinition &d : savedDefinitions) {
            Object_info[d.id].net_handling = d.handling;
            Object_info[d.id].destroyed_model = d.wreck;
        }
        savedDefinitions.clear();
        MarkKept(sentryDef);
        MarkKept(pylonDef, c.wreck);
        ASSERT_TRUE(Load(false));
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE) Objects[i].flags |= OF_DIE_WITH_NOTICE;
        c.play();
        const auto server = Joinable(false);
        const auto messages = SendLists();

        ASSERT_TRUE(Load(true));
        // Checked before delivery, so that a sentry or pylon missing afterwards was removed by the
        // messages and not by the client's own level preparation.
        ASSERT_EQ(Objects[sentry].type, OBJ_ROBOT) << "the client keeps the sentry of its own level";
        ASSERT_EQ(Objects[pylon].type, OBJ_BUILDING);
        Deliver(messages);
        c.check();
        const auto client = Joinable(true);
        ASSERT_EQ(client.size(), server.size());
        for (size_t k = 0; k < server.size(); k++) {
            SCOPED_TRACE(server[k].first);
            EXPECT_EQ(client[k].first, server[k].first);
            EXPECT_EQ(client[k].second.type, server[k].second.type);
            EXPECT_EQ(client[k].second.id, server[k].second.id);
            EXPECT_EQ(client[k].second.room, server[k].second.room);
            EXPECT_NEAR(client[k].second.pos.x, server[k].second.pos.x, 1e-3);
            EXPECT_NEAR(client[k].second.pos.z, server[k].second.pos.z, 1e-3);
        }
    }
}

// A room's flags from the server replace only the bits outside the kept mask: the level's own kept bits
// stay, its team-base bits go unless the server sends them.
TEST_F(ArenaJoin, RoomFlagsFromTheServerKeepTheMaskedBitsOfTheLevel) {
    ASSERT_TRUE(Load(true));
    const uint32_t base = Rooms[0].flags;
    // Without this bit in the starting value, sending 0 could not show that a base bit is cleared.
    ASSERT_TRUE(base & 0x8) << "the entry hall is the red base";
    const uint32_t sent[] = {0, 0x8, ROOMF_FOG | ROOMF_REFUEL, 0xFFFFFFFFu};
    for (uint32_t value : sent) {
        SCOPED_TRACE(value);
        // Each value starts from the level's own flags; bits left by one case would otherwise
        // carry over into the next.
        Rooms[0].flags = base;
        // The record is a type byte, two bytes that are zero for room 0, the flags with the lowest
        // byte first, and the end mark. 0x8 is thus sent as 08 00 00 00, and the body is eight
        // bytes long.
        std::vector<uint8_t> body = {WS_ROOM_FLAGS, 0, 0};
        for (int b = 0; b < 4; b++)
            body.push_back(static_cast<uint8_t>(value >> (8 * b)));
        body.push_back(WS_END);
        multi_DoWorldStateBody(body.data(), static_cast<int>(body.size()));
        // Sending 0 leaves just the kept bits of the level, and sending all ones sets every bit.
        // The server can therefore add a kept bit but not take one away.
        EXPECT_EQ(Rooms[0].flags, (base & WS_ROOM_FLAGS_KEPT) | value);
    }
    Rooms[0].flags = base;
}

// The level played as a network game's server: the module named with its extension, a 33rd connection
// closed in the frame it came, and silent clients dropped at their join state's time, a playing one's ship
// left as a ghost in the level.
TEST_F(ArenaJoin, TheLevelsServerTakesThirtyOneClientsAndDropsTheSilent) {
    using namespace nettest;
    ASSERT_TRUE(Load(false));
    Restore keepPlayer0(Players[0]);
    Restore keepPlayer1(Players[1]);
    // This test runs over the fixture's network, so the sink from SetUp is taken off and reliable
    // messages no longer end in the outbox.
    MultiReliableSink = nullptr;
    NetStart();
    std::vector<std::unique_ptr<RawPeer>> peers;
    auto start = [&] {
        // The machine is selected before the server starts, so that the server belongs to it. The
        // join states and the player limit are set afterwards, over whatever the start left there.
        Machine m = StartMachine();
        m.Select();
        multi_StartServer(false, "Anarchy.h3m", 1);
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[0].joinState = JOIN_STATE_PLAYING;
        Netgame->maxPlayers = MAX_NET_PLAYERS;
        return m;
    };
    // A slot in use by a raw peer of the switch with a live connection, heard now.
    auto occupy = [&](Machine &server, int slot, int state) {
        // Every slot gets its own port, slot 3 for example 7003, which keeps clear of the 7100
        // used by the late peer. Peers are held by pointer, so they stay in place as the vector
        // grows.
        peers.push_back(
            std::make_unique<RawPeer>(IpAddress(127, 0, 0, 1, static_cast<uint16_t>(7000 + slot))));
        RawPeer &peer = *peers.back();
        server.Select();
        // The handshake has a fixed order: the server is told to expect the address, receives the
        // connect packet, and gets the heartbeat before the connection is accepted.
        nw_ExpectConnect(&peer.address, SERVER_CONNECT_AFTER_JOIN);
        peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
                  server.address);
        server.Select();
        nw_ReceivePackets();
        peer.Send(PACKET_CLASS_RELIABLE,
                  ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0), server.address);
        NetworkAddress who{};
        int connection = nw_Accept(&who);
        peer.TakeAll();
        ASSERT_GT(connection, 0);
        // The slot is filled in by hand instead of through the join messages, so it can start in
        // any join state. The fresh record comes first, as it would overwrite the connection and
        // address. Hearing the peer now makes its silence count from zero.
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, state);
        NetPlayers[slot].connection = connection;
        NetPlayers[slot].address = peer.address;
        NetPlayers[slot].lastHeard = timer_Seconds();
    };
    auto stop = [&](Machine &m) {
        // No context stays selected while the peers and the machine behind it go away. Assigning
        // an empty Machine ends the old one here and not at the end of the caller's scope.
        nw_SelectContext(nullptr);
        peers.clear();
        m = Machine{};
    };

    {
        Machine server = start();
        EXPECT_STREQ(GameModuleName, "Anarchy");
        EXPECT_STREQ(Netgame->moduleName, "Anarchy");
        // Slot 0 is the server itself, so this fills all the remaining slots.
        for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
            occupy(server, slot, JOIN_STATE_PLAYING);
        // The whole table is copied, to show later that the refused connection changed no slot's
        // connection or flags.
        NetPlayer before[MAX_NET_PLAYERS];
        std::memcpy(static_cast<void *>(before), NetPlayers, sizeof before);
        RawPeer late(IpAddress(127, 0, 0, 1, 7100));
        nw_ExpectConnect(&late.address, SERVER_CONNECT_AFTER_JOIN);
        late.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
                  server.address);
        nw_ReceivePackets();
        late.Send(PACKET_CLASS_RELIABLE,
                  ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0), server.address);
        // The heartbeat has to be received before the server looks for new connections, as the
        // late peer is accepted by the server's own frame step and not by the test.
        nw_ReceivePackets();
        multi_AcceptNewConnections();
        NetworkAddress who{};
        // Nothing left to accept shows that the connection was taken. The count of live
        // connections below shows that it was also closed, or there would be one more than the
        // clients.
        EXPECT_EQ(nw_Accept(&who), -1) << "the 33rd is taken and closed";
        int alive = 0;
        for (int c = 0; c < NW_MAX_RELIABLE_CONNECTIONS; c++)
            alive += nw_ConnectionAlive(c);
        EXPECT_EQ(alive, MAX_NET_PLAYERS - 1);
        for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
            EXPECT_EQ(NetPlayers[slot].connection, before[slot].connection) << slot;
            EXPECT_EQ(NetPlayers[slot].flags, before[slot].flags) << slot;
        }
        stop(server);
    }

    // Slot 1's ship, from the level's second start, in play.
    int ship = -1;
    // The id of a player's object is its player slot. The ship may be in the level as a ghost, so
    // both types are accepted.
    for (int i = 0; i <= ObjectHighest && ship < 0; i++)
        if ((Objects[i].type == OBJ_PLAYER || Objects[i].type == OBJ_GHOST) && Objects[i].id == 1) ship = i;
    ASSERT_GE(ship, 0);
    // Ties the ship to slot 1, whose type is checked after the timeouts have run.
    Players[1].object_index = ship;
    // The silences lie close to either side of the limits: between 149 and 151 seconds for a
    // client whose ship was accepted, between 9.5 and 10.5 for a playing one. The leaving client
    // is tested only below the long limit, far beyond the playing one.
    const struct {
        int state;
        float silent;
        bool dropped;
    } cases[] = {
        {JOIN_STATE_SHIP_ACCEPTED, 149, false}, {JOIN_STATE_SHIP_ACCEPTED, 151, true},
        {JOIN_STATE_LEAVING, 149, false},       {JOIN_STATE_PLAYING, 9.5f, false},
        {JOIN_STATE_PLAYING, 10.5f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " after " + std::to_string(c.silent));
        // A case that drops a playing client leaves the ship a ghost, so each case puts it back in
        // play first.
        Objects[ship].type = OBJ_PLAYER;
        Objects[ship].render_type = RT_POLYOBJ;
        Machine server = start();
        occupy(server, 1, c.state);
        occupy(server, 2, JOIN_STATE_PLAYING);
        FakeClock::Advance(c.silent);
        // Slot 2 is heard again after the clock moved, so only slot 1 has been silent. It must
        // survive every case, which shows that the check judges each slot by its own time.
        NetPlayers[2].lastHeard = timer_Seconds();
        multi_CheckPlayerTimeouts();
        EXPECT_EQ((NetPlayers[1].flags & NPF_CONNECTED) == 0, c.dropped);
        EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
        // Only a playing client leaves a ghost. One dropped after 151 seconds in the accepted
        // state goes without its object changing type.
        const bool ghost = c.dropped && c.state == JOIN_STATE_PLAYING;
        EXPECT_EQ(Objects[ship].type, ghost ? OBJ_GHOST : OBJ_PLAYER);
        stop(server);
    }
    // The last case ended with a ghost. The network is stopped last, after the final machine has
    // been released and the records no longer refer to it.
    Objects[ship].type = OBJ_PLAYER;
    game_SelectGameModule("", -1);
    multi_ClearContext(Multi);
    multi_SelectRecords();
    NetStop();
}

} // namespace
