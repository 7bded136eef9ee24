// A network game between two processes over 127.0.0.1, each playing the sample network mission as the
// game plays it: the mission read, the level loaded and started by the game sequencer, the game's frames
// run on the machine's clock, and the ships flown from scripted controls. The test process only passes
// notes between them and judges what they saw.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "game/appstart.h"
#include "game/gameframe.h"
#include "mission/samplemission.h"
#include "mission/scriptsafe.h"
#include "net/clientjoin.h"
#include "net/multiframe.h"
#include "net/server.h"
#include "gameprocess.h"
#include "netfixture.h"
#include "objects/damage.h"
#include "objects/marker.h"
#include "robots/ai.h"
#include "robots/aigoal.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/namedpath.h"
#include "world/roomflags.h"

namespace {

using namespace gameprocess;
using Clock = std::chrono::steady_clock;

enum NoteKind : int32_t {
    PORT = 1, // ints[0] the server's port
    FLIGHT,   // the server's ship and the patrolling sentry at rest: slots, rooms, places, how far moved, the
              // sentry's speed when it stopped
    FLIGHT_SEEN, // the client: ints[0] 1 when both stood where the server had them; its places, the
                 // sentry's speed
    WORLD,       // the server opened the door, broke the glass and took the powerup
    WORLD_SEEN,  // the client: the door opening, the portal undrawn, the powerup gone; and its marker
    RESPAWN,     // the server: the client's marker and the powerup come back
    RESPAWN_SEEN,
    GO, // the test process lets the server go on
};

Vector3 Pos(const Object &o) {
    return o.pos;
}
// Within the sixteenth that x and z travel in, the height exact.
bool Near(const Vector3 &a, const float *b) {
    return std::fabs(a.x - b[0]) <= 1.0f / 16 && a.y == b[1] && std::fabs(a.z - b[2]) <= 1.0f / 16;
}
void PutPos(float *to, const Vector3 &v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}
float Distance(const Vector3 &a, const Vector3 &b) {
    Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
// At rest within what a velocity on the wire can say (128ths of a unit a second).
bool Still(const Object &o) {
    return Distance(o.phys.velocity, Vector3{}) < 1.0f / 128;
}

constexpr int CLIENT_SLOT = 1;
constexpr int MIST_HALL = 10;
const char MarkerText[] = "regroup here";

// The first drawn glass of the level, the same on both machines: room and face.
bool FindGlass(int *room, int *face) {
    for (int r = 0; r <= highest_room; r++) {
        if (!Rooms[r].used) continue;
        for (int f = 0; f < Rooms[r].face_count; f++) {
            int p = Rooms[r].faces[f].portal;
            if (p >= 0 && p < Rooms[r].portal_count && (Rooms[r].portals[p].flags & PORTALF_DRAWN)) {
                *room = r;
                *face = f;
                return true;
            }
        }
    }
    return false;
}
bool GlassBroken(int room, int face) {
    int p = Rooms[room].faces[face].portal;
    return !(Rooms[room].portals[p].flags & PORTALF_DRAWN);
}
int FirstOf(int type, int room) {
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == type && Objects[i].room == room) return i;
    return -1;
}

class NetGame : public SampleMissionTest {
  protected:
    void SetUp() override {
        SampleMissionTest::SetUp();
        std::vector<uint8_t> archive = h3content::content_NetMission();
        std::ofstream(dir / "missions" / "netarena.mn3", std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
    }

    // The server's process: hosts the mission, plays it, and does to its world what the notes report.
    [[noreturn]] static void Server(int out, int in) {
        nettest::Machine machine = nettest::StartMachine(true);
        machine.Select();
        RealTime();
        ScriptedControls *controls = Script();
        std::strcpy(Netgame->missionFile, "netarena.mn3");
        std::strcpy(Netgame->gameName, "Two machines");
        Netgame->maxPlayers = 8;
        Netgame->pps = 20;
        Netgame->flags |= NF_ROBOTS;
        Netgame->respawnTime = 2;
        if (!mission_ParseMsn(Netgame->missionFile)) _exit(10);
        Current_mission.cur_level = 1;
        multi_StartServer(false, "anarchy", 1);
        gameseq_SetLevel(1);
        if (!gameseq_PrepareLevel() || !gameseq_LoadLevel()) _exit(11);
        Note port{PORT, {machine.address.port}, {}};
        if (!Put(out, port)) _exit(12);
        if (!Frames(90, [] {
                return (NetPlayers[CLIENT_SLOT].flags & NPF_CONNECTED) &&
                       NetPlayers[CLIENT_SLOT].joinState == JOIN_STATE_PLAYING;
            }))
            _exit(13);

        // The ship flies on and turns; the mist's sentry flies its patrol. Every robot thinks on a server:
        // the others are switched off, and the reactor hall's matter centre and the level's robot life, which
        // would build more sentries around the ship's start, are cleared, so that nothing shoots the ship.
        Object &ship = Objects[Players[0].object_index];
        matcen_DeleteTable();
        life_Reset();
        int patroller = FirstOf(OBJ_ROBOT, MIST_HALL);
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT && i != patroller && Objects[i].ai)
                ai_SetEnabledTree(&Objects[i], false);
        int path = namedpath_LookupByName("Mist patrol");
        if (patroller < 0 || path < 0 || !Objects[patroller].ai) _exit(14);
        Object &sentry = Objects[patroller];
        int32_t along[4] = {path, 0, 0, NamedPaths[path].node_count - 1};
        if (ai_PlaceGoal(&sentry, GOAL_NAMED_PATH, along, 3, 1.0f, 0x400000, -1, 0) < 0) _exit(15);
        Vector3 shipFrom = Pos(ship), sentryFrom = Pos(sentry);
        controls->thrust = 1.0f;
        controls->heading = 0.3f;
        Frames(3);
        // The sentry stops dead in the middle of its patrol, at its full speed, just after an update told
        // the client that speed: the client must stop it where it stopped. The ship coasts to rest.
        if (!Frames(1, [] { return Multi->updateCounts[CLIENT_SLOT][NET_LIST_POSITION] == 0; })) _exit(21);
        ai_SetEnabledTree(&sentry, false);
        const float patrolSpeed = Distance(sentry.phys.velocity, Vector3{});
        sentry.phys.velocity = sentry.phys.angular_velocity = sentry.phys.thrust = sentry.phys.torque =
            Vector3{};
        controls->thrust = controls->heading = 0;
        Frames(0.3);
        // At rest: the ship no longer idles up and down.
        ship.phys.velocity = ship.phys.angular_velocity = ship.phys.thrust = ship.phys.torque = Vector3{};
        ship.movement_type = MT_NONE;
        Frames(1);
        Note flight{FLIGHT,
                    {object_Slot(&ship), ship.room, patroller, sentry.room,
                     static_cast<int32_t>(Players[0].flags), FirstOf(OBJ_POWERUP, 0)},
                    {}};
        PutPos(flight.floats, ship.pos);
        PutPos(flight.floats + 3, sentry.pos);
        flight.floats[6] = Distance(shipFrom, ship.pos);
        flight.floats[7] = Distance(sentryFrom, sentry.pos);
        flight.floats[8] = patrolSpeed;
        if (!Put(out, flight)) _exit(16);
        Note go;
        if (!Frames(30, [&] { return Peek(in, &go) && go.kind == GO; })) _exit(17);

        // The door opened as a level script opens it, the glass shot out, the powerup taken.
        Object *door = doorway_DoorObjectOfRoom(2);
        int glassRoom = -1, glassFace = -1;
        int orb = FirstOf(OBJ_POWERUP, 0);
        if (!door || !FindGlass(&glassRoom, &glassFace) || orb < 0) _exit(18);
        int orbDef = Objects[orb].id;
        Vector3 orbAt = Objects[orb].pos;
        ScriptSafeRecord open{};
        open.object = door->handle;
        scriptsafe_Perform(171, &open);
        damage_ShatterGlass(glassRoom, glassFace, nullptr, nullptr);
        Objects[orb].flags |= OF_DEAD | OF_NOTIFY_DELETE;
        const Doorway &doorway = *Rooms[2].doorway;
        bool opened = Frames(5, [&] { return doorway.position > 0.5f; });
        Note world{WORLD,
                   {object_Slot(door), glassRoom, glassFace, orb, opened, GlassBroken(glassRoom, glassFace),
                    Objects[orb].type == OBJ_POWERUP},
                   {doorway.position}};
        if (!Put(out, world)) _exit(19);

        // The client's marker arrives; the powerup comes back where it lay.
        int marker = -1, back = -1;
        const ObjectHandle clientShip = Objects[Players[CLIENT_SLOT].object_index].handle;
        Frames(30, [&] {
            marker = back = -1;
            for (int i = 0; i <= ObjectHighest; i++) {
                const Object &o = Objects[i];
                if (o.type == OBJ_MARKER && o.parent_handle == clientShip) marker = i;
                if (o.type == OBJ_POWERUP && o.id == orbDef && Distance(o.pos, orbAt) < 0.01f) back = i;
            }
            return marker >= 0 && back >= 0;
        });
        Note respawn{RESPAWN,
                     {marker, back,
                      marker >= 0 ? std::strcmp(MarkerMessages[Objects[marker].id], MarkerText) == 0 : 0},
                     {}};
        if (marker >= 0) PutPos(respawn.floats, Objects[marker].pos);
        if (back >= 0) PutPos(respawn.floats + 3, Objects[back].pos);
        if (!Put(out, respawn)) _exit(20);
        // Plays on until the test process has heard the client.
        Frames(30, [&] { return Peek(in, &go) && go.kind == GO; });
        _exit(0);
    }

