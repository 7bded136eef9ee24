/*
 * Runs the keys window and a hand-built framed window against a scripted stage. Input is queued on
 * the stage first; the modal call then plays the queue and returns once the window closes. The
 * open window can therefore be examined only from inside a script step, and what is seen there is
 * carried out through static variables and compared afterwards. The close request flag and the
 * script are shared between tests and cases, so both are reset around each use.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "view/help.h"
#include "dialogstage.h"
#include "viewfixture.h"

namespace {

class HelpWindow : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        UiCloseRequest = false;
        // Each string reads as "s" plus its index, so a label's text tells which index was asked
        // for. The highest index expected below is 894.
        LoadNumberedStrings(900);
        ASSERT_TRUE(Stage.Start(StringDir));
    }
    void TearDown() override {
        Stage.Stop();
        UiCloseRequest = false;
        ViewTest::TearDown();
    }
    DialogStage Stage;
};

TEST_F(HelpWindow, RowsHotkeyAndButton) {
    // One row per line of the window: the left column's string index, then the right column's.
    const int pairs[21][2] = {{105, 106}, {354, 355}, {356, 357}, {103, 104}, {101, 102}, {358, 359},
                              {390, 391}, {397, 398}, {894, 893}, {892, 891}, {738, 739}, {745, 746},
                              {109, 110}, {107, 108}, {99, 100},  {360, 361}, {362, 363}, {111, 114},
                              {112, 116}, {736, 737}, {734, 735}};
    // Static because the lambda below captures nothing and can still reach them.
    static std::string title;
    static int w, h;
    static std::vector<std::pair<int, int>> hotkeys;
    static std::vector<std::string> texts[2];
    static std::vector<int> xs[2], ys[2];
    static int buttonId, buttonX, buttonY;
    static std::string buttonText;
    DialogStage::WhenGadget(239, [](UIControl *button) {
        auto *window = dynamic_cast<newuiFramedWindow *>(DialogStage::Top());
        ASSERT_NE(window, nullptr);
        title = window->Title();
        w = window->W;
        h = window->H;
        hotkeys.clear();
        for (int i = 0; i < window->HotkeysUsed; i++)
            hotkeys.push_back({window->Hotkeys[i].key, window->Hotkeys[i].id});
        newuiSheet *sheet = window->PageSheet();
        // A label without a title starts a new column. Starting at -1 makes printf labels ahead of
        // the first such label be skipped.
        int column = -1;
        for (int i = 0; i < sheet->Count(); i++) {
            const newuiGadgetDesc &d = sheet->Desc(i);
            if (d.kind == NEWUI_GK_LABEL && !d.title) column++;
            if (d.kind != NEWUI_GK_PRINTF_LABEL || column < 0 || column > 1) continue;
            texts[column].push_back(d.title);
            xs[column].push_back(d.live->X);
            ys[column].push_back(d.live->Y);
        }
        buttonId = button->Id;
        buttonX = button->X;
        buttonY = button->Y;
        buttonText = dynamic_cast<newuiArtButton *>(button)->TitleText();
    });
    // Without this queued key nothing in the script would close the window.
    DialogStage::Key(59);
    help_ShowKeysWindow();
    EXPECT_EQ(title, "s98");
    EXPECT_EQ(w, 448);
    EXPECT_EQ(h, 384);
    ASSERT_EQ(hotkeys.size(), 1u);
    // The key gives the same id as the button, so both close the window with one result.
    EXPECT_EQ(hotkeys[0], std::make_pair(59, 239));
    for (int column = 0; column < 2; column++) {
        ASSERT_EQ(texts[column].size(), 21u);
        for (int row = 0; row < 21; row++) {
            EXPECT_EQ(texts[column][row], "s" + std::to_string(pairs[row][column])) << column << " " << row;
            EXPECT_EQ(xs[column][row], 40 + (column == 0 ? 30 : 130));
            if (row > 0) {
                EXPECT_GT(ys[column][row], ys[column][row - 1]) << "a column runs downwards";
            }
        }
        EXPECT_EQ(ys[column][0], 50 + 10);
    }
    EXPECT_EQ(buttonText, "s3");
    EXPECT_EQ(buttonId, 239);
    EXPECT_EQ(buttonX, 40 + 288);
    EXPECT_EQ(buttonY, 50 + 288);
    EXPECT_EQ(ui_OpenPanelCount(), 0);
}

TEST_F(HelpWindow, ClosesOnF1OkOrQuit) {
    struct Case {
        const char *what;
        void (*script)();
    };
    const Case cases[] = {
        {"F1", [] { DialogStage::Key(59); }},
        {"OK", [] { DialogStage::ClickGadget(239); }},
        // An unbound key keeps it open.
        {"other keys",
         [] {
             DialogStage::Key(60);
             DialogStage::Idle(3);
             DialogStage::Do([] { EXPECT_EQ(ui_OpenPanelCount(), 1) << "still open"; });
             DialogStage::Key(59);
         }},
        {"quit request", [] { DialogStage::Do([] { UiCloseRequest = true; }); }},
    };
    for (const Case &c : cases) {
        UiCloseRequest = false;
        // Steps left over by a failed case must not run in the next one.
        DialogStage::Script.clear();
        DialogStage::Idle();
        c.script();
        help_ShowKeysWindow();
        EXPECT_EQ(ui_OpenPanelCount(), 0) << c.what;
        // A leftover step would mean that the window closed too early, for example on the unbound
        // key.
        EXPECT_TRUE(DialogStage::Script.empty()) << c.what << ": closed at the end of its script";
    }
    UiCloseRequest = false;
}

TEST_F(HelpWindow, AWindowHoldsAtMost48Hotkeys) {
    newuiFramedWindow w;
    w.Build("Keys", 0, 0, 100, 100, 0);
    for (int k = 0; k < 48; k++)
        EXPECT_EQ(w.AddHotkey(k + 1, 300 + k), k + 1);
    // The return value is the number of hotkeys held, so a refused one leaves it at 48.
    EXPECT_EQ(w.AddHotkey(99, 1), 48);
    // Key 48 was added with k = 47, hence 300 + 47 = 347.
    EXPECT_EQ(w.HotkeyResult(48), 347);
    EXPECT_EQ(w.HotkeyResult(99), -1);
    w.Display();
    DialogStage::Script.clear();
    // The refused key comes first: the modal loop has to pass over it and end on key 48.
    DialogStage::Key(99);
    DialogStage::Key(48);
    EXPECT_EQ(w.RunModal(), 347);
    w.Withdraw();
    w.Dispose();
}

} // namespace
