/*
 * Runs the program's start-up through app_Run in a forked child and checks the order of its steps,
 * its messages and its exit status. The child sends trace stages and a few final values as lines
 * through a pipe; the parent reads until the pipe closes, waits for the child and gives the test a
 * StartUpRun to question. Changes the child makes to its globals and working directory therefore
 * never reach the parent. The version key and progress bar tests need no child and call their
 * functions directly.
 */
#include <gtest/gtest.h>

#include "dialogstage.h"
#include "core/app/appshell.h"

#include "core/testrenderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "content/content.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "game/init.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "frontend/newui/newuicore.h"
#include "core/app/settingsstore.h"
#include "core/trace.h"
#include "net/dedicated.h"
#include "platform/settings.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

// Write end of the pipe, set in the child alone; in the parent it stays -1, and SendLine is not
// called there.
int ChildPipe = -1;
// Run in the child for every recorded stage; a test may act on a stage from here.
std::function<void(const char *)> ChildOnStage;

// One line through the pipe: line breaks inside it travel as \x01.
void SendLine(const std::string &line) {
    std::string l = line;
    std::replace(l.begin(), l.end(), '\n', '\x01');
    l += "\n";
    // Written straight to the pipe with no stdio buffer, so a line sent just before _exit still
    // arrives.
    ssize_t ignored = write(ChildPipe, l.data(), l.size());
    (void)ignored;
}

// What the parent learned from one child. The status stays -1 if the pipe could not be made or the
// child did not exit normally; fatal holds the text after the "FATAL " mark and is empty if there
// was none.
struct StartUpRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string fatal;

    // The start-up steps in the order they ran, without their "init>" mark.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const std::string &l : lines)
            if (l.rfind("init>", 0) == 0) steps.push_back(l.substr(5));
        return steps;
    }
    // Compares whole lines, so a start-up step has to be asked for with its "init>" mark, unlike
    // in the list from Steps.
    bool Has(const std::string &line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Gives the first match, or -1 for a line that never came; check for that before using the
    // result as an index into lines.
    int IndexOf(const std::string &line) const {
        auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    }
};

// Each test gets its own freshly built data directory, so files it adds with Touch do not reach
// the next test.
class StartUp : public ::testing::Test {
  protected:
    fs::path data;

    void SetUp() override {
        data = TestDirectory("h3init");
        std::string error;
        ASSERT_TRUE(h3content::content_Build(data.string(), &error)) << error;
        // The fork copies this global into the child, so a hook left by an earlier test would act
        // in this test's run as well.
        ChildOnStage = nullptr;
    }
    void TearDown() override { fs::remove_all(data); }

