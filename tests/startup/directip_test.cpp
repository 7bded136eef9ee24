#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "content/levels.h"
#include "content/missions.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "core/modules/moduletrust.h"
#include "frontend/newui/newuicore.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "net/discovery.h"
#include "net/download/filedownload.h"
#include "net/download/missiondl.h"
#include "net/multi.h"
#include "net/netfixture.h"
#include "net/netroles.h"
#include "net/scriptserver.h"
#include "runprogram.h"
#include "serverterminal.h"
#include "testdir.h"
#include "writers/kgfwriter.h"
#include "writers/missionwriter.h"
#include "writers/zipwriter.h"
#include "restore.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FileText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process browses like a player's game list: FindGames to the server, its GameInfo read by the
// engine's own receiver into the list. The entry of the server, or none within the seconds.
bool BrowseServer(int port, double seconds, GameListEntry *entry) {
    nettest::NetStart();
    nettest::Machine browser = nettest::StartMachine(true);
    nettest::BecomeJoiningClient(browser);
    browser.Select();
    multi_ResetGameList();
    uint32_t address = 0;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(&address, loopback, 4);
    bool found = false;
    for (double until = MonotonicSeconds() + seconds, asked = 0; !found && MonotonicSeconds() < until;
         usleep(20000)) {
        bool ask = MonotonicSeconds() - asked > 0.5;
        if (ask) asked = MonotonicSeconds();
        found = multi_RequestGameList(ask ? address : 0, static_cast<uint16_t>(port)) > 0;
    }
    if (found) *entry = GameList[0];
    multi_ResetGameList();
    multi_ClearContext(Multi);
    nw_SelectContext(nullptr);
    browser.context.reset();
    nettest::NetStop();
    return found;
}

// A dedicated server hosts Anarchy on the network mission; a client started with "-directip" finds it
// with FindGames, joins and plays: the console shows it enter, "$scores" lists it, and when the client is
// asked to end it leaves the game and the console shows that too; a typed "quit" ends the server cleanly.
// Both on 127.0.0.1, on ports of this process's own; every wait has its deadline, with room for a loaded
// machine.
TEST(DirectStart, AClientFindsJoinsPlaysAndLeavesADedicatedServer) {
    fs::path root = TestDirectory("h3directip");
    fs::create_directories(root / "ctmp");
    fs::path data = root / "data";
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'").status, 0);
    for (const char *config : {"config", "config2"})
        ASSERT_EQ(
            RunCommand(root, "XDG_CONFIG_HOME='" + (root / config).string() + "' " + H3_SEED + " >/dev/null")
                .status,
            0);
    int port = FreePort(SOCK_DGRAM), clientPort = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    ASSERT_GT(clientPort, 0);
    std::string address = "127.0.0.1:" + std::to_string(port);

    ServerTerminal server;
    ASSERT_TRUE(
        server.Start((root / "config").string(), {"-dedicated", "server.cfg", "-setdir", data.string(),
                                                  "-useport", std::to_string(port), "-netdebug"}));
    bool hosting = server.WaitFor("You are now an observer.", 90);
    EXPECT_TRUE(hosting) << server.output;

    pid_t client = -1;
    if (hosting)
        client = StartPlayerProgram((root / "config2").string(),
                                    {"-launched", "-setdir", data.string(), "-pilot", "tester", "-directip",
                                     address, "-useport", std::to_string(clientPort), "-tempdir",
                                     (root / "ctmp").string(), "-netdebug"},
                                    {}, (root / "client.log").string());
    bool entered = hosting && server.WaitFor("tester has entered the anarchy", 90);
    EXPECT_TRUE(entered) << server.output;
    if (entered) {
        // The game as a browsing player's list shows it, with the player who came in.
        GameListEntry entry{};
        EXPECT_TRUE(BrowseServer(port, 20, &entry));
        EXPECT_STREQ(entry.gameName, "Vault Arena");
        EXPECT_STREQ(entry.missionFile, "netarena.mn3");
        EXPECT_STREQ(entry.scriptName, "Anarchy");
        EXPECT_EQ(entry.players, 1);
        EXPECT_EQ(entry.dedicated, 1);

        size_t asked = server.output.size();
        server.Type("$scores");
        EXPECT_TRUE(server.WaitFor("Scores (Anarchy) 2 players", 20)) << server.output;
        server.WaitFor("", 1);
        EXPECT_NE(server.output.find("tester ", asked), std::string::npos) << server.output;
    }
    if (client > 0) {
        // Asked to end as a closed window asks, the client leaves the game on its way out.
        kill(client, SIGTERM);
        EXPECT_TRUE(server.WaitFor("tester has left", 30)) << server.output;
        EXPECT_NE(EndOfProcess(client, 30), -1) << "the client did not end";
    }
    server.Type("quit");
    server.WaitFor("", 60);
    EXPECT_TRUE(server.ended) << server.output;
    EXPECT_TRUE(WIFEXITED(server.status) && WEXITSTATUS(server.status) == 0)
        << server.status << server.output;
    server.Stop();
    // Both machines trace what they sent into the data directory's network log, written as they end.
    std::string trace = FileText(data / "netdebug.log");
    const struct {
        const char *packet, *what;
    } sent[] = {
        {"packet of type 30 ", "the client asked with FindGames"},
        {"packet of type 31 ", "the server answered with GameInfo"},
        {"packet of type 12 ", "the client asked to join"},
        {"packet of type 13 ", "and was accepted"},
        {"packet of type 40 ", "the server gave the ship"},
        {"packet of type 84 ", "the client walked its join to the world states"},
        {"packet of type 5 ", "the client flew: its positions"},
        {"packet of type 15 ", "the client quit"},
    };
    for (const auto &s : sent)
        EXPECT_NE(trace.find(s.packet), std::string::npos) << s.what << "\n" << trace.substr(0, 4000);
    fs::remove_all(root);
}

