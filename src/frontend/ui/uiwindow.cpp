/*
 * Runs the windows of the older UI: a UIPanel keeps a linked list of gadgets and decides which of
 * them gets the frame's mouse and key state held in UI. A pass through UIPanel::ProcessInput
 * settles the focus, lets the window act on keys, then hands the input to the capturing gadget or
 * else the focused one. A gadget answers through Choose, which leaves its id in UI.result for the
 * pass to return. UIControl::Build links a gadget into its window, so the window has to be built
 * first.
 */
#include "frontend/ui/uiwindow.h"

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "frontend/ui/uisystem.h"

namespace {

constexpr float RepeatDelay = 0.5f;
constexpr float RepeatPeriod = 0.1f;

// The shared repeat rule: a new key fires at once, the same key again after the delay, then every period.
bool RepeatDue(int key, int *repeatKey, int *count, float *time) {
    float now = timer_Seconds();
    if (*repeatKey == 0 || key != *repeatKey) {
        *repeatKey = key;
        *count = 1;
        *time = now;
        return true;
    }
    // A count of 1 means only the first press has fired. A key held from 0 s thus fires at about
    // 0, 0.5, 0.6 and 0.7 s.
    float wait = *count == 1 ? RepeatDelay : RepeatPeriod;
    if (now - *time < wait) return false;
    *time = now;
    (*count)++;
    return true;
}

bool Eligible(const UIControl *g) {
    return !g->Disabled && !(g->Flags & UIF_CHILD);
}

// Whether the gadget lies inside a group of the window (between a first and a last gadget, both included),
// and whether it does so past the group's first gadget.
void GroupPlace(const UIPanel *w, const UIControl *target, bool *inGroup, bool *pastFirst) {
    // For gadgets A, B (first), C, D (last), E: B is in the group, C and D are also past its
    // first, A and E are neither. A target that is not in the list gives false for both.
    bool inside = false;
    for (const UIControl *g = w->FirstGadget; g; g = g->Next) {
        bool first = g->Flags & UIF_GROUP_FIRST;
        if (first) inside = true;
        if (g == target) {
            *inGroup = inside;
            *pastFirst = inside && !first;
            return;
        }
        if (g->Flags & UIF_GROUP_LAST) inside = false;
    }
    *inGroup = *pastFirst = false;
}

// A panel and a gadget keep key repeats of their own but answer a key's state alike: a held key presses
// when its repeat is due, a tapped one presses and releases at once.
template <class Receiver> void TakeKeyState(Receiver &to) {
    if (UI.keyState == UI_KEY_HELD) {
        if (to.KeyRepeatDue(UI.key)) to.KeyPressed(UI.key);
    } else if (UI.keyState == UI_KEY_RELEASED) {
        // Forgetting the key here makes its next press fire at once rather than wait out the
        // delay.
        to.KeyRepeatReset(UI.key);
        to.KeyReleased(UI.key);
    } else if (UI.keyState == UI_KEY_TAPPED) {
        if (to.KeyRepeatDue(UI.key)) to.KeyPressed(UI.key);
        to.KeyRepeatReset(UI.key);
        to.KeyReleased(UI.key);
    }
}
} // namespace

void UIBase::SetRect(int x, int y, int w, int h) {
    Place(x, y, w, h);
    Created = 1;
}

void UIBase::Place(int x, int y, int w, int h) {
    X = x;
    Y = y;
    W = w;
    H = h;
}

// Windows ---------------------------------------------------------------------------------------------
UIPanel::~UIPanel() {
    // During destruction the WillClose that Dispose calls is UIPanel's own empty one, so a derived
    // window that needs its override must be disposed before it gets here.
    if (FirstGadget) Dispose();
    delete Background;
    Background = nullptr;
    // A window that goes while it is still listed would be drawn after it is gone.
    while (true) {
        // ui_RemovePanel takes out one node per call, so a panel pushed twice needs two rounds; an
        // unchanged count shows that no node is left.
        int before = ui_OpenPanelCount();
        ui_RemovePanel(this);
        if (ui_OpenPanelCount() == before) break;
    }
}

