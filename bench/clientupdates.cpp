// The server's per-client updates: a server frame with 31 clients on the in-memory switch at 20 packets a
// second and 700 moving robots, and one object position written and read against a copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/ddio/timer.h"
#include "core/math/vecmat.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "game/gameshell.h"
#include "net/clientupdates.h"
#include "net/multi.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/positions.h"
#include "net/server.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "world/room.h"
#include "worldsetup.h"
#include "switchserver.h"

namespace {

constexpr int ROBOTS = 700;

// Twenty rooms in use; no stored visibility, so every room sees every other and every update goes out.
void Rooms20() {
    // The heap and tables are started once, while the objects and rooms below are set up on each
    // call, because the benchmarks' teardown clears them.
    static bool started = false;
    if (!started) {
        mem_StartHeap();
        angle_InitTables();
        bench_StartWorldTables();
        started = true;
    }
    object_InitTable();
    for (int r = 0; r < 20; r++)
        Rooms[r].used = 1;
    highest_room = 19;
}

// A robot the clients know, moving by physics.
void PlaceRobots() {
    // Positions and rooms are chosen independently: x runs from 10 to 3505 in steps of 5, z from
    // 10 to 309, and i % 20 puts 35 robots in each room. A robot that gets no slot is skipped, so
    // the level may hold fewer than 700.
    for (int i = 0; i < ROBOTS; i++) {
        Vector3 at{float(10 + i * 5 % 4000), 20, float(10 + i % 300)};
        int slot = object_New(OBJ_ROBOT, 0, i % 20, &at, nullptr, OBJECT_HANDLE_NONE);
        if (slot < 0) continue;
        Objects[slot].flags |= OF_DIE_WITH_NOTICE;
        Objects[slot].movement_type = MT_PHYSICS;
        Objects[slot].phys.velocity = Vector3{3, 0, 1};
    }
}

void BM_ServerFrame31ClientsMovingRobots(benchmark::State &state) {
    Rooms20();
    objinfo_InitTable();
    objinfo_Alloc(OBJ_ROBOT, false, false, false);
    memswitch_Reset(5);
    // The context must be selected before the server starts, and stays alive until the end of the
    // function.
    NetContextPtr context = nw_NewContext();
    nw_SelectContext(context.get());
    NetworkAddress me = switchserver::StartServer();
    FrameDuration = 1.0f / 60;
    // Every player flies the one ship there is.
    ship_InitTable();
    ship_Alloc();
    // Every slot gets its ship before the clients connect, slot 0 included, which the loops over
    // clients leave out.
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        Vector3 at{float(100 + slot * 10), 10, 10};
        int ship = object_New(OBJ_PLAYER, slot, slot % 20, &at, nullptr, OBJECT_HANDLE_NONE);
        Players[slot].object_index = static_cast<int16_t>(ship);
    }
    std::vector<std::unique_ptr<DatagramBackend>> peers = switchserver::ConnectClients(me, 20);
    PlaceRobots();
    uint8_t drop[NW_MAX_DATAGRAM];
    NetworkAddress from{};
    long datagrams = 0;
    for (auto _ : state) {
        // The peers only receive inside this loop, so the time each was last heard is renewed by
        // hand; otherwise a long run would make them look silent to the server.
        float now = timer_Seconds();
        for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
            NetPlayers[slot].lastHeard = now;
        // What the robots' physics did this frame.
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT) {
                // 0.05 is the x velocity of 3 units a second over a frame of 1/60 s, so position
                // and velocity agree. OF_MOVED is set again each frame, as a physics step would
                // leave it.
                Objects[i].pos.x += 0.05f;
                Objects[i].flags |= OF_MOVED;
            }
        // Sends this frame's updates. The peers are then drained until Receive returns a negative
        // value, so their queues do not grow from frame to frame; the draining is timed as well.
        multi_DoFrame();
        GameClock += FrameDuration;
        for (auto &peer : peers)
            while (peer->Receive(drop, sizeof drop, &from) >= 0)
                datagrams++;
    }
    state.counters["datagrams/frame"] =
        static_cast<double>(datagrams) / static_cast<double>(state.iterations());
    // Counted after the loop: a number below 31 shows that clients were missing at the end and the
    // time covers less work.
    int playing = 0;
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
        playing += (NetPlayers[slot].flags & NPF_CONNECTED) != 0;
    state.counters["clients"] = playing;
    multi_ClearContext(Multi);
    // Deselected before the context is destroyed, so the network layer is not left with a dangling
    // pointer. The peers go before the switch is reset.
    nw_SelectContext(nullptr);
    peers.clear();
    context.reset();
    memswitch_Reset(1);
    object_InitTable();
    objinfo_FreeAllAtExit();
    ship_InitTable();
    room_FreeAllRooms();
    // The globals go back to zero so that the next benchmark does not inherit this server's mode,
    // clock or frame time.
    GameModeFlags = 0;
    FrameDuration = 0;
    GameClock = 0;
}
BENCHMARK(BM_ServerFrame31ClientsMovingRobots)->Unit(benchmark::kMicrosecond);

