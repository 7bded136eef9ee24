#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/mem/mem.h"
#include "core/modules/moduletrust.h"
#include "game/appstart.h"
#include "h3netmodule.h"
#include "mission/talvor.h"
#include "net/gamedll.h"
#include "net/multidll.h"
#include "net/multiui.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "objects/object.h"
#include "objects/player.h"
#include "platform/modules.h"
#include "platform/settings.h"
#include "testdir.h"
#include "writers/hog2writer.h"
#include "restore.h"

// Defined in a source compiled as C, so it needs C linkage here; with a C++ mangled name the link
// would fail.
extern "C" size_t netmodule_CLayout(int which);

namespace {

// The engine's records are the modules' records: a C module and the engine agree on every size.
TEST(NetModuleHeader, CAndTheEngineAgreeOnTheRecords) {
    // The order must match the case numbers of netmodule_CLayout, since the array index is passed
    // as the selector. Entry 9 is no size but the sum of two slot numbers, 511 + 238 = 749, which
    // pins the ends of both API enumerations as C sees them.
    const size_t engine[] = {sizeof(NetPlayer),
                             sizeof(NetGame),
                             sizeof(GameEventRecord),
                             sizeof(GameInfoRecord),
                             sizeof(GameListEntry),
                             sizeof(ScorePlayerList),
                             offsetof(NetGame, difficulty),
                             offsetof(NetPlayer, packetLoss),
                             offsetof(GameEventRecord, data),
                             511 + 238,
                             sizeof(OnlinePlayerRow)};
    // An entry added here without a matching case in the C switch compares with 0 from its default
    // branch and fails, with its index in the message.
    for (int i = 0; i < static_cast<int>(std::size(engine)); i++)
        EXPECT_EQ(netmodule_CLayout(i), engine[i]) << i;
    // The context's player array must be a plain run of H3_MAX_NET_PLAYERS module records, with
    // nothing extra per player.
    EXPECT_EQ(sizeof(MultiContext{}.players), sizeof(NetPlayer) * H3_MAX_NET_PLAYERS);
}

// Reads the whole file unformatted, so whitespace and zero bytes survive. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<uint8_t> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// loaded or copied right after.
void Write(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}
// Gives the permission bits alone. lstat looks at a link itself and not at its target, and as the
// struct starts zeroed, a missing path gives 0, which matches neither 0700 nor 0600.
mode_t Mode(const std::string &path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}
// The path of a module built for the tests, in the directory the build passes in as a macro.
std::string Variant(const char *name) {
    return std::string(H3_NETMODULE_TEST_DIR) + "/" + name;
}

// A program directory with "netgames" and "online" beside the program, and a data directory with the
// same two folders, both empty; the private copies go below the program's own temporary folder.
class ModuleFiles : public ::testing::Test {
  protected:
    // The witness is a path handed to the modules through the environment; the tests take a file
    // there as the sign that module code ran.
    std::string root, data, witness;
    void SetUp() override {
        // The heap is started before anything else and destroyed as the last step of TearDown, so
        // loading and unloading both happen while it exists.
        mem_StartHeap();
        root = MakeScratchDir("h3netmods");
        ASSERT_FALSE(root.empty());
        data = root + "/data";
        // create_directory makes a single level, so "/data" has to come before the two folders
        // inside it.
        for (const char *sub : {"/netgames", "/online", "/tmp", "/data", "/data/netgames", "/data/online"})
            std::filesystem::create_directory(root + sub);
        // The program, temporary and data directories all point into the scratch root, so the
        // loader's search and its private copies stay there.
        plat_SetProgramDirectory(root.c_str());
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s/tmp", root.c_str());
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", data.c_str());
        witness = root + "/witness";
        // Set before any test loads a module, so that the variable is there from the module's
        // first code on; the 1 replaces a value inherited from the caller.
        setenv("H3_MODULE_WITNESS", witness.c_str(), 1);
        multi_ClearContext(Multi);
    }
    void TearDown() override {
        // Modules go first, while their files, the directory settings and the heap are still
        // there. Clearing the paths before this would leave the unloading without the folder that
        // holds the copies.
        gamedll_Unload();
        multidll_Unload();
        talvor_DeleteUnpackedDlls(false);
        unsetenv("H3_MODULE_WITNESS");
        plat_SetProgramDirectory(nullptr);
        TempDirectory[0] = 0;
        BaseDirectory[0] = 0;
        multi_ClearContext(Multi);
        std::filesystem::remove_all(root);
        mem_DestroyHeap();
    }
    // Wraps the library as the single member of an archive, under a member name that need not
    // match the library's own file name. The assert leaves this helper alone: the calling test
    // records the failure but runs on.
    void Hog(const std::string &path, const std::string &member, const std::string &library) {
        ASSERT_TRUE(h3writers::hog2_Write(path, {{member, Bytes(library)}}));
    }
    // The files in the private copies' directory; none when it is not there.
    std::vector<std::string> Copies() {
        std::vector<std::string> files;
        std::string dir = talvor_CopyDirectory();
        // directory_iterator throws when its directory is missing, and the copy directory need not
        // exist before an archive is loaded.
        if (dir.empty() || !std::filesystem::exists(dir)) return files;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            files.push_back(entry.path().string());
        return files;
    }
};

// The two loaders are plain functions so that the case tables can hold them as pointers. They pass
// the name without extension, though the files on disk carry .h3m or .h3c.
bool LoadGame() {
    return gamedll_Load("Anarchy", -1);
}
bool LoadConnection() {
    return multidll_Load("Direct TCP~IP");
}

// Each row puts one module in one place, loads it, checks it and unloads it. File and member names
// vary in case and in .so or .dll, and the request for "Anarchy" must find "anarchy.h3m" and its
// "Anarchy.so" as well as an "ANARCHY.DLL".
TEST_F(ModuleFiles, BothModulesLoadBesideTheProgramOrFromAnArchiveThroughAPrivateCopy) {
    const struct {
        const char *why;
        std::string file;    // where the module is put
        std::string member;  // its member name when wrapped in an archive, else empty
        std::string library; // the built module
        bool (*load)();
        bool (*loaded)();
        void (*unload)();
    } cases[] = {
        {"game type beside the program", "/netgames/Anarchy.h3m", "", H3_ANARCHY_MODULE, LoadGame,
         gamedll_Loaded, gamedll_Unload},
        {"game type in an archive beside the program", "/netgames/anarchy.h3m", "Anarchy.so",
         H3_ANARCHY_MODULE, LoadGame, gamedll_Loaded, gamedll_Unload},
        {"game type in an archive in the data directory", "/data/netgames/Anarchy.h3m", "ANARCHY.DLL",
         H3_ANARCHY_MODULE, LoadGame, gamedll_Loaded, gamedll_Unload},
        {"connection beside the program", "/online/Direct TCP~IP.h3c", "", H3_DIRECTIP_MODULE, LoadConnection,
         multidll_Loaded, multidll_Unload},
        {"connection in an archive in the data directory", "/data/online/Direct TCP~IP.h3c",
         "Direct TCP~IP.dll", H3_DIRECTIP_MODULE, LoadConnection, multidll_Loaded, multidll_Unload},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::string path = root + c.file;
        if (c.member.empty())
            std::filesystem::copy_file(c.library, path);
        else
            Hog(path, c.member, c.library);
        ASSERT_TRUE(c.load());
        EXPECT_TRUE(c.loaded());
        // A plain library is loaded where it lies, so no copy may appear; one from an archive has
        // to be unpacked first, which leaves exactly one.
        std::vector<std::string> copies = Copies();
        if (c.member.empty()) {
            EXPECT_TRUE(copies.empty());
        } else {
            ASSERT_EQ(copies.size(), 1u);
            // Directory and copy are open to their owner alone, and the copy is not executable.
            // Its bytes must equal the library and not the archive around it.
            EXPECT_EQ(Mode(talvor_CopyDirectory()), 0700u);
            EXPECT_EQ(Mode(copies[0]), 0600u);
            EXPECT_EQ(Bytes(copies[0]), Bytes(c.library));
        }
        c.unload();
        EXPECT_FALSE(c.loaded());
        EXPECT_TRUE(Copies().empty()) << "the copy goes with the module";
        EXPECT_TRUE(std::filesystem::exists(path)) << "the module's own file stays";
        // Rows share names and folders, so a file left here could be found by a later row: the
        // plain module beside the program would serve the row meant for the data directory.
        std::filesystem::remove(path);
    }
}

// Every row must fail to load and leave neither a witness nor a copy. The plain modules in the
// data directory are the same libraries that load beside the program or from an archive, so there
// it is the place alone that decides.
TEST_F(ModuleFiles, ModulesFromUntrustedPlacesOrOfAnotherMakeAreRefusedBeforeAnyOfTheirCodeRuns) {
    // A working module with one header byte changed, so the ELF class is the sole difference from
    // the library that loads in the test above.
    std::vector<uint8_t> elf32 = Bytes(H3_ANARCHY_MODULE);
    elf32[4] = 1; // ELFCLASS32
    const struct {
        const char *why;
        std::string file;
        std::string member;  // in an archive under this name, else the file itself
        std::string library; // empty: the 32-bit one
        bool symlink;
        bool (*load)();
    } cases[] = {
        {"a plain game type in the data directory", "/data/netgames/Anarchy.h3m", "", H3_ANARCHY_MODULE,
         false, LoadGame},
        {"a plain connection in the data directory", "/data/online/Direct TCP~IP.h3c", "", H3_DIRECTIP_MODULE,
         false, LoadConnection},
        {"a link beside the program", "/netgames/Anarchy.h3m", "", Variant("anarchy_noclose.so"), true,
         LoadGame},
        {"a 32-bit library", "/netgames/Anarchy.h3m", "", "", false, LoadGame},
        {"a 32-bit library in an archive", "/data/netgames/Anarchy.h3m", "Anarchy.so", "", false, LoadGame},
        {"another interface version", "/netgames/Anarchy.h3m", "", Variant("anarchy_version.so"), false,
         LoadGame},
        {"another version in an archive", "/data/online/Direct TCP~IP.h3c", "Direct TCP~IP.so",
         Variant("directip_version.so"), false, LoadConnection},
        {"a game type without DLLGameClose", "/netgames/Anarchy.h3m", "", Variant("anarchy_noclose.so"),
         false, LoadGame},
        {"a connection without DLLMultiClose", "/online/Direct TCP~IP.h3c", "",
         Variant("directip_noclose.so"), false, LoadConnection},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::string path = root + c.file;
        std::string library = c.library;
        // An empty library name selects the changed bytes. They are written to the root, outside
        // the folders that are searched, so that just the file under test can be found.
        if (library.empty()) {
            library = root + "/elf32.so";
            Write(library, elf32);
        }
        // The link points at a library outside the scratch directory. Removing the path at the end
        // of the row takes the link away and not its target.
        if (c.symlink)
            std::filesystem::create_symlink(library, path);
        else if (c.member.empty())
            std::filesystem::copy_file(library, path);
        else
            Hog(path, c.member, library);
        EXPECT_FALSE(c.load());
        // Both kinds are asked whichever the row loads, so a refused game type cannot show up as a
        // connection or the other way round.
        EXPECT_FALSE(gamedll_Loaded());
        EXPECT_FALSE(multidll_Loaded());
        EXPECT_FALSE(std::filesystem::exists(witness)) << "none of their code ran";
        EXPECT_TRUE(Copies().empty()) << "no copy is left";
        std::filesystem::remove(path);
        // If a row does fail and its module runs, the witness must not make the later rows fail
        // too.
        std::filesystem::remove(witness);
    }
}

TEST_F(ModuleFiles, ADownloadedGameTypeLoadsOnlyOnceThePlayerTrustsIt) {
    std::string lists = root + "/lists";
    std::filesystem::create_directory(lists);
    // The trust settings are global, so they are reset before the lists are pointed at the scratch
    // folder and again at the end, or later tests would look for lists in a removed directory.
    trust_Reset();
    trust_SetDirectory(lists.c_str());
    // Static because the notice callback is a lambda without captures, which can still reach a
    // static local. It outlives the test, hence the clearing before use.
    static std::vector<std::string> notices;
    notices.clear();
    trust_SetNotice([](const char *text) { notices.push_back(text); });
    // The digest as hex text, the form in which the list is written. If the file cannot be hashed
    // the result stays empty, which would act like the first row.
    auto hexOf = [](const std::string &file) {
        uint8_t digest[SHA256_BYTES];
        char hex[SHA256_HEX_SIZE] = "";
        if (sha256_OfFile(file.c_str(), digest)) sha256_ToHex(digest, hex);
        return std::string(hex);
    };
    std::string path = data + "/netgames/Anarchy.h3m";
    Hog(path, "Anarchy.so", H3_ANARCHY_MODULE);
    // The archive is recorded as a download by its own path. The rows then show that the digest of
    // either the archive or the library inside it lets it load, while another module's digest does
    // not.
    ASSERT_TRUE(trust_RecordDownload(path.c_str()));
    const struct {
        const char *why;
        std::string trusted;
        bool loads;
    } cases[] = {
        {"nothing trusted", "", false},
        {"another module trusted", hexOf(H3_DIRECTIP_MODULE), false},
        {"the library trusted", hexOf(H3_ANARCHY_MODULE), true},
        {"the download trusted", hexOf(path), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Opening the stream truncates the list, so it holds this row's digest alone, or a blank
        // line in the first row. There is no reset between rows, so each load has to take the list
        // as it stands now.
        std::ofstream(lists + "/" + TRUST_TRUSTED_LIST) << c.trusted << "\n";
        notices.clear();
        EXPECT_EQ(LoadGame(), c.loads);
        EXPECT_EQ(gamedll_Loaded(), c.loads);
        // The team limits are read from the module too: each look is refused.
        EXPECT_EQ(notices.empty(), c.loads);
        if (!c.loads) {
            EXPECT_FALSE(std::filesystem::exists(witness)) << "none of its code ran";
            EXPECT_TRUE(Copies().empty()) << "no copy is left";
        }
        gamedll_Unload();
        std::filesystem::remove(witness);
    }
    trust_Reset();
}

// A name with a slash, a backslash or a colon is refused, as are the two dot names and one that is
// empty once its extension is off. The extension matches at the end and comes off one time:
// "Anarchy.H3M.h3m" keeps ".H3M".
TEST(ModuleNames, OnlyBareNamesAndTheExtensionComesOffOnce) {
    const struct {
        const char *name;
        bool bare;
        const char *base;
    } cases[] = {
        {"Anarchy", true, "Anarchy"},
        {"Anarchy.h3m", true, "Anarchy"},
        {"Anarchy.H3M.h3m", true, "Anarchy.H3M"},
        {"", false, ""},
        {".", false, ""},
        {"..", false, ""},
        {"../Anarchy", false, ""},
        {"net\\Anarchy", false, ""},
        {"c:Anarchy", false, ""},
        {".h3m", false, ""},
        {"Direct TCP~IP", true, "Direct TCP~IP"},
    };
    for (const auto &c : cases) {
        // Left uninitialised on purpose of the check below: an empty base for a refused name shows
        // that the function writes its output on failure as well.
        char base[64];
        EXPECT_EQ(gamedll_BareName(c.name, ".h3m", base, sizeof base), c.bare) << c.name;
        EXPECT_STREQ(base, c.base) << c.name;
    }
}

// The information record, from a stand-in in place of a library.
GameInfoRecord StandInInfo;
// Ignores the module name and always answers with the current StandInInfo, so a test changes what
// the "module" says by changing that record between calls.
bool StandIn(const char *, GameInfoRecord *record) {
    *record = StandInInfo;
    return true;
}

TEST(ModuleInformation, TeamLimitsAndRequiredKeywords) {
    GameInfoStandIn = StandIn;
    // In the flags, 1 says the maximum is given and 2 the minimum. With 0x01 and a maximum of 6
    // the limits are 2 and 4: the maximum is cut to four and the minimum defaults to two. With
    // 0x03, 3 and 9 the minimum drops to the maximum, giving 3 and 3.
    const struct {
        uint8_t flags;
        int maximum, minimum;
        bool teams;
        int low, high;
    } limits[] = {
        {0x00, 6, 2, false, 1, 1},                            // no maximum given: no teams
        {0x01, 6, 0, true, 2, 4},                             // six become four
        {0x01, 1, 0, false, 1, 1},                            // one team is no teams
        {0x01, -3, 0, false, 1, 1}, {0x03, 3, 0, true, 1, 3}, // a minimum of 0 becomes 1
        {0x03, 3, 9, true, 3, 3},                             // above the maximum: the maximum
        {0x03, 4, -1, true, 2, 4},                            // a negative minimum is not taken
    };
    for (const auto &c : limits) {
        StandInInfo = GameInfoRecord{};
        StandInInfo.flags = c.flags;
        StandInInfo.maxTeams = c.maximum;
        StandInInfo.minTeams = c.minimum;
        // No row expects 0, so a limit the call failed to write would show, also in the rows
        // without teams.
        int low = 0, high = 0;
        EXPECT_EQ(gamedll_GetTeamLimits("x", &low, &high), c.teams) << c.maximum << " " << c.minimum;
        EXPECT_EQ(low, c.low) << c.maximum << " " << c.minimum;
        EXPECT_EQ(high, c.high) << c.maximum << " " << c.minimum;
    }

    // 400 characters of keywords into 300 bytes: cut back to the last comma before character 299.
    StandInInfo = GameInfoRecord{};
    // Each keyword with its digit and comma takes 9 characters, so commas lie at 8, 17, 26 and so
    // on. The loop stops at 405 characters and the resize cuts the last word short.
    std::string list;
    while (list.size() < 400)
        list += "KEYWORD" + std::to_string(list.size() % 10) + ",";
    list.resize(400);
    std::snprintf(StandInInfo.keywords, sizeof StandInInfo.keywords, "%s", list.c_str());
    char out[300];
    int count = gamedll_GetRequirementList("x", out, sizeof out);
    std::string kept = out;
    // The last comma at or before 299 is the one at 296, so 296 characters are kept. They hold 32
    // commas and therefore 33 whole keywords.
    size_t comma = list.rfind(',', 299);
    EXPECT_EQ(kept, list.substr(0, comma));
    EXPECT_EQ(count, static_cast<int>(std::count(kept.begin(), kept.end(), ',')) + 1);
    std::snprintf(StandInInfo.keywords, sizeof StandInInfo.keywords, "%s", "CTF,GOALS4");
    EXPECT_EQ(gamedll_GetRequirementList("x", out, sizeof out), 2);
    EXPECT_STREQ(out, "CTF,GOALS4");
    // A module that requires nothing gives 0, which callers must keep apart from the -1 for a
    // module with no information, checked below.
    StandInInfo.keywords[0] = 0;
    EXPECT_EQ(gamedll_GetRequirementList("x", out, sizeof out), 0);
    GameInfoStandIn = nullptr;
    BaseDirectory[0] = 0;
    mem_StartHeap();
    EXPECT_EQ(gamedll_GetRequirementList("NoSuchModule", out, sizeof out), -1) << "no information";
    mem_DestroyHeap();
}

TEST(ModuleTables, FillersWriteTheirSlotsAndLeaveTheRestToTheModule) {
    // A value that is neither null nor a real address and is never followed. A slot that still
    // holds it was not written, while a slot deliberately set to null can be told apart.
    void *sentinel = reinterpret_cast<void *>(0x5a5a);
    std::vector<void *> game(H3_GAME_API_SLOTS, sentinel);
    gamedll_FillApiTable(game.data());
    // The slots from 381 to 460 and from 490 to 510 must come through the filler unchanged.
    for (int i = 381; i <= 460; i++)
        EXPECT_EQ(game[i], sentinel) << i;
    for (int i = 490; i <= 510; i++)
        EXPECT_EQ(game[i], sentinel) << i;
    // These slots hold the addresses of live engine data, not copies, so a module sees the clock
    // and the game record change without asking again.
    EXPECT_EQ(game[GAPI_Players], player_ModuleTable());
    EXPECT_EQ(game[GAPI_NetGame], Netgame);
    EXPECT_EQ(game[GAPI_GameTime], &GameClock);
    for (int i = 11; i <= 380; i++)
        EXPECT_NE(game[i], sentinel) << i;
    // The slot is cast back to its function type and called, which shows that it holds the right
    // function and not just some pointer. The flags are zeroed before, so the result is this one
    // flag, and after, so it does not reach later tests.
    auto flag = reinterpret_cast<void (*)()>(game[GAPI_gamedll_ApiSetGameFlag8]);
    Netgame->flags = 0;
    flag();
    EXPECT_EQ(Netgame->flags, H3_NETGAME_LEAVE);
    Netgame->flags = 0;

    std::vector<void *> connection(H3_CONNECTION_API_SLOTS, sentinel);
    EXPECT_EQ(multidll_FillApiTable(connection.data()), connection.data());
    for (int i = 118; i <= 206; i++)
        EXPECT_EQ(connection[i], sentinel) << i;
    // These two slots are written as null, not skipped: a skipped one would still hold the
    // sentinel.
    EXPECT_EQ(connection[CAPI_None50], nullptr);
    EXPECT_EQ(connection[CAPI_None211], nullptr);
    EXPECT_EQ(connection[CAPI_ModuleAnswer], &MultiModuleGoAhead);
    EXPECT_EQ(connection[CAPI_AutoConnectAddress], AutoConnectAddress);
    // The port slot carries the number itself in the pointer's place, unlike its neighbours, which
    // hold addresses.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(connection[CAPI_NetworkPort]), nw_GamePort());
    for (int i = 7; i <= 117; i++)
        if (i != CAPI_None50) {
            EXPECT_NE(connection[i], nullptr) << i;
        }
}

TEST(ModuleEvents, WithoutAModuleNothingIsCalledAndTheRecordIsUntouched) {
    ASSERT_FALSE(gamedll_Loaded());
    Restore keepEvents(GameModuleEvents);
    GameModuleEvents = nullptr;
    GameModuleEvent e{};
    // Set beforehand, so that a call which cleared the answer although no module is there would
    // show.
    e.handled = true;
    gamedll_CallEvent(H3_EVT_FRAME, &e);
    EXPECT_TRUE(e.handled);
    // The answers without a module are neutral ones: false turns nobody away, -1 names no team and
    // a connection call gives 0.
    EXPECT_FALSE(gamedll_AskJoin(nullptr, 3));
    EXPECT_EQ(gamedll_AskTeam(3), -1);
    EXPECT_EQ(multidll_Call(H3_MULTI_START), 0);
}

// Anarchy's rules, played through its events on three ships.
class AnarchyRules : public ModuleFiles {
  protected:
    void SetUp() override {
        ModuleFiles::SetUp();
        std::filesystem::copy_file(H3_ANARCHY_MODULE, root + "/netgames/Anarchy.h3m");
        // Slots 0 to 2 get the objects 10 to 12, each with a handle equal to its index. The
        // helpers below rely on this when they build a handle as 10 plus the slot.
        for (int slot = 0; slot < 3; slot++) {
            Object &ship = Objects[10 + slot];
            ship = Object{};
            ship.type = OBJ_PLAYER;
            ship.id = static_cast<decltype(ship.id)>(slot);
            ship.handle = static_cast<ObjectHandle>(10 + slot);
            ship.parent_handle = OBJECT_HANDLE_NONE;
            NetPlayers[slot].flags = NPF_CONNECTED;
            std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "pilot%d", slot);
        }
        Netgame->role = 1;
        // The name is given with its extension here, which must load the same module as the bare
        // name does.
        ASSERT_TRUE(gamedll_Load("Anarchy.h3m", -1));
        // Both functions live inside the loaded library and let the tests read its own counts. The
        // pointers are good until the module is unloaded in TearDown.
        score = reinterpret_cast<int (*)(int)>(dll_LookupSymbol(gamedll_Library(), "anarchy_Score", 255));
        ended = reinterpret_cast<int (*)()>(dll_LookupSymbol(gamedll_Library(), "anarchy_Ended", 255));
        ASSERT_TRUE(score && ended);
    }
    void TearDown() override {
        for (int slot = 0; slot < 3; slot++) {
            Objects[10 + slot] = Object{};
            Players[slot].callsign[0] = 0;
            Players[slot].score = 0;
        }
        GameClock = 0;
        DedicatedServer = false;
        ModuleFiles::TearDown();
    }
    // A kill of victim by killer (-1 none), as the engine reports it or as relayed from a slot.
    void Kill(int victim, int killer, int relayedFrom = -1) {
        // The victim goes in as "me" and the killer as "it": Kill(1, 0) sends the handles 11 and
        // 10. Without a killer the second is OBJECT_HANDLE_NONE.
        GameModuleEvent e{};
        e.me_handle = 10 + victim;
        e.it_handle = killer >= 0 ? 10 + killer : OBJECT_HANDLE_NONE;
        e.relayed_from = relayedFrom;
        gamedll_CallEvent(H3_EVT_PLAYER_KILLED, &e);
    }
    void Event(int event, int subject = -1) {
        GameModuleEvent e{};
        // The subject goes into both handles, so the event names the same ship whichever of the
        // two the module reads.
        e.me_handle = e.it_handle = subject >= 0 ? 10 + subject : OBJECT_HANDLE_NONE;
        gamedll_CallEvent(event, &e);
    }
    int (*score)(int) = nullptr;
    int (*ended)() = nullptr;
};

TEST_F(AnarchyRules, KillsSuicidesGoalsAndLimits) {
    struct Step {
        const char *why;
        int role;           // 1 server, 0 client
        int victim, killer; // a kill; victim -1 for none
        int relayedFrom;
        uint32_t flags;
        int killGoal, timeLimit;
        float clock; // the game clock for a frame event, -1 none
        int leaving; // a slot leaving, -1 none
        int scores[3];
        int ended;
    };
    // The rows build on each other, so the scores are running totals and the order matters. Slot 1
    // stands at -1 after its death without a killer, comes to 0 by the kill relayed from slot 0,
    // then to 1 and 2 by two kills; the victim, slot 2, stays at -1, as being killed costs
    // nothing.
    const Step steps[] = {
        {"a kill scores one", 1, 1, 0, -1, 0, 0, 0, -1, -1, {1, 0, 0}, 0},
        {"a suicide loses one", 1, 2, 2, -1, 0, 0, 0, -1, -1, {1, 0, -1}, 0},
        {"a death without a killer loses one", 1, 1, -1, -1, 0, 0, 0, -1, -1, {1, -1, -1}, 0},
        {"a kill a client reports is not counted", 1, 0, 1, 1, 0, 0, 0, -1, -1, {1, -1, -1}, 0},
        {"time not yet up", 1, -1, 0, -1, H3_NETGAME_TIME_LIMIT, 0, 2, 119.0f, -1, {1, -1, -1}, 0},
        {"a player leaving starts again at zero", 1, -1, 0, -1, 0, 0, 0, -1, 0, {0, -1, -1}, 0},
        {"a client counts what its server relays", 0, 2, 1, 0, 0, 0, 0, -1, -1, {0, 0, -1}, 0},
        {"but not what happened on it alone", 0, 2, 1, -1, 0, 0, 0, -1, -1, {0, 0, -1}, 0},
        {"no goal without its flag", 1, 2, 1, -1, 0, 2, 0, -1, -1, {0, 1, -1}, 0},
        {"the kill goal ends the level", 1, 2, 1, -1, H3_NETGAME_KILL_GOAL, 2, 0, -1, -1, {0, 2, -1}, 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.why);
        Netgame->role = static_cast<uint8_t>(s.role);
        Netgame->flags = s.flags;
        Netgame->killGoal = s.killGoal;
        Netgame->timeLimit = s.timeLimit;
        // The killer counts just when there is a victim, so the 0 in the rows with victim -1 is a
        // filler. Within a row the kill comes first, then the frame, then the leaving.
        if (s.victim >= 0) Kill(s.victim, s.killer, s.relayedFrom);
        if (s.clock >= 0) {
            GameClock = s.clock;
            Event(H3_EVT_FRAME);
        }
        if (s.leaving >= 0) Event(H3_EVT_PLAYER_LEFT, s.leaving);
        for (int slot = 0; slot < 3; slot++) {
            EXPECT_EQ(score(slot), s.scores[slot]) << slot;
            // The module's count and the score in the engine's player record must agree after
            // every step.
            EXPECT_EQ(Players[slot].score, s.scores[slot]) << slot;
        }
        EXPECT_EQ(ended(), s.ended);
    }

    // A new level starts everyone at zero; the time limit then ends it.
    Event(H3_EVT_LEVEL_STARTS);
    EXPECT_EQ(score(1), 0);
    EXPECT_EQ(ended(), 0);
    Netgame->role = 1;
    Netgame->flags = H3_NETGAME_TIME_LIMIT;
    Netgame->timeLimit = 2;
    // The limit is in minutes and the clock in seconds: 2 minutes end at 120, while 119 in the
    // table above was still too early.
    GameClock = 120.0f;
    Event(H3_EVT_FRAME);
    EXPECT_EQ(ended(), 1);
}

TEST_F(AnarchyRules, ScoresOnTheConsoleAndTheAnswersToJoinTeamsAndNames) {
    Kill(1, 0);
    DedicatedServer = true;
    // The command is the first word alone: text after a space is accepted, whereas the longer word
    // "$scoreboard" further down is not.
    for (const char *line : {"$scores", "$scores extra"}) {
        GameModuleEvent e{};
        std::string text = line;
        e.text = text.data();
        e.length = static_cast<int>(text.size());
        gamedll_CallEvent(EVT_CLIENT_COMMAND, &e);
        EXPECT_TRUE(e.handled) << line;
    }
    GameModuleEvent other{};
    std::string text = "$scoreboard";
    other.text = text.data();
    gamedll_CallEvent(EVT_CLIENT_COMMAND, &other);
    EXPECT_FALSE(other.handled) << "not its command";
    NetworkAddress from{};
    EXPECT_FALSE(gamedll_AskJoin(&from, 4)) << "everyone may join";
    EXPECT_EQ(gamedll_AskTeam(4), -1) << "no teams";
    // The view asks for the colour of a ship's name; the answer comes back in the key.
    GameModuleEvent name{};
    name.me_handle = 11;
    // Starts at a value that is not the answer, so the colour must have come from the module.
    // Handle 11 is the ship of slot 1.
    name.key = -1;
    gamedll_CallEvent(H3_EVT_VIEW_QUERY, &name);
    EXPECT_EQ(name.key, 0xFFFFFF) << "every name in one colour";
}

TEST_F(ModuleFiles, TheTrackerLoginGoesToTheSettingsAndThePasswordToAPrivateFileOfItsOwn) {
    std::filesystem::copy_file(H3_DIRECTIP_MODULE, root + "/online/Direct TCP~IP.h3c");
    settings_UseMemoryStore();
    Restore keepSettings(GameSettings);
    {
        GameSettingsStore store;
        std::string secret = root + "/secret";
        // The password file is sent to the scratch directory, so the test neither reads nor
        // overwrites the one of the user running it.
        multidll_SetTrackerPasswordPath(secret.c_str());
        // All four combinations, since login and password are stored independently: either may be
        // empty without keeping the other from being written.
        const struct {
            const char *login, *password;
        } cases[] = {{"", ""}, {"pilot", ""}, {"", "hunter2"}, {"ace", "s3cret"}};
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.login) + "/" + c.password);
            // Each row starts without a password file and with a new settings store, or a value
            // from the row before would pass for one written by this load.
            std::filesystem::remove(secret);
            settings_UseMemoryStore();
            GameSettingsStore fresh;
            // Both must be in place before the load, as it is the load that carries them to the
            // settings and to the file.
            std::snprintf(OnlineLoginName, sizeof OnlineLoginName, "%s", c.login);
            std::snprintf(OnlinePassword, sizeof OnlinePassword, "%s", c.password);
            ASSERT_TRUE(LoadConnection());
            char login[64] = "";
            int size = sizeof login;
            EXPECT_EQ(fresh.ReadBytes("TrackerLogin", login, &size), c.login[0] != 0);
            if (c.login[0]) {
                EXPECT_STREQ(login, c.login);
            }
            // The size is passed by pointer and the read may have changed it, so it is set to the
            // full buffer again.
            size = sizeof login;
            EXPECT_FALSE(fresh.ReadBytes("TrackerPassword", login, &size)) << "never in the settings";
            char password[64];
            EXPECT_EQ(multidll_ReadTrackerPassword(password, sizeof password), c.password[0] != 0);
            if (c.password[0]) {
                EXPECT_STREQ(password, c.password);
                EXPECT_EQ(Mode(secret), 0600u);
            } else {
                // An empty password leaves no file at all, not an empty one.
                EXPECT_FALSE(std::filesystem::exists(secret));
            }
            multidll_Unload();
        }
        multidll_SetTrackerPasswordPath(nullptr);
        OnlineLoginName[0] = OnlinePassword[0] = 0;
    }
    settings_UseMemoryStore();
}

