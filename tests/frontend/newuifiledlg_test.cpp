#include <filesystem>
#include <fstream>
#include <string>

#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "frontend/newui.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuigadgets.h"
#include "newuifixture.h"

namespace {

class NewuiFileList : public NewuiHarness {
  public:
    UIPanel Panel;
    newuiArtList List;
    static inline std::string Shown;

    void SetUp() override {
        NewuiHarness::SetUp();
        if (HasFatalFailure()) return;
        Panel.Build(0, 0, 400, 300, 0);
        List.Build(&Panel, 25, 10, 10, 268, 100, 0);
        Shown.clear();
        newui_SetMessageAnswer([](const char *, const char *text, int) {
            Shown = text;
            return true;
        });
    }
    void TearDown() override {
        newui_SetMessageAnswer(nullptr);
        Panel.Dispose();
        NewuiHarness::TearDown();
    }
    std::string Entries() const {
        std::string out;
        for (int p = 0; p < List.Count(); p++)
            out += std::string(List.TextAt(p)) + "|";
        return out;
    }
    void Touch(const std::string &name) { std::ofstream(Dir + "/" + name) << "x"; }
};

TEST(NewuiDirEntry, TellsDirectoryEntriesFromFiles) {
    struct Case {
        const char *text;
        bool dir;
    } cases[] = {{" [sub]", true},    {" []", true}, {"[sub]", false}, {" [sub", false},
                 {"file.dem", false}, {"", false},   {nullptr, false}};
    for (const Case &c : cases)
        EXPECT_EQ(newui_IsDirEntry(c.text), c.dir) << (c.text ? c.text : "null");
    char name[8];
    ASSERT_TRUE(newui_DirEntryName(" [folder]", name, sizeof name));
    EXPECT_STREQ(name, "folder") << "cut to the buffer";
    EXPECT_FALSE(newui_DirEntryName("file", name, sizeof name));
}

TEST(NewuiDirMoves, ParentsEndInTheDriveListAndEnteringResolvesDots) {
    char out[DDIO_MAX_PATH];
    const char *chain[] = {"/tmp/x/y/", "/tmp/x", "/tmp", "/", "", ""};
    for (size_t i = 0; i + 1 < std::size(chain); i++) {
        ASSERT_TRUE(newui_FileDialogParent(chain[i], out, sizeof out));
        EXPECT_STREQ(out, chain[i + 1]) << chain[i];
    }
    struct Case {
        const char *dir, *name, *result;
    } cases[] = {
        {"", "/", "/"},
        {"/", "tmp", "/tmp"},
        {"/tmp", "..", "/"},
        {"/", "..", "/"},
        {"/a/./b", "../c", "/a/c"},
        {"/d", "X:", "/d/X:"},
        {"/a//b/", "./c/", "/a/b/c"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(newui_FileDialogEnter(c.dir, c.name, out, sizeof out)) << c.dir << " " << c.name;
        EXPECT_STREQ(out, c.result) << c.dir << " " << c.name;
    }
    char tiny[4];
    EXPECT_FALSE(newui_FileDialogEnter("/long", "name", tiny, sizeof tiny));
}

TEST_F(NewuiFileList, ListsDirectoriesFirstThenEachPatternsFilesSortedAndEachDirectoryOnce) {
    std::string sub = Dir + "/files";
    std::filesystem::create_directories(sub + "/alpha");
    std::filesystem::create_directories(sub + "/zz.kgf");
    for (const char *f : {"b.kgf", "A.tga", "c.txt", "d.KGF"})
        std::ofstream(sub + "/" + f) << "x";
    newui_FileDialogList(&List, sub.c_str(), "*.kgf;*.tga");
    EXPECT_EQ(Entries(), " [alpha]| [zz.kgf]|A.tga|b.kgf|d.KGF|");
    newui_FileDialogList(&List, sub.c_str(), "*.txt;");
    EXPECT_EQ(Entries(), " [alpha]| [zz.kgf]|c.txt|") << "refilled, with a final ';'";
    EXPECT_TRUE(Shown.empty());
}

TEST_F(NewuiFileList, TheEmptyDirectoryIsTheDriveListAndAnUnreadableOneTellsThePlayer) {
    newui_FileDialogList(&List, "", "*.dem");
    EXPECT_EQ(Entries(), " [/]|");
    newui_FileDialogList(&List, (Dir + "/absent").c_str(), "*.dem");
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(Shown, loc_StringById(332));
}

} // namespace
