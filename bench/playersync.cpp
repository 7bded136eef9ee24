// A server frame that takes one PlayerPosition and one PlayerFire from each of 31 clients on the in-memory
// switch, checks and applies them, and leaves them for the per-client sends to carry on to the others
// ("datagrams out" counts what the clients got). The ships fly in a small maze; their batteries have no
// model guns, so the shots are checked and recorded but make no objects.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/ddio/timer.h"
#include "core/math/vecmat.h"
#include "game/gameshell.h"
#include "mazeworld.h"
#include "net/multi.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/positions.h"
#include "net/server.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/weapon.h"
#include "world/room.h"
#include "switchserver.h"

namespace {

// Player ships in the maze's first used room, slot s with id s. The maze comes filled with objects of its
// own: the table is emptied first, or no ship finds a slot and nothing is relayed.
void PlaceShips(int shipIndex) {
    object_InitTable();
    for (int r = 0; r <= highest_room; r++)
        Rooms[r].first_object = -1;
    int room = 0;
    while (room <= highest_room && !Rooms[room].used)
        room++;
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        int index = object_AllocSlot();
        if (index < 0) return;
        const Room &r = Rooms[room];
        Vector3 pos{(r.box_min.x + r.box_max.x) / 2, (r.box_min.y + r.box_max.y) / 2,
                    (r.box_min.z + r.box_max.z) / 2};
        Object &obj = Objects[index];
        object_InitRecord(&obj, OBJ_PLAYER, static_cast<uint16_t>(slot), obj.handle + OBJECT_HANDLE_STEP,
                          &pos, 0, OBJECT_HANDLE_NONE);
        obj.size = 4;
        obj.movement_type = MT_PHYSICS;
        obj.render_type = RT_POLYOBJ;
        obj.shields = 100;
        object_LinkToRoom(index, room);
        object_UpdateBounds(&obj);
        Players[slot].object_index = static_cast<int16_t>(index);
        Players[slot].ship = shipIndex;
        Players[slot].weapon_flags = 0x1;
        Players[slot].start_room = room;
    }
}

void BM_ServerTakesAndRelaysPositionAndFire31(benchmark::State &state) {
    if (!mazeworld::Load()) {
        state.SkipWithError("the maze was refused");
        return;
    }
    memswitch_Reset(5);
    NetContextPtr context = nw_NewContext();
    nw_SelectContext(context.get());
    NetworkAddress me = switchserver::StartServer();
    ship_InitTable();
    int shipIndex = ship_Alloc();
    Ships[shipIndex].static_wb[0].energy_usage = 1;
    for (int32_t &sound : Ships[shipIndex].firing_sound)
        sound = -1;
    PlaceShips(shipIndex);
    std::vector<std::unique_ptr<DatagramBackend>> peers = switchserver::ConnectClients(me, 10);
    // Each client's datagram as its own frame writes it: the class byte, its position and its shot.
    std::vector<std::vector<uint8_t>> datagrams(MAX_NET_PLAYERS);
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        multi_BuildPlayerPosition(slot, buffer, count);
        multi_StoreFireRecord(slot, 0, 0, false, 1.0f);
        multi_BuildPlayerFire(slot, buffer, count);
        Multi->fire[slot] = NetFireRecord{};
        datagrams[slot].push_back(PACKET_CLASS_GAME);
        datagrams[slot].insert(datagrams[slot].end(), buffer, buffer + count);
    }
    uint8_t drop[NW_MAX_DATAGRAM];
    NetworkAddress from{};
    long relayed = 0;
    float clock = 100;
    for (auto _ : state) {
        clock += FrameDuration;
        float now = timer_Seconds();
        for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
            NetPlayers[slot].lastHeard = now;
            // Each position a little later than the last, so that none is refused as old.
            std::memcpy(datagrams[slot].data() + 1 + MULTI_HEADER_SIZE + 1, &clock, 4);
            peers[slot - 1]->SendTo(datagrams[slot].data(), static_cast<int>(datagrams[slot].size()), me);
        }
        multi_DoFrame();
        for (auto &peer : peers)
            while (peer->Receive(drop, sizeof drop, &from) >= 0)
                relayed++;
    }
    state.counters["datagrams out"] = static_cast<double>(relayed) / static_cast<double>(state.iterations());
    multi_ClearContext(Multi);
    nw_SelectContext(nullptr);
    peers.clear();
    context.reset();
    memswitch_Reset(1);
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
        player_ClearRecord(slot);
    ship_InitTable();
    GameModeFlags = 0;
}
BENCHMARK(BM_ServerTakesAndRelaysPositionAndFire31)->Unit(benchmark::kMicrosecond);

} // namespace
