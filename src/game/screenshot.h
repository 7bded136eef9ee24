// Screenshots: the front screen written as a numbered TGA file in the base directory.
#pragma once

// Writes the front screen to the first free "Screenshot%.3d.tga" in the base directory.
void game_SaveScreenshot();
