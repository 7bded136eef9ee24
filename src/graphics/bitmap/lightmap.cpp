/*
 * Keeps a fixed table of reference-counted 16-bit pixel blocks and hands out table indices as
 * handles. FreeStack and Taken manage the indices: entries from Taken upward are free, so
 * lightmap_Create pops there and the last lightmap_Release pushes the handle back. lightmap_Init
 * must run first, since a stack of zeros would give out handle 0 every time.
 */
#include "graphics/bitmap/lightmap.h"

#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"

LightmapRecord Lightmaps[MAX_LIGHTMAPS];

namespace {
LightmapHandle FreeStack[MAX_LIGHTMAPS];
int Taken = 0;

bool InUse(LightmapHandle handle) {
    return handle < MAX_LIGHTMAPS && Lightmaps[handle].ref_count > 0;
}
} // namespace

void lightmap_Init() {
    for (int i = 0; i < MAX_LIGHTMAPS; i++) {
        Lightmaps[i] = LightmapRecord{};
        Lightmaps[i].hw_slot = -1;
        FreeStack[i] = static_cast<LightmapHandle>(i);
    }
    Taken = 0;
    exit_Register(lightmap_CloseAll);
}

void lightmap_CloseAll() {
    for (int i = 0; i < MAX_LIGHTMAPS; i++)
        while (Lightmaps[i].ref_count > 0)
            lightmap_Release(static_cast<LightmapHandle>(i));
}

LightmapHandle lightmap_Create(int width, int height) {
    // The level reader passes sizes from the level file; they must fit the byte fields the back ends read.
    if (width < 1 || height < 1 || width > LIGHTMAP_MAX_SIZE || height > LIGHTMAP_MAX_SIZE)
        return LIGHTMAP_NONE;
    if (Taken >= MAX_LIGHTMAPS) return LIGHTMAP_NONE;
    LightmapHandle handle = FreeStack[Taken++];
    LightmapRecord &lm = Lightmaps[handle];
    lm = LightmapRecord{};
    lm.pixels = static_cast<uint16_t *>(mem_malloc(width * height * 2));
    if (!lm.pixels) {
        // Undo the pop, so that a failed allocation costs no handle.
        FreeStack[--Taken] = handle;
        lm.hw_slot = -1;
        return LIGHTMAP_NONE;
    }
    lm.width = static_cast<uint8_t>(width);
    lm.height = static_cast<uint8_t>(height);
    lm.ref_count = 1;
    lm.hw_slot = -1;
    lm.flags = LIGHTMAP_DIRTY;
    int larger = width > height ? width : height;
    // The longer side is rounded up to a power of two, at least 2: a 20 by 50 lightmap gets 64.
    int square = 2;
    while (square < larger)
        square *= 2;
    lm.square_size = static_cast<uint8_t>(square);
    return handle;
}

void lightmap_Release(LightmapHandle handle) {
    if (!InUse(handle)) return;
    LightmapRecord &lm = Lightmaps[handle];
    if (--lm.ref_count > 0) return;
    mem_free(lm.pixels);
    lm.pixels = nullptr;
    lm.hw_slot = -1;
    // This may overwrite the number of another live handle, which does no harm because entries
    // below Taken are not read.
    FreeStack[--Taken] = handle;
}

int lightmap_Width(LightmapHandle handle) {
    return InUse(handle) ? Lightmaps[handle].width : -1;
}
int lightmap_Height(LightmapHandle handle) {
    return InUse(handle) ? Lightmaps[handle].height : -1;
}
uint16_t *lightmap_Pixels(LightmapHandle handle) {
    return InUse(handle) ? Lightmaps[handle].pixels : nullptr;
}
