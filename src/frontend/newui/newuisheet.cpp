/*
 * Keeps a fixed array of gadget descriptions, turns them into live controls and copies values both
 * ways between the two. Init sizes the array and the Put calls fill it through AddGadget.
 * BuildLive then creates the controls, PushToLive and PullFromLive synchronise values, and
 * DropLive removes the controls but keeps the descriptions, so the sheet can be built again. The
 * array is not reallocated while it is being filled, which is what lets the Put calls return
 * pointers straight into it. Those pointers, and the text buffers, stay good until the sheet is
 * freed or initialised again.
 */
#include "frontend/newui/newuisheet.h"

#include <cstdarg>
#include <cstring>

#include "core/errors/error.h"
#include "core/mem/mem.h"
#include "frontend/ui/uigadgets.h"
#include "graphics/grtext/grfont.h"

namespace {

constexpr uint32_t LabelColour = 0x00FF00;
constexpr int PrintfBytes = 512;
constexpr int EditReadBytes = 1025;

// Null stays null rather than becoming an empty string, because BuildLive draws no text for a
// label whose title is null. The copy is released with delete[].
char *CopyOf(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

bool IsLabel(int kind) {
    return kind == NEWUI_GK_LABEL || kind == NEWUI_GK_ROW_LABEL;
}
bool IsCheck(int kind) {
    return kind == NEWUI_GK_CHECK || kind == NEWUI_GK_LONG_CHECK;
}
bool IsRadio(int kind) {
    return kind == NEWUI_GK_RADIO || kind == NEWUI_GK_LONG_RADIO;
}
bool IsEdit(int kind) {
    // Relies on the three edit kinds having consecutive values, 10 to 12; a kind added between
    // them would be treated as an edit box.
    return kind >= NEWUI_GK_EDIT && kind <= NEWUI_GK_DIGITS_EDIT;
}
// Gadgets that take a little more room in the flow than their size.
bool IsWideSpaced(int kind) {
    return kind == NEWUI_GK_SLIDER || IsEdit(kind) || kind == NEWUI_GK_LIST || kind == NEWUI_GK_COMBO;
}

UIFitLabel *TextLabel(UIPanel *window, const char *text, int x, int y) {
    auto *label = new UIFitLabel;
    UITextItem item(SMALL_UI_FONT, text ? text : "", LabelColour, 255);
    label->BuildAt(window, &item, x, y, 0);
    return label;
}

// Which radio of its group is selected: -1 none.
int SelectedIn(newuiGadgetDesc *descs, int first, int count) {
    // count is the end of the whole description array, not the size of the group. The group ends
    // at the first description that is not a radio, or at the next radio whose value is not -1,
    // since that one heads another group. The result counts from the group's head: with the head
    // at 4 and the radio at 6 pressed, it is 2.
    int index = 0;
    for (int i = first; i < count && IsRadio(descs[i].kind); i++, index++) {
        // The head is exempt from this test because its value holds the group's selected index,
        // not the -1 of a follower.
        if (i > first && descs[i].value.i != -1) break;
        auto *radio = dynamic_cast<UIOptionButton *>(descs[i].live);
        if (radio && radio->State == UI_BTN_PRESSED) return index;
    }
    return -1;
}

// Marks the radio at the index selected and every other of the group not, without choosing it.
void SelectIn(newuiGadgetDesc *descs, int first, int count, int selected) {
    int index = 0;
    for (int i = first; i < count && IsRadio(descs[i].kind); i++, index++) {
        if (i > first && descs[i].value.i != -1) break;
        if (auto *radio = dynamic_cast<UIOptionButton *>(descs[i].live))
            radio->State = index == selected ? UI_BTN_PRESSED : UI_BTN_NORMAL;
    }
}

// The first description of the radio group holding description i.
int GroupFirst(const newuiGadgetDesc *descs, int i) {
    // Followers carry -1, so the walk goes back until it meets a radio with another value or has
    // no radio before it. With values 0, -1, -1 at 4, 5 and 6, starting from 6 gives 4.
    while (i > 0 && IsRadio(descs[i - 1].kind) && descs[i].value.i == -1)
        i--;
    return i;
}

} // namespace

// Only forgets the pointers and releases nothing, so whatever the sheet owns must be freed first,
// as Free does. The origin is left as it was.
void newuiSheet::Clear() {
    Descs = nullptr;
    TitleCopy = nullptr;
    Room = Used = 0;
    InitialFocus = -1;
    IsBuilt = false;
    Window = nullptr;
}

void newuiSheet::Init(UIPanel *window, const char *title, int capacity, int originX, int originY) {
    // Releases the previous contents first, so one sheet can be initialised repeatedly.
    Free();
    Window = window;
    TitleCopy = CopyOf(title);
    Room = capacity > 0 ? capacity : 0;
    Descs = Room ? new newuiGadgetDesc[Room] : nullptr;
    for (int i = 0; i < Room; i++) {
        Descs[i] = newuiGadgetDesc{};
        Descs[i].id = -1;
    }
    Used = 0;
    InitialFocus = -1;
    IsBuilt = false;
    OriginX = originX;
    OriginY = originY;
}

void newuiSheet::Free() {
    // The order matters: DropLive reads values back into the descriptions and their buffers, and
    // FreeDescs then releases those buffers and sets Used to 0, after which no live control could
    // be found. On an empty sheet each step does nothing, so a repeated Free is harmless.
    DropLive();
    FreeDescs();
    delete[] Descs;
    delete[] TitleCopy;
    Clear();
}

// Releases what the descriptions own but keeps the array and its capacity. Live pointers are
// merely forgotten here, so DropLive has to run first for the controls to be deleted.
void newuiSheet::FreeDescs() {
    for (int i = 0; i < Used; i++) {
        newuiGadgetDesc &d = Descs[i];
        delete[] d.title;
        d.title = nullptr;
        // The type behind extra depends on the kind, so each owning kind needs its own delete. A
        // hot label's extra is a plain 0 or 1 and must fall through to the default.
        switch (d.kind) {
        case NEWUI_GK_SLIDER:
            delete static_cast<newuiSliderUnits *>(d.extra);
            break;
        case NEWUI_GK_EDIT:
        case NEWUI_GK_MASKED_EDIT:
        case NEWUI_GK_DIGITS_EDIT:
        case NEWUI_GK_LIVE_LABEL:
            delete[] static_cast<char *>(d.extra);
            break;
        case NEWUI_GK_LIST:
        case NEWUI_GK_COMBO: {
            auto *gadget = static_cast<UIControl *>(d.extra);
            if (gadget) {
                // A list or combo box may still be attached to its window, and has to leave it
                // before it is deleted.
                if (gadget->Owner) gadget->Owner->DetachGadget(gadget);
                gadget->Dispose();
                delete gadget;
            }
            break;
        }
        default:
            break;
        }
        d.extra = nullptr;
        d.live = nullptr;
    }
    Used = 0;
    InitialFocus = -1;
}

newuiGadgetDesc *newuiSheet::AddGadget(int id, int kind, const char *title) {
    // The array cannot grow, because callers hold pointers into it; a full sheet is a fatal error.
    // Init's capacity must therefore cover labels as well as gadgets.
    if (Used >= Room)
        err_Fatal("Internal error in newuiSheet::AddGadget (ngadgets=%d, id=%d, type=%d, title=%s)\n", Used,
                  id, kind, title ? title : "NULL");
    newuiGadgetDesc &d = Descs[Used++];
    // A slot reused after FreeDescs still holds its old value, so it is cleared before the Put
    // call fills it.
    d = newuiGadgetDesc{};
    d.kind = static_cast<uint8_t>(kind);
    d.id = static_cast<int16_t>(id);
    d.title = CopyOf(title);
    return &d;
}

void newuiSheet::PutLabel(const char *title, int x, int y, int row, int extraGap) {
    // A label has no result, so its id field carries the extra gap instead.
    newuiGadgetDesc *d = AddGadget(extraGap, row == 1 ? NEWUI_GK_ROW_LABEL : NEWUI_GK_LABEL, title);
    d->value.s[0] = static_cast<int16_t>(x);
    d->value.s[1] = static_cast<int16_t>(y);
}

void newuiSheet::PutPrintfLabel(const char *format, ...) {
    char text[PrintfBytes];
    va_list args;
    va_start(args, format);
    // The text is formatted once, here; later changes to the arguments do not show, unlike with a
    // live label.
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    AddGadget(-1, NEWUI_GK_PRINTF_LABEL, text);
}

char *newuiSheet::PutLiveLabel(int size) {
    newuiGadgetDesc *d = AddGadget(-1, NEWUI_GK_LIVE_LABEL, nullptr);
    // At least one byte is needed for the terminator. The buffer is zeroed, so the label starts
    // out empty.
    if (size < 1) size = 1;
    char *buffer = new char[size]();
    d->extra = buffer;
    d->value.i = size;
    return buffer;
}

void newuiSheet::PutButton(const char *title, int id, int flags) {
    AddGadget(id, NEWUI_GK_BUTTON, title)->value.s[0] = static_cast<int16_t>(flags);
}

void newuiSheet::PutWideButton(const char *title, int id, int flags) {
    AddGadget(id, NEWUI_GK_LONG_BUTTON, title)->value.s[0] = static_cast<int16_t>(flags);
}

uint8_t *newuiSheet::PutToggle(const char *title, bool on, int id) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_CHECK, title);
    d->value.b = on ? 1 : 0;
    // The address serves twice: the caller reads the state through it, and ToggleChanged uses it
    // to recognise the gadget.
    return &d->value.b;
}

