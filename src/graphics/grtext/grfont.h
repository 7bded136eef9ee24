// Fonts.
#pragma once

using FontHandle = int;

// The font of the HUD, chosen by screen width.
extern FontHandle HUD_FONT;
// The small font of the UI.
extern FontHandle SMALL_UI_FONT;
// Loads the game's fonts.
void game_LoadFonts();
// Loads the HUD font that suits the screen width.
void game_SelectFontSize(int screenWidth);
