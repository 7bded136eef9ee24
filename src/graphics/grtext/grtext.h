// Text drawing.
#pragma once

#include "graphics/grtext/grfont.h"

void grtext_PrepareWordFilter();
void grtext_QueueFont(FontHandle font);
// The height of the text's lines, spacing included.
int grtext_TextHeight(const char *text);
