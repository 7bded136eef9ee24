/*
 * Checks joystick reads from the attached device to the values the game sees. Start() and
 * Start(true) take the Win32 source, Start(false) the DirectInput one. Input comes from SDL
 * virtual sticks or from a fake force-feedback device whose fields the tests set directly. Devices
 * are attached before Start, and the reads are then compared with worked values: axes as -128 to
 * 127, hats as 256ths of a turn with 255 for centred.
 */
#include "input_fixture.h"

#include <memory>
#include <utility>

#include "core/ddio/forcefeedback.h"
#include "core/ddio/joystick.h"
#include "platform/ffbdevice.h"

namespace {

// An SDL virtual joystick, held open so the test can move it.
class VirtualStick {
  public:
    VirtualStick(int axes, int buttons, int hats, const char *name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.name = name;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joy = SDL_JoystickOpen(index);
        EXPECT_NE(joy, nullptr) << SDL_GetError();
    }
    // Detaching takes a device index, which can shift as devices come and go, so the stick is
    // found again by its instance ID. That ID has to be read before the close, while the handle is
    // still valid.
    ~VirtualStick() {
        SDL_JoystickID id = SDL_JoystickInstanceID(joy);
        SDL_JoystickClose(joy);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    void Axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joy, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joy, button, down); }
    void Hat(int hat, uint8_t value) { SDL_JoystickSetVirtualHat(joy, hat, value); }

    SDL_Joystick *joy = nullptr;
};

class Joystick : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // Counted before the test attaches a stick, so anything found is real hardware, which
        // would take slots the tests need.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "this machine has joysticks of its own";
    }
    static JoystickState Read(int slot) {
        JoystickState s;
        ddio_ReadJoystick(slot, &s);
        return s;
    }
};

TEST_F(Joystick, NoJoysticksLeaveBothSlotsFree) {
    Start();
    for (int slot : {0, 1, 2, -1}) {
        EXPECT_FALSE(ddio_JoystickPresent(slot));
        JoystickState s = Read(slot);
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.buttons, 0u);
        EXPECT_EQ(s.hat[0], 0u);
    }
    JoystickInfo info{};
    // A marker value: asking about an empty slot must leave the caller's struct untouched.
    info.buttonCount = 99;
    ddio_JoystickInfo(0, &info);
    EXPECT_EQ(info.buttonCount, 99u);
}

TEST_F(Joystick, Win32SourceAxesHatsAndButtons) {
    VirtualStick stick(6, 12, 1, "Virtual Stick");
    Start();
    ASSERT_TRUE(ddio_JoystickPresent(0));
    EXPECT_FALSE(ddio_JoystickPresent(1));
    JoystickInfo info;
    ddio_JoystickInfo(0, &info);
    EXPECT_STREQ(info.name, "Virtual Stick");
    // Six axis bits and the bit of the first hat: seven bits, 0x7F.
    EXPECT_EQ(info.flags, 0x7Fu);
    EXPECT_EQ(info.buttonCount, 12u);
    EXPECT_EQ(info.ranges[3].min, 0);
    EXPECT_EQ(info.ranges[3].max, 65535);

    // Axis value (SDL), the read and the scaled read.
    const int cases[][3] = {{-32768, -128, 0}, {32767, 127, 65280}, {0, 0, 32768}, {-16384, -64, 16384}};
    // SDL values are shifted to 0..65535, cut to their high byte and centred: -16384 becomes
    // 16384, then 64, then -64. The scaled read is that high byte times 256, so 32767 gives 255 *
    // 256 = 65280.
    for (auto &c : cases) {
        for (int a = 0; a < 6; a++)
            stick.Axis(a, int16_t(c[0]));
        JoystickState s = Read(0), scaled;
        ddio_ReadJoystickScaled(0, &scaled);
        for (int32_t v : {s.x, s.y, s.z, s.r, s.u, s.v})
            EXPECT_EQ(v, c[1]) << c[0];
        for (int32_t v : {scaled.x, scaled.y, scaled.z, scaled.r, scaled.u, scaled.v})
            EXPECT_EQ(v, c[2]) << c[0];
    }

    const std::pair<uint8_t, uint32_t> hats[] = {{SDL_HAT_UP, 0},
                                                 {SDL_HAT_RIGHT, 64},
                                                 {SDL_HAT_DOWN, 128},
                                                 {SDL_HAT_LEFTUP, 224},
                                                 {SDL_HAT_CENTERED, 255}};
    // Directions go clockwise from up: left-up is 315 degrees, and 315 * 256 / 360 = 224. The
    // stick has no second hat, so that one reads as centred.
    for (auto [hat, expected] : hats) {
        stick.Hat(0, hat);
        JoystickState s = Read(0);
        EXPECT_EQ(s.hat[0], expected) << int(hat);
        EXPECT_EQ(s.hat[1], 255u);
    }

    stick.Button(0, true);
    stick.Button(5, true);
    EXPECT_EQ(Read(0).buttons, 0x21u);
}

