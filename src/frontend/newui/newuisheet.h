// The dialog toolkit's sheets: a window's gadgets described as a list of kinds, titles and values the
// caller owns through pointers. The window builds the live gadgets from the sheet in a downward (or row)
// flow, pushes the values in before a modal run and pulls them back after it.
#pragma once

#include <cstdint>

#include "frontend/newui/newuigadgets.h"
#include "frontend/ui/uiwindow.h"

enum newuiGadgetKind : uint8_t {
    NEWUI_GK_LABEL = 0,
    NEWUI_GK_ROW_LABEL = 1,
    NEWUI_GK_PRINTF_LABEL = 2,
    NEWUI_GK_BUTTON = 3,
    NEWUI_GK_CHECK = 4,
    NEWUI_GK_RADIO = 5,
    NEWUI_GK_LONG_BUTTON = 6,
    NEWUI_GK_LONG_CHECK = 7,
    NEWUI_GK_LONG_RADIO = 8,
    NEWUI_GK_SLIDER = 9,
    NEWUI_GK_EDIT = 10,
    NEWUI_GK_MASKED_EDIT = 11,
    NEWUI_GK_DIGITS_EDIT = 12,
    NEWUI_GK_LIST = 13,
    NEWUI_GK_BITMAP = 14,
    NEWUI_GK_COMBO = 15,
    NEWUI_GK_HOT_LABEL = 16,
    NEWUI_GK_LIVE_LABEL = 17,
};

// An edit description's width word: the width in the low 12 bits (0 the default), and Esc cancels.
enum : int { NEWUI_EDIT_WIDTH_MASK = 0x0FFF, NEWUI_EDIT_ESC_CANCELS = 0x1000 };

struct newuiGadgetDesc {
    uint8_t kind;
    uint8_t changed;
    // The result when chosen; for labels the extra gap below them (-1 none).
    int16_t id;
    char *title;
    // The kind's value: offsets, flags, a checked byte, a selected index, a position and range, an edit
    // box's width word and maximum length, a hot label's size, a live label's buffer size.
    union {
        int32_t i;
        int16_t s[2];
        uint8_t b;
        BitmapHandle bitmap;
    } value;
    UIControl *live;
    // Slider units, an edit or live label's text buffer, the list or combo box itself, a hot label's
    // grouping flag.
    void *extra;
};

class newuiSheet {
  public:
    ~newuiSheet() { Free(); }
    void Clear();
    void Init(UIPanel *window, const char *title, int capacity, int originX, int originY);
    void SetInitialFocus(int id) { InitialFocus = static_cast<int16_t>(id); }
    void Free();
    void FreeDescs();

    void PutLabel(const char *title, int x = 0, int y = 0, int row = 0, int extraGap = -1);
    void PutPrintfLabel(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The caller writes the label's text into the buffer returned; it is read at each push.
    char *PutLiveLabel(int size);
    void PutButton(const char *title, int id, int flags = 0);
    void PutWideButton(const char *title, int id, int flags = 0);
    uint8_t *PutToggle(const char *title, bool on, int id = -1);
    uint8_t *PutWideToggle(const char *title, bool on, int id = -1);
    int32_t *PutFirstOption(const char *title, int id = -1);
    void PutOption(const char *title, int id = -1);
    int32_t *PutFirstWideOption(const char *title, int id = -1);
    void PutWideOption(const char *title, int id = -1);
    int16_t *PutSlider(const char *title, int range, int position, const newuiSliderUnits *units = nullptr,
                       int id = -1);
    char *PutEntry(const char *title, int maxLength, int width = 0, int id = -1, int flags = 0,
                   bool escCancels = false);
    newuiArtList *PutList(int w, int h, int id = -1, int flags = 0);
    newuiArtCombo *PutDropList(int id = -1, int flags = 0);
    void PutBitmap(BitmapHandle bitmap);
    void PutHotLabel(const char *title, int w, int h, int id, bool grouped);

    void BuildLive();
    void PushToLive();
    void PullFromLive();
    void DropLive();
    bool ToggleChanged(const uint8_t *value) const;
    bool RadioChanged(const int32_t *value) const;
    bool SliderChanged(const int16_t *value) const;
    UIControl *FindLive(int id) const;

    int Count() const { return Used; }
    int Capacity() const { return Room; }
    bool Built() const { return IsBuilt; }
    const char *Title() const { return TitleCopy; }
    newuiGadgetDesc &Desc(int i) { return Descs[i]; }
    const newuiGadgetDesc &Desc(int i) const { return Descs[i]; }

    int OriginX = 0, OriginY = 0;

  private:
    newuiGadgetDesc *AddGadget(int id, int kind, const char *title);
    void ReadBack(bool keepChanged);
    UIPanel *Window = nullptr;
    newuiGadgetDesc *Descs = nullptr;
    int Room = 0, Used = 0;
    int16_t InitialFocus = -1;
    char *TitleCopy = nullptr;
    bool IsBuilt = false;
};
