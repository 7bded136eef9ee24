/*
 * Manages a fixed table of 16-bit bitmaps that are addressed by index, counted by reference and
 * found by name through a chained hash table. bitmap_InitLibrary must run first, because creating
 * and loading are refused before it. A file is either read at once or only declared; a declared
 * record stays marked BITMAP_PAGED_OUT until an accessor that goes through Prepare has its pixels
 * read. The mip levels of a bitmap follow one another in a single block, so level addresses are
 * computed from the width and height of level 0.
 */
#include "graphics/bitmap/bitmain.h"

#include <cctype>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "graphics/bitmap/bumpmap.h"
#include "graphics/bitmap/iff.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/bitmap/pcx.h"
#include "graphics/bitmap/tga.h"

// A handle is an index into this table, and a ref_count of 0 is what marks a slot as free. Records
// stay in place, so the name table can point straight at them.
BitmapRecord Bitmaps[MAX_BITMAPS];

namespace {

// The node holds no copy of the name, and removal finds the bucket from the record's current name.
// A record must therefore leave the table before its name changes.
struct HashNode {
    HashNode *next;
    BitmapRecord *record;
};

HashNode **NameHash = nullptr;
bool Initialised = false;

bool ValidHandle(BitmapHandle handle) {
    return handle >= 0 && handle < MAX_BITMAPS;
}
bool InUse(BitmapHandle handle) {
    return ValidHandle(handle) && Bitmaps[handle].ref_count > 0;
}

// Pixels of one level of a w × h picture; a level past the last halving has none.
size_t LevelPixels(int width, int height, int level) {
    // Sizes fit in 16 bits, so 16 halvings leave nothing (65535 >> 16 is 0). Stopping here also
    // keeps the shift below the width of an int.
    if (level >= 16) return 0;
    return static_cast<size_t>(width >> level) * static_cast<size_t>(height >> level);
}

// Counted in pixels, not bytes: level 2 of a 64 × 64 bitmap starts at 4096 + 1024 = 5120.
size_t LevelOffset(int width, int height, int level) {
    size_t offset = 0;
    for (int l = 0; l < level; l++)
        offset += LevelPixels(width, height, l);
    return offset;
}

// The accessors' shared start: a free record answers for itself, a not-resident one is paged in first.
enum class Access { Free, Failed, Ready };
Access Prepare(BitmapHandle handle) {
    if (!InUse(handle)) return Access::Free;
    if ((Bitmaps[handle].flags & BITMAP_PAGED_OUT) && !bitmap_PageIn(handle)) return Access::Failed;
    return Access::Ready;
}

// What an accessor answers for a handle that is not ready: -1 for a free slot, 0 when its page-in failed.
bool NotReady(BitmapHandle handle, int *answer) {
    switch (Prepare(handle)) {
    case Access::Free:
        *answer = -1;
        return true;
    case Access::Failed:
        *answer = 0;
        return true;
    case Access::Ready:
        break;
    }
    return false;
}

// Counts the halvings until the width is gone: 64 gives 7, for 64, 32, 16, 8, 4, 2 and 1. The
// height is not considered, so the last levels of a wide, low bitmap may hold no pixels.
int CountFromWidth(int width) {
    int n = 0;
    while (width > 0) {
        width >>= 1;
        n++;
    }
    return n;
}

// Levels that a copy or noise fill covers: all of them with mip levels, level 0 without.
int LevelsOf(BitmapHandle handle) {
    return bitmap_IsMipped(handle) ? bitmap_MipCount(handle) : 1;
}

} // namespace

// Table and lifetime ---------------------------------------------------------------------------------

void bitmap_InitLibrary() {
    bitmap_InitNameHash();
    // Must come before the bitmap_Create below, which refuses to work without it.
    Initialised = true;
    for (BitmapRecord &bm : Bitmaps) {
        bm = BitmapRecord{};
        bm.hw_slot = -1;
    }
    // The table is empty at this point, so this takes slot 0.
    bitmap_Create(128, 128, 0);
    static const char errorFile[] = ".\\error1.kgf";
    BitmapHandle loaded = cfile_Exists(errorFile) ? bitmap_LoadFile(errorFile, false, PIXFMT_1555) : -1;
    // bitmap_LoadFile answers 0 for a file it could not open and -1 for other failures, so only a
    // positive handle is a picture of its own to copy and release.
    if (loaded > 0) {
        bitmap_CopyScaled(0, loaded);
        bitmap_Release(loaded);
    } else {
        bitmap_FillNoise(0);
    }
    exit_Register(bitmap_CloseLibrary);
    lightmap_Init();
    bumpmap_Init();
}

