/*
 * Sizes, paints and runs the simple controls, from push buttons and labels to track bars. Build
 * stores clones of the caller's items and passes the geometry to UIControl, Layout derives W and H
 * from the items where asked, and Paint draws relative to the control's own corner. On the
 * controls that react to the mouse, a press takes the capture, the release drops it, and the
 * result goes out through Choose. The button kinds share State and StateItems, but the option and
 * toggle buttons keep their selection in State, so theirs does not follow the focus.
 */
#include "frontend/ui/uigadgets.h"

#include <algorithm>
#include <cstdio>

#include "core/ddio/input.h"
#include "frontend/ui/uisystem.h"

namespace {

// A missing item stays null, which is why items are tested before they are painted or measured.
UIResItem *CopyOf(UIResItem *item) {
    return item ? item->Clone() : nullptr;
}

int WidthOf(UIResItem *item) {
    return item ? item->PixelWidth() : 0;
}
int HeightOf(UIResItem *item) {
    return item ? item->PixelHeight() : 0;
}

// The glyph and blank before a radio's or check box's item, in that item's colour and alpha.
UITextItem PrefixFor(UIResItem *item, int glyph, bool blankOnly) {
    char text[4];
    if (blankOnly)
        std::snprintf(text, sizeof text, " ");
    else
        std::snprintf(text, sizeof text, "%c ", glyph);
    return UITextItem(text, item ? item->FetchColor() : 0xFFFFFF, item ? item->FetchAlpha() : 255);
}

constexpr int GlyphBox = 28, GlyphBoxChecked = 29, GlyphDot = 30, GlyphDotFilled = 31;

} // namespace

// Push button ---------------------------------------------------------------------------------------------
void UIPushButton::Build(UIPanel *window, int id, UIResItem *item, int x, int y, int w, int h, int flags) {
    // Each state gets its own clone, so ChangeStateItem can replace one without touching the
    // others. The old clones are freed first, so item must not be one of them.
    for (UIResItem *&s : StateItems) {
        delete s;
        s = CopyOf(item);
    }
    StateColors[0] = StateColors[1] = 0x404040;
    StateColors[2] = StateColors[3] = 0x808080;
    State = UI_BTN_NORMAL;
    UIControl::Build(window, id, x, y, w, h, flags);
}

// W and H are not worked out again here, so an autosized button keeps its old size until the next
// Layout.
void UIPushButton::ChangeStateItem(int state, UIResItem *item) {
    if (state < 0 || state > 3) return;
    delete StateItems[state];
    StateItems[state] = CopyOf(item);
}

void UIPushButton::ChangeStateColor(int state, uint32_t color) {
    if (state >= 0 && state <= 3) StateColors[state] = color;
}

void UIPushButton::Disable() {
    Disabled = 1;
    State = UI_BTN_DISABLED;
}

void UIPushButton::Layout() {
    if (Flags & UIF_AUTOSIZE) {
        // An item of 60 by 12 gives a button of 80 by 20; as Paint centres the item, that leaves
        // 10 pixels at each side and 4 above and below.
        UIResItem *item = StateItems[State & 3];
        W = WidthOf(item) + 20;
        H = HeightOf(item) + 8;
    }
    UIControl::Layout();
}

void UIPushButton::Paint() {
    // Disabled is looked at first because FocusGained moves State without regard to it.
    int state = Disabled ? UI_BTN_DISABLED : (State & 3);
    switch (state) {
    case UI_BTN_DISABLED:
        ui_Bevel(0x404040, 0x404040, 0, 0, W, H);
        break;
    case UI_BTN_NORMAL:
        ui_Bevel(0xC0C0C0, 0x000000, 0, 0, W, H);
        break;
    default:
        ui_Bevel(0x000000, 0xC0C0C0, 0, 0, W, H);
        break;
    }
    ui_Fill(StateColors[state], 1, 1, W - 1, H - 1);
    if (UIResItem *item = StateItems[state])
        item->PaintAt((W - item->PixelWidth()) / 2, (H - item->PixelHeight()) / 2,
                      Disabled ? UI_DRAW_DIMMED : UI_DRAW_PLAIN);
}

