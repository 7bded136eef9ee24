// The server side and the multiplayer frame on the switch: the module name, accepting when full, the
// join and playing time-outs, dropping a slot, and a client's whole join walk over a lossy link.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/clock.h"
#include "audio/audiotaunts.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "dialogstage.h"
#include "frontend/newui/newuiwindow.h"
#include "game/appstart.h"
#include "frontend/pilot.h"
#include "frontend/pilotprofile.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/bitmain.h"
#include "gamedata/manage/manage.h"
#include "game/gameshell.h"
#include "mission/mission.h"
#include "net/clientjoin.h"
#include "net/customfiles.h"
#include "net/gamedll.h"
#include "net/gametime.h"
#include "net/joinmsgs.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/multiframe.h"
#include "net/netrecords.h"
#include "net/server.h"
#include "netfixture.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "testdir.h"
#include "writers/missionwriter.h"
#include "writers/tgawriter.h"
#include "restore.h"

using namespace nettest;

namespace {

class Server : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        multi_ResetJoinAnswers();
        multi_ResetFrame();
        savedShip = Ships[0];
        Ships[0] = ShipInfo{};
        Ships[0].used = 1;
        std::strcpy(Ships[0].name, "Zivo-VU");
        for (int p = 0; p < MAX_NET_PLAYERS; p++) {
            Players[p].start_index = p;
            Players[p].start_room = 0;
            Players[p].ship = 0;
        }
        GameModeFlags = GM_NETWORK;
        FrameDuration = 0.05f;
    }
    void TearDown() override {
        FakeClock::DuringSleep = nullptr;
        MultiLeaveStandIn = nullptr;
        machines.clear();
        nw_SelectContext(nullptr);
        Ships[0] = savedShip;
        for (int p = 0; p < MAX_NET_PLAYERS; p++) {
            Players[p].start_index = 0;
            Players[p].flags = 0;
        }
        multi_ResetFrame();
        multi_ResetJoinObjectLists();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        GameModeFlags = 0;
        FrameDuration = 0;
        GameModuleName[0] = 0;
        NetTest::TearDown();
    }
    // A server playing its level in slot 0.
    Machine &StartServer() {
        Machine &m = Add();
        m.Select();
        multi_StartServer(false, "anarchy", 1);
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[0].joinState = JOIN_STATE_PLAYING;
        Netgame->maxPlayers = 8;
        std::strcpy(Netgame->missionFile, "sample.mn3");
        std::strcpy(Netgame->gameName, "Test game");
        Netgame->pps = 10;
        nw_SelectContext(nullptr);
        return m;
    }
    // A slot in use by a raw peer with a live connection, heard now.
    void Occupy(Machine &server, int slot, int state, RawPeer &peer) {
        int connection = ConnectRaw(server, peer);
        ASSERT_GT(connection, 0);
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, state);
        NetPlayers[slot].connection = connection;
        NetPlayers[slot].address = peer.address;
        NetPlayers[slot].lastHeard = timer_Seconds();
    }
    ShipInfo savedShip;
};

TEST_F(Server, AModuleNameLosesItsExtension) {
    const struct {
        const char *given, *used;
    } cases[] = {{"Anarchy.h3m", "Anarchy"}, {"anarchy.H3M", "anarchy"}, {"Anarchy", "Anarchy"},
                 {"ctf.h3m.h3m", "ctf.h3m"}, {"team.h3mx", "team.h3mx"}, {".h3m", ""}};
    for (const auto &c : cases) {
        char out[32];
        multi_ModuleBaseName(c.given, out, sizeof out);
        EXPECT_STREQ(out, c.used) << c.given;
    }
    Machine &server = Add();
    server.Select();
    multi_StartServer(false, "Anarchy.h3m", 2);
    EXPECT_STREQ(GameModuleName, "Anarchy");
    EXPECT_STREQ(Netgame->moduleName, "Anarchy");
    EXPECT_FALSE(NetIsClient);
    EXPECT_EQ(NetPlayers[0].flags, NPF_CONNECTED | NPF_SERVER);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_NONE);

    // The taunt delay: the option's value after blanks and tabs, 5 s when it is absent or 0.
    const struct {
        const char *commandLine;
        float delay;
    } delays[] = {{"", 5.0f}, {"-audiotauntdelay 2.5", 2.5f}, {"-audiotauntdelay 0", 5.0f}};
    for (const auto &d : delays) {
        args_Reset();
        args_Gather(d.commandLine);
        multi_StartServer(false, "anarchy", 1);
        EXPECT_FLOAT_EQ(taunts_MinInterval(), d.delay) << d.commandLine;
    }
    args_Reset();
    taunts_SetMinInterval(5.0f);
}

