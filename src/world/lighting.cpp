#include "world/lighting.h"

#include <cstring>

#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"

float IntensityRamp[256];
float LightPow6Table[LIGHT_POW_TABLE_SIZE];
float LightPow4Table[LIGHT_POW_TABLE_SIZE];
uint8_t LitRecordBits[8192];
uint8_t *LightUndoBuffer = nullptr;
int LightUndoBufferSize = 0;
LightUndoRecord *LightUndoRecords = nullptr;

namespace {
void lighting_Close() {
    if (LightUndoBuffer) mem_free(LightUndoBuffer);
    if (LightUndoRecords) mem_free(LightUndoRecords);
    LightUndoBuffer = nullptr;
    LightUndoRecords = nullptr;
}
} // namespace

void lighting_Init() {
    std::memset(LitRecordBits, 0, sizeof LitRecordBits);
    lighting_Close();
    LightUndoBufferSize = mem_LowMemory ? 500000 : 1000000;
    LightUndoBuffer = static_cast<uint8_t *>(mem_malloc(LightUndoBufferSize));
    LightUndoRecords =
        static_cast<LightUndoRecord *>(mem_malloc(sizeof(LightUndoRecord) * MAX_LIGHT_UNDO_RECORDS));
    for (int i = 0; i < MAX_LIGHT_UNDO_RECORDS; i++) {
        LightUndoRecords[i].texels = nullptr;
        LightUndoRecords[i].in_use = 0;
    }
    for (int k = 0; k < 256; k++)
        IntensityRamp[k] = k / 255.0f;
    // The step is the single-precision 1/4095; the powers are taken in extended precision.
    const float step = 1.0f / 4095.0f;
    for (int i = 0; i < LIGHT_POW_TABLE_SIZE; i++) {
        long double d = static_cast<long double>(i * step);
        long double d2 = d * d;
        LightPow4Table[i] = static_cast<float>(d2 * d2);
        LightPow6Table[i] = static_cast<float>(d2 * d2 * d2);
    }
    exit_Register(lighting_Close);
}

uint8_t lighting_FloatToByte(float value) {
    if (!(value >= 0.0f && value <= 1.0f)) return 0;
    for (int k = 0; k < 256; k++)
        if (k / 255.0f > value) return static_cast<uint8_t>(k);
    return 255;
}

// TODO: lightmaps and dynamic lights come with the world.
void lighting_RelightQueuedFaces() {
    trace_Record("lighting_RelightQueuedFaces");
}
void lighting_UndoDynamicLight() {
    trace_Record("lighting_UndoDynamicLight");
}

void lighting_PadChangedLightmaps() {}
