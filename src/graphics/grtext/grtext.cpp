#include "graphics/grtext/grtext.h"

#include "core/trace.h"

// TODO: the word filter, the text queue and measuring come with text drawing.
void grtext_PrepareWordFilter() {}
void grtext_QueueFont(FontHandle) {}
int grtext_TextHeight(const char *) { return 0; }
void grtext_DrawText(int, int, uint32_t, int, const char *) { trace_Record("grtext_DrawText"); }
// TODO: the clip window takes effect with the text queue.
void grtext_SetClipWindow(int, int, int, int, int) {}
