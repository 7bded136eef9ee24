// The connection-module table as a module built against sdk/ alone holds it: every slot that has a function
// holds one of the engine's, and the network functions answer on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/cfile/cfile.h"
#include "core/modules/module.h"
#include "graphics/renderer/renderer.h"
#include "mission/mission.h"
#include "game/appstart.h"
#include "h3netmodule.h"
#include "net/directplay/directplay.h"
#include "net/discovery.h"
#include "net/gamedll.h"
#include "net/multidll.h"
#include "net/netrecords.h"
#include "netfixture.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "platform/modules.h"
#include "testdir.h"
#include "world/room.h"
#include "world/terrain.h"

extern "C" size_t netmodule_CConnectionTypes(int which);

namespace {

using namespace nettest;

// What a C module passes through the table is laid out as the engine's own records.
TEST(ConnectionTableTypes, CAndTheEngineAgreeOnTheRecordsTheFunctionsPass) {
    const size_t engine[] = {sizeof(RendererState),    offsetof(RendererState, screen_width),
                             sizeof(MissionSummary),   offsetof(MissionSummary, num_levels),
                             sizeof(DllHandle),        sizeof(DpSession),
                             offsetof(DpSession, name)};
    for (int i = 0; i < static_cast<int>(std::size(engine)); i++)
        EXPECT_EQ(netmodule_CConnectionTypes(i), engine[i]) << i;
}

// The probe loaded as the program loads a connection module, from "online" beside the program, on a
// machine of real UDP on 127.0.0.1.
class ConnectionTable : public NetTest {
  protected:
    std::string root;
    Machine *local = nullptr;

