// A seeded random drive of keys, clicks, holds and drags over a window holding every toolkit gadget: nothing
// may break or leak, the values stay in range and the texts stay whole.
#include <cstring>
#include <random>

#include "core/ddio/input.h"
#include "frontend/newui/newuibutton.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuitiled.h"
#include "newuifixture.h"

namespace {

class NewuiFuzz : public NewuiHarness {};

// Each of the 3000 rounds makes one random choice, runs a frame and then checks the limits, so a
// value that leaves its range is caught in the frame that did it. The window is declared before
// the gadgets, so it is destroyed after them.
TEST_F(NewuiFuzz, RandomInputOverEveryGadgetKindKeepsThemSound) {
    UIPanel window;
    window.Build(0, 0, 640, 480, 0);
    window.Display();
    newuiArtButton button, framed;
    button.Build(&window, 1, "Button", 10, 10, 0);
    framed.Build(&window, 2, "Framed", 10, 35, NEWUI_BTN_FRAMED | NEWUI_BTN_LONG);
    newuiArtCheck check;
    check.Build(&window, 3, "Check", 10, 60, false);
    newuiArtRadio r1, r2;
    r1.Build(&window, nullptr, 4, "One", 10, 85, false);
    // Passing r1 puts the second radio into the first one's group.
    r2.Build(&window, &r1, 5, "Two", 10, 110, true);
    newuiArtSlider slider;
    slider.Build(&window, 6, "Slider", 10, 140, 20);
    newuiSliderUnits units{{0}, {100}, NEWUI_UNITS_PERCENT};
    slider.SetUnits(&units);
    newuiArtList list;
    list.Build(&window, 7, 200, 10, 200, 160, UIF_LIST_FOLLOW);
    char name[16];
    for (int i = 0; i < 30; i++) {
        // 7 and 30 share no factor, so the 30 numbers all differ but arrive out of order: 0, 7,
        // 14, 21, 28, 5 and so on.
        std::snprintf(name, sizeof name, "entry %d", i * 7 % 30);
        list.InsertText(name);
    }
    newuiArtCombo combo;
    combo.Build(&window, 8, 200, 200, 0);
    for (const char *t : {"low", "medium", "high"})
        combo.InsertText(t);
    newuiArtEdit edit;
    edit.Build(&window, 9, nullptr, 10, 200, 150, 0);
    edit.SetMaxLength(12);
    edit.SetCancelOnEsc(true);
    newuiHotText hot;
    hot.Build(&window, 10, "a hot text that wraps over two lines at least", 420, 10, 200, 40, 0);
    newuiStretchButton stretch;
    UITextItem go("Stretch");
    stretch.Build(&window, 11, &go, 10, 240, 0, 0, 0);
    newuiTileEdit tileEdit;
    tileEdit.Build(&window, 12, 10, 280, 120, 0, 0);
    tileEdit.SetMaxLength(8);
    newuiTileList tileList;
    tileList.Build(&window, 13, 420, 200, 200, 150, 0);
    UITextItem a("alpha"), b("beta");
    tileList.InsertEntry(&a);
    tileList.InsertEntry(&b);
    newuiTileSlider tileSlider;
    tileSlider.Build(&window, 14, 10, 320, 0);
    tileSlider.SetSteps(10);

    const int keys[] = {KEY_TAB,      KEY_UP,    KEY_DOWN, KEY_LEFT,     KEY_RIGHT,
                        KEY_SPACEBAR, KEY_ENTER, KEY_ESC,  KEY_PAGEUP,   KEY_PAGEDOWN,
                        KEY_DELETE,   KEY_R,     KEY_1,    KEY_BACKSPACE};
    // The seed is fixed, so each run makes the same choices and the frame number printed by a
    // failed check can be reached again.
    std::mt19937 rng(79);
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int frame = 0; frame < 3000; frame++) {
        switch (pick(7)) {
        case 0:
        case 1:
            Tap(keys[pick(static_cast<int>(std::size(keys)))]);
            break;
        case 2:
            MoveMouse(pick(640), pick(480));
            QueueButton(true);
            QueueButton(false);
            break;
        case 3:
            // The range is -10 to 649 across and -10 to 489 down, so the pointer also leaves the
            // window on all four sides.
            MoveMouse(pick(660) - 10, pick(500) - 10);
            break;
        case 4:
            // A press made here lasts until this case is picked again, so the moves of case 3 in
            // between act as drags.
            if (Held)
                MouseUp();
            else
                MouseDown();
            break;
        case 5:
            Advance(static_cast<uint32_t>(pick(700)));
            break;
        default:
            break;
        }
        Frame();
        ASSERT_TRUE(slider.GetPosition() >= 0 && slider.GetPosition() <= slider.Maximum()) << frame;
        // -1 stands for nothing chosen, which a list may report; the combo box below is not
        // allowed it.
        ASSERT_TRUE(list.ChosenPosition() >= -1 && list.ChosenPosition() < list.Count()) << frame;
        ASSERT_TRUE(list.FirstVisible() >= 0 && list.FirstVisible() < list.Count()) << frame;
        ASSERT_TRUE(combo.ChosenPosition() >= 0 && combo.ChosenPosition() < combo.Count()) << frame;
        ASSERT_LE(static_cast<int>(std::strlen(edit.Text())), 12) << frame;
        ASSERT_TRUE(hot.GlowLevel() >= 0 && hot.GlowLevel() <= 94) << frame;
        // Without this the recorded drawing calls would pile up over all the frames.
        Rec.Clear();
    }
    if (Held) MouseUp();
    window.Withdraw();
    window.Dispose();
}

} // namespace