// The server's slot starts with its pilot's own files, name and picture, and the logos other slots showed
// in an earlier game are gone.
TEST_F(Server, TheServerStartsWithItsPilotsFilesNameAndPicture) {
    std::filesystem::path dir = TestDirectory("h3serverpilot");
    std::filesystem::create_directories(dir);
    Restore keepGraphics(CustomGraphicsDir);
    std::snprintf(CustomGraphicsDir, sizeof CustomGraphicsDir, "%s", dir.c_str());
    h3writers::TgaImage logo;
    logo.width = logo.height = 8;
    logo.pixels.assign(64, 0xFF2080C0u);
    std::vector<uint8_t> bytes = h3writers::WriteTga(logo);
    std::ofstream(dir / "hostlogo.tga", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    bitmap_InitLibrary();
    ASSERT_TRUE(gametexture_Init());
    Restore keepTexture0(Players[0].custom_texture);
    Restore keepTexture3(Players[3].custom_texture);
    Players[0].custom_texture = gametexture_AllocSlot();
    Players[3].custom_texture = gametexture_AllocSlot();
    ASSERT_TRUE(Players[0].custom_texture >= 0 && Players[3].custom_texture >= 0);
    ASSERT_TRUE(player_SetCustomTexture(3, "hostlogo.tga")) << "a logo left from an earlier game";
    Restore keepPilot(CurrentPilot);
    CurrentPilot.RenamePilot("Host Pilot");
    const int16_t picture = 7;
    CurrentPilot.ChangeMedia("hostlogo.tga", "one.wav", "two.wav", &picture, "three.wav", "four.wav");

    Machine &server = Add();
    server.Select();
    std::strcpy(NetPlayers[5].customFiles[0], "stale.tga");
    NetPlayers[5].customFileProgress = 3;
    multi_StartServer(false, "anarchy", 1);
    const NetPlayer &local = NetPlayers[0];
    const char *files[CUSTOM_FILE_COUNT] = {"hostlogo.tga", "one.wav", "two.wav", "three.wav", "four.wav"};
    for (int n = 0; n < CUSTOM_FILE_COUNT; n++)
        EXPECT_STREQ(local.customFiles[n], files[n]) << n;
    EXPECT_EQ(local.customFileProgress, CUSTOM_FILES_LOCAL);
    EXPECT_EQ(local.pictureId, 7);
    EXPECT_STREQ(Players[0].callsign, "Host Pilot");
    EXPECT_GE(GameTextures[Players[0].custom_texture].image, 0) << "the logo is the server's ship texture";
    EXPECT_EQ(GameTextures[Players[3].custom_texture].image, -1);
    EXPECT_STREQ(NetPlayers[5].customFiles[0], "");
    EXPECT_EQ(NetPlayers[5].customFileProgress, CUSTOM_FILES_NONE);

    // A pilot without a logo or picture leaves the texture empty and the picture unset.
    const int16_t none = -1;
    CurrentPilot.ChangeMedia("", "", "", &none, "", "");
    multi_StartServer(false, "anarchy", 1);
    EXPECT_STREQ(NetPlayers[0].customFiles[0], "");
    EXPECT_EQ(NetPlayers[0].pictureId, 0xFFFF);
    EXPECT_EQ(GameTextures[Players[0].custom_texture].image, -1);

    nw_SelectContext(nullptr);
    gametexture_FreeAllAtExit();
    bitmap_CloseLibrary();
    std::filesystem::remove_all(dir);
}

TEST_F(Server, AFullGameClosesANewConnectionInTheSameFrame) {
    Machine &server = StartServer();
    server.Select();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
        peers.push_back(
            std::make_unique<RawPeer>(IpAddress(127, 0, 0, 1, static_cast<uint16_t>(7000 + slot))));
        Occupy(server, slot, JOIN_STATE_PLAYING, *peers.back());
    }
    NetPlayer before[MAX_NET_PLAYERS];
    std::memcpy(static_cast<void *>(before), NetPlayers, sizeof before);
    // The 33rd, whose join request was answered before the others took the last slot: the reliable layer
    // takes it, the server closes it at once.
    RawPeer late(IpAddress(127, 0, 0, 1, 7100));
    nw_ExpectConnect(&late.address, SERVER_CONNECT_AFTER_JOIN);
    late.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
              server.address);
    nw_ReceivePackets();
    late.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0),
              server.address);
    nw_ReceivePackets();
    multi_AcceptNewConnections();
    NetworkAddress who{};
    EXPECT_EQ(nw_Accept(&who), -1); // nothing left waiting
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        EXPECT_EQ(NetPlayers[slot].connection, before[slot].connection) << slot;
        EXPECT_EQ(NetPlayers[slot].flags, before[slot].flags) << slot;
    }
    int alive = 0;
    for (int c = 0; c < NW_MAX_RELIABLE_CONNECTIONS; c++)
        alive += nw_ConnectionAlive(c);
    EXPECT_EQ(alive, MAX_NET_PLAYERS - 1);
}