// One robot's position written (server) and read into its twin (client), against a copy of the 28 bytes.
int PositionWorld() {
    Rooms20();
    objinfo_InitTable();
    objinfo_Alloc(OBJ_ROBOT, false, false, false);
    Vector3 at{123.5f, 20, 456.25f};
    int slot = object_New(OBJ_ROBOT, 0, 3, &at, nullptr, OBJECT_HANDLE_NONE);
    Objects[slot].phys.velocity = Vector3{3, -1, 0.5f};
    Objects[slot].flags |= OF_SERVER_OBJECT;
    // Every entry is cleared first, then the robot's slot is mapped to itself. The decoder
    // therefore finds the same object the encoder read, and one object serves as both server and
    // client copy.
    for (uint16_t &m : ServerObjectMap)
        m = 0xFFFF;
    ServerObjectMap[slot] = static_cast<uint16_t>(slot);
    return slot;
}
void EndPositionWorld() {
    for (uint16_t &m : ServerObjectMap)
        m = 0xFFFF;
    NetIsClient = false;
    object_InitTable();
    objinfo_FreeAllAtExit();
    room_FreeAllRooms();
}

void BM_ObjectPositionEncode(benchmark::State &state) {
    int slot = PositionWorld();
    uint8_t buffer[MULTI_SEND_BUFFER];
    for (auto _ : state) {
        benchmark::DoNotOptimize(multi_BuildObjectPosition(slot, buffer));
        // Tells the compiler that memory may have been read, so the bytes written to the buffer
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
    EndPositionWorld();
}
BENCHMARK(BM_ObjectPositionEncode);

void BM_ObjectPositionDecode(benchmark::State &state) {
    int slot = PositionWorld();
    uint8_t buffer[MULTI_SEND_BUFFER];
    // Encoded before NetIsClient is set, so the packet is built in the server's role and read in
    // the client's. EndPositionWorld clears the flag again.
    int length = multi_BuildObjectPosition(slot, buffer);
    NetIsClient = true;
    for (auto _ : state) {
        // The same packet is applied on every pass, so the object already has these values after
        // the first one.
        multi_DoObjectPosition(buffer, length, 0, nullptr);
        benchmark::ClobberMemory();
    }
    EndPositionWorld();
}
BENCHMARK(BM_ObjectPositionDecode);

void BM_ObjectPositionMemcpy(benchmark::State &state) {
    // The values do not affect the copy's time; only the length of 28 matters. The bytes not
    // listed are zero.
    uint8_t from[28] = {45, 28, 0}, to[28];
    for (auto _ : state) {
        std::memcpy(to, from, sizeof to);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObjectPositionMemcpy);

} // namespace
