/*
 * Draws and runs the art-based controls of the new interface: a slider, a scrolling list, a combo
 * box, an edit box and a pulsing hot text. Build sets a control up, Attached then creates its
 * symbol buttons as children, and Detached takes them out again. Keys and child buttons change a
 * control's state, Paint draws from that state, and Choose reports the player's decision. List and
 * combo box share a text store that keeps display order apart from insertion order. The list also
 * does work in Paint: it resolves the last click there and counts the rows that scrolling and
 * paging rely on.
 */
#include "frontend/newui/newuigadgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uilist.h"
#include "frontend/ui/uisystem.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"

// The edit box takes on this text when Escape is pressed while CancelOnEsc is set, so the text
// itself carries the cancel to whoever handles the choice.
const char newuiEscText[2] = {1, 0};

namespace {

// The list measures this time from press to press, the hot text from the release to the next
// press. The pixel limit below applies to the list alone.
constexpr float DoubleClickSeconds = 0.6f;
constexpr int DoubleClickPixels = 4;

// The list's row height, measured on a sample item. FittingCount, EntryAtY and Paint all use it,
// so counted, clicked and drawn rows agree.
int LineHeight() {
    UITextItem probe(SMALL_UI_FONT, "X", 0x00FF00, 255);
    return probe.PixelHeight();
}

// Takes a child button out of its parent and its window, whichever of them went first.
void DropChild(UIControl *parent, UIControl &child) {
    // The sibling links are mended only while the child still belongs to this parent; otherwise
    // they may already have been cleared. Disposal is a separate test, because a child that is no
    // longer linked can still be created.
    if (child.Parent == parent) {
        if (parent->FocusedChild == &child) parent->FocusedChild = nullptr;
        if (parent->Children == &child) parent->Children = child.NextSibling;
        if (child.PrevSibling) child.PrevSibling->NextSibling = child.NextSibling;
        if (child.NextSibling) child.NextSibling->PrevSibling = child.PrevSibling;
        child.PrevSibling = child.NextSibling = nullptr;
        child.Parent = nullptr;
        child.ClearFlags(UIF_CHILD);
    }
    if (child.Created) child.Dispose();
}

// The position is in window coordinates, which is why callers add the control's own X and Y. The
// button carries its parent's id, and its presses arrive in the parent's ChildChosen.
void BuildChild(UIControl *parent, newuiSymbolButton &button, int kind, int x, int y) {
    button.Build(parent->Owner, parent->Id, kind, nullptr, x, y);
    button.SetFlags(UIF_REPORT_PARENT);
    parent->AddChild(&button);
}

// Text that is too long is cut and still counts as success: "abcdef" into a size of 4 gives "abc"
// and true. False means there was no room to write at all.
bool CopyOut(const char *text, char *buffer, int size) {
    if (!buffer || size <= 0) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
    return true;
}

} // namespace

void newui_ForwardMouseToChild(UIControl *parent) {
    UIControl *child = parent->FocusedChild;
    // While some control of the window holds the mouse capture, the focused child gets nothing
    // from here.
    if (!child || (parent->Owner && parent->Owner->Capture)) return;
    // A click that began and ended within one update satisfies both tests, so the child sees the
    // press first and then the release.
    if (UI.mouseState == UI_MOUSE_DOWN || UI.mouseState == UI_MOUSE_CLICKED) child->ButtonPressed(1);
    if (UI.mouseState == UI_MOUSE_RELEASED || UI.mouseState == UI_MOUSE_CLICKED) child->ButtonReleased(1);
}

// Slider
// ------------------------------------------------------------------------------------------------------
newuiArtSlider::~newuiArtSlider() {
    newuiArtSlider::Teardown();
}

void newuiArtSlider::Build(UIPanel *window, int id, const char *title, int x, int y, int range) {
    delete Title;
    Title = title ? new UIGlowTextItem(0, SMALL_UI_FONT, title, 0x00FF00, 255) : nullptr;
    // The slider starts at its far end, so a caller wanting another position must call SetPosition
    // after Build. A negative range becomes 0, which the drawing and the value text treat as a
    // fraction of 0.
    Position = Max = static_cast<int16_t>(std::max(range, 0));
    // Art from an earlier Build is kept; only Teardown lets it go.
    if (!BarArt) BarArt = newui_LoadBitmap("Bar.kgf");
    Units = newuiSliderUnits{{0}, {0}, NEWUI_UNITS_NONE};
    UIControl::Build(window, id, x, y, 10, 10, 0);
}