// The game type decides on every new connection, also one whose join request it let through before.
TEST_F(Server, TheGameTypeIsAskedBeforeANewConnectionGetsASlot) {
    static int AskedSlot;
    static bool Refuse;
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "allowed");
        Refuse = refuse;
        AskedSlot = -1;
        GameModuleEvents = [](int event, GameModuleEvent *record) {
            if (event != H3_EVT_ASK_JOIN) return;
            AskedSlot = record->weapon;
            record->handled = Refuse;
        };
        Machine &server = StartServer();
        server.Select();
        RawPeer peer(IpAddress(127, 0, 0, 1, 7200));
        nw_ExpectConnect(&peer.address, SERVER_CONNECT_AFTER_JOIN);
        peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
                  server.address);
        nw_ReceivePackets();
        peer.Send(PACKET_CLASS_RELIABLE,
                  ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0), server.address);
        nw_ReceivePackets();
        multi_AcceptNewConnections();
        GameModuleEvents = nullptr;
        EXPECT_EQ(AskedSlot, 1);
        EXPECT_EQ((NetPlayers[1].flags & NPF_CONNECTED) != 0, !refuse);
        int alive = 0;
        for (int c = 0; c < NW_MAX_RELIABLE_CONNECTIONS; c++)
            alive += nw_ConnectionAlive(c);
        EXPECT_EQ(alive, refuse ? 0 : 1);
        nw_SelectContext(nullptr);
        machines.clear();
    }
}

// A raw peer's join request, as a client sends it before it connects, and the server's frame reading it.
void AskToJoin(Machine &server, RawPeer &peer) {
    peer.Send(PACKET_CLASS_GAME, {MP_JOIN_REQUEST, MULTI_HEADER_SIZE, 0}, server.address);
    server.Select();
    multi_ReceiveAll();
    peer.TakeAll();
}
// A raw peer's handshake, then the server's frame that takes new connections.
void Handshake(Machine &server, RawPeer &peer) {
    peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
              server.address);
    server.Select();
    nw_ReceivePackets();
    peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0),
              server.address);
    nw_ReceivePackets();
    multi_AcceptNewConnections();
    peer.TakeAll();
}
int Alive() {
    int alive = 0;
    for (int c = 0; c < NW_MAX_RELIABLE_CONNECTIONS; c++)
        alive += nw_ConnectionAlive(c);
    return alive;
}

