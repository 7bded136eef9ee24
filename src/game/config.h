// The configuration values: the player-independent settings (renderer, details, sound, force feedback,
// keyboard layout, the last pilot) kept as named values in the game's settings store. They live in the
// globals of the modules that use them; this module reads them at start-up and writes them back at the end.
#pragma once

#include <cstdint>

// Kept and written back only.
extern int ConfigColorModel;
extern int ConfigLight;
extern int8_t ConfigTextureQuality;

// Every value to its default, then what the store holds, then the options that override them.
void init_LoadSettings();
// Writes the values back to the store, in a fixed order.
void init_SaveSettings();

// Decimal values as the store keeps them: written as "%f" would write them in the C locale, read as the C
// runtime's text-to-float conversion reads them (0 for a text that is no number), whatever the locale.
void config_FormatDecimal(double value, char *out, int size);
double config_ParseDecimal(const char *text);