    // The client's process: joins, flies, and reports what it sees of the server's world.
    [[noreturn]] static void ClientProcess(int out, int in, uint16_t port) {
        nettest::Machine machine = nettest::StartMachine(true);
        machine.Select();
        RealTime();
        ScriptedControls *controls = Script();
        NetIsClient = true;
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_NONE;
        GameModeFlags = GM_NETWORK;
        NetworkAddress server = nettest::IpAddress(127, 0, 0, 1, port);
        if (!multi_TryToJoin(&server)) _exit(30);
        if (LocalPlayer != CLIENT_SLOT) _exit(31);
        gameseq_SetLevel(1);
        if (!gameseq_PrepareLevel()) _exit(32);
        if (!gameseq_LoadLevel()) _exit(33);
        if (!Frames(60, [] { return LocalJoinState == JOIN_STATE_PLAYING; })) _exit(34);

        // The client flies too, while the server's notes come: for two seconds, so that a slow server on a
        // loaded machine does not leave it flying on into the glass the server breaks later.
        controls->thrust = 0.5f;
        Note n;
        const Clock::time_point flying = Clock::now();
        if (!Frames(60,
                    [&] {
                        if (Clock::now() - flying > std::chrono::seconds(2)) controls->thrust = 0;
                        return Peek(in, &n);
                    }) ||
            n.kind != FLIGHT)
            _exit(35);
        controls->thrust = 0;
        int ship = n.ints[0], sentryServer = n.ints[2];
        Note seen{FLIGHT_SEEN, {}, {}};
        bool there = Frames(10, [&] {
            int sentry = sentryServer < MULTI_OBJECT_MAP ? ServerObjectMap[sentryServer] : 0xFFFF;
            return sentry < MAX_OBJECTS && Objects[ship].room == n.ints[1] &&
                   Near(Objects[ship].pos, n.floats) && Objects[sentry].room == n.ints[3] &&
                   Near(Objects[sentry].pos, n.floats + 3) && Still(Objects[sentry]);
        });
        seen.ints[0] = there;
        int orb = n.ints[5];
        seen.ints[1] = orb >= 0 && orb < MULTI_OBJECT_MAP && ServerObjectMap[orb] < MAX_OBJECTS &&
                       Objects[ServerObjectMap[orb]].type == OBJ_POWERUP;
        FindGlass(&seen.ints[2], &seen.ints[3]);
        PutPos(seen.floats, Objects[ship].pos);
        int sentry = sentryServer < MULTI_OBJECT_MAP ? ServerObjectMap[sentryServer] : 0xFFFF;
        if (sentry < MAX_OBJECTS) {
            PutPos(seen.floats + 3, Objects[sentry].pos);
            seen.floats[6] = Distance(Objects[sentry].phys.velocity, Vector3{});
        }
        if (!Put(out, seen)) _exit(36);

        if (!Frames(60, [&] { return Peek(in, &n); }) || n.kind != WORLD) _exit(37);
        int door = n.ints[0], glassRoom = n.ints[1], glassFace = n.ints[2];
        Note world{WORLD_SEEN, {}, {}};
        auto doorOf = [&] { return door < MULTI_OBJECT_MAP ? ServerObjectMap[door] : 0xFFFF; };
        Frames(10, [&] {
            int local = doorOf();
            const Doorway *d = local < MAX_OBJECTS ? doorway_OfObject(Objects[local].handle) : nullptr;
            return d && d->position > 0.5f && GlassBroken(glassRoom, glassFace) &&
                   ServerObjectMap[orb] >= MAX_OBJECTS;
        });
        int local = doorOf();
        const Doorway *d = local < MAX_OBJECTS ? doorway_OfObject(Objects[local].handle) : nullptr;
        world.ints[0] = d && d->position > 0.5f;
        world.ints[1] = GlassBroken(glassRoom, glassFace);
        world.ints[2] = ServerObjectMap[orb] >= MAX_OBJECTS;
        // The client drops its marker where its ship is.
        const Object &mine = Objects[Players[CLIENT_SLOT].object_index];
        PutPos(world.floats, mine.pos);
        marker_Place(MarkerText);
        if (!Put(out, world)) _exit(38);

        if (!Frames(60, [&] { return Peek(in, &n); }) || n.kind != RESPAWN) _exit(39);
        int back = n.ints[1];
        Note respawn{RESPAWN_SEEN, {}, {}};
        respawn.ints[0] = back >= 0 && Frames(10, [&] {
                              int twin = back < MULTI_OBJECT_MAP ? ServerObjectMap[back] : 0xFFFF;
                              return twin < MAX_OBJECTS && Objects[twin].type == OBJ_POWERUP &&
                                     Near(Objects[twin].pos, n.floats + 3);
                          });
        if (!Put(out, respawn)) _exit(40);
        Frames(1);
        _exit(0);
    }
};

// The two processes and the pipes between them and the test; whatever is still running at the end is
// killed.
struct Processes {
    pid_t server = -1, client = -1;
    int toTest[2] = {-1, -1}, toServer[2] = {-1, -1}, fromClient[2] = {-1, -1}, toClient[2] = {-1, -1};
    bool Open() {
        return pipe(toTest) == 0 && pipe(toServer) == 0 && pipe(fromClient) == 0 && pipe(toClient) == 0;
    }
    // How a process ended: its exit code, 100 + the signal, or -1 while it runs.
    static int Ended(pid_t pid, double seconds) {
        int status = 0;
        for (int i = 0; i <= seconds * 20; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
            usleep(50000);
        }
        return -1;
    }
    std::string Codes() {
        std::string codes;
        for (pid_t *pid : {&server, &client}) {
            if (*pid <= 0) continue;
            int code = Ended(*pid, 1);
            codes += (pid == &server ? " server " : " client ") + std::to_string(code);
            if (code == -1) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
            *pid = -1;
        }
        return codes;
    }
    ~Processes() {
        Codes();
        for (int *ends : {toTest, toServer, fromClient, toClient})
            for (int k = 0; k < 2; k++)
                if (ends[k] >= 0) close(ends[k]);
    }
};

// The server and a client in processes of their own: the client joins, both fly; what the server does to
// its world shows on the client, and the client's marker on the server.
TEST_F(NetGame, TwoProcessesPlayTheNetworkLevelTogether) {
    Processes p;
    ASSERT_TRUE(p.Open());
    p.server = fork();
    if (p.server == 0) Server(p.toTest[1], p.toServer[0]);
    // A process that ends closes its end: the test hears the silence at once.
    close(p.toTest[1]);
    p.toTest[1] = -1;
    Note n;
    auto fromServer = [&](NoteKind kind, double seconds) {
        return Take(p.toTest[0], &n, seconds) && n.kind == kind;
    };
    auto fromClient = [&](NoteKind kind, double seconds) {
        return Take(p.fromClient[0], &n, seconds) && n.kind == kind;
    };
    ASSERT_TRUE(fromServer(PORT, 60)) << "the server hosts the level:" << p.Codes();
    uint16_t port = static_cast<uint16_t>(n.ints[0]);
    p.client = fork();
    if (p.client == 0) ClientProcess(p.fromClient[1], p.toClient[0], port);
    close(p.fromClient[1]);
    p.fromClient[1] = -1;

    ASSERT_TRUE(fromServer(FLIGHT, 120)) << "the client joins and the server flies:" << p.Codes();
    const Note flight = n;
    EXPECT_FALSE(flight.ints[4] & (PF_DEAD | PF_DYING)) << "the server's pilot lives";
    EXPECT_GT(flight.floats[6], 5.0f) << "the server's ship moved";
    EXPECT_GT(flight.floats[7], 5.0f) << "the sentry patrolled";
    EXPECT_GT(flight.floats[8], 1.0f) << "and stopped dead at speed";
    ASSERT_TRUE(Put(p.toClient[1], flight));
    ASSERT_TRUE(fromClient(FLIGHT_SEEN, 30)) << p.Codes();
    const Note flightSeen = n;
    EXPECT_TRUE(flightSeen.ints[0]) << "the client shows the ship at " << n.floats[0] << " " << n.floats[1]
                                    << " " << n.floats[2] << " for the server's " << flight.floats[0] << " "
                                    << flight.floats[1] << " " << flight.floats[2] << ", the sentry at "
                                    << n.floats[3] << " " << n.floats[4] << " " << n.floats[5] << " for "
                                    << flight.floats[3] << " " << flight.floats[4] << " " << flight.floats[5]
                                    << ", still flying at " << n.floats[6];
    EXPECT_TRUE(flightSeen.ints[1]) << "the client has the powerup the server will take";
    ASSERT_TRUE(Put(p.toServer[1], Note{GO, {}, {}}));

    ASSERT_TRUE(fromServer(WORLD, 30)) << p.Codes();
    const Note world = n;
    EXPECT_TRUE(world.ints[4]) << "the door opens on the server";
    EXPECT_TRUE(world.ints[5]) << "the glass breaks on the server";
    EXPECT_FALSE(world.ints[6]) << "the powerup is taken";
    EXPECT_EQ(flightSeen.ints[2], world.ints[1]) << "the client's first glass is the server's";
    EXPECT_EQ(flightSeen.ints[3], world.ints[2]);
    ASSERT_TRUE(Put(p.toClient[1], world));
    ASSERT_TRUE(fromClient(WORLD_SEEN, 30)) << p.Codes();
    const Note worldSeen = n;
    EXPECT_TRUE(worldSeen.ints[0]) << "the door opens on the client";
    EXPECT_TRUE(worldSeen.ints[1]) << "the glass breaks on the client";
    EXPECT_TRUE(worldSeen.ints[2]) << "the powerup vanishes on the client";

    ASSERT_TRUE(fromServer(RESPAWN, 60)) << p.Codes();
    const Note respawn = n;
    EXPECT_GE(respawn.ints[0], 0) << "the client's marker shows on the server";
    EXPECT_TRUE(respawn.ints[2]) << "with its text";
    EXPECT_LT(Distance(Vector3{respawn.floats[0], respawn.floats[1], respawn.floats[2]},
                       Vector3{worldSeen.floats[0], worldSeen.floats[1], worldSeen.floats[2]}),
              1.0f)
        << "where the client's ship was";
    EXPECT_GE(respawn.ints[1], 0) << "the powerup comes back on the server";
    ASSERT_TRUE(Put(p.toClient[1], respawn));
    ASSERT_TRUE(fromClient(RESPAWN_SEEN, 30)) << p.Codes();
    EXPECT_TRUE(n.ints[0]) << "and on the client";
    ASSERT_TRUE(Put(p.toServer[1], Note{GO, {}, {}}));
    EXPECT_EQ(Processes::Ended(p.server, 30), 0);
    EXPECT_EQ(Processes::Ended(p.client, 30), 0);
    p.server = p.client = -1;
}

} // namespace