uint8_t *newuiSheet::PutWideToggle(const char *title, bool on, int id) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_LONG_CHECK, title);
    d->value.b = on ? 1 : 0;
    return &d->value.b;
}

int32_t *newuiSheet::PutFirstOption(const char *title, int id) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_RADIO, title);
    // Any value but -1 marks the head of a group, and the value is the selected index, so the
    // first radio starts selected. The caller may store another index through the returned pointer
    // before the sheet is built or pushed.
    d->value.i = 0;
    return &d->value.i;
}

void newuiSheet::PutOption(const char *title, int id) {
    // The -1 makes this radio a follower of the group opened before it.
    AddGadget(id, NEWUI_GK_RADIO, title)->value.i = -1;
}

int32_t *newuiSheet::PutFirstWideOption(const char *title, int id) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_LONG_RADIO, title);
    d->value.i = 0;
    return &d->value.i;
}

void newuiSheet::PutWideOption(const char *title, int id) {
    AddGadget(id, NEWUI_GK_LONG_RADIO, title)->value.i = -1;
}

int16_t *newuiSheet::PutSlider(const char *title, int range, int position, const newuiSliderUnits *units,
                               int id) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_SLIDER, title);
    d->value.s[0] = static_cast<int16_t>(position);
    d->value.s[1] = static_cast<int16_t>(range);
    // The units are copied, so the caller's structure may be a temporary.
    if (units) d->extra = new newuiSliderUnits(*units);
    return &d->value.s[0];
}