void bitmap_CloseLibrary() {
    if (!Initialised) return;
    // Slot 0 is destroyed directly because bitmap_Release ignores it.
    bitmap_Destroy(0);
    for (int i = 0; i < MAX_BITMAPS; i++)
        while (Bitmaps[i].ref_count > 0 && i != 0)
            bitmap_Release(i);
    // The name table has to last until here, since each destroyed bitmap is unlinked from it.
    // Initialised is cleared last: with it false bitmap_Release would return without counting down
    // and the loop above would not end.
    bitmap_FreeNameHash();
    Initialised = false;
}

BitmapHandle bitmap_Create(int width, int height, int mipBytes) {
    if (!Initialised) return -1;
    for (int i = 0; i < MAX_BITMAPS; i++) {
        if (Bitmaps[i].ref_count != 0) continue;
        Bitmaps[i] = BitmapRecord{};
        Bitmaps[i].hw_slot = -1;
        // The slot is counted as used only after this succeeds, so a failed allocation leaves it
        // free.
        if (bitmap_AllocPixels(i, width, height, mipBytes) < 0) return -1;
        Bitmaps[i].ref_count = 1;
        return i;
    }
    return -1;
}

// Makes a record that has a size but no pixels. Marked as paged out, it is filled by the first
// accessor that needs it.
BitmapHandle bitmap_CreateUnloaded(int width, int height) {
    if (!Initialised || width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return -1;
    for (int i = 0; i < MAX_BITMAPS; i++) {
        if (Bitmaps[i].ref_count != 0) continue;
        BitmapRecord &bm = Bitmaps[i];
        bm = BitmapRecord{};
        bm.hw_slot = -1;
        bm.width = static_cast<uint16_t>(width);
        bm.height = static_cast<uint16_t>(height);
        bm.flags = BITMAP_DIRTY | BITMAP_PAGED_OUT | BITMAP_NEVER_UPLOADED;
        bm.ref_count = 1;
        return i;
    }
    return -1;
}

// Gives the record a new block without freeing a former one, so the record must not own pixels
// when this is called. The name, reference count and hw_slot are left as they are.
BitmapHandle bitmap_AllocPixels(BitmapHandle handle, int width, int height, int mipBytes) {
    if (!ValidHandle(handle) || width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || mipBytes < 0)
        return -1;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Mip levels may take at most as many bytes as level 0: for 64 × 64 that is 4096 * 2 = 8192.
    if (count > BITMAP_MAX_PIXELS || static_cast<size_t>(mipBytes) > count * 2) return -1;
    // Because of the 2 extra bytes even a 0 × 0 bitmap asks for a block that is not empty.
    size_t bytes = count * 2 + static_cast<size_t>(mipBytes) + 2;
    void *block = mem_malloc(bytes);
    if (!block) return -1;
    // New pixels hold a pattern rather than zeros; a caller that wants a clear bitmap has to call
    // bitmap_Clear.
    std::memset(block, 0xAA, bytes);
    BitmapRecord &bm = Bitmaps[handle];
    bm.pixels = static_cast<uint16_t *>(block);
    bm.format = PIXFMT_1555;
    bm.width = static_cast<uint16_t>(width);
    bm.height = static_cast<uint16_t>(height);
    // This replaces all flags, BITMAP_HAS_MIPS included, so a caller that reserved room for levels
    // must set that flag itself afterwards.
    bm.flags = BITMAP_DIRTY | BITMAP_NEVER_UPLOADED;
    // bitmap_MipCount returns this number while it is not zero, whatever the width: a bitmap 128
    // wide counts the levels 128, 64, 32, 16 and 8.
    bm.mip_levels = 5;
    return handle;
}

// Frees the slot whatever its reference count. The name stays in the record, and bitmap_LoadFile
// relies on that when it reads a file again into the same handle.
void bitmap_Destroy(BitmapHandle handle) {
    if (!ValidHandle(handle)) return;
    BitmapRecord &bm = Bitmaps[handle];
    bitmap_RemoveFromNameHash(handle);
    if (bm.pixels) mem_free(bm.pixels);
    bm.pixels = nullptr;
    bm.hw_slot = -1;
    bm.ref_count = 0;
}

void bitmap_Release(BitmapHandle handle) {
    if (!Initialised || handle == 0 || !InUse(handle)) return;
    if (--Bitmaps[handle].ref_count == 0) {
        // Destroy takes the count as it finds it; it is 0 already.
        bitmap_Destroy(handle);
    }
}

// Drops only the pixels: the handle, name and references stay good, and the next accessor that
// goes through Prepare pages the bitmap in again.
void bitmap_FreePixels(BitmapHandle handle) {
    if (!InUse(handle)) return;
    BitmapRecord &bm = Bitmaps[handle];
    // A paged-out record has no block of its own to free.
    if (bm.pixels && !(bm.flags & BITMAP_PAGED_OUT)) mem_free(bm.pixels);
    bm.hw_slot = -1;
    bm.flags |= BITMAP_PAGED_OUT;
    // Remembers for the next page-in that the bitmap had mip levels.
    if (bm.flags & BITMAP_HAS_MIPS) bm.flags |= BITMAP_MIPS_ON_LOAD;
    bm.pixels = nullptr;
}

int bitmap_RefCount(BitmapHandle handle) {
    return ValidHandle(handle) ? Bitmaps[handle].ref_count : 0;
}

// Name table ------------------------------------------------------------------------------------------

void bitmap_InitNameHash() {
    if (NameHash) bitmap_FreeNameHash();
    NameHash = static_cast<HashNode **>(mem_malloc(sizeof(HashNode *) * BITMAP_HASH_BUCKETS));
    for (int i = 0; i < BITMAP_HASH_BUCKETS; i++)
        NameHash[i] = nullptr;
}

void bitmap_FreeNameHash() {
    if (!NameHash) return;
    for (int i = 0; i < BITMAP_HASH_BUCKETS; i++) {
        for (HashNode *node = NameHash[i]; node;) {
            // The link has to be read before the node that holds it is freed.
            HashNode *next = node->next;
            mem_free(node);
            node = next;
        }
    }
    mem_free(NameHash);
    NameHash = nullptr;
}

// Adds the length and the lower-case character codes, so "ab" and "AB" both sum to 2 + 97 + 98 =
// 197. Names that differ only in case must share a bucket because the lookup compares without
// case.
unsigned bitmap_HashName(const char *name) {
    unsigned sum = static_cast<unsigned>(std::strlen(name));
    for (const char *p = name; *p; p++)
        sum += static_cast<unsigned>(std::tolower(static_cast<unsigned char>(*p)));
    return sum % BITMAP_HASH_BUCKETS;
}

// The record must have its final name by now, since the bucket is computed from it. Duplicates are
// not checked: adding a record twice makes two nodes, and removal takes out one.
void bitmap_AddToNameHash(BitmapHandle handle) {
    if (!NameHash || !ValidHandle(handle)) return;
    HashNode *node = static_cast<HashNode *>(mem_malloc(sizeof(HashNode)));
    if (!node) exit_Program(1);
    unsigned bucket = bitmap_HashName(Bitmaps[handle].name);
    node->record = &Bitmaps[handle];
    node->next = NameHash[bucket];
    NameHash[bucket] = node;
}

bool bitmap_RemoveFromNameHash(BitmapHandle handle) {
    if (!NameHash || !ValidHandle(handle)) return false;
    BitmapRecord *record = &Bitmaps[handle];
    // Walking the links rather than the nodes lets the head of a chain be unlinked like any other
    // node. The match is by record, so another bitmap of the same name is left alone.
    for (HashNode **link = &NameHash[bitmap_HashName(record->name)]; *link; link = &(*link)->next) {
        if ((*link)->record == record) {
            HashNode *node = *link;
            *link = node->next;
            mem_free(node);
            return true;
        }
    }
    return false;
}

BitmapHandle bitmap_LookupNameHash(const char *name) {
    if (!NameHash) return -1;
    // The list is newest first; the oldest entry of a name is the one that counts as its first match.
    BitmapHandle found = -1;
    for (HashNode *node = NameHash[bitmap_HashName(name)]; node; node = node->next)
        if (strcasecmp(node->record->name, name) == 0)
            found = static_cast<BitmapHandle>(node->record - Bitmaps);
    return found;
}

BitmapHandle bitmap_FindByName(const char *name) {
    return bitmap_LookupNameHash(name);
}

// Accessors -----------------------------------------------------------------------------------------------

int bitmap_Width(BitmapHandle handle, int level) {
    // The page-in comes before the size is read, since a bitmap from bitmap_DeclareFile is
    // recorded as 1 × 1 until then. Without mip levels, any level asked for means level 0.
    if (int answer; NotReady(handle, &answer)) return answer;
    if (!(Bitmaps[handle].flags & BITMAP_HAS_MIPS)) level = 0;
    return level >= 16 ? 0 : Bitmaps[handle].width >> level;
}

int bitmap_Height(BitmapHandle handle, int level) {
    if (int answer; NotReady(handle, &answer)) return answer;
    if (!(Bitmaps[handle].flags & BITMAP_HAS_MIPS)) level = 0;
    return level >= 16 ? 0 : Bitmaps[handle].height >> level;
}

int bitmap_MipCount(BitmapHandle handle) {
    if (int answer; NotReady(handle, &answer)) return answer;
    const BitmapRecord &bm = Bitmaps[handle];
    // A stored count is returned even for a bitmap without mip levels, which is why LevelsOf asks
    // bitmap_IsMipped first.
    if (bm.mip_levels) return bm.mip_levels;
    return (bm.flags & BITMAP_HAS_MIPS) ? CountFromWidth(bm.width) : 0;
}

int bitmap_IsMipped(BitmapHandle handle) {
    if (int answer; NotReady(handle, &answer)) return answer;
    return (Bitmaps[handle].flags & BITMAP_HAS_MIPS) ? 1 : 0;
}

// The pointer leads into the bitmap's own block, so it is good only until the pixels are freed,
// resized or loaded again.
uint16_t *bitmap_Pixels(BitmapHandle handle, int level) {
    if (Prepare(handle) != Access::Ready) return nullptr;
    const BitmapRecord &bm = Bitmaps[handle];
    if (!bm.pixels) return nullptr;
    if (!(bm.flags & BITMAP_HAS_MIPS)) level = 0;
    return bm.pixels + LevelOffset(bm.width, bm.height, level);
}

int bitmap_Format(BitmapHandle handle) {
    if (int answer; NotReady(handle, &answer)) return answer;
    return Bitmaps[handle].format;
}

// Unlike bitmap_Width this does not page the bitmap in; it answers from the size the record holds
// now.
int bitmap_RowBytes(BitmapHandle handle, int level) {
    if (!ValidHandle(handle)) return 0;
    const BitmapRecord &bm = Bitmaps[handle];
    if (!(bm.flags & BITMAP_HAS_MIPS)) level = 0;
    return level >= 16 ? 0 : (bm.width >> level) * 2;
}

int bitmap_BitsPerPixel(BitmapHandle) {
    return 16;
}

// Reads level 0 without paging in. The caller must keep x and y inside the bitmap, as they are not
// checked.
uint16_t bitmap_GetPixel(BitmapHandle handle, int x, int y) {
    if (!InUse(handle) || !Bitmaps[handle].pixels) return 0;
    return Bitmaps[handle].pixels[y * Bitmaps[handle].width + x];
}

bool bitmap_IsPixelClear(BitmapHandle handle, int x, int y) {
    // Without this test the 0 that bitmap_GetPixel gives for absent pixels would count as clear.
    if (!InUse(handle) || !Bitmaps[handle].pixels) return false;
    uint16_t pixel = bitmap_GetPixel(handle, x, y);
    // A 4444 pixel is clear when its four alpha bits are all 0, so 0x0FFF is clear and 0x1FFF is
    // not. In the other format the top bit alone decides: 0x7FFF is clear, 0x8000 is solid black.
    if (Bitmaps[handle].format == PIXFMT_4444) return (pixel & 0xF000) == 0;
    return (pixel & 0x8000) == 0;
}

// Stops at the first clear pixel of level 0. The flag is set here but not taken back when no clear
// pixel is found.
int bitmap_CheckTransparency(BitmapHandle handle) {
    if (!InUse(handle) || !Bitmaps[handle].pixels) return 0;
    BitmapRecord &bm = Bitmaps[handle];
    for (int y = 0; y < bm.height; y++) {
        for (int x = 0; x < bm.width; x++) {
            if (bitmap_IsPixelClear(handle, x, y)) {
                bm.flags |= BITMAP_HAS_CLEAR_PIXELS;
                return 1;
            }
        }
    }
    return 0;
}

// Expects the 1555 layout and ignores the top bit. Multiplying by 8 takes 31 to 248, so full white
// comes out as 0xF8F8F8.
uint32_t bitmap_PixelToRgb(uint16_t pixel) {
    uint32_t r = (pixel >> 10) & 0x1F, g = (pixel >> 5) & 0x1F, b = pixel & 0x1F;
    return bitmap_PackRgb(static_cast<int>(r * 8), static_cast<int>(g * 8), static_cast<int>(b * 8));
}

// Each channel must lie in 0..255: nothing is masked, so a green of 256 would add 1 to red.
uint32_t bitmap_PackRgb(int red, int green, int blue) {
    return static_cast<uint32_t>(red) * 65536u + static_cast<uint32_t>(green) * 256u +
           static_cast<uint32_t>(blue);
}

// Conversions ----------------------------------------------------------------------------------------------

void bitmap_BuildMips(BitmapHandle handle) {
    if (!InUse(handle)) return;
    // Set before the count is taken, because a record with no stored count only counts levels when
    // this flag is on. The block must already have room for the levels.
    Bitmaps[handle].flags |= BITMAP_HAS_MIPS;
    int levels = bitmap_MipCount(handle);
    const BitmapRecord &bm = Bitmaps[handle];
    if (!bm.pixels) return;
    bool is4444 = bm.format == PIXFMT_4444;
    for (int level = 1; level < levels && level < 16; level++) {
        const uint16_t *above = bm.pixels + LevelOffset(bm.width, bm.height, level - 1);
        uint16_t *out = bm.pixels + LevelOffset(bm.width, bm.height, level);
        int aboveWidth = bm.width >> (level - 1);
        int w = bm.width >> level, h = bm.height >> level;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Each pixel comes from a 2 × 2 block of the level above. With an odd size the
                // last column or row is left out: a width of 5 gives 2 pixels, read from columns 0
                // to 3.
                const uint16_t *p = above + (2 * y) * aboveWidth + 2 * x;
                uint16_t block[4] = {p[0], p[1], p[aboveWidth], p[aboveWidth + 1]};
                uint16_t result;
                if (is4444) {
                    // Each channel is averaged on its own and rounded down: alphas 15, 15, 15 and
                    // 0 give 45 / 4 = 11.
                    unsigned a = 0, r = 0, g = 0, b = 0;
                    for (uint16_t q : block) {
                        a += (q >> 12) & 0xF;
                        r += (q >> 8) & 0xF;
                        g += (q >> 4) & 0xF;
                        b += q & 0xF;
                    }
                    result = static_cast<uint16_t>((a / 4) << 12 | (r / 4) << 8 | (g / 4) << 4 | (b / 4));
                } else {
                    // Clear pixels add no colour, and the divisor stays 4: one clear pixel and
                    // three with red 28 give 84 / 4 = 21. Three or more clear pixels make the
                    // result clear.
                    unsigned clear = 0, r = 0, g = 0, b = 0;
                    for (uint16_t q : block) {
                        if (!(q & 0x8000)) {
                            clear++;
                            continue;
                        }
                        r += (q >> 10) & 0x1F;
                        g += (q >> 5) & 0x1F;
                        b += q & 0x1F;
                    }
                    result = clear >= 3
                                 ? 0
                                 : static_cast<uint16_t>(0x8000 | (r / 4) << 10 | (g / 4) << 5 | (b / 4));
                }
                out[y * w + x] = result;
            }
        }
    }
}