    void SetUp() override {
        NetTest::SetUp();
        root = MakeScratchDir("h3conntable");
        ASSERT_FALSE(root.empty());
        for (const char *sub : {"/online", "/tmp"})
            std::filesystem::create_directory(root + sub);
        std::filesystem::copy_file(H3_CONNPROBE_MODULE, root + "/online/connprobe.h3c");
        plat_SetProgramDirectory(root.c_str());
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s/tmp", root.c_str());
        multi_ClearContext(Multi);
        local = &Add(true);
        local->Select();
        ASSERT_TRUE(multidll_Load("connprobe"));
    }
    void TearDown() override {
        multidll_Unload();
        plat_SetProgramDirectory(nullptr);
        TempDirectory[0] = 0;
        multi_ClearContext(Multi);
        NetTest::TearDown();
        std::filesystem::remove_all(root);
    }
    template <typename F> F Probe(const char *name) {
        auto f = reinterpret_cast<F>(dll_LookupSymbol(multidll_Library(), name, 255));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Runs step on the machine's clock until it holds, for at most five seconds.
    static bool Within(const std::function<bool()> &step) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (step()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return step();
    }
};

TEST_F(ConnectionTable, EveryListedSlotHoldsAnEngineFunctionOrItsVariable) {
    auto table = Probe<void *const *(*)()>("connprobe_Table")();
    void *untouched = Probe<void *(*)()>("connprobe_Untouched")();
    const void *tables[] = {Objects, Rooms, TerrainCells, player_ModuleTable(), Netgame, NetPlayers, Ships};
    for (int i = 0; i <= 6; i++)
        EXPECT_EQ(table[i], tables[i]) << i;
    for (int i = 7; i <= 117; i++) {
        if (i == CAPI_None50) continue;
        EXPECT_TRUE(plat_AddressInProgram(table[i])) << "slot " << i << " holds no engine function";
    }
    EXPECT_EQ(table[CAPI_None50], nullptr);
    // A slot listed twice holds the one function.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(table[CAPI_multidll_ApiDisposeWindow + i], table[CAPI_multidll_ApiDisposeWindow_33 + i])
            << i;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(table[CAPI_multidll_ApiListRemoveAll + i], table[CAPI_multidll_ApiListRemoveAll_65 + i])
            << i;
    for (int i = 118; i <= 206; i++)
        EXPECT_EQ(table[i], untouched) << "slot " << i << " is the module's";
    for (int i = 207; i <= 238; i++) {
        if (i == CAPI_None211 || i == CAPI_NetworkPort) continue;
        EXPECT_NE(table[i], nullptr) << i;
        EXPECT_NE(table[i], untouched) << i;
    }
    EXPECT_EQ(table[CAPI_None211], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table[CAPI_NetworkPort]), nw_GamePort());
    // The DirectPlay layer's own lists and flags.
    EXPECT_EQ(table[CAPI_DirectPlaySessionCount], &DpSessionCount);
    EXPECT_EQ(table[CAPI_DirectPlaySessions], DpSessions);
    EXPECT_EQ(table[CAPI_DirectPlayObject], &DpObject);
    EXPECT_EQ(table[CAPI_DirectPlayMode], nw_DirectPlayModeFlag());
    EXPECT_EQ(table[CAPI_DirectPlayModemNames], DpModemNames);
    EXPECT_EQ(table[CAPI_DirectPlayModemCount], &DpModemCount);
}

TEST_F(ConnectionTable, TheNetworkFunctionsAnswerOn127001) {
    // A name looked up on the lookup's own thread.
    ASSERT_EQ(Probe<int (*)(const char *)>("connprobe_StartLookup")("localhost"), 1);
    auto poll = Probe<int (*)(uint32_t *)>("connprobe_PollLookup");
    uint32_t address = 0;
    int answer = 0;
    EXPECT_TRUE(Within([&] { return (answer = poll(&address)) != 0; }));
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(address, nw_InetAddr("127.0.0.1"));
    EXPECT_EQ(poll(&address), -1) << "the lookup is over";

    // A packet class of the module's own, from another machine to this one and to the module's handler.
    Machine &other = Add(true);
    auto listen = Probe<void (*)(int)>("connprobe_Listen");
    auto send = Probe<int (*)(int, const char *, const NetworkAddress *)>("connprobe_Send");
    auto pump = Probe<int (*)()>("connprobe_Pump");
    auto received = Probe<int (*)(char *, int, NetworkAddress *)>("connprobe_Received");
    auto stop = Probe<int (*)(int)>("connprobe_StopListening");
    constexpr int CLASS = 9;
    local->Select();
    listen(CLASS);
    other.Select();
    EXPECT_EQ(send(CLASS, "are you there", &local->address), 1);
    local->Select();
    EXPECT_TRUE(Within([&] { return pump() > 0; }));
    char text[64] = "";
    NetworkAddress from{};
    EXPECT_EQ(received(text, sizeof text, &from), 13);
    EXPECT_STREQ(text, "are you there");
    EXPECT_EQ(from.kind, uint32_t(H3_NET_KIND_IP));
    EXPECT_EQ(from.port, other.address.port);
    EXPECT_EQ(stop(CLASS), 1) << "the handler taken off is the module's";
    // Without its handler the class is dropped.
    other.Select();
    EXPECT_EQ(send(CLASS, "still there?", &local->address), 1);
    local->Select();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pump(), 1);
    // Nothing is sent to a port of 0.
    NetworkAddress nowhere = local->address;
    nowhere.port = 0;
    EXPECT_EQ(send(CLASS, "lost", &nowhere), 0);

    EXPECT_EQ(Probe<int (*)()>("connprobe_ConnectionSpeed")(), nw_GetConnectionSpeed());
    // DirectPlay: no sessions before it is set up, and no DirectPlay object can be made here.
    EXPECT_EQ(Probe<int32_t (*)()>("connprobe_EnumSessions")(), DPERR_EXCEPTION);
    EXPECT_EQ(Probe<int (*)(const char *)>("connprobe_DirectPlayInit")("Modem Connection For DirectPlay"), 0);
    auto multiplayer = Probe<int (*)(int)>("connprobe_MultiplayerValue");
    EXPECT_EQ(multiplayer(1), 1);
    EXPECT_EQ(multiplayer(0), 0);
}

} // namespace
