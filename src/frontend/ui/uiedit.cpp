/*
 * Keeps a line of typed text with its cursor and draws the part that fits. KeyPressed edits the
 * buffer in place and moves the cursor; drawing then works out which characters are visible and
 * stores that for the next key. One box at a time takes typing: UI.activeEdit names it and its
 * owner's EditActive mirrors it, so entry has to begin and end through StartEntry and EndEntry.
 * Enter ends entry and chooses the control, Escape only ends it. Without a buffer, keys and
 * drawing do nothing.
 */
#include "frontend/ui/uiedit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "frontend/ui/uisystem.h"

namespace {

constexpr int FirstLength = 32;

// The integer value at the start of a text, as a C reader takes it, held to the int range.
int LeadingNumber(const char *text) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        // Held one above INT_MAX, so long digit strings cannot overflow and -2147483648 still
        // comes out exact; without the sign the same digits are clamped to 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

UIEdit::~UIEdit() {
    UIEdit::Teardown();
}

void UIEdit::Build(UIPanel *window, int id, int x, int y, int w, int h, int flags) {
    UIEdit::Teardown();
    MaxLen = FirstLength;
    Buffer = new char[MaxLen + 1]();
    TextColor = 0xFFFFFF;
    EditFont = -1;
    IsActive = false;
    Cursor = 0;
    // -1 asks the next drawing to pick a start that keeps the end of the text in view.
    FirstVisible = -1;
    VisibleCount = 0;
    Typed = false;
    AreaLeft = 2;
    AreaRight = w - 2;
    AreaOffset = 0;
    UIControl::Build(window, id, x, y, w, h, flags);
}

void UIEdit::SetMaxLength(int length) {
    length = std::max(0, length);
    auto *buffer = new char[length + 1]();
    if (Buffer) std::strncpy(buffer, Buffer, static_cast<size_t>(length));
    buffer[length] = 0;
    delete[] Buffer;
    Buffer = buffer;
    MaxLen = length;
    // A cursor past the shorter text would point outside the new buffer.
    int len = static_cast<int>(std::strlen(Buffer));
    Cursor = std::min(Cursor, len);
    FirstVisible = std::min(FirstVisible, len);
}

void UIEdit::AssignText(const char *text) {
    if (!Buffer) return;
    if (!text) text = "";
    if (Flags & UIF_EDIT_DIGITS) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", LeadingNumber(text));
        std::snprintf(Buffer, static_cast<size_t>(MaxLen) + 1, "%s", number);
    } else {
        std::snprintf(Buffer, static_cast<size_t>(MaxLen) + 1, "%s", text);
    }
    Cursor = static_cast<int>(std::strlen(Buffer));
    FirstVisible = -1;
}

void UIEdit::ReadText(char *buffer, int size) const {
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", Text());
}

void UIEdit::SetTextArea(int left, int right, int verticalOffset) {
    AreaLeft = left;
    AreaRight = right;
    AreaOffset = verticalOffset;
}

void UIEdit::StartEntry() {
    // The other box ends first: if both have the same owner, ending it later would clear the
    // EditActive just set.
    if (UI.activeEdit && UI.activeEdit != this) UI.activeEdit->EndEntry();
    IsActive = true;
    if (Owner) Owner->EditActive = 1;
    UI.activeEdit = this;
}

void UIEdit::EndEntry() {
    // Only the box that takes typing lets go of it: another box's ending leaves the active one as it is.
    if (!IsActive && UI.activeEdit != this) return;
    IsActive = false;
    if (UI.activeEdit == this) UI.activeEdit = nullptr;
    if (Owner) Owner->EditActive = 0;
}

FontHandle UIEdit::FontInUse() const {
    return EditFont >= 0 ? EditFont : (Owner ? Owner->Font : ui_DefaultFont());
}

