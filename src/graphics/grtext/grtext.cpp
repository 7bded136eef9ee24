#include "graphics/grtext/grtext.h"

// TODO: the word filter, the text queue and measuring come with text drawing.
void grtext_PrepareWordFilter() {}
void grtext_QueueFont(FontHandle) {}
int grtext_TextHeight(const char *) { return 0; }
