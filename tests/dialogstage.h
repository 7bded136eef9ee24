// Real dialogs in any subsystem's tests: the toolkit's art and the sample UI fonts written into a directory
// on the search path, the UI started on the renderer back end the test chose, and input scripted one step a
// UI frame. Every UI frame with input ends in the pacing sleep, and each sleep of the stage's clock runs the
// next step, so the toolkit's loops (which reset the input when they start) meet the keys and clicks in
// order. A dialog that outlives its script is ended by the end-of-level request: a test that goes wrong
// fails instead of hanging.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "content/fonts.h"
#include "content/uiart.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uisystem.h"
#include "frontend/ui/uiwindow.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "recording.h"
#include "writers/kgfwriter.h"

class DialogStage {
  public:
    static inline std::deque<std::function<void()>> Script;
    static inline int IdleSleeps = 0;
    static constexpr int MaxIdleSleeps = 100;
    // The stage's clock is the test's own (or the machine's) with each sleep running the next step first.
    // Sleeps count as idle only while a window is open.
    static inline const TimerSource *Wrapped = nullptr;
    // Every notice window that comes up is given to the responder (before any step of the script), which may
    // set its gadgets and gives the key that answers it (0 none). A frame that already chose is left alone.
    using Responder = std::function<int(newuiNoticeWindow *)>;
    static inline Responder Respond;
    static void RunStep() {
        auto *notice = Respond ? dynamic_cast<newuiNoticeWindow *>(Top()) : nullptr;
        if (notice) {
            if (UI.result != -1) return;
            if (int key = Respond(notice)) {
                ddio_KeyEvent(key & 0xFF, true);
                ddio_KeyEvent(key & 0xFF, false);
            }
        } else if (!Script.empty()) {
            auto step = std::move(Script.front());
            Script.pop_front();
            step();
        } else if (ui_OpenPanelCount() > 0 && ++IdleSleeps > MaxIdleSleeps) {
            UiCloseRequest = true;
        }
    }
    static constexpr TimerSource Clock = {
        [](int64_t *f) { return Wrapped->counterFrequency(f); }, [] { return Wrapped->counter(); },
        [] { return Wrapped->tickCount(); }, [] { return Wrapped->minimumPeriod(); },
        [](uint32_t ms) {
            RunStep();
            if (Wrapped->sleepMs) Wrapped->sleepMs(ms);
        }};

    // Writes the art and fonts into dir, which must lie on the search path, and starts the UI; with
    // ownRenderer the UI draws into the stage's own recording back end; freshBitmaps starts the bitmap
    // library (for a test that has not, before it loads any bitmap of its own).
    bool Start(const std::string &dir, bool ownRenderer = false, bool freshBitmaps = false) {
        if (freshBitmaps) bitmap_InitLibrary();
        FreshBitmaps = freshBitmaps;
        if (ownRenderer && !UseRecorder(Rec)) return false;
        OwnRenderer = ownRenderer;
        for (const h3content::UiArtFile &f : h3content::content_UiArtFiles())
            if (!h3writers::SaveBytes(dir + "/" + f.name, h3content::content_UiArt(f.name))) return false;
        std::string font = dir + "/smallui.fnt";
        if (!h3writers::SaveBytes(font, h3content::content_SmallUiFont())) return false;
        Font = grfont_OpenFont(font.c_str());
        if (Font < 0) return false;
        SavedSmall = SMALL_UI_FONT;
        SavedLarge = LARGE_UI_FONT;
        SMALL_UI_FONT = LARGE_UI_FONT = Font;
        Script.clear();
        Respond = nullptr;
        IdleSleeps = 0;
        SavedClock = timer_Source();
        Wrapped = SavedClock;
        timer_SetSource(&Clock);
        SavedKeyboard = KeyboardStarted;
        KeyboardStarted = true;
        ddio_FlushKeys();
        ddio_Mouse = MouseState{};
        ddio_Mouse.mode = MOUSE_CURSOR_MODE;
        ui_Startup(nullptr, Font, 640, 480);
        newui_ResetFrameState();
        newui_LoadArt();
        Started = true;
        return true;
    }

    // Only the scripted clock, for a program whose own start brought up the UI and its art.
    void Attach() {
        Script.clear();
        Respond = nullptr;
        IdleSleeps = 0;
        SavedClock = timer_Source();
        Wrapped = SavedClock;
        timer_SetSource(&Clock);
        Attached = true;
    }

    void Stop() {
        if (Attached) {
            Script.clear();
            Respond = nullptr;
            timer_SetSource(SavedClock);
            Attached = false;
        }
        if (!Started) return;
        Script.clear();
        Respond = nullptr;
        newui_FreeArt();
        newui_ResetFrameState();
        ui_Shutdown();
        UI = UISystemState{};
        UiCloseRequest = false;
        ddio_FlushKeys();
        ddio_Mouse = MouseState{};
        KeyboardStarted = SavedKeyboard;
        if (OwnRenderer) renderer_Reset();
        OwnRenderer = false;
        timer_SetSource(SavedClock);
        SMALL_UI_FONT = SavedSmall;
        LARGE_UI_FONT = SavedLarge;
        if (Font >= 0) grfont_Unload(Font);
        Font = -1;
        if (FreshBitmaps) bitmap_CloseLibrary();
        FreshBitmaps = false;
        Started = false;
    }

