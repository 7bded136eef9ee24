/*
 * Checks the program's start-up from outside and from inside. The launcher tests build a sample
 * data set in a temporary directory, run the real program on it with different options, and judge
 * its exit status and output. The other tests call the start-up functions in this process: the
 * system check is fed made-up answers about Windows and DirectX and its messages are caught from
 * stderr, while the early options are parsed from given command lines. These functions work on
 * global state, so the fixtures reset it around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "content/content.h"
#include "content/demos.h"
#include "game/appstart.h"
#include "core/controls/controller.h"
#include "core/ddio/joystick.h"
#include "core/ddio/mouse.h"
#include "core/args.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "platform/sysinfo.h"
#include "runprogram.h"

namespace {

// A fresh sample data set with its recorded demo (a full start-up needs one), in a directory of its own;
// each run keeps its settings beside it.
struct LaunchSet {
    std::filesystem::path root;
    std::string error;
    bool ready = false;
    LaunchSet() {
        namespace fs = std::filesystem;
        // The process id keeps test programs running at the same time out of each other's
        // directories. Anything an earlier process with the same id left behind is removed first.
        root = fs::temp_directory_path() / ("h3launch" + std::to_string(getpid()));
        fs::remove_all(root);
        // On failure ready stays false and error says why; Run hands that text on as the program's
        // output.
        if (!h3content::content_Build((root / "data").string(), &error)) return;
        // The time test plays the sample demo: without it the program would wait at the box saying so. The
        // recording runs a level, which leaves more behind than this process should keep: a child records it.
        pid_t child = fork();
        // _exit ends the child without running destructors or exit handlers, which would otherwise
        // act on state copied from the parent. The child's error text stays in its own memory, so
        // the parent sets one of its own below.
        if (child == 0) _exit(h3content::content_RecordSampleDemo((root / "data").string(), &error) ? 0 : 1);
        int status = 0;
        // The status may be read only after waitpid has returned this child, and WEXITSTATUS only
        // after WIFEXITED has held, so the order of the conditions matters.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            error = "the sample demo was not recorded";
            return;
        }
        ready = true;
    }
    ~LaunchSet() { std::filesystem::remove_all(root); }
    ProgramRun Run(const std::string &args) const {
        if (!ready) return {-1, error};
        // Settings saved by an earlier run on the same set would otherwise affect this one.
        std::filesystem::remove_all(root / "config");
        return RunProgram(root, root / "data", args);
    }
};

ProgramRun RunLaunched(const std::string &args) {
    // The temporary set lives until the end of the full expression, so its directory is there for
    // the whole run and is removed before the caller sees the result.
    return LaunchSet().Run(args);
}

TEST(Launcher, RefusesToRunDirectly) {
    ProgramRun r = RunLaunched("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Halvorn 3 Error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("You cannot run this program directly.  Please run \"Halvorn 3.exe\"."),
              std::string::npos)
        << r.output;
}

TEST(Launcher, AnyOfTheThreeOptionsPasses) {
    // One data set for the four runs: building it and recording its demo is most of the time.
    LaunchSet set;
    // The last entry repeats the first in capitals: options are matched without regard to case.
    for (const char *opt : {"-launched", "-dedicated", "-timetest", "-LAUNCHED"}) {
        ProgramRun r = set.Run(opt);
        // A dedicated server goes on to its configuration, which it is not given here.
        bool dedicated = std::strcmp(opt, "-dedicated") == 0;
        EXPECT_EQ(r.status, dedicated ? 1 : 0) << opt << ": " << r.output;
        // Comparing the two truth values checks both directions: the message must appear for the
        // dedicated server and must be missing for the other options.
        EXPECT_EQ(r.output.find("Cannot load Dedicated Server config file.") != std::string::npos, dedicated)
            << r.output;
        EXPECT_EQ(r.output.find("cannot run this program"), std::string::npos) << opt;
    }
}

class SystemCheck : public ::testing::Test {
  protected:
    // The reset answers describe a supported machine, as the first test shows, so a test needs to
    // set just what it wants to differ.
    void SetUp() override {
        args_Reset();
        sys_ResetAnswers();
        StartupLanguage = 0;
    }
    void TearDown() override { sys_ResetAnswers(); }

    // Runs the check, returning its result and the messages it showed.
    bool Check(std::string *messages) {
        ::testing::internal::CaptureStderr();
        // The result is held back until the capture has been ended, because gtest allows one
        // stderr capture at a time.
        bool ok = app_SystemCheck(nullptr);
        *messages = ::testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(SystemCheck, SupportedMachinePasses) {
    std::string out;
    EXPECT_TRUE(Check(&out));
    EXPECT_EQ(out, "");
}

TEST_F(SystemCheck, VersionTextGivesTheNumberAfterTheFirstDot) {
    // With InstalledVersion marked absent the check has to use the text. "4.05..." counts as
    // version 5 and passes; "4.02..." counts as 2, below the required 3.
    SysDirectXKey k;
    k.version = "4.05.00.0155";
    k.hasInstalledVersion = false;
    sys_SetDirectXKey(k);
    std::string out;
    EXPECT_TRUE(Check(&out));
    k.version = "4.02.00.0095";
    sys_SetDirectXKey(k);
    EXPECT_FALSE(Check(&out));
    EXPECT_NE(out.find("DirectX 3 or greater"), std::string::npos) << out;
}

TEST_F(SystemCheck, RefusalsShowTheirMessages) {
    // Platform 1 is the 95 family and 2 is NT. The NT 3 and platform 7 rows hold a recent DirectX,
    // so they are refused for the system alone.
    struct Case {
        int platform, major;
        bool keyPresent, hasVersion;
        uint32_t installed;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        // 95 family, key holding only InstalledVersion 2: install DirectX.
        {1, 4, true, false, 2, {"Kestrom Error\nYou must install DirectX through the Halvorn 3 Launcher"}},
        // 95 family, no key: unreadable, then install.
        {1, 4, false, false, 0, {"Failed to retrieve DirectX version.", "You must install DirectX"}},
        {2, 4, false, false, 0, {"You must install at least Service Pack 3"}},
        {2, 5, true, false, 1, {"doesn't have DirectX 3 or greater installed."}},
        {2, 3, true, true, 6, {"requires version 4.0 or greater of NT"}},
        {7, 5, true, true, 6, {"Halvorn 3 requires  Windows 9x, NT 4.0 or greater to run."}},
    };
    for (const Case &c : cases) {
        SysOsVersion v;
        v.platform = c.platform;
        v.major = c.major;
        sys_SetOsVersion(v);
        SysDirectXKey k;
        k.present = c.keyPresent;
        k.hasVersion = c.hasVersion;
        k.installedVersion = c.installed;
        sys_SetDirectXKey(k);
        std::string out;
        EXPECT_FALSE(Check(&out)) << c.platform << "/" << c.major;
        // Each search starts where the last message was found, so the messages must also come in
        // the listed order. A missing one leaves the position alone, and the rest are still looked
        // for.
        size_t at = 0;
        for (const std::string &m : c.messages) {
            size_t found = out.find(m, at);
            EXPECT_NE(found, std::string::npos) << "missing '" << m << "' in:\n" << out;
            at = found == std::string::npos ? at : found;
        }
        // Where one message is expected, a second error title after the first would mean that
        // another box was shown.
        if (c.messages.size() == 1) {
            EXPECT_EQ(out.find("Kestrom Error", out.find("Kestrom Error") + 1), std::string::npos) << out;
        }
    }
}

TEST_F(SystemCheck, LanguageChoosesTheTexts) {
    SysOsVersion v;
    v.platform = 1;
    sys_SetOsVersion(v);
    SysDirectXKey k;
    // A missing key on the 95 family leads to the "unreadable" message, whose wording is compared
    // across languages here.
    k.present = false;
    sys_SetDirectXKey(k);
    std::string out;
    StartupLanguage = 4;
    EXPECT_FALSE(Check(&out));
    EXPECT_NE(out.find("+chec de la rTcupTration de DirectX."), std::string::npos) << out;
    // Language 7 has no texts of its own and falls back to English.
    StartupLanguage = 7;
    EXPECT_FALSE(Check(&out));
    EXPECT_NE(out.find("Failed to retrieve DirectX version."), std::string::npos) << out;
    // The language is passed in here, so StartupLanguage, still 7, plays no part.
    EXPECT_STREQ(app_StartupMessage(MSG_VERSION_UNREADABLE, 1),
                 "Die DirectX Version konnte nicht abgerufen werden.");
}

TEST(Cpu, IdentifiesTheVendor) {
    CpuInfo info;
    app_CpuIdentify(&info);
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    if (std::string(info.vendor) == "GenuineIntel") {
        EXPECT_EQ(info.vendorCode, 0);
    } else if (std::string(info.vendor) == "AuthenticAMD") {
        EXPECT_EQ(info.vendorCode, 1);
    }
    // The report is true for vendor code 0 with bit 25 of the features set, and false for any
    // other combination.
    EXPECT_EQ(app_CpuReport(), info.vendorCode == 0 && (info.features & 0x2000000) != 0);
}

class EarlyOptions : public ::testing::Test {
  protected:
    void TearDown() override {
        exit_Reset();
        err_Reset();
        mem_LowMemory = mem_SuperLowMemory = false;
        args_Reset();
    }
    // The flags are cleared before each line, so what a test sees comes from that line and not
    // from the one before.
    void Run(const char *line) {
        args_Reset();
        args_Gather(line);
        mem_LowMemory = mem_SuperLowMemory = false;
        init_EarlyOptions();
    }
};

TEST_F(EarlyOptions, FrameCap) {
    // The cap is 1000 divided by the frame rate, rounded down: 60 gives 16, 30 gives 33 and 1000
    // gives 1. A rate that is missing, zero, negative or not a number gives 16, the same as no
    // option.
    const std::pair<const char *, int> cases[] = {
        {"-launched", 16},     {"-framecap 60", 16},  {"-framecap 30", 33},
        {"-framecap 0", 16},   {"-framecap -5", 16},  {"-framecap abc", 16},
        {"-framecap  60", 16}, {"-framecap 1000", 1}, {"-framecap", 16},
    };
    for (auto [line, ms] : cases) {
        Run(line);
        EXPECT_EQ(FrameCapMs, ms) << line;
    }
}

TEST_F(EarlyOptions, MemoryFlags) {
    // -himem wins over -superlowmem, so neither flag is set; alone, -superlowmem sets both.
    Run("-superlowmem -himem");
    EXPECT_FALSE(mem_LowMemory);
    EXPECT_FALSE(mem_SuperLowMemory);
    Run("-superlowmem");
    EXPECT_TRUE(mem_LowMemory);
    EXPECT_TRUE(mem_SuperLowMemory);
    Run("-dedicated");
    EXPECT_TRUE(mem_LowMemory);
}

TEST_F(EarlyOptions, SensitivitiesAndRelay) {
    // Set beforehand, so that the false below can come only from the option.
    MultiBitmapsRelayed = true;
    Run("-mlooksens 2 -mousesens 0.5 -nomultibmp");
    // The mouse look value is scaled, 2 becoming 364, while the plain mouse sensitivity is taken
    // as given.
    EXPECT_FLOAT_EQ(MouseLookSensitivity, 364.0f);
    EXPECT_FLOAT_EQ(MouseSensitivity, 0.5f);
    EXPECT_FALSE(MultiBitmapsRelayed);
}

} // namespace
