// The dialog toolkit's value gadgets: the art slider with its minus and plus buttons and value text, the
// framed text list with scroll arrows, the combo box, the art edit box and the hot text. The slider, list
// and combo box own child symbol buttons that report to them; the lists keep their own copies of texts.
#pragma once

#include <cstdint>

#include "frontend/newui/newuibutton.h"
#include "frontend/ui/uiedit.h"

// How a slider shows its value: kind 0 an integer over minimum..maximum, 1 a percentage, 2 a value with two
// decimals (minimum and maximum then read as floats), -1 none.
struct newuiSliderUnits {
    union {
        int32_t i;
        float f;
    } minimum, maximum;
    int32_t kind;
};
enum : int { NEWUI_UNITS_NONE = -1, NEWUI_UNITS_INT = 0, NEWUI_UNITS_PERCENT = 1, NEWUI_UNITS_FLOAT = 2 };

// The text an edit box with Esc cancel holds after Esc: the one byte 1.
extern const char newuiEscText[2];

// Hands the mouse on to a composite gadget's focused child: the window gives a focused child keys only,
// yet the arrows and the minus and plus buttons are worked by clicking them.
void newui_ForwardMouseToChild(UIControl *parent);

class newuiArtSlider : public UIControl {
  public:
    ~newuiArtSlider() override;
    void Build(UIPanel *window, int id, const char *title, int x, int y, int range);
    void SetPosition(int position);
    void Step(int delta) { SetPosition(Position + delta); }
    void SetUnits(const newuiSliderUnits *units);
    int GetPosition() const { return Position; }
    int Maximum() const { return Max; }
    // The value text as drawn, empty for units of kind -1.
    void ValueText(char *buffer, int size) const;

    void Layout() override;
    void Attached() override;
    void Detached() override;
    void FocusGained() override;
    void FocusLost() override;
    void KeyPressed(int key) override;
    void ChildChosen(UIControl *child) override;
    void Tick() override { newui_ForwardMouseToChild(this); }
    void Paint() override;
    void Teardown() override;

    newuiSymbolButton Minus, Plus;

  private:
    int16_t Position = 0, Max = 0;
    UIImageItem *BarArt = nullptr;
    UIGlowTextItem *Title = nullptr;
    newuiSliderUnits Units{{0}, {0}, NEWUI_UNITS_NONE};
    bool ButtonsBuilt = false;
};

// The text store the list and the combo box share: copies in display order, with the display position of
// each insertion index and the insertion index at each display position, grown 20 places at a time.
class newuiTextStore {
  public:
    ~newuiTextStore() { Clear(); }
    // The display position the text went to.
    int Insert(const char *text, bool append, bool matchCase);
    void Clear();
    int Count() const { return Entries; }
    const char *TextAt(int position) const { return Texts[position]; }
    int PositionOf(int index) const { return Positions[index]; }
    int IndexAt(int position) const { return Indices[position]; }

  private:
    char **Texts = nullptr;
    int *Positions = nullptr, *Indices = nullptr;
    int Entries = 0, Room = 0;
};

class newuiArtList : public UIControl {
  public:
    using SelectCallback = void (*)(int index);
    using SelectCallbackWithData = void (*)(int id, void *user);

    ~newuiArtList() override;
    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    void InsertText(const char *text);
    void ClearTexts();
    int ChosenIndex() const;
    void ChooseIndex(int index);
    bool ChooseText(const char *text);
    bool CopyChosenText(char *buffer, int size) const;
    bool CopyText(int index, char *buffer, int size) const;
    void Scroll(int delta);
    void SetSelectCallback(SelectCallback callback) { OnSelect = callback; }
    void SetSelectCallbackWithData(SelectCallbackWithData callback, void *user) {
        OnSelectWithData = callback;
        User = user;
    }
    int Count() const { return Store.Count(); }
    int ChosenPosition() const { return Chosen; }
    int FirstVisible() const { return First; }
    int DrawnCount() const { return Drawn; }
    const char *TextAt(int position) const { return Store.TextAt(position); }

    void Attached() override;
    void Detached() override;
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
    void ChildChosen(UIControl *child) override;
    void Tick() override { newui_ForwardMouseToChild(this); }
    void Paint() override;
    void Teardown() override;

    newuiSymbolButton Up, Down;

  private:
    int FittingCount() const;
    int EntryAtY(int y) const;
    void ChoosePosition(int position);
    void ReleaseFrame();
    newuiTextStore Store;
    int Chosen = -1, First = 0, Drawn = 0;
    int Margin = 12;
    bool PendingClick = false;
    int ClickX = 0, ClickY = 0, ClickState = 0;
    float LastPress = -10;
    int LastPressX = 0, LastPressY = 0;
    SelectCallback OnSelect = nullptr;
    SelectCallbackWithData OnSelectWithData = nullptr;
    void *User = nullptr;
    UIImageItem *Frame[8] = {};
    bool ButtonsBuilt = false;
};

class newuiArtCombo : public UIControl {
  public:
    using SelectCallback = void (*)(int index);

    ~newuiArtCombo() override;
    void Build(UIPanel *window, int id, int x, int y, int flags);
    void InsertText(const char *text);
    void ClearTexts();
    int ChosenIndex() const;
    void ChooseIndex(int index);
    bool CopyChosenText(char *buffer, int size) const;
    bool CopyText(int index, char *buffer, int size) const;
    void SetSelectCallback(SelectCallback callback) { OnSelect = callback; }
    int Count() const { return Store.Count(); }
    int ChosenPosition() const { return Chosen; }

    void Attached() override;
    void Detached() override;
    void KeyPressed(int key) override;
    void ChildChosen(UIControl *child) override;
    void Tick() override { newui_ForwardMouseToChild(this); }
    void Paint() override;
    void Teardown() override;

    newuiSymbolButton Prev, Next;

  private:
    void ShowArrows();
    newuiTextStore Store;
    int Chosen = 0;
    int Margin = 12;
    UIImageItem *Art = nullptr;
    SelectCallback OnSelect = nullptr;
    bool ButtonsBuilt = false;
};

class newuiArtEdit : public UIEdit {
  public:
    ~newuiArtEdit() override;
    void Build(UIPanel *window, int id, const char *title, int x, int y, int width, int flags);
    void SetCancelOnEsc(bool on) { CancelOnEsc = on; }
    void SetTitle(const char *title);

    void Paint() override;
    void KeyPressed(int key) override;
    void Teardown() override;

  private:
    UIGlowTextItem *Title = nullptr;
    bool CancelOnEsc = false;
};

class newuiHotText : public UIControl {
  public:
    ~newuiHotText() override;
    void Build(UIPanel *window, int id, const char *text, int x, int y, int w, int h, int flags);
    int GlowLevel() const { return Level; }
    int GlowStep() const { return StepBy; }
    const char *Text() const { return TextCopy ? TextCopy : ""; }

    void FocusGained() override;
    void FocusLost() override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
    void Paint() override;
    void Teardown() override;

  private:
    char *TextCopy = nullptr;
    int16_t Level = 0, StepBy = 0;
    float Released = -1;
};
