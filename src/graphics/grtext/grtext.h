// Text drawing.
#pragma once

#include <cstdint>

#include "graphics/grtext/grfont.h"

void grtext_PrepareWordFilter();
void grtext_QueueFont(FontHandle font);
// The height of the text's lines, spacing included.
int grtext_TextHeight(const char *text);
// Draws a text at a position in a colour (0xRRGGBB) and alpha with the current font.
void grtext_DrawText(int x, int y, uint32_t color, int alpha, const char *text);
// The window queued text is clipped to, and the tab stops' spacing.
void grtext_SetClipWindow(int left, int top, int right, int bottom, int tabMultiple);
