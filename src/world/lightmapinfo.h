// Lightmap-information records: which rectangle of which lightmap page belongs to a face, and how it
// lies in the world. Shared by faces and objects and counted by use.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_LIGHTMAP_INFOS = 65534;
constexpr uint16_t LIGHTMAP_INFO_NONE = 0xFFFF;

struct LightmapInfo {
    uint8_t texel_size_x;
    uint8_t texel_size_y;
    uint16_t lightmap;
    Vector3 upper_left;
    Vector3 normal;
    uint8_t width;
    uint8_t height;
    uint8_t x;
    uint8_t y;
    // 0 = free. Wider than a byte: hundreds of faces may share one record.
    uint32_t use_count;
    int16_t undo_record;
    uint8_t type;
};

// Null on a dedicated server, which keeps no lightmaps.
extern LightmapInfo *LightmapInfos;
// Records in use, and the depth of the free-index stack.
extern int lightmap_info_used;

// Program start (restart false) and level restarts (true): every record free.
void lightmapinfo_Init(bool restart = false);
// The next free record, with a new page of width × height zero texels when with_lightmap is set.
// LIGHTMAP_INFO_NONE when all records are in use or the page cannot be made.
uint16_t lightmapinfo_Alloc(int width, int height, int type, bool with_lightmap);
void lightmapinfo_Release(int index);
int lightmapinfo_Width(int index);
int lightmapinfo_Height(int index);
