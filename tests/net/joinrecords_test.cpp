// The join messages that carry player records, on a world with player ships: each written by its sender
// and read back equal, the refusals, the server's handling of a client's description and entry, and the
// descriptions reaching a second client over the switch.
#include <cstring>
#include <string>
#include <vector>

#include "audio/audiotaunts.h"
#include "mission/mission.h"
#include "net/gamedll.h"
#include "net/multidll.h"
#include "networld.h"
#include "objects/objectflags.h"

using namespace nettest;

namespace {

// One captured message. The bytes are a copy of their own, so they stay valid after the sender's
// buffer is reused.
struct Sent {
    int slot; // -1 the server
    std::vector<uint8_t> bytes;
};
// Shared by server and client alike, in sending order. A test that needs one particular message
// either searches by type or empties the list first.
std::vector<Sent> &Outbox() {
    static std::vector<Sent> sent;
    return sent;
}
// Stands in for the network while it is set as MultiReliableSink: reliable sends end up in the
// Outbox, and a test hands them on itself.
void Keep(int slot, const uint8_t *buffer, int length) {
    Outbox().push_back({slot, std::vector<uint8_t>(buffer, buffer + length)});
}

int Events1284 = 0;
// Counts just the one event number; the comparison adds 1 or 0.
void CountEvents(int event, GameModuleEvent *) {
    Events1284 += event == 1284;
}
// A game type built into the program that puts every player it is asked about into team 1.
int AskedTeamFor = -1;
// The slot asked about arrives in the event's weapon field and is noted in AskedTeamFor. That
// stays -1 when no question was put, so a test can tell both cases apart.
void TeamOne(int event, GameModuleEvent *e) {
    if (event != H3_EVT_ASK_TEAM) return;
    AskedTeamFor = e->weapon;
    e->handled = true;
}

// Between SetUp and TearDown nothing sent reliably leaves the process. A test writes a message on
// one machine, takes it from the Outbox, selects the other machine and passes the bytes to its
// reader.
class JoinRecords : public NetWorld {
  protected:
    void SetUp() override {
        NetWorld::SetUp();
        Outbox().clear();
        MultiReliableSink = Keep;
        Events1284 = 0;
    }
    // The sink and the game type's handler are globals that outlive the fixture, so both are taken
    // out before the base class tears the world down.
    void TearDown() override {
        MultiReliableSink = nullptr;
        GameModuleEvents = nullptr;
        Outbox().clear();
        NetWorld::TearDown();
    }
    // The last message sent of a type.
    static std::vector<uint8_t> LastOf(uint8_t type) {
        // Searched from the back so that the newest message of the type wins. The first byte of a
        // message is its type. With no match the result is empty, which callers check before
        // reading it.
        for (auto it = Outbox().rbegin(); it != Outbox().rend(); ++it)
            if (!it->bytes.empty() && it->bytes[0] == type) return it->bytes;
        return {};
    }
    // A server with slot 2 a playing client of known fields.
    Machine &ServerWithPlayerTwo() {
        // The server is still selected on return, so a caller can send at once. The values are
        // chosen to differ from what the receivers are later reset to, which makes a field that
        // was not carried show up.
        Machine &server = Server();
        server.Select();
        // Slot 1 plays, and hears of slot 2 when it enters.
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayer &p = NetPlayers[2];
        p = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        p.address = IpAddress(127, 0, 0, 22, 4022);
        p.packetsPerSecond = 9;
        p.pictureId = 321;
        PlayerRecord &player = Players[2];
        std::strcpy(player.callsign, "Wingmate");
        player.ship = 2;
        player.flags = 0x40000;
        player.weapon_flags = 0x1F;
        player.team = 1;
        player.net_rank = 1234.5f;
        player.start_index = 2;
        std::strcpy(reinterpret_cast<char *>(player.net_info), "svc-id-2");
        Objects[player.object_index].shields = 77.0f;
        return server;
    }
};

// Each case sends a description from the server, copies the server's records, spoils the same
// fields on the client and lets the message restore them. Fields that a form of the message does
// not carry must keep the spoiled value.
TEST_F(JoinRecords, PlayerDescriptionsAreReadAsTheyWereWritten) {
    const struct {
        const char *what;
        uint8_t type;
        int receiver; // the client's own slot
        bool online;
        GameModuleEventEntry gameType; // null: none loaded
    } cases[] = {
        {"PlayerInfo of another player", MP_PLAYER_INFO, 1, false, nullptr},
        {"PlayerInfo of the receiver itself, without teams", MP_PLAYER_INFO, 2, false, nullptr},
        {"PlayerInfo of the receiver itself, in a team", MP_PLAYER_INFO, 2, false, TeamOne},
        {"PlayerInfo with the online service", MP_PLAYER_INFO, 1, true, nullptr},
        {"NewPlayer", MP_NEW_PLAYER, 1, false, nullptr},
        {"NewPlayer with the online service", MP_NEW_PLAYER, 1, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases start from new machines, so neither records nor join states of the case before can
        // make this one pass.
        machines.clear();
        Outbox().clear();
        Machine &server = ServerWithPlayerTwo();
        Multi->onlineService = c.online;
        NetPlayers[c.receiver].flags |= NPF_CONNECTED;
        NetPlayers[c.receiver].joinState = JOIN_STATE_PLAYING;
        // The handler is installed just for the send and removed straight after it, so the
        // client's reading below runs without a game type.
        GameModuleEvents = c.gameType;
        AskedTeamFor = -1;
        // Read before the send, because describing a player to itself may write a new team into
        // this record.
        const int team = Players[2].team;
        // The connection's record is copied before the send, the player's record after it: team
        // and start may be settled while the message is written, and the client has to match the
        // settled values.
        const NetPlayer sentNet = NetPlayers[2];
        if (c.type == MP_PLAYER_INFO)
            multi_SendPlayerInfo(c.receiver, 2);
        else
            multi_SendNewPlayer(2);
        GameModuleEvents = nullptr;
        // The receiver's own description: the game type's team (none without one), and a start the server
        // picked, which it keeps in the player's record too.
        const bool own = c.receiver == 2;
        const PlayerRecord sent = Players[2];
        if (own) {
            // With TeamOne the question must have been about slot 2; without a game type the
            // marker -1 is still there.
            EXPECT_EQ(AskedTeamFor, c.gameType ? 2 : -1);
            EXPECT_EQ(sent.team, c.gameType ? 1 : team);
            if (!c.gameType) {
                EXPECT_EQ(sent.start_index, 2) << "without a team the slot's own start";
            }
        }
        std::vector<uint8_t> m = LastOf(c.type);
        ASSERT_FALSE(m.empty());

        Machine &client = Client();
        client.Select();
        Multi->onlineService = c.online;
        LocalPlayer = c.receiver;
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[c.receiver] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        Netgame->serverAddress = server.address;
        // Everything the message carries is lost here, to be brought back by it.
        PlayerRecord &player = Players[2];
        std::strcpy(player.callsign, "x");
        player.ship = 0;
        player.flags = 0;
        player.weapon_flags = 0;
        // Team 3 and start 5 are neither the server's values (1 and 2) nor zero, so the checks
        // below can tell a kept field from one that was read.
        player.team = 3;
        player.net_rank = 0;
        player.start_index = 5;
        player.net_info[0] = 0;
        Objects[player.object_index].shields = 1.0f;
        multi_ProcessDatagram(m.data(), static_cast<int>(m.size()), &server.address);

        EXPECT_STREQ(player.callsign, sent.callsign);
        EXPECT_EQ(player.ship, sent.ship);
        EXPECT_EQ(player.net_rank, sent.net_rank);
        EXPECT_EQ(NetPlayers[2].flags, sentNet.flags);
        EXPECT_TRUE(nw_SameAddress(NetPlayers[2].address, sentNet.address));
        EXPECT_EQ(NetPlayers[2].packetsPerSecond, sentNet.packetsPerSecond);
        EXPECT_EQ(NetPlayers[2].pictureId, sentNet.pictureId);
        EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_PLAYING);
        // The service's id travels only with the online service. Otherwise the string emptied
        // above stays empty.
        EXPECT_STREQ(reinterpret_cast<char *>(player.net_info), c.online ? "svc-id-2" : "");
        EXPECT_TRUE(Objects[player.object_index].flags & OF_SERVER_OBJECT);
        if (c.type == MP_PLAYER_INFO) {
            // Without a team the receiver keeps its own.
            EXPECT_EQ(player.team, own && !c.gameType ? 3 : sent.team);
            // The start goes only to the player it belongs to. Another client keeps the 5 set
            // above.
            EXPECT_EQ(player.start_index, own ? sent.start_index : 5);
            // Flags, weapon flags and shields go the other way: they are carried about another
            // player, while the receiver's own description leaves its values as they were, here 0,
            // 0 and 1.0.
            EXPECT_EQ(player.flags, own ? 0u : sent.flags);
            EXPECT_EQ(player.weapon_flags, own ? 0u : sent.weapon_flags);
            EXPECT_EQ(Objects[player.object_index].shields, own ? 1.0f : 77.0f);
        } else {
            // The new player's announcement carries both the flags and the start, whoever receives
            // it.
            EXPECT_EQ(player.flags, sent.flags);
            EXPECT_EQ(player.start_index, sent.start_index);
        }
    }
}

// The client describes itself as slot 2 and the server fills its record of that slot. The second
// round adds the online service, which adds the id to the message.
TEST_F(JoinRecords, MyPlayerInfoIsReadAsItWasWritten) {
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "plain");
        machines.clear();
        Outbox().clear();
        Machine &client = Client();
        client.Select();
        Multi->onlineService = online;
        LocalPlayer = 2;
        NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_SHIP_ACCEPTED);
        char media[5][PILOT_MEDIA_LENGTH + 1];
        int16_t savedPicture = -1;
        // Only the picture is needed from this call; it is kept so that it can be put back after
        // the send. The name buffers just receive the other results.
        CurrentPilot.MediaFiles(media[0], media[1], media[2], &savedPicture, media[3], media[4]);
        const int16_t picture = 45;
        CurrentPilot.ChangeMedia(nullptr, nullptr, nullptr, &picture);
        // These are 24 characters and a terminator. The server keeps the first 19, so the stored
        // name ends in "le".
        std::strcpy(Players[2].callsign, "A callsign of 25 letters");
        std::strcpy(reinterpret_cast<char *>(Players[2].net_info), "online-7");
        CurrentPilot.ChooseShip("Rizuve-ZAV");
        multi_SendMyPlayerInfo();
        // The pilot is shared by the whole process, so the picture is restored as soon as the
        // message has been written.
        CurrentPilot.ChangeMedia(nullptr, nullptr, nullptr, &savedPicture);
        std::vector<uint8_t> m = LastOf(MP_MY_PLAYER_INFO);
        ASSERT_FALSE(m.empty());
        ASSERT_EQ(Outbox().back().slot, -1);

        Machine &server = Server();
        server.Select();
        Multi->onlineService = online;
        // The server's rate is the upper bound for the client's. The client's own rate is not set
        // here, so the checks below accept a range, 2 to 8, and not one number.
        Netgame->pps = 8;
        NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_SHIP_ACCEPTED);
        std::strcpy(Players[2].callsign, "x");
        Players[2].net_info[0] = 0;
        Players[2].ship = 0;
        // Emptied before reading, so that the row checked below can only come from this message.
        // It is emptied again at the end of the round for whatever runs next.
        std::memset(OnlinePlayers, 0, sizeof OnlinePlayers);
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), 2);
        EXPECT_STREQ(Players[2].callsign, "A callsign of 25 le") << "cut to 19";
        // The record started at ship 0, so 2 shows that the name in the message was looked up on
        // the server.
        EXPECT_EQ(Players[2].ship, 2);
        EXPECT_EQ(NetPlayers[2].pictureId, 45);
        EXPECT_GE(NetPlayers[2].packetsPerSecond, 2);
        EXPECT_LE(NetPlayers[2].packetsPerSecond, 8);
        EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_INFO_SENT);
        // Compared whole, not bit by bit: the online flag must be added with the service, and
        // nothing else may be added without it.
        EXPECT_EQ(NetPlayers[2].flags, online ? NPF_CONNECTED | NPF_ONLINE : NPF_CONNECTED);
        EXPECT_STREQ(reinterpret_cast<char *>(Players[2].net_info), online ? "online-7" : "");
        // The connection module's row for the slot: the id and the call sign as stored.
        EXPECT_STREQ(OnlinePlayers[2].id, online ? "online-7" : "");
        EXPECT_STREQ(OnlinePlayers[2].callsign, online ? "A callsign of 25 le" : "");
        std::memset(OnlinePlayers, 0, sizeof OnlinePlayers);
    }
}

