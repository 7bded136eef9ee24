// Fonts.
#pragma once

using FontHandle = int;

// The font of the HUD, chosen by screen width.
extern FontHandle HUD_FONT;
