// Shared by the controller and game-controls tests: the input library started over one deterministic
// joystick (six axes over 0..65535, one hat, eight buttons), a clock the test moves, and the mouse's
// movement put straight into the mouse layer.
#pragma once

#include "input_fixture.h"

#include "core/ddio/joystick.h"
#include "core/controls/controller.h"
#include "core/math/fixangle.h"
#include "platform/ffbdevice.h"

class ControllerTest : public InputTest {
  protected:
    FakeFfDevice stick;
    bool withJoystick = true;

    void SetUp() override {
        InputTest::SetUp();
        // Mouse look turns the ship through the sine tables.
        angle_InitTables();
        // The start-up options' tests set these.
        MouseSensitivity = 1.0f;
        MouseLookSensitivity = 1656.9432f;
        stick.axisOffsets = 0xE7; // X, Y, Z, Rz (R), slider 0 (U), slider 1 (V)
        stick.numPovs = 1;
        stick.numButtons = 8;
        stick.rangeMin = 0;
        stick.rangeMax = 65535;
        Centre();
        if (withJoystick) plat_AttachDevice(&stick, 0);
        Start(false);
    }

    // Raw positions that read back scaled as 65280 (full), 32512 (centre) and 0.
    static constexpr int32_t FULL = 65400, CENTRE = 32767, LOW = 0;
    void Centre() {
        for (int32_t *a : {&stick.state.x, &stick.state.y, &stick.state.z, &stick.state.rz,
                           &stick.state.slider[0], &stick.state.slider[1]})
            *a = CENTRE;
        for (uint32_t &p : stick.state.pov)
            p = 0xFFFF;
        for (uint8_t &b : stick.state.buttons)
            b = 0;
    }
    void Button(int b, bool down) { stick.state.buttons[b] = down ? 0x80 : 0; }
    // Hundredths of a degree, 0xFFFF centred.
    void Hat(uint32_t pov) { stick.state.pov[0] = pov; }
    static void MouseMove(int dx, int dy) {
        ddio_Mouse.dx = int16_t(dx);
        ddio_Mouse.dy = int16_t(dy);
    }

    // One frame of the controller: the clock moves, then it samples.
    static void Frame(ControlMapper *m, uint32_t ms) {
        Advance(ms);
        m->Poll();
    }
    static float Value(ControlMapper *m, int id, int kind = CTLREAD_OWN, int *flags = nullptr) {
        ControlValue v{};
        EXPECT_TRUE(m->ReadFunction(id, &v, kind));
        if (flags) *flags = v.flags;
        return v.value;
    }
};