// Copies raw 16-bit pixels level by level without converting the format. When the source has mip
// levels, the destination needs room for them and its BITMAP_HAS_MIPS flag set beforehand, or
// bitmap_Pixels would return level 0 of it for every level.
void bitmap_CopyScaled(BitmapHandle dest, BitmapHandle src) {
    if (!InUse(dest) || !InUse(src)) return;
    int levels = LevelsOf(src);
    int sw = bitmap_Width(src), sh = bitmap_Height(src);
    int dw = bitmap_Width(dest), dh = bitmap_Height(dest);
    bool same = sw == dw && sh == dh;
    for (int level = 0; level < levels && level < 16; level++) {
        const uint16_t *from = bitmap_Pixels(src, level);
        uint16_t *to = bitmap_Pixels(dest, level);
        if (!from || !to) return;
        int tw = dw >> level, th = dh >> level;
        if (same) {
            std::memcpy(to, from, static_cast<size_t>(tw) * static_cast<size_t>(th) * 2);
            continue;
        }
        int fw = sw >> level, fh = sh >> level;
        if (fw == 0 || fh == 0) continue;
        // Picks the nearest earlier source pixel: from 64 to 128 wide the step is 0.5, so columns
        // 0, 0, 1, 1 and so on are read. The clamps below catch a sum of steps that rounds up past
        // the last column or row.
        float stepX = static_cast<float>(fw) / static_cast<float>(tw);
        float stepY = static_cast<float>(fh) / static_cast<float>(th);
        float fy = 0;
        for (int y = 0; y < th; y++, fy += stepY) {
            int row = static_cast<int>(fy);
            if (row >= fh) row = fh - 1;
            float fx = 0;
            for (int x = 0; x < tw; x++, fx += stepX) {
                int col = static_cast<int>(fx);
                if (col >= fw) col = fw - 1;
                to[y * tw + x] = from[row * fw + col];
            }
        }
    }
    if (!same) Bitmaps[dest].flags |= BITMAP_DIRTY;
}