void UIPanel::Build(int x, int y, int w, int h, int flags) {
    Font = 0;
    Capture = nullptr;
    delete Background;
    Background = new UIRectItem(UI_NO_COLOR, 255);
    // The list is emptied without touching the gadgets in it, so those of an earlier build must be
    // disposed beforehand.
    FirstGadget = LastGadget = nullptr;
    Focus = nullptr;
    HotkeysUsed = 0;
    RepeatKey = RepeatCount = 0;
    RepeatTime = 0;
    Flags = flags;
    // Centring replaces the x and y passed in: a 200 wide window on a 640 wide screen gets x = 320
    // - 100 = 220.
    if (flags & UIW_CENTER) {
        x = UI.screenWidth / 2 - w / 2;
        y = UI.screenHeight / 2 - h / 2;
    }
    SetRect(x, y, w, h);
}

void UIPanel::Dispose() {
    WillClose();
    // Each gadget's Dispose unlinks it through DetachGadget, which moves LastGadget back by one;
    // that is what ends the loop.
    while (LastGadget)
        LastGadget->Dispose();
    delete Background;
    Background = nullptr;
    FirstGadget = LastGadget = nullptr;
    Created = 0;
}

void UIPanel::AttachGadget(UIControl *gadget) {
    gadget->Prev = LastGadget;
    gadget->Next = nullptr;
    if (LastGadget)
        LastGadget->Next = gadget;
    else
        FirstGadget = gadget;
    LastGadget = gadget;
    if (Focus) Focus->LoseFocus();
    Focus = nullptr;
    PickFocus = 1;
    FocusInGroup = 0;
    gadget->Owner = this;
    gadget->Attached();
}

void UIPanel::DetachGadget(UIControl *gadget) {
    gadget->Detached();
    if (Focus == gadget) {
        // LoseFocus has to run here, as Unlink drops the focus silently.
        gadget->LoseFocus();
        Focus = nullptr;
        PickFocus = 1;
    }
    Unlink(gadget);
}

// Also used by the gadget's destructor, when its derived part is gone, so it makes no calls on the
// gadget. The list's ends move only if they point at the gadget, which leaves the list intact for
// one that is not linked.
void UIPanel::Unlink(UIControl *gadget) {
    if (Focus == gadget) {
        Focus = nullptr;
        PickFocus = 1;
    }
    if (gadget->Prev)
        gadget->Prev->Next = gadget->Next;
    else if (FirstGadget == gadget)
        FirstGadget = gadget->Next;
    if (gadget->Next)
        gadget->Next->Prev = gadget->Prev;
    else if (LastGadget == gadget)
        LastGadget = gadget->Prev;
    if (Capture == gadget) Capture = nullptr;
    gadget->Prev = gadget->Next = nullptr;
    gadget->Owner = nullptr;
}

// Null leaves the window without a focus. FocusInGroup is cleared, so a caller that moves into a
// group sets it afterwards, as MoveFocus and MoveInGroup do.
void UIPanel::SetFocusGadget(UIControl *gadget) {
    if (Focus) Focus->LoseFocus();
    Focus = gadget;
    if (gadget) gadget->GainFocus();
    FocusInGroup = 0;
    // A focus chosen on purpose stands; the pick after adding gadgets is only for a panel without one.
    if (gadget) PickFocus = 0;
}

int UIPanel::AddHotkey(int key, int id) {
    if (HotkeysUsed >= UI_MAX_HOTKEYS) return UI_MAX_HOTKEYS;
    Hotkeys[HotkeysUsed++] = {key, id};
    return HotkeysUsed;
}

int UIPanel::HotkeyResult(int key) const {
    for (int i = 0; i < HotkeysUsed; i++)
        if (Hotkeys[i].key == key) return Hotkeys[i].id;
    return -1;
}

// The window needs a repeat state apart from the gadgets' one: both can be asked about the same
// key in one pass, and with a shared state the window's call would use up the press before the
// focused gadget saw it.
bool UIPanel::KeyRepeatDue(int key) {
    return RepeatDue(key, &RepeatKey, &RepeatCount, &RepeatTime);
}

