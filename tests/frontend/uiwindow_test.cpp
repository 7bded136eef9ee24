// Windows on the harness: results, Esc and hotkeys, key repeat, focus moves over groups, the edit box's
// hold on the keys, the mouse over disabled gadgets, off-screen gadgets, queued clicks, the panel list.
#include <algorithm>

#include "frontend/ui/uiedit.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "uiharness.h"

namespace {

// Each test starts with an empty 400 by 300 window already on the panel list. Gadget positions are
// relative to the window, which sits at the screen origin unless a test moves it.
class UiWindow : public UiHarness {
  protected:
    UIPanel Window;
    UITextItem Text{"OK"};

    void SetUp() override {
        UiHarness::SetUp();
        Window.Build(0, 0, 400, 300, 0);
        Window.Display();
    }
    void TearDown() override {
        Window.Withdraw();
        Window.Dispose();
        UiHarness::TearDown();
    }
};

TEST_F(UiWindow, NothingChosenGivesMinusOneAndEscChoosesOnlyACancelGadget) {
    UIPushButton ok, cancel;
    ok.Build(&Window, 5, &Text, 10, 10, 60, 20, 0);
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(PressKey(KEY_ESC), -1);
    cancel.Build(&Window, UI_ID_CANCEL, &Text, 10, 40, 60, 20, 0);
    EXPECT_EQ(PressKey(KEY_ESC), UI_ID_CANCEL);
    // A disabled cancel gadget counts as absent: Esc gives -1 again.
    cancel.Disable();
    EXPECT_EQ(PressKey(KEY_ESC), -1);
}

TEST_F(UiWindow, TheFortyNinthHotkeyIsIgnored) {
    // Four keys combined with rising values in the bits above the key code make the hotkeys
    // distinct. For k = 5 that is F2 with 0x100 and the result 305, which the Shift+F2 press below
    // expects. AddHotkey returns the count after adding.
    for (int k = 0; k < UI_MAX_HOTKEYS; k++)
        EXPECT_EQ(Window.AddHotkey(KEY_F1 + k % 4 + (k / 4) * 0x100, 300 + k), k + 1);
    // With the table full the count stays where it was, and the key pressed next finds no entry.
    EXPECT_EQ(Window.AddHotkey(KEY_F12, 999), UI_MAX_HOTKEYS);
    EXPECT_EQ(PressKey(KEY_F12), -1);
    EXPECT_EQ(PressKey(KEY_F2 | KeyModShift), 305);
    Window.ClearHotkeys();
    EXPECT_EQ(PressKey(KEY_F2 | KeyModShift), -1);
}

TEST_F(UiWindow, AKeyHeldInAListMovesAtOnceAfterHalfASecondThenEveryTenth) {
    UIChoiceList list;
    list.Build(&Window, 7, 10, 10, 200, 200, UIF_LIST_UNSORTED);
    std::vector<UITextItem> items(12, UITextItem("ENTRY"));
    for (UITextItem &i : items)
        list.InsertEntry(&i);
    list.ChooseIndex(0);
    Frame();
    Press(KEY_DOWN);
    uint32_t start = NowMs;
    // Offsets of the frames from the press, and where the choice stands after each.
    const int at[][2] = {{0, 1}, {450, 1}, {520, 2}, {580, 2}, {630, 3}, {700, 3}, {745, 4}};
    for (const auto &step : at) {
        // A frame can advance the clock by itself, so the time is only ever moved forward to the
        // step's offset. The choice moves in the frames at 520 and 630; those at 580 and 700 come
        // 60 and 70 ms after a move, which is too early, while 745 is 115 ms after one.
        NowMs = std::max(NowMs, start + static_cast<uint32_t>(step[0]));
        Frame();
        EXPECT_EQ(list.ChosenIndex(), step[1]) << step[0] << " ms";
    }
    Release(KEY_DOWN);
    Frame();
    // Released, the next press moves at once again.
    PressKey(KEY_DOWN);
    EXPECT_EQ(list.ChosenIndex(), 5);
}

TEST_F(UiWindow, TabEntersARadioGroupAtItsFirstAndArrowsStayInside) {
    UIPushButton a, b;
    UIOptionButton r[3];
    a.Build(&Window, 1, &Text, 10, 10, 60, 20, 0);
    // Each button is built with the one before it, and the first with null, which chains the three
    // into one group.
    for (int i = 0; i < 3; i++)
        r[i].Build(&Window, i ? &r[i - 1] : nullptr, 11 + i, &Text, 10, 40 + 30 * i, 60, 20, 0);
    b.Build(&Window, 2, &Text, 10, 150, 60, 20, 0);
    // The first frame gives the focus to the first gadget, the start of the walk below.
    Frame();
    ASSERT_EQ(Window.Focus, &a);
    // Down on the last button and Up on the first leave the focus where it is. Tab leaves the
    // group from whichever button has the focus, so r[1] goes straight to b, and Shift+Tab from b
    // enters at r[0], not at the nearer r[2]. Past either end of the window the focus wraps round.
    struct Step {
        int key;
        UIControl *focus;
    } steps[] = {{KEY_TAB, &r[0]},
                 {KEY_DOWN, &r[1]},
                 {KEY_DOWN, &r[2]},
                 {KEY_DOWN, &r[2]},
                 {KEY_UP, &r[1]},
                 {KEY_TAB, &b},
                 {KEY_TAB, &a},
                 {KEY_TAB | KeyModShift, &b},
                 {KEY_TAB | KeyModShift, &r[0]},
                 {KEY_UP, &r[0]},
                 {KEY_TAB | KeyModShift, &a},
                 {KEY_TAB | KeyModShift, &b}};
    int n = 0;
    for (const Step &s : steps) {
        PressKey(s.key);
        EXPECT_EQ(Window.Focus, s.focus) << "step " << n;
        n++;
    }
    // Moving the focus selects nothing.
    for (UIOptionButton &o : r)
        EXPECT_NE(o.State, UI_BTN_PRESSED);
}

TEST_F(UiWindow, AnActiveEditBoxHoldsEscAndHotkeysButEnterReachesIt) {
    UIEdit edit;
    UIPushButton cancel;
    edit.Build(&Window, 20, 10, 10, 200, 20, 0);
    cancel.Build(&Window, UI_ID_CANCEL, &Text, 10, 40, 60, 20, 0);
    Window.AddHotkey(ddio_AsciiToKey('A'), 77);
    Frame();
    ASSERT_EQ(Window.Focus, &edit);
    edit.StartEntry();
    // The hotkey would have given 77. While the box is active the letter goes into its text
    // instead.
    EXPECT_EQ(PressKey(ddio_AsciiToKey('A')), -1);
    EXPECT_STREQ(edit.Text(), "A");
    // This Esc ends the typing and is used up by it, so the cancel gadget is not chosen. The entry
    // must be started again before Enter can be tried.
    EXPECT_EQ(PressKey(KEY_ESC), -1);
    EXPECT_FALSE(edit.Active());
    edit.StartEntry();
    EXPECT_EQ(PressKey(KEY_ENTER), 20);
    EXPECT_FALSE(edit.Active());
    EXPECT_FALSE(Window.EditActive);
    // Not typing, the window has its keys again.
    EXPECT_EQ(PressKey(KEY_ESC), UI_ID_CANCEL);
    EXPECT_EQ(UI.activeEdit, nullptr);
}

TEST_F(UiWindow, APressOverADisabledGadgetGivesTheFocusNothing) {
    UITrackBar track;
    UILabel label;
    track.Build(&Window, 3, 10, 10, 200, 16, 0);
    track.SetSteps(10);
    label.Build(&Window, &Text, 10, 100, 100, 20, 0);
    Frame();
    ASSERT_EQ(Window.Focus, &track);
    // Over the label the track bar hears nothing; over empty window it follows the mouse.
    MoveMouse(50, 105);
    MouseDown();
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(track.Position, 0);
    EXPECT_FALSE(track.HasCapture());
    // The first press has to be released and seen by a frame before the second can count as a new
    // one.
    MouseUp();
    Frame();
    // Row 250 lies below both gadgets, but column 150 is within the bar's span of 10 to 210, so
    // the bar can take a position from it.
    MoveMouse(150, 250);
    MouseDown();
    EXPECT_EQ(Frame(), 3);
    EXPECT_GT(track.Position, 0);
    MouseUp();
    Frame();
}

TEST_F(UiWindow, AGadgetHalfOffTheScreenIsNotDrawnButTakesInput) {
    // The screen is 640 wide. The first gadget covers 560 to 620 and fits; the second covers 630
    // to 690 and crosses the edge. The two are told apart below by the left edge passed to
    // BeginFrame.
    Window.Place(560, 0, 400, 300);
    UIPushButton inside, across;
    inside.Build(&Window, 1, &Text, 0, 0, 60, 20, 0);
    across.Build(&Window, 2, &Text, 70, 0, 60, 20, 0);
    Rec.Clear();
    Frame();
    int insideFrames = 0, acrossFrames = 0;
    for (const RecordedCall &c : Rec.Calls)
        if (c.op == "BeginFrame") {
            insideFrames += c.args[0] == 560;
            acrossFrames += c.args[0] == 630;
        }
    EXPECT_EQ(insideFrames, 2); // the window's background and the gadget
    EXPECT_EQ(acrossFrames, 0);
    // Column 635 is in the part of the second gadget that is still on the screen.
    EXPECT_EQ(ClickAt(635, 5), 2);
}

TEST_F(UiWindow, ClicksQueuedInOneFrameEachGetTheirOwnPass) {
    UIToggleButton box;
    box.Build(&Window, 9, &Text, 10, 10, 100, 20, 0);
    Frame();
    MoveMouse(20, 15);
    // Three full clicks turn the box on, off and on again. If the frame merged them into one or
    // dropped the last, the result or the final state would differ.
    for (int i = 0; i < 3; i++) {
        QueueButton(true);
        QueueButton(false);
    }
    EXPECT_EQ(Frame(), 9);
    EXPECT_TRUE(box.Checked());
    // A right-button event between two ends the passes of the frame: the release waits for the next.
    QueueButton(true);
    QueueButton(true, 1);
    QueueButton(false);
    // The press alone flips the box and captures the mouse. Its release, handled a frame later,
    // ends the capture and chooses nothing.
    EXPECT_EQ(Frame(), 9);
    EXPECT_FALSE(box.Checked());
    EXPECT_TRUE(box.HasCapture());
    EXPECT_EQ(Frame(), -1);
    EXPECT_FALSE(box.HasCapture());
}

TEST_F(UiWindow, AWindowDisplayedTwiceIsListedTwiceAndWithdrawTakesTheFirst) {
    UIPanel other;
    other.Build(0, 0, 10, 10, 0);
    // SetUp has displayed the window once already, so the list becomes Window, Window, other.
    // TearDown withdraws the entry that is left.
    Window.Display();
    other.Display();
    ASSERT_EQ(ui_OpenPanelCount(), 3);
    Window.Withdraw();
    ASSERT_EQ(ui_OpenPanelCount(), 2);
    EXPECT_EQ(ui_OpenPanel(0), &Window);
    EXPECT_EQ(ui_OpenPanel(1), &other);
    other.Withdraw();
    // A centred window is placed by the screen size.
    other.Build(0, 0, 101, 51, UIW_CENTER);
    // Half of 101 and of 51 is rounded down, to 50 and 25.
    EXPECT_EQ(other.X, 320 - 50);
    EXPECT_EQ(other.Y, 240 - 25);
}

TEST_F(UiWindow, FramesWaitOnTheClockOnlyWhenTheyTakeInput) {
    // This frame sets the starting point, so that the next one is measured over a full 50 ms step.
    Frame();
    uint32_t t = NowMs;
    Frame();
    EXPECT_EQ(NowMs - t, 50u);
    EXPECT_NEAR(ui_FrameTime(), 0.05f, 1e-4);
    t = NowMs;
    ui_RunFrame(false);
    EXPECT_EQ(NowMs, t);
    Tap(KEY_PRINTSCREEN);
    Frame();
    // The request lasts for one frame and is withdrawn by the next.
    EXPECT_TRUE(UIScreenshotRequest);
    Frame();
    EXPECT_FALSE(UIScreenshotRequest);
}

} // namespace
