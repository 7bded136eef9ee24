/*
 * Gives the older library's push, toggle and option gadgets a bitmap look and a separately drawn
 * glowing title. A Build method first takes the art it wants, then builds the base gadget, then
 * calls SetArt, which fills the gaps with default art, makes the title and sizes the button. That
 * order matters because TakeArt only fills empty image pointers, so the first caller's choice
 * stands. The images are uses of the shared bitmap cache and go back to it in ReleaseArt. The
 * symbol button adds a repeat timer that runs while it is held.
 */
#include "frontend/newui/newuibutton.h"

#include "frontend/newui/newuicore.h"
#include "frontend/ui/uisystem.h"
#include "graphics/grtext/grfont.h"

namespace {

// Indexed by symbol kind, normal image before lit image, so the rows must keep the order of the
// NEWUI_SYM values. Row 0 stands for no symbol and is not read, since Build takes symbol art only
// for kinds 1 to 6.
const char *const SymbolArt[7][2] = {
    {nullptr, nullptr},
    {"MinusButton.kgf", "MinusButtonLit.kgf"},
    {"PluseButton.kgf", "PluseButtonLit.kgf"},
    {"UPArrow.kgf", "UPArrowLit.kgf"},
    {"DownArrow.kgf", "DownArrowLit.kgf"},
    {"AltArrowUp.kgf", "AltArrowUpLit.kgf"},
    {"AltArrowDown.kgf", "AltArrowDownLit.kgf"},
};

// The first interval of a held symbol button, and the one after it.
constexpr float RepeatDelay = 0.5f, RepeatStep = 0.05f;

} // namespace

// Art button ------------------------------------------------------------------------------------------------
newuiArtButton::~newuiArtButton() {
    // Running this after Teardown does no harm, because ReleaseArt leaves null pointers behind it.
    ReleaseArt();
}

void newuiArtButton::ReleaseArt() {
    // The images must go back through the cache, which deletes the item and also drops its use
    // count; a plain delete would keep the cache entry occupied.
    newui_ReleaseBitmap(Normal);
    newui_ReleaseBitmap(Lit);
    Normal = Lit = nullptr;
    delete Title;
    Title = nullptr;
}

void newuiArtButton::TakeArt(const char *normal, const char *lit) {
    if (!Normal) Normal = newui_LoadBitmap(normal);
    if (!Lit) Lit = newui_LoadBitmap(lit);
}

void newuiArtButton::MakeTitle(const char *title) {
    Title = new UIGlowTextItem(0, SMALL_UI_FONT, title, 0x000000, 255);
}

const char *newuiArtButton::TitleText() const {
    return Title ? Title->Text() : "";
}

void newuiArtButton::Build(UIPanel *window, int id, const char *title, int x, int y, int flags) {
    // Framed art is claimed before SetArt runs, which then finds both images present and leaves
    // them alone.
    if (flags & NEWUI_BTN_FRAMED) {
        if (flags & NEWUI_BTN_LONG)
            TakeArt("LongButton.kgf", "LongButtonLit.kgf");
        else
            TakeArt("SmallButtonFramed.kgf", "SmallButtonFramedLit.kgf");
    }
    // The base gadget gets an empty text because SetArt replaces its state items with images and
    // the real title is drawn by Paint.
    UITextItem empty("");
    UIPushButton::Build(window, id, &empty, x, y, 10, 8, flags | UIF_AUTOSIZE);
    SetArt(title, flags & NEWUI_BTN_LONG);
}

void newuiArtButton::BuildTiny(UIPanel *window, int id, const char *title, int x, int y) {
    TakeArt("TinyButton.kgf", "TinyButtonLit.kgf");
    Build(window, id, title, x, y, 0);
}

void newuiArtButton::SetArt(const char *title, bool isLong) {
    if (isLong)
        TakeArt("LongButton.kgf", "LongButtonLit.kgf");
    else
        TakeArt("SmallButton.kgf", "SmallButtonLit.kgf");
    // A null title leaves the button bare, and a second SetArt call keeps the title already made.
    if (title && !Title) MakeTitle(title);
    for (int s = 0; s < 3; s++)
        ChangeStateItem(s, Normal);
    ChangeStateItem(UI_BTN_PRESSED, Lit);
    Layout();
}

void newuiArtButton::Layout() {
    // The mask keeps the index within the four state items. The button takes the size of its
    // current image, or of the normal art when that state holds something other than an image.
    UIResItem *art = StateItems[State & 3];
    if (art && art->ItemKind() == UI_ITEM_IMAGE) {
        W = art->PixelWidth();
        H = art->PixelHeight();
    } else if (Normal) {
        W = Normal->PixelWidth();
        H = Normal->PixelHeight();
    }
    UIControl::Layout();
}