// Builds the new size in a temporary record and then moves its block over, so the handle, name and
// references do not change.
void bitmap_Resize(BitmapHandle handle, int width, int height) {
    if (!InUse(handle)) return;
    // This query also pages the bitmap in, so there are pixels to scale.
    bool mipped = bitmap_IsMipped(handle) == 1;
    BitmapHandle temp = bitmap_Create(width, height, mipped ? bitmap_MipBytes(width, height) : 0);
    if (temp < 0) return; // a full table leaves the bitmap as it was
    // Has to be set before the copy, so that bitmap_Pixels finds the separate levels of the
    // temporary bitmap.
    if (mipped) Bitmaps[temp].flags |= BITMAP_HAS_MIPS;
    if (Bitmaps[handle].format == PIXFMT_4444) Bitmaps[temp].format = PIXFMT_4444;
    bitmap_CopyScaled(temp, handle);
    BitmapRecord &bm = Bitmaps[handle];
    mem_free(bm.pixels);
    bm.pixels = Bitmaps[temp].pixels;
    bm.width = static_cast<uint16_t>(width);
    bm.height = static_cast<uint16_t>(height);
    // The block now belongs to the resized bitmap, so the temporary slot is freed by hand;
    // releasing it with the pointer still set would free the block in use.
    Bitmaps[temp].pixels = nullptr;
    Bitmaps[temp].ref_count = 0;
    Bitmaps[temp].hw_slot = -1;
}