TEST_F(ModuleFiles, LoadingAnotherConnectionClosesTheFirstAndEventsReachIt) {
    std::filesystem::copy_file(H3_DIRECTIP_MODULE, root + "/online/Direct TCP~IP.h3c");
    // The same library under a second name, but in an archive: the first connection is a plain
    // file and makes no copy, so a single copy later shows that the second one is loaded.
    Hog(root + "/data/online/Second.h3c", "Second.so", H3_DIRECTIP_MODULE);
    ASSERT_TRUE(LoadConnection());
    // Starts at a value other than the answer, so the 0 below proves that the module wrote through
    // the address in its table.
    MultiModuleGoAhead = 5;
    EXPECT_EQ(multidll_Call(H3_MULTI_GO_ON), 0);
    EXPECT_EQ(MultiModuleGoAhead, 0) << "the module answered through its table";
    multidll_Call(H3_MULTI_INFO);
    EXPECT_STREQ(ModuleInfoLines[0], "Direct TCP/IP");
    ASSERT_TRUE(multidll_Load("Second"));
    EXPECT_EQ(Copies().size(), 1u);
    EXPECT_TRUE(multidll_Loaded());
    // A load first unloads what is there and then searches, so a name that is not found leaves no
    // connection at all instead of the old one.
    EXPECT_FALSE(multidll_Load("Nothing"));
    EXPECT_FALSE(multidll_Loaded()) << "the previous one was unloaded first";
    EXPECT_TRUE(Copies().empty());
    for (auto &line : ModuleInfoLines)
        line[0] = 0;
}

} // namespace

