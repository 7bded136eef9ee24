// Ambient sounds of the viewer's room.
#pragma once

void ambient_Frame();
// Reads the ambient sound patterns at start-up.
void ambient_Setup();
// Level start: every pattern gets a random first delay.
void ambient_PrepareLevel();
// The index of the ambient sound pattern of that name, -1 when none.
int ambient_LookupPattern(const char *name);
