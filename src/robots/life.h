// The level's random life record.
#pragma once

// TODO: the life record comes with robots.
void life_DrawCounts();
void life_Reset();
struct CFILE;
// Reads the level's "LIFE" chunk.
void life_ReadChunk(CFILE *file);
