// The bitmap table: every picture the program draws, reference-counted, named, optionally mip-mapped,
// paged in from its file on first use.
#pragma once

#include <cstddef>
#include <cstdint>

struct CFILE;

// An index into the table; 0 is the built-in error bitmap, -1 none.
using BitmapHandle = int;

constexpr int MAX_BITMAPS = 5000;
constexpr int BITMAP_NAME_LEN = 37;
constexpr int BITMAP_HASH_BUCKETS = 2500;
// Room that bitmap_MakeUniqueName's output buffer must have.
constexpr int BITMAP_UNIQUE_NAME_LEN = 64;
// Largest picture the table accepts (width × height). Sizes come from files that strangers write; this keeps
// every pixel block far inside what the heap can give.
constexpr size_t BITMAP_MAX_PIXELS = 4096u * 4096u;

enum BitmapFormat : int { PIXFMT_1555 = 0, PIXFMT_4444 = 1 };

enum BitmapFlags : uint8_t {
    BITMAP_HAS_CLEAR_PIXELS = 0x01,
    BITMAP_DIRTY = 0x02,
    BITMAP_HAS_MIPS = 0x04,
    BITMAP_PAGED_OUT = 0x08,
    BITMAP_MIPS_ON_LOAD = 0x10,
    BITMAP_4444_ON_LOAD = 0x20,
    BITMAP_NEVER_UPLOADED = 0x40,
    BITMAP_COMPRESSIBLE = 0x80,
};

struct BitmapRecord {
    uint16_t *pixels;
    uint16_t width;
    uint16_t height;
    uint16_t ref_count;
    int16_t hw_slot;
    uint8_t mip_levels;
    uint8_t flags;
    uint8_t format;
    char name[BITMAP_NAME_LEN];
};

struct ChunkedBitmap {
    int width;
    int height;
    int columns;
    int rows;
    BitmapHandle *chunks;
};

extern BitmapRecord Bitmaps[MAX_BITMAPS];

// Table and lifetime ---------------------------------------------------------------------------------
void bitmap_InitLibrary();
void bitmap_CloseLibrary();
BitmapHandle bitmap_Create(int width, int height, int mipBytes);
BitmapHandle bitmap_CreateUnloaded(int width, int height);
BitmapHandle bitmap_AllocPixels(BitmapHandle handle, int width, int height, int mipBytes);
void bitmap_Release(BitmapHandle handle);
void bitmap_Destroy(BitmapHandle handle);
void bitmap_FreePixels(BitmapHandle handle);
int bitmap_RefCount(BitmapHandle handle);

// Files and names ------------------------------------------------------------------------------------
BitmapHandle bitmap_LoadFile(const char *path, bool mips, int format);
BitmapHandle bitmap_DeclareFile(const char *path, bool mips, int format);
BitmapHandle bitmap_LoadFromOpenFile(CFILE *file, bool mips, int format);
bool bitmap_PageIn(BitmapHandle handle);
BitmapHandle bitmap_FindByName(const char *name);
BitmapHandle bitmap_FindFile(const char *path);
// out must hold BITMAP_UNIQUE_NAME_LEN characters.
void bitmap_MakeUniqueName(const char *path, char *out);
int bitmap_DetectFileType(CFILE *file, const char *path);

void bitmap_InitNameHash();
void bitmap_FreeNameHash();
unsigned bitmap_HashName(const char *name);
void bitmap_AddToNameHash(BitmapHandle handle);
// True when the record was in the table.
bool bitmap_RemoveFromNameHash(BitmapHandle handle);
BitmapHandle bitmap_LookupNameHash(const char *name);

// Accessors --------------------------------------------------------------------------------------------
int bitmap_Width(BitmapHandle handle, int level = 0);
int bitmap_Height(BitmapHandle handle, int level = 0);
int bitmap_MipCount(BitmapHandle handle);
int bitmap_IsMipped(BitmapHandle handle);
uint16_t *bitmap_Pixels(BitmapHandle handle, int level = 0);
int bitmap_Format(BitmapHandle handle);
int bitmap_RowBytes(BitmapHandle handle, int level = 0);
int bitmap_BitsPerPixel(BitmapHandle handle);
uint16_t bitmap_GetPixel(BitmapHandle handle, int x, int y);
bool bitmap_IsPixelClear(BitmapHandle handle, int x, int y);
int bitmap_CheckTransparency(BitmapHandle handle);
uint32_t bitmap_PixelToRgb(uint16_t pixel);
uint32_t bitmap_PackRgb(int red, int green, int blue);

// Conversions --------------------------------------------------------------------------------------------
void bitmap_BuildMips(BitmapHandle handle);
void bitmap_CopyScaled(BitmapHandle dest, BitmapHandle src);
void bitmap_Resize(BitmapHandle handle, int width, int height);
void bitmap_Clear(BitmapHandle handle);
void bitmap_FillNoise(BitmapHandle handle);
int bitmap_MakeChunked(BitmapHandle handle, ChunkedBitmap *chunked);
void bitmap_FreeChunked(ChunkedBitmap *chunked);

// Bytes of mip space for a picture of this size: (width × height × 2) ÷ 3; -1 when that does not fit an
// int (sizes read from a file may be any 16-bit values), which no bitmap can be created with.
inline int bitmap_MipBytes(int width, int height) {
    int64_t bytes = static_cast<int64_t>(width) * height * 2 / 3;
    return bytes > INT32_MAX ? -1 : static_cast<int>(bytes);
}
