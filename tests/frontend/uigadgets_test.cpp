// The gadgets as one table of scripted presses: each case builds its gadgets in a fresh window, plays its
// presses through the harness and checks what they did.
#include <functional>

#include "frontend/ui/uigadgets.h"
#include "uiharness.h"

namespace {

// Each case drives the harness with MoveMouse, MouseDown and PressKey, and compares the id that
// Frame() returns, -1 for none, with the id given to the gadget's Build. Mouse positions are in
// screen pixels, which match window positions because the window stands at 0, 0.
class UiGadgets : public UiHarness {};

// play gets the fixture for its input and a 400 by 300 window already on display. It must dispose
// of the window itself, while its local gadgets still exist; the loop only withdraws it.
struct GadgetCase {
    const char *what;
    std::function<void(UiGadgets &, UIPanel &)> play;
};

TEST_F(UiGadgets, ScriptedPresses) {
    UITextItem text("BUTTON");
    const GadgetCase cases[] = {
        {"a push button pressed and dragged out shows state 2 and is not chosen outside",
         [&](UiGadgets &t, UIPanel &w) {
             UIPushButton b;
             b.Build(&w, 4, &text, 10, 10, 80, 20, 0);
             t.MoveMouse(20, 20);
             t.MouseDown();
             EXPECT_EQ(t.Frame(), -1);
             EXPECT_EQ(b.State, UI_BTN_PRESSED);
             // The button is still held while the pointer is far outside, so the state falls back
             // to highlight but nothing is chosen, and the release out there must also give -1.
             t.MoveMouse(200, 200);
             EXPECT_EQ(t.Frame(), -1);
             EXPECT_EQ(b.State, UI_BTN_HIGHLIGHT);
             t.MouseUp();
             EXPECT_EQ(t.Frame(), -1);
             EXPECT_FALSE(b.HasCapture());
             // Pressed and released inside, it is chosen.
             EXPECT_EQ(t.ClickAt(20, 20), 4);
             EXPECT_EQ(b.State, UI_BTN_HIGHLIGHT);
             w.Dispose();
         }},
        {"selecting the second radio of three sets the states 1, 3, 1",
         [&](UiGadgets &t, UIPanel &w) {
             UIOptionButton r[3];
             // Each button is linked to the one before it, and null starts the group. The ids are
             // 20 to 22 and the tops 10, 40 and 70, so a click at y 45 hits the second and y 75
             // the third.
             for (int i = 0; i < 3; i++)
                 r[i].Build(&w, i ? &r[i - 1] : nullptr, 20 + i, &text, 10, 10 + 30 * i, 100, 20, 0);
             EXPECT_TRUE(r[0].Flags & UIF_GROUP_FIRST);
             EXPECT_TRUE(r[2].Flags & UIF_GROUP_LAST);
             EXPECT_FALSE(r[1].Flags & (UIF_GROUP_FIRST | UIF_GROUP_LAST));
             EXPECT_EQ(t.ClickAt(20, 45), 21);
             EXPECT_EQ(r[0].State, UI_BTN_NORMAL);
             EXPECT_EQ(r[1].State, UI_BTN_PRESSED);
             EXPECT_EQ(r[2].State, UI_BTN_NORMAL);
             // Held over it, the radio is chosen once, not every frame.
             t.MoveMouse(20, 75);
             t.MouseDown();
             EXPECT_EQ(t.Frame(), 22);
             EXPECT_EQ(t.Frame(), -1);
             t.MouseUp();
             t.Frame();
             EXPECT_EQ(r[1].State, UI_BTN_NORMAL);
             w.Dispose();
         }},
        {"a check box toggled by Space is chosen each time",
         [&](UiGadgets &t, UIPanel &w) {
             UIToggleButton c;
             c.Build(&w, 30, &text, 10, 10, 100, 20, 0);
             t.Frame();
             // The box starts unchecked, so three presses give on, off, on, and switching off
             // returns the id just as switching on does.
             for (bool checked : {true, false, true}) {
                 EXPECT_EQ(t.PressKey(KEY_SPACEBAR), 30);
                 EXPECT_EQ(c.Checked(), checked);
             }
             w.Dispose();
         }},
        {"a track bar of range 10 reaches 10 by keys and at most 9 by the mouse",
         [&](UiGadgets &t, UIPanel &w) {
             UITrackBar bar;
             bar.Build(&w, 40, 20, 10, 216, 16, 0);
             bar.SetSteps(10);
             t.Frame();
             // Twelve presses for ten steps: the last two must leave the position at the end of
             // the range.
             for (int i = 0; i < 12; i++)
                 t.PressKey(KEY_RIGHT);
             EXPECT_EQ(bar.Position, 10);
             EXPECT_EQ(t.PressKey(KEY_LEFT), 40);
             EXPECT_EQ(bar.Position, 9);
             // x is 286, 50 pixels past the bar's right end at 236, yet the mouse gets no further
             // than 9; position 10 was reached by the keys alone.
             t.MoveMouse(20 + 216 + 50, 15);
             t.MouseDown();
             t.Frame();
             EXPECT_EQ(bar.Position, 9);
             // The button is still down from the press above, so the bar follows the pointer even
             // left of its own edge at 20 and stops at 0.
             t.MoveMouse(0, 15);
             EXPECT_EQ(t.Frame(), 40);
             EXPECT_EQ(bar.Position, 0);
             // 20 pixels a position: 45 pixels in is position 2.
             t.MoveMouse(20 + 45, 15);
             t.Frame();
             EXPECT_EQ(bar.Position, 2);
             t.MouseUp();
             t.Frame();
             EXPECT_FALSE(bar.HasCapture());
             w.Dispose();
         }},
        {"a track bar no wider than its knob has unit 0 and the mouse sets position 0",
         [&](UiGadgets &t, UIPanel &w) {
             UITrackBar bar;
             bar.Build(&w, 41, 20, 10, 10, 16, 0);
             bar.SetSteps(5);
             t.Frame();
             EXPECT_EQ(bar.Unit(), 0.0f);
             // Steps the position by key first, as in the case above, so that the 0 checked below
             // is set by the mouse and not just left from the start.
             t.PressKey(KEY_RIGHT);
             t.MoveMouse(28, 15);
             t.MouseDown();
             t.Frame();
             EXPECT_EQ(bar.Position, 0);
             t.MouseUp();
             t.Frame();
             w.Dispose();
         }},
        {"a progress bar at one half fills (w - 2) / 2",
         [&](UiGadgets &t, UIPanel &w) {
             UIProgressBar p;
             p.Build(&w, 10, 10, 103, 12, 0);
             p.ShowFraction(0.5f);
             // (103 - 2) * 0.5 is 50.5, cut down to 50.
             EXPECT_EQ(p.FilledWidth(), 50);
             // Drops the calls recorded so far, so that the last polygon below comes from this
             // frame; the fill is expected to be drawn last.
             t.Rec.Clear();
             t.Frame();
             // A failure here returns from this lambda only, and the loop goes on to the next
             // case.
             ASSERT_FALSE(t.Rec.Polygons().empty());
             const RecordedCall *fill = t.Rec.Polygons().back();
             // The points count from the bar's own corner, not the window's: the bar stands at x
             // 10, yet its fill starts at 2.
             EXPECT_EQ(fill->points[0].sx, 2);
             EXPECT_EQ(fill->points[2].sx, 50);
             EXPECT_EQ(fill->points[2].sy, 10);
             w.Dispose();
         }},
        {"a hot area shows its highlight with the focus and is chosen by Space or a click",
         [&](UiGadgets &t, UIPanel &w) {
             UITextItem normal("A"), lit("BB");
             UIHotArea h;
             h.Build(&w, 50, KEY_F5, &normal, &lit, 10, 10, 1, 1, UIF_AUTOSIZE);
             EXPECT_EQ(t.Frame(), -1);
             // Built 1 by 1, the area takes its width from the wider highlighted text, \"BB\", and
             // not from \"A\".
             EXPECT_EQ(h.W, lit.PixelWidth());
             EXPECT_EQ(t.PressKey(KEY_SPACEBAR), 50);
             EXPECT_EQ(t.PressKey(KEY_F5), 50);
             // This point lies beyond the 1 by 1 size given to Build, so the click counts only
             // because the area grew to fit its text.
             EXPECT_EQ(t.ClickAt(11, 11), 50);
             w.Dispose();
         }},
    };
    for (const GadgetCase &c : cases) {
        SCOPED_TRACE(c.what);
        UIPanel window;
        window.Build(0, 0, 400, 300, 0);
        window.Display();
        c.play(*this, window);
        window.Withdraw();
        // A case that stopped early may leave the button down or events queued. Equal read and
        // write positions empty the queue, and the frame after it hands the released button to the
        // device state, which only Frame() updates, before the next window opens.
        Held = false;
        ddio_Mouse.queueRead = ddio_Mouse.queueWrite = 0;
        Frame();
    }
}

} // namespace
