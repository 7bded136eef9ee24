// A two-team game on the sample network mission between a server and a client in processes of their own,
// played through a game-type module built against sdk/ alone and found in the data directory as a
// downloaded one would be: the server's module puts the joining player into a team, the player starts at a
// start of its team that the server picked, and a kill scores for the killer's team on both machines.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/cfile/cfile.h"
#include "core/modules/module.h"
#include "game/gameshell.h"
#include "gameprocess.h"
#include "net/gamedll.h"
#include "objects/damage.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "writers/hog2writer.h"

namespace {

using gameprocess::Frames;
using gameprocess::Note;
using gameprocess::Processes;

constexpr int CLIENT_SLOT = 1;
constexpr int BLUE = 1;

enum Phase : int32_t {
    READY = 1, // the server: ints[0] its port
    JOINED,    // team and start of the client's slot, as each machine has them
    KILL,      // the server's ship kills the client's; the score on each machine
    QUIT,
};

// The module's own answers, read from the loaded library.
int ModuleAnswer(const char *name, int argument) {
    auto f = reinterpret_cast<int (*)(int)>(dll_LookupSymbol(gamedll_Library(), name, 255));
    return f ? f(argument) : -1;
}

Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS ? &Objects[index] : nullptr;
}

// The team and start of the client's slot, and how far its ship is from that start.
void PutPlace(Note &n) {
    const PlayerRecord &player = Players[CLIENT_SLOT];
    n.ints[0] = player.team;
    n.ints[1] = player.start_index;
    const Object *ship = ShipOf(CLIENT_SLOT);
    int start = player.start_index;
    if (ship && start >= 0 && start < MAX_PLAYERS) {
        const Vector3 &at = Players[start].start_pos;
        n.floats[0] = std::sqrt((ship->pos.x - at.x) * (ship->pos.x - at.x) +
                                (ship->pos.y - at.y) * (ship->pos.y - at.y) +
                                (ship->pos.z - at.z) * (ship->pos.z - at.z));
    } else {
        n.floats[0] = -1;
    }
}

// The next phase the test process sends; the game plays on meanwhile, so that the other machine keeps
// hearing from this one.
bool NextPhase(int in, Note *phase) {
    return Frames(120, [&] { return gameprocess::Peek(in, phase); });
}

bool HudShowed(const char *text) {
    for (int i = 0; i < HudMessageLogLines.Count(); i++)
        if (const char *line = HudMessageLogLines.GetLine(i); line && std::strstr(line, text)) return true;
    for (int i = 0; i < HUD_MESSAGE_LINES; i++)
        if (std::strstr(HudMessages.text[i], text)) return true;
    return std::strstr(HudLastMessage, text) != nullptr;
}

class TeamGame : public gameprocess::NetProcessTest {
  protected:
    void SetUp() override {
        NetProcessTest::SetUp();
        std::ifstream in(H3_TWOTEAMS_MODULE, std::ios::binary);
        std::vector<uint8_t> library{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::filesystem::create_directories(dir / "netgames");
        std::filesystem::create_directories(dir / "tmp");
        ASSERT_TRUE(
            h3writers::hog2_Write((dir / "netgames" / "TwoTeams.h3m").string(), {{"TwoTeams.so", library}}));
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (dir / "tmp").c_str());
    }
    void TearDown() override {
        TempDirectory[0] = 0;
        NetProcessTest::TearDown();
    }

    // The server: hosts the level with the two-team game type loaded, and plays with its own ship.
    static void Server(int out, int in) {
        nettest::Machine machine = nettest::StartMachine(true);
        machine.Select();
        gameprocess::RealTime();
        gameprocess::Script();
        std::strcpy(Netgame->missionFile, "netarena.mn3");
        std::strcpy(Netgame->gameName, "Two teams");
        Netgame->maxPlayers = 8;
        Netgame->pps = 20;
        if (!mission_ParseMsn(Netgame->missionFile)) _exit(10);
        Current_mission.cur_level = 1;
        multi_StartServer(false, "TwoTeams", 2);
        if (!game_LoadGameModule()) _exit(11);
        gameseq_SetLevel(1);
        if (!gameseq_PrepareLevel() || !gameseq_LoadLevel()) _exit(12);
        // Nothing but the two ships shoots or dies.
        matcen_DeleteTable();
        life_Reset();
        if (!gameprocess::Put(out, Note{READY, {machine.address.port}, {}})) _exit(13);
        Note phase;
        while (NextPhase(in, &phase)) {
            Note r;
            r.kind = phase.kind;
            switch (phase.kind) {
            case JOINED:
                r.ints[4] = Frames(60, [] {
                    return (NetPlayers[CLIENT_SLOT].flags & NPF_CONNECTED) &&
                           NetPlayers[CLIENT_SLOT].joinState == JOIN_STATE_PLAYING;
                });
                PutPlace(r);
                r.ints[2] = ModuleAnswer("twoteams_Asked", CLIENT_SLOT);
                r.ints[3] = ModuleAnswer("twoteams_Asked", 0);
                r.ints[5] = static_cast<int>(Players[Players[CLIENT_SLOT].start_index & 31].start_teams);
                break;
            case KILL: {
                Object *mine = ShipOf(0), *theirs = ShipOf(CLIENT_SLOT);
                if (mine && theirs) damage_HitPlayer(theirs, mine, DT_SCRIPT, 10000.0f, false, 255, false);
                r.ints[0] = (Players[CLIENT_SLOT].flags & (PF_DYING | PF_DEAD)) != 0;
                Frames(1);
                // The server's player asks the game type for the score, as a typed line.
                hud_StartMessageInput();
                std::snprintf(HudTypedMessage, sizeof HudTypedMessage, "$scores");
                hud_SendTypedMessage();
                r.ints[1] = HudShowed("Scores: Red 1 Blue 0");
                r.ints[2] = TeamScores[0];
                r.ints[3] = TeamScores[BLUE];
                r.ints[4] = ModuleAnswer("twoteams_Score", 0);

                Frames(1);
                break;
            }
            case QUIT:
                gamedll_Unload();
                _exit(0);
            }
            if (!gameprocess::Put(out, r)) _exit(14);
        }
        _exit(15);
    }