    // Runs app_Run in a child process (it changes the working directory and may end the program) on the
    // data directory, with the command line after "-setdir <data>".
    StartUpRun Run(const std::string &options, bool inData = true) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            ChildPipe = fds[1];
            settings_UseMemoryStore();
            mem_StartHeap();
            args_Reset();
            // Without inData the child gets no -setdir, so a test can pass its own or do without
            // one.
            args_Gather(((inData ? "-setdir " + data.string() + " " : std::string()) + options).c_str());
            DedicatedServer = false;
            // Comes after args_Gather, because it looks for the dedicated option on the command
            // line just gathered.
            dedicated_CheckCommandLine();
            // The program's settings store, as the entry opens it.
            static GameSettingsStore *store = new GameSettingsStore;
            // As the launcher leaves the settings; the OpenGL driver's place holds a recorder.
            store->WriteNumber("PreferredRenderer", DRIVER_OPENGL);
            UseRecordingRenderer();
            // Status 3 marks a fatal error for the tests. _exit skips the exit handlers and stdio
            // buffers that the child inherited from the test program.
            err_SetFatalHook([](const char *message) {
                SendLine(std::string("FATAL ") + message);
                _exit(3);
            });
            trace_Sink = [](const char *stage) {
                SendLine(stage);
                // The menu waits for its player: the window is closed there, as a person quitting would.
                if (std::strcmp(stage, "menu_RunMain") == 0) AppQuitRequested = true;
                // Called after the line has been sent, so a stage where the hook throws or exits
                // is still on record.
                if (ChildOnStage) ChildOnStage(stage);
            };
            // Nobody sits at this run: every box the start-up brings up is answered at once.
            static DialogStage stage;
            stage.Attach();
            DialogStage::Respond = [](newuiNoticeWindow *) { return int(KEY_ENTER); };
            app_Run();
            trace_Sink = nullptr;
            // Reached only if app_Run returns. These values exist in the child's memory alone, so
            // they travel as lines like the stages.
            SendLine("port " + std::to_string(NetworkPort));
            SendLine("proxy " + std::string(HttpProxyHost) + " " + std::to_string(HttpProxyPort));
            SendLine(std::string("custom intro ") + (CustomIntro ? "1" : "0"));
            SendLine(std::string("temp ") + TempDirectory);
            // What the program's own exit runs: the dialog art goes with it.
            exit_RunHandlers();
            SendLine(std::string("dialog art ") +
                     (newuiArtTable[0].handle == NEWUI_ART_UNSET ? "freed" : "held") + " at exit");
            // The child is a copy of the test program; returning from here would make it run the
            // remaining tests a second time.
            _exit(0);
        }
        // The parent has to give up its own write end, or read would never report the end of the
        // data and the loop below would hang.
        close(fds[1]);
        StartUpRun run;
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            all.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int st = 0;
        // Waiting comes after the pipe has been read to its end: a child blocked on a full pipe
        // could not exit, and both sides would wait for each other.
        waitpid(pid, &st, 0);
        // A child ended by a signal has no exit status and counts as -1.
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = all.substr(start, end - start);
            // Puts back the line breaks that SendLine replaced, after the split, so a message of
            // several lines stays one entry.
            std::replace(line.begin(), line.end(), '\x01', '\n');
            if (line.rfind("FATAL ", 0) == 0) run.fatal = line.substr(6);
            run.lines.push_back(line);
        }
        return run;
    }

    // Makes a one-byte file together with any missing parent directories, for tests where the path
    // matters and the contents do not.
    void Touch(const fs::path &path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
};

// The order tests compare complete lists, so a step added, dropped or moved in the start-up has to
// be changed here too. Three cfile_MountArchive steps are the count without a mission archive.
const std::vector<std::string> SystemsSteps = {
    "init_Systems",       "init_IoAndFiles",   "SetIdleCallback",    "ddio_StartInput",
    "ddio_SetMouseMode",  "init_LoadSettings", "init_TempDir",       "ddio_LockDir",
    "init_CleanTempDir",  "manage_Init",       "cfile_MountArchive", "cfile_MountArchive",
    "cfile_MountArchive", "debuggraph_Init",   "talvor_StartUp",     "talvor_UnpackHogDlls",
    "init_StringTables",  "init_Graphics",     "bitmap_InitLibrary", "gametexture_Init",
};

// Shared by the normal and the dedicated start; the normal one has video_Init directly before this
// part.
const std::vector<std::string> TablesSteps = {
    "game_LoadFonts",    "objinfo_InitTable", "vclip_Init",        "room_Init",      "lightmapinfo_Init",
    "specialface_Init",  "lighting_Init",     "mission_Setup",     "ship_InitTable", "fvi_ClearVisited",
    "matcen_StaticInit", "angle_InitTables",  "sound_ClearTables", "terrain_Init",   "polymodel_ClearAll",
    "door_ClearAll",     "gamefile_Init",
};

// Begins where the game data starts to load and ends with an app_SetMode. The normal start has a
// second app_SetMode later, listed in that test's own end part.
const std::vector<std::string> GameDataSteps = {
    "init_GameData",  "gamecine_Setup",     "manage_LoadTables",     "pilot_InitCurrent", "object_InitSystem",
    "InitFireballs",  "trigger_Init",       "SoundManager::StartUp", "voice_Setup",       "music_Allow",
    "ambient_Setup",  "init_UserInterface", "telcom_Startup",        "game_ResetClock",   "ffb_Init",
    "ui_Startup",     "newui_LoadArt",      "controls_Create",       "player_SetupTable", "marker_LoadModel",
    "pilotpics_Open", "app_SetMode",
};

