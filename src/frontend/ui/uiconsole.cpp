/*
 * Holds console text as fixed-length rows in one block, with a colour for each row beside it.
 * Appended text is wrapped to the inner width, then fed one character at a time into the current
 * row; a newline or a full row moves on, and at the bottom the rows scroll up by one. Painting
 * prints the stored rows. Build must come first, since the arrays exist only between it and
 * Teardown.
 */
#include "frontend/ui/uiconsole.h"

#include <cstring>

#include "graphics/grtext/grtext.h"

namespace {

constexpr int RowSlack = 129; // room in each row for the colour codes
constexpr int FirstWrapSize = 512;

} // namespace

UIConsole::~UIConsole() {
    UIConsole::Teardown();
}

void UIConsole::Build(UIPanel *window, int id, int x, int y, FontHandle font, int columns, int rows,
                      int flags) {
    UIConsole::Teardown();
    Columns = columns > 0 ? columns : 1;
    Rows = VisibleRows = rows > 0 ? rows : 1;
    ConsoleFont = font;
    ui_SelectFont(font);
    int letter = ui_MeasureWidth("A"), line = ui_FontLineHeight();
    // Three extra letters and lines make margins of one and a half on each side: 40 columns of 8
    // pixels give 344 wide, a margin of 12 and 320 left for text.
    int w = letter * (Columns + 3), h = (line + 1) * (Rows + 3);
    RowBytes = Columns + RowSlack;
    // Zeroed, so a row is a finished string however much of it has been filled.
    Buffer = new char[static_cast<size_t>(Rows) * RowBytes]();
    Colors = new uint32_t[Rows];
    for (int r = 0; r < Rows; r++)
        Colors[r] = UI_NO_COLOR;
    WrapSize = FirstWrapSize;
    Wrap = new char[WrapSize]();
    CurrentRowAt = CurrentColumn = 0;
    CurrentColor = 0xFFFFFF;
    MarginLeft = letter * 3 / 2;
    MarginTop = (line + 1) * 3 / 2;
    UIControl::Build(window, id, x, y, w, h, flags);
    Disabled = 1;
}

const char *UIConsole::Row(int row) const {
    return Buffer && row >= 0 && row < Rows ? Buffer + static_cast<size_t>(row) * RowBytes : "";
}

uint32_t UIConsole::RowColor(int row) const {
    return Colors && row >= 0 && row < Rows ? Colors[row] : UI_NO_COLOR;
}

void UIConsole::AppendText(uint32_t color, const char *text) {
    if (!Buffer || !text) return;
    int need = static_cast<int>(std::strlen(text)) + 1;
    if (need > WrapSize) {
        delete[] Wrap;
        WrapSize = need;
        Wrap = new char[WrapSize];
    }
    Wrap[0] = 0;
    grtext_WrapText(text, Wrap, W - 2 * MarginLeft, ConsoleFont);
    if (!text[0]) Wrap[0] = 0;
    // A row takes its colour from the first text put in it; later text in the same row brings its
    // own colour code.
    if (CurrentColumn == 0) Colors[CurrentRowAt] = color;
    CurrentColor = color;
    // Keeps the 4 code bytes, one character and the terminator together in a row, 6 bytes in all.
    if (RowBytes - CurrentColumn < 6) NextRow();
    // The colour goes in as byte 1 and three channel bytes, none of them 0 so the row stays one string.
    char code[4] = {1, 0, 0, 0};
    for (int k = 0; k < 3; k++) {
        int channel = static_cast<int>(color >> (16 - 8 * k) & 0xFF);
        code[k + 1] = static_cast<char>(channel ? channel : 1);
    }
    for (char c : code)
        PutChar(c);
    for (const char *p = Wrap; *p; p++)
        PutChar(*p);
}

void UIConsole::PutChar(char c) {
    if (!Buffer) return;
    if (c == '\n') {
        NextRow();
        return;
    }
    Buffer[static_cast<size_t>(CurrentRowAt) * RowBytes + CurrentColumn++] = c;
    // The last byte of a row stays its terminator.
    if (CurrentColumn >= RowBytes - 1) NextRow();
}

void UIConsole::NextRow() {
    CurrentColumn = 0;
    if (++CurrentRowAt >= Rows) {
        ScrollUp();
        CurrentRowAt = Rows - 1;
    }
    // Set after any scroll, which leaves the last row with no colour.
    Colors[CurrentRowAt] = CurrentColor;
}

void UIConsole::ScrollUp() {
    if (!Buffer) return;
    std::memmove(Buffer, Buffer + RowBytes, static_cast<size_t>(Rows - 1) * RowBytes);
    std::memmove(Colors, Colors + 1, static_cast<size_t>(Rows - 1) * sizeof *Colors);
    std::memset(Buffer + static_cast<size_t>(Rows - 1) * RowBytes, 0, static_cast<size_t>(RowBytes));
    Colors[Rows - 1] = UI_NO_COLOR;
}

void UIConsole::Paint() {
    if (Flags & UIF_BORDER) ui_Outline(0x40FF40, 3, 3, W - 3, H - 3);
    if (!Buffer) return;
    ui_SelectFont(ConsoleFont);
    int line = ui_FontLineHeight() + 1;
    ui_TextMode(UI_TEXT_PLAIN);
    ui_TextAlpha(255);
    for (int r = 0, y = MarginTop; r < VisibleRows; r++, y += line)
        if (Row(r)[0]) ui_Print(Colors[r], MarginLeft, y, Row(r));
}

void UIConsole::Teardown() {
    delete[] Buffer;
    delete[] Colors;
    delete[] Wrap;
    Buffer = Wrap = nullptr;
    Colors = nullptr;
    WrapSize = 0;
}