void UIPushButton::FocusLost() {
    if (State == UI_BTN_HIGHLIGHT) State = UI_BTN_NORMAL;
}

void UIPushButton::FocusGained() {
    if (State != UI_BTN_PRESSED) State = UI_BTN_HIGHLIGHT;
}

// Runs again while the button is held and so follows the drag: leaving the button turns pressed
// into highlight, and coming back presses it again. Nothing is chosen until the release.
void UIPushButton::ButtonPressed(int button) {
    if (button != 1) return;
    bool inside = MouseInside();
    if (State != UI_BTN_PRESSED && inside) {
        State = UI_BTN_PRESSED;
        TakeCapture();
    } else if (State == UI_BTN_PRESSED && !inside) {
        State = UI_BTN_HIGHLIGHT;
    }
}

void UIPushButton::ButtonReleased(int button) {
    if (button != 1) return;
    if (State == UI_BTN_PRESSED) {
        // The highlight is written after Choose, so a State set during Choose is overwritten.
        if (MouseInside()) Choose();
        State = UI_BTN_HIGHLIGHT;
    }
    // A press dragged out has left the pressed state but still holds the capture.
    DropCapture();
}

// The pointers are cleared because the destructor runs this once more, and deleting null does
// nothing.
void UIPushButton::Teardown() {
    for (UIResItem *&s : StateItems) {
        delete s;
        s = nullptr;
    }
}

// Radio button ----------------------------------------------------------------------------------------
void UIOptionButton::Build(UIPanel *window, UIOptionButton *previous, int id, UIResItem *item, int x, int y,
                           int w, int h, int flags) {
    UIPushButton::Build(window, id, item, x, y, w, h, flags);
    PrevRadio = previous;
    NextRadio = nullptr;
    // Links the button in right after previous, which may stand in mid-group. Adding B after A
    // moves the last flag from A to B; adding C after A then gives A, C, B, and C gets neither
    // flag. A button with no previous is both first and last.
    if (previous) {
        NextRadio = previous->NextRadio;
        if (NextRadio) NextRadio->PrevRadio = this;
        previous->NextRadio = this;
        previous->ClearFlags(UIF_GROUP_LAST);
    } else {
        SetFlags(UIF_GROUP_FIRST);
    }
    if (!NextRadio) SetFlags(UIF_GROUP_LAST);
}

// Starts from the head because this button may stand anywhere in the chain. All states are settled
// before Choose, so code run by it finds exactly one member pressed. Selecting the member already
// pressed calls Choose again.
void UIOptionButton::SelectInGroup() {
    UIOptionButton *head = this;
    while (head->PrevRadio)
        head = head->PrevRadio;
    for (UIOptionButton *r = head; r; r = r->NextRadio)
        r->State = r == this ? UI_BTN_PRESSED : UI_BTN_NORMAL;
    Choose();
}

void UIOptionButton::Layout() {
    if (Flags & UIF_AUTOSIZE) {
        UIResItem *item = StateItems[State & 3];
        UITextItem prefix =
            PrefixFor(item, State == UI_BTN_PRESSED ? GlyphDotFilled : GlyphDot, Flags & UIF_RADIO_NO_DOT);
        // Paint puts the item right behind the prefix, so the width is the sum of both. Both are
        // drawn from the top, so the 8 extra pixels of height lie below the item.
        W = prefix.PixelWidth() + WidthOf(item);
        H = HeightOf(item) + 8;
    }
    UIControl::Layout();
}

void UIOptionButton::Paint() {
    int state = Disabled ? UI_BTN_DISABLED : (State & 3);
    UIResItem *item = StateItems[state];
    UITextItem prefix =
        PrefixFor(item, state == UI_BTN_PRESSED ? GlyphDotFilled : GlyphDot, Flags & UIF_RADIO_NO_DOT);
    int itemX = prefix.PixelWidth();
    int mode = Disabled ? UI_DRAW_DIMMED : UI_DRAW_PLAIN;
    prefix.PaintAt(0, 0, mode);
    if (item) item->PaintAt(itemX, 0, mode);
    // A disabled button has state 0 here and so never gets this second pass.
    if (state == UI_BTN_HIGHLIGHT || state == UI_BTN_PRESSED) {
        prefix.PaintAt(0, 0, UI_DRAW_EMPHASIS);
        if (item) item->PaintAt(itemX, 0, UI_DRAW_EMPHASIS);
    }
}

