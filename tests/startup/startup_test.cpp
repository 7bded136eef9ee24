#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include "content/content.h"
#include "writers/hog2writer.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "platform/sockets.h"
#include "runprogram.h"
#include "serverterminal.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

class FreshDataSet : public ::testing::Test {
  protected:
    fs::path root;
    fs::path data;

    void SetUp() override {
        root = TestDirectory("h3startup");
        data = root / "data";
        std::string error;
        ASSERT_TRUE(h3content::content_Build(data.string(), &error)) << error;
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the game on the data set, with its settings kept inside the test's directory.
    ProgramRun Run(const std::string &args) { return RunProgram(root, data, args); }
};

TEST_F(FreshDataSet, HoldsWhatStartUpReads) {
    for (const char *name : {"h3.hog", "extra.hog", "extra13.hog"})
        EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    for (const char *dir :
         {"custom/cache", "custom/graphics", "custom/sounds", "savegame", "demo", "missions"})
        EXPECT_TRUE(fs::is_directory(data / dir)) << dir;

    mem_StartHeap();
    int handle = cfile_MountArchive((data / "h3.hog").c_str());
    ASSERT_GT(handle, 0);
    CFILE *f = cfile_OpenInArchive("H3.STR", handle);
    ASSERT_NE(f, nullptr);
    char line[64];
    cfile_ReadLine(line, sizeof line, f);
    EXPECT_EQ(std::string(line, 3), "!=!");
    cfile_CloseFile(f);
    cfile_UnmountArchive(handle);
}

TEST_F(FreshDataSet, GameStartsAndEndsCleanly) {
    auto [status, output] = Run("-launched");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
}

// A run takes its locks and gives them back: none is left, wherever it was kept.
TEST_F(FreshDataSet, RunLeavesNoLockBehind) {
    fs::create_directories(root / "tmp");
    ProgramRun r =
        RunCommand(root, "env -u XDG_RUNTIME_DIR TMPDIR='" + (root / "tmp").string() + "' " +
                             ProgramEnvironment(root) + H3_SEED + " >/dev/null && " +
                             EndedAtMenu("env -u XDG_RUNTIME_DIR TMPDIR='" + (root / "tmp").string() + "' " +
                                         ProgramEnvironment(root) + H3_BINARY + " -launched -setdir '" +
                                         data.string() + "'"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_FALSE(fs::exists(data / "custom/cache/.lock"));
}

// A dedicated server whose configuration cannot be read starts up, says why on its console and ends.
TEST_F(FreshDataSet, DedicatedServerStartsAndEndsCleanly) {
    auto [status, output] = Run("-dedicated -nonetwork");
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("cannot be opened or does not begin"), std::string::npos) << output;
    EXPECT_NE(output.find("The dedicated server's configuration file could not be loaded."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Cannot load Dedicated Server config file."), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(data / "error.log")) << output;
}

// The Glide renderer chosen in the settings starts on the Linux board, draws the menu stage and ends.
// A dedicated server whose game port another program holds says so and names the option that moves it,
// instead of blaming its configuration.
TEST_F(FreshDataSet, DedicatedServerOnAHeldPortNamesTheOptionThatMovesIt) {
    int port = FreePort(SOCK_DGRAM);
    int holder = plat_SockOpenUdp();
    ASSERT_NE(holder, PLAT_NO_SOCKET);
    ASSERT_EQ(plat_SockBind(holder, 0, static_cast<uint16_t>(port)), PlatSockResult::Ok);
    auto [status, output] = Run("-dedicated server.cfg -useport " + std::to_string(port) + " -gamespyport 0");
    plat_SockClose(holder);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("The game port " + std::to_string(port) + " cannot be bound"), std::string::npos)
        << output;
    EXPECT_NE(output.find("port " + std::to_string(port) +
                          " is held by another program. -useport N gives it a "
                          "port of its own."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Cannot load Dedicated Server config file."), std::string::npos) << output;
}

TEST_F(FreshDataSet, GlideRendererStartsAndEndsCleanly) {
    const std::string env = ProgramEnvironment(root);
    const std::string settings = (root / "config/halvorn3/settings.txt").string();
    ProgramRun r = RunCommand(
        root, env + H3_SEED +
                  " >/dev/null && sed -i "
                  "'s/\"PreferredRenderer\"=dword:0000000./\"PreferredRenderer\"=dword:00000004/' '" +
                  settings + "' && grep -q 'PreferredRenderer\"=dword:00000004' '" + settings + "' && " +
                  EndedAtMenu(env + H3_BINARY + " -setdir '" + data.string() + "' -launched"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("glide"), std::string::npos) << r.output;
}

std::string ReadText(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// What ./play does once it has built the game: seed what is missing, then start with -launched.
std::string Launch(const fs::path &data, const std::string &env = "") {
    return env + " " + H3_LAUNCH + " '" + H3_BUILD_DIR + "' -setdir '" + data.string() + "'";
}

// Whatever ran before, the next start through ./play's steps reaches the main menu.
TEST_F(FreshDataSet, FirstRunsHealBeforeTheLaunchersStart) {
    const std::string env = ProgramEnvironment(root);
    const std::string game = std::string(H3_BINARY) + " -setdir '" + data.string() + "'";
    const std::string settings = (root / "config/halvorn3/settings.txt").string();
    struct Sequence {
        const char *name;
        std::string before; // run first, in a fresh configuration directory
        int beforeStatus;
        std::string launchEnv;
    } sequences[] = {
        {"a refused direct run", env + game, 1, env},
        {"a dedicated server's run", env + game + " -dedicated -nonetwork", 1, env},
        {"a refused run without HOME", "env -u HOME " + env + game, 1, "env -u HOME " + env},
        {"the renderer removed by hand",
         env + H3_SEED + " && sed -i '/PreferredRenderer/d' '" + settings + "' && ! grep -q Renderer '" +
             settings + "'",
         0, env},
    };
    for (const Sequence &s : sequences) {
        SCOPED_TRACE(s.name);
        fs::remove_all(root / "config");
        ProgramRun first = RunCommand(root, s.before);
        EXPECT_EQ(first.status, s.beforeStatus) << first.output;
        ProgramRun later = RunCommand(root, EndedAtMenu(Launch(data, s.launchEnv)));
        EXPECT_EQ(later.status, 0) << later.output;
        EXPECT_EQ(later.output.find("Error"), std::string::npos) << later.output;
        EXPECT_NE(ReadText(settings).find("\"PreferredRenderer\"=dword:00000002"), std::string::npos);
    }
}

// A refused run writes nothing: the launcher finds the place as it was.
TEST_F(FreshDataSet, RefusedRunWritesNoSettings) {
    ProgramRun r =
        RunCommand(root, ProgramEnvironment(root) + H3_BINARY + " -setdir '" + data.string() + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(fs::exists(root / "config")) << r.output;
}

// A person's notes in the settings file outlive the game's own writes.
TEST_F(FreshDataSet, HandWrittenCommentSurvivesRuns) {
    const std::string env = ProgramEnvironment(root);
    const fs::path settings = root / "config/halvorn3/settings.txt";
    ASSERT_EQ(RunCommand(root, env + H3_SEED).status, 0);
    std::string text = ReadText(settings);
    size_t at = text.find("\"PreferredRenderer\"");
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at, "; OpenGL, as the launcher chose\n\n");
    std::ofstream(settings, std::ios::binary) << text;
    for (int run = 0; run < 3; run++) {
        ProgramRun r =
            RunCommand(root, EndedAtMenu(Launch(data, env) + (run == 1 ? " -dedicated -nonetwork" : "")));
        // The dedicated run has no configuration to host with, and ends at it.
        ASSERT_EQ(r.status, run == 1 ? 1 : 0) << r.output;
    }
    text = ReadText(settings);
    EXPECT_NE(text.find("; OpenGL, as the launcher chose\n\n\"PreferredRenderer\"=dword:00000002\n"),
              std::string::npos)
        << text;
}

// Long paths and paths with blanks name the data set whole, and every word of a long command line counts.
TEST_F(FreshDataSet, LongPathsAndLongCommandLinesStart) {
    fs::path blanks = root / "my games" / "data set";
    fs::path longer = root / "l";
    while (longer.string().size() < 190)
        longer /= "directory";
    longer /= std::string(200 - longer.string().size() - 1, 'd');
    ASSERT_EQ(longer.string().size(), 200u);
    for (const fs::path &place : {blanks, longer}) {
        fs::create_directories(place.parent_path());
        fs::rename(data, place);
        ProgramRun r = RunCommand(root, ProgramEnvironment(root) + H3_SEED + " >/dev/null && " +
                                            EndedAtMenu(ProgramEnvironment(root) + H3_BINARY +
                                                        " -launched -setdir '" + place.string() + "'"));
        EXPECT_EQ(r.status, 0) << place << "\n" << r.output;
        fs::rename(place, data);
    }
    std::string many;
    for (int i = 0; i < 59; i++)
        many += " -nosuchoption" + std::to_string(i);
    ProgramRun r = RunCommand(root, ProgramEnvironment(root) + H3_SEED + " >/dev/null && " +
                                        EndedAtMenu(ProgramEnvironment(root) + H3_BINARY + " -setdir '" +
                                                    data.string() + "'" + many + " -launched"));
    EXPECT_EQ(r.status, 0) << r.output;
}

// ./play passes the person's arguments first: their -setdir is the one that counts.
TEST_F(FreshDataSet, PlayersOwnDataDirectoryWins) {
    ProgramRun r = RunCommand(root, EndedAtMenu(Launch(data, ProgramEnvironment(root))));
    EXPECT_EQ(r.status, 0) << r.output;
    fs::path missing = root / "no such data";
    r = RunCommand(root, EndedAtMenu(Launch(missing, ProgramEnvironment(root))));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("The data directory \"" + missing.string() + "\" does not exist."),
              std::string::npos)
        << r.output;
}

// Paths in messages are written as the system names them.
TEST_F(FreshDataSet, MessagesShowSystemPaths) {
    fs::path bare = root / "Bare";
    fs::create_directories(bare);
    ProgramRun r = RunProgram(root, root / "bare", "-launched");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("No game data in \"" + bare.string() + "\": \"h3.hog\" is missing"),
              std::string::npos)
        << r.output;
    // An archive that is no archive, in a data directory that is otherwise whole, is named whole.
    std::ofstream(bare / "H3.hog") << "not an archive";
    fs::create_directories(bare / "custom" / "cache");
    r = RunProgram(root, root / "bare", "-launched");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("\"" + (bare / "H3.hog").string() + "\" is damaged"), std::string::npos)
        << r.output;
}

// The dedicated server's lines reach its terminal through the console: the banner first, and a text of the
// string table that holds a colour code shows without it.
TEST_F(FreshDataSet, DedicatedServerWritesThroughItsConsole) {
    std::vector<h3writers::Hog2Member> members;
    for (const h3content::Item &item : h3content::content_Manifest()) {
        if (item.place != h3content::Place::H3Hog) continue;
        std::vector<uint8_t> bytes = item.build();
        if (std::string(item.name) == "h3.str") {
            const std::string from = "Loading the game data...", to = "\x01\x7f\x20\x30Loading the game dat";
            auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
            ASSERT_NE(at, bytes.end());
            std::copy(to.begin(), to.end(), at);
        }
        members.push_back({item.name, bytes});
    }
    ASSERT_TRUE(h3writers::hog2_Write((data / "h3.hog").string(), members));
    ASSERT_EQ(RunCommand(root, ProgramEnvironment(root) + H3_SEED + " >/dev/null").status, 0);

    ServerTerminal server;
    ASSERT_TRUE(
        server.Start((root / "config").string(), {"-dedicated", "-nonetwork", "-setdir", data.string()}));
    server.WaitFor("", 60);
    // What it wrote as it ended is read to the end.
    server.Pump(100);
    const std::string &output = server.output;
    const int status = server.status;
    // Without a configuration file it ends once start-up reaches it.
    EXPECT_TRUE(server.ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << output;
    EXPECT_NE(output.find("Kestrom PC Console v1.0"), std::string::npos) << output;
    EXPECT_LT(output.find("Kestrom PC Console v1.0"), output.find("Initializing I/O system.")) << output;
    EXPECT_NE(output.find("Loading the game dat"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x01'), std::string::npos) << output;
}

} // namespace

namespace {

// Starts the sample mission from the command line (with `options`) and, once the program has copied the
// level's script module out (the mission is loaded), waits `settle` more seconds and sends one SIGTERM. The
// output ends in "loaded" if the program was still running then, and "ended after N" (tenths of a second from
// the signal, 50 at most: then it is killed, and "still running" says so) and "status S".
ProgramRun PlayMissionUntilTerminated(const fs::path &root, const fs::path &data, const std::string &options,
                                      const std::string &settle) {
    const std::string env = ProgramEnvironment(root);
    const std::string module = "'" + (data / "custom/cache").string() + "'/h3s-*/h3s00_level1.so";
    return RunCommand(
        root,
        env + H3_SEED + " >/dev/null && " + env + H3_BINARY + " -launched " + options + " -setdir '" +
            data.string() + "' -pilot tester -mission h3 & pid=$!; n=0; until ls " + module +
            " >/dev/null 2>&1 || ! kill -0 $pid 2>/dev/null || [ $n -ge 1200 ]; do sleep 0.1; "
            "n=$((n+1)); done; sleep " +
            settle +
            "; kill -0 $pid && echo loaded; kill -TERM $pid; n=0; "
            "while kill -0 $pid 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n+1)); done; "
            "echo ended after $n; if kill -0 $pid 2>/dev/null; then echo still running; kill -KILL $pid; "
            "fi; wait $pid; echo status $?");
}

// "-mission h3" starts the sample mission from the menu: the game stays in its first level until the
// system asks it to end, and then leaves as cleanly as a quit from the menu, its lock given back.
TEST_F(FreshDataSet, CommandLineMissionPlaysUntilTerminated) {
    ProgramRun r = PlayMissionUntilTerminated(root, data, "", "0");
    EXPECT_NE(r.output.find("loaded"), std::string::npos) << r.output;
    // The quit signal ends the program by the same signal once everything is saved and released.
    EXPECT_NE(r.output.find("status 143"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(data / "custom/cache/.lock"));
}

// One SIGTERM ends the program promptly wherever the mission is, as soon as it is loaded or once the
// TelCom's briefing has waited a while for its player: within five seconds on a loaded machine (it takes
// well under one on an idle one), by the signal's own status, its settings saved.
TEST_F(FreshDataSet, OneSigtermInTheMissionEndsTheProgramPromptlyWithItsSettingsSaved) {
    for (const char *settle : {"0", "3"}) {
        SCOPED_TRACE(std::string("SIGTERM ") + settle + " s after the mission loaded");
        fs::remove_all(root / "config");
        ProgramRun r = PlayMissionUntilTerminated(root, data, "-nointro", settle);
        EXPECT_NE(r.output.find("loaded"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("still running"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("status 143"), std::string::npos) << r.output;
        // The seed writes none of the sound volumes: the program's own save does.
        EXPECT_NE(ReadText(root / "config/halvorn3/settings.txt").find("\"SND_mastervol\"="),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(data / "custom/cache/.lock"));
    }
}

} // namespace
