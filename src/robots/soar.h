// The bridge to the outside agent library ("Soar.dll" beside the program): at each level start it is
// given the world's tables and a table of callbacks, once per frame the frame time, and at level end
// its end. Without the library (the usual case) nothing happens.
#pragma once

#include <soar.h>

// Set between the library's start and end of a level.
extern bool SoarActive;

// Loads the library from the program's own directory on first use and starts it for the level.
void soar_StartLevel();
void soar_EndLevel();
// One step of the library by the frame time; nothing while it is not active.
void soar_Tick(float frameTime);
// Closes the library (tests; the next level start loads it again).
void soar_Unload();
bool soar_Loaded();

// The callbacks, as the library reaches them through the table.
extern const SoarCallbackTable SoarCallbacks;
bool soar_ApplyControls(int object, const SoarControlRecord *controls);
