/*
 * Runs the pilot dialogs with scripted keys and mouse clicks, then checks what they leave behind:
 * the current pilot, the game difficulty and the pilot's file. A test writes pilot files into Dir,
 * queues its script steps and calls the dialog, and the steps run inside that call. Anything that
 * exists only while a window is open is therefore copied out by a ScriptDo step and compared after
 * the call returns. The count of idle sleeps tells a dialog that closed by itself from one ended
 * by the harness's limit.
 */
#include <cstring>

#include "frontend/newui/newuibutton.h"
#include "frontend/pilot.h"
#include "newuifixture.h"
#include "robots/ai.h"
#include "writers/pilotwriter.h"

namespace {

class PilotWindow : public NewuiHarness {
  protected:
    void SetUp() override {
        NewuiHarness::SetUp();
        if (HasFatalFailure()) return;
        std::memcpy(SavedBase, BaseDirectory, sizeof SavedBase);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", Dir.c_str());
        SavedMessage = PilotMessage;
        SavedLog = PilotLog;
        PilotMessage = PilotLog = nullptr;
        SavedDifficulty = GameDifficulty;
        // A single blank means that there is no starting pilot. Tests that want one overwrite it
        // with a file name before opening the dialog.
        std::snprintf(DefaultPilotName, sizeof DefaultPilotName, " ");
    }
    void TearDown() override {
        std::memcpy(BaseDirectory, SavedBase, sizeof SavedBase);
        PilotMessage = SavedMessage;
        PilotLog = SavedLog;
        GameDifficulty = SavedDifficulty;
        std::snprintf(DefaultPilotName, sizeof DefaultPilotName, " ");
        CurrentPilot = PilotProfile{};
        WorkingPilot = PilotProfile{};
        ScratchPilot = PilotProfile{};
        PilotDialog = PilotDialogState{};
        UiCloseRequest = false;
        NewuiHarness::TearDown();
    }
    // The ASSERT ends only this helper, so after a failed write the test is marked failed but its
    // body still runs on.
    void Pilot(const char *file, const char *name, int difficulty) {
        h3writers::PilotFileDesc d;
        d.name = name;
        d.difficulty = uint8_t(difficulty);
        ASSERT_TRUE(h3writers::pilot_Write(Dir + "/" + file, d));
    }
    static std::string FileOf(const PilotProfile &p) {
        char out[260];
        p.FileName(out, sizeof out);
        return out;
    }

    char SavedBase[260];
    PilotMessageFunc SavedMessage = nullptr, SavedLog = nullptr;
    int SavedDifficulty = 0;
};

} // namespace

TEST_F(PilotWindow, EscapeGoesBackToTheStartingPilot) {
    Pilot("a.plt", "Ann", 1);
    Pilot("b.plt", "Bo", 3);
    // The starting pilot is the second file, with a difficulty of its own, so taking the first
    // file by mistake would show in both checks.
    std::snprintf(DefaultPilotName, sizeof DefaultPilotName, "b.plt");
    ScriptIdle(2);
    ScriptKey(KEY_ESC);
    pilot_ChoosePilotDialog();
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "Escape closed the dialog";
    EXPECT_EQ(FileOf(CurrentPilot), "b.plt");
    EXPECT_EQ(GameDifficulty, 3);
    EXPECT_EQ(PilotDialog.list.size(), 0u) << "the list is freed on closing";
}

TEST_F(PilotWindow, WithoutAStartingPilotEscapeStays) {
    Pilot("a.plt", "Ann", 2);
    ScriptIdle(2);
    ScriptKey(KEY_ESC);
    // The script runs out and the end-of-level request closes the dialog.
    pilot_ChoosePilotDialog();
    EXPECT_GT(IdleSleeps, MaxIdleSleeps);
    EXPECT_EQ(FileOf(CurrentPilot), "");
}