TEST_F(Server, AConnectionTakesASlotOnlyFromWhereAJoinRequestWasJustAccepted) {
    const struct {
        const char *what;
        bool asks;
        uint16_t connectsFrom;
        float after;
        int maxPlayers;
        bool joins;
    } cases[] = {
        {"no join request", false, 7001, 0, 8, false},
        {"an accepted join request, then the connection", true, 7001, 1, 8, true},
        {"the connection from another port of the address", true, 7002, 1, 8, false},
        {"the connection too long after the answer", true, 7001, SERVER_CONNECT_AFTER_JOIN + 1, 8, false},
        {"a join request answered that the game is full", true, 7001, 1, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        machines.clear();
        multi_ResetJoinAnswers();
        Machine &server = StartServer();
        server.Select();
        Netgame->maxPlayers = c.maxPlayers;
        RawPeer asking(IpAddress(127, 0, 0, 5, 7001));
        if (c.asks) AskToJoin(server, asking);
        FakeClock::Advance(c.after);
        std::unique_ptr<RawPeer> other;
        RawPeer *connecting = &asking;
        if (c.connectsFrom != asking.address.port) {
            other = std::make_unique<RawPeer>(IpAddress(127, 0, 0, 5, c.connectsFrom));
            connecting = other.get();
        }
        Handshake(server, *connecting);
        EXPECT_EQ(multi_FindSlotByAddress(&connecting->address) == 1, c.joins);
        EXPECT_EQ(multi_CountPlayers(), c.joins ? 2 : 1);
        EXPECT_EQ(Alive(), c.joins ? 1 : 0);
        nw_SelectContext(nullptr);
    }
}

// Join requests from many peers answered at once, each of which then connects: the connections count
// against the maximum as they come, and one address holds only a few slots of players still joining.
TEST_F(Server, AcceptedConnectionsCountAgainstTheMaximumAndAnAddressHoldsFewJoining) {
    const struct {
        const char *what;
        int maxPlayers;
        bool oneAddress, playAtOnce;
        int slots;
    } cases[] = {
        {"six addresses, room for three", 4, false, false, 3},
        {"one address, room for seven", 8, true, false, SERVER_JOINING_PER_ADDRESS},
        {"one address, each playing before the next comes", 8, true, true, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        machines.clear();
        Machine &server = StartServer();
        server.Select();
        Netgame->maxPlayers = c.maxPlayers;
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 6; i++) {
            uint8_t host = static_cast<uint8_t>(c.oneAddress ? 5 : 5 + i);
            peers.push_back(
                std::make_unique<RawPeer>(IpAddress(127, 0, 0, host, static_cast<uint16_t>(7001 + i))));
            nw_ExpectConnect(&peers.back()->address, SERVER_CONNECT_AFTER_JOIN);
        }
        int slots = 0;
        for (auto &peer : peers) {
            Handshake(server, *peer);
            int slot = multi_FindSlotByAddress(&peer->address);
            if (slot < 0) continue;
            slots++;
            if (c.playAtOnce) NetPlayers[slot].joinState = JOIN_STATE_PLAYING;
        }
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(multi_CountPlayers(), 1 + c.slots);
        EXPECT_EQ(Alive(), c.slots);
        nw_SelectContext(nullptr);
    }
}

// A new connection that never asks for its ship is dropped at the deadline, however much it sends; one
// that asked loads its level under the silence rule, kept by what it sends.
TEST_F(Server, ANewConnectionThatDoesNotAskForItsShipIsDroppedWhateverItSends) {
    const struct {
        bool asksForShip;
        float seconds;
        bool dropped;
    } cases[] = {
        {false, SERVER_NEWCOMER_DEADLINE - 1, false},
        {false, SERVER_NEWCOMER_DEADLINE + 1, true},
        {true, SERVER_NEWCOMER_DEADLINE + 1, false},
        {true, SERVER_JOIN_TIMEOUT + 10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.asksForShip ? "asked" : "did not ask") + " after " +
                     std::to_string(c.seconds));
        machines.clear();
        Machine &server = StartServer();
        server.Select();
        RawPeer peer(IpAddress(127, 0, 0, 5, 7001));
        nw_ExpectConnect(&peer.address, SERVER_CONNECT_AFTER_JOIN);
        Handshake(server, peer);
        ASSERT_EQ(multi_FindSlotByAddress(&peer.address), 1);
        if (c.asksForShip) {
            std::vector<uint8_t> request{39, 0, 0, 1, 8};
            for (char ch : std::string("Zivo-VU"))
                request.push_back(static_cast<uint8_t>(ch));
            request.push_back(0);
            request[1] = static_cast<uint8_t>(request.size());
            peer.Send(PACKET_CLASS_RELIABLE,
                      ReliablePacket(RELIABLE_DATA, 0, static_cast<uint16_t>(request.size()), 0, request),
                      server.address);
            multi_ReceiveAll();
            ASSERT_EQ(NetPlayers[1].joinState, JOIN_STATE_SHIP_ACCEPTED);
        }
        // A message a second, as a client loading its level sends.
        for (float t = 0; t < c.seconds; t += 1) {
            FakeClock::Advance(1);
            peer.Send(PACKET_CLASS_GAME, {MP_SERVER_LOADING, MULTI_HEADER_SIZE, 0}, server.address);
            peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_KEEPALIVE, 0, 0, 0), server.address);
            multi_ReceiveAll();
            multi_CheckPlayerTimeouts();
            peer.TakeAll();
        }
        EXPECT_EQ((NetPlayers[1].flags & NPF_CONNECTED) == 0, c.dropped);
        EXPECT_EQ(Alive(), c.dropped ? 0 : 1);
        nw_SelectContext(nullptr);
    }
}

