// The older UI library's windows and the gadget base: UIBase (a rectangle), UIPanel (a window holding a
// list of gadgets, with focus, capture, groups, hotkeys and key repeat) and UIControl (what every gadget
// shares: focus, capture, child gadgets, input routing and choosing).
#pragma once

#include <cstdint>

#include "frontend/ui/uires.h"

class UIControl;

// Kind numbers of UIBase::KindId.
enum : int {
    UI_KIND_BASE = 0,
    UI_KIND_WINDOW = 1,
    UI_KIND_GADGET = 3,
    UI_KIND_HOTAREA = 4,
    UI_KIND_BUTTON = 5,
    UI_KIND_EDIT = 6,
    UI_KIND_TRACKBAR = 8,
    UI_KIND_LIST = 10,
    UI_KIND_PICTURE_WINDOW = 100,
    UI_KIND_DIALOG_WINDOW = 101,
};

// Gadget flags every gadget shares; a gadget kind gives further bits its own meaning.
enum : int {
    UIF_CENTER = 0x01,
    UIF_AUTOSIZE = 0x02,
    UIF_BORDER = 0x04,
    UIF_CHILD = 0x10,
    UIF_REPORT_PARENT = 0x20,
    UIF_GROUP_FIRST = 0x80,
    UIF_GROUP_LAST = 0x100,
};

// Window flags.
enum : int { UIW_CENTER = 0x01 };

// The result a frame gives for Cancel, which Esc chooses.
constexpr int UI_ID_CANCEL = 239;
constexpr int UI_MAX_HOTKEYS = 48;

class UIBase {
  public:
    UIBase() = default;
    virtual ~UIBase() = default;
    virtual int KindId() { return UI_KIND_BASE; }
    // Sets the rectangle and marks the object built.
    void SetRect(int x, int y, int w, int h);
    void Place(int x, int y, int w, int h);

    uint8_t Created = 0;
    int X = 0, Y = 0, W = 0, H = 0;
};

class UIPanel : public UIBase {
  public:
    UIPanel() = default;
    ~UIPanel() override;
    int KindId() override { return UI_KIND_WINDOW; }
    virtual void PaintBackground();
    virtual void Tick() {}
    virtual void WillClose() {}
    virtual void KeyPressed(int key);
    virtual void KeyReleased(int) {}
    // One input pass; the frame's result so far.
    virtual int ProcessInput();

    void Build(int x, int y, int w, int h, int flags);
    // Disposes every gadget, last first. Does not withdraw the window.
    void Dispose();
    void AttachGadget(UIControl *gadget);
    void DetachGadget(UIControl *gadget);
    void SetFocusGadget(UIControl *gadget);
    void SetCapture(UIControl *gadget) { Capture = gadget; }
    void ClearCapture() { Capture = nullptr; }
    // Binds a key to a result; the new count, 48 (the pair ignored) when full.
    int AddHotkey(int key, int id);
    void ClearHotkeys() { HotkeysUsed = 0; }
    // The result bound to the key, -1 when none.
    int HotkeyResult(int key) const;
    void Paint();
    bool KeyRepeatDue(int key);
    void KeyRepeatReset(int key);
    // Puts the window on top of the open ones / takes it off.
    void Display();
    void Withdraw();

    UIControl *FirstGadget = nullptr, *LastGadget = nullptr;
    UIControl *Focus = nullptr, *Capture = nullptr;
    UIResItem *Background = nullptr;
    FontHandle Font = 0;
    int RepeatKey = 0, RepeatCount = 0;
    float RepeatTime = 0;
    uint8_t EditActive = 0;
    uint8_t PickFocus = 0;
    uint8_t FocusInGroup = 0;
    struct Hotkey {
        int key, id;
    };
    Hotkey Hotkeys[UI_MAX_HOTKEYS] = {};
    int HotkeysUsed = 0;
    int Flags = 0;

    // Takes a gadget out of the list, the focus and the capture without calling it.
    void Unlink(UIControl *gadget);

  private:
    void MoveFocus(bool forward);
    void MoveInGroup(bool forward);
};

class UIControl : public UIBase {
  public:
    UIControl() = default;
    // A gadget still in a window when it goes is taken out of it first (without its Detached).
    ~UIControl() override;
    int KindId() override { return UI_KIND_GADGET; }
    virtual void Layout();
    virtual void FocusLost() {}
    virtual void FocusGained() {}
    virtual void Attached() {}
    virtual void Detached() {}
    virtual void Paint() = 0;
    virtual void KeyPressed(int) {}
    virtual void KeyReleased(int) {}
    virtual void ButtonPressed(int) {}
    virtual void ButtonReleased(int) {}
    // Frees the gadget's own items.
    virtual void Teardown() {}
    virtual void Tick() {}
    virtual void ChildChosen(UIControl *) {}
    virtual void Choose();
    virtual void Spare() {}

    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    void Dispose();
    void SetHotkey(int key) { HotkeyCode = static_cast<int16_t>(key); }
    void SetFlags(int bits) { Flags |= bits; }
    void ClearFlags(int bits) { Flags &= ~bits; }
    void TakeCapture();
    void DropCapture();
    bool HasCapture() const;
    void AddChild(UIControl *child);
    void RemoveChild(UIControl *child);
    void LoseFocus();
    void GainFocus();
    void TrackChildFocus(int x, int y);
    void ProcessInput(bool keys, bool mouse, bool tick);
    // The gadget-level key repeat, one state for the whole UI.
    static bool KeyRepeatDue(int key);
    static void KeyRepeatReset(int key);
    // Whether the mouse lies inside the gadget, and a point in screen coordinates inside it.
    bool MouseInside() const;
    bool Contains(int screenX, int screenY) const;

    UIControl *Prev = nullptr, *Next = nullptr;
    UIControl *Parent = nullptr, *FocusedChild = nullptr, *Children = nullptr;
    UIControl *PrevSibling = nullptr, *NextSibling = nullptr;
    int Id = 0;
    int16_t HotkeyCode = 0;
    int RequestedW = 0, RequestedH = 0;
    uint8_t Disabled = 0;
    UIPanel *Owner = nullptr;
    int Flags = 0;
    uint8_t Focused = 0;
};