// The message is built by hand here, since the ship names and service tags needed are ones a
// normal client would not send.
TEST_F(JoinRecords, TheServerGivesAnAllowedShipAndChecksTheServiceTag) {
    Machine &server = Server();
    server.Select();
    // Writes the fields in the order the server reads them. The writer goes on from the count left
    // by the message's start, and the finished length is taken from w.count, which both the
    // closing call and the copy use.
    auto info = [](const char *ship, bool online, uint32_t tag) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        int at = multi_StartMessage(MP_MY_PLAYER_INFO, buffer, count);
        MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
        w.Byte(2);
        w.Text("Pilot");
        w.Text(ship);
        // The tag and id are present only with the service. The server's onlineService is set from
        // the same case value, so writer and reader agree on the layout.
        if (online) {
            w.Int(tag);
            w.Text("id");
        }
        w.Int(0);
        w.Byte(10);
        w.Short(0);
        w.Text("Helper");
        multi_EndMessage(w.count, buffer, at);
        return std::vector<uint8_t>(buffer, buffer + w.count);
    };
    const struct {
        const char *what;
        const char *ship;
        // Bit n allows ship n. For 0x6 ships 1 and 2 are allowed, so a request for ship 0 ends as
        // ship 1, the lowest one set; for 0x0 nothing is set and ship 0 is flown.
        uint32_t allowed;
        bool online;
        uint32_t tag;
        int flown;
        // A ShipChange is expected only when a known ship was replaced by another. An unknown name
        // becomes ship 0 without one.
        bool shipChange;
        bool inUse;
    } cases[] = {
        {"an allowed ship", "Darerev", 0x7, false, 0, 1, false, true},
        {"a ship not allowed: the first allowed default", "Zivo-VU", 0x6, false, 0, 1, true, true},
        {"no default allowed: the first default", "Rizuve-ZAV", 0x0, false, 0, 0, true, true},
        {"a ship the server lacks is ship 0", "Unknown", 0x7, false, 0, 0, false, true},
        {"the service's tag", "Darerev", 0x7, true, MULTI_ONLINE_VERSION_TAG, 1, false, true},
        {"another version's tag frees the slot", "Darerev", 0x7, true, 1234, 1, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Multi->onlineService = c.online;
        NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_SHIP_ACCEPTED);
        Players[2].allowed_ships = c.allowed;
        // The send log runs on from case to case; without clearing it, one ShipChange would count
        // for the cases after it.
        multi_ClearSendLog();
        std::vector<uint8_t> m = info(c.ship, c.online, c.tag);
        // The handler is called directly, not through the dispatcher, as slot 2, the same slot
        // that is written in the message.
        multi_DoMyPlayerInfo(m.data(), static_cast<int>(m.size()), 2, nullptr);
        EXPECT_EQ(Players[2].ship, c.flown);
        bool changed = false;
        // Two bounds are needed: no further than what was sent, and no further than the log has
        // room for.
        for (int i = 0; i < MultiSendCount && i < MULTI_SEND_LOG; i++)
            changed |= std::strcmp(MultiSendLog[i].what, "ShipChange") == 0;
        EXPECT_EQ(changed, c.shipChange);
        EXPECT_EQ((NetPlayers[2].flags & NPF_CONNECTED) != 0, c.inUse);
        // The join state moves on even in the case that frees the slot; there it is the connected
        // flag that tells the outcome.
        EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_INFO_SENT);
    }
}

