#include <gtest/gtest.h>

#include <string>

#include "core/args.h"

namespace {

struct GatherCase {
    const char *line;
    std::vector<std::string> entries; // from entry 1 on
    int count;
};

void PrintTo(const GatherCase &c, std::ostream *os) {
    *os << '\'' << c.line << '\'';
}

class ArgsGather : public ::testing::TestWithParam<GatherCase> {};

TEST_P(ArgsGather, SplitsAsTheTableExpects) {
    const GatherCase &c = GetParam();
    args_Reset();
    args_Gather(c.line);
    EXPECT_EQ(args_Count(), c.count);
    for (size_t i = 0; i < c.entries.size(); i++)
        EXPECT_EQ(std::string(args_Value(int(i) + 1)), c.entries[i]) << "entry " << i + 1;
    EXPECT_STREQ(args_Value(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgsGather,
    ::testing::Values(
        GatherCase{"", {""}, 2}, GatherCase{"-launched", {"-launched"}, 2},
        // A quoted folder keeps its blanks and case; the blank after the quote is an empty entry.
        GatherCase{
            "-setdir \"C:\\My Games\\H3\" -Launched", {"-setdir", "C:\\My Games\\H3", "", "-Launched"}, 5},
        GatherCase{"-framecap  60", {"-framecap", "", "60"}, 4}, GatherCase{" -x", {"", "-x"}, 3},
        // A quote inside a word is an ordinary character.
        GatherCase{"a\"b c", {"a\"b", "c"}, 3}));

TEST(Args, FindIgnoresCaseAndValuesKeepTheirs) {
    args_Reset();
    args_Gather("-launched -NOMULTITEXTURE -setdir /home/Pilot/Data");
    EXPECT_EQ(args_Find("-NoMultitexture"), 2);
    EXPECT_EQ(args_Find("-LAUNCHED"), 1);
    int i = args_Find("-setdir");
    ASSERT_EQ(i, 3);
    EXPECT_STREQ(args_Value(i + 1), "/home/Pilot/Data");
    EXPECT_EQ(args_Find("-nosound"), 0);
}

TEST(Args, OptionAtTheEndHasTheEmptyValue) {
    args_Reset();
    args_Gather("-launched -framecap");
    int i = args_Find("-framecap");
    ASSERT_EQ(i, 2);
    EXPECT_STREQ(args_Value(i + 1), "");
    EXPECT_STREQ(args_Value(1000), "");
    EXPECT_STREQ(args_Value(-1), "");
}

TEST(Args, EmptyLineFindsNothing) {
    args_Reset();
    args_Gather("");
    EXPECT_EQ(args_Find("-launched"), 0);
    EXPECT_EQ(args_Find("-x"), 0);
}

// A long command line keeps every word, and a path as long as the system allows stays whole.
TEST(Args, EveryWordAndWholePathsAreKept) {
    args_Reset();
    std::string line;
    for (int i = 1; i < 60; i++)
        line += "w" + std::to_string(i) + " ";
    line += "-launched";
    args_Gather(line.c_str());
    EXPECT_EQ(args_Count(), 61);
    EXPECT_EQ(args_Find("w29"), 29);
    EXPECT_EQ(args_Find("w30"), 30);
    EXPECT_EQ(args_Find("w59"), 59);
    EXPECT_EQ(args_Find("-launched"), 60);
    EXPECT_STREQ(args_Value(61), "");

    args_Reset();
    std::string path = "/" + std::string(MAX_ARG_LENGTH - 2, 'p');
    args_Gather(("-setdir \"" + path + "\" -b " + std::string(MAX_ARG_LENGTH + 50, 'x')).c_str());
    EXPECT_EQ(std::string(args_Value(args_Find("-setdir") + 1)), path);
    EXPECT_EQ(args_Find("-b"), 4);
    // Beyond the system's limit no path can be named: the word is cut there.
    EXPECT_EQ(std::string(args_Value(5)), std::string(MAX_ARG_LENGTH - 1, 'x'));
}

} // namespace
