/*
 * Checks the random numbers, the text helpers, fatal errors, the system version check and the exit
 * handlers. Fatal errors are tested in two ways: inside the test process a hook throws, so that
 * the pending message and caption can be read afterwards, and in a child process the program
 * really exits, so that its status and error output can be compared. The pending error and the
 * handler list are global, so the tests that use them reset them first or in TearDown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "childprocess.h"
#include "core/errors/debug.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "platform/sysinfo.h"

namespace {

TEST(Random, DefaultSeedAndReseeding) {
    rnd_Seed(1);
    // The sequence that the Microsoft C runtime's rand gives after seed 1.
    EXPECT_EQ(rnd_Next(), 41);
    EXPECT_EQ(rnd_Next(), 18467);
    EXPECT_EQ(rnd_Next(), 6334);
    rnd_Seed(12345);
    int a = rnd_Next(), b = rnd_Next();
    rnd_Seed(12345);
    EXPECT_EQ(rnd_Next(), a);
    EXPECT_EQ(rnd_Next(), b);
    for (int i = 0; i < 1000; i++) {
        int v = rnd_Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

// The result is the length when the text fits with its terminator, and -1 when it was cut; the
// stored text is terminated in both cases.
TEST(Text, BoundedFormat) {
    struct Case {
        size_t size;
        const char *text;
        const char *stored;
        int result;
    } cases[] = {
        {8, "abcdefghijklmnopqrst", "abcdefg", -1}, // cut
        {8, "abcdefg", "abcdefg", 7},               // fills exactly size - 1
        {8, "abc", "abc", 3},
        {1, "abc", "", -1},
        {4, "", "", 0},
    };
    for (const Case &c : cases) {
        char buf[32];
        // The filler makes a stray write visible. With size 8 the function may touch bytes 0 to 7,
        // and byte 8 must still be Z. Sizes must stay below 32 for that byte to exist.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(text_FormatBounded(buf, c.size, "%s", c.text), c.result) << c.text;
        EXPECT_STREQ(buf, c.stored) << c.text;
        EXPECT_EQ(buf[c.size], 'Z') << "wrote past the buffer: " << c.text;
    }
}

// Quotes are dropped wherever they stand, blanks go only at the two ends, and the size includes
// the terminator, so size 4 leaves abc of abcdef. The result is 0 even for a cut text.
TEST(Text, TrimCopy) {
    struct Case {
        const char *src;
        size_t size;
        const char *expected;
    } cases[] = {
        {"   \"abc def\"  ", 32, "abc def"},
        {"caf\xe9", 32, "caf"}, // bytes above 127 count as blanks
        {" \t\r\n ", 32, ""},
        {"abcdef", 4, "abc"},
        {"a \"b\" c", 32, "a b c"},
        {"\x01x\x7f", 32, "x\x7f"},
    };
    for (const Case &c : cases) {
        char buf[32];
        EXPECT_EQ(text_TrimCopy(buf, c.src, c.size), 0);
        EXPECT_STREQ(buf, c.expected) << c.src;
    }
}

TEST(Text, HasWildcard) {
    // A backslash takes the meaning from the character after it, and a bracket counts only when a
    // closing one follows. In the pattern with both an escaped question mark and a star, the star
    // alone makes the answer true.
    const std::pair<const char *, bool> cases[] = {
        {"plain.kgf", false}, {"*.kgf", true},   {"a?c", true},  {"a\\*", false},
        {"a\\?b*", true},     {"[ab]", true},    {"ab]", false}, {"[ab", false},
        {"abc\\", false},     {"\\[ab]", false}, {"", false},
    };
    for (auto [pattern, expected] : cases)
        EXPECT_EQ(text_HasWildcard(pattern), expected) << pattern;
}

TEST(Text, WildcardMatch) {
    struct Case {
        const char *pattern, *text;
        // With leadingDot set, a dot at the start of the text is matched only by a dot in the
        // pattern, not by a star or question mark.
        bool caseSensitive, leadingDot, expected;
    } cases[] = {
        {"*.kgf", "Wall.KGF", false, false, true},
        {"*.kgf", "Wall.KGF", true, false, false},
        {"[!a-c]x", "dx", false, false, true},
        {"[!a-c]x", "bx", false, false, false},
        {"[^a-c]x", "bx", false, false, false},
        {"a\\*", "a*", false, false, true},
        {"a\\*", "ab", false, false, false},
        {"*", ".hidden", false, true, false},
        {"*", ".hidden", false, false, true},
        {"?hidden", ".hidden", false, true, false},
        {".*", ".hidden", false, true, true},
        {"a*", "a.b", false, true, true}, // only the first character is guarded
        {"*", "", false, false, true},
        {"", "", false, false, true},
        {"", "a", false, false, false},
        {"a?c", "abc", false, false, true},
        {"a?c", "ac", false, false, false},
        {"*?", "", false, false, false},
        {"*b*", "aaabaaa", false, false, true},
        {"a*b*c", "a-b-x", false, false, false},
        {"[]]x", "]x", false, false, true},  // the first member may be "]"
        {"[a-]", "-", false, false, true},   // "-" before "]" is a member
        {"[a\\]]", "]", false, false, true}, // escaped member
        {"[abc", "a", false, false, false},  // unclosed set
        {"[A-C]", "b", false, false, false}, // sets ignore the case flag
        {"FILE?.TXT", "file1.txt", false, false, true},
        {"*.t[xy]t", "a.b.tyt", false, false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_WildcardMatch(c.pattern, c.text, c.caseSensitive, c.leadingDot), c.expected)
            << "'" << c.pattern << "' against '" << c.text << "'";
}

TEST(Text, NestedStarsOnLongTextsFinish) {
    // The text has no b, so the first match must fail. A matcher that retried every split among
    // the stars would practically never finish on 20000 characters.
    std::string text(20000, 'a');
    const char *pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(text_WildcardMatch(pattern, text.c_str(), false, false));
    text += 'b';
    EXPECT_TRUE(text_WildcardMatch(pattern, text.c_str(), false, false));
}

struct FatalThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The hook throws out of err_Fatal, so the process survives and the pending message and caption
// can be looked at.
class Fatal : public ::testing::Test {
  protected:
    void SetUp() override {
        err_SetFatalHook([](const char *message) { throw FatalThrown(message); });
    }
    void TearDown() override {
        err_SetFatalHook(nullptr);
        err_Reset();
        exit_Reset();
    }
};

TEST_F(Fatal, MessageIsCutToTheBuffer) {
    err_SetupReporting(0, 0, "Halvorn 3");
    for (int length : {2000, 3000}) {
        std::string text(size_t(length), 'x');
        EXPECT_THROW(err_Fatal("%s", text.c_str()), FatalThrown);
        std::string message = err_PendingMessage();
        // The prefix takes 7 characters and 1992 of the text follow, 1999 in all, which fills a
        // 2000-byte buffer with the terminator. Both lengths therefore give the same message.
        EXPECT_EQ(message, "Error: " + std::string(1992, 'x'));
        EXPECT_STREQ(err_PendingCaption(), "Halvorn 3 Error");
    }
}

TEST_F(Fatal, TitleAndCaption) {
    EXPECT_THROW(err_Fatal("early"), FatalThrown);
    EXPECT_STREQ(err_PendingCaption(), " Error"); // before reporting is set up
    err_SetupReporting(0, 0, "A title that is much longer than thirty-one characters");
    // Setting up reporting also clears the message left by the earlier error.
    EXPECT_STREQ(err_PendingMessage(), "");
    EXPECT_THROW(err_Fatal("value %d", 7), FatalThrown);
    EXPECT_STREQ(err_PendingMessage(), "Error: value 7");
    // The title is cut to 31 characters before the word Error is added.
    EXPECT_STREQ(err_PendingCaption(), "A title that is much longer tha Error");
}

TEST(FatalExit, BoxAfterLaterHandlersBeforeEarlierOnes) {
    ChildResult r = RunInChild([] {
        exit_Reset();
        err_Reset();
        // Handlers run last in, first out, and the box takes the place at which reporting was set
        // up. What was registered after that point prints before the box, what was registered
        // earlier prints after it.
        exit_Register([] { fputs("[earlier]\n", stderr); });
        err_SetupReporting(0, 0, "Halvorn 3");
        exit_Register([] { fputs("[later]\n", stderr); });
        std::string text(2000, 'y');
        err_Fatal("%s", text.c_str());
    });
    EXPECT_TRUE(r.Exited(1)) << r.status;
    std::string box = "Halvorn 3 Error\nError: " + std::string(1992, 'y') + "\n";
    EXPECT_EQ(r.err, "[later]\n" + box + "[earlier]\n");
}

TEST(FatalExit, BeforeSetUpTheBoxShowsAtOnce) {
    ChildResult r = RunInChild([] {
        exit_Reset();
        err_Reset();
        exit_Register([] { fputs("[handler]\n", stderr); });
        err_Fatal("early");
    });
    EXPECT_TRUE(r.Exited(1));
    // Without reporting set up, the box does not wait for the handlers, and its caption has no
    // title in front.
    EXPECT_EQ(r.err, " Error\nError: early\n[handler]\n");
}

TEST(OsVersionCheck, OldSystemsStop) {
    struct Case {
        int platform, major;
        const char *message; // null: the check passes
    } cases[] = {
        {1, 3, "This application will only run on Windows 95 or Windows NT."},
        {2, 3, "This application needs Windows NT 4.0 or higher."},
        {1, 4, nullptr},
        {2, 4, nullptr},
    };
    for (const Case &c : cases) {
        ChildResult r = RunInChild([&] {
            SysOsVersion v;
            v.platform = c.platform;
            v.major = c.major;
            sys_SetOsVersion(v);
            exit_Reset();
            dbg_CheckWindowsVersion();
            // Reached only when the check returns, so status 7 means passed and status 1 means
            // stopped. Using _exit leaves the exit handlers out of the result.
            _exit(7);
        });
        if (c.message) {
            EXPECT_TRUE(r.Exited(1)) << c.platform << "." << c.major;
            EXPECT_EQ(r.err, std::string("Error\n") + c.message + "\n");
        } else {
            EXPECT_TRUE(r.Exited(7)) << c.platform << "." << c.major;
        }
    }
}

TEST(ExitHandlers, ReverseOrderEachOnceAndReset) {
    // Static, so that the lambdas can use it without a capture.
    static std::string order;
    order.clear();
    exit_Reset();
    exit_Register([] { order += "a"; });
    exit_Register([] {
        order += "b";
        exit_Register([] { order += "c"; }); // registered while running: still runs
    });
    exit_RunHandlers();
    // The run starts with b, the last one registered; b adds c, which is then the newest and runs
    // next, and a comes last.
    EXPECT_EQ(order, "bca");
    exit_RunHandlers();
    EXPECT_EQ(order, "bca");
    exit_Register([] { order += "x"; });
    // A reset drops x without running it, so the order string stays as it was.
    exit_Reset();
    exit_RunHandlers();
    EXPECT_EQ(order, "bca");
}

} // namespace
