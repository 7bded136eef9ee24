/*
 * Keeps a text console as a grid of character cells with a one-line editor, and mirrors it on the
 * terminal. Keys arrive through dbgcon_PumpTerminal and change Input and the cursor row side by
 * side; Enter moves the line to Completed, where dbgcon_TakeInput collects it. Output passes
 * through dbgcon_PutText into the cells at Row and Column. A row is written for good when the
 * cursor leaves it, while dbgcon_Paint redraws only the row the cursor is on.
 */
#include "core/console/dbgcon.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <string>

#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace {
// One byte more than the columns, so that a full row still ends in a zero for dbgcon_Row.
char Screen[DBGCON_ROWS][DBGCON_COLUMNS + 1];
int Row = 0, Column = 0;
char Input[DBGCON_INPUT_LENGTH + 1];
// Index into Input, between 0 and its length. Column is the matching screen cell, one further
// right on a row that starts with the prompt.
int EditPos = 0;
char Completed[DBGCON_INPUT_LENGTH + 1];
char LastCommand[DBGCON_INPUT_LENGTH + 1];
bool PromptDue = false;
// Set once the console is created: only then is the terminal drawn on.
bool Shown = false;

bool IsLetterOrDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsPunctuation(unsigned char c) {
    return c > 32 && c < 127 && !IsLetterOrDigit(c);
}

bool HasLetterOrDigit(const char *s) {
    for (; *s; s++)
        if (IsLetterOrDigit(static_cast<unsigned char>(*s))) return true;
    return false;
}

// The row as the terminal shows it: empty cells and control bytes as blanks, up to the last used cell.
std::string RowText(int row) {
    int last = DBGCON_COLUMNS;
    while (last > 0 && Screen[row][last - 1] == 0)
        last--;
    std::string s(Screen[row], size_t(last));
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return s;
}

// The cursor row is final as the cursor leaves it: on a terminal it scrolls up with the text.
void EmitFinishedRow() {
    if (!Shown) return;
    // Output that is not a terminal gets plain rows without escape codes, each once, as
    // dbgcon_Paint writes nothing there.
    std::string s = term_OutputIsTerminal() ? "\r\x1b[K" + RowText(Row) + "\n" : RowText(Row) + "\n";
    term_Write(s.data(), s.size());
}

void NewLine() {
    // Must come before the scroll, which would move the finished row away from index Row.
    EmitFinishedRow();
    if (Row >= DBGCON_ROWS - 1)
        dbgcon_Scroll();
    else
        Row++;
    std::memset(Screen[Row], 0, sizeof Screen[Row]);
    Column = 0;
}

void ClearRow(int row) {
    std::memset(Screen[row], 0, sizeof Screen[row]);
}

void DeleteAtCursor() {
    int len = int(std::strlen(Input));
    // The count takes the terminator along: in "abc" at position 1, the two bytes "c" and zero
    // move down and leave "ac".
    if (EditPos < len) std::memmove(Input + EditPos, Input + EditPos + 1, size_t(len - EditPos));
    std::memmove(Screen[Row] + Column, Screen[Row] + Column + 1, size_t(DBGCON_COLUMNS - Column - 1));
    Screen[Row][DBGCON_COLUMNS - 1] = 0;
}

} // namespace

void dbgcon_OnCreate(Win32AppShell *app) {
    Row = Column = 0;
    std::memset(Screen, 0, sizeof Screen);
    std::memset(Input, 0, sizeof Input);
    std::memset(Completed, 0, sizeof Completed);
    std::memset(LastCommand, 0, sizeof LastCommand);
    EditPos = 0;
    // Without an app the grid and the editor still work, but nothing is drawn. Set before the
    // banner, whose line end already writes a row.
    Shown = app != nullptr;
    dbgcon_PutText("Kestrom PC Console v1.0\n");
    PromptDue = true;
    // A terminal cell is one character: the window record holds the screen in cells.
    if (app) {
        app->Width = DBGCON_COLUMNS;
        app->Height = DBGCON_ROWS;
    }
}

void dbgcon_Print(const char *format, ...) {
    char text[768];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    char out[768];
    int n = 0;
    // Bytes are dropped or copied, never added, so out cannot outgrow text. The bytes 1, r, g, b,
    // 'H' leave just "H"; a code cut short by the end of the text stops at the terminator.
    for (int i = 0; text[i];) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 1) {
            // A colour code: the byte 1 and three colour bytes, which may be anything but the end.
            int skip = 1;
            while (skip < 4 && text[i + skip])
                skip++;
            i += skip;
            continue;
        }
        // Tabs, other control bytes and bytes from 127 up are dropped here.
        if (IsLetterOrDigit(c) || IsPunctuation(c) || c == 8 || c == '\n' || c == '\r' || c == ' ')
            out[n++] = char(c);
        i++;
    }
    out[n] = 0;
    dbgcon_PutText(out);
    dbgcon_Paint();
}

bool dbgcon_TakeInput(char *buffer, int size) {
    // An empty line is never reported. Completed holds one line, so a second Enter before this
    // call replaces the first.
    if (!Completed[0] || size <= 0) return false;
    text_FormatBounded(buffer, size_t(size), "%s", Completed);
    Completed[0] = 0;
    return true;
}

void dbgcon_ShowPrompt() {
    // Enter only marks the prompt as due, so text printed before this call appears above it.
    if (!PromptDue) return;
    PromptDue = false;
    dbgcon_PutText("%");
    dbgcon_Paint();
}

