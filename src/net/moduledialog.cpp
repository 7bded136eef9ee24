/*
 * Gives game and connection modules a user interface made of plain functions and void pointers.
 * The create functions build windows, gadgets and items and hand them out untyped; later calls
 * cast the pointer back to its class and pass the request on. A module draws by calling
 * multidll_ApiDoUiFrame until it returns something other than -1, and frees what it made with
 * multidll_ApiDeleteObject. The two fill functions at the end put these functions into the tables
 * the modules call through. A busy popup, kept apart from the modules' own windows, is shown and
 * hidden as a unit.
 */
#include "net/moduledialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <new>

#include "core/app/appshell.h"
#include "core/app/settingsstore.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "core/localization.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuitiled.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uiconsole.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "frontend/ui/uires.h"
#include "frontend/ui/uisystem.h"
#include "graphics/grtext/grfont.h"
#include "graphics/renderer/renderer.h"

namespace {
// Holds module dialogs to about 30 frames a second.
constexpr float MODULE_FRAME_SECONDS = 0.033f;
constexpr uint32_t LIST_COLOUR = 0xCFF869;
constexpr uint32_t CONSOLE_COLOUR = 0x00E600;

// Time of the last module frame; 0 means none has been drawn yet, so the first one does not wait.
float LastFrame = 0;
// A flag of its own is needed because the saved callback can itself be null.
bool CallbackSaved = false;
UiFrameCallback SavedCallback = nullptr;

// The items handed out, so that deleting an object knows an item from a window or gadget.
constexpr int MAX_MODULE_ITEMS = 1024;
UIResItem *Items[MAX_MODULE_ITEMS] = {};

// Takes the first empty slot. Deletion tells an item by its slot here, so no more than
// MAX_MODULE_ITEMS may be alive at once.
void NoteItem(UIResItem *item) {
    for (UIResItem *&slot : Items)
        if (!slot) {
            slot = item;
            return;
        }
}
bool ForgetItem(void *object) {
    for (UIResItem *&slot : Items)
        if (slot && static_cast<void *>(slot) == object) {
            // Emptying the slot matters beyond making room: a window or gadget allocated later at
            // the same address would otherwise be taken for an item.
            slot = nullptr;
            return true;
        }
    return false;
}

// The busy popup: made on first use, kept for the life of the program.
struct BusyPopup {
    // The label and the hot area are given pointers to the text items below, so the items live in
    // the same object and last as long as the gadgets do.
    newuiShortDialog window;
    UIFitLabel label;
    UIHotArea cancel;
    UITextItem title{"", 0xFFFFFF, 255};
    UITextItem highlighted{"", 0x55EA03, 255};
    UITextItem message{"", 0xFFFFFF, 255};
    bool shown = false;
};
BusyPopup *Popup = nullptr;
bool PopupCleanupRegistered = false;

// Runs both at exit and from moduledialog_Reset. Setting the pointer to null makes a second run do
// nothing and lets the next popup be built anew.
void DeletePopup() {
    delete Popup;
    Popup = nullptr;
}

// A window or gadget was handed out as a UIBase pointer, so it must go back to UIBase before it is
// cast down. Casting the void pointer straight to the derived class would give a wrong address
// wherever the base does not sit at its start. The helpers below follow the same rule.
UIPanel *Panel(void *window) {
    return static_cast<UIPanel *>(static_cast<UIBase *>(window));
}
UIResItem *Item(void *item) {
    return static_cast<UIResItem *>(item);
}
// Items have UIResItem as their base instead of UIBase, so the way back runs through that class.
UITextItem *TextItem(void *item) {
    return static_cast<UITextItem *>(static_cast<UIResItem *>(item));
}
UIControl *Gadget(void *gadget) {
    return static_cast<UIControl *>(static_cast<UIBase *>(gadget));
}
UIEdit *Edit(void *edit) {
    return static_cast<UIEdit *>(static_cast<UIBase *>(edit));
}
UIChoiceList *List(void *list) {
    return static_cast<UIChoiceList *>(static_cast<UIBase *>(list));
}
UITrackBar *Slider(void *slider) {
    return static_cast<UITrackBar *>(static_cast<UIBase *>(slider));
}
// The one checked cast among these helpers: a gadget that is not a toggle button gives null, and
// the callers test for it.
UIToggleButton *CheckBox(void *box) {
    return dynamic_cast<UIToggleButton *>(static_cast<UIBase *>(box));
}
// Converting to UIBase here fixes the pointer value that the cast helpers expect back.
void *Handed(UIBase *object) {
    return static_cast<void *>(object);
}
// Items are also noted in the table, which multidll_ApiDeleteObject consults to pick the right
// base class.
void *Handed(UIResItem *item) {
    if (item) NoteItem(item);
    return static_cast<void *>(item);
}
} // namespace