// Starts from two valid messages and derives each refused one by a single change, so that a
// refusal can be put down to that change.
TEST_F(JoinRecords, DescriptionsThatDoNotFitOrDoNotMatchAreRefused) {
    Machine &server = ServerWithPlayerTwo();
    multi_SendPlayerInfo(1, 2);
    const std::vector<uint8_t> good = LastOf(MP_PLAYER_INFO);
    multi_SendNewPlayer(2);
    const std::vector<uint8_t> goodNew = LastOf(MP_NEW_PLAYER);
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(goodNew.empty());
    // Replaces the ship name. A text is a length byte that counts the terminator, then the
    // characters. With the callsign "Wingmate" m[4] is 9, so the ship's length byte is at index 4
    // + 9 + 1 = 14. A name of 40 letters is written as the byte 41 and 41 bytes of text, and the
    // rest of the message follows unchanged.
    auto withShip = [&](const std::vector<uint8_t> &m, const std::string &ship) {
        // slot, callsign, then the ship name
        size_t at = 4 + m[4] + 1;
        std::vector<uint8_t> out(m.begin(), m.begin() + static_cast<long>(at));
        out.push_back(static_cast<uint8_t>(ship.size() + 1));
        out.insert(out.end(), ship.begin(), ship.end());
        out.push_back(0);
        out.insert(out.end(), m.begin() + static_cast<long>(at + 1 + m[at]), m.end());
        // The header holds the total length, low byte first. It is written anew so that the
        // message is refused for its contents and not for a length that disagrees with its size.
        out[1] = static_cast<uint8_t>(out.size());
        out[2] = static_cast<uint8_t>(out.size() >> 8);
        return out;
    };
    auto withSlot = [](std::vector<uint8_t> m, uint8_t slot) {
        m[3] = slot;
        return m;
    };
    // Drops the last byte and lowers the length in the header to match, so the shortage is only
    // met while reading the fields.
    auto cut = [](std::vector<uint8_t> m) {
        m.pop_back();
        m[1] = static_cast<uint8_t>(m.size());
        m[2] = static_cast<uint8_t>(m.size() >> 8);
        return m;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> message;
        // Whether the client leaves the game over the message. Only a mismatch of ships does that;
        // the other refused messages are dropped and the client stays.
        bool leaves;
    } cases[] = {
        {"PlayerInfo whole", good, false},
        {"PlayerInfo with a ship name longer than its field", withShip(good, std::string(40, 's')), false},
        {"PlayerInfo cut short", cut(good), false},
        {"PlayerInfo of slot 32", withSlot(good, 32), false},
        {"PlayerInfo of a slot whose record names another ship", withSlot(good, 3), true},
        {"NewPlayer whole", goodNew, false},
        {"NewPlayer with a ship name longer than its field", withShip(goodNew, std::string(40, 's')), false},
        {"NewPlayer cut short", cut(goodNew), false},
        {"NewPlayer of slot 40", withSlot(goodNew, 40), false},
        {"NewPlayer of a slot whose record names another ship", withSlot(goodNew, 3), true},
    };
    Machine &client = Client();
    // One client serves all the cases, so its state and slots 1 to 3 are set anew each time. Slot
    // 2 starts unused, which makes its connected flag the sign that a description was taken.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        client.Select();
        LocalPlayer = 1;
        LocalJoinState = JOIN_STATE_PLAYING;
        Netgame->serverAddress = server.address;
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[2] = multi_PlayerRecord(0, JOIN_STATE_NONE);
        NetPlayers[3] = multi_PlayerRecord(0, JOIN_STATE_NONE);
        Players[2].ship = 0;
        Traced().clear();
        multi_ProcessDatagram(c.message.data(), static_cast<int>(c.message.size()), &server.address);
        bool taken = NetPlayers[2].flags & NPF_CONNECTED;
        // Only the two unchanged messages may be taken, found by comparing the bytes with the
        // originals.
        EXPECT_EQ(taken, c.message == good || c.message == goodNew);
        EXPECT_EQ(TraceCount("multi_LeaveGame") > 0, c.leaves);
        // Slot 3 must stay free even for the messages that were rewritten to describe it.
        EXPECT_FALSE(NetPlayers[3].flags & NPF_CONNECTED);
    }
}

