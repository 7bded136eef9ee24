// Drawing weapon objects and the full-screen colour tint.
#pragma once

// A quad over the whole screen in the colour at constant alpha; each value 0..1.
void weapon_DrawScreenTint(float red, float green, float blue, float alpha);