// Clears level 0 only. A zero pixel counts as clear in both formats.
void bitmap_Clear(BitmapHandle handle) {
    uint16_t *pixels = bitmap_Pixels(handle);
    if (pixels)
        std::memset(pixels, 0, static_cast<size_t>(Bitmaps[handle].width) * Bitmaps[handle].height * 2);
}

void bitmap_FillNoise(BitmapHandle handle) {
    if (!InUse(handle)) return;
    int levels = LevelsOf(handle);
    for (int level = 0; level < levels && level < 16; level++) {
        uint16_t *pixels = bitmap_Pixels(handle, level);
        if (!pixels) return;
        size_t n = LevelPixels(Bitmaps[handle].width, Bitmaps[handle].height, level);
        // The top bit is forced on, so no noise pixel is clear in either format.
        for (size_t i = 0; i < n; i++)
            pixels[i] = static_cast<uint16_t>(0x8000 | rnd_Next());
    }
}

int bitmap_MakeChunked(BitmapHandle handle, ChunkedBitmap *chunked) {
    int w = bitmap_Width(handle), h = bitmap_Height(handle);
    const uint16_t *src = bitmap_Pixels(handle);
    // Set before the first way out, so that bitmap_FreeChunked does nothing after a failure.
    chunked->chunks = nullptr;
    if (!src || w <= 0 || h <= 0) return 0;
    int smaller = w < h ? w : h;
    // The smaller side picks the chunk size, and the counts are rounded up: 640 × 480 uses chunks
    // of 128, (640 + 127) / 128 = 5 columns and (480 + 127) / 128 = 4 rows.
    int c = smaller <= 32 ? 32 : smaller <= 64 ? 64 : 128;
    int columns = (w + c - 1) / c, rows = (h + c - 1) / c;
    BitmapHandle *chunks = static_cast<BitmapHandle *>(mem_malloc(sizeof(BitmapHandle) * columns * rows));
    for (int i = 0; i < columns * rows; i++) {
        chunks[i] = bitmap_Create(c, c, 0);
        if (chunks[i] < 0) {
            // A full table: give back what was taken and report no chunks.
            for (int j = 0; j < i; j++)
                bitmap_Release(chunks[j]);
            mem_free(chunks);
            return 0;
        }
        // Chunks at the right and bottom edges may be filled only in part; the rest must be clear
        // instead of the allocation pattern.
        bitmap_Clear(chunks[i]);
    }
    for (int r = 0; r < rows; r++) {
        for (int k = 0; k < columns; k++) {
            uint16_t *dst = Bitmaps[chunks[r * columns + k]].pixels;
            int cw = w - k * c < c ? w - k * c : c;
            int ch = h - r * c < c ? h - r * c : c;
            for (int y = 0; y < ch; y++)
                std::memcpy(dst + y * c, src + (r * c + y) * w + k * c, static_cast<size_t>(cw) * 2);
        }
    }
    chunked->width = w;
    chunked->height = h;
    chunked->columns = columns;
    chunked->rows = rows;
    chunked->chunks = chunks;
    return 1;
}