void *multidll_ApiCreatePictureWindow(int x, int y, int w, int h, int flags) {
    // The create functions allocate without throwing, so a module sees null when memory runs out
    // and no exception crosses into it.
    auto *window = new (std::nothrow) newuiPictureWindow;
    if (window) window->Build(x, y, w, h, flags);
    return Handed(window);
}
void *multidll_ApiCreateDialog(int x, int y, int w, int h, int flags) {
    auto *window = new (std::nothrow) newuiDialog;
    if (window) window->Build(x, y, w, h, flags);
    return Handed(window);
}
void *multidll_ApiCreateLabel(void *window, void *item, int x, int y, int flags) {
    auto *label = new (std::nothrow) UILabel;
    if (label) label->BuildAt(Panel(window), Item(item), x, y, flags);
    return Handed(label);
}
void *multidll_ApiCreateEditBox(void *window, int id, int x, int y, int w, int h, int flags) {
    // The tiled edit box; multidll_ApiCreatePlainEdit makes the untiled one. Both work with the
    // same edit functions, which treat them as UIEdit.
    auto *edit = new (std::nothrow) newuiTileEdit;
    if (edit) edit->Build(Panel(window), id, x, y, w, h, flags);
    return Handed(edit);
}
void *multidll_ApiCreatePlainEdit(void *window, int id, int x, int y, int w, int h, int flags) {
    auto *edit = new (std::nothrow) UIEdit;
    if (edit) edit->Build(Panel(window), id, x, y, w, h, flags);
    return Handed(edit);
}
void *multidll_ApiCreateButton(void *window, int id, void *item, int x, int y, int w, int h, int flags) {
    auto *button = new (std::nothrow) UIPushButton;
    if (button) button->Build(Panel(window), id, Item(item), x, y, w, h, flags);
    return Handed(button);
}
void *multidll_ApiCreateListBox(void *window, int id, int x, int y, int w, int h, int flags) {
    auto *list = new (std::nothrow) newuiTileList;
    // Leaves early because the colour calls below need the list as well.
    if (!list) return nullptr;
    list->Build(Panel(window), id, x, y, w, h, flags);
    // Plain and chosen entries get the same colour, so colour alone does not show the choice.
    list->SetEntryColor(LIST_COLOUR);
    list->SetChosenColor(LIST_COLOUR);
    return Handed(list);
}
void *multidll_ApiCreateList(void *window, int id, int x, int y, int w, int h, int flags) {
    auto *list = new (std::nothrow) UIChoiceList;
    if (!list) return nullptr;
    list->Build(Panel(window), id, x, y, w, h, flags);
    list->SetEntryColor(LIST_COLOUR);
    list->SetChosenColor(LIST_COLOUR);
    return Handed(list);
}
void *multidll_ApiCreateHotArea(void *window, int id, int hotkey, void *item, void *highlighted, int x, int y,
                                int w, int h, int flags) {
    auto *area = new (std::nothrow) UIHotArea;
    if (area) area->Build(Panel(window), id, hotkey, Item(item), Item(highlighted), x, y, w, h, flags);
    return Handed(area);
}
void *multidll_ApiCreateCheckBox(void *window, int id, void *item, int x, int y, int w, int h, int flags) {
    auto *box = new (std::nothrow) UIToggleButton;
    if (!box) return nullptr;
    box->Build(Panel(window), id, Item(item), x, y, w, h, flags);
    // A new box starts out unchecked whatever the flags say.
    box->MarkChecked(false);
    return Handed(box);
}
void *multidll_ApiCreateConsole(void *window, int id, int x, int y, int, int columns, int rows, int flags) {
    auto *console = new (std::nothrow) UIConsole;
    // The unnamed argument after y is accepted and ignored. The size comes from columns and rows,
    // and the font is fixed.
    if (console) console->Build(Panel(window), id, x, y, BRIEFING_FONT, columns, rows, flags);
    return Handed(console);
}
void *multidll_ApiCreateSlider(void *window, int id, int x, int y, int flags) {
    auto *slider = new (std::nothrow) newuiTileSlider;
    if (slider) slider->Build(Panel(window), id, x, y, flags);
    return Handed(slider);
}
void *multidll_ApiCreateTextItem(const char *text, uint32_t colour, int kind) {
    UITextItem *item = nullptr;
    // Kind -1 names no font and leaves the choice to the item; 2 picks BBRIEFING_FONT and any
    // other value BRIEFING_FONT. Each item is built white and opaque, then given the caller's
    // colour.
    if (kind == -1)
        item = new (std::nothrow) UITextItem(text ? text : "", 0xFFFFFF, 255);
    else
        item = new (std::nothrow)
            UITextItem(kind == 2 ? BBRIEFING_FONT : BRIEFING_FONT, text ? text : "", 0xFFFFFF, 255);
    if (item) item->StoreColor(colour);
    return Handed(static_cast<UIResItem *>(item));
}
void *multidll_ApiCreateBitmapItem(int bitmap, uint8_t alpha) {
    auto *item = new (std::nothrow) UIImageItem;
    if (!item) return nullptr;
    item->SetBitmap(bitmap);
    item->StoreAlpha(alpha);
    return Handed(static_cast<UIResItem *>(item));
}