// Puts the lists end to end in the order given, so a test can slip the steps that differ between
// the shared parts.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(StartUp, NormalOrder) {
    Touch(data / "movies" / "dolby1.mv8");
    Touch(data / "movies" / "intro.mve");
    StartUpRun run = Run("-launched");
    ASSERT_EQ(run.status, 0) << run.fatal;
    std::vector<std::string> video = {"video_Init"};
    std::vector<std::string> network = {"nw_Init", "nw_OpenSockets", "gspy_Init", "movies_Setup",
                                        "ivibe_Load"};
    // The two movie files made above account for the two movies_PlayFullScreen steps, which have
    // to fall between the two screen mode switches.
    std::vector<std::string> screen = {"game_SetScreenMode 3", "movies_PlayFullScreen",
                                       "movies_PlayFullScreen", "game_SetScreenMode 2", "init_MenuArt"};
    std::vector<std::string> end = {"ctlconfig_LoadBindingNames", "app_SetMode", "app_ModeLoop",
                                    "ddio_UnlockDir", "init_SaveSettings"};
    EXPECT_EQ(run.Steps(), Join({{"app_WriteVersionKey"},
                                 SystemsSteps,
                                 video,
                                 TablesSteps,
                                 network,
                                 screen,
                                 GameDataSteps,
                                 end}));
    // The mode loop's own shutdown comes before the temporary directory is released.
    EXPECT_LT(run.IndexOf("SoundManager::ShutDown"), run.IndexOf("init>ddio_UnlockDir"));
    EXPECT_LT(run.IndexOf("multidll_Unload"), run.IndexOf("init>ddio_UnlockDir"));
    // The port when the command line has neither +host nor -useport.
    EXPECT_TRUE(run.Has("port 2092"));
    EXPECT_TRUE(run.Has("custom intro 0"));
    EXPECT_TRUE(run.Has("dialog art freed at exit"));
}

// The whole start-up of a dedicated server up to its configuration; without a configuration file it
// stops there.
TEST_F(StartUp, DedicatedOrder) {
    Touch(data / "movies" / "intro.mve");
    StartUpRun run = Run("-dedicated");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.fatal, "Error: Cannot load Dedicated Server config file.");
    std::vector<std::string> network = {"nw_Init", "nw_OpenSockets", "gspy_Init", "movies_Setup",
                                        "ivibe_Load"};
    std::vector<std::string> end = {"init_DedicatedConfig"};
    EXPECT_EQ(run.Steps(),
              Join({{"app_WriteVersionKey"}, SystemsSteps, TablesSteps, network, GameDataSteps, end}));
    // No display, no movies, no menu art; the progress texts go to the server console.
    EXPECT_FALSE(run.Has("video_Init"));
    // Asks for the name without its mark: the step "init>movies_Setup" is in the list above, yet
    // no unmarked movies_Setup line may follow from it.
    EXPECT_FALSE(run.Has("movies_Setup"));
    EXPECT_FALSE(run.Has("game_BeginViewFrame"));
    EXPECT_GT(run.IndexOf("dedicated_PrintF"), run.IndexOf("progress Initializing I/O system. -1.00"));
}

TEST_F(StartUp, NoIntroStillSwitchesScreenModes) {
    Touch(data / "movies" / "dolby1.mv8");
    Touch(data / "movies" / "intro.mve");
    StartUpRun run = Run("-launched -nointro -nonetwork");
    ASSERT_EQ(run.status, 0) << run.fatal;
    std::vector<std::string> steps = run.Steps();
    auto at = std::find(steps.begin(), steps.end(), "game_SetScreenMode 3");
    ASSERT_NE(at, steps.end());
    // Mode 2 follows mode 3 directly: -nointro leaves out the movies, although both files exist,
    // but keeps the two switches.
    EXPECT_EQ(*(at + 1), "game_SetScreenMode 2");
    EXPECT_FALSE(run.Has("init>movies_PlayFullScreen"));
    EXPECT_FALSE(run.Has("init>nw_Init"));
}

TEST_F(StartUp, CustomIntroKeepsItsNameAndLowersItsExtension) {
    Touch(data / "movies" / "MyIntro.mve");
    // The directory is dropped and the rest has to become MyIntro.mve. On a case-sensitive file
    // system that file is found only if the extension is lowered and the name is left alone.
    StartUpRun run = Run("-launched -intro c:\\somewhere\\MyIntro.MVE");
    ASSERT_EQ(run.status, 0) << run.fatal;
    EXPECT_TRUE(run.Has("custom intro 1"));
    EXPECT_TRUE(run.Has("init>movies_PlayFullScreen"));
}