// Each step of the join from its sender's writer to its receiver's reader, server and client in one
// process: what the server wrote is what the client holds, and the other way.
TEST_F(JoinRecords, EachJoinStepCarriesWhatItsSenderWrote) {
    Machine &server = Server(), &client = Client();
    // Hands over the newest message. The Outbox is emptied before the reader runs, so a reply sent
    // while reading is left in it for the next delivery. The receiver is selected before
    // NetIsClient is looked at, since that depends on the selected machine.
    auto deliver = [&](Machine &to, int sender) {
        ASSERT_FALSE(Outbox().empty());
        std::vector<uint8_t> m = Outbox().back().bytes;
        Outbox().clear();
        to.Select();
        if (NetIsClient)
            multi_ProcessDatagram(m.data(), static_cast<int>(m.size()), &server.address);
        else
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), sender, &client.address);
    };
    server.Select();
    Netgame->flags = NF_DEFAULT_FLAGS | NF_PEER_PEER;
    Netgame->difficulty = 3;
    multi_SendJoinAccepted(2, 9, &client.address);
    ASSERT_EQ(Outbox().back().slot, 2);
    client.Select();
    // Has to come before the accept is read: it names the server as the machine this client asked
    // to join.
    multi_SetAskedAddress(&server.address);
    deliver(client, 0);
    EXPECT_EQ(LocalPlayer, 2);
    EXPECT_EQ(NetPlayers[2].flags, NPF_CONNECTED);
    EXPECT_STREQ(Netgame->missionFile, "sample.mn3");
    EXPECT_STREQ(Netgame->gameName, "Test game");
    EXPECT_STREQ(Netgame->moduleName, "anarchy");
    EXPECT_STREQ(GameModuleName, "anarchy");
    EXPECT_EQ(Netgame->pps, 12);
    EXPECT_EQ(Netgame->flags, NF_DEFAULT_FLAGS | NF_PEER_PEER);
    Netgame->serverAddress = server.address;

    // The ship: the client's name, the server's checksum, level and difficulty back.
    Current_mission.cur_level = 2; // the server's, written into its reply
    LocalJoinState = JOIN_STATE_CONNECTING;
    NetPlayers[2].joinState = JOIN_STATE_CONNECTING;
    CurrentPilot.ChooseShip("Rizuve-ZAV");
    multi_SendShipRequest();
    ASSERT_EQ(Outbox().back().slot, -1);
    // Reading the request makes the server send its reply, which is what the next delivery to the
    // client picks up.
    deliver(server, 2);
    EXPECT_EQ(Players[2].ship, 2);
    EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_SHIP_ACCEPTED);
    // Set back to 0 once the reply has been written, so that the 2 expected below can only have
    // come out of the message.
    Current_mission.cur_level = 0;
    deliver(client, 0);
    EXPECT_EQ(Multi->shipResult, 1);
    EXPECT_EQ(Netgame->levelChecksum, 0x1234567);
    EXPECT_EQ(Netgame->difficulty, 3);
    EXPECT_EQ(Current_mission.cur_level, 2);

    // The step requests move the server's view of the slot on.
    const struct {
        uint8_t type;
        int state;
    } steps[] = {{MP_REQUEST_PLAYERS, JOIN_STATE_PLAYERS_REQUESTED},
                 {MP_REQUEST_OBJECT_LIST, JOIN_STATE_OBJECTS_REQUESTED},
                 {MP_REQUEST_JOIN_OBJECTS, JOIN_STATE_LEVEL_OBJECTS_REQUESTED},
                 {MP_REQUEST_WORLD_STATES, JOIN_STATE_WORLD_REQUESTED}};
    // A delivery leaves the server selected, so the client is selected again for each request and
    // the state is then read from the server's record of slot 2.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.type);
        client.Select();
        multi_SendStepRequest(step.type);
        deliver(server, 2);
        EXPECT_EQ(NetPlayers[2].joinState, step.state);
    }

    // The list's end moves the client on only when it counts as many players as the server described.
    for (bool knowsServer : {false, true}) {
        SCOPED_TRACE(knowsServer);
        server.Select();
        multi_SendPlayerListEnd(2);
        client.Select();
        LocalJoinState = JOIN_STATE_PLAYERS;
        // Clearing the server's own slot leaves the client one player short of the count in the
        // message, so it must go on waiting in the players state.
        NetPlayers[0].flags = knowsServer ? NPF_CONNECTED | NPF_SERVER : 0;
        deliver(client, 0);
        EXPECT_EQ(LocalJoinState, knowsServer ? JOIN_STATE_OBJECTS_REQUESTED : JOIN_STATE_PLAYERS);
    }

    // The world states' end: the client plays and says so.
    client.Select();
    LocalJoinState = JOIN_STATE_WORLD;
    // A message without a body: the type and the length 3, low byte first.
    const uint8_t end[] = {MP_WORLD_STATES_END, 3, 0};
    multi_ProcessDatagram(end, 3, &server.address);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_PLAYING);
    ASSERT_FALSE(Outbox().empty());
    // The answer is 4 bytes long and its last byte is the client's own slot, 2.
    EXPECT_EQ(Outbox().back().bytes, (std::vector<uint8_t>{MP_PLAYER_ENTERED, 4, 0, 2}));
    game_SelectGameModule("", -1);
}

