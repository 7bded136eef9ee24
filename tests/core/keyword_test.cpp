/*
 * Runs KeywordReader over small text files and compares the code and value of the pairs it hands
 * back. A test writes its content to a scratch file, opens it with an optional header and a
 * keyword callback, then alternates NextLine with ParseLine until the line is used up. Codes from
 * zero up come from the callback or mark a symbol definition, and negative ones report an unmapped
 * keyword, a comment or the end of the line. The last test feeds randomly damaged text through the
 * same calls and checks bounds, not values.
 */
#include "core/cfile/keyword.h"
#include "mutation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/mem.h"
#include "testdir.h"

namespace {
// The index in the table becomes the code ParseLine returns, so "level" gives 2. The comparison is
// exact in case, and -1 marks a keyword as unmapped.
int lookup(const char *keyword) {
    static const char *names[] = {"a", "b", "level", "name"};
    for (int i = 0; i < 4; i++)
        if (std::strcmp(keyword, names[i]) == 0) return i;
    return -1;
}

// Written by remember and kept between tests, so look at it only after a parse that has called
// remember.
std::string lastKeyword;
// Accepts any keyword with a code that is not negative, so parseAll carries on with the line, and
// keeps the keyword as the reader passed it, after quotes are removed and long names cut.
int remember(const char *keyword) {
    lastKeyword = keyword;
    return 7;
}

class KeywordFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        dir_ = MakeScratchDir("h3keyword");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        for (const std::string &f : files_)
            std::remove(f.c_str());
        // rmdir removes only an empty directory, so the files have to be deleted first.
        rmdir(dir_.c_str());
    }
    std::string write(const std::string &content) {
        // The number of files written so far makes each path new, so a test can write a second
        // file while a reader still has the first one open.
        std::string path = dir_ + "/f" + std::to_string(files_.size()) + ".txt";
        // Binary mode keeps \r\n and stray bytes exactly as the test spelled them.
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }
    // Every pair of the file's lines, each line ending with its first negative result.
    std::vector<std::pair<int, std::string>> parseAll(KeywordReader &kr, size_t valueSize = 256) {
        std::vector<std::pair<int, std::string>> out;
        while (kr.NextLine()) {
            for (;;) {
                char value[256];
                // The fill leaves no zero byte in the buffer, so a terminator found there was put
                // there by the reader. valueSize must not exceed these 256 bytes.
                std::memset(value, 'X', sizeof value);
                int r = kr.ParseLine(value, valueSize);
                // At the end of a line the buffer may still hold the fill, so an empty string is
                // stored in its place.
                out.push_back({r, r == KW_LINE_DONE ? "" : std::string(value)});
                if (r < 0) break;
            }
        }
        return out;
    }
    std::string dir_;
    std::vector<std::string> files_;
};
} // namespace

// A header must match the first line exactly, apart from its line ending: a trailing space or
// other capitals refuse the file, and so does an empty file. A null header accepts any first line.
TEST_F(KeywordFiles, HeaderLine) {
    struct Case {
        std::string content;
        const char *header;
        bool opens;
    } cases[] = {
        {"[controller settings]\na=1\n", "[controller settings]", true},
        {"[controller settings]\r\na=1\r\n", "[controller settings]", true},
        {"[controller settings] \na=1\n", "[controller settings]", false},
        {"[Controller Settings]\n", "[controller settings]", false},
        {"", "[theme file]", false},
        {"a=1\n", nullptr, true},
    };
    for (const Case &c : cases) {
        KeywordReader kr;
        EXPECT_EQ(kr.Open(write(c.content).c_str(), c.header, lookup), c.opens) << c.content;
    }
    KeywordReader kr;
    EXPECT_FALSE(kr.Open((dir_ + "/absent").c_str(), nullptr, lookup));

    // The header is consumed; without one the first line is data. A second Open is refused.
    std::string path = write("[theme file]\na=1\n");
    ASSERT_TRUE(kr.Open(path.c_str(), "[theme file]", lookup));
    EXPECT_FALSE(kr.Open(path.c_str(), "[theme file]", lookup));
    auto pairs = parseAll(kr);
    // One data line is left after the header, and it gives two results: the pair and the end of
    // the line.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(0, std::string("1")));
    kr.Close();
    ASSERT_TRUE(kr.Open(path.c_str(), nullptr, lookup));
    ASSERT_TRUE(kr.NextLine());
    char value[256];
    // Read as data, "[theme file]" splits at the space: "[theme" is an unmapped keyword and
    // "file]" its value.
    EXPECT_EQ(kr.ParseLine(value, sizeof value), -1);
    EXPECT_STREQ(value, "file]");
}