TEST_F(Server, SilentClientsAreDroppedAtTheirStatesTime) {
    const struct {
        int state;
        float silent;
        bool dropped;
    } cases[] = {
        {JOIN_STATE_SHIP_ACCEPTED, 149, false}, {JOIN_STATE_SHIP_ACCEPTED, 151, true},
        {JOIN_STATE_CONNECTING, 151, true},     {JOIN_STATE_LEAVING, 149, false},
        {JOIN_STATE_PLAYING, 9.5f, false},      {JOIN_STATE_PLAYING, 10.5f, true},
        {JOIN_STATE_WORLD, 10.5f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " after " + std::to_string(c.silent));
        machines.clear();
        Machine &server = StartServer();
        server.Select();
        RawPeer peer(IpAddress(127, 0, 0, 1, 7001)), other(IpAddress(127, 0, 0, 1, 7002));
        Occupy(server, 1, c.state, peer);
        Occupy(server, 2, JOIN_STATE_PLAYING, other);
        int connection = NetPlayers[1].connection;
        FakeClock::Advance(c.silent);
        NetPlayers[2].lastHeard = timer_Seconds();
        multi_ClearSendLog();
        multi_CheckPlayerTimeouts();
        EXPECT_EQ((NetPlayers[1].flags & NPF_CONNECTED) == 0, c.dropped);
        EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
        if (c.dropped) {
            EXPECT_FALSE(nw_ConnectionAlive(connection));
            // The others hear of it.
            bool removed = false;
            for (int i = 0; i < MultiReliableCount && i < MULTI_RELIABLE_LOG; i++)
                removed |= MultiReliableLog[i].to == 2 && MultiReliableLog[i].bytes[0] == MP_PLAYER_REMOVED &&
                           MultiReliableLog[i].bytes[3] == 1;
            EXPECT_TRUE(removed);
        }
        nw_SelectContext(nullptr);
    }
}

// A client walks its join from the loaded level to playing, over a link that loses, duplicates and
// reorders, on a server running its frames.
TEST_F(Server, AClientWalksTheJoinToPlayingOverALossyLink) {
    SwitchLinkFaults faults;
    faults.loss = 0.1f;
    faults.duplicate = 0.1f;
    faults.reorder = 0.1f;
    memswitch_SetDefaultFaults(faults);
    Machine &server = StartServer();
    Machine &client = Add();
    client.Select();
    NetIsClient = true;
    LocalPlayer = 0;
    LocalJoinState = JOIN_STATE_NONE;
    auto serverFrame = [&] {
        server.Select();
        multi_DoFrame();
        nw_DoNetworkWork();
        client.Select();
    };
    // Nor are there ships for the new player to take, which would end the game on both sides.
    MultiLeaveStandIn = [] {};
    FakeClock::DuringSleep = serverFrame;
    ASSERT_TRUE(multi_TryToJoin(&server.address));
    ASSERT_TRUE(multi_ConnectToServer());
    int slot = LocalPlayer;
    LocalJoinState = JOIN_STATE_SHIP_ACCEPTED;
    NetPlayers[slot].joinState = JOIN_STATE_SHIP_ACCEPTED;
    FakeClock::DuringSleep = nullptr;
    // There is no world here, so no ships for the player descriptions to check: a stand-in only marks each
    // described slot used, so that the list end's count agrees.
    MultiReceiver playerInfo =
        multi_SetReceiver(MP_PLAYER_INFO, [](const uint8_t *m, int length, int, const NetworkAddress *) {
            if (length > MULTI_HEADER_SIZE && m[3] < MAX_NET_PLAYERS) NetPlayers[m[3]].flags |= NPF_CONNECTED;
        });
    int seen = 0;
    for (int frame = 0; frame < 2000 && LocalJoinState != JOIN_STATE_PLAYING; frame++) {
        FakeClock::Advance(0.05);
        client.Select();
        multi_DoFrame();
        nw_DoNetworkWork();
        seen |= 1 << LocalJoinState;
        serverFrame();
    }
    multi_SetReceiver(MP_PLAYER_INFO, playerInfo);
    client.Select();
    EXPECT_EQ(LocalJoinState, JOIN_STATE_PLAYING);
    EXPECT_TRUE(MultiGameTimeSynced);
    // Every step of the walk was passed through.
    for (int state : {3, 4, 6, 8, 10, 12})
        EXPECT_TRUE(seen & (1 << state)) << state;
    server.Select();
    EXPECT_GE(NetPlayers[slot].joinState, JOIN_STATE_WORLD);

    // Playing at 10 packets a second: one position per 0.1 s of frames, and one more in each frame that
    // fired.
    memswitch_SetDefaultFaults(SwitchLinkFaults{});
    client.Select();
    NetPlayers[slot].packetsPerSecond = 10;
    static int positions;
    positions = 0;
    trace_Sink = [](const char *stage) { positions += std::strcmp(stage, "multi_BuildPlayerPosition") == 0; };
    FrameDuration = 0.025f;
    for (int frame = 0; frame < 40; frame++) {
        FakeClock::Advance(FrameDuration);
        client.Select();
        multi_DoFrame();
        serverFrame();
    }
    int quiet = positions;
    positions = 0;
    for (int frame = 0; frame < 10; frame++) {
        FakeClock::Advance(FrameDuration);
        client.Select();
        Multi->fire[slot].kind = 1;
        multi_DoFrame();
        EXPECT_EQ(Multi->fire[slot].kind, 0);
        serverFrame();
    }
    trace_Sink = nullptr;
    EXPECT_GE(quiet, 8); // the timer must pass the interval, so a frame may fall just short of it
    EXPECT_LE(quiet, 10);
    EXPECT_EQ(positions, 10);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_PLAYING);
    MultiLeaveStandIn = nullptr;
    nw_SelectContext(nullptr);
}