void multidll_ApiSetItemText(void *item, const char *text, uint32_t colour) {
    if (!item) return;
    UITextItem *target = TextItem(item);
    // The new text is put together in a temporary with the old font and alpha and then assigned,
    // so the item keeps its address and gadgets that point to it remain valid. The colour is
    // replaced on each call.
    UITextItem copy(target->Font(), text ? text : "", target->FetchColor(), target->FetchAlpha());
    target->Assign(copy);
    target->StoreColor(colour);
}
void multidll_ApiSetLabelItem(void *label, void *item) {
    if (label) static_cast<UILabel *>(Gadget(label))->ReplaceItem(Item(item));
}
void multidll_ApiSetHotAreaItems(void *area, void *highlighted, void *item) {
    // The arguments arrive with the highlighted item first, while ReplaceItems takes the plain one
    // first. multidll_ApiCreateHotArea has them the other way round, so take care when calling
    // either.
    if (area) static_cast<UIHotArea *>(Gadget(area))->ReplaceItems(Item(item), Item(highlighted));
}
void multidll_ApiSetCheckBox(void *box, int checked) {
    if (UIToggleButton *toggle = box ? CheckBox(box) : nullptr) toggle->MarkChecked(checked != 0);
}
int multidll_ApiIsCheckBoxChecked(void *box) {
    UIToggleButton *toggle = box ? CheckBox(box) : nullptr;
    // Returns 0 for a null pointer or another kind of gadget, the same as for an unchecked box.
    return toggle && toggle->State == UI_BTN_PRESSED ? 1 : 0;
}
void multidll_ApiSetEditText(void *edit, const char *text) {
    if (edit) Edit(edit)->AssignText(text ? text : "");
}
void multidll_ApiGetEditText(void *edit, char *buffer, int size) {
    // Without an edit box, a buffer or a positive size, the buffer is left as it was.
    if (edit && buffer && size > 0) Edit(edit)->ReadText(buffer, size);
}
void multidll_ApiSetEditMaxLength(void *edit, int length) {
    if (edit) Edit(edit)->SetMaxLength(length);
}
void multidll_ApiActivateEdit(void *edit) {
    if (edit) Edit(edit)->StartEntry();
}
void multidll_ApiListRemoveAll(void *list) {
    if (list) List(list)->ClearEntries();
}
void multidll_ApiListAddItem(void *list, void *item) {
    if (list && item) List(list)->InsertEntry(TextItem(item));
}
void multidll_ApiListRemoveItem(void *list, void *item) {
    if (list && item) List(list)->DeleteEntry(TextItem(item));
}
void multidll_ApiListSelectItem(void *list, void *item) {
    if (list && item) List(list)->ChooseEntryByItem(TextItem(item));
}
int multidll_ApiListGetSelected(void *list) {
    // A missing list answers -1, since 0 is a valid index.
    return list ? List(list)->ChosenIndex() : -1;
}
void multidll_ApiListSetSelected(void *list, int index) {
    if (list) List(list)->ChooseIndex(index);
}
const char *multidll_ApiListGetItemText(void *list, int index) {
    UITextItem *entry = list ? List(list)->EntryItem(index) : nullptr;
    const char *text = entry ? entry->Text() : nullptr;
    // The caller never gets null: a missing list, entry or text gives an empty string.
    return text ? text : "";
}
void multidll_ApiConsolePuts(void *console, const char *text) {
    if (!console || !text) return;
    uint32_t colour = CONSOLE_COLOUR;
    // A leading byte of 1 announces a colour: 1, 0xFF, 0x80, 0x00 gives 0xFF8000, and the text
    // starts at the fifth byte. A caller using it must supply all three colour bytes. Text without
    // the mark is written in CONSOLE_COLOUR.
    if (text[0] == 1) {
        // The three colour bytes may be zero: they are taken as they stand.
        auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(text[i])); };
        colour = byte(1) << 16 | byte(2) << 8 | byte(3);
        text += 4;
    }
    static_cast<UIConsole *>(Gadget(console))->AppendText(colour, text);
}
void multidll_ApiSetSliderSteps(void *slider, int steps) {
    if (slider) Slider(slider)->SetSteps(steps);
}
int multidll_ApiGetSliderRange(void *slider) {
    return slider ? Slider(slider)->Range : 0;
}
void multidll_ApiSetSliderPos(void *slider, int position) {
    if (!slider) return;
    UITrackBar *bar = Slider(slider);
    // Positions run from 0 to Range - 1: with a Range of 11, a request for 20 becomes 10. The
    // lower bound is tested second, so that a Range of 0, which yields -1 here, still ends at 0.
    if (position > bar->Range - 1) position = bar->Range - 1;
    if (position < 0) position = 0;
    // Written straight to the field, without calling a change hook from here.
    bar->Position = position;
}
int multidll_ApiGetSliderPos(void *slider) {
    return slider ? Slider(slider)->Position : 0;
}
void multidll_ApiSetSliderChangeHook(void *slider, void (*callback)(int position)) {
    // This hook is told the new position; the one below gets the gadget's id and the caller's own
    // pointer instead.
    if (slider) Slider(slider)->HookChange(callback);
}
void multidll_ApiSetSliderCallback(void *slider, void (*callback)(int id, void *user), void *user) {
    if (slider) Slider(slider)->HookChangeWithData(callback, user);
}
void multidll_ApiGetGadgetRect(void *gadget, int *x, int *y, int *w, int *h) {
    // With no gadget the outputs are left untouched, so the caller should set them beforehand.
    // Each output pointer may be null on its own.
    if (!gadget) return;
    UIBase *g = static_cast<UIBase *>(gadget);
    if (x) *x = g->X;
    if (y) *y = g->Y;
    if (w) *w = g->W;
    if (h) *h = g->H;
}
int multidll_ApiItemWidth(void *item) {
    return item ? Item(item)->PixelWidth() : 0;
}
int multidll_ApiItemHeight(void *item) {
    return item ? Item(item)->PixelHeight() : 0;
}
void multidll_ApiSetWindowBackground(void *window, const char *file) {
    // The cast is unchecked, so the window must be a newuiPictureWindow.
    if (window && file) static_cast<newuiPictureWindow *>(Panel(window))->SetBackground(file);
}
void multidll_ApiOpenWindow(void *window) {
    if (window) Panel(window)->Display();
}
void multidll_ApiCloseWindow(void *window) {
    if (window) Panel(window)->Withdraw();
}
int multidll_ApiDisposeWindow(void *window) {
    if (!window) return 0;
    // Disposing takes the window down but does not free the object; multidll_ApiDeleteObject does
    // that.
    Panel(window)->Dispose();
    return 1;
}
void multidll_ApiDisposeGadget(void *gadget) {
    if (gadget) Gadget(gadget)->Dispose();
}
void multidll_ApiDeleteObject(void *object) {
    if (!object) return;
    // Items and gadgets have different base classes, and deleting through the wrong one is
    // undefined, so the item table decides. A pointer must not be passed twice.
    if (ForgetItem(object))
        delete static_cast<UIResItem *>(object);
    else
        delete static_cast<UIBase *>(object);
}
void multidll_ApiFree(void *memory) {
    // For memory that came from this program's malloc family; objects made with new go to
    // multidll_ApiDeleteObject.
    std::free(memory);
}
void multidll_ApiPumpMessages() {
    if (GameApp) GameApp->PumpMessages();
}
int multidll_ApiReadSettingInt(const char *name, int32_t *destination) {
    if (!GameSettings || !name || !destination) return 0;
    // The size of 4 matches the int32_t destination. The result is 1 only if the setting was read.
    return GameSettings->ReadNumber(name, destination, 4) ? 1 : 0;
}

