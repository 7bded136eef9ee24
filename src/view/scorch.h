// Scorch marks: the dark marks weapon hits leave on walls, in a ring of 500 shared by the level.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_SCORCHES = 500;
constexpr int MAX_SCORCH_TEXTURES = 10;
// A face carries at most this many marks' worth of size (each mark counts its radius, at least 1).
constexpr int SCORCH_FACE_BUDGET = 30;

struct ScorchMark {
    uint32_t face_key; // room × 65536 + face
    Vector3 pos;
    uint8_t texture; // index into the scorch texture list
    int8_t right[3]; // the mark's right vector × −127
    int8_t up[3];    // its up vector × 127
    uint8_t size;    // radius × 16
};

// Empties the ring (the texture list is kept).
void scorch_Reset();
// A mark where a weapon hit a wall; refused silently when it does not fit the face.
void scorch_Add(int room, int face, const Vector3 *pos, int texture, float radius);
// The renderer states the marks are drawn in: multiplied over the face, a little nearer, no depth writes.
void scorch_SetDrawState();
// Draws the marks of one face of a room.
void scorch_DrawFace(int room, int face);
// Before the mark at the ring index is overwritten: clears its face's flag when no other mark is on it.
void scorch_FindOldestOnFace(int index);

// The ring and the texture list (tests).
const ScorchMark *scorch_Mark(int index);
int scorch_Head();
int scorch_Tail();
int scorch_TextureCount();
// Forgets the texture list too (tests).
void scorch_ClearTextures();
