// Lighting: the start-up tables and the dynamic lights of a frame.
#pragma once

#include <cstdint>

constexpr int LIGHT_POW_TABLE_SIZE = 4096;
constexpr int MAX_LIGHT_UNDO_RECORDS = 2000;

struct LightUndoRecord {
    int16_t *texels;
    uint8_t in_use;
};

// Entry k = k / 255: light values to bytes.
extern float IntensityRamp[256];
// Entry i = (i / 4095)^6 and (i / 4095)^4, read at trunc(4095 × x) for x in 0..1. The fourth power is
// the specular curve that turns a model highlight's strength into an alpha.
extern float LightPow6Table[LIGHT_POW_TABLE_SIZE];
extern float LightPow4Table[LIGHT_POW_TABLE_SIZE];
// One bit per lightmap-info record lit by the light being applied.
extern uint8_t LitRecordBits[8192];
extern uint8_t *LightUndoBuffer;
extern int LightUndoBufferSize;
extern LightUndoRecord *LightUndoRecords;

// A light value 0..1 as a byte: the count of ramp entries k / 255 not above it, 255 for 1.0 and
// above it within range, 0 outside 0..1.
uint8_t lighting_FloatToByte(float value);

// Program start: the tables above, the undo buffer and its records; frees them at exit.
void lighting_Init();

// Relights the faces queued during the frame.
void lighting_RelightQueuedFaces();
// Restores what the frame's dynamic lights changed.
void lighting_UndoDynamicLight();
// Refills the borders of the lightmap rectangles the frame's lights changed.
// TODO: comes with dynamic lighting; until then the call is traced.
void lighting_PadChangedLightmaps();
