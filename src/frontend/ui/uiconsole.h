// The older UI library's console: rows of text in colours, word-wrapped to its width, scrolling up when
// full. Never takes the focus.
#pragma once

#include <cstdint>

#include "frontend/ui/uiwindow.h"

class UIConsole : public UIControl {
  public:
    ~UIConsole() override;
    void Build(UIPanel *window, int id, int x, int y, FontHandle font, int columns, int rows, int flags);
    void AppendText(uint32_t color, const char *text);
    void PutChar(char c);
    void ScrollUp();

    // A row's bytes (colour codes included) and colour.
    const char *Row(int row) const;
    uint32_t RowColor(int row) const;
    int CurrentRow() const { return CurrentRowAt; }
    int RowLength() const { return RowBytes; }

    void Paint() override;
    void Teardown() override;

  private:
    void NextRow();
    int Rows = 0, VisibleRows = 0, Columns = 0;
    FontHandle ConsoleFont = 0;
    int RowBytes = 0;
    char *Buffer = nullptr;
    uint32_t *Colors = nullptr;
    int CurrentRowAt = 0, CurrentColumn = 0;
    uint32_t CurrentColor = 0xFFFFFF;
    char *Wrap = nullptr;
    int WrapSize = 0;
    int MarginLeft = 0, MarginTop = 0;
};
