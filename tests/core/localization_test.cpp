/*
 * Checks how string table files are parsed, how the main table is loaded and looked up, and when a
 * text from it may serve as a printf format. The selected language and the main table are global,
 * so a test selects a language before it loads, and frees the main table before it loads another.
 * Tables are written as raw text where the syntax matters and through the h3writers helpers
 * elsewhere. The main table takes no path: its h3.str is found through the cfile search
 * directories.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "mutation.h"
#include "writers/strwriter.h"
#include "testdir.h"

namespace {

// Each test starts in English with no main table and with a directory of its own.
class StringTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        dir = MakeScratchDir("h3loc.");
        // The main table loads once until it is freed, so one left by an earlier test would block
        // the next load.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
    }
    void TearDown() override {
        loc_FreeMainTable();
        // The search list is global and would otherwise still name the directory deleted below.
        cfile_ClearSearchDirs();
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Writes in binary, so \r\n stays as given. A second call with the same name replaces the
    // file, which the damage test uses for its h3.str.
    std::string Write(const std::string &name, const std::string &text) {
        std::string path = dir + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    // The table of a file in a language; "(failed)" when the load fails.
    static std::vector<std::string> Load(const std::string &path, int language) {
        // The language stays selected after the load, and tests read it back to see that falling
        // back to English does not change it.
        loc_SelectLanguage(language);
        char **table = nullptr;
        int count = -1;
        if (!loc_LoadTableFile(path.c_str(), &table, &count)) return {"(failed)"};
        std::vector<std::string> out;
        // A null entry is shown as a word, since a std::string cannot be built from a null
        // pointer.
        for (int i = 0; i < count; i++)
            out.push_back(table[i] ? table[i] : "(null)");
        // The strings were copied into out above, so the table can be freed before returning.
        loc_FreeTableFile(table, count);
        return out;
    }
    std::string dir;
};

using Strings = std::vector<std::string>;

// A line that starts with a tag begins an entry, !=! for English and !G! for German, and untagged
// lines continue the one before. The blank line before !/! is not kept, and nothing after !/! is
// read.
TEST_F(StringTableTest, LanguagesContinuationsAndEnd) {
    std::string path = Write("t.str", "!=!Hello\r\n!G!Hallo\n!=!Two\nlines\n\n!/!\nignored\n");
    EXPECT_EQ(Load(path, LANG_ENGLISH), (Strings{"Hello", "Two\nlines"}));
    EXPECT_EQ(Load(path, LANG_GERMAN), (Strings{"Hallo"}));
    // No Spanish entry at all: the English ones, and the language stays selected.
    EXPECT_EQ(Load(path, LANG_SPANISH), (Strings{"Hello", "Two\nlines"}));
    EXPECT_EQ(loc_CurrentLanguage(), LANG_SPANISH);

    // A language without a tag (none selected yet, or a number past the table) has no entries of its own:
    // continuation lines are not entries, and the English ones are loaded.
    for (int none : {-1, LANG_COUNT, 99}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(Load(path, none), (Strings{"Hello", "Two\nlines"}));
        EXPECT_EQ(loc_CurrentLanguage(), none);
    }

    // Text before the first tag belongs to no entry. The load succeeds with an empty table, unlike
    // that of the absent file below.
    EXPECT_EQ(Load(Write("empty.str", "just text\n!G!\n"), LANG_ENGLISH), Strings{});
    EXPECT_EQ(Load(dir + "/absent.str", LANG_ENGLISH), Strings{"(failed)"});
    // Junk values show that a failed load clears both outputs.
    char **table = reinterpret_cast<char **>(1);
    int count = 5;
    EXPECT_FALSE(loc_LoadTableFile(nullptr, &table, &count));
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(StringTableTest, Escapes) {
    // A number after a backslash is decimal and takes all the digits that follow, modulo 256: \65
    // is A, \0065 is A as well, and \999 gives 231. \0 ends the text. An unknown letter loses its
    // backslash, while a backslash at the end of the line stays. In the long number, 10^23 is a
    // multiple of 256, so one less leaves 255.
    struct Case {
        const char *line;
        std::string expect;
    } cases[] = {
        {"A\\65B", "AAB"},
        {"a\\tb", "a\tb"},
        {"x\\0y", "x"},
        {"\\999", std::string(1, char(999 % 256))},
        {"\\0065x", "Ax"},
        {"n\\Nr\\R", "n\nr\r"},
        {"q\\\"\\\\", "q\"\\"},
        {"odd\\q", "oddq"},
        {"end\\", "end\\"},
        // 10^23 - 1 modulo 256, with no overflow on the way.
        {"big\\99999999999999999999999", "big" + std::string(1, char(255))},
    };
    std::string text;
    for (const Case &c : cases)
        text += std::string("!=!") + c.line + "\n";
    // The text has already ended at \0, so the continuation line must not show up after "cut".
    text += "!=!cut\\0here\nand no continuation\n";
    std::string path = Write("esc.str", text);
    Strings got = Load(path, LANG_ENGLISH);
    ASSERT_EQ(got.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(got[i], cases[i].expect) << cases[i].line;
    EXPECT_EQ(got.back(), "cut");
}

TEST_F(StringTableTest, MalformedFileLoadsWhatItCan) {
    // No end tag, a line far over the limit with a tag after the cut, and an escape past 255.
    std::string longLine = "!=!" + std::string(9000, 'a') + "!=!not a tag";
    std::string path = Write("bad.str", "!=!one\n" + longLine + "\n!=!three\\999\nmore");
    Strings got = Load(path, LANG_ENGLISH);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "one");
    // A line is cut at 8191 characters, three of them the tag. The !=! beyond the cut is dropped
    // with the rest and starts no entry, so the table has three.
    EXPECT_EQ(got[1], std::string(8191 - 3, 'a'));
    // 999 modulo 256 is 231. The last line has neither a newline nor an end tag and is still
    // joined on.
    EXPECT_EQ(got[2], "three" + std::string(1, char(231)) + "\nmore");
}

TEST_F(StringTableTest, MainTable) {
    EXPECT_EQ(loc_LoadMainTable(), 0); // not there yet
    EXPECT_STREQ(loc_StringById(0), "!!ERROR MISSING STRING!!");
    loc_FreeMainTable();

    h3writers::StrString a, b, c;
    a.texts[LANG_ENGLISH] = "Score: %d";
    a.texts[LANG_GERMAN] = "Punkte: %d";
    b.texts[LANG_ENGLISH] = "Player %s left";
    b.texts[LANG_GERMAN] = "%d hat verlassen"; // takes other arguments than the English text
    c.texts[LANG_ENGLISH] = "Only English\n100%%";
    ASSERT_TRUE(h3writers::str_Write(dir + "/h3.str", {a, b, c}));
    ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));

    loc_SelectLanguage(LANG_GERMAN);
    ASSERT_EQ(loc_LoadMainTable(), 3);
    EXPECT_STREQ(loc_StringById(0), "Punkte: %d");
    // The German text wants a number where the English one takes a string, so the English text
    // stands in.
    EXPECT_STREQ(loc_StringById(1), "Player %s left");
    // The writer gave the German entry the English text, so the numbers stay aligned.
    EXPECT_STREQ(loc_StringById(2), "Only English\n100%%");
    // Valid ids run from 0 to 2 here; one step outside at either end gives the error text, not a
    // null pointer.
    EXPECT_STREQ(loc_StringById(-1), "!!ERROR MISSING STRING!!");
    EXPECT_STREQ(loc_StringById(3), "!!ERROR MISSING STRING!!");
    // Once per run: a second load changes nothing.
    loc_SelectLanguage(LANG_ENGLISH);
    // The return value counts the strings loaded by this call, so it is 0 although the table is
    // full, and id 0 stays German.
    EXPECT_EQ(loc_LoadMainTable(), 0);
    EXPECT_STREQ(loc_StringById(0), "Punkte: %d");
}

TEST_F(StringTableTest, WriterRoundTrip) {
    // The literal is split because C++ would read the 2 as part of \x01. The file format has the
    // same trap: \1 followed by 2 would read back as character 12, so the round trip shows that
    // the writer keeps them apart.
    std::string tricky = std::string("tab\there\\ and \x01") + "2 digits\r\nnext";
    std::vector<h3writers::StrString> strings = h3writers::str_English({"first", tricky, ""});
    strings[0].texts[LANG_FRENCH] = "premier";
    std::string path = dir + "/rt.str";
    ASSERT_TRUE(h3writers::str_Write(path, strings));
    EXPECT_EQ(Load(path, LANG_ENGLISH), (Strings{"first", tricky, ""}));
    EXPECT_EQ(Load(path, LANG_FRENCH), (Strings{"premier", tricky, ""}));
    // Only the first string has a French text and none has a German one; the writer fills the gaps
    // with English, so every language gets three entries.
    EXPECT_EQ(Load(path, LANG_GERMAN), (Strings{"first", tricky, ""}));
}

// Damaged tables (cut, bytes overwritten, tags and escapes spliced in, long lines) give a failure or a
// table of terminated strings, for every language including ones without a tag (run under ASan).
TEST_F(StringTableTest, DamagedTablesLoadOrFailButNeverOverrun) {
    std::vector<h3writers::StrString> strings =
        h3writers::str_English({"first %d", "two\nlines\there", std::string(300, 'x'), "%s and %d", ""});
    strings[0].texts[LANG_GERMAN] = "erste %d";
    // The order of the arguments is swapped against the English text, so an undamaged sample
    // already holds a translation that does not fit.
    strings[3].texts[LANG_FRENCH] = "%d et %s";
    std::vector<uint8_t> built = h3writers::str_Build(strings);
    const std::string sample(built.begin(), built.end());
    TextMutation damage;
    damage.splices = {"!=!",  "!G!", "!/!", "!F!",  "\\", "\\0", "\\999",
                      "\r\n", "\r",  "%",   "\n\n", "%n", "%1$s"};
    damage.specials = "\\y%";
    damage.longRun = 4000;
    ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
    std::mt19937 rng(20261226);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    int loaded = 0;
    for (int round = 0; round < 300; round++) {
        std::string text = mutation_DamageText(sample, damage, rng);
        SCOPED_TRACE(round);
        // Gives -1 to LANG_COUNT, so both ends are languages without a tag.
        int language = static_cast<int>(pick(LANG_COUNT + 2)) - 1;
        std::string path = Write("h3.str", text);
        // Joining lines and resolving escapes never make a text longer than its file.
        for (const std::string &got : Load(path, language))
            ASSERT_LT(got.size(), text.size() + 1);
        // Without this the load below would return 0 from the second successful round on.
        loc_FreeMainTable();
        loc_SelectLanguage(language);
        int count = loc_LoadMainTable();
        ASSERT_GE(count, 0);
        loaded += count > 0 ? 1 : 0;
        // Runs one id past each end to cover the missing string as well.
        for (int i = -1; i <= count; i++) {
            // The 30 leaves room for the 24 characters of the missing string text, even when the
            // file is empty.
            ASSERT_LT(std::strlen(loc_StringById(i)), text.size() + 30);
            // Whatever the damage made of a text, it reaches a format only when it takes the arguments given.
            for (const char *kinds : {"", "i", "s", "is", "si", "f"})
                if (const char *t = loc_FittingText(i, kinds)) {
                    EXPECT_TRUE(loc_FormatFits(t, kinds)) << t;
                }
            char out[64];
            loc_Format(out, sizeof out, i, 7, "x");
        }
    }
    // Damage rarely spoils a whole table: most still load.
    EXPECT_GT(loaded, 100);
}

// Spells out the argument types as one letter each, the form loc_FormatFits compares with. The
// values are not used, and no arguments give an empty string.
template <class... Args> std::string KindsOf(Args...) {
    return std::string{loc_ArgKind<std::decay_t<Args>>()...};
}

// The text must use up the arguments exactly, in number and type: too few, too many, or an int for
// %ld is refused. Numbered arguments may come in any order but may not leave one out or mix with
// plain ones. %*d takes two, the width and the number. %n is refused whatever is passed.
TEST(TableTextFormats, ATextIsAFormatOnlyWhenItTakesTheArgumentsGiven) {
    struct Case {
        const char *text;
        std::string kinds;
        bool fits;
    };
    const Case cases[] = {
        {"%d", KindsOf(1), true},
        {"%s", KindsOf("name"), true},
        {"%5.2f", KindsOf(2.5), true},
        {"%1$s %2$d", KindsOf("a", 1), true},
        {"%2$d %1$s", KindsOf("a", 1), true},
        {"100%%", KindsOf(), true},
        {"%*d", KindsOf(4, 1), true},
        {"%ld and %zu", KindsOf(1L, sizeof(int)), true},
        {"%n", KindsOf(), false},
        {"%n", KindsOf(1), false},
        {"%1$n", KindsOf(1), false},
        {"%hhn", KindsOf(1), false},
        {"%S", KindsOf("a"), false},
        {"%m", KindsOf(), false},
        {"%Zn", KindsOf(1), false},
        {"%s", KindsOf(1), false},
        {"%d", KindsOf("a"), false},
        {"%d%d", KindsOf(1), false},
        {"%d", KindsOf(1, 2), false},
        {"%1$s %d", KindsOf("a", 1), false},
        {"%2$d", KindsOf("a", 1), false},
        {"%ld", KindsOf(1), false},
        {"%Lf", KindsOf(1.0), false},
        {"100%!", KindsOf(), false},
        {"ends with %", KindsOf(), false},
        {"ends with %-5", KindsOf(1), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loc_FormatFits(c.text, c.kinds.c_str()), c.fits) << c.text << " with " << c.kinds;
}

TEST_F(StringTableTest, AnUnfitTextGivesWayToTheBuiltInEnglishOrIsShownAsItStands) {
    h3writers::StrString marker, font, odd;
    marker.texts[LANG_ENGLISH] = "Marker %d";
    marker.texts[LANG_ITALIAN] = "Segnale %s"; // a text where the number goes
    font.texts[LANG_ENGLISH] = "%1$n";
    font.texts[LANG_ITALIAN] = "%1$n";
    odd.texts[LANG_ENGLISH] = "%S %m";
    // 800 entries, so that ids 5, 91 and 770 all exist.
    std::vector<h3writers::StrString> strings = h3writers::str_English(std::vector<std::string>(800, "x"));
    strings[770] = marker;
    strings[91] = font;
    strings[5] = odd;
    ASSERT_TRUE(h3writers::str_Write(dir + "/h3.str", strings));
    ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
    loc_SelectLanguage(LANG_ITALIAN);
    ASSERT_GT(loc_LoadMainTable(), 770);
    char out[128];
    EXPECT_STREQ(loc_Format(out, sizeof out, 770, 3), "Marker 3");
    // Both texts in the file hold %n, so this wording can only come from the program itself.
    EXPECT_STREQ(loc_Format(out, sizeof out, 91, "lohud.fnt"), "The font lohud.fnt is missing or damaged.");
    // No text fits here, so it is copied without being used as a format, and the argument is
    // ignored.
    EXPECT_STREQ(loc_Format(out, sizeof out, 5, 1), "%S %m");
    // Plain copying respects the buffer too: four bytes hold three characters and the terminator.
    EXPECT_STREQ(loc_Format(out, 4, 5), "%S ");
}

} // namespace