void newuiArtSlider::SetPosition(int position) {
    if (position < 0) position = 0;
    Position = static_cast<int16_t>(std::min(position, static_cast<int>(Max)));
}

void newuiArtSlider::SetUnits(const newuiSliderUnits *units) {
    Units = units ? *units : newuiSliderUnits{{0}, {0}, NEWUI_UNITS_NONE};
}

void newuiArtSlider::Layout() {
    // The 10 by 10 size given in Build is only a placeholder; the real size comes from the bar art
    // plus the title's height above it.
    W = BarArt ? BarArt->PixelWidth() : 10;
    H = (BarArt ? BarArt->PixelHeight() : 10) + (Title ? Title->PixelHeight() : 0);
    UIControl::Layout();
}

void newuiArtSlider::Attached() {
    // The buttons are placed in window coordinates, while Paint draws relative to the control. A
    // title moves both buttons down to the level of the bar.
    int bx = X, by = Y;
    if (Title) {
        bx += 2;
        by += Title->PixelHeight() + 5;
    }
    int barW = BarArt ? BarArt->PixelWidth() : 0;
    BuildChild(this, Minus, NEWUI_SYM_MINUS, bx, by);
    BuildChild(this, Plus, NEWUI_SYM_PLUS, bx + barW - 24, by);
    ButtonsBuilt = true;
}

void newuiArtSlider::Detached() {
    // The flag makes a second call harmless, and a call before Attached does nothing.
    if (!ButtonsBuilt) return;
    ButtonsBuilt = false;
    DropChild(this, Minus);
    DropChild(this, Plus);
}

void newuiArtSlider::FocusGained() {
    if (Title) Title->SetGlow(UI_GLOW_ON);
}

void newuiArtSlider::FocusLost() {
    if (Title) Title->SetGlow(0);
}

void newuiArtSlider::KeyPressed(int key) {
    if (key == KEY_LEFT) {
        Step(-1);
        Choose();
    } else if (key == KEY_RIGHT) {
        Step(1);
        Choose();
    }
}

void newuiArtSlider::ChildChosen(UIControl *child) {
    if (child == &Minus)
        Step(-1);
    else if (child == &Plus)
        Step(1);
    // The choice is reported after the step, so a handler reads the new position. It is reported
    // even when the step could not move the slider.
    Choose();
}

void newuiArtSlider::ValueText(char *buffer, int size) const {
    // With no units the text stays empty, and Paint then draws no value. The size must be at least
    // 1.
    buffer[0] = 0;
    float fraction = Max > 0 ? static_cast<float>(Position) / Max : 0.0f;
    switch (Units.kind) {
    case NEWUI_UNITS_INT:
        // Rounds to the nearest whole number above the minimum. With a minimum of 10, a maximum of
        // 20 and position 1 of 4, 10 * 0.25 + 0.5 is 3, so the text reads 13.
        std::snprintf(buffer, static_cast<size_t>(size), "%d",
                      static_cast<int>(std::floor((Units.maximum.i - Units.minimum.i) * fraction + 0.5f)) +
                          Units.minimum.i);
        break;
    case NEWUI_UNITS_PERCENT:
        std::snprintf(buffer, static_cast<size_t>(size), "%d%%", static_cast<int>(fraction * 100 + 0.5f));
        break;
    case NEWUI_UNITS_FLOAT:
        std::snprintf(buffer, static_cast<size_t>(size), "%.2f",
                      static_cast<double>(Units.minimum.f + fraction * (Units.maximum.f - Units.minimum.f)));
        break;
    default:
        break;
    }
}

