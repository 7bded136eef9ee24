// Scorch marks on walls.
#pragma once

// TODO: scorch marks come with the game view.
void scorch_Reset();
// Draws the scorch marks of one face of a room.
void scorch_DrawFace(int room, int face);
