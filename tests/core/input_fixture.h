// Shared by the input tests: SDL under the dummy video driver, events pushed and pumped by hand into
// the window layer's dispatch, and the input library started and stopped around each test.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "game/appstart.h"
#include "core/ddio/input.h"
#include "core/ddio/joystick.h"
#include "core/ddio/keyboard.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "platform/input.h"
#include "platform/window.h"

class InputTest : public ::testing::Test {
  protected:
    // The clock: a tick count in milliseconds that the test moves.
    static inline uint32_t NowMs = 0;
    static void Advance(uint32_t ms) { NowMs += ms; }
    static constexpr TimerSource Clock = {[](int64_t *) { return false; }, [] { return int64_t(0); },
                                          [] { return NowMs; }, [] { return 1u; }};

    // Tests of a machine without a display set this before SetUp.
    bool withVideo = true;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | (withVideo ? SDL_INIT_VIDEO : 0)), 0)
            << SDL_GetError();
        mem_StartHeap();
        NowMs = 5000;
        timer_Reset();
        timer_SetSource(&Clock);
        exit_Reset();
        err_SetFatalHook([](const char *message) { throw std::runtime_error(message); });
        InputFirstStart = true;
        // Keys an earlier test left pressed, counted or queued are forgotten.
        KeyboardStarted = true;
        ddio_FlushKeys();
        KeyboardStarted = false;
        MouseManMode = false;
        JoyChPro = false;
        WheelDelta = 0;
        ddio_Mouse = MouseState{};
        ddio_Mouse.mode = MOUSE_CURSOR_MODE;
        KeyboardLayout = KBLAYOUT_STANDARD;
    }

    void TearDown() override {
        ddio_StopInput();
        plat_DetachDevices();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        exit_Reset();
        err_SetFatalHook(nullptr);
        MouseManMode = false;
        JoyChPro = false;
        KeyboardLayout = KBLAYOUT_STANDARD;
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | (withVideo ? SDL_INIT_VIDEO : 0));
        timer_SetSource(nullptr);
        timer_Reset();
    }

    void Start(bool win32Joysticks = true) {
        InputStartInfo info;
        info.win32Joysticks = win32Joysticks;
        ASSERT_TRUE(ddio_StartInput(info));
    }

    // The window's message pump, reduced to what the input needs.
    static void Pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            plat_DispatchEvent(&e);
    }

    static void Key(SDL_Scancode scancode, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        SDL_PushEvent(&e);
        Pump();
    }
    static void Tap(SDL_Scancode scancode) {
        Key(scancode, true);
        Key(scancode, false);
    }
};
