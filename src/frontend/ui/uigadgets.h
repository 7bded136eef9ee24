// The older UI library's buttons, labels, hot areas and track bars. Every item a gadget is given is copied;
// the copies are the gadget's own and go in its Teardown.
#pragma once

#include <cstdint>

#include "frontend/ui/uiwindow.h"

// Push button states.
enum : int { UI_BTN_DISABLED = 0, UI_BTN_NORMAL = 1, UI_BTN_HIGHLIGHT = 2, UI_BTN_PRESSED = 3 };
// A radio button drawn without its dot.
constexpr int UIF_RADIO_NO_DOT = 0x800;

class UIPushButton : public UIControl {
  public:
    UIPushButton() = default;
    // Frees the items a gadget never disposed still holds.
    ~UIPushButton() override { UIPushButton::Teardown(); }
    int KindId() override { return UI_KIND_BUTTON; }
    void Build(UIPanel *window, int id, UIResItem *item, int x, int y, int w, int h, int flags);
    void ChangeStateItem(int state, UIResItem *item);
    void ChangeStateColor(int state, uint32_t color);
    void Disable();
    int State = UI_BTN_NORMAL;

    void Layout() override;
    void Paint() override;
    void FocusLost() override;
    void FocusGained() override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
    void Teardown() override;

  protected:
    UIResItem *StateItems[4] = {};
    uint32_t StateColors[4] = {0x404040, 0x404040, 0x808080, 0x808080};
};

// A radio button: one of a group, which the window's Tab and arrows treat as one stop.
class UIOptionButton : public virtual UIPushButton {
  public:
    void Build(UIPanel *window, UIOptionButton *previous, int id, UIResItem *item, int x, int y, int w, int h,
               int flags);
    // This one selected and chosen, every other member of its group not selected.
    void SelectInGroup();
    void Select() { SelectInGroup(); }
    UIOptionButton *PrevRadio = nullptr, *NextRadio = nullptr;

    void Layout() override;
    void Paint() override;
    void FocusLost() override {}
    void FocusGained() override {}
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
};

// A check box.
class UIToggleButton : public virtual UIPushButton {
  public:
    void Build(UIPanel *window, int id, UIResItem *item, int x, int y, int w, int h, int flags);
    void MarkChecked(bool checked) { State = checked ? UI_BTN_PRESSED : UI_BTN_NORMAL; }
    bool Checked() const { return State == UI_BTN_PRESSED; }

    void Layout() override;
    void Paint() override;
    void FocusLost() override {}
    void FocusGained() override {}
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;

  private:
    void Toggle();
};

// A static item; never takes the focus.
class UILabel : public UIControl {
  public:
    UILabel() = default;
    ~UILabel() override { UILabel::Teardown(); }
    void Build(UIPanel *window, UIResItem *item, int x, int y, int w, int h, int flags);
    void BuildAt(UIPanel *window, UIResItem *item, int x, int y, int flags);
    void ReplaceItem(UIResItem *item);

    void Layout() override;
    void Paint() override;
    void Teardown() override;

  protected:
    UIResItem *Background = nullptr;
    UIResItem *Item = nullptr;
};

// A label as large as its item.
class UIFitLabel : public UILabel {
  public:
    void Layout() override;
};

class UIProgressBar : public UILabel {
  public:
    void Build(UIPanel *window, int x, int y, int w, int h, int flags);
    void ShowFraction(float fraction);
    int FilledWidth() const { return Filled; }

    void Layout() override;
    void Paint() override;

  private:
    int Filled = 0;
    float Fraction = 0;
};

// An area chosen by click or Space, showing a highlighted item while it has the focus.
class UIHotArea : public UIControl {
  public:
    ~UIHotArea() override { UIHotArea::Teardown(); }
    int KindId() override { return UI_KIND_HOTAREA; }
    void Build(UIPanel *window, int id, int hotkey, UIResItem *item, UIResItem *highlighted, int x, int y,
               int w, int h, int flags);
    void ReplaceItems(UIResItem *item, UIResItem *highlighted);
    // The item shown without the highlight.
    const UIResItem *NormalItem() const { return Normal; }

    void Layout() override;
    void FocusLost() override { ShowHighlight = false; }
    void FocusGained() override { ShowHighlight = true; }
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
    void Paint() override;
    void Teardown() override;

  private:
    UIResItem *Current() const { return ShowHighlight ? Highlighted : Normal; }
    UIResItem *Normal = nullptr, *Highlighted = nullptr;
    bool ShowHighlight = false;
};

// A slider over positions 0 .. range.
class UITrackBar : public UIControl {
  public:
    using ChangeHook = void (*)(int position);
    using ChangeHookWithData = void (*)(int id, void *user);

    ~UITrackBar() override { UITrackBar::Teardown(); }
    int KindId() override { return UI_KIND_TRACKBAR; }
    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    // A copy of the item, or the default box for none.
    void ReplaceKnob(UIResItem *item);
    void ReplaceBar(UIResItem *item);
    void SetSteps(int range);
    void HookChange(ChangeHook hook) { OnChange = hook; }
    void HookChangeWithData(ChangeHookWithData hook, void *user) {
        OnChangeWithData = hook;
        User = user;
    }
    int Position = 0;
    int Range = 1;

    void Layout() override;
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
    void Choose() override;
    void Paint() override;
    void Teardown() override;
    float Unit() const { return UnitPixels; }

  private:
    void SetUnit();
    int Usable = 0;
    float UnitPixels = 0;
    int PositionPixels = 0;
    int KnobW = 16, KnobH = 16;
    UIResItem *Knob = nullptr, *Bar = nullptr;
    ChangeHook OnChange = nullptr;
    ChangeHookWithData OnChangeWithData = nullptr;
    void *User = nullptr;
};