// Three others are at different points: slot 1 has asked for the objects and must be told, slot 3
// is still at the player list and slot 4 is leaving, so those two must not be.
TEST_F(JoinRecords, AnEnteredPlayerIsAnnouncedToThoseFarEnoughInTheirJoin) {
    Machine &server = ServerWithPlayerTwo();
    server.Select();
    NetPlayers[2].joinState = JOIN_STATE_WORLD;
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_OBJECTS_REQUESTED);
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYERS);
    NetPlayers[4] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_LEAVING);
    Netgame->flags |= NF_ALLOW_GUIDEBOT;
    GameModuleEvents = CountEvents;
    taunts_SetMinInterval(7.0f);
    // All bits are set beforehand so that the clearing of one shows. Entry of slot 2 must leave
    // 0xFFFFFFFB in both masks of each object, the other slots' bits untouched.
    for (int i = 0; i <= ObjectHighest; i++)
        Objects[i].net_masks[0] = Objects[i].net_masks[1] = 0xFFFFFFFFu;
    const uint8_t entered[] = {MP_PLAYER_ENTERED, 4, 0, 2};
    const uint8_t notItsOwn[] = {MP_PLAYER_ENTERED, 4, 0, 3};
    // The message names slot 3 but comes from slot 2, so it must have no effect. It goes first,
    // while the Outbox is still empty.
    multi_ProcessMessage(notItsOwn, 4, 2);
    EXPECT_TRUE(Outbox().empty()) << "a slot that is not the sender's";
    multi_ProcessMessage(entered, 4, 2);
    // Collects the receivers and not just their number, so a message to the wrong slot fails the
    // comparison too.
    std::vector<int> told;
    for (const Sent &s : Outbox())
        if (s.bytes[0] == MP_NEW_PLAYER) told.push_back(s.slot);
    EXPECT_EQ(told, std::vector<int>{1});
    EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_PLAYING);
    EXPECT_EQ(Events1284, 1);
    for (int i = 0; i <= ObjectHighest; i++) {
        EXPECT_EQ(Objects[i].net_masks[0], ~(1u << 2));
        EXPECT_EQ(Objects[i].net_masks[1], ~(1u << 2));
    }
    // On a client the announcement refuses to run.
    NetIsClient = true;
    Traced().clear();
    multi_SendNewPlayer(2);
    EXPECT_EQ(TraceCount("multi_LeaveGame"), 1);
    NetIsClient = false;
}