void newuiArtButton::Paint() {
    uint8_t alpha = Disabled ? 128 : 255;
    UIResItem *art = StateItems[State & 3];
    if (art && art->ItemKind() == UI_ITEM_IMAGE) ui_Image(static_cast<UIImageItem *>(art), 0, 0, alpha);
    if (Title) {
        Title->StoreAlpha(alpha);
        // Centres the title: a 60 pixel title on a 100 pixel button starts at x 20.
        Title->PaintAt((W - Title->PixelWidth()) / 2, (H - Title->PixelHeight()) / 2, UI_DRAW_PLAIN);
    }
}

void newuiArtButton::FocusGained() {
    if (Title) {
        Title->StoreColor(0xC0C000);
        Title->SetGlow(UI_GLOW_ON);
    }
    UIPushButton::FocusGained();
}

void newuiArtButton::FocusLost() {
    if (Title) {
        Title->SetGlow(0);
        Title->StoreColor(0x000000);
    }
    UIPushButton::FocusLost();
}

void newuiArtButton::Teardown() {
    ReleaseArt();
    UIPushButton::Teardown();
}

// Symbol button -------------------------------------------------------------------------------------------
void newuiSymbolButton::Build(UIPanel *window, int id, int kind, const char *title, int x, int y) {
    if (kind >= NEWUI_SYM_MINUS && kind <= NEWUI_SYM_ALT_DOWN)
        TakeArt(SymbolArt[kind][0], SymbolArt[kind][1]);
    newuiArtButton::Build(window, id, title, x, y, 0);
    SymbolKind = static_cast<int16_t>(kind);
    Hidden = false;
    Held = Interval = 0;
}

void newuiSymbolButton::Paint() {
    if (!Hidden) newuiArtButton::Paint();
}

void newuiSymbolButton::ButtonPressed(int button) {
    if (button != 1 || !MouseInside()) return;
    // A press starts only from the highlighted state, and the capture keeps input coming here
    // until release.
    if (State == UI_BTN_HIGHLIGHT && !Hidden) {
        State = UI_BTN_PRESSED;
        TakeCapture();
        Held = 0;
    }
    if (State != UI_BTN_PRESSED) return;
    // The button can be hidden while it is held, so the press is dropped before it can choose
    // again.
    if (Hidden) {
        State = UI_BTN_HIGHLIGHT;
        DropCapture();
        return;
    }
    // Frame times come from a millisecond clock: a hair under the interval is the interval.
    if (Held + 1e-4f >= Interval) {
        // Interval is 0 on a fresh press, so the first call chooses at once; the next choice comes
        // after 0.5 seconds and later ones every 0.05.
        Interval = Interval == 0 ? RepeatDelay : RepeatStep;
        Choose();
        Held = 0;
    }
    Held += ui_FrameTime();
}

void newuiSymbolButton::ButtonReleased(int button) {
    if (button != 1) return;
    if (State == UI_BTN_PRESSED) State = MouseInside() ? UI_BTN_HIGHLIGHT : UI_BTN_NORMAL;
    DropCapture();
    // Clearing Interval makes the next press choose immediately instead of waiting out a repeat
    // step.
    Held = Interval = 0;
}

// Check box and radio ---------------------------------------------------------------------------------------
void newuiArtCheck::Build(UIPanel *window, int id, const char *title, int x, int y, bool isLong) {
    // The red lit art has to be taken before SetArt, whose default would be the ordinary lit
    // image.
    if (isLong)
        TakeArt("LongButtonRed.kgf", "LongButtonLitRed.kgf");
    else
        TakeArt("SmallButton.kgf", "SmallButtonLitRed.kgf");
    UITextItem empty("");
    UIToggleButton::Build(window, id, &empty, x, y, 10, 8, UIF_AUTOSIZE);
    SetArt(title, isLong);
}

void newuiArtRadio::Build(UIPanel *window, newuiArtRadio *previous, int id, const char *title, int x, int y,
                          bool isLong) {
    if (isLong)
        TakeArt("LongButton.kgf", "LongButtonLitRed.kgf");
    else
        TakeArt("SmallButton.kgf", "SmallButtonLitRed.kgf");
    UITextItem empty("");
    // The previous radio is handed on to the option button, which ties the buttons into one group.
    UIOptionButton::Build(window, previous, id, &empty, x, y, 10, 8, UIF_AUTOSIZE);
    SetArt(title, isLong);
}