// Runs one frame of a module's dialog and returns its result, with -1 meaning that nothing has
// been chosen yet.
int multidll_ApiDoUiFrame() {
    ui_CursorOn();
    if (LastFrame > 0) {
        float since = timer_Seconds() - LastFrame;
        // Sleeps for the rest of the frame: 0.010 s after the last one, about 23 ms remain.
        // Rounding up avoids waking early, and a clock that has gone backwards skips the wait.
        if (since >= 0 && since < MODULE_FRAME_SECONDS)
            timer_SleepMs(static_cast<uint32_t>(std::ceil((MODULE_FRAME_SECONDS - since) * 1000.0f)));
    }
    // Taken after the sleep and before drawing, so the time spent drawing counts towards the next
    // frame.
    LastFrame = timer_Seconds();
    multidll_ApiPumpMessages();
    newui_StepFrame();
    renderer_Flip();
    int result = newui_LastResult();
    if (result != -1) {
        // The dialog is finished: the cursor goes away and pending input is dropped, so that the
        // key or click that ended it does not act on what comes next.
        ui_CursorOff();
        ui_ResetInput();
        ddio_FlushKeys();
    }
    return result;
}

void multidll_ApiSuspendFrameCallback(int restore) {
    if (!restore) {
        // A second suspend must not save again: the current callback is already null and would
        // overwrite the real one. A single restore therefore ends any number of suspends.
        if (CallbackSaved) return;
        SavedCallback = newui_GetFrameCallback();
        CallbackSaved = true;
        newui_SetFrameCallback(nullptr);
        return;
    }
    // A restore without a suspend before it leaves the current callback alone.
    if (!CallbackSaved) return;
    newui_SetFrameCallback(SavedCallback);
    SavedCallback = nullptr;
    CallbackSaved = false;
}

