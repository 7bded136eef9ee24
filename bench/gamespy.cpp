// The query responder's status answer for a full server, and a custom file carried over a loopback
// reliable connection against the reliable layer alone carrying the same chunks the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "game/gameshell.h"
#include "gamedata/manage/manage.h"
#include "net/customfiles.h"
#include "net/gamespy.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "objects/player.h"
#include "platform/sockets.h"
#include "reliablepair.h"

namespace {

namespace fs = std::filesystem;

using reliablepair::SkippedNs;

// A machine with the custom-graphics directory it keeps its files in.
struct Machine {
    reliablepair::Machine net;
    char graphics[260] = {};
    // Both machines live in one process and share its globals, so a machine must be selected
    // before any network call or state change made on its behalf.
    void Select() const {
        net.Select();
        std::snprintf(CustomGraphicsDir, sizeof CustomGraphicsDir, "%s", graphics);
    }
};

// Fills in the state of whichever machine is selected at the time, so Select has to come first.
void PlayingServer() {
    NetIsClient = false;
    LocalPlayer = 0;
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    Netgame->maxPlayers = MAX_NET_PLAYERS;
    std::snprintf(Netgame->gameName, sizeof Netgame->gameName, "Benchmark arena");
    std::snprintf(Netgame->missionFile, sizeof Netgame->missionFile, "netarena.mn3");
    std::snprintf(Netgame->moduleName, sizeof Netgame->moduleName, "Anarchy");
}

void BM_StatusAnswer32Players(benchmark::State &state) {
    mem_StartHeap();
    timer_SetSource(&reliablepair::Clock);
    Machine server;
    server.net = reliablepair::Start();
    server.Select();
    PlayingServer();
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED | (slot ? 0 : NPF_SERVER), JOIN_STATE_PLAYING);
        NetPlayers[slot].ping = 0.05f;
        std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "Pilot %d", slot);
        Players[slot].net_kills = slot;
        Players[slot].net_deaths = 2;
    }
    // The sender below is a plain function pointer and its lambda cannot capture, so the totals
    // are static. They are zeroed separately because the library may run the function more than
    // once.
    static int64_t bytes = 0, packets = 0;
    bytes = packets = 0;
    // Replaces the real send, so the answer is built in full but its packets are only counted.
    GspySend = [](const char *, int length, uint32_t, uint16_t) {
        bytes += length;
        packets++;
    };
    const GspySender browser = {plat_SockInetAddr("127.0.0.1"), 6500};
    for (auto _ : state) {
        // Each query comes a further second later on the skipped clock instead of all of them
        // falling at nearly the same moment.
        SkippedNs += 1000000000;
        gspy_HandleQuery("\\status\\", browser);
    }
    state.counters["packets"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kAvgIterations);
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    GspySend = nullptr;
    gspy_Shutdown();
    // Players is global, so the names and scores are cleared for the benchmarks that run
    // afterwards.
    for (PlayerRecord &p : Players) {
        p.callsign[0] = 0;
        p.net_kills = p.net_deaths = 0;
    }
    server.net.context.reset();
    nw_SelectContext(nullptr);
    timer_SetSource(nullptr);
}
BENCHMARK(BM_StatusAnswer32Players);

// A server in slot 0 and a client in slot 1 connected over the reliable layer on real UDP, each with its
// own custom-graphics directory; the server's pilot carries a 32 KB logo.
struct Pair {
    Machine server, client;
    // The two ends of one connection: s is used with the server selected, c with the client. Both
    // are -1 until Connect succeeds.
    int s = -1, c = -1;
    fs::path root;
    std::string logo;
};

// Gives each machine one turn, the server first. What the client sends in its turn is therefore
// handled by the server in the next call at the earliest.
void BothFrames(Pair &p) {
    p.server.Select();
    multi_ReceiveAll();
    nw_DoNetworkWork();
    p.client.Select();
    multi_ReceiveAll();
    nw_DoNetworkWork();
}