namespace {

// The direct start takes its address from "ip" and "port" or from "-directip ADDRESS[:PORT]", and asks
// nothing without either; with no module to load it answers 0.
TEST_F(ModuleFiles, TheDirectStartTakesItsAddressFromTheCommandLine) {
    // The last column is the module name the start should have asked for. With both forms given,
    // "ip" and "port" win over "-directip"; an address without a port empties the port instead of
    // keeping the old one.
    const struct {
        const char *line;
        const char *address, *port;
        const char *module;
    } cases[] = {
        {"-pilot x", "kept", "kept", ""},
        {"-directip 10.0.0.2:4000", "10.0.0.2", "4000", "Direct TCP~IP"},
        {"-directip 10.0.0.3", "10.0.0.3", "", "Direct TCP~IP"},
        {"ip 10.0.0.1 port 3000 -directip 10.0.0.9:1", "10.0.0.1", "3000", "Direct TCP~IP"},
        {"ip 10.0.0.4", "10.0.0.4", "", "Direct TCP~IP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Asking for an empty name clears the last requested one, so the first row can show that
        // no module was asked for.
        multidll_Load("");
        args_Reset();
        args_Gather(c.line);
        std::snprintf(AutoConnectAddress, sizeof AutoConnectAddress, "kept");
        std::snprintf(AutoConnectPort, sizeof AutoConnectPort, "kept");
        MultiModuleGoAhead = 7;
        // The online folders are empty in this test, so the start fails with 0 even when it asks
        // for the module; the answer must drop from 7 to 0 in either case.
        EXPECT_EQ(multiui_StartDirectIp(), 0);
        EXPECT_EQ(MultiModuleGoAhead, 0);
        EXPECT_STREQ(AutoConnectAddress, c.address);
        EXPECT_STREQ(AutoConnectPort, c.port);
        EXPECT_STREQ(multidll_LastRequested(), c.module);
    }
    // The gathered arguments and the address are global, so they are emptied for the tests that
    // follow.
    args_Reset();
    AutoConnectAddress[0] = AutoConnectPort[0] = 0;
}

} // namespace
