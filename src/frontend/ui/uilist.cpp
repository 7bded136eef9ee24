/*
 * Keeps a list of text items, shows the rows that fit and lets keys and mouse move the selection.
 * An entry has an index, its place in the order of adding, and a position, its row; PositionOf and
 * IndexAt translate between them and must stay each other's inverse. Chosen and First are
 * positions, while ChooseIndex, SelectIndex and the OnSelect hook deal in indices. Paint records
 * how many rows it drew and where the arrows are, and the input code works from those values.
 */
#include "frontend/ui/uilist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "frontend/ui/uisystem.h"

namespace {

constexpr int GrowStep = 20;
constexpr float DoubleClickSeconds = 0.6f;
constexpr int DoubleClickPixels = 4;
constexpr float ArrowDelay = 0.5f, ArrowPeriod = 0.1f;
constexpr char UpArrow[] = "\x19", DownArrow[] = "\x1b";

int LowerByte(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

} // namespace

UIChoiceList::~UIChoiceList() {
    ClearEntries();
}

void UIChoiceList::Build(UIPanel *window, int id, int x, int y, int w, int h, int flags) {
    ClearEntries();
    // Has to follow ClearEntries, which sets Chosen to 0; -1 stands for nothing chosen.
    Chosen = -1;
    EntryColor = 0xFFFFFF;
    SelectionColor = 0x404040;
    ItemAlpha = 192;
    MouseMode = 0;
    LastClickTime = -2;
    UIControl::Build(window, id, x, y, w, h, flags);
    ClipLeft = 1;
    ClipTop = 1;
    ClipRight = w - 1;
    ClipBottom = h - 1;
}

// Without UIF_LIST_MATCH_CASE only A to Z are folded. Bytes are compared unsigned, so those above
// 127 sort after ASCII.
int UIChoiceList::Compare(const char *a, const char *b) const {
    if (Flags & UIF_LIST_MATCH_CASE) return std::strcmp(a, b);
    for (;; a++, b++) {
        int ca = LowerByte(static_cast<unsigned char>(*a)), cb = LowerByte(static_cast<unsigned char>(*b));
        if (ca != cb || !ca) return ca - cb;
    }
}

// The three tables grow together because Room is the size of them all.
void UIChoiceList::Grow() {
    int room = Room + GrowStep;
    auto *items = new UITextItem *[room];
    auto *positions = new int[room];
    auto *indices = new int[room];
    for (int i = 0; i < Entries; i++) {
        items[i] = Items[i];
        positions[i] = PositionOf[i];
        indices[i] = IndexAt[i];
    }
    delete[] Items;
    delete[] PositionOf;
    delete[] IndexAt;
    Items = items;
    PositionOf = positions;
    IndexAt = indices;
    Room = room;
}

// A sorted list puts the item before the first entry that is not smaller, so an equal text goes
// ahead of the older one. If b and d are there, added in that order, adding c gives rows b, c, d
// with IndexAt 0, 2, 1 and PositionOf 0, 2, 1. The pointer itself is stored, not a clone.
void UIChoiceList::InsertEntry(UITextItem *item) {
    if (!item) return;
    if (Entries % GrowStep == 0 || Entries >= Room) Grow();
    int at = Entries;
    if (!(Flags & UIF_LIST_UNSORTED))
        for (int p = 0; p < Entries; p++)
            if (Compare(Items[p]->Text(), item->Text()) >= 0) {
                at = p;
                break;
            }
    for (int p = Entries; p > at; p--) {
        Items[p] = Items[p - 1];
        IndexAt[p] = IndexAt[p - 1];
    }
    for (int i = 0; i < Entries; i++)
        if (PositionOf[i] >= at) PositionOf[i]++;
    Items[at] = item;
    IndexAt[at] = Entries;
    PositionOf[Entries] = at;
    int oldCount = Entries++;
    // Keeps the same entry chosen when one lands at or above it. The test against oldCount leaves
    // Chosen at 0 when the first entry joins an empty list.
    if (Chosen >= at && Chosen < oldCount) Chosen++;
}

// Closes the gap in both numberings. Entries added after this one drop by one index, so indices a
// caller has kept must be renewed. The item object is not freed.
void UIChoiceList::DeleteEntry(UITextItem *item) {
    int at = -1;
    for (int p = 0; p < Entries; p++)
        if (Items[p] == item) {
            at = p;
            break;
        }
    if (at < 0) return;
    int index = IndexAt[at];
    for (int p = at; p < Entries - 1; p++) {
        Items[p] = Items[p + 1];
        IndexAt[p] = IndexAt[p + 1];
    }
    for (int i = index; i < Entries - 1; i++)
        PositionOf[i] = PositionOf[i + 1];
    Entries--;
    for (int p = 0; p < Entries; p++)
        if (IndexAt[p] > index) IndexAt[p]--;
    for (int i = 0; i < Entries; i++)
        if (PositionOf[i] > at) PositionOf[i]--;
    // Deleting the chosen entry passes the choice to the row above, or at the top to the new first
    // row, without calling the hooks.
    if (Chosen >= at && Chosen > 0) Chosen--;
}

// Frees only the tables; the item objects are left alone.
void UIChoiceList::ClearEntries() {
    Entries = 0;
    Chosen = 0;
    First = 0;
    delete[] Items;
    delete[] PositionOf;
    delete[] IndexAt;
    Items = nullptr;
    PositionOf = IndexAt = nullptr;
    Room = 0;
}

void UIChoiceList::ChooseEntryByItem(UITextItem *item) {
    for (int p = 0; p < Entries; p++)
        if (Items[p] == item) {
            ChooseIndex(IndexAt[p]);
            return;
        }
}

UITextItem *UIChoiceList::EntryItem(int index) const {
    if (Entries == 0 || index < 0 || index >= Entries) return nullptr;
    return Items[PositionOf[index]];
}

UITextItem *UIChoiceList::ItemAt(int position) const {
    return position >= 0 && position < Entries ? Items[position] : nullptr;
}

// An empty list gives 0, just like the first index, so callers tell them apart by the count.
int UIChoiceList::ChosenIndex() const {
    if (Entries == 0) return 0;
    if (Chosen < 0) return Chosen;
    return IndexAt[std::min(Chosen, Entries - 1)];
}

void UIChoiceList::Select(int position, bool scroll) {
    Chosen = position;
    if (scroll) {
        int fit = 0, sum = MarginTop;
        for (int p = 0; p < Entries; p++) {
            sum += Items[p]->PixelHeight() + 2;
            if (sum > H - MarginTop) break;
            fit++;
        }
        First = std::max(0, Chosen - fit);
    }
    // Chosen and First are settled before the hooks run. The position is not checked here, so
    // callers must pass a valid row.
    if (OnSelect) OnSelect(IndexAt[position]);
    if (OnSelectWithData) OnSelectWithData(Id, User);
}

void UIChoiceList::ChooseIndex(int index) {
    if (index < 0 || index >= Entries) return;
    Select(PositionOf[index], true);
}

void UIChoiceList::SelectIndex(int index) {
    if (index < 0 || index >= Entries) return;
    Select(PositionOf[index], false);
}

void UIChoiceList::Paint() {
    if (Flags & UIF_BORDER) ui_Outline(0xFFFFFF, 0, 0, W, H);
    ui_SetTextWindow(ClipLeft, ClipTop, ClipRight, ClipBottom);
    bool arrows = !(Flags & UIF_LIST_NO_ARROWS);
    int x = MarginLeft, y = MarginTop;
    UpShown = DownShown = false;
    ArrowColumn = 0;
    uint32_t arrowColor = First >= 0 && First < Entries ? Items[First]->FetchColor() : 0xFFFFFF;
    UITextItem up(UpArrow, arrowColor, 255), down(DownArrow, arrowColor, 255);
    int arrowH = 0;
    if (arrows) {
        ArrowColumn = up.PixelWidth() + 2;
        arrowH = up.PixelHeight();
        UpTop = MarginTop;
        UpBottom = MarginTop + arrowH;
        if (First > 0) {
            up.PaintAt(MarginLeft, MarginTop, UI_DRAW_PLAIN);
            UpShown = true;
        }
        x += ArrowColumn;
    }
    int downRow = H - MarginTop - arrowH + 1;
    int drawn = 0;
    for (int p = std::max(0, First); p < Entries; p++) {
        UITextItem *item = Items[p];
        int h = item->PixelHeight() + 2;
        if (arrows) {
            // Every entry left undrawn is reachable through the down arrow, the last one too.
            if (y + h > downRow) {
                down.PaintAt(MarginLeft, downRow, UI_DRAW_PLAIN);
                DownShown = true;
                DownTop = downRow;
                DownBottom = downRow + arrowH;
                break;
            }
        } else if (y + h > H - MarginTop) {
            break;
        }
        item->StoreAlpha(ItemAlpha);
        if (p == Chosen) {
            // The chosen row borrows EntryColor just for this drawing. Its own colour is put back
            // because the arrows take theirs from the item at First.
            uint32_t own = item->FetchColor();
            item->StoreColor(EntryColor);
            if (Disabled) {
                item->PaintAt(x, y, UI_DRAW_DIMMED);
            } else {
                item->PaintAt(x, y, UI_DRAW_PLAIN);
                item->PaintAt(x, y, UI_DRAW_EMPHASIS);
            }
            item->StoreColor(own);
        } else {
            item->PaintAt(x + 1, y + 1, Disabled ? UI_DRAW_DIMMED : UI_DRAW_PLAIN);
        }
        y += h;
        drawn++;
    }
    Drawn = drawn;
    // Pulls the selection along when scrolling takes it out of view: with rows 5 to 8 drawn and
    // Chosen at 10, row 8 is selected. The hooks then run from inside Paint, and the new choice
    // shows at the next one.
    if ((Flags & UIF_LIST_FOLLOW) && arrows && Chosen >= 0 && Entries > 0) {
        if (Chosen < First)
            SelectIndex(IndexAt[First]);
        else if (drawn > 0 && Chosen > First + drawn - 1)
            SelectIndex(IndexAt[First + drawn - 1]);
    }
    ui_ResetTextWindow();
}

void UIChoiceList::KeyPressed(int key) {
    if (Entries == 0) return;
    switch (key) {
    case KEY_UP:
        if (Chosen > 0) {
            if (Chosen == First) First--;
            SelectIndex(IndexAt[Chosen - 1]);
        }
        break;
    case KEY_DOWN:
        if (Chosen < Entries - 1) {
            int next = Chosen + 1;
            // SelectIndex does not scroll, so First moves here when the step leaves the drawn
            // rows.
            if (next >= First + Drawn) First++;
            SelectIndex(IndexAt[next]);
        }
        break;
    case KEY_PAGEDOWN:
        // Moves on by the rows last drawn but stops at a full last page: with 30 entries, 8 drawn
        // and First at 20, the smaller of 28 and 22 is taken. The clamp keeps First a valid row.
        First = std::clamp(std::min(First + Drawn, Entries - Drawn), 0, Entries - 1);
        SelectIndex(IndexAt[First]);
        break;
    case KEY_PAGEUP:
        First = std::clamp(First - Drawn, 0, Entries - 1);
        SelectIndex(IndexAt[First]);
        break;
    default:
        break;
    }
}

// Adds up row heights as Paint does, since they may differ. A point in the arrow column hits no
// entry.
int UIChoiceList::HitEntry(int x, int y) {
    int top = MarginTop;
    int entryX = MarginLeft + ArrowColumn;
    for (int p = First; p < First + Drawn && p < Entries; p++) {
        int h = Items[p]->PixelHeight() + 2;
        if (y >= top && y < top + h && x >= entryX) return p;
        top += h;
    }
    return -1;
}

// MouseMode is 0 before a press, 1 during a single press, 2 during the second press of a double
// click and 3 while repeating. A new press steps at once, the next step waits 0.5 seconds, and
// later ones come every 0.1 seconds. Only a step reaches the arrow code at the end.
void UIChoiceList::ButtonPressed(int button) {
    if (button != 1) return;
    float now = timer_Seconds();
    int wx = UI.mouseX - (Owner ? Owner->X : 0), wy = UI.mouseY - (Owner ? Owner->Y : 0);
    int lx = wx - X, ly = wy - Y;
    bool step = false;
    switch (MouseMode) {
    case 0: {
        bool quick = now - LastClickTime <= DoubleClickSeconds &&
                     std::abs(wx - LastClickX) <= DoubleClickPixels &&
                     std::abs(wy - LastClickY) <= DoubleClickPixels;
        int hit = HitEntry(lx, ly);
        if (hit >= 0) SelectIndex(IndexAt[hit]);
        if (quick && hit >= 0) {
            Choose();
            MouseMode = 2;
        } else {
            MouseMode = 1;
        }
        TakeCapture();
        step = true;
        break;
    }
    case 1:
    case 2:
        if (now - LastClickTime >= ArrowDelay) {
            MouseMode = 3;
            step = true;
        }
        break;
    default:
        step = now - LastClickTime >= ArrowPeriod;
        break;
    }
    if (!step) return;
    // While the button is held this is the time of the last step, from which the next delay is
    // measured.
    LastClickTime = now;
    LastClickX = wx;
    LastClickY = wy;
    int entryX = MarginLeft + ArrowColumn;
    if (!(Flags & UIF_LIST_NO_ARROWS) && lx < entryX && ly >= UpTop && ly < UpBottom)
        First = std::max(0, First - 1);
    if (DownShown && lx < entryX && ly >= DownTop && ly < DownBottom)
        First = std::max(0, std::min(First + 1, Entries - Drawn));
}

void UIChoiceList::ButtonReleased(int button) {
    if (button != 1) return;
    // The double click time runs from the release. After a double click it goes back to -2, so a
    // quick third click counts as a first one.
    if (MouseMode == 1 || MouseMode == 3)
        LastClickTime = timer_Seconds();
    else if (MouseMode == 2)
        LastClickTime = -2;
    MouseMode = 0;
    DropCapture();
}