void UIPanel::KeyRepeatReset(int key) {
    if (key != RepeatKey) return;
    RepeatKey = RepeatCount = 0;
    RepeatTime = 0;
}

void UIPanel::Display() {
    ui_PushPanel(this);
}

void UIPanel::Withdraw() {
    ui_RemovePanel(this);
}

void UIPanel::PaintBackground() {
    if (Background) Background->PaintBox(0, 0, W, H);
}

void UIPanel::Paint() {
    ui_BeginPaint(X, Y, X + W, Y + H);
    ui_SelectFont(Font);
    PaintBackground();
    ui_EndPaint();
    for (UIControl *g = FirstGadget; g; g = g->Next) {
        g->Layout();
        int sx = X + g->X, sy = Y + g->Y;
        // A gadget that sticks out of the screen by even one pixel is skipped whole; one that ends
        // exactly at the edge, such as 600 + 40 on a 640 wide screen, is drawn.
        if (sx < 0 || sx + g->W > UI.screenWidth || sy < 0 || sy + g->H > UI.screenHeight) continue;
        ui_BeginPaint(sx, sy, sx + g->W, sy + g->H);
        ui_SelectFont(Font);
        g->Paint();
        ui_EndPaint();
    }
}

int UIPanel::ProcessInput() {
    if (PickFocus) {
        bool inside = false;
        for (UIControl *g = FirstGadget; g; g = g->Next) {
            if (g->Flags & UIF_GROUP_FIRST) inside = true;
            if (Eligible(g)) {
                if (Focus != g) {
                    if (Focus) Focus->LoseFocus();
                    Focus = g;
                    g->GainFocus();
                }
                FocusInGroup = inside;
                break;
            }
            if (g->Flags & UIF_GROUP_LAST) inside = false;
        }
        PickFocus = 0;
    }
    UI.chosen = nullptr;
    UI.result = -1;
    bool overDisabled = false;
    if (!Capture) {
        if (UI.mouseState == UI_MOUSE_DOWN || UI.mouseState == UI_MOUSE_CLICKED) {
            UIControl *hit = nullptr;
            // Searched from the back because later gadgets are painted over earlier ones, so the
            // topmost takes the click.
            for (UIControl *g = LastGadget; g; g = g->Prev)
                if (!(g->Flags & UIF_CHILD) && g->Contains(UI.mouseX, UI.mouseY)) {
                    hit = g;
                    break;
                }
            if (hit && !hit->Disabled) {
                if (Focus != hit) {
                    if (Focus) Focus->LoseFocus();
                    Focus = hit;
                    hit->GainFocus();
                    bool inGroup, pastFirst;
                    GroupPlace(this, hit, &inGroup, &pastFirst);
                    FocusInGroup = inGroup;
                }
                hit->TrackChildFocus(UI.mouseX, UI.mouseY);
            } else if (hit) {
                // A press on a disabled gadget must not reach the gadget that still has the focus.
                overDisabled = true;
            }
        } else {
            TakeKeyState(*this);
        }
    }
    if (Capture) {
        Capture->ProcessInput(true, true, true);
    } else if (Focus && !Focus->Disabled && !overDisabled) {
        // Held in a local, so that a focus change made in the child's pass does not redirect the
        // rest of this one.
        UIControl *focus = Focus;
        if (focus->FocusedChild) focus->FocusedChild->ProcessInput(true, false, true);
        focus->ProcessInput(true, !focus->FocusedChild, true);
    }
    Tick();
    return UI.result;
}

// A group is one Tab stop, entered at its first gadget. With A, B (first), C, D (last), E, Tab
// goes A, B, E, and Shift+Tab from E skips D and C to reach B. The walk wraps round and gives up
// when it is back at Focus, so it must not be called without one.
void UIPanel::MoveFocus(bool forward) {
    for (UIControl *g = Focus;;) {
        g = forward ? (g->Next ? g->Next : FirstGadget) : (g->Prev ? g->Prev : LastGadget);
        if (!g || g == Focus) return;
        bool inGroup, pastFirst;
        GroupPlace(this, g, &inGroup, &pastFirst);
        if (!Eligible(g) || pastFirst) continue;
        SetFocusGadget(g);
        FocusInGroup = forward ? (g->Flags & UIF_GROUP_FIRST) != 0
                               : (g->Flags & (UIF_GROUP_FIRST | UIF_GROUP_LAST)) != 0;
        return;
    }
}