void bitmap_FreeChunked(ChunkedBitmap *chunked) {
    if (!chunked->chunks) return;
    for (int i = 0; i < chunked->columns * chunked->rows; i++)
        bitmap_Release(chunked->chunks[i]);
    mem_free(chunked->chunks);
    chunked->chunks = nullptr;
}

// Files and names -----------------------------------------------------------------------------------------

namespace {

// The base name of a path (no directory, no extension), cut to 28 characters.
void BaseName(const char *path, char *out) {
    const char *start = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/') start = p + 1;
    // The search starts after the directory, so a dot in a folder name does not count, and only
    // the last extension goes: "a.b.tga" gives "a.b".
    const char *dot = std::strrchr(start, '.');
    size_t n = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    if (n > 28) n = 28;
    std::memcpy(out, start, n);
    out[n] = 0;
}

// The name the file layer is asked for: the path, or when that is not found, the part after its last
// backslash; null when neither applies.
const char *ResolvePath(const char *path) {
    if (cfile_Exists(path)) return path;
    const char *slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : nullptr;
}

// Mip handling after a read: v is the bitmap just read, into the reloaded record when reload >= 0.
BitmapHandle FinishLoad(BitmapHandle v, bool mips, BitmapHandle reload) {
    const bool vMips = Bitmaps[v].flags & BITMAP_HAS_MIPS;
    const int w = Bitmaps[v].width, h = Bitmaps[v].height;
    // Allocates the final bitmap, in the reloaded record or in a new one. The format is carried
    // over because allocation resets it to 1555.
    auto take = [&](bool withMips) {
        int extra = withMips ? bitmap_MipBytes(w, h) : 0;
        BitmapHandle r = reload >= 0 ? bitmap_AllocPixels(reload, w, h, extra) : bitmap_Create(w, h, extra);
        if (r >= 0) Bitmaps[r].format = Bitmaps[v].format;
        return r;
    };
    BitmapHandle r = v;
    // Missing levels are built from level 0. A reload whose levels already match is copied as it
    // stands, and a new load that matches needs no copy, so v itself is returned.
    if (mips && !vMips) {
        r = take(true);
        if (r >= 0) {
            bitmap_CopyScaled(r, v);
            bitmap_BuildMips(r);
        }
    } else if (reload >= 0 && vMips == mips) {
        r = take(mips);
        if (r >= 0) {
            if (mips) Bitmaps[r].flags |= BITMAP_HAS_MIPS;
            bitmap_CopyScaled(r, v);
        }
    } else if (!mips && vMips) {
        // The stored levels are dropped.
        r = take(false);
        // Copies level 0 alone; bitmap_CopyScaled would go through every level of v.
        if (r >= 0) std::memcpy(Bitmaps[r].pixels, Bitmaps[v].pixels, static_cast<size_t>(w) * h * 2);
    }
    // The bitmap that was read is given up even when the allocation failed, so it does not keep a
    // slot.
    if (r != v) {
        if (r >= 0) std::memcpy(Bitmaps[r].name, Bitmaps[v].name, sizeof Bitmaps[r].name);
        bitmap_Release(v);
    }
    return r;
}

// A reload that failed leaves the record to its holders as a record to page in again.
void RestoreReload(BitmapHandle handle, int count) {
    BitmapRecord &bm = Bitmaps[handle];
    // Puts back the count from before the reload, without the reference the failed load would have
    // added. The name is added again because the release before reading had unlinked it.
    bm.ref_count = static_cast<uint16_t>(count);
    bm.flags |= BITMAP_PAGED_OUT;
    bm.hw_slot = -1;
    bitmap_AddToNameHash(handle);
}

} // namespace

