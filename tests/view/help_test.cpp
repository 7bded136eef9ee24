#include <gtest/gtest.h>

#include <string>

#include "view/help.h"
#include "viewfixture.h"

namespace {

class HelpWindow : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        UiCloseRequest = false;
        LoadNumberedStrings(900);
    }
    void TearDown() override {
        UiCloseRequest = false;
        ViewTest::TearDown();
    }
};

TEST_F(HelpWindow, RowsHotkeyAndButton) {
    const int pairs[21][2] = {{105, 106}, {354, 355}, {356, 357}, {103, 104}, {101, 102}, {358, 359},
                              {390, 391}, {397, 398}, {894, 893}, {892, 891}, {738, 739}, {745, 746},
                              {109, 110}, {107, 108}, {99, 100},  {360, 361}, {362, 363}, {111, 114},
                              {112, 116}, {736, 737}, {734, 735}};
    help_ShowKeysWindow();
    const NewuiWindowRecord &w = newui_LastWindow();
    EXPECT_STREQ(w.title, "s98");
    EXPECT_EQ(w.width, 448);
    EXPECT_EQ(w.height, 384);
    ASSERT_EQ(w.hotkey_count, 1);
    EXPECT_EQ(w.hotkeys[0][0], 59);
    EXPECT_EQ(w.hotkeys[0][1], 239);

    ASSERT_EQ(w.gadget_count, 43);
    for (int column = 0; column < 2; column++) {
        for (int row = 0; row < 21; row++) {
            const NewuiGadget &g = w.gadgets[column * 21 + row];
            EXPECT_EQ(g.kind, NEWUI_LABEL);
            EXPECT_EQ(std::string(g.text), "s" + std::to_string(pairs[row][column])) << column << " " << row;
            EXPECT_EQ(g.x, column == 0 ? 30 : 130);
            EXPECT_EQ(g.y, 10);
        }
    }
    const NewuiGadget &ok = w.gadgets[42];
    EXPECT_EQ(ok.kind, NEWUI_BUTTON);
    EXPECT_STREQ(ok.text, "s3");
    EXPECT_EQ(ok.id, 239);
    EXPECT_EQ(ok.x, 288);
    EXPECT_EQ(ok.y, 288);
}

TEST_F(HelpWindow, ClosesOnF1OkOrQuit) {
    struct Case {
        const char *what;
        void (*queue)();
        int runs;
    };
    const Case cases[] = {
        {"F1", [] { newui_QueueKey(59); }, 1},
        {"OK", [] { newui_QueueAnswer(239); }, 1},
        {"quit", [] { newui_QueueAnswer(-2); }, 1},
        // Nothing chosen, an unbound key and another result keep it open until OK.
        {"other answers",
         [] {
             newui_QueueAnswer(-1);
             newui_QueueKey(60);
             newui_QueueAnswer(238);
             newui_QueueKey(59);
         },
         4},
        {"quit request", [] { UiCloseRequest = true; }, 1},
    };
    for (const Case &c : cases) {
        newui_ResetWindows();
        UiCloseRequest = false;
        c.queue();
        help_ShowKeysWindow();
        const NewuiWindowRecord &w = newui_LastWindow();
        EXPECT_EQ(w.runs, c.runs) << c.what;
        EXPECT_FALSE(w.open) << c.what;
        EXPECT_TRUE(w.closed) << c.what;
        EXPECT_TRUE(w.destroyed) << c.what;
    }
}

} // namespace

namespace {

TEST(DialogWindow, HoldsAtMost48HotkeysAndAnswersItsFirstButton) {
    newui_ResetWindows();
    NewuiStandinWindow w;
    w.Build("Keys", 0, 0, 100, 100);
    for (int k = 0; k < 48; k++)
        EXPECT_EQ(w.AddHotkey(k + 1, 300 + k), k + 1);
    EXPECT_EQ(w.AddHotkey(99, 1), 48);
    EXPECT_EQ(w.HotkeyResult(48), 347);
    EXPECT_EQ(w.HotkeyResult(99), -1);
    // Without a button nothing but a quit can be answered.
    EXPECT_EQ(w.RunModal(), -2);
    w.PageSheet()->PutLabel("text");
    w.PageSheet()->PutWideButton("first", 5);
    w.PageSheet()->PutButton("second", 6);
    EXPECT_EQ(w.RunModal(), 5);
    newui_QueueKey(99);
    newui_QueueKey(48);
    EXPECT_EQ(w.RunModal(), -1);
    EXPECT_EQ(w.RunModal(), 347);
    w.Destroy();
    EXPECT_TRUE(newui_LastWindow().destroyed);
    EXPECT_EQ(newui_LastWindow().runs, 4);
    newui_ResetWindows();
}

} // namespace