void newuiArtSlider::Paint() {
    float fraction = Max > 0 ? static_cast<float>(Position) / Max : 0.0f;
    char value[32];
    ValueText(value, sizeof value);
    if (value[0]) {
        UITextItem text(SMALL_UI_FONT, value, 0x00FF00, 255);
        text.PaintAt(W - text.PixelWidth() - 1, 1, UI_DRAW_PLAIN);
    }
    int y = 0;
    if (Title) {
        Title->PaintAt(0, 1, UI_DRAW_PLAIN);
        y = Title->PixelHeight() + 2;
    }
    if (!BarArt) return;
    ui_Image(BarArt, 0, y, 255);
    y += 2;
    int barW = BarArt->PixelWidth(), barH = BarArt->PixelHeight();
    // The filled part grows with the position inside the bar, less 42 pixels for its ends. For a
    // bar 142 wide at half way, 50 columns are drawn.
    int width = static_cast<int>((barW - 42) * fraction);
    for (int k = 0; k < width; k++) {
        // The green rises from left to right and ends near fraction * 255, so a fuller bar is also
        // a brighter one: at half way the last of 50 columns gets 124. A width of 0 never reaches
        // this division, as the loop does not run.
        int green = static_cast<int>(k * fraction * 255 / width);
        ui_Line(static_cast<uint32_t>(green) << 8, 20 + k, y + 1, 20 + k, y + barH - 7);
    }
}

void newuiArtSlider::Teardown() {
    // The pointers are cleared because the destructor runs this again after an explicit Teardown,
    // and because Build loads the art only when there is none.
    newui_ReleaseBitmap(BarArt);
    BarArt = nullptr;
    delete Title;
    Title = nullptr;
}

// Text store
// --------------------------------------------------------------------------------------------------
int newuiTextStore::Insert(const char *text, bool append, bool matchCase) {
    // The three arrays grow together by 20 entries. Only the string pointers move to the new
    // array, so the strings stay where they are.
    if (Entries == Room) {
        int room = Room + 20;
        char **texts = static_cast<char **>(mem_malloc(sizeof(char *) * room));
        int *positions = static_cast<int *>(mem_malloc(sizeof(int) * room));
        int *indices = static_cast<int *>(mem_malloc(sizeof(int) * room));
        for (int i = 0; i < Entries; i++) {
            texts[i] = Texts[i];
            positions[i] = Positions[i];
            indices[i] = Indices[i];
        }
        if (Texts) {
            mem_free(Texts);
            mem_free(Positions);
            mem_free(Indices);
        }
        Texts = texts;
        Positions = positions;
        Indices = indices;
        Room = room;
    }
    // In a sorted store the new text goes before the first entry that is not smaller, so a
    // duplicate lands ahead of its equal. Appending skips the search and takes the end.
    int at = Entries;
    if (!append)
        for (int p = 0; p < Entries; p++)
            if ((matchCase ? std::strcmp(Texts[p], text) : strcasecmp(Texts[p], text)) >= 0) {
                at = p;
                break;
            }
    // Works from the end down so that no entry is overwritten before it has been moved.
    for (int p = Entries; p > at; p--) {
        Texts[p] = Texts[p - 1];
        Indices[p] = Indices[p - 1];
    }
    Texts[at] = mem_strdup(text);
    // Indices maps a display position to the insertion index, and Positions maps back. Inserting
    // "b" and then "a" gives the texts "a", "b", with Indices 1, 0 and Positions 1, 0.
    Indices[at] = Entries;
    // Entries at or behind the new one have moved down a place. This runs before the new entry's
    // own position is stored, which must not be shifted.
    for (int i = 0; i < Entries; i++)
        if (Positions[i] >= at) Positions[i]++;
    Positions[Entries] = at;
    Entries++;
    return at;
}

void newuiTextStore::Clear() {
    // The store owns its copies of the strings, so they are freed before the array that holds
    // them.
    for (int i = 0; i < Entries; i++)
        mem_free(Texts[i]);
    if (Texts) {
        mem_free(Texts);
        mem_free(Positions);
        mem_free(Indices);
    }
    Texts = nullptr;
    Positions = Indices = nullptr;
    Entries = Room = 0;
}

// List
// --------------------------------------------------------------------------------------------------------
namespace {
// Clockwise from the top left corner. Paint picks the tiles by these indices, so the order must
// not change.
const char *const ListFrame[8] = {"lbTopLeft32.kgf",    "lbTop32.kgf",         "lbTopRight32.kgf",
                                  "lbRight32.kgf",      "lbBottomRight32.kgf", "lbBottom32.kgf",
                                  "lbBottomLeft32.kgf", "lbLeft32.kgf"};
int RoundUp32(int v) {
    // For example, 100 becomes 128 and 128 stays. The list's sides are then whole numbers of 32
    // pixel frame tiles.
    return v <= 0 ? 0 : (v + 31) / 32 * 32;
}
} // namespace