TEST_F(Server, AClientWithoutGameTimeAsksEverySecondAndGivesUpAfterTen) {
    Machine &server = StartServer();
    Machine &client = Add();
    client.Select();
    NetIsClient = true;
    LocalPlayer = 1;
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_SHIP_ACCEPTED);
    LocalJoinState = JOIN_STATE_SHIP_ACCEPTED;
    multi_SetServerAddress(&server.address);
    static int leaves;
    leaves = 0;
    trace_Sink = [](const char *stage) { leaves += std::strcmp(stage, "multi_LeaveGame") == 0; };
    int requests = 0;
    int frames = 0;
    for (; frames < 400 && LocalJoinState != JOIN_STATE_NONE; frames++) {
        FakeClock::Advance(0.05);
        int before = LocalJoinState;
        multi_DoFrame();
        requests += before == JOIN_STATE_INFO_SENT;
        if (leaves) break;
    }
    trace_Sink = nullptr;
    EXPECT_EQ(leaves, 1);
    // Ten seconds after MyPlayerInfo, one request a second or so.
    EXPECT_GE(requests, 9);
    EXPECT_LE(requests, 11);
    nw_SelectContext(nullptr);
    (void)server;
}

// A shield change totalled for a player goes out at the player's update, unless the player is dying, dead
// or watching as an observer; the total is spent either way.
TEST_F(Server, AShieldChangeGoesOnlyToAFlyingPlayer) {
    constexpr int SHIP = 100;
    const struct {
        const char *what;
        uint32_t flags;
        int shipType;
        size_t sent;
    } cases[] = {
        {"flying", 0, OBJ_PLAYER, 1},
        {"dying", PF_DYING, OBJ_PLAYER, 0},
        {"dead", PF_DEAD, OBJ_PLAYER, 0},
        {"observing", 0, OBJ_OBSERVER, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Restore keepShip(Players[1].object_index);
        machines.clear();
        Machine &server = StartServer();
        server.Select();
        RawPeer peer(IpAddress(127, 0, 0, 1, 7001));
        Occupy(server, 1, JOIN_STATE_PLAYING, peer);
        NetPlayers[1].packetsPerSecond = 10;
        Players[1].flags = c.flags;
        Players[1].object_index = SHIP;
        Objects[SHIP].type = static_cast<uint8_t>(c.shipType);
        Objects[SHIP].id = 1;
        MultiRecorder sent;
        Multi->recorder = &sent;
        Multi->shieldChangeAmount[1] = 7.5f;
        Multi->shieldChangeKind[1] = 3;
        Multi->positionTimers[0][1] = 1.0f;
        FakeClock::Advance(0.05);
        multi_DoFrame();
        Multi->recorder = nullptr;
        EXPECT_EQ(NetPlayers[1].flags & NPF_CONNECTED, NPF_CONNECTED) << "still in the game";
        EXPECT_EQ(sent.Messages(1, 50).size(), c.sent);
        EXPECT_EQ(Multi->shieldChangeAmount[1], 0.0f);
        EXPECT_EQ(Multi->shieldChangeKind[1], 0);
        Objects[SHIP].type = OBJ_NONE;
        Objects[SHIP].id = 0;
        Players[1].flags = 0;
        nw_SelectContext(nullptr);
    }
}

// What a client's frame counts toward its next sends begins again at a new game: the ammunition report
// comes two seconds after the join, and damage or shields the last game left unsent stay unsent.
TEST_F(Server, AJoiningClientsFrameStartsAfresh) {
    Machine &client = Add();
    client.Select();
    MultiRecorder sent;
    Multi->recorder = &sent;
    auto playing = [] {
        GameModeFlags = GM_NETWORK;
        NetIsClient = true;
        LocalPlayer = 1;
        LocalJoinState = JOIN_STATE_PLAYING;
    };
    auto run = [](int frames) {
        for (int i = 0; i < frames; i++) {
            FakeClock::Advance(0.05);
            multi_DoFrame();
        }
    };
    auto reports = [&] { return sent.Messages(MULTI_TO_SERVER, 92).size(); };
    // The ship whose positions go out meanwhile.
    constexpr int SHIP = 100;
    Restore keepShip(Players[1].object_index);
    Players[1].object_index = SHIP;
    Objects[SHIP].type = OBJ_PLAYER;
    Objects[SHIP].id = 1;
    playing();
    run(38);
    EXPECT_EQ(reports(), 0u) << "not yet two seconds";
    // The game is left with damage and shields not yet sent; another is joined.
    MultiPendingDamage = {2, 5.0f};
    MultiPendingEnergy = {0, 1.5f};
    multi_ResetPlayerTable("");
    playing();
    sent.Clear();
    run(38);
    EXPECT_EQ(reports(), 0u) << "counted from the join";
    EXPECT_FALSE(sent.Messages(MULTI_TO_SERVER, 5).empty()) << "positions go out meanwhile";
    EXPECT_TRUE(sent.Messages(MULTI_TO_SERVER, 82).empty()) << "the last game's damage";
    EXPECT_TRUE(sent.Messages(MULTI_TO_SERVER, 83).empty()) << "the last game's shields";
    run(3);
    EXPECT_EQ(reports(), 1u);
    Multi->recorder = nullptr;
    MultiPendingDamage = MultiPendingEnergy = {};
    Objects[SHIP].type = OBJ_NONE;
    Objects[SHIP].id = 0;
    nw_SelectContext(nullptr);
}

// A newcomer has no online rating until the service gives one, whatever the slot's last player had.
TEST_F(Server, AnAcceptedPlayerHasNoRatingYet) {
    Machine &server = StartServer();
    server.Select();
    RawPeer peer(IpAddress(127, 0, 0, 1, 7003));
    int connection = ConnectRaw(server, peer);
    ASSERT_GT(connection, 0);
    Players[3].net_rank = 1523.0f;
    multi_SendJoinAccepted(3, connection, &peer.address);
    EXPECT_EQ(NetPlayers[3].joinState, JOIN_STATE_CONNECTING);
    EXPECT_EQ(Players[3].net_rank, -1.0f);
    Players[3].net_rank = 0;
    nw_SelectContext(nullptr);
}

// On the online service the server's first frame puts its own id and call sign in the row the connection
// module reads and marks itself as of the service, and every frame beats the module's heart; off it,
// the module hears of the level's start only.
TEST_F(Server, OnTheOnlineServiceTheServerFillsItsRowAndCallsTheModuleEveryFrame) {
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "plain");
        machines.clear();
        Machine &server = StartServer();
        server.Select();
        Multi->onlineService = online;
        LocalJoinState = JOIN_STATE_NONE;
        NetPlayers[0].joinState = JOIN_STATE_NONE;
        NetPlayers[0].flags |= NPF_RATING_SENT;
        Players[0].net_rank = -1.0f;
        std::strcpy(Players[0].callsign, "Host");
        std::snprintf(OnlineIdentity, sizeof OnlineIdentity, "%s", "id-of-fourteen");
        std::memset(OnlinePlayers, 0, sizeof OnlinePlayers);
        static int calls;
        calls = 0;
        trace_Sink = [](const char *stage) { calls += std::strcmp(stage, "multidll_Call") == 0; };
        for (int frame = 0; frame < 3; frame++) {
            FakeClock::Advance(0.05);
            multi_DoFrame();
        }
        trace_Sink = nullptr;
        EXPECT_EQ(LocalJoinState, JOIN_STATE_PLAYING);
        EXPECT_EQ(calls, online ? 1 + 3 : 1);
        EXPECT_EQ((NetPlayers[0].flags & NPF_ONLINE) != 0, online);
        EXPECT_EQ((NetPlayers[0].flags & NPF_RATING_SENT) != 0, !online) << "a rating to send again";
        EXPECT_STREQ(OnlinePlayers[0].id, online ? "id-of-fou" : "") << "cut to its field";
        EXPECT_STREQ(OnlinePlayers[0].callsign, online ? "Host" : "");
        Multi->onlineService = false;
        OnlineIdentity[0] = 0;
        std::memset(OnlinePlayers, 0, sizeof OnlinePlayers);
        nw_SelectContext(nullptr);
    }
}

} // namespace

