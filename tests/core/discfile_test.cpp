/*
 * Checks how app_FindDiscFile turns a file name into a path: from a copy under the base directory,
 * from a mounted disc, or after asking for the disc until it is there or the user cancels. No real
 * disc is used: the volume sources are a mount table the tests write and a directory of label
 * links, and DialogStage answers the questions. A test sets Turns, calls ScriptTurns and only then
 * searches; each scripted answer rewrites the mount table as if a disc had been put in.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "view/render.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/discfile.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "dialogstage.h"
#include "frontend/newui/newuicore.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

std::string Table;
int Questions = 0;
bool FrameCallbackDuringQuestion = false;
// What happens at each question: the volumes then mounted ("" none) and the answer.
struct Turn {
    std::string mounts;
    bool ok;
};
// Read again while a question is on screen, so it must stay unchanged from ScriptTurns until the
// search returns.
std::vector<Turn> Turns;

// A disc file system of the device mounted at root.
std::string Mount(const std::string &root, const std::string &device) {
    // Laid out as a line of Linux's mountinfo: the mount point is the fifth field, and the file
    // system type and device follow the dash.
    return "30 22 11:0 / " + root + " ro - iso9660 " + device + " ro\n";
}

void WriteTable(const std::string &text) {
    // Opening the stream empties the file, so each call replaces all volumes. The ext4 root line
    // stays in every table as a volume that is no disc.
    std::ofstream(Table) << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" << text;
}

// Answers the turns' questions in order, each after its volumes went in; a question beyond them is
// cancelled.
void ScriptTurns() {
    DialogStage::Script.clear();
    // The loop runs one step past the last turn, so a question too many is answered with Escape
    // and shows up in Questions.
    for (size_t i = 0; i <= Turns.size(); i++)
        DialogStage::AnswerNoticeAfter(
            i < Turns.size() && Turns[i].ok ? KEY_ENTER : KEY_ESC, [i](newuiNoticeWindow *notice) {
                FrameCallbackDuringQuestion = newui_GetFrameCallback() == render_ClearScreenCallback;
                EXPECT_STREQ(notice->PageSheet()->Title(), "Halvorn 3");
                EXPECT_NE(notice->Button(1), nullptr) << "OK and Cancel";
                Questions++;
                if (i < Turns.size()) WriteTable(Turns[i].mounts);
            });
}

class DiscLocator : public ::testing::Test {
  protected:
    std::string dir;
    DialogStage Stage;
    void SetUp() override {
        mem_StartHeap();
        dir = MakeScratchDir("h3disc");
        ASSERT_FALSE(dir.empty());
        Table = dir + "/mountinfo";
        fs::create_directories(dir + "/labels");
        // The links point to devices that need not exist. A mount gets its label by naming the
        // same device, as /dev/disc-H3_1 does for H3_1.
        for (const char *label : {"H3_DVD", "H3_1", "H3_2"})
            fs::create_symlink(std::string("/dev/disc-") + label, dir + "/labels/" + label);
        WriteTable("");
        ddio_SetVolumeSources(Table.c_str(), (dir + "/labels").c_str(), (dir + "/none").c_str());
        fs::create_directories(dir + "/base/missions");
        fs::create_directories(dir + "/base/movies");
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s/base", dir.c_str());
        args_Reset();
        Questions = 0;
        Turns.clear();
        FrameCallbackDuringQuestion = false;
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        ASSERT_TRUE(Stage.Start(dir, true, true));
        // Cleared after the stage has started, so that a test can see the search put back the
        // callback it found.
        newui_SetFrameCallback(nullptr);
    }
    void TearDown() override {
        Stage.Stop();
        cfile_ClearSearchDirs();
        ddio_SetVolumeSources(nullptr, nullptr, nullptr);
        args_Reset();
        BaseDirectory[0] = 0;
        fs::remove_all(dir);
    }
    void Touch(const std::string &path) { std::ofstream(dir + "/" + path) << "x"; }
};

TEST_F(DiscLocator, NamesOutsideTheTableComeBackUnchanged) {
    const char *name = "custom.mve";
    // Comparing two char pointers checks the address: the caller's own pointer comes back, not a
    // copy of the text.
    EXPECT_EQ(app_FindDiscFile(name), name);
    EXPECT_EQ(app_FindDiscFile(""), nullptr);
    EXPECT_EQ(app_FindDiscFile(nullptr), nullptr);
    EXPECT_EQ(Questions, 0);
}

TEST_F(DiscLocator, ACopyUnderTheBaseDirectoryWinsWhateverTheCase) {
    // The file on disk is in lower case and the request in upper case; the path returned keeps the
    // spelling of the request.
    Touch("base/missions/h3.mn3");
    WriteTable(Mount("/media/dvd", "/dev/disc-H3_DVD"));
    const char *found = app_FindDiscFile("H3.MN3");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), std::string(BaseDirectory) + "\\missions\\H3.MN3");
    EXPECT_EQ(Questions, 0);
}

TEST_F(DiscLocator, IntroOptionRenamesItsRecord) {
    // Only the last part of the option's path counts. Once renamed, the record no longer answers
    // to intro.mve, which comes back as a name outside the table.
    args_Gather("-intro C:\\Movies\\MyIntro.MVE");
    Touch("base/movies/myintro.mve");
    const char *found = app_FindDiscFile("myintro.mve");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), std::string(BaseDirectory) + "\\movies\\myintro.mve");
    const char *intro = "intro.mve";
    EXPECT_EQ(app_FindDiscFile(intro), intro);
}

TEST_F(DiscLocator, TheDvdAnswersForEveryDiscWithoutAQuestion) {
    // Disc 2 is mounted as well, so the path under /media/dvd shows that the DVD is preferred.
    WriteTable(Mount("/media/dvd", "/dev/disc-H3_DVD") + Mount("/media/two", "/dev/disc-H3_2"));
    const char *found = app_FindDiscFile("h3_2.mn3");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), "/media/dvd/missions\\h3_2.mn3");
    EXPECT_EQ(Questions, 0);
}

TEST_F(DiscLocator, AMissingDiscIsAskedForUntilItIsThereOrCancelled) {
    // OK after the disc went in finds it.
    Turns = {{Mount("/media/one", "/dev/disc-H3_1"), true}};
    ScriptTurns();
    const char *found = app_FindDiscFile("level1.mve");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), "/media/one/movies\\level1.mve");
    EXPECT_EQ(Questions, 1);
    EXPECT_TRUE(FrameCallbackDuringQuestion);
    EXPECT_EQ(newui_GetFrameCallback(), nullptr);

    // Cancel gives none.
    Questions = 0;
    // Takes out the disc left mounted by the part before, which would otherwise answer without a
    // question.
    WriteTable("");
    Turns = {{"", false}};
    ScriptTurns();
    EXPECT_EQ(app_FindDiscFile("end.mve"), nullptr);
    EXPECT_EQ(Questions, 1);

    // After the first question only the disc itself is looked for: the DVD put in then does not count.
    Questions = 0;
    WriteTable("");
    // The first OK finds only the DVD and leads to a second question; the second adds disc 2,
    // whose path is returned.
    Turns = {{Mount("/media/dvd", "/dev/disc-H3_DVD"), true},
             {Mount("/media/dvd", "/dev/disc-H3_DVD") + Mount("/media/two", "/dev/disc-H3_2"), true}};
    ScriptTurns();
    found = app_FindDiscFile("end.mve");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), "/media/two/movies\\end.mve");
    EXPECT_EQ(Questions, 2);
}

} // namespace
