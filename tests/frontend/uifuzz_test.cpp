// A seeded random drive of keys, clicks and drags over the window of every gadget for thousands of frames:
// nothing may break, at most one edit box ever takes typing, and the list's choice stays in range.
#include <random>

#include "showcase.h"
#include "uiharness.h"

namespace {

// Drives the showcase window with random input on the harness's fake clock. The generator picks
// one action a frame, Frame() runs the UI on whatever was queued, and the checks then read the
// gadgets' state directly.
class UiFuzz : public UiHarness {};

TEST_F(UiFuzz, RandomInputKeepsTheWindowSound) {
    Showcase show;
    show.Build(Font);
    show.Window.Display();
    const int keys[] = {KEY_TAB,      KEY_TAB | KeyModShift,
                        KEY_UP,       KEY_DOWN,
                        KEY_LEFT,     KEY_RIGHT,
                        KEY_SPACEBAR, KEY_ENTER,
                        KEY_ESC,      KEY_PAGEUP,
                        KEY_PAGEDOWN, KEY_BACKSPACE,
                        KEY_DELETE,   KEY_1,
                        KEY_0,        KEY_R,
                        KEY_P,        KEY_C,
                        KEY_F1,       KEY_PRINTSCREEN};
    // The seed is fixed and time moves only through the harness, so the frame number in a failure
    // names the same point on the next run.
    std::mt19937 rng(20261227);
    // Gives 0 to n - 1, so n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // The key code case 2 holds down across frames, 0 for none. It is separate from the harness's
    // Held, which is the mouse button.
    int held = 0;
    for (int frame = 0; frame < 4000; frame++) {
        switch (pick(8)) {
        case 0:
        case 1:
            Tap(keys[pick(static_cast<int>(std::size(keys)))]);
            break;
        case 2:
            if (held) {
                Release(held);
                held = 0;
            } else {
                // Only the first six entries are held, Tab, Shift+Tab and the arrows, so the order
                // of the table matters.
                held = keys[pick(6)];
                Press(held);
            }
            break;
        case 3:
            MoveMouse(20 + pick(600), 20 + pick(440));
            // Press and release are both queued before the frame, so the whole click falls into
            // one frame.
            QueueButton(true);
            QueueButton(false);
            break;
        case 4:
            // Ranges over -10 to 649 and -10 to 489, past the edges of the 640 by 480 screen.
            MoveMouse(pick(660) - 10, pick(500) - 10);
            break;
        case 5:
            if (Held)
                MouseUp();
            else
                MouseDown();
            break;
        case 6:
            Advance(static_cast<uint32_t>(pick(700)));
            break;
        default:
            break;
        }
        Frame();
        int active = show.Edit.Active() + show.Number.Active();
        ASSERT_LE(active, 1) << "frame " << frame;
        if (UI.activeEdit) {
            ASSERT_TRUE(UI.activeEdit->Active()) << "frame " << frame;
        }
        int chosen = show.List.ChosenPosition();
        // -1 stands for no choice and is the only value that passes with an empty list.
        ASSERT_TRUE(chosen >= -1 && chosen < show.List.Count()) << "frame " << frame;
        ASSERT_GE(show.List.FirstVisible(), 0);
        ASSERT_TRUE(show.Track.Position >= 0 && show.Track.Position <= show.Track.Range);
        Rec.Clear();
    }
    if (held) Release(held);
    show.Dispose();
}

} // namespace
