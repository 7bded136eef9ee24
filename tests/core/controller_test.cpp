/*
 * Drives the controller layer through a fake joystick, injected key events and mouse deltas, and
 * checks what its functions read back. A test sets raw device state, calls Frame to move the clock
 * and poll, then reads through Value; a state change is not seen by joystick or mouse reads until
 * a poll has sampled it. Reads of counts and held times consume what they return, so the order of
 * reads within a test matters. The later tests write control files into a scratch directory and
 * build a mapper in a forked child, which reports back through its exit code and stderr.
 */
#include "controller_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "childprocess.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "game/modeloop.h"
#include "frontend/pilot.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/player.h"
#include "testdir.h"

namespace {

// A small table of functions over every kind of source.
enum {
    F_STICK_X = 0,         // joystick X, mouse X
    F_STICK_Y = 1,         // joystick Y
    F_BUTTON = 2,          // joystick button 3
    F_HAT_UP = 3,          // hat up
    F_KEY_OR_BUTTON = 4,   // key A, joystick button 1
    F_SLIDE_MODIFIER = 23, // the slide modifier: left Alt
};
// An entry gives the id, the function's own read kind (used by CTLREAD_OWN), then two sources with
// their elements and flags. Ids are not table positions: the sixth entry has id 23. The second
// source is a fallback for when the first reads nothing, so F_STICK_X gives the mouse while the
// stick is centred.
const ControlFunctionDef TestDefs[] = {
    {F_STICK_X, CTLREAD_ANALOG, {CTLSRC_JOYAXIS, CTLSRC_MOUSEAXIS}, {1, 1}, {0, 0}},
    {F_STICK_Y, CTLREAD_ANALOG, {CTLSRC_JOYAXIS, CTLSRC_NONE}, {2, 0}, {0, 0}},
    {F_BUTTON, CTLREAD_COUNT, {CTLSRC_JOYBUTTON, CTLSRC_NONE}, {3, 0}, {0, 0}},
    {F_HAT_UP, CTLREAD_DIGITAL, {CTLSRC_HAT0, CTLSRC_JOYBUTTON}, {CTLHAT_UP, 0}, {0, 0}},
    {F_KEY_OR_BUTTON, CTLREAD_TIME, {CTLSRC_KEY, CTLSRC_JOYBUTTON}, {0x1E, 1}, {0, 0}},
    {F_SLIDE_MODIFIER, CTLREAD_TIME, {CTLSRC_KEY, CTLSRC_KEY}, {0x38, 0}, {0, 0}},
};

// A raw position that reads back as the scaled value k × 256.
int32_t Raw(int k) {
    // Adding 255 before dividing by 256 rounds up, giving the lowest raw position that still
    // scales to k. For k = 127 this is 32512; rounding down would give 32511, which scales to 126.
    return (k * 65535 + 255) / 256;
}

// Holds one mapper over TestDefs with joystick and mouse both enabled, already polled once, so the
// first Frame in a test takes a real sample.
class Controller : public ControllerTest {
  protected:
    std::unique_ptr<ControlMapper> m;
    // The base SetUp comes first because it attaches the joystick and starts the input library;
    // the mapper made afterwards finds that joystick as controller 2.
    void SetUp() override {
        ControllerTest::SetUp();
        MouseSensitivity = 1.0f;
        MouseLookSensitivity = 1656.9432f;
        m.reset(ctl_CreateMapper(int(std::size(TestDefs)), TestDefs));
        m->EnableDevices(true, true);
        m->Poll(); // the first poll only takes the time
    }
    // The mapper goes before the base class ends its own set-up. The rest puts back globals that
    // single tests change; PlayerObject in particular may point at an Object local to a test body,
    // which no longer exists here.
    void TearDown() override {
        m.reset();
        CurrentPilot.mouseLook = false;
        app_SetMode(APPMODE_MAIN_MENU);
        GameModeFlags = 0;
        Netgame->flags = 0;
        PlayerObject = nullptr;
        player_ClearRecord(0);
        MouseSensitivity = 1.0f;
        ControllerTest::TearDown();
    }
    // The unchecked downcast relies on ctl_CreateMapper returning a WinControlMapper. It gives
    // access to the controller records, which the tests inspect directly.
    WinControlMapper &Win() { return static_cast<WinControlMapper &>(*m); }
    // Sets the stick and polls once, so the new position can be read on return.
    void StickX(int k) {
        stick.state.x = Raw(k);
        Frame(m.get(), 20);
    }
};

// Slot 0 is the keyboard, slot 1 the mouse, and joysticks follow from slot 2. Slot 3 lies past the
// count of 3 but can still be looked at, and is marked unused.
TEST_F(Controller, ControllersAreTheKeyboardTheMouseAndTheJoystick) {
    EXPECT_EQ(Win().ControllerCount(), 3);
    EXPECT_EQ(Win().Controller(0).device, CTLDEV_KEYBOARD);
    EXPECT_EQ(Win().Controller(1).device, CTLDEV_MOUSE);
    EXPECT_EQ(Win().Controller(1).element_flags, 0x3);
    const ControllerRecord &j = Win().Controller(2);
    EXPECT_EQ(j.device, 0);
    EXPECT_EQ(j.element_flags, 0x7F); // six axes and hat 0
    EXPECT_EQ(j.button_count, 8);
    EXPECT_FLOAT_EQ(j.dead_zone, 0.2f);
    EXPECT_EQ(Win().Controller(3).device, CTLDEV_UNUSED);

    // Defaults bind to the first controller that has the element.
    int kinds[2];
    PackedBinding b;
    uint8_t flags[2];
    m->GetBinding(F_STICK_X, kinds, &b, flags);
    // ctl_Pack takes the two controllers first and then the two elements: stick axis 1 on
    // controller 2, mouse axis 1 on controller 1.
    EXPECT_EQ(b, ctl_Pack(2, 1, 1, 1));
    m->GetBinding(F_KEY_OR_BUTTON, kinds, &b, flags);
    EXPECT_EQ(b, ctl_Pack(0, 2, 0x1E, 1));
}

// Elements count from 1: with six axes, axis 6 binds to controller 2 while 0 and 7 give 255,
// meaning no controller. Buttons follow the same rule, with 8 the last one that binds. A hat the
// stick does not have, or an unknown kind such as 10, also gives 255.
TEST_F(Controller, DefinedSourcesNeedTheElementOnTheirDevice) {
    int buttons = 0;
    int caps = ddio_MouseCaps(&buttons, nullptr);
    ASSERT_TRUE(caps & 1);
    struct Case {
        int kind, element, controller;
    };
    const Case cases[] = {
        {CTLSRC_JOYAXIS, 6, 2},       {CTLSRC_JOYAXIS, 0, 255},
        {CTLSRC_JOYAXIS, 7, 255},     {CTLSRC_JOYBUTTON, 8, 2},
        {CTLSRC_JOYBUTTON, 9, 255},   {CTLSRC_JOYBUTTON, 0, 255},
        {CTLSRC_HAT0, CTLHAT_UP, 2},  {CTLSRC_HAT1, CTLHAT_UP, 255},
        {CTLSRC_KEY, 0x39, 0},        {CTLSRC_MOUSEAXIS, 2, 1},
        {CTLSRC_MOUSEBUTTON, 1, 1},   {CTLSRC_MOUSEBUTTON, buttons + 1, 255},
        {CTLSRC_MOUSEBUTTON, 0, 255}, {10, 1, 255},
    };
    for (const Case &c : cases) {
        const ControlFunctionDef def = {
            40, CTLREAD_DIGITAL, {c.kind, CTLSRC_NONE}, {uint8_t(c.element), 0}, {1, 0}};
        // Defining id 40 again replaces its earlier definition, so one id serves all the cases.
        EXPECT_EQ(m->DefineFunction(def), 40);
        int kinds[2];
        PackedBinding b;
        uint8_t flags[2];
        m->GetBinding(40, kinds, &b, flags);
        // Bits 16 to 23 of a packed binding hold the first source's controller. The flag checked
        // next is kept even when no controller was found.
        EXPECT_EQ(int((b >> 16) & 0xFF), c.controller) << c.kind << " " << c.element;
        EXPECT_EQ(flags[0], 1);
    }
    const ControlFunctionDef outside = {255, CTLREAD_DIGITAL, {CTLSRC_KEY, CTLSRC_NONE}, {0x39, 0}, {0, 0}};
    // Id 255 is outside the range of functions and is refused with -1, though its key source is a
    // valid one.
    EXPECT_EQ(m->DefineFunction(outside), -1);
}

// The position is mapped to -1..1, the dead zone is cut out and the rest stretched back to full
// range, then sensitivity multiplies and the result is clamped. For k = 224 and a zone of 0.5:
// 57344 / 32767.5 - 1 = 0.75, and (0.75 - 0.5) / 0.5 = 0.5.
TEST_F(Controller, AxesAreShapedByDeadZoneAndSensitivity) {
    struct Case {
        float deadZone; // < 0: the default 0.2
        float sensitivity;
        int k; // scaled position / 256
        float analog;
    };
    const Case cases[] = {
        {-1, 1, 255, 0.9903f},                          // (65280 / 32767.5 - 1 - 0.2) / 0.8
        {-1, 1, 127, 0.0f},                             // centred
        {-1, 1, 0, -1.0f},     {0.0f, 1, 136, 0.0132f}, // a zone below 0.05 counts as 0.05
        {0.5f, 1, 185, 0.0f},                           // not yet half way
        {0.5f, 1, 224, 0.5f},  {-1, 2, 224, 1.0f},      // 0.6875 doubled, clamped
        {-1, 0.5f, 0, -0.5f},
    };
    for (const Case &c : cases) {
        if (c.deadZone >= 0) m->SetDeadZone(0, c.deadZone);
        m->SetSensitivity(CTLSRC_JOYAXIS, 1, c.sensitivity);
        StickX(c.k);
        EXPECT_NEAR(Value(m.get(), F_STICK_X), c.analog, 2e-4) << c.deadZone << " " << c.k;
        // Restores the default, since rows with a negative deadZone set nothing and count on
        // finding 0.2.
        m->SetDeadZone(0, 0.2f);
    }
}

// A digital read of the plain axis gives 1 even when centred and falls to 0 well below centre;
// inversion swaps the two. In the analog read inversion flips the sign: k = 40 lies at -0.6875,
// and (0.6875 - 0.2) / 0.8 = 0.6094.
TEST_F(Controller, DigitalAndInvertedAxes) {
    const int kinds[2] = {CTLSRC_JOYAXIS, CTLSRC_NONE};
    const uint8_t invert[2] = {1, 0};
    struct Case {
        int k;
        float digital, invertedDigital, invertedAnalog;
    };
    const Case cases[] = {
        {0, 0, 1, 1.0f},      {40, 0, 1, 0.6094f}, // past half way down
        {100, 1, 0, 0.0234f}, {110, 1, 0, 0.0f},   // inside the dead zone
        {127, 1, 0, 0.0f},    {255, 1, 0, -0.9903f},
    };
    for (const Case &c : cases) {
        // One sample serves both bindings below. Rebinding needs no new poll, because inversion
        // and read kind are applied when the function is read.
        StickX(c.k);
        m->SetBinding(F_STICK_X, kinds, ctl_Pack(2, 255, 1, 0), TestDefs[0].flags);
        EXPECT_EQ(Value(m.get(), F_STICK_X, CTLREAD_DIGITAL), c.digital) << c.k;
        m->SetBinding(F_STICK_X, kinds, ctl_Pack(2, 255, 1, 0), invert);
        int flags = 0;
        EXPECT_EQ(Value(m.get(), F_STICK_X, CTLREAD_DIGITAL, &flags), c.invertedDigital) << c.k;
        EXPECT_EQ(flags & CTLVAL_ACTIVE, c.invertedDigital ? CTLVAL_ACTIVE : 0) << c.k;
        EXPECT_NEAR(Value(m.get(), F_STICK_X, CTLREAD_ANALOG), c.invertedAnalog, 2e-4) << c.k;
    }
}

// Stored zones lie in 0..0.9: 1.5 becomes 0.9 and -2 becomes 0. NaN is stored as 0, so it cannot
// spread into axis values.
TEST_F(Controller, DeadZoneIsClampedAndNeedsAJoystick) {
    const std::pair<float, float> cases[] = {{1.5f, 0.9f}, {0.3f, 0.3f}, {-2.0f, 0.0f}, {NAN, 0.0f}};
    for (auto [set, stored] : cases) {
        m->SetDeadZone(0, set);
        EXPECT_FLOAT_EQ(Win().Controller(2).dead_zone, stored) << set;
    }
    m->SetDeadZone(0, 0.2f);
    // The index counts joysticks, not controllers: 0 is controller 2. With one joystick attached,
    // 1, -1 and 30 must leave both the real record and the unused one after it unchanged.
    for (int n : {1, -1, 30})
        m->SetDeadZone(n, 0.7f);
    EXPECT_FLOAT_EQ(Win().Controller(2).dead_zone, 0.2f);
    EXPECT_FLOAT_EQ(Win().Controller(3).dead_zone, 0.0f);
}

// The press is sampled at the end of the first frame, so that frame's 100 ms do not count as held.
// The next 200 ms do, and reading them takes them away, leaving 0.1 s for the frame that ends in
// the release. Count and time are consumed separately.
TEST_F(Controller, ButtonPressesHeldTimesAndDetection) {
    Button(2, true); // element 3
    Frame(m.get(), 100);
    EXPECT_EQ(m->DetectInput(CTLSRC_JOYBUTTON), CTL_NO_BINDING) << "held buttons are not detected";
    Frame(m.get(), 200);
    EXPECT_NEAR(Value(m.get(), F_BUTTON, CTLREAD_TIME), 0.2f, 1e-4) << "since the press was sampled";
    EXPECT_EQ(Value(m.get(), F_BUTTON, CTLREAD_DIGITAL), 1.0f);
    Button(2, false);
    Frame(m.get(), 100);
    EXPECT_EQ(Value(m.get(), F_BUTTON, CTLREAD_DIGITAL), 0.0f);
    // The low byte is element 3 and bits 16 to 23 are controller 2. Detection reports the button
    // once it has been released, and goes on doing so until the count is read.
    EXPECT_EQ(m->DetectInput(CTLSRC_JOYBUTTON), 0xFF020003u);
    EXPECT_EQ(m->DetectInput(CTLSRC_JOYBUTTON), 0xFF020003u) << "detection leaves the count";
    EXPECT_EQ(Value(m.get(), F_BUTTON), 1.0f);
    EXPECT_EQ(Value(m.get(), F_BUTTON), 0.0f) << "a count is cleared when read";
    EXPECT_NEAR(Value(m.get(), F_BUTTON, CTLREAD_TIME), 0.1f, 1e-4) << "the rest of the hold";
    EXPECT_EQ(Value(m.get(), F_BUTTON, CTLREAD_TIME), 0.0f);
    EXPECT_EQ(m->DetectInput(CTLSRC_JOYBUTTON), CTL_NO_BINDING);
}

// Directions are elements 0x00, 0x40, 0x80 and 0xC0 for up, right, down and left. A diagonal sets
// two of them: 4500 reads as both up and right. Detection has to name a single one, so it reports
// up there, and down for 22500.
TEST_F(Controller, HatDirectionsCountDiagonalsForBothNeighbours) {
    const int kinds[2] = {CTLSRC_HAT0, CTLSRC_NONE};
    const uint8_t noFlags[2] = {0, 0};
    struct Case {
        uint32_t pov;
        bool up, right, down, left;
        PackedBinding detected;
    };
    const Case cases[] = {
        {0, true, false, false, false, 0xFF020000u},
        {4500, true, true, false, false, 0xFF020000u}, // the last hit of right, left, down, up wins
        {9000, false, true, false, false, 0xFF020040u},
        {18000, false, false, true, false, 0xFF020080u},
        {22500, false, false, true, true, 0xFF020080u},
        {31500, true, false, false, true, 0xFF020000u},
        {0xFFFF, false, false, false, false, CTL_NO_BINDING},
    };
    for (const Case &c : cases) {
        Hat(c.pov);
        Frame(m.get(), 20);
        const std::pair<int, bool> dirs[] = {
            {CTLHAT_UP, c.up}, {CTLHAT_RIGHT, c.right}, {CTLHAT_DOWN, c.down}, {CTLHAT_LEFT, c.left}};
        for (auto [dir, on] : dirs) {
            // The same function is bound to each direction in turn, so all four are read from one
            // sample.
            m->SetBinding(F_HAT_UP, kinds, ctl_Pack(2, 255, dir, 0), noFlags);
            EXPECT_EQ(Value(m.get(), F_HAT_UP), on ? 1.0f : 0.0f) << c.pov << " " << dir;
        }
        EXPECT_EQ(m->DetectInput(CTLSRC_HAT0), c.detected) << c.pov;
    }

    // Presses and held time of one direction.
    m->SetBinding(F_HAT_UP, kinds, ctl_Pack(2, 255, CTLHAT_RIGHT, 0), noFlags);
    // These two reads discard the presses and held time left by the cases above, so that the loop
    // below starts from zero.
    Value(m.get(), F_HAT_UP, CTLREAD_COUNT);
    Value(m.get(), F_HAT_UP, CTLREAD_TIME);
    for (int i = 0; i < 2; i++) {
        Hat(9000);
        Frame(m.get(), 100);
        Hat(0xFFFF);
        Frame(m.get(), 50);
    }
    // Presses add up over both rounds, but held time does not: each hold runs 50 ms from the
    // sampled press to the sampled release, and the read gives 0.05, not 0.1.
    EXPECT_EQ(Value(m.get(), F_HAT_UP, CTLREAD_COUNT), 2.0f);
    EXPECT_EQ(Value(m.get(), F_HAT_UP, CTLREAD_COUNT), 0.0f);
    EXPECT_NEAR(Value(m.get(), F_HAT_UP, CTLREAD_TIME), 0.05f, 1e-4) << "the last hold";
}

// Keys come out in the order they were pressed, one per call, and 0 means none is waiting. The A
// pressed under Shift is its code 0x1E with 0x100 added. Kinds that cannot be detected give
// CTL_NO_BINDING instead of 0.
TEST_F(Controller, KeysAreDetectedWithTheirModifiers) {
    EXPECT_EQ(m->DetectInput(CTLSRC_KEY), 0u);
    Key(SDL_SCANCODE_LSHIFT, true);
    Tap(SDL_SCANCODE_A);
    Key(SDL_SCANCODE_LSHIFT, false);
    EXPECT_EQ(m->DetectInput(CTLSRC_KEY), 0x2Au); // the Shift key itself
    EXPECT_EQ(m->DetectInput(CTLSRC_KEY), 0x11Eu);
    EXPECT_EQ(m->DetectInput(CTLSRC_KEY), 0u);
    EXPECT_EQ(m->DetectInput(CTLSRC_NONE), CTL_NO_BINDING);
    EXPECT_EQ(m->DetectInput(12), CTL_NO_BINDING);
}

// Controller 2, the first joystick, gets no prefix; controllers 3 and 4 get J2: and J3:. Hat 0
// likewise has no number, while the others append theirs. An element without a name gives an empty
// string, but controller 255 gives null, so callers must tell the two apart.
TEST_F(Controller, BindingNames) {
    struct Case {
        int kind, controller, element;
        const char *name; // null: none
    };
    const Case cases[] = {
        {CTLSRC_JOYAXIS, 3, 2, "J2:Y-axis"},
        {CTLSRC_JOYAXIS, 2, 1, "X-axis"},
        {CTLSRC_JOYAXIS, 2, 9, ""},
        {CTLSRC_HAT0, 2, 0x80, "pov-D"},
        {CTLSRC_HAT2, 3, 0x40, "J2:pov-R2"},
        {CTLSRC_HAT1, 2, 0xC0, "pov-L1"},
        {CTLSRC_HAT0, 4, 0x00, "J3:pov-U"},
        {CTLSRC_HAT0, 2, 0x20, ""},
        {CTLSRC_JOYBUTTON, 4, 12, "J3:btn12"},
        {CTLSRC_JOYBUTTON, 2, 32, "btn32"},
        {CTLSRC_JOYBUTTON, 2, 33, ""},
        {CTLSRC_MOUSEBUTTON, 1, 1, "mse-l"},
        {CTLSRC_MOUSEAXIS, 1, 3, "msewheel"},
        {CTLSRC_MOUSEBUTTON, 1, 0, ""},
        {CTLSRC_KEY, 0, 0x1E, ""},
        {CTLSRC_JOYAXIS, 255, 1, nullptr},
        {CTLSRC_KEY, 255, 0x1E, nullptr},
    };
    for (const Case &c : cases) {
        const char *name = m->BindingName(c.kind, c.controller, c.element);
        if (!c.name)
            EXPECT_EQ(name, nullptr) << c.kind << " " << c.controller;
        else
            EXPECT_STREQ(name, c.name) << c.kind << " " << c.controller << " " << c.element;
    }
    // Localised names can be long; the composed name stays within its buffer.
    std::strcpy(MouseAxisNames[0], "a-very-long-localised-axis-name");
    // The name put in has 31 characters and comes back cut to 15, not overrun.
    EXPECT_EQ(std::strlen(m->BindingName(CTLSRC_MOUSEAXIS, 1, 1)), 15u);
    // The name table is global, so the long name must not stay in it for later tests.
    std::strcpy(MouseAxisNames[0], "mse-X");
}

// Each half of a binding is checked by itself: an absent controller, a button above 32 or an
// unknown kind turns that half into controller 255, element 0, and leaves the other alone. Keys
// move to controller 0 whatever controller was given. Source kinds and flags come back as they
// were set.
TEST_F(Controller, StoredBindingsAreNormalised) {
    struct Case {
        int kinds[2];
        PackedBinding set, stored;
    };
    const Case cases[] = {
        {{CTLSRC_JOYBUTTON, CTLSRC_JOYBUTTON}, ctl_Pack(40, 2, 5, 6), ctl_Pack(255, 2, 0, 6)},
        {{CTLSRC_KEY, CTLSRC_KEY}, ctl_Pack(7, 9, 0x1E, 0x30), ctl_Pack(0, 0, 0x1E, 0x30)},
        {{CTLSRC_JOYBUTTON, CTLSRC_MOUSEBUTTON}, ctl_Pack(2, 1, 33, 2), ctl_Pack(255, 1, 0, 2)},
        {{12, CTLSRC_JOYAXIS}, ctl_Pack(2, 2, 1, 1), ctl_Pack(255, 2, 0, 1)},
        {{CTLSRC_JOYAXIS, CTLSRC_NONE}, ctl_Pack(255, 2, 4, 1), ctl_Pack(255, 255, 0, 0)},
    };
    const uint8_t flags[2] = {1, 0};
    for (const Case &c : cases) {
        m->SetBinding(F_STICK_Y, c.kinds, c.set, flags);
        int kinds[2];
        PackedBinding b;
        uint8_t f[2];
        m->GetBinding(F_STICK_Y, kinds, &b, f);
        EXPECT_EQ(b, c.stored) << std::hex << c.set;
        EXPECT_EQ(kinds[0], c.kinds[0]);
        EXPECT_EQ(f[0], 1);
    }
    // Ids outside the table are ignored and read nothing.
    const int kinds[2] = {CTLSRC_KEY, CTLSRC_KEY};
    // Value also expects ReadFunction to return true here, so an unknown id is a successful read
    // of 0, not a failure.
    for (int id : {255, 1000, -1}) {
        m->SetBinding(id, kinds, ctl_Pack(0, 0, 0x1E, 0), flags);
        m->SetFunctionFlag(id, 1);
        int k[2];
        PackedBinding b;
        uint8_t f[2];
        m->GetBinding(id, k, &b, f);
        EXPECT_EQ(b, CTL_NO_BINDING);
        EXPECT_EQ(Value(m.get(), id), 0.0f);
    }
}

// The first read takes the key's 0.1 s. The button went down too, but its press is sampled at the
// end of that frame, so by the second read it has been held for 0.05 s, and the released key no
// longer hides it.
TEST_F(Controller, SecondSourceIsReadWhenTheFirstGivesNothing) {
    Value(m.get(), F_KEY_OR_BUTTON);
    Key(SDL_SCANCODE_A, true);
    Button(0, true);
    Frame(m.get(), 100);
    int flags = 0;
    EXPECT_NEAR(Value(m.get(), F_KEY_OR_BUTTON, CTLREAD_OWN, &flags), 0.1f, 1e-4) << "the key";
    EXPECT_EQ(flags, CTLVAL_ACTIVE);
    Key(SDL_SCANCODE_A, false);
    Frame(m.get(), 50);
    EXPECT_NEAR(Value(m.get(), F_KEY_OR_BUTTON), 0.05f, 1e-4)
        << "the button, held since its press was sampled";
    // The button is still down for the next frame, so the 0 read below comes from the cleared
    // function flag, not from a release.
    m->SetFunctionFlag(F_KEY_OR_BUTTON, 0);
    Frame(m.get(), 50);
    EXPECT_EQ(Value(m.get(), F_KEY_OR_BUTTON), 0.0f);
}

// The stick stays centred, so F_STICK_X falls through to the mouse. In the 40 ms frame the old
// movement of 8 is divided by that frame's length, 8 / (320 × 0.04) = 0.625, and the new movement
// of 100 waits until 40 + 10 ms complete the interval.
TEST_F(Controller, MouseIsSampledOncePerTwentiethOfASecond) {
    MouseMove(8, 0);
    Frame(m.get(), 50);
    int flags = 0;
    // 8 / (half range 320 × 0.05 s)
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X, CTLREAD_OWN, &flags), 0.5f);
    EXPECT_EQ(flags, CTLVAL_ACTIVE | CTLVAL_MOUSE);
    MouseMove(100, 0);
    Frame(m.get(), 40); // inside the interval: the last sample again, over this frame's time
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 0.625f);
    Frame(m.get(), 10); // the interval is complete: a new sample
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 1.0f);
    // Sensitivity applies after the clamp to 1: the large movement reads 0.5, where scaling first
    // would still have left it at 1.
    MouseSensitivity = 0.5f;
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 0.5f);
    int x, y;
    ddio_Mouse.buttonMask = 0;
    EXPECT_EQ(m->MouseActivity(&x, &y), 0);
    m->EnableDevices(true, false);
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 0.0f) << "a disabled mouse reads nothing";
}

