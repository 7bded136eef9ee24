// The datagram walk against a plain copy of the same bytes, and the match-id tables built over full
// definition tables.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "net/multi.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/weapon.h"

namespace {

// 100 messages of 5 bytes whose type has no receiver yet, as a client in the game reads them.
std::vector<uint8_t> SmallMessages(NetworkAddress *server) {
    // The context is cleared before the fields below are set by hand, so no join handshake has to
    // run before a datagram can be walked.
    multi_ClearContext(Multi);
    multi_SelectRecords();
    NetIsClient = true;
    LocalPlayer = 1;
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[1].flags = NPF_CONNECTED;
    server->address[0] = 127;
    server->address[3] = 1;
    server->port = 2092;
    server->kind = H3_NET_KIND_IP;
    // The address stored here is the one the benchmarks later pass as the sender, so the datagram
    // arrives from the server this client knows.
    Netgame->serverAddress = *server;
    std::vector<uint8_t> datagram;
    for (int i = 0; i < 100; i++) {
        // The 5, 0 pair matches the message's own size, low byte first. The fourth byte runs from
        // 0 to 99, so the messages differ while the datagram stays at 100 * 5 = 500 bytes.
        uint8_t m[5] = {36, 5, 0, static_cast<uint8_t>(i), 0};
        datagram.insert(datagram.end(), m, m + 5);
    }
    return datagram;
}

// The datagram is built once, outside the timed loop, and each iteration walks the same 500 bytes.
// Its byte rate can be set directly beside that of BM_CopyDatagram.
void BM_ProcessDatagram(benchmark::State &state) {
    NetworkAddress server{};
    std::vector<uint8_t> datagram = SmallMessages(&server);
    for (auto _ : state)
        multi_ProcessDatagram(datagram.data(), static_cast<int>(datagram.size()), &server);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(datagram.size()));
    // The records are shared by the whole process, so they are cleared again before another
    // benchmark uses them.
    multi_ClearContext(Multi);
    multi_SelectRecords();
}
BENCHMARK(BM_ProcessDatagram);

void BM_CopyDatagram(benchmark::State &state) {
    NetworkAddress server{};
    // The copy is sized from the vector declared just before it, which is already filled at that
    // point.
    std::vector<uint8_t> datagram = SmallMessages(&server), copy(datagram.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), datagram.data(), datagram.size());
        // Nothing reads the copy, so without these two calls the compiler could drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(datagram.size()));
    multi_ClearContext(Multi);
    multi_SelectRecords();
}
BENCHMARK(BM_CopyDatagram);

void BM_BuildMatchIdsFullTables(benchmark::State &state) {
    for (int i = 0; i < MAX_OBJECT_IDS; i++) {
        // Even slots become powerups and odd ones robots, so slot 0 is a powerup and slot 1 a
        // robot.
        Object_info[i].type = i % 2 ? OBJ_ROBOT : OBJ_POWERUP;
        std::snprintf(Object_info[i].name, sizeof Object_info[i].name, "Definition %d", i);
    }
    for (int i = 0; i < MAX_WEAPONS; i++) {
        Weapons[i].used = 1;
        std::snprintf(Weapons[i].name, sizeof Weapons[i].name, "Weapon %d", i);
    }
    for (auto _ : state)
        multi_BuildMatchIds();
    // Only the type and used marks are taken back; the names stay. The last build must come after
    // both loops, so that it runs over the emptied tables.
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        Object_info[i].type = OBJ_TYPE_FREE;
    for (int i = 0; i < MAX_WEAPONS; i++)
        Weapons[i].used = 0;
    multi_BuildMatchIds();
}
BENCHMARK(BM_BuildMatchIdsFullTables);

} // namespace