newuiArtList::~newuiArtList() {
    ReleaseFrame();
}

void newuiArtList::ReleaseFrame() {
    for (UIImageItem *&f : Frame) {
        newui_ReleaseBitmap(f);
        f = nullptr;
    }
}

void newuiArtList::Build(UIPanel *window, int id, int x, int y, int w, int h, int flags) {
    ClearTexts();
    Chosen = -1;
    Margin = 12;
    PendingClick = false;
    ClickState = 0;
    for (int i = 0; i < 8; i++)
        if (!Frame[i]) Frame[i] = newui_LoadBitmap(ListFrame[i]);
    UIControl::Build(window, id, x, y, RoundUp32(w), RoundUp32(h), flags);
}

void newuiArtList::InsertText(const char *text) {
    if (!text) return;
    // The flags given to Build decide sorting and case here, so Build must come before the texts.
    int at = Store.Insert(text, Flags & UIF_LIST_UNSORTED, Flags & UIF_LIST_MATCH_CASE);
    // An entry inserted at or above the chosen one pushes it down, so the same text stays chosen
    // and no selection callback runs. With nothing chosen, -1 is below any position and stays.
    if (Chosen >= at) Chosen++;
}

void newuiArtList::ClearTexts() {
    Store.Clear();
    Chosen = -1;
    First = 0;
}

int newuiArtList::ChosenIndex() const {
    // The result is the insertion index, not the row. 0 also stands for no choice, so a caller
    // that must tell the two apart can use CopyChosenText, which then returns false.
    return Chosen >= 0 && Chosen < Store.Count() ? Store.IndexAt(Chosen) : 0;
}

int newuiArtList::FittingCount() const {
    int line = LineHeight(), total = Margin, n = 0;
    for (int p = 0; p < Store.Count(); p++) {
        // Uses the same limit as Paint, so a partly visible row does not count. With a height of
        // 128, a margin of 12 and rows of 10, ten rows fit.
        if (total > H - Margin - line) break;
        total += line;
        n++;
    }
    return n;
}

void newuiArtList::ChoosePosition(int position) {
    // The position must name an existing entry, as it is not checked here.
    int old = Chosen;
    Chosen = position;
    int n = FittingCount();
    // Scrolls just far enough to show the choice. With ten fitting rows, choosing position 12 from
    // the top makes First 3, so rows 3 to 12 show.
    if (Chosen < First) First = Chosen;
    if (Chosen >= First + n) First = Chosen - n + 1;
    if (First < 0) First = 0;
    // Callbacks run only for a real change, and after Chosen and First are settled, so a handler
    // can query the list.
    if (Chosen != old) {
        int index = Store.IndexAt(Chosen);
        if (OnSelect) OnSelect(index);
        if (OnSelectWithData) OnSelectWithData(Id, User);
    }
}

void newuiArtList::ChooseIndex(int index) {
    if (Store.Count() == 0 || index < 0 || index >= Store.Count()) return;
    // Callers speak in insertion indices, while selection and scrolling work in display positions.
    ChoosePosition(Store.PositionOf(index));
}

bool newuiArtList::ChooseText(const char *text) {
    if (!text) return false;
    bool anyCase = Flags & UIF_LIST_MATCH_CASE;
    for (int p = 0; p < Store.Count(); p++)
        if ((anyCase ? strcasecmp(Store.TextAt(p), text) : std::strcmp(Store.TextAt(p), text)) == 0) {
            ChoosePosition(p);
            return true;
        }
    return false;
}

bool newuiArtList::CopyChosenText(char *buffer, int size) const {
    if (Store.Count() == 0 || Chosen < 0) return false;
    return CopyOut(Store.TextAt(Chosen), buffer, size);
}

bool newuiArtList::CopyText(int index, char *buffer, int size) const {
    if (index < 0 || index >= Store.Count()) return false;
    return CopyOut(Store.TextAt(Store.PositionOf(index)), buffer, size);
}