// With mouse look on, horizontal movement rotates the player's ship and the function itself reads
// 0. The later steps each take away one condition for turning and check both the value read and
// the heading.
TEST_F(Controller, MouseLookTurnsTheShip) {
    CurrentPilot.mouseLook = true;
    app_SetMode(APPMODE_NEW_GAME);
    Object ship;
    mat_SetIdentity(&ship.orient);
    // The ship lives on this test's stack; TearDown clears the pointer.
    PlayerObject = &ship;

    MouseMove(8, 0);
    Frame(m.get(), 50);
    EXPECT_EQ(Value(m.get(), F_STICK_X), 0.0f) << "the mouse turned the ship instead";
    EXPECT_GT(ship.orient.f.x, 0.01f);
    EXPECT_NEAR(vec_Magnitude(&ship.orient.f), 1.0f, 1e-5);

    // With the slide modifier held the mouse is read unscaled and the ship keeps its heading.
    MouseSensitivity = 2.0f;
    Matrix3 before = ship.orient;
    Key(SDL_SCANCODE_LALT, true);
    // The clock moves without a poll: Alt gains held time while the mouse sample and its 0.05 s
    // frame stay as they were. The read is therefore 8 / 16 = 0.5, where the sensitivity of 2
    // would have made it 1.
    Advance(10);
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 0.5f);
    EXPECT_EQ(ship.orient.f.x, before.f.x);
    Key(SDL_SCANCODE_LALT, false);
    // Takes the held time still left from Alt, so the modifier does not count as pressed in the
    // reads below.
    Value(m.get(), F_SLIDE_MODIFIER);

    // A network game that does not allow mouse look, and a player not allowed to turn right.
    GameModeFlags = GM_NETWORK;
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 0.5f) << "unchanged, not scaled";
    EXPECT_EQ(ship.orient.f.x, before.f.x);
    Netgame->flags = 0x10000;
    Players[LocalPlayer].control_mask = ~PCP_HEADING_POSITIVE;
    // Once mouse look is allowed, a masked turn is dropped: it neither moves the ship nor comes
    // back as the function's value.
    EXPECT_EQ(Value(m.get(), F_STICK_X), 0.0f);
    EXPECT_EQ(ship.orient.f.x, before.f.x);
}

