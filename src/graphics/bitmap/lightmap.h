// Lightmaps: the 16-bit light textures of room faces, terrain cells and objects, drawn as the second
// texture. Handles come from a stack of free handles, so creating and releasing cost a push or a pop.
#pragma once

#include <cstdint>

using LightmapHandle = uint16_t;

constexpr int MAX_LIGHTMAPS = 65534;
constexpr LightmapHandle LIGHTMAP_NONE = 0xFFFF;
// Sizes are kept in bytes and the square size must be a power of two that fits one.
constexpr int LIGHTMAP_MAX_SIZE = 128;

enum LightmapFlags : uint8_t {
    LIGHTMAP_DIRTY = 0x01,
    LIGHTMAP_DIRTY_RECT = 0x02,
    LIGHTMAP_TERRAIN = 0x04,
    LIGHTMAP_NEVER_UPLOADED = 0x08,
};

struct LightmapRecord {
    uint8_t width;
    uint8_t height;
    uint16_t *pixels;
    uint16_t ref_count;
    uint8_t flags;
    int16_t hw_slot;
    uint8_t square_size;
    uint8_t rect_left, rect_top, rect_right, rect_bottom;
};

extern LightmapRecord Lightmaps[MAX_LIGHTMAPS];

void lightmap_Init();
void lightmap_CloseAll();
LightmapHandle lightmap_Create(int width, int height);
void lightmap_Release(LightmapHandle handle);
int lightmap_Width(LightmapHandle handle);
int lightmap_Height(LightmapHandle handle);
uint16_t *lightmap_Pixels(LightmapHandle handle);