void UIOptionButton::KeyPressed(int key) {
    if (key == KEY_SPACEBAR || key == KEY_ENTER) SelectInGroup();
}

void UIOptionButton::ButtonPressed(int button) {
    // Held down, the press reaches the button every frame: it selects once, on the press that takes the
    // capture.
    if (button != 1 || HasCapture() || !MouseInside()) return;
    SelectInGroup();
    TakeCapture();
}

void UIOptionButton::ButtonReleased(int button) {
    if (button == 1) DropCapture();
}

// Check box -----------------------------------------------------------------------------------------------
void UIToggleButton::Build(UIPanel *window, int id, UIResItem *item, int x, int y, int w, int h, int flags) {
    UIPushButton::Build(window, id, item, x, y, w, h, flags);
    State = UI_BTN_NORMAL;
}

// State changes before Choose, so Checked() already gives the new value to code run by it.
// MarkChecked sets the state without calling Choose.
void UIToggleButton::Toggle() {
    State = State == UI_BTN_PRESSED ? UI_BTN_NORMAL : UI_BTN_PRESSED;
    Choose();
}

void UIToggleButton::Layout() {
    if (Flags & UIF_AUTOSIZE) {
        UIResItem *item = StateItems[State & 3];
        W = PrefixFor(item, GlyphBox, false).PixelWidth() + WidthOf(item);
        H = HeightOf(item) + 8;
    }
    UIControl::Layout();
}

void UIToggleButton::Paint() {
    int state = State & 3;
    UIResItem *item = StateItems[state];
    UITextItem prefix = PrefixFor(item, state == UI_BTN_PRESSED ? GlyphBoxChecked : GlyphBox, false);
    int itemX = prefix.PixelWidth();
    int mode = Disabled ? UI_DRAW_DIMMED : UI_DRAW_EMPHASIS;
    int times = (state == UI_BTN_HIGHLIGHT || state == UI_BTN_PRESSED) && !Disabled ? 2 : 1;
    for (int i = 0; i < times; i++) {
        prefix.PaintAt(0, 0, mode);
        if (item) item->PaintAt(itemX, 0, mode);
    }
    ui_TextMode(UI_TEXT_PLAIN);
}

void UIToggleButton::KeyPressed(int key) {
    if (key == KEY_SPACEBAR || key == KEY_ENTER) Toggle();
}

void UIToggleButton::ButtonPressed(int button) {
    // Toggled once per press: while held, the press reaches it every frame.
    if (button != 1 || HasCapture() || !MouseInside()) return;
    Toggle();
    TakeCapture();
}

void UIToggleButton::ButtonReleased(int button) {
    if (button == 1) DropCapture();
}

// Labels ---------------------------------------------------------------------------------------------------
void UILabel::Build(UIPanel *window, UIResItem *item, int x, int y, int w, int h, int flags) {
    delete Item;
    Item = CopyOf(item);
    // Every label gets id -1, so an id cannot single one out.
    UIControl::Build(window, -1, x, y, w, h, flags);
    Disabled = 1;
}

// The 1 by 1 size is replaced by the item's in UILabel::Layout only if flags has UIF_AUTOSIZE.
void UILabel::BuildAt(UIPanel *window, UIResItem *item, int x, int y, int flags) {
    Build(window, item, x, y, 1, 1, flags);
}

void UILabel::ReplaceItem(UIResItem *item) {
    delete Item;
    Item = CopyOf(item);
}

void UILabel::Layout() {
    if (Flags & UIF_AUTOSIZE) {
        W = Item ? Item->PixelWidth() : 10;
        H = Item ? Item->PixelHeight() : 10;
    }
    UIControl::Layout();
}