void multidll_ShowBusyPopup(const char *text, int withCancel) {
    if (!Popup) {
        Popup = new (std::nothrow) BusyPopup;
        if (!Popup) return;
        // Registered once for the whole run. The flag outlasts moduledialog_Reset, and the handler
        // copes with a popup that is already gone.
        if (!PopupCleanupRegistered) PopupCleanupRegistered = exit_Register(DeletePopup);
    }
    // While the popup is up, further calls change nothing, not even its text.
    if (Popup->shown) return;
    Popup->shown = true;
    // The texts are set anew for each showing and before the gadgets are built on them.
    Popup->title = UITextItem(loc_StringById(4), 0xFFFFFF, 255);
    Popup->highlighted = UITextItem(loc_StringById(4), 0x55EA03, 255);
    Popup->message = UITextItem(text ? text : "", 0xFFFFFF, 255);
    Popup->window.Build(0, 0, 384, 0x01);
    Popup->label.BuildAt(&Popup->window, &Popup->message, 20, 50, 0x01);
    // The hot area is built only on request, so a popup without it offers no cancel.
    if (withCancel)
        Popup->cancel.Build(&Popup->window, 99, 0x01, &Popup->highlighted, &Popup->title, 1, 75, 100, 15,
                            0x01);
    Popup->window.Display();
}