char *newuiSheet::PutEntry(const char *title, int maxLength, int width, int id, int flags, bool escCancels) {
    // Masked wins when both flags are given. Only these two flags have any effect, as the kind is
    // all that BuildLive derives the edit flags from.
    int kind = (flags & UIF_EDIT_MASKED)   ? NEWUI_GK_MASKED_EDIT
               : (flags & UIF_EDIT_DIGITS) ? NEWUI_GK_DIGITS_EDIT
                                           : NEWUI_GK_EDIT;
    if (maxLength < 0) maxLength = 0;
    newuiGadgetDesc *d = AddGadget(id, kind, title);
    // Width and Esc flag share one word: a width of 200 with Esc cancelling is stored as 200 +
    // 4096 = 4296, and BuildLive takes the two apart again.
    d->value.s[0] =
        static_cast<int16_t>((width & NEWUI_EDIT_WIDTH_MASK) | (escCancels ? NEWUI_EDIT_ESC_CANCELS : 0));
    d->value.s[1] = static_cast<int16_t>(maxLength);
    char *buffer = new char[maxLength + 1]();
    d->extra = buffer;
    return buffer;
}

newuiArtList *newuiSheet::PutList(int w, int h, int id, int flags) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_LIST, nullptr);
    auto *list = new newuiArtList;
    // The list is built at once, not in BuildLive, so the caller can insert texts straight away.
    // It needs the window given to Init. It is then detached, and joins the window only when
    // BuildLive places it.
    list->Build(Window, id, 0, 0, w, h, flags);
    if (list->Owner) list->Owner->DetachGadget(list);
    d->extra = list;
    return list;
}

