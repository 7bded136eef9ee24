// Custom files between three machines over the reliable layer: a server and two clients whose pilots carry
// a logo and a taunt, each client's files fetched by the server and served on to the other by the frames'
// own steps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "game/gameshell.h"
#include "gamedata/manage/manage.h"
#include "net/customfiles.h"
#include "netroles.h"
#include "testdir.h"

namespace {

using namespace nettest;
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing copy fails the comparison
// with its expected contents and needs no check of its own.
std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three machines run in one process and one thread, so each step first selects the machine it acts
// for. SetUp connects both clients to the server and writes the player records a game in progress
// would hold. Own gives a client a file, Frame then lets every machine take its turn, and the test
// reads the result from the three directory trees. The clients hold no connection to each other,
// so their files can only pass through the server.
class CustomFileExchange : public ::testing::Test {
  protected:
    struct Side {
        Machine machine;
        fs::path root;
        int connection = -1; // a client's connection to the server, the server's to that client
    };
    Side server, a, b;
    fs::path dir;
    char savedGraphics[260] = {}, savedSounds[260] = {};
    uint32_t savedModes = 0;

    // The two directory names are single globals, set here to follow the selected machine. A step
    // that touches files without this call would work in the directories of the side used before.
    void Use(const Side &s) {
        s.machine.Select();
        std::snprintf(CustomGraphicsDir, sizeof CustomGraphicsDir, "%s", (s.root / "graphics").c_str());
        std::snprintf(CustomSoundsDir, sizeof CustomSoundsDir, "%s", (s.root / "sounds").c_str());
    }
    void SetUp() override {
        NetStart();
        savedModes = GameModeFlags;
        GameModeFlags = GM_NETWORK;
        std::snprintf(savedGraphics, sizeof savedGraphics, "%s", CustomGraphicsDir);
        std::snprintf(savedSounds, sizeof savedSounds, "%s", CustomSoundsDir);
        dir = TestDirectory("h3fileexchange");
        Side *sides[] = {&server, &a, &b};
        const char *names[] = {"server", "a", "b"};
        for (int i = 0; i < 3; i++) {
            sides[i]->machine = StartMachine();
            sides[i]->root = dir / names[i];
            fs::create_directories(sides[i]->root / "graphics");
            fs::create_directories(sides[i]->root / "sounds");
        }
        BecomePlayingServer(server.machine, 0);
        int serverSide[3] = {};
        NetworkAddress seen[3] = {};
        for (int slot : {1, 2}) {
            Side &client = slot == 1 ? a : b;
            // The connect call runs on the client while the server has to answer in the same
            // thread. The hook lets the server receive during the client's sleep, then selects the
            // client again, because the interrupted call goes on there.
            FakeClock::DuringSleep = [this, &client] {
                server.machine.Select();
                nw_ReceivePackets();
                client.machine.Select();
            };
            client.machine.Select();
            nw_ConnectReliable(&client.connection, &server.machine.address);
            // Cleared before the assertions, which return from SetUp when they fail, so no later
            // sleep runs a hook that refers to this fixture.
            FakeClock::DuringSleep = nullptr;
            ASSERT_GT(client.connection, 0);
            server.machine.Select();
            // Indexed by player slot, so entry 0, the server's own slot, stays unused.
            serverSide[slot] = nw_Accept(&seen[slot]);
            ASSERT_GT(serverSide[slot], 0);
            client.machine.Select();
            nw_ReceivePackets();
        }
        server.machine.Select();
        for (int slot : {1, 2}) {
            NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
            NetPlayers[slot].connection = serverSide[slot];
            NetPlayers[slot].address = seen[slot];
        }
        for (int slot : {1, 2}) {
            Side &client = slot == 1 ? a : b;
            BecomeJoiningClient(client.machine);
            client.machine.Select();
            LocalPlayer = slot;
            LocalJoinState = JOIN_STATE_PLAYING;
            NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
            for (int other : {1, 2})
                NetPlayers[other] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
            // Set after the loop above, which also replaces the client's own record and would wipe
            // out the connection.
            NetPlayers[slot].connection = client.connection;
            Netgame->serverAddress = server.machine.address;
        }
        for (Side *s : sides) {
            s->machine.Select();
            for (NetPlayer &p : multi_AllPlayers())
                p.transferPeer = -1;
        }
        nw_SelectContext(nullptr);
    }
    void TearDown() override {
        for (Side *s : {&server, &a, &b}) {
            // When SetUp stops early, some sides have no machine yet and nothing to end.
            if (!s->machine.context) continue;
            Use(*s);
            for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
                multi_EndFileTransfer(slot);
        }
        // No machine may still be selected when the next loop drops them.
        nw_SelectContext(nullptr);
        for (Side *s : {&server, &a, &b})
            s->machine = Machine{};
        std::snprintf(CustomGraphicsDir, sizeof CustomGraphicsDir, "%s", savedGraphics);
        std::snprintf(CustomSoundsDir, sizeof CustomSoundsDir, "%s", savedSounds);
        GameModeFlags = savedModes;
        NetIsClient = false;
        NetStop();
        fs::remove_all(dir);
    }
    // The client's own file n (1 the logo, 2.. the taunts) with these contents, in its own directory.
    void Own(Side &client, int slot, int n, const std::string &name, const std::string &contents) {
        // The stream is a temporary and closes at the end of this statement, so the whole file is
        // on disk before its name is entered.
        std::ofstream(client.root / (n == 1 ? "graphics" : "sounds") / name, std::ios::binary) << contents;
        client.machine.Select();
        // Files count from 1 and the array from 0: the first taunt, n = 2, is customFiles[1]. The
        // name goes into the owner's record alone; the others must learn it from messages.
        std::snprintf(NetPlayers[slot].customFiles[n - 1], sizeof NetPlayers[slot].customFiles[n - 1], "%s",
                      name.c_str());
        nw_SelectContext(nullptr);
    }
    // One frame of every machine: what arrived, the custom-file steps, the network's own work.
    void Frame() {
        // The server takes its turn first and steps once for each client's slot, while a client
        // has a single step for all its fetching.
        for (Side *s : {&server, &a, &b}) {
            Use(*s);
            multi_ReceiveAll();
            if (s == &server) {
                for (int slot : {1, 2})
                    multi_ServerCustomFileStep(slot);
            } else {
                multi_ClientCustomFileStep();
            }
            nw_DoNetworkWork();
        }
        nw_SelectContext(nullptr);
        FakeClock::Advance(0.02);
    }
    // The name a file with these contents travels under.
    static std::string Tagged(const fs::path &scratch, const std::string &base, const std::string &contents,
                              const std::string &extension) {
        // The CRC function reads a file, so the contents go through a scratch file. The tag is an
        // underscore and eight hex digits padded with zeros: a CRC of 0x1a2b turns logo.kgf into
        // logo_00001a2b.kgf.
        std::ofstream(scratch, std::ios::binary) << contents;
        char tag[16];
        std::snprintf(tag, sizeof tag, "_%.8x", static_cast<uint32_t>(cfile_Crc32OfFile(scratch.c_str())));
        fs::remove(scratch);
        return base + tag + extension;
    }
};

TEST_F(CustomFileExchange, EachClientEndsWithTheOthersFilesUnderTheirCrcNames) {
    std::string logoA(3000, 0), tauntA(1200, 0), logoB(CUSTOM_FILE_MAX_BYTES, 0),
        tauntB(CUSTOM_FILE_MAX_BYTES + 1024, 0);
    // Byte i is (37 * i + size) / 4 cut to eight bits; byte 0 of the 3,000-byte logo is 750 - 512
    // = 238. The pattern repeats after 1,024 bytes, so neighbouring chunks that change places
    // alter the contents.
    for (std::string *s : {&logoA, &tauntA, &logoB, &tauntB})
        for (size_t i = 0; i < s->size(); i++)
            (*s)[i] = static_cast<char>((i * 37 + s->size()) >> 2);
    Own(a, 1, 1, "logo.kgf", logoA);
    Own(a, 1, 2, "taunt.osf", tauntA);
    Own(b, 2, 1, "badge.kgf", logoB);
    Own(b, 2, 2, "roar.osf", tauntB); // over 32 KB: never offered
    // At 0.02 seconds a frame this is 60 seconds of the fake clock.
    for (int frame = 0; frame < 3000; frame++)
        Frame();

    const fs::path scratch = dir / "probe";
    const std::string logoAName = Tagged(scratch, "logo", logoA, ".kgf"),
                      tauntAName = Tagged(scratch, "taunt", tauntA, ".osf"),
                      logoBName = Tagged(scratch, "badge", logoB, ".kgf");
    EXPECT_EQ(Contents(b.root / "graphics" / logoAName), logoA);
    EXPECT_EQ(Contents(b.root / "sounds" / tauntAName), tauntA);
    EXPECT_EQ(Contents(a.root / "graphics" / logoBName), logoB) << "32 KB exactly is taken";
    EXPECT_EQ(Contents(server.root / "graphics" / logoAName), logoA) << "the server keeps a copy to serve";
    // The 33 KB taunt went nowhere but stays with its owner, and nothing is left half-written.
    EXPECT_TRUE(fs::exists(b.root / "sounds" / "roar.osf"));
    for (const Side *s : {&server, &a, &b}) {
        for (const auto &entry : fs::recursive_directory_iterator(s->root)) {
            SCOPED_TRACE(entry.path().string());
            // On the server and on a, even a file with a tagged form of the taunt's name would
            // show that it had been offered.
            if (s != &b) {
                EXPECT_EQ(entry.path().filename().string().find("roar"), std::string::npos);
            }
            EXPECT_NE(entry.path().extension(), ".part");
        }
    }
    for (Side *s : {&a, &b}) {
        s->machine.Select();
        // Client a holds slot 1 and looks at slot 2, and b the reverse. The walk through b's files
        // reaches its end on a although the oversized taunt never came.
        int other = s == &a ? 2 : 1;
        EXPECT_EQ(NetPlayers[other].customFileProgress, CUSTOM_FILES_ALL) << "every file walked";
    }
    nw_SelectContext(nullptr);
}

} // namespace