TEST_F(Joystick, SticksWithFewerAxesReadZeroOnTheMissingOnes) {
    VirtualStick stick(2, 4, 0, "Two Axes");
    VirtualStick second(3, 2, 1, "Second");
    Start();
    ASSERT_TRUE(ddio_JoystickPresent(1));
    JoystickInfo info;
    ddio_JoystickInfo(0, &info);
    EXPECT_EQ(info.flags, JOYFLAG_X | JOYFLAG_Y);
    ddio_JoystickInfo(1, &info);
    EXPECT_EQ(info.flags, JOYFLAG_X | JOYFLAG_Y | JOYFLAG_Z | JOYFLAG_HAT0);
    stick.Axis(0, 32767);
    JoystickState s = Read(0);
    EXPECT_EQ(s.x, 127);
    // An axis the stick lacks reads 0, the same as a centred one; a missing hat reads 255.
    EXPECT_EQ(s.z, 0);
    EXPECT_EQ(s.hat[0], 255u);
    second.Axis(0, -32768);
    EXPECT_EQ(Read(1).x, -128);
}

TEST_F(Joystick, ChProReportsThePressedButtonNumber) {
    VirtualStick stick(2, 8, 0, "Pro");
    VirtualStick second(2, 8, 0, "Other");
    // With this mode on, the second slot stays empty although two sticks are attached, and the
    // button count is 32 for a stick of 8.
    JoyChPro = true;
    Start();
    EXPECT_TRUE(ddio_JoystickPresent(0));
    EXPECT_FALSE(ddio_JoystickPresent(1));
    JoystickInfo info;
    ddio_JoystickInfo(0, &info);
    EXPECT_EQ(info.buttonCount, 32u);
    EXPECT_EQ(Read(0).buttons, 0u);
    stick.Button(2, true);
    JoystickState s = Read(0);
    EXPECT_EQ(s.buttons, 0x4u);
    // Counted from one: SDL button 2 sets bit 2 of the mask (0x4) and is reported as number 3.
    EXPECT_EQ(s.lastButton, 3u);
}

TEST_F(Joystick, DirectInputSourceTakesTheFirstDeviceOnly) {
    VirtualStick stick(6, 8, 2, "First");
    VirtualStick second(2, 2, 0, "Second");
    Start(false);
    EXPECT_TRUE(ddio_JoystickPresent(0));
    EXPECT_FALSE(ddio_JoystickPresent(1));
    JoystickInfo info;
    ddio_JoystickInfo(0, &info);
    EXPECT_STREQ(info.name, "First");
    // Six axes and four hats would fill ten bits; this stick has two hats, so the other two bits
    // are clear.
    EXPECT_EQ(info.flags, 0x3FFu & ~(JOYFLAG_HAT2 | JOYFLAG_HAT3));
    stick.Axis(0, 32767);
    stick.Axis(3, -32768);
    stick.Hat(0, SDL_HAT_RIGHTDOWN);
    stick.Button(0, true);
    stick.Button(5, true);
    ddio_PollInput();
    JoystickState s = Read(0);
    EXPECT_EQ(s.x, 127);
    EXPECT_EQ(s.r, -128);
    EXPECT_EQ(s.hat[0], 96u);
    EXPECT_EQ(s.hat[1], 255u);
    EXPECT_EQ(s.hat[2], 255u);
    EXPECT_EQ(s.buttons, 0x21u);
    EXPECT_EQ(s.lastButton, 5u);
}

