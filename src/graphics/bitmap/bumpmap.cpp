/*
 * Hands out fixed-size table slots for 16-bit texel maps and takes them back. Create pops a handle
 * off a stack and allocates its texels, and Release frees them and pushes the handle back.
 * bumpmap_Init must run before the first Create, because it fills the stack and clears records
 * without freeing their texels.
 */
#include "graphics/bitmap/bumpmap.h"

#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"

BumpmapRecord Bumpmaps[MAX_BUMPMAPS];

namespace {
BumpmapHandle FreeStack[MAX_BUMPMAPS];
// Entries of FreeStack from this index up are the free handles, so the handle released last is
// reused first.
int Taken = 0;

bool InUse(BumpmapHandle handle) {
    // The range test comes first so that BUMPMAP_NONE (65535) is rejected before it can index the
    // table.
    return handle < MAX_BUMPMAPS && (Bumpmaps[handle].flags & BUMPMAP_USED);
}
} // namespace

void bumpmap_Init() {
    for (int i = 0; i < MAX_BUMPMAPS; i++) {
        Bumpmaps[i] = BumpmapRecord{};
        Bumpmaps[i].hw_slot = -1;
        FreeStack[i] = static_cast<BumpmapHandle>(i);
    }
    Taken = 0;
    exit_Register(bumpmap_CloseAll);
}

void bumpmap_CloseAll() {
    for (int i = 0; i < MAX_BUMPMAPS; i++)
        bumpmap_Release(static_cast<BumpmapHandle>(i));
}

BumpmapHandle bumpmap_Create(int width, int height) {
    // The size is kept in bytes.
    if (width < 1 || height < 1 || width > 255 || height > 255 || Taken >= MAX_BUMPMAPS) return BUMPMAP_NONE;
    BumpmapHandle handle = FreeStack[Taken++];
    BumpmapRecord &bm = Bumpmaps[handle];
    bm = BumpmapRecord{};
    bm.hw_slot = -1;
    bm.texels = static_cast<uint16_t *>(mem_malloc(width * height * 2));
    if (!bm.texels) {
        // Undoes the pop, so a failed allocation costs no slot.
        FreeStack[--Taken] = handle;
        return BUMPMAP_NONE;
    }
    bm.flags = BUMPMAP_USED | BUMPMAP_DIRTY;
    bm.width = static_cast<uint8_t>(width);
    bm.height = static_cast<uint8_t>(height);
    return handle;
}

void bumpmap_Release(BumpmapHandle handle) {
    if (!InUse(handle)) return;
    BumpmapRecord &bm = Bumpmaps[handle];
    mem_free(bm.texels);
    bm.texels = nullptr;
    bm.flags &= static_cast<uint8_t>(~BUMPMAP_USED);
    FreeStack[--Taken] = handle;
}

uint16_t *bumpmap_Pixels(BumpmapHandle handle) {
    return InUse(handle) ? Bumpmaps[handle].texels : nullptr;
}
int bumpmap_Width(BumpmapHandle handle) {
    // Only the range is checked: a released handle reports its old size until its slot is reused.
    return handle < MAX_BUMPMAPS ? Bumpmaps[handle].width : -1;
}
int bumpmap_Height(BumpmapHandle handle) {
    return handle < MAX_BUMPMAPS ? Bumpmaps[handle].height : -1;
}
