/*
 * Feeds mouse events through SDL and checks position, movement, wheel, buttons and cursor. Two
 * sources are covered: normally the mouse has a device, but with MouseManMode set before Start it
 * has none, and the tests step it with ddio_UpdateMouse. Reads consume what an update gathered:
 * movement, press counts, held times and queued events are gone after one read, while the position
 * stays.
 */
#include "input_fixture.h"

#include <utility>
#include <vector>

namespace {

class Mouse : public InputTest {
  protected:
    // Position and movement are set apart, so a test can give one and leave the other at zero.
    static void Motion(int x, int y, int xrel, int yrel) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = xrel;
        e.motion.yrel = yrel;
        SDL_PushEvent(&e);
        Pump();
    }
    static void Button(uint8_t button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
        Pump();
    }
    static void Wheel(int notches) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        Pump();
    }
    // The cursor's display count, left as it was.
    static int CursorCount() {
        // The platform call returns the count after its change, so one show less 1 gives the old
        // count, and the hide puts it back.
        int count = plat_ShowCursor(true) - 1;
        plat_ShowCursor(false);
        return count;
    }
};

TEST_F(Mouse, WheelTurnsPressButtonsFourAndFive) {
    Start();
    ASSERT_TRUE(ddio_Mouse.device);
    int buttons = 0, axes = 0;
    EXPECT_EQ(ddio_MouseCaps(&buttons, &axes), 0x3F);
    EXPECT_EQ(buttons, 6);
    EXPECT_EQ(axes, 3);

    Wheel(1);
    ddio_PollInput();
    EXPECT_EQ(ddio_ReadMouse(nullptr, nullptr, nullptr, nullptr), 1 << 4);
    // A wheel turn has no release of its own, so one update counts a press and a release together
    // and gives a fixed 0.1 s of held time.
    EXPECT_EQ(ddio_MouseButtonPressCount(4), 1);
    EXPECT_EQ(ddio_MouseButtonReleaseCount(4), 1);
    EXPECT_FLOAT_EQ(ddio_MouseButtonHeldTime(4), 0.1f);
    EXPECT_EQ(ddio_MouseButtonHeldTime(4), 0);
    // The next update without a turn has no wheel button down.
    Motion(10, 10, 1, 1);
    ddio_PollInput();
    EXPECT_EQ(ddio_ReadMouse(nullptr, nullptr, nullptr, nullptr), 0);

    // Two notches down in one event press button 5 once: the remainder is dropped.
    Wheel(-2);
    ddio_PollInput();
    EXPECT_EQ(ddio_MouseButtonPressCount(5), 1);
    EXPECT_EQ(ddio_MouseButtonPressCount(4), 0);
    // Nothing of a wheel turn goes into the event queue.
    int button;
    bool pressed;
    EXPECT_FALSE(ddio_NextMouseButtonEvent(&button, &pressed));
}

TEST_F(Mouse, HalfNotchesAddUpThroughTheWindowsWheel) {
    MouseManMode = true;
    Start();
    ASSERT_FALSE(ddio_Mouse.device);
    // Half a notch, as a Windows wheel notch is 120. WheelDelta isn't set again before the second
    // update, which adds the same 60 once more: 60 + 60 = 120 makes one press.
    WheelDelta = 60;
    ddio_UpdateMouse();
    EXPECT_EQ(ddio_MouseButtonPressCount(4), 0);
    ddio_UpdateMouse();
    EXPECT_EQ(ddio_MouseButtonPressCount(4), 1);
    EXPECT_FLOAT_EQ(ddio_MouseButtonHeldTime(4), 0.1f);
    WheelDelta = -120;
    ddio_UpdateMouse();
    EXPECT_EQ(ddio_MouseButtonPressCount(5), 1);
}

TEST_F(Mouse, RelativeModeMovesByMotionInsideTheArea) {
    Start();
    ddio_SetMouseArea(640, 480);
    ddio_SetMouseMode(MOUSE_RELATIVE_MODE);
    int x, y, dx, dy;
    Motion(0, 0, 25, -10);
    ddio_PollInput();
    ddio_ReadMouse(&x, &y, &dx, &dy);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(25, -10));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(512 + 25, 384 - 10)); // from the recentred position

    // The position stops at 639 and 479, as the area's width and height lie one past the last
    // position.
    Motion(0, 0, 5000, 5000);
    ddio_PollInput();
    ddio_ReadMouse(&x, &y, &dx, &dy);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(639, 479));
    Motion(0, 0, -20000, -20000);
    ddio_PollInput();
    ddio_ReadMouse(&x, &y, &dx, &dy);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
    // The cursor is held at the centre of the area.
    int cx, cy;
    plat_MouseCursorPos(&cx, &cy);
    EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(320, 240));
}