// The client works out the object's type from the description. A dead player's ship is still
// OBJ_PLAYER on the server, with only the flag set, and must become a ghost on the client.
TEST_F(JoinRecords, ADeadOrObservingPlayerIsDescribedAsSuch) {
    const struct {
        const char *what;
        uint32_t flags;
        bool observer;
        int type;
    } cases[] = {
        {"playing", 0, false, OBJ_PLAYER},
        {"dead", PF_DEAD, false, OBJ_GHOST},
        {"observing", 0, true, OBJ_OBSERVER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        machines.clear();
        Outbox().clear();
        Machine &server = ServerWithPlayerTwo();
        Object &ship = Objects[Players[2].object_index];
        ship.type = c.observer ? OBJ_OBSERVER : OBJ_PLAYER;
        Players[2].flags = c.flags;
        multi_SendPlayerInfo(1, 2);
        std::vector<uint8_t> m = LastOf(MP_PLAYER_INFO);
        // The same object is looked at on the client's side, so its type is put back after the
        // send. What is found afterwards was then set by reading the message.
        ship.type = OBJ_PLAYER;
        Machine &client = Client();
        client.Select();
        LocalPlayer = 1;
        LocalJoinState = JOIN_STATE_PLAYERS;
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYERS);
        Netgame->serverAddress = server.address;
        multi_ProcessDatagram(m.data(), static_cast<int>(m.size()), &server.address);
        EXPECT_EQ(ship.type, c.type);
        EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
        ship.type = OBJ_PLAYER;
    }
}