// Fits the item whether or not UIF_AUTOSIZE is set.
void UIFitLabel::Layout() {
    W = Item ? Item->PixelWidth() : 10;
    H = Item ? Item->PixelHeight() : 10;
    UIControl::Layout();
}

void UILabel::Paint() {
    if (Flags & UIF_BORDER) ui_Outline(0xFFFFFF, 0, 0, W, H);
    if (Background) Background->PaintBox(0, 0, W, H);
    if (Item) Item->PaintAt(0, 0, UI_DRAW_PLAIN);
}

void UILabel::Teardown() {
    delete Item;
    delete Background;
    Item = Background = nullptr;
}

void UIProgressBar::Build(UIPanel *window, int x, int y, int w, int h, int flags) {
    UILabel::Build(window, nullptr, x, y, w, h, flags);
    Filled = 0;
    Fraction = 0;
}

// Turns the fraction into the x where the fill ends, using W as it is now, so a later change of W
// needs another call. With W 102, 0.5 gives 50 and 1 gives 100, which leaves the same two-pixel
// margin as on the left. Nothing is clamped, so callers keep the fraction within 0 to 1.
void UIProgressBar::ShowFraction(float fraction) {
    Fraction = fraction;
    Filled = static_cast<int>(static_cast<float>(W - 2) * fraction);
}

// Goes past the label's autosize, which would turn this bar, having no item, into a 10 by 10
// square.
void UIProgressBar::Layout() {
    UIControl::Layout();
}

void UIProgressBar::Paint() {
    ui_Outline(0xFFFFFF, 0, 0, W, H);
    ui_Outline(0xFFFFFF, 1, 1, W - 1, H - 1);
    // The fill runs from x 2 to the filled width; below 2 there is nothing to fill.
    if (Filled > 2) ui_Fill(0xC0C0C0, 2, 2, Filled, H - 2);
}

// Hot area ----------------------------------------------------------------------------------------------
void UIHotArea::Build(UIPanel *window, int id, int hotkey, UIResItem *item, UIResItem *highlighted, int x,
                      int y, int w, int h, int flags) {
    delete Normal;
    delete Highlighted;
    Normal = CopyOf(item);
    Highlighted = CopyOf(highlighted);
    ShowHighlight = false;
    UIControl::Build(window, id, x, y, w, h, flags);
    if (hotkey) SetHotkey(hotkey);
}

// ShowHighlight is kept, so a focused area shows its new highlighted item at the next Paint.
void UIHotArea::ReplaceItems(UIResItem *item, UIResItem *highlighted) {
    delete Normal;
    delete Highlighted;
    Normal = CopyOf(item);
    Highlighted = CopyOf(highlighted);
}

void UIHotArea::Layout() {
    if (Flags & UIF_AUTOSIZE) {
        // Measures the item shown at this moment, so the size can depend on whether the area has
        // the focus when Layout runs.
        W = WidthOf(Current());
        H = HeightOf(Current());
    }
    UIControl::Layout();
}

void UIHotArea::KeyPressed(int key) {
    if (key == KEY_SPACEBAR) Choose();
}

void UIHotArea::ButtonPressed(int button) {
    if (button == 1) TakeCapture();
}

void UIHotArea::ButtonReleased(int button) {
    if (button != 1) return;
    // Dragging off the area before letting go calls the press off. The capture is dropped either
    // way.
    if (Owner && Owner->Focus == this && MouseInside()) Choose();
    DropCapture();
}

void UIHotArea::Paint() {
    if (UIResItem *item = Current())
        item->PaintAt((W - item->PixelWidth()) / 2, (H - item->PixelHeight()) / 2,
                      Disabled ? UI_DRAW_DIMMED : UI_DRAW_PLAIN);
}

void UIHotArea::Teardown() {
    delete Normal;
    delete Highlighted;
    Normal = Highlighted = nullptr;
}