TEST_F(Mouse, RelativeModeFromTheCursorMeasuresFromTheCentre) {
    MouseManMode = true;
    Start();
    ddio_SetMouseArea(640, 480);
    ddio_SetMouseMode(MOUSE_RELATIVE_MODE);
    ddio_UpdateMouse(); // pins the cursor
    // Throws away the movement of the pinning update, so the next read holds the motion alone.
    ddio_ReadMouse(nullptr, nullptr, nullptr, nullptr);
    // Movement is the cursor's distance from the centre, 350 - 320 = 30 and 230 - 240 = -10; the
    // update then puts the cursor back there.
    Motion(350, 230, 30, -10);
    ddio_UpdateMouse();
    int x, y, dx, dy;
    ddio_ReadMouse(&x, &y, &dx, &dy);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(30, -10));
    int cx, cy;
    plat_MouseCursorPos(&cx, &cy);
    EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(320, 240));
}

TEST_F(Mouse, CursorModeFollowsTheCursorAndReadClearsMovement) {
    Start();
    ddio_SetMouseArea(640, 480);
    Motion(100, 50, 3, 4);
    Button(SDL_BUTTON_LEFT, true);
    ddio_PollInput();
    int x, y, dx, dy, z, dz;
    EXPECT_EQ(ddio_ReadMouse(&x, &y, &dx, &dy, &z, &dz), 1);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 50));
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(3, 4));
    // Reading clears the button bits too: the left button is still down, yet without a new update
    // it reads 0.
    EXPECT_EQ(ddio_ReadMouse(&x, &y, &dx, &dy, &z, &dz), 0);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 50));
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 0));
    // Outside the area the position stops at its edge.
    Motion(900, -5, 0, 0);
    ddio_PollInput();
    ddio_ReadMouse(&x, &y, nullptr, nullptr);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(639, 0));
}

TEST_F(Mouse, ButtonsQueueEventsAndTheSixteenthIsDropped) {
    Start();
    // SDL numbers the middle button before the right one; here right is 1 and middle is 2.
    const std::pair<uint8_t, int> buttons[] = {
        {SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}};
    for (auto [sdl, n] : buttons) {
        Button(sdl, true);
        Button(sdl, false);
    }
    ddio_PollInput();
    int button;
    bool pressed;
    for (auto [sdl, n] : buttons) {
        ASSERT_TRUE(ddio_NextMouseButtonEvent(&button, &pressed));
        EXPECT_EQ(button, n);
        EXPECT_TRUE(pressed);
        ASSERT_TRUE(ddio_NextMouseButtonEvent(&button, &pressed));
        EXPECT_EQ(button, n);
        EXPECT_FALSE(pressed);
        EXPECT_EQ(ddio_MouseButtonPressCount(n), 1);
        EXPECT_EQ(ddio_MouseButtonReleaseCount(n), 1);
    }
    EXPECT_FALSE(ddio_NextMouseButtonEvent(&button, &pressed));

    // Eight clicks make sixteen events for a queue that holds fifteen, so the last release is the
    // one lost.
    for (int i = 0; i < 8; i++) {
        Button(SDL_BUTTON_LEFT, true);
        Button(SDL_BUTTON_LEFT, false);
    }
    ddio_PollInput();
    int events = 0;
    while (ddio_NextMouseButtonEvent(&button, &pressed))
        events++;
    EXPECT_EQ(events, 15);
    // The dropped release still counts.
    EXPECT_EQ(ddio_MouseButtonReleaseCount(0), 8);
}