newuiArtCombo *newuiSheet::PutDropList(int id, int flags) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_COMBO, nullptr);
    auto *combo = new newuiArtCombo;
    combo->Build(Window, id, 0, 0, flags);
    if (combo->Owner) combo->Owner->DetachGadget(combo);
    d->extra = combo;
    return combo;
}

void newuiSheet::PutBitmap(BitmapHandle bitmap) {
    AddGadget(-1, NEWUI_GK_BITMAP, nullptr)->value.bitmap = bitmap;
}

void newuiSheet::PutHotLabel(const char *title, int w, int h, int id, bool grouped) {
    newuiGadgetDesc *d = AddGadget(id, NEWUI_GK_HOT_LABEL, title);
    d->value.s[0] = static_cast<int16_t>(w);
    d->value.s[1] = static_cast<int16_t>(h);
    // The flag is stored in the pointer itself and is never dereferenced or freed.
    d->extra = reinterpret_cast<void *>(static_cast<uintptr_t>(grouped ? 1 : 0));
}

// Walks the descriptions in order with a cursor at x, y, creating a control at the cursor and then
// moving it on. Labels reposition the cursor and choose between row and column flow. Does nothing
// when already built or without a window.
void newuiSheet::BuildLive() {
    if (IsBuilt || !Window) return;
    int x = OriginX, y = OriginY;
    bool row = false;
    UIControl *focus = nullptr, *firstEdit = nullptr;
    newuiArtCheck *lastCheck = nullptr;
    bool checkGroupOpen = false;
    newuiArtRadio *prevRadio = nullptr;
    int radioFirst = -1;
    bool hotFirst = true;
    // Marks the last check box of the open run. A run is closed by a label or by the end of the
    // sheet; other gadgets in between do not end it.
    auto closeChecks = [&] {
        if (checkGroupOpen && lastCheck) lastCheck->SetFlags(UIF_GROUP_LAST);
        checkGroupOpen = false;
        lastCheck = nullptr;
    };

    for (int i = 0; i < Used; i++) {
        newuiGadgetDesc &d = Descs[i];
        UIControl *g = nullptr;
        if (IsLabel(d.kind)) {
            closeChecks();
            row = d.kind == NEWUI_GK_ROW_LABEL;
            // A label's offsets count from the sheet's origin, not from the cursor. With an origin
            // y of 30, an offset of 40, a text height of 12 and a gap of 5, the next gadget starts
            // at 30 + 40 + 12 + 5 = 87. Without a title it would start at 70, so an untitled label
            // just moves the cursor.
            x = OriginX + d.value.s[0];
            y = OriginY + d.value.s[1];
            if (d.title) {
                g = TextLabel(Window, d.title, x, y);
                y += g->H;
                if (d.id != -1) y += d.id;
            }
            prevRadio = nullptr;
            radioFirst = -1;
            hotFirst = true;
            d.live = g;
            d.changed = 0;
            // The label has already moved the cursor, so the general step below must not run.
            // Skipping it also keeps a gap stored in id from being matched against the initial
            // focus.
            continue;
        }
        switch (d.kind) {
        case NEWUI_GK_PRINTF_LABEL:
            g = TextLabel(Window, d.title, x, y);
            break;
        case NEWUI_GK_LIVE_LABEL:
            g = TextLabel(Window, static_cast<const char *>(d.extra), x, y);
            break;
        case NEWUI_GK_BUTTON:
        case NEWUI_GK_LONG_BUTTON: {
            auto *b = new newuiArtButton;
            // Going through uint16_t keeps a set top bit from sign-extending: 0x8000 is stored as
            // -32768 and would otherwise bring all the higher flag bits with it.
            int flags = static_cast<uint16_t>(d.value.s[0]);
            if (d.kind == NEWUI_GK_LONG_BUTTON) flags |= NEWUI_BTN_LONG;
            b->Build(Window, d.id, d.title, x, y, flags);
            g = b;
            break;
        }
        case NEWUI_GK_CHECK:
        case NEWUI_GK_LONG_CHECK: {
            auto *c = new newuiArtCheck;
            c->Build(Window, d.id, d.title, x, y, d.kind == NEWUI_GK_LONG_CHECK);
            if (!checkGroupOpen) {
                c->SetFlags(UIF_GROUP_FIRST);
                checkGroupOpen = true;
            }
            lastCheck = c;
            c->MarkChecked(d.value.b != 0);
            g = static_cast<newuiArtButton *>(c);
            break;
        }
        case NEWUI_GK_RADIO:
        case NEWUI_GK_LONG_RADIO: {
            // The head's position is kept so that the selected index can be compared with the
            // distance from it: with the head at 4 and a value of 2, the radio at 6 is pressed.
            // The head is built with no previous radio, a follower with the one before it.
            if (radioFirst < 0 || d.value.i != -1) {
                radioFirst = i;
                prevRadio = nullptr;
            }
            auto *r = new newuiArtRadio;
            r->Build(Window, prevRadio, d.id, d.title, x, y, d.kind == NEWUI_GK_LONG_RADIO);
            r->State = i - radioFirst == Descs[radioFirst].value.i ? UI_BTN_PRESSED : UI_BTN_NORMAL;
            prevRadio = r;
            g = static_cast<newuiArtButton *>(r);
            break;
        }
        case NEWUI_GK_SLIDER: {
            auto *s = new newuiArtSlider;
            s->Build(Window, d.id, d.title, x, y, d.value.s[1]);
            s->SetPosition(d.value.s[0]);
            if (d.extra) s->SetUnits(static_cast<newuiSliderUnits *>(d.extra));
            g = s;
            break;
        }
        case NEWUI_GK_EDIT:
        case NEWUI_GK_MASKED_EDIT:
        case NEWUI_GK_DIGITS_EDIT: {
            auto *e = new newuiArtEdit;
            int flags = d.kind == NEWUI_GK_MASKED_EDIT   ? UIF_EDIT_MASKED
                        : d.kind == NEWUI_GK_DIGITS_EDIT ? UIF_EDIT_DIGITS
                                                         : 0;
            e->Build(Window, d.id, d.title, x, y, d.value.s[0] & NEWUI_EDIT_WIDTH_MASK, flags);
            e->SetTitle(d.title);
            e->SetMaxLength(d.value.s[1]);
            e->AssignText(static_cast<const char *>(d.extra));
            e->SetCancelOnEsc((d.value.s[0] & NEWUI_EDIT_ESC_CANCELS) != 0);
            if (!firstEdit) firstEdit = e;
            g = e;
            break;
        }
        case NEWUI_GK_LIST:
        case NEWUI_GK_COMBO: {
            // The same control is reused at each build, so its texts survive DropLive. Only its
            // position changes; its size stays as PutList or PutDropList made it.
            auto *c = static_cast<UIControl *>(d.extra);
            c->Place(x, y, c->W, c->H);
            Window->AttachGadget(c);
            g = c;
            break;
        }
        case NEWUI_GK_BITMAP: {
            auto *l = new UILabel;
            UIImageItem item;
            item.SetBitmap(d.value.bitmap);
            item.StoreAlpha(255);
            l->Build(Window, &item, x, y, 10, 10, 0);
            g = l;
            break;
        }
        case NEWUI_GK_HOT_LABEL: {
            auto *h = new newuiHotText;
            int flags = 0;
            if (d.extra) {
                // Grouped hot labels alternate: the first and third get the first flag, the second
                // and fourth the last flag. A label starts the alternation over.
                flags = hotFirst ? UIF_GROUP_FIRST : UIF_GROUP_LAST;
                hotFirst = !hotFirst;
            }
            h->Build(Window, d.id, d.title, x, y, d.value.s[0], d.value.s[1], flags);
            g = h;
            break;
        }
        default:
            break;
        }
        d.live = g;
        d.changed = 0;
        if (!g) continue;
        // In a row, a slider 100 wide moves x by 100 + 2 + 2 = 104; in a column, one 20 high moves
        // y by 22.
        int more = IsWideSpaced(d.kind) ? 2 : 0;
        if (row)
            x += g->W + 2 + more;
        else
            y += g->H + more;
        if (d.id >= 0 && d.id == InitialFocus && !focus) focus = g;
    }
    closeChecks();
    // An explicitly requested gadget wins. Otherwise the first edit box gets the focus and starts
    // entry at once.
    if (focus) {
        Window->SetFocusGadget(focus);
    } else if (firstEdit) {
        Window->SetFocusGadget(firstEdit);
        static_cast<newuiArtEdit *>(firstEdit)->StartEntry();
    }
    IsBuilt = true;
}

