/*
 * Keeps a fixed pool of lightmap-info records and hands them out by index. FreeIndices is a stack
 * whose depth is lightmap_info_used: taking a record reads the entry at the depth and moves up,
 * giving one back moves down and writes the index there, so the record freed last is taken next. A
 * record starts with one use, further holders raise use_count themselves, and the release that
 * brings it to zero also gives back its lightmap page. Without a pool, allocation yields
 * LIGHTMAP_INFO_NONE and the other calls do nothing or return 0.
 */
#include "world/lightmapinfo.h"

#include <cstring>

#include "core/gamestate.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/renderer.h"

LightmapInfo *LightmapInfos = nullptr;
int lightmap_info_used = 0;

namespace {

uint16_t *FreeIndices = nullptr;
bool HandlerRegistered = false;

void FreePool() {
    mem_free(LightmapInfos);
    mem_free(FreeIndices);
    LightmapInfos = nullptr;
    FreeIndices = nullptr;
    lightmap_info_used = 0;
}

bool Valid(int index) {
    return LightmapInfos && index >= 0 && index < MAX_LIGHTMAP_INFOS;
}

} // namespace

void lightmapinfo_Init(bool restart) {
    trace_Record("lightmapinfo_Init");
    if (DedicatedServer) return;
    if (!restart || !LightmapInfos) {
        FreePool();
        LightmapInfos = static_cast<LightmapInfo *>(mem_malloc(sizeof(LightmapInfo) * MAX_LIGHTMAP_INFOS));
        FreeIndices = static_cast<uint16_t *>(mem_malloc(sizeof(uint16_t) * MAX_LIGHTMAP_INFOS));
        // Both arrays or neither: after one failed allocation the pool stays null, which the other
        // functions test for.
        if (!LightmapInfos || !FreeIndices) {
            FreePool();
            return;
        }
        std::memset(LightmapInfos, 0, sizeof(LightmapInfo) * MAX_LIGHTMAP_INFOS);
        for (int i = 0; i < MAX_LIGHTMAP_INFOS; i++)
            FreeIndices[i] = static_cast<uint16_t>(i);
    }
    lightmap_info_used = 0;
    if (!HandlerRegistered) HandlerRegistered = exit_Register(FreePool);
}

uint16_t lightmapinfo_Alloc(int width, int height, int type, bool with_lightmap) {
    if (!LightmapInfos || lightmap_info_used >= MAX_LIGHTMAP_INFOS) return LIGHTMAP_INFO_NONE;
    uint16_t index = FreeIndices[lightmap_info_used];
    LightmapInfo &info = LightmapInfos[index];
    std::memset(&info, 0, sizeof info);
    if (with_lightmap) {
        // The depth moves up after the page exists, so a failed lightmap_Create leaves this index
        // on the stack for the next call.
        LightmapHandle page = lightmap_Create(width, height);
        if (page == LIGHTMAP_NONE) return LIGHTMAP_INFO_NONE;
        uint16_t *texels = lightmap_Pixels(page);
        if (texels)
            std::memset(texels, 0,
                        sizeof(uint16_t) * static_cast<size_t>(width) * static_cast<size_t>(height));
        info.lightmap = page;
    }
    lightmap_info_used++;
    info.use_count = 1;
    info.type = static_cast<uint8_t>(type);
    info.undo_record = -1;
    info.width = static_cast<uint8_t>(width);
    info.height = static_cast<uint8_t>(height);
    info.x = 0;
    info.y = 0;
    return index;
}

void lightmapinfo_Release(int index) {
    if (DedicatedServer || !Valid(index)) return;
    LightmapInfo &info = LightmapInfos[index];
    if (info.use_count == 0) return;
    if (--info.use_count > 0) return;
    renderer_ReleaseTexture(info.lightmap, TEXKIND_LIGHTMAP);
    lightmap_Release(info.lightmap);
    // With 3 records in use, releasing index 0 writes 0 to entry 2 and the depth becomes 2; the
    // next allocation returns 0.
    FreeIndices[--lightmap_info_used] = static_cast<uint16_t>(index);
}

int lightmapinfo_Width(int index) {
    if (!Valid(index) || LightmapInfos[index].use_count == 0) return 0;
    return LightmapInfos[index].width;
}

int lightmapinfo_Height(int index) {
    if (!Valid(index) || LightmapInfos[index].use_count == 0) return 0;
    return LightmapInfos[index].height;
}