namespace {

// The team count for a mission: the module's keywords against the mission's, its limits, and the
// dedicated server's or the user's choice.
TEST(NetgameMission, TeamsFromTheKeywordsTheLimitsAndTheChoice) {
    mem_StartHeap();
    std::filesystem::path dir = TestDirectory("h3netmsn");
    std::filesystem::create_directories(dir / "missions");
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
    mission_Setup();
    h3writers::MsnMission m;
    m.name = "Arena";
    m.keywords = "GOALS4,CTF";
    m.levels.resize(1);
    m.levels[0].mine = "a.h3l";
    std::vector<uint8_t> bytes = h3writers::msn_Build(h3writers::msn_Lines(m));
    std::ofstream(dir / "missions" / "arena.msn", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    static std::vector<std::string> answers;
    static int messages;
    // The boxes: text boxes take the typed answers in order (none left cancels), messages are counted.
    ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
    DialogStage stage;
    ASSERT_TRUE(stage.Start(dir.string(), true, true));
    DialogStage::Respond = [](newuiNoticeWindow *notice) {
        UIEdit *field = DialogStage::TextField(notice);
        if (!field) {
            messages++;
            return int(KEY_ENTER);
        }
        if (answers.empty()) return int(KEY_ESC);
        field->AssignText(answers.front().c_str());
        answers.erase(answers.begin());
        return int(KEY_ENTER);
    };
    const struct {
        bool hasList;
        const char *needs;
        int minimum, maximum;
        bool dedicated;
        int wanted;
        std::vector<std::string> typed;
        int teams, shown;
    } cases[] = {
        {false, "", 1, 1, false, 0, {}, -1, 0},                       // a module without a list
        {true, "HOARD", 1, 1, false, 0, {}, -1, 1},                   // a keyword the mission lacks
        {true, "HOARD", 1, 1, true, 0, {}, -1, 0},                    // on the console instead
        {true, "CTF", 1, 1, false, 0, {}, 1, 0},                      // one choice only
        {true, "GOALPERTEAM", 5, 8, true, 5, {}, 4, 0},               // the module's limits stop at 4 teams
        {true, "GOALPERTEAM", 2, 8, true, 3, {}, 3, 0},               // the wanted count within 2..4
        {true, "GOALPERTEAM", 2, 8, true, 6, {}, 2, 0},               // outside: the minimum
        {true, "GOALPERTEAM", 2, 8, false, 0, {"x", "9", "3"}, 3, 2}, // asked again until it is good
        {true, "GOALPERTEAM", 2, 8, false, 0, {}, -1, 0},             // cancelled
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.needs) + " " + std::to_string(c.minimum) + ".." +
                     std::to_string(c.maximum));
        static decltype(&cases[0]) current;
        current = &c;
        GameInfoStandIn = [](const char *, GameInfoRecord *record) {
            std::snprintf(record->keywords, sizeof record->keywords, "%s", current->needs);
            record->flags = H3_GAMEINFO_MAX_TEAMS | H3_GAMEINFO_MIN_TEAMS;
            record->minTeams = current->minimum;
            record->maxTeams = current->maximum;
            return current->hasList;
        };
        DedicatedServer = c.dedicated;
        answers = c.typed;
        messages = 0;
        EXPECT_EQ(multi_LoadNetgameMission("arena.msn", "ctf", c.wanted), c.teams);
        EXPECT_EQ(messages, c.shown);
    }
    DedicatedServer = false;
    GameInfoStandIn = nullptr;
    stage.Stop();
    cfile_ClearSearchDirs();
    mission_Clear();
    BaseDirectory[0] = 0;
    std::filesystem::remove_all(dir);
}

} // namespace