TEST_F(KeywordFiles, PairsOnALine) {
    using P = std::vector<std::pair<int, std::string>>;
    // The first separator after the keyword decides what follows. In "name: value" the colon ends
    // the keyword and the space is skipped, but in "name = value" the space ends it, so the value
    // is "= value". Runs of tabs, commas and semicolons before a value are skipped, which is why
    // "b" becomes the value of "a" in the sixth case.
    struct Case {
        const char *line;
        P want;
    } cases[] = {
        {"a=1, b=2", {{0, "1"}, {1, "2"}, {-3, ""}}},
        {"a=1;b=2;", {{0, "1"}, {1, "2"}, {-3, ""}}},
        {"name value", {{3, "value"}, {-3, ""}}},
        {"name: value", {{3, "value"}, {-3, ""}}},
        {"name = value", {{3, "= value"}, {-3, ""}}},
        {"\t a\t,,;b", {{0, "b"}, {-3, ""}}},
        {"a", {{0, ""}, {-3, ""}}},
        {"   \t ", {{-3, ""}}},
        {"", {{-3, ""}}},
        {"  ==::", {{-3, ""}}},
        {"@comment a=1, b=2", {{-2, "a=1"}}},
        {"other=5, a=1", {{-1, "5"}}},
        {"\"\"=5", {{-1, "5"}}},
    };
    for (const Case &c : cases) {
        KeywordReader kr;
        ASSERT_TRUE(kr.Open(write(std::string(c.line) + "\n").c_str(), nullptr, lookup));
        EXPECT_EQ(parseAll(kr), c.want) << c.line;
    }

    // Without a callback every keyword is unmapped; an empty keyword with a value still asks it.
    KeywordReader bare;
    ASSERT_TRUE(bare.Open(write("a=1\n").c_str(), nullptr, nullptr));
    // -1024 tells a missing callback apart from the -1 that lookup itself returns.
    EXPECT_EQ(parseAll(bare), (P{{-1024, "1"}}));
    KeywordReader asks;
    ASSERT_TRUE(asks.Open(write("\"\":5\n").c_str(), nullptr, remember));
    EXPECT_EQ(parseAll(asks)[0], std::make_pair(7, std::string("5")));
    EXPECT_EQ(lastKeyword, "");
}

TEST_F(KeywordFiles, Symbols) {
    using P = std::vector<std::pair<int, std::string>>;
    KeywordReader kr;
    ASSERT_TRUE(kr.Open(write("#skill 3\n"
                              "level=#skill\n"
                              "level=#none\n"
                              "level=#Skill\n"
                              "#base 7, #mid #base; #top=#mid\n"
                              "level=#top\n"
                              "#skill 4\n"
                              "level=#skill, a=#base\n")
                            .c_str(),
                        nullptr, lookup));
    // A definition reports 1024 and its value. #mid and #top are resolved as they are defined, so
    // all three symbols on that line hold "7". An unknown or differently capitalised symbol gives
    // -1 with its text unchanged, and parseAll leaves the line there, so no -3 follows. The second
    // #skill replaces the first for the lines after it.
    EXPECT_EQ(parseAll(kr), (P{{1024, "3"},
                               {-3, ""},
                               {2, "3"},
                               {-3, ""},
                               {-1, "#none"},
                               {-1, "#Skill"},
                               {1024, "7"},
                               {1024, "7"},
                               {1024, "7"},
                               {-3, ""},
                               {2, "7"},
                               {-3, ""},
                               {1024, "4"},
                               {-3, ""},
                               {2, "4"},
                               {0, "7"},
                               {-3, ""}}));
    // Lookup takes the name without its #. Symbols outlast the end of the file and go away with
    // Close.
    EXPECT_STREQ(kr.FindSymbol("top"), "7");
    EXPECT_EQ(kr.FindSymbol("TOP"), nullptr);
    kr.Close();
    EXPECT_EQ(kr.FindSymbol("top"), nullptr);

    // Symbol names are cut to 35 characters; a value is cut to the caller's buffer.
    KeywordReader direct;
    std::string longName(40, 'n');
    // Symbols can be defined on a reader that has no file open.
    direct.DefineSymbol(longName.c_str(), "x");
    EXPECT_STREQ(direct.FindSymbol(longName.substr(0, 35).c_str()), "x");
    KeywordReader cut;
    ASSERT_TRUE(cut.Open(write("#s abcdefghij\nlevel=#s\n").c_str(), nullptr, lookup));
    EXPECT_EQ(parseAll(cut, 5), (P{{1024, "abcd"}, {-3, ""}, {2, "abcd"}, {-3, ""}}));
}

