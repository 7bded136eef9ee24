// The dialog toolkit's buttons: the art button in its small, framed, long and tiny forms, the symbol
// button that sliders, lists and combo boxes carry, and the check box and radio made of the same art. They
// behave as the older library's buttons and look like their art: normal for states 0 to 2, lit for 3.
#pragma once

#include "frontend/ui/uigadgets.h"

// Button flags besides the gadget flags.
enum : int { NEWUI_BTN_FRAMED = 0x200, NEWUI_BTN_LONG = 0x400 };

// Symbol kinds.
enum : int {
    NEWUI_SYM_NONE = 0,
    NEWUI_SYM_MINUS = 1,
    NEWUI_SYM_PLUS = 2,
    NEWUI_SYM_UP = 3,
    NEWUI_SYM_DOWN = 4,
    NEWUI_SYM_ALT_UP = 5,
    NEWUI_SYM_ALT_DOWN = 6,
};

class newuiArtButton : public virtual UIPushButton {
  public:
    ~newuiArtButton() override;
    void Build(UIPanel *window, int id, const char *title, int x, int y, int flags);
    void BuildTiny(UIPanel *window, int id, const char *title, int x, int y);
    // Takes the small or long art for any image still missing, makes the title, lays the button out.
    void SetArt(const char *title, bool isLong);
    const char *TitleText() const;

    void Layout() override;
    void Paint() override;
    void FocusGained() override;
    void FocusLost() override;
    void Teardown() override;

    UIImageItem *Normal = nullptr, *Lit = nullptr;
    UIGlowTextItem *Title = nullptr;

  protected:
    void TakeArt(const char *normal, const char *lit);
    void MakeTitle(const char *title);
    void ReleaseArt();
};

class newuiSymbolButton : public newuiArtButton {
  public:
    void Build(UIPanel *window, int id, int kind, const char *title, int x, int y);
    void SetVisible(bool visible) { Hidden = !visible; }
    bool Visible() const { return !Hidden; }
    int Kind() const { return SymbolKind; }

    void Paint() override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;

  private:
    int16_t SymbolKind = 0;
    bool Hidden = false;
    float Held = 0, Interval = 0;
};

class newuiArtCheck : public newuiArtButton, public UIToggleButton {
  public:
    void Build(UIPanel *window, int id, const char *title, int x, int y, bool isLong);

    void Layout() override { newuiArtButton::Layout(); }
    void Paint() override { newuiArtButton::Paint(); }
    void FocusGained() override { newuiArtButton::FocusGained(); }
    void FocusLost() override { newuiArtButton::FocusLost(); }
};

class newuiArtRadio : public newuiArtButton, public UIOptionButton {
  public:
    void Build(UIPanel *window, newuiArtRadio *previous, int id, const char *title, int x, int y,
               bool isLong);

    void Layout() override { newuiArtButton::Layout(); }
    void Paint() override { newuiArtButton::Paint(); }
    void FocusGained() override { newuiArtButton::FocusGained(); }
    void FocusLost() override { newuiArtButton::FocusLost(); }
};