TEST_F(Joystick, OemNameComesFromTheDevice) {
    VirtualStick stick(2, 2, 0, "Named Stick");
    plat_InputCreate(nullptr);
    char name[128] = "";
    EXPECT_TRUE(ddio_JoystickOemName(0, name, ""));
    EXPECT_STREQ(name, "Named Stick");
    EXPECT_FALSE(ddio_JoystickOemName(1, name, ""));
    plat_InputRelease();
}

class DirectInputJoystick : public InputTest {
  protected:
    FakeFfDevice device;
    void SetUp() override {
        InputTest::SetUp();
        device.numPovs = 2;
        device.rangeMin = -1000;
        device.rangeMax = 1000;
        plat_AttachDevice(&device, 0);
    }
    static JoystickState Read() {
        JoystickState s;
        ddio_ReadJoystick(0, &s);
        return s;
    }
};

TEST_F(DirectInputJoystick, FormulasOverTheDeviceRange) {
    device.state.x = 1000;
    device.state.y = -1000;
    device.state.z = 0;
    // Three quarters up the range of -1000 to 1000: 1500 * 256 / 2000 = 192, less 128 is 64. The
    // same sum gives 128 at the top, which reads as 127.
    device.state.rz = 500;
    // Hundredths of a degree, rounded down to eighths of a turn: 4499 falls just short of 45
    // degrees and reads 0, while 13500 is three eighths, 3 * 32 = 96.
    device.state.pov[0] = 4499;
    device.state.pov[1] = 13500;
    Start(false);
    JoystickState s = Read();
    EXPECT_EQ(s.x, 127);
    EXPECT_EQ(s.y, -128);
    EXPECT_EQ(s.z, 0);
    EXPECT_EQ(s.r, 64);
    EXPECT_EQ(s.hat[0], 0u);
    EXPECT_EQ(s.hat[1], 96u);
    EXPECT_EQ(s.hat[2], 255u);
    JoystickInfo info;
    ddio_JoystickInfo(0, &info);
    EXPECT_STREQ(info.name, "Fake Force Joystick");
    EXPECT_EQ(info.ranges[0].min, -1000);
}

TEST_F(DirectInputJoystick, RangeOfNoWidthReadsTheCentre) {
    // A width of zero can't be divided by, so the axes read 0, even y with its value far outside
    // the range.
    device.rangeMin = device.rangeMax = 7;
    device.state.x = 7;
    device.state.y = 100000;
    Start(false);
    JoystickState s = Read();
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
}

TEST_F(DirectInputJoystick, ReadsAcquireAgainUpToFourTimes) {
    device.state.x = 1000;
    Start(false);
    // A read that finds the device not acquired is tried again: after four failures the fifth read
    // succeeds. With five failures it gives up and reports a centred stick, though x is still
    // 1000.
    device.notAcquiredReads = 4;
    EXPECT_EQ(Read().x, 127);
    device.notAcquiredReads = 5;
    JoystickState s = Read();
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.hat[0], 255u);
}

TEST_F(DirectInputJoystick, PollAcquiresALostDeviceTwiceAtMost) {
    Start(false);
    int polls = device.polls, acquires = device.acquires;
    device.lostPolls = 1;
    ddio_PollInput();
    EXPECT_EQ(device.polls - polls, 2);
    EXPECT_EQ(device.acquires - acquires, 1);
    // More failures than one call will retry: it polls once, then twice more, and gives up.
    device.lostPolls = 10;
    polls = device.polls;
    ddio_PollInput();
    EXPECT_EQ(device.polls - polls, 3);
}

TEST_F(DirectInputJoystick, Win32SourceLeavesTheDeviceUnread) {
    device.state.x = 1000;
    Start(true);
    EXPECT_FALSE(ddio_JoystickPresent(0));
    ddio_PollInput();
    EXPECT_EQ(device.reads, 0);
    // Force feedback still finds the device although the joystick side never read it.
    EXPECT_EQ(ddio_FfDeviceCount(), 1);
}

} // namespace
