// The flat dialog functions that game-type and connection modules get through their tables: each creates,
// changes or queries one toolkit object. Also the UI frame modules run in their own loops (at most about
// 30 a second), the busy popup, and a number read from the settings store.
#pragma once

#include <cstdint>

#include "h3netmodule.h"

class UIResItem;
class UIBase;

// Creating functions: the object, or null when it cannot be made.
void *multidll_ApiCreatePictureWindow(int x, int y, int w, int h, int flags);
void *multidll_ApiCreateDialog(int x, int y, int w, int h, int flags);
void *multidll_ApiCreateLabel(void *window, void *item, int x, int y, int flags);
void *multidll_ApiCreateEditBox(void *window, int id, int x, int y, int w, int h, int flags);
void *multidll_ApiCreatePlainEdit(void *window, int id, int x, int y, int w, int h, int flags);
void *multidll_ApiCreateButton(void *window, int id, void *item, int x, int y, int w, int h, int flags);
void *multidll_ApiCreateListBox(void *window, int id, int x, int y, int w, int h, int flags);
void *multidll_ApiCreateList(void *window, int id, int x, int y, int w, int h, int flags);
void *multidll_ApiCreateHotArea(void *window, int id, int hotkey, void *item, void *highlighted, int x, int y,
                                int w, int h, int flags);
void *multidll_ApiCreateCheckBox(void *window, int id, void *item, int x, int y, int w, int h, int flags);
void *multidll_ApiCreateConsole(void *window, int id, int x, int y, int font, int columns, int rows,
                                int flags);
void *multidll_ApiCreateSlider(void *window, int id, int x, int y, int flags);
void *multidll_ApiCreateTextItem(const char *text, uint32_t colour, int kind);
void *multidll_ApiCreateBitmapItem(int bitmap, uint8_t alpha);

// Changing and querying functions, each on its first argument.
void multidll_ApiSetItemText(void *item, const char *text, uint32_t colour);
void multidll_ApiSetLabelItem(void *label, void *item);
void multidll_ApiSetHotAreaItems(void *area, void *highlighted, void *item);
void multidll_ApiSetCheckBox(void *box, int checked);
int multidll_ApiIsCheckBoxChecked(void *box);
void multidll_ApiSetEditText(void *edit, const char *text);
void multidll_ApiGetEditText(void *edit, char *buffer, int size);
void multidll_ApiSetEditMaxLength(void *edit, int length);
void multidll_ApiActivateEdit(void *edit);
void multidll_ApiListRemoveAll(void *list);
void multidll_ApiListAddItem(void *list, void *item);
void multidll_ApiListRemoveItem(void *list, void *item);
void multidll_ApiListSelectItem(void *list, void *item);
int multidll_ApiListGetSelected(void *list);
void multidll_ApiListSetSelected(void *list, int index);
// Never null: an empty text when there is no such entry.
const char *multidll_ApiListGetItemText(void *list, int index);
// Byte 1 first: the next three bytes are red, green and blue, and the text follows; else 0x00E600.
void multidll_ApiConsolePuts(void *console, const char *text);
void multidll_ApiSetSliderSteps(void *slider, int steps);
int multidll_ApiGetSliderRange(void *slider);
void multidll_ApiSetSliderPos(void *slider, int position);
int multidll_ApiGetSliderPos(void *slider);
void multidll_ApiSetSliderChangeHook(void *slider, void (*callback)(int position));
void multidll_ApiSetSliderCallback(void *slider, void (*callback)(int id, void *user), void *user);
void multidll_ApiGetGadgetRect(void *gadget, int *x, int *y, int *w, int *h);
int multidll_ApiItemWidth(void *item);
int multidll_ApiItemHeight(void *item);
void multidll_ApiSetWindowBackground(void *window, const char *file);
void multidll_ApiOpenWindow(void *window);
void multidll_ApiCloseWindow(void *window);
int multidll_ApiDisposeWindow(void *window);
void multidll_ApiDisposeGadget(void *gadget);
// Windows and gadgets, or items: each kind is told apart by the record the program keeps of it.
void multidll_ApiDeleteObject(void *object);
void multidll_ApiFree(void *memory);
void multidll_ApiPumpMessages();
int multidll_ApiReadSettingInt(const char *name, int32_t *destination);

// One module UI frame: the UI result (-1 nothing chosen). Waits out the rest of 0.033 s after the last.
int multidll_ApiDoUiFrame();
void multidll_ApiSuspendFrameCallback(int restore);
void multidll_ShowBusyPopup(const char *text, int withCancel);
int multidll_HideBusyPopup();
bool multidll_BusyPopupShown();

// The dialog slots of the two tables.
void moduledialog_FillGameTable(void **table);
void moduledialog_FillConnectionTable(void **table);
// Back to the start: no popup, no frame stamped, no saved callback (tests, and the program's end).
void moduledialog_Reset();