TEST_F(StartUp, MissionArchiveMountedWhenItExists) {
    Touch(data / "missions" / "mymission.mn3");
    struct Case {
        const char *option;
        int mounts;
    };
    // The first option differs from missions/mymission.mn3 in directory, case and extension and
    // still finds it, which makes 3 + 1 = 4 mounts. A mission without a file adds none and is no
    // error.
    for (Case c :
         {Case{"-mission c:\\elsewhere\\MyMission.dat", 4}, Case{"-mission nothere", 3}, Case{"", 3}}) {
        StartUpRun run = Run(std::string("-launched -nonetwork ") + c.option);
        ASSERT_EQ(run.status, 0) << c.option << ": " << run.fatal;
        std::vector<std::string> steps = run.Steps();
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "cfile_MountArchive"), c.mounts) << c.option;
    }
}

TEST_F(StartUp, PortsAndProxyFromTheCommandLine) {
    struct Case {
        const char *options;
        const char *port;
        const char *proxy;
    };
    // The +host port wins over -useport. 70000 does not fit into 16 bits and wraps to 70000 -
    // 65536 = 4464. The proxy port is 80 unless a colon gives another, and an empty host name
    // leaves two blanks in the line.
    const Case cases[] = {
        {"+host 3000 -useport 4000", "port 3000", "proxy  80"},
        {"-useport 4000", "port 4000", "proxy  80"},
        {"-useport 70000", "port 4464", "proxy  80"},
        {"-httpproxy Proxy.Example:8080", "port 2092", "proxy Proxy.Example 8080"},
        {"-httpproxy proxyhost", "port 2092", "proxy proxyhost 80"},
    };
    for (const Case &c : cases) {
        StartUpRun run = Run(std::string("-launched -nonetwork ") + c.options);
        ASSERT_EQ(run.status, 0) << c.options << ": " << run.fatal;
        EXPECT_TRUE(run.Has(c.port)) << c.options;
        EXPECT_TRUE(run.Has(c.proxy)) << c.options;
    }
}

TEST_F(StartUp, ProgressReportsTheFireballsAndTheMarkerModel) {
    StartUpRun run = Run("-launched -nonetwork");
    ASSERT_EQ(run.status, 0) << run.fatal;
    int fireballs = run.IndexOf("init>InitFireballs");
    int marker = run.IndexOf("init>marker_LoadModel");
    ASSERT_GE(fireballs, 0);
    ASSERT_GE(marker, 0);
    // True if line i is a progress line that ends in the given fraction. The size test keeps the
    // subtraction after it from wrapping on a short line, and the blank at the start of the
    // fraction keeps 10.10 from passing as 0.10.
    auto progressAt = [&run](int i, const std::string &fraction) {
        const std::string &l = run.lines[i];
        return l.rfind("progress ", 0) == 0 && l.size() > fraction.size() &&
               l.compare(l.size() - fraction.size(), fraction.size(), fraction) == 0;
    };
    // The report is expected exactly two lines after the step's mark, so another trace line
    // between them would make this check fail.
    EXPECT_TRUE(progressAt(fireballs + 2, " 0.10")) << run.lines[fireballs + 2];
    EXPECT_TRUE(progressAt(marker + 2, " 1.00")) << run.lines[marker + 2];
    // Before the fonts are loaded the progress screen draws nothing.
    int fonts = run.IndexOf("init>game_LoadFonts");
    for (int i = 0; i < fonts; i++)
        EXPECT_NE(run.lines[i], "game_BeginViewFrame") << i;
    EXPECT_GT(run.IndexOf("game_BeginViewFrame"), fonts);
}

TEST_F(StartUp, TemporaryDirectoryInUseByALiveProcess) {
    // This process holds the lock: to the child it is another running copy.
    ASSERT_EQ(ddio_LockDir((data / "custom" / "cache").c_str()), 1);
    StartUpRun run = Run("-launched -nonetwork");
    // Released before the checks, so a failed expectation does not leave the lock behind.
    ddio_UnlockDir((data / "custom" / "cache").c_str());
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.fatal.find("Unable to set temporary directory to: \""), std::string::npos) << run.fatal;
    EXPECT_NE(
        run.fatal.find("\nThe directory is in use, please use -tempdir to set a different temp directory"),
        std::string::npos)
        << run.fatal;
    // Locking comes before cleaning in the start-up, so a refused lock also keeps the other copy's
    // temporary files from being removed.
    EXPECT_FALSE(run.Has("init>init_CleanTempDir"));
}