// With the slide modifier on the same mouse axis, reading that axis can lead back to itself. The
// read has to end and still give the plain 8 / (320 × 0.05) = 0.5.
TEST_F(Controller, ModifierBoundToTheMouseDoesNotReadItselfForEver) {
    const int kinds[2] = {CTLSRC_MOUSEAXIS, CTLSRC_NONE};
    const uint8_t flags[2] = {0, 0};
    m->SetBinding(F_SLIDE_MODIFIER, kinds, ctl_Pack(1, 255, 1, 0), flags);
    MouseMove(8, 0);
    Frame(m.get(), 50);
    EXPECT_FLOAT_EQ(Value(m.get(), F_STICK_X), 0.5f);
}

// Disabling takes effect on the next read, without a poll, although the last sample was full right
// with a button down. After enabling again, one frame is enough to read the unchanged stick.
TEST_F(Controller, DisabledJoysticksReadCentred) {
    StickX(255);
    Button(0, true);
    Frame(m.get(), 20);
    int x = 0, y = 0;
    EXPECT_EQ(m->JoystickActivity(&x, &y), 1);
    EXPECT_EQ(x, 65280);
    m->EnableDevices(false, true);
    EXPECT_EQ(Value(m.get(), F_STICK_X), 0.0f);
    Frame(m.get(), 20);
    EXPECT_EQ(Value(m.get(), F_STICK_X), 0.0f) << "not sampled while disabled";
    EXPECT_EQ(Value(m.get(), F_KEY_OR_BUTTON, CTLREAD_COUNT), 0.0f);
    m->EnableDevices(true, true);
    Frame(m.get(), 20);
    EXPECT_NEAR(Value(m.get(), F_STICK_X), 0.9903f, 2e-4);
}