void UIEdit::KeyPressed(int key) {
    if (!Buffer) return;
    int c = grfont_KeyToChar(FontInUse(), key);
    if (!IsActive) StartEntry();
    int len = static_cast<int>(std::strlen(Buffer));
    if (key == KEY_ESC) {
        EndEntry();
        return;
    }
    if (key == KEY_ENTER) {
        EndEntry();
        Choose();
        return;
    }
    if (key == KEY_DELETE) {
        if (Cursor < len)
            std::memmove(Buffer + Cursor, Buffer + Cursor + 1, static_cast<size_t>(len - Cursor));
        return;
    }
    bool digitsOnly = Flags & UIF_EDIT_DIGITS;
    if (Cursor < MaxLen && len < MaxLen && c >= 32 && c < 127 && (!digitsOnly || (c >= '0' && c <= '9'))) {
        // The + 1 moves the terminator too: putting b into ac at cursor 1 shifts 2 bytes, the c
        // and the 0 after it.
        std::memmove(Buffer + Cursor + 1, Buffer + Cursor, static_cast<size_t>(len - Cursor + 1));
        Buffer[Cursor++] = static_cast<char>(c);
        len++;
        Typed = true;
        // Only a character typed at the very end finishes the entry; one put in the middle leaves
        // the cursor short of MaxLen even when the text is now full.
        if (Cursor >= MaxLen && (Flags & UIF_EDIT_FINISH_WHEN_FULL)) {
            EndEntry();
            Choose();
            return;
        }
    }
    if (key == KEY_RIGHT && Cursor < len) {
        Cursor++;
        // VisibleCount is 0 when the last drawing cut nothing off, and then the view need not
        // move.
        if (VisibleCount && FirstVisible >= 0 && Cursor > FirstVisible + VisibleCount) FirstVisible++;
    }
    if (Cursor > 0) {
        if (key == KEY_LEFT) {
            Cursor--;
        } else if (key == KEY_BACKSPACE) {
            std::memmove(Buffer + Cursor - 1, Buffer + Cursor, static_cast<size_t>(len - Cursor + 1));
            Cursor--;
        }
    }
    if (FirstVisible > Cursor) FirstVisible = Cursor;
}

void UIEdit::ButtonPressed(int button) {
    if (button != 1) return;
    if (!IsActive)
        StartEntry();
    else if (!MouseInside())
        EndEntry();
}

void UIEdit::Choose() {
    EndEntry();
    UIControl::Choose();
}

void UIEdit::Paint() {
    if (Flags & UIF_BORDER) ui_Outline(0x808080, AreaLeft - 1, 0, AreaRight + 1, H);
    DrawText();
}

void UIEdit::DrawText() {
    if (!Buffer) return;
    if (EditFont >= 0) ui_SelectFont(EditFont);
    int len = static_cast<int>(std::strlen(Buffer));
    std::string shown =
        (Flags & UIF_EDIT_MASKED) ? std::string(static_cast<size_t>(len), '*') : std::string(Buffer);
    // Full strength while active or focused, 164 at rest; being disabled overrides both.
    uint8_t alpha = IsActive || (Owner && Owner->Focus == this) ? 255 : 164;
    if (Disabled) alpha = 96;
    int underscore = ui_MeasureWidth("_");
    int room = AreaRight - AreaLeft;
    if (FirstVisible < 0) {
        FirstVisible = 0;
        while (FirstVisible < len && ui_MeasureWidth(shown.c_str() + FirstVisible) + underscore > room)
            FirstVisible++;
    }
    // substr throws when its start lies past the end, so the start is held to the length.
    FirstVisible = std::min(FirstVisible, len);
    std::string part = shown.substr(static_cast<size_t>(FirstVisible));
    bool cut = false;
    while (!part.empty() && ui_MeasureWidth(part.c_str()) > room - 2 * underscore) {
        part.pop_back();
        cut = true;
    }
    VisibleCount = cut ? static_cast<int>(part.size()) : 0;
    // After typing, a text too long for the box moves on by one character. It shows from the next
    // drawing on, as this one's part is already cut.
    if (cut && Typed) {
        FirstVisible = std::min(FirstVisible + 1, len);
        Typed = false;
    }
    int y = H / 2 + AreaOffset - ui_FontLineHeight() / 2;
    ui_TextMode(UI_TEXT_PLAIN);
    ui_TextAlpha(alpha);
    ui_Print(TextColor, AreaLeft, y, part.c_str());
    // The cursor blinks by showing on odd seconds; its place is the width of the text from
    // FirstVisible up to it.
    if (IsActive && static_cast<int>(timer_Seconds()) % 2 == 1) {
        int upTo = std::max(0, Cursor - FirstVisible);
        std::string before = shown.substr(static_cast<size_t>(FirstVisible), static_cast<size_t>(upTo));
        ui_TextAlpha(alpha);
        ui_Print(TextColor, AreaLeft + ui_MeasureWidth(before.c_str()) + 1, y, "_");
    }
}

void UIEdit::Teardown() {
    // Clears the shared pointer so it does not go on naming a box whose buffer is gone.
    if (UI.activeEdit == this) {
        UI.activeEdit = nullptr;
        if (Owner) Owner->EditActive = 0;
    }
    IsActive = false;
    delete[] Buffer;
    Buffer = nullptr;
}
