// The headless harness of the front-end tests: a clock whose sleeps move it (so the UI's frame waits cost
// no real time), keys put into the device key queue with their held state, mouse moves and button events,
// the recording back end in OpenGL's place with the small UI font loaded, and the UI system started on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "content/fonts.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "frontend/ui/uisystem.h"
#include "frontend/ui/uiwindow.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/recorder.h"
#include "recording.h"
#include "testdir.h"
#include "writers/kgfwriter.h"

class UiHarness : public ::testing::Test {
  public:
    // The clock: milliseconds that only sleeps and the test move.
    static inline uint32_t NowMs = 0;
    static constexpr TimerSource Clock = {[](int64_t *) { return false; }, [] { return int64_t(0); },
                                          [] { return NowMs; }, [] { return 1u; },
                                          [](uint32_t ms) { NowMs += ms; }};

    RecordingBackend Rec;
    FontHandle Font = -1;
    std::string Dir;
    bool Held = false;

    void SetUp() override {
        mem_StartHeap();
        exit_Reset();
        err_SetFatalHook([](const char *message) { throw std::runtime_error(message); });
        bitmap_InitLibrary();
        NowMs = 10000;
        timer_Reset();
        timer_SetSource(&Clock);
        timer_Start(true);
        KeyboardStarted = true;
        ddio_FlushKeys();
        ddio_Mouse = MouseState{};
        ddio_Mouse.mode = MOUSE_CURSOR_MODE;
        ASSERT_TRUE(UseRecorder(Rec));
        grfont_InitTable();
        grtext_ClearQueue();
        Dir = MakeScratchDir("h3ui");
        ASSERT_FALSE(Dir.empty());
        std::string font = Dir + "/smallui.fnt";
        ASSERT_TRUE(h3writers::SaveBytes(font, h3content::content_SmallUiFont()));
        Font = grfont_OpenFont(font.c_str());
        ASSERT_GE(Font, 0);
        UI = UISystemState{};
        ui_Startup(nullptr, Font, 640, 480);
        ui_CursorOn();
        MoveMouse(0, 0);
        Rec.Clear();
    }

    void TearDown() override {
        ui_Shutdown();
        UI = UISystemState{};
        UIScreenshotRequest = false;
        grtext_ClearQueue();
        grfont_CloseAll();
        renderer_Reset();
        ddio_FlushKeys();
        KeyboardStarted = false;
        ddio_Mouse = MouseState{};
        timer_SetSource(nullptr);
        timer_Reset();
        exit_RunHandlers();
        exit_Reset();
        err_SetFatalHook(nullptr);
        std::filesystem::remove_all(Dir);
    }

    static void Advance(uint32_t ms) { NowMs += ms; }

    // Keys: a code with modifier bits holds those keys around it. They are held without a queue entry of
    // their own, so that the code arrives in the frame it is pressed for.
    static void Modifiers(int code, bool down) {
        uint8_t v = down ? 1 : 0;
        if (code & KeyModShift) ddio_KeyDown[KEY_LSHIFT] = v;
        if (code & KeyModAlt) ddio_KeyDown[KEY_LALT] = v;
        if (code & KeyModCtrl) ddio_KeyDown[KEY_LCTRL] = v;
    }
    static void Press(int code) {
        Modifiers(code, true);
        ddio_KeyEvent(code & 0xFF, true);
    }
    static void Release(int code) {
        ddio_KeyEvent(code & 0xFF, false);
        Modifiers(code, false);
    }
    static void Tap(int code) {
        Press(code);
        Release(code);
    }

    // The mouse: a position and left-button events, the button's held state kept for the device reads.
    static void MoveMouse(int x, int y) {
        ddio_Mouse.x = static_cast<int16_t>(x);
        ddio_Mouse.y = static_cast<int16_t>(y);
    }
    static void QueueButton(bool down, int button = 0) {
        MouseState &m = ddio_Mouse;
        uint16_t next = static_cast<uint16_t>((m.queueWrite + 1) % MOUSE_QUEUE_SIZE);
        if (next == m.queueRead) return;
        m.queue[m.queueWrite] = static_cast<uint32_t>(button) | (down ? 1u << 16 : 0);
        m.queueWrite = next;
    }
    void MouseDown() {
        QueueButton(true);
        Held = true;
    }
    void MouseUp() {
        QueueButton(false);
        Held = false;
    }

    // One UI frame with input, its result.
    int Frame() {
        ddio_Mouse.buttonMask = Held ? 1u : 0u;
        return ui_RunFrame(true);
    }
    // Frames until one gives a result, at most the count; -1 when none did.
    int RunFrames(int count) {
        for (int i = 0; i < count; i++)
            if (int r = Frame(); r != -1) return r;
        return -1;
    }
    int PressKey(int code) {
        Tap(code);
        return Frame();
    }
    int ClickAt(int x, int y) {
        MoveMouse(x, y);
        QueueButton(true);
        QueueButton(false);
        return Frame();
    }
    // One frame a character; the first result, -1 when none.
    int TypeText(const char *text) {
        int result = -1;
        for (const char *p = text; *p; p++) {
            Tap(ddio_AsciiToKey(static_cast<unsigned char>(*p)));
            if (int r = Frame(); r != -1 && result == -1) result = r;
        }
        return result;
    }
};
