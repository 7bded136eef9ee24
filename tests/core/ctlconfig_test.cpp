/*
 * Checks the text shown for a control binding, the global tables of key, mouse and joystick names
 * behind it, and the slot each control function takes on its page. The fixture makes a scratch
 * directory the search directory and loads the names in English. The localisation tests write
 * string tables into that directory, select German, load again and then read the name tables
 * directly. Language, name tables, search directories and Controller are all global, so the
 * fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/ddio/mouse.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "frontend/ctlconfig.h"
#include "mutation.h"
#include "testdir.h"
#include "writers/strwriter.h"

namespace {

class BindingNames : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        dir = MakeScratchDir("h3ctl.");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        loc_SelectLanguage(LANG_ENGLISH);
        ctlconfig_LoadBindingNames();
    }
    void TearDown() override {
        // The language goes back before the load, because the load takes names from files only
        // outside the default language. In the other order the next test would start with German
        // names.
        loc_SelectLanguage(LANG_ENGLISH);
        ctlconfig_LoadBindingNames();
        // The mapper belongs to a test body and is gone by now, so the pointer must not outlive
        // it.
        Controller = nullptr;
        cfile_ClearSearchDirs();
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
    // A table with German texts only, so that it is read in German.
    void WriteGerman(const std::string &name, const std::vector<std::string> &texts) {
        std::vector<h3writers::StrString> strings(texts.size());
        for (size_t i = 0; i < texts.size(); i++) {
            // The English text differs from the German one (en0, en1 and so on), so a name taken
            // from the wrong language fails the comparison.
            strings[i].texts[LANG_ENGLISH] = "en" + std::to_string(i);
            strings[i].texts[LANG_GERMAN] = texts[i];
        }
        // A failed assertion here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(h3writers::str_Write(dir + "/" + name, strings));
    }
    std::string dir;
};

TEST_F(BindingNames, AColumnShowsItsKeyOrControllerNameAndNothingWhenEmpty) {
    std::unique_ptr<ControlMapper> mapper(ctl_CreateMapper(NUM_CONTROL_FUNCTIONS, ControlFunctionDefs));
    Controller = mapper.get();
    // A null text and an empty one are different answers: controller 255 gives no string at all,
    // while kinds 0 and 10 give an empty string.
    struct Case {
        int kind, controller, value;
        const char *text; // null: no text at all
    } cases[] = {
        {CTLSRC_KEY, 255, 30, nullptr},
        {0, 0, 30, ""},
        {10, 0, 30, ""},
        {CTLSRC_KEY, 0, 30, "a"},
        {CTLSRC_KEY, 0, 156, "pad\x83"},
        {CTLSRC_KEY, 0, 2, ""},
        {CTLSRC_KEY, 0, 1, ""},
        {CTLSRC_KEY, 0, 59, ""},
        {CTLSRC_MOUSEBUTTON, 1, 1, "mse-l"},
        {CTLSRC_JOYAXIS, 2, 2, "Y-axis"},
    };
    for (const Case &c : cases) {
        const char *text = ctlconfig_BindingText(c.kind, c.controller, c.value);
        if (!c.text)
            EXPECT_EQ(text, nullptr) << c.kind << " " << c.value;
        else {
            ASSERT_NE(text, nullptr) << c.kind << " " << c.value;
            EXPECT_STREQ(text, c.text) << c.kind << " " << c.value;
        }
    }
}

TEST_F(BindingNames, LocalisedNamesLoadOnlyOutsideTheDefaultLanguage) {
    // The strings go to keys in a fixed order that skips some codes: the first three belong to
    // keys 14, 15 and 28, so key 29 is the first one left alone.
    WriteGerman("bindkey.str", {"Rueck", "Tabul", "Eingabe"});
    WriteGerman("bindmse.str", {"M-links"});
    // Six axis names come first and the hat directions follow, so the seventh string lands in
    // HatDirectionNames[0].
    WriteGerman("bindjoy.str",
                {"X-Achse", "Y-Achse", "Z-Achse", "R-Achse", "U-Achse", "V-Achse", "Hut-hoch"});

    // The German files are already in place here, which shows that the language decides and not
    // the presence of the files.
    ctlconfig_LoadBindingNames();
    EXPECT_STREQ(KeyNameTable[14], "bspc") << "the default language keeps the built-in names";

    loc_SelectLanguage(LANG_GERMAN);
    ctlconfig_LoadBindingNames();
    EXPECT_STREQ(KeyNameTable[14], "Rueck");
    EXPECT_STREQ(KeyNameTable[15], "Tabul");
    EXPECT_STREQ(KeyNameTable[28], "Eingabe");
    EXPECT_STREQ(KeyNameTable[29], "lctrl") << "keys past the file's strings keep their names";
    EXPECT_STREQ(MouseButtonNames[0], "M-links");
    EXPECT_STREQ(MouseButtonNames[1], "mse-r");
    EXPECT_STREQ(JoystickAxisNames[1], "Y-Achse");
    EXPECT_STREQ(HatDirectionNames[0], "Hut-hoch");
    EXPECT_STREQ(HatDirectionNames[1], "pov-R");

    loc_SelectLanguage(LANG_ENGLISH);
    ctlconfig_LoadBindingNames();
    EXPECT_STREQ(KeyNameTable[14], "bspc") << "a later load starts from the built-in names";
    EXPECT_STREQ(MouseButtonNames[0], "mse-l");
}

TEST_F(BindingNames, DamagedNameFilesAreReadAsTheTableReaderReadsThemOrChangeNothing) {
    // Names longer than the tables' entries, so that every kind of name is cut.
    std::vector<std::string> keys, mouse, joystick;
    for (int i = 0; i < 40; i++)
        keys.push_back("Taste-" + std::to_string(i) + (i % 3 ? "" : "-mit-langem-Namen"));
    for (int i = 0; i < 9; i++)
        mouse.push_back("Maus-" + std::to_string(i) + (i % 2 ? "" : "-mit-einem-sehr-langen-Namen"));
    for (int i = 0; i < 10; i++)
        joystick.push_back("Knueppel-" + std::to_string(i) + (i % 2 ? "" : "-lang"));
    struct File {
        const char *name;
        std::vector<std::string> *texts;
        std::string sample;
    } files[] = {{"bindkey.str", &keys, {}}, {"bindmse.str", &mouse, {}}, {"bindjoy.str", &joystick, {}}};
    for (File &f : files) {
        WriteGerman(f.name, *f.texts);
        std::ifstream in(dir + "/" + f.name, std::ios::binary);
        // The undamaged bytes are kept, and each round damages this copy afresh, so damage does
        // not pile up from round to round.
        f.sample.assign(std::istreambuf_iterator<char>(in), {});
    }
    TextMutation damage;
    damage.splices = {"!=!", "!G!", "!S!", "\\", "\\0", "\\999", "\r\n", "\n\n", "%s", std::string(1, '\0')};
    damage.specials = "\\!\n";
    damage.longRun = 300;
    // The names each table holds after a load, as the table reader gives the file's strings (an entry it
    // cannot read leaves the built-in name); every one ends inside its entry.
    auto expectRead = [](const char *file, int first, int count, auto name, int size, const char *builtIn) {
        char **table = nullptr;
        int n = 0;
        bool read = loc_LoadTableFile(file, &table, &n) && table;
        for (int i = 0; i < count; i++) {
            const char *shown = name(i);
            ASSERT_LT(strnlen(shown, size_t(size)), size_t(size)) << file << " " << i;
            if (read && first + i < n && table[first + i]) {
                // An entry of size bytes holds size - 1 characters and the terminator, so the
                // expected string is cut the same way.
                EXPECT_EQ(std::string(shown), std::string(table[first + i]).substr(0, size_t(size - 1)))
                    << file << " " << i;
            } else if (i == 0 && builtIn) {
                EXPECT_STREQ(shown, builtIn) << file;
            }
        }
        loc_FreeTableFile(table, n);
    };
    // A fixed seed repeats the same random sequence on each run, so the round number in the trace
    // is enough to find a failing case again.
    std::mt19937 rng(134);
    loc_SelectLanguage(LANG_GERMAN);
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        for (File &f : files) {
            std::string text = round == 0 ? f.sample : mutation_DamageText(f.sample, damage, rng);
            // The temporary stream closes at the end of the statement, so the file is complete
            // before it is loaded.
            std::ofstream(dir + "/" + f.name, std::ios::binary | std::ios::trunc) << text;
        }
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        ctlconfig_LoadBindingNames();
        expectRead(
            "bindkey.str", 0, 1, [](int) { return KeyNameTable[14]; }, 16, "bspc");
        expectRead(
            "bindkey.str", 2, 1, [](int) { return KeyNameTable[28]; }, 16, "enter");
        // The mouse file feeds two tables: strings 0 to 5 name the buttons and 6 to 8 the axes.
        expectRead(
            "bindmse.str", 0, 6, [](int i) { return MouseButtonNames[i]; }, 32, "mse-l");
        expectRead(
            "bindmse.str", 6, 3, [](int i) { return MouseAxisNames[i]; }, 32, "mse-X");
        expectRead(
            "bindjoy.str", 0, 6, [](int i) { return JoystickAxisNames[i]; }, 16, "X-axis");
        expectRead(
            "bindjoy.str", 6, 4, [](int i) { return HatDirectionNames[i]; }, 16, "pov-U");
        for (int k = 0; k < 256; k++)
            ASSERT_LT(strnlen(KeyNameTable[k], 16), 16u) << k;
        EXPECT_STREQ(KeyNameTable[30], "a") << "a key the file does not rename keeps its name";
        if (round == 0) {
            // Round 0 is undamaged, so the cut can be given exactly: 15 characters for a 16-byte
            // key entry and 31 for a 32-byte mouse entry.
            EXPECT_STREQ(KeyNameTable[14], "Taste-0-mit-lan");
            EXPECT_STREQ(MouseAxisNames[0], "Maus-6-mit-einem-sehr-langen-Na");
        }
    }
}

TEST_F(BindingNames, FunctionsHaveTheirPlaceOnOnePage) {
    // A slot counts within its own page, so functions 19 and 18 can both have slot 1. The flag
    // selects the page, and a function asked for on the wrong page gives -1.
    EXPECT_EQ(ctlconfig_FunctionSlot(19, true), 1) << "after the first heading";
    EXPECT_EQ(ctlconfig_FunctionSlot(18, false), 1);
    EXPECT_EQ(ctlconfig_FunctionSlot(13, true), 36);
    EXPECT_EQ(ctlconfig_FunctionSlot(42, false), 42);
    EXPECT_EQ(ctlconfig_FunctionSlot(33, true), -1) << "a button function is on the controller page only";
    EXPECT_EQ(ctlconfig_FunctionSlot(20, true), -1);
    EXPECT_EQ(ctlconfig_FunctionSlot(20, false), -1);
    EXPECT_EQ(ctlconfig_FunctionSlot(-1, true), -1) << "headings are not functions";
}

} // namespace
