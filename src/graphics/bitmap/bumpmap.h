// Bump maps: the texel maps of environment bump mapping, one per bumped game texture. Not reference-counted;
// handles come from a stack of free handles.
#pragma once

#include <cstdint>

using BumpmapHandle = uint16_t;

constexpr int MAX_BUMPMAPS = 500;
constexpr BumpmapHandle BUMPMAP_NONE = 0xFFFF;

enum BumpmapFlags : uint8_t {
    BUMPMAP_USED = 0x01,
    BUMPMAP_DIRTY = 0x02,
};

struct BumpmapRecord {
    uint16_t *texels;
    int16_t hw_slot;
    uint8_t width;
    uint8_t height;
    uint8_t flags;
};

extern BumpmapRecord Bumpmaps[MAX_BUMPMAPS];

void bumpmap_Init();
void bumpmap_CloseAll();
BumpmapHandle bumpmap_Create(int width, int height);
void bumpmap_Release(BumpmapHandle handle);
uint16_t *bumpmap_Pixels(BumpmapHandle handle);
int bumpmap_Width(BumpmapHandle handle);
int bumpmap_Height(BumpmapHandle handle);
