/*
 * Loads a game module written in C through the engine's own loader and checks the table of engine
 * functions and data that the module is handed. The fixture builds a scratch program directory,
 * loads the module from it and fetches the address of the module's table. The tests then look at
 * the slots from outside, or call the module's exports, which go back into the engine through the
 * same slots. Tests without the fixture compare record layouts with the C side and call the
 * adapters directly with small buffers and null arguments. Engine globals are shared by all of
 * this, so whatever a test changes is put back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <algorithm>
#include <string>

#include "audio/music/music.h"
#include "core/app/settingsstore.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "core/modules/module.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "h3netmodule.h"
#include "mission/demofile.h"
#include "mission/talvor.h"
#include "net/gamedll.h"
#include "net/gamedllapi.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "platform/modules.h"
#include "platform/settings.h"
#include "robots/inventory.h"
#include "testdir.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "world/fvi.h"

// Gives the C side's size or offset for one index. The meaning of an index is fixed only by the
// order of the array in the test below.
extern "C" size_t netmodule_CGameTypes(int which);

namespace {

// What the game-module table's functions pass: a C module and the engine lay it out alike.
TEST(GameTableHeader, CAndTheEngineAgreeOnTheRecordsTheFunctionsPass) {
    // Entry i is compared with the C answer for i, so an entry added or moved here needs the same
    // change there. Offsets stand beside the sizes because two records of equal size can still
    // place a member differently.
    const size_t engine[] = {
        sizeof(Vector3),         sizeof(Matrix3),          offsetof(Matrix3, f),
        sizeof(AngleSet),        offsetof(AngleSet, b),    sizeof(ViewPoint),
        offsetof(ViewPoint, lu), sizeof(Spewer),           offsetof(Spewer, gun_position),
        sizeof(HudItem),         offsetof(HudItem, rects), sizeof(InventoryListEntry),
        sizeof(ChunkedBitmap),   sizeof(FrameBufferLock),  sizeof(FaceRoomPair),
        sizeof(ObjectHandle)};
    for (int i = 0; i < static_cast<int>(std::size(engine)); i++)
        EXPECT_EQ(netmodule_CGameTypes(i), engine[i]) << i;
}

constexpr int HANDLE_SLOT = 20;
constexpr int ITEM_SLOT = 2;

// The C game type loaded from the program's "netgames" with a memory settings store, an object to look
// up, empty HUD messages and no team scores.
class GameTable : public ::testing::Test {
  protected:
    std::string root;
    SettingsStore *savedSettings = nullptr;
    std::unique_ptr<GameSettingsStore> settings;
    // Points at the module's own static array, not at a copy, so it is valid only until the module
    // is unloaded.
    void *const *table = nullptr;
    // Loading comes last because it needs the heap, the program directory and the copied module in
    // place. The settings store and the player and object slots are also made ready before any
    // module code runs.
    void SetUp() override {
        mem_StartHeap();
        root = MakeScratchDir("h3gametable");
        ASSERT_FALSE(root.empty());
        std::filesystem::create_directory(root + "/netgames");
        std::filesystem::create_directory(root + "/tmp");
        plat_SetProgramDirectory(root.c_str());
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s/tmp", root.c_str());
        std::filesystem::copy_file(H3_GAMETABLE_MODULE, root + "/netgames/GameTable.h3m");
        settings_UseMemoryStore();
        savedSettings = GameSettings;
        settings = std::make_unique<GameSettingsStore>();
        GameSettings = settings.get();
        Objects[HANDLE_SLOT] = Object{};
        Objects[HANDLE_SLOT].type = OBJ_POWERUP;
        // The handle is the slot plus a multiple of 2048: 20 + 3 * 2048 = 6164. Adding another
        // 2048 keeps slot 20 but no longer matches the object, which is how the stale handle is
        // made later.
        Objects[HANDLE_SLOT].handle = HANDLE_SLOT + 3 * 2048;
        Players[ITEM_SLOT].inventory->Empty();
        hud_ResetMessages();
        player_ClearTeamScores();
        ASSERT_TRUE(gamedll_Load("GameTable", -1));
        auto of =
            reinterpret_cast<void *const *(*)()>(dll_LookupSymbol(gamedll_Library(), "gametable_Table", 255));
        ASSERT_NE(of, nullptr);
        table = of();
    }
    // Also runs after a failed assertion, so a demo still being recorded is stopped first. The
    // module goes before the heap and the files it came from, and GameSettings is pointed back at
    // the saved store before the fixture's own is destroyed.
    void TearDown() override {
        if (DemoState != DEMO_NONE) demo_Stop(true);
        BaseDirectory[0] = 0;
        gamedll_Unload();
        talvor_DeleteUnpackedDlls(false);
        player_ClearTeamScores();
        player_SetTeamCount(1);
        hud_ResetMessages();
        Players[ITEM_SLOT].inventory->Empty();
        Objects[HANDLE_SLOT] = Object{};
        GameSettings = savedSettings;
        settings.reset();
        settings_UseMemoryStore();
        plat_SetProgramDirectory(nullptr);
        TempDirectory[0] = 0;
        std::filesystem::remove_all(root);
        mem_DestroyHeap();
    }
    // The cast is unchecked: F must repeat the signature of the C export exactly, since the
    // compiler can't compare the two.
    template <typename F> F Entry(const char *name) {
        return reinterpret_cast<F>(dll_LookupSymbol(gamedll_Library(), name, 255));
    }
};

TEST_F(GameTable, EveryListedSlotHoldsTheEnginesOwnAndTheRestStayTheModules) {
    // The slots that are allowed to hold the engine's empty function. The comparison below works
    // both ways: a listed slot must hold it, and a slot not listed must not.
    const int empty[] = {GAPI_util_EmptyFunction, GAPI_util_EmptyFunction_99, GAPI_util_EmptyFunction_202,
                         GAPI_util_EmptyFunction_211, GAPI_util_EmptyFunction_312};
    for (int slot = 11; slot <= 380; slot++) {
        if (slot == GAPI_AppWindowValue1 || slot == GAPI_AppWindowValue2) continue;
        SCOPED_TRACE(slot);
        EXPECT_TRUE(gamedll_IsTableFunction(table[slot])) << "not a function of the engine, or a trap";
        bool mayBeEmpty = std::find(std::begin(empty), std::end(empty), slot) != std::end(empty);
        EXPECT_EQ(table[slot] == reinterpret_cast<void *>(&util_EmptyMethod), mayBeEmpty);
    }
    // Before calling the filler the module sets each slot to that slot's own address. A slot that
    // still holds its own address was therefore not written by the engine, which a null could not
    // show as clearly.
    auto own = [&](int slot) { return static_cast<const void *>(&table[slot]); };
    for (int slot = 0; slot <= 10; slot++) {
        EXPECT_NE(table[slot], nullptr) << slot;
        EXPECT_NE(table[slot], own(slot)) << slot;
    }
    for (int slot = 461; slot <= 489; slot++)
        if (slot != GAPI_VisEffects) {
            EXPECT_NE(table[slot], nullptr) << slot;
            EXPECT_NE(table[slot], own(slot)) << slot;
        }
    EXPECT_EQ(table[GAPI_VisEffects], static_cast<void *>(VisEffects));
    auto *block = static_cast<const ScriptInitBlock *>(table[GAPI_ScriptFunctionTable]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block->functions, ScriptFunctionTable, sizeof block->functions), 0);
    EXPECT_EQ(block->module_index, 0xEDF7);
    EXPECT_EQ(block->name, Netgame->moduleName);
    // These two ranges must be left alone by the filler, so here the slot's own address is the
    // expected value.
    for (int slot = 381; slot <= 460; slot++)
        EXPECT_EQ(table[slot], own(slot)) << slot;
    for (int slot = 490; slot <= 510; slot++)
        EXPECT_EQ(table[slot], own(slot)) << slot;
    // Some functions appear under two slot numbers, and both must lead to the same function.
    EXPECT_EQ(table[GAPI_cfile_WriteInt32_84], table[GAPI_cfile_WriteInt32]);
    EXPECT_EQ(table[GAPI_gamedll_ApiInventorySelectedUsable_377],
              table[GAPI_gamedll_ApiInventorySelectedUsable]);
}

TEST_F(GameTable, TheModuleCallsOneFunctionOfEachFamilyThroughItsTable) {
    EXPECT_FLOAT_EQ(Entry<float (*)()>("gametable_Magnitude")(), 5.0f) << "vector";

    h3_matrix half{};
    Entry<void (*)(h3_matrix *)>("gametable_MatrixProduct")(&half);
    // The quarter turn multiplied by itself: its first row (0, 0, -1) picks out minus the third
    // row, giving (-1, 0, 0). The product is symmetric, so the check does not depend on whether
    // rows or columns are stored.
    const float expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    const float *got = &half.r.x;
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(got[i], expected[i], 1e-6f) << "matrix element " << i;

    std::string path = root + "/written.bin";
    auto roundTrip = Entry<int (*)(const char *, int32_t, double, const char *)>("gametable_FileRoundTrip");
    // Five is the number of comparisons that hold in the module: two integers, the double, the
    // line and the end of the file. Negative results mean that a file could not be opened or
    // found.
    EXPECT_EQ(roundTrip(path.c_str(), -123456, 2.5, "blue team"), 5) << "file";
    EXPECT_TRUE(std::filesystem::exists(path));

    int32_t number = 0;
    char text[16] = "x";
    auto setting = Entry<int (*)(const char *, int32_t, int32_t *, char *, int)>("gametable_Settings");
    EXPECT_EQ(setting("GameTableNumber", 4242, &number, text, sizeof text), 1);
    EXPECT_EQ(number, 4242);
    EXPECT_STREQ(text, "teams");
    int32_t stored = 0;
    // Reads past the table, straight from the store, so a module that merely got its own value
    // echoed would not pass.
    EXPECT_TRUE(GameSettings->ReadNumber("GameTableNumber", &stored, 4));
    EXPECT_EQ(stored, 4242) << "the engine's own store holds what the module wrote";

    auto object = Entry<H3Object *(*)(int)>("gametable_Object");
    EXPECT_EQ(object(Objects[HANDLE_SLOT].handle), reinterpret_cast<H3Object *>(&Objects[HANDLE_SLOT]));
    EXPECT_EQ(object(Objects[HANDLE_SLOT].handle + 2048), nullptr) << "a stale handle names no object";

    int entries = 0;
    auto inventory = Entry<int (*)(int, int, int, int *)>("gametable_Inventory");
    // The module adds the same item once by player slot and once through the inventory pointer.
    // Both land in one entry, hence an amount of 2 but an entry count of 1.
    EXPECT_EQ(inventory(ITEM_SLOT, OBJ_POWERUP, 0, &entries), 2);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(Players[ITEM_SLOT].inventory->AmountOf(OBJ_POWERUP, 0), 2);

    EXPECT_EQ(Entry<int (*)(const char *, int)>("gametable_HudMessage")("blue", 3), 1);
    EXPECT_STREQ(HudLastMessage, "blue scores 3");

    auto teams = Entry<int (*)(int, int)>("gametable_Teams");
    EXPECT_EQ(teams(1, 5), 5);
    // The module sets the team count to 2 before each call, so 5 + 2 = 7 also shows that setting
    // the same count again keeps the scores.
    EXPECT_EQ(teams(1, 2), 7);
    EXPECT_EQ(TeamCount, 2);
    EXPECT_EQ(TeamScores[0], 0);
}

} // namespace

namespace {
// The adapters that stand for something a demo replays record it while a demo is being recorded.
TEST_F(GameTable, SoundsAndRemovalsThroughTheTableGoIntoTheDemoBeingRecorded) {
    std::filesystem::create_directory(root + "/demo");
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", root.c_str());
    demo_RecordAs("table");
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    reinterpret_cast<H3Fn_gamedll_ApiPlay2dSound>(table[GAPI_gamedll_ApiPlay2dSound])(7, 0.5f);
    reinterpret_cast<H3Fn_gamedll_ApiMarkObjectDead>(table[GAPI_gamedll_ApiRemoveObject])(
        reinterpret_cast<H3Object *>(&Objects[HANDLE_SLOT]), OF_NOTIFY_DELETE);
    // Marks the neighbouring object, slot 21, so that an event wrongly written for it would follow
    // the expected bytes and spoil the comparison.
    reinterpret_cast<H3Fn_gamedll_ApiMarkObjectDead>(table[GAPI_gamedll_ApiMarkObjectDead])(
        reinterpret_cast<H3Object *>(&Objects[HANDLE_SLOT + 1]), 0);
    demo_Stop(false);
    BaseDirectory[0] = 0;
    EXPECT_EQ(Objects[HANDLE_SLOT].flags & (OF_DEAD | OF_NOTIFY_DELETE), OF_DEAD | OF_NOTIFY_DELETE);
    // TearDown resets only HANDLE_SLOT, so the neighbour is cleared here.
    Objects[HANDLE_SLOT + 1] = Object{};

    std::ifstream in(root + "/demo/table.dem", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    float half = 0.5f;
    // Sound number and object slot are each two bytes, low byte first: 7, 0 and 20, 0. With the
    // two event codes and the four bytes of the float that makes ten bytes.
    std::string events = {char(DEMO_SOUND_2D), 7, 0};
    events.append(reinterpret_cast<const char *>(&half), sizeof half);
    events += {char(DEMO_OBJ_REMOVED), char(HANDLE_SLOT), 0};
    // Keeps the subtraction below from wrapping round. Only the tail of the file is compared, so
    // what the recording writes before these events does not matter.
    ASSERT_GT(bytes.size(), events.size());
    EXPECT_EQ(bytes.substr(bytes.size() - events.size()), events)
        << "the sound and the removal last, and no event for a plain marking";
}

// The slots whose engine function writes a text of a size it assumes take the caller's size: a text cut
// to fit, never a byte past it.
TEST(GameTableAdapters, TextsWrittenForAModuleStayInsideTheSizeItGives) {
    NetworkAddress address{};
    address.kind = H3_NET_KIND_IP;
    address.address[0] = 127;
    address.address[3] = 1;
    address.port = 2092;
    char full[NW_ADDRESS_TEXT_SIZE];
    nw_AddressToText(&address, full);
    char split[3][DDIO_MAX_PATH];
    ddio_SplitFullPath("/games/netgames/ctf.h3m", split[0], split[1], split[2]);
    // The size counts the terminator: 1 leaves room for an empty text only, 5 for four characters.
    // The buffers hold 80 bytes, so index 64 is still inside them, and a '#' there proves that
    // nothing was written past the size.
    for (int size : {1, 5, 8, 64}) {
        SCOPED_TRACE(size);
        char text[80];
        std::memset(text, '#', sizeof text);
        gamedll_ApiAddressToText(&address, text, size);
        EXPECT_EQ(std::string(text), std::string(full).substr(0, static_cast<size_t>(size - 1)));
        EXPECT_EQ(text[size], '#');

        char parts[3][80];
        std::memset(parts, '#', sizeof parts);
        gamedll_ApiSplitFullPath("/games/netgames/ctf.h3m", parts[0], parts[1], parts[2], size);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(std::string(parts[i]), std::string(split[i]).substr(0, static_cast<size_t>(size - 1)))
                << i;
            EXPECT_EQ(parts[i][size], '#') << i;
        }
    }
    // Starts as a non-empty text, so the empty string below shows that the adapter wrote to it
    // even though it answers -1.
    char rank[4] = "abc";
    bool online = Multi->onlineService;
    Multi->onlineService = false;
    EXPECT_EQ(gamedll_ApiRankIndex(0, rank, sizeof rank), -1) << "no ranks without an online service";
    EXPECT_STREQ(rank, "");
    Multi->onlineService = online;
}

// A module hands back what it was given; a null object or inventory does nothing and answers no.
TEST(GameTableAdapters, NullObjectsAndInventoriesAnswerNo) {
    EXPECT_EQ(gamedll_ApiInventoryAddEntry(nullptr, OBJ_POWERUP, 0, -1, -1, 0, nullptr), 0);
    EXPECT_EQ(gamedll_ApiInventoryEntryCount(nullptr), 0);
    EXPECT_EQ(gamedll_ApiInventorySelectedIndex(nullptr), -1);
    EXPECT_EQ(gamedll_ApiInventorySelectedName(nullptr), nullptr);
    // Any value other than -1 would do: it shows that the selection is written even when there is
    // no inventory.
    int selected = 5;
    EXPECT_EQ(gamedll_ApiInventoryListEntries(nullptr, nullptr, 3, &selected), 0);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(gamedll_ApiPlayerHasItem(MAX_PLAYERS, OBJ_POWERUP, 0), 0);
    EXPECT_EQ(gamedll_ApiPlayerAddItem(-1, OBJ_POWERUP, 0), 0);
    // A deliberately wrong non-null pointer that is never followed; the call must replace it with
    // null.
    Object *out = reinterpret_cast<Object *>(&selected);
    EXPECT_EQ(gamedll_ApiGetRootParent(nullptr, &out), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(gamedll_ApiObjectFromHandle(OBJECT_HANDLE_NONE, &out), 0);
    EXPECT_EQ(gamedll_ApiDetach(nullptr), 0);
    // These two return nothing to compare; the test passes if they come back from the null object.
    gamedll_ApiMarkObjectDead(nullptr, OF_NOTIFY_DELETE);
    gamedll_ApiMoveObject(nullptr, nullptr, 0, nullptr);
}
} // namespace