void newuiArtList::Scroll(int delta) {
    // Stops when the last row is in view: 30 entries with 10 drawn give a First of at most 20.
    // Drawn comes from the latest Paint, and the choice itself does not move here.
    First = std::clamp(First + delta, 0, std::max(0, Store.Count() - Drawn));
}

void newuiArtList::Attached() {
    BuildChild(this, Up, NEWUI_SYM_UP, X + W - 12 - 8, Y + 12 - 1);
    BuildChild(this, Down, NEWUI_SYM_DOWN, X + W - 12 - 8, Y + H - 12 - 19);
    ButtonsBuilt = true;
}

void newuiArtList::Detached() {
    if (!ButtonsBuilt) return;
    ButtonsBuilt = false;
    DropChild(this, Up);
    DropChild(this, Down);
}

void newuiArtList::ChildChosen(UIControl *child) {
    Scroll(child == &Up ? -1 : 1);
}

void newuiArtList::KeyPressed(int key) {
    int count = Store.Count();
    if (count == 0) return;
    int at = std::max(Chosen, 0), target = at;
    switch (key) {
    case KEY_UP:
        target = std::max(0, at - 1);
        break;
    case KEY_DOWN:
        target = std::min(count - 1, at + 1);
        break;
    case KEY_PAGEUP:
        // The first press goes to the top visible row and the next one goes a page further. With
        // First 10 and Drawn 10, position 15 moves to 10 and then to 0.
        target = at == First ? std::max(0, at - Drawn) : First;
        break;
    case KEY_PAGEDOWN: {
        int last = std::max(First, First + Drawn - 1);
        // The mirror of paging up: from 15 in rows 10 to 19 it goes to 19, then to 29, held to the
        // last entry.
        target = at == last ? at + Drawn : last;
        target = std::min(count - 1, target);
        break;
    }
    default:
        return;
    }
    ChoosePosition(target);
}

void newuiArtList::ButtonPressed(int button) {
    if (button != 1) return;
    // A press outside the list gives up the capture and starts the click sequence over.
    if (!MouseInside()) {
        DropCapture();
        ClickState = 0;
        return;
    }
    // The mouse is in screen coordinates; taking off the window's and the control's origin gives
    // the coordinates that EntryAtY and Paint work in.
    int x = UI.mouseX - (Owner ? Owner->X : 0) - X, y = UI.mouseY - (Owner ? Owner->Y : 0) - Y;
    ClickX = x;
    ClickY = y;
    // A single press is only noted here. Paint turns it into a choice.
    PendingClick = true;
    float now = timer_Seconds();
    // ClickState is 0 at rest, 1 while the first press is held, 2 after its release, and 3 while a
    // second press that chose nothing is held. A press more than 0.6 seconds after the last one
    // counts as a first press again.
    if (now - LastPress > DoubleClickSeconds) ClickState = 0;
    if (ClickState == 0) {
        TakeCapture();
        ClickState = 1;
    } else if (ClickState == 2) {
        TakeCapture();
        if (now - LastPress <= DoubleClickSeconds && std::abs(x - LastPressX) <= DoubleClickPixels &&
            std::abs(y - LastPressY) <= DoubleClickPixels) {
            // A double click counts only on an entry and left of the arrow buttons. It selects
            // before calling Choose, so the handler finds the clicked entry chosen.
            int p = EntryAtY(y);
            if (p >= 0 && x >= Margin && x <= W - Margin - 12) {
                ChoosePosition(p);
                Choose();
                ClickState = 0;
            }
            DropCapture();
        }
        if (ClickState == 2) ClickState = 3;
    }
    LastPress = now;
    LastPressX = x;
    LastPressY = y;
}

void newuiArtList::ButtonReleased(int button) {
    if (button != 1 || !MouseInside()) return;
    DropCapture();
    // Only a release inside the list advances the sequence: 1 becomes 2 and waits for the second
    // press, while 3 returns to rest.
    if (ClickState == 1)
        ClickState = 2;
    else if (ClickState == 3)
        ClickState = 0;
}