void dbgcon_PutText(const char *text) {
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (c == 8) {
            if (Column > 0) {
                Screen[Row][Column] = ' ';
                Column--;
            }
        } else if (c == '\n') {
            NewLine();
        } else {
            Screen[Row][Column++] = c;
            // Wraps as soon as the last cell is filled, so that the next character again has a
            // cell to go to.
            if (Column >= DBGCON_COLUMNS) NewLine();
        }
    }
}

// The top row is lost. Row is not changed: NewLine calls this with the cursor on the last row and
// stays there.
void dbgcon_Scroll() {
    std::memmove(Screen[0], Screen[1], sizeof Screen[0] * (DBGCON_ROWS - 1));
    ClearRow(DBGCON_ROWS - 1);
}

void dbgcon_OnKeyDown(int key) {
    switch (key) {
    case DBGCON_KEY_LEFT:
        // The edit position stays within the input line, and the column moves with it.
        if (EditPos > 0) {
            EditPos--;
            if (Column > 0) Column--;
        }
        break;
    case DBGCON_KEY_RIGHT:
        if (EditPos < int(std::strlen(Input))) {
            EditPos++;
            if (Column < DBGCON_COLUMNS - 1) Column++;
        }
        break;
    case DBGCON_KEY_UP:
        // Recalling "dir" rebuilds the row as "%dir", with EditPos 3 and Column 4, past the
        // prompt.
        if (LastCommand[0]) {
            std::memcpy(Input, LastCommand, sizeof Input);
            ClearRow(Row);
            Screen[Row][0] = '%';
            int len = int(std::strlen(Input));
            std::memcpy(Screen[Row] + 1, Input, size_t(len));
            EditPos = len;
            Column = 1 + len;
        }
        break;
    case DBGCON_KEY_DELETE:
        DeleteAtCursor();
        break;
    default:
        // Other keys change nothing, so the repaint is skipped.
        return;
    }
    dbgcon_Paint();
}

void dbgcon_OnChar(int ch) {
    switch (ch) {
    case 8:
        // At the start of the line there is nothing before the cursor: the prompt and the input stay.
        if (EditPos > 0) {
            // With "abc" typed after the prompt, EditPos goes from 3 to 2 and Column from 4 to 3,
            // and the 'c' now under the cursor is deleted from both.
            EditPos--;
            if (Column >= 1) {
                Column--;
                DeleteAtCursor();
            }
        }
        break;
    case 10:
        // Ignored, so that a CR LF pair counts as one Enter.
        return;
    case 13:
        Column = 0;
        // Copied before Input is cleared below.
        std::memcpy(Completed, Input, sizeof Completed);
        NewLine();
        // A line of blanks or punctuation alone does not replace the command that the up key
        // recalls.
        if (HasLetterOrDigit(Input)) std::memcpy(LastCommand, Input, sizeof LastCommand);
        std::memset(Input, 0, sizeof Input);
        EditPos = 0;
        PromptDue = true;
        break;
    case 27:
        std::memset(Input, 0, sizeof Input);
        ClearRow(Row);
        Screen[Row][0] = '%';
        EditPos = 0;
        Column = 1;
        break;
    default:
        // The last byte of Input is never typed into and stays zero as the terminator.
        if (ch <= 0 || ch > 255 || EditPos > DBGCON_INPUT_LENGTH - 1) return;
        {
            char text[2] = {char(ch), 0};
            dbgcon_PutText(text);
            // Typing overwrites at the edit position instead of inserting, as dbgcon_PutText does
            // in the row. Bytes past the text are zero, so typing at the end needs no new
            // terminator.
            Input[EditPos++] = char(ch);
        }
        break;
    }
    dbgcon_Paint();
}

void dbgcon_Paint() {
    if (!Shown || !term_OutputIsTerminal()) return;
    std::string s = "\r\x1b[K" + RowText(Row) + "\r";
    // Skipped for column 0, because terminals take a count of 0 as 1 and would move the cursor.
    if (Column > 0) s += "\x1b[" + std::to_string(Column) + "C";
    term_Write(s.data(), s.size());
}

// Handles at most one key per call; true means a key was taken, even one the console ignores, so a
// caller can repeat until false.
bool dbgcon_PumpTerminal() {
    int key = term_ReadKey();
    if (key == TERM_KEY_NONE) return false;
    switch (key) {
    case TERM_KEY_LEFT:
        dbgcon_OnKeyDown(DBGCON_KEY_LEFT);
        break;
    case TERM_KEY_RIGHT:
        dbgcon_OnKeyDown(DBGCON_KEY_RIGHT);
        break;
    case TERM_KEY_UP:
        dbgcon_OnKeyDown(DBGCON_KEY_UP);
        break;
    case TERM_KEY_DELETE:
        dbgcon_OnKeyDown(DBGCON_KEY_DELETE);
        break;
    case TERM_KEY_DOWN:
        break;
    default:
        dbgcon_OnChar(key);
        break;
    }
    // Every key read is passed on, the down key included, after the console has dealt with it.
    term_PressKey(key);
    return true;
}

bool dbgcon_WaitTerminal(int milliseconds) {
    return term_Wait(milliseconds);
}

// Points into the live grid, so later output changes the text; a row out of range gives an empty
// string.
const char *dbgcon_Row(int row) {
    return row >= 0 && row < DBGCON_ROWS ? Screen[row] : "";
}
int dbgcon_CursorRow() {
    return Row;
}
int dbgcon_CursorColumn() {
    return Column;
}
int dbgcon_EditPosition() {
    return EditPos;
}
const char *dbgcon_InputLine() {
    return Input;
}
