// The server's join lists for a full object table, and a server frame with 31 playing clients on the
// in-memory switch and nothing moving.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/ddio/timer.h"
#include "core/math/vecmat.h"
#include "game/gameshell.h"
#include "net/joinmsgs.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/server.h"
#include "net/worldstate.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "switchserver.h"

namespace {

// This lives at namespace scope because the sink that adds to it is a lambda without captures.
long SentBytes = 0;

// A server's object table with every slot used by a joinable object, every tenth building destroyed.
void FullTable() {
    object_InitTable();
    objinfo_InitTable();
    static const uint8_t kinds[] = {OBJ_ROBOT,    OBJ_POWERUP, OBJ_CLUTTER,
                                    OBJ_BUILDING, OBJ_MARKER,  OBJ_CAMERA};
    for (int i = 0; i < MAX_OBJECTS; i++) {
        Object &o = Objects[i];
        // The kinds repeat every six slots: slot 0 is a robot, slot 3 a building, slot 4 a marker
        // and slot 6 a robot again.
        o.type = kinds[i % 6];
        o.id = o.type == OBJ_MARKER ? static_cast<uint16_t>(i % 64) : 0;
        o.room = i % 20;
        o.pos = {float(i), 1, 2};
        mat_SetIdentity(&o.orient);
        // Multiples of 3 land on the first and fourth kinds, so the robots and the buildings carry
        // the lifetime flag.
        o.flags = (i % 3 == 0) ? uint32_t(OF_USES_LIFETIME) : 0u;
        o.life_left = 12;
        // Both conditions hold at slots 3, 33, 63 and so on, which is one building in five. The
        // other entries are written as false, clearing what an earlier run left.
        MultiDestroyedBuildings[i] = o.type == OBJ_BUILDING && i % 10 == 3;
    }
    // The slots were filled directly and not through the allocator, so the highest used index has
    // to be set by hand.
    ObjectHighest = MAX_OBJECTS - 1;
}

// One iteration sends player 1 the full join sequence, each list followed by its end message. The
// table is built once and reused, so the iterations work from the same objects.
void BM_JoinLists(benchmark::State &state) {
    multi_ClearContext(Multi);
    multi_SelectRecords();
    GameModeFlags = GM_NETWORK;
    NetIsClient = false;
    LocalPlayer = 0;
    FullTable();
    for (int p = 0; p < 2; p++)
        NetPlayers[p] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    // The sink only adds up the lengths it is given, which is where the bytes counter comes from.
    MultiReliableSink = [](int, const uint8_t *, int length) { SentBytes += length; };
    for (auto _ : state) {
        for (int about = 0; about < 2; about++)
            multi_SendPlayerInfo(1, about);
        multi_SendPlayerListEnd(1);
        multi_SendObjectList(1);
        multi_SendObjectListEnd(1);
        multi_SendJoinObjects(1);
        multi_SendJoinObjectsEnd(1);
        multi_SendWorldStates(1);
        multi_SendWorldStatesEnd(1);
    }
    state.counters["bytes"] = static_cast<double>(SentBytes) / static_cast<double>(state.iterations());
    MultiReliableSink = nullptr;
    // The library may call this function several times with different iteration counts, so the
    // total must go back to zero or the next average would include these bytes.
    SentBytes = 0;
    object_InitTable();
    ObjectHighest = -1;
    multi_ResetJoinObjectLists();
    objinfo_FreeAllAtExit();
    GameModeFlags = 0;
}
BENCHMARK(BM_JoinLists)->Unit(benchmark::kMillisecond);

// The peers only receive inside the loop and send nothing, so a frame holds the server's own work
// plus the emptying of their queues.
void BM_ServerFrame31Clients(benchmark::State &state) {
    memswitch_Reset(5);
    NetContextPtr context = nw_NewContext();
    nw_SelectContext(context.get());
    NetworkAddress me = switchserver::StartServer();
    FrameDuration = 1.0f / 60;
    std::vector<std::unique_ptr<DatagramBackend>> peers = switchserver::ConnectClients(me, 10);
    uint8_t drop[NW_MAX_DATAGRAM];
    NetworkAddress from{};
    for (auto _ : state) {
        // Since the peers stay silent, their last-heard time is renewed before each frame;
        // otherwise they would look longer and longer out of touch as the run goes on.
        float now = timer_Seconds();
        for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
            NetPlayers[slot].lastHeard = now;
        multi_DoFrame();
        // Each peer is drained until Receive returns a negative value, so datagrams do not pile up
        // on the switch from frame to frame. This is part of the timed work.
        for (auto &peer : peers)
            while (peer->Receive(drop, sizeof drop, &from) >= 0) {
            }
    }
    // Counted after the run, so the report shows whether the clients were still connected when the
    // timing ended.
    int playing = 0;
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
        playing += (NetPlayers[slot].flags & NPF_CONNECTED) != 0;
    state.counters["clients"] = playing;
    multi_ClearContext(Multi);
    // The context is deselected before its owner releases it, so the selection does not point at a
    // destroyed one.
    nw_SelectContext(nullptr);
    peers.clear();
    context.reset();
    memswitch_Reset(1);
    GameModeFlags = 0;
    FrameDuration = 0;
}
BENCHMARK(BM_ServerFrame31Clients)->Unit(benchmark::kMicrosecond);

} // namespace
