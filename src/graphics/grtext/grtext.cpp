#include "graphics/grtext/grtext.h"

// TODO: the word filter comes with text drawing.
void grtext_PrepareWordFilter() {}
