#include <cstring>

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
