// Ray and sphere casts through the world.
#pragma once

// Casts made this frame; the frame loop clears it at the start of every frame.
extern int FviFrameCastCount;
// Clears the ray caster's room and terrain-cell visit marks.
void fvi_ClearVisited();