// A client that lacks the network mission asks a dedicated server where to get it: the server answers
// with the "URL" line of its mission, the client downloads the ZIP from a scripted HTTP server, unpacks
// it with its CRC checked, and a real client process on that data set then joins. The script module
// inside the downloaded mission is refused until the player trusts it. All on 127.0.0.1, bounded.
TEST(DirectStart, AClientDownloadsTheMissionItLacksFromTheServersLocationsAndJoins) {
    fs::path root = TestDirectory("h3missiondl");
    fs::create_directories(root / "ctmp");
    fs::create_directories(root / "lists");
    fs::path data = root / "data", clientData = root / "clientdata";
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'").status, 0);
    for (const char *config : {"config", "config2"})
        ASSERT_EQ(
            RunCommand(root, "XDG_CONFIG_HOME='" + (root / config).string() + "' " + H3_SEED + " >/dev/null")
                .status,
            0);
    // The server's mission names where it can be had, and carries a script module of its own.
    std::vector<uint8_t> probe = FileBytes(std::string(H3_SCRIPT_PROBE_DIR) + "/scripts/scriptprobe.so");
    ASSERT_FALSE(probe.empty());
    h3writers::MsnMission description = h3content::content_NetMissionDesc();
    description.urls = {"http://127.0.0.1/pub/netarena.zip"};
    std::vector<uint8_t> mission;
    ASSERT_TRUE(h3writers::mn3_Build(
        "netarena.msn", h3writers::msn_Build(h3writers::msn_Lines(description)),
        {{"netlevel.h3l", h3content::content_NetLevel()}, {"fetchedprobe.dll", probe}}, mission));
    ASSERT_TRUE(h3writers::SaveBytes((data / "missions" / "netarena.mn3").string(), mission));
    // The client's data set is the same without the mission.
    fs::copy(data, clientData, fs::copy_options::recursive);
    fs::remove(clientData / "missions" / "netarena.mn3");

    int port = FreePort(SOCK_DGRAM), clientPort = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    ASSERT_GT(clientPort, 0);
    ServerTerminal server;
    ASSERT_TRUE(
        server.Start((root / "config").string(), {"-dedicated", "server.cfg", "-setdir", data.string(),
                                                  "-useport", std::to_string(port), "-netdebug"}));
    bool hosting = server.WaitFor("You are now an observer.", 90);
    EXPECT_TRUE(hosting) << server.output;

    // The asking client, in this process, on the system's UDP.
    h3writers::ZipSpec spec;
    spec.entries.emplace_back("netarena/netarena.mn3", mission, 8);
    spec.entries.emplace_back("netarena/readme.txt", std::vector<uint8_t>{'h', 'i'}, 0);
    std::vector<uint8_t> zip = h3writers::zip_Build(spec);
    nettest::ScriptServer web("127.0.0.1");
    ASSERT_TRUE(web.Ok());
    std::string request;
    web.Serve([&](nettest::Conn &c) {
        c.ReadUntil("\r\n\r\n", &request);
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(zip.size()) + "\r\n\r\n" +
               std::string(zip.begin(), zip.end()));
    });
    FileDownload::SetServicePorts(web.Port(), 21);
    mem_StartHeap();
    timer_SetSource(nullptr);
    timer_Reset();
    timer_Start(false);
    trust_Reset();
    trust_SetDirectory((root / "lists").c_str());
    static std::vector<std::string> notices;
    notices.clear();
    trust_SetNotice([](const char *text) { notices.push_back(text); });
    missiondl_Reset();
    missiondl_SetChooser([](int count, const char *const *) { return count > 0 ? 0 : -1; });
    newui_SetMessageAnswer([](const char *, const char *, int) { return true; });
    Restore keepMissions(MissionsDirectory);
    Restore keepBase(BaseDirectory);
    std::snprintf(MissionsDirectory, sizeof MissionsDirectory, "%s", (clientData / "missions").c_str());
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", clientData.c_str());
    nettest::Machine client = nettest::StartMachine(true);
    client.Select();
    NetIsClient = true;
    NetworkAddress at = nettest::IpAddress(127, 0, 0, 1, static_cast<uint16_t>(port));
    int checked = hosting ? missiondl_CheckMission(&at, "netarena.mn3") : 0;
    web.Stop();
    EXPECT_EQ(checked, 1);
    EXPECT_STREQ(missiondl_ClientTable()->name, "netarena.mn3");
    EXPECT_STREQ(missiondl_ClientTable()->locations[0], "http://127.0.0.1/pub/netarena.zip");
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /pub/netarena.zip HTTP/1.0");
    fs::path fetched = clientData / "missions" / "netarena.mn3";
    EXPECT_TRUE(FileBytes(fetched.string()) == mission);
    EXPECT_FALSE(fs::exists(clientData / "missions" / "netarena.zip")) << "deleted when asked";
    EXPECT_NE(missiondl_ExtractLog().find("Inflating netarena.mn3...CRC OK"), std::string::npos)
        << missiondl_ExtractLog();
    EXPECT_TRUE(trust_IsDownloaded(fetched.c_str()));
    NetIsClient = false;
    nw_SelectContext(nullptr);
    client.context.reset();

    // The mission's script module came with the download: refused, none of its code run.
    std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (root / "ctmp").c_str());
    int archive = cfile_MountArchive(fetched.c_str());
    EXPECT_NE(archive, 0);
    if (archive) {
        EXPECT_EQ(talvor_UnpackHogDlls(archive, 1, fetched.c_str()), 1);
        EXPECT_EQ(talvor_OpenObjectScriptDll("fetchedprobe"), -3);
        EXPECT_EQ(notices.size(), 1u);
        talvor_DeleteUnpackedDlls(false);
        cfile_UnmountArchive(archive);
    }

    // A real client on the data set with the downloaded mission joins.
    pid_t joiner = -1;
    if (hosting && checked)
        joiner =
            StartPlayerProgram((root / "config2").string(),
                               {"-launched", "-setdir", clientData.string(), "-pilot", "tester", "-directip",
                                "127.0.0.1:" + std::to_string(port), "-useport", std::to_string(clientPort),
                                "-tempdir", (root / "ctmp").string(), "-netdebug"},
                               {}, (root / "joiner.log").string());
    server.WaitFor("", 25);
    if (joiner > 0) {
        kill(joiner, SIGTERM);
        EndOfProcess(joiner, 60);
    }
    server.Type("quit");
    server.WaitFor("", 60);
    EXPECT_TRUE(server.ended) << server.output;
    server.Stop();
    std::string trace = FileText(data / "netdebug.log");
    EXPECT_NE(trace.find("packet of type 97 "), std::string::npos) << "the server sent its locations\n"
                                                                   << trace;
    EXPECT_NE(trace.find("packet of type 13 "), std::string::npos) << "and accepted the client's join";

    TempDirectory[0] = 0;
    FileDownload::SetServicePorts(80, 21);
    newui_SetMessageAnswer(nullptr);
    missiondl_Reset();
    trust_Reset();
    timer_Reset();
    mem_DestroyHeap();
    fs::remove_all(root);
}

} // namespace