TEST_F(StartUp, StaleTemporaryFilesAreRemovedAndOthersKept) {
    fs::path cache = data / "custom" / "cache";
    // The first three go: h3m, h3s or h3i at the start and .tmp at the end, in either case. The
    // others stay: h3x has a different letter, notes.txt matches in neither part and h3m1.dat has
    // another extension.
    for (const char *name : {"h3m0001.tmp", "h3s12.tmp", "H3I77.TMP", "h3x0001.tmp", "notes.txt", "h3m1.dat"})
        Touch(cache / name);
    StartUpRun run = Run("-launched -nonetwork");
    ASSERT_EQ(run.status, 0) << run.fatal;
    for (const char *gone : {"h3m0001.tmp", "h3s12.tmp", "H3I77.TMP"})
        EXPECT_FALSE(fs::exists(cache / gone)) << gone;
    for (const char *kept : {"h3x0001.tmp", "notes.txt", "h3m1.dat"})
        EXPECT_TRUE(fs::exists(cache / kept)) << kept;
    // The write test left nothing behind, and the lock was released at the end.
    EXPECT_FALSE(fs::exists(cache / ".lock"));
}

TEST_F(StartUp, TemporaryDirectoryThatCannotBeUsed) {
    struct Case {
        std::string tempdir;
        const char *why;
    };
    // /proc can be entered but takes no new files, not even from root.
    const Case cases[] = {{"/proc", "unwritable"}, {(data / "missing").string(), "missing"}};
    for (const Case &c : cases) {
        StartUpRun run = Run("-launched -nonetwork -tempdir " + c.tempdir);
        EXPECT_EQ(run.status, 3) << c.why;
        // Both cases give the plain message, without the second line about a directory in use that
        // a held lock adds.
        EXPECT_EQ(run.fatal, "Error: Unable to set temporary directory to: \"" + c.tempdir + "\"") << c.why;
    }
}

TEST_F(StartUp, FileErrorEndsWithTheLocalizedMessage) {
    // Stands in for a read error in the middle of the start-up: the hook throws from inside the
    // traced stage, and app_Run has to turn the exception into a fatal message.
    ChildOnStage = [](const char *stage) {
        if (std::strcmp(stage, "init>manage_LoadTables") != 0) return;
        // Static, like the name and the error below, because a pointer to the error is thrown and
        // still read after this function has been left.
        static CFILE file{};
        static char name[] = "table.gam";
        file.name = name;
        static cfile_error error{};
        error.read_write = CFE_READING;
        std::snprintf(error.message, sizeof error.message, "Unexpected end of file");
        error.file = &file;
        char expected[512];
        // Built in the child, where init_StringTables has already run by this stage; the parent
        // only compares the line with the message it received.
        std::snprintf(expected, sizeof expected, loc_StringById(86), loc_StringById(87), "table.gam",
                      "Unexpected end of file");
        SendLine(std::string("expected Error: ") + expected);
        throw &error;
    };
    StartUpRun run = Run("-launched -nonetwork");
    EXPECT_EQ(run.status, 3);
    // The fatal text itself begins with "Error: ", so putting "expected " before it has to give
    // exactly the line the hook sent.
    EXPECT_TRUE(run.Has("expected " + run.fatal)) << run.fatal;
    EXPECT_NE(run.fatal.find("table.gam"), std::string::npos) << run.fatal;
    // The fatal error ends the child before the closing steps, so the settings are not saved.
    EXPECT_FALSE(run.Has("init>init_SaveSettings"));
}

TEST_F(StartUp, UseExeDirTakesTheProgramsDirectory) {
    // The program's directory holds no game data: the message names it.
    StartUpRun run = Run("-launched -nonetwork -useexedir", false);
    EXPECT_EQ(run.status, 3);
    // The child is a fork of this test program, so both processes have the same executable and the
    // parent can work out the directory for itself.
    std::string exeDir = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(run.fatal, "Error: No game data in \"" + exeDir + "\": \"h3.hog\" is missing");
}