// Stops at the group's edge instead of wrapping, and passes over disabled gadgets and children.
// Focus must not be null.
void UIPanel::MoveInGroup(bool forward) {
    int edge = forward ? UIF_GROUP_LAST : UIF_GROUP_FIRST;
    for (UIControl *g = Focus; !(g->Flags & edge);) {
        g = forward ? g->Next : g->Prev;
        if (!g) return;
        if (Eligible(g)) {
            SetFocusGadget(g);
            FocusInGroup = 1;
            return;
        }
    }
}

void UIPanel::KeyPressed(int key) {
    if (key == KEY_TAB || key == (KEY_TAB | KeyModShift)) {
        if (!Focus) {
            PickFocus = 1;
            return;
        }
        MoveFocus(key == KEY_TAB);
        return;
    }
    if (key == KEY_UP || key == KEY_LEFT || key == KEY_DOWN || key == KEY_RIGHT) {
        if (!Focus) {
            PickFocus = 1;
            return;
        }
        if (FocusInGroup) {
            MoveInGroup(key == KEY_DOWN || key == KEY_RIGHT);
            return;
        }
    }
    // With EditActive set, neither Esc nor a hotkey chooses anything, while Tab still moves the
    // focus.
    if (EditActive) return;
    if (key == KEY_ESC)
        for (UIControl *g = FirstGadget; g; g = g->Next)
            if (!g->Disabled && g->Id == UI_ID_CANCEL) g->Choose();
    bool pressed = UI.keyState == UI_KEY_HELD || UI.keyState == UI_KEY_TAPPED;
    if (!pressed) return;
    for (UIControl *g = FirstGadget; g; g = g->Next)
        if (!g->Disabled && g->HotkeyCode && g->HotkeyCode == key) g->Choose();
    for (int i = 0; i < HotkeysUsed; i++)
        if (Hotkeys[i].key == key) {
            // A gadget chosen above keeps its result; the window's own table only fills in one
            // that is still -1.
            if (UI.result == -1) UI.result = Hotkeys[i].id;
            break;
        }
}

// Gadgets ----------------------------------------------------------------------------------------------
void UIControl::Build(UIPanel *window, int id, int x, int y, int w, int h, int flags) {
    Id = id;
    Owner = window;
    Flags = flags;
    Disabled = 0;
    Focused = 0;
    SetRect(x, y, w, h);
    RequestedW = w;
    RequestedH = h;
    HotkeyCode = 0;
    Layout();
    Parent = FocusedChild = Children = nullptr;
    PrevSibling = NextSibling = nullptr;
    // Linked in last, so that Attached sees a finished gadget. The hotkey, parent and children are
    // cleared above, so SetHotkey and AddChild belong after Build.
    window->AttachGadget(this);
}

UIControl::~UIControl() {
    if (Owner) Owner->Unlink(this);
}

void UIControl::Dispose() {
    Children = nullptr;
    // Detached and FocusLost run before Teardown, while the gadget's own items still exist.
    if (Owner) Owner->DetachGadget(this);
    Teardown();
    Created = 0;
}

void UIControl::Layout() {
    if ((Flags & UIF_CENTER) && Owner) X = Owner->W / 2 - W / 2;
}

void UIControl::Choose() {
    // A reporting child leaves the result to its parent. Otherwise each call overwrites the one
    // before, so the last choice in a pass wins.
    if (Parent && (Flags & UIF_REPORT_PARENT)) {
        Parent->ChildChosen(this);
        return;
    }
    UI.chosen = this;
    UI.result = Id;
}

void UIControl::TakeCapture() {
    if (Owner) Owner->SetCapture(this);
}