// Writes description values to the controls and clears the changed flags, so later pulls report
// changes relative to this point. Most kinds are compared first, so a control that already agrees
// is left untouched.
void newuiSheet::PushToLive() {
    if (!IsBuilt) return;
    for (int i = 0; i < Used; i++) {
        newuiGadgetDesc &d = Descs[i];
        d.changed = 0;
        if (!d.live) continue;
        if (IsCheck(d.kind)) {
            auto *c = dynamic_cast<UIToggleButton *>(d.live);
            if (c && c->Checked() != (d.value.b != 0)) c->MarkChecked(d.value.b != 0);
        } else if (IsRadio(d.kind)) {
            // Only the head holds the group's index; followers are handled through it.
            if (GroupFirst(Descs, i) != i) continue;
            if (SelectedIn(Descs, i, Used) != d.value.i) SelectIn(Descs, i, Used, d.value.i);
        } else if (d.kind == NEWUI_GK_SLIDER) {
            auto *s = static_cast<newuiArtSlider *>(d.live);
            if (s->GetPosition() != d.value.s[0]) {
                s->SetPosition(d.value.s[0]);
                // The slider may settle on another position than the one asked for. Storing what
                // it holds keeps the next pull from reporting that as a change.
                d.value.s[0] = static_cast<int16_t>(s->GetPosition());
            }
        } else if (IsEdit(d.kind)) {
            auto *e = static_cast<newuiArtEdit *>(d.live);
            const char *text = static_cast<const char *>(d.extra);
            if (std::strcmp(e->Text(), text) != 0) e->AssignText(text);
        } else if (d.kind == NEWUI_GK_LIVE_LABEL) {
            UITextItem item(SMALL_UI_FONT, static_cast<const char *>(d.extra), LabelColour, 255);
            auto *l = static_cast<UIFitLabel *>(d.live);
            // The text is replaced without comparison and the label laid out again for it. Gadgets
            // after it keep the places BuildLive gave them, so a longer text does not push them
            // along.
            l->ReplaceItem(&item);
            l->Layout();
        }
    }
}