TEST_F(StartUp, RelativeBaseDirectoryStillFindsItsTemporaryDirectory) {
    // The child starts beside the data directory and names it by its bare name.
    static fs::path parent;
    parent = data.parent_path();
    ChildOnStage = [](const char *stage) {
        // Runs at the first start-up step, so the bare name given to -setdir is looked up from the
        // parent directory. Status 4 tells a failed chdir from the 3 of a fatal error.
        if (std::strcmp(stage, "init>app_WriteVersionKey") == 0 && chdir(parent.c_str()) != 0) _exit(4);
    };
    StartUpRun run = Run("-launched -nonetwork -setdir " + data.filename().string(), false);
    EXPECT_EQ(run.status, 0) << run.fatal;
}

TEST(VersionKey, FlagsFollowTheKind) {
    settings_UseMemoryStore();
    // In these cases a low part of 1 gives flag 0x01 and a low part of 2 gives none, 0x1000 adds
    // 0x02 and 0x2000 adds 0x20. So 0x3001 gives 0x01 + 0x02 + 0x20 = 0x23.
    struct Case {
        int kind;
        uint8_t flags;
    };
    for (Case c :
         {Case{2, 0x00}, Case{1, 0x01}, Case{0x1002, 0x02}, Case{0x2001, 0x21}, Case{0x3001, 0x23}}) {
        app_WriteVersionKey(c.kind, 1, 4, 0);
        EXPECT_EQ(ProgramVersion.kind, c.kind);
        EXPECT_EQ(ProgramVersion.flags, c.flags) << c.kind;
    }
    EXPECT_EQ(ProgramVersion.major, 1);
    EXPECT_EQ(ProgramVersion.minor, 4);

    // Reads the version back through the settings, since ProgramVersion alone would not show that
    // the key was written.
    SettingsKey key = settings_OpenKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3\\Version");
    ASSERT_NE(key, SETTINGS_NO_KEY);
    int32_t minor = 0;
    uint32_t size = sizeof minor;
    SettingsValueType type;
    EXPECT_TRUE(settings_QueryValue(key, "Minor", &type, &minor, &size));
    EXPECT_EQ(minor, 4);
    settings_CloseKey(key);
}

TEST(ProgressBar, StagesAddUp) {
    // Both are globals that carry over from call to call, so the sums hold only from zero; they
    // are cleared again at the end.
    ProgressStart = ProgressSpan = 0;
    init_ProgressSet("a", 0.1f);
    EXPECT_FLOAT_EQ(ProgressStart, 0.0f);
    init_ProgressSet("b", 0.4f);
    // A call moves the start on by the span of the stage before it and then takes its own fraction
    // as the new span: 0, then 0.1, then 0.1 + 0.4 = 0.5, and the last span of 0.5 ends the bar at
    // 1.0.
    EXPECT_FLOAT_EQ(ProgressStart, 0.1f);
    init_ProgressSet("c", 0.5f);
    EXPECT_FLOAT_EQ(ProgressStart, 0.5f);
    EXPECT_FLOAT_EQ(ProgressStart + ProgressSpan, 1.0f);
    EXPECT_STREQ(ProgressText, "c");
    ProgressStart = ProgressSpan = 0;
}

// A window closed while the game data loads ends the program through the mode loop, with the settings
// saved, although the later stages go on to ask for the main menu.
TEST_F(StartUp, WindowClosedDuringStartUpIsNotUndone) {
    ChildOnStage = [](const char *stage) {
        if (std::string(stage) != "init>init_GameData") return;
        // Cleared first, so that a quit request seen later comes from the close message handled
        // below.
        AppQuitRequested = false;
        delete GameApp;
        GameApp = new GameAppShell("test", 0, nullptr);
        GameApp->HandleMessage(nullptr, PLATMSG_CLOSE, 0, 0);
    };
    StartUpRun run = Run("-launched -nonetwork");
    EXPECT_EQ(run.status, 0) << run.fatal;
    EXPECT_TRUE(run.Has("init>app_ModeLoop"));
    // Run's trace sink asks to quit as soon as the menu appears, so a run that reached the menu
    // would end normally too. Only the missing menu line shows that the close message ended it.
    EXPECT_FALSE(run.Has("menu_RunMain"));
    EXPECT_TRUE(run.Has("init>init_SaveSettings"));
}

} // namespace