void UIControl::DropCapture() {
    if (Owner && Owner->Capture == this) Owner->ClearCapture();
}

bool UIControl::HasCapture() const {
    return Owner && Owner->Capture == this;
}

void UIControl::AddChild(UIControl *child) {
    child->Parent = this;
    child->Flags |= UIF_CHILD;
    child->PrevSibling = nullptr;
    child->NextSibling = Children;
    if (Children) Children->PrevSibling = child;
    Children = child;
}

void UIControl::RemoveChild(UIControl *child) {
    UIControl *after = child->NextSibling ? child->NextSibling : child->PrevSibling;
    if (child->PrevSibling)
        child->PrevSibling->NextSibling = child->NextSibling;
    else if (Children == child)
        Children = child->NextSibling;
    if (child->NextSibling) child->NextSibling->PrevSibling = child->PrevSibling;
    if (FocusedChild == child) {
        child->LoseFocus();
        FocusedChild = after;
    }
    child->PrevSibling = child->NextSibling = nullptr;
    child->Parent = nullptr;
    child->Flags &= ~UIF_CHILD;
}

void UIControl::LoseFocus() {
    // The hook runs first, while Focused and FocusedChild still hold their old values.
    FocusLost();
    if (FocusedChild) {
        FocusedChild->LoseFocus();
        FocusedChild = nullptr;
    }
    Focused = 0;
}

void UIControl::GainFocus() {
    Focused = 1;
    // Cleared before the hook, so that FocusGained may choose a child itself.
    FocusedChild = nullptr;
    FocusGained();
}

void UIControl::TrackChildFocus(int x, int y) {
    if (Flags & UIF_CHILD) return;
    for (UIControl *c = Children; c; c = c->NextSibling)
        if (c->Contains(x, y)) {
            if (FocusedChild != c) {
                if (FocusedChild) FocusedChild->LoseFocus();
                FocusedChild = c;
                c->GainFocus();
            }
            return;
        }
    if (FocusedChild) {
        FocusedChild->LoseFocus();
        FocusedChild = nullptr;
    }
}

void UIControl::ProcessInput(bool keys, bool mouse, bool tick) {
    bool byMouse = mouse && UI.mouseState != UI_MOUSE_NONE;
    if (byMouse) {
        if (UI.mouseState == UI_MOUSE_DOWN || UI.mouseState == UI_MOUSE_CLICKED) {
            ButtonPressed(1);
            UI.prevMouseState = UI_MOUSE_DOWN;
        }
        if (UI.mouseState == UI_MOUSE_RELEASED || UI.mouseState == UI_MOUSE_CLICKED) {
            ButtonReleased(1);
            UI.prevMouseState = UI_MOUSE_RELEASED;
        }
    } else if (keys) {
        bool pressed = UI.keyState == UI_KEY_HELD || UI.keyState == UI_KEY_TAPPED;
        // Enter chooses on each pass it is held, without waiting for the repeat.
        if (UI.key == KEY_ENTER && pressed) Choose();
        TakeKeyState(*this);
    }
    if (tick) Tick();
}

// The state knows the key but not the gadget, so a key held while the focus moves goes on
// repeating in the new gadget instead of firing afresh.
bool UIControl::KeyRepeatDue(int key) {
    return RepeatDue(key, &UI.repeatKey, &UI.repeatCount, &UI.repeatTime);
}

void UIControl::KeyRepeatReset(int key) {
    if (key != UI.repeatKey) return;
    UI.repeatKey = UI.repeatCount = 0;
    UI.repeatTime = 0;
}

bool UIControl::Contains(int screenX, int screenY) const {
    // A child's position too is relative to the window, not to its parent. The right and bottom
    // edges lie outside: X 10 and W 5 in a window at 100 cover 110 to 114.
    int x = (Owner ? Owner->X : 0) + X, y = (Owner ? Owner->Y : 0) + Y;
    return screenX >= x && screenX < x + W && screenY >= y && screenY < y + H;
}

bool UIControl::MouseInside() const {
    return Contains(UI.mouseX, UI.mouseY);
}