// Directory and extension play no part: "a\rock.tga" and "b\rock.pcx" both look for "rock.kgf".
BitmapHandle bitmap_FindFile(const char *path) {
    char base[32], name[40];
    BaseName(path, base);
    text_FormatBounded(name, sizeof name, "%s.kgf", base);
    return bitmap_LookupNameHash(name);
}

// Tries "rock.kgf", then "rock0.kgf", "rock1.kgf" and so on until the name is free. The output
// must hold BITMAP_UNIQUE_NAME_LEN characters.
void bitmap_MakeUniqueName(const char *path, char *out) {
    char base[32];
    BaseName(path, base);
    text_FormatBounded(out, BITMAP_UNIQUE_NAME_LEN, "%s.kgf", base);
    for (int i = 0; bitmap_LookupNameHash(out) >= 0; i++) {
        char numbered[BITMAP_UNIQUE_NAME_LEN];
        text_FormatBounded(numbered, sizeof numbered, "%s%d", base, i);
        text_FormatBounded(out, BITMAP_UNIQUE_NAME_LEN, "%s.kgf", numbered);
    }
}

// Returns 2 for a .pcx name without reading anything; otherwise the first four bytes decide
// between 3 for "FORM" and 1 for the rest. The file is rewound so that the loader sees those bytes
// too.
int bitmap_DetectFileType(CFILE *file, const char *path) {
    size_t n = std::strlen(path);
    if (n >= 4 && path[n - 4] == '.' && std::tolower(static_cast<unsigned char>(path[n - 3])) == 'p' &&
        std::tolower(static_cast<unsigned char>(path[n - 2])) == 'c' &&
        std::tolower(static_cast<unsigned char>(path[n - 1])) == 'x')
        return 2;
    char magic[4];
    cfile_ReadBlock(magic, 4, file);
    cfile_Seek(file, 0, 0);
    return std::memcmp(magic, "FORM", 4) == 0 ? 3 : 1;
}

