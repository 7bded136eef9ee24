/*
 * Checks the file dialog from its parts up to the whole: the " [name]" form of directory entries,
 * the path steps for going up and entering, the filling of the list, and full runs on a temporary
 * directory. The dialog runs until it is answered, so a test queues its script before calling Run.
 * Scripts reach the controls by id: 25 is the list, 26 goes to the parent and 28 is the path
 * field. Path carries the start in and the result out. The dialog also remembers a directory
 * between runs, which the fixture clears around each test.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuigadgets.h"
#include "core/cfile/cfile.h"
#include "newuifixture.h"
#include "writers/strwriter.h"

namespace {

class NewuiFileList : public NewuiHarness {
  public:
    UIPanel Panel;
    newuiArtList List;
    // Receives the text of a notice that the script answers. It stays empty when no notice came
    // up.
    static inline std::string Shown;

    void SetUp() override {
        NewuiHarness::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // checked before anything is built on it.
        if (HasFatalFailure()) return;
        Panel.Build(0, 0, 400, 300, 0);
        List.Build(&Panel, 25, 10, 10, 268, 100, 0);
        Shown.clear();
    }
    void TearDown() override {
        Panel.Dispose();
        NewuiHarness::TearDown();
    }
    std::string Entries() const {
        // The bar after each entry lets one comparison check the order, the count and the leading
        // blank of directories.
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
        // Both the leading blank and the closing bracket are needed, so a file called "[sub]" is
        // not taken for a directory. An empty name between the brackets still counts as one.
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
    // Each path is the expected parent of the one before it. A final slash is ignored, "/" leads
    // to the empty path that stands for the drive list, and the empty path is its own parent.
    const char *chain[] = {"/tmp/x/y/", "/tmp/x", "/tmp", "/", "", ""};
    for (size_t i = 0; i + 1 < std::size(chain); i++) {
        ASSERT_TRUE(newui_FileDialogParent(chain[i], out, sizeof out));
        EXPECT_STREQ(out, chain[i + 1]) << chain[i];
    }
    struct Case {
        // Dots are resolved part by part: "/a/./b" with "../c" drops the dot, steps back over b
        // and gives "/a/c". Entering ".." at "/" stays there, while the parent function would go
        // on to the drive list. "X:" is an ordinary name here.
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
    // The result "/long/name" needs 11 bytes with its terminator, so the call must report failure.
    char tiny[4];
    EXPECT_FALSE(newui_FileDialogEnter("/long", "name", tiny, sizeof tiny));
}

TEST_F(NewuiFileList, ListsDirectoriesFirstThenEachPatternsFilesSortedAndEachDirectoryOnce) {
    std::string sub = Dir + "/files";
    std::filesystem::create_directories(sub + "/alpha");
    // A directory whose name fits a pattern must still be listed as a directory, and only once
    // although two patterns are searched.
    std::filesystem::create_directories(sub + "/zz.kgf");
    for (const char *f : {"b.kgf", "A.tga", "c.txt", "d.KGF"})
        std::ofstream(sub + "/" + f) << "x";
    // The files of both patterns are sorted together: listed pattern by pattern, b.kgf and d.KGF
    // would come before A.tga. The entry d.KGF also shows that patterns ignore case.
    newui_FileDialogList(&List, sub.c_str(), "*.kgf;*.tga");
    EXPECT_EQ(Entries(), " [alpha]| [zz.kgf]|A.tga|b.kgf|d.KGF|");
    // The empty pattern after the last semicolon must add nothing, and the entries of the first
    // call must be gone.
    newui_FileDialogList(&List, sub.c_str(), "*.txt;");
    EXPECT_EQ(Entries(), " [alpha]| [zz.kgf]|c.txt|") << "refilled, with a final ';'";
    EXPECT_TRUE(Shown.empty());
}

TEST_F(NewuiFileList, TheEmptyDirectoryIsTheDriveListAndAnUnreadableOneTellsThePlayer) {
    newui_FileDialogList(&List, "", "*.dem");
    // The root is offered as a directory entry, so entering "/" from the empty path leads to it.
    EXPECT_EQ(Entries(), " [/]|");
    // The answer is queued first, because listing an unreadable directory puts up a notice that
    // waits for a key.
    DialogStage::AnswerNotice(KEY_ENTER, &Shown);
    newui_FileDialogList(&List, (Dir + "/absent").c_str(), "*.dem");
    EXPECT_EQ(List.Count(), 0);
    EXPECT_FALSE(newui_BusyPopupShown());
    EXPECT_EQ(Shown, loc_StringById(332));
}

// The whole dialog on a temporary directory, with a string table whose string n reads "s<n>".
class NewuiFileDialog : public NewuiHarness {
  public:
    std::string Files;
    // Holds the start directory on the way in. The dialog writes to it even when cancelled, and
    // then it holds the directory it really started in.
    char Path[261] = {};
    static inline std::string Shown;

    void SetUp() override {
        NewuiHarness::SetUp();
        if (HasFatalFailure()) return;
        std::vector<std::string> texts;
        for (int i = 0; i < 700; i++)
            texts.push_back("s" + std::to_string(i));
        ASSERT_TRUE(h3writers::str_Write(Dir + "/h3.str", h3writers::str_English(texts)));
        // The table loaded before is dropped, so that the notices below can be told apart by their
        // string numbers.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_EQ(loc_LoadMainTable(), 700);
        Files = Dir + "/files";
        std::filesystem::create_directories(Files + "/sub");
        for (const char *f : {"one.dem", "two.dem", "note.txt"})
            std::ofstream(Files + "/" + f) << "x";
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s/", Dir.c_str());
        // A directory remembered from an earlier test would otherwise be used as the fallback, and
        // results would depend on test order.
        newui_FileDialogForget();
        Shown.clear();
    }
    void TearDown() override {
        newui_FileDialogForget();
        BaseDirectory[0] = 0;
        loc_FreeMainTable();
        NewuiHarness::TearDown();
    }
    // Types into the path field (as the player would, in one go) and presses Enter there.
    static void ScriptTypedPath(std::string text) {
        // The text is captured by value because the callback runs later, when this function has
        // returned.
        DialogStage::WhenGadget(28, [text](UIControl *field) {
            static_cast<UIEdit *>(field)->AssignText(text.c_str());
            // Enter goes to the focused gadget, so without this the key would not confirm the
            // typed path.
            DialogStage::Top()->SetFocusGadget(field);
        });
        ScriptKey(KEY_ENTER);
    }
    static void ScriptDoubleClickFirstEntry() {
        // The two clicks are separate script steps at the same point, and together they make the
        // double click.
        for (int i = 0; i < 2; i++)
            ScriptDo([] {
                UIControl *list = DialogStage::Gadget(25);
                ASSERT_NE(list, nullptr);
                // The list's position is relative to its window, so both are added to get screen
                // coordinates. The extra 20 and 14 land inside the first visible row.
                DialogStage::ClickAt(DialogStage::Top()->X + list->X + 20,
                                     DialogStage::Top()->Y + list->Y + 14);
            });
    }
    bool Run(int flags) { return newui_FileDialog(false, Path, "Pick", "*.dem", flags); }
};

TEST_F(NewuiFileDialog, TheStartFallsBackToTheLastDirectoryThenTheBase) {
    // This start does not exist and no directory is remembered yet, so the base directory is the
    // only fallback left.
    std::snprintf(Path, sizeof Path, "%s/absent", Dir.c_str());
    ScriptIdle();
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(Run(0));
    EXPECT_STREQ(Path, BaseDirectory) << "nothing remembered yet";

    std::snprintf(Path, sizeof Path, "%s", Files.c_str());
    Script.clear();
    ScriptIdle();
    ScriptDo([&] {
        auto *list = dynamic_cast<newuiArtList *>(DialogStage::Gadget(25));
        ASSERT_NE(list, nullptr);
        std::string all;
        for (int p = 0; p < list->Count(); p++)
            all += std::string(list->TextAt(p)) + "|";
        // The file note.txt is missing from the list because Run asks for "*.dem" only.
        EXPECT_EQ(all, " [sub]|one.dem|two.dem|");
        EXPECT_EQ(DialogStage::Top()->Focus, list) << "the list has the first focus";
    });
    ScriptTypedPath(Files + "/two.dem");
    ASSERT_TRUE(Run(1));
    EXPECT_EQ(std::string(Path), Files + "/two.dem");

    // The same bad start as in the first run now gives another result, because the accepted file
    // has made its directory the first fallback.
    std::snprintf(Path, sizeof Path, "%s/absent", Dir.c_str());
    Script.clear();
    ScriptIdle();
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(Run(0));
    EXPECT_EQ(std::string(Path), Files + "/") << "the directory of the last file chosen";
}

TEST_F(NewuiFileDialog, AStartJoinedWithBackslashesIsShownAndWalkedWithSlashes) {
    std::snprintf(Path, sizeof Path, "%s\\files", Dir.c_str());
    ScriptIdle();
    ScriptDo([&] {
        auto *field = dynamic_cast<UIEdit *>(DialogStage::Gadget(28));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(std::string(field->Text()), Files);
        auto *list = dynamic_cast<newuiArtList *>(DialogStage::Gadget(25));
        ASSERT_NE(list, nullptr);
        // The count shows that the converted path was really opened, not just displayed with
        // slashes.
        EXPECT_EQ(list->Count(), 3) << "the sub-directory and the two demos";
    });
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(Run(0));
    EXPECT_EQ(std::string(Path), Files) << "the start as the dialog walked it";
}

TEST_F(NewuiFileDialog, AFileThatMustExistIsCheckedFromTheListAndWhenTyped) {
    struct Case {
        const char *what;
        int flags;
        // The two ways of choosing have their own notices: string 330 for a listed file that has
        // gone, 331 for a typed one that is missing.
        bool fromList;
        const char *message; // the notice shown, none when the file is chosen
    } cases[] = {
        {"typed, must exist", 1, false, "s331"},
        {"typed, may be new", 0, false, nullptr},
        {"listed, gone since", 1, true, "s330"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each pass, since the pass before removed it.
        std::ofstream(Files + "/gone.dem") << "x";
        std::snprintf(Path, sizeof Path, "%s", Files.c_str());
        Script.clear();
        Shown.clear();
        ScriptIdle();
        if (c.fromList) {
            // The list shows the file; it goes before it is picked.
            ScriptDo([&] {
                // The removal is a script step, so it happens after the list was filled and the
                // entry is still there to pick.
                std::filesystem::remove(Files + "/gone.dem");
                auto *list = dynamic_cast<newuiArtList *>(DialogStage::Gadget(25));
                ASSERT_NE(list, nullptr);
                ASSERT_TRUE(list->ChooseText("gone.dem"));
                // Goes to the top and then down a row at a time until gone.dem is the first
                // visible row, which is the row the scripted double click hits.
                list->Scroll(-100);
                while (list->FirstVisible() < list->ChosenPosition())
                    list->Scroll(1);
            });
            ScriptDoubleClickFirstEntry();
        } else {
            // For the typed cases the file goes before the dialog opens, so it is never listed.
            std::filesystem::remove(Files + "/gone.dem");
            ScriptTypedPath(Files + "/gone.dem");
        }
        if (c.message) {
            DialogStage::AnswerNotice(KEY_ENTER, &Shown);
            // The notice closes but the dialog stays open after a refused file, so a further Esc
            // is needed to end the run.
            ScriptIdle(2);
            ScriptKey(KEY_ESC);
        }
        bool chosen = Run(c.flags);
        EXPECT_EQ(chosen, c.message == nullptr);
        EXPECT_EQ(Shown, c.message ? c.message : "");
        if (chosen) {
            EXPECT_EQ(std::string(Path), Files + "/gone.dem")
                << "a typed missing file is the player's choice";
        }
    }
}

TEST_F(NewuiFileDialog, EnteringADirectoryAndGoingUpRefillTheList) {
    std::snprintf(Path, sizeof Path, "%s", Files.c_str());
    // The only file in the sub-directory, so a count of 1 below shows that the parent's entries
    // were replaced.
    std::ofstream(Files + "/sub/inner.dem") << "x";
    ScriptIdle();
    ScriptDoubleClickFirstEntry(); // " [sub]"
    ScriptIdle();
    // The list and the path field are checked in the same step, since entering a directory must
    // change both.
    DialogStage::WhenGadget(25, [&](UIControl *g) {
        auto *list = static_cast<newuiArtList *>(g);
        ASSERT_EQ(list->Count(), 1);
        EXPECT_STREQ(list->TextAt(0), "inner.dem");
        EXPECT_STREQ(static_cast<UIEdit *>(DialogStage::Gadget(28))->Text(), (Files + "/sub").c_str());
    });
    DialogStage::ClickGadget(26);
    ScriptIdle(2);
    DialogStage::WhenGadget(25, [&](UIControl *g) {
        // The three entries are the sub-directory and the two demos.
        EXPECT_EQ(static_cast<newuiArtList *>(g)->Count(), 3) << "back in the parent";
    });
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(Run(0));
}

} // namespace
