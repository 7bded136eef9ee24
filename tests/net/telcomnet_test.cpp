// The TelCom opened in a network game, between a server and a client in processes of their own: the level
// runs on behind it, so the client's ship flies on in the server's view and the server keeps hearing from
// it, and the TelCom closes when the server ends the level.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/clock.h"
#include "frontend/newui/newuicore.h"
#include "frontend/telcom/telcom.h"
#include "game/gameframe.h"
#include "gameprocess.h"
#include "net/server.h"
#include "robots/ai.h"
#include "robots/life.h"
#include "robots/matcen.h"

namespace {

using gameprocess::Note;
using gameprocess::Processes;
using Clock = std::chrono::steady_clock;

enum NoteKind : int32_t {
    READY = 1, // the server: ints[0] its port; the client: ints[0] its slot
    JOINED,    // the server sees the client play
    IN_TELCOM, // the client opens the TelCom
    WATCH,     // the server watches the client's ship while the TelCom is open
    WATCHED,   // ints[0] still connected, ints[1] still playing; floats[0] its path, floats[1] radians it
               // turned at the end
    END,       // the server ends the level
    ENDED,
    LEFT, // the client left the TelCom: ints[0] the level's end asked for, ints[1] the menu-screen flag,
          // ints[2] the screen it was on; floats[0] seconds inside, floats[1] the game time that passed there
    QUIT,
};

constexpr int CLIENT_SLOT = 1;
// Longer than the server waits before it drops a player it no longer hears.
constexpr double WATCH_SECONDS = SERVER_PLAY_TIMEOUT + 2;

float Distance(const Vector3 &a, const Vector3 &b) {
    Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

class TelcomNetGame : public gameprocess::NetProcessTest {
  protected:
    [[noreturn]] static void Server(int out, int in) {
        nettest::Machine machine;
        gameprocess::Script();
        uint16_t port = gameprocess::HostNetLevel(machine, "TelCom", 8);
        if (!port) _exit(10);
        // Nothing but the players moves: no matter centre builds robots, none thinks.
        matcen_DeleteTable();
        life_Reset();
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT && Objects[i].ai) ai_SetEnabledTree(&Objects[i], false);
        if (!gameprocess::Put(out, Note{READY, {port}, {}})) _exit(11);
        auto plays = [] {
            return (NetPlayers[CLIENT_SLOT].flags & NPF_CONNECTED) &&
                   NetPlayers[CLIENT_SLOT].joinState == JOIN_STATE_PLAYING;
        };
        if (!gameprocess::Frames(120, plays)) _exit(12);
        if (!gameprocess::Put(out, Note{JOINED, {}, {}})) _exit(13);

        Note n;
        if (!gameprocess::Frames(60, [&] { return gameprocess::Peek(in, &n); }) || n.kind != WATCH) _exit(14);
        // The client's ship as this machine shows it: the way it goes, and how far it turns in the last
        // seconds (a ship this machine no longer hears from would at most drift on straight).
        const Object &ship = Objects[Players[CLIENT_SLOT].object_index];
        Vector3 last = ship.pos, forward = ship.orient.f;
        float path = 0, turned = 0;
        Clock::time_point begin = Clock::now();
        gameprocess::Frames(
            WATCH_SECONDS, [] { return false; },
            [&] {
                float step = Distance(last, ship.pos);
                path += step;
                if (Clock::now() - begin > std::chrono::seconds(static_cast<int>(WATCH_SECONDS) - 4)) {
                    const Vector3 &f = ship.orient.f;
                    float dot = f.x * forward.x + f.y * forward.y + f.z * forward.z;
                    turned += std::acos(std::clamp(dot, -1.0f, 1.0f));
                }
                last = ship.pos;
                forward = ship.orient.f;
            });
        if (!gameprocess::Put(out, Note{WATCHED,
                                        {(NetPlayers[CLIENT_SLOT].flags & NPF_CONNECTED) != 0,
                                         NetPlayers[CLIENT_SLOT].joinState == JOIN_STATE_PLAYING},
                                        {path, turned}}))
            _exit(15);

        if (!gameprocess::Frames(30, [&] { return gameprocess::Peek(in, &n); }) || n.kind != END) _exit(16);
        // The level ends as the sequencer ends it: the clients are told.
        multi_EndLevel();
        gameseq_EndLevel(LEVEL_END_DONE);
        if (!gameprocess::Put(out, Note{ENDED, {}, {}})) _exit(17);
        gameprocess::Take(in, &n, 30);
        _exit(0);
    }

    [[noreturn]] static void Client(int out, int in, uint16_t port) {
        nettest::Machine machine;
        gameprocess::ScriptedControls *controls = gameprocess::Script();
        if (!gameprocess::JoinNetLevel(machine, port, 90)) _exit(30);
        if (!gameprocess::Put(out, Note{READY, {LocalPlayer}, {}})) _exit(31);
        // The ship flies a circle, and keeps flying it while its pilot reads the TelCom.
        controls->thrust = 0.4f;
        controls->heading = 0.3f;
        gameprocess::Frames(1);
        telcom_Startup();
        if (!gameprocess::Put(out, Note{IN_TELCOM, {}, {}})) _exit(32);
        float gameTime = GameClock;
        Clock::time_point entered = Clock::now();
        telcom_Enter(TCSCREEN_MENU, true, false);
        float seconds = std::chrono::duration<float>(Clock::now() - entered).count();
        Note left{
            LEFT, {UiCloseRequest, PauseMenuActive, Telcom.current_screen}, {seconds, GameClock - gameTime}};
        if (!gameprocess::Put(out, left)) _exit(33);
        Note n;
        gameprocess::Take(in, &n, 30);
        _exit(0);
    }
};

TEST_F(TelcomNetGame, ThePlayerInTheTelComFliesOnAndLeavesItWhenTheServerEndsTheLevel) {
    Processes p;
    int server = p.Start([](int out, int in) { Server(out, in); });
    Note n;
    ASSERT_TRUE(p.Receive(server, &n, 90) && n.kind == READY) << "the server hosts the level:" << p.Codes();
    uint16_t port = static_cast<uint16_t>(n.ints[0]);
    int client = p.Start([port](int out, int in) { Client(out, in, port); });
    ASSERT_TRUE(p.Receive(client, &n, 120) && n.kind == READY) << "the client joins:" << p.Codes();
    EXPECT_EQ(n.ints[0], CLIENT_SLOT);
    ASSERT_TRUE(p.Receive(server, &n, 60) && n.kind == JOINED) << p.Codes();
    ASSERT_TRUE(p.Receive(client, &n, 30) && n.kind == IN_TELCOM) << p.Codes();

    ASSERT_TRUE(p.Send(server, Note{WATCH, {}, {}}));
    ASSERT_TRUE(p.Receive(server, &n, WATCH_SECONDS + 30) && n.kind == WATCHED) << p.Codes();
    EXPECT_TRUE(n.ints[0]) << "the server still has the client after " << WATCH_SECONDS << " s";
    EXPECT_TRUE(n.ints[1]) << "and it still plays";
    EXPECT_GT(n.floats[0], 5.0f) << "the client's ship flies on in the server's view";
    EXPECT_GT(n.floats[1], 0.3f) << "turning its circle to the end of the watch";
    EXPECT_FALSE(p.Receive(client, &n, 0)) << "the client is still in the TelCom";

    ASSERT_TRUE(p.Send(server, Note{END, {}, {}}));
    ASSERT_TRUE(p.Receive(server, &n, 30) && n.kind == ENDED) << p.Codes();
    ASSERT_TRUE(p.Receive(client, &n, 10) && n.kind == LEFT) << "the TelCom closes:" << p.Codes();
    EXPECT_TRUE(n.ints[0]) << "on the level's end";
    EXPECT_FALSE(n.ints[1]) << "the menu-screen flag is cleared on the way out";
    EXPECT_EQ(n.ints[2], TCSCREEN_MENU);
    EXPECT_GT(n.floats[0], WATCH_SECONDS);
    EXPECT_GT(n.floats[1], WATCH_SECONDS * 0.8f) << "the game's clock ran on inside the TelCom";

    for (int child : {server, client})
        p.Send(child, Note{QUIT, {}, {}});
    EXPECT_EQ(p.Ended(server, 30), 0) << p.Codes();
    EXPECT_EQ(p.Ended(client, 30), 0) << p.Codes();
}

} // namespace