int newuiArtList::EntryAtY(int y) const {
    // Walks the rows just as Paint lays them out; a change to one needs the same change in the
    // other. Margins and the space below the last entry give -1.
    int line = LineHeight(), top = Margin;
    for (int p = std::max(0, First); p < Store.Count(); p++) {
        if (top + line > H - Margin) break;
        if (y >= top && y < top + line) return p;
        top += line;
    }
    return -1;
}

void newuiArtList::Paint() {
    // The frame needs at least two tiles each way for its corners; edge tiles fill what lies
    // between. A smaller list is drawn without a frame.
    int c = W / 32, r = H / 32;
    if (c >= 2 && r >= 2) {
        ui_Image(Frame[0], 0, 0, 255);
        for (int i = 1; i <= c - 2; i++)
            ui_Image(Frame[1], 32 * i, 0, 255);
        ui_Image(Frame[2], 32 * (c - 1), 0, 255);
        for (int j = 1; j <= r - 2; j++) {
            ui_Image(Frame[7], 0, 32 * j, 255);
            ui_Image(Frame[3], 32 * (c - 1), 32 * j, 255);
        }
        ui_Image(Frame[6], 0, 32 * (r - 1), 255);
        for (int i = 1; i <= c - 2; i++)
            ui_Image(Frame[5], 32 * i, 32 * (r - 1), 255);
        ui_Image(Frame[4], 32 * (c - 1), 32 * (r - 1), 255);
    }
    int arrowW = Up.W;
    ui_SetTextWindow(Margin, Margin, W - Margin - arrowW, H - Margin);
    // Resolved before the rows are drawn, so the highlight and any scrolling show in this same
    // paint.
    if (PendingClick) {
        PendingClick = false;
        int p = EntryAtY(ClickY);
        if (p >= 0 && ClickX >= Margin && ClickX <= W - Margin - 12) ChoosePosition(p);
    }
    // A filled list with no choice picks its first entry on painting, so the selection callbacks
    // can run from inside Paint.
    if (Chosen < 0 && Store.Count() > 0) ChoosePosition(0);
    int line = LineHeight(), y = Margin, drawn = 0;
    uint8_t alpha = Focused ? 255 : 192;
    for (int p = std::max(0, First); p < Store.Count(); p++) {
        if (y + line > H - Margin) break;
        if (p == Chosen) {
            ui_FillAlpha(255);
            ui_Fill(Focused ? 0x004000 : 0x002000, Margin, y, W - Margin - arrowW, y + line);
        }
        UITextItem text(SMALL_UI_FONT, Store.TextAt(p), 0x00FF00, alpha);
        text.PaintAt(Margin, y, UI_DRAW_PLAIN);
        y += line;
        drawn++;
    }
    // With this flag, scrolling drags the choice along into the visible rows. The rows are already
    // drawn at this point, so the highlight follows at the next paint.
    if ((Flags & UIF_LIST_FOLLOW) && drawn > 0) {
        if (Chosen < First) ChoosePosition(First);
        if (Chosen >= First + drawn) ChoosePosition(First + drawn - 1);
    }
    // Scroll and the page keys use this count until the next paint.
    Drawn = drawn;
    ui_ResetTextWindow();
}

void newuiArtList::Teardown() {
    // The arrow buttons are taken out before the texts and the frame go.
    Detached();
    Store.Clear();
    Chosen = -1;
    First = 0;
    ReleaseFrame();
}

// Combo box
// ---------------------------------------------------------------------------------------------------
newuiArtCombo::~newuiArtCombo() {
    newui_ReleaseBitmap(Art);
}

void newuiArtCombo::Build(UIPanel *window, int id, int x, int y, int flags) {
    if (!Art) Art = newui_LoadBitmap("ComboBox.kgf");
    Margin = 12;
    // Unlike the list, the combo box has no unchosen state: 0 is used even when it is empty, so
    // readers check the count first.
    Chosen = 0;
    UIControl::Build(window, id, x, y, Art ? Art->PixelWidth() : 10, Art ? Art->PixelHeight() : 10, flags);
}

void newuiArtCombo::InsertText(const char *text) {
    if (!text) return;
    int at = Store.Insert(text, Flags & UIF_LIST_UNSORTED, Flags & UIF_LIST_MATCH_CASE);
    // The first text must leave Chosen at 0, hence the count test. After that the chosen text is
    // kept: with "b" chosen, inserting "a" before it moves Chosen to 1.
    if (Store.Count() > 1 && Chosen >= at) Chosen++;
}