BitmapHandle bitmap_LoadFile(const char *path, bool mips, int format) {
    if (!Initialised) return -1;
    const char *use = ResolvePath(path);
    if (!use) return -1;
    char name[BITMAP_UNIQUE_NAME_LEN];
    BitmapHandle reload = bitmap_FindFile(use);
    int count = 0;
    if (reload >= 0) {
        // Read again into the same handle, which keeps its name and gains a reference.
        count = Bitmaps[reload].ref_count;
        // Forcing the count to 1 makes the release really free the old pixels and unlink the name,
        // however many holders there are.
        Bitmaps[reload].ref_count = 1;
        bitmap_Release(reload);
        // A count above 0 also keeps bitmap_Create from handing out this slot while the file is
        // read into another one.
        Bitmaps[reload].ref_count = static_cast<uint16_t>(count + 1);
        std::memcpy(name, Bitmaps[reload].name, sizeof Bitmaps[reload].name);
    } else {
        bitmap_MakeUniqueName(use, name);
        if (std::strlen(name) > 33) return -1;
    }
    CFILE *file = cfile_OpenFile(use, "rb");
    if (!file) {
        if (reload >= 0) RestoreReload(reload, count);
        // Handle 0 gives the caller the picture in slot 0; the other failures answer -1.
        return 0;
    }
    BitmapHandle v = -1;
    try {
        switch (bitmap_DetectFileType(file, use)) {
        case 2:
            v = pcx_Load(file);
            break;
        case 3:
            v = iff_Load(file);
            break;
        default:
            v = tga_Load(file, name, format);
            break;
        }
    } catch (cfile_error *) {
        v = -1; // a file that ends early is a bad file
    }
    cfile_CloseFile(file);
    if (v >= 0) text_FormatBounded(Bitmaps[v].name, sizeof Bitmaps[v].name, "%s", name);
    BitmapHandle r = v >= 0 ? FinishLoad(v, mips, reload) : -1;
    if (r < 0) {
        if (reload >= 0) RestoreReload(reload, count);
        return -1;
    }
    text_FormatBounded(Bitmaps[r].name, sizeof Bitmaps[r].name, "%s", name);
    // Added only now that the final record carries its name, which chooses the bucket.
    bitmap_AddToNameHash(r);
    return r;
}

BitmapHandle bitmap_DeclareFile(const char *path, bool mips, int format) {
    if (!Initialised) return -1;
    const char *use = ResolvePath(path);
    if (!use) return -1;
    BitmapHandle found = bitmap_FindFile(use);
    if (found >= 0) {
        // A bitmap already in the name table is shared: the caller gets the same handle and owes
        // one release for it.
        Bitmaps[found].ref_count++;
        return found;
    }
    char name[BITMAP_UNIQUE_NAME_LEN];
    bitmap_MakeUniqueName(use, name);
    if (std::strlen(name) > 33) return -1;
    // The true size is not known until the file is read, so 1 × 1 stands in for it. The wanted mip
    // levels and format are kept as flags for that later read.
    BitmapHandle handle = bitmap_CreateUnloaded(1, 1);
    if (handle < 0) return -1;
    BitmapRecord &bm = Bitmaps[handle];
    std::memcpy(bm.name, name, std::strlen(name) + 1);
    if (mips) bm.flags |= BITMAP_MIPS_ON_LOAD;
    if (format == PIXFMT_4444) bm.flags |= BITMAP_4444_ON_LOAD;
    return handle;
}

// The bitmap is not entered in the name table, so a search by name will not find it. Closing the
// file is left to the caller.
BitmapHandle bitmap_LoadFromOpenFile(CFILE *file, bool mips, int format) {
    char name[BITMAP_UNIQUE_NAME_LEN] = "";
    BitmapHandle v = tga_Load(file, name, format);
    return v < 0 ? -1 : FinishLoad(v, mips, -1);
}

bool bitmap_PageIn(BitmapHandle handle) {
    if (!InUse(handle)) return false;
    BitmapRecord &bm = Bitmaps[handle];
    if (!(bm.flags & BITMAP_PAGED_OUT)) return true;
    // The flag is cleared only after a successful read, so after a failure the record stays paged
    // out and the next access tries again.
    if (tga_PageIn(handle) != 1) return false;
    bm.flags &= static_cast<uint8_t>(~BITMAP_PAGED_OUT);
    bm.flags |= BITMAP_DIRTY | BITMAP_NEVER_UPLOADED;
    return true;
}