// Copies control values into the descriptions. For checks, radios, sliders and edit boxes a
// changed flag is only ever set here: a second pull that finds no difference leaves it at 1 until
// PushToLive or BuildLive clears it. Without markChanged the flags are left alone.
void newuiSheet::ReadBack(bool markChanged) {
    for (int i = 0; i < Used; i++) {
        newuiGadgetDesc &d = Descs[i];
        if (!d.live) continue;
        if (IsCheck(d.kind)) {
            auto *c = dynamic_cast<UIToggleButton *>(d.live);
            uint8_t on = c && c->Checked() ? 1 : 0;
            if (on != d.value.b && markChanged) d.changed = 1;
            d.value.b = on;
        } else if (IsRadio(d.kind)) {
            int first = GroupFirst(Descs, i);
            if (first != i) continue;
            int selected = SelectedIn(Descs, i, Used);
            // When no radio is pressed, the earlier index is kept.
            if (selected >= 0 && selected != d.value.i) {
                d.value.i = selected;
                if (markChanged) d.changed = 1;
            }
        } else if (d.kind == NEWUI_GK_SLIDER) {
            int16_t pos = static_cast<int16_t>(static_cast<newuiArtSlider *>(d.live)->GetPosition());
            if (pos != d.value.s[0] && markChanged) d.changed = 1;
            d.value.s[0] = pos;
        } else if (IsEdit(d.kind)) {
            char text[EditReadBytes];
            static_cast<newuiArtEdit *>(d.live)->ReadText(text, sizeof text);
            char *buffer = static_cast<char *>(d.extra);
            int max = d.value.s[1];
            // Only the first max characters count. With a maximum of 8, strncpy fills bytes 0 to 7
            // without terminating a text that long, so byte 8 is set to zero; PutEntry allocated
            // that extra byte. A maximum of 0 compares equal and leaves the buffer empty.
            if (std::strncmp(text, buffer, static_cast<size_t>(max)) != 0) {
                std::strncpy(buffer, text, static_cast<size_t>(max));
                buffer[max] = 0;
                if (markChanged) d.changed = 1;
            }
        } else if (markChanged) {
            d.changed = 0;
        }
    }
}

