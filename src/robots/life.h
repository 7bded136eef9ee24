// The level's random life record.
#pragma once

// TODO: the life record comes with robots.
void life_DrawCounts();
void life_Reset();