    // Steps, one a frame.
    static void Key(int code) {
        Script.push_back([code] {
            if (code & KeyModShift) ddio_KeyDown[KEY_LSHIFT] = 1;
            ddio_KeyEvent(code & 0xFF, true);
            ddio_KeyEvent(code & 0xFF, false);
            if (code & KeyModShift) ddio_KeyDown[KEY_LSHIFT] = 0;
        });
    }
    static void Text(const char *text) {
        for (const char *p = text; *p; p++)
            Key(ddio_AsciiToKey(static_cast<unsigned char>(*p)));
    }
    static void Idle(int frames = 1) {
        for (int i = 0; i < frames; i++)
            Script.push_back([] {});
    }
    static void Do(std::function<void()> step) { Script.push_back(std::move(step)); }
    // A click on the gadget of the top window with that id (nothing when there is none).
    static void ClickGadget(int id) {
        WhenGadget(id, [](UIControl *g) { ClickAt(Top()->X + g->X + g->W / 2, Top()->Y + g->Y + g->H / 2); });
    }
    static void ClickAt(int x, int y) {
        ddio_Mouse.x = static_cast<int16_t>(x);
        ddio_Mouse.y = static_cast<int16_t>(y);
        for (bool down : {true, false}) {
            MouseState &m = ddio_Mouse;
            uint16_t next = static_cast<uint16_t>((m.queueWrite + 1) % MOUSE_QUEUE_SIZE);
            if (next == m.queueRead) return;
            m.queue[m.queueWrite] = down ? 1u << 16 : 0u;
            m.queueWrite = next;
        }
    }
    // A step that waits, a frame at a time, for a notice window (a message, choice or text box) on top,
    // reads its text and answers it with the key; given up after the tries.
    // The look, when given, sees the window first.
    using Look = std::function<void(newuiNoticeWindow *)>;
    static void AnswerNotice(int key, std::string *text = nullptr, int tries = 50) {
        AnswerNoticeAfter(
            key,
            [text](newuiNoticeWindow *n) {
                if (text) *text = NoticeText(n);
            },
            tries);
    }
    static void AnswerNoticeAfter(int key, Look look, int tries = 50) {
        Script.push_back(NoticeStep(key, std::move(look), tries));
    }
    static std::function<void()> NoticeStep(int key, Look look, int tries) {
        return [=] {
            // A frame that chose is the end of the last box, not the start of the next.
            auto *notice = UI.result == -1 ? dynamic_cast<newuiNoticeWindow *>(Top()) : nullptr;
            if (!notice) {
                if (tries > 0) Script.push_front(NoticeStep(key, look, tries - 1));
                return;
            }
            if (look) look(notice);
            ddio_KeyEvent(key & 0xFF, true);
            ddio_KeyEvent(key & 0xFF, false);
        };
    }
    // A step run once the top window holds a gadget with that id (the window's own loop is running, no
    // busy note over it); given up after the tries.
    static void WhenGadget(int id, std::function<void(UIControl *)> step, int tries = 50) {
        Script.push_back(GadgetStep(id, std::move(step), tries));
    }
    static std::function<void()> GadgetStep(int id, std::function<void(UIControl *)> step, int tries) {
        return [=] {
            UIControl *g = UI.result == -1 ? Gadget(id) : nullptr;
            if (!g) {
                if (tries > 0) Script.push_front(GadgetStep(id, step, tries - 1));
                return;
            }
            step(g);
        };
    }
    // A step run once a window of the kind is on top with its loop running; given up after the tries.
    template <class Window> static void WhenTop(std::function<void(Window *)> step, int tries = 200) {
        Script.push_back(TopStep<Window>(std::move(step), tries));
    }
    template <class Window>
    static std::function<void()> TopStep(std::function<void(Window *)> step, int tries) {
        return [=] {
            auto *w = UI.result == -1 ? dynamic_cast<Window *>(Top()) : nullptr;
            if (!w) {
                if (tries > 0) Script.push_front(TopStep<Window>(step, tries - 1));
                return;
            }
            step(w);
        };
    }
    // A text box's edit field, none for a message box.
    static UIEdit *TextField(newuiNoticeWindow *notice) {
        for (UIControl *g = notice->FirstGadget; g; g = g->Next)
            if (g->Id == -5) return dynamic_cast<UIEdit *>(g);
        return nullptr;
    }
    // The gadget of the top window with that id, none when absent.
    static UIControl *Gadget(int id) {
        UIPanel *top = Top();
        for (UIControl *g = top ? top->FirstGadget : nullptr; g; g = g->Next)
            if (g->Id == id) return g;
        return nullptr;
    }
    // The last titled label of a notice window: the message, with the box's line breaks back to blanks.
    static std::string NoticeText(newuiNoticeWindow *notice) {
        std::string text;
        newuiSheet *sheet = notice->PageSheet();
        for (int i = 0; i < sheet->Count(); i++)
            if (sheet->Desc(i).kind == NEWUI_GK_LABEL && sheet->Desc(i).title) text = sheet->Desc(i).title;
        for (char &c : text)
            if (c == '\n') c = ' ';
        return text;
    }
    // The window on top, none when no window is open.
    static UIPanel *Top() {
        int n = ui_OpenPanelCount();
        return n > 0 ? ui_OpenPanel(n - 1) : nullptr;
    }

    RecordingBackend Rec;

  private:
    bool OwnRenderer = false;
    bool FreshBitmaps = false;
    FontHandle Font = -1, SavedSmall = -1, SavedLarge = -1;
    const TimerSource *SavedClock = nullptr;
    bool SavedKeyboard = false, Started = false, Attached = false;
};
