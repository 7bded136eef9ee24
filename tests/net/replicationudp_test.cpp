// The object messages between two processes over 127.0.0.1: a server in a child process makes, puts to
// sleep and removes objects of the level and breaks its glass, and tells its client in this process over
// the reliable connection; the client's twins end up as the server's objects.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "net/networking/reliable.h"
#include "objects/damage.h"
#include "serverworld.h"
#include "world/roomflags.h"

namespace {

using nettest::FakeClock;

// What the server made, as the client must see it.
struct Made {
    // Crosses the pipe as raw bytes, which works because both ends are the same forked program and
    // the struct holds no pointers. savedType is -1 unless the object is dormant.
    int32_t server, type, savedType, id, room;
    float x, y, z;
    bool dead;
};

// A peer in another process answers in real time: each wait gives it a moment.
void Pause() {
    // The fake clock moves without real time passing, so a loop of 200000 rounds needs this to
    // give the other process at least 20 real seconds.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool AllAcknowledged(int connection) {
    // A send buffer still held means a message not yet acknowledged. A connection that is gone
    // counts as unacknowledged, so the server reports failure instead of success.
    const ReliableConnection *c = nw_ReliableConnection(connection);
    if (!c) return false;
    for (uint8_t *buffer : c->sendBuffers)
        if (buffer) return false;
    return true;
}

class ReplicationUdp : public ServerWorld {
  protected:
    void SetUp() override {
        ServerWorld::SetUp();
        timer_Reset();
        timer_Start(false);
        FakeClock::Advance(1.0);
        // Done before the fork, so both processes start with these flags.
        for (int p = 0; p < Rooms[1].portal_count; p++)
            Rooms[1].portals[p].flags |= PORTALF_DRAWN;
    }
    void TearDown() override {
        // A failed ASSERT leaves the test early, possibly with the hook or a machine still in
        // place, so both are cleared here.
        FakeClock::DuringSleep = nullptr;
        machines.clear();
        nw_SelectContext(nullptr);
        ServerWorld::TearDown();
    }
    static int GlassFace() {
        for (int f = 0; f < Rooms[1].face_count; f++)
            if (Rooms[1].faces[f].portal >= 0) return f;
        return -1;
    }
    static int Shards() {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == OBJ_SHARD;
        return n;
    }
    // The server: accepts the client, then plays.
    [[noreturn]] void RunServer(int out, int robot, int orb, int crate, int face) {
        nettest::Machine server = nettest::StartMachine(true);
        uint16_t port = server.address.port;
        // The port goes out first because the client blocks on it before connecting. Each failure
        // has its own exit code: 2 for the port, 3 for no client, 4 for the results, 5 for missing
        // acknowledgements.
        if (write(out, &port, sizeof port) != sizeof port) _exit(2);
        server.Select();
        NetworkAddress who{};
        int s = -1;
        for (int i = 0; i < 200000 && s < 0; i++) {
            s = nw_Accept(&who);
            FakeClock::Advance(0.001);
            Pause();
        }
        if (s < 0) _exit(3);
        AsServer();
        NetPlayers[CLIENT].connection = s;
        NetPlayers[CLIENT].address = who;
        // Sent while all three are awake and alive, so the client has twins to put to sleep or
        // remove afterwards.
        for (int slot : {robot, orb, crate})
            multi_SendObject(&Objects[slot], slot == crate);
        object_MakeDormant(robot);
        multi_SendObjectDormant(&Objects[robot], true);
        // No deletion message is sent by hand: the notify flag makes object_RemoveDead tell the
        // client.
        Objects[orb].flags |= OF_DEAD | OF_NOTIFY_DELETE;
        object_RemoveDead();
        damage_ShatterGlass(1, face, nullptr, nullptr);
        for (int slot : {robot, orb, crate}) {
            const Object &o = Objects[slot];
            // Read after the changes, so the robot is reported as dormant, with its former type in
            // savedType.
            Made m{slot,    o.type,  o.type == OBJ_DORMANT ? int{o.saved_type} : -1,
                   o.id,    o.room,  o.pos.x,
                   o.pos.y, o.pos.z, slot == orb};
            // The orb's slot was given up by object_RemoveDead, so its type is filled in by hand.
            if (slot == orb) m.type = OBJ_POWERUP;
            if (write(out, &m, sizeof m) != sizeof m) _exit(4);
        }
        close(out);
        // Messages may need resending, so the network is served until no send buffer is held.
        for (int i = 0; i < 200000 && !AllAcknowledged(s); i++) {
            multi_ReceiveAll();
            nw_DoNetworkWork();
            FakeClock::Advance(0.001);
            Pause();
        }
        if (!AllAcknowledged(s)) _exit(5);
        // Stay to acknowledge whatever the client still resends, then close.
        for (int i = 0; i < 2000; i++) {
            multi_ReceiveAll();
            nw_DoNetworkWork();
            FakeClock::Advance(0.001);
            Pause();
        }
        nw_CloseReliable(s);
        // Skips the exit handlers and the stdio buffers copied from the test runner, which belong
        // to the parent.
        _exit(0);
    }
    std::vector<std::unique_ptr<nettest::Machine>> machines;
};

TEST_F(ReplicationUdp, AServerInAnotherProcessMakesItsClientsObjects) {
    // Made before the fork, so the slot numbers mean the same objects in both processes.
    int robot = Make(OBJ_ROBOT, robotDef, 2, {5, 0, 0}), orb = Make(OBJ_POWERUP, powerupDef, 1),
        crate = Make(OBJ_CLUTTER, clutterDef, 3);
    int face = GlassFace();
    ASSERT_TRUE(robot >= 0 && orb >= 0 && crate >= 0 && face >= 0);
    // The client's level, built the same way, holds none of them: the server sends them.
    auto level = [&] {
        for (int s : {robot, orb, crate})
            object_Remove(s);
    };
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        RunServer(pipeEnds[1], robot, orb, crate, face);
    }
    // While this copy of the write end stayed open, a read would never see the end of the pipe if
    // the child died, and the test would hang.
    close(pipeEnds[1]);
    // Runs after the fork and only in the parent, so the server keeps its objects.
    level();
    uint16_t port = 0;
    ASSERT_EQ(read(pipeEnds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    Made made[3];
    nettest::Machine &client =
        *machines.emplace_back(std::make_unique<nettest::Machine>(nettest::StartMachine(true)));
    client.Select();
    NetworkAddress server = nettest::IpAddress(127, 0, 0, 1, port);
    // Connecting sleeps on the fake clock; the hook turns each such sleep into a real pause in
    // which the child can answer.
    FakeClock::DuringSleep = Pause;
    int c = -1;
    nw_ConnectReliable(&c, &server);
    FakeClock::DuringSleep = nullptr;
    ASSERT_GT(c, 0);
    // The client state is set by hand in place of a join, and must stand before the first
    // multi_ReceiveAll handles the server's messages.
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    LocalPlayer = CLIENT;
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    NetPlayers[CLIENT] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[CLIENT].connection = c;
    multi_SetServerAddress(&server);
    MapShips();
    ssize_t got = 0;
    // A pipe may deliver fewer bytes than asked, so the records are gathered piece by piece. A
    // return of 0 means the server quit early and fails the test.
    while (got < static_cast<ssize_t>(sizeof made)) {
        ssize_t n = read(pipeEnds[0], reinterpret_cast<char *>(made) + got, sizeof made - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    close(pipeEnds[0]);
    auto done = [&] {
        int removed = 0;
        // Looks for a powerup flagged dead, since a missing twin alone would also be true before
        // anything had arrived. Nothing here calls object_RemoveDead, so the dead orb stays
        // countable.
        for (int i = 0; i <= ObjectHighest; i++)
            removed += Objects[i].type == OBJ_POWERUP && (Objects[i].flags & OF_DEAD);
        return TwinOf(robot) >= 0 && TwinOf(crate) >= 0 && Objects[TwinOf(robot)].type == OBJ_DORMANT &&
               removed == 1 && Shards() > 0;
    };
    for (int i = 0; i < 200000 && !done(); i++) {
        multi_ReceiveAll();
        nw_DoNetworkWork();
        FakeClock::Advance(0.001);
        Pause();
    }
    ASSERT_TRUE(done());
    for (const Made &m : made) {
        SCOPED_TRACE(m.server);
        if (m.dead) {
            // Its twin is -1, which must not be used as an index below.
            EXPECT_EQ(TwinOf(m.server), -1);
            continue;
        }
        const Object &o = Objects[TwinOf(m.server)];
        EXPECT_EQ(o.type, m.type);
        if (m.savedType >= 0) {
            EXPECT_EQ(o.saved_type, m.savedType);
        }
        EXPECT_EQ(o.id, m.id);
        EXPECT_EQ(o.room, m.room);
        // Compared exactly: a position must cross the connection without rounding.
        EXPECT_EQ(o.pos.x, m.x);
        EXPECT_EQ(o.pos.y, m.y);
        EXPECT_EQ(o.pos.z, m.z);
        EXPECT_TRUE(o.flags & OF_SERVER_OBJECT);
    }
    // Stay a moment for the server's last acknowledgements, then close.
    for (int i = 0; i < 2000; i++) {
        multi_ReceiveAll();
        nw_DoNetworkWork();
        FakeClock::Advance(0.001);
        Pause();
    }
    nw_CloseReliable(c);
    int status = 0;
    // Collects the child and its exit code; 3, for example, means that it never accepted a client.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
