// Text drawing. During a frame callers set colour, alpha, font, scale and style and queue strings at
// screen positions; grtext_DrawAll sets the renderer up for text once, replays the queue and empties it.
// Inside a text: 1 r g b sets the colour 0x00RRGGBB, 2 n moves to column n (4 pixels each), 9 is a tab,
// 10 a line break.
#pragma once

#include <cstdint>

#include "graphics/grtext/grfont.h"

constexpr int GRTEXT_QUEUE_SIZE = 16392;

// Queue commands.
enum : uint8_t {
    GRTEXT_STRING = 1,
    GRTEXT_COLOR = 2,
    GRTEXT_COLOR_ONLY = 3,
    GRTEXT_FONT = 4,
    GRTEXT_ALPHA = 5,
    GRTEXT_STYLE = 7,
    GRTEXT_SCALE = 8,
};

// Style flags.
enum : int { GRTEXT_STYLE_ADDITIVE = 0x01, GRTEXT_STYLE_SHADOW = 0x02 };

// Queueing -----------------------------------------------------------------------------------------------
void grtext_ClearQueue();
void grtext_QueueColor(int color);
void grtext_QueueColorOnly(int color);
int grtext_CurrentColor();
void grtext_QueueAlpha(int alpha);
uint8_t grtext_CurrentAlpha();
void grtext_QueueFont(FontHandle font);
FontHandle grtext_CurrentFont();
void grtext_QueueScale(float scale);
void grtext_QueueStyle(int flags);
// A command that does not fit in the queue is dropped.
void grtext_QueueString(int x, int y, const char *text);
// A formatted text of more than 511 characters is not queued.
void grtext_FormatAt(int x, int y, const char *format, ...) __attribute__((format(printf, 3, 4)));
void grtext_FormatCentered(int xOffset, int y, const char *format, ...) __attribute__((format(printf, 3, 4)));
void grtext_SetClipWindow(int left, int top, int right, int bottom, int tabMultiple);
void grtext_GetClipWindow(int *left, int *top, int *right, int *bottom, int *tabMultiple);
void grtext_EnableWordFilter(bool on);
void grtext_PrepareWordFilter();

// The queue as it stands (tests).
const uint8_t *grtext_QueueBytes();
int grtext_QueueLength();

// Drawing and measuring -----------------------------------------------------------------------------------
void grtext_DrawAll();
void grtext_RunQueue();
// Queues the colour, the alpha and the text, and draws the queue at once.
void grtext_DrawText(int x, int y, uint32_t color, int alpha, const char *text);
void grtext_DrawLines(int x, int y, const char *text);
// Draw one line (up to its line break or end) without clipping / clipped to the window; the x after it.
int grtext_DrawLineFast(int x, int y, const char *line);
int grtext_DrawLineClipped(int x, int y, const char *line);

int grtext_TextWidth(const char *text);
int grtext_TextWidthFor(const FontMetrics *metrics, const char *text);
// The height of the text's lines, line spacing included.
int grtext_TextHeight(const char *text);
int grtext_TextHeightFor(const FontMetrics *metrics, const char *text);
// destination must hold the source with its terminating zero.
void grtext_WrapText(const char *source, char *destination, int width, FontHandle font);
// Copies the first line into buffer; the text after its line break, or null after the last line.
const char *grtext_NextLine(const char *text, char *buffer);
