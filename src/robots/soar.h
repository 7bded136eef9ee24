// The bridge to the outside AI library.
#pragma once

// TODO: the bridge comes with robots.
void soar_StartLevel();
void soar_EndLevel();

// Set while the outside library runs a level. The library is never present in play; tests set the flag.
extern bool SoarActive;
// Ticks made since the counter was cleared, for the tests.
extern int SoarTickCount;
// One step of the library's agents by the frame time; nothing while it is not active.
void SoarTick(float frameTime);