// Two clients join one server over a lossy link; the test plays the server's frame for the player list
// and the entry, and the second client learns of the first and then hears the first one enter.
TEST_F(JoinRecords, ASecondClientHearsOfTheFirstOverALossyLink) {
    // Without the sink the messages really go over the switch, which loses, doubles and reorders a
    // tenth of the packets each.
    MultiReliableSink = nullptr;
    SwitchLinkFaults faults;
    faults.loss = 0.1f;
    faults.duplicate = 0.1f;
    faults.reorder = 0.1f;
    memswitch_SetDefaultFaults(faults);
    Machine &server = Server();
    Machine &first = Client(), &second = Client();
    // The machine that was running when the server's frame cut in. The frame selects the server,
    // so it has to select this one again before it returns.
    Machine *waiting = &first;
    // The server's frame as far as these messages need it: new connections, the player list, the entry.
    auto serverFrame = [&] {
        server.Select();
        multi_ReceiveAll();
        NetworkAddress who{};
        int connection = nw_Accept(&who);
        if (connection > 0) multi_SendJoinAccepted(multi_FindFreeSlot(), connection, &who);
        for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
            if (!(NetPlayers[slot].flags & NPF_CONNECTED)) continue;
            if (NetPlayers[slot].joinState == JOIN_STATE_PLAYERS_REQUESTED) {
                // Starts at 0, so the server describes itself as well, and the receiver gets its
                // own description among the rest. The client needs them all for its count to match
                // the list's end.
                for (int about = 0; about < MAX_NET_PLAYERS; about++)
                    if (NetPlayers[about].flags & NPF_CONNECTED) multi_SendPlayerInfo(slot, about);
                // Moving the slot on keeps the list from being sent again in the next frame. The
                // end goes last, after the descriptions it counts.
                NetPlayers[slot].joinState = JOIN_STATE_PLAYERS;
                multi_SendPlayerListEnd(slot);
            }
        }
        nw_DoNetworkWork();
        waiting->Select();
    };
    // Joining and connecting wait inside the client's calls. The server's frame runs during those
    // waits, or nobody would answer. It refers to locals of this test, so it is removed again
    // before the test ends.
    FakeClock::DuringSleep = serverFrame;
    auto join = [&](Machine &client) {
        waiting = &client;
        client.Select();
        ASSERT_TRUE(multi_TryToJoin(&server.address));
        ASSERT_TRUE(multi_ConnectToServer());
        // The ship and description steps are passed over: the client is put at the player list by
        // hand and asks for it.
        LocalJoinState = JOIN_STATE_PLAYERS;
        NetPlayers[LocalPlayer].joinState = JOIN_STATE_PLAYERS;
        multi_SendStepRequest(MP_REQUEST_PLAYERS);
        // At most 400 steps of 0.05 s, 20 s of the fake clock. If the list never completes, the
        // checks after the join fail and the test does not hang.
        for (int i = 0; i < 400 && LocalJoinState == JOIN_STATE_PLAYERS; i++) {
            FakeClock::Advance(0.05);
            nw_DoNetworkWork();
            multi_ReceiveAll();
            serverFrame();
        }
    };
    join(first);
    EXPECT_EQ(LocalPlayer, 1);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_OBJECTS_REQUESTED) << "the list's end counted every player";
    // The first client plays; the second asks for the list and hears of the first and of the server.
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[1].joinState = JOIN_STATE_PLAYING;
    server.Select();
    // The server's own record has to say so too, because the second client's view of slot 1 comes
    // from the server's description.
    NetPlayers[1].joinState = JOIN_STATE_PLAYING;
    join(second);
    EXPECT_EQ(LocalPlayer, 2);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_OBJECTS_REQUESTED);
    EXPECT_TRUE(NetPlayers[1].flags & NPF_CONNECTED);
    EXPECT_EQ(NetPlayers[1].joinState, JOIN_STATE_PLAYING);
    EXPECT_TRUE(nw_SameAddress(NetPlayers[0].address, server.address));

    // The second enters: the server announces it to the first.
    server.Select();
    NetPlayers[2].joinState = JOIN_STATE_PLAYING;
    multi_SendNewPlayer(2);
    first.Select();
    // Slot 2 is made unused on the first client, so that it can only come into use through the
    // announcement.
    NetPlayers[2] = multi_PlayerRecord(0, JOIN_STATE_NONE);
    waiting = &first;
    for (int i = 0; i < 400 && !(NetPlayers[2].flags & NPF_CONNECTED); i++) {
        FakeClock::Advance(0.05);
        nw_DoNetworkWork();
        multi_ReceiveAll();
        serverFrame();
    }
    FakeClock::DuringSleep = nullptr;
    EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
    EXPECT_EQ(NetPlayers[2].joinState, JOIN_STATE_PLAYING);
}