TEST_F(PilotWindow, ThePickWindowIsLeftWithEscape) {
    Pilot("a.plt", "Ann", 2);
    std::vector<PilotListEntry> files = pilot_ListFiles(nullptr, 0);
    ASSERT_EQ(files.size(), 1u);
    ScriptIdle(2);
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(pilot_PickPilotFile(&ScratchPilot, false, files));
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "Escape closed the window";
    EXPECT_EQ(FileOf(ScratchPilot), "");
}

// The settings page's difficulty radios, clicked with the mouse: the choice shows at once and reaches the
// pilot's file when the dialog is left with OK.
TEST_F(PilotWindow, ADifficultyClickedWithTheMouseIsKept) {
    Pilot("a.plt", "Ann", 2);
    std::snprintf(DefaultPilotName, sizeof DefaultPilotName, "a.plt");
    auto radios = [] {
        std::vector<newuiArtRadio *> out;
        // The radios come out in the order of the window's gadget chain, which the test relies on:
        // index 0 is difficulty 0.
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *r = dynamic_cast<newuiArtRadio *>(g)) out.push_back(r);
        return out;
    };
    auto clickOn = [](UIControl *g) {
        UIPanel *top = DialogStage::Top();
        // Gadget positions are relative to their window, so the window's corner is added to reach
        // the gadget's centre on the screen.
        MoveMouse(top->X + g->X + g->W / 2, top->Y + g->Y + g->H / 2);
        QueueButton(true);
        QueueButton(false);
    };
    std::vector<int> shownBefore, shownAfter;
    ScriptIdle(2);
    ScriptDo([&] { clickOn(DialogStage::Gadget(PILOTDLG_SETTINGS)); });
    ScriptIdle(3);
    ScriptDo([&] {
        std::vector<newuiArtRadio *> r = radios();
        ASSERT_EQ(r.size(), 5u);
        for (newuiArtRadio *x : r)
            shownBefore.push_back(x->State);
        clickOn(r[0]);
    });
    ScriptIdle(3);
    ScriptDo([&] {
        for (newuiArtRadio *x : radios())
            shownAfter.push_back(x->State);
        clickOn(DialogStage::Gadget(238));
    });
    pilot_ChoosePilotDialog();
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "OK closed the dialog";
    // A selected radio has state 3 and the others 1. Ann's difficulty of 2 puts the 3 at index 2,
    // and the click on r[0] moves it to index 0.
    EXPECT_EQ(shownBefore, (std::vector<int>{1, 1, 3, 1, 1})) << "the pilot's difficulty shows selected";
    EXPECT_EQ(shownAfter, (std::vector<int>{3, 1, 1, 1, 1})) << "the clicked radio shows selected";
    // A fresh profile is read from disk, so the difficulty checked is the saved one and not what
    // the dialog left in memory.
    PilotProfile a;
    a.ChangeFileName("a.plt");
    ASSERT_EQ(pilot_ReadProfile(&a, false, false), PILOT_OK);
    EXPECT_EQ(a.DifficultyLevel(), 0);
    EXPECT_EQ(GameDifficulty, 0);
}

TEST_F(PilotWindow, ANewPilotsDifficultyShowsSelected) {
    auto answerName = [] {
        UIPanel *top = DialogStage::Top();
        auto *notice = dynamic_cast<newuiNoticeWindow *>(top);
        if (!notice) return false;
        UIEdit *field = DialogStage::TextField(notice);
        if (!field) return false;
        field->AssignText("Newbie");
        Tap(KEY_ENTER);
        return true;
    };
    std::vector<int> shown;
    // No pilot file is written here, so the dialog first asks for a name, and the new pilot then
    // starts at difficulty 1.
    ScriptIdle(2);
    ScriptDo([&] { EXPECT_TRUE(answerName()); });
    ScriptIdle(4);
    ScriptDo([&] {
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *r = dynamic_cast<newuiArtRadio *>(g)) shown.push_back(r->State);
    });
    pilot_ChoosePilotDialog();
    EXPECT_EQ(shown, (std::vector<int>{1, 3, 1, 1, 1}));
}
