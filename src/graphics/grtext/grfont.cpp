#include "graphics/grtext/grfont.h"

// TODO: font loading comes with text drawing and fonts.
FontHandle HUD_FONT = 0;