// Track bar ---------------------------------------------------------------------------------------------
void UITrackBar::Build(UIPanel *window, int id, int x, int y, int w, int h, int flags) {
    Position = 0;
    Range = 1;
    delete Knob;
    delete Bar;
    // Default boxes stand in until ReplaceKnob or ReplaceBar brings a picture.
    Knob = new UIRectItem(0x404040, 255);
    Bar = new UIRectItem(0x404040, 255);
    UIControl::Build(window, id, x, y, w, h, flags);
}

void UITrackBar::ReplaceKnob(UIResItem *item) {
    delete Knob;
    Knob = item ? item->Clone() : new UIRectItem(0x404040, 255);
}

void UITrackBar::ReplaceBar(UIResItem *item) {
    delete Bar;
    Bar = item ? item->Clone() : new UIRectItem(0x404040, 255);
}

void UITrackBar::SetUnit() {
    // A bar no wider than its knob has no pixels per position.
    UnitPixels = Usable > 0 ? static_cast<float>(Usable) / static_cast<float>(Range) : 0.0f;
}

void UITrackBar::SetSteps(int range) {
    // At least 1, because SetUnit divides by Range.
    Range = std::max(1, range);
    SetUnit();
}

// Sizes reported by the items win over the requested ones, and a knob that reports none counts as
// 16 by 16. The knob is placed by its left edge, so the usable travel is the bar's width less one
// knob: a bar of 116 with a knob of 16 has 100 pixels, or 10 per position at a range of 10.
// SetUnit reads Usable and so comes after it.
void UITrackBar::Layout() {
    int barW = WidthOf(Bar), knobW = WidthOf(Knob), knobH = HeightOf(Knob);
    W = barW ? barW : RequestedW;
    H = knobH ? knobH : RequestedH;
    KnobW = knobW ? knobW : 16;
    KnobH = knobH ? knobH : 16;
    Usable = W - KnobW;
    SetUnit();
    UIControl::Layout();
}

void UITrackBar::KeyPressed(int key) {
    if (key == KEY_LEFT && Position > 0) {
        Position--;
        Choose();
    } else if (key == KEY_RIGHT && Position < Range) {
        Position++;
        Choose();
    }
}

void UITrackBar::ButtonPressed(int button) {
    if (button != 1) return;
    TakeCapture();
    // Gives the distance from the bar's left edge, with a drag beyond that edge counting as 0. At
    // 10 pixels per position, 37 falls on position 3.
    int x = std::max(0, UI.mouseX - (Owner ? Owner->X : 0) - X);
    int position = UnitPixels > 0 ? static_cast<int>(static_cast<float>(std::min(x, W)) / UnitPixels) : 0;
    position = std::clamp(position, 0, Range - 1);
    // A held button comes through here repeatedly, so the hooks are told only of real changes.
    if (position != Position) {
        Position = position;
        Choose();
    }
}

void UITrackBar::ButtonReleased(int button) {
    if (button == 1) DropCapture();
}

// Position must already hold the new value when this is called. The second hook gets just the id
// and its user pointer, so it has to read Position itself.
void UITrackBar::Choose() {
    if (OnChange) OnChange(Position);
    if (OnChangeWithData) OnChangeWithData(Id, User);
    UIControl::Choose();
}

void UITrackBar::Paint() {
    PositionPixels = static_cast<int>(static_cast<float>(Position) * UnitPixels);
    int barW = WidthOf(Bar);
    // A bar that reports no width is drawn as a strip 3 pixels high across all of W, centred on
    // the knob's height.
    if (barW && Bar)
        Bar->PaintAt(0, KnobH / 2 - HeightOf(Bar) / 2, UI_DRAW_PLAIN);
    else if (Bar)
        Bar->PaintBox(0, KnobH / 2 - 1, W, 3);
    if (WidthOf(Knob) && Knob)
        Knob->PaintAt(PositionPixels, 0, UI_DRAW_PLAIN);
    else if (Knob)
        Knob->PaintBox(PositionPixels, 0, KnobW, KnobH);
}

void UITrackBar::Teardown() {
    delete Knob;
    delete Bar;
    Knob = Bar = nullptr;
}