// Returns 1 if a popup was taken down and 0 if none was up, so it can be called at any time. The
// object is kept for the next showing.
int multidll_HideBusyPopup() {
    if (!Popup || !Popup->shown) return 0;
    Popup->window.Withdraw();
    Popup->window.Dispose();
    Popup->shown = false;
    return 1;
}

bool multidll_BusyPopupShown() {
    return Popup && Popup->shown;
}

void moduledialog_Reset() {
    // Hiding comes first, so the window is withdrawn and disposed before DeletePopup frees it.
    multidll_HideBusyPopup();
    DeletePopup();
    LastFrame = 0;
    // A callback still suspended is forgotten here, not put back.
    CallbackSaved = false;
    SavedCallback = nullptr;
}

namespace {
// Turns a function of any signature into a table entry. The module must call it with the exact
// signature it has here, since the table carries no types.
template <typename F> void *Fn(F *function) {
    return reinterpret_cast<void *>(function);
}
} // namespace

// Slots not written here keep what the caller put in them.
void moduledialog_FillGameTable(void **table) {
    // These go into consecutive slots, so their order is the table's layout: entry 2,
    // multidll_ApiDisposeWindow, lands two slots after multidll_ApiSetItemText. The assertion
    // catches a changed count but not a changed order.
    void *first[] = {
        Fn(multidll_ApiSetItemText),    Fn(multidll_ApiCreatePictureWindow), Fn(multidll_ApiDisposeWindow),
        Fn(multidll_ApiOpenWindow),     Fn(multidll_ApiCloseWindow),         Fn(multidll_ApiCreateLabel),
        Fn(multidll_ApiCreateEditBox),  Fn(multidll_ApiCreateButton),        Fn(multidll_ApiCreateListBox),
        Fn(multidll_ApiListRemoveAll),  Fn(multidll_ApiListAddItem),         Fn(multidll_ApiListRemoveItem),
        Fn(multidll_ApiListSelectItem), Fn(multidll_ApiListGetItemText),     Fn(multidll_ApiListGetSelected),
        Fn(multidll_ApiSetEditText),    Fn(multidll_ApiGetEditText)};
    static_assert(std::size(first) == 17);
    for (size_t i = 0; i < std::size(first); i++)
        table[GAPI_multidll_ApiSetItemText + i] = first[i];
    table[GAPI_multidll_ApiPumpMessages] = Fn(multidll_ApiPumpMessages);
    // A second consecutive run, starting at the dialog slot. Several functions from the first run
    // return here because the table has two slots for them.
    void *second[] = {Fn(multidll_ApiCreateDialog),
                      Fn(multidll_ApiDisposeWindow),
                      Fn(multidll_ApiOpenWindow),
                      Fn(multidll_ApiCloseWindow),
                      Fn(multidll_ApiCreateHotArea),
                      Fn(multidll_ApiDoUiFrame),
                      Fn(multidll_ApiDeleteObject),
                      Fn(multidll_ApiCreateTextItem),
                      Fn(multidll_ApiCreateConsole),
                      Fn(multidll_ApiConsolePuts),
                      Fn(multidll_ApiActivateEdit),
                      Fn(multidll_ApiCreatePlainEdit),
                      Fn(multidll_ApiCreateList),
                      Fn(multidll_ApiListRemoveAll),
                      Fn(multidll_ApiListAddItem),
                      Fn(multidll_ApiListRemoveItem),
                      Fn(multidll_ApiListSelectItem),
                      Fn(multidll_ApiListGetItemText),
                      Fn(multidll_ApiListGetSelected),
                      Fn(multidll_ApiSetEditText),
                      Fn(multidll_ApiGetEditText),
                      Fn(multidll_ApiSuspendFrameCallback),
                      Fn(multidll_ApiSetEditMaxLength),
                      Fn(multidll_ApiSetWindowBackground),
                      Fn(multidll_ApiFree),
                      Fn(multidll_ApiSetHotAreaItems)};
    static_assert(std::size(second) == 26);
    for (size_t i = 0; i < std::size(second); i++)
        table[GAPI_multidll_ApiCreateDialog + i] = second[i];
    // From here on each function is placed by its own index, so these lines can stand in any
    // order.
    table[GAPI_multidll_ApiListSetSelected] = Fn(multidll_ApiListSetSelected);
    table[GAPI_multidll_ApiDeleteObject_175] = Fn(multidll_ApiDeleteObject);
    table[GAPI_multidll_ApiCreateBitmapItem] = Fn(multidll_ApiCreateBitmapItem);
    table[GAPI_multidll_ApiItemWidth] = Fn(multidll_ApiItemWidth);
    table[GAPI_multidll_ApiItemHeight] = Fn(multidll_ApiItemHeight);
    table[GAPI_multidll_ApiCreateSlider] = Fn(multidll_ApiCreateSlider);
    table[GAPI_multidll_ApiSetSliderSteps] = Fn(multidll_ApiSetSliderSteps);
    table[GAPI_multidll_ApiGetSliderRange] = Fn(multidll_ApiGetSliderRange);
    table[GAPI_multidll_ApiSetSliderPos] = Fn(multidll_ApiSetSliderPos);
    table[GAPI_multidll_ApiGetSliderPos] = Fn(multidll_ApiGetSliderPos);
    table[GAPI_multidll_ApiSetSliderChangeHook] = Fn(multidll_ApiSetSliderChangeHook);
    table[GAPI_multidll_ApiSetSliderCallback] = Fn(multidll_ApiSetSliderCallback);
    table[GAPI_multidll_ApiSetLabelItem] = Fn(multidll_ApiSetLabelItem);
    table[GAPI_multidll_ApiCreateCheckBox] = Fn(multidll_ApiCreateCheckBox);
    table[GAPI_multidll_ApiSetCheckBox] = Fn(multidll_ApiSetCheckBox);
    table[GAPI_multidll_ApiIsCheckBoxChecked] = Fn(multidll_ApiIsCheckBoxChecked);
    table[GAPI_multidll_ApiGetGadgetRect] = Fn(multidll_ApiGetGadgetRect);
    // The cursor and frame callback functions are passed on directly, with no wrapper of this file
    // between.
    table[GAPI_ui_CursorOn] = Fn(ui_CursorOn);
    table[GAPI_ui_CursorOff] = Fn(ui_CursorOff);
    table[GAPI_newui_SetFrameCallback] = Fn(newui_SetFrameCallback);
}

