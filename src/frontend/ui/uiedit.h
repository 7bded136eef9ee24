// The older UI library's edit box. At most one edit box of the whole UI takes typing at a time: starting
// one ends the other, and losing the focus or going ends it.
#pragma once

#include <cstdint>

#include "frontend/ui/uiwindow.h"

// Edit flags.
enum : int {
    UIF_EDIT_MASKED = 0x800,
    UIF_EDIT_DIGITS = 0x1000,
    UIF_EDIT_FINISH_WHEN_FULL = 0x2000,
};

class UIEdit : public UIControl {
  public:
    ~UIEdit() override;
    int KindId() override { return UI_KIND_EDIT; }
    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    void SetMaxLength(int length);
    void AssignText(const char *text);
    void ReadText(char *buffer, int size) const;
    void SetTextArea(int left, int right, int verticalOffset);
    void SetFont(FontHandle font) { EditFont = font; }
    void SetTextColor(uint32_t color) { TextColor = color; }
    void StartEntry();
    void EndEntry();

    const char *Text() const { return Buffer ? Buffer : ""; }
    int MaxLength() const { return MaxLen; }
    int CursorAt() const { return Cursor; }
    int FirstShown() const { return FirstVisible; }
    bool Active() const { return IsActive; }

    void FocusLost() override { EndEntry(); }
    void Paint() override;
    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void Choose() override;
    void Teardown() override;
    void DrawText();

  private:
    FontHandle FontInUse() const;
    char *Buffer = nullptr;
    int MaxLen = 0;
    uint32_t TextColor = 0xFFFFFF;
    FontHandle EditFont = -1;
    bool IsActive = false;
    int Cursor = 0;
    int FirstVisible = -1;
    int VisibleCount = 0;
    bool Typed = false;
    int AreaLeft = 2, AreaRight = 0, AreaOffset = 0;
};