TEST_F(Mouse, ButtonHeldTimesSliceAcrossCalls) {
    const bool sources[] = {false, true};
    for (bool mouseMan : sources) {
        // The mode takes effect in Start, so it is set first; the stop at the end of the loop lets
        // the next round start with the other source.
        MouseManMode = mouseMan;
        Start();
        Button(SDL_BUTTON_RIGHT, true);
        ddio_UpdateMouse();
        Advance(300);
        // Counted up to this call though the button is still down. The next call goes on from
        // here, so it gets the 200 ms up to the release and not the 1000 ms after it.
        EXPECT_NEAR(ddio_MouseButtonHeldTime(1), 0.3f, 1e-4) << mouseMan;
        Advance(200);
        Button(SDL_BUTTON_RIGHT, false);
        ddio_UpdateMouse();
        Advance(1000);
        EXPECT_NEAR(ddio_MouseButtonHeldTime(1), 0.2f, 1e-4) << mouseMan;
        EXPECT_EQ(ddio_MouseButtonHeldTime(1), 0);
        ddio_StopInput();
    }
}

TEST_F(Mouse, QueriesOutsideTheButtonsAnswerNothing) {
    Start();
    // Numbers below 0 and from 8 up are no buttons, so the calls answer 0 or an empty name.
    for (int b : {-1, 8, 9, 1000}) {
        EXPECT_EQ(ddio_MouseButtonPressCount(b), 0);
        EXPECT_EQ(ddio_MouseButtonReleaseCount(b), 0);
        EXPECT_EQ(ddio_MouseButtonHeldTime(b), 0);
        EXPECT_STREQ(ddio_MouseButtonName(b), "");
    }
    EXPECT_STREQ(ddio_MouseButtonName(5), "msew-d");
    EXPECT_STREQ(ddio_MouseAxisName(2), "msewheel");
    EXPECT_STREQ(ddio_MouseAxisName(3), "");
}

TEST_F(Mouse, AreaGivesTheWheelItsRange) {
    Start();
    ddio_SetMouseArea(640, 480);
    int l, t, r, b, zMin, zMax;
    ddio_GetMouseBounds(&l, &t, &r, &b, &zMin, &zMax);
    EXPECT_EQ(r, 640);
    EXPECT_EQ(b, 480);
    EXPECT_EQ(zMin, 0);
    EXPECT_EQ(zMax, 1200);
    ddio_SetMouseMode(MOUSE_RELATIVE_MODE);
    // At 120 a notch, 20 notches come to 2400, which is held to the range's end of 1200.
    Wheel(20);
    ddio_PollInput();
    int z;
    ddio_ReadMouse(nullptr, nullptr, nullptr, nullptr, &z);
    EXPECT_EQ(z, 1200);
}

class MouseWithoutDisplay : public Mouse {
  protected:
    MouseWithoutDisplay() { withVideo = false; }
};

TEST_F(MouseWithoutDisplay, AreaWithoutAWheelHasNoRange) {
    Start();
    ddio_SetMouseArea(640, 480);
    int l, t, r, b, zMin, zMax;
    ddio_GetMouseBounds(&l, &t, &r, &b, &zMin, &zMax);
    // Without video there is no wheel, so the same area that gave 1200 leaves the z axis no range.
    EXPECT_EQ(zMax, 0);
}

TEST_F(Mouse, ModesHideAndShowTheCursorOnce) {
    Start();
    EXPECT_EQ(CursorCount(), 0);
    ddio_SetMouseMode(MOUSE_RELATIVE_MODE);
    // Show and hide calls add up, so a second hide would leave -2, and one return to cursor mode
    // would not bring the cursor back. Setting the present mode again must change nothing.
    ddio_SetMouseMode(MOUSE_RELATIVE_MODE);
    EXPECT_EQ(CursorCount(), -1);
    ddio_SetMouseMode(MOUSE_CURSOR_MODE);
    ddio_SetMouseMode(MOUSE_CURSOR_MODE);
    EXPECT_EQ(CursorCount(), 0);
    // An unknown mode is ignored and the present one stays.
    ddio_SetMouseMode(7);
    EXPECT_EQ(ddio_Mouse.mode, MOUSE_CURSOR_MODE);
    // A restart from relative mode ends visible again, in cursor mode.
    ddio_SetMouseMode(MOUSE_RELATIVE_MODE);
    ddio_StopInput();
    Start();
    EXPECT_EQ(CursorCount(), 0);
    EXPECT_EQ(ddio_Mouse.mode, MOUSE_CURSOR_MODE);
}

} // namespace
