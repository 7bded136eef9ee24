/*
 * Gives the clock its storage; FrameDuration starts at a tenth of a second.
 */
#include "core/clock.h"

float GameClock = 0;
float FrameDuration = 0.1f;
bool GamePaused = false;