// Valid join messages with bytes changed, cut or lengthened, on both ends in every join state: each is
// refused or read, and no other slot is left playing without being in use.
TEST_F(JoinRecords, ChangedJoinMessagesAreRefusedOrReadWhole) {
    Machine &server = ServerWithPlayerTwo();
    server.Select();
    Multi->onlineService = true;
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    multi_SendPlayerInfo(1, 2);
    // The receiver's own description has a different layout from the one about another player, so
    // both are among the originals.
    multi_SendPlayerInfo(2, 2);
    multi_SendNewPlayer(2);
    multi_SendShipReply(2);
    multi_SendPlayerListEnd(2);
    Machine &client = Client();
    client.Select();
    Multi->onlineService = true;
    LocalPlayer = 2;
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_SHIP_ACCEPTED);
    multi_SendMyPlayerInfo();
    multi_SendShipRequest();
    multi_SendStepRequest(MP_REQUEST_PLAYERS);
    multi_SendPlayerEntered();
    std::vector<std::vector<uint8_t>> originals;
    for (const Sent &sent : Outbox())
        originals.push_back(sent.bytes);
    // Five messages from the server and four from the client.
    ASSERT_GE(originals.size(), 9u);
    uint32_t seed = 86;
    // A linear congruential generator with a fixed seed, so a failing round comes back on every
    // run. The low 8 bits are dropped because they repeat after few steps; the lowest would simply
    // alternate.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 4000; round++) {
        Machine &m = next() % 2 ? server : client;
        m.Select();
        // Gives -1 to 14. On a client -1 stands for its own slot not being in use, with state 0;
        // the server's slot 2 stays connected and just takes state 0.
        int state = static_cast<int>(next() % 16) - 1;
        if (NetIsClient) {
            // A round on a client starts from its slots as a join leaves them: only its own in use.
            for (int i = 1; i < SHIPS; i++)
                NetPlayers[i] = multi_PlayerRecord(0, JOIN_STATE_NONE);
            LocalPlayer = static_cast<int>(next() % 3) + 1;
            LocalJoinState = state < 0 ? 0 : state;
            NetPlayers[LocalPlayer].flags = state < 0 ? 0 : NPF_CONNECTED;
            NetPlayers[LocalPlayer].joinState = static_cast<uint8_t>(LocalJoinState);
            Netgame->serverAddress = server.address;
        } else {
            NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, state < 0 ? 0 : state);
        }
        std::vector<uint8_t> d = originals[next() % originals.size()];
        switch (next() % 3) {
        case 0:
            // Changes one to three bytes, which may hit the header as well as the fields.
            for (int n = 1 + static_cast<int>(next() % 3); n > 0; n--)
                d[next() % d.size()] = static_cast<uint8_t>(next());
            break;
        case 1:
            // Keeps 1 to all of the bytes, never none. The length in the header is left alone, so
            // it mostly disagrees with the size.
            d.resize(1 + next() % d.size());
            break;
        default:
            d.push_back(static_cast<uint8_t>(next()));
            break;
        }
        // The sender's address is taken from the receiver's own records, as for a message from the
        // other end of the connection.
        NetworkAddress from = NetIsClient ? server.address : NetPlayers[2].address;
        multi_ProcessDatagram(d.data(), static_cast<int>(d.size()), &from);
        if (NetIsClient) {
            ASSERT_TRUE(LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS) << round;
            // The client's own slot is left out, since the round itself may set it to playing
            // without the connected flag being of interest here.
            for (int i = 0; i < MAX_NET_PLAYERS; i++)
                if (i != LocalPlayer && NetPlayers[i].joinState == JOIN_STATE_PLAYING) {
                    ASSERT_TRUE(NetPlayers[i].flags & NPF_CONNECTED) << round << " slot " << i;
                }
        }
        // A description that was read may have turned a ship into a ghost or an observer. The
        // types are reset so that one round does not shape the next.
        for (int s = 0; s < SHIPS; s++)
            Objects[Players[s].object_index].type = OBJ_PLAYER;
    }
}

} // namespace