    // The client: joins, loads the game type the server plays, and reports its place and the score.
    static void Client(int out, int in, uint16_t port) {
        nettest::Machine machine = nettest::StartMachine(true);
        machine.Select();
        gameprocess::RealTime();
        gameprocess::Script();
        // As a connection module makes this machine a client before it joins.
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_NONE;
        multi_ResetPlayerTable("");
        NetworkAddress server = nettest::IpAddress(127, 0, 0, 1, port);
        if (!multi_TryToJoin(&server)) _exit(30);
        if (LocalPlayer != CLIENT_SLOT) _exit(31);
        if (!game_LoadGameModule()) _exit(32);
        gameseq_SetLevel(1);
        if (!gameseq_PrepareLevel() || !gameseq_LoadLevel()) _exit(33);
        if (!Frames(60, [] { return LocalJoinState == JOIN_STATE_PLAYING; })) _exit(34);
        Note phase;
        while (NextPhase(in, &phase)) {
            Note r;
            r.kind = phase.kind;
            switch (phase.kind) {
            case JOINED:
                PutPlace(r);
                r.ints[4] = 1;
                break;
            case KILL:
                r.ints[0] = Frames(10, [] { return HudShowed("Team score: Red 1 Blue 0"); });
                r.ints[1] = (Players[CLIENT_SLOT].flags & (PF_DYING | PF_DEAD)) != 0;
                r.ints[2] = ModuleAnswer("twoteams_Score", 0);
                break;
            case QUIT:
                gamedll_Unload();
                _exit(0);
            }
            if (!gameprocess::Put(out, r)) _exit(35);
        }
        _exit(36);
    }
};

TEST_F(TeamGame, TheServersGameTypeGivesTheJoinerItsTeamAndStartAndAKillScoresForTheTeam) {
    Processes p;
    int server = p.Start([](int out, int in) { Server(out, in); });
    Note n;
    ASSERT_TRUE(p.Receive(server, &n, 60) && n.kind == READY) << "the server hosts the level:" << p.Codes();
    uint16_t port = static_cast<uint16_t>(n.ints[0]);
    int client = p.Start([port](int out, int in) { Client(out, in, port); });

    // Both report where the joiner is once it plays.
    Note joined[2];
    for (int who : {server, client}) {
        ASSERT_TRUE(p.Send(who, Note{JOINED, {}, {}}));
        ASSERT_TRUE(p.Receive(who, &joined[who], 120) && joined[who].kind == JOINED) << p.Codes();
        EXPECT_TRUE(joined[who].ints[4]) << who << " sees the client play";
    }
    EXPECT_EQ(joined[server].ints[2], 1) << "the server's game type is asked for the joiner's team once";
    EXPECT_EQ(joined[server].ints[3], 0) << "and not for the server's own player";
    EXPECT_EQ(joined[server].ints[0], BLUE) << "the server keeps the team its game type gave";
    EXPECT_EQ(joined[client].ints[0], BLUE) << "the client learns it";
    int start = joined[server].ints[1];
    EXPECT_NE(start, 0) << "not the first start, which is red";
    EXPECT_EQ(joined[server].ints[5], 1 << BLUE) << "a start of the blue team";
    EXPECT_EQ(joined[client].ints[1], start) << "the client starts where the server picked";
    EXPECT_GE(joined[client].floats[0], 0.0f);
    EXPECT_LT(joined[client].floats[0], 5.0f) << "its ship is there";

    // The server's ship (red) kills the client's.
    Note kill[2];
    for (int who : {server, client}) {
        ASSERT_TRUE(p.Send(who, Note{KILL, {}, {}}));
        ASSERT_TRUE(p.Receive(who, &kill[who], 60) && kill[who].kind == KILL) << p.Codes();
    }
    EXPECT_TRUE(kill[server].ints[0]) << "the client's pilot dies on the server";
    EXPECT_EQ(kill[server].ints[2], 1) << "the red team scores";
    EXPECT_EQ(kill[server].ints[3], 0);
    EXPECT_EQ(kill[server].ints[4], 1) << "the game type keeps the engine's count";
    EXPECT_TRUE(kill[server].ints[1]) << "$scores on the server shows it";
    EXPECT_EQ(kill[client].ints[2], 1) << "the score reaches the client as the game type's data";
    EXPECT_TRUE(kill[client].ints[0]) << "and shows on its HUD";

    for (int who : {server, client})
        ASSERT_TRUE(p.Send(who, Note{QUIT, {}, {}}));
    EXPECT_EQ(p.Ended(server, 30), 0);
    EXPECT_EQ(p.Ended(client, 30), 0);
}

} // namespace
