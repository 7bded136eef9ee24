/*
 * Drives the toolkit's gadgets one kind at a time and checks their sizes, values and drawing. Each
 * test but the last builds its gadgets into a fresh window, then feeds clicks or keys through the
 * harness, whose helpers return the id of the gadget that was chosen, or -1 for none. Keys go to
 * the focused gadget, so a test sets the focus before it presses any. What drawing settles, such
 * as a list's first choice or a combo box's arrows, is read after a frame has run. The last test
 * needs no window: it loads the art files and compares their pixels.
 */
#include <cstring>

#include "core/ddio/input.h"
#include "frontend/newui/newuibutton.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuitiled.h"
#include "frontend/ui/uisystem.h"
#include "newuifixture.h"

namespace {

// A 400 x 300 window at (0, 0) on top of the UI.
struct Window {
    UIPanel panel;
    Window() {
        panel.Build(0, 0, 400, 300, 0);
        panel.Display();
    }
    // The tests declare their Window first, and locals are destroyed in reverse order, so the
    // gadgets are already gone when the panel is withdrawn and disposed of.
    ~Window() {
        panel.Withdraw();
        panel.Dispose();
    }
};

class NewuiGadgets : public NewuiHarness {
  public:
    // Whether a bitmap was drawn at that constant alpha since the last clear.
    bool DrewAtAlpha(int alpha) const {
        // Looks through all calls recorded since the last Rec.Clear(), so a test that asks about
        // one frame has to clear before it.
        for (const RecordedCall &c : Rec.Calls)
            if (c.op == "SetConstantAlpha" && c.args[0] == alpha) return true;
        return false;
    }
};

TEST_F(NewuiGadgets, ArtButtonsTakeTheirArtsSizeAndDrawAtHalfAlphaWhenDisabled) {
    Window w;
    newuiArtButton small, framed, wide, tiny;
    small.Build(&w.panel, 1, "OK", 10, 10, 0);
    framed.Build(&w.panel, 2, "Go", 10, 40, NEWUI_BTN_FRAMED);
    wide.Build(&w.panel, 3, "Long", 10, 70, NEWUI_BTN_LONG);
    tiny.BuildTiny(&w.panel, 4, "T", 10, 100);
    // Build was given only a position; the size comes from the art that the flags select.
    EXPECT_EQ(small.W, 64);
    EXPECT_EQ(small.H, 12);
    EXPECT_EQ(wide.W, 160);
    EXPECT_EQ(tiny.W, 24);
    EXPECT_STREQ(small.TitleText(), "OK");
    Frame();
    EXPECT_FALSE(DrewAtAlpha(128));
    // Only this one of the four buttons is disabled, so the half alpha found in the next frame
    // comes from it.
    small.Disable();
    Rec.Clear();
    Frame();
    EXPECT_TRUE(DrewAtAlpha(128));
}

TEST_F(NewuiGadgets, ChecksAndRadiosShowTheLitArtWhenOn) {
    Window w;
    newuiArtCheck check;
    check.Build(&w.panel, 5, "Check", 10, 10, false);
    newuiArtRadio a, b;
    a.Build(&w.panel, nullptr, 6, "A", 10, 40, true);
    // Naming a as the previous radio links the two into one group, which is why choosing b further
    // down also releases a.
    b.Build(&w.panel, &a, 7, "B", 10, 70, true);
    EXPECT_EQ(a.W, 160);
    EXPECT_EQ(RunFrames(2), -1);
    EXPECT_EQ(ClickAt(20, 15), 5);
    EXPECT_TRUE(check.Checked());
    EXPECT_EQ(ClickAt(20, 15), 5) << "chosen both times";
    EXPECT_FALSE(check.Checked());
    EXPECT_EQ(ClickAt(20, 75), 7);
    EXPECT_EQ(b.State, UI_BTN_PRESSED);
    EXPECT_NE(a.State, UI_BTN_PRESSED);
}

// One press gives a step at once, then waits half a second and repeats every 50 ms: 1 step plus
// the 10 or 11 that fit into the second half of the second. The limits of 11 and 13 allow for
// where the frame edges fall, and the maximum of 100 is far enough away not to stop the count.
TEST_F(NewuiGadgets, APlusButtonHeldOneSecondStepsAboutTwelveTimes) {
    Window w;
    newuiArtSlider slider;
    slider.Build(&w.panel, 9, nullptr, 20, 20, 100);
    slider.SetPosition(0);
    Frame();
    MoveMouse(slider.Plus.X + 4, slider.Plus.Y + 4);
    MouseDown();
    // Twenty frames of 50 ms: the press, then 0.5 s later, then every 50 ms.
    for (int i = 0; i < 20; i++)
        Frame();
    // The release is only queued input until a frame takes it in, so the position to compare with
    // is read after the next frame.
    MouseUp();
    Frame();
    EXPECT_GE(slider.GetPosition(), 11);
    EXPECT_LE(slider.GetPosition(), 13);
    int held = slider.GetPosition();
    Frame();
    EXPECT_EQ(slider.GetPosition(), held) << "released, it stops";
}

TEST_F(NewuiGadgets, SliderValueTextsAndKeysAtTheEnds) {
    Window w;
    newuiArtSlider slider;
    slider.Build(&w.panel, 9, "Volume", 20, 20, 10);
    slider.SetPosition(5);
    // Position 5 of 10 is the middle of each range, so 0 to 100 reads 50 and 0 to 1 reads 0.50.
    // The float bounds have to name the member f, where the others just fill the first member.
    struct Case {
        newuiSliderUnits units;
        const char *text;
    } cases[] = {
        {{{0}, {100}, NEWUI_UNITS_INT}, "50"},
        {{{0}, {100}, NEWUI_UNITS_PERCENT}, "50%"},
        {{{.f = 0.0f}, {.f = 1.0f}, NEWUI_UNITS_FLOAT}, "0.50"},
        {{{0}, {0}, NEWUI_UNITS_NONE}, ""},
    };
    for (const Case &c : cases) {
        slider.SetUnits(&c.units);
        char text[32];
        slider.ValueText(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A position below zero is clamped to 0 rather than refused.
    slider.SetPosition(-4);
    EXPECT_EQ(slider.GetPosition(), 0);
    slider.SetPosition(10);
    w.panel.SetFocusGadget(&slider);
    EXPECT_EQ(PressKey(KEY_RIGHT), 9) << "at the maximum Right still chooses";
    EXPECT_EQ(slider.GetPosition(), 10);
    // This 9 is the slider's id, returned because the key chose it; the 9 two lines down is the
    // position after one step from 10.
    EXPECT_EQ(PressKey(KEY_LEFT), 9);
    EXPECT_EQ(slider.GetPosition(), 9);
}

// Joins the texts by position, the sorted order, not by the order they went in. An empty list
// gives an empty string.
std::string Order(const newuiArtList &list) {
    std::string out;
    for (int p = 0; p < list.Count(); p++)
        out += std::string(list.TextAt(p)) + (p + 1 < list.Count() ? "," : "");
    return out;
}

TEST_F(NewuiGadgets, ListsSortIgnoringCaseUnlessAskedAndMatchChoicesTheOtherWay) {
    Window w;
    newuiArtList plain, cased;
    plain.Build(&w.panel, 20, 0, 0, 100, 100, 0);
    cased.Build(&w.panel, 21, 150, 0, 100, 100, UIF_LIST_MATCH_CASE);
    for (const char *t : {"b", "A", "a"}) {
        plain.InsertText(t);
        cased.InsertText(t);
    }
    // Without the flag "a" and "A" compare equal, and the later one goes in front: b, then A
    // before b, then a before A. With the flag, capitals sort before small letters.
    EXPECT_EQ(Order(plain), "a,A,b");
    EXPECT_EQ(Order(cased), "A,a,b");
    EXPECT_EQ(plain.W, 128) << "rounded up to whole tiles";

    // The one flag works in opposite directions: it makes sorting heed the case and makes the
    // search ignore it. Code that uses these lists has to expect both.
    EXPECT_FALSE(plain.ChooseText("B")) << "without the flag the case must match";
    EXPECT_TRUE(plain.ChooseText("b"));
    EXPECT_TRUE(cased.ChooseText("B")) << "with it any case finds the entry";
    char text[8];
    ASSERT_TRUE(cased.CopyChosenText(text, sizeof text));
    EXPECT_STREQ(text, "b");
    // An index counts entries in the order of insertion, a position in sorted order: here b has
    // index 0 but position 2.
    EXPECT_EQ(cased.ChosenIndex(), 0) << "b went in first";
    // Only indices 0 to 2 exist, so the copy reports failure.
    EXPECT_FALSE(cased.CopyText(5, text, sizeof text));
}

TEST_F(NewuiGadgets, PageDownGoesToTheLastVisibleThenAPageFurther) {
    Window w;
    newuiArtList list;
    list.Build(&w.panel, 22, 10, 10, 200, 160, 0);
    char name[8];
    for (int i = 0; i < 40; i++) {
        // The leading zero keeps the sorted order equal to the numeric one; without it e10 would
        // come before e2.
        std::snprintf(name, sizeof name, "e%02d", i);
        list.InsertText(name);
    }
    w.panel.SetFocusGadget(&list);
    Frame();
    int shown = list.DrawnCount();
    // The paging below means something only if several entries fit and some do not.
    ASSERT_GT(shown, 2);
    ASSERT_LT(shown, 40);
    EXPECT_EQ(list.ChosenPosition(), 0) << "drawn with nothing chosen, the first is chosen";
    // With 10 entries shown, the first press goes from 0 to 9, the last one visible. The second
    // goes to 19 and scrolls the list so that entry 10 is on top.
    PressKey(KEY_PAGEDOWN);
    EXPECT_EQ(list.ChosenPosition(), shown - 1);
    PressKey(KEY_PAGEDOWN);
    EXPECT_EQ(list.ChosenPosition(), 2 * shown - 1);
    EXPECT_EQ(list.FirstVisible(), shown) << "scrolled to keep it drawn";
    PressKey(KEY_PAGEUP);
    EXPECT_EQ(list.ChosenPosition(), list.FirstVisible());
    // Again with 10 shown, the choice goes from 10 to 19, 29 and 39, and the other seven presses
    // leave it there.
    for (int i = 0; i < 10; i++)
        PressKey(KEY_PAGEDOWN);
    EXPECT_EQ(list.ChosenPosition(), 39) << "never past the last";
    EXPECT_EQ(PressKey(KEY_ENTER), 22);
}

TEST_F(NewuiGadgets, ComboArrowsShowOnlyWhereThereIsSomewhereToGo) {
    Window w;
    newuiArtCombo combo;
    combo.Build(&w.panel, 30, 10, 10, 0);
    combo.InsertText("only");
    Frame();
    EXPECT_FALSE(combo.Prev.Visible());
    EXPECT_FALSE(combo.Next.Visible());
    // The names are in alphabetical order, so "only" is first whether the entries are sorted or
    // appended.
    combo.InsertText("x-second");
    combo.InsertText("y-third");
    Frame();
    EXPECT_EQ(combo.ChosenPosition(), 0);
    EXPECT_FALSE(combo.Prev.Visible());
    EXPECT_TRUE(combo.Next.Visible());
    w.panel.SetFocusGadget(&combo);
    // Three presses for two possible moves: 0 to 1, 1 to 2, and one that must change nothing.
    PressKey(KEY_DOWN);
    PressKey(KEY_DOWN);
    PressKey(KEY_DOWN);
    EXPECT_EQ(combo.ChosenPosition(), 2) << "not past the last";
    EXPECT_TRUE(combo.Prev.Visible());
    EXPECT_FALSE(combo.Next.Visible());
}

TEST_F(NewuiGadgets, AnEditBoxWithEscCancelHoldsTheByteOneAndIsChosen) {
    Window w;
    newuiArtEdit edit;
    edit.Build(&w.panel, 40, nullptr, 10, 10, 0, 0);
    edit.SetMaxLength(20);
    edit.AssignText("keep");
    edit.SetCancelOnEsc(true);
    // A width of 0 asks for the default, 192.
    EXPECT_EQ(edit.W, 192);
    w.panel.SetFocusGadget(&edit);
    edit.StartEntry();
    // Cancelling returns the same id as a normal choice, so the caller can tell them apart only by
    // the text. The old "keep" is gone from the box by then.
    EXPECT_EQ(PressKey(KEY_ESC), 40);
    EXPECT_STREQ(edit.Text(), newuiEscText);
    EXPECT_EQ(edit.Text()[0], 1);
}

TEST_F(NewuiGadgets, AHotTextPulsesWhileFocusedAndRestsWithout) {
    Window w;
    newuiHotText a, b;
    a.Build(&w.panel, 50, "first choice", 10, 10, 200, 20, 0);
    b.Build(&w.panel, 51, "second choice", 10, 40, 200, 20, 0);
    w.panel.SetFocusGadget(&a);
    int peak = 0, falls = 0, last = 0;
    // At no more than 6 a frame, climbing from 0 to 94 takes at least 16 frames, so 40 leave room
    // for the glow to peak and fall again.
    for (int i = 0; i < 40; i++) {
        Frame();
        int level = a.GlowLevel();
        EXPECT_LE(std::abs(level - last), 6);
        if (level < last) falls++;
        peak = std::max(peak, level);
        last = level;
    }
    EXPECT_EQ(peak, 94);
    EXPECT_GT(falls, 0);
    EXPECT_EQ(b.GlowLevel(), 0);
    w.panel.SetFocusGadget(&b);
    // Losing the focus does not fade the glow: one frame puts both level and step back to zero.
    Frame();
    EXPECT_EQ(a.GlowLevel(), 0);
    EXPECT_EQ(a.GlowStep(), 0);
}

TEST_F(NewuiGadgets, TiledGadgetsSizeThemselvesInWholePieces) {
    Window w;
    WritePicture("title100.kgf", 100, 10);
    UIImageItem *title = newui_LoadBitmap("title100.kgf");
    ASSERT_NE(title, nullptr);
    newuiStretchButton button;
    button.Build(&w.panel, 60, title, 10, 10, 0, 0, 0);
    // The 100 pixel title needs 6 middle pieces, and the whole button comes to 112.
    EXPECT_EQ(button.MiddleCount(), 6);
    EXPECT_EQ(button.W, 112);
    EXPECT_EQ(button.H, 25);

    newuiTileEdit edit;
    edit.Build(&w.panel, 61, 10, 50, 100, 0, 0);
    EXPECT_EQ(edit.CentreCount(), 3);
    EXPECT_EQ(edit.W, 112);

    newuiTileList list;
    list.Build(&w.panel, 62, 10, 80, 200, 150, 0);
    // The 200 x 150 asked for grows to 224 x 160. Neither is a multiple of the 5 columns or 3
    // rows, so the counts do not cover the whole size.
    EXPECT_EQ(list.Columns(), 5);
    EXPECT_EQ(list.Rows(), 3);
    EXPECT_EQ(list.W, 224);
    EXPECT_EQ(list.H, 160);

    newuiTileSlider slider;
    slider.Build(&w.panel, 63, 10, 250, 0);
    EXPECT_EQ(slider.W, 128) << "the bar's width";
    EXPECT_EQ(slider.H, 16) << "the knob's height";
    Frame();
    // The button drew a copy of the title, which shares its bitmap: it goes back once nothing draws it.
    newui_ReleaseBitmap(title);
}

} // namespace

// A selected radio, a checked box and a focused button are told from the others by their lit art alone, so
// the sample art's lit form of every button must look other than its plain form.
TEST_F(NewuiGadgets, EveryLitButtonArtLooksOtherThanItsPlainForm) {
    auto pixels = [this](const char *name) {
        BitmapHandle b = bitmap_LoadFile((Dir + "/" + name).c_str(), false, 0);
        std::vector<uint16_t> out;
        // An ASSERT cannot be used in a lambda that returns a value, so a failed load is noted
        // here and an empty vector goes back.
        EXPECT_GT(b, 0) << name;
        if (b <= 0) return out;
        const uint16_t *p = bitmap_Pixels(b);
        // The pixels are copied out because p points into the bitmap, which is released next.
        out.assign(p, p + bitmap_Width(b) * bitmap_Height(b));
        bitmap_Release(b);
        return out;
    };
    const char *pairs[][2] = {{"SmallButton.kgf", "SmallButtonLit.kgf"},
                              {"SmallButton.kgf", "SmallButtonLitRed.kgf"},
                              {"SmallButtonFramed.kgf", "SmallButtonFramedLit.kgf"},
                              {"LongButton.kgf", "LongButtonLit.kgf"},
                              {"LongButton.kgf", "LongButtonLitRed.kgf"},
                              {"LongButtonRed.kgf", "LongButtonLitRed.kgf"},
                              {"TinyButton.kgf", "TinyButtonLit.kgf"},
                              {"LRGButton.kgf", "LRGButtonLit.kgf"}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair[1]);
        std::vector<uint16_t> plain = pixels(pair[0]), lit = pixels(pair[1]);
        // The loop below indexes both by the plain art's size, so the sizes must agree. Two failed
        // loads would pass here with size 0 but fail the last check, as 0 is not greater than 0.
        ASSERT_EQ(plain.size(), lit.size());
        size_t differ = 0;
        for (size_t i = 0; i < plain.size(); i++)
            differ += plain[i] != lit[i];
        // More than half must differ: of the 768 pixels of a 64 x 12 art, at least 385.
        EXPECT_GT(differ, plain.size() / 2);
    }
}
