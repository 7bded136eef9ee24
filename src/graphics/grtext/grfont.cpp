#include "graphics/grtext/grfont.h"

#include "core/trace.h"

// TODO: font loading comes with text drawing and fonts.
FontHandle HUD_FONT = 0;
FontHandle SMALL_UI_FONT = 0;

void game_LoadFonts() { trace_Record("game_LoadFonts"); }
void game_SelectFontSize(int) {}