void moduledialog_FillConnectionTable(void **table) {
    // Same functions in the same order as the first run of the game table, but placed by the CAPI
    // indexes. A change to one list does not reach the other.
    void *first[] = {
        Fn(multidll_ApiSetItemText),    Fn(multidll_ApiCreatePictureWindow), Fn(multidll_ApiDisposeWindow),
        Fn(multidll_ApiOpenWindow),     Fn(multidll_ApiCloseWindow),         Fn(multidll_ApiCreateLabel),
        Fn(multidll_ApiCreateEditBox),  Fn(multidll_ApiCreateButton),        Fn(multidll_ApiCreateListBox),
        Fn(multidll_ApiListRemoveAll),  Fn(multidll_ApiListAddItem),         Fn(multidll_ApiListRemoveItem),
        Fn(multidll_ApiListSelectItem), Fn(multidll_ApiListGetItemText),     Fn(multidll_ApiListGetSelected),
        Fn(multidll_ApiSetEditText),    Fn(multidll_ApiGetEditText)};
    for (size_t i = 0; i < std::size(first); i++)
        table[CAPI_multidll_ApiSetItemText + i] = first[i];
    table[CAPI_multidll_ApiPumpMessages] = Fn(multidll_ApiPumpMessages);
    table[CAPI_multidll_ApiCreateDialog] = Fn(multidll_ApiCreateDialog);
    table[CAPI_multidll_ApiDisposeWindow_33] = Fn(multidll_ApiDisposeWindow);
    table[CAPI_multidll_ApiOpenWindow_34] = Fn(multidll_ApiOpenWindow);
    table[CAPI_multidll_ApiCloseWindow_35] = Fn(multidll_ApiCloseWindow);
    table[CAPI_multidll_ApiCreateHotArea] = Fn(multidll_ApiCreateHotArea);
    table[CAPI_multidll_ApiDoUiFrame] = Fn(multidll_ApiDoUiFrame);
    table[CAPI_multidll_ApiDeleteObject] = Fn(multidll_ApiDeleteObject);
    table[CAPI_multidll_ApiCreateTextItem] = Fn(multidll_ApiCreateTextItem);
    // The busy popup is offered to connection modules only, as are the setting reader and gadget
    // disposal below.
    table[CAPI_multidll_ShowBusyPopup] = Fn(multidll_ShowBusyPopup);
    table[CAPI_multidll_HideBusyPopup] = Fn(multidll_HideBusyPopup);
    // Consecutive slots again, from the console to the frame callback; the entries that follow
    // have their own indexes.
    void *console[] = {
        Fn(multidll_ApiCreateConsole),   Fn(multidll_ApiConsolePuts),         Fn(multidll_ApiActivateEdit),
        Fn(multidll_ApiCreatePlainEdit), Fn(multidll_ApiCreateList),          Fn(multidll_ApiListRemoveAll),
        Fn(multidll_ApiListAddItem),     Fn(multidll_ApiListRemoveItem),      Fn(multidll_ApiListSelectItem),
        Fn(multidll_ApiListGetItemText), Fn(multidll_ApiListGetSelected),     Fn(multidll_ApiSetEditText),
        Fn(multidll_ApiGetEditText),     Fn(multidll_ApiSuspendFrameCallback)};
    static_assert(std::size(console) == 14);
    for (size_t i = 0; i < std::size(console); i++)
        table[CAPI_multidll_ApiCreateConsole + i] = console[i];
    table[CAPI_multidll_ApiSetEditMaxLength] = Fn(multidll_ApiSetEditMaxLength);
    table[CAPI_multidll_ApiSetWindowBackground] = Fn(multidll_ApiSetWindowBackground);
    table[CAPI_multidll_ApiFree] = Fn(multidll_ApiFree);
    table[CAPI_multidll_ApiSetHotAreaItems] = Fn(multidll_ApiSetHotAreaItems);
    table[CAPI_multidll_ApiReadSettingInt] = Fn(multidll_ApiReadSettingInt);
    table[CAPI_multidll_ApiDisposeGadget] = Fn(multidll_ApiDisposeGadget);
}
