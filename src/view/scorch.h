// Scorch marks on walls.
#pragma once

// TODO: scorch marks come with the game view.
void scorch_Reset();
// Draws the scorch marks of one face of a room.
void scorch_DrawFace(int room, int face);

struct Vector3;
// A scorch mark on a face of a room or a terrain cell.
// TODO: comes with scorch marks; until then the call is counted.
void scorch_Add(int place, int face, const Vector3 *point, int texture, float size);
extern int ScorchAddCount;