void newuiArtCombo::ClearTexts() {
    Store.Clear();
    Chosen = 0;
}

int newuiArtCombo::ChosenIndex() const {
    return Chosen >= 0 && Chosen < Store.Count() ? Store.IndexAt(Chosen) : 0;
}

void newuiArtCombo::ChooseIndex(int index) {
    if (index < 0 || index >= Store.Count()) return;
    int old = Chosen;
    Chosen = std::max(0, Store.PositionOf(index));
    // Choosing the current entry again runs no callback.
    if (Chosen != old && OnSelect) OnSelect(index);
}

bool newuiArtCombo::CopyChosenText(char *buffer, int size) const {
    if (Store.Count() == 0) return false;
    return CopyOut(Store.TextAt(Chosen), buffer, size);
}

bool newuiArtCombo::CopyText(int index, char *buffer, int size) const {
    if (index < 0 || index >= Store.Count()) return false;
    return CopyOut(Store.TextAt(Store.PositionOf(index)), buffer, size);
}

void newuiArtCombo::Attached() {
    Margin = 16;
    BuildChild(this, Prev, NEWUI_SYM_ALT_UP, X + 4, Y + 3);
    BuildChild(this, Next, NEWUI_SYM_ALT_DOWN, X + W - 16 - 8, Y + 3);
    ButtonsBuilt = true;
}

void newuiArtCombo::Detached() {
    if (!ButtonsBuilt) return;
    ButtonsBuilt = false;
    DropChild(this, Prev);
    DropChild(this, Next);
}

void newuiArtCombo::KeyPressed(int key) {
    if (Store.Count() == 0) return;
    // Steps in display order but passes on the insertion index, which ChooseIndex expects. There
    // is no wrapping at either end.
    if (key == KEY_UP && Chosen > 0)
        ChooseIndex(Store.IndexAt(Chosen - 1));
    else if (key == KEY_DOWN && Chosen < Store.Count() - 1)
        ChooseIndex(Store.IndexAt(Chosen + 1));
}

void newuiArtCombo::ChildChosen(UIControl *child) {
    // The arrow buttons act as the Up and Down keys, so both share the same end checks and
    // callback.
    KeyPressed(child == &Prev ? KEY_UP : KEY_DOWN);
}

void newuiArtCombo::ShowArrows() {
    int count = Store.Count();
    // An arrow is shown only when there is an entry in its direction. Paint calls this each time,
    // so the arrows keep up with any change of choice or texts.
    Next.SetVisible(count > 1 && Chosen != count - 1);
    Prev.SetVisible(count > 1 && Chosen != 0);
}

void newuiArtCombo::Paint() {
    if (Art) ui_Image(Art, 0, 0, 255);
    ShowArrows();
    ui_SetTextWindow(Margin, 1, W - Margin - Next.W, H - 1);
    if (Store.Count() > 0) {
        UITextItem text(SMALL_UI_FONT, Store.TextAt(Chosen), 0x00FF00, 255);
        text.PaintAt(Margin + 8, 4, UI_DRAW_PLAIN);
    }
    ui_ResetTextWindow();
}

void newuiArtCombo::Teardown() {
    // The background art outlives Teardown; the destructor releases it.
    Detached();
    Store.Clear();
    Chosen = 0;
}

// Edit box
// ----------------------------------------------------------------------------------------------------
newuiArtEdit::~newuiArtEdit() {
    delete Title;
}

void newuiArtEdit::Build(UIPanel *window, int id, const char *, int x, int y, int width, int flags) {
    // The title argument is ignored, and SetTitle supplies one instead. A width of 0 means 192.
    UIEdit::Build(window, id, x, y, width ? width : 192, 12, flags | UIF_BORDER);
    SetTextArea(1, W - 1, -1);
    SetTextColor(0x00FF00);
    SetFont(SMALL_UI_FONT);
    // Each Build resets this, so a caller that wants Escape to cancel sets it afterwards.
    CancelOnEsc = false;
}

void newuiArtEdit::SetTitle(const char *title) {
    delete Title;
    Title = title ? new UIGlowTextItem(0, SMALL_UI_FONT, title, 0x00FF00, 255) : nullptr;
}