void newuiSheet::PullFromLive() {
    if (IsBuilt) ReadBack(true);
}

// Reads the values back first, so what the user entered is there for the next BuildLive. The
// changed queries need a live control and return false from here on, so ask them beforehand.
void newuiSheet::DropLive() {
    if (!IsBuilt) return;
    ReadBack(false);
    for (int i = 0; i < Used; i++) {
        newuiGadgetDesc &d = Descs[i];
        UIControl *g = d.live;
        d.live = nullptr;
        if (!g) continue;
        if (d.kind == NEWUI_GK_LIST || d.kind == NEWUI_GK_COMBO) {
            if (g->Owner) g->Owner->DetachGadget(g);
            // Lists and combo boxes belong to extra and are only detached; FreeDescs deletes them.
            continue;
        }
        g->Dispose();
        delete g;
    }
    IsBuilt = false;
}

// Finds the gadget by the address PutToggle or PutWideToggle returned, not by its value. An
// address not in the sheet gives false.
bool newuiSheet::ToggleChanged(const uint8_t *value) const {
    for (int i = 0; i < Used; i++)
        if (IsCheck(Descs[i].kind) && Descs[i].live && &Descs[i].value.b == value)
            return Descs[i].changed != 0;
    return false;
}

// Changes are recorded on the group's head, so this needs the pointer from PutFirstOption or
// PutFirstWideOption.
bool newuiSheet::RadioChanged(const int32_t *value) const {
    for (int i = 0; i < Used; i++)
        if (IsRadio(Descs[i].kind) && Descs[i].live && &Descs[i].value.i == value)
            return Descs[i].changed != 0;
    return false;
}

bool newuiSheet::SliderChanged(const int16_t *value) const {
    for (int i = 0; i < Used; i++)
        if (Descs[i].kind == NEWUI_GK_SLIDER && Descs[i].live && &Descs[i].value.s[0] == value)
            return Descs[i].changed != 0;
    return false;
}

// Searches by the control's own Id, in sheet order, and returns the first match. Both sides are
// cut to 16 bits because descriptions store ids that way: 65535 and -1 count as the same id.
UIControl *newuiSheet::FindLive(int id) const {
    for (int i = 0; i < Used; i++)
        if (Descs[i].live && static_cast<int16_t>(Descs[i].live->Id) == static_cast<int16_t>(id))
            return Descs[i].live;
    return nullptr;
}