// Sets up both machines so that only the server has the logo on disk while both know its name. On
// failure the directories already exist, so the caller must still call Finish.
bool Connect(Pair &p) {
    GameModeFlags = GM_NETWORK;
    // The process id keeps two runs at the same time out of each other's files.
    p.root = fs::temp_directory_path() / ("h3benchgspy" + std::to_string(getpid()));
    fs::remove_all(p.root);
    fs::create_directories(p.root / "server");
    fs::create_directories(p.root / "client");
    NetworkAddress who{};
    if (!reliablepair::Connect(p.server.net, p.client.net, &p.s, &p.c, &who)) return false;
    std::snprintf(p.server.graphics, sizeof p.server.graphics, "%s", (p.root / "server").c_str());
    std::snprintf(p.client.graphics, sizeof p.client.graphics, "%s", (p.root / "client").c_str());
    reliablepair::WarmUp(p.server.net, p.client.net, p.s, p.c);

    // The logo, its name tagged with its CRC as its owner sends it.
    std::string contents(CUSTOM_FILE_MAX_BYTES, 0);
    // The product alone would repeat every 256 bytes. The shifted term breaks that: byte 0 is 0,
    // while byte 256 is 2.
    for (size_t i = 0; i < contents.size(); i++)
        contents[i] = static_cast<char>(i * 131 + (i >> 7));
    fs::path plain = p.root / "server" / "probe";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before its CRC is read.
    std::ofstream(plain, std::ios::binary) << contents;
    char name[64];
    std::snprintf(name, sizeof name, "logo_%.8x.kgf",
                  static_cast<uint32_t>(cfile_Crc32OfFile(plain.c_str())));
    // The name depends on the contents, so the file is written under a plain name first and
    // renamed once the CRC is known.
    fs::rename(plain, p.root / "server" / name);
    p.logo = name;

    p.server.Select();
    PlayingServer();
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    // On the server, the client's record carries the server's end of the connection; the client's
    // own copy further down carries p.c.
    NetPlayers[1].connection = p.s;
    NetPlayers[1].address = who;
    NetPlayers[1].transferPeer = -1;
    std::snprintf(NetPlayers[0].customFiles[0], sizeof NetPlayers[0].customFiles[0], "%s", name);
    NetPlayers[0].customFileProgress = CUSTOM_FILES_LOCAL;
    p.client.Select();
    NetIsClient = true;
    LocalPlayer = 1;
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    NetPlayers[0].transferPeer = -1;
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[1].connection = p.c;
    NetPlayers[1].customFileProgress = CUSTOM_FILES_LOCAL;
    Netgame->serverAddress = p.server.net.address;
    // This must be the same name as on the server, because FetchLogo waits for a file of that name
    // in the client's directory.
    std::snprintf(NetPlayers[0].customFiles[0], sizeof NetPlayers[0].customFiles[0], "%s", name);
    return true;
}

// Serves after a failed Connect as well. Transfers are ended for every slot of each machine while
// its context still exists, then the connection is closed and the files are deleted.
void Finish(Pair &p) {
    for (Machine *m : {&p.client, &p.server}) {
        m->Select();
        for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
            multi_EndFileTransfer(slot);
    }
    reliablepair::Finish(p.server.net, p.client.net);
    CustomGraphicsDir[0] = 0;
    GameModeFlags = GM_NORMAL;
    fs::remove_all(p.root);
}

// The client fetches the server's logo anew: the request, 73 chunks of 450 bytes, each acknowledged.
bool FetchLogo(Pair &p) {
    p.client.Select();
    // The copy from the previous iteration has to go, or the existence test at the end would
    // succeed without a transfer.
    fs::remove(p.root / "client" / p.logo);
    NetPlayers[0].customFileProgress = 1;
    multi_SendFileRequest(1, 0, SERVER_PLAYER_SLOT);
    // The bound makes a stalled transfer end in an error instead of hanging the benchmark.
    for (int spin = 0; spin < 10000000; spin++) {
        BothFrames(p);
        // Leaving 1 only shows that the transfer is over; the file's presence decides whether it
        // succeeded.
        if (NetPlayers[0].customFileProgress != 1) return fs::exists(p.root / "client" / p.logo);
    }
    return false;
}

void BM_CustomFile32KOverReliable(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    for (auto _ : state)
        if (!FetchLogo(p)) {
            state.SkipWithError("the logo did not arrive");
            break;
        }
    state.SetBytesProcessed(state.iterations() * CUSTOM_FILE_MAX_BYTES);
    Finish(p);
}
BENCHMARK(BM_CustomFile32KOverReliable)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reliable layer alone on the same exchange: a 9-byte request, then 73 messages of a chunk's size,
// each answered by a 9-byte acknowledgement before the next goes.
void BM_Reliable32KInAcknowledgedChunks(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    uint8_t chunk[CUSTOM_FILE_CHUNK + 16] = {69}, small[9] = {70}, buffer[NW_RELIABLE_DATA];
    // Rounds up, so a last partial chunk still counts: 32,768 bytes in chunks of 450 make 72 full
    // ones and a shorter one, 73 in all.
    const int chunks = (CUSTOM_FILE_MAX_BYTES + CUSTOM_FILE_CHUNK - 1) / CUSTOM_FILE_CHUNK;
    // Polls one side for a message and runs the network work of both in between, so the other side
    // keeps servicing its end. Which machine stays selected depends on the outcome, so callers
    // select again before they send.
    auto await = [&](int connection, const Machine &at, const Machine &other) {
        for (int spin = 0; spin < 10000000; spin++) {
            at.Select();
            if (nw_ReceiveReliable(connection, buffer) > 0) return true;
            nw_DoNetworkWork();
            other.Select();
            nw_ReceivePackets();
            nw_DoNetworkWork();
        }
        return false;
    };
    for (auto _ : state) {
        p.client.Select();
        nw_SendReliable(p.c, small, sizeof small, true);
        bool ok = await(p.s, p.server, p.client);
        for (int i = 0; ok && i < chunks; i++) {
            p.server.Select();
            nw_SendReliable(p.s, chunk, sizeof chunk, true);
            ok = await(p.c, p.client, p.server);
            // The last chunk has no successor to release, so 73 chunks are matched by 72
            // acknowledgements.
            if (ok && i + 1 < chunks) {
                p.client.Select();
                nw_SendReliable(p.c, small, sizeof small, true);
                ok = await(p.s, p.server, p.client);
            }
        }
        if (!ok) {
            state.SkipWithError("lost");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * CUSTOM_FILE_MAX_BYTES);
    Finish(p);
}
BENCHMARK(BM_Reliable32KInAcknowledgedChunks)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