void newuiArtEdit::Paint() {
    ui_Outline(0x808080, 0, 0, W, H);
    if (Title) {
        bool focus = Owner && Owner->Focus == this;
        // Glow is set only when it differs from the focus state, not at every paint.
        if (focus != ((Title->GlowFlags() & UI_GLOW_ON) != 0)) Title->SetGlow(focus ? UI_GLOW_ON : 0);
        Title->PaintAt(0, 0, UI_DRAW_PLAIN);
    }
    DrawText();
}

void newuiArtEdit::KeyPressed(int key) {
    UIEdit::KeyPressed(key);
    if (key == KEY_ESC && CancelOnEsc) {
        // The text is replaced before Choose, so the handler reads the cancel text rather than
        // what was typed.
        AssignText(newuiEscText);
        Choose();
    }
}

void newuiArtEdit::Teardown() {
    delete Title;
    Title = nullptr;
    UIEdit::Teardown();
}

// Hot text
// ----------------------------------------------------------------------------------------------------
newuiHotText::~newuiHotText() {
    newuiHotText::Teardown();
}

void newuiHotText::Build(UIPanel *window, int id, const char *text, int x, int y, int w, int h, int flags) {
    if (TextCopy) mem_free(TextCopy);
    TextCopy = mem_strdup(text ? text : "");
    Level = StepBy = 0;
    // A negative value means that no release is waiting for a second press.
    Released = -1;
    UIControl::Build(window, id, x, y, w, h, flags);
}

void newuiHotText::FocusGained() {
    Level = 0;
    StepBy = 6;
}

void newuiHotText::FocusLost() {
    Level = StepBy = 0;
}

void newuiHotText::ButtonPressed(int button) {
    if (button != 1) return;
    TakeCapture();
    // A second press within 0.6 seconds of the release is the double click that chooses. Every
    // left press then clears the release time, so a slow second press starts over.
    if (Released >= 0 && timer_Seconds() - Released < DoubleClickSeconds && MouseInside()) {
        DropCapture();
        Choose();
    }
    Released = -1;
}

void newuiHotText::ButtonReleased(int button) {
    if (button != 1) return;
    DropCapture();
    if (MouseInside() && Released < 0) Released = timer_Seconds();
}

void newuiHotText::Paint() {
    if (!TextCopy) return;
    size_t length = std::strlen(TextCopy);
    // Twice the length plus 16 leaves room for the line breaks that wrapping adds, even for an
    // empty text.
    char *wrapped = static_cast<char *>(mem_malloc(length * 2 + 16));
    // Later lines are indented to 20, so a wrap width of W - 22 ends them 2 pixels short of the
    // right edge.
    grtext_WrapText(TextCopy, wrapped, W - 22, SMALL_UI_FONT);
    // A nonzero StepBy marks the focused, pulsing state. The level is added to red, green and blue
    // alike, so the yellow runs from 0xA0A000 to 0xFEFE5E.
    uint32_t color = StepBy ? 0xA0A000 + static_cast<uint32_t>(Level) * 0x010101 : 0x00FF00;
    uint8_t alpha = StepBy ? 255 : 128;
    int x = 2, y = 2;
    for (char *line = wrapped; line;) {
        char *end = std::strchr(line, '\n');
        if (end) *end = 0;
        UITextItem item(SMALL_UI_FONT, line, color, alpha);
        item.PaintAt(x, y, UI_DRAW_PLAIN);
        y += item.PixelHeight();
        x = 20;
        line = end ? end + 1 : nullptr;
    }
    mem_free(wrapped);
    // The pulse advances once per paint, so its speed follows the paint rate. It climbs 0, 6, up
    // to 90, then 96 is cut to 94 and it falls again. Without the cut, 0xA0 + 96 would overflow a
    // color byte.
    Level = static_cast<int16_t>(Level + StepBy);
    if (Level < 0) {
        Level = 0;
        StepBy = 6;
    } else if (Level > 94) {
        Level = 94;
        StepBy = -6;
    }
    if (!Focused) Level = StepBy = 0;
}

void newuiHotText::Teardown() {
    if (TextCopy) mem_free(TextCopy);
    TextCopy = nullptr;
}