TEST_F(Controller, SuspendedControllerSamplesNothing) {
    m->Suspend();
    StickX(255);
    // The 7 is a marker: while suspended, the activity calls return 0 and leave x unwritten.
    int x = 7, y = 7;
    EXPECT_EQ(m->JoystickActivity(&x, &y), 0);
    EXPECT_EQ(m->MouseActivity(&x, &y), 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(Value(m.get(), F_STICK_X), 0.0f);
    m->Resume();
    // Resume sets the frame time to one second until polls measure it again. The first poll has no
    // earlier time to subtract from, so the stick shows up on the second, with a frame of 0.02 s.
    EXPECT_FLOAT_EQ(Win().FrameSeconds(), 1.0f);
    Frame(m.get(), 20); // the first poll after a resume only takes the time
    EXPECT_EQ(Value(m.get(), F_STICK_X), 0.0f);
    Frame(m.get(), 20);
    EXPECT_NEAR(Value(m.get(), F_STICK_X), 0.9903f, 2e-4);
    EXPECT_FLOAT_EQ(Win().FrameSeconds(), 0.02f);
}

// Axes count from 1, so axis 3 is stored at index 2. Keys have no sensitivity, and setting one is
// ignored; reading it, or axis 0, gives 0. Joystick axis 7 lies past the last one and must be
// ignored as well.
TEST_F(Controller, SensitivitiesByKind) {
    m->SetSensitivity(CTLSRC_JOYAXIS, 3, 1.7f);
    m->SetSensitivity(CTLSRC_MOUSEAXIS, 2, 0.4f);
    m->SetSensitivity(CTLSRC_KEY, 2, 9.0f);
    m->SetSensitivity(CTLSRC_JOYAXIS, 7, 9.0f);
    EXPECT_FLOAT_EQ(m->GetSensitivity(CTLSRC_JOYAXIS, 3), 1.7f);
    EXPECT_FLOAT_EQ(Win().Controller(20).sensitivity[2], 1.7f) << "every joystick record, used or not";
    EXPECT_FLOAT_EQ(m->GetSensitivity(CTLSRC_MOUSEAXIS, 2), 0.4f);
    EXPECT_FLOAT_EQ(m->GetSensitivity(CTLSRC_KEY, 2), 0.0f);
    EXPECT_FLOAT_EQ(m->GetSensitivity(CTLSRC_MOUSEAXIS, 0), 0.0f);
}

// Controller files are read from the working directory, so these run in a child.
class ControllerFiles : public ControllerTest {
  protected:
    // Scratch directory made for each test; the child changes into it and TearDown deletes it with
    // its contents.
    std::string dir;
    void SetUp() override {
        dir = MakeScratchDir("h3ctl");
        ASSERT_FALSE(dir.empty());
        ControllerTest::SetUp();
    }
    void TearDown() override {
        ControllerTest::TearDown();
        std::string cmd = "rm -rf " + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    void Write(const char *name, const char *text) { std::ofstream(dir + "/" + name) << text; }
};

// Several matching files add up: a.ctl sets x to 2.5 and e.ctl sets y to 3. A file has no effect
// if it names another stick, lacks the section header, sets something before the name, or does not
// end in .ctl. The modifiers of 7 stand where they must not be applied, so any that gets through
// shows up in the result.
TEST_F(ControllerFiles, FilesNamingTheJoystickApply) {
    Write("a.ctl",
          "[controller settings]\nname=Fake Force Joystick\naxis=-z+Q-V\ndeadzone=1.5\nsensmodx=2.5\n");
    Write("b.ctl", "[controller settings]\nname=Another Stick\ndeadzone=0.1\nsensmodr=7\n");
    Write("c.ctl", "[controller settings]\nsensmodu=7\nname=Fake Force Joystick\nsensmodr=7\n");
    Write("d.ctl", "name=Fake Force Joystick\nsensmodr=7\n"); // no section header
    // The name is accepted without an equals sign. The * in the axis line ends the reading of this
    // file: r stays enabled and sensmodu is not applied, but the sensmody before it holds.
    Write("e.ctl", "[controller settings]\nname Fake Force Joystick\nsensmody=3\naxis=+x*y-r\nsensmodu=7\n");
    Write("f.txt", "[controller settings]\nname=Fake Force Joystick\nsensmodr=7\n");
    // The working directory belongs to the whole process, so it is changed in the child alone.
    // Test assertions made there would not reach the parent, hence the problems are gathered as
    // text and sent back over stderr.
    ChildResult r = RunInChild([&] {
        if (chdir(dir.c_str()) != 0) _exit(2);
        // The mapper reads the control files while it is being created, so it has to come after
        // chdir.
        std::unique_ptr<ControlMapper> m(ctl_CreateMapper(int(std::size(TestDefs)), TestDefs));
        const ControllerRecord &j = static_cast<WinControlMapper &>(*m).Controller(2);
        std::string problems;
        // 0x24 is bits 2 and 5, the z and v axes that a.ctl removes in mixed case; its unknown +Q
        // changes nothing. The dead zone of 1.5 is clamped to 0.9, as it is through SetDeadZone.
        if (j.element_flags != (0x7F & ~0x24)) problems += "flags " + std::to_string(j.element_flags) + "\n";
        if (j.dead_zone != 0.9f) problems += "dead zone " + std::to_string(j.dead_zone) + "\n";
        const float mods[6] = {2.5f, 3.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        for (int a = 0; a < 6; a++)
            if (j.sensitivity_mod[a] != mods[a])
                problems +=
                    "modifier " + std::to_string(a) + " " + std::to_string(j.sensitivity_mod[a]) + "\n";
        std::fputs(problems.c_str(), stderr);
        // Leaves without running the parent's exit handlers or destructors in the copied process;
        // the code 1 makes Exited(0) fail and r.err then shows the text.
        _exit(problems.empty() ? 0 : 1);
    });
    EXPECT_TRUE(r.Exited(0)) << r.err;
}

// Whatever a control file holds in its numbers, the joystick keeps its defaults there and every function
// still reads a finite value within its range.
TEST_F(ControllerFiles, NumbersThatAreNotWholeFiniteAndInRangeKeepTheDefaults) {
    // The stick moved in here is the child's copy; the parent's fixture stays centred.
    ChildResult r = RunInChild([&] {
        if (chdir(dir.c_str()) != 0) _exit(2);
        std::string problems;
        // Covers non-finite words, 1e39, which is beyond the range of a float, an empty value, and
        // numbers with trailing or missing digits.
        for (const char *bad : {"nan", "inf", "-inf", "1e39", "-1e39", "", "0.5abc", "-nan", "0x"}) {
            std::string text = "[controller settings]\nname=Fake Force Joystick\n";
            text += std::string("deadzone=") + bad + "\n";
            for (const char *axis : {"x", "y", "z", "r", "u", "v"})
                text += std::string("sensmod") + axis + "=" + bad + "\n";
            std::ofstream("bad.ctl") << text;
            // A new mapper per value, so that the file is read again and no setting carries over
            // from the round before.
            std::unique_ptr<ControlMapper> m(ctl_CreateMapper(int(std::size(TestDefs)), TestDefs));
            m->EnableDevices(true, true);
            const ControllerRecord &j = static_cast<WinControlMapper &>(*m).Controller(2);
            // Exact comparison works because the default must be untouched, and it also catches
            // NaN, which differs from every number.
            if (j.dead_zone != 0.2f)
                problems += std::string(bad) + ": dead zone " + std::to_string(j.dead_zone) + "\n";
            for (float mod : j.sensitivity_mod)
                if (mod != 1.0f) problems += std::string(bad) + ": modifier " + std::to_string(mod) + "\n";
            for (int k : {0, 1})
                for (int32_t pos : {FULL, CENTRE, LOW}) {
                    stick.state.x = stick.state.y = stick.state.z = stick.state.rz = pos;
                    Frame(m.get(), 50);
                    for (int id : {F_STICK_X, F_STICK_Y}) {
                        ControlValue v{};
                        m->ReadFunction(id, &v, k ? CTLREAD_DIGITAL : CTLREAD_ANALOG);
                        // A digital read must be exactly 0 or 1; an analog read must be finite and
                        // within -1..1.
                        bool ok = k ? (v.value == 0.0f || v.value == 1.0f)
                                    : (std::isfinite(v.value) && v.value >= -1.0f && v.value <= 1.0f);
                        if (!ok)
                            problems += std::string(bad) + ": function " + std::to_string(id) + " reads " +
                                        std::to_string(v.value) + "\n";
                    }
                }
            std::remove("bad.ctl");
        }
        std::fputs(problems.c_str(), stderr);
        _exit(problems.empty() ? 0 : 1);
    });
    EXPECT_TRUE(r.Exited(0)) << r.err;
}

} // namespace
