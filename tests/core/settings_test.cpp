/*
 * Exercises the settings store at two levels, the settings_ key functions and the store classes
 * built over them, first in memory and then on a text file in a scratch directory. Memory or file
 * is a process-wide choice made by settings_UseMemoryStore or settings_UseFile, and it has to be
 * made before a store object is constructed. File tests set values, compare the text on disk, then
 * call settings_UseFile on the same path so that later reads come from the parsed file. The later
 * tests feed in hand edits, a killed writer, an unwritable path and random damage, and check that
 * readable values survive.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/args.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/app/settingsstore.h"
#include "mutation.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "testdir.h"

namespace {

// The caller owns the directory. Tests that use it remove the whole tree themselves as their last
// step.
std::string MakeTempDir() {
    return MakeScratchDir("h3settings.");
}

// Binary mode keeps carriage returns and zero bytes as they are, which the exact text comparisons
// rely on. A file that cannot be opened gives an empty string, so a missing file shows up as a
// failed search or comparison in the caller.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file. The stream closes when the function returns, so the text is on disk
// before the settings_UseFile call that follows in the tests.
void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The store, the gathered arguments and the system answers are shared by the whole process, so
// each test starts from an empty memory store and known answers. TearDown goes back to memory as
// well, so a test that ends early does not leave the next one attached to its file.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_UseMemoryStore();
        args_Reset();
        sys_ResetAnswers();
    }
    void TearDown() override {
        settings_UseMemoryStore();
        args_Reset();
    }
    // Writes raw bytes of a type into the product key, as a hand-edited file would hold them.
    static void PutRaw(const char *name, SettingsValueType type, const void *data, uint32_t size) {
        // Creating the key also opens one that is already there, so this works whether or not a
        // store has been constructed. The size is stored as given, which lets a test save text
        // without its zero. The ASSERT macros need a void function, and when one fails it leaves
        // only this helper, not the test that called it.
        SettingsKey k = settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
        ASSERT_NE(k, SETTINGS_NO_KEY);
        ASSERT_TRUE(settings_SetValue(k, name, type, data, size));
        settings_CloseKey(k);
    }
};

TEST_F(SettingsTest, ReadNumberBySize) {
    GameSettingsStore store;
    ASSERT_TRUE(store.WriteNumber("Four", 0x00012345));
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PutRaw("Eight", SETTINGS_BYTES, eight, 8);

    // Four is held as the bytes 45 23 01 00. Reading 2 bytes replaces the low half of 0xAAAAAAAA
    // and gives 0xAAAA2345, and reading 1 byte gives 0xAAAAAA45. Size 3 is no number size: the
    // call still reports success but leaves the destination alone. An 8-byte value is refused as a
    // number, and the last row shows that names match without regard to case.
    struct Case {
        const char *name;
        int size;
        bool ok;
        uint32_t expect; // the destination afterwards, starting from 0xAAAAAAAA
    } cases[] = {
        {"Four", 4, true, 0x00012345}, {"Four", 2, true, 0xAAAA2345},   {"Four", 1, true, 0xAAAAAA45},
        {"Four", 3, true, 0xAAAAAAAA}, {"Eight", 4, false, 0xAAAAAAAA}, {"Missing", 4, false, 0xAAAAAAAA},
        {"four", 4, true, 0x00012345},
    };
    for (const Case &c : cases) {
        // Filled afresh for each row, so the bytes left at 0xAA show exactly which part of the
        // destination the read wrote.
        uint32_t dest = 0xAAAAAAAA;
        EXPECT_EQ(store.ReadNumber(c.name, &dest, c.size), c.ok) << c.name << " " << c.size;
        EXPECT_EQ(dest, c.expect) << c.name << " " << c.size;
    }

    // The flag starts as the opposite of the stored value, so false can only have come from the
    // read. It is set to true again before the missing name, to show that a failed read leaves the
    // caller's default in place.
    bool flag = true;
    ASSERT_TRUE(store.WriteNumber("Off", 0));
    EXPECT_TRUE(store.ReadFlag("Off", &flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(store.ReadFlag("Missing", &flag));
    EXPECT_TRUE(flag);
}

// The size argument works both ways: it goes in as the room in the buffer and comes out as the
// bytes delivered, including the closing zero.
TEST_F(SettingsTest, ReadBytesSizesAndTermination) {
    GameSettingsStore store;
    ASSERT_TRUE(store.WriteText("Pilot", "Blake", 6));
    // Written without its zero: read back terminated all the same.
    ASSERT_TRUE(store.WriteText("Short", "abc", 3));

    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    int size = sizeof buf;
    ASSERT_TRUE(store.ReadBytes("Pilot", buf, &size));
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buf, "Blake");

    std::memset(buf, 'x', sizeof buf);
    size = sizeof buf;
    ASSERT_TRUE(store.ReadBytes("Short", buf, &size));
    // Three stored bytes plus the zero added on reading make 4.
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(buf, "abc");

    // Too small, counting the added zero: refused and the buffer left alone.
    std::memset(buf, 'x', sizeof buf);
    // Room for the three stored bytes but not for the added zero, so the read needs 4 and is
    // refused. The same goes for Pilot below, which needs 6 and is offered 5.
    size = 3;
    EXPECT_FALSE(store.ReadBytes("Short", buf, &size));
    EXPECT_EQ(buf[0], 'x');
    size = 5;
    EXPECT_FALSE(store.ReadBytes("Pilot", buf, &size));
    size = sizeof buf;
    EXPECT_FALSE(store.ReadBytes("Missing", buf, &size));
}

TEST_F(SettingsTest, KeysAndSecondStore) {
    GameSettingsStore store;
    EXPECT_STREQ(store.KeyPath, "SOFTWARE\\Kestrom\\Halvorn3");
    // Constructing the store also publishes it through the global GameSettings pointer.
    EXPECT_EQ(GameSettings, &store);
    char buf[8] = "x";
    int size = sizeof buf;
    // The constructor leaves this value present but empty when nothing supplies a directory, so
    // the read succeeds with size 1, the zero alone.
    ASSERT_TRUE(store.ReadBytes("net directory", buf, &size));
    EXPECT_EQ(size, 1);
    EXPECT_STREQ(buf, "");
    // The version sub-key exists.
    SettingsKey v = settings_OpenKey(SETTINGS_MACHINE_ROOT, "software\\kestrom\\halvorn3\\version");
    EXPECT_NE(v, SETTINGS_NO_KEY);
    settings_CloseKey(v);

    // A second store works below the first one's current key, which stays where it was.
    {
        // The path given to sub.CreateKey is relative to the key the first store had open at
        // construction. Moving the first store to another key afterwards must not disturb sub,
        // which still reads its 7.
        RegistrySettingsStore sub(store);
        ASSERT_TRUE(sub.CreateKey("Pilots\\Blake"));
        ASSERT_TRUE(sub.WriteNumber("Kills", 7));
        ASSERT_TRUE(store.OpenKey("Software\\Kestrom"));
        int32_t n = 0;
        EXPECT_TRUE(sub.ReadNumber("Kills", &n, 4));
        EXPECT_EQ(n, 7);
    }
    int32_t n = 0;
    // The full path from the root reaches the same value, which proves that the second store wrote
    // below the product key and not beside it.
    ASSERT_TRUE(store.OpenKey("SOFTWARE\\Kestrom\\Halvorn3\\Pilots\\Blake"));
    EXPECT_TRUE(store.ReadNumber("Kills", &n, 4));
    EXPECT_EQ(n, 7);

    // A key that does not exist leaves no current key: reads and writes fail.
    EXPECT_FALSE(store.OpenKey("SOFTWARE\\Nobody"));
    EXPECT_FALSE(store.WriteNumber("Kills", 1));
    EXPECT_FALSE(store.ReadNumber("Kills", &n, 4));

    char user[256];
    uint32_t usize = sizeof user;
    // A machine may have no user name to give, so a failure is accepted here. On success the size
    // counts the closing zero.
    if (store.UserName(user, &usize)) {
        EXPECT_EQ(usize, std::strlen(user) + 1);
    }
}

TEST_F(SettingsTest, NetDirectoryFromTheEnvironment) {
    std::string longDir(300, 'd');
    struct Case {
        const char *args;
        const char *env;
        std::string expect;
    } cases[] = {
        {"-update", "/srv/h3", "/srv/h3"},
        {"", "/srv/h3", ""},
        {"-update", nullptr, ""},
        {"-update", longDir.c_str(), ""},
    };
    // The directory is settled while the store is constructed, so each row starts with an empty
    // store and sets the arguments and the environment first. The variable counts only together
    // with -update, and a 300-character path is dropped in favour of an empty value.
    for (const Case &c : cases) {
        settings_UseMemoryStore();
        args_Reset();
        args_Gather(c.args);
        if (c.env)
            setenv("H3_DIR", c.env, 1);
        else
            unsetenv("H3_DIR");
        GameSettingsStore store;
        // Larger than the 300-character path, so an empty result comes from the store's own limit
        // and not from a buffer that was too small.
        char buf[400];
        int size = sizeof buf;
        ASSERT_TRUE(store.ReadBytes("net directory", buf, &size));
        EXPECT_EQ(std::string(buf), c.expect) << c.args << " " << (c.env ? c.env : "(unset)");
    }
    // The environment outlives the test, so the variable is removed for the tests that follow in
    // this process.
    unsetenv("H3_DIR");
}

TEST_F(SettingsTest, SystemKeyIsReadOnly) {
    SettingsKey dx = settings_OpenKey(SETTINGS_MACHINE_ROOT, "Software\\Microsoft\\DirectX");
    ASSERT_NE(dx, SETTINGS_NO_KEY);
    char text[32];
    uint32_t size = sizeof text;
    SettingsValueType type;
    ASSERT_TRUE(settings_QueryValue(dx, "Version", &type, text, &size));
    EXPECT_EQ(type, SETTINGS_TEXT);
    EXPECT_STREQ(text, "4.06.02.0436");
    uint32_t installed = 0;
    size = 4;
    ASSERT_TRUE(settings_QueryValue(dx, "InstalledVersion", &type, &installed, &size));
    EXPECT_EQ(installed, 6u);
    // The DirectX key can be opened and queried like any other, but setting a value in it fails,
    // and so does creating a sibling key under the same parent.
    EXPECT_FALSE(settings_SetValue(dx, "Version", SETTINGS_TEXT, "9", 2));
    settings_CloseKey(dx);
    EXPECT_EQ(settings_CreateKey(SETTINGS_MACHINE_ROOT, "Software\\Microsoft\\Other"), SETTINGS_NO_KEY);

    SysDirectXKey absent;
    absent.present = false;
    sys_SetDirectXKey(absent);
    // Once the system reports no DirectX, opening the key fails as for any missing key, although
    // it opened earlier in this same test.
    EXPECT_EQ(settings_OpenKey(SETTINGS_MACHINE_ROOT, "Software\\Microsoft\\DirectX"), SETTINGS_NO_KEY);
}

TEST_F(SettingsTest, FileRoundTripIsReadable) {
    std::string dir = MakeTempDir();
    // The directory named deep does not exist yet, so the first write has to create it.
    std::string path = dir + "/deep/settings.txt";
    settings_UseFile(path.c_str());
    {
        GameSettingsStore store;
        store.WriteNumber("PreferredRenderer", 2);
        store.WriteNumber("Negative", -2);
        // Eight characters, among them a quote, a backslash and a newline, plus the zero make 9.
        // All three need an escape in the file, or the line could not be read back.
        store.WriteText("Default_pilot", "Bl\"a\\ke\n", 9);
        // Text without its closing zero would gain one if it were written in quotes. The file
        // therefore holds it as hex(1), raw bytes that still carry the text type.
        store.WriteText("Unterminated", "ab", 2);
        PutRaw("Blob", SETTINGS_BYTES, "\x01\x02\xff", 3);
        // Each value is in the file as soon as it is set, as a registry value is: a crash keeps it.
        std::string now = ReadFile(path);
        EXPECT_NE(now.find("\"Default_pilot\"="), std::string::npos) << now;
    }
    std::string text = ReadFile(path);
    EXPECT_NE(text.find("[SOFTWARE\\Kestrom\\Halvorn3]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"PreferredRenderer\"=dword:00000002\n"), std::string::npos) << text;
    // Numbers are written as unsigned 32-bit hex, so -2 becomes fffffffe and turns into -2 again
    // when read into a signed integer below.
    EXPECT_NE(text.find("\"Negative\"=dword:fffffffe\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Default_pilot\"=\"Bl\\\"a\\\\ke\\n\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Unterminated\"=hex(1):61,62\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Blob\"=hex:01,02,ff\n"), std::string::npos) << text;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Attaching to the same path again loads the file, so the checks below test the parser and not
    // values left in memory.
    settings_UseFile(path.c_str());
    GameSettingsStore store;
    int32_t n = 0;
    EXPECT_TRUE(store.ReadNumber("PreferredRenderer", &n, 4));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(store.ReadNumber("Negative", &n, 4));
    EXPECT_EQ(n, -2);
    char buf[32];
    int size = sizeof buf;
    ASSERT_TRUE(store.ReadBytes("Default_pilot", buf, &size));
    EXPECT_EQ(size, 9);
    EXPECT_STREQ(buf, "Bl\"a\\ke\n");
    uint8_t blob[8];
    size = sizeof blob;
    ASSERT_TRUE(store.ReadBytes("Blob", blob, &size));
    ASSERT_EQ(size, 3);
    EXPECT_EQ(blob[2], 0xff);
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(SettingsTest, HandEditedFileKeepsWhatItCanRead) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/settings.txt";
    // Orphan stands before any heading and so belongs to no key. Good shows that spaces, a
    // carriage return and short hex are accepted: 1e is 30. The bad lines hold a digit that is not
    // hex, nine digits where 32 bits take at most eight, a string without its closing quote and an
    // unknown escape. In Text, \x41 is the letter A. AfterBroken follows a heading that never
    // closes, so it must not land in the product key.
    WriteFile(path, "; comment\n"
                    "\"Orphan\"=dword:00000001\n"
                    "[software\\kestrom\\halvorn3]\r\n"
                    "  \"Good\" = dword:1e  \r\n"
                    "\"BadHex\"=hex:0g\n"
                    "\"TooLong\"=dword:123456789\n"
                    "\"Unclosed\"=\"abc\n"
                    "\"BadEscape\"=\"a\\q\"\n"
                    "\"Text\"=\"caf\\x41\"\n"
                    "[Software\\Microsoft\\DirectX]\n"
                    "\"Version\"=\"1.0\"\n"
                    "[broken\n"
                    "\"AfterBroken\"=dword:00000002\n");
    settings_UseFile(path.c_str());
    GameSettingsStore store;
    int32_t n = 0;
    EXPECT_TRUE(store.ReadNumber("GOOD", &n, 4));
    EXPECT_EQ(n, 30);
    for (const char *bad : {"Orphan", "BadHex", "TooLong", "Unclosed", "BadEscape", "AfterBroken"})
        EXPECT_FALSE(store.ReadNumber(bad, &n, 4)) << bad;
    char buf[16];
    int size = sizeof buf;
    ASSERT_TRUE(store.ReadBytes("Text", buf, &size));
    EXPECT_STREQ(buf, "cafA");
    // The file cannot override the system key.
    SettingsKey dx = settings_OpenKey(SETTINGS_MACHINE_ROOT, "Software\\Microsoft\\DirectX");
    uint32_t tsize = sizeof buf;
    ASSERT_TRUE(settings_QueryValue(dx, "Version", nullptr, buf, &tsize));
    EXPECT_STREQ(buf, "4.06.02.0436");
    settings_CloseKey(dx);
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// What a person writes around the values stays where they put it, however often the values change.
TEST_F(SettingsTest, CommentsAndBlankLinesSurviveWrites) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/settings.txt";
    WriteFile(path, "; my settings\n"
                    "\n"
                    "[SOFTWARE\\Kestrom\\Halvorn3]\n"
                    "# the renderer I like\n"
                    "\"PreferredRenderer\"=dword:00000002\n"
                    "\n"
                    "\"Gone\"=dword:00000001\n"
                    "this line is not a value\n"
                    "\n"
                    "; the end\n");
    // Each pass loads the file the previous pass wrote, so any drift in comments or blank lines
    // would add up. The renderer goes 3, 4, 5 and ends at 5, while New1, New2 and New3 keep the
    // number of their own pass.
    for (int run = 1; run <= 3; run++) {
        settings_UseFile(path.c_str());
        SettingsKey k = settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
        ASSERT_NE(k, SETTINGS_NO_KEY);
        uint32_t renderer = 2 + run;
        ASSERT_TRUE(settings_SetValue(k, "PreferredRenderer", SETTINGS_NUMBER, &renderer, 4));
        std::string name = "New" + std::to_string(run);
        ASSERT_TRUE(settings_SetValue(k, name.c_str(), SETTINGS_NUMBER, &renderer, 4));
        if (run == 2) {
            ASSERT_TRUE(settings_DeleteValue(k, "Gone"));
        }
        settings_CloseKey(k);
        // A key without values still has to be written as a bare heading, or it would be gone
        // after the next load. It is created in all three passes and must appear once.
        SettingsKey pilots = settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3\\Pilots");
        settings_CloseKey(pilots);
    }
    // New values go after the last value of their section, ahead of the junk line and the closing
    // comment. Deleting Gone removes its line but not the blank line above it. The junk line gets
    // its comment sign once, not once per pass.
    EXPECT_EQ(ReadFile(path), "; my settings\n"
                              "\n"
                              "[SOFTWARE\\Kestrom\\Halvorn3]\n"
                              "# the renderer I like\n"
                              "\"PreferredRenderer\"=dword:00000005\n"
                              "\n"
                              "\"New1\"=dword:00000003\n"
                              "\"New2\"=dword:00000004\n"
                              "\"New3\"=dword:00000005\n"
                              "; this line is not a value\n"
                              "\n"
                              "; the end\n"
                              "\n"
                              "[SOFTWARE\\Kestrom\\Halvorn3\\Pilots]\n");
    settings_UseFile(path.c_str());
    SettingsKey pilots = settings_OpenKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3\\Pilots");
    EXPECT_NE(pilots, SETTINGS_NO_KEY);
    settings_CloseKey(pilots);
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A writer killed in the middle of writing the file (here by the file-size limit, which ends the process
// partway through the write) leaves the old file whole.
TEST_F(SettingsTest, KillDuringWriteLeavesTheOldFile) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/settings.txt";
    // Runs one complete write in a child process and returns the raw wait status, so the caller
    // can tell a normal exit from death by a signal. A limit of 0 means no limit.
    auto writeVersion = [&](uint8_t version, uint32_t blobSize, rlim_t limit) {
        pid_t pid = fork();
        if (pid == 0) {
            // The limit is set in the child alone, before it touches the store. The test process
            // keeps its own limits and can go on writing files.
            if (limit) {
                rlimit rl{limit, limit};
                setrlimit(RLIMIT_FSIZE, &rl);
            }
            settings_UseFile(path.c_str());
            SettingsKey k = settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
            std::string blob(blobSize, char(version));
            settings_SetValue(k, "Blob", SETTINGS_BYTES, blob.data(), blobSize);
            settings_SetValue(k, "Version", SETTINGS_NUMBER, &version, 1);
            // _exit skips the exit handlers and buffered output inherited from the test process,
            // which would otherwise run or print a second time. Code 3 marks a flush that reported
            // failure.
            _exit(settings_Flush() ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    };
    int status = writeVersion(1, 1000, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The exact bytes after the first good write. Comparing whole files catches a cut or mixed
    // file that might still parse.
    std::string before = ReadFile(path);
    // About 30 KB of text against a limit of 16 KB: the write is cut and the process ends with SIGXFSZ.
    status = writeVersion(2, 10000, 16 * 1024);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadFile(path), before);

    settings_UseFile(path.c_str());
    SettingsKey k = settings_OpenKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
    // Version was stored as a number of one byte, so one byte is enough to read it back.
    uint8_t version = 0;
    uint32_t size = 1;
    EXPECT_TRUE(settings_QueryValue(k, "Version", nullptr, &version, &size));
    EXPECT_EQ(version, 1);
    settings_CloseKey(k);

    // Without the limit the new content replaces the old whole.
    status = writeVersion(2, 10000, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    settings_UseFile(path.c_str());
    k = settings_OpenKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
    std::string blob(10000, 0);
    size = 10000;
    ASSERT_TRUE(settings_QueryValue(k, "Blob", nullptr, blob.data(), &size));
    EXPECT_EQ(blob, std::string(10000, char(2)));
    settings_CloseKey(k);
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The first-start seeding writes the OpenGL renderer and the language where they are missing, into a new
// file or an existing one, and never changes a value that is there.
TEST_F(SettingsTest, SeedingFillsWhatIsMissingAndKeepsTheRest) {
    std::string dir = MakeTempDir();
    // XDG_CONFIG_HOME sends the seeding program to the scratch directory, away from the settings
    // of whoever runs the tests. It adds the halvorn3 directory itself, as the path below shows.
    std::string run = "XDG_CONFIG_HOME=" + dir + " " + H3_SEED + " >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::string path = dir + "/halvorn3/settings.txt";
    settings_UseFile(path.c_str());
    {
        GameSettingsStore store;
        int32_t renderer = 0;
        EXPECT_TRUE(store.ReadNumber("PreferredRenderer", &renderer, 4));
        EXPECT_EQ(renderer, 2);
        // Sets up both cases for the second run: a value that is present but differs from the
        // seeded 2, and one that is missing.
        store.WriteNumber("PreferredRenderer", 3);
        EXPECT_TRUE(settings_DeleteValue(store.CurrentKey, "LanguageType"));
    }
    ASSERT_EQ(std::system(run.c_str()), 0);
    settings_UseFile(path.c_str());
    {
        GameSettingsStore store;
        // Language starts at -1 because the seeded value is 0, which a failed read into a zeroed
        // variable would also show.
        int32_t renderer = 0, language = -1;
        EXPECT_TRUE(store.ReadNumber("PreferredRenderer", &renderer, 4));
        EXPECT_EQ(renderer, 3);
        EXPECT_TRUE(store.ReadNumber("LanguageType", &language, 4));
        EXPECT_EQ(language, 0);
    }
    // With nothing missing the file is not written again.
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(std::system(run.c_str()), 0);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Replacing the file with a newly written one would give it another inode, so the same number
    // shows that it was left alone.
    EXPECT_EQ(before.st_ino, after.st_ino);
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A settings file that cannot be written is said in the log when a write first fails (once, however many
// fail), and again on the way out, in a message box too, when the changes are lost; a file that can be
// written again by then takes them and nothing more is said.
TEST_F(SettingsTest, AFileThatCannotBeWrittenIsReportedOnTheWayOut) {
    // Static because the backend below is a lambda without captures and can reach only static
    // storage. It therefore outlives the test and is cleared before use.
    static std::vector<std::string> boxes;
    boxes.clear();
    plat_SetMessageBoxBackend([](const char *, const char *text) {
        boxes.push_back(text);
        return true;
    });
    std::string dir = MakeTempDir();
    for (bool mended : {false, true}) {
        SCOPED_TRACE(mended ? "mended before the end" : "still blocked at the end");
        boxes.clear();
        exit_Reset();
        // A file where the directory must go: no rights let it be made, not even root's.
        WriteFile(dir + "/blocked", "not a directory");
        std::string path = dir + "/blocked/halvorn3/settings.txt";
        // A regular file now stands where a directory is needed, so creating the path fails with
        // the system's "Not a directory" text, which the log check expects.
        settings_UseFile(path.c_str());
        ::testing::internal::CaptureStderr();
        {
            GameSettingsStore store;
            // False means that the value did not reach the disk, not that it was dropped. The
            // store keeps it in memory, which is why the mended round later finds the 4 in the
            // file.
            EXPECT_FALSE(store.WriteNumber("Detail", 3));
            EXPECT_FALSE(store.WriteNumber("Detail", 4));
        }
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(path + " cannot be written (Not a directory)"), std::string::npos) << log;
        // The second search starts one character past the first match, so finding nothing means
        // that two failed writes left a single message.
        EXPECT_EQ(log.find("cannot be written", log.find("cannot be written") + 1), std::string::npos) << log;
        // With the blocking file gone the directories can be made, and the exit handlers get one
        // more chance to save.
        if (mended) std::remove((dir + "/blocked").c_str());
        ::testing::internal::CaptureStderr();
        exit_RunHandlers();
        log = ::testing::internal::GetCapturedStderr();
        if (mended) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(log, "");
            // The file holds the later of the two values that failed to be written.
            EXPECT_NE(ReadFile(path).find("\"Detail\"=dword:00000004"), std::string::npos);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("could not be saved to " + path), std::string::npos) << boxes[0];
            EXPECT_NE(boxes[0].find("the changes made in this run are lost"), std::string::npos) << boxes[0];
            EXPECT_NE(log.find("could not be saved to " + path), std::string::npos) << log;
        }
    }
    exit_Reset();
    plat_SetMessageBoxBackend(nullptr);
    settings_UseMemoryStore();
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A line that names a value but cannot be read is where that value is written when it is set, and any
// other line that cannot be read is kept commented out: no value stands twice, none is read from junk.
TEST_F(SettingsTest, UnreadableLinesAreReplacedInPlaceOrCommentedOut) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/settings.txt";
    WriteFile(path, "[SOFTWARE\\Kestrom\\Halvorn3]\n"
                    "\"Detail\"=dword:zz\n"
                    "not a value\n"
                    "\"Kept\"=dword:00000007\n");
    settings_UseFile(path.c_str());
    GameSettingsStore store;
    int32_t n = 0;
    // The damaged line gives no value, yet its name is remembered, so the write below replaces
    // that line and does not add a second one.
    EXPECT_FALSE(store.ReadNumber("Detail", &n, 4));
    ASSERT_TRUE(store.WriteNumber("Detail", 3));
    settings_Flush();
    std::string text = ReadFile(path);
    // rfind with position 0 matches only at the very start, so this checks how the file begins and
    // leaves room for what the store adds further down, such as its version key.
    EXPECT_EQ(text.rfind("[SOFTWARE\\Kestrom\\Halvorn3]\n"
                         "\"Detail\"=dword:00000003\n"
                         "; not a value\n"
                         "\"Kept\"=dword:00000007\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("Detail", text.find("Detail") + 1), std::string::npos) << text;
    settings_UseMemoryStore();
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A file of random bytes around good lines, through what a start does with it (read, values written
// again and new ones, the version written): afterwards every value stands once and the good ones are
// kept.
TEST_F(SettingsTest, RandomBytesAroundGoodLinesLeaveEachValueOnce) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/settings.txt";
    // A fixed seed makes every run produce the same files, so a failing round can be repeated.
    std::mt19937 rng(71);
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        auto junk = [&rng] {
            // From 200 to 599 bytes of any value, so the junk can itself contain line breaks,
            // quotes, brackets and zeros.
            std::string j(200 + rng() % 400, ' ');
            for (char &c : j)
                c = static_cast<char>(rng() % 256);
            return j;
        };
        std::string text;
        // Each good line brings its own heading, because the junk before it may have opened
        // another section. The leading line break ends whatever line the junk left unfinished.
        // Good0 to Good3 start with the values 1 to 4.
        for (int good = 0; good < 4; good++)
            text += junk() + "\n[SOFTWARE\\Kestrom\\Halvorn3]\n\"Good" + std::to_string(good) +
                    "\"=dword:0000000" + std::to_string(good + 1) + "\n";
        text += junk();
        WriteFile(path, text);
        settings_UseFile(path.c_str());
        {
            GameSettingsStore store;
            ASSERT_TRUE(store.WriteNumber("Good0", 5));
            ASSERT_TRUE(store.WriteNumber("Fresh", 9));
            SettingsKey version =
                settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3\\Version");
            uint32_t major = 1;
            ASSERT_TRUE(settings_SetValue(version, "Major", SETTINGS_NUMBER, &major, 4));
            settings_CloseKey(version);
        }
        settings_Flush();

        // Each value once under each key, read as a person reads the file.
        std::map<std::string, int> seen;
        std::istringstream lines(ReadFile(path));
        std::string line, key;
        while (std::getline(lines, line)) {
            // Junk that was kept as a comment is skipped, since it may hold text that looks like a
            // value.
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') key = line;
            if (line[0] != '"') continue;
            size_t close = line.find('"', 1);
            if (close == std::string::npos) continue;
            std::string name = line.substr(1, close - 1);
            // Value names match without regard to case, so two spellings of one name count as the
            // same value. The cast to unsigned char is needed because tolower is undefined for
            // negative values other than EOF.
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(++seen[key + name], 1) << key << " " << name;
        }
        settings_UseFile(path.c_str());
        GameSettingsStore store;
        int32_t n = 0;
        // Good0 was overwritten with 5, and the others keep their index plus one.
        const int want[] = {5, 2, 3, 4};
        for (int good = 0; good < 4; good++) {
            EXPECT_TRUE(store.ReadNumber(("Good" + std::to_string(good)).c_str(), &n, 4)) << good;
            EXPECT_EQ(n, want[good]) << good;
        }
        EXPECT_TRUE(store.ReadNumber("Fresh", &n, 4));
        EXPECT_EQ(n, 9);
    }
    settings_UseMemoryStore();
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace

namespace {
using Snapshot = std::vector<std::pair<int, std::vector<uint8_t>>>;
// These have to match the names the damage test stores, and the empty name is the key's default
// value. Probe is left out on purpose: the test writes it between two snapshots, which must still
// compare equal.
const char *const FuzzNames[] = {"Number", "Negative", "Text", "Quoted", "Unterminated", "Blob", "Empty", ""};

// Type and bytes of each known value of the product key; type -1 for a value that is absent.
Snapshot TakeSnapshot() {
    Snapshot out;
    // Opened and not created, so taking a snapshot changes nothing. If damage took the heading
    // away, each name is recorded as absent, and every entry keeps its position for the
    // comparison.
    SettingsKey k = settings_OpenKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
    for (const char *name : FuzzNames) {
        SettingsValueType type = SETTINGS_NONE;
        uint8_t data[600];
        uint32_t size = sizeof data;
        if (k != SETTINGS_NO_KEY && settings_QueryValue(k, name, &type, data, &size))
            out.push_back({type, std::vector<uint8_t>(data, data + size)});
        else
            out.push_back({-1, {}});
    }
    if (k != SETTINGS_NO_KEY) settings_CloseKey(k);
    return out;
}
} // namespace

// A damaged file (cut, bytes overwritten, lines duplicated or made long) loads what it can; what it loaded
// is written back and read again unchanged (run under ASan).
TEST_F(SettingsTest, DamagedFilesLoadWhatTheyCanAndWriteItBackTheSame) {
    std::string dir = MakeTempDir();
    std::string path = dir + "/settings.txt";
    settings_UseFile(path.c_str());
    // Number bytes are given lowest first: 1e 00 00 00 is 30, and fe ff ff ff below is -2.
    PutRaw("Number", SETTINGS_NUMBER, "\x1e\0\0\0", 4);
    PutRaw("Negative", SETTINGS_NUMBER, "\xfe\xff\xff\xff", 4);
    PutRaw("Text", SETTINGS_TEXT, "plain", 6);
    // Eleven characters plus the zero make 12. The space after \x7f matters, because a hex escape
    // takes in every hex digit that follows and would swallow the e of end.
    PutRaw("Quoted", SETTINGS_TEXT, "q\"\\\n\t\x01\x7f end", 12);
    PutRaw("Unterminated", SETTINGS_TEXT, "ab", 2);
    PutRaw("Blob", SETTINGS_BYTES, "\x01\x02\xff", 3);
    PutRaw("Empty", SETTINGS_BYTES, "", 0);
    PutRaw("", SETTINGS_TEXT, "default", 8);
    // The sample comes from the store's own writer, so the damage falls on the number, quoted and
    // hex forms as they really appear in a file.
    const std::string sample = ReadFile(path);
    ASSERT_NE(sample.find("\"Quoted\""), std::string::npos);
    const char specials[] = {'"', '\\', '[', ']', '=', ',', ':', '(', ')', 'x', '\n', '\r', 0};
    TextMutation damage;
    // Assigned with an explicit length because the last character is a zero, which would end a
    // plain C string early. The others are the marks that give the file format its structure.
    damage.specials.assign(specials, sizeof specials);
    damage.overwrites = 6;
    damage.longRun = 500;
    std::mt19937 rng(20261226);
    int kept = 0;
    for (int round = 0; round < 150; round++) {
        std::string text = mutation_DamageText(sample, damage, rng);
        SCOPED_TRACE(round);
        WriteFile(path, text);
        settings_UseFile(path.c_str());
        Snapshot loaded = TakeSnapshot();
        kept += loaded.size() > 1 ? 1 : 0;
        // Any change writes the whole store back.
        SettingsKey k = settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
        ASSERT_NE(k, SETTINGS_NO_KEY);
        // The snapshot taken before this holds what the parser made of the damaged text. This
        // write makes the store put all of it back on disk in its own form.
        ASSERT_TRUE(settings_SetValue(k, "Probe", SETTINGS_NUMBER, "\1\0\0\0", 4));
        settings_CloseKey(k);
        // Loading once more makes the second snapshot come from the rewritten file. A value that
        // changed, vanished or appeared between the two loads fails the comparison.
        settings_UseFile(path.c_str());
        ASSERT_EQ(TakeSnapshot(), loaded) << ReadFile(path);
    }
    // Damage rarely takes everything: most damaged files still give values back.
    EXPECT_GT(kept, 50);
    settings_UseMemoryStore();
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
