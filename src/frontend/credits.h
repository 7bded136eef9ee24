// The credits screen: the lines of "GameCredits.txt" scroll up over a full-screen picture while the
// credits theme plays, until the last line has gone or a key is pressed.
#pragma once

#include <cstdint>

enum : uint8_t { CREDIT_HIGHLIGHT = 0, CREDIT_NORMAL = 1, CREDIT_END = 2, CREDIT_BLANK = 3 };

// One line of the scroll. The list's first entry is static, the others live on the heap.
struct CreditEntry {
    uint32_t color; // 0x00RRGGBB
    uint8_t kind;
    char *text; // none for blank lines and the end entry
    CreditEntry *next;
};

// Blank entries before the first line, so the text enters from the bottom of the screen.
constexpr int CREDITS_LEAD_IN = 27;
constexpr int CREDITS_LINE_LENGTH = 200;
constexpr float CREDITS_PIXELS_PER_SECOND = 22.0f;

extern CreditEntry CreditsList;
// The colours of normal and highlighted lines, set by the file's colour lines.
extern uint32_t CreditsNormalColor, CreditsHighlightColor;

void credits_Run();
// Builds the list from the file; false when it cannot be opened (the list is then empty).
bool credits_ReadFile(const char *name);
// Fills the entry from one line; false when the line makes no entry (colour, "*" and ";" lines).
bool credits_ParseLine(const char *line, CreditEntry *entry);
void credits_DrawLines(const CreditEntry *top, float scroll);
bool credits_KeyPressed();
// Frees every entry's text and the heap entries.
void credits_FreeList();
