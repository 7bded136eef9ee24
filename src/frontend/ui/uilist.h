// The older UI library's list box: text entries kept sorted (or in insertion order), scrolled by keys and
// arrows, chosen by a double click. The list holds the caller's items without copying or freeing them.
#pragma once

#include <cstdint>

#include "frontend/ui/uiwindow.h"

// List flags.
enum : int {
    UIF_LIST_NO_ARROWS = 0x800,
    UIF_LIST_FOLLOW = 0x1000,    // the selection is kept inside the drawn part
    UIF_LIST_UNSORTED = 0x2000,  // appended in insertion order
    UIF_LIST_MATCH_CASE = 0x4000 // sorted comparing case
};

class UIChoiceList : public UIControl {
  public:
    using SelectHook = void (*)(int index);
    using SelectHookWithData = void (*)(int id, void *user);

    ~UIChoiceList() override;
    int KindId() override { return UI_KIND_LIST; }
    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    void InsertEntry(UITextItem *item);
    void DeleteEntry(UITextItem *item);
    void ClearEntries();
    void ChooseEntryByItem(UITextItem *item);
    // By insertion index; none when out of range.
    UITextItem *EntryItem(int index) const;
    int ChosenIndex() const;
    void ChooseIndex(int index);
    void SelectIndex(int index);
    void SetEntryColor(uint32_t color) { EntryColor = color; }
    void SetChosenColor(uint32_t color) { SelectionColor = color; }
    // Where the entries start and what the text is clipped to, for lists drawn in a frame of pieces.
    void SetTextMargins(int left, int top) {
        MarginLeft = left;
        MarginTop = top;
    }
    void SetTextClip(int left, int top, int right, int bottom) {
        ClipLeft = left;
        ClipTop = top;
        ClipRight = right;
        ClipBottom = bottom;
    }
    void HookSelect(SelectHook hook) { OnSelect = hook; }
    void HookSelectWithData(SelectHookWithData hook, void *user) {
        OnSelectWithData = hook;
        User = user;
    }

    int Count() const { return Entries; }
    int Capacity() const { return Room; }
    // The chosen display position, -1 none.
    int ChosenPosition() const { return Chosen; }
    int FirstVisible() const { return First; }
    int DrawnCount() const { return Drawn; }
    // The item at a display position.
    UITextItem *ItemAt(int position) const;
    bool DownArrowDrawn() const { return DownShown; }
    bool UpArrowDrawn() const { return UpShown; }

    void FocusLost() override { ItemAlpha = 192; }
    void FocusGained() override { ItemAlpha = 255; }
    void Paint() override;
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;

  private:
    void Grow();
    void Select(int position, bool scroll);
    int HitEntry(int x, int y);
    int Compare(const char *a, const char *b) const;

    UITextItem **Items = nullptr; // by display position
    int *PositionOf = nullptr;    // by insertion index
    int *IndexAt = nullptr;       // by display position
    int Entries = 0, Room = 0;
    int Chosen = -1, First = 0, Drawn = 0;
    uint32_t EntryColor = 0xFFFFFF, SelectionColor = 0x404040;
    uint8_t ItemAlpha = 192;
    int MarginLeft = 4, MarginTop = 4;
    int ClipLeft = 1, ClipTop = 1, ClipRight = 0, ClipBottom = 0;
    bool UpShown = false, DownShown = false;
    int UpTop = 0, UpBottom = 0, DownTop = 0, DownBottom = 0, ArrowColumn = 0;
    int MouseMode = 0;
    float LastClickTime = -2;
    int LastClickX = 0, LastClickY = 0;
    SelectHook OnSelect = nullptr;
    SelectHookWithData OnSelectWithData = nullptr;
    void *User = nullptr;
};