TEST_F(KeywordFiles, LongLinesAndFields) {
    using P = std::vector<std::pair<int, std::string>>;
    std::string exact = "a=" + std::string(253, 'v');  // 255 characters: kept whole
    // The line is 300 characters long. The 255 kept are "b=" and 253 letters, and the other 45
    // must not turn up as a line of their own.
    std::string longer = "b=" + std::string(298, 'w'); // cut at 255, the rest dropped
    std::string longKey = std::string(40, 'k') + "=1"; // keyword cut to 31 characters
    KeywordReader kr;
    ASSERT_TRUE(
        kr.Open(write(exact + "\n" + longer + "\n" + longKey + "\nname=end").c_str(), nullptr, remember));
    P got = parseAll(kr);
    // Four lines with two results each. The last one has no newline and still counts.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].second, std::string(253, 'v'));
    EXPECT_EQ(got[2].second, std::string(253, 'w'));
    EXPECT_EQ(got[6], std::make_pair(7, std::string("end")));
    KeywordReader keys;
    // In the file above, "name" came after the long keyword and overwrote lastKeyword, so the long
    // one is parsed again by itself.
    ASSERT_TRUE(keys.Open(write(longKey + "\n").c_str(), nullptr, remember));
    parseAll(keys);
    EXPECT_EQ(lastKeyword, std::string(31, 'k'));

    // A value longer than the caller's buffer is cut to fit it.
    KeywordReader small;
    ASSERT_TRUE(small.Open(write("name=abcdefgh\n").c_str(), nullptr, lookup));
    EXPECT_EQ(parseAll(small, 4), (P{{3, "abc"}, {-3, ""}}));
}

TEST_F(KeywordFiles, Lifecycle) {
    KeywordReader kr;
    char value[256];
    EXPECT_FALSE(kr.NextLine());
    EXPECT_EQ(kr.ParseLine(value, sizeof value), -3);
    ASSERT_TRUE(kr.Open(write("a=1\nb=2").c_str(), nullptr, lookup));
    // Open does not make a line current; until NextLine is called, ParseLine reports the end of
    // the line.
    EXPECT_EQ(kr.ParseLine(value, sizeof value), -3);
    ASSERT_TRUE(kr.NextLine());
    EXPECT_EQ(kr.ParseLine(value, sizeof value), 0);
    // A used up line keeps answering -3 and does not run on into the next one.
    EXPECT_EQ(kr.ParseLine(value, sizeof value), -3);
    ASSERT_TRUE(kr.NextLine());
    EXPECT_EQ(kr.ParseLine(value, sizeof value), 1);
    EXPECT_FALSE(kr.NextLine());
    kr.Close();
    EXPECT_FALSE(kr.NextLine());
    // Closed, it opens again.
    EXPECT_TRUE(kr.Open(write("x\n").c_str(), nullptr, lookup));
}

// Damaged files (cut, bytes overwritten, long lines spliced in) are read to their end: every pair's value
// is terminated within the caller's buffer, symbols resolve, and each line is used up in a bounded number
// of calls (run under ASan).
TEST_F(KeywordFiles, DamagedFilesAreReadToTheirEnd) {
    const std::string sample = "[server config file]\r\n"
                               "a=1, b=2;level: 3\n"
                               "#skill 3\n"
                               "level=#skill, name=#none\n"
                               "@skip=this, a=9\n"
                               "name = spaced \"quoted\" value ;;, b\t\n"
                               "#" +
                               std::string(40, 's') +
                               "=long symbol name\n"
                               "b=#" +
                               std::string(40, 's') + "\n";
    // The list starts with a zero byte, so it has to be assigned with its size below; as a C
    // string it would be empty.
    const char specials[] = {0, '\r', '\n', '#', '@', ',', ';', '=', ':', ' ', '\t', '"', char(0xE9)};
    TextMutation damage;
    damage.specials.assign(specials, sizeof specials);
    // The fixed seed repeats the same damage on every run, so the round number in a failure is
    // enough to find its text.
    std::mt19937 rng(20261226);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    int opened = 0;
    for (int round = 0; round < 400; round++) {
        std::string text = mutation_DamageText(sample, damage, rng);
        SCOPED_TRACE(round);
        KeywordReader kr;
        // Odd rounds ask for the header and are refused when the damage hit it; even rounds read
        // whatever is left.
        if (!kr.Open(write(text).c_str(), round % 2 ? "[server config file]" : nullptr, lookup)) continue;
        opened++;
        int lines = 0;
        while (kr.NextLine()) {
            // A text of n bytes holds at most n newlines, hence at most n + 1 lines.
            ASSERT_LE(++lines, static_cast<int>(text.size()) + 1);
            // Sizes run from 1 to 256, so the 257-byte buffer keeps at least one byte past the
            // size the reader is told.
            size_t valueSize = 1 + pick(256);
            int calls = 0;
            for (;;) {
                char value[257];
                std::memset(value, 'X', sizeof value);
                int r = kr.ParseLine(value, valueSize);
                // A line keeps at most 255 characters, so a reader that stops moving forward soon
                // passes this limit.
                ASSERT_LE(++calls, 257);
                // Unlike parseAll, this loop goes on after unmapped keywords and comments, so the
                // rest of such lines is read too.
                if (r == KW_LINE_DONE) break;
                ASSERT_LT(strnlen(value, sizeof value), valueSize);
            }
        }
        kr.Close();
    }
    // Most damage leaves a file that is still read: the loop above looked at lines, not only at refusals.
    EXPECT_GT(opened, 100);
}
